// Whose word ends a transfer, through the user's path on virtual time: a
// transfer that cannot go on names the adapter when its requests did not leave
// the adapter, the device when they left and the device said nothing; and a
// frame line damaged on the adapter's serial line is never taken for the
// device's answer, nor a byte whose answer never came for the device's word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "SerialWorld.h"
#include "link/CanusbAscii.h"
#include "tests/support/LogLines.h"

namespace vrx::testing {
namespace {

const std::string ADAPTER = "CAN adapter Lawicel Std (/dev/ttySIM0)";

// The device's own error lines (the answer decoder's), any of which says an
// error answer was taken.
const char* const DEVICE_ERROR_LINES[] = {
    "DLC Error", "Header Error", "Version Error", "Adresse Error", "Cde Error", "Flash not errased",
    "Checksum programme zone error", "Chksum CAN message error", "Write error at H", "Write Protect enable",
    "Real time processor", "Unknow error code", "by this error", "Device error: ", "holds another value",
};
std::string Device_Error_Taken(const std::string& text) {
    for (const char* line : DEVICE_ERROR_LINES)
        if (text.find(line) != std::string::npos) return line;
    return {};
}

devsim::LineFault From_Now(devsim::LineFault f, const SerialWorld& s, uint64_t forMs = 0) {
    f.fromUs = s.nowMs() * 1000;
    if (forMs) f.toUs = f.fromUs + forMs * 1000;
    return f;
}

// ---- The wait for the boot loader ----

// From the click on "Load": the adapter hangs, or the device does not do what
// the boot probe asks. The run ends once the wait is over (30 s), naming the
// adapter when the probe never left it, the device when it did.
struct Boot_Wait_Case {
    const char* name;
    std::function<void(SerialWorld&)> fromClick;
    bool adapter;  // the end names the adapter (else the device's old line)
};
class BootWait : public ::testing::TestWithParam<Boot_Wait_Case> {};

TEST_P(BootWait, EndNamesWhatKeptTheDeviceOut) {
    const Boot_Wait_Case& c = GetParam();
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.openFirmware(0x2000);
    ASSERT_TRUE(s.V().ProtCAN_VRX.LoadDevice.Enabled) << s.upgradeLog();
    c.fromClick(s);
    s.krm->clearRequests();
    const uint64_t requests = s.krm->requestTotal();
    const uint64_t t0 = s.nowMs();
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.V().Upgrade.Running());
    ASSERT_TRUE(s.until(40000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    const uint64_t took = s.nowMs() - t0;
    EXPECT_GE(took, 30000u);
    EXPECT_LE(took, 32000u);
    const std::string log = s.upgradeLog(), errors = s.errors();
    const std::string status = s.tb().WorkInProgress_.Text;
    EXPECT_EQ(Newest_Line(log), "X   Upgrade failed.") << log;
    EXPECT_EQ(s.tb().WorkInProgress_.BackColor, COLOR_WIP_BUSY) << "the failure colour";
    EXPECT_FALSE(s.krm->bootMode());
    if (c.adapter) {
        const std::string stopped = "X   Upgrade stopped: no answer from the " + ADAPTER + " for 30 s: ";
        EXPECT_NE(errors.find(stopped), std::string::npos) << errors;
        EXPECT_NE(errors.find("the first: the boot probe"), std::string::npos) << errors;
        EXPECT_NE(log.find(stopped), std::string::npos) << log;
        EXPECT_NE(log.find("X    Update aborted."), std::string::npos) << log;
        EXPECT_EQ(status, "Upgrade aborted");
        EXPECT_EQ(log.find("Device not in boot mode"), std::string::npos) << log;
        EXPECT_EQ(errors.find("Device not in boot mode"), std::string::npos) << errors;
        EXPECT_EQ(s.krm->requestTotal(), requests) << "nothing reached the device";
    } else {
        EXPECT_NE(errors.find("X   Upgrade failed: Device not in boot mode. Update aborted."), std::string::npos)
            << errors;
        EXPECT_NE(log.find("X    Device not in boot mode. Update aborted."), std::string::npos) << log;
        EXPECT_EQ(status, "Upgrade failed");
        EXPECT_EQ(errors.find("CAN adapter"), std::string::npos) << errors;
        EXPECT_GE(s.krm->countRequests(8), 1u) << "the boot probe reached the device";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Virtual, BootWait,
    ::testing::Values(
        Boot_Wait_Case{"AdapterHungForGood",
                       [](SerialWorld& s) { s.line->setFaults(One_Fault(From_Now({devsim::LineFault::Hang}, s))); },
                       true},
        Boot_Wait_Case{"AdapterHungFor40s",
                       [](SerialWorld& s) {
                           s.line->setFaults(One_Fault(From_Now({devsim::LineFault::Hang}, s, 40000)));
                       },
                       true},
        Boot_Wait_Case{"DeviceSilent", [](SerialWorld& s) { s.krm->silence(); }, false},
        Boot_Wait_Case{"DeviceStaysInItsCode", [](SerialWorld& s) { s.krm->setBootOnProbe(false); }, false}),
    [](const ::testing::TestParamInfo<Boot_Wait_Case>& i) { return std::string(i.param.name); });

// ---- The wait for the device's word after the boot swap ----

// A boot update whose swap and reset left: from then on the adapter hangs for
// good, or the device says nothing. The run fails at the end of the 10 s wait
// for the device's word, naming the adapter when no question of that wait left
// it (the device was never asked), the device when one did.
struct Swap_Wait_Case {
    const char* name;
    std::function<void(SerialWorld&)> atReset;
    bool adapter;  // the end names the adapter (else the device's silence)
};
// The firmware window opened (menu) on a file of the device's code with a boot loader.
void Open_Firmware_With_Boot(SerialWorld& s) {
    const std::filesystem::path hex =
        std::filesystem::temp_directory_path() / ("vrx_boot_" + std::to_string(::getpid()) + ".hex");
    std::ofstream(hex) << devsim::Firmware_Hex_With_Boot(*s.krm);
    s.world->files.push(hex.string());
    s.V().MDIForm1.OpenFirmware.userClick();
    std::filesystem::remove(hex);
}

// A boot update clicked and followed up to its wait for the device's word
// after the swap's reset (`swaps`: the device's swap count at the click).
void Boot_Update_Up_To_Its_Wait(SerialWorld& s, size_t& swaps) {
    Open_Firmware_With_Boot(s);
    ASSERT_TRUE(s.V().ProtCAN_VRX.LoadBoot.Enabled) << s.upgradeLog();
    swaps = s.krm->swapBootCount();
    s.V().ProtCAN_VRX.LoadBoot.userClick();
    ASSERT_TRUE(s.until(120000, [&] {
        return !s.V().Upgrade.Running() ||
               s.upgradeLog().find("- Waiting for the device to run its code.") != std::string::npos;
    }, 1)) << s.upgradeLog();
    ASSERT_TRUE(s.V().Upgrade.Running()) << s.upgradeLog();
}

class SwapWait : public ::testing::TestWithParam<Swap_Wait_Case> {};

TEST_P(SwapWait, EndNamesWhatKeptTheDevicesWordAway) {
    const Swap_Wait_Case& c = GetParam();
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    size_t swaps = 0;
    ASSERT_NO_FATAL_FAILURE(Boot_Update_Up_To_Its_Wait(s, swaps));
    c.atReset(s);
    const uint64_t reads = s.krm->countRequests(0), t0 = s.nowMs();
    ASSERT_TRUE(s.until(12000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    EXPECT_GE(s.nowMs() - t0, 9000u);
    EXPECT_EQ(s.krm->swapBootCount() - swaps, 1u) << "the boot swapped once";
    const std::string log = s.upgradeLog(), errors = s.errors();
    EXPECT_EQ(Newest_Line(log), "X   Boot update failed.") << log;
    EXPECT_NE(log.find("X   The device may stay in its boot loader"), std::string::npos) << log;
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Boot update failed");
    EXPECT_EQ(s.tb().WorkInProgress_.BackColor, COLOR_WIP_BUSY) << "the failure colour";
    if (c.adapter) {
        const std::string said = "After the boot swap and its reset, no answer from the " + ADAPTER +
                                 " for 10 s: the device could not be asked whether it runs its code.";
        EXPECT_NE(log.find("X    " + said), std::string::npos) << log;
        EXPECT_NE(errors.find("X   Boot update failed: " + said), std::string::npos) << errors;
        EXPECT_EQ(errors.find("No answer from the device"), std::string::npos) << errors;
        EXPECT_EQ(s.krm->countRequests(0), reads) << "no question reached the device";
    } else {
        EXPECT_NE(errors.find("X   Boot update failed: No answer from the device for 10 s after the boot swap and "
                              "its reset."),
                  std::string::npos)
            << errors;
        EXPECT_EQ(errors.find("CAN adapter"), std::string::npos) << errors;
        EXPECT_GE(s.krm->countRequests(0), reads + 1) << "the device was asked";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Virtual, SwapWait,
    ::testing::Values(
        Swap_Wait_Case{"AdapterHungForGood",
                       [](SerialWorld& s) { s.line->setFaults(One_Fault(From_Now({devsim::LineFault::Hang}, s))); },
                       true},
        Swap_Wait_Case{"DeviceSilent", [](SerialWorld& s) { s.krm->silence(); }, false}),
    [](const ::testing::TestParamInfo<Swap_Wait_Case>& i) { return std::string(i.param.name); });

// ---- The reset after the boot swap given up unanswered ----

// The reset after the boot swap reaches the device or not, and the adapter's
// reply to it is lost (the port gives it up with its fate unknown): the reset
// is not sent again, and the device is asked whether it runs its code before
// the run says how it ended. A device that answers without the boot-mode bit
// runs its code: the run ends well. A device that says nothing ends it failed,
// saying that the reset was not confirmed and what the device holds.
TEST(ResetAfterSwap, GivenUpUnansweredTheDeviceIsAsked) {
    struct Case {
        const char* name;
        bool carried;        // the reset reached the device
        bool deviceSilent;   // the device says nothing from the reset on
    } cases[] = {{"carried", true, false}, {"never on the bus", false, false}, {"the device silent", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        Open_Firmware_With_Boot(s);
        ASSERT_TRUE(s.V().ProtCAN_VRX.LoadBoot.Enabled) << s.upgradeLog();
        const size_t swaps = s.krm->swapBootCount(), resets = s.krm->resetCount();
        auto seen = std::make_shared<int>(0);  // resets after the swap the adapter read
        auto total = std::make_shared<uint64_t>(0);  // the device's requests then
        devsim::SimDevice* krm = s.krm;
        s.line->engine().replyOverride = [seen, total, krm, swaps, c](std::string_view cmd) -> std::optional<std::string> {
            const auto f = canusb_ascii::decodeFrame(cmd);
            if (!f || f->DLC != 8 || f->Data[0] != 2 || krm->swapBootCount() == swaps) return std::nullopt;
            if (++*seen > 1) return std::nullopt;
            if (c.carried) (void)krm->onFrame(*f);  // its answer lost on the bus
            if (c.deviceSilent) krm->silence();
            *total = krm->requestTotal();
            return std::string();  // no reply: the port cannot tell what became of it
        };
        s.V().ProtCAN_VRX.LoadBoot.userClick();
        ASSERT_TRUE(s.until(120000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
        const std::string log = s.upgradeLog(), errors = s.errors();
        EXPECT_EQ(*seen, 1) << "the reset went once\n" << log;
        EXPECT_EQ(s.krm->swapBootCount() - swaps, 1u) << "the boot swapped once";
        EXPECT_EQ(s.krm->resetCount() - resets, c.carried ? 1u : 0u);
        EXPECT_NE(log.find("- Reset after the boot swap not confirmed by the CAN adapter. Asking the device whether it "
                           "runs its code."),
                  std::string::npos)
            << log;
        if (!c.deviceSilent) {
            EXPECT_NE(log.find("- The device runs its code."), std::string::npos) << log;
            EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
            EXPECT_EQ(log.find("X "), std::string::npos) << log;
            EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Boot update done");
        } else {
            const std::string said = "Reset after the boot swap not confirmed: the " + ADAPTER +
                                     " gave it up unanswered, and no answer from the device for 10 s since: the new "
                                     "boot loader is in place, and the device may not have been reset.";
            EXPECT_NE(log.find("X    " + said), std::string::npos) << log;
            EXPECT_EQ(Newest_Line(log), "X   Boot update failed.") << log;
            EXPECT_NE(errors.find("X   Boot update failed: " + said), std::string::npos) << errors;
            EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Boot update failed");
            EXPECT_GT(s.krm->requestTotal(), *total) << "the device was asked";
            s.krm->revive();
        }
    }
}

// ---- The device's word after a reset, on a line turned late ----

// The upgrade's final reset given up unanswered by the adapter and never on the
// bus: the device stays in its boot loader and says so. A few seconds into the
// wait for its word, the adapter's replies start coming 8 s late: to the port,
// beyond the longest a reply may come, so for a while it takes the adapter for
// silent. The end waits for the device's word (it comes, late) and names the
// boot loader, never the adapter's silence.
TEST(FinalResetUnsure, AdapterLaterThanItsWaitIsNotCalledSilent) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.openFirmware(0x2000);
    ASSERT_TRUE(s.V().ProtCAN_VRX.LoadDevice.Enabled) << s.upgradeLog();
    auto seen = std::make_shared<int>(0);  // resets the adapter read while the upgrade ran
    s.line->engine().replyOverride = [seen, &s](std::string_view cmd) -> std::optional<std::string> {
        const auto f = canusb_ascii::decodeFrame(cmd);
        if (!f || f->DLC != 8 || f->Data[0] != 2 || !s.V().Upgrade.Running() || ++*seen > 1) return std::nullopt;
        return std::string();  // no reply, not carried: the port cannot tell what became of it
    };
    const size_t resets = s.krm->resetCount();
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.until(600000, [&] {
        return !s.V().Upgrade.Running() || s.upgradeLog().find("- Final reset not confirmed") != std::string::npos;
    }, 1)) << s.upgradeLog();
    ASSERT_TRUE(s.V().Upgrade.Running()) << s.upgradeLog();
    const uint64_t lost = s.nowMs();
    ASSERT_TRUE(s.until(4000, [&] { return s.nowMs() >= lost + 4000; }));
    ASSERT_TRUE(s.V().Upgrade.Running()) << s.upgradeLog();
    const uint64_t reads = s.krm->countRequests(0);
    s.line->setFaults(One_Fault(From_Now(Late_By(8000), s)));
    ASSERT_TRUE(s.until(60000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    const std::string log = s.upgradeLog(), errors = s.errors();
    EXPECT_EQ(*seen, 1) << "the reset went once";
    EXPECT_EQ(s.krm->resetCount(), resets) << "no reset reached the device";
    EXPECT_TRUE(s.krm->bootMode());
    EXPECT_GT(s.krm->countRequests(0), reads) << "the device was asked on the late line";
    EXPECT_NE(errors.find("X   Upgrade failed: The device is still in its boot loader: the final reset did not reach it."),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("no answer from the CAN adapter"), std::string::npos) << errors;
    EXPECT_EQ(log.find("no answer from the CAN adapter"), std::string::npos) << log;
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Upgrade failed");
}

// A boot update whose swap and reset left, the device running its code: its
// answers are lost on the way for most of the wait for its word, and late in
// that wait the adapter's replies turn late (with jitter, within the longest a
// reply may come): the port gives a question up unanswered, sends it again,
// and it has still not left the adapter when the wait ends. The adapter
// answering its own questions all along, the run waits for that question: it
// leaves, the device answers, and the run ends well, never blaming the
// adapter's silence.
TEST(SwapWaitLateLine, QuestionStillHeldAtTheEndIsWaitedFor) {
    struct Case {
        uint64_t lostMs;      // the device's answers lost from the reset's leaving on
        uint64_t lateFromMs;  // the adapter's replies late from then on
    } cases[] = {{8300, 6600}, {8300, 6800}, {8300, 7000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("answers lost " + std::to_string(c.lostMs) + " ms, replies late from " + std::to_string(c.lateFromMs));
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        size_t swaps = 0;
        ASSERT_NO_FATAL_FAILURE(Boot_Update_Up_To_Its_Wait(s, swaps));
        devsim::LineFault lost{devsim::LineFault::DropFrames};
        lost.ppm = 1'000'000;
        devsim::LineFaultSchedule f;
        f.seed = c.lostMs + 1400;
        f.faults = {From_Now(lost, s, c.lostMs), From_Now(Late_By(1400, 800), s)};
        f.faults.back().fromUs += c.lateFromMs * 1000;
        s.line->setFaults(f);
        const uint64_t reads = s.krm->countRequests(0);
        ASSERT_TRUE(s.until(60000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
        const std::string log = s.upgradeLog(), errors = s.errors();
        EXPECT_EQ(s.krm->swapBootCount() - swaps, 1u) << "the boot swapped once";
        EXPECT_FALSE(s.krm->bootMode());
        EXPECT_GT(s.krm->countRequests(0), reads) << "the device was asked";
        EXPECT_NE(log.find("- The device runs its code."), std::string::npos) << log << errors;
        EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
        EXPECT_EQ(errors.find("no answer from the CAN adapter"), std::string::npos) << errors;
        EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Boot update done");
    }
}

// ---- A boot update whose adapter hangs under marker-shaped noise ----

// Dense lines of noise ending like a marker's reply from the click on "Boot
// Update" (to the port, a marker's reply with noise in front, ahead of the clean
// one that comes behind the frames' replies), and the adapter hung for good
// while the boot flows, at any of these times: no frame written into the hang
// counts as carried, so the stop names the adapter, never the device's silence,
// and the boot never swapped.
TEST(BootUpdateStall, AdapterHungUnderMarkerShapedNoiseIsNamed) {
    for (const uint32_t perSecond : {100u, 400u})
        for (uint64_t hangMs = 1000; hangMs <= 4000; hangMs += 250) {
            SCOPED_TRACE("noise " + std::to_string(perSecond) + "/s, hang from " + std::to_string(hangMs) + " ms");
            SerialWorld s;
            ASSERT_TRUE(s.meet()) << s.errors();
            Open_Firmware_With_Boot(s);
            ASSERT_TRUE(s.V().ProtCAN_VRX.LoadBoot.Enabled) << s.upgradeLog();
            const size_t swaps = s.krm->swapBootCount();
            devsim::LineFault noise{devsim::LineFault::MarkerNoise};
            noise.a = perSecond;
            devsim::LineFaultSchedule f;
            f.seed = hangMs;
            f.faults = {From_Now(noise, s), From_Now({devsim::LineFault::Hang}, s)};
            f.faults.back().fromUs += hangMs * 1000;
            s.line->setFaults(f);
            s.V().ProtCAN_VRX.LoadBoot.userClick();
            ASSERT_TRUE(s.until(60000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
            const std::string errors = s.errors();
            EXPECT_NE(errors.find("X   Boot update stopped: no answer from the " + ADAPTER + " for 30 s: "), std::string::npos)
                << errors;
            EXPECT_EQ(errors.find("no answer from the device"), std::string::npos) << errors;
            EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Boot update aborted");
            EXPECT_EQ(s.krm->swapBootCount(), swaps) << "the boot swapped";
        }
}

// ---- A transfer that stalls ----

// The line's faults from the click, and the device silenced once the transfer
// is under way (or not): the transfer stops, naming what kept it from progress.
struct Stall_Case {
    const char* name;
    bool upgrade;  // else Read All
    std::vector<devsim::LineFault> faults;
    uint64_t seed;
    bool silenceDevice;
    const char* cause;  // in the stop line of the error log
    const char* status;  // the toolbox status (Read All: "Read All failed: ...")
};
class TransferStall : public ::testing::TestWithParam<Stall_Case> {};

TEST_P(TransferStall, CauseFollowsWhatKeptItFromProgress) {
    const Stall_Case& c = GetParam();
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    if (c.upgrade) {
        s.openFirmware(0x2000);
        ASSERT_TRUE(s.V().ProtCAN_VRX.LoadDevice.Enabled) << s.upgradeLog();
    }
    devsim::LineFaultSchedule f;
    f.seed = c.seed;
    for (const devsim::LineFault& x : c.faults) {
        devsim::LineFault y = From_Now(x, s);
        y.fromUs += x.fromUs;  // a fault that starts later than the click
        f.faults.push_back(y);
    }
    s.line->setFaults(f);
    const uint64_t t0 = s.nowMs();
    std::function<bool()> running;
    if (c.upgrade) {
        s.V().ProtCAN_VRX.LoadDevice.userClick();
        running = [&] { return s.V().Upgrade.Running(); };
    } else {
        s.tb().ReadAll_.userClick();
        running = [&] { return s.readWriteRunning(); };
    }
    if (c.silenceDevice) {
        // Well into its work: part of the code, or of the cells, confirmed.
        const uint64_t progress = s.P().Progress_Count;
        ASSERT_TRUE(s.until(120000, [&] { return s.P().Progress_Count >= progress + 200 || !running(); }, 1))
            << s.errors();
        ASSERT_TRUE(running()) << s.errors();
        s.krm->silence();
    }
    const uint64_t reached = s.krm->requestTotal();
    ASSERT_TRUE(s.until(3600000, [&] { return !running(); })) << s.errors();
    if (c.silenceDevice) {
        EXPECT_GT(s.krm->requestTotal(), reached) << "requests left the adapter and reached the device";
    }
    const std::string errors = s.errors();
    const std::string what = c.upgrade ? "Upgrade" : "Read All";
    const size_t stop = errors.find("X   " + what + " stopped: ");
    ASSERT_NE(stop, std::string::npos) << f.describe() << "\n" << errors << s.upgradeLog();
    const std::string line = errors.substr(stop, errors.find('\r', stop) - stop);
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
    EXPECT_NE(line.find(ADAPTER), std::string::npos) << line;
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), c.status);
    if (c.upgrade) {
        EXPECT_NE(s.upgradeLog().find(line), std::string::npos) << s.upgradeLog();
    }
    std::printf("%s ended after %llu ms: %s\n", c.name, (unsigned long long)(s.nowMs() - t0), line.c_str());
}

devsim::LineFault Fault(devsim::LineFault::Kind k, uint32_t ppm, uint32_t a = 0, uint32_t b = 0) {
    devsim::LineFault f{k};
    f.ppm = ppm;
    f.a = a;
    f.b = b;
    return f;
}
// Refusals in dense runs, replies 1.9 s late and lost marker replies: the
// device answers all it gets, but the code's frames wait behind refused ones.
// The adapter answers its questions all along: its refusals are the cause,
// never its silence nor the device's.
const std::vector<devsim::LineFault> DENSE_REFUSALS = {Fault(devsim::LineFault::Refuse, 300000, 0, 8),
                                                       Fault(devsim::LineFault::Delay, 0, 1900),
                                                       Fault(devsim::LineFault::DropMarkerReply, 50000)};
const std::vector<devsim::LineFault> LONG_REFUSAL_RUNS = {Fault(devsim::LineFault::Refuse, 150000, 0, 200),
                                                          Fault(devsim::LineFault::Delay, 0, 1900),
                                                          Fault(devsim::LineFault::DropMarkerReply, 150000)};
// A fifth of the markers' replies lost: frames the adapter carried are given up
// unanswered now and then.
const std::vector<devsim::LineFault> LOST_MARKERS = {Fault(devsim::LineFault::DropMarkerReply, 200000)};
devsim::LineFault Later(devsim::LineFault f, uint64_t ms) {
    f.fromUs = ms * 1000;
    return f;
}
// The adapter hung for good, and from 2.4 s on a line of noise a second that
// ends like a marker's reply (to the port, a late one, when its marker is out):
// the adapter is silent, not late.
const std::vector<devsim::LineFault> HUNG_UNDER_MARKER_NOISE = {
    Fault(devsim::LineFault::Hang, 0), Later(Fault(devsim::LineFault::MarkerNoise, 0, 1), 2445)};
const char* const ADAPTER_SILENT = "no answer from the CAN adapter";
const char* const ADAPTER_REFUSING = "kept refusing frames for 30 s";
const char* const DEVICE_SILENT = "no answer from the device for 30 s through the CAN adapter";

INSTANTIATE_TEST_SUITE_P(
    Virtual, TransferStall,
    ::testing::Values(
        Stall_Case{"UpgradeUnderDenseRefusals", true, DENSE_REFUSALS, 1, false, ADAPTER_REFUSING, "Upgrade aborted"},
        Stall_Case{"UpgradeUnderLongRefusalRuns", true, LONG_REFUSAL_RUNS, 6, false, ADAPTER_REFUSING, "Upgrade aborted"},
        Stall_Case{"UpgradeDeviceSilentMarkersLost", true, LOST_MARKERS, 3, true, DEVICE_SILENT, "Upgrade aborted"},
        Stall_Case{"ReadAllDeviceSilentMarkersLost", false, LOST_MARKERS, 3, true, DEVICE_SILENT,
                   "Read All failed: no answer from the device"},
        Stall_Case{"UpgradeAdapterHungUnderMarkerShapedNoise", true, HUNG_UNDER_MARKER_NOISE, 2, false, ADAPTER_SILENT,
                   "Upgrade aborted"},
        Stall_Case{"ReadAllAdapterHungUnderMarkerShapedNoise", false, HUNG_UNDER_MARKER_NOISE, 2, false,
                   ADAPTER_SILENT, "Read All failed: no answer from the CAN adapter"}),
    [](const ::testing::TestParamInfo<Stall_Case>& i) { return std::string(i.param.name); });

// ---- The device's error stops a Read All on a late line ----

// Replies late from the click on: the adapter's word on the run's first read
// comes after the wait, its fate unknown, and the read goes again while the
// device's error answer to it is still on its way. Once the program has the
// error, the device gets nothing more of the run: the copy the adapter still
// held goes no further (the keep-alive's reads are the program's own).
struct Error_Late_Case {
    const char* name;
    unsigned answer;  // the device's answer that is its error (1: the read's first)
    uint64_t seed;    // the line's jitter
};
class ErrorOnLateLine : public ::testing::TestWithParam<Error_Late_Case> {};

TEST_P(ErrorOnLateLine, ReadAllSendsNothingMoreOfItsOwn) {
    const Error_Late_Case& c = GetParam();
    SerialWorld s(std::chrono::milliseconds(250), true);
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(From_Now(Late_By(1900, 1300), s), c.seed));
    s.krm->failAnswer(devsim::SimDevice::ADDRESS_ERROR, false, c.answer);
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(120000, [&] { return s.errors().find("Adresse Error") != std::string::npos; }, 1))
        << s.errors();
    const std::vector<TrameCAN>& got = s.krm->requests();
    const size_t heard = got.size();
    auto keepAlive = [](const TrameCAN& f) {
        return f.Data[0] == 0 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x14 && f.Data[4] == 0 &&
               f.Data[5] == 1;
    };
    auto keepAlivesSince = [&] {
        size_t n = 0;
        for (size_t i = heard; i < got.size(); ++i) n += keepAlive(got[i]);
        return n;
    };
    // The run over, and two keep-alives taken since reached the device: what
    // the adapter held before them has gone, or never will.
    ASSERT_TRUE(s.until(120000, [&] { return !s.readWriteRunning() && keepAlivesSince() >= 2; })) << s.errors();
    EXPECT_NE(s.errors().find("Read All stopped by this error"), std::string::npos) << s.errors();
    std::string after;
    for (size_t i = heard; i < got.size(); ++i) {
        const TrameCAN& f = got[i];
        if (keepAlive(f)) continue;
        after += " R" + Long_To_Hex(int32_t(f.Data[1]) << 16 | int32_t(f.Data[2]) << 8 | f.Data[3], 6) + "x" +
                 std::to_string(f.Data[4] * 256 + f.Data[5]);
    }
    EXPECT_EQ(after, "") << "the device got the run's requests after its error was taken";
    // Its end reads as the device's stop, never as done on a late line.
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Read All failed: Adresse Error");
}

INSTANTIATE_TEST_SUITE_P(Virtual, ErrorOnLateLine,
                         ::testing::Values(Error_Late_Case{"ItsWholeReadSentAgain", 1, 1},
                                           Error_Late_Case{"TheRestOfItsReadSentAgain", 8, 2}),
                         [](const ::testing::TestParamInfo<Error_Late_Case>& i) { return std::string(i.param.name); });

// ---- Frame lines damaged on the serial line ----

// A hex digit of the data of some frame lines from the bus changed: every
// transfer ends right, the device's values in the image and on the device,
// and no damaged answer is taken for an error answer or a value.
enum class Work { ReadAll, WriteAll, Upgrade };
class DamagedAnswers : public ::testing::TestWithParam<Work> {};

TEST_P(DamagedAnswers, AreNotTheDevicesWord) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    std::vector<uint8_t> code;
    if (GetParam() == Work::Upgrade) code = s.openFirmware(0x2000);
    std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
    // The settings change behind the page: Read All must bring the change,
    // Write All put the page's values back.
    const uint8_t change = GetParam() == Work::ReadAll ? 0x5A : 0x11;
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ change));
    s.line->setFaults(One_Fault(From_Now(Fault(devsim::LineFault::CorruptFrames, 50000), s), 11));
    const size_t before = s.line->received().size();
    switch (GetParam()) {
    case Work::ReadAll:
    case Work::WriteAll:
        (GetParam() == Work::ReadAll ? s.tb().ReadAll_ : s.tb().WriteAll_).userClick();
        ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
        ASSERT_TRUE(s.until(300000, [&] { return s.ready(); })) << s.errors();
        break;
    case Work::Upgrade:
        s.V().ProtCAN_VRX.LoadDevice.userClick();
        ASSERT_TRUE(s.until(600000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
        break;
    }
    EXPECT_GT(s.line->damagedFrames(), 10u) << "answers were damaged on the line";
    const std::string errors = s.errors(), log = s.upgradeLog();
    EXPECT_EQ(Device_Error_Taken(errors), "") << errors;
    EXPECT_EQ(Device_Error_Taken(log), "") << log;
    EXPECT_EQ(errors.find(" stopped"), std::string::npos) << errors;
    switch (GetParam()) {
    case Work::ReadAll: {
        const auto [cells, differ] = s.cellsDiffer();
        EXPECT_GT(cells, 900u);
        EXPECT_EQ(differ, 0u) << "cells read differ from what the device holds";
        break;
    }
    case Work::WriteAll: {
        const auto sent = Writes_On_Serial_Line(s.line->received().substr(before));
        ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";
        size_t wrong = 0;
        for (const auto& [address, value] : sent) {
            (void)value;
            if ((address >> 16) != 0xF0) continue;
            const size_t i = address & 0xFFFF;
            wrong += s.krm->param(i) != page[i];
        }
        EXPECT_EQ(wrong, 0u) << "settings on the device differ from the page written";
        break;
    }
    case Work::Upgrade:
        EXPECT_NE(log.find("- Process Terminated."), std::string::npos) << log << errors;
        EXPECT_EQ(log.find("Verification failled"), std::string::npos) << log;
        EXPECT_EQ(s.codeDiffers(code), 0u);
        EXPECT_FALSE(s.krm->bootMode());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Virtual, DamagedAnswers, ::testing::Values(Work::ReadAll, Work::WriteAll, Work::Upgrade),
                         [](const ::testing::TestParamInfo<Work>& i) {
                             return i.param == Work::ReadAll ? "ReadAll" : i.param == Work::WriteAll ? "WriteAll" : "Upgrade";
                         });


// ---- The kind byte of the identification ----

// The device's answer with its kind byte (parameter 13) lost once, as when the
// toolbox takes the identification before that answer came: the program goes
// on with the kind the node names, never with the blank the image holds. The
// Read All of the selection, and a Read All clicked as soon as its button
// returns, read the box's settings: the image and the page hold the device's.
struct Kind_Case {
    const char* name;
    bool reopen;  // the bus closed during a Read All and opened again (else opened once)
};
class IdentificationAnswers : public ::testing::TestWithParam<Kind_Case> {};

TEST_P(IdentificationAnswers, KindByteLostReadAllStillReadsTheBox) {
    SerialWorld s;
    auto loseKindOnce = [&] {
        auto lost = std::make_shared<bool>(false);
        s.krm->dropAnswersIf([lost](const TrameCAN& a) {
            if (*lost || a.Data[1] != 0xF0 || a.Data[2] != 0 || a.Data[3] != 13) return false;
            return *lost = true;
        });
        return lost;
    };
    // The page's inhibition times show what the device holds.
    auto pageShowsDevice = [&](const char* when) {
        for (int o = 0; o < 6; ++o)
            EXPECT_EQ(std::string(s.page().TextPWB_Inhibition(o).Text),
                      std::to_string(s.krm->param(0x92 + 8 * size_t(o)) * 10))
                << when << ": output " << o;
    };
    // The settings change behind the page.
    auto changeBehindThePage = [&](uint8_t x) {
        for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ x));
    };
    std::shared_ptr<bool> lost;
    if (GetParam().reopen) {
        ASSERT_TRUE(s.meet()) << s.errors();
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.until(60000, [&] { return s.P().Progress_Count > 0 && s.readWriteRunning(); }, 1));
        s.W().msg.setDefaultAnswer(ui::vbYes);
        s.tb().cmdOpen.userClick();
        s.W().msg.setDefaultAnswer(ui::vbOK);
        ASSERT_FALSE(s.P().BusOpen);
        changeBehindThePage(0x33);
        lost = loseKindOnce();
        ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText);
    } else {
        lost = loseKindOnce();
        ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText);
    }
    // The Read All of the selection over: it read the box's settings.
    ASSERT_TRUE(s.until(60000, [&] { return s.ready(); })) << s.errors();
    EXPECT_TRUE(*lost) << "the kind byte's answer was lost";
    EXPECT_EQ(s.P().DeviceKind, 7);
    {
        const auto [cells, differ] = s.cellsDiffer();
        EXPECT_GT(cells, 900u) << "the selection's Read All asked the box for its settings";
        EXPECT_EQ(differ, 0u);
    }
    pageShowsDevice("the selection's Read All");
    // A Read All clicked now brings a change made behind the page.
    changeBehindThePage(0x5A);
    const size_t before = s.line->received().size();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.ready(); })) << s.errors();
    EXPECT_EQ(s.P().DeviceKind, 7);
    EXPECT_EQ(s.cellsDiffer().second, 0u) << "cells read differ from what the device holds";
    // The Read All's own requests went to the box: its settings asked again.
    const std::string READ_SETTINGS = "T10070001800F0";  // a read of parameters from the power box
    size_t asked = 0;
    const std::string sent = s.line->received().substr(before);
    for (size_t at = sent.find(READ_SETTINGS); at != std::string::npos; at = sent.find(READ_SETTINGS, at + 1)) ++asked;
    EXPECT_GT(asked, 10u) << "Read All asked the box for its settings";
    pageShowsDevice("the Read All clicked");
}

INSTANTIATE_TEST_SUITE_P(Virtual, IdentificationAnswers,
                         ::testing::Values(Kind_Case{"BusOpened", false}, Kind_Case{"BusOpenedAgainAfterClosingMidReadAll", true}),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vrx::testing
