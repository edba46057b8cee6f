// Named line faults through the user's path, on virtual time.
#include <gtest/gtest.h>

#include "SerialWorld.h"
#include "protocol/Fields.h"

#include <map>
#include <set>

namespace vrx::testing {
namespace {

class LateReplies : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LateReplies, ReadAllAndWriteAllEndRight) {
    SerialWorld s;
    s.line->setFaults(One_Fault(Late_By(GetParam())));
    if (std::getenv("VRX_DEBUG_LINK")) {
        s.P().MasterMode = true;
        s.V().ProtCAN_VRX.Check_Debug.Value = ui::vbChecked;
    }
    ASSERT_TRUE(s.meet(120000)) << std::string(s.tb().lblStatus.ToolTipText) << s.errors() << " bus "
                                << s.P().BusOpen << " ident " << s.P().Device_Identified() << " label "
                                << std::string(s.tb().LabelDevice_.Caption) << " work "
                                << std::string(s.tb().WorkInProgress_.Text) << " ready " << s.ready() << " RA enabled " << s.tb().ReadAll_.Enabled << " RA color " << s.tb().ReadAll_.BackColor << " busy " << s.P().Transfer_Busy << " WA " << s.tb().WriteAll_.Enabled << " rw " << s.readWriteRunning() << " auto " << s.V().Auto_ReadAll << " level " << s.P().File_Envoi_Level() << " awaiting " << s.P().Awaiting_Confirmation() << " holds " << s.page().Holds_Value(s.page().Iovl(0)) << " received " << s.cellsDiffer().first << " port " << s.V().Can.Lawicel.port().lastError() << " tail "
                                << s.line->received().substr(s.line->received().size() > 300 ? s.line->received().size() - 300 : 0);
    std::printf("met at %llu ms virtual\n", (unsigned long long)s.nowMs());
    // The settings change behind the page: Read All brings the change.
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x5A));
    uint64_t t0 = s.nowMs();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    EXPECT_TRUE(s.until(300000, [&] { return s.ready(); })) << s.errors() << std::string(s.tb().WorkInProgress_.Text);
    std::printf("Read All took %llu ms virtual\n", (unsigned long long)(s.nowMs() - t0));
    auto [cells, differ] = s.cellsDiffer();
    EXPECT_GT(cells, 900u);
    EXPECT_EQ(differ, 0u);
    // Write All puts the page's values back after a change behind the page.
    std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    const size_t before = s.line->received().size();
    t0 = s.nowMs();
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    EXPECT_TRUE(s.until(300000, [&] { return s.ready(); })) << s.errors() << std::string(s.tb().WorkInProgress_.Text);
    std::printf("Write All took %llu ms virtual\n", (unsigned long long)(s.nowMs() - t0));
    const auto sent = Writes_On_Serial_Line(s.line->received().substr(before));
    ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";
    size_t wrong = 0;
    for (const auto& [address, value] : sent)
        if ((address >> 16) == 0xF0) wrong += s.krm->param(address & 0xFFFF) != page[address & 0xFFFF];
    EXPECT_EQ(wrong, 0u) << "settings on the device differ from the page written";
    EXPECT_EQ(s.errors().find(" stopped: "), std::string::npos) << s.errors();
}
INSTANTIATE_TEST_SUITE_P(Virtual, LateReplies, ::testing::Values(0u, 300u, 600u, 800u, 1000u, 1900u));

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// The bus closed by the user in the middle of a Write All on a slow line: the
// bar that showed its progress goes empty with it.
TEST(LateReplies, TheBarEmptiesWhenTheBusClosesMidWriteAll) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(Late_By(1000)));
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.tb().BufferBar_.Value > 100; })) << s.errors();
    s.tb().cmdOpen.userClick();
    ASSERT_FALSE(s.P().BusOpen);
    EXPECT_EQ(s.tb().BufferBar_.Value, 0);
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Write All stopped: CAN bus closed by the user");
    s.W().run(3000);
    EXPECT_EQ(s.tb().BufferBar_.Value, 0);
}

// Replies that turn 3 s late after the bus opened: the run goes on saying the
// adapter answers late (a warning in the error log, naming the adapter and how
// late; the same in the status), never a time-out of the device while the
// device confirms what is written, and ends saying done, the device holding
// every setting written, byte for byte.
TEST(LateReplies, BeyondTheBoundIsSaidAsTheAdapterAnsweringLate) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(Late_By(3000)));
    std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    const size_t before = s.line->received().size();
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    // The status while it runs, against the device's progress: when it last moved.
    uint64_t progress = s.P().Progress_Count, movedMs = s.nowMs(), timeoutWhileMoving = 0;
    bool warned = false;
    std::string timeoutAt;
    EXPECT_TRUE(s.until(900000, [&] {
        if (s.P().Progress_Count != progress) {
            progress = s.P().Progress_Count;
            movedMs = s.nowMs();
        }
        const std::string wip = s.tb().WorkInProgress_.Text;
        warned = warned || wip == "Writing all to device (the CAN adapter answers late)";
        // A time-out is said only of a device that confirmed nothing for the
        // identification time-out and a poll (2.5 s and 500 ms), and no longer
        // than a poll after it confirms again.
        if (wip.find("Timeout") != std::string::npos && s.nowMs() - movedMs < 600 && timeoutWhileMoving++ == 0)
            timeoutAt = std::to_string(s.nowMs()) + " ms: " + wip;
        return !s.readWriteRunning();
    })) << s.errors();
    EXPECT_TRUE(warned) << "the status said the adapter answers late while the run went on";
    EXPECT_EQ(timeoutWhileMoving, 0u) << timeoutAt;
    // Said in the error log as a warning, naming the adapter and how late it answers.
    EXPECT_NE(s.errors().find("Warning: Write All: CAN adapter Lawicel Std (/dev/ttySIM0): the adapter answers "),
              std::string::npos)
        << s.errors();
    EXPECT_NE(s.errors().find(" ms late, beyond 2000 ms; the run goes on"), std::string::npos) << s.errors();
    EXPECT_EQ(s.errors().find("X   "), std::string::npos) << s.errors();
    EXPECT_EQ(s.errors().find("no answer from the device"), std::string::npos) << s.errors();
    // Ended well, said so, the device holds every setting written, byte for byte.
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Write All done: the adapter answered late");
    EXPECT_EQ(s.tb().WorkInProgress_.BackColor, COLOR_WIP_DONE);
    EXPECT_NE(s.errors().find("Write All done: the adapter answered late"), std::string::npos) << s.errors();
    const auto written = Writes_On_Serial_Line(s.line->received().substr(before));
    ASSERT_GT(written.size(), 40u);
    size_t wrong = 0;
    for (const auto& [address, value] : written)
        if ((address >> 16) == 0xF0) wrong += s.krm->param(address & 0xFFFF) != page[address & 0xFFFF];
    EXPECT_EQ(wrong, 0u);
    // The status goes on saying so at the next polls.
    s.W().run(2000);
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Write All done: the adapter answered late");
}

