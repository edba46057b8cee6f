// The serial port on a noisy, damaging or slow line, through the user's path on
// virtual time: what reached the device, and how long the work took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

devsim::LineFault Fault_Of(devsim::LineFault::Kind k, uint32_t ppm, uint32_t a = 0) {
    devsim::LineFault f{k};
    f.ppm = ppm;
    f.a = a;
    return f;
}
// From now on, for `forMs` (0: for good).
devsim::LineFault From_Now_On(devsim::LineFault f, const SerialWorld& s, uint64_t forMs = 0) {
    f.fromUs = s.nowMs() * 1000;
    if (forMs > 0) f.toUs = f.fromUs + forMs * 1000;
    return f;
}

// The power box's settings reads on the line since byte `from`: each read's
// first address and count.
std::vector<std::pair<uint32_t, uint32_t>> Reads_On_Line(const SerialWorld& s, size_t from) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    For_Frames_On_Serial_Line(s.line->received().substr(from), [&](const TrameCAN& f) {
        if (f.DLC == 8 && f.Data[0] == 0 && f.Data[1] == 0xF0)
            out.emplace_back(uint32_t(f.Data[2]) << 8 | f.Data[3], uint32_t(f.Data[4]) << 8 | f.Data[5]);
    });
    return out;
}

struct Transfer_Run {
    bool ended = false;
    uint64_t ms = 0;          // from the click to the end, virtual
    size_t from = 0;          // the line's bytes before the click
    size_t cellsAsked = 0;    // cells the reads on the line asked for
    std::vector<std::pair<uint32_t, uint32_t>> reads;
};

// Read All (or Write All) clicked after the device's settings changed behind
// the page; waits for its end.
Transfer_Run Transfer(SerialWorld& s, bool writeAll, uint64_t limitMs = 600000) {
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i)
        s.krm->setParam(i, uint8_t(s.krm->param(i) ^ (writeAll ? 0x11 : 0x5A)));
    Transfer_Run r;
    const size_t before = s.line->received().size();
    r.from = before;
    const uint64_t t0 = s.nowMs();
    (writeAll ? s.tb().WriteAll_ : s.tb().ReadAll_).userClick();
    if (!s.until(60000, [&] { return s.readWriteRunning(); }, 1)) return r;
    r.ended = s.until(limitMs, [&] { return !s.readWriteRunning(); }, 5);
    r.ms = s.nowMs() - t0;
    r.reads = Reads_On_Line(s, before);
    for (const auto& [first, count] : r.reads) r.cellsAsked += count;
    return r;
}

SerialCanusbPort& Port(SerialWorld& s) { return dynamic_cast<SerialCanusbPort&>(s.V().Can.Lawicel.port()); }

// The clean line's time for a Read All and a Write All of the power box.
const Transfer_Run& Clean(bool writeAll) {
    static std::unique_ptr<Transfer_Run> runs[2];
    std::unique_ptr<Transfer_Run>& r = runs[writeAll];
    if (!r) {
        SerialWorld s;
        EXPECT_TRUE(s.meet()) << s.errors();
        r = std::make_unique<Transfer_Run>(Transfer(s, writeAll));
    }
    return *r;
}

// ---- Noise run into the front of the device's answers

// Noise runs into the front of a share of the lines the adapter sends (the
// device's answers among them): an answer with noise in front is still that
// answer. Read All and Write All end right in a time near the clean line's,
// nothing asked again beyond what the noise cost, and the run never says the
// adapter silent (it answered every frame).
struct RunInto_Case {
    const char* name;
    bool writeAll;
    uint32_t ppm;
    uint64_t times;  // the bound: this many times the clean time, and 3 s
};
class RunIntoNoise : public ::testing::TestWithParam<RunInto_Case> {};

