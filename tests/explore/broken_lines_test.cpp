// Line faults that break the adapter's lines (a lost or added CR, malformed
// frame lines, a line without an end, floods of binary bytes, noise as thick
// in a transfer's bursts as outside, noise already there at the click), a
// write the adapter's full buffer holds up, an adapter pulled and plugged
// back, and one back from a hang with its channel closed: through the user's
// path, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "Explorer.h"
#include "SerialWorld.h"

namespace vrx::testing {
namespace {

devsim::LineFault Fault(devsim::LineFault::Kind kind, uint32_t ppm = 0, uint32_t a = 0, bool thick = false) {
    devsim::LineFault f{kind};
    f.ppm = ppm;
    f.a = a;
    f.thick = thick;
    return f;
}

// The device's settings changed behind the page, so that a Read All must bring each.
void Change_Behind_The_Page(SerialWorld& s) {
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x5A));
}

// How often the error log says `what` (its lines may go on its top).
size_t Said(SerialWorld& s, const std::string& what) {
    const std::string log = s.errors();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

bool Traced(const SerialWorld& s, const std::string& what) {
    for (const std::string& t : s.line->trace())
        if (t.find(what) != std::string::npos) return true;
    return false;
}

struct Broken_Case {
    const char* name;
    devsim::LineFault fault;
    uint64_t fromMs;   // after the click (negative: before it, as `beforeMs`)
    uint64_t beforeMs; // the fault already on the line this long before the click
    uint64_t forMs;
    const char* trace;  // what the line's trace shows of it (empty: the port saw noise)
};

// The line's damage costs the Read All time, never a byte: it ends done with
// every cell as the device holds it.
class BrokenLines : public ::testing::TestWithParam<Broken_Case> {};
TEST_P(BrokenLines, ReadAllReadsEveryCellRight) {
    const Broken_Case& c = GetParam();
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    Change_Behind_The_Page(s);
    const size_t stopsBefore = Said(s, " stopped");
    const uint64_t damageBefore = s.V().Can.Lawicel.port().damageCount();
    devsim::LineFault f = c.fault;
    f.fromUs = (s.nowMs() + c.fromMs) * 1000;
    f.toUs = f.fromUs + (c.beforeMs + c.forMs) * 1000;
    s.line->setFaults(One_Fault(f, 7));
    if (c.beforeMs) s.until(c.beforeMs, [] { return false; });
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(120000, [&] { return s.ready(); })) << s.errors();
    if (*c.trace)
        EXPECT_TRUE(Traced(s, c.trace)) << "the fault never acted";
    else
        EXPECT_GT(s.V().Can.Lawicel.port().damageCount(), damageBefore) << "the fault never acted";
    const auto [cells, differ] = s.cellsDiffer();
    EXPECT_GT(cells, 900u);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(Said(s, " stopped"), stopsBefore) << s.errors();
}
inline std::string Broken_Name(const ::testing::TestParamInfo<Broken_Case>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(
    Virtual, BrokenLines,
    ::testing::Values(Broken_Case{"CrsLostOrAdded", Fault(devsim::LineFault::BrokenCr, 100000), 0, 0, 20000, "CR"},
                      Broken_Case{"MalformedFrameLines", Fault(devsim::LineFault::MalformedFrames, 200000), 0, 0,
                                  20000, ""},
                      Broken_Case{"ALineWithoutAnEnd", Fault(devsim::LineFault::LongLine, 0, 200), 300, 0, 1,
                                  "without an end"},
                      Broken_Case{"AFloodOfBinaryBytes", Fault(devsim::LineFault::Flood, 0, 400000), 200, 0, 3000, ""},
                      Broken_Case{"NoiseAsThickInBurstsAsOutside", Fault(devsim::LineFault::NoiseLines, 0, 300, true), 0,
                                  0, 20000, ""},
                      Broken_Case{"NoiseBegunBeforeTheClick", Fault(devsim::LineFault::BellNoise, 0, 300, true), 0, 2000,
                                  20000, ""},
                      Broken_Case{"AWriteHeldByTheAdaptersFullBuffer", Fault(devsim::LineFault::WriteStall), 200, 0, 150,
                                  "for the adapter's buffer"}),
    Broken_Name);

// A write the adapter's full buffer holds up blocks the window, and the
// upgrade's timer ticks late meanwhile: the stall limit is time, not ticks.
// The device's answers lost from the middle of the boot code (and of the
// code) among noise, lost marker replies and a buffer full for 20 s, the run
// stops 30 s after the device's last answer, not 35 s or more.
TEST(AWriteHeldUp, TheStallLimitIsTimeNotTicks) {
    for (const bool boot : {true, false}) {
        SCOPED_TRACE(boot ? "boot update" : "upgrade");
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        const std::filesystem::path hex =
            std::filesystem::temp_directory_path() / ("vrx_held_" + std::to_string(::getpid()) + ".hex");
        std::ofstream(hex) << (boot ? devsim::Firmware_Hex_With_Boot(*s.krm) : devsim::Firmware_Hex(*s.krm, 0x1400));
        s.world->files.push(hex.string());
        s.V().MDIForm1.OpenFirmware.userClick();
        std::filesystem::remove(hex);
        ui::CommandButton& load = boot ? s.V().ProtCAN_VRX.LoadBoot : s.V().ProtCAN_VRX.LoadDevice;
        ASSERT_TRUE(load.Enabled) << s.upgradeLog();
        load.userClick();
        const uint64_t before = s.P().Progress_Count;
        ASSERT_TRUE(s.until(60000, [&] { return s.P().Progress_Count > before + 40; }, 1)) << s.upgradeLog();
        devsim::LineFaultSchedule faults;
        faults.seed = 5;
        devsim::LineFault lost = Fault(devsim::LineFault::DropFrames, 1000000);
        lost.fromUs = s.nowMs() * 1000;
        faults.faults.push_back(lost);
        devsim::LineFault held = Fault(devsim::LineFault::WriteStall);
        held.fromUs = lost.fromUs + 7'000'000;
        held.toUs = held.fromUs + 20'000'000;
        faults.faults.push_back(held);
        for (auto [kind, ppm, a] : {std::tuple{devsim::LineFault::NoiseLines, 0u, 100u},
                                    std::tuple{devsim::LineFault::MarkerNoise, 0u, 5u},
                                    std::tuple{devsim::LineFault::DropMarkerReply, 150000u, 0u}}) {
            devsim::LineFault n = Fault(kind, ppm, a);
            n.fromUs = lost.fromUs;
            faults.faults.push_back(n);
        }
        s.line->setFaults(faults);
        uint64_t lastProgressMs = s.nowMs();
        uint64_t seen = s.P().Progress_Count;
        ASSERT_TRUE(s.until(120000, [&] {
            if (s.P().Progress_Count != seen) seen = s.P().Progress_Count, lastProgressMs = s.nowMs();
            return !s.V().Upgrade.Running();
        })) << s.upgradeLog();
        EXPECT_TRUE(Traced(s, "a write stalled")) << "no write was held up";
        EXPECT_LE(s.nowMs() - lastProgressMs, s.P().Stall_Limit_Ms + 1000u) << s.errors();
        EXPECT_EQ(Said(s, std::string(boot ? "Boot update" : "Upgrade") + " stopped: "), 1u) << s.errors();
    }
}

// Frame lines whose length digit or data the line made malformed: none is
// taken for the device's answer (a frame line four digits long reads as one
// with a time stamp, which this adapter does not send), so no word of the
// device is made up; Write All and an upgrade end done, right.
TEST(MalformedFrameLines, AreNoAnswerOfTheDevice) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const std::vector<uint8_t> code = s.openFirmware(0x1400);
    Form_KRM& page = s.page();
    const size_t cell = 0x92;
    const uint8_t want = uint8_t((s.krm->param(cell) + 7) % 250);
    page.TextPWB_Inhibition(0).userType(std::to_string(int(want) * 10));
    page.TextPWB_Inhibition(0).userKeyPress(13);
    devsim::LineFault f = Fault(devsim::LineFault::MalformedFrames, 300000);
    f.fromUs = s.nowMs() * 1000;
    s.line->setFaults(One_Fault(f, 11));
    const size_t wordsBefore = Said(s, "Unknow error code"), stopsBefore = Said(s, " stopped");
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(120000, [&] { return s.ready(); })) << s.errors();
    EXPECT_EQ(s.krm->param(cell), want);
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.until(300000, [&] { return !s.V().Upgrade.Running(); })) << s.errors();
    EXPECT_EQ(s.codeDiffers(code), 0u);
    EXPECT_TRUE(Traced(s, "malformed")) << "the fault never acted";
    EXPECT_EQ(Said(s, "Unknow error code"), wordsBefore) << s.errors();
    EXPECT_EQ(Said(s, " stopped"), stopsBefore) << s.errors();
}

