// Simulated devices answering the program's adapter on the virtual bus.
#include <gtest/gtest.h>

#include "link/VirtualBus.h"
#include "tests/link/AdapterTestSupport.h"
#include "tools/devsim/CanusbSerialEngine.h"
#include "tools/devsim/SimBus.h"

namespace vrx {
namespace {

using devsim::RequestMode;
using devsim::SimDevice;
using test::Frame;
using test::Request;

// The address of sim.add(7, 1): kind 0x07 above serial 0x0001. The same layout gives 0x100003 for
// kind 16 serial 3 further down.
constexpr uint32_t KRM1 = 0x070001;
// Requests go to 0x10000000 plus the address, and answers come on 0x18000000 plus it.
constexpr uint32_t REQ = 0x10000000 + KRM1;
constexpr uint32_t ANS = 0x18000000 + KRM1;

struct Answer {
    uint8_t status;
    uint32_t address;
    uint16_t remaining;
    uint8_t value;
};

// Byte 0 is the status; bytes 1 to 3 are the 24-bit address, high byte first, so F0 00 05 gives
// 0xF00005. Bytes 4 and 5 are the count left, byte 6 the value, and byte 7 must equal
// SimDevice::Checksum of the frame.
Answer Decode(const TrameCAN& f) {
    EXPECT_EQ(f.DLC, 8);
    EXPECT_EQ(f.Data[7], SimDevice::Checksum(f.Data)) << "answer checksum";
    return {f.Data[0], uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3],
            uint16_t(f.Data[4] << 8 | f.Data[5]), f.Data[6]};
}

// Members are built in declaration order, and each one uses the ones above it: the simulator sits
// on `bus`, `krm` is added to the simulator, and the adapters open on the same bus.
class devsimBus : public ::testing::Test {
protected:
    VirtualBus bus;
    devsim::SimBus sim{bus};
    SimDevice& krm = sim.add(7, 1);
    CanAdapters adapters{AdapterBackends::Virtual(bus)};

    // Every fixture test starts with the LAWICEL adapter open on the virtual bus.
    void SetUp() override { ASSERT_TRUE(test::OpenAdapter(adapters, CanAdapters::LAWICEL)); }

