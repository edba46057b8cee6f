// Firmware upgrades through the whole program against simulated devices on the
// virtual bus: the toolbox's timers run beside the upgrade, devices fall silent,
// frames get lost. What counts is what the device holds at the end and what the
// upgrade's log says about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ShellWorld.h"
#include "tests/protocol/HexText.h"
#include "tests/support/LogLines.h"

namespace vrx::testing {
namespace {

class ShellUpgrade : public ::testing::Test {
protected:
    ShellWorld w;
    std::filesystem::path hexPath = std::filesystem::temp_directory_path() / File_Name("vrx_shell_fw_", ".hex");
    // A name of this test's own (a parameterised test's name holds a "/").
    static std::string File_Name(const std::string& prefix, const std::string& ending) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        return prefix + std::to_string(::getpid()) + "_" + name + ending;
    }
    HexImage file;

    void TearDown() override { std::filesystem::remove(hexPath); }

    // A firmware for `d`: its identification, firmware 2.11, the device's own
    // boot version (no boot update offered; with `newBoot`, a newer one and its
    // boot code), code over start .. end - 1.
    void make_file(const devsim::SimDevice& d, uint16_t start = 0x1000, uint16_t end = 0x1800, bool newBoot = false) {
        HexImage h;
        Bytes code(end - start);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 31 + 7);
        h.data(start, code);
        if (newBoot) {
            Bytes boot(start - 64);
            for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<uint8_t>(i ^ 0xA5);
            h.data(64, boot);
        }
        h.data(0x50, {static_cast<uint8_t>(d.mem(0x50) + (newBoot ? 1 : 0)), d.mem(0x51)});
        h.select(HEX_AREA_PARAM);
        const std::string ident = d.identString();
        h.data(0, Bytes(ident.begin(), ident.end()));
        h.data(8, {2, 11});
        h.data(16, {uint8_t(start >> 8), uint8_t(start), uint8_t(end >> 8), uint8_t(end)});
        h.data(0x40, {0x5A, 0xA5});
        file = h;
    }
    void open_file() {
        file.write(hexPath);
        w.files.push(hexPath.string());
        w.V().MDIForm1.OpenFirmware.userClick();  // Firmware > Open Firmware File
        ASSERT_TRUE(w.V().ProtCAN_VRX.LoadDevice.Enabled) << log();
    }
    // Identifies `d` alone on the bus, through the adapter of the toolbox's list `cable`.
    void meet(devsim::SimDevice& d, int cable = CanAdapters::LAWICEL) {
        w.openBus(cable);
        w.announce(d);
        w.run(4000);
        ASSERT_TRUE(w.P().Device_Identified());
    }
    // Runs until the upgrade has finished (at most `ms` of virtual time), calling
    // `each` every 100 ms.
    void run_upgrade(uint64_t ms, const std::function<void()>& each = {}) {
        for (uint64_t t = 0; t < ms && w.V().Upgrade.Running(); t += 100) {
            w.run(100);
            if (each) each();
        }
        EXPECT_FALSE(w.V().Upgrade.Running()) << log();
    }
    // Runs `ms`; true when the selected device lost its identification meanwhile.
    bool lost_for(uint64_t ms) {
        bool lost = false;
        for (uint64_t t = 0; t < ms; t += 100) {
            w.run(100);
            lost = lost || std::string(w.tb().LabelDevice_.Caption) == "No Device Identified";
        }
        return lost;
    }
    std::string log() { return w.V().ProtCAN_VRX.WStatus.Text; }
    bool logHas(const std::string& s) { return log().find(s) != std::string::npos; }
    static bool logHas_(const std::string& log, const std::string& s) { return log.find(s) != std::string::npos; }

    // The device holds the file's code and its code parameters 16..20.
    void expect_device_holds_the_file(const devsim::SimDevice& d) {
        for (int a = 0x1000; a < 0x1800; ++a) ASSERT_EQ(d.mem(a), file.mem[a]) << a;
        for (int i = 16; i < 20; ++i) EXPECT_EQ(d.param(i), file.param[i]) << i;
        EXPECT_EQ(d.param(20), d.codeChecksum());
        EXPECT_EQ(d.param(0x40), 0x5A);
    }
    static bool Is_Write(const TrameCAN& f, uint32_t address) {
        return f.Data[0] == 1 && (uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]) == address;
    }
};

