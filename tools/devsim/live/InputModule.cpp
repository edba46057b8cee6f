// Live frames of the input modules (kinds 1, 2, 3, 18, 19): their twelve
// messages, 29-bit on type << 24 + address, or standard 18..29 for the module
// that talks on 11-bit identifiers; and the eight messages configured in their
// parameters, each word carrying the signal its selector names. Values move
// slowly around plausible levels; both kinds of message carry the same
// measures at the same moment.
//
// Configured message m (1..8): identifier at 0x20 + 4(m-1), configuration at
// 0x48 + (m-1) (bits 0..3 length, bit 4 Intel order, bit 5 sent only when its
// data changed, or at least once a second), word selectors at 0x50 + 4(m-1),
// period at 0x70 + 2(m-1) (0: never sent).
// Input i (1..8): configuration at 0x100 + 32(i-1) + 18 (bit 4: frequencies in
// 1 Hz, else 0.1 Hz), decimals of its linearised value at + 31 (0..4).
//
// What a configured word carries, by signal:
//   ADC raw:        converter counts, 12 bits over 5 V (mV x 4096 / 5000)
//   ADC mV, R, linearised (TCK), PWM, Vref, Vbat, T COLD:
//                   the value of the live message that shows it, same unit
//   Freq.raw:       the input's frequency, 1 Hz or 0.1 Hz by its 1 Hz bit
//   Freq.Lin.:      the same value (the simulated module converts no frequency)
//   DINa/DINb, ANDiga/ANDigb: state byte of the first input, then of the second
//   Virt. Rot., AN V.Rot.: the two rotary bytes of the live message (high nibble first)
//   DIN / ANDIN state: bit d-1 set while input d is active (state bit 0 or 2)
//   anything else (Not used, LIN words, the module's received message words,
//   Empty): 0xFFFF, a value no input gives.
//
// liveState(): per configured message, the 8 data bytes last sent, whether it was
// ever sent, and the 100 ms tick (modulo 256) it was sent on.
#include <algorithm>
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {

const uint8_t TYPES[12] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};
constexpr uint16_t NO_VALUE = 0xFFFF;
constexpr size_t SENT_SIZE = 10;  // liveState bytes per configured message

// Everything the module measures at one moment, in the units of its frames.
struct Measures {
    std::array<int, 8> mV{}, raw{}, lin{}, ohm{}, freq{}, freqLin{}, pwm{};  // inputs 1..8
    std::array<uint8_t, 16> din{}, andin{};  // state bytes of DIN 1..16 and AnDin 1..16
    std::array<uint8_t, 4> rotary{}, anRotary{};  // the rotary bytes of messages 9 and 12
    int vref1 = 4980, vref2 = 5010, vbat = 0, tcold = 254;
};

size_t Input_Record(int i) { return 0x100 + 32 * static_cast<size_t>(i); }  // i = 0..7

Measures Measure(const SimDevice& d, uint64_t nowMs) {
    Measures m;
    const double t = static_cast<double>(nowMs) / 1000.0;
    const uint64_t step = nowMs / 500;  // key states change twice a second
    for (int i = 0; i < 8; ++i) {
        const size_t at = static_cast<size_t>(i);
        const double wave = std::sin(t / 4 + i);
        m.mV[at] = static_cast<int>(2500 + 1500 * wave);
        m.raw[at] = m.mV[at] * 4096 / 5000;
        // The linearised value, 20 +- 15 units, counted in the input's decimals.
        const uint8_t decimals = d.param(Input_Record(i) + 31);
        const double scale = std::pow(10.0, decimals <= 4 ? decimals : 0);
        m.lin[at] = static_cast<int>(std::clamp(std::lround((20 + 15 * wave) * scale), -32768L, 32767L));
        // Input 4 has no sensor fitted: its pull-up reads about 40 kOhm.
        m.ohm[at] = i == 3 ? static_cast<int>(40000 + 2000 * wave) : static_cast<int>(1000 + 400 * wave);
        const double hertz = 50 + 20 * wave;
        m.freq[at] = static_cast<int>(std::lround((d.param(Input_Record(i) + 18) & 0x10) ? hertz : hertz * 10));
        m.freqLin[at] = m.freq[at];
        m.pwm[at] = static_cast<int>(400 + 250 * wave);  // tenths of %
    }
    // One digital input after the other is pressed, with its toggle bit.
    auto state = [&](int n, int b) {
        const bool on = (step + static_cast<uint64_t>(n * 8 + b)) % 16 == 0;
        return static_cast<uint8_t>((on ? 0x05 : 0x00) | (((step / 16 + static_cast<uint64_t>(b)) % 2) ? 0x08 : 0));
    };
    for (int k = 0; k < 16; ++k) {
        m.din[static_cast<size_t>(k)] = state(7 + k / 8, k % 8);
        m.andin[static_cast<size_t>(k)] = state(10 + k / 8, k % 8);
    }
    for (size_t b = 0; b < 2; ++b) {
        const int hi = static_cast<int>((step / 4 + b) % 16), lo = 15 - hi;
        m.rotary[b] = m.anRotary[b] = static_cast<uint8_t>(hi << 4 | lo);
    }
    m.rotary[2] = 0x37;
    m.rotary[3] = 0x73;
    m.vbat = static_cast<int>(12600 + 200 * std::sin(t / 4 + 6));
    return m;
}

