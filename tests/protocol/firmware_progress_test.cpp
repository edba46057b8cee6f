// The firmware window's progress bar: it follows the frames of a running upgrade
// only; it stays full after a finished run and is back at zero after an aborted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "HexText.h"
#include "World.h"
#include "protocol/Firmware.h"

namespace vrx::testing {
namespace {

constexpr uint32_t KRM5 = 0x070005;

class Progress : public ::testing::Test {
protected:
    World w;
    devsim::SimDevice& dev = w.sim.add(7, 5);
    FirmwareFile file{w.P.Img, ui::Services{&w.msg, &w.files, &w.beep, &w.clock}, w.P.Last_Message};
    FirmwareUpgrade fw{w.P, file};
    std::filesystem::path hexPath = std::filesystem::temp_directory_path() /
                                    ("vrx_progress_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hex");
    int highest = 0;  // the highest value the bar showed

    void SetUp() override {
        dev.setIdentString("MiniKRM1");
        dev.setFirmware(2, 3, 0);
        w.openBus();
        w.select(KRM5);
        w.P.Device_IdentString = "MiniKRM1";
        w.P.Send_Read(0xF00000, 32);
        w.P.Send_Read(0x000050, 2);
        w.pump(3);
        // A firmware for the device: code 0x0800..0x0FFF.
        HexImage h;
        h.data(0x50, {0x43, 0x02});
        Bytes code(0x800);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 13 + 1);
        h.data(0x800, code);
        h.select(HEX_AREA_PARAM);
        h.data(0, Bytes{'M', 'i', 'n', 'i', 'K', 'R', 'M', '1'});
        h.data(8, {2, 4});
        h.data(16, {0x08, 0x00, 0x10, 0x00});
        h.write(hexPath);
        w.files.push(hexPath.string());
        fw.OpenFile_Click();
    }
    void TearDown() override { std::filesystem::remove(hexPath); }
    int bar() const { return w.link.ProgressBar_Upgrade.Value; }
    // Runs the upgrade timer (500 ms ticks, receive ticks in between), watching the bar.
    void run(int ticks) {
        for (int ms = 0; ms < ticks * 500 && w.link.FWTimer1.Enabled; ms += 20) {
            w.timers.advance(20);
            highest = std::max(highest, bar());
        }
    }
};

TEST_F(Progress, FramesOutsideARunLeaveItAlone) {
    ASSERT_TRUE(w.link.LoadDevice.Enabled) << std::string(w.link.WStatus.Text);
    ASSERT_GT(w.P.Upload_Total, 0);
    // Keep-alive polls and reads after the file was opened.
    for (int i = 0; i < 20; ++i) {
        w.P.Send_Read(0xF00014, 1);
        w.pump(2);
        highest = std::max(highest, bar());
    }
    EXPECT_GT(dev.requests().size(), 20u);
    EXPECT_EQ(bar(), 0);
    EXPECT_EQ(highest, 0);
}

TEST_F(Progress, AFinishedRunStaysFull) {
    w.files.push(hexPath.string());
    fw.OpenFile_Click();
    fw.LoadDevice_Click();
    run(40);
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    EXPECT_NE(std::string(w.link.WStatus.Text).find("- End of upgrade"), std::string::npos);
    EXPECT_GE(highest, 64) << "the bar followed the upload";
    EXPECT_EQ(bar(), int(w.link.ProgressBar_Upgrade.Max));
}

TEST_F(Progress, AnAbortedRunEndsAtZero) {
    fw.LoadDevice_Click();
    dev.failAnswer(10, false, 400);
    run(40);
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    const std::string log = w.link.WStatus.Text;
    EXPECT_NE(log.find("X   Device error"), std::string::npos) << log;
    // A failed run never says it terminated as a finished one does: its last line says it failed.
    EXPECT_EQ(log.find("- Process Terminated."), std::string::npos) << log;
    EXPECT_NE(log.find("X   Upgrade failed.\r\nX   The device may stay in its boot loader"), std::string::npos) << log;
    EXPECT_GE(highest, 64) << "the bar followed the upload";
    EXPECT_EQ(bar(), 0);
}

// The bar counts the code the device acknowledged, not the frames handed to
// the adapter. An adapter that then refuses every frame (its refusals reported
// only as "busy") while the device announces itself once a second (its code
// checksum, as a unit nobody talks to does) does not keep the run going: 30 s
// later it ends, saying what was not written, and nothing more of it is sent.
TEST_F(Progress, CountsWhatTheDeviceAnsweredAndAnAnnouncingDeviceDoesNotHoldTheRun) {
    constexpr int ANSWERED = 0x400;  // code bytes 0x0800..0x0BFF are acknowledged
    auto lost = [](const TrameCAN& f) { return f.Data[1] == 0x00 && f.Data[2] * 256 + f.Data[3] >= 0x800 + ANSWERED; };
    dev.dropAnswersIf(lost);
    fw.LoadDevice_Click();
    auto code_frames = [&] {
        size_t n = 0;
        for (const TrameCAN& f : dev.requests()) n += f.Data[0] == 1 && f.Data[1] == 0x00 && f.Data[2] * 256 + f.Data[3] >= 0x800;
        return n;
    };
    run(4);
    ASSERT_TRUE(w.link.FWTimer1.Enabled);
    EXPECT_GE(code_frames(), size_t(ANSWERED + 64)) << "frames reached the device beyond those it acknowledged";
    EXPECT_EQ(bar(), ANSWERED);
    EXPECT_EQ(highest, ANSWERED);

    const size_t reached = dev.requests().size();
    w.bus.refuseSendsIf([](const TrameCAN&) { return true; }, SendStatus::Busy);
    const uint64_t stuck = w.clock.nowMs();
    for (int s = 0; s < 45 && w.link.FWTimer1.Enabled; ++s) {
        dev.emit(dev.announcement());
        for (int ms = 0; ms < 1000; ms += 20) w.timers.advance(20);
    }
    const std::string log = w.link.WStatus.Text;
    EXPECT_FALSE(w.link.FWTimer1.Enabled) << "the announcements held the run:\n" << log;
    EXPECT_LE(w.clock.nowMs() - stuck, 32000u);
    EXPECT_NE(log.find("X    Time out upload. Update aborted."), std::string::npos) << log;
    EXPECT_NE(log.find("X   Upgrade stopped: CAN adapter kept refusing frames for 30 s: "), std::string::npos) << log;
    EXPECT_NE(log.find(" requests not written, the first at H000"), std::string::npos) << log;
    EXPECT_EQ(log.find("- Ask for CheckSum process."), std::string::npos) << log;
    EXPECT_NE(w.errorLog().find("X   Upgrade stopped: CAN adapter kept refusing frames"), std::string::npos) << w.errorLog();
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
    EXPECT_EQ(bar(), 0);
    EXPECT_EQ(dev.requests().size(), reached) << "nothing reached the device through the refusing adapter";
    w.bus.clearFaults();
    w.timers.advance(3000);
    EXPECT_EQ(dev.requests().size(), reached) << "nothing more of the run went out";
}

}  // namespace
}  // namespace vrx::testing
