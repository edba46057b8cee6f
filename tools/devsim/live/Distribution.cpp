// The power-distribution module (kind 20): three live slots a frame on
// 0x19000000 + address, outputs switched by the direct-drive frame (order 0)
// and forced by the force frames (orders 1 and 2) on its "Direct Cde" identifier.
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {
// liveState: [0] set up, [1..5] driven masks (frame bytes 3..7), [6..10] forced on, [11..15] forced off.
constexpr size_t STATE_SIZE = 16;
constexpr size_t DRIVEN = 1, FORCED_ON = 6, FORCED_OFF = 11;

std::vector<uint8_t>& State(SimDevice& d) {
    auto& s = d.liveState();
    if (s.size() < STATE_SIZE) s.assign(STATE_SIZE, 0);
    return s;
}

// A fresh module (its setup block still blank) gets a plausible setup.
void Set_Up(SimDevice& d) {
    for (size_t a = 0xE000; a < 0xED00; ++a)
        if (d.mem(a) != 0xFF) return;
    for (int n = 1; n <= 24; ++n) {
        const size_t r = 0xE000 + 8 * size_t(n - 1);
        const uint8_t rec[6] = {100, 75, 10, 90, 160, 0};
        for (size_t i = 0; i < 6; ++i) d.setMem(r + i, rec[i]);
    }
    for (int n = 25; n <= 40; ++n) {
        const size_t r = 0xE0C0 + 4 * size_t(n - 25);
        d.setMem(r, 90);
        d.setMem(r + 1, 160);
        d.setMem(r + 2, 0);
    }
    // Direct Cde: 29-bit 0x18FF50nn.
    const uint8_t id[4] = {0x98, 0xFF, 0x50, uint8_t(d.address())};
    for (size_t i = 0; i < 4; ++i) d.setMem(0xE100 + i, id[i]);
    for (int i = 1; i <= 8; ++i) {
        const size_t r = 0xE180 + 8 * size_t(i - 1);
        const uint8_t rec[8] = {0, 1, 0, 1, 0, 0, 2, 10};
        for (size_t k = 0; k < 8; ++k) d.setMem(r + k, rec[k]);
    }
    for (size_t a = 0xE1D0; a < 0xE1E8; ++a) d.setMem(a, 0);
    d.setMem(0xE1D3, 0x01);  // HS1 on PWM1
    static const char* NAMES[22] = {"Throttle", "Brake P", "Temp Mot", "Fuel", "Jack L", "Jack R", "AIN7", "AIN8",
                                    "Key", "Start", "Horn", "Lights", "Left", "Right", "Hazard", "Wiper",
                                    "Door", "Seat", "Belt", "Canopy", "Lock", "Spare"};
    for (int i = 0; i < 22; ++i) {
        std::string n = NAMES[i];
        n.resize(8, ' ');
        for (size_t k = 0; k < 8; ++k) d.setMem(0xEB00 + 8 * size_t(i) + k, uint8_t(n[k]));
    }
    const char* msg = "Dash    ";
    for (size_t k = 0; k < 8; ++k) d.setMem(0xEC00 + k, uint8_t(msg[k]));
}

bool Output_On(std::vector<uint8_t>& s, int n) {
    int byte = 0, bit = 0;
    if (n <= 8) byte = 7, bit = n - 1;
    else if (n <= 16) byte = 6, bit = n - 9;
    else if (n <= 24) byte = 5, bit = n - 17;
    else if (n <= 32) byte = 4, bit = n - 25;
    else byte = 3, bit = n - 33;
    const size_t i = size_t(byte - 3);
    auto has = [&](size_t base) { return (s[base + i] >> bit & 1) != 0; };
    if (has(FORCED_OFF)) return false;
    return has(FORCED_ON) || has(DRIVEN);
}

void Slots_Frame(const SimDevice& d, uint8_t index, const int16_t (&v)[3], std::vector<TrameCAN>& out) {
    TrameCAN f;
    f.ID = 0x19000000 + d.address();
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data[0] = index;
    for (size_t k = 0; k < 3; ++k) {
        f.Data[1 + 2 * k] = uint8_t(uint16_t(v[k]) >> 8);
        f.Data[2 + 2 * k] = uint8_t(uint16_t(v[k]) & 0xFF);
    }
    out.push_back(f);
}
}  // namespace

void Live_Distribution(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    auto& s = State(d);
    if (!s[0]) {
        Set_Up(d);
        s[0] = 1;
    }
    const double t = double(nowMs) / 1000.0;
    int16_t slots[126] = {};
    for (int i = 0; i < 8; ++i) {
        slots[i] = int16_t(1000 + 300 * i + std::lround(40 * std::sin(t / 5 + i)));
        slots[8 + i] = int16_t(slots[i] / 2);
    }
    slots[16] = int16_t(136 + std::lround(2 * std::sin(t / 7)));
    slots[17] = 5000;
    slots[18] = int16_t(25 + (nowMs / 60000) % 5);
    slots[19] = int16_t(1u << ((nowMs / 2000) % 14));
    slots[20] = 0x0103;
    slots[21] = 0x0500;
    slots[22] = 0x0009;
    slots[23] = 0x0001;
    for (int i = 1; i <= 20; ++i) {
        uint16_t v = 0;
        for (int k = 0; k < 2; ++k)
            if (Output_On(s, 2 * i - 1 + k)) v = uint16_t(v | (0x05u << (8 * k)));
        slots[76 - i] = int16_t(v);
    }
    for (int i = 1; i <= 24; ++i) slots[100 - i] = Output_On(s, i) ? int16_t(15 + i % 5) : 0;
    slots[123] = int16_t(400 + std::lround(100 * std::sin(t / 20)));
    slots[124] = 0x0100;
    auto group = [&](uint8_t index) {
        const int16_t v[3] = {slots[3 * index], slots[3 * index + 1], slots[3 * index + 2]};
        Slots_Frame(d, index, v, out);
    };
    for (uint8_t g = 0; g <= 7; ++g) group(g);
    for (uint8_t g = 18; g <= 33; ++g) group(g);
    group(41);
}

void Foreign_Distribution(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>&) {
    const uint8_t b0 = d.mem(0xE100), b1 = d.mem(0xE101), b2 = d.mem(0xE102), b3 = d.mem(0xE103);
    const bool extended = (b0 & 0x80) != 0;
    const uint32_t id = extended ? (uint32_t(b0 & 0x1F) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3)
                                 : (uint32_t(b2 & 7) << 8 | b3);
    if (f.ID != id || f.extended() != extended || f.DLC != 8) return;
    auto& s = State(d);
    size_t base = 0;
    switch (f.Data[0]) {
    case 0: base = DRIVEN; break;
    case 1: base = FORCED_ON; break;
    case 2: base = FORCED_OFF; break;
    default: return;
    }
    for (size_t i = 0; i < 5; ++i) s[base + i] = f.Data[3 + i];
}

}  // namespace vrx::devsim
