// Firmware and boot upgrade against a simulated device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "HexText.h"
#include "World.h"
#include "protocol/Firmware.h"
#include "tests/support/LogLines.h"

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

// The answer of the device's boot version lost (its memory image blanked by a
// new selection, then read again): opening a file with a newer boot says the
// device's boot version was not read and offers no boot update on a value
// never read.
TEST_F(Upgrade, ABootVersionNeverReadOffersNoBootUpdate) {
    dev->dropAnswersIf([n = 0](const TrameCAN& f) mutable {
        return f.Data[1] == 0 && f.Data[2] == 0 && f.Data[3] == 0x51 && n++ == 0;
    });
    w.P.Img.Init_Image_Memoire(false);
    w.P.Send_Read(0x000050, 2);
    w.pump(3);
    open(firmware());
    EXPECT_TRUE(logHas("Boot version on Device: not read")) << log();
    EXPECT_TRUE(logHas("X   The device's boot version was not read: open the file again for the boot update.")) << log();
    EXPECT_FALSE(w.link.LoadBoot.Enabled) << "a boot update offered on a version never read";
}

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
    EXPECT_EQ(dev->countRequests(4), 1u) << "the checksum question reached the device";
    EXPECT_TRUE(logHas("- Ask for CheckSum process.")) << log();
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
    // One staged byte, confirmed, does not stay in the device's flash.
    const uint8_t staged = w.P.Img.Mem_Copy[0x100];
    fw.LoadBoot_Click();
    for (int i = 0; i < 20000 && dev->mem(0x7100) != staged; ++i) w.timers.advance(1);
    dev->setMem(0x7100, static_cast<uint8_t>(~staged));
    run(40);
    EXPECT_TRUE(logHas("X    Verification failled. Update aborted.")) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Boot update failed.") << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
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
    dev->failAnswer(10, false, 40);  // in the middle of the code
    run(40);
    // A failed run says so last, never as a finished one does.
    EXPECT_EQ(Newest_Line(log()), "X   Upgrade failed.") << log();
    EXPECT_TRUE(logHas("X   The device may stay in its boot loader until the firmware is loaded again.")) << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_NE(w.errorLog().find("Write error at H"), std::string::npos) << w.errorLog();
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
}

TEST_F(Upgrade, WaitsEndAfterThirtySeconds) {
    open(firmware());
    dev->setBootOnProbe(false);  // the device never enters boot mode
    fw.LoadDevice_Click();
    run(58);
    EXPECT_FALSE(logHas("X    Device not in boot mode.")) << log();
    run(10);
    EXPECT_TRUE(logHas("X    Device not in boot mode. Update aborted.")) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Upgrade failed.") << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    const std::string ended = log();
    w.timers.advance(5000);
    EXPECT_EQ(log(), ended) << "the dots stop growing";
}

// A large code upload at the pace of a real 1 Mbit/s bus, with one block per
// 40 ms receive tick, lasts longer than the 30 s limit: it goes on as long as it
// moves. A device that stops answering ends it 30 s later.
TEST_F(Upgrade, LongUploadRunsWhileItMovesAndEndsAfterThirtySecondsOfSilence) {
    w.P.Fast_Receive = false;
    fw.Moves_At_Once = false;
    w.bus.setPacing(1000, [this] { return std::chrono::microseconds(w.clock.nowMicros()); });
    HexImage h = firmware();
    Bytes code(0xFFFF - 0x0800);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    h.select(HEX_AREA_MEMORY);
    h.data(0x800, code);
    h.select(HEX_AREA_PARAM);
    h.data(16, {0x08, 0x00, 0xFF, 0xFF});
    open(h);
    ASSERT_TRUE(w.link.LoadDevice.Enabled) << log();
    fw.LoadDevice_Click();
    dev->setBootMode(true);
    const uint64_t start = w.clock.nowMs();
    run(400);
    EXPECT_GT(w.clock.nowMs() - start, 30000u) << "longer than the limit";
    EXPECT_TRUE(logHas("- End of upgrade")) << log();
    EXPECT_FALSE(logHas("X ")) << log();
    for (int a = 0x800; a < 0xFFFF; ++a) ASSERT_EQ(dev->mem(a), w.P.Img.Mem_Copy[a]) << a;

    // Again, with the device falling silent in the middle of the code.
    w.pump(10);
    open(h);
    fw.LoadDevice_Click();
    dev->setBootMode(true);
    dev->clearRequests();
    while (w.link.FWTimer1.Enabled && dev->countRequests(1) < 20000) w.timers.advance(40);
    dev->silence();
    const uint64_t silent = w.clock.nowMs();
    while (w.link.FWTimer1.Enabled && !logHas("X    Time out upload. Update aborted.")) w.timers.advance(100);
    EXPECT_TRUE(logHas("X    Time out upload. Update aborted.")) << log();
    EXPECT_GE(w.clock.nowMs() - silent, 30000u);
    EXPECT_LE(w.clock.nowMs() - silent, 32000u);
}

