// The three SocketCAN adapters on a real kernel's CAN stack (a virtual CAN
// interface), with can-utils as the peer: what the program sends is what candump
// records, what cansend injects is what the adapter reads.
#include <gtest/gtest.h>
#include <linux/can.h>
#include <linux/can/error.h>

#include "tests/link/AdapterTestSupport.h"
#include "tests/vm/VcanTools.h"
#include "tools/devsim/SocketCanServer.h"

namespace vrx {
namespace {

using test::Frame;
using vm::CanUtilsText;

std::vector<std::string> Texts(const std::vector<TrameCAN>& frames) {
    std::vector<std::string> t;
    for (const TrameCAN& f : frames) t.push_back(CanUtilsText(f));
    return t;
}

// Every result of Read_CAN_Msg until nothing came for the whole wait: 1 a frame, 2 an own echo.
std::vector<std::pair<int, TrameCAN>> ReadAllResults(CanAdapters& a, std::chrono::milliseconds wait) {
    std::vector<std::pair<int, TrameCAN>> got;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        TrameCAN f;
        const int r = a.Read_CAN_Msg(f);
        if (r == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        got.emplace_back(r, test::WithoutStamp(f));
        deadline = std::chrono::steady_clock::now() + wait;
    }
    return got;
}

class vmSocketCanLink : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(vm::InterfaceRestore()) << "no " << vm::Interface(); }
};

// Out and in, each in the forms a session meets: a request (29 bits, 8 bytes), a
// small 29-bit identifier, an 11-bit one at both ends of its range, DLC 0.
TEST_P(vmSocketCanLink, FramesCrossTheInterfaceExactlyBothWays) {
    const int type = GetParam();
    CanAdapters a;  // the host's backends: SocketCAN on $VRX_CAN_IF
    vm::Candump dump(vm::Scratch("link_" + std::to_string(type) + ".log"));
    ASSERT_TRUE(test::OpenAdapter(a, type)) << a.lastError();
    EXPECT_EQ(a.lastError(), "");

    const std::vector<TrameCAN> out = {Frame(0x10070001, true, {0x00, 0xF0, 0x00, 0x20, 0x00, 0x20, 0x00, 0xCE}),
                                       Frame(0x00000012, true, {0x01}), Frame(0x7FF, false, {1, 2}),
                                       Frame(0x000, false, {0xAA}), Frame(0x1FFFFFFF, true, {})};
    for (const TrameCAN& f : out) EXPECT_EQ(a.Send_CAN_Msg(f), 1) << CanUtilsText(f);

    const std::vector<TrameCAN> in = {Frame(0x18070001, true, {0x00, 0xF0, 0x00, 0x20, 0x00, 0x1F, 0x41, 0x4C}),
                                      Frame(0x123, false, {}), Frame(0x7FF, false, {1, 2, 3, 4, 5, 6, 7, 8}),
                                      Frame(0x00000005, true, {9})};
    for (const TrameCAN& f : in) ASSERT_TRUE(vm::Cansend(f)) << CanUtilsText(f);

    // InnoMaker reads its own frames back first, each told apart as an echo and
    // left as it was; the others never see their own frames.
    const auto results = ReadAllResults(a, std::chrono::milliseconds(300));
    std::vector<TrameCAN> frames;
    size_t echoes = 0;
    for (const auto& [r, f] : results) {
        if (r == 2) {
            EXPECT_EQ(frames.size(), 0u) << "an echo after the peer's frames";
            ++echoes;
        } else {
            frames.push_back(f);
        }
    }
    EXPECT_EQ(echoes, type == CanAdapters::INNOMAKER ? out.size() : 0u);
    EXPECT_EQ(Texts(frames), Texts(in));
    EXPECT_EQ(frames, in);

    // candump saw the program's frames as sent (29-bit ones with 8 digits), then the peer's.
    std::vector<std::string> seen;
    for (const vm::DumpLine& l : dump.lines()) {
        EXPECT_EQ(l.iface, vm::Interface());
        seen.push_back(l.frame);
    }
    std::vector<std::string> expected = Texts(out);
    for (const std::string& t : Texts(in)) expected.push_back(t);
    EXPECT_EQ(seen, expected);
    test::CloseAdapter(a);
}

// An error frame of the controller is no frame: it is never handed out, and
// the adapter's state reports it (bus off here).
TEST_P(vmSocketCanLink, ErrorFrameUpdatesTheStateAndIsNoFrame) {
    const int type = GetParam();
    CanAdapters a;
    ASSERT_TRUE(test::OpenAdapter(a, type)) << a.lastError();
    const uint8_t none[8] = {};
    ASSERT_TRUE(vm::Cansend(CanUtilsText(CAN_ERR_FLAG | CAN_ERR_BUSOFF, true, 8, none, false)));
    ASSERT_TRUE(vm::Cansend(Frame(0x321, false, {7})));
    EXPECT_EQ(test::ReadFrames(a, 2, std::chrono::milliseconds(500)), (std::vector<TrameCAN>{Frame(0x321, false, {7})}));
    CanPort& port = type == CanAdapters::PEAK ? a.Peak.port() : type == CanAdapters::SKYNAM ? a.Skynam.port() : a.Inno.port();
    const auto state = port.status();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->busOff);
    if (type == CanAdapters::PEAK) {
        EXPECT_NE(a.Peak.CAN_GetStatus(uint16_t(a.PCAN_Channel)) & 0x10, 0u);
    }
    test::CloseAdapter(a);
}

