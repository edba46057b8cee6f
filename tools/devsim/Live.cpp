#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Frames(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    switch (d.kind()) {
    case 7: case 8: case 9: case 15: case 22: Live_PowerBox(d, nowMs, out); break;
    case 12: case 17: case 21: Live_Battery(d, nowMs, out); break;
    case 1: case 2: case 3: case 18: case 19: Live_InputModule(d, nowMs, out); break;
    case 16: Live_Vcu(d, nowMs, out); break;
    case 13: Live_Scooter(d, nowMs, out); break;
    case 240: Live_Handlebar(d, nowMs, out); break;
    case 14: Live_Lambda(d, nowMs, out); break;
    case 20: Live_Distribution(d, nowMs, out); break;
    default: break;
    }
}

void Live_Foreign_Frame(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out) {
    switch (d.kind()) {
    case 7: case 8: case 9: case 15: case 22: Foreign_PowerBox(d, f, out); break;
    case 12: case 17: case 21: Foreign_Battery(d, f, out); break;
    case 1: case 2: case 3: case 18: case 19: Foreign_InputModule(d, f, out); break;
    case 16: Foreign_Vcu(d, f, out); break;
    case 13: Foreign_Scooter(d, f, out); break;
    case 240: Foreign_Handlebar(d, f, out); break;
    case 14: Foreign_Lambda(d, f, out); break;
    case 20: Foreign_Distribution(d, f, out); break;
    default: break;
    }
}

}  // namespace vrx::devsim