// The adapter's buffer full for seconds from the click: the lone markers
// the port writes meanwhile are never taken whole, so no reply can be theirs.
// Once the buffer drains, the replies to the markers written then are no
// reply to those answered seconds late: nothing says the adapter answers late,
// and the Read All ends done, every cell right.
TEST(AdaptersFullBuffer, ItsMarkersNeverTakenAreNoReplyAnsweredLate) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    Change_Behind_The_Page(s);
    // The line silent meanwhile (the device's frames lost): nothing read tells
    // the port that the adapter went on answering.
    devsim::LineFaultSchedule faults;
    faults.seed = 3;
    for (const auto kind : {devsim::LineFault::WriteStall, devsim::LineFault::DropFrames}) {
        devsim::LineFault f = Fault(kind, 1000000);
        f.fromUs = s.nowMs() * 1000;
        f.toUs = f.fromUs + 12'000'000;
        faults.faults.push_back(f);
    }
    s.line->setFaults(faults);
    const size_t lateBefore = Said(s, " late, beyond "), stopsBefore = Said(s, " stopped");
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(120000, [&] { return s.ready(); })) << s.errors();
    EXPECT_TRUE(Traced(s, "a write stalled: 2 bytes not taken")) << "no lone marker was held up";
    EXPECT_EQ(Said(s, " late, beyond "), lateBefore) << s.errors();
    EXPECT_EQ(Said(s, " stopped"), stopsBefore) << s.errors();
    EXPECT_EQ(s.cellsDiffer().second, 0u);
}

