// Battery units (kinds 12 and 17) and the USB-charger board (kind 21): the frames
// the battery page decodes, with values that drift slowly around a half-charged
// pack; a kind-12 unit comes with its charger board. On the first call a unit
// that holds no settings yet gets a plausible set, statistics and a history of
// a few trips in its memory from 0x5800 (the simulated code ends below it).
//
// The units broadcast on fixed identifiers that do not name the sender, and a
// kind-12 and a kind-17 unit use the same identifiers with other layouts. On
// one simulated bus they take turns: a unit falls quiet while the tool talks
// to another unit whose frames would clash with its own, and speaks again
// once the tool addresses it. The charger board always speaks (its frames are
// those of the kind-12 unit's own board).
#include <cmath>
#include <initializer_list>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {

TrameCAN Frame(uint32_t id, std::initializer_list<uint8_t> bytes) {
    TrameCAN f;
    f.ID = id;
    f.DLC = 8;
    size_t i = 0;
    for (uint8_t b : bytes) f.Data[i++] = b;
    return f;
}

// liveState(): [0] settings stocked, [1] quiet.
std::vector<uint8_t>& State(SimDevice& d) {
    std::vector<uint8_t>& s = d.liveState();
    if (s.size() < 2) s.resize(2, 0);
    return s;
}

uint8_t Hi(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
uint8_t Lo(int v) { return static_cast<uint8_t>(v & 0xFF); }

void Stock(SimDevice& d) {
    auto put = [&d](size_t cell, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) d.setParam(cell++, b);
    };
    if (d.param(0x90) == 0 && d.param(0x91) == 0) {
        put(0x40, {0x00, 0x05});
        put(0x90, {0x0B, 0xB8, 0x10, 0x36, 0x10, 0x54, 13, 4, 0x07, 0xD0, 5, 3, 50, 70, 0x04, 0xD2});
        put(0xA0, {0x00, 0x04, 0x65, 0x00, 0, 0, 0, 0, 0x00, 0xDB, 0xBA, 0x00});
        put(0xAC, {0x17, 0x70, 80, 0, 25, 25, 60, 0xF6, 55, 0, 0x01, 0xF4, 0x00, 0xC8, 3, 25, 10, 20, 30, 40});
        put(0xC0, {0x01, 0xF4, 50, 1, 0x00, 125});
        put(0x62, {31, 42, 0x00, 0x7B, 0x00, 0xC8, 0x00, 0x14, 0x01, 0x00, 0, 12, 0x01, 0x2C});
        put(0x70, {0x00, 0x01, 0xE2, 0x40, 0x00, 0x00, 0x2E, 0xE0, 0x03, 0xE8, 0x00, 0x0E, 0x8D, 0x00, 0x0A, 0x8C});
    }
    if (d.kind() == 21 || d.param(0x60) != 0 || d.param(0x61) != 0) return;
    // The history: eight trips and an empty slot.
    d.setCodeRange(0x1000, 0x5800);
    for (uint32_t a = 0x5800; a < 0x6000; ++a) d.setMem(a, 0xFF);
    const uint8_t trips[9][8] = {
        {95, 62, 24, 31, 0x01, 0x2C, 0x0B, 0x40}, {62, 40, 26, 33, 0x00, 0x96, 0x06, 0xA0},
        {0xFF, 0, 0, 0, 0, 0, 0, 0},              {100, 71, 22, 28, 0x00, 0xC8, 0x09, 0x10},
        {71, 55, 25, 30, 0x00, 0x64, 0x04, 0x90}, {55, 20, 29, 36, 0x01, 0x90, 0x13, 0x20},
        {98, 90, 21, 25, 0x00, 0x19, 0x00, 0x28}, {90, 60, 27, 34, 0x00, 0xFA, 0x0C, 0x80},
        {60, 58, 23, 27, 0x00, 0x04, 0x00, 0x06},
    };
    for (uint32_t r = 0; r < 9; ++r)
        for (uint32_t k = 0; k < 8; ++k) d.setMem(0x5800 + 8 * r + k, trips[r][k]);
    put(0x60, {0x58, 0x48});  // the flash pointer: the end of the ninth slot
}

}  // namespace

