// The lambda-probe controller (kind 14): its five status frames on
// 0x19000000..0x1D000000 + its address, and the messages configured in its
// parameters, each on its identifier plus the CAN index (0xF0002F), in the byte
// order of bit 4 of 0xF0003A (Intel when set):
//   "ID 1" (0xF00020), sent when bit 5 of 0xF0003A is set: battery voltage,
//     heater voltage, heater current, diagnostic bits (bytes 0..3, as in its
//     0x1B frame), probe temperature (word 3) and word 4 chosen by bits 0..2 of
//     0xF0003A: 0 (and 7) the voltage applied on the analogue output (mV),
//     1 richness x1000, 2 lambda x1000, 3 O2 x100 (signed), 4 AFR x100,
//     5 the corrected pump current (0.001 mA, signed), 6 the external input;
//   "ID 2" (0xF00024), sent when bit 6 is set: that output voltage, richness,
//     lambda, O2;
//   "ID 3" (0xF00060), which no bit enables: sent whenever its identifier is set:
//     the external input, the exhaust pressure, the raw and the corrected pump
//     current.
// Each carries the values of the status frames of the same moment. The display
// message (bit 7) and the ECU protocols' frames are not simulated. Values drift
// slowly around a warm probe: richness 1 +- 0.05 over about 19 s (rich, O2
// negative, in the first half).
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
    const uint16_t tprobe = W(780 + 4 * std::sin(t / 2)), input = W(250 + 10 * std::sin(t / 6));
    const uint16_t apply = W(vout), ip = W(ipRaw * 1.02), pexhaust = 1013;

    out.push_back(Frame(0x19000000 + a, true, {W(rich * 1000), W(lambda * 1000), W(afr * 100), W(o2 * 100)}));
    out.push_back(Frame(0x1A000000 + a, true, {W(vout), W(vout - 4), apply, W(2048 + 3 * std::sin(t))}));
    TrameCAN m3 = Frame(0x1B000000 + a, true, {0, 0, tprobe, W(2416 + 2 * std::sin(t))});
    m3.Data[0] = static_cast<uint8_t>(138 + 2 * std::sin(t / 5));  // 13.8 V
    m3.Data[1] = 85;                                                // 8.5 V
    m3.Data[2] = static_cast<uint8_t>(12 + std::sin(t / 4));        // 1.2 A
    m3.Data[3] = nowMs < 3000 ? 0x01 : 0x00;                        // warming at first
    out.push_back(m3);
    out.push_back(Frame(0x1C000000 + a, true, {W(ipRaw), ip, W(2500 + 200 * std::sin(t / 7)), pexhaust}));
    TrameCAN m5 = Frame(0x1D000000 + a, true, {input, 0, 0, 0});
    m5.Data[6] = static_cast<uint8_t>(45 + 5 * std::sin(t / 3));
    out.push_back(m5);

    // The configured messages.
    const uint8_t flags = d.param(0x3A), index = d.param(0x2F);
    if (index > 15) return;
    const bool intel = (flags & 0x10) != 0;
    auto configured = [&](size_t at, std::array<uint16_t, 4> words) {
        TrameCAN f = Frame(0, false, words, intel);
        if (Configured_Id(d, at, index, f)) out.push_back(f);
    };
    if (flags & 0x20) {
        uint16_t word4 = apply;
        switch (flags & 7) {
        case 1: word4 = W(rich * 1000); break;
        case 2: word4 = W(lambda * 1000); break;
        case 3: word4 = W(o2 * 100); break;
        case 4: word4 = W(afr * 100); break;
        case 5: word4 = ip; break;
        case 6: word4 = input; break;
        default: break;
        }
        TrameCAN f = Frame(0, false, {0, 0, tprobe, word4}, intel);
        for (size_t b = 0; b < 4; ++b) f.Data[b] = m3.Data[b];
        if (Configured_Id(d, 0x20, index, f)) out.push_back(f);
    }
    if (flags & 0x40) configured(0x24, {apply, W(rich * 1000), W(lambda * 1000), W(o2 * 100)});
    configured(0x60, {input, pexhaust, W(ipRaw), ip});
}

void Foreign_Lambda(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
