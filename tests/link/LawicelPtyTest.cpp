// The LAWICEL backend on a real pseudo-terminal, with the simulator's CANUSB
// adapter answering at the other end on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "link/SerialCanusbPort.h"
#include "tests/link/AdapterTestSupport.h"
#include "tools/devsim/PtyServer.h"

namespace vrx {
namespace {

using namespace std::chrono_literals;
using test::Frame;

class linkLawicelPty : public ::testing::Test {
protected:
    VirtualBus spare;  // for the three adapters this test does not use
    devsim::PtyServer server;
    std::unique_ptr<CanAdapters> adapters;
    std::vector<TrameCAN> seen;
    std::unique_ptr<VirtualBus::Node> peer;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.open(error)) << error;
        peer = server.bus().attachNode([this](const TrameCAN& f) { seen.push_back(f); });
        server.start();
        adapters = Make(300ms);
    }
    void TearDown() override { server.stop(); }

    std::unique_ptr<CanAdapters> Make(std::chrono::milliseconds timeout) {
        AdapterBackends b = AdapterBackends::Virtual(spare);
        b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), timeout);
        auto a = std::make_unique<CanAdapters>(std::move(b));
        a->TypeCable = CanAdapters::LAWICEL;
        return a;
    }
    // The commands the adapter read, for a failure's message.
    std::string Commands_Seen() {
        std::string out;
        for (auto& c : server.locked([&] { return server.engine().commands(); })) out += c + "|";
        return out;
    }
    int32_t Open(CanAdapters& a, const char* rate = "500") {
        a.Handle_CANUSB = a.Lawicel.canusb_Open("", rate, 0, 0xFFFFFFFF, 1);
        return a.Handle_CANUSB;
    }
};

// The open in steps on a real tty: each step returns at once (no step holds its
// caller for a reply), and the set-up ends as canusb_Open does: the channel
// open at the rate asked, the version known; a re-initialisation closes and
// opens it again the same way, and frames cross after it.
TEST_F(linkLawicelPty, OpenInStepsNeverHoldsItsCaller) {
    auto run = [&](int32_t reopen, const char* rate) {
        using Steady = std::chrono::steady_clock;
        auto longest = Steady::duration::zero();
        size_t steps = 0;
        auto t = Steady::now();
        int32_t h = adapters->Lawicel.canusb_OpenStart(reopen, "", rate, 0, 0xFFFFFFFF, 1);
        longest = Steady::now() - t;
        const auto end = Steady::now() + 10s;
        while (h == LawicelApi::CANUSB_SETUP_RUNNING && Steady::now() < end) {
            EXPECT_TRUE(adapters->Lawicel.canusb_OpenRunning());
            std::this_thread::sleep_for(1ms);
            t = Steady::now();
            h = adapters->Lawicel.canusb_OpenStep();
            longest = std::max(longest, Steady::now() - t);
            ++steps;
        }
        EXPECT_GT(steps, 0u) << "the set-up waited inside its start";
        EXPECT_LT(longest, 50ms) << "a step held its caller";
        EXPECT_FALSE(adapters->Lawicel.canusb_OpenRunning());
        return h;
    };
    const int32_t h = run(0, "500");
    ASSERT_GT(h, 0) << adapters->lastError() << " / " << Commands_Seen();
    EXPECT_TRUE(server.locked([&] { return server.engine().channelOpen() && server.engine().bitrateIndex() == 6; }));
    std::string info;
    EXPECT_EQ(adapters->Lawicel.canusb_VersionInfo(h, info), LawicelApi::CANUSB_OK);
    EXPECT_EQ(adapters->Lawicel.canusb_Status(h), 0) << "the status the opening asked";
    const int32_t again = run(h, "250");
    ASSERT_GT(again, 0) << adapters->lastError() << " / " << Commands_Seen();
    adapters->Handle_CANUSB = again;
    EXPECT_TRUE(server.locked([&] { return server.engine().channelOpen() && server.engine().bitrateIndex() == 5; }));
    EXPECT_EQ(adapters->Send_CAN_Msg(Frame(0x7E5, false, {0x2A})), 1);
    test::Eventually([&] { return server.locked([&] { return seen.size(); }) >= 1; }, [] {}, 5ms);
    EXPECT_EQ(server.locked([&] { return seen.size(); }), 1u);
}