// What a scripted session leaves: every frame on the wire in order, the
// upgrade log, the error log and the parameter image.
struct Transcript {
    std::vector<std::pair<uint32_t, std::array<uint8_t, 8>>> wire;
    std::string upgradeLog, errorLog;
    std::vector<uint8_t> params;
    uint64_t fastTicks = 0, arrivals = 0;
};

// The adapter's descriptor the arrival tests watch.
constexpr int FD = 97;
AdapterBackends Readable_Adapter(VirtualBus& bus) {
    AdapterBackends b = AdapterBackends::Virtual(bus);
    static_cast<VirtualBus::Port&>(*b.lawicel).setReadableFd(FD);
    return b;
}

enum class Receive { Plain, FastTimer, OnArrival };

Transcript Scripted_Session(Receive mode, const HexImage& h, const std::filesystem::path& path) {
    // On arrival: the LAWICEL port stands for a descriptor the world watches, and is
    // told readable at every millisecond that finds frames waiting.
    World w([&](VirtualBus& bus) { return mode == Receive::OnArrival ? Readable_Adapter(bus) : AdapterBackends::Virtual(bus); });
    w.P.Fast_Receive = mode != Receive::Plain;
    auto& port = static_cast<VirtualBus::Port&>(w.can.Lawicel.port());
    auto advance = [&](uint64_t ms) {
        if (mode != Receive::OnArrival) return w.timers.advance(ms);
        for (uint64_t i = 0; i < ms; ++i) {
            w.timers.advance(1);
            if (port.pending() > 0) w.fds.ready(FD);
        }
    };
    auto pump = [&](int n) { advance(40ull * n); };
    FirmwareFile file{w.P.Img, ui::Services{&w.msg, &w.files, &w.beep, &w.clock}, w.P.Last_Message};
    FirmwareUpgrade fw{w.P, file};
    devsim::SimDevice& dev = w.sim.add(7, 5);
    dev.setIdentString("MiniKRM1");
    for (int i = 32; i < 1024; ++i) dev.setParam(static_cast<size_t>(i), static_cast<uint8_t>(i * 5));
    w.openBus();
    w.select(KRM5);
    w.P.Device_IdentString = "MiniKRM1";
    w.P.Send_Read(0xF00000, 32);
    w.P.Send_Read(0x000050, 2);
    for (uint32_t a = 0; a < 1024; a += 128) w.P.Send_Read(0xF00000 + a, 128);  // the parameter memory
    pump(50);
    h.write(path);
    w.files.push(path.string());
    fw.OpenFile_Click();
    fw.LoadDevice_Click();
    dev.setBootMode(true);
    for (int i = 0; i < 60 && w.link.FWTimer1.Enabled; ++i) advance(500);
    pump(10);
    dev.failAnswer(11, false, 5);  // an error answer in the middle of a block
    w.P.Send_Read(0xF00100, 16);
    w.P.Send_Read(0xF00110, 16);
    pump(10);
    Transcript t;
    for (const TrameCAN& f : w.bus.history()) t.wire.push_back({f.ID, f.Data});
    t.upgradeLog = w.link.WStatus.Text;
    t.errorLog = w.errorLog();
    for (const Image_Cell& c : w.P.Img.Image_Param) t.params.push_back(c.Value);
    t.fastTicks = w.link.FastRX.ticks();
    t.arrivals = w.fds.readyCalls;
    return t;
}