TEST_P(RunIntoNoise, TransfersEndRightNearTheCleanTime) {
    const RunInto_Case& c = GetParam();
    const Transfer_Run& clean = Clean(c.writeAll);
    ASSERT_TRUE(clean.ended);
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(From_Now_On(Fault_Of(devsim::LineFault::RunInto, c.ppm), s), 5));
    std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
    const Transfer_Run r = Transfer(s, c.writeAll);
    ASSERT_TRUE(r.ended) << s.errors();
    const std::string errors = s.errors();
    EXPECT_EQ(errors.find(" stopped"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("no answer from the CAN adapter"), std::string::npos) << errors;
    if (c.writeAll) {
        const auto sent = Writes_On_Serial_Line(s.line->received().substr(r.from));
        ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";
        size_t wrong = 0;
        for (const auto& [address, value] : sent)
            if ((address >> 16) == 0xF0) wrong += s.krm->param(address & 0xFFFF) != page[address & 0xFFFF];
        EXPECT_EQ(wrong, 0u) << "the device holds the page written";
    } else {
        const auto [cells, differ] = s.cellsDiffer();
        EXPECT_GT(cells, 900u);
        EXPECT_EQ(differ, 0u);
        EXPECT_LE(r.cellsAsked, clean.cellsAsked + clean.cellsAsked / 2) << "cells asked again beyond the noise's cost";
    }
    // Near the clean time: a lost answer costs a resend gap, not the stall of a lost frame.
    EXPECT_LE(r.ms, c.times * clean.ms + 3000) << "clean " << clean.ms << " ms";
    std::printf("%s: %llu ms (clean %llu ms), %zu cells asked (clean %zu)\n", c.name, (unsigned long long)r.ms,
                (unsigned long long)clean.ms, r.cellsAsked, clean.cellsAsked);
}

INSTANTIATE_TEST_SUITE_P(Virtual, RunIntoNoise,
                         ::testing::Values(RunInto_Case{"ReadAllTenPercent", false, 100000, 2},
                                           RunInto_Case{"ReadAllThirtyPercent", false, 300000, 2},
                                           // Every marker's reply run into too: each window unsure,
                                           // its frames sent again at the resend gap.
                                           RunInto_Case{"WriteAllEveryLine", true, 1000000, 6}),
                         [](const ::testing::TestParamInfo<RunInto_Case>& i) { return std::string(i.param.name); });

// ---- A flood of binary bytes

// Random binary bytes (NUL, BEL, CR, "z", 0x80..0xFF) flood the line at 3 MB/s,
// far faster than reads of 4095 bytes (what a tty hands out at most) one a look
// take them, for 30 s after a Read All: the toolbox's keep-alive goes on reaching the device
// all along, nothing is said late, and the flood is counted as noise.
TEST(BinaryFlood, StallsNoKeepAlive) {
    SerialWorld s;
    s.line->setReadLimit(4095);
    ASSERT_TRUE(s.meet()) << s.errors();
    std::vector<uint64_t> reads;  // when a read of the box's reached the bus
    std::shared_ptr<VirtualBus::Node> tap = s.line->bus().attachNode([&](const TrameCAN& f) {
        if (f.DLC == 8 && f.Data[0] == 0 && (f.ID >> 24) == 0x10) reads.push_back(s.nowMs());
    });
    const uint64_t damage = Port(s).damageCount();
    const uint64_t t0 = s.nowMs();
    s.line->setFaults(One_Fault(From_Now_On(Fault_Of(devsim::LineFault::Flood, 0, 3000000), s, 30000), 3));
    s.W().run(31000);
    ASSERT_GT(reads.size(), 10u);
    uint64_t gap = reads.front() - t0;
    for (size_t i = 1; i < reads.size(); ++i) gap = std::max(gap, reads[i] - reads[i - 1]);
    gap = std::max(gap, t0 + 31000 - reads.back());
    EXPECT_LE(gap, 2000u) << "the keep-alive stalled";
    EXPECT_GT(Port(s).damageCount(), damage + 1000) << "the flood is noise on the line";
    EXPECT_EQ(s.errors().find(" late"), std::string::npos) << s.errors();
    EXPECT_TRUE(s.P().BusOpen);
}

// ---- A silent device on a noisy line

// 400 lines of noise with BELs a second come before the click and on; the
// device then answers nothing. Read All stops naming the device, or the noise
// that left none of the adapter's replies sure (lone BELs of the noise among
// them may have been refusals), never the adapter's silence: it answered
// every frame.
TEST(NoisyLine, ASilentDeviceIsNotSaidTheAdaptersSilence) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(From_Now_On(Fault_Of(devsim::LineFault::BellNoise, 0, 400), s), 7));
    s.W().run(3000);
    s.krm->silence();
    const uint64_t reached = s.krm->requestTotal();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(120000, [&] { return !s.readWriteRunning(); })) << s.errors();
    EXPECT_GT(s.krm->requestTotal(), reached) << "the reads reached the device";
    const std::string errors = s.errors();
    const bool device = errors.find("Read All stopped: no answer from the device for 30 s") != std::string::npos;
    const bool noise = errors.find("Read All stopped: no sure reply from the CAN adapter") != std::string::npos &&
                       errors.find("noise on its serial line") != std::string::npos;
    EXPECT_TRUE(device || noise) << errors;
    EXPECT_EQ(errors.find("no answer from the CAN adapter"), std::string::npos) << errors;
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text),
              device ? "Read All failed: no answer from the device" : "Read All failed: noise on the CAN adapter's line");
}