// A pulled adapter comes back powered down: the Read All under way stops
// saying the adapter was lost, the bus closes, and once it is plugged back
// the bus opens again and a Read All reads every cell right.
TEST(AdapterPluggedBack, TheBusOpensAgainAndReadAllReadsRight) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    devsim::LineFault pull{devsim::LineFault::Pull};
    pull.fromUs = (s.nowMs() + 500) * 1000;
    pull.toUs = pull.fromUs + 3'000'000;
    s.line->setFaults(One_Fault(pull, 7));
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return !s.P().BusOpen && !s.readWriteRunning(); })) << s.errors();
    EXPECT_NE(s.errors().find("Read All stopped: CAN adapter lost"), std::string::npos) << s.errors();
    EXPECT_FALSE(s.line->engine().channelOpen()) << "the adapter came back powered down";
    // Plugged back; the technician opens the bus again a while later.
    s.until(40000, [] { return false; });
    Change_Behind_The_Page(s);
    const size_t stopsBefore = Said(s, " stopped");
    s.W().awaitSetUp();
    ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText);
    ASSERT_TRUE(s.until(45000, [&] { return s.ready(); })) << s.errors();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(60000, [&] { return s.ready(); })) << s.errors();
    s.until(35000, [] { return false; });  // nothing of the run cut by the pull is said later
    EXPECT_EQ(Said(s, " stopped"), stopsBefore) << s.errors();
    EXPECT_EQ(s.cellsDiffer().second, 0u);
}

// Pulled out and plugged back within a few milliseconds while the program
// read nothing (the line quiet, received on arrival and polled alike): the
// tty the program held went with the adapter, as a real one does, so the
// program finds the adapter lost at its next look and says so, never leaving
// the bus open on an adapter that came back powered down, refusing every
// frame; the bus opened again reads every cell right.
TEST(AdapterPluggedBack, AShortPullLeavesTheTtyHeldGone) {
    for (const bool arrivals : {true, false}) {
        SCOPED_TRACE(arrivals ? "received on arrival" : "polled");
        SerialWorld s(std::chrono::milliseconds(250), arrivals);
        ASSERT_TRUE(s.meet()) << s.errors();
        devsim::LineFault pull{devsim::LineFault::Pull};
        pull.fromUs = (s.nowMs() + 500) * 1000 + 300;
        pull.toUs = pull.fromUs + 2'000;
        s.line->setFaults(One_Fault(pull, 7));
        ASSERT_TRUE(s.until(10000, [&] { return !s.P().BusOpen; })) << s.errors();
        EXPECT_TRUE(Traced(s, "adapter pulled out"));
        EXPECT_NE(s.errors().find("CAN adapter lost"), std::string::npos) << s.errors();
        EXPECT_EQ(s.errors().find("refusing"), std::string::npos) << s.errors();
        Change_Behind_The_Page(s);
        s.W().awaitSetUp();
        ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText);
        ASSERT_TRUE(s.until(45000, [&] { return s.ready(); })) << s.errors();
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
        ASSERT_TRUE(s.until(60000, [&] { return s.ready(); })) << s.errors();
        EXPECT_EQ(s.errors().find("Read All stopped"), std::string::npos) << s.errors();
        const auto [cells, differ] = s.cellsDiffer();
        EXPECT_GT(cells, 0u);
        EXPECT_EQ(differ, 0u);
    }
}