// The fast receive path changes when answers are decoded, never which or in
// what order, nor what the logs say.
TEST_F(Upgrade, FastReceiveDecodesTheSameAnswersInTheSameOrder) {
    const HexImage h = firmware();
    const Transcript plain = Scripted_Session(Receive::Plain, h, hexPath);
    ASSERT_GT(plain.wire.size(), 3000u) << plain.upgradeLog << plain.errorLog;
    EXPECT_NE(plain.upgradeLog.find("- End of upgrade"), std::string::npos) << plain.upgradeLog;
    EXPECT_NE(plain.errorLog.find("Write Protect enable."), std::string::npos);
    for (Receive mode : {Receive::FastTimer, Receive::OnArrival}) {
        SCOPED_TRACE(mode == Receive::FastTimer ? "1 ms timer" : "on arrival");
        const Transcript fast = Scripted_Session(mode, h, hexPath);
        EXPECT_TRUE(plain.wire == fast.wire) << plain.wire.size() << " / " << fast.wire.size();
        EXPECT_EQ(plain.upgradeLog, fast.upgradeLog);
        EXPECT_EQ(plain.errorLog, fast.errorLog);
        EXPECT_TRUE(plain.params == fast.params);
    }
}

// With a descriptor to watch, arrivals wake the receive work: the 1 ms timer
// only paces long blocks, and no watch outlives the bus.
TEST_F(Upgrade, ArrivalsDriveTheReceiveWorkWhereTheAdapterHasADescriptor) {
    const HexImage h = firmware();
    const Transcript timer = Scripted_Session(Receive::FastTimer, h, hexPath);
    const Transcript arrival = Scripted_Session(Receive::OnArrival, h, hexPath);
    EXPECT_EQ(timer.arrivals, 0u);
    // The simulated devices answer within the send, so most answers are already
    // waiting for the one look after each block; the rest come as arrivals.
    EXPECT_GT(arrival.arrivals, 0u);
    EXPECT_LT(arrival.fastTicks, timer.fastTicks) << arrival.fastTicks << " / " << timer.fastTicks;
}

// The checksum question unanswered within its tick is asked again (its answer
// may have been lost on the way); a device that never answers it ends the run
// at the stall limit.
TEST_F(Upgrade, NoCheckSumAnswerIsAskedAgainUntilTheStallLimit) {
    open(firmware());
    w.P.Stall_Limit_Ms = 4000;
    w.bus.loseFramesIf([](const TrameCAN& f) { return f.Data[0] == 4; });
    fw.LoadDevice_Click();
    dev->setBootMode(true);
    run(40);
    EXPECT_TRUE(logHas("- Waiting for CheckSum test result\r\n- Ask for CheckSum process.")) << log();
    EXPECT_TRUE(logHas("- No answer yet. Ask for CheckSum again.")) << log();
    EXPECT_TRUE(logHas("X   Device Timeout confirmation. Maybe CheckSum problem")) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Upgrade failed.") << log();
    EXPECT_TRUE(logHas("X   The device may stay in its boot loader until the firmware is loaded again.")) << log();
    EXPECT_FALSE(logHas("- Process Terminated.")) << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_NE(dev->param(0x101), 0x22) << "the parameters were not written";
}

