// The program's whole adapter path (open, send, read, close) with each adapter
// type on the virtual bus, and the bus's own fault injection.
#include <gtest/gtest.h>

#include "link/VirtualBus.h"
#include "tests/link/AdapterTestSupport.h"

namespace vrx {
namespace {

using test::Frame;

// The bus is declared first, so it exists before the adapters and the peer node built on it; the
// parameter is the adapter type 0 to 3.
class linkAdapterPath : public ::testing::TestWithParam<int> {
protected:
    VirtualBus bus;
    CanAdapters adapters{AdapterBackends::Virtual(bus)};
    std::vector<TrameCAN> seen;  // what the peer at the other end received
    std::unique_ptr<VirtualBus::Node> peer = bus.attachNode([this](const TrameCAN& f) { seen.push_back(f); });

    void SetUp() override { ASSERT_TRUE(test::OpenAdapter(adapters, GetParam())) << adapters.lastError(); }
};

TEST_P(linkAdapterPath, FramesGoOutExactlyAndComeBackConverted) {
    const TrameCAN request = Frame(0x10070001, true, {0x00, 0xF0, 0x00, 0x00, 0x00, 0x10, 0x00, 0xFF});
    // A send returns 1 and also leaves 1 in CAN_Result, and the peer gets the frame unchanged.
    EXPECT_EQ(adapters.Send_CAN_Msg(request), 1);
    EXPECT_EQ(adapters.CAN_Result, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], request);

    const std::vector<TrameCAN> incoming = {Frame(0x18070001, true, {0x00, 0xF0, 0x00, 0x00, 0x00, 0x0F, 0x4D, 0x52}),
                                            Frame(0x715, false, {0x00}), Frame(0x11, false, {1, 2, 3})};
    for (const auto& f : incoming) peer->transmit(f);
    EXPECT_EQ(test::ReadFrames(adapters, 10), incoming);  // InnoMaker's echo of the request is skipped
    TrameCAN f;
    // Once the queue is empty, a read returns 0.
    EXPECT_EQ(adapters.Read_CAN_Msg(f), 0);
}

TEST_P(linkAdapterPath, RefusedSendIsReportedAsNotSent) {
    // Only the next send is refused; the one after it goes through.
    bus.refuseSends(1, SendStatus::Failed);
    EXPECT_NE(adapters.Send_CAN_Msg(Frame(0x10070001, true, {1})), 1);  // 1 = sent, anything else = not
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(adapters.Send_CAN_Msg(Frame(0x10070001, true, {2})), 1);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_P(linkAdapterPath, FrameLongerThanEightBytesIsDropped) {
    // The next frame reaches the adapter claiming 9 bytes, then another claiming 15; both are
    // dropped and only the good frame is read.
    bus.oversizeFrames(1, 9);
    peer->transmit(Frame(0x18070001, true, {1, 2, 3, 4, 5, 6, 7, 8}));
    bus.oversizeFrames(1, 15);
    peer->transmit(Frame(0x123, false, {1, 2, 3, 4, 5, 6, 7, 8}));
    const TrameCAN good = Frame(0x18070001, true, {8, 7, 6, 5, 4, 3, 2, 1});
    peer->transmit(good);
    EXPECT_EQ(test::ReadFrames(adapters, 10), std::vector<TrameCAN>{good});
}

TEST_P(linkAdapterPath, ClosedAdapterNeitherSendsNorReads) {
    test::CloseAdapter(adapters);
    EXPECT_NE(adapters.Send_CAN_Msg(Frame(0x10070001, true, {1})), 1);
    peer->transmit(Frame(0x18070001, true, {1}));
    TrameCAN f;
    EXPECT_EQ(adapters.Read_CAN_Msg(f), 0);
    EXPECT_TRUE(seen.empty());
}

TEST_P(linkAdapterPath, NoAdapterPluggedInFailsToOpenAndSaysWhich) {
    test::CloseAdapter(adapters);
    // With no adapter present, a new CanAdapters fails to open and its error names the "virtual-"
    // device.
    bus.setAdapterCount(0);
    CanAdapters fresh{AdapterBackends::Virtual(bus)};
    EXPECT_FALSE(test::OpenAdapter(fresh, GetParam()));
    EXPECT_NE(fresh.lastError().find("virtual-"), std::string::npos) << fresh.lastError();
}

// The adapter went away under the open channel (unplugged, its interface gone):
// it is reported lost with its device named, and once closed as the toolbox
// closes it, it opens again.
TEST_P(linkAdapterPath, LostAdapterOpensAgainOnceClosed) {
    // Picks the port of the backend under test so its device can be unplugged.
    CanPort& port = GetParam() == CanAdapters::LAWICEL  ? adapters.Lawicel.port()
                    : GetParam() == CanAdapters::SKYNAM ? adapters.Skynam.port()
                    : GetParam() == CanAdapters::PEAK   ? adapters.Peak.port()
                                                        : adapters.Inno.port();
    dynamic_cast<VirtualBus::Port&>(port).unplug();
    std::string why;
    ASSERT_TRUE(adapters.Adapter_Lost(why));
    EXPECT_NE(why.find(port.deviceName()), std::string::npos) << why;
    test::CloseAdapter(adapters);
    ASSERT_TRUE(test::OpenAdapter(adapters, GetParam())) << adapters.lastError();
    // After the close and reopen the adapter is no longer lost and sends again.
    EXPECT_FALSE(adapters.Adapter_Lost(why));
    EXPECT_EQ(adapters.Send_CAN_Msg(Frame(0x10070001, true, {3})), 1);
    EXPECT_EQ(seen.size(), 1u);
}

// Each instance is named after its adapter type for readable test names.
INSTANTIATE_TEST_SUITE_P(link, linkAdapterPath, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return std::string(test::AdapterName(info.param)); });

TEST(linkAdapters, UnknownAdapterTypeSendsNothingAndKeepsTheResult) {
    VirtualBus bus;
    CanAdapters a{AdapterBackends::Virtual(bus)};
    ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::PEAK));
    a.CAN_Result = 7;
    // 4 is not one of the four adapter types, so the send goes nowhere and returns the earlier
    // CAN_Result, 7.
    a.TypeCable = 4;
    EXPECT_EQ(a.Send_CAN_Msg(Frame(0x10070001, true, {1})), 7);
    EXPECT_TRUE(bus.history().empty());
}