// An upgrade clicked for a device that answers nothing, under noise on from
// before the click: the wait for its boot loader stops naming the noise that
// left the boot probe's replies unsure, or the device, never the adapter's
// silence: the adapter answered every frame and marker.
TEST(NoisyLine, AnUpgradeToASilentDeviceIsNotSaidTheAdaptersSilence) {
    struct Case {
        const char* name;
        uint64_t seed;
        std::vector<devsim::LineFault> faults;
    };
    const Case cases[] = {
        {"noise lines and damaged replies", 1,
         {Fault_Of(devsim::LineFault::NoiseLines, 0, 400), Fault_Of(devsim::LineFault::Corrupt, 150000)}},
        {"noise made like a marker's reply", 1, {Fault_Of(devsim::LineFault::MarkerNoise, 0, 100)}},
        {"a flood of binary bytes", 2, {Fault_Of(devsim::LineFault::Flood, 0, 900000)}},
        {"noise with BELs", 4, {Fault_Of(devsim::LineFault::BellNoise, 0, 200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        s.openFirmware(0x2000);
        devsim::LineFaultSchedule f;
        f.seed = c.seed;
        for (const devsim::LineFault& one : c.faults) f.faults.push_back(From_Now_On(one, s));
        s.line->setFaults(f);
        s.W().run(3000);
        s.krm->silence();
        const uint64_t reached = s.krm->requestTotal();
        s.V().ProtCAN_VRX.LoadDevice.userClick();
        ASSERT_TRUE(s.until(600000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
        EXPECT_GT(s.krm->requestTotal(), reached) << "the boot probe reached the device";
        EXPECT_FALSE(s.krm->bootMode());
        const std::string errors = s.errors();
        EXPECT_NE(errors.find("Upgrade stopped: no sure reply from the CAN adapter"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("no answer from the CAN adapter"), std::string::npos) << errors;
    }
}

// The bus opened among 100 stray replies a second, replies 100 ms late: no
// reply of the set-up is sure, and the set-up fails saying the noise, also
// where its time ran out while its last question's answer was on its way,
// never that the adapter did not answer.
TEST(NoisyLine, ASetUpAmongStrayRepliesFailsNamingTheNoise) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SerialWorld s;
        devsim::LineFaultSchedule f;
        f.seed = seed;
        f.faults = {Fault_Of(devsim::LineFault::StrayReplies, 0, 100), Late_By(100)};
        s.line->setFaults(f);
        if (s.openBus()) continue;
        const std::string errors = s.errors();
        EXPECT_NE(errors.find("set-up failed"), std::string::npos) << errors;
        EXPECT_NE(errors.find("noise on its serial line"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("no answer from the adapter"), std::string::npos) << errors;
    }
}

// The bus opened while the line adds stray replies ("z", "Z" and BEL lines, a
// hundred a second), the answers to "S8" lost twice and a BEL in their place:
// a BEL among stray replies is no sure refusal, "S8" is asked again, and the
// bus opens with the adapter's channel open at the rate asked.
TEST(NoisyLine, ABellAmongStrayRepliesIsNoSureRefusal) {
    SerialWorld s;
    devsim::LineFaultSchedule f;
    f.seed = 1;
    f.faults = {Fault_Of(devsim::LineFault::StrayReplies, 0, 100)};
    s.line->setFaults(f);
    auto bells = std::make_shared<int>(0);
    s.line->engine().replyOverride = [bells](std::string_view cmd) -> std::optional<std::string> {
        if (cmd != "S8" || *bells >= 2) return std::nullopt;
        ++*bells;
        return std::string(1, canusb_ascii::BEL);
    };
    ASSERT_TRUE(s.openBus()) << s.errors();
    EXPECT_EQ(*bells, 2);
    EXPECT_TRUE(s.line->engine().channelOpen());
    EXPECT_EQ(s.line->engine().bitrateIndex(), 8);
}

// Stray replies 100 a second, and the markers' replies of the bit rate's
// askings lost two in a row of each four (one of each kind): no reply of a
// marker taken for lost is held back for it (the channel is closed while the
// port opens, so no frame of the bus can say the adapter was not holding
// them), and the next asking's own markers' replies answer it. The set-up
// goes on to open the channel at the bit rate asked.
TEST(NoisyLine, MarkersRepliesLostAmongStrayRepliesLeaveTheBitRateAnswerable) {
    SerialWorld s;
    devsim::LineFaultSchedule f;
    f.seed = 1;
    f.faults = {Fault_Of(devsim::LineFault::StrayReplies, 0, 100)};
    s.line->setFaults(f);
    auto last = std::make_shared<std::string>();
    auto markers = std::make_shared<int>(0);
    auto dropped = std::make_shared<int>(0);
    s.line->engine().replyOverride = [last, markers, dropped](std::string_view cmd) -> std::optional<std::string> {
        const bool ofRate = *last == "S8" && (cmd == "V" || cmd == "N");
        *last = std::string(cmd);
        if (!ofRate || (*markers)++ % 4 >= 2) return std::nullopt;
        ++*dropped;
        return std::string();
    };
    ASSERT_TRUE(s.openBus()) << s.errors();
    EXPECT_EQ(*dropped, 2);
    EXPECT_TRUE(s.line->engine().channelOpen());
    EXPECT_EQ(s.line->engine().bitrateIndex(), 8);
    const auto& cmds = s.line->engine().commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "S8"), 3);
}

// 400 lines of noise a second made like a marker's reply, replies a second and
// more late, and runs of refusals: each window is closed by such a line before
// its refusals come. The device answers every read that reaches it; the Read
// All ends, or stops naming the adapter's line, never the device's silence.
TEST(NoisyLine, RefusalsComingAfterNoiseLikeTheirMarkersReplyAreNoSilenceOfTheDevice) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    devsim::LineFaultSchedule f;
    f.seed = 9;
    devsim::LineFault late = From_Now_On(Fault_Of(devsim::LineFault::Delay, 0, 1000), s);
    late.b = 700;
    devsim::LineFault refuse = From_Now_On(Fault_Of(devsim::LineFault::Refuse, 150000), s);
    refuse.b = 80;
    f.faults = {From_Now_On(Fault_Of(devsim::LineFault::MarkerNoise, 0, 400), s), late, refuse};
    s.line->setFaults(f);
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(300000, [&] { return !s.readWriteRunning(); })) << s.errors();
    const std::string errors = s.errors();
    EXPECT_EQ(errors.find("from the device"), std::string::npos) << errors;
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text).find("no answer from the device"), std::string::npos)
        << std::string(s.tb().WorkInProgress_.Text);
}

