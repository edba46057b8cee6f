// The power-distribution module (kind 20): three live slots a frame on
// 0x19000000 + address, outputs switched by the direct-drive frame (order 0)
// and forced by the force frames (orders 1 and 2) on its "Direct Cde" identifier.
//
// A module named "ZUVIVU" runs the canopy application: the orders written to
// its command byte (RAM 0x12) move the canopy (17 open, 18 close: request,
// 4 s of motion with the jacks, then latched up or seal compression), and the
// seat (49 forward, 50 back, 0 stop, 52 to the memory position of parameters
// 0x32-0x33, 56 position reset); slot 123 carries the seat position, slot 124
// the canopy state bits (high byte), slots 12 and 13 (AIN5, AIN6, one decimal)
// the two jacks between the targets of parameters 0x3A and 0x38 (0.1 mm).
#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {
// liveState: [0] set up, [1..5] driven masks (frame bytes 3..7), [6..10] forced on, [11..15] forced off;
// canopy application: [16] phase, [17] ticks left in it, [18..19] seat position, [20] seat motion,
// [21] jacks' share open (0..100), [22] order received, [23] an order is waiting.
constexpr size_t STATE_SIZE = 24;
constexpr size_t DRIVEN = 1, FORCED_ON = 6, FORCED_OFF = 11;
constexpr size_t PHASE = 16, PHASE_TICKS = 17, SEAT = 18, SEAT_MOTION = 20, JACKS = 21, ORDER = 22, ORDER_WAITING = 23;

// Canopy phases and the state bits (slot 124, high byte) each shows.
enum Phase : uint8_t { CLOSED, OPEN_REQUEST, OPENING, OPEN, CLOSE_REQUEST, CLOSING, SEAL };
constexpr uint16_t PHASE_BITS[] = {0x0000, 0x0100, 0x0400, 0x8000, 0x8200, 0x0800, 0x2000};
constexpr uint8_t REQUEST_TICKS = 3, MOTION_TICKS = 40, SEAL_TICKS = 10;
enum Seat : uint8_t { SEAT_STOP, SEAT_FORWARD, SEAT_BACK, SEAT_TO_MEMORY };
constexpr int SEAT_STEP = 8, SEAT_MAX = 1000;

bool Canopy_Variant(const SimDevice& d) { return d.userName().rfind("ZUVIVU", 0) == 0 && d.userName().find_first_not_of(' ', 6) == std::string::npos; }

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
    if (!Canopy_Variant(d)) return;
    // The jacks on AIN5 and AIN6 in mm with one decimal; the canopy's setup values.
    d.setMem(0xE186 + 8 * 4, 1);
    d.setMem(0xE186 + 8 * 5, 1);
    for (size_t p = 0x32; p < 0x40; ++p)
        if (d.param(p) != 0) return;
    const std::pair<size_t, uint16_t> setup[] = {{0x32, 500}, {0x38, 3000}, {0x3A, 100}};
    for (auto [p, v] : setup) {
        d.setParam(p, uint8_t(v >> 8));
        d.setParam(p + 1, uint8_t(v));
    }
    d.setParam(0x3E, 140);
    d.setParam(0x3F, 150);
}

uint16_t Param16(const SimDevice& d, size_t p) { return uint16_t(d.param(p) << 8 | d.param(p + 1)); }

