// Power boxes (7 "KRM", 9 "KRM HP", 15 "KRM Dual", 22 "KRM 3HB") and the LED
// driver (8): the seven status frames on (type << 24) + address, types 0x19..0x1F,
// and the analog frame on the identifier stored at 0xF0003C. The outputs follow
// the output-drive message received on the identifier stored at 0xF00028 (mode 0:
// byte 1 the on bits, byte 0 the I2t resets); an output that is on draws a current
// near its nominal value, plausible for its kind.
//
// liveState(): [0] set up, [1] on bits, [2] battery voltage (0.1 V), [3] open-load
// bits, [4] tripped bits, [5] warning bits, [6] processor temperature, [7] tick count,
// [8] drive frames received. Tests may set [1]..[6].
#include <algorithm>
#include <array>
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {

enum : size_t { SETUP, ON, VBAT, OPEN, TRIPPED, WARNING, TEMP, TICK, DRIVES, STATE_SIZE };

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

uint32_t Param_Id(const SimDevice& d, size_t at) {
    const uint8_t b0 = d.param(at), b1 = d.param(at + 1), b2 = d.param(at + 2), b3 = d.param(at + 3);
    if (b0 & 0x80) return (static_cast<uint32_t>(b0 & 0x1F) << 24) | (b1 << 16) | (b2 << 8) | b3;
    return static_cast<uint32_t>((b2 & 7) << 8 | b3);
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
    int total = 0;
    for (int i = 0; i < 6; ++i) {
        if (!(s[ON] & (1u << i)) || (s[TRIPPED] & (1u << i))) continue;
        const uint8_t nominal = Nominal_Count(d.kind(), i);
        const int count = std::max(0, nominal + static_cast<int>(std::lround(wave * (nominal >= 10 ? 1 : 0))));
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(count);
        total += count;
    }
    data[6] = s[OPEN];
    data[7] = s[TRIPPED];
    out.push_back(Frame((0x1Du << 24) + a, data));

    // 0x1E states, battery voltage, temperature.
    out.push_back(Frame((0x1Eu << 24) + a, {static_cast<uint8_t>(s[ON] & ~s[TRIPPED]), s[WARNING], 0, s[VBAT], 0, s[TEMP], 0, 0}));

    // 0x1F I2t and total current (0.1 A; kind 9: 1 A).
    data = {};
    for (int i = 0; i < 6; ++i) data[static_cast<size_t>(i)] = (s[TRIPPED] & (1u << i)) ? 40 : 0;
    const int totalUnits = total;
    data[6] = static_cast<uint8_t>(totalUnits >> 8);
    data[7] = static_cast<uint8_t>(totalUnits);
    out.push_back(Frame((0x1Fu << 24) + a, data));

    // Analog values, on the box's fourth identifier when it holds one (never on 0, nor
    // among the request and answer identifiers of the maker's protocol).
    const uint32_t analogId = Param_Id(d, 0x3C);
    const uint32_t range = analogId & 0x1F000000;
    const bool unset = d.param(0x3C) == 0xFF && d.param(0x3F) == 0xFF;
    if (!unset && analogId != 0 && range != SimDevice::REQUEST_BASE && range != SimDevice::ANSWER_BASE) {
        const int mv1 = 2500 + static_cast<int>(500 * wave), mv2 = 1200;
        TrameCAN f = Frame(analogId,
                           {static_cast<uint8_t>(mv1 >> 8), static_cast<uint8_t>(mv1), static_cast<uint8_t>(mv1 / 25 >> 8),
                            static_cast<uint8_t>(mv1 / 25), static_cast<uint8_t>(mv2 >> 8), static_cast<uint8_t>(mv2), 0, 48});
        if (!(d.param(0x3C) & 0x80)) f.Flags = 0;
        out.push_back(f);
    }
}

void Foreign_PowerBox(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>&) {
    if (f.DLC != 8) return;
    const bool extended = (d.param(0x28) & 0x80) != 0;
    if (f.ID != Param_Id(d, 0x28) || f.extended() != extended) return;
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

}  // namespace vrx::devsim
