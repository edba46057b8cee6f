// Firmware and boot upgrade against a simulated device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "HexText.h"
#include "World.h"
#include "protocol/Firmware.h"

namespace vrx::testing {
namespace {

constexpr uint32_t KRM5 = 0x070005;

class Upgrade : public ::testing::Test {
protected:
    World w;
    devsim::SimDevice* dev = nullptr;
    FirmwareFile file{w.P.Img, ui::Services{&w.msg, &w.files, &w.beep, &w.clock}, w.P.Last_Message};
    FirmwareUpgrade fw{w.P, file};
    std::filesystem::path hexPath = std::filesystem::temp_directory_path() /
                                    ("vrx_fw_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hex");

    void SetUp() override {
        dev = &w.sim.add(7, 5);
        dev->setIdentString("MiniKRM1");
        dev->setFirmware(2, 3, 0);
        dev->setBootVersion(0x21, 0);
        w.openBus();
        w.select(KRM5);
        w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID458757", "KRM - SN: 5");
        w.P.Device_IdentString = "MiniKRM1";
        // What the device reports at identification: versions and boot version.
        w.P.Send_Read(0xF00000, 32);
        w.P.Send_Read(0x000050, 2);
        w.pump(3);
    }
    void TearDown() override { std::filesystem::remove(hexPath); }

    // A firmware for this device: code 0x0800..0x0FFF, parameters, boot 0x22.
    HexImage firmware(uint8_t bootMajor = 0x22, const std::string& ident = "MiniKRM1") {
        HexImage h;
        Bytes boot(0x800 - 64);
        for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<uint8_t>(i ^ 0x5A);
        h.data(64, boot);
        h.data(0x50, {bootMajor, 0});
        Bytes code(0x800);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 13 + 1);
        h.data(0x800, code);
        h.select(HEX_AREA_PARAM);
        h.data(0, Bytes(ident.begin(), ident.end()));
        h.data(8, {2, 4});
        h.data(16, {0x08, 0x00, 0x10, 0x00});
        h.data(0x100, {0x11, 0x22, 0x33});
        return h;
    }
    void open(const HexImage& h) {
        h.write(hexPath);
        w.files.push(hexPath.string());
        fw.OpenFile_Click();
    }
    std::string log() const { return w.link.WStatus.Text; }
    bool logHas(const std::string& s) const { return log().find(s) != std::string::npos; }
    // Runs the upgrade timer (500 ms ticks) with the receive tick in between.
    void run(int ticks) {
        for (int i = 0; i < ticks && w.link.FWTimer1.Enabled; ++i) w.timers.advance(500);
    }
};

TEST_F(Upgrade, FirmwareEndToEnd) {
    open(firmware());
    ASSERT_TRUE(w.link.LoadDevice.Enabled) << log();
    EXPECT_TRUE(logHas("Header:MiniKRM1 - FW:  2. 4 - Boot:  2. 2. 0")) << log();
    EXPECT_TRUE(w.link.LoadBoot.Enabled) << "the file's boot is newer";

    fw.LoadDevice_Click();
    dev->setBootMode(true);  // the device's boot loader answers the null frame
    run(40);
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    EXPECT_TRUE(logHas("- Device is in Boot mode")) << log();
    EXPECT_TRUE(logHas("- CheckSum recieved.")) << log();
    EXPECT_TRUE(logHas("- End of upgrade")) << log();
    EXPECT_TRUE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(logHas("X ")) << log();
    for (int a = 0x800; a < 0x1000; ++a) ASSERT_EQ(dev->mem(a), w.P.Img.Mem_Copy[a]) << a;
    EXPECT_EQ(dev->param(0x101), 0x22);
    EXPECT_EQ(dev->param(20), dev->codeChecksum());
    EXPECT_EQ(w.P.FW_State, 0);
    EXPECT_EQ(w.toolbox.readAllClicks, 1);
    EXPECT_FALSE(w.link.LoadDevice.Enabled);
    EXPECT_EQ(dev->swapBootCount(), 0u);
}

TEST_F(Upgrade, BootUpdateVerifiesBeforeSwapping) {
    open(firmware());
    ASSERT_TRUE(w.link.LoadBoot.Enabled) << log();
    w.msg.push(ui::vbOK);
    fw.LoadBoot_Click();
    run(40);
    EXPECT_TRUE(logHas("- Verification Ok. Writing Boot to flash.")) << log();
    EXPECT_EQ(dev->swapBootCount(), 1u);
    for (int a = 64; a < 0x800; ++a) ASSERT_EQ(dev->mem(0x7000 + a), w.P.Img.Mem_Copy[a]) << a;
}

TEST_F(Upgrade, BootReadBackMismatchSendsNoSwapBoot) {
    open(firmware());
    w.msg.push(ui::vbOK);
    // One staged byte never reaches the device, which keeps an old value there.
    dev->setMem(0x7100, static_cast<uint8_t>(~w.P.Img.Mem_Copy[0x100]));
    w.bus.loseFramesIf([](const TrameCAN& f) {
        return f.Data[0] == 1 && f.Data[1] == 0x00 && f.Data[2] == 0x71 && f.Data[3] == 0x00;
    });
    fw.LoadBoot_Click();
    run(40);
    EXPECT_TRUE(logHas("X    Verification failled. Update aborted.")) << log();
    EXPECT_FALSE(logHas("- Verification Ok.")) << log();
    EXPECT_EQ(dev->swapBootCount(), 0u);
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
}

TEST_F(Upgrade, CancelledBootUpdateStartsNothing) {
    open(firmware());
    w.msg.push(ui::vbCancel);
    fw.LoadBoot_Click();
    EXPECT_TRUE(logHas("X   Boot update canceled by the user"));
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    EXPECT_EQ(w.P.Last_Message, "2");
}

TEST_F(Upgrade, ErrorAnswerMidUpgradeFinishesTheRun) {
    open(firmware());
    fw.LoadDevice_Click();
    dev->setBootMode(true);
    run(2);  // boot mode reached, code upload queued
    dev->failAnswer(10, false, 3);
    run(40);
    EXPECT_TRUE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_NE(w.errorLog().find("Write error at H"), std::string::npos) << w.errorLog();
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
}

TEST_F(Upgrade, WaitsEndAfterThirtySeconds) {
    open(firmware());
    dev->setBootOnProbe(false);  // the device never enters boot mode
    fw.LoadDevice_Click();
    run(58);
    const size_t dots = log().size();
    run(10);
    EXPECT_TRUE(logHas("X    Device not in boot mode. Update aborted.")) << log();
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    run(10);
    EXPECT_LE(log().size(), dots + 200) << "the dots stop growing";
}

TEST_F(Upgrade, FileChecks) {
    open(firmware(0x22, "LUX6dim1"));
    EXPECT_TRUE(logHas("X   File Header not match with active device"));
    EXPECT_FALSE(w.link.LoadDevice.Enabled);
    EXPECT_FALSE(w.link.LoadBoot.Enabled);

    open(firmware(0x21));  // same boot as the device
    EXPECT_TRUE(w.link.LoadDevice.Enabled);
    EXPECT_FALSE(w.link.LoadBoot.Enabled);
}

}  // namespace
}  // namespace vrx::testing