    // Sends one request; every answer that came back, decoded.
    std::vector<Answer> Ask(const TrameCAN& request, uint32_t answerId = ANS) {
        EXPECT_EQ(adapters.Send_CAN_Msg(request), 1);
        std::vector<Answer> out;
        // Every frame read must come on `answerId`. All of them are decoded, so a test sees extra
        // or missing answers through the size.
        for (const TrameCAN& f : test::ReadFrames(adapters, 100000)) {
            EXPECT_EQ(f.ID, answerId);
            out.push_back(Decode(f));
        }
        return out;
    }
    // Command 0, `count` bytes from `address`, to kind 7 serial 1.
    std::vector<Answer> Read(uint32_t address, uint16_t count) { return Ask(Request(REQ, 0, address, count)); }
};

class devsimIdentification : public ::testing::TestWithParam<int> {};

TEST_P(devsimIdentification, SixteenIdentificationBytesComeAsSixteenAnswers) {
    VirtualBus bus;
    devsim::SimBus sim{bus};
    sim.add(7, 1);
    sim.add(12, 2);  // another device on the bus stays quiet
    CanAdapters adapters{AdapterBackends::Virtual(bus)};
    // The parameter runs through the four adapter kinds, all opened on the same virtual bus as the
    // devices.
    ASSERT_TRUE(test::OpenAdapter(adapters, GetParam()));

    ASSERT_EQ(adapters.Send_CAN_Msg(Request(REQ, 0, 0xF00000, 16)), 1);
    // Exactly 16 frames: the kind 12 device on the bus does not answer a request made to another
    // address.
    const std::vector<TrameCAN> frames = test::ReadFrames(adapters, 100);
    ASSERT_EQ(frames.size(), 16u);
    // The first sixteen parameters of kind 7 serial 1: the eight-letter name, then bytes ending in
    // the kind (7) and the serial, high byte first (0x00, 0x01).
    const uint8_t expected[16] = {'M', 'i', 'n', 'i', 'K', 'R', 'M', '1', 2, 10, 1, 0, 0, 7, 0x00, 0x01};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(frames[i].ID, ANS);
        EXPECT_EQ(frames[i].Flags, TrameCAN::EXTENDED);
        const Answer a = Decode(frames[i]);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.address, 0xF00000 + i);
        EXPECT_EQ(a.remaining, 15 - i);
        EXPECT_EQ(a.value, expected[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(devsim, devsimIdentification, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return std::string(test::AdapterName(info.param)); });

TEST_F(devsimBus, WrittenBytesReadBackInEveryArea) {
    struct Case {
        uint32_t address;
        uint8_t (SimDevice::*get)(size_t) const;
        size_t index;
    } cases[] = {{0xF00090, &SimDevice::param, 0x90}, {0x001234, &SimDevice::mem, 0x1234}, {0x100005, &SimDevice::ram, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const uint8_t data[3] = {0x11, 0x22, 0x33};
        // The answer's count left is one below the request's count: for i = 0 the count is 3 and
        // the answer says 2.
        for (uint8_t i = 0; i < 3; ++i) {  // one frame per byte; count = frames left including this one
            auto a = Ask(Request(REQ, 1, c.address + i, uint16_t(3 - i), data[i]));
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].status, 0);
            EXPECT_EQ(a[0].address, c.address + i);
            EXPECT_EQ(a[0].remaining, 2 - i);
            EXPECT_EQ(a[0].value, data[i]);
        }
        // The third byte is read through the area's getter at index + 2, without the bus, before
        // it is read back over the bus.
        EXPECT_EQ((krm.*c.get)(c.index + 2), 0x33);
        auto back = Read(c.address, 3);
        ASSERT_EQ(back.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(back[size_t(i)].value, data[i]);
    }
}

TEST_F(devsimBus, ErrorAnswersOnDemand) {
    krm.failAnswer(SimDevice::WRITE_PROTECTED);
    // The forced error answers the first frame and ends the request: a single answer, with 0 left
    // instead of 3.
    auto a = Read(0xF00000, 4);
    ASSERT_EQ(a.size(), 1u);  // the error ends the request
    EXPECT_EQ(a[0].status, 0x0B);
    EXPECT_EQ(a[0].remaining, 0);

    // The third answer carries the error. Code 12 is 0x0C, and with realTime it comes back as
    // 0x4C, which is 0x40 | 0x0C. The read of 5 stops at 3 answers.
    krm.failAnswer(12, /*realTime=*/true, /*k=*/3);
    a = Read(0xF00000, 5);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].status, 0);
    EXPECT_EQ(a[2].status, 0x4C);
    EXPECT_EQ(a[2].address, 0xF00002u);

    krm.setBootMode(true);
    krm.failAnswer(63);
    // In boot mode, code 63 (0x3F) comes back as 0xBF, with 0x80 added. The next read shows 0x80
    // alone, since the forced error is used only once.
    EXPECT_EQ(Read(0xF00000, 1).at(0).status, 0xBF);
    EXPECT_EQ(Read(0xF00000, 1).at(0).status, 0x80);  // the fault was used up
}

TEST_F(devsimBus, LostAnswersOnDemand) {
    // The second answer, the one with 2 left, is lost, so the counts seen are 3, 1 and 0.
    krm.dropAnswer(2);
    auto a = Read(0xF00000, 4);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].remaining, 3);
    EXPECT_EQ(a[1].remaining, 1);
    // Drops every answer whose count left is 0, which is the one that ends a block. An empty
    // function at 810 stops the dropping.
    krm.dropAnswersIf([](const TrameCAN& f) { return f.Data[4] == 0 && f.Data[5] == 0; });
    EXPECT_EQ(Read(0xF00000, 4).size(), 3u);  // end of block never comes
    krm.dropAnswersIf({});
    EXPECT_EQ(Read(0xF00000, 4).size(), 4u);
}