TEST_F(linkLawicelPty, FramesCrossTheSerialLineExactlyBothWays) {
    ASSERT_GT(Open(*adapters), 0) << adapters->lastError();
    EXPECT_TRUE(server.locked([&] { return server.engine().channelOpen() && server.engine().bitrateIndex() == 6; }));

    const TrameCAN request = Frame(0x10070001, true, {0x00, 0xF0, 0x00, 0x00, 0x00, 0x10, 0x00, 0xFF});
    EXPECT_EQ(adapters->Send_CAN_Msg(request), 1);
    EXPECT_EQ(adapters->Send_CAN_Msg(Frame(0x7E5, false, {0x2A})), 1);
    // Sends do not wait for the adapter's reply: give the line its time.
    test::Eventually([&] { return server.locked([&] { return seen.size(); }) >= 2; }, [] {}, 5ms);
    // Each frame whole, in order (the port's markers may stand between them).
    const std::string line = server.received();
    const size_t first = line.find("\rT10070001800F00000001000FF\r");
    ASSERT_NE(first, std::string::npos) << line;
    EXPECT_NE(line.find("\rt7E512A\r", first), std::string::npos) << line;
    EXPECT_TRUE(server.locked([&] { return seen.size() == 2 && seen[0] == request; }));

    const std::vector<TrameCAN> incoming = {Frame(0x18070001, true, {0x00, 0xF0, 0x00, 0x00, 0x00, 0x0F, 0x4D, 0x52}),
                                            Frame(0x011, false, {}), Frame(0x1FFFFFFF, true, {1, 2, 3, 4, 5, 6, 7, 8})};
    server.locked([&] {
        for (const auto& f : incoming) peer->transmit(f);
        return 0;
    });
    EXPECT_EQ(test::ReadFrames(*adapters, 3, 2000ms), incoming);

    TrameCAN stamped;
    server.locked([&] {
        peer->transmit(Frame(0x123, false, {1}));
        return 0;
    });
    ASSERT_EQ(test::ReadFrames(*adapters, 1, 2000ms).size(), 1u);
}