TEST_F(ShellUpgrade, AsksTheChecksumAndEndsOnlyOverTheRightCode) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm);
    make_file(krm);
    open_file();
    w.V().Upgrade.LoadDevice_Click();
    krm.setBootMode(true);  // its boot loader answers the boot probe
    run_upgrade(60000);
    EXPECT_EQ(krm.countRequests(4), 1u) << "the checksum question reached the device";
    EXPECT_TRUE(logHas("- Ask for CheckSum process.")) << log();
    EXPECT_TRUE(logHas("- End of upgrade")) << log();
    expect_device_holds_the_file(krm);
    EXPECT_FALSE(krm.bootMode()) << "reset over a sound code";

    // Once more with one code byte that the device confirmed but its flash
    // did not keep: the device's checksum no longer matches and the run says so.
    w.run(3000);  // identified again after its reset
    krm.clearRequests();
    open_file();
    krm.setMem(0x1234, static_cast<uint8_t>(~file.mem[0x1234]));
    w.V().Upgrade.LoadDevice_Click();
    krm.setBootMode(true);
    for (int i = 0; i < 60000 && krm.mem(0x1234) != file.mem[0x1234]; ++i) w.run(1);
    krm.setMem(0x1234, static_cast<uint8_t>(~file.mem[0x1234]));
    run_upgrade(60000);
    EXPECT_EQ(krm.countRequests(4), 1u);
    EXPECT_TRUE(logHas("X   Device error: Checksum programme zone error.")) << log();
    EXPECT_EQ(log().find("- End of upgrade"), std::string::npos) << log();
    EXPECT_NE(w.errorLog().find("Checksum programme zone error."), std::string::npos) << w.errorLog();
    // Said as a failure outside its log too, also once the device has been read again.
    w.run(3000);
    EXPECT_NE(w.errorLog().find("X   Upgrade failed: Device error: Checksum programme zone error."), std::string::npos)
        << w.errorLog();
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Upgrade failed");
    EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
}

// A power box with a second device on the bus falls silent for 3 s while it
// enters its boot loader: its identification times out meanwhile.
TEST_F(ShellUpgrade, PowerBoxSilentWhileEnteringBootMode) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    devsim::SimDevice& bms = w.sim.add(12, 2);
    meet(krm);
    w.announce(bms);
    w.run(1000);
    ASSERT_NE(w.node(bms), nullptr);
    make_file(krm);
    open_file();
    w.V().Upgrade.LoadDevice_Click();
    krm.silence();
    EXPECT_TRUE(lost_for(3000)) << "the silence was noticed";
    krm.setBootMode(true);
    krm.revive();
    krm.emit(krm.announcement());  // its boot loader is heard before any identification answer
    run_upgrade(60000);
    EXPECT_TRUE(logHas("- End of upgrade")) << log();
    expect_device_holds_the_file(krm);
    EXPECT_EQ(bms.countRequests(1), 0u) << "nothing was written to the other device";
}

// A battery unit alone on the bus: the upgrade inverts its checksum and resets
// it, the user keeps pushing its switch; it is silent for 3 s, then its boot
// loader makes itself heard. The tree holds that one device only, so its first
// answer would select it automatically.
TEST_F(ShellUpgrade, BatteryUnitAloneSilentWhileEnteringBootMode) {
    devsim::SimDevice& bms = w.sim.add(12, 2);
    meet(bms);
    make_file(bms);
    open_file();
    w.V().Upgrade.LoadDevice_Click();
    for (int i = 0; i < 100 && bms.resetCount() == 0; ++i) w.run(10);
    ASSERT_EQ(w.P().FW_State, 255) << log();
    EXPECT_TRUE(logHas("- Force Switch ON and keep pushing.")) << log();
    const uint8_t code = bms.codeChecksum();
    bool inverted = false;
    for (const TrameCAN& f : bms.requests()) inverted = inverted || (Is_Write(f, 0xF00014) && f.Data[6] == uint8_t(~code));
    EXPECT_TRUE(inverted) << "its code checksum was written inverted";
    EXPECT_TRUE(bms.bootMode()) << "the reset over an inverted checksum left it in its boot loader";
    bms.silence();
    EXPECT_TRUE(lost_for(3000));
    bms.revive();
    const size_t clicks = w.log.size();
    run_upgrade(60000, [&] { w.sim.heartbeat(w.clock.nowMs()); });
    EXPECT_TRUE(logHas("- End of upgrade")) << log();
    expect_device_holds_the_file(bms);
    for (size_t i = clicks; i < w.log.size(); ++i)
        EXPECT_EQ(w.log[i].rfind("Select_Form", 0), std::string::npos) << "no selection during the upgrade: " << w.log[i];
}

// The adapter is pulled out in the middle of the code upload: the run ends at
// once, naming the adapter, saying the device may stay in its boot loader and,
// last, that the upgrade failed.
TEST_F(ShellUpgrade, AdapterPulledOutEndsTheRunAtOnce) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm);
    make_file(krm);
    open_file();
    w.V().Upgrade.LoadDevice_Click();
    krm.setBootMode(true);
    for (int i = 0; i < 200 && krm.countRequests(1) < 100; ++i) w.run(10);
    ASSERT_TRUE(w.V().Upgrade.Running());
    dynamic_cast<VirtualBus::Port&>(w.V().Can.Lawicel.port()).unplug();
    w.run(40);
    EXPECT_FALSE(w.V().Upgrade.Running());
    EXPECT_EQ(log().rfind("\r\nX   Upgrade failed.\r\n"
                          "X   The device may stay in its boot loader until the firmware is loaded again.\r\n"
                          "X   CAN adapter lost: virtual-canusb: adapter disconnected. Update aborted.",
                          0),
              0u)
        << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_FALSE(w.P().BusOpen);
    // Said as a failure outside its own log too: the error log, and the status in the failure colour.
    EXPECT_NE(w.errorLog().find("X   Upgrade stopped: CAN adapter lost: virtual-canusb: adapter disconnected: "),
              std::string::npos)
        << w.errorLog();
    EXPECT_NE(w.errorLog().find(" not written, the first at H00"), std::string::npos) << w.errorLog();
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Upgrade failed: CAN adapter lost");
    EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
}