// One tick (100 ms) of the canopy application: the waiting order, then the motions.
void Canopy_Tick(SimDevice& d, std::vector<uint8_t>& s) {
    uint8_t& phase = s[PHASE];
    uint8_t& ticks = s[PHASE_TICKS];
    int seat = s[SEAT] << 8 | s[SEAT + 1];
    if (s[ORDER_WAITING]) {
        s[ORDER_WAITING] = 0;
        switch (s[ORDER]) {
        case 17:
            if (phase == CLOSED || phase == CLOSE_REQUEST || phase == CLOSING || phase == SEAL) phase = OPEN_REQUEST, ticks = REQUEST_TICKS;
            break;
        case 18:
            if (phase == OPEN || phase == OPEN_REQUEST || phase == OPENING) phase = CLOSE_REQUEST, ticks = REQUEST_TICKS;
            break;
        case 0: s[SEAT_MOTION] = SEAT_STOP; break;
        case 49: s[SEAT_MOTION] = SEAT_FORWARD; break;
        case 50: s[SEAT_MOTION] = SEAT_BACK; break;
        case 52: s[SEAT_MOTION] = SEAT_TO_MEMORY; break;
        case 56: seat = 0, s[SEAT_MOTION] = SEAT_STOP; break;
        default: break;  // the flap has no feedback
        }
    }
    if (ticks > 0) --ticks;
    uint8_t& jacks = s[JACKS];
    switch (phase) {
    case OPEN_REQUEST: if (ticks == 0) phase = OPENING, ticks = MOTION_TICKS; break;
    case CLOSE_REQUEST: if (ticks == 0) phase = CLOSING, ticks = MOTION_TICKS; break;
    case OPENING:
        jacks = uint8_t(100 - 100 * ticks / MOTION_TICKS);
        if (ticks == 0) phase = OPEN;
        break;
    case CLOSING:
        jacks = uint8_t(100 * ticks / MOTION_TICKS);
        if (ticks == 0) phase = SEAL, ticks = SEAL_TICKS;
        break;
    case SEAL: if (ticks == 0) phase = CLOSED; break;
    default: break;
    }
    switch (s[SEAT_MOTION]) {
    case SEAT_FORWARD: seat = std::min(SEAT_MAX, seat + SEAT_STEP); break;
    case SEAT_BACK: seat = std::max(0, seat - SEAT_STEP); break;
    case SEAT_TO_MEMORY: {
        const int target = std::min<int>(SEAT_MAX, Param16(d, 0x32));
        seat += std::clamp(target - seat, -SEAT_STEP, SEAT_STEP);
        if (seat == target) s[SEAT_MOTION] = SEAT_STOP;
        break;
    }
    default: break;
    }
    s[SEAT] = uint8_t(seat >> 8);
    s[SEAT + 1] = uint8_t(seat);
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
    if (Canopy_Variant(d)) {
        Canopy_Tick(d, s);
        slots[123] = int16_t(s[SEAT] << 8 | s[SEAT + 1]);
        slots[124] = int16_t(PHASE_BITS[s[PHASE]]);
        // The jacks between their targets (0.1 mm; blank targets: 10 and 300 mm), the right one a little behind.
        const int lo = Param16(d, 0x3A) ? Param16(d, 0x3A) : 100, hi = Param16(d, 0x38) ? Param16(d, 0x38) : 3000;
        const int left = lo + (hi - lo) * s[JACKS] / 100;
        const int right = std::max(0, left - 4 - int(std::lround(2 * std::sin(t))));
        slots[12] = int16_t(left);
        slots[13] = int16_t(right);
        slots[4] = int16_t(200 + left / 4);
        slots[5] = int16_t(200 + right / 4);
    } else {
        slots[123] = int16_t(400 + std::lround(100 * std::sin(t / 20)));
        slots[124] = 0x0100;
    }
    auto group = [&](uint8_t index) {
        const int16_t v[3] = {slots[3 * index], slots[3 * index + 1], slots[3 * index + 2]};
        Slots_Frame(d, index, v, out);
    };
    for (uint8_t g = 0; g <= 7; ++g) group(g);
    for (uint8_t g = 18; g <= 33; ++g) group(g);
    group(41);
}

void Foreign_Distribution(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>&) {
    // An order written to the command byte (RAM 0x12): the canopy application takes it at its next tick.
    if (f.ID == d.requestId() && f.extended() == d.requestExtended() && f.DLC == 8 && (f.Data[0] == 1 || f.Data[0] == 5) &&
        f.Data[1] == 0x10 && f.Data[2] == 0x00 && f.Data[3] == 0x12 && !d.bootMode()) {
        auto& s = State(d);
        s[ORDER] = f.Data[6];
        s[ORDER_WAITING] = 1;
        return;
    }
    if (f.DLC != 8 || !Listens_On(d, 0xE100, f, true)) return;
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