// Back from a hang with its channel closed, the adapter answers commands and
// refuses every frame: before it gives a frame up refused, the port asks the
// adapter for its channel's status, finds it closed and opens it again. The
// Read All goes on and reads every cell right, without a stop; closed and
// opened again by the technician, the bus reads every cell right as well.
TEST(AdapterBackClosed, TheChannelOpensAgainAndTheReadAllReadsEveryCellRight) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    Change_Behind_The_Page(s);
    devsim::LineFault hang{devsim::LineFault::HangClosed};
    hang.fromUs = (s.nowMs() + 300) * 1000;
    hang.toUs = hang.fromUs + 1'000'000;
    s.line->setFaults(One_Fault(hang, 7));
    const size_t silentBefore = Said(s, "from the device");
    const size_t stopsAtClick = Said(s, " stopped");
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(90000, [&] { return !s.tb().ReadWrite_Running(); })) << s.errors();
    ASSERT_TRUE(Traced(s, "channel closed")) << "the fault never acted";
    EXPECT_EQ(Said(s, " stopped"), stopsAtClick) << s.errors();
    EXPECT_EQ(Said(s, "from the device"), silentBefore) << s.errors();
    EXPECT_TRUE(s.line->engine().channelOpen());
    EXPECT_TRUE(std::any_of(s.line->channelOpens().begin(), s.line->channelOpens().end(),
                            [&](uint64_t t) { return t >= hang.toUs; }))
        << "the channel opened again after the hang";
    const auto [read, wrong] = s.cellsDiffer();
    EXPECT_GT(read, 900u);
    EXPECT_EQ(wrong, 0u);
    // The bus closed and opened again by the user.
    s.W().awaitSetUp();
    s.W().msg.setDefaultAnswer(ui::vbYes);
    if (s.P().BusOpen) s.tb().cmdOpen.userClick();
    s.W().msg.setDefaultAnswer(ui::vbOK);
    ASSERT_FALSE(s.P().BusOpen);
    Change_Behind_The_Page(s);
    const size_t stopsBefore = Said(s, " stopped");
    ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText);
    EXPECT_TRUE(s.line->engine().channelOpen());
    ASSERT_TRUE(s.until(45000, [&] { return s.ready(); })) << s.errors();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(60000, [&] { return s.ready(); })) << s.errors();
    EXPECT_EQ(Said(s, " stopped"), stopsBefore) << s.errors();
    EXPECT_EQ(s.cellsDiffer().second, 0u);
}