// The frame writing parameter 20 (the code checksum, last of the upgrade's
// first block) is lost once on the bus, and the device then sends an answer of
// parameter 20 that does not carry the value written: its announcement (its
// old code checksum), or a late answer to an earlier write of another value.
// Neither confirms the lost byte: it is sent again, the run ends well and the
// device holds the new checksum.
class ShellUpgradeLostByte : public ShellUpgrade, public ::testing::WithParamInterface<bool> {};

TEST_P(ShellUpgradeLostByte, AnAnswerNotCarryingTheByteWrittenConfirmsNothing) {
    const bool announcement = GetParam();
    {
        devsim::SimDevice& krm = w.sim.add(7, 5);
        meet(krm);
        make_file(krm, 0x1000, 0x1801);  // code whose checksum is not the blank 0xFF
        open_file();
        const uint8_t written = static_cast<uint8_t>(w.P().Img.Param_Copy[20]);
        const uint8_t old = krm.param(20);
        ASSERT_NE(written, old);
        int lost = 0;
        w.bus.loseFramesIf([&](const TrameCAN& f) { return Is_Write(f, 0xF00014) && lost++ == 0; });
        w.V().ProtCAN_VRX.LoadDevice.userClick();
        krm.setBootMode(true);
        for (int i = 0; i < 5000 && lost == 0; ++i) w.run(1);
        ASSERT_EQ(lost, 1);
        w.run(2);
        TrameCAN answer = krm.announcement();
        if (!announcement) {
            answer.Data[6] = static_cast<uint8_t>(~written);
            answer.Data[7] = devsim::SimDevice::Checksum(answer.Data);
        }
        krm.emit(answer);
        run_upgrade(120000);
        EXPECT_TRUE(logHas("- End of upgrade")) << log();
        EXPECT_FALSE(logHas("X ")) << log();
        size_t writes = 0;
        for (const TrameCAN& f : krm.requests()) writes += Is_Write(f, 0xF00014) && f.Data[6] == written;
        EXPECT_GE(writes, 1u) << "the lost byte was sent again";
        EXPECT_EQ(krm.param(20), written);
        expect_device_holds_the_file(krm);
    }
}

INSTANTIATE_TEST_SUITE_P(ParameterTwenty, ShellUpgradeLostByte, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
    return std::string(i.param ? "DeviceAnnouncesItself" : "LateAnswerOfAnEarlierWrite");
});

// The upgrade's own requests that the byte tracking does not follow (the
// checksum question, the final reset, the boot update's "SWAPBOOT"), refused
// once by a SocketCAN-type adapter (a full transmit queue), are sent again and
// the run ends well; refused for ever, the run fails once the stall limit has
// passed, naming the adapter and the request not sent.
class ShellUpgradeRequest : public ShellUpgrade, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ShellUpgradeRequest, RefusedIsSentAgainAndFailsOnlyAfterTheStallLimit) {
    struct Case {
        const char* name;
        bool boot;  // a boot update (else a firmware upgrade)
        bool (*is)(const TrameCAN&);
        const char* unsent;  // how the failure names it
    };
    static const Case CASES[] = {
        {"checksum question", false, [](const TrameCAN& f) { return f.Data[0] == 4; }, "the checksum question"},
        {"reset", false, [](const TrameCAN& f) { return f.Data[0] == 2; }, "the reset"},
        {"SWAPBOOT", true, [](const TrameCAN& f) { return f.Data[0] == 'S' && f.Data[1] == 'W'; }, "the boot swap"},
    };
    const Case& c = CASES[std::get<0>(GetParam())];
    const bool forever = std::get<1>(GetParam());
    constexpr uint32_t STALL_MS = 6000;
    w.P().Stall_Limit_Ms = STALL_MS;
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm, CanAdapters::PEAK);
    make_file(krm, 0x1000, 0x1800, c.boot);
    open_file();
    int refusals = 0;
    uint64_t firstRefusalMs = 0;
    w.bus.refuseSendsIf([&](const TrameCAN& f) {
        if (!c.is(f) || (!forever && refusals > 0)) return false;
        if (refusals++ == 0) firstRefusalMs = w.clock.nowMs();
        return true;
    });
    size_t sentToDevice = 0;
    if (c.boot) {
        ASSERT_TRUE(w.V().ProtCAN_VRX.LoadBoot.Enabled) << log();
        w.V().ProtCAN_VRX.LoadBoot.userClick();  // its warning answered OK
    } else {
        w.V().ProtCAN_VRX.LoadDevice.userClick();
        krm.setBootMode(true);
    }
    uint64_t endedMs = 0;
    run_upgrade(120000, [&] {
        if (!endedMs && !w.V().Upgrade.Running()) endedMs = w.clock.nowMs();
    });
    ASSERT_GE(refusals, 1) << log();
    for (const TrameCAN& f : krm.requests()) sentToDevice += c.is(f);
    if (!forever) {
        EXPECT_GE(sentToDevice, 1u) << "sent again after the refusal";
        EXPECT_FALSE(logHas("X ")) << log();
        EXPECT_TRUE(logHas("- Process Terminated.")) << log();
        EXPECT_EQ(w.errorLog().find(" stopped: "), std::string::npos) << w.errorLog();
        if (c.boot) {
            EXPECT_EQ(krm.swapBootCount(), 1u);
        } else {
            expect_device_holds_the_file(krm);
        }
        return;
    }
    EXPECT_EQ(sentToDevice, 0u);
    EXPECT_GE(endedMs - firstRefusalMs, STALL_MS) << "ended before the stall limit";
    EXPECT_LE(endedMs - firstRefusalMs, STALL_MS + 1500) << log();
    // A boot update is said as one.
    const std::string line = std::string(c.boot ? "X   Boot update" : "X   Upgrade") +
                             " stopped: CAN adapter Peak System (virtual-pcan) kept refusing frames for 6 s: ";
    const std::string unsent = " not written, the first: " + std::string(c.unsent);
    for (const std::string& text : {w.errorLog(), log()}) {
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find(" not written", at), unsent.size()), unsent) << text;
    }
    EXPECT_FALSE(logHas("Device Timeout confirmation")) << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_EQ(Newest_Line(log()), c.boot ? "X   Boot update failed." : "X   Upgrade failed.") << log();
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), c.boot ? "Boot update aborted" : "Upgrade aborted");
    EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
    EXPECT_EQ(krm.swapBootCount(), 0u);
}

