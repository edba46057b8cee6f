// The selection as the technician met its fault: the program's real CANUSB
// backend, the devsim program with the devices of "./run.sh --simulate" on a
// pseudo-terminal, the lambda controller clicked right after the battery unit,
// while the unit's automatic Read All has just begun.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ProgramWorld.h"
#include "link/SerialCanusbPort.h"
#include "tests/support/DevsimProcess.h"

namespace vrx::testing {
namespace {

TEST(ProgramSelectionPty, TheLambdaControllerRightAfterTheBatteryUnit) {
    // The bus of "./run.sh --simulate", as run.sh starts it.
    test::Devsim sim({"--pty", "--simulated-bus"});
    const std::string tty = sim.FirstLine(std::chrono::milliseconds(5000));
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
    ShellWorldOptions o;
    o.start = false;
    o.standIns = false;
    o.backends = Serial_Backends(tty);
    ShellWorld w(o);
    Register_All_Pages(w.V());
    w.V().Start();
    Form_MainToolBox& tb = w.tb();
    // The program's time follows the wall clock, as the simulator's does, a
    // millisecond at a time: after a long pause of a busy machine the state looked
    // for (a Read All under way) is still seen between two of its steps.
    auto last = std::chrono::steady_clock::now();
    auto until = [&](int ms, auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
            for (int64_t i = 0; i < elapsed.count(); ++i) {
                w.run(1);
                last += std::chrono::milliseconds(1);
                if (done()) return true;
            }
        }
        return done();
    };
    w.openBus();
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    // The first battery unit and lambda controller of the bus.
    auto address = [](int kind) {
        for (const devsim::Simulated_Member& m : devsim::Simulated_Bus())
            if (m.type == devsim::Simulated_Member::Type::Device && m.kind == kind) return m.address();
        return 0u;
    };
    const uint32_t BATTERY = address(12), LAMBDA = address(14);
    ASSERT_TRUE(until(10000, [&] { return w.node(BATTERY) && w.node(LAMBDA); }));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(tb.tvwCANbus_.userClickNode(*w.node(BATTERY)));
        // A loaded machine may hold the simulator back: its answers set the pace. The
        // status line may say "Reading all from device" for less than a step; the
        // button says "Reading" for the whole Read All.
        ASSERT_TRUE(until(10000, [&] {
            return std::string(tb.ReadAll_.Caption) == "Reading" ||
                   std::string(tb.WorkInProgress_.Text) == "Reading all from device";
        }))
            << std::string(tb.LabelDevice_.Caption) << " / " << std::string(tb.WorkInProgress_.Text);
        ASSERT_TRUE(tb.tvwCANbus_.userClickNode(*w.node(LAMBDA)));
        EXPECT_TRUE(until(10000, [&] {
            ShellWindow* page = w.V().Pages.Find(PAGE_LSU49);
            return w.P().Device_Identified() && page && page->form().Visible;
        })) << std::string(tb.LabelDevice_.Caption) << " / " << std::string(tb.WorkInProgress_.Text);
        EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "LSU49-MQ HW:1.0 FW:2.10.0   S/N:" + std::to_string(LAMBDA & 0x7FFF));
        until(1000, [] { return false; });
    }
    tb.cmdOpen.userClick();
    EXPECT_EQ(sim.Terminate(std::chrono::milliseconds(3000)), 0);
}

}  // namespace
}  // namespace vrx::testing
