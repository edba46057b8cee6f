#pragma once
// A whole session with two simulated devices, step by step; the end-to-end
// test checks every step, the Qt test renders the end state.
#include "ShellWorld.h"

namespace vrx::testing {

struct TwoDevices {
    ShellWorld& w;
    devsim::SimDevice& krm;
    devsim::SimDevice& bms;

    explicit TwoDevices(ShellWorld& world)
        : w(world), krm(world.sim.add(7, 5)), bms(world.sim.add(12, 2)) {
        krm.setUserName("Bench 1");
        bms.setUserName("Pack B");
        for (int i = 0; i < 32; ++i) {
            krm.setParam(0x20 + i, static_cast<uint8_t>(0x40 + i));
            bms.setParam(0x20 + i, static_cast<uint8_t>(0x80 + i));
        }
    }

    // The bus opens and the power box makes itself heard: being alone, it is
    // selected, identified and read.
    void first_device() {
        w.openBus();
        w.announce(krm);
        w.run(4000);
    }
    // The battery unit joins.
    void second_device() {
        w.announce(bms);
        w.run(1000);
    }
    // The user picks the battery unit; it is identified and read.
    void pick_second() {
        w.click(bms);
        w.run(4000);
    }
};

}  // namespace vrx::testing