std::string Request_Case_Name(const ::testing::TestParamInfo<std::tuple<int, bool>>& i) {
    static const char* const NAMES[] = {"ChecksumQuestion", "Reset", "SwapBoot"};
    return std::string(NAMES[std::get<0>(i.param)]) + (std::get<1>(i.param) ? "_RefusedForEver" : "_RefusedOnce");
}

INSTANTIATE_TEST_SUITE_P(Requests, ShellUpgradeRequest, ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()),
                         Request_Case_Name);

// The user-name read of a second device that ends badly never leaves the
// selected device without its keep-alive answers.
// A device that keeps one bit of a parameter clear and answers what it keeps:
// the byte goes once more, then the value is the device's word. The run goes on
// to its end (the code checksum asked and verified, the device reset out of its
// boot loader over that code) and ends failed naming the parameter, with both
// values, in its log, the error log and the status; never after a stall.
TEST_F(ShellUpgrade, AParameterTheDeviceHoldsOtherwiseEndsTheRunFailedOutOfItsBootLoader) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm);
    make_file(krm);
    open_file();
    krm.keepBitsClear(0xF00040, 0x02);  // the file's 0x5A (90): the device keeps 0x58 (88)
    krm.clearRequests();
    w.V().ProtCAN_VRX.LoadDevice.userClick();
    krm.setBootMode(true);
    uint64_t ran = 0;
    run_upgrade(60000, [&] { ran += 100; });
    EXPECT_LT(ran, 10000u) << "ended by a stall\n" << log();
    size_t writes = 0;
    for (const TrameCAN& f : krm.requests()) writes += Is_Write(f, 0xF00040);
    EXPECT_EQ(writes, 2u) << "sent once more, then taken as the device's word";
    for (int a = 0x1000; a < 0x1800; ++a) ASSERT_EQ(krm.mem(a), file.mem[a]) << a;
    EXPECT_EQ(krm.param(20), krm.codeChecksum());
    EXPECT_EQ(krm.countRequests(4), 1u) << "the code checksum was asked";
    EXPECT_FALSE(krm.bootMode()) << "left in its boot loader over a verified code";
    EXPECT_EQ(krm.param(0x41), 0xA5) << "the other parameters written";
    const std::string held = "HF00040: written 90, the device holds 88";
    EXPECT_TRUE(logHas("X    The device holds another value than written: " + held)) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Upgrade failed.") << log();
    EXPECT_FALSE(logHas("boot loader")) << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
    EXPECT_NE(w.errorLog().find("X   Upgrade: the device holds another value than written: " + held), std::string::npos)
        << w.errorLog();
    EXPECT_NE(w.errorLog().find("X   Upgrade failed: The device holds another value than written: " + held),
              std::string::npos)
        << w.errorLog();
    EXPECT_EQ(w.errorLog().find("no answer"), std::string::npos) << w.errorLog();
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Upgrade failed");
    EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
    EXPECT_EQ(w.P().Img.Image_Param[0x40].Value, 0x58) << "the image holds what the device holds";
}

// The frame writing parameter 20 is refused by the adapter on every try while
// the device announces itself (its old checksum, at that address) twice a
// second. An announcement is no answer to a frame that never left: the old
// value is never taken as the device's word, and the run stops after the stall
// limit saying the adapter kept refusing.
TEST_F(ShellUpgrade, AnAnnouncementIsNoAnswerToAFrameThatNeverLeft) {
    constexpr uint32_t STALL_MS = 6000;
    w.P().Stall_Limit_Ms = STALL_MS;
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm, CanAdapters::PEAK);
    make_file(krm, 0x1000, 0x1801);  // code whose checksum is not the blank 0xFF
    open_file();
    ASSERT_NE(static_cast<uint8_t>(w.P().Img.Param_Copy[20]), krm.param(20));
    int refusals = 0;
    w.bus.refuseSendsIf([&](const TrameCAN& f) { return Is_Write(f, 0xF00014) && ++refusals > 0; });
    w.V().ProtCAN_VRX.LoadDevice.userClick();
    krm.setBootMode(true);
    uint64_t ran = 0;
    run_upgrade(60000, [&] {
        if ((ran += 100) % 500 == 0 && refusals > 0) krm.emit(krm.announcement());
    });
    EXPECT_GT(refusals, 2);
    EXPECT_FALSE(logHas("holds another value")) << log();
    EXPECT_EQ(w.errorLog().find("holds another value"), std::string::npos) << w.errorLog();
    EXPECT_TRUE(logHas("X   Upgrade stopped: CAN adapter Peak System (virtual-pcan) kept refusing frames for 6 s")) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Upgrade failed.") << log();
}

