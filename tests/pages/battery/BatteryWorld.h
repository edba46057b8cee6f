#pragma once
// The whole program with the battery page in place and one simulated battery
// unit on the bus, selected, identified and read.
//
//     BatteryWorld b;                 // a kind-12 unit, factory mode
//     b.frame(0x300, {0xFE, 0x0C});   // the unit broadcasts; the receive tick decodes it
//     EXPECT_EQ(b.page().TextBMS_Ibat.Text.get(), "-5.00");
#include <initializer_list>
#include <string>
#include <vector>

#include "ShellWorld.h"
#include "pages/battery/Form_BMS.h"

namespace vrx::testing {

// Settings and statistics a unit holds before the page reads them.
inline void Stock_Unit(devsim::SimDevice& d) {
    auto put = [&d](int cell, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) d.setParam(size_t(cell++), b);
    };
    put(0x38, {0x04});                    // 500 kbit/s
    put(0x40, {0x00, 0x05});              // gain
    put(0x60, {0x58, 0x18});              // flash pointer: three record slots
    put(0x62, {30, 45, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x14, 1, 0, 0, 2, 0, 3});
    put(0x70, {0x00, 0x01, 0xE2, 0x40, 0, 0, 0x03, 0xE8, 0x03, 0xE8, 0x00, 0x0E, 0x8D, 0, 0, 60});
    put(0x90, {0x0B, 0xB8, 0x10, 0x36, 0x10, 0x54, 13, 4, 0x07, 0xD0, 5, 3, 50});  // 0x90..0x9C
    put(0x9D, {70, 0x04, 0xD2});                                            // 0x9D..0x9F
    put(0xA0, {0x00, 0x04, 0x65, 0x00, 0, 0, 0, 0, 0x00, 0xDB, 0xBA, 0x00});  // 288000, 0xA4..A7, 14400000
    put(0xAC, {0x17, 0x70, 80, 0, 25, 25, 60, 0xF6, 55, 0});               // 0xAC..0xB5
    put(0xB6, {0x01, 0xF4, 0x00, 0xC8, 3, 25, 10, 20, 30, 40});              // 0xB6..0xBF
    put(0xC0, {0x01, 0xF4, 50, 1, 0x00, 125});                              // 0xC0..0xC5
    const uint8_t recs[3][8] = {{0x50, 0x20, 0x1E, 0x23, 0x01, 0x2C, 0x0B, 0x40},
                                {0xFF, 0, 0, 0, 0, 0, 0, 0},
                                {10, 9, 8, 7, 0x00, 4, 0x02, 0x01}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 8; ++k) d.setMem(size_t(0x5800 + 8 * r + k), recs[r][k]);
}

struct BatteryWorld {
    ShellWorld w;
    devsim::SimDevice& dev;

    explicit BatteryWorld(uint8_t kind = 12, const std::string& commandLine = "/ZEVADA", bool stock = true)
        : w(commandLine), dev(w.sim.add(kind, 5)) {
        Register_Battery_Page(w.V());
        if (stock) Stock_Unit(dev);
        w.openBus();
        w.announce(dev);
        w.run(4000);
    }

    Form_BMS& page() { return *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS)); }
    ui::TextBox& box(bms::Field f) { return page().Box(f); }

    // The unit broadcasts one frame (standard unless flagged); a receive tick takes it.
    void frame(uint32_t id, std::initializer_list<uint8_t> bytes, uint8_t flags = 0) {
        TrameCAN f;
        f.ID = id;
        f.Flags = flags;
        f.DLC = 8;
        size_t i = 0;
        for (uint8_t b : bytes) f.Data[i++] = b;
        dev.emit(f);
        w.run(100);
    }

    // Write requests (command 1) the unit received since the last clear: one
    // address per byte, in order.
    std::vector<uint32_t> writes() const {
        std::vector<uint32_t> a;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == 1) a.push_back(uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]);
        return a;
    }
    // Read requests of the history area, whatever the toolbox polls meanwhile.
    size_t memory_reads() const { return Memory_Reads(dev); }
    static size_t Memory_Reads(const devsim::SimDevice& d) {
        size_t n = 0;
        for (const TrameCAN& f : d.requests())
            if (f.Data[0] == 0 && f.Data[1] == 0x00 && f.Data[2] >= 0x58) ++n;
        return n;
    }
    size_t requests(uint8_t command, uint32_t address) const {
        size_t n = 0;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == command && (uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]) == address) ++n;
        return n;
    }
};

}  // namespace vrx::testing