// A device gone silent on a line whose replies come 2.6 s late, another node on
// the bus sending a frame every 10 ms: Read All stops, 30 s after its last
// progress, saying the adapter answers late, never its silence. Those frames
// keep the line busy a few milliseconds in ten: the wait for a marker's reply
// allows only the time the line took to carry them, and the lateness measured
// is the adapter's own.
TEST(LateReplies, ASilentDeviceOnALateLineAmongOtherFramesIsNoSilenceOfTheAdapter) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    auto peer = s.line->bus().attachNode([](const TrameCAN&) {});
    s.onStep = [&] {
        TrameCAN f{};
        f.ID = 0x321;
        f.DLC = 8;
        peer->transmit(f);
    };
    s.line->setFaults(One_Fault(Late_By(2600)));
    s.krm->silence();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(120000, [&] { return !s.P().Failure_Status.empty(); })) << s.errors();
    s.onStep = nullptr;
    EXPECT_EQ(s.P().Failure_Status, "Read All failed: CAN adapter answers late") << s.errors();
    EXPECT_NE(s.errors().find("Read All stopped: no answer in time from the CAN adapter Lawicel Std (/dev/ttySIM0) for "
                              "30 s: the adapter answers 2"),
              std::string::npos)
        << s.errors();
    EXPECT_EQ(s.errors().find("no answer from the CAN adapter"), std::string::npos) << s.errors();
}

// The device silent for 25 s while the adapter carries every copy asked of it,
// then the adapter's replies turn 4.5 s late: the stop 30 s after the last
// progress names the device's silence (it was asked, and did not answer), not
// the adapter's, silent only for the last few seconds, no longer than its
// replies may come late.
TEST(LateReplies, AnAdapterTurnedLateJustBeforeTheStopIsNoCauseOfIt) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.krm->silence();
    devsim::LineFault late = Late_By(4500);
    late.fromUs = (s.nowMs() + 25000) * 1000;
    s.line->setFaults(One_Fault(late));
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(120000, [&] { return !s.P().Failure_Status.empty(); })) << s.errors();
    EXPECT_EQ(s.P().Failure_Status, "Read All failed: no answer from the device") << s.errors();
    EXPECT_NE(s.errors().find("Read All stopped: no answer from the device for 30 s through the CAN adapter"),
              std::string::npos)
        << s.errors();
    EXPECT_EQ(s.errors().find("no answer from the CAN adapter"), std::string::npos) << s.errors();
}

// The device silent from the click, then the adapter hung for good: once its
// silence has outlasted the latest its replies could come (a late line's
// silence ends with its first late reply), the stop 30 s after the last
// progress names the adapter's silence, never the device's.
TEST(LateReplies, AnAdapterHungLongerThanAnyLatenessBeforeTheStopIsNamed) {
    for (const uint64_t beforeStopMs : {9500u, 20000u}) {
        SCOPED_TRACE("hung " + std::to_string(beforeStopMs) + " ms before the stop");
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        s.krm->silence();
        devsim::LineFault hang{devsim::LineFault::Hang};
        hang.fromUs = (s.nowMs() + 30000 - beforeStopMs) * 1000;
        s.line->setFaults(One_Fault(hang));
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.until(120000, [&] { return !s.P().Failure_Status.empty(); })) << s.errors();
        EXPECT_EQ(s.P().Failure_Status, "Read All failed: no answer from the CAN adapter") << s.errors();
        EXPECT_NE(s.errors().find("Read All stopped: no answer from the CAN adapter Lawicel Std (/dev/ttySIM0) for 30 s"),
                  std::string::npos)
            << s.errors();
        EXPECT_EQ(s.errors().find("no answer from the device"), std::string::npos) << s.errors();
    }
}

// A Write All and an upgrade on a line whose replies come 2.5 s late (later
// than the port waits: each window given up, its reply coming after), the
// device's answers lost, then the adapter hung for good 18 s into the run (12 s
// before the stop): the port goes on asking it at the line's pace while its
// questions go unanswered, though the program sends nothing meanwhile, and the
// stop 30 s after the click names the adapter's silence, never its lateness,
// damaged answers nor the device's silence. No frame written into the hang is
// said carried.
TEST(LateReplies, AnAdapterHungForGoodOnALateLineIsNamed) {
    enum class Work { WriteAll, Upgrade };
    for (const Work work : {Work::WriteAll, Work::Upgrade}) {
        SCOPED_TRACE(work == Work::WriteAll ? "Write All" : "upgrade");
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        if (work == Work::Upgrade) s.openFirmware(0x1400);
        if (work == Work::WriteAll)
            for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
        const uint64_t clickMs = s.nowMs();
        devsim::LineFault lost{devsim::LineFault::DropFrames};
        lost.ppm = 1000000;
        lost.fromUs = clickMs * 1000;
        devsim::LineFault hang{devsim::LineFault::Hang};
        const uint64_t hangMs = clickMs + 18000;
        hang.fromUs = hangMs * 1000;
        devsim::LineFaultSchedule faults = One_Fault(Late_By(2500), 7);
        faults.faults.push_back(lost);
        faults.faults.push_back(hang);
        s.line->setFaults(faults);
        const size_t errorsBefore = s.errors().size();
        if (work == Work::WriteAll)
            s.tb().WriteAll_.userClick();
        else
            s.V().ProtCAN_VRX.LoadDevice.userClick();
        auto running = [&] { return work == Work::WriteAll ? s.readWriteRunning() : s.V().Upgrade.Running(); };
        ASSERT_TRUE(s.until(30000, [&] { return s.nowMs() >= hangMs; })) << s.errors();
        ASSERT_TRUE(running()) << s.errors();
        const size_t hungAt = s.line->received().size();
        const size_t saidAt = s.portSaid.size();
        ASSERT_TRUE(s.until(120000, [&] { return !running(); })) << s.errors();
        const std::string log = s.errors().substr(errorsBefore);
        EXPECT_NE(log.find("stopped: no answer from the CAN adapter Lawicel Std (/dev/ttySIM0) for 30 s"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("no answer from the device"), std::string::npos) << log;
        EXPECT_EQ(log.find("came damaged"), std::string::npos) << log;
        EXPECT_EQ(log.find("no answer in time"), std::string::npos) << log;
        // Its questions written into the hang, before the stop: three at least.
        size_t asked = 0;
        const std::string into = s.line->received().substr(hungAt);
        for (size_t at = 0, end; (end = into.find('\r', at)) != std::string::npos; at = end + 1) {
            const std::string cmd = into.substr(at, end - at);
            asked += cmd == "V" || cmd == "N" || cmd == "F";
        }
        EXPECT_GE(asked, 3u);
        // Nothing written into the hang reached the bus: none of it is said carried.
        std::set<uint64_t> writtenInto;
        for (size_t i = saidAt; i < s.portSaid.size(); ++i)
            if (s.portSaid[i].said == SerialCanusbPort::Said::Written) writtenInto.insert(s.portSaid[i].number);
        for (size_t i = saidAt; i < s.portSaid.size(); ++i)
            EXPECT_FALSE(s.portSaid[i].said == SerialCanusbPort::Said::Carried && writtenInto.count(s.portSaid[i].number))
                << s.portSaid[i].text;
    }
}

// A line whose replies come 3.1 s late, the device silent, one marker's reply
// lost a few seconds before the stop: the lone markers written after it are
// answered as late as the rest, so the adapter keeps answering. The stop 30 s
// after the click names the device's silence or the adapter's lateness, never
// the adapter's silence.
TEST(LateReplies, AMarkersReplyLostOnALateLineIsNoSilenceOfTheAdapter) {
    for (const uint64_t lostAtMs : {20000u, 21000u, 22000u, 23000u, 24000u, 25000u}) {
        SCOPED_TRACE("a marker's reply lost from " + std::to_string(lostAtMs) + " ms after the click");
        SerialWorld s;
        ASSERT_TRUE(s.meet()) << s.errors();
        s.krm->silence();
        const uint64_t clickMs = s.nowMs();
        devsim::LineFault lost{devsim::LineFault::DropMarkerReply};
        lost.ppm = 1000000;
        lost.fromUs = (clickMs + lostAtMs) * 1000;
        lost.toUs = lost.fromUs + 1000 * 1000;
        devsim::LineFaultSchedule faults = One_Fault(Late_By(3100, 68), 7);
        faults.faults.push_back(lost);
        s.line->setFaults(faults);
        const size_t errorsBefore = s.errors().size();
        s.tb().ReadAll_.userClick();
        ASSERT_TRUE(s.until(120000, [&] { return !s.P().Failure_Status.empty(); })) << s.errors();
        const std::string log = s.errors().substr(errorsBefore);
        EXPECT_NE(log.find("Read All stopped: no answer"), std::string::npos) << log;
        EXPECT_EQ(log.find("no answer from the CAN adapter"), std::string::npos) << log;
    }
}

// The device silent from the click, the adapter hung for good 10 s in, then
// 400 lines of noise a second on its line: the noise came whole between the
// lines the adapter no longer sends, and not one line like a damaged reply of
// its questions came. The stop 30 s after the click names the adapter's
// silence, not noise that might have hidden its replies.
TEST(LateReplies, AnAdapterHungForGoodUnderLinesOfNoiseIsNamed) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.krm->silence();
    const uint64_t clickMs = s.nowMs();
    devsim::LineFault hang{devsim::LineFault::Hang};
    hang.fromUs = (clickMs + 10000) * 1000;
    devsim::LineFault noise{devsim::LineFault::NoiseLines};
    noise.a = 400;
    noise.fromUs = (clickMs + 12000) * 1000;
    devsim::LineFaultSchedule faults = One_Fault(hang, 7);
    faults.faults.push_back(noise);
    s.line->setFaults(faults);
    const size_t errorsBefore = s.errors().size();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(120000, [&] { return !s.P().Failure_Status.empty(); })) << s.errors();
    const std::string log = s.errors().substr(errorsBefore);
    EXPECT_EQ(s.P().Failure_Status, "Read All failed: no answer from the CAN adapter") << log;
    EXPECT_NE(log.find("Read All stopped: no answer from the CAN adapter Lawicel Std (/dev/ttySIM0) for 30 s"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("noise"), std::string::npos) << log;
}