// From the click to its end, a firmware upgrade and a boot update show in the
// status that they run, in the busy colour, whatever the send ring holds (its
// last steps, the checksum question and the reset, leave it empty). Ended well,
// the status says so in the colour of work done, also once the device has been
// read again, until the next transfer starts. A boot
// update stuck on a device gone silent stops after the stall limit and says
// so as a boot update, in the error log and the status.
TEST_F(ShellUpgrade, TheStatusSaysTheRunGoesOnUntilItsEnd) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm);
    for (const bool boot : {false, true}) {
        SCOPED_TRACE(boot ? "boot update" : "firmware upgrade");
        make_file(krm, 0x1000, 0x1800, boot);
        open_file();
        std::set<std::string> shown;
        size_t done = 0;
        auto look = [&] {
            if (!w.V().Upgrade.Running()) return;
            shown.insert(w.tb().WorkInProgress_.Text);
            done += w.tb().WorkInProgress_.BackColor == COLOR_WIP_DONE;
        };
        if (boot) {
            ASSERT_TRUE(w.V().ProtCAN_VRX.LoadBoot.Enabled) << log();
            w.V().ProtCAN_VRX.LoadBoot.userClick();  // its warning answered OK
        } else {
            w.V().ProtCAN_VRX.LoadDevice.userClick();
            krm.setBootMode(true);
        }
        look();
        for (uint64_t t = 0; t < 60000 && w.V().Upgrade.Running(); ++t) {
            w.run(1);
            look();
        }
        ASSERT_FALSE(w.V().Upgrade.Running()) << log();
        EXPECT_EQ(Newest_Line(log()), "- Process Terminated.") << log();
        EXPECT_EQ(done, 0u) << "shown as work done while it ran";
        EXPECT_EQ(shown, std::set<std::string>{boot ? "Uploading Boot" : "Uploading Firmware"});
        const std::string said = boot ? "Boot update done" : "Upgrade done";
        EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), said);
        EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);
        w.run(3000);  // identified again after its reset, and read
        ASSERT_TRUE(w.P().Device_Identified());
        EXPECT_FALSE(w.P().Transfer_Busy);
        EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), said);
        EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);
    }

    // Stuck: the device falls silent once the boot code is under way.
    make_file(krm, 0x1000, 0x1800, true);  // a boot newer again than the one it holds now
    open_file();
    ASSERT_TRUE(w.V().ProtCAN_VRX.LoadBoot.Enabled) << log();
    w.V().ProtCAN_VRX.LoadBoot.userClick();
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Uploading Boot") << "the next run no longer says the last ended well";
    w.run(200);
    krm.silence();
    size_t done = 0;
    for (uint64_t t = 0; t < 60000 && w.V().Upgrade.Running(); t += 100) {
        w.run(100);
        done += w.V().Upgrade.Running() && w.tb().WorkInProgress_.BackColor == COLOR_WIP_DONE;
    }
    ASSERT_FALSE(w.V().Upgrade.Running()) << log();
    EXPECT_EQ(done, 0u);
    EXPECT_NE(w.errorLog().find("X   Boot update stopped: no answer from the device for 30 s"), std::string::npos)
        << w.errorLog();
    EXPECT_EQ(w.errorLog().find("Upgrade stopped"), std::string::npos) << w.errorLog();
    EXPECT_TRUE(logHas("X   Boot update stopped: no answer from the device for 30 s")) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Boot update failed.") << log();
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Boot update aborted");
    EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
}

