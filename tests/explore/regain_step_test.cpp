// The serial port regaining step with the adapter, through the user's path on
// virtual time: after every marker's reply was lost for a while, frames flow
// again as soon as the line answers; a set-up question whose own reply is lost
// while its marker's comes is asked again at the line's pace, not in a loop.
#include <gtest/gtest.h>

#include <map>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

// How many times `cmd` (a whole command line) is in what the program wrote.
size_t Askings(const std::string& written, const std::string& cmd) {
    size_t n = 0;
    for (size_t at = 0; (at = written.find("\r" + cmd + "\r", at)) != std::string::npos; ++at) ++n;
    return n;
}

// Every frame the port said carried reached the bus (as often as it was said).
void Expect_Carried_On_Bus(const SerialWorld& s) {
    std::map<std::string, long> said, carried;
    for (const auto& p : s.portSaid)
        if (p.said == SerialCanusbPort::Said::Carried) ++said[p.text];
    for (const auto& t : s.line->hostTransmits())
        if (t.fate == devsim::SimSerialLine::Fate::Carried) ++carried[t.cmd];
    size_t wrong = 0;
    for (const auto& [text, n] : said) wrong += n > carried[text];
    EXPECT_EQ(wrong, 0u) << "frames said carried that did not reach the bus";
}

// Every reply to the port's markers ("V", "N" and the status "F") is lost for
// a while from a Write All's click on; then the line answers again. The port
// writes no frame out of step; the first frame it writes once the line
// answers goes within the reply time-out and the gap between the markers it
// sends to regain step (it waited four seconds for a marker kind to be free
// when both were out and given up). The Read All ends right.
struct Loss_Case {
    const char* name;
    uint64_t lossMs;
};
class MarkersLost : public ::testing::TestWithParam<Loss_Case> {};
TEST_P(MarkersLost, FramesFlowAgainWithinAReplyTimeOutAndAMarkerGap) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    const uint64_t from = s.nowMs(), to = from + GetParam().lossMs;
    s.line->engine().replyOverride = [&s, from, to](std::string_view c) -> std::optional<std::string> {
        if ((c == "V" || c == "N" || c == "F") && s.nowMs() >= from && s.nowMs() < to) return std::string();
        return std::nullopt;
    };
    const size_t before = s.line->received().size();
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(GetParam().lossMs + 10, [&] { return s.nowMs() >= to; }, 1));
    ASSERT_TRUE(s.readWriteRunning()) << "the Write All runs across the loss " << s.errors();
    auto& port = dynamic_cast<SerialCanusbPort&>(s.V().Can.Lawicel.port());
    const uint64_t bound = uint64_t(port.replyTimeout().count() + port.regainGap().count()) + 50;  // a receive tick
    const size_t written = s.line->received().size();
    const bool flows = s.until(bound + 5000, [&] { return s.line->received().find("\rT", written - 1) != std::string::npos; }, 1);
    const uint64_t took = s.nowMs() - to;
    std::printf("loss of %llu ms: a frame written %llu ms after it (bound %llu ms)\n",
                (unsigned long long)GetParam().lossMs, (unsigned long long)took, (unsigned long long)bound);
    EXPECT_TRUE(flows && took <= bound) << took << " ms";
    EXPECT_TRUE(s.until(120000, [&] { return s.ready(); })) << s.errors();
    // The device holds the page, every byte written.
    const auto sent = Writes_On_Serial_Line(s.line->received().substr(before));
    ASSERT_GT(sent.size(), 40u);
    size_t wrong = 0;
    for (const auto& [address, value] : sent)
        if ((address >> 16) == 0xF0) wrong += s.krm->param(address & 0xFFFF) != page[address & 0xFFFF];
    EXPECT_EQ(wrong, 0u) << "settings on the device differ from the page written";
    EXPECT_EQ(s.errors().find(" stopped: "), std::string::npos) << s.errors();
    Expect_Carried_On_Bus(s);
}
INSTANTIATE_TEST_SUITE_P(Virtual, MarkersLost,
                         ::testing::Values(Loss_Case{"Ms700", 700}, Loss_Case{"Ms1200", 1200}, Loss_Case{"Ms1500", 1500},
                                           Loss_Case{"Ms2000", 2000}, Loss_Case{"Ms3000", 3000},
                                           Loss_Case{"Ms9000", 9000}),
                         [](const ::testing::TestParamInfo<Loss_Case>& i) { return std::string(i.param.name); });