// The checksum question goes again until the stall limit, counted from its
// first asking. Where a question asked again cannot leave (the adapter refuses
// every frame from then on), the run still ends at that limit, naming the
// adapter: the data and the final reset never reach the device.
TEST_F(Upgrade, ACheckSumQuestionThatCannotLeaveEndsTheRunAtTheStallLimit) {
    open(firmware());
    w.P.Stall_Limit_Ms = 4000;
    uint64_t askedMs = 0;
    w.bus.loseFramesIf([&](const TrameCAN& f) {
        if (f.Data[0] != 4) return false;
        if (askedMs == 0) askedMs = w.clock.nowMs();
        return true;  // the device never hears it
    });
    w.bus.refuseSendsIf([&](const TrameCAN&) { return askedMs != 0 && w.clock.nowMs() >= askedMs + 2500; },
                        SendStatus::Busy);
    fw.LoadDevice_Click();
    dev->setBootMode(true);
    while (w.link.FWTimer1.Enabled && w.clock.nowMs() < askedMs + 60000) w.timers.advance(100);
    ASSERT_NE(askedMs, 0u);
    EXPECT_FALSE(w.link.FWTimer1.Enabled) << log();
    EXPECT_LE(w.clock.nowMs(), askedMs + w.P.Stall_Limit_Ms + 600) << "ended at the stall limit of the first question";
    EXPECT_TRUE(logHas("X   Upgrade stopped: CAN adapter kept refusing frames for 4 s: ")) << log();
    EXPECT_NE(w.errorLog().find("X   Upgrade stopped: CAN adapter kept refusing frames"), std::string::npos) << w.errorLog();
    EXPECT_EQ(Newest_Line(log()), "X   Upgrade failed.") << log();
    EXPECT_FALSE(logHas("- End of upgrade")) << log();
    EXPECT_NE(dev->param(0x101), 0x22) << "the parameters were not written";
    EXPECT_EQ(dev->countRequests(2), 0u) << "no reset reached the device";
}

// The device's answer to the checksum question lost once on the way: the
// question goes again and the run ends well.
TEST_F(Upgrade, ACheckSumAnswerLostOnceIsAskedAgain) {
    open(firmware());
    bool asked = false;
    int lost = 0;
    w.bus.loseFramesIf([&](const TrameCAN& f) {
        if ((f.ID >> 24) == 0x10 && f.Data[0] == 4) asked = true;
        else if (asked && (f.ID >> 24) == 0x18 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x14) {
            asked = false;
            return lost++ == 0;
        }
        return false;
    });
    fw.LoadDevice_Click();
    dev->setBootMode(true);
    run(40);
    EXPECT_EQ(lost, 2) << "the answer was lost once, the next one passed";
    EXPECT_EQ(dev->countRequests(4), 2u);
    EXPECT_TRUE(logHas("- No answer yet. Ask for CheckSum again.")) << log();
    EXPECT_FALSE(logHas("Device Timeout confirmation")) << log();
    EXPECT_EQ(Newest_Line(log()), "- Process Terminated.") << log();
}

// One answer of the read-back is lost (not the last of its block): the cell
// not received is read again. Lost on every try (the answer of its read alone
// too), the run ends after the stall limit, naming the device.
TEST_F(Upgrade, BootReadBackIncompleteEndsTheRunWithoutSwapBoot) {
    open(firmware());
    w.msg.push(ui::vbOK);
    dev->dropAnswersIf([this](const TrameCAN& f) {
        return logHas("- Boot Uploaded.") && f.Data[0] == 0 && f.Data[2] == 0x72 && f.Data[3] == 0x10;
    });
    fw.LoadBoot_Click();
    run(90);
    EXPECT_TRUE(logHas("X    Time out read flash. Update aborted.")) << log();
    EXPECT_TRUE(logHas("X   Boot update stopped: no answer from the device for 30 s")) << log();
    EXPECT_EQ(Newest_Line(log()), "X   Boot update failed.") << log();
    size_t reads = 0;  // reads of the cell whose answer is lost
    for (const TrameCAN& f : dev->requests()) {
        const uint32_t first = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
        const uint32_t count = uint32_t(f.Data[4]) << 8 | f.Data[5];
        reads += f.Data[0] == 0 && first <= 0x7210 && 0x7210 < first + count;
    }
    EXPECT_GT(reads, 10u) << "the missing cell was read again";
    EXPECT_EQ(dev->swapBootCount(), 0u);
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
}