// A run that ended well, then the device falls silent: the status turns to
// "Timeout from device" in the failure colour, never in the green of the run
// done, and keeps that colour while it says so. Revived, the device is
// identified again.
TEST_F(ShellUpgrade, ADeviceSilentAfterTheRunEndedWellTimesOutInTheFailureColour) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    meet(krm);
    for (const bool boot : {false, true}) {
        SCOPED_TRACE(boot ? "boot update" : "firmware upgrade");
        make_file(krm, 0x1000, 0x1800, boot);
        open_file();
        if (boot) {
            ASSERT_TRUE(w.V().ProtCAN_VRX.LoadBoot.Enabled) << log();
            w.V().ProtCAN_VRX.LoadBoot.userClick();
        } else {
            w.V().ProtCAN_VRX.LoadDevice.userClick();
            krm.setBootMode(true);
        }
        run_upgrade(60000);
        expect_device_holds_the_file(krm);
        const std::string said = boot ? "Boot update done" : "Upgrade done";
        // Identified again after its reset, and read.
        auto settled = [&] { return w.P().Device_Identified() && !w.tb().ReadWrite_Running(); };
        for (uint64_t t = 0; t < 10000 && !settled(); t += 100) w.run(100);
        ASSERT_TRUE(settled());
        ASSERT_EQ(std::string(w.tb().WorkInProgress_.Text), said);
        ASSERT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);

        krm.silence();
        auto timedOut = [&] { return std::string(w.tb().WorkInProgress_.Text) == "Timeout from device"; };
        for (uint64_t t = 0; t < 10000 && !timedOut(); t += 10) w.run(10);
        ASSERT_TRUE(timedOut()) << std::string(w.tb().WorkInProgress_.Text);
        EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        size_t green = 0;
        for (int t = 0; t < 50; ++t) {
            w.run(100);
            green += timedOut() && w.tb().WorkInProgress_.BackColor == COLOR_WIP_DONE;
        }
        EXPECT_EQ(green, 0u) << "a time-out shown in the colour of work done";

        krm.revive();
        w.announce(krm);
        for (uint64_t t = 0; t < 10000 && !settled(); t += 100) w.run(100);
        ASSERT_TRUE(settled());
    }
}

