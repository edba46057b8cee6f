#pragma once
// The whole program with the real lambda page over a simulated controller
// holding a realistic configuration:
//
//     LambdaWorld x;          // bus open, controller selected, identified, read and painted
//     x.page.TextLSU_ID(4).userType("0x123");  x.writeAll();  EXPECT_EQ(x.dev.param(0x210), ...);
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ShellWorld.h"
#include "pages/lambda/Form_LSU49.h"

namespace vrx::testing {

// Cell index and the bytes from there: a controller's settings.
using Cells = std::vector<std::pair<int, std::vector<uint8_t>>>;

inline const Cells& Seeded_Lambda() {
    static const Cells cells = {
        {0x20, {0x00, 0x00, 0x04, 0x00}},   // ID 1   0x400
        {0x24, {0x00, 0x00, 0x04, 0x01}},   // ID 2   0x401
        {0x28, {0x00, 0x00, 0x04, 0x02}},   // ID display
        {0x2F, {2}},                        // CAN index
        {0x30, {0x9C, 0xFF, 0x12, 0x34}},   // ID ECU 0x1CFF1234
        {0x38, {4}},                        // 500 kbit/s
        {0x3A, {0x73}},                     // word 4 "O2", Intel, MSG1, MSG2
        {0x3B, {5}},                        // MKL1
        {0x3C, {16}},                       // Medium
        {0x3D, {1}},                        // Linear
        {0x3E, {0x05, 0xB1}},               // 14.57
        {0x40, {0x01, 0xF4}},               // 500 mV
        {0x42, {0x11, 0x94}},               // 4500 mV
        {0x44, {0x03, 0xE8}},               // 1.000
        {0x46, {0x04, 0xB0}},               // 1.200
        {0x48, {10, 20, 0}},                // Standard
        {0x4C, {0}},                        // Ip D.E.C. on
        {0x4D, {128}},                      // LSU 4.9
        {0x4E, {0}},                        // Richness
        {0x4F, {128}},                      // Anti Aliasing off
        {0x58, {0x03, 0x20}},               // X1 0.800
        {0x5A, {0x04, 0xB0}},               // X2 1.200
        {0x5C, {0x01, 0xF4}},               // Y1 500
        {0x5E, {0x11, 0x94}},               // Y2 4500
        {0x60, {0x00, 0x00, 0x04, 0x03}},   // ID 3
        {0x88, {0x05, 0xDC}},               // 1500 rpm
        {0x8A, {10}},                       // timeout
        {0x8B, {5}},                        // strategy, slow warm-up
        {0x8C, {3}},                        // delay
        {0x8D, {0x82}},                     // output as input, TCK2ANA
        {0x90, {0x00, 0x09, 0x00, 0x05, 0x01, 0x40}},  // A 9, C 5, B 320
        {0x98, {0x03, 0x0C}},               // 780
        {0x9A, {0x03, 0x16}},               // 790
        {0x100, {0x00, 0x00, 0x01, 0x23}},  // ID RPM 0x123
        {0x110, {0x00, 0x00, 0x01, 0x24}},  // ID Pexh 0x124
        {0x200, {0x10, 24, 16, 0, 1, 0, 1, 0, 0}},
        {0x210, {0x11, 8, 16, 0x00, 0x02, 0x00, 0x01, 0xFF, 0xF6}},  // A 2, C 1, B -10
    };
    return cells;
}

struct LambdaWorld {
    ShellWorld w;
    devsim::SimDevice& dev;
    Form_LSU49& page;

    explicit LambdaWorld(const Cells& cells = Seeded_Lambda(), ShellWorldOptions o = {}, bool identify = true)
        : w(std::move(o)), dev(w.sim.add(14, 3)), page(Page(w)) {
        dev.setUserName("Probe A");
        put(cells);
        if (identify) {
            w.openBus();
            w.announce(dev);
            w.run(4000);
        }
    }

    void put(const Cells& cells) {
        for (const auto& [at, bytes] : cells)
            for (size_t i = 0; i < bytes.size(); ++i) dev.setParam(static_cast<size_t>(at) + i, bytes[i]);
    }
    std::vector<uint8_t> params(int at, size_t n) const {
        std::vector<uint8_t> v;
        for (size_t i = 0; i < n; ++i) v.push_back(dev.param(static_cast<size_t>(at) + i));
        return v;
    }
    // Write All from the toolbox, then the time for the writes and the read-back.
    void writeAll() {
        w.tb().WriteAll_Click();
        w.run(4000);
    }
    // A frame on the bus; the receive tick hands it to the page.
    void frame(uint32_t id, std::array<uint8_t, 8> data) {
        TrameCAN f;
        f.ID = id;
        f.Flags = TrameCAN::EXTENDED;
        f.DLC = 8;
        f.Data = data;
        dev.emit(f);
        w.run(50);
    }
    size_t writesReceived() const { return dev.countRequests(1); }
    Protocol& P() { return w.P(); }
    Shell& V() { return w.V(); }

private:
    // The real page takes the stand-in's place before anything creates it.
    static Form_LSU49& Page(ShellWorld& w) {
        Register_Lambda_Page(w.V());
        return *w.V().Pages.Get_As<Form_LSU49>(PAGE_LSU49);
    }
};

}  // namespace vrx::testing
