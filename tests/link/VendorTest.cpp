// What each vendor call set does beyond sending and reading one frame: Skynam's
// busy retry and buffers, InnoMaker's contexts and echoes, PEAK's filter and
// status, LAWICEL's handles, and the SocketCAN backend on a host without CAN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "link/SocketCanPort.h"
#include "link/VirtualBus.h"
#include "tests/link/AdapterTestSupport.h"

namespace vrx {
namespace {

using test::Frame;

// Fixture that opens one adapter of the given type on a virtual bus, with a peer node that records
// in seen every frame the adapter puts on the bus. The members are built in order: bus first,
// since both a and peer use it.
struct OpenOn {
    VirtualBus bus;
    CanAdapters a{AdapterBackends::Virtual(bus)};
    std::vector<TrameCAN> seen;
    // peer is declared after seen, so it is destroyed before seen and its callback never pushes
    // into a destroyed vector.
    std::unique_ptr<VirtualBus::Node> peer = bus.attachNode([this](const TrameCAN& f) { seen.push_back(f); });
    explicit OpenOn(int type) { EXPECT_TRUE(test::OpenAdapter(a, type)); }
};

// ---- Skynam

TEST(linkSkynam, BusyAdapterIsAskedAgainUntilItTakesTheFrame) {
    OpenOn s(CanAdapters::SKYNAM);
    int attempts = 0;
    // The predicate counts every send attempt and refuses attempts 1 to 3, so the fourth goes
    // through. That is why attempts ends at 4 with one frame on the bus.
    s.bus.refuseSendsIf([&](const TrameCAN&) { return ++attempts <= 3; }, SendStatus::Busy);  // -8 three times
    // Send_CAN_Msg reports 1 when the frame went out and 0 when it did not, as the following tests
    // also rely on.
    EXPECT_EQ(s.a.Send_CAN_Msg(Frame(0x10070001, true, {1, 2})), 1);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(s.seen.size(), 1u);
}

TEST(linkSkynam, BusyRetryEndsAfterItsTimeBudget) {
    OpenOn s(CanAdapters::SKYNAM);
    std::chrono::nanoseconds clock{0};
    // With a 5 ms budget and 1 ms per clock read, the retry loop runs out of time after a few
    // reads with no real waiting. The bound of 6 attempts holds as long as the loop reads the
    // clock at least once per try.
    s.a.Now = [&] { return clock += std::chrono::milliseconds(1); };  // every look at the clock: 1 ms later
    s.a.Skynam_Busy_Budget = std::chrono::milliseconds(5);
    int attempts = 0;
    // ++attempts > 0 is true on every call, so every send is refused as Busy and only the time
    // budget can end the loop.
    s.bus.refuseSendsIf([&](const TrameCAN&) { return ++attempts > 0; }, SendStatus::Busy);
    EXPECT_EQ(s.a.Send_CAN_Msg(Frame(0x10070001, true, {1})), 0);
    EXPECT_LE(attempts, 6);
    EXPECT_TRUE(s.seen.empty());
}

TEST(linkSkynam, AnyOtherRefusalIsAFailureAndNotRetried) {
    OpenOn s(CanAdapters::SKYNAM);
    int attempts = 0;
    // Only the first attempt is refused, with Failed. A retry would succeed and return 1, so a
    // result of 0 together with attempts == 1 shows nothing was retried.
    s.bus.refuseSendsIf([&](const TrameCAN&) { return ++attempts == 1; }, SendStatus::Failed);
    EXPECT_EQ(s.a.Send_CAN_Msg(Frame(0x10070001, true, {1})), 0);
    EXPECT_EQ(attempts, 1);
}

TEST(linkSkynam, NameAndOpenBuffersAreByteExact) {
    VirtualBus bus;
    CanAdapters a{AdapterBackends::Virtual(bus)};
    a.Set_Skynam_Name();
    // "CAN-USB" as two-byte little-endian characters, each letter followed by a zero byte, makes
    // 14 bytes. Three zero bytes follow, 17 in all.
    const uint8_t name[] = {'C', 0, 'A', 0, 'N', 0, '-', 0, 'U', 0, 'S', 0, 'B', 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(name), std::end(name), a.Skynam_Name_Buf.begin()));
    // The open buffer starts with the same 14 bytes, then a comma (0x2C) and its zero high byte at
    // 14 and 15. The bit-rate text starts at 16.
    EXPECT_TRUE(std::equal(std::begin(name), std::begin(name) + 14, a.Skynam_Open_Buf.begin()));
    EXPECT_EQ(a.Skynam_Open_Buf[14], 0x2C);
    EXPECT_EQ(a.Skynam_Open_Buf[15], 0);