// A boot update ends well only when the device, reset after its boot swap,
// runs its code again. The device runs a 60 KB firmware (code 0x1000 to
// 0xFFFF) whose bytes the boot's staging (0x7040 to 0x7FBF) overwrites, so its
// code checksum fails and it comes up in its boot loader; or it falls silent
// once it has swapped. Either way the run swaps once and ends failed, saying
// why, in its log, the error log and the status in the failure colour.
TEST_F(ShellUpgrade, ABootUpdateAfterWhichTheDeviceDoesNotRunItsCodeDoesNotEndDone) {
    struct Case {
        const char* name;
        bool overlapped;   // the device's code lies under the staging area (else it falls silent)
        const char* line;  // the run's line that says why
        const char* status;
    };
    static const Case CASES[] = {
        {"came up in its boot loader", true,
         "X    After the boot swap the device came up in its boot loader: it stays in its boot loader, upgrade its "
         "firmware.",
         "Boot update failed: device in its boot loader"},
        {"silent after its swap", false, "X    No answer from the device for 10 s after the boot swap and its reset.",
         "Boot update failed"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        ShellWorld x;
        devsim::SimDevice& krm = x.sim.add(7, 5);
        if (c.overlapped) krm.setCodeRange(0x1000, 0xFFFF);
        x.openBus();
        x.announce(krm);
        x.run(4000);
        ASSERT_TRUE(x.P().Device_Identified());
        const auto xlog = [&] { return std::string(x.V().ProtCAN_VRX.WStatus.Text); };
        make_file(krm, 0x1000, 0x1800, true);  // its own code apart from the staging area: nothing asked
        file.write(hexPath);
        x.files.push(hexPath.string());
        x.V().MDIForm1.OpenFirmware.userClick();
        ASSERT_TRUE(x.V().ProtCAN_VRX.LoadBoot.Enabled) << xlog();
        const size_t boxes = x.msg.count();
        x.V().ProtCAN_VRX.LoadBoot.userClick();  // its warning answered OK
        ASSERT_TRUE(x.V().Upgrade.Running()) << xlog();
        EXPECT_EQ(x.msg.count(), boxes + 1) << "only the safe-conditions warning";
        size_t done = 0;
        for (uint64_t t = 0; t < 60000 && x.V().Upgrade.Running(); t += 100) {
            x.run(100);
            if (!c.overlapped && krm.swapBootCount() > 0) krm.silence();
            done += std::string(x.tb().WorkInProgress_.Text) == "Boot update done";
        }
        ASSERT_FALSE(x.V().Upgrade.Running()) << xlog();
        EXPECT_EQ(krm.swapBootCount(), 1u) << xlog();
        if (c.overlapped) {
            EXPECT_TRUE(krm.bootMode()) << "the device came up in its boot loader";
            EXPECT_NE(krm.codeChecksum(), krm.param(20)) << "its code overwritten by the staging";
        }
        const std::string log = xlog();
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(log.find("- Process Terminated."), std::string::npos) << log;
        const std::vector<std::string> newest = Newest_Lines(log, 3);
        ASSERT_EQ(newest.size(), 3u) << log;
        EXPECT_EQ(newest[0], "X   Boot update failed.") << log;
        if (c.overlapped) {
            EXPECT_EQ(newest[1], c.line) << log;
        } else {
            EXPECT_EQ(newest[1], "X   The device may stay in its boot loader until the firmware is loaded again.") << log;
            EXPECT_EQ(newest[2], c.line) << log;
        }
        const std::string cause = std::string(c.line).substr(5);
        EXPECT_NE(x.errorLog().find("X   Boot update failed: " + cause), std::string::npos) << x.errorLog();
        EXPECT_EQ(std::string(x.tb().WorkInProgress_.Text), c.status);
        EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        if (c.overlapped) {
            // Still said once the device has been read again, in its boot loader.
            x.run(3000);
            EXPECT_EQ(std::string(x.tb().WorkInProgress_.Text), c.status);
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        }
    }
}

// After its boot swap and reset, a device's boot loader may speak before it
// starts the code, or the device may say nothing for a while (it announces
// itself at each turn): the run ends well
// once the device runs its code within the 10 s wait, whatever its boot loader
// said before. It ends "in its boot loader" only when the device's last word
// still carries the boot-mode bit at the end of the wait, and at least 2 s
// after its boot loader first spoke. The swap and the reset each reach the
// device once.
TEST_F(ShellUpgrade, ABootUpdateWaitsForTheDeviceToRunItsCode) {
    constexpr uint64_t NEVER = UINT64_MAX;
    struct Case {
        const char* name;
        uint64_t silentMs;  // after its reset, the device says nothing this long,
        uint64_t bootMs;    // then its boot loader answers this long, then it runs its code
        bool done;
        uint64_t verdictFrom, verdictTo;  // when the run says how it ends, from the reset
    };
    static const Case CASES[] = {
        {"its boot loader answers for 3 s", 0, 3000, true, 3000, 3200},
        {"silent for 8 s", 8000, 0, true, 8000, 8200},
        {"silent for 9 s, its boot loader answers for 1.5 s", 9000, 1500, true, 10500, 10700},
        {"its boot loader answers to the end", 0, NEVER, false, 10000, 10600},
        {"silent for 9 s, then its boot loader for good", 9000, NEVER, false, 11000, 11600},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        ShellWorld x;
        devsim::SimDevice& krm = x.sim.add(7, 5);
        x.openBus();
        x.announce(krm);
        x.run(4000);
        ASSERT_TRUE(x.P().Device_Identified());
        const auto xlog = [&] { return std::string(x.V().ProtCAN_VRX.WStatus.Text); };
        make_file(krm, 0x1000, 0x1800, true);
        file.write(hexPath);
        x.files.push(hexPath.string());
        x.V().MDIForm1.OpenFirmware.userClick();
        ASSERT_TRUE(x.V().ProtCAN_VRX.LoadBoot.Enabled) << xlog();
        // The reset after the swap: from then on the device keeps quiet, then
        // its boot loader answers, then it runs its code.
        uint64_t resetAt = 0;
        krm.onReset([&](devsim::SimDevice& d) {
            if (d.swapBootCount() == 0 || resetAt != 0) return;
            resetAt = x.clock.nowMs();
            if (c.silentMs > 0) d.silence();
            d.setBootMode(true);
        });
        x.V().ProtCAN_VRX.LoadBoot.userClick();  // its warning answered OK
        ASSERT_TRUE(x.V().Upgrade.Running()) << xlog();
        // The frames the device received from the swap to the end of the run.
        size_t swaps = 0, resets = 0;
        bool swapped = false;
        size_t seen = krm.requests().size();
        krm.reserveRequests(seen + 100000);
        size_t done = 0;
        uint64_t verdictAt = 0;  // its last state: the device's word taken
        for (uint64_t t = 0; t < 90000 && x.V().Upgrade.Running(); ++t) {
            x.run(1);
            if (resetAt != 0 && verdictAt == 0 && x.P().FW_State == 20) verdictAt = x.clock.nowMs();
            for (; seen < krm.requests().size(); ++seen) {
                const TrameCAN& f = krm.requests()[seen];
                swapped = swapped || devsim::SimDevice::IsSwapBoot(f);
                swaps += devsim::SimDevice::IsSwapBoot(f);
                resets += swapped && !devsim::SimDevice::IsSwapBoot(f) && f.Data[0] == 2;
            }
            if (resetAt == 0) continue;
            // Each turn is heard at once: the device announces itself.
            const uint64_t since = x.clock.nowMs() - resetAt;
            if (since >= c.silentMs && krm.silent()) {
                krm.revive();
                if (c.bootMs == 0) krm.setBootMode(false);
                krm.emit(krm.announcement());
            }
            if (c.bootMs != NEVER && since >= c.silentMs + c.bootMs && krm.bootMode()) {
                krm.setBootMode(false);
                krm.emit(krm.announcement());
            }
            done += std::string(x.tb().WorkInProgress_.Text) == "Boot update done" && x.V().Upgrade.Running();
        }
        ASSERT_FALSE(x.V().Upgrade.Running()) << xlog();
        ASSERT_NE(resetAt, 0u) << xlog();
        ASSERT_NE(verdictAt, 0u) << xlog();
        const uint64_t verdict = verdictAt - resetAt;
        EXPECT_EQ(swaps, 1u) << xlog();
        EXPECT_EQ(resets, 1u) << "the reset after the swap\n" << xlog();
        EXPECT_EQ(krm.swapBootCount(), 1u);
        EXPECT_GE(verdict, c.verdictFrom) << xlog();
        EXPECT_LE(verdict, c.verdictTo) << xlog();
        EXPECT_EQ(done, 0u) << "said done while it ran";
        const std::string log = xlog();
        const std::string stays =
            "X    After the boot swap the device came up in its boot loader: it stays in its boot loader, upgrade its "
            "firmware.";
        if (c.done) {
            EXPECT_TRUE(logHas_(log, "- The device runs its code.")) << log;
            EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
            EXPECT_FALSE(logHas_(log, "boot loader")) << log;
            EXPECT_EQ(std::string(x.tb().WorkInProgress_.Text), "Boot update done");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);
            EXPECT_EQ(x.errorLog().find("Boot update failed"), std::string::npos) << x.errorLog();
        } else {
            const std::vector<std::string> newest = Newest_Lines(log, 2);
            ASSERT_EQ(newest.size(), 2u) << log;
            EXPECT_EQ(newest[0], "X   Boot update failed.") << log;
            EXPECT_EQ(newest[1], stays) << log;
            EXPECT_NE(x.errorLog().find("X   Boot update failed: " + stays.substr(5)), std::string::npos) << x.errorLog();
            EXPECT_EQ(std::string(x.tb().WorkInProgress_.Text), "Boot update failed: device in its boot loader");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        }
    }
}