// The device silent, 400 lines a second made like the markers' replies on the
// line (no window's replies sure), and the adapter's replies turned 4.5 s late
// 25.5 s after the click: at the stall limit its questions went unanswered
// only a little longer than the port waits for a reply. The stop waits for its
// late reply and never names the adapter's silence.
TEST(LateReplies, AnAdapterTurnedLateUnderNoiseJustBeforeTheStopIsNotSaidSilent) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.krm->silence();
    const uint64_t clickMs = s.nowMs();
    devsim::LineFault noise{devsim::LineFault::MarkerNoise};
    noise.a = 400;
    noise.fromUs = clickMs * 1000;
    devsim::LineFault late = Late_By(4500);
    late.fromUs = (clickMs + 25500) * 1000;
    devsim::LineFaultSchedule faults = One_Fault(noise, 7);
    faults.faults.push_back(late);
    s.line->setFaults(faults);
    const size_t errorsBefore = s.errors().size();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(120000, [&] { return !s.P().Failure_Status.empty(); })) << s.errors();
    const std::string log = s.errors().substr(errorsBefore);
    EXPECT_NE(log.find("Read All stopped: "), std::string::npos) << log;
    EXPECT_EQ(log.find("no answer from the CAN adapter"), std::string::npos) << log;
    EXPECT_NE(s.P().Failure_Status, "Read All failed: no answer from the CAN adapter") << log;
}

// A Write All whose markers' replies ("V", "N" and the status "F") are all
// lost for 40 s among lines of noise, the device's answers lost too (no frame
// of the bus to say the adapter was not hung): each marker whose reply never
// came is kept as one the adapter may hold. Once the line answers again, the
// first reply of a lone marker, taken for the oldest such one's, is followed
// by no other: the rest were lost, not held, and the next lone marker regains
// step. Read All then ends done, every cell as the device holds it.
TEST(LateReplies, MarkersLostWhileTheBusWasSilentAreNotAwaitedOnceTheLineAnswers) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    const uint64_t clickMs = s.nowMs(), fromMs = clickMs + 1000, toMs = fromMs + 40000;
    devsim::LineFault lost{devsim::LineFault::DropFrames};
    lost.ppm = 1000000;
    devsim::LineFault noise{devsim::LineFault::NoiseLines};
    noise.a = 50;
    devsim::LineFaultSchedule faults = One_Fault(lost, 7);
    faults.faults.push_back(noise);
    for (devsim::LineFault& f : faults.faults) {
        f.fromUs = fromMs * 1000;
        f.toUs = toMs * 1000;
    }
    s.line->setFaults(faults);
    s.line->engine().replyOverride = [&s, fromMs, toMs](std::string_view c) -> std::optional<std::string> {
        if ((c == "V" || c == "N" || c == "F") && s.nowMs() >= fromMs && s.nowMs() < toMs) return std::string();
        return std::nullopt;
    };
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(120000, [&] { return s.nowMs() >= toMs && s.ready(); })) << s.errors();
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x5A));
    const size_t errorsBefore = s.errors().size();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1)) << s.errors();
    EXPECT_TRUE(s.until(120000, [&] { return s.ready(); })) << s.errors().substr(errorsBefore);
    EXPECT_EQ(s.errors().find("Read All stopped", errorsBefore), std::string::npos) << s.errors().substr(errorsBefore);
    const auto [cells, differ] = s.cellsDiffer();
    EXPECT_GT(cells, 900u);
    EXPECT_EQ(differ, 0u);
}

