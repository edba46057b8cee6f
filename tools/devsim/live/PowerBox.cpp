// Power boxes (7 "KRM", 9 "KRM HP", 15 "KRM Dual", 22 "KRM 3HB") and the LED
// driver (8): the seven status frames on (type << 24) + address, types 0x19..0x1F,
// and the analog frame on the identifier stored at 0xF0003C. The outputs follow
// the output-drive message received on the identifier stored at 0xF00028 (mode 0:
// byte 1 the on bits, byte 0 the I2t resets; a box whose identifier there is blank
// or zero takes no drive message); an output that is on draws a current near its
// nominal value, plausible for its kind. A dead output (Set_Dead_Outputs) draws
// nothing when switched on, and the box reports it as an open load.
//
// The box also sends its three configured messages, each on its identifier (0xF00020,
// 0xF00024, 0xF0002C) with its period (0xF00030, 0xF00032, 0xF00034; 0: not sent),
// carrying the values of its status frames of the same moment:
//   1 currents: bytes 0..5 the output currents (counts of 0x1D), bytes 6..7 the
//     total current (as in 0x1F: 0.1 A, 1 A on kind 9);
//   2 states: bytes 0..5 one state byte per output, byte 6 the battery voltage
//     (0.1 V), byte 7 the processor temperature; state bits: 0 feedback (on and
//     drawing current), 1 on, 2 open load, 3 tripped (over load), 4 voltage
//     protection, 5 warning (internal protection), 6 "always on" (option bit 4 of
//     the output), 7 strategy state, always 0 (the box runs no strategy here);
//   3 I2t: bytes 0..5 the I2t levels (as in 0x1F), bytes 6..7 zero.
// An I2t level is 0 for an output that is off, a quarter of its I2t setting
// (0xF00091 + 8i) while it is on, the setting itself once it tripped.
//
// liveState(): [0] set up, [1] on bits, [2] battery voltage (0.1 V), [3] open-load
// bits, [4] tripped bits, [5] warning bits, [6] processor temperature, [7] tick count,
// [8] drive frames received, [9] voltage-protection bits, [10] dead outputs. Tests
// may set [1]..[6], [9], [10].
#include <algorithm>
#include <array>
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {

enum : size_t { SETUP, ON, VBAT, OPEN, TRIPPED, WARNING, TEMP, TICK, DRIVES, PROTECT, DEAD, STATE_SIZE };

std::vector<uint8_t>& State(SimDevice& d) {
    std::vector<uint8_t>& s = d.liveState();
    if (s.size() < STATE_SIZE) s.resize(STATE_SIZE, 0);
    if (!s[SETUP]) {
        s[SETUP] = 1;
        s[ON] = 0x05;
        s[VBAT] = 120;
        s[TEMP] = 35;
    }
    return s;
}

// Raw count of an output that is on: about 1 A on a standard box, 4.5 A on a dual
// or three-half-bridge box, in the box's own current unit.
uint8_t Nominal_Count(uint8_t kind, int output) {
    switch (kind) {
    case 9: return 1;
    case 15: return output == 0 ? 5 : output < 3 ? 22 : 45;
    case 22: return 23;
    default: return 10;
    }
}

// Amperes per count of an output, as the box counts its currents.
double Amperes_Per_Count(const SimDevice& d, int output) {
    switch (d.kind()) {
    case 9: return 1.0;
    case 15: return output == 0 ? 1.0 : output < 3 ? 0.2 : 0.1;
    case 22: return 0.2;
    case 7: return output == 5 && d.param(0x41) == 1 ? 2.0 : 0.1;  // the regulator variant's output 6
    default: return 0.1;
    }
}

TrameCAN Frame(uint32_t id, const std::array<uint8_t, 8>& data) {
    TrameCAN f;
    f.ID = id;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data = data;
    return f;
}

}  // namespace