// A boot update whose staging area lies inside the code of the firmware file
// loaded is asked before anything is sent, naming both ranges. "No" sends
// nothing; "Yes" runs it, its log saying so, and the device (running that
// code) ends in its boot loader, said, never "done".
TEST_F(ShellUpgrade, ABootUpdateStagedOverTheFilesCodeIsAskedFirst) {
    devsim::SimDevice& krm = w.sim.add(7, 5);
    krm.setCodeRange(0x1000, 0xFFFF);  // it runs a 60 KB firmware
    meet(krm);
    make_file(krm, 0x1000, 0xFFFF, true);
    open_file();
    ASSERT_TRUE(w.V().ProtCAN_VRX.LoadBoot.Enabled) << log();
    const std::string asked =
        "The boot is staged at H007040..H007FBF, inside the code of this firmware file (H001000..H00FFFE)";
    std::vector<uint8_t> code;  // what the device holds under the staging area
    for (int a = 0x7040; a < 0x7FC0; ++a) code.push_back(krm.mem(a));
    for (const int answer : {ui::vbNo, ui::vbYes}) {
        SCOPED_TRACE(answer == ui::vbYes ? "Yes" : "No");
        krm.clearRequests();
        const size_t boxes = w.msg.count();
        w.msg.push(ui::vbOK);  // safe conditions
        w.msg.push(answer);
        w.V().ProtCAN_VRX.LoadBoot.userClick();
        ASSERT_EQ(w.msg.count(), boxes + 2) << log();
        const ui::MsgBoxCall& box = w.msg.last();
        EXPECT_EQ(box.text.rfind(asked, 0), 0u) << box.text;
        EXPECT_NE(box.text.find("stays in its boot loader until the firmware is loaded again"), std::string::npos)
            << box.text;
        EXPECT_EQ(box.style, ui::vbYesNo | ui::vbExclamation | ui::vbDefaultButton2);
        if (answer == ui::vbNo) {
            EXPECT_FALSE(w.V().Upgrade.Running());
            EXPECT_EQ(Newest_Line(log()), "X   Boot update canceled by the user") << log();
            w.run(2000);
            EXPECT_EQ(krm.countRequests(1), 0u) << "nothing written";
            EXPECT_EQ(krm.swapBootCount(), 0u);
            for (int a = 0x7040; a < 0x7FC0; ++a) ASSERT_EQ(krm.mem(a), code[size_t(a - 0x7040)]) << "its code untouched";
            continue;
        }
        ASSERT_TRUE(w.V().Upgrade.Running()) << log();
        EXPECT_TRUE(logHas("- " + asked + ": the firmware must be loaded again after the swap.")) << log();
        run_upgrade(60000);
        EXPECT_EQ(krm.swapBootCount(), 1u);
        EXPECT_TRUE(krm.bootMode());
        EXPECT_EQ(Newest_Line(log()), "X   Boot update failed.") << log();
        EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Boot update failed: device in its boot loader");
        EXPECT_EQ(uint32_t(w.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
    }
}

TEST_F(ShellUpgrade, NameReadOfANewDeviceNeverStallsTheLink) {
    struct Case {
        const char* what;
        std::function<void(devsim::SimDevice&)> fault;
    } cases[] = {
        {"error answer", [](devsim::SimDevice& d) { d.failAnswer(4); }},
        {"last answer lost", [](devsim::SimDevice& d) { d.dropAnswersIf([](const TrameCAN& f) { return f.Data[3] == 0x1F; }); }},
        {"boot loader", [](devsim::SimDevice& d) { d.setBootMode(true); }},
    };
    for (const Case& c : cases) {
        ShellWorld x;
        devsim::SimDevice& krm = x.sim.add(7, 5);
        devsim::SimDevice& other = x.sim.add(12, 2);
        x.openBus();
        x.announce(krm);
        x.run(4000);
        ASSERT_TRUE(x.P().Device_Identified()) << c.what;
        c.fault(other);
        x.announce(other);  // heard for the first time: its name is read
        krm.clearRequests();
        bool timedOut = false;
        for (int t = 0; t < 50; ++t) {
            x.run(100);
            timedOut = timedOut || !x.P().Device_Identified() ||
                       std::string(x.tb().WorkInProgress_.Text) == "Timeout from device";
        }
        EXPECT_GE(other.countRequests(0), 1u) << c.what << ": its name was asked";
        EXPECT_FALSE(timedOut) << c.what;
        EXPECT_GE(krm.countRequests(0), 5u) << c.what << ": the selected device is still polled";
    }
}

}  // namespace
}  // namespace vrx::testing