// A Write All on a line whose replies come 1 s late: the toolbox's bar shows
// what the device confirmed of what the run asked, moving with the device's
// confirmations (its answers as they leave it, a second before the program
// reads them), never ahead of them.
TEST(LateReplies, WriteAllProgressMovesWithTheDevicesConfirmations) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setFaults(One_Fault(Late_By(1000)));
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    // On the bus behind the adapter: each byte the device was asked to write
    // or to read back, and which of them it confirmed: answered at its address
    // with the count its request asked for (and, written, the value written).
    struct Asked {
        uint32_t address;
        int remaining;
        int value;  // -1: a cell read
        bool confirmed = false;
    };
    std::vector<Asked> asked;
    size_t confirmed = 0;
    std::map<uint32_t, uint8_t> writes;
    auto address = [](const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; };
    auto ask = [&](const Asked& x) {
        for (const Asked& y : asked)
            if (!y.confirmed && y.address == x.address && y.remaining == x.remaining && y.value == x.value) return;  // sent again
        asked.push_back(x);
    };
    auto tap = s.line->bus().attachNode([&](const TrameCAN& f) {
        const uint32_t a = address(f);
        const int count = f.Data[4] << 8 | f.Data[5];
        if (f.ID == s.krm->requestId() && f.Data[0] == 1) {
            writes[a] = f.Data[6];
            ask({a, std::max(1, count) - 1, f.Data[6]});
        }
        // The toolbox's keep-alive (a read of the checksum cell) is none of the run's.
        if (f.ID == s.krm->requestId() && f.Data[0] == 0 && !(a == 0xF00014 && count == 1))
            for (int i = 0; i < std::max(1, count); ++i) ask({a + uint32_t(i), std::max(1, count) - 1 - i, -1});
        if (f.ID != s.krm->answerId() || (f.Data[0] & 0x3F) != 0) return;
        for (Asked& x : asked)
            if (!x.confirmed && x.address == a && x.remaining == count && (x.value < 0 || x.value == f.Data[6])) {
                x.confirmed = true;
                ++confirmed;
                break;
            }
    });
    struct Sample {
        uint64_t ms;
        int value, max;
        size_t confirmed, asked;
    };
    std::vector<Sample> seen;
    const ui::ProgressBar& bar = s.tb().BufferBar_;
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.readWriteRunning());
    const int total = bar.Max;
    EXPECT_TRUE(s.until(300000, [&] {
        if (!s.readWriteRunning()) return true;
        seen.push_back({s.nowMs(), bar.Value, bar.Max, confirmed, asked.size()});
        return false;
    })) << s.errors();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(size_t(total), seen.back().asked) << "the bar's whole: the bytes the run asked of the device";
    EXPECT_EQ(seen.back().asked, asked.size()) << "nothing more asked once the run ended";
    std::set<int> values;
    size_t behind = 0, ahead = 0;
    std::string first;
    for (const Sample& x : seen) {
        values.insert(x.value);
        EXPECT_EQ(x.max, total);
        if (size_t(x.value) > x.confirmed && ahead++ == 0) first = "ahead at " + std::to_string(x.ms);
        // What the device confirmed 2 s before is shown: its answers take 1 s
        // on the line, and a read's answers more to come through it.
        const auto earlier = std::find_if(seen.rbegin(), seen.rend(), [&](const Sample& y) { return y.ms + 2000 <= x.ms; });
        if (earlier != seen.rend() && size_t(x.value) < earlier->confirmed && behind++ == 0)
            first += " behind at " + std::to_string(x.ms) + ": " + std::to_string(x.value) + " of " +
                     std::to_string(earlier->confirmed);
    }
    EXPECT_EQ(ahead, 0u) << first;
    EXPECT_EQ(behind, 0u) << first;
    EXPECT_GT(values.size(), 10u) << "the bar moved with the confirmations";
    // The device holds what was written.
    size_t wrong = 0;
    for (const auto& [a, v] : writes) wrong += (a >> 16) == 0xF0 && s.krm->param(a & 0xFFFF) != v;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "Nothing in buffer to send or not receiving from device");
}
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// An adapter that answers its set-up questions wrongly on a quiet line: the
// bus stays closed and the toolbox says what the adapter did, never noise.
struct SetUp_Case {
    const char* name;
    std::function<std::optional<std::string>(std::string_view)> reply;
    const char* said;
};
class SetUpWords : public ::testing::TestWithParam<SetUp_Case> {};
TEST_P(SetUpWords, AreSaidAsTheAdaptersOwn) {
    SerialWorld s;
    // An earlier opening read the adapter's version; the bus closed says so.
    ASSERT_TRUE(s.openBus());
    ASSERT_NE(std::string(s.tb().lblVersion.Caption), "");
    s.tb().cmdOpen.userClick();
    ASSERT_FALSE(s.P().BusOpen);
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), "CAN bus closed");
    s.line->engine().replyOverride = GetParam().reply;
    EXPECT_FALSE(s.openBus());
    const std::string said = std::string(s.tb().lblStatus.ToolTipText) + " / " + s.errors();
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    EXPECT_EQ(said.find("noise"), std::string::npos) << said;
    EXPECT_FALSE(s.line->engine().channelOpen()) << "no channel left open";
    EXPECT_EQ(std::string(s.tb().lblVersion.Caption), "") << "no version of an earlier opening";
}
inline std::string SetUp_Name(const ::testing::TestParamInfo<SetUp_Case>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(
    Quiet, SetUpWords,
    ::testing::Values(
        SetUp_Case{"RefusesN",
                   [](std::string_view c) { return c == "N" ? std::optional<std::string>("\a") : std::nullopt; },
                   "adapter refused N"},
        SetUp_Case{"RefusesV",
                   [](std::string_view c) { return c == "V" ? std::optional<std::string>("\a") : std::nullopt; },
                   "adapter refused V"},
        SetUp_Case{"SerialNumberDiffers",
                   [n = std::make_shared<int>(0)](std::string_view c) {
                       return c == "N" ? std::optional<std::string>("NA" + std::to_string(100 + (*n)++ % 900) + "\r")
                                       : std::nullopt;
                   },
                   "serial number answers differ"}),
    SetUp_Name);
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
bool Is_Reset_Command(const std::string& cmd) {
    auto f = canusb_ascii::decodeFrame(cmd);
    return f && f->DLC == 8 && f->Data[0] == 2 && f->ID == 0x10000000u + (7u << 16 | KRM_SERIAL);
}
size_t Resets_Carried(const devsim::SimSerialLine& line) {
    size_t n = 0;
    for (const auto& [cmd, carried] : line.transmits()) n += carried && Is_Reset_Command(cmd);
    return n;
}

// The adapter refuses now and then (its buffer full) while its replies come
// with a delay that jitters or changes: each refusal is counted for the frame
// refused, so every reset click resets the device once, never twice, never not.
struct Refusal_Case {
    const char* name;
    std::vector<devsim::LineFault> faults;
};
class RefusalsUnderDelay : public ::testing::TestWithParam<Refusal_Case> {};
TEST_P(RefusalsUnderDelay, EachResetClickResetsOnce) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    devsim::LineFaultSchedule f;
    f.seed = 7;
    for (devsim::LineFault x : GetParam().faults) {
        x.fromUs += s.nowMs() * 1000;
        if (x.toUs != UINT64_MAX) x.toUs += s.nowMs() * 1000;
        f.faults.push_back(x);
    }
    s.line->setFaults(f);
    const size_t resets = s.krm->resetCount();
    constexpr size_t CLICKS = 8;
    for (size_t i = 1; i <= CLICKS; ++i) {
        ASSERT_TRUE(s.until(60000, [&] { return s.P().Device_Identified() && !s.P().Request_Held(); }))
            << "click " << i << ": " << s.errors();
        s.tb().BoutonAsk4Reset.userClick();
        s.until(30000, [&] { return s.krm->resetCount() >= resets + i; });
        EXPECT_EQ(s.krm->resetCount(), resets + i) << "click " << i << ": " << s.errors();
    }
    s.until(10000, [] { return false; });
    EXPECT_EQ(s.krm->resetCount(), resets + CLICKS) << s.errors();
    EXPECT_EQ(Resets_Carried(*s.line), CLICKS);
}
devsim::LineFault Refusing(uint32_t ppm, uint32_t run = 1) {
    devsim::LineFault f{devsim::LineFault::Refuse};
    f.ppm = ppm;
    f.b = run;
    return f;
}
devsim::LineFault Strays(uint32_t perSecond) {
    devsim::LineFault f{devsim::LineFault::StrayReplies};
    f.a = perSecond;
    return f;
}
devsim::LineFault Losing_Frame_Replies(uint32_t ppm) {
    devsim::LineFault f{devsim::LineFault::DropFrameReply};
    f.ppm = ppm;
    return f;
}
devsim::LineFault Late_Between(uint32_t ms, uint64_t fromMs, uint64_t toMs) {
    devsim::LineFault f = Late_By(ms);
    f.fromUs = fromMs * 1000;
    f.toUs = toMs * 1000;
    return f;
}
inline std::string Refusal_Name(const ::testing::TestParamInfo<Refusal_Case>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(
    Virtual, RefusalsUnderDelay,
    ::testing::Values(Refusal_Case{"JitteringDelay", {Refusing(111111), Late_By(50, 550)}},
                      Refusal_Case{"DelayFromNoneTo2500ms", {Refusing(111111), Late_Between(2500, 3000, 20000)}},
                      Refusal_Case{"RunsOfRefusals", {Refusing(200000, 6), Late_By(300, 300)}},
                      // No refusal at all, but a lost reply with a stray BEL in its place reads as one.
                      Refusal_Case{"StrayAndLostReplies", {Strays(50), Losing_Frame_Replies(300000), Late_By(20)}}),
    Refusal_Name);
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// Stray replies keep coming while the adapter hangs for good, or while a marker's
// reply is lost: the frames are given up within the reply time-out all the
// same, and a Read All that cannot go on stops with the adapter named, never
// the device.
struct Stray_Case {
    const char* name;
    devsim::LineFault fault;
    const char* cause;  // in the error log; empty: the Read All ends right
};
class StrayReplies : public ::testing::TestWithParam<Stray_Case> {};
TEST_P(StrayReplies, HideNoSilence) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    devsim::LineFaultSchedule f;
    f.seed = 3;
    devsim::LineFault stray{devsim::LineFault::StrayReplies};
    stray.a = 200;
    stray.fromUs = s.nowMs() * 1000;
    f.faults.push_back(stray);
    devsim::LineFault x = GetParam().fault;
    x.fromUs = s.nowMs() * 1000 + 500'000;  // half a second into the Read All
    f.faults.push_back(x);
    s.line->setFaults(f);
    const uint64_t t0 = s.nowMs();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(120000, [&] { return !s.readWriteRunning(); })) << s.errors();
    const std::string log = s.errors();
    if (*GetParam().cause) {
        EXPECT_NE(log.find("Read All stopped"), std::string::npos) << log;
        EXPECT_NE(log.find(GetParam().cause), std::string::npos) << log;
        EXPECT_EQ(log.find("no answer from the device"), std::string::npos) << log;
        EXPECT_LT(s.nowMs() - t0, 40000u);
    } else {
        EXPECT_EQ(log.find("stopped"), std::string::npos) << log;
        EXPECT_EQ(s.cellsDiffer().second, 0u);
    }
}
inline std::string Stray_Name(const ::testing::TestParamInfo<Stray_Case>& i) { return i.param.name; }
devsim::LineFault Hang_For_Good() { return devsim::LineFault{devsim::LineFault::Hang}; }
devsim::LineFault Lost_Marker_Replies() {
    devsim::LineFault f{devsim::LineFault::DropMarkerReply};
    f.ppm = 200000;
    return f;
}
INSTANTIATE_TEST_SUITE_P(Virtual, StrayReplies,
                         ::testing::Values(Stray_Case{"AdapterHungForGood", Hang_For_Good(), "no answer from the CAN adapter"},
                                           Stray_Case{"MarkerRepliesLost", Lost_Marker_Replies(), ""}),
                         Stray_Name);
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// An adapter whose every byte reaches the program late (a slow USB bridge)
// while it carries each frame at once: the bus opens, the power box is
// identified and read whole, and an upgrade ends right, in a time that follows
// the delay.
class SlowAdapter : public ::testing::TestWithParam<uint32_t> {};
TEST_P(SlowAdapter, ReadAllAndAnUpgradeEndRight) {
    SerialWorld s;
    s.line->setFaults(One_Fault(Late_By(GetParam())));
    ASSERT_TRUE(s.meet(30000 + 60 * GetParam())) << s.errors();
    // The Read All of the selection went through the slow adapter.
    const auto [cells, differ] = s.cellsDiffer();
    EXPECT_GT(cells, 32u);
    EXPECT_EQ(differ, 0u);
    const std::vector<uint8_t> code = s.openFirmware(0x2000);
    ASSERT_TRUE(s.V().ProtCAN_VRX.LoadDevice.Enabled) << s.upgradeLog();
    const uint64_t t0 = s.nowMs();
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.V().Upgrade.Running()) << s.upgradeLog();
    ASSERT_TRUE(s.until(600000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    std::printf("4 KB upgrade at %u ms late: %llu ms\n", GetParam(), (unsigned long long)(s.nowMs() - t0));
    EXPECT_NE(s.upgradeLog().find("- Process Terminated."), std::string::npos) << s.upgradeLog() << s.errors();
    EXPECT_EQ(s.codeDiffers(code), 0u);
    EXPECT_EQ(s.errors().find(" stopped: "), std::string::npos) << s.errors();
}
INSTANTIATE_TEST_SUITE_P(Virtual, SlowAdapter, ::testing::Values(0u, 300u, 1000u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return "By" + std::to_string(i.param) + "ms";
                         });
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// A device click sets the adapter up again: one reply lost on the line (of "C",
// of a marker, of "S8") is asked again, and the bus stays open, the device
// identified; the commands reached the adapter no more than needed.
class ClickSetUp : public ::testing::TestWithParam<const char*> {};
TEST_P(ClickSetUp, RidesOutOneLostReply) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const std::string lost = GetParam();
    auto dropped = std::make_shared<int>(0);
    s.line->engine().replyOverride = [lost, dropped](std::string_view c) -> std::optional<std::string> {

        if (c == lost && (*dropped)++ == 0) return std::string();
        return std::nullopt;
    };
    const size_t before = s.line->engine().commands().size();
    ASSERT_TRUE(s.W().click(*s.krm));
    EXPECT_EQ(*dropped > 0, true) << "the command was asked";
    EXPECT_TRUE(s.P().BusOpen) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    EXPECT_TRUE(s.until(30000, [&] { return s.P().Device_Identified(); })) << s.errors();
    EXPECT_TRUE(s.line->engine().channelOpen());
    if (HasFailure()) {
        std::string cmds;
        const auto& all = s.line->engine().commands();
        for (size_t i = before; i < all.size(); ++i)
            if (!all[i].empty() && all[i][0] != 'T') cmds += all[i] + " ";
        ADD_FAILURE() << "commands since the click: " << cmds.substr(0, 600);
    }
}
INSTANTIATE_TEST_SUITE_P(Virtual, ClickSetUp, ::testing::Values("C", "V", "N", "S8", "O"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string("Lost") + i.param; });
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// The bus opened on one device: it is selected by itself, identified, and its
// page read (the device got the page's reads and the image holds what it
// holds) and painted, whatever became of one identification answer or of the
// set-up made at that selection.
bool Met(SerialWorld& s) { return s.ready() && s.page().Holds_Value(s.page().Iovl(0)); }
void Expect_Page_Read(SerialWorld& s) {
    const auto [cells, differ] = s.cellsDiffer();
    EXPECT_GT(cells, 900u) << "the page's reads reached the device";
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(s.P().DeviceKind, 7);
}