// Frames that wait while the program does other things: a receive tick takes at
// most 363 frames at 1 Mbit/s (40 ms of a saturated bus, about 300 frames), and
// all of them must still be there when the tick comes.
TEST_P(vmSocketCanLink, AWholeReceiveTickOfFramesWaitsInTheSocket) {
    const int type = GetParam();
    CanAdapters a;
    ASSERT_TRUE(test::OpenAdapter(a, type)) << a.lastError();
    const int n = 400;
    {
        // The peer: a raw socket of its own on the interface.
        CanAdapters peer;
        ASSERT_TRUE(test::OpenAdapter(peer, CanAdapters::PEAK)) << peer.lastError();
        for (int i = 0; i < n; ++i) {
            int16_t r = 0;
            for (int tries = 0; tries < 1000 && (r = peer.Send_CAN_Msg(Frame(0x18070001, true, {uint8_t(i >> 8), uint8_t(i)}))) != 1; ++tries)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_EQ(r, 1) << i;
        }
        test::CloseAdapter(peer);
    }
    const std::vector<TrameCAN> got = test::ReadFrames(a, n + 1, std::chrono::milliseconds(300));
    ASSERT_EQ(got.size(), size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(got[size_t(i)].Data[0] * 256 + got[size_t(i)].Data[1], i);
    test::CloseAdapter(a);
}

// A request through each adapter reaches a simulated device on the interface and
// its answer comes back; InnoMaker's echo of the request comes first and is
// reported as an echo, not as the answer.
TEST_P(vmSocketCanLink, ADeviceOnTheInterfaceAnswers) {
    const int type = GetParam();
    devsim::SocketCanServer server(vm::Interface());
    std::string error;
    ASSERT_TRUE(server.open(error)) << error;
    server.setLive(false);
    devsim::SimDevice& krm = server.sim().add(7, 3);
    krm.setUserName("Vcan");
    server.start();
    CanAdapters a;
    ASSERT_TRUE(test::OpenAdapter(a, type)) << a.lastError();
    const TrameCAN request = test::Request(0x10070003, 0, 0xF00018, 8);
    ASSERT_EQ(a.Send_CAN_Msg(request), 1);
    const auto results = ReadAllResults(a, std::chrono::milliseconds(300));
    const TrameCAN announcement = server.locked([&] { return krm.announcement(); });
    std::string name;
    size_t echoes = 0;
    for (const auto& [r, f] : results) {
        if (r == 2) {
            EXPECT_TRUE(name.empty()) << "echo after an answer";
            EXPECT_EQ(f, TrameCAN{}) << "the echo is left untouched";
            ++echoes;
            continue;
        }
        if (f.ID != 0x18070003) continue;
        // The device announces itself on its answer identifier too, and may do so
        // before the request arrives if the adapter opened before its first tick.
        if (f == announcement) continue;
        name += char(f.Data[6]);
    }
    EXPECT_EQ(echoes, type == CanAdapters::INNOMAKER ? 1u : 0u);
    EXPECT_EQ(name, "Vcan    ") << "the user name, byte by byte";
    EXPECT_EQ(server.locked([&] { return krm.requests().size(); }), 1u);
    test::CloseAdapter(a);
    server.stop();
}

// The interface goes down, then is deleted, while the program only listens: the
// next read finds the adapter lost, naming the interface and the cause; once
// closed and the interface back, the adapter opens again.
TEST_P(vmSocketCanLink, InterfaceGoneIsSeenByAListeningAdapter) {
    const int type = GetParam();
    CanAdapters a;
    const std::string iface = vm::Interface();
    for (const std::string cause : {"Network is down", "No such device"}) {
        SCOPED_TRACE(cause);
        ASSERT_TRUE(test::OpenAdapter(a, type)) << a.lastError();
        std::string why;
        EXPECT_FALSE(a.Adapter_Lost(why));
        ASSERT_TRUE(cause == "Network is down" ? vm::InterfaceDown() : vm::InterfaceDelete());
        TrameCAN f;
        EXPECT_EQ(a.Read_CAN_Msg(f), 0);
        ASSERT_TRUE(a.Adapter_Lost(why));
        EXPECT_EQ(why, iface + ": " + cause);
        test::CloseAdapter(a);
        ASSERT_TRUE(vm::InterfaceRestore());
    }
    ASSERT_TRUE(test::OpenAdapter(a, type)) << a.lastError();
    ASSERT_TRUE(vm::Cansend(Frame(0x123, false, {1})));
    EXPECT_EQ(test::ReadFrames(a, 1, std::chrono::milliseconds(500)), (std::vector<TrameCAN>{Frame(0x123, false, {1})}));
    test::CloseAdapter(a);
}

INSTANTIATE_TEST_SUITE_P(Adapters, vmSocketCanLink,
                         ::testing::Values(CanAdapters::SKYNAM, CanAdapters::PEAK, CanAdapters::INNOMAKER),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(test::AdapterName(i.param)); });

}  // namespace
}  // namespace vrx