TEST_F(linkLawicelPty, LinesSplitAcrossReadsAndBadLinesAreHandled) {
    ASSERT_GT(Open(*adapters), 0) << adapters->lastError();
    server.inject("T1807000");
    EXPECT_TRUE(test::ReadFrames(*adapters, 1, 30ms).empty());  // half a line: nothing yet
    server.inject("181122334455667788\r");
    server.inject("t1239AABBCCDDEEFF0011\r");  // length code 9: dropped
    server.inject("tZZZ1AA\r\a");              // garbage and a stray BEL
    server.inject("t0011FF\r");
    EXPECT_EQ(test::ReadFrames(*adapters, 2, 2000ms),
              (std::vector<TrameCAN>{Frame(0x18070001, true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
                                     Frame(0x001, false, {0xFF})}));
    EXPECT_TRUE(test::ReadFrames(*adapters, 1, 20ms).empty());
}

TEST_F(linkLawicelPty, StatusVersionAndReopen) {
    const int32_t h = Open(*adapters);
    ASSERT_GT(h, 0);
    server.locked([&] {
        server.engine().status.errorWarning = true;
        server.engine().status.dataOverrun = true;
        return 0;
    });
    EXPECT_EQ(adapters->Lawicel.canusb_Status(h), 0x0C);
    std::string version;
    EXPECT_EQ(adapters->Lawicel.canusb_VersionInfo(h, version), 1);
    EXPECT_EQ(version, "HW 1.0 SW 1.3 SN VS01");

    EXPECT_EQ(adapters->Lawicel.canusb_Close(h), 1);
    EXPECT_FALSE(server.locked([&] { return server.engine().channelOpen(); }));
    const int32_t again = Open(*adapters, "125");
    ASSERT_GT(again, 0) << adapters->lastError();
    EXPECT_TRUE(server.locked([&] { return server.engine().bitrateIndex() == 4; }));
    EXPECT_EQ(adapters->Send_CAN_Msg(Frame(0x10070001, true, {1})), 1);
}

TEST_F(linkLawicelPty, AdapterThatRefusesOrStaysSilentDoesNotOpen) {
    server.locked([&] {
        server.engine().replyOverride = [](std::string_view cmd) -> std::optional<std::string> {
            if (!cmd.empty() && cmd[0] == 'S') return std::string("\a");
            return std::nullopt;
        };
        return 0;
    });
    EXPECT_LE(Open(*adapters), 0);
    EXPECT_EQ(adapters->lastError(), server.slavePath() + ": adapter refused S6");

    server.locked([&] {
        server.engine().replyOverride = [](std::string_view) { return std::optional<std::string>(""); };
        return 0;
    });
    auto quick = Make(50ms);
    EXPECT_LE(Open(*quick), 0);
    EXPECT_NE(quick->lastError().find("no answer"), std::string::npos) << quick->lastError();

    AdapterBackends b = AdapterBackends::Virtual(spare);
    b.lawicel = std::make_unique<SerialCanusbPort>("/dev/vrx-no-such-tty");
    CanAdapters missing{std::move(b)};
    EXPECT_LE(Open(missing), 0);
    EXPECT_EQ(missing.lastError(), "/dev/vrx-no-such-tty: No such file or directory");
}

// A frame the adapter keeps refusing is never taken for sent: the send that
// finds it out reports the adapter full, naming that frame, and sends nothing
// of its own; once the adapter takes frames again, nothing is missing.
TEST_F(linkLawicelPty, FrameTheAdapterKeepsRefusingIsReported) {
    ASSERT_GT(Open(*adapters), 0);
    auto refuse = [&](bool on) {
        server.locked([&] {
            server.engine().replyOverride = [on](std::string_view cmd) -> std::optional<std::string> {
                if (on && !cmd.empty() && cmd[0] == 'T') return std::string("\a");
                return std::nullopt;
            };
            return 0;
        });
    };
    refuse(true);
    EXPECT_EQ(adapters->Send_CAN_Msg(Frame(0x10070001, true, {1})), 1) << "written ahead of its reply";
    // The frame goes again, half a millisecond apart, as the line is read; no send waits for it.
    auto& port = adapters->Lawicel.port();
    TrameCAN none;
    test::Eventually([&] { return port.lastError().find("adapter refused frame") != std::string::npos; },
                     [&] { adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none); });
    EXPECT_NE(adapters->Send_CAN_Msg(Frame(0x123, false, {1})), 1);
    EXPECT_EQ(adapters->CAN_Result, LawicelApi::CANUSB_ERR_TX_FULL);
    EXPECT_NE(adapters->Lawicel.lastError().find("adapter refused frame T10070001"), std::string::npos)
        << adapters->Lawicel.lastError();
    refuse(false);
    EXPECT_EQ(adapters->Send_CAN_Msg(Frame(0x123, false, {1})), 1);
    test::Eventually([&] { return server.locked([&] { return seen.size(); }) >= 1; }, [] {}, 5ms);
    EXPECT_TRUE(server.locked([&] { return seen.size() == 1 && seen[0].ID == 0x123; })) << "the refused frame never went";
}