// A Write All of one value typed on the page, on a line whose noise leaves
// every frame's fate unknown (its replies unsure), to a device that keeps a bit
// of that cell clear: the device answers each copy with the value it holds,
// often before the copy's fate is known. That value is the device's word: the
// run ends failed naming it, never that the device did not answer.
TEST(NoisyLine, AValueTheDeviceHoldsOtherwiseIsItsWord) {
    for (const devsim::LineFault::Kind kind : {devsim::LineFault::BellNoise, devsim::LineFault::MarkerNoise}) {
        SCOPED_TRACE(kind == devsim::LineFault::BellNoise ? "noise with BELs" : "noise like a marker's reply");
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        s.V().AutoSend = false;  // the edit waits for Write All
        constexpr size_t CELL = 0xB2;  // output 4's inhibition time, in 10 ms
        s.krm->setParam(CELL, 20);
        s.krm->keepBitsClear(0xF00000 + CELL, 0x02);
        std::vector<uint8_t> before(devsim::SimDevice::PARAMS);
        for (size_t i = 0; i < before.size(); ++i) before[i] = s.krm->param(i);
        ui::TextBox& box = s.page().TextPWB_Inhibition(4);
        box.userType("870");  // 87, held as 85
        box.userKeyPress(13);
        s.line->setFaults(One_Fault(From_Now_On(Fault_Of(kind, 0, 100), s), 11));
        s.tb().WriteAll_.userClick();
        ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
        ASSERT_TRUE(s.until(120000, [&] { return !s.readWriteRunning(); })) << s.errors();
        const std::string errors = s.errors();
        EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text),
                  "Write All failed: the device holds another value at HF000B2: written 87, the device holds 85")
            << errors;
        EXPECT_EQ(errors.find("no answer from the device"), std::string::npos) << errors;
        EXPECT_EQ(s.krm->param(CELL), 85);
        std::string changed;
        for (size_t i = 0; i < before.size(); ++i)
            if (i != CELL && s.krm->param(i) != before[i]) changed += " " + std::to_string(i);
        EXPECT_EQ(changed, "") << "cells nobody edited changed";
    }
}