TEST_F(devsimBus, DeviceFindsFaultyRequestsItself) {
    // Flipping the low bit of byte 7 breaks the checksum; the device answers with status 9.
    TrameCAN badSum = Request(REQ, 0, 0xF00000, 1);
    badSum.Data[7] ^= 1;
    TrameCAN shortFrame = Request(REQ, 0, 0xF00000, 1);
    shortFrame.DLC = 7;
    struct Case {
        const char* what;
        TrameCAN request;
        uint8_t status;
    } cases[] = {
        {"checksum", badSum, 9},
        {"length", shortFrame, 1},
        {"command", Request(REQ, 7, 0xF00000, 1), 6},
        {"parameter 1024", Request(REQ, 0, 0xF00400, 1), 4},
        {"read past the parameters", Request(REQ, 0, 0xF003FE, 4), 4},
        {"RAM 256", Request(REQ, 1, 0x100100, 1, 5), 4},
        {"unknown area", Request(REQ, 1, 0x300000, 1, 5), 4},
    };
    // Each faulty request gets exactly one answer, carrying its status. Parameter 1024 and a read
    // from 0x3FE to 0x401 run past the parameters; RAM index 0x100 is past the RAM.
    for (const auto& c : cases) {
        auto a = Ask(c.request);
        ASSERT_EQ(a.size(), 1u) << c.what;
        EXPECT_EQ(a[0].status, c.status) << c.what;
    }
    EXPECT_EQ(krm.param(0), 'M');
}

TEST_F(devsimBus, WriteLockGuardsParametersButNotTheProtectedWrite) {
    // Command 5 at 0xF00016 with 0x00 locks parameter writes, and with 0xFF unlocks them. A locked
    // parameter write gets 11 and changes nothing, but memory writes still go through.
    ASSERT_EQ(Ask(Request(REQ, 5, 0xF00016, 1, 0x00)).at(0).status, 0);  // lock
    EXPECT_EQ(Ask(Request(REQ, 1, 0xF00090, 1, 0x42)).at(0).status, 11);
    EXPECT_EQ(krm.param(0x90), 0x00);
    EXPECT_EQ(Ask(Request(REQ, 1, 0x001000, 1, 0x42)).at(0).status, 0);   // memory is not locked
    EXPECT_EQ(Ask(Request(REQ, 5, 0xF00016, 1, 0xFF)).at(0).status, 0);   // unlock
    EXPECT_EQ(Ask(Request(REQ, 1, 0xF00090, 1, 0x42)).at(0).status, 0);
    EXPECT_EQ(krm.param(0x90), 0x42);
}

// The boot probe (the null frame) starts the boot loader, unless the device is told
// to stay in its application; a reset with a matching code checksum ends boot mode.
TEST_F(devsimBus, TheBootProbeStartsTheBootLoader) {
    // Boot mode is cleared at the start of each pass, so each pass starts from the application.
    for (bool enters : {true, false}) {
        SCOPED_TRACE(enters);
        krm.setBootMode(false);
        krm.setBootOnProbe(enters);
        // Command 8 with address 0 and count 0 is the probe. Status 0x80 marks boot mode, and it
        // stays on every answer until a reset.
        EXPECT_EQ(Ask(Request(REQ, 8, 0, 0)).at(0).status, enters ? 0x80 : 0x00);
        EXPECT_EQ(krm.bootMode(), enters);
        EXPECT_EQ(Ask(Request(REQ, 0, 0xF00008, 1)).at(0).status, enters ? 0x80 : 0x00) << "later answers too";
        // Command 2 resets. With the code checksum matching parameter 20, the device restarts out
        // of boot mode.
        Ask(Request(REQ, 2, 0, 0));
        EXPECT_FALSE(krm.bootMode());
    }
}