// A device click whose identification's last answers are lost (the end of the
// read of its name and versions, then of its boot version), the device saying
// nothing by itself meanwhile: each read holds the ring only for the resend
// gap, the device is identified and read, and no time-out is said of it.
TEST(DeviceMeeting, LostEndsOfTheIdentificationSayNoTimeout) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    s.line->setAnnounce(false);
    int lost = 0;
    s.line->bus().loseFramesIf([&](const TrameCAN& f) {
        const bool nameEnd = f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x0F;
        const bool bootEnd = f.Data[1] == 0 && f.Data[2] == 0 && f.Data[3] == 0x51;
        if (f.ID != s.krm->answerId() || !(nameEnd || bootEnd) || f.Data[4] != 0 || f.Data[5] != 0 || lost == 2) return false;
        ++lost;
        return true;
    });
    ASSERT_TRUE(s.W().click(*s.krm));
    std::string said;
    EXPECT_TRUE(s.until(20000, [&] {
        const std::string wip = s.tb().WorkInProgress_.Text;
        if (wip.find("Timeout") != std::string::npos && said.empty()) said = wip;
        return s.ready() && s.page().Holds_Value(s.page().Iovl(0));
    })) << std::string(s.tb().WorkInProgress_.Text);
    EXPECT_EQ(lost, 2) << "both ends lost once";
    EXPECT_EQ(said, "");
    EXPECT_EQ(s.errors().find("Timeout from device"), std::string::npos) << s.errors();
}