// A burst with one frame refused in the middle (the adapter's buffer was full
// for a moment): every frame reaches the bus once, none is lost or doubled.
TEST_F(linkLawicelPty, BurstWithOneRefusedFrameKeepsEveryFrameOnce) {
    ASSERT_GT(Open(*adapters, "1000"), 0);
    server.locked([&] {
        server.engine().replyOverride = [n = 0](std::string_view cmd) mutable -> std::optional<std::string> {
            if (!cmd.empty() && cmd[0] == 'T' && ++n == 20) return std::string("\a");
            return std::nullopt;
        };
        return 0;
    });
    std::vector<TrameCAN> burst;
    for (uint8_t i = 0; i < 64; ++i) burst.push_back(Frame(0x10070001, true, {1, 0, 0x10, i, 0, uint8_t(64 - i), i, 0}));
    for (const TrameCAN& f : burst) ASSERT_EQ(adapters->Send_CAN_Msg(f), 1);
    TrameCAN none;
    test::Eventually([&] { return server.locked([&] { return seen.size(); }) >= burst.size(); },
                     [&] { adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none); });  // read as the receive tick does
    auto& port = dynamic_cast<SerialCanusbPort&>(adapters->Lawicel.port());
    EXPECT_EQ(port.refusals(), 1u);
    std::vector<TrameCAN> got = server.locked([&] { return seen; });
    ASSERT_EQ(got.size(), burst.size());
    auto key = [](const TrameCAN& f) { return f.Data[3]; };
    std::vector<int> counts(64, 0);
    for (const TrameCAN& f : got) ++counts[key(f)];
    for (int i = 0; i < 64; ++i) EXPECT_EQ(counts[size_t(i)], 1) << "frame " << i;
}

// Sends never wait for the adapter: with the adapter not reading its line, a
// burst of three times its buffer is taken at once (16 frames written ahead, the
// rest held in order), and the port says it would hold the next one. Once the
// adapter reads again, its replies make room as the line is read, and every
// frame reaches the bus once, in order.
TEST_F(linkLawicelPty, SendsNeverWaitForTheAdaptersReplies) {
    ASSERT_GT(Open(*adapters, "1000"), 0);
    server.stop();  // the adapter stops reading: no reply comes
    auto& port = dynamic_cast<SerialCanusbPort&>(adapters->Lawicel.port());
    EXPECT_TRUE(adapters->Send_Ready());
    std::vector<TrameCAN> burst;
    for (uint8_t i = 0; i < 3 * SerialCanusbPort::MAX_IN_FLIGHT; ++i)
        burst.push_back(Frame(0x10070001, true, {1, 0, 0x10, i, 0, 0, i, 0}));
    for (const TrameCAN& f : burst) ASSERT_EQ(adapters->Send_CAN_Msg(f), 1) << "taken without waiting";
    EXPECT_FALSE(adapters->Send_Ready());
    EXPECT_FALSE(port.sendReady());
    server.start();
    TrameCAN none;
    test::Eventually([&] { return server.locked([&] { return seen.size(); }) >= burst.size(); },
                     [&] { adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none); });  // read as the receive tick does
    const std::vector<TrameCAN> got = server.locked([&] { return seen; });
    EXPECT_TRUE(got == burst) << got.size() << " of " << burst.size();
    test::Eventually([&] { return adapters->Send_Ready(); }, [] {});
    EXPECT_TRUE(adapters->Send_Ready());
}