TEST_F(devsimBus, ChecksumResetBootModeAndSwapBoot) {
    // Command 4 at 0xF00014 checks the code. Parameter 20 (0x14) holds the expected checksum, and
    // the answer returns it when the code matches.
    auto a = Ask(Request(REQ, 4, 0xF00014, 0));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].status, 0);
    EXPECT_EQ(a[0].address, 0xF00014u);
    EXPECT_EQ(a[0].value, krm.param(20));

    // The code no longer matches parameter 20: checksum error, and a reset lands in boot mode.
    krm.setMem(krm.codeStart(), uint8_t(krm.mem(krm.codeStart()) + 1));
    a = Ask(Request(REQ, 4, 0xF00014, 0));
    EXPECT_EQ(a.at(0).status, 8);
    EXPECT_EQ(a.at(0).value, krm.codeChecksum());
    EXPECT_EQ(a.at(0).value, uint8_t(krm.param(20) - 1));
    // The reset is still answered before the restart. Because the checksum no longer matches, the
    // restart lands in boot mode.
    a = Ask(Request(REQ, 2, 0, 0));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].status, 0);  // the null answer, given before the restart
    EXPECT_TRUE(krm.bootMode());
    EXPECT_EQ(Ask(Request(REQ, 8, 0, 0)).at(0).status, 0x80);

    // Boot loader: a write of parameter 20 with the right checksum, then a reset back to normal.
    EXPECT_EQ(Ask(Request(REQ, 1, 0xF00014, 1, krm.codeChecksum())).at(0).status, 0x80);
    Ask(Request(REQ, 2, 0, 0));
    EXPECT_FALSE(krm.bootMode());
    EXPECT_EQ(krm.resetCount(), 2u);

    // SWAPBOOT: no checksum byte, answered with the null answer; the staged boot is copied.
    for (uint32_t i = 64; i < 80; ++i) krm.setMem(0x7000 + i, uint8_t(i));
    EXPECT_EQ(krm.swapBootCount(), 0u);
    // The eight ASCII letters fill the frame, leaving no byte for a checksum.
    const TrameCAN swap = Frame(REQ, true, {'S', 'W', 'A', 'P', 'B', 'O', 'O', 'T'});
    a = Ask(swap);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].status, 0);
    EXPECT_EQ(a[0].address, 0u);
    EXPECT_EQ(krm.swapBootCount(), 1u);
    EXPECT_EQ(krm.mem(70), 70);
    // The raw frame is recorded as the latest request, and the two resets are both counted.
    EXPECT_EQ(krm.requests().back(), swap);
    EXPECT_EQ(krm.countRequests(2), 2u);
}

TEST_F(devsimBus, ZoneEraseBlanksTheRange) {
    // Fills one byte on either side of the range, so the test can see that the erase stops at its
    // bounds.
    for (uint32_t a = 0x57FF; a <= 0x58A0; ++a) krm.setMem(a, 0x12);
    // Command 3 erases 160 (0xA0) bytes from 0x5800, that is 0x5800 to 0x589F. It is answered
    // once, with 0 left and value 0xFF.
    auto a = Ask(Request(REQ, 3, 0x005800, 160));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].remaining, 0);
    EXPECT_EQ(a[0].value, 0xFF);
    for (uint32_t addr = 0x5800; addr < 0x58A0; ++addr) ASSERT_EQ(krm.mem(addr), 0xFF) << addr;
    EXPECT_EQ(krm.mem(0x57FF), 0x12);
    EXPECT_EQ(krm.mem(0x58A0), 0x12);
    // 0xFFF0 plus 0x20 reaches 0x10010, past the memory, so the erase gets status 4.
    EXPECT_EQ(Ask(Request(REQ, 3, 0x00FFF0, 0x20)).at(0).status, 4);  // past the end of memory
}