// The same closed channel on a line that also adds noise of its own: lines with
// BELs in them around each refusal, or stray replies and damaged lines, or
// stray replies among noise made like the markers' replies (its status then
// never comes, each asking's BEL may be a stray one; on a line answering late
// too, where the requests go seconds apart, each refused), so that no refusal
// is sure. Where the adapter's answer to the status comes sure
// through the noise, the port opens the channel again and the Read All goes
// on: it reads every cell right, or, the device's answers lost, stops never
// blaming the device's silence. Where it does not, the Read All stops naming
// the adapter, never the device's silence: nothing reached the device.
TEST(AdapterBackClosed, AmongNoiseTheChannelOpensAgainOrTheStopNamesTheAdapter) {
    struct Case {
        const char* name;
        std::vector<devsim::LineFault> noise;
        bool opensAgain;
        bool answersLost;
    };
    auto fault = [](devsim::LineFault::Kind k, uint32_t ppm, uint32_t a) {
        devsim::LineFault f{k};
        f.ppm = ppm;
        f.a = a;
        return f;
    };
    const devsim::LineFault lost = fault(devsim::LineFault::DropFrames, 1000000, 0);
    devsim::LineFault late = fault(devsim::LineFault::Delay, 0, 800);
    late.b = 557;
    const Case cases[] = {
        {"lines with BELs", {fault(devsim::LineFault::BellNoise, 0, 100)}, true, false},
        {"lines with BELs, the device's answers lost", {lost, fault(devsim::LineFault::BellNoise, 0, 100)}, true, true},
        {"stray replies, damaged lines",
         {fault(devsim::LineFault::StrayReplies, 0, 100), fault(devsim::LineFault::Corrupt, 150000, 0)},
         true,
         false},
        {"stray replies, damaged lines, the device's answers lost",
         {lost, fault(devsim::LineFault::StrayReplies, 0, 100), fault(devsim::LineFault::Corrupt, 150000, 0)},
         true,
         true},
        {"stray replies among noise made like the markers' replies, the device's answers lost",
         {lost, fault(devsim::LineFault::StrayReplies, 0, 100), fault(devsim::LineFault::MarkerNoise, 0, 400)},
         true,
         true},
        {"a late line, noise made like the markers' replies, stray replies, the device's answers lost",
         {lost, late, fault(devsim::LineFault::StrayReplies, 0, 5), fault(devsim::LineFault::MarkerNoise, 0, 100)},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        devsim::LineFaultSchedule faults;
        faults.seed = 11;
        devsim::LineFault hang{devsim::LineFault::HangClosed};
        hang.fromUs = (s.nowMs() + 300) * 1000;
        hang.toUs = hang.fromUs + 1'000'000;
        faults.faults.push_back(hang);
        for (devsim::LineFault f : c.noise) {
            f.fromUs = s.nowMs() * 1000;
            faults.faults.push_back(f);
        }
        s.line->setFaults(faults);
        const size_t silentBefore = Said(s, "from the device");
        const size_t stopsAtClick = Said(s, " stopped");
        if (!c.answersLost) Change_Behind_The_Page(s);
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
        const uint64_t back = hang.toUs / 1000 + 1;
        s.until(back > s.nowMs() ? back - s.nowMs() : 0, [] { return false; });
        const uint64_t reached = s.krm->requestTotal();
        ASSERT_TRUE(s.until(120000, [&] { return !s.tb().ReadWrite_Running(); })) << s.errors();
        EXPECT_EQ(Said(s, "from the device"), silentBefore) << s.errors();
        EXPECT_EQ(s.line->engine().channelOpen(), c.opensAgain);
        if (c.opensAgain) {
            EXPECT_GT(s.krm->requestTotal(), reached) << "the device is asked again through the channel opened again";
            if (c.answersLost) {
                EXPECT_EQ(Said(s, "Read All stopped: "), 1u) << s.errors();
            } else {
                EXPECT_EQ(Said(s, " stopped"), stopsAtClick) << s.errors();
                EXPECT_EQ(s.cellsDiffer().second, 0u);
            }
            continue;
        }
        EXPECT_EQ(Said(s, "Read All stopped: CAN adapter Lawicel Std (/dev/ttySIM0) kept refusing frames") +
                      Said(s, "Read All stopped: no sure reply from the CAN adapter Lawicel Std (/dev/ttySIM0)"),
                  1u)
            << s.errors();
        EXPECT_EQ(s.krm->requestTotal(), reached) << "nothing reaches the device through a closed channel";
    }
}

// The same adapter back closed, with what else the line did: stray replies
// just before the hang (each refusal after it may be a stray reply standing
// in for its own); noise made like the markers' replies (windows judged
// before their refusals come); a hang from the click, replies lost, and
// another hang (no frame of the Read All is known to have left: the device
// was never asked). Where the port can tell the channel closed, it opens it
// again and the Read All reads every cell right without a stop; where not,
// the stop names the adapter. Never the device's silence.
struct Closed_Case {
    const char* name;
    uint64_t hangFromMs, hangMs;  // from the click
    std::vector<devsim::LineFault> others;  // from the click; a zero end: for good
    bool opensAgain;
};
class AdapterBackClosedAmong : public ::testing::TestWithParam<Closed_Case> {};
TEST_P(AdapterBackClosedAmong, ReadAllGoesOnOrItsStopNamesTheAdapter) {
    const Closed_Case& c = GetParam();
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const uint64_t click = s.nowMs();
    devsim::LineFaultSchedule faults;
    faults.seed = 7;
    devsim::LineFault hang{devsim::LineFault::HangClosed};
    hang.fromUs = (click + c.hangFromMs) * 1000;
    hang.toUs = hang.fromUs + c.hangMs * 1000;
    faults.faults.push_back(hang);
    for (devsim::LineFault f : c.others) {
        f.fromUs += click * 1000;
        f.toUs = f.toUs == 0 ? UINT64_MAX : f.toUs + click * 1000;
        faults.faults.push_back(f);
    }
    s.line->setFaults(faults);
    Change_Behind_The_Page(s);
    const size_t silentBefore = Said(s, "from the device");
    const size_t stopsAtClick = Said(s, "Read All stopped: ");
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(120000, [&] { return !s.tb().ReadWrite_Running(); })) << s.errors();
    ASSERT_TRUE(Traced(s, "channel closed")) << "the fault never acted";
    EXPECT_EQ(Said(s, "Read All stopped: "), stopsAtClick + (c.opensAgain ? 0u : 1u)) << s.errors();
    EXPECT_EQ(Said(s, "from the device"), silentBefore) << s.errors();
    EXPECT_EQ(s.line->engine().channelOpen(), c.opensAgain);
    if (c.opensAgain) EXPECT_EQ(s.cellsDiffer().second, 0u);
}
devsim::LineFault Span(devsim::LineFault f, uint64_t fromMs, uint64_t toMs) {
    f.fromUs = fromMs * 1000;
    f.toUs = toMs * 1000;
    return f;
}
INSTANTIATE_TEST_SUITE_P(
    Line, AdapterBackClosedAmong,
    ::testing::Values(
        Closed_Case{"StrayRepliesBeforeTheHang", 2000, 4000, {Span(Fault(devsim::LineFault::StrayReplies, 0, 20), 0, 1900)}, true},
        Closed_Case{"NoiseLikeMarkerReplies", 2000, 2500, {Span(Fault(devsim::LineFault::MarkerNoise, 0, 100), 0, 0)}, true},
        Closed_Case{"HangAtTheClickRepliesLostAnotherHang", 0, 12266,
                    {Span(Fault(devsim::LineFault::DropFrameReply, 300000), 0, 0),
                     Span(Fault(devsim::LineFault::Hang), 17560, 43207)},
                    false}),
    [](const ::testing::TestParamInfo<Closed_Case>& i) { return std::string(i.param.name); });