void Live_PowerBox(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    std::vector<uint8_t>& s = State(d);
    const uint8_t tick = ++s[TICK];
    const double wave = std::sin(static_cast<double>(nowMs) / 4000.0);  // slow drift, -1..1
    const uint32_t a = d.address();
    std::array<uint8_t, 8> data{};

    // Channels 1..16: a slow ramp on the first, the others still.
    for (uint32_t type = 0x19; type <= 0x1C; ++type) {
        data = {};
        if (type == 0x19) {
            data[0] = 0;
            data[1] = tick;
        }
        if (type == 0x1B && d.param(0x41) == 1) {  // regulator: engine speed and run time
            // Signed: the drift is negative half of the time.
            const int rpm = std::clamp(2400 + static_cast<int>(std::lround(200 * wave)), 0, 0xFFFF);
            const uint32_t run = static_cast<uint32_t>(nowMs / 1000);
            data = {static_cast<uint8_t>(rpm >> 8), static_cast<uint8_t>(rpm), 0, static_cast<uint8_t>(run >> 16),
                    static_cast<uint8_t>(run >> 8), static_cast<uint8_t>(run), 0, 0};
        }
        if (type == 0x1C && d.param(0x41) == 1) {  // regulator: currents, status, board temperature
            const int ibat = std::clamp(static_cast<int>(std::lround(125 + 20 * wave)), 0, 0xFFFF);
            data = {static_cast<uint8_t>(ibat >> 8), static_cast<uint8_t>(ibat), static_cast<uint8_t>(std::min(ibat, 255)),
                    80, 200, 0x02, 48, 0};
        }
        out.push_back(Frame((type << 24) + a, data));
    }

    // 0x1D currents, open-load and tripped bits.
    data = {};
    std::array<uint8_t, 6> current{};
    double amperes = 0;
    // Open loads: those the box was given, and every dead output it drives.
    const uint8_t open = static_cast<uint8_t>(s[OPEN] | (s[ON] & s[DEAD] & ~s[TRIPPED]));
    for (int i = 0; i < 6; ++i) {
        if (!(s[ON] & (1u << i)) || (s[TRIPPED] & (1u << i)) || (s[DEAD] & (1u << i))) continue;
        const uint8_t nominal = Nominal_Count(d.kind(), i);
        const int count = std::max(0, nominal + static_cast<int>(std::lround(wave * (nominal >= 10 ? 1 : 0))));
        current[static_cast<size_t>(i)] = static_cast<uint8_t>(count);
        amperes += count * Amperes_Per_Count(d, i);
    }
    for (size_t i = 0; i < 6; ++i) data[i] = current[i];
    data[6] = open;
    data[7] = s[TRIPPED];
    out.push_back(Frame((0x1Du << 24) + a, data));

    // 0x1E states, battery voltage, temperature.
    const uint8_t on = static_cast<uint8_t>(s[ON] & ~s[TRIPPED]);
    out.push_back(Frame((0x1Eu << 24) + a, {on, s[WARNING], s[PROTECT], s[VBAT], 0, s[TEMP], 0, 0}));

    // 0x1F I2t and total current (0.1 A; kind 9: 1 A).
    std::array<uint8_t, 6> i2t{};
    for (size_t i = 0; i < 6; ++i) {
        const uint8_t setting = d.param(0x91 + 8 * i);
        if (s[TRIPPED] & (1u << i)) i2t[i] = setting;
        else if (on & (1u << i)) i2t[i] = static_cast<uint8_t>(setting / 4);
    }
    const int total = static_cast<int>(std::lround(d.kind() == 9 ? amperes : amperes * 10));
    data = {};
    for (size_t i = 0; i < 6; ++i) data[i] = i2t[i];
    data[6] = static_cast<uint8_t>(total >> 8);
    data[7] = static_cast<uint8_t>(total);
    out.push_back(Frame((0x1Fu << 24) + a, data));

    // The configured messages: currents, states, I2t.
    auto configured = [&](size_t idAt, size_t periodAt, const std::array<uint8_t, 8>& bytes) {
        TrameCAN f = Frame(0, bytes);
        const uint16_t period = static_cast<uint16_t>(d.param(periodAt) << 8 | d.param(periodAt + 1));
        if (Period_Due(period, nowMs) && Configured_Id(d, idAt, 0, f)) out.push_back(f);
    };
    std::array<uint8_t, 8> message{};
    for (size_t i = 0; i < 6; ++i) message[i] = current[i];
    message[6] = static_cast<uint8_t>(total >> 8);
    message[7] = static_cast<uint8_t>(total);
    configured(0x20, 0x30, message);
    for (size_t i = 0; i < 6; ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        message[i] = static_cast<uint8_t>(((on & bit) && current[i] > 0 ? 0x01 : 0) | ((on & bit) ? 0x02 : 0) |
                                          ((open & bit) ? 0x04 : 0) | ((s[TRIPPED] & bit) ? 0x08 : 0) |
                                          ((s[PROTECT] & bit) ? 0x10 : 0) | ((s[WARNING] & bit) ? 0x20 : 0) |
                                          ((d.param(0x95 + 8 * i) & 0x10) ? 0x40 : 0));
    }
    message[6] = s[VBAT];
    message[7] = s[TEMP];
    configured(0x24, 0x32, message);
    message = {};
    for (size_t i = 0; i < 6; ++i) message[i] = i2t[i];
    configured(0x2C, 0x34, message);

    // Analog values, on the box's fourth identifier when it holds one (never on 0, nor
    // among the request and answer identifiers of the maker's protocol).
    TrameCAN analog;
    if (Configured_Id(d, 0x3C, 0, analog)) {
        const int mv1 = 2500 + static_cast<int>(500 * wave), mv2 = 1200;
        TrameCAN f = Frame(analog.ID,
                           {static_cast<uint8_t>(mv1 >> 8), static_cast<uint8_t>(mv1), static_cast<uint8_t>(mv1 / 25 >> 8),
                            static_cast<uint8_t>(mv1 / 25), static_cast<uint8_t>(mv2 >> 8), static_cast<uint8_t>(mv2), 0, 48});
        f.Flags = analog.Flags;
        out.push_back(f);
    }
}

void Foreign_PowerBox(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>&) {
    if (f.DLC != 8 || !Listens_On(d, 0x28, f)) return;
    std::vector<uint8_t>& s = State(d);
    ++s[DRIVES];
    const uint8_t mode = d.param(0x39);
    if (mode == 0 || mode == 0xFF) {
        s[TRIPPED] &= static_cast<uint8_t>(~f.Data[0]);
        s[ON] = f.Data[1] & 0x3F;
        return;
    }
    const uint8_t index = d.param(0x3A) & 7;
    const uint8_t b = f.Data[index];
    if (b & 0x80) s[TRIPPED] &= static_cast<uint8_t>(~b);
    else s[ON] = b & 0x3F;
}

void Set_Dead_Outputs(SimDevice& d, uint8_t mask) { State(d)[DEAD] = mask & 0x3F; }

}  // namespace vrx::devsim