// ---- Damaged answers

// The answer of one cell comes with a digit of its data damaged (its checksum
// wrong): only that cell is read again, once the block's answers stopped for
// the resend gap (not the 2 s of silence), and the image holds the device's value.
TEST(DamagedAnswer, OneInAReadAllIsReadAgainAlone) {
    const Transfer_Run& clean = Clean(false);
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    constexpr uint32_t CELL = 0x123;
    auto damaged = std::make_shared<int>(0);
    s.line->damageIf = [damaged](std::string_view line) {
        const auto f = canusb_ascii::decodeFrame(line);
        if (!f || *damaged > 0 || (f->ID >> 24) != 0x18 || f->Data[0] != 0 || f->Data[1] != 0xF0 ||
            (uint32_t(f->Data[2]) << 8 | f->Data[3]) != CELL)
            return false;
        ++*damaged;
        return true;
    };
    const Transfer_Run r = Transfer(s, false);
    ASSERT_TRUE(r.ended) << s.errors();
    ASSERT_EQ(*damaged, 1);
    size_t asked = 0;
    for (const auto& [first, count] : r.reads) asked += first <= CELL && CELL < first + count;
    EXPECT_EQ(asked, 2u) << "the damaged cell read again";
    EXPECT_LE(r.cellsAsked, clean.cellsAsked + 1 + 4) << "only that cell read again (keep-alive reads aside)";
    EXPECT_LE(r.ms, clean.ms + 1000) << "read again at the resend gap; clean " << clean.ms << " ms";
    const auto [cells, differ] = s.cellsDiffer();
    EXPECT_GT(cells, 900u);
    EXPECT_EQ(differ, 0u);
}

// Every answer damaged: Read All stops saying the answers came damaged, never
// that the device did not answer.
TEST(DamagedAnswer, EveryOneDamagedIsSaidSo) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(From_Now_On(Fault_Of(devsim::LineFault::CorruptFrames, 1000000), s), 3));
    const Transfer_Run r = Transfer(s, false, 120000);
    ASSERT_TRUE(r.ended) << s.errors();
    const std::string errors = s.errors();
    EXPECT_NE(errors.find("Read All stopped: no whole answer from the device for 30 s"), std::string::npos) << errors;
    EXPECT_NE(errors.find("its answers came damaged"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("no answer from the"), std::string::npos) << errors;
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Read All failed: device's answers damaged");
}

// ---- A slow adapter