// Back from a hang with its channel closed in the middle of a Write All, on a
// line that adds stray replies or noise made like the markers' replies (no
// refusal sure): the port asks the adapter for its channel's status, finds it
// closed, opens it again, and the Write All goes on. It ends without a stop,
// having written every setting a Write All on a clean line writes, each as the
// page holds it.
TEST(AdapterBackClosed, AmongStrayRepliesAWriteAllOpensTheChannelAgainAndWritesEverySetting) {
    struct Case {
        const char* name;
        std::vector<devsim::LineFault> faults;  // from the click
    };
    devsim::LineFault hang{devsim::LineFault::HangClosed};
    hang.fromUs = 300'000;
    hang.toUs = 1'300'000;
    const Case cases[] = {
        {"a clean line", {}},
        {"stray replies", {hang, Fault(devsim::LineFault::StrayReplies, 0, 100)}},
        {"noise made like the markers' replies", {hang, Fault(devsim::LineFault::MarkerNoise, 0, 400)}},
    };
    std::set<uint32_t> clean;  // the settings a Write All writes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
        for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
        for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
        const uint64_t click = s.nowMs();
        devsim::LineFaultSchedule faults;
        faults.seed = 5;
        for (devsim::LineFault f : c.faults) {
            f.fromUs += click * 1000;
            f.toUs = f.toUs == 0 ? UINT64_MAX : f.toUs + click * 1000;
            faults.faults.push_back(f);
        }
        s.line->setFaults(faults);
        const size_t stopsBefore = Said(s, " stopped");
        const size_t before = s.line->received().size();
        s.tb().WriteAll_.userClick();
        ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
        ASSERT_TRUE(s.until(180000, [&] { return !s.tb().ReadWrite_Running(); })) << s.errors();
        EXPECT_EQ(Said(s, " stopped"), stopsBefore) << s.errors();
        std::set<uint32_t> written;
        size_t wrong = 0;
        for (const auto& [address, value] : Writes_On_Serial_Line(s.line->received().substr(before))) {
            if ((address >> 16) != 0xF0 || (address & 0xFFFF) >= page.size()) continue;
            written.insert(address);
            wrong += s.krm->param(address & 0xFFFF) != page[address & 0xFFFF];
        }
        EXPECT_EQ(wrong, 0u) << "settings on the device differ from the page written";
        if (c.faults.empty()) {
            ASSERT_GT(written.size(), 500u) << "a Write All writes the box's settings";
            clean = written;
            continue;
        }
        EXPECT_EQ(written, clean) << "every setting a Write All writes";
        ASSERT_TRUE(Traced(s, "channel closed")) << "the fault never acted";
        EXPECT_TRUE(s.line->engine().channelOpen());
        EXPECT_TRUE(std::any_of(s.line->channelOpens().begin(), s.line->channelOpens().end(),
                                [&](uint64_t t) { return t >= click * 1000 + hang.toUs; }))
            << "the channel opened again after the hang";
    }
}