// The answer of the kind's cell (0xF0000D) is lost once, the name's cells
// come: the identification tick takes no blank cell for the kind, and the
// selection's Read All reads the page, whenever the bus is opened (the
// identification tick counts from the opening, the automatic Read All's tick
// from the program's start: every phase between them).
TEST(DeviceMeeting, KindAnswerLostAtTheBusOpeningStillReadsThePage) {
    for (uint64_t openAtMs = 0; openAtMs < 500; openAtMs += 20) {
        SCOPED_TRACE("bus opened at " + std::to_string(openAtMs) + " ms");
        SerialWorld s;
        auto first = std::make_shared<bool>(true);
        s.krm->dropAnswersIf([first](const TrameCAN& f) {
            const bool kind = f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x0D;
            if (!kind || !*first) return false;
            *first = false;
            return true;
        });
        s.until(openAtMs, [] { return false; }, 1);
        ASSERT_TRUE(s.openBus()) << s.errors();
        ASSERT_TRUE(s.until(30000, [&] { return Met(s); }))
            << "label \"" << std::string(s.tb().LabelDevice_.Caption) << "\", kind " << int(s.P().DeviceKind) << ", "
            << s.errors();
        EXPECT_FALSE(*first) << "the kind's answer was lost once";
        Expect_Page_Read(s);
    }
}

// The adapter refuses to open its channel at the selection the bus opening
// makes: the bus closes saying so. Opened again, the device is selected by
// itself and met, with no click on its node.
TEST(DeviceMeeting, BusOpenedAgainAfterAFailedSelectionSetUpMeetsTheDevice) {
    SerialWorld s;
    auto opens = std::make_shared<int>(0);
    s.line->engine().replyOverride = [opens](std::string_view c) -> std::optional<std::string> {
        if (c == "O" && ++*opens == 2) return std::string("\a");  // the selection's set-up
        return std::nullopt;
    };
    ASSERT_TRUE(s.openBus()) << s.errors();
    ASSERT_TRUE(s.until(30000, [&] { return !s.P().BusOpen && !s.tb().SetUp_Running(); })) << s.errors();
    EXPECT_NE(s.errors().find("CAN adapter set-up failed"), std::string::npos) << s.errors();
    const uint64_t requests = s.krm->requestTotal();
    ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText);
    ASSERT_TRUE(s.until(30000, [&] { return Met(s); }))
        << "label \"" << std::string(s.tb().LabelDevice_.Caption) << "\", " << s.errors();
    EXPECT_GT(s.krm->requestTotal(), requests);
    Expect_Page_Read(s);
}
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
devsim::LineFault Fault(devsim::LineFault::Kind kind, uint64_t fromMs, uint64_t toMs, uint32_t ppm, uint32_t a = 0,
                        uint32_t b = 0) {
    devsim::LineFault f{kind};
    f.fromUs = fromMs * 1000;
    f.toUs = toMs * 1000;
    f.ppm = ppm;
    f.a = a;
    f.b = b;
    return f;
}
// The commands the adapter took since `from`, but transmits.
std::string Set_Up_Commands(const devsim::SimSerialLine& line, size_t from) {
    std::string out;
    const auto& all = const_cast<devsim::SimSerialLine&>(line).engine().commands();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].empty() || (all[i][0] != 'T' && all[i][0] != 't')) out += (all[i].empty() ? "CR" : all[i]) + " ";
    return out;
}

// A device click sets the adapter up again on a line that loses, damages or
// mimics its replies for the set-up's while, the adapter answering all along:
// the bus stays open, the channel is open at the bit rate asked, and the
// device is identified; the set-up is never said failed.
struct ClickFaults_Case {
    const char* name;
    std::vector<devsim::LineFault> faults;  // from the click on (ms from it)
};
class ClickSetUpUnder : public ::testing::TestWithParam<ClickFaults_Case> {};
TEST_P(ClickSetUpUnder, KeepsTheBusOpenWhileTheAdapterAnswers) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    devsim::LineFaultSchedule sched;
    sched.seed = 7;
    const uint64_t at = s.nowMs();
    for (devsim::LineFault f : GetParam().faults) {
        f.fromUs += at * 1000;
        f.toUs += at * 1000;
        sched.faults.push_back(f);
    }
    s.line->setFaults(sched);
    const size_t before = s.line->engine().commands().size();
    ASSERT_TRUE(s.W().click(*s.krm));
    EXPECT_TRUE(s.P().BusOpen) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    EXPECT_EQ(s.errors().find("set-up failed"), std::string::npos) << s.errors();
    // What reached the adapter: closed, its bit rate set, opened again.
    const std::string cmds = Set_Up_Commands(*s.line, before);
    EXPECT_NE(cmds.find("S8 "), std::string::npos) << cmds;
    EXPECT_NE(cmds.find("O "), std::string::npos) << cmds;
    EXPECT_TRUE(s.line->engine().channelOpen()) << cmds;
    EXPECT_TRUE(s.until(30000, [&] { return s.P().Device_Identified(); })) << s.errors() << cmds;
}
INSTANTIATE_TEST_SUITE_P(
    Virtual, ClickSetUpUnder,
    ::testing::Values(
        // Marker-shaped noise with replies 600-900 ms late: a noise line is no
        // marker's reply, and a late refusal of an earlier "C" is no refusal of "S8".
        ClickFaults_Case{"MarkerNoiseLate",
                         {Fault(devsim::LineFault::MarkerNoise, 0, 3000, 0, 20), Fault(devsim::LineFault::Delay, 0, 15000, 0, 600, 300)}},
        // A third of the markers' replies lost.
        ClickFaults_Case{"LostMarkerReplies", {Fault(devsim::LineFault::DropMarkerReply, 0, 5000, 300000)}},
        // Replies damaged now and then, 800 ms late: the questions go again in time.
        ClickFaults_Case{"DamagedRepliesLate",
                         {Fault(devsim::LineFault::Corrupt, 0, 3000, 150000), Fault(devsim::LineFault::Delay, 0, 15000, 0, 800)}},
        // Damaged replies and lost markers' replies: "C" needs no sure answer, only to reach the adapter.
        ClickFaults_Case{"DamagedAndLost",
                         {Fault(devsim::LineFault::Corrupt, 0, 5000, 300000),
                          Fault(devsim::LineFault::DropMarkerReply, 0, 5000, 300000)}},
        // Lines of noise (and the markers' replies lost, below).
        ClickFaults_Case{"NoiseLinesAndLostMarkerReplies", {Fault(devsim::LineFault::NoiseLines, 0, 5000, 0, 100)}}),
    [](const ::testing::TestParamInfo<ClickFaults_Case>& i) { return std::string(i.param.name); });