void Live_Battery(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    std::vector<uint8_t>& s = State(d);
    if (!s[0]) {
        s[0] = 1;
        Stock(d);
    }
    if (s[1]) return;
    const double t = static_cast<double>(nowMs) / 1000.0;
    const double wave = std::sin(t / 7.0);
    const int soc = 50 + static_cast<int>(std::lround(10 * std::sin(t / 60.0)));
    const int vcell = 3650 + static_cast<int>(std::lround(40 * wave));

    // The charger board: USB and charger voltages, currents, status and cells.
    if (d.kind() == 12 || d.kind() == 21) {
        const int vusb = 5000 + static_cast<int>(std::lround(50 * wave));
        out.push_back(Frame(0x200, {Hi(vusb), Lo(vusb), Hi(20000), Lo(20000), 75, 50, 75}));
        out.push_back(Frame(0x201, {0x1D, 0x03, 0x00, 0x00, 0, 40, 60, 45}));
        out.push_back(Frame(0x202, {0, 0, 0, 0, Hi(4150), Lo(4150), Hi(vcell - 20), Lo(vcell - 20)}));
    }
    if (d.kind() == 21) return;

    const int vbat = 13 * vcell;
    if (d.kind() == 12) {
        const int amps = -500 + static_cast<int>(std::lround(300 * wave));  // 0.01 A
        out.push_back(Frame(0x300, {Hi(amps), Lo(amps), Hi(vbat - 150), Lo(vbat - 150), Hi(vbat), Lo(vbat)}));
        const uint8_t marks = static_cast<uint8_t>((((nowMs / 1000) % 13) + 1) << 4 | (((nowMs / 1000 + 5) % 13) + 1));
        out.push_back(Frame(0x301, {Hi(vcell + 30), Lo(vcell + 30), Hi(vcell - 30), Lo(vcell - 30), 0x00, 0x24, marks,
                                    static_cast<uint8_t>(soc)}));
        out.push_back(Frame(0x302, {24, 31, 27, 33, 38, 0, static_cast<uint8_t>(soc - 2)}));
        out.push_back(Frame(0x303, {0x01, 0x80, 100, 0, 0x01, 0x19, 0x00}));  // wake-up by switch, BQ ready, bus on
        out.push_back(Frame(0x305, {Hi(vbat / 10), Lo(vbat / 10), Hi(vbat / 10 - 2), Lo(vbat / 10 - 2),
                                    Hi(vbat / 10 - 5), Lo(vbat / 10 - 5)}));
        out.push_back(Frame(0x306, {0, 0, 0, 0, 0, 0, 3}));
        out.push_back(Frame(0x308, {0x00, 0x2A, 0x01, 0x10, 0x01, 0xE2, 0x40, 31}));
        out.push_back(Frame(0x309, {0x00, 0x05, 0x00, 0x18, 0x00, 0x2E, 0xE0, 42}));
        out.push_back(Frame(0x30A, {0x00, 0x7B, 0x03, 0xE8, 0x01, 0x2C}));
    } else {  // 17, at 10 mA
        const int amps = -2500 + static_cast<int>(std::lround(800 * wave));
        out.push_back(Frame(0x300, {Hi(amps), Lo(amps), Hi(vbat - 150), Lo(vbat - 150), Hi(vbat), Lo(vbat)}));
        out.push_back(Frame(0x301, {Hi(vcell + 30), Lo(vcell + 30), Hi(vcell - 30), Lo(vcell - 30), 0x00, 0x81, 0x52}));
        out.push_back(Frame(0x302, {0x09, 0x11, 0x00, 0x01, 0x01, 0xF4}));
        out.push_back(Frame(0x303, {static_cast<uint8_t>(soc - 1), static_cast<uint8_t>(soc), static_cast<uint8_t>(soc + 1)}));
        out.push_back(Frame(0x308, {0x0C, 0xE4, 0x0C, 0xE0, 0x0C, 0xDC, 0x0C, 0xD8}));
        out.push_back(Frame(0x309, {0x0C, 0xD4, 0x0C, 0xD0, 0x0C, 0xCC, 0x0C, 0xC8}));
        out.push_back(Frame(0x30A, {20, 21, 22, 23, 24, 25, 26, static_cast<uint8_t>(27 + std::lround(2 * wave))}));
        out.push_back(Frame(0x3A4, {0, 0, 0x00, 0x64, 0x02, 0x1C, 0x00, 0x7B}));
    }
    for (uint32_t id = 0x30C; id <= 0x30F; ++id) {
        const int base = vcell + static_cast<int>(id - 0x30C) * 5;
        out.push_back(Frame(id, {Hi(base), Lo(base), Hi(base + 2), Lo(base + 2), Hi(base - 3), Lo(base - 3), Hi(base + 7),
                                 Lo(base + 7)}));
    }
}

void Foreign_Battery(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>&) {
    // A request of the tool: 29-bit, on 0x10000000 + the address it goes to.
    if (d.kind() == 21 || !(f.Flags & TrameCAN::EXTENDED) || (f.ID & 0xFF000000u) != 0x10000000u) return;
    const uint32_t to = f.ID & 0x00FFFFFFu;
    const uint32_t kind = to >> 16 & 0xFF;
    uint8_t& quiet = State(d)[1];
    if (to == d.address()) quiet = 0;
    else if (kind == 12 || kind == 17) quiet = 1;
    else if (kind == 21) quiet = d.kind() == 17;  // the board's page decodes the kind-12 layout
}

}  // namespace vrx::devsim