// The line adds stray replies ("z", "Z" and BELs, 400 a second), noise lines
// and noise made like the markers' replies, and loses the device's answers;
// from 8 s on the adapter answers 800 ms late. The adapter refuses nothing,
// but stray BELs among the Write All's replies make the port ask for its
// channel's status, and an answer may come as a stray BEL, the status lost in
// the noise. No such BEL proves the channel closed: "O" never goes to the
// open channel, and the Write All's stop never says the adapter kept refusing.
TEST(StrayBellsAmongNoise, TheOpenChannelIsNotTakenForClosed) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const uint64_t click = s.nowMs();
    devsim::LineFaultSchedule faults;
    faults.seed = 20;
    devsim::LineFault lost{devsim::LineFault::DropFrames};
    lost.ppm = 1000000;
    devsim::LineFault late{devsim::LineFault::Delay};
    late.a = 800;
    late.b = 254;
    late.fromUs = 8000 * 1000;
    for (devsim::LineFault f : {late, lost, Fault(devsim::LineFault::StrayReplies, 0, 400),
                                Fault(devsim::LineFault::NoiseLines, 0, 1), Fault(devsim::LineFault::MarkerNoise, 0, 100)}) {
        f.fromUs += click * 1000;  // for good
        faults.faults.push_back(f);
    }
    s.line->setFaults(faults);
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    const size_t before = s.line->received().size();
    const size_t refusingBefore = Said(s, "kept refusing frames");
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(180000, [&] { return !s.tb().ReadWrite_Running(); })) << s.errors();
    // The adapter's commands since the click (frames aside).
    std::vector<std::string> commands;
    const std::string sent = s.line->received().substr(before);
    for (size_t at = 0; at < sent.size();) {
        size_t end = sent.find('\r', at);
        if (end == std::string::npos) end = sent.size();
        const std::string cmd = sent.substr(at, end - at);
        if (!cmd.empty() && std::string("tTrR").find(cmd[0]) == std::string::npos) commands.push_back(cmd);
        at = end + 1;
    }
    ASSERT_NE(std::find(commands.begin(), commands.end(), "F"), commands.end()) << "the channel was never asked for";
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "O"), commands.end()) << "\"O\" written to an open channel";
    EXPECT_TRUE(s.line->engine().channelOpen());
    EXPECT_EQ(Said(s, "kept refusing frames"), refusingBefore) << s.errors();
}

