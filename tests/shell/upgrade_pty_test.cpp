// A whole firmware upgrade as the user tries it with the simulated devices of
// "run --simulate": the devsim program on a pseudo-terminal (no special option),
// the program's real CANUSB backend, the firmware menu and the "Load" button.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ShellWorld.h"
#include "link/SerialCanusbPort.h"
#include "tests/support/DevsimProcess.h"

namespace vrx::testing {
namespace {

TEST(SimulatedUpgrade, APowerBoxUpgradedThroughThePseudoTerminal) {
    // The power box of "run --simulate", and the firmware file devsim writes for it
    // (firmware 2.11 for the box's 2.10).
    const std::filesystem::path hex = std::filesystem::temp_directory_path() /
                                      ("vrx_sim_upgrade_" + std::to_string(::getpid()) + ".hex");
    test::Devsim sim({"--pty", "--kind", "7", "--serial", "1", "--firmware", hex.string()});
    const std::string tty = sim.FirstLine(std::chrono::milliseconds(5000));
    ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
    ASSERT_TRUE(std::filesystem::exists(hex));

    ShellWorldOptions o;
    o.backends = Serial_Backends(tty);
    ShellWorld w(o);
    Form_MainToolBox& tb = w.tb();
    ProtCAN_VRX& link = w.V().ProtCAN_VRX;
    auto log = [&] { return std::string(link.WStatus.Text); };
    // Virtual time runs in receive ticks while the serial line carries the frames.
    auto until = [&](auto done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) {
            w.run(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };

    w.openBus();
    ASSERT_TRUE(w.P().BusOpen);
    ASSERT_TRUE(until([&] { return w.P().Device_Identified() && w.V().MDIForm1.OpenFirmware.Enabled; }, 2000));
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:1");

    w.files.push(hex.string());
    w.V().MDIForm1.OpenFirmware.userClick();
    ASSERT_TRUE(link.Visible);
    ASSERT_TRUE(link.LoadDevice.Enabled) << log();
    link.LoadDevice.userClick();
    ASSERT_TRUE(until([&] { return !link.FWTimer1.Enabled; }, 3000)) << log();
    for (const char* line : {"- Device is in Boot mode", "- End of upgrade", "- Process Terminated."})
        EXPECT_NE(log().find(line), std::string::npos) << line << "\n" << log();
    EXPECT_EQ(log().find("X "), std::string::npos) << log();

    // Reset after the upgrade, the device runs the new firmware: its identification
    // reports what the file wrote, and it is back in its application.
    EXPECT_TRUE(until([&] { return std::string(tb.LabelDevice_.Caption).find("FW:2.11.0") != std::string::npos; }, 2000))
        << std::string(tb.LabelDevice_.Caption);
    EXPECT_TRUE(until([&] { return std::string(tb.Label18_.Caption) == "Normal mode"; }, 500))
        << std::string(tb.Label18_.Caption);

    tb.cmdOpen.userClick();
    std::filesystem::remove(hex);
    EXPECT_EQ(sim.Terminate(std::chrono::milliseconds(3000)), 0);
}

}  // namespace
}  // namespace vrx::testing