// A device click on a line whose noise runs into three replies in ten (late or
// not): the click sets the adapter up once (the device's first answers do not
// select it again, blanking what came), and the identification's answers lost
// on the way are read at the start of the Read All of the selection, not once
// it ends: the device is identified within a few round trips of the line, and
// the toolbox shows what the device holds.
struct NoisyClick_Case {
    const char* name;
    uint32_t lateMs;
    uint64_t seed;  // the line's draws
};
class ClickUnderRunIntoNoise : public ::testing::TestWithParam<NoisyClick_Case> {};
TEST_P(ClickUnderRunIntoNoise, IdentifiesTheDeviceWithinItsRoundTrips) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const uint32_t late = GetParam().lateMs;
    const uint64_t at = s.nowMs(), end = at + 10'000'000;
    devsim::LineFaultSchedule sched;
    sched.seed = GetParam().seed;
    sched.faults.push_back(Fault(devsim::LineFault::RunInto, at, end, 300000));
    if (late) sched.faults.push_back(Fault(devsim::LineFault::Delay, at, end, 0, late));
    s.line->setFaults(sched);
    const size_t commandsBefore = s.line->engine().commands().size(), bytesBefore = s.line->received().size();
    ASSERT_TRUE(s.W().click(*s.krm));
    ASSERT_TRUE(s.P().BusOpen) << s.errors();
    // The set-up: up to four round trips and its set-up time; then a round trip
    // of the line and the ring's resend gap for each asking of the cells lost
    // (each asking loses three in ten of what is left), eight at most.
    const uint64_t roundTrip = 2 * uint64_t(late) + 10, resendGap = 500 + 2 * uint64_t(late);
    const uint64_t bound = 2 * uint64_t(SerialCanusbPort::SETUP_TIME.count()) + 4 * roundTrip + 8 * (roundTrip + resendGap);
    std::string ident;
    for (size_t i = 0; i < 8; ++i) ident += char(s.krm->param(i));
    auto p = [&](size_t i) { return std::to_string(s.krm->param(i)); };
    const std::string label = ident + " HW:" + p(10) + "." + p(11) + " FW:" + p(8) + "." + p(9) + "." + p(12) +
                              "   S/N:" + std::to_string((s.krm->param(14) & 0x7F) * 256 + s.krm->param(15));
    const std::string boot = "Boot: " + Version_Text(s.krm->mem(0x50), s.krm->mem(0x51));
    EXPECT_TRUE(s.until(bound - (s.nowMs() - at), [&] { return s.P().Device_Identified(); }))
        << "not identified " << s.nowMs() - at << " ms after the click; " << std::string(s.tb().LabelDevice_.Caption)
        << "\n" << s.errors();
    EXPECT_TRUE(s.until(bound > s.nowMs() - at ? bound - (s.nowMs() - at) : 0, [&] {
        return std::string(s.tb().LabelDevice_.Caption) == label && std::string(s.tb().LabelBoot.Caption) == boot;
    })) << std::string(s.tb().LabelDevice_.Caption) << " / " << std::string(s.tb().LabelBoot.Caption) << ", the device: " << label
        << " / " << boot;
    std::printf("click to the device shown: %llu ms (bound %llu ms)\n", (unsigned long long)(s.nowMs() - at),
                (unsigned long long)bound);
    // What reached the adapter and the device: one set-up (the channel opened
    // once), and no write.
    size_t opened = 0;
    const auto& commands = s.line->engine().commands();
    for (size_t i = commandsBefore; i < commands.size(); ++i) opened += commands[i] == "O";
    EXPECT_EQ(opened, 1u) << Set_Up_Commands(*s.line, commandsBefore);
    EXPECT_TRUE(Writes_On_Serial_Line(s.line->received().substr(bytesBefore)).empty());
}
INSTANTIATE_TEST_SUITE_P(Virtual, ClickUnderRunIntoNoise,
                         ::testing::Values(NoisyClick_Case{"Quick", 0, 3}, NoisyClick_Case{"Late600ms", 600, 5},
                                           NoisyClick_Case{"Late1000ms", 1000, 9}),
                         [](const ::testing::TestParamInfo<NoisyClick_Case>& i) { return std::string(i.param.name); });

// Once the markers' replies are learned, every one of them is lost while
// lines of noise come: the same answer beside the noise twice in a row (to
// "S8", "O", the status asked) is the adapter's, and the bus stays open.
TEST(ClickSetUp, AnswersBesideNoiseTwiceAlikeWithEveryMarkerReplyLost) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const uint64_t at = s.nowMs();
    s.line->setFaults(One_Fault(Fault(devsim::LineFault::NoiseLines, at, at + 5000, 0, 100)));
    // The close's marker and the first round of the set-up's are answered.
    auto markers = std::make_shared<int>(0);
    s.line->engine().replyOverride = [markers](std::string_view c) -> std::optional<std::string> {
        if ((c == "V" || c == "N") && ++*markers > 7) return std::string();
        return std::nullopt;
    };
    const size_t before = s.line->engine().commands().size();
    ASSERT_TRUE(s.W().click(*s.krm));
    const std::string cmds = Set_Up_Commands(*s.line, before);
    EXPECT_GT(*markers, 7) << cmds;
    EXPECT_TRUE(s.P().BusOpen) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    EXPECT_NE(cmds.find("S8 "), std::string::npos) << cmds;
    EXPECT_TRUE(s.line->engine().channelOpen()) << cmds;
    EXPECT_EQ(s.line->engine().bitrateIndex(), 8);
    s.line->engine().replyOverride = nullptr;
    EXPECT_TRUE(s.until(30000, [&] { return s.P().Device_Identified(); })) << s.errors();
}