// Every reply 1.9 s late from the bus opening on: no frame is given up for its
// reply's time-out (the line's time carrying the answers in front of a marker's
// reply is not the adapter's delay), and the adapter is never said beyond the
// longest reply time-out; the Read All of the selection and a 4 KB upgrade end right.
TEST(LateAdapter, NineteenHundredMsLateGivesUpNoFrame) {
    SerialWorld s;
    s.line->setFaults(One_Fault(Late_By(1900)));
    ASSERT_TRUE(s.meet(120000)) << s.errors();
    const std::vector<uint8_t> code = s.openFirmware(0x2000);
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.until(600000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    EXPECT_NE(s.upgradeLog().find("- Process Terminated."), std::string::npos) << s.upgradeLog() << s.errors();
    EXPECT_EQ(s.codeDiffers(code), 0u);
    EXPECT_EQ(Port(s).timedOut(), 0u) << "frames given up for their replies' time-out";
    EXPECT_EQ(s.errors().find("beyond 2000 ms"), std::string::npos) << s.errors();
    EXPECT_EQ(s.upgradeLog().find("beyond 2000 ms"), std::string::npos) << s.upgradeLog();
}

// Every reply 2.5 s late: the bus opening fails (its first questions' set-up
// time is 2 s), saying the adapter answers late, never a dead adapter's silence.
TEST(LateAdapter, LaterThanItsSetUpTimeIsSaidLate) {
    SerialWorld s;
    s.line->setFaults(One_Fault(Late_By(2500)));
    EXPECT_FALSE(s.openBus());
    const std::string said = std::string(s.tb().lblStatus.ToolTipText) + " / " + s.errors();
    EXPECT_NE(said.find("the adapter answers 2"), std::string::npos) << said;
    EXPECT_NE(said.find(" ms late: no answer to V within its set-up time (2000 ms)"), std::string::npos) << said;
    EXPECT_EQ(said.find("no answer from the adapter"), std::string::npos) << said;
    EXPECT_FALSE(s.line->engine().channelOpen()) << "no channel left open";
}

// The adapter turning 4.5 s late as the bit rate is first asked, after its
// markers answered on time: nothing comes within the set-up time, and the
// bit rate's answers come just after it. The failure says the adapter answers
// late, never a silence it did not keep; no channel is left open.
TEST(LateAdapter, TurningLateAtTheBitRateIsSaidLate) {
    uint64_t askedAt = 0, openedAt = 0;
    {
        SerialWorld clean;
        openedAt = clean.nowMs();
        auto at = std::make_shared<uint64_t>(0);
        SerialWorld* w = &clean;
        clean.line->engine().replyOverride = [at, w](std::string_view cmd) -> std::optional<std::string> {
            if (cmd == "S8" && *at == 0) *at = w->nowMs();
            return std::nullopt;
        };
        ASSERT_TRUE(clean.openBus()) << clean.errors();
        ASSERT_GT(*at, 0u);
        askedAt = *at - openedAt;
    }
    SerialWorld s;
    devsim::LineFault late = Fault_Of(devsim::LineFault::Delay, 0, 4500);
    late.fromUs = (s.nowMs() + askedAt) * 1000;
    late.toUs = late.fromUs + 100'000;
    devsim::LineFaultSchedule f;
    f.seed = 1;
    f.faults = {late};
    s.line->setFaults(f);
    EXPECT_FALSE(s.openBus());
    const std::string said = std::string(s.tb().lblStatus.ToolTipText) + " / " + s.errors();
    EXPECT_NE(said.find(" ms late: no answer to S8 within its set-up time"), std::string::npos) << said;
    EXPECT_EQ(said.find("no answer from the adapter"), std::string::npos) << said;
    const auto& cmds = s.line->engine().commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "S8"), cmds.end());
    EXPECT_FALSE(s.line->engine().channelOpen()) << "no channel left open";
}

// Every reply 848 ms late and the markers' replies lost as a lossy line loses
// them at the bus opening: two of the first round's serial numbers, a whole
// round's but two versions, then the bit rate's marker's reply. The markers
// are asked three rounds, the bit rate waits out its lost marker's reply, and
// there is still room for "O" and its answer: the channel opens.
TEST(LateAdapter, LossyLineLateBy848MsOpensTheChannel) {
    SerialWorld s;
    s.line->setFaults(One_Fault(Late_By(848)));
    // The n-th "V" and "N" the adapter gets (from 1) whose replies are lost.
    const std::vector<int> lostV{5, 10}, lostN{2, 3, 4, 5, 6};
    auto v = std::make_shared<int>(0), n = std::make_shared<int>(0);
    s.line->engine().replyOverride = [=](std::string_view cmd) -> std::optional<std::string> {
        auto lost = [](const std::vector<int>& which, int k) { return std::count(which.begin(), which.end(), k) > 0; };
        if (cmd == "V" && lost(lostV, ++*v)) return std::string();
        if (cmd == "N" && lost(lostN, ++*n)) return std::string();
        return std::nullopt;
    };
    const bool opened = s.openBus();
    const std::string said = std::string(s.tb().lblStatus.ToolTipText) + " / " + s.errors();
    ASSERT_TRUE(opened) << said;
    EXPECT_GE(*v, 10) << "the markers asked three rounds, the bit rate's marker a \"V\"";
    std::vector<std::string> setUp;
    for (const std::string& c : s.line->engine().commands())
        if (c == "C" || c == "S8" || c == "O") setUp.push_back(c);
    ASSERT_GE(setUp.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(setUp.begin(), setUp.begin() + 3), (std::vector<std::string>{"C", "S8", "O"}));
    EXPECT_TRUE(s.line->engine().channelOpen()) << said;
}

}  // namespace
}  // namespace vrx::testing
