// Live frames of the vehicle control unit (kind 16): seven frames on the base
// identifier its parameters hold (0x40..0x43) and the six after it, in the byte
// order of its Intel option (0x39 bit 0); a unit whose base is blank or zero
// sends none (Configured_Id). Keys are pressed in turn; voltages move slowly.
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Vcu(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    TrameCAN base;
    if (!Configured_Id(d, 0x40, 0, base)) return;
    const bool intel = (d.param(0x39) & 1) != 0;
    const double t = static_cast<double>(nowMs) / 1000.0;
    const uint64_t step = nowMs / 500;
    auto frame = [&](int offset) {
        TrameCAN f;
        f.ID = base.ID + static_cast<uint32_t>(offset);
        f.Flags = base.Flags;
        f.DLC = 8;
        return f;
    };
    // A frame whose identifier would leave the base's width, or land on the maker's, is not sent.
    auto put = [&](const TrameCAN& f) {
        TrameCAN checked;
        if (Configured_Id(d, 0x40, f.ID - base.ID, checked)) out.push_back(f);
    };
    auto word = [&](TrameCAN& f, int i, int value, bool swap) {
        const auto v = static_cast<uint16_t>(value);
        f.Data[static_cast<size_t>(i)] = static_cast<uint8_t>(swap ? v : v >> 8);
        f.Data[static_cast<size_t>(i + 1)] = static_cast<uint8_t>(swap ? v >> 8 : v);
    };
    auto key = [&](int input) {
        const bool pressed = (step % 18) == static_cast<uint64_t>(input - 1);
        return static_cast<uint8_t>((pressed ? 0x04 : 0) | ((step / 18 + static_cast<uint64_t>(input)) % 3 == 0 ? 0x08 : 0));
    };
    TrameCAN misc = frame(0);
    misc.Data[6] = key(17);
    misc.Data[7] = key(18);
    put(misc);
    for (int half = 0; half < 2; ++half) {
        TrameCAN f = frame(1 + half);
        for (int k = 0; k < 8; ++k) f.Data[static_cast<size_t>(k)] = key(half * 8 + k + 1);
        put(f);
    }
    TrameCAN refs = frame(3);
    word(refs, 0, static_cast<int>(12800 + 300 * std::sin(t / 5)), intel);
    word(refs, 2, 5000, intel);
    word(refs, 4, 4990, intel);
    refs.Data[6] = static_cast<uint8_t>(38 + static_cast<int>(3 * std::sin(t / 20)));
    put(refs);
    for (int half = 0; half < 2; ++half) {
        TrameCAN f = frame(4 + half);
        for (int k = 0; k < 4; ++k) word(f, 2 * k, static_cast<int>(2000 + 1000 * std::sin(t / 3 + half * 4 + k)), false);
        put(f);
    }
    TrameCAN rot = frame(6);
    for (int k = 0; k < 4; ++k) {
        const int hi = static_cast<int>((step / 6 + static_cast<uint64_t>(k)) % 16);
        rot.Data[static_cast<size_t>(k)] = static_cast<uint8_t>(hi << 4 | (15 - hi));
    }
    put(rot);
}

void Foreign_Vcu(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