// A reply a corrupted byte ran into ("Z#" for the first frame, which the adapter
// carried), then a refusal and an acknowledgement: the port cannot tell which
// frame the refusal answers by order alone. The carried frame is never written
// again, the refused one is never taken for carried: each frame reaches the bus
// once, and a frame whose reply is unsure is reported given up unanswered.
TEST_F(linkLawicelPty, AReplyRunIntoByACorruptedByteSendsNothingAgainOnAGuess) {
    ASSERT_GT(Open(*adapters, "1000"), 0) << adapters->lastError();
    std::unique_ptr<VirtualBus::Node> tap = server.locked([&] { return server.bus().attachNode([](const TrameCAN&) {}); });
    server.locked([&] {
        server.engine().replyOverride = [&tap, n = 0](std::string_view cmd) mutable -> std::optional<std::string> {
            if (cmd.empty() || cmd[0] != 'T') return std::nullopt;
            switch (n++) {
                case 0:
                    tap->transmit(*canusb_ascii::decodeFrame(cmd));
                    return std::string("Z#\r");  // carried; its reply corrupted
                case 1: return std::string(1, canusb_ascii::BEL);  // refused
                default: return std::nullopt;
            }
        };
        return 0;
    });
    const std::vector<TrameCAN> frames = {Frame(0x10070001, true, {1}), Frame(0x10070001, true, {2}),
                                          Frame(0x10070001, true, {3})};
    for (const TrameCAN& f : frames) ASSERT_EQ(adapters->Send_CAN_Msg(f), 1);
    auto& port = dynamic_cast<SerialCanusbPort&>(adapters->Lawicel.port());
    const uint64_t first = port.lastSendNumber() - 2;
    std::string why;
    bool unanswered = false;
    std::vector<CanPort::GivenUpFrame> report, givenUp;
    TrameCAN none;
    test::Eventually(
        [&] {
            return server.locked([&] { return seen.size(); }) >= frames.size() && !port.sendPending(first) &&
                   !port.sendPending(first + 1) && !port.sendPending(first + 2);
        },
        [&] {
            adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none);
            if (port.takeGivenUp(why, unanswered, report)) givenUp.insert(givenUp.end(), report.begin(), report.end());
        });
    std::vector<TrameCAN> got = server.locked([&] { return seen; });
    std::sort(got.begin(), got.end(), [](const TrameCAN& a, const TrameCAN& b) { return a.Data[0] < b.Data[0]; });
    EXPECT_EQ(got, frames) << "each frame on the bus once";
    const std::string line = server.received();
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\rT100700011" + canusb_ascii::hex(1, 2) + "\r"), 1u) << "the carried frame was written again";
    EXPECT_EQ(count("\rT100700011" + canusb_ascii::hex(3, 2) + "\r"), 1u);
    // The frame whose reply was lost is given up with its fate unknown, never as refused.
    ASSERT_EQ(givenUp.size(), 1u);
    EXPECT_EQ(givenUp[0].number, first);
    EXPECT_TRUE(givenUp[0].unanswered);
    EXPECT_EQ(port.refusals(), 1u) << "only the refusal the port was sure of";
    EXPECT_EQ(port.unsure(), 1u);
}

// Two faults in one marker window: noise hides a refusal inside a line while a
// stray acknowledgement comes along, or a carried frame's acknowledgement is
// damaged while a lone BEL comes with the noise. Counting replies alone would
// take the refused frame for carried, or the carried one for refused and write
// it again; a window that held noise makes no reply sure: the frame is given up
// with its fate unknown, never taken for carried, never written again.
TEST_F(linkLawicelPty, TwoFaultsInOneWindowMakeNoReplySure) {
    struct Case {
        const char* name;
        bool carried;       // the adapter put the frame on the bus
        const char* reply;  // what the adapter's line brought in place of its reply
    };
    const Case cases[] = {
        {"refusal inside noise, stray Z", false, "x\ay\rZ\r"},
        {"damaged Z, noise starting with a BEL", true, "Z#\r\anoise\r"},
    };
    ASSERT_GT(Open(*adapters, "1000"), 0) << adapters->lastError();
    auto& port = dynamic_cast<SerialCanusbPort&>(adapters->Lawicel.port());
    std::unique_ptr<VirtualBus::Node> tap = server.locked([&] { return server.bus().attachNode([](const TrameCAN&) {}); });
    uint8_t tag = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrameCAN frame = Frame(0x10070001, true, {2, ++tag});
        const std::string text = *canusb_ascii::encodeFrame(frame);
        server.locked([&] {
            seen.clear();
            server.engine().replyOverride = [&, text, c](std::string_view cmd) -> std::optional<std::string> {
                if (cmd != text) return std::nullopt;
                if (c.carried) tap->transmit(*canusb_ascii::decodeFrame(cmd));
                return std::string(c.reply);
            };
            return 0;
        });
        const size_t before = server.received().size();
        const size_t refusals = port.refusals();
        ASSERT_EQ(adapters->Send_CAN_Msg(frame), 1);
        const uint64_t number = port.lastSendNumber();
        std::string why;
        bool unanswered = false;
        std::vector<CanPort::GivenUpFrame> report, givenUp;
        TrameCAN none;
        ASSERT_TRUE(test::Eventually([&] { return !port.sendPending(number); },
                                     [&] {
                                         adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none);
                                         if (port.takeGivenUp(why, unanswered, report))
                                             givenUp.insert(givenUp.end(), report.begin(), report.end());
                                     }));
        // Long enough for a frame written again to reach the line.
        adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none);
        const std::string line = server.received().substr(before);
        size_t written = 0;
        for (size_t at = line.find(text + "\r"); at != std::string::npos; at = line.find(text + "\r", at + 1)) ++written;
        EXPECT_EQ(written, 1u) << "written again on a guess";
        EXPECT_EQ(port.refusals(), refusals) << "a refusal taken as sure";
        ASSERT_EQ(givenUp.size(), 1u) << "neither carried nor refused: its fate is unknown";
        EXPECT_EQ(givenUp[0].number, number);
        EXPECT_TRUE(givenUp[0].unanswered);
        EXPECT_EQ(server.locked([&] { return seen.size(); }), c.carried ? 1u : 0u);
    }
}

