// The shell through the real CANUSB serial backend: the simulator's adapter on
// a pseudo-terminal, served on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ShellWorld.h"
#include "link/SerialCanusbPort.h"
#include "tests/protocol/HexText.h"
#include "tools/devsim/PtyServer.h"

namespace vrx::testing {
namespace {

// The device is added as kind 7, serial 1, with a user name and 32 parameters, and only then is
// the server thread started. The shell's serial backend opens the pseudo-terminal's slave path
// directly.
TEST(SerialAdapter, OpenIdentifyAndReadAll) {
    devsim::PtyServer server;
    std::string error;
    ASSERT_TRUE(server.open(error)) << error;
    devsim::SimDevice& krm = server.sim().add(7, 1);
    krm.setUserName("Serial");
    // Parameter 0x20+i gets 0x60+i, so 0x20 holds 0x60 and 0x3F holds 0x7F; the loop after the
    // wait reads the same values back from the program's image.
    for (int i = 0; i < 32; ++i) krm.setParam(0x20 + i, static_cast<uint8_t>(0x60 + i));
    server.start();

    ShellWorldOptions o;
    o.backends = Serial_Backends(server.slavePath());
    ShellWorld w(o);
    Form_MainToolBox& tb = w.tb();
    w.openBus();
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    // rfind with position 0 returns 0 only when the caption begins with "HW ".
    EXPECT_EQ(std::string(tb.lblVersion.Caption).rfind("HW ", 0), 0u) << std::string(tb.lblVersion.Caption);

    // The device speaks once; the program does the rest. Virtual time advances in
    // receive ticks while the serial line carries the frames.
    server.locked([&] { w.announce(krm); });
    // Polls up to 1500 rounds, each advancing virtual time by 40 and sleeping 1 ms of real time so
    // the server thread can move bytes over the pseudo-terminal. It returns the last check, so a
    // timeout shows as false.
    auto until = [&](auto done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            w.run(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // Parameter 0x3F is the last of the 32 set above, so its arrival means Read All has gone
    // through them all.
    ASSERT_TRUE(until([&] { return w.P().Device_Identified() && tb.ReadAll_.Enabled && tb.ReadAll_.BackColor == ui::colors::ButtonFace &&
                                   w.P().Img.Image_Param[0x3F].Received; }));
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:1");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(w.P().Img.Image_Param[0x20 + i].Value, 0x60 + i) << i;
    // The node key 0x070001 pairs kind 7 with serial 1, as in add(7, 1).
    EXPECT_EQ(std::string(w.node(0x070001)->Text), "KRM - SN: 1 / Serial  ");

    // With the bus open, clicking cmdOpen closes it.
    tb.cmdOpen.userClick();
    EXPECT_FALSE(w.P().BusOpen);
    server.stop();
}

// The adapter's tty hangs up (the pseudo-terminal's other side closes) under a
// running Read All, then under a running upgrade: each time the loss is shown
// at once with the device named, and the bus opens again on the new line.
TEST(SerialAdapter, HangUpUnderReadAllAndUnderAnUpgrade) {
    namespace fs = std::filesystem;
    // The folder name carries the process id, so two runs of this test at once use separate links.
    const fs::path dir = fs::temp_directory_path() / ("vrx_hangup_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The shell is given this symlink rather than the slave path, so each reopened pseudo-terminal
    // is reached under the same name.
    const fs::path tty = dir / "ttyCANUSB";
    const fs::path hex = dir / "fw.hex";
    devsim::PtyServer server;
    std::string error;
    ASSERT_TRUE(server.open(error)) << error;
    devsim::SimDevice& krm = server.sim().add(7, 1);
    server.setLive(false);
    server.start();
    // Any old link is removed first, because create_symlink fails when the path already exists.
    auto plug = [&] {
        fs::remove(tty);
        fs::create_symlink(server.slavePath(), tty);
    };
    plug();

    ShellWorldOptions o;
    o.backends = Serial_Backends(tty.string());
    ShellWorld w(o);
    Form_MainToolBox& tb = w.tb();
    // The same polling as in the first test, with up to 3000 rounds.
    auto until = [&](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            w.run(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // A failed ASSERT inside this lambda returns only from the lambda, and the test carries on.
    auto meet = [&] {
        w.openBus();
        ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
        server.locked([&] { w.announce(krm); });
        ASSERT_TRUE(until([&] { return w.P().Device_Identified() && tb.ReadAll_.BackColor == ui::colors::ButtonFace; }));
    };
    auto expect_lost = [&](const char* what) {
        EXPECT_FALSE(w.P().BusOpen) << what;
        EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Closed") << what;
        EXPECT_NE(std::string(tb.lblStatus.Caption).find(tty.string()), std::string::npos)
            << what << ": " << std::string(tb.lblStatus.Caption);
        EXPECT_NE(w.errorLog().find("X   CAN adapter lost: " + tty.string()), std::string::npos) << what << w.errorLog();
    };
    // The pseudo-terminal is opened anew, and the link is pointed at its slave path, which may
    // differ from the last one.
    auto replug = [&] {
        ASSERT_TRUE(server.open(error)) << error;
        server.start();
        plug();
    };

    meet();
    tb.ReadAll_.userClick();
    // The hang-up comes right after the click, while Read All is still running. A single 40-unit
    // tick must be enough for the loss to show.
    server.hangUp();
    w.run(40);
    expect_lost("Read All");
    EXPECT_FALSE(w.P().Transfer_Busy);

    replug();
    meet();
    // The image is 0x800 bytes of 0x3C at 0x1000, plus the device's own bytes at 0x50 and 0x51
    // copied unchanged, then parameter-area entries.
    HexImage h;
    Bytes code(0x800, 0x3C);
    h.data(0x1000, code);
    h.data(0x50, {krm.mem(0x50), krm.mem(0x51)});
    h.select(HEX_AREA_PARAM);
    h.data(0, Bytes{'M', 'i', 'n', 'i', 'K', 'R', 'M', '1'});
    h.data(8, {2, 11});
    h.data(16, {0x10, 0x00, 0x18, 0x00});
    h.write(hex);
    // The path is queued as the file choice that OpenFile_Click takes.
    w.files.push(hex.string());
    w.V().ProtCAN_VRX.Show();
    w.V().Upgrade.OpenFile_Click();
    ASSERT_TRUE(w.V().ProtCAN_VRX.LoadDevice.Enabled) << std::string(w.V().ProtCAN_VRX.WStatus.Text);
    // The server thread serves the device, so its state changes under the server lock.
    server.locked([&] { krm.setBootMode(true); });
    w.V().Upgrade.LoadDevice_Click();
    // The wait lasts until countRequests(1) reaches 64, so the hang-up lands in the middle of the
    // upgrade.
    ASSERT_TRUE(until([&] { return server.locked([&] { return krm.countRequests(1) >= 64; }); }));
    server.hangUp();
    w.run(40);
    EXPECT_FALSE(w.V().Upgrade.Running());
    const std::string log = w.V().ProtCAN_VRX.WStatus.Text;
    EXPECT_NE(log.find("X   CAN adapter lost: " + tty.string()), std::string::npos) << log;
    // The log has no end line, which shows the upgrade was cut off rather than finished.
    EXPECT_EQ(log.find("- End of upgrade"), std::string::npos) << log;
    expect_lost("upgrade");

    replug();
    w.openBus();
    EXPECT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    tb.cmdOpen.userClick();
    server.stop();
    // The link and hex file are removed with their folder.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vrx::testing
