// The lambda-probe controller (kind 14): its five status frames on
// 0x19000000..0x1D000000 + its address, and its "ID 2" message (Vout, richness,
// lambda, O2) on the identifier and CAN index of its parameters when that
// message is enabled. Values drift slowly around a warm probe at richness 1.
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {
TrameCAN Frame(uint32_t id, bool extended, const std::array<uint16_t, 4>& words, bool intel = false) {
    TrameCAN f;
    f.ID = id;
    f.Flags = extended ? TrameCAN::EXTENDED : 0;
    f.DLC = 8;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t hi = static_cast<uint8_t>(words[i] >> 8), lo = static_cast<uint8_t>(words[i]);
        f.Data[2 * i] = intel ? lo : hi;
        f.Data[2 * i + 1] = intel ? hi : lo;
    }
    return f;
}
uint16_t W(double v) { return static_cast<uint16_t>(static_cast<int32_t>(std::lround(v))); }
}  // namespace

void Live_Lambda(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    const double t = static_cast<double>(nowMs) / 1000.0;
    const double rich = 1.0 + 0.05 * std::sin(t / 3.0);           // richness
    const double lambda = 1.0 / rich;
    const double afr = 14.57 * lambda;
    const double o2 = (lambda - 1.0) * 20.9 / lambda;              // %, negative when rich
    const double vout = 2500 + 1000 * (rich - 1.0) * 10;           // mV
    const double ipRaw = 120 * (lambda - 1.0) / 0.05 + 5;          // 0.001 mA
    const uint32_t a = d.address();

    out.push_back(Frame(0x19000000 + a, true, {W(rich * 1000), W(lambda * 1000), W(afr * 100), W(o2 * 100)}));
    out.push_back(Frame(0x1A000000 + a, true, {W(vout), W(vout - 4), W(vout), W(2048 + 3 * std::sin(t))}));
    TrameCAN m3 = Frame(0x1B000000 + a, true, {0, 0, W(780 + 4 * std::sin(t / 2)), W(2416 + 2 * std::sin(t))});
    m3.Data[0] = static_cast<uint8_t>(138 + 2 * std::sin(t / 5));  // 13.8 V
    m3.Data[1] = 85;                                                // 8.5 V
    m3.Data[2] = static_cast<uint8_t>(12 + std::sin(t / 4));        // 1.2 A
    m3.Data[3] = nowMs < 3000 ? 0x01 : 0x00;                        // warming at first
    out.push_back(m3);
    out.push_back(Frame(0x1C000000 + a, true, {W(ipRaw), W(ipRaw * 1.02), W(2500 + 200 * std::sin(t / 7)), 1013}));
    TrameCAN m5 = Frame(0x1D000000 + a, true, {W(250 + 10 * std::sin(t / 6)), 0, 0, 0});
    m5.Data[6] = static_cast<uint8_t>(45 + 5 * std::sin(t / 3));
    out.push_back(m5);

    // Its "ID 2" message, as configured in its parameters.
    const uint8_t flags = d.param(0x3A), index = d.param(0x2F);
    if ((flags & 0x40) && index <= 15) {
        const uint8_t b0 = d.param(0x24), b1 = d.param(0x25), b2 = d.param(0x26), b3 = d.param(0x27);
        const bool extended = (b0 & 0x80) != 0;
        const uint32_t id = extended ? (uint32_t(b0 & 0x1F) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3)
                                     : (uint32_t(b2 & 7) << 8 | b3);
        out.push_back(Frame(id + index, extended, {W(vout), W(rich * 1000), W(lambda * 1000), W(o2 * 100)},
                            (flags & 0x10) != 0));
    }
}

void Foreign_Lambda(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