void Put_Word(TrameCAN& f, int k, int value, bool intel = false) {
    const auto v = static_cast<uint16_t>(value);
    f.Data[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(intel ? v : v >> 8);
    f.Data[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>(intel ? v >> 8 : v);
}

uint16_t Pair(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

// Bit k set while input k + 1 of the list is active.
uint16_t Active_Bits(const std::array<uint8_t, 16>& states, int count) {
    uint16_t bits = 0;
    for (int k = 0; k < count; ++k)
        if (states[static_cast<size_t>(k)] & 0x05) bits = static_cast<uint16_t>(bits | 1u << k);
    return bits;
}

// The word a configured message carries for a signal selector (numbering of the
// kind's signal table).
uint16_t Signal_Word(uint8_t kind, uint8_t sel, const Measures& m) {
    auto at = [](int i) { return static_cast<size_t>(i); };
    if (kind == 18 || kind == 19) {
        if (sel < 8) return static_cast<uint16_t>(m.raw[at(sel)]);
        if (sel < 16) return static_cast<uint16_t>(m.mV[at(sel - 8)]);
        if (sel < 24) return static_cast<uint16_t>(m.lin[at(sel - 16)]);
        if (sel < 32) return static_cast<uint16_t>(m.ohm[at(sel - 24)]);
        if (sel < 40) return Pair(m.din[at(2 * (sel - 32))], m.din[at(2 * (sel - 32) + 1)]);
        if (sel == 40) return Pair(m.rotary[0], m.rotary[1]);
        if (sel == 41) return Pair(m.rotary[2], m.rotary[3]);
        if (sel >= 44 && sel < 52) return Pair(m.andin[at(2 * (sel - 44))], m.andin[at(2 * (sel - 44) + 1)]);
        if (sel == 52) return Pair(m.anRotary[0], m.anRotary[1]);
        if (sel == 53) return Pair(m.anRotary[2], m.anRotary[3]);
        if (sel == 54) return Active_Bits(m.din, 16);
        if (sel == 55) return Active_Bits(m.andin, 16);
        if (sel == 56) return static_cast<uint16_t>(m.vref1);
        if (sel == 57) return static_cast<uint16_t>(m.vref2);
        if (sel == 58) return static_cast<uint16_t>(m.vbat);
        return NO_VALUE;
    }
    if (sel < 4) return static_cast<uint16_t>(m.raw[at(sel)]);
    if (sel >= 8 && sel < 12) return static_cast<uint16_t>(m.mV[at(sel - 8)]);
    if (sel >= 16 && sel < 20) return static_cast<uint16_t>(m.lin[at(sel - 16)]);  // "TCK n" on kind 3
    if (kind == 3) return sel == 23 ? static_cast<uint16_t>(m.tcold) : NO_VALUE;
    if (sel >= 24 && sel < 28) return static_cast<uint16_t>(m.ohm[at(sel - 24)]);
    if (sel >= 32 && sel < 36) return static_cast<uint16_t>(m.freq[at(sel - 32)]);
    if (sel >= 36 && sel < 40) return static_cast<uint16_t>(m.freqLin[at(sel - 36)]);
    if (sel >= 40 && sel < 44) return kind == 2 ? static_cast<uint16_t>(m.pwm[at(sel - 40)]) : NO_VALUE;
    if (sel >= 44 && sel < 48) return Pair(m.andin[at(2 * (sel - 44))], m.andin[at(2 * (sel - 44) + 1)]);
    if (sel == 52) return Pair(m.anRotary[0], m.anRotary[1]);
    if (sel == 55) return Active_Bits(m.andin, 8);
    return NO_VALUE;
}

void Live_Messages(const SimDevice& d, const Measures& m, std::vector<TrameCAN>& out) {
    const bool std11 = d.requestMode() == RequestMode::Std11;
    // The large modules send digital-input states in messages 7 and 8 and
    // rotaries in 9; the small ones frequencies and duty cycles there.
    const bool large = d.kind() == 18 || d.kind() == 19;
    for (int n = 1; n <= 12; ++n) {
        TrameCAN f;
        f.ID = std11 ? static_cast<uint32_t>(17 + n) : (uint32_t{TYPES[n - 1]} << 24) + d.address();
        f.Flags = std11 ? 0 : TrameCAN::EXTENDED;
        f.DLC = 8;
        const size_t first = n % 2 == 0 ? 4 : 0;  // messages in pairs: inputs 1..4, then 5..8
        for (int k = 0; k < 4; ++k) {
            const size_t i = first + static_cast<size_t>(k);
            switch (n) {
            case 1: case 2: Put_Word(f, k, m.mV[i]); break;
            case 3: case 4: Put_Word(f, k, m.lin[i]); break;
            case 5: case 6: Put_Word(f, k, m.ohm[i]); break;
            case 7: if (!large) Put_Word(f, k, m.freq[static_cast<size_t>(k)]); break;
            case 8: if (!large) Put_Word(f, k, m.freqLin[static_cast<size_t>(k)]); break;
            case 9: if (!large) Put_Word(f, k, m.pwm[static_cast<size_t>(k)]); break;
            default: break;
            }
        }
        auto states = [&](const std::array<uint8_t, 16>& s, size_t from) {
            for (size_t b = 0; b < 8; ++b) f.Data[b] = s[from + b];
        };
        if (large && n == 7) states(m.din, 0);
        if (large && n == 8) states(m.din, 8);
        if (n == 10) states(m.andin, 0);
        if (n == 11) states(m.andin, 8);
        if (large && n == 9) {
            for (size_t b = 0; b < 4; ++b) f.Data[b] = m.rotary[b];
            Put_Word(f, 2, m.vref1);
            Put_Word(f, 3, m.vref2);
        }
        if (n == 12) {
            f.Data[0] = m.anRotary[0];
            f.Data[1] = m.anRotary[1];
            Put_Word(f, 2, m.vbat);
            Put_Word(f, 3, m.tcold);
        }
        out.push_back(f);
    }
}

void Configured_Messages(SimDevice& d, const Measures& m, uint64_t nowMs, std::vector<TrameCAN>& out) {
    std::vector<uint8_t>& sent = d.liveState();
    if (sent.size() < 8 * SENT_SIZE) sent.assign(8 * SENT_SIZE, 0);
    const auto tick = static_cast<uint8_t>(nowMs / 100);
    for (size_t k = 0; k < 8; ++k) {
        uint8_t* last = &sent[k * SENT_SIZE];
        const uint16_t period = static_cast<uint16_t>(d.param(0x70 + 2 * k) << 8 | d.param(0x71 + 2 * k));
        TrameCAN f;
        if (!Period_Due(period, nowMs) || !Configured_Id(d, 0x20 + 4 * k, 0, f)) continue;
        const uint8_t config = d.param(0x48 + k);
        f.DLC = std::min<uint8_t>(config & 0x0F, 8);
        for (size_t w = 0; w < 4; ++w)
            Put_Word(f, static_cast<int>(w), Signal_Word(d.kind(), d.param(0x50 + 4 * k + w), m), (config & 0x10) != 0);
        for (size_t b = f.DLC; b < 8; ++b) f.Data[b] = 0;
        // "Sent only if #": a message whose data did not change waits up to a second.
        const bool same = last[8] != 0 && std::equal(f.Data.begin(), f.Data.end(), last);
        if ((config & 0x20) && same && static_cast<uint8_t>(tick - last[9]) < 10) continue;
        std::copy(f.Data.begin(), f.Data.end(), last);
        last[8] = 1;
        last[9] = tick;
        out.push_back(f);
    }
}

}  // namespace

void Live_InputModule(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    const Measures m = Measure(d, nowMs);
    Live_Messages(d, m, out);
    Configured_Messages(d, m, nowMs, out);
}

void Foreign_InputModule(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