// A noise byte run into the marker's reply behind each set-up command ("C",
// "S6", "O"), and an adapter silent for half a second when the port opens: the
// set-up asks again what it is not sure of and the channel opens at the rate
// asked.
TEST_F(linkLawicelPty, SetUpRidesOutADamagedReplyAndAShortSilence) {
    for (const char* damaged : {"C", "S6", "O", ""}) {
        SCOPED_TRACE(*damaged ? damaged : "silent for 500 ms");
        server.locked([&] {
            server.engine().replyOverride = [damaged, last = std::string(), done = false](
                                                std::string_view cmd) mutable -> std::optional<std::string> {
                if ((cmd == "V" || cmd == "N") && last == damaged && !done) {
                    done = true;
                    return "#" + std::string(cmd == "V" ? "V1013" : "NVS01") + "\r";
                }
                last = std::string(cmd);
                return std::nullopt;
            };
            return 0;
        });
        if (!*damaged) server.silentFor(500ms);
        const int32_t h = Open(*adapters);
        ASSERT_GT(h, 0) << adapters->lastError();
        EXPECT_TRUE(server.locked([&] { return server.engine().channelOpen() && server.engine().bitrateIndex() == 6; }));
        EXPECT_EQ(adapters->Lawicel.canusb_Close(h), 1);
        EXPECT_FALSE(server.locked([&] { return server.engine().channelOpen(); }));
    }
}