TEST_F(devsimBus, ElevenBitAndFixedIdentifierModes) {
    // The data-acquisition device takes 11-bit requests on 0x10 and answers on 0x11. The kind 16
    // device in FixedId mode takes the 29-bit request on 0x10 instead of one built from its
    // address.
    SimDevice& qms = sim.add(SimDevice::DataAcquisition());
    SimDevice& fixed = sim.add(16, 3);
    fixed.setRequestMode(RequestMode::FixedId);
    EXPECT_EQ(qms.address(), 17u);

    auto a = Ask(Request(0x10, 0, 0xF00000, 2, 0, /*extended=*/false), 0x11);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].value, 'Q');
    ASSERT_EQ(adapters.Send_CAN_Msg(Request(0x10, 0, 0xF0000D, 1)), 1);  // 29-bit 0x10: the fixed-ID device
    auto frames = test::ReadFrames(adapters, 10);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].ID, 0x18000000u + 0x100003);
    // Parameter 0x0D is the kind byte in the identification layout (7 for kind 7 above), so the
    // fixed-identifier device answers 16.
    EXPECT_EQ(frames[0].Data[6], 16);
    // Neither request was taken by kind 7 serial 1.
    EXPECT_EQ(krm.requests().size(), 0u);
}

TEST_F(devsimBus, SilencedDeviceListensButDoesNotAnswer) {
    // While silenced, the device records the read but answers nothing, and frames it emits do not
    // reach the bus. After revive, both work again.
    krm.silence();
    EXPECT_TRUE(Read(0xF00000, 2).empty());
    krm.emit(Frame(0x18FF0001, true, {1}));
    EXPECT_TRUE(test::ReadFrames(adapters, 5).empty());
    EXPECT_EQ(krm.requests().size(), 1u);
    krm.revive();
    EXPECT_EQ(Read(0xF00000, 2).size(), 2u);
    const TrameCAN live = Frame(0x18FF0701, true, {1, 2, 3, 4, 5, 6, 7, 8});
    krm.emit(live);
    EXPECT_EQ(test::ReadFrames(adapters, 5), std::vector<TrameCAN>{live});
    // Of the requests recorded, none used command 1, the write command.
    EXPECT_EQ(krm.countRequests(1), 0u);  // no write reached the device
}

TEST_F(devsimBus, PacedAnswersLeaveAtBusSpeed) {
    std::chrono::nanoseconds now{5000000};
    // A fake clock starting at 5 ms. Each frame takes 126 µs on the wire. After three frame times,
    // the request and two answers have passed, so two answers are read; two frame times later, the
    // other two arrive.
    sim.setPacing(true, [&] { return now; });
    ASSERT_EQ(adapters.Send_CAN_Msg(Request(REQ, 0, 0xF00000, 4)), 1);
    EXPECT_TRUE(test::ReadFrames(adapters, 10).empty());  // the request itself is still on the wire
    now += std::chrono::microseconds(126 * 3);             // request + 2 answers
    EXPECT_EQ(test::ReadFrames(adapters, 10).size(), 2u);
    now += std::chrono::microseconds(126 * 2);
    EXPECT_EQ(test::ReadFrames(adapters, 10).size(), 2u);
}

TEST(devsimEngine, AnswersCommandsLikeTheAdapter) {
    VirtualBus bus;
    // Each feed takes one command ended by '\r' and returns the reply: '\r' or a reply line when
    // taken, BEL when refused. Frames and the filter commands are refused before O; a second O and
    // S6 are refused after it. t1239 asks for 9 data bytes.
    devsim::CanusbSerialEngine e(bus);
    const std::string BEL = "\a";
    const std::pair<const char*, std::string> steps[] = {
        {"", "\r"},          {"S9", BEL},          {"S8", "\r"},          {"t1230", BEL},   {"F", BEL},
        {"C", BEL},          {"M00000000", "\r"},  {"m0000000G", BEL},    {"O", "\r"},      {"O", BEL},
        {"S6", BEL},         {"F", "F00\r"},       {"V", "V1013\r"},      {"N", "NVS01\r"}, {"t1230", "z\r"},
        {"T000000100", "Z\r"}, {"t12X0", BEL},     {"t1239", BEL},        {"Z1", "\r"},     {"C", "\r"},
        {"?", BEL},
    };
    for (const auto& [cmd, reply] : steps) EXPECT_EQ(e.feed(std::string(cmd) + "\r"), reply) << '"' << cmd << '"';
    // Only the two frames sent while the channel was open (the t and T commands) reached the bus.
    EXPECT_EQ(bus.history().size(), 2u);
}

}  // namespace
}  // namespace vrx