// A file whose boot area is blank flash holds no boot code: no boot update is
// offered (not even in factory mode) and none runs.
TEST_F(Upgrade, FileWithoutBootCodeNeverWritesTheBootArea) {
    for (bool master : {false, true}) {
        w.P.MasterMode = master;
        HexImage h;
        Bytes code(0x800);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i + 3);
        h.data(0x800, code);
        h.select(HEX_AREA_PARAM);
        h.data(0, Bytes{'M', 'i', 'n', 'i', 'K', 'R', 'M', '1'});
        h.data(8, {2, 4});
        h.data(16, {0x08, 0x00, 0x10, 0x00});
        w.msg.clear();
        open(h);
        EXPECT_TRUE(w.link.LoadDevice.Enabled) << log();
        EXPECT_FALSE(w.link.LoadBoot.Enabled) << master;
        EXPECT_TRUE(logHas("- No boot code in this file.")) << log();
        EXPECT_EQ(w.msg.count(), 0u) << "no boot version offered";

        dev->clearRequests();
        w.msg.push(ui::vbOK);
        fw.LoadBoot_Click();
        run(20);
        EXPECT_TRUE(logHas("X   No boot code in this file. Update aborted.")) << log();
        EXPECT_EQ(dev->countRequests(1), 0u);
        EXPECT_EQ(dev->swapBootCount(), 0u);
    }
}

// What opening a file offers, by device kind and versions.
TEST_F(Upgrade, OpenFileOffers) {
    struct Case {
        uint8_t kind;
        uint8_t devMajor, devMinor, fileMajor;
        uint8_t fileBoot;  // the device's boot is 0x21
        bool load, boot;
        const char* box;   // title and text of the one box, or nullptr
        const char* text;
    } cases[] = {
        {12, 4, 98, 5, 0x21, false, false, "WARNING", "Version 4.99 must be load before to update at 5.xx"},
        {12, 4, 99, 5, 0x21, true, false, nullptr, nullptr},
        {13, 3, 98, 4, 0x21, false, false, "WARNING", "Version 3.99 must be load before to update at 4.xx"},
        {13, 3, 99, 4, 0x21, true, false, nullptr, nullptr},
        {7, 1, 5, 2, 0x22, true, false, "Warning",
         "New boot version on this firmware  2. 2. 0 but the firmware must be updated before the boot."},
        {9, 0, 5, 2, 0x22, true, false, "Warning",
         "New boot version on this firmware  2. 2. 0 but the firmware must be updated before the boot."},
        {14, 2, 1, 2, 0x22, true, false, "Info", "New boot version on this firmware but firmware must be previuously updated"},
        {14, 2, 2, 2, 0x22, true, true, "Info", "New boot version on this firmware.  2. 2. 0"},
        {7, 2, 3, 2, 0x21, true, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.devMajor) + "." + std::to_string(c.devMinor));
        w.P.DeviceKind = c.kind;
        w.P.Img.Image_Param[8].Value = c.devMajor;
        w.P.Img.Image_Param[9].Value = c.devMinor;
        HexImage h = firmware(c.fileBoot);
        h.data(8, {c.fileMajor, 0});
        w.msg.clear();
        open(h);
        EXPECT_EQ(w.link.LoadDevice.Enabled, c.load) << log();
        EXPECT_EQ(w.link.LoadBoot.Enabled, c.boot) << log();
        if (!c.box) {
            EXPECT_EQ(w.msg.count(), 0u);
            continue;
        }
        ASSERT_EQ(w.msg.count(), 1u);
        EXPECT_EQ(w.msg.last().title, c.box);
        EXPECT_EQ(w.msg.last().text, c.text);
        if (!c.load) {
            EXPECT_TRUE(logHas("X    File not compatible.")) << log();
        }
    }
}