// "O" carried out but its reply unsure, and "F" never answered: the open fails,
// says why, and closes the channel it may have opened.
TEST_F(linkLawicelPty, AFailedOpenLeavesNoChannelOpen) {
    server.locked([&] {
        server.engine().replyOverride = [last = std::string()](std::string_view cmd) mutable -> std::optional<std::string> {
            std::optional<std::string> r;
            if (cmd == "F") r = std::string();
            if ((cmd == "V" || cmd == "N") && last == "O") r = "\a\a" + std::string(cmd == "V" ? "V1013" : "NVS01") + "\r";
            last = std::string(cmd);
            return r;
        };
        return 0;
    });
    EXPECT_LE(Open(*adapters), 0);
    // Said as the opening's failure ("F" only asks whether "O" opened the channel).
    EXPECT_NE(adapters->lastError().find("no sure answer from the adapter to O: noise on its serial line"),
              std::string::npos)
        << adapters->lastError();
    // The failed open writes "C" as it gives up: the adapter reads it (on its
    // own thread) a moment later.
    // The adapter's command log keeps only its latest commands, and the
    // unanswered "F" is asked again and again within the set-up time: "O" may
    // have left the log. The "C" written after the failure closes the channel
    // "O" opened.
    auto closedAfterO = [&] {
        return server.locked([&] {
            const std::vector<std::string>& commands = server.engine().commands();
            return std::find(commands.begin(), commands.end(), "C") != commands.end() && !server.engine().channelOpen();
        });
    };
    for (const auto end = std::chrono::steady_clock::now() + 2s; !closedAfterO() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(closedAfterO()) << "no C after O";
    EXPECT_FALSE(server.locked([&] { return server.engine().channelOpen(); }));
}

// An adapter whose every byte reaches the host late (300 ms, then 1 s: past
// the port's 250 ms time-out) while it carries frames at once. The port learns
// the delay and keeps frames flowing, as many as its frames in flight allow over
// the delay, and once it has learned it gives up none.
TEST_F(linkLawicelPty, ASlowAdapterKeepsCarryingFrames) {
    adapters = Make(250ms);
    for (const auto delay : {300ms, 1000ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms late");
        server.setReplyDelay(delay);
        const int32_t h = Open(*adapters, "1000");
        ASSERT_GT(h, 0) << adapters->lastError() << Commands_Seen();
        auto& port = dynamic_cast<SerialCanusbPort&>(adapters->Lawicel.port());
        server.locked([&] {
            seen.clear();
            return 0;
        });
        std::string why;
        bool unanswered = false;
        std::vector<CanPort::GivenUpFrame> report;
        size_t givenUp = 0;
        TrameCAN none;
        uint16_t n = 0;
        // Sends as the program does: whenever the port would write a frame now.
        auto run = [&](std::chrono::milliseconds length) {
            const auto end = std::chrono::steady_clock::now() + length;
            while (std::chrono::steady_clock::now() < end) {
                if (adapters->Send_Ready()) adapters->Send_CAN_Msg(Frame(0x10070001, true, {1, uint8_t(n >> 8), uint8_t(n)})), ++n;
                adapters->Lawicel.canusb_Read(adapters->Handle_CANUSB, none);
                if (port.takeGivenUp(why, unanswered, report)) givenUp += report.size();
                std::this_thread::sleep_for(1ms);
            }
        };
        run(4 * delay + 1s);  // learning
        EXPECT_GE(port.replyTimeout(), delay) << "the time-out did not follow the adapter";
        const size_t before = server.locked([&] { return seen.size(); });
        givenUp = 0;
        const auto length = 8 * delay;
        run(length);
        const size_t carried = server.locked([&] { return seen.size(); }) - before;
        EXPECT_EQ(givenUp, 0u) << why;
        // What the frames in flight allow over the delay; a quarter of it at least
        // on a busy machine (a port that stalls carries a few frames a second).
        const size_t allowed = SerialCanusbPort::MAX_IN_FLIGHT * size_t(length / delay);
        EXPECT_GE(carried, allowed / 4) << carried << " of " << allowed;
        server.setReplyDelay(0ms);
        EXPECT_EQ(adapters->Lawicel.canusb_Close(h), 1) << adapters->Lawicel.lastError();
    }
}

// The adapter's set-up rides out noise on its line: under each kind, at 12,000
// lines a second, the port opens (the channel open at the rate asked), reads
// the adapter's status, closes and opens again.
TEST_F(linkLawicelPty, SetUpRidesOutLineNoise) {
    using Noise = devsim::PtyServer::Noise;
    for (Noise kind : {Noise::PrintableLines, Noise::RandomBytes, Noise::StrayReplies, Noise::RunInto}) {
        // Bursts that run into the replies damage one line each: 2,000 a second.
        server.setNoise(kind, kind == Noise::RunInto ? 2000 : 12000);
        for (const char* rate : {"500", "125"}) {
            const int32_t h = Open(*adapters, rate);
            ASSERT_GT(h, 0) << int(kind) << ": " << adapters->lastError();
            EXPECT_TRUE(server.locked([&] { return server.engine().channelOpen(); }));
            EXPECT_EQ(server.locked([&] { return server.engine().bitrateIndex(); }), rate[0] == '5' ? 6 : 4);
            EXPECT_EQ(adapters->Lawicel.canusb_Status(h), 0) << int(kind) << ": " << adapters->Lawicel.lastError();
            EXPECT_EQ(adapters->Lawicel.canusb_Close(h), 1);
            EXPECT_FALSE(server.locked([&] { return server.engine().channelOpen(); }));
        }
    }
    server.setNoise(Noise::None);
}

}  // namespace
}  // namespace vrx