// A set-up question whose own reply is lost every time while its marker's
// reply comes is asked again no sooner than the line's reply time-out: at the
// bus opening, the status ("F") asked; at a device's selection, the bit rate
// ("S8"). The set-up keeps its time.
TEST(SetUpAskings, ALostReplyIsAskedAgainAtTheLinesPace) {
    SerialWorld s;
    s.line->engine().replyOverride = [](std::string_view c) -> std::optional<std::string> {
        if (c == "F") return std::string();
        return std::nullopt;
    };
    const uint64_t at = s.nowMs();
    ASSERT_TRUE(s.openBus()) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    const uint64_t opening = s.nowMs() - at;
    const size_t asked = Askings(s.line->received(), "F");
    std::printf("status asked %zu times in a set-up of %llu ms\n", asked, (unsigned long long)opening);
    EXPECT_GE(asked, 2u);
    EXPECT_LE(asked, size_t(SerialCanusbPort::SETUP_TIME.count() / 250) + 2);
    EXPECT_LE(opening, uint64_t(SerialCanusbPort::SetupBudget(std::chrono::milliseconds(0)).count()) + 500);
    s.line->engine().replyOverride = nullptr;
    ASSERT_TRUE(s.until(60000, [&] { return s.ready(); })) << s.errors();

    // Every command's own reply lost for the selection's set-up: it fails, in its time.
    const uint64_t click = s.nowMs();
    devsim::LineFault f{devsim::LineFault::DropCommandReply};
    f.ppm = 1000000;
    f.fromUs = click * 1000;
    f.toUs = (click + 20000) * 1000;
    s.line->setFaults(One_Fault(f));
    const size_t before = s.line->received().size();
    ASSERT_TRUE(s.W().click(*s.krm));
    const uint64_t setUp = s.nowMs() - click;
    const size_t rates = Askings(s.line->received().substr(before - 1), "S8");
    std::printf("bit rate asked %zu times in a set-up of %llu ms\n", rates, (unsigned long long)setUp);
    EXPECT_FALSE(s.P().BusOpen);
    EXPECT_NE(s.errors().find("CAN adapter set-up failed"), std::string::npos) << s.errors();
    EXPECT_GE(rates, 2u);
    EXPECT_LE(rates, size_t(setUp / 250) + 2);
    EXPECT_LE(setUp, uint64_t(SerialCanusbPort::SetupBudget(std::chrono::milliseconds(0)).count()) + 1000);
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {
// The adapter comes back from a hang (a reset of its own) with its channel
// closed: it answers the markers but refuses every transmit until "O". Before
// it gives a frame up refused, the port asks the adapter for its channel's
// status, finds it closed and opens it again: the Write All under way goes
// on, without a stop, and the device holds every setting written as the page
// does; closed and opened again, the bus meets the device.
TEST(ChannelClosedBehindThePort, AWriteAllOpensTheChannelAgainAndWritesThePage) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < page.size(); ++i) page[i] = s.P().Img.Image_Param[i].Value;
    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
    const size_t before = s.line->received().size();
    s.tb().WriteAll_.userClick();
    ASSERT_TRUE(s.until(1000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(1000, [&, t = s.nowMs()] { return s.nowMs() >= t + 200; }, 1));
    s.line->engine().feed("C\r");  // its reply goes nowhere: the adapter reset
    ASSERT_FALSE(s.line->engine().channelOpen());
    const uint64_t closedAt = s.nowMs();
    const size_t carried = s.line->engine().framesCarried();
    ASSERT_TRUE(s.until(60000, [&] { return !s.readWriteRunning(); })) << s.errors();
    std::printf("ended %llu ms after the channel closed\n", (unsigned long long)(s.nowMs() - closedAt));
    EXPECT_GT(s.line->engine().framesCarried(), carried);
    EXPECT_TRUE(s.line->engine().channelOpen());
    const std::string errors = s.errors();
    EXPECT_EQ(errors.find("Write All stopped"), std::string::npos) << errors;
    const auto sent = Writes_On_Serial_Line(s.line->received().substr(before));
    ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";
    size_t wrong = 0;
    for (const auto& [address, value] : sent)
        if ((address >> 16) == 0xF0) wrong += s.krm->param(address & 0xFFFF) != page[address & 0xFFFF];
    EXPECT_EQ(wrong, 0u) << "settings on the device differ from the page written";
    // Opened again (closed first where it still shows open), the device is met and written.
    if (s.P().BusOpen) {
        s.tb().cmdOpen.userClick();
        ASSERT_TRUE(s.W().awaitSetUp());
        ASSERT_TRUE(s.until(5000, [&] { return !s.P().BusOpen; }));
    }
    ASSERT_TRUE(s.meet()) << s.errors();
    EXPECT_TRUE(s.line->engine().channelOpen());
}
}  // namespace
}  // namespace vrx::testing