TEST_F(Upgrade, OpenFileRefusals) {
    w.P.BusOpen = false;
    open(firmware());
    EXPECT_TRUE(logHas("X    CAN bus not open.")) << log();
    EXPECT_FALSE(w.link.LoadDevice.Enabled);
    w.P.BusOpen = true;

    // A broken file leaves the copies as they were and says why.
    std::ofstream(hexPath, std::ios::binary) << ":10080000ZZ\r\n" << HEX_END << "\r\n";
    w.files.push(hexPath.string());
    fw.OpenFile_Click();
    EXPECT_TRUE(logHas("X   Error reading file ")) << log();
    EXPECT_FALSE(w.link.LoadDevice.Enabled);
    EXPECT_FALSE(w.link.LoadBoot.Enabled);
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

// The watch goes with the adapter: a lost adapter leaves no descriptor watched.
TEST(ArrivalWatch, EndsWithTheAdapter) {
    World w(Readable_Adapter);
    devsim::SimDevice& dev = w.sim.add(7, 5);
    w.openBus();
    w.select(0x070005);
    w.P.Send_Read(0xF00000, 32);
    w.timers.advance(45);  // the block goes out at the next receive tick
    EXPECT_TRUE(w.fds.watching(FD));
    // An arrival during a receive tick (a box opened inside it) hands back to the timer.
    int inside = 0, stillWatched = 0;
    w.P.After_Receive_Tick = [&] {
        if (!w.fds.watching(FD) || !w.P.Wait_Answer) return;
        ++inside;
        w.fds.ready(FD);
        if (w.fds.watching(FD)) ++stillWatched;
    };
    dev.silence();  // the request stays unanswered while the ticks run
    w.P.Send_Read(0xF00020, 8);
    w.timers.advance(45);
    w.P.After_Receive_Tick = nullptr;
    EXPECT_GT(inside, 0);
    EXPECT_EQ(stillWatched, 0);
    static_cast<VirtualBus::Port&>(w.can.Lawicel.port()).unplug();
    w.pump(2);
    EXPECT_FALSE(w.P.BusOpen);
    EXPECT_FALSE(w.fds.watching(FD));
}

// A flood of frames from other devices while an answer is awaited, each frame
// making the descriptor readable: arrivals wake the receive work at most once a
// millisecond (the 1 ms timer takes the next look), never once a frame, and
// every frame still reaches the page decoder once, in order.
TEST(ArrivalWatch, FloodWakesTheReceiveWorkAtMostOnceAMillisecond) {
    World w(Readable_Adapter);
    devsim::SimDevice& dev = w.sim.add(7, 5);
    w.openBus();
    w.select(0x070005);
    std::vector<uint8_t> decoded;
    w.P.PageDecoders[7] = [&] {
        if (w.P.RX_Frame.ID == 0x1D070009) decoded.push_back(w.P.RX_Frame.Data[0]);
    };
    dev.silence();  // the answer stays awaited while the flood runs
    w.P.Send_Read(0xF00000, 8);
    ASSERT_TRUE(w.P.Wait_Answer);
    ASSERT_TRUE(w.fds.watching(FD));
    auto peer = w.bus.attachNode([](const TrameCAN&) {});
    uint64_t steps = 0;
    w.P.After_Receive_Tick = [&] { ++steps; };
    constexpr int MS = 30, PER_MS = 8;  // a frame every 125 us: a saturated 1 Mbit/s bus
    uint8_t n = 0;
    for (int ms = 0; ms < MS; ++ms) {
        for (int k = 0; k < PER_MS; ++k) {
            TrameCAN f;
            f.ID = 0x1D070009;
            f.Flags = TrameCAN::EXTENDED;
            f.DLC = 8;
            f.Data[0] = n++;
            peer->transmit(f);
            w.fds.ready(FD);  // the descriptor turns readable with every frame
            w.clock.advanceMicros(1000 / PER_MS);
            w.timers.runDue();
        }
    }
    w.P.After_Receive_Tick = nullptr;
    EXPECT_LE(steps, uint64_t(MS + 2)) << "one look a millisecond, not one a frame";
    EXPECT_GE(steps, uint64_t(MS / 2)) << "the flood is still read as it comes";
    w.pump(1);
    ASSERT_EQ(decoded.size(), size_t(MS * PER_MS));
    for (size_t i = 0; i < decoded.size(); ++i) ASSERT_EQ(decoded[i], static_cast<uint8_t>(i)) << i;
}

}  // namespace
}  // namespace vrx::testing
