#include "tools/devsim/Live.h"

namespace vrx::devsim {

bool Configured_Id(const SimDevice& d, size_t at, uint32_t add, TrameCAN& frame) {
    const uint8_t b0 = d.param(at), b1 = d.param(at + 1), b2 = d.param(at + 2), b3 = d.param(at + 3);
    if (b0 == 0xFF && b1 == 0xFF && b2 == 0xFF && b3 == 0xFF) return false;
    const bool extended = (b0 & 0x80) != 0;
    const uint32_t base = extended ? (uint32_t(b0 & 0x1F) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3)
                                   : (uint32_t(b2 & 7) << 8 | b3);
    const uint32_t id = base + add;
    if (base == 0 || id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
    if (extended) {
        const uint32_t range = id & 0x1F000000;
        if (range == SimDevice::REQUEST_BASE || range == SimDevice::ANSWER_BASE) return false;
    } else if (id == SimDevice::FIXED_REQUEST_ID || id == SimDevice::STD_ANSWER_ID) {
        return false;
    }
    frame.ID = id;
    frame.Flags = extended ? TrameCAN::EXTENDED : 0;
    return true;
}

bool Period_Due(uint16_t periodMs, uint64_t nowMs) {
    if (periodMs == 0) return false;
    const uint64_t ticks = periodMs / 100;
    return ticks <= 1 || (nowMs / 100) % ticks == 0;
}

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