// A marker's reply damaged the same way twice in the set-up's first round of
// questions, whose serial number replies are all lost: the next round brings
// the adapter's own replies, read more often than the damaged one, and the
// bus stays open.
TEST(ClickSetUp, AMarkerReplyDamagedAlikeTwiceIsOutnumbered) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    // The set-up's questions follow the empty lines that clear the adapter's input.
    auto damaged = std::make_shared<int>(0);
    auto lost = std::make_shared<int>(0);
    auto setUp = std::make_shared<bool>(false);
    s.line->engine().replyOverride = [damaged, lost, setUp](std::string_view c) -> std::optional<std::string> {
        if (c.empty()) *setUp = true;
        if (*setUp && c == "V" && (*damaged)++ < 2) return std::string("V1t13\r");
        if (*setUp && c == "N" && (*lost)++ < 3) return std::string();
        return std::nullopt;
    };
    const size_t before = s.line->engine().commands().size();
    ASSERT_TRUE(s.W().click(*s.krm));
    EXPECT_GE(*damaged, 2) << "both damaged replies were given";
    EXPECT_TRUE(s.P().BusOpen) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    EXPECT_TRUE(s.line->engine().channelOpen()) << Set_Up_Commands(*s.line, before);
    EXPECT_TRUE(s.until(30000, [&] { return s.P().Device_Identified(); })) << s.errors();
}

// A click whose set-up fails (the adapter hung for its whole set-up time):
// the bus closes saying so; opened again on a quiet line, the device is met.
TEST(ClickSetUp, FailedThenTheBusOpenedAgainMeetsTheDevice) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const uint64_t at = s.nowMs();
    s.line->setFaults(One_Fault(Fault(devsim::LineFault::Hang, at, at + 6000, 0)));
    ASSERT_TRUE(s.W().click(*s.krm));
    EXPECT_FALSE(s.P().BusOpen);
    EXPECT_NE(s.errors().find("CAN adapter set-up failed"), std::string::npos) << s.errors();
    // The hang over: the adapter answers again.
    ASSERT_TRUE(s.until(10000, [&] { return s.nowMs() >= at + 6000; }, 100));
    ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    EXPECT_TRUE(s.until(45000, [&] { return s.ready(); })) << s.errors() << std::string(s.tb().LabelDevice_.Caption);
}
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// An upgrade while a byte of one reply in seven is damaged on the adapter's
// line (its markers' replies among them) and the adapter refuses frames in
// long runs (its buffer full): a marker's reply with a byte damaged still
// closes its window, so the port neither waits the reply time-out out nor
// loses its step (once lost twice in a row, no marker may go for 4 s). The
// upgrade ends right in under a minute (it took 18 minutes when a damaged
// marker's reply was taken for lost), and hardly a frame waits for the
// time-out (a reply damaged into a valid frame line, such as "r1013" for
// "V1013", reads as a frame from the bus and is waited out).
TEST(DamagedReplies, AnUpgradeUnderLongRefusalRunsEndsRight) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const std::vector<uint8_t> code = s.openFirmware(0x1400);
    ASSERT_TRUE(s.V().ProtCAN_VRX.LoadDevice.Enabled) << s.upgradeLog();
    devsim::LineFaultSchedule f;
    f.seed = 3001608;
    devsim::LineFault corrupt{devsim::LineFault::Corrupt};
    corrupt.ppm = 150000;
    corrupt.fromUs = s.nowMs() * 1000;
    devsim::LineFault refuse{devsim::LineFault::Refuse};
    refuse.ppm = 150000;
    refuse.b = 83;
    refuse.fromUs = s.nowMs() * 1000;
    f.faults = {corrupt, refuse};
    s.line->setFaults(f);
    const auto& port = dynamic_cast<const SerialCanusbPort&>(s.V().Can.Lawicel.port());
    const size_t timedOutBefore = port.timedOut();
    const uint64_t t0 = s.nowMs();
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.V().Upgrade.Running()) << s.upgradeLog();
    ASSERT_TRUE(s.until(1200000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    const uint64_t took = s.nowMs() - t0;
    EXPECT_NE(s.upgradeLog().find("- Process Terminated."), std::string::npos) << s.upgradeLog() << s.errors();
    EXPECT_EQ(s.codeDiffers(code), 0u);
    EXPECT_LT(took, 60000u);
    EXPECT_LE(port.timedOut() - timedOutBefore, 2 * SerialCanusbPort::MAX_IN_FLIGHT)
        << "frames given up waiting for a marker's reply that came damaged";
    std::printf("1 KB upgrade under damaged replies and refusal runs: %llu ms, %zu transmits refused, %zu frames timed out\n",
                (unsigned long long)took, size_t(s.line->engine().transmitsRefused()), port.timedOut() - timedOutBefore);
}
}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// The upgrade loaded right after a device click, the click's settings reads
// still queued: cells are left unread, and while the upgrade waits for the
// device's code checksum the program's polling asks each again, one read a
// request, the upgrade's settings writes queued behind them. On a line 1.5 s
// late that refuses now and then, each read takes a round trip of the line:
// the device answers every one, and the upgrade waits for them as long as
// they move, then ends done, its code on the device and the device out of its
// boot loader, within a round trip of the line for each frame carried or
// refused; never stopped as if the device were silent.
TEST(SlowRefusingLine, AnUpgradeBehindReadsOfMissingCellsEndsDone) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const std::vector<uint8_t> code = s.openFirmware(0x1400);
    ASSERT_TRUE(s.W().click(*s.krm));
    ASSERT_TRUE(s.until(30000, [&] { return s.P().Device_Identified() && s.P().File_Envoi_Level() > 0; }, 1))
        << s.errors();
    ASSERT_TRUE(s.V().ProtCAN_VRX.LoadDevice.Enabled) << s.upgradeLog();
    devsim::LineFaultSchedule f;
    f.seed = 777044079;
    devsim::LineFault late = Late_By(1500);
    devsim::LineFault refuse{devsim::LineFault::Refuse};
    refuse.ppm = 50000;
    refuse.b = 7;
    late.fromUs = refuse.fromUs = s.nowMs() * 1000;
    f.faults = {late, refuse};
    s.line->setFaults(f);
    const size_t sentBefore = s.line->received().size();
    const size_t transmitsBefore = s.line->transmits().size();
    const uint64_t t0 = s.nowMs();
    s.V().ProtCAN_VRX.LoadDevice.userClick();
    ASSERT_TRUE(s.V().Upgrade.Running()) << s.upgradeLog();
    ASSERT_TRUE(s.until(3600000, [&] { return !s.V().Upgrade.Running(); })) << s.upgradeLog();
    const uint64_t took = s.nowMs() - t0;
    // Reads of single settings cells reached the device during the run.
    size_t reads = 0;
    For_Frames_On_Serial_Line(s.line->received().substr(sentBefore), [&](const TrameCAN& t) {
        reads += t.DLC == 8 && t.Data[0] == 0 && t.Data[1] == 0xF0 && t.Data[4] == 0 && t.Data[5] == 1;
    });
    std::printf("1 KB upgrade 1.5 s late with refusals behind %zu reads: %llu ms, %zu transmits, %zu refused\n", reads,
                (unsigned long long)took, s.line->transmits().size() - transmitsBefore, size_t(s.line->engine().transmitsRefused()));
    EXPECT_GT(reads, 100u) << "the polling's reads did not go before the upgrade's writes";
    EXPECT_NE(s.upgradeLog().find("- Process Terminated."), std::string::npos) << s.upgradeLog() << s.errors();
    EXPECT_EQ(s.errors().find(" stopped: "), std::string::npos) << s.errors();
    EXPECT_EQ(s.codeDiffers(code), 0u);
    EXPECT_FALSE(s.krm->bootMode());
    EXPECT_LE(took, (s.line->transmits().size() - transmitsBefore) * 1600u);
}
}  // namespace
}  // namespace vrx::testing