TEST(linkVirtualBus, LosesDuplicatesAndEchoesOnDemand) {
    VirtualBus bus;
    auto a = bus.makePort("a");
    auto b = bus.makePort("b");
    PortSettings echo;
    echo.echoOwnFrames = true;
    ASSERT_TRUE(a->open(echo));
    ASSERT_TRUE(b->open({}));

    // Frame 0x100 is lost on the bus but still echoed to its sender, and the next frame is
    // delivered twice.
    bus.loseFramesIf([](const TrameCAN& f) { return f.ID == 0x100; });
    bus.duplicateFrames(1);
    EXPECT_EQ(a->send(Frame(0x100, false, {1})), SendStatus::Sent);  // lost on the way, echoed all the same
    EXPECT_EQ(a->send(Frame(0x200, false, {2})), SendStatus::Sent);  // delivered twice
    EXPECT_EQ(a->send(Frame(0x300, false, {3})), SendStatus::Sent);

    std::vector<uint32_t> atB, echoesAtA;
    TrameCAN f;
    bool own;
    while (b->receive(f, own)) atB.push_back(f.ID);
    while (a->receive(f, own)) {
        EXPECT_TRUE(own);
        echoesAtA.push_back(f.ID);
    }
    EXPECT_EQ(atB, (std::vector<uint32_t>{0x200, 0x200, 0x300}));
    EXPECT_EQ(echoesAtA, (std::vector<uint32_t>{0x100, 0x200, 0x300}));
    // The history keeps one entry for each send, not for each delivery, so the duplicate does not
    // add one.
    EXPECT_EQ(bus.history().size(), 3u);
}

TEST(linkVirtualBus, PacedFramesWaitForTheirBusTime) {
    VirtualBus bus;
    std::chrono::nanoseconds now{1000000};
    // The clock is the lambda over now, so the test moves bus time by hand; at 1000 each frame's
    // bits take 1 us apiece.
    bus.setPacing(1000, [&] { return now; });
    auto a = bus.makePort("a");
    auto b = bus.makePort("b");
    ASSERT_TRUE(a->open({}));
    ASSERT_TRUE(b->open({}));
    const TrameCAN full = Frame(0x18070001, true, {1, 2, 3, 4, 5, 6, 7, 8});  // 126 bits: 126 us at 1 Mbit/s
    a->send(full);
    a->send(full);
    TrameCAN f;
    bool own;
    EXPECT_FALSE(b->receive(f, own));
    now += std::chrono::microseconds(126);
    EXPECT_TRUE(b->receive(f, own));
    // The second frame queues behind the first, so it arrives only 252 us after the sends.
    EXPECT_FALSE(b->receive(f, own));
    now += std::chrono::microseconds(126);
    EXPECT_TRUE(b->receive(f, own));
}

}  // namespace
}  // namespace vrx