    const char* texts[] = {"1000000", "500000", "250000", "125000"};
    for (uint8_t code = 0; code < 4; ++code) {
        a.Set_Skynam_Bitrate(code);
        EXPECT_EQ(SkynamApi::Text_Of(a.Skynam_Open_Buf), std::string("CAN-USB,") + texts[code]);
        // Two bytes per character from byte 16. For "500000" the text ends at 16 + 2 × 6 = 28,
        // where the two-byte terminator must sit.
        const size_t end = 16 + 2 * std::strlen(texts[code]);
        EXPECT_EQ(a.Skynam_Open_Buf[end], 0);
        EXPECT_EQ(a.Skynam_Open_Buf[end + 1], 0);
    }
    const auto before = a.Skynam_Open_Buf;
    // Code 4 is past the four known rates, so the buffer stays exactly as the last call (125000)
    // left it.
    a.Set_Skynam_Bitrate(4);
    EXPECT_EQ(a.Skynam_Open_Buf, before);
}

TEST(linkSkynam, OpenTextMustEndInsideItsBuffer) {
    VirtualBus bus;
    CanAdapters a{AdapterBackends::Virtual(bus)};
    SkynamApi::Buffer endless;
    // fill('A') leaves no zero byte anywhere, so Text_Of finds no end and gives an empty result.
    endless.fill('A');
    EXPECT_FALSE(SkynamApi::Text_Of(endless));
    // Before WC_Init the buffer is not even looked at: WC_ERR_NOT_INIT. After the init the same
    // buffer gives WC_ERR_PARAM.
    EXPECT_EQ(a.Skynam.WC_Open(endless), SkynamApi::WC_ERR_NOT_INIT);
    a.Set_Skynam_Name();
    ASSERT_EQ(a.Skynam.WC_Init(a.Skynam_Name_Buf), SkynamApi::WC_OK);
    EXPECT_EQ(a.Skynam.WC_Open(endless), SkynamApi::WC_ERR_PARAM);
    EXPECT_EQ(a.Skynam.WC_Open(a.Skynam_Open_Buf), SkynamApi::WC_ERR_PARAM);  // no bit rate yet
}

// ---- InnoMaker

TEST(linkInnoMaker, EchoOfOurFrameReturnsTwoAndLeavesTheFrameAlone) {
    OpenOn s(CanAdapters::INNOMAKER);
    TrameCAN f = Frame(0x55, false, {0x5A});
    const TrameCAN untouched = f;
    // f holds a known frame so that a later read returning 2 can be checked not to have written
    // into it.
    EXPECT_EQ(s.a.Read_InnoMaker(f), 0);  // empty: nothing
    ASSERT_EQ(s.a.Send_CAN_Msg(Frame(0x10070001, true, {1, 2, 3})), 1);
    // Read_InnoMaker results seen here: 0 nothing read, 1 a bus frame copied into f, 2 the echo of
    // a frame this adapter sent.
    EXPECT_EQ(s.a.Read_InnoMaker(f), 2);
    EXPECT_EQ(f, untouched);
    EXPECT_FALSE(s.a.Rx_Is_Bus_Frame());
    EXPECT_EQ(s.a.Inno_Rx.echoId(), 0u);  // the transmit context the frame went out with
    // The echo was consumed by the previous read and nothing else is queued.
    EXPECT_EQ(s.a.Read_InnoMaker(f), 0);
}

TEST(linkInnoMaker, OpensOnlyWithExactlyOneDevice) {
    // Each count gets a fresh bus and adapters. The open succeeds, and Inno_Device becomes
    // non-zero, only when exactly one device is present.
    for (int count : {0, 2, 1}) {
        VirtualBus bus;
        bus.setAdapterCount(count);
        CanAdapters a{AdapterBackends::Virtual(bus)};
        EXPECT_EQ(test::OpenAdapter(a, CanAdapters::INNOMAKER), count == 1) << count;
        EXPECT_EQ(a.Inno_Device != 0, count == 1);
    }
}

// A channel that is plugged in but will not open.
class StubbornPort final : public CanPort {
public:
    // A port whose open always fails. probe reports one device, so the InnoMaker open passes the
    // device count and reaches the channel open.
    bool open(const PortSettings&) override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    SendStatus send(const TrameCAN&) override { return SendStatus::Failed; }
    bool receive(TrameCAN&, bool&) override { return false; }
    std::optional<PortStatus> status() override { return std::nullopt; }
    void flushReceive() override {}
    int probe() override { return 1; }
    const std::string& lastError() const override { return error_; }
    std::string deviceName() const override { return "stubborn0"; }

private:
    // The adapters must hand this text on unchanged through their own lastError().
    std::string error_ = "stubborn0: Network is down";
};

TEST(linkInnoMaker, DeviceWhoseChannelDoesNotOpenIsNotReportedOpen) {
    AdapterBackends b;
    // Only the InnoMaker backend is supplied; the other backends keep their defaults.
    b.inno = std::make_unique<StubbornPort>();
    CanAdapters a{std::move(b)};
    EXPECT_FALSE(test::OpenAdapter(a, CanAdapters::INNOMAKER));
    EXPECT_EQ(a.Inno_Device, 0);
    EXPECT_EQ(a.lastError(), "stubborn0: Network is down");
    EXPECT_EQ(a.Init_InnoMaker(7), 0);  // no bit rate and no channel set up before
}

TEST(linkInnoMaker, WriteReportsTheSendAndAlwaysReleasesItsContext) {
    OpenOn s(CanAdapters::INNOMAKER);
    // The first send is refused. The 2 × TX_CONTEXTS successful writes after it would run out of
    // contexts if any earlier write, failed or not, had kept one.
    s.bus.refuseSends(1);
    EXPECT_EQ(s.a.Write_InnoMaker(Frame(0x10070001, true, {1})), 0);
    for (int i = 0; i < 2 * InnoMakerApi::TX_CONTEXTS; ++i)  // no context was kept by the failure or a send
        EXPECT_EQ(s.a.Write_InnoMaker(Frame(0x10070001, true, {uint8_t(i)})), 1);
    EXPECT_EQ(s.seen.size(), size_t(2 * InnoMakerApi::TX_CONTEXTS));
}

TEST(linkInnoMaker, NoFreeTransmitContextDropsTheFrame) {
    OpenOn s(CanAdapters::INNOMAKER);
    // Takes every transmit context straight from the library so none is left for Send_CAN_Msg. A
    // result of 255 would mean the allocation failed.
    for (int i = 0; i < InnoMakerApi::TX_CONTEXTS; ++i)
        ASSERT_NE(s.a.Inno.VB_Innomaker_alloc_tx_context(s.a.Inno_Lib, s.a.Inno_TxContext), 255);
    EXPECT_EQ(s.a.Send_CAN_Msg(Frame(0x10070001, true, {1})), 0);
    EXPECT_TRUE(s.seen.empty());
}

TEST(linkInnoMaker, ReceiveBufferOfABusFrame) {
    OpenOn s(CanAdapters::INNOMAKER);
    s.peer->transmit(Frame(0x800, false, {1}));  // no standard identifier is that high: dropped
    s.peer->transmit(Frame(0x18070001, true, {1, 2, 3, 4, 5, 6, 7, 8}));
    TrameCAN f;
    // The 0x800 frame costs one read that returns 0; the next read gets the extended frame.
    EXPECT_EQ(s.a.Read_InnoMaker(f), 0);
    EXPECT_EQ(s.a.Read_InnoMaker(f), 1);
    EXPECT_TRUE(s.a.Rx_Is_Bus_Frame());
    EXPECT_FALSE(s.a.Rx_Buffer_Empty());
    // The raw identifier carries the extended flag in bit 31: 0x18070001 | 0x80000000 =
    // 0x98070001. f holds the plain identifier with its extended flag set.
    EXPECT_EQ(s.a.Inno_Rx.canId(), 0x98070001u);
    EXPECT_EQ(f, Frame(0x18070001, true, {1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- PEAK

TEST(linkPeak, ExtendedFilterLetsOnlyTheProtocolRangeThrough) {
    OpenOn s(CanAdapters::PEAK);
    // Extended range 0x10000000 to 0x1F000000. 0x7FF is standard, 0x0FFFFFFF lies below the range
    // and 0x1F000001 above it, so only 0x18070001 passes.
    ASSERT_EQ(s.a.Peak.CAN_FilterMessages(0x51, 0x10000000, 0x1F000000, PcanApi::FILTER_EXTENDED), PcanApi::Ok);
    for (auto f : {Frame(0x07FF, false, {1}), Frame(0x0FFFFFFF, true, {2}),
                   Frame(0x1F000001, true, {3}), Frame(0x18070001, true, {4})})
        s.peer->transmit(f);
    EXPECT_EQ(test::ReadFrames(s.a, 10), std::vector<TrameCAN>{Frame(0x18070001, true, {4})});
}

TEST(linkPeak, OnlyTheFirstUsbChannelExists) {
    VirtualBus bus;
    CanAdapters a{AdapterBackends::Virtual(bus)};
    EXPECT_EQ(a.Peak.CAN_Initialize(0x52, 0x0014), PcanApi::HardwareNotFound);
    EXPECT_EQ(a.Peak.CAN_GetStatus(0x52), PcanApi::NotInitialized);
    // 0x1234 is refused as a bit-rate code while 0x031C is accepted. A second init of the same
    // channel reports it in use.
    EXPECT_EQ(a.Peak.CAN_Initialize(0x51, 0x1234), PcanApi::IllegalParameter);
    EXPECT_EQ(a.Peak.CAN_Initialize(0x51, 0x031C), PcanApi::Ok);
    EXPECT_EQ(a.Peak.CAN_Initialize(0x51, 0x031C), PcanApi::HardwareInUse);
    PCAN_Msg m;
    // An opened channel with no traffic reads ReceiveEmpty. After Uninitialize the same read
    // reports NotInitialized.
    EXPECT_EQ(a.Peak.CAN_Read(0x51, m), PcanApi::ReceiveEmpty);
    EXPECT_EQ(a.Peak.CAN_Uninitialize(0x51), PcanApi::Ok);
    EXPECT_EQ(a.Peak.CAN_Read(0x51, m), PcanApi::NotInitialized);
}

TEST(linkStatus, AdapterStateReadsAsEachVendorReportsIt) {
    struct Case {
        PortStatus state;
        int32_t canusb;
        uint32_t pcan;
    };
    auto with = [](auto set) {
        PortStatus s;
        set(s);
        return s;
    };
    const Case cases[] = {
        {{}, 0x00, 0},
        {with([](PortStatus& s) { s.errorWarning = true; }), 0x04, 0x8},
        {with([](PortStatus& s) { s.errorPassive = true; }), 0x20, 0x40000},
        {with([](PortStatus& s) { s.busOff = true; }), 0x80, 0x10},
        {with([](PortStatus& s) { s.dataOverrun = true; s.txFifoFull = true; }), 0x0A, 0x82},
        {with([](PortStatus& s) { s.rxFifoFull = true; s.arbitrationLost = true; }), 0x41, 0x40},
    };
    // Each case gets a fresh bus with both LAWICEL and PEAK opened on it, so both report the one
    // status set on that bus.
    for (const auto& c : cases) {
        VirtualBus bus;
        CanAdapters a{AdapterBackends::Virtual(bus)};
        ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::LAWICEL));
        ASSERT_TRUE(test::OpenAdapter(a, CanAdapters::PEAK));
        bus.setAdapterStatus(c.state);
        EXPECT_EQ(a.Lawicel.canusb_Status(a.Handle_CANUSB), c.canusb);
        EXPECT_EQ(a.Peak.CAN_GetStatus(0x51), c.pcan);
    }
}

// ---- LAWICEL

TEST(linkLawicel, OpenGivesAPositiveHandleElseAFailureCode) {
    VirtualBus bus;
    CanAdapters a{AdapterBackends::Virtual(bus)};
    // "fast" is not a bit rate the open accepts, so it returns 0 or a negative code. "500" and
    // "125" are accepted.
    EXPECT_LE(a.Lawicel.canusb_Open("", "fast", 0, 0xFFFFFFFF, 1), 0);
    const int32_t h = a.Lawicel.canusb_Open("", "500", 0, 0xFFFFFFFF, 1);
    ASSERT_GT(h, 0);
    EXPECT_LE(a.Lawicel.canusb_Open("", "500", 0, 0xFFFFFFFF, 1), 0);  // one adapter, already open
    TrameCAN f;
    // h + 1 was never handed out and 0 is not a handle, so both are refused as not open.
    EXPECT_EQ(a.Lawicel.canusb_Write(h + 1, f), LawicelApi::CANUSB_ERR_NOT_OPEN);
    EXPECT_EQ(a.Lawicel.canusb_Read(0, f), LawicelApi::CANUSB_ERR_NOT_OPEN);
    EXPECT_EQ(a.Lawicel.canusb_Read(h, f), LawicelApi::CANUSB_NO_MESSAGE);
    EXPECT_EQ(a.Lawicel.canusb_Close(h), LawicelApi::CANUSB_OK);
    EXPECT_EQ(a.Lawicel.canusb_Close(h), LawicelApi::CANUSB_ERR_NOT_OPEN);
    // After the close a new open works and gives a handle different from h, which is why a stale h
    // is refused afterwards.
    const int32_t again = a.Lawicel.canusb_Open("", "125", 0, 0xFFFFFFFF, 0);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, h);
    EXPECT_EQ(a.Lawicel.canusb_Write(h, f), LawicelApi::CANUSB_ERR_NOT_OPEN);  // the old handle is gone
    // Neither 0 nor the open-failure code counts as a handle, matching the rule that only positive
    // values are handles.
    EXPECT_FALSE(LawicelApi::Handle_Valid(0));
    EXPECT_FALSE(LawicelApi::Handle_Valid(LawicelApi::CANUSB_ERR_OPEN));
}

TEST(linkLawicel, FlushEmptiesTheReceiveQueueOnlyWhenAsked) {
    OpenOn s(CanAdapters::LAWICEL);
    s.peer->transmit(Frame(0x123, false, {1}));
    // A flag of 1 does not empty the receive queue; the frame is still read afterwards.
    EXPECT_EQ(s.a.Lawicel.canusb_Flush(s.a.Handle_CANUSB, 1), LawicelApi::CANUSB_OK);
    EXPECT_EQ(test::ReadFrames(s.a, 5).size(), 1u);
    s.peer->transmit(Frame(0x123, false, {1}));
    EXPECT_EQ(s.a.Lawicel.canusb_Flush(s.a.Handle_CANUSB, LawicelApi::FLUSH_EMPTY_INQUEUE), LawicelApi::CANUSB_OK);
    EXPECT_TRUE(test::ReadFrames(s.a, 5).empty());
}

// ---- SocketCAN on a host without that interface

class ScopedEnv {
public:
    // Sets the variable, or removes it when value is null, and keeps any earlier value. name is
    // kept as a pointer, so the string must outlive the object; literals here.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Puts back the earlier value, or removes the variable if it had none.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(linkSocketCan, OpenFailsCleanlyAndNamesTheInterface) {
    {
        // With VRX_CAN_IF unset the SocketCAN port uses can0.
        ScopedEnv unset("VRX_CAN_IF", nullptr);
        EXPECT_EQ(SocketCanPort().deviceName(), "can0");
    }
    // env lasts to the end of the test, so the program's backends look for an interface the host
    // does not have.
    ScopedEnv env("VRX_CAN_IF", "vrxnocan7");
    // Unlike the other tests, these adapters are not built on a virtual bus.
    CanAdapters a;  // the program's own backends
    for (int type : {CanAdapters::SKYNAM, CanAdapters::PEAK, CanAdapters::INNOMAKER}) {
        EXPECT_FALSE(test::OpenAdapter(a, type)) << test::AdapterName(type);
        // rfind with position 0 tests a prefix: the error must start with the interface name.
        EXPECT_EQ(a.lastError().rfind("vrxnocan7: ", 0), 0u) << a.lastError();
        // A send after a failed open must not report success.
        EXPECT_NE(a.Send_CAN_Msg(Frame(0x10070001, true, {1})), 1);
    }
}

}  // namespace
}  // namespace vrx