// An upgrade waits for the device's boot loader while the line loses every
// answer of the device, and the adapter then goes silent for good (hung): no
// answer of the device could come since, so the device's silence says nothing
// of its mode. The wait ends naming the adapter, never "Device not in boot
// mode". Back from a hang with its channel closed instead, the adapter refuses
// every frame until the port, finding the channel closed, opens it again: the
// device is asked again, and the wait ends as it ends on a line that loses
// every answer of the device and nothing else.
TEST(AdapterGoneWhileTheUpgradeWaits, TheStopNamesTheAdapter) {
    struct Case {
        const char* name;
        devsim::LineFault::Kind kind;
        const char* said;
    };
    // The end of the same wait on a line that only loses the device's answers.
    std::string answersLostEnd;
    {
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        s.openFirmware(0x1400);
        devsim::LineFault lost{devsim::LineFault::DropFrames};
        lost.ppm = 1000000;
        lost.fromUs = s.nowMs() * 1000;
        s.line->setFaults(One_Fault(lost, 7));
        const size_t before = s.errors().size();
        s.V().ProtCAN_VRX.LoadDevice.userClick();
        ASSERT_TRUE(s.until(120000, [&] { return !s.V().Upgrade.Running(); })) << s.errors();
        const std::string log = s.errors();
        const size_t at = log.find("Upgrade failed: ");
        ASSERT_NE(at, std::string::npos) << log.substr(std::min(before, log.size()));
        answersLostEnd = log.substr(at, log.find('\n', at) - at);
    }
    for (const Case& c : {Case{"hung for good", devsim::LineFault::Hang, "no answer from the CAN adapter Lawicel Std"},
                          Case{"back with its channel closed", devsim::LineFault::HangClosed, nullptr}}) {
        SCOPED_TRACE(c.name);
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        s.openFirmware(0x1400);
        devsim::LineFault lost{devsim::LineFault::DropFrames};
        lost.ppm = 1000000;
        lost.fromUs = s.nowMs() * 1000;
        devsim::LineFault gone{c.kind};
        gone.fromUs = lost.fromUs + 12'000'000;
        if (c.kind == devsim::LineFault::HangClosed) gone.toUs = gone.fromUs + 500'000;
        devsim::LineFaultSchedule faults = One_Fault(lost, 7);
        faults.faults.push_back(gone);
        s.line->setFaults(faults);
        const size_t asked = s.krm->requests().size();
        const size_t notInBoot = Said(s, "Device not in boot mode");
        s.V().ProtCAN_VRX.LoadDevice.userClick();
        size_t askedAtTheHang = 0;
        ASSERT_TRUE(s.until(120000, [&] {
            if (s.nowMs() * 1000 < gone.fromUs) askedAtTheHang = s.krm->requests().size();
            return !s.V().Upgrade.Running();
        })) << s.errors();
        // The device was asked before the adapter went: its answers were lost on the line.
        EXPECT_GT(s.krm->requests().size(), asked);
        EXPECT_TRUE(s.krm->bootMode());
        if (c.said) {
            EXPECT_EQ(Said(s, "Upgrade stopped: "), 1u) << s.errors();
            EXPECT_GE(Said(s, c.said), 1u) << s.errors();
            EXPECT_EQ(Said(s, "Device not in boot mode"), notInBoot) << s.errors();
            continue;
        }
        EXPECT_TRUE(s.line->engine().channelOpen());
        EXPECT_GT(s.krm->requests().size(), askedAtTheHang) << "the device is asked again through the channel opened again";
        EXPECT_EQ(Said(s, answersLostEnd), 1u) << s.errors();
    }
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing::explore {
namespace {

// The explorer's schedules draw every fault the line has beyond the first
// kinds (from a stream of their own): each kind, a pulled adapter plugged
// back, noise begun before the work and thick inside bursts, delays off the
// old fixed values.
TEST(ExplorerRuns, SchedulesDrawTheLinesOtherFaults) {
    std::set<int> kinds;
    bool pluggedBack = false, lead = false, thick = false, offGrid = false;
    static const std::set<uint32_t> GRID = {20, 100, 300, 450, 600, 800, 1000, 1500, 1900, 2500, 3000};
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        const devsim::LineFaultSchedule s = devsim::LineFaultSchedule::FromSeed(seed, 60'000'000);
        lead = lead || s.leadUs > 0;
        for (const devsim::LineFault& f : s.faults) {
            kinds.insert(int(f.kind));
            pluggedBack = pluggedBack || (f.kind == devsim::LineFault::Pull && f.toUs != UINT64_MAX);
            thick = thick || f.thick;
            offGrid = offGrid || (f.kind == devsim::LineFault::Delay && !GRID.count(f.a));
        }
        // Without the new faults, a seed draws what it always drew.
        const devsim::LineFaultSchedule old = devsim::LineFaultSchedule::FromSeed(seed, 60'000'000, true, false);
        ASSERT_LE(old.faults.size(), s.faults.size());
        for (size_t i = 0; i < old.faults.size(); ++i) {
            ASSERT_EQ(old.faults[i].kind, s.faults[i].kind);
            ASSERT_EQ(old.faults[i].fromUs + s.leadUs, s.faults[i].fromUs);
        }
    }
    for (devsim::LineFault::Kind k : {devsim::LineFault::BrokenCr, devsim::LineFault::MalformedFrames,
                                      devsim::LineFault::LongLine, devsim::LineFault::WriteStall,
                                      devsim::LineFault::HangClosed, devsim::LineFault::Flood})
        EXPECT_TRUE(kinds.count(int(k))) << devsim::Name(k);
    EXPECT_TRUE(pluggedBack);
    EXPECT_TRUE(lead);
    EXPECT_TRUE(thick);
    EXPECT_TRUE(offGrid);
}

}  // namespace
}  // namespace vrx::testing::explore
