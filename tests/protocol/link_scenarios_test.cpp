// The link core against simulated devices on the virtual bus.
#include <gtest/gtest.h>

#include "World.h"

namespace vrx::testing {
namespace {

// This is the address of the device added as add(7, 5); in decimal, 0x070005 is 458757, the number
// in its node key "ID458757".
constexpr uint32_t KRM5 = 0x070005;

class Scenario : public ::testing::Test {
protected:
    World w;
    devsim::SimDevice* dev = nullptr;
    void SetUp() override {
        dev = &w.sim.add(7, 5);
        dev->setUserName("Bench 1");
        // Parameters 32 to 1023 get i*7 truncated to a byte, for example 40 → 280 → 24, so reads
        // can be checked value by value.
        for (int i = 32; i < 1024; ++i) dev->setParam(i, static_cast<uint8_t>(i * 7));
        w.openBus();
    }
    // Nodes are keyed by "ID" followed by the decimal address.
    ui::Node* node(uint32_t address) { return w.toolbox.tvwCANbus_.Nodes.Find("ID" + std::to_string(address)); }
    // Selects the device and lets it answer once, so its node exists and its
    // user name has been read.
    void meet() {
        w.select(KRM5);
        w.P.Send_Read(0xF00000, 1);
        w.pump(3);
        ASSERT_NE(node(KRM5), nullptr);
        // An empty ring means the one-byte read was answered before the test goes on.
        ASSERT_EQ(w.P.File_Envoi_Level(), 0);
        // Request counts start from zero after meet, so countRequests checks see only the test's
        // own traffic.
        dev->clearRequests();
    }
};

TEST_F(Scenario, IdentificationThenFullParameterRead) {
    // The device's first answer creates its node and reads its user name.
    w.select(KRM5, false);
    w.P.Demande_Identification();
    w.pump(5);
    ui::Node* n = node(KRM5);
    ASSERT_NE(n, nullptr);
    // The node text shows the serial and the user name padded to eight characters ("Bench 1" plus
    // one space).
    EXPECT_EQ(std::string(n->Text), "KRM - SN: 5 / Bench 1 ");
    EXPECT_TRUE(n->Bold);
    EXPECT_TRUE(n->Checked);
    EXPECT_EQ(w.toolbox.clickedKeys, std::vector<std::string>{"ID458757"}) << "the only device is selected";

    // The identification answers alone fill parameters 0 to 15 and memory byte 0x50, before any
    // explicit read.
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(w.P.Img.Image_Param[i].Received) << i;
        EXPECT_EQ(w.P.Img.Image_Param[i].Value, dev->param(i)) << i;
    }
    EXPECT_TRUE(w.P.Img.Image_Memoire[0x50].Received);

    w.toolbox.LabelDevice_.Caption = "KRM";
    // A read of all 1024 parameters must fill every one and leave none pending.
    w.P.Send_Read(0xF00000, 1024);
    w.pump(10);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(w.P.Img.Image_Param[i].Received) << i;
        ASSERT_FALSE(w.P.Img.Image_Param[i].Pending) << i;
        ASSERT_EQ(w.P.Img.Image_Param[i].Value, dev->param(i)) << i;
    }
    EXPECT_EQ(w.P.AppState, 1);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
    EXPECT_TRUE(w.P.Ready_Next);
    EXPECT_FALSE(w.P.Wait_Answer);
    EXPECT_GE(w.toolbox.readGris, 1) << "the empty ring greys the buttons of an identified device";
}

TEST_F(Scenario, WriteWithReadBack) {
    w.select(KRM5);
    Data_Buffer d;
    // Bytes go in at 1 and 2 and arrive at parameters 0x100 and 0x101.
    d(1) = 0x12;
    d(2) = 0x34;
    w.P.Send_Write(0xF00100, 2, d, false);
    w.P.Send_Read(0xF00100, 2);
    w.pump(3);
    EXPECT_EQ(dev->param(0x100), 0x12);
    EXPECT_EQ(dev->param(0x101), 0x34);
    EXPECT_TRUE(w.P.Img.Image_Param[0x100].Received);
    EXPECT_EQ(w.P.Img.Image_Param[0x101].Value, 0x34);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
}

TEST_F(Scenario, ErrorAnswerInTheMiddleOfABlock) {
    w.select(KRM5);
    w.errors.Text_Erreur_.Text = "older line\r\n";
    // Error code 11 (0x0B) is the write protection text shown in ErrorLinesByCodeAndMode.
    dev->failAnswer(11, false, 5);  // the 5th answer reports the write protection
    // Three blocks of 16 cover parameters 0 to 47; the error comes in the first block.
    w.P.Send_Read(0xF00000, 16);
    w.P.Send_Read(0xF00010, 16);
    w.P.Send_Read(0xF00020, 16);
    w.pump(3);
    // The error on top; beneath it, what its emptying of the ring cost.
    EXPECT_EQ(w.errorLog().rfind("Write Protect enable. \r\nQueued requests dropped by this error: 3 request(s) not sent\r\n"
                                 "older line",
                                 0),
              0u)
        << w.errorLog();
    EXPECT_EQ(w.beep.beeps, std::vector<int>{16});
    EXPECT_EQ(w.errors.fronts, 1);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0) << "the ring is emptied";
    for (int i = 0; i < 48; ++i) EXPECT_FALSE(w.P.Img.Image_Param[i].Pending) << i;
    EXPECT_FALSE(w.P.Img.Image_Param[4].Received) << "nothing of an error answer is stored";
    EXPECT_EQ(w.P.FW_State, 20);
    // Only the first block reached the device; the two queued blocks were dropped with the ring.
    EXPECT_EQ(dev->countRequests(0), 1u) << "the blocks after the error were dropped";
}

TEST_F(Scenario, ErrorLinesByCodeAndMode) {
    TrameCAN f;
    f.DLC = 8;
    f.Data = {0, 0xF0, 0x01, 0x23, 0, 0, 0, 0};
    struct { uint8_t status; bool master; const char* line; } cases[] = {
        {0x8B, false, "Write Protect enable. "},
        {0x0B, true, "Write Protect enable. F00123"},
        {0x4C, false, "(Error uP Real Time) Real time processor timeout. "},
        {0x0A, false, "Write error at HF00123"},
        {0x05, false, "Unknow error code. "},
        {0x3F, true, "Unknow error code. F00123 Err:  63"},
        {0x06, false, "Cde Error :  6"},
        {0x40, false, "(Error uP Real Time) Unknow error code. "},
    };
    // Only the low six bits choose the text, so 0x8B and 0x0B give the same line, while bit 0x40
    // adds the real-time prefix. In master mode, data bytes 1 to 3 are appended as the address
    // F00123.
    for (auto c : cases) EXPECT_EQ(Protocol::Device_Error_Text(c.status, f, c.master, 0), c.line);
}

TEST_F(Scenario, EndOfBlockAnswerStoresLogsAndSendsTheNextBlock) {
    w.select(KRM5);
    w.link.Check_Debug.Value = 1;
    w.P.MasterMode = true;
    w.P.Wait_Answer = true;  // a block is out; the next one waits in the ring
    w.P.Ready_Next = true;
    // This request waits in the ring, because Wait_Answer says a block is already out.
    w.P.Send_Read(0xF00020, 6);
    ASSERT_EQ(w.P.File_Envoi_Level(), 1);
    w.link.Text_Wdebug.Text = "";

    TrameCAN f;
    f.ID = 0x18000000 + KRM5;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    // Data bytes 1 to 3 address parameter 0x16 = 22, byte 6 carries the value 0xFF, and byte 5 is
    // zero, marking the block's last answer.
    f.Data = {0x00, 0xF0, 0x00, 0x16, 0x00, 0x00, 0xFF, 0x00};
    w.P.Decode_Answer(f);
    EXPECT_EQ(w.P.Img.Image_Param[22].Value, 0xFF);
    EXPECT_TRUE(w.P.Img.Image_Param[22].Received);
    EXPECT_EQ(w.P.AppState, 1);
    const std::string dbg = w.link.Text_Wdebug.Text;
    EXPECT_NE(dbg.find("EOB, send next\r\nACK EndOfBloc-  22 Buffer= 1\r\n"), std::string::npos) << dbg;
    EXPECT_EQ(w.P.File_Envoi_Level(), 0) << "the queued block left";
    // Wait_Answer stays set because the queued block has just been sent.
    EXPECT_TRUE(w.P.Wait_Answer);

    // More answers to come hold the ring.
    w.P.Send_Read(0xF00030, 1);
    // Byte 5 is 5 here, so more answers of this block are due and the ring keeps its request.
    f.Data = {0x00, 0xF0, 0x00, 0x20, 0x00, 0x05, 0x11, 0x00};
    w.P.Wait_Answer = false;
    w.P.Decode_Answer(f);
    EXPECT_EQ(w.P.Img.Image_Param[0x20].Value, 0x11);
    EXPECT_FALSE(w.P.Ready_Next);
    EXPECT_EQ(w.P.File_Envoi_Level(), 1);
}

TEST_F(Scenario, BootModeAnswerTurnsTheLightRedAndWarnsOnce) {
    w.select(KRM5);
    dev->setBootMode(true);
    w.P.Send_Null_Trame();
    w.pump(2);
    EXPECT_EQ(uint32_t(w.toolbox.Shape_BootMode_.FillColor), COLOR_RED);
    EXPECT_EQ(std::string(w.toolbox.Label18_.Caption), "Boot mode");
    EXPECT_EQ(w.P.FW_State, 1);
    // One box reports the boot mode, and the test asserts exactly one call.
    ASSERT_EQ(w.msg.calls().size(), 1u);
    EXPECT_EQ(w.msg.calls()[0].title, "Boot mode ON");
    EXPECT_TRUE(w.beep.beeps.empty()) << "boot mode alone is no error";
}

TEST_F(Scenario, RetryReadFlashAsksPendingRunsInOneReadPerRunAndLogsOnce) {
    meet();
    // 80 pending bytes at 0xE000 to 0xE04F and one at 0xF000 give three reads of 64, 16 and 1
    // bytes.
    for (int a = 0xE000; a < 0xE050; ++a) w.P.Img.Image_Memoire[a].Pending = true;
    w.P.Img.Image_Memoire[0xF000].Pending = true;
    w.P.Retry_Read_Flash();
    w.pump(5);
    EXPECT_EQ(dev->countRequests(0), 3u) << "64 + 16 + 1 bytes";
    // The log line lists each read's start: 57344 = 0xE000, 57408 = 0xE040 and 61440 = 0xF000.
    EXPECT_EQ(w.errorLog(), "Retry read Address  57344 57408 61440\r\n");
    EXPECT_TRUE(w.P.Img.Image_Memoire[0xE04F].Received);
    EXPECT_FALSE(w.P.Img.Image_Memoire[0xE04F].Pending);

    // Nothing while blocks are waiting.
    w.P.Img.Image_Memoire[0xE000].Pending = true;
    // With an answer awaited and a block queued, Retry_Read_Flash must add nothing, as the
    // unchanged log shows.
    w.P.Wait_Answer = true;
    w.P.Send_Read(0xF00000, 1);
    const std::string before = w.errorLog();
    w.P.Retry_Read_Flash();
    EXPECT_EQ(w.errorLog(), before);
}

TEST_F(Scenario, TwoDevicesNameReadOfTheSecondDoesNotStallTheFirst) {
    devsim::SimDevice& other = w.sim.add(12, 9);
    other.setUserName("Pack");
    w.select(KRM5);
    w.P.Send_Read(0xF00000, 1);
    w.pump(2);  // the selected device answers: its node appears
    // The second device is heard for the first time (a frame on its answer identifier).
    TrameCAN hello;
    hello.ID = 0x18000000 + other.address();
    hello.Flags = TrameCAN::EXTENDED;
    hello.DLC = 8;
    hello.Data = {0, 0xF0, 0x00, 0x20, 0, 0, 0x00, 0};
    // The checksum byte is computed last, over the frame as built, like a device would send it.
    hello.Data[7] = Protocol::Checksum_Trame(hello);  // as a device sends it
    other.emit(hello);
    // This block must wait behind the name read that the new device triggers, then still go
    // through.
    w.P.Send_Read(0xF00000, 16);  // queued behind the name read of the new device
    w.pump(5);
    ASSERT_NE(node(other.address()), nullptr);
    // The name "Pack" is padded to eight characters.
    EXPECT_EQ(std::string(node(other.address())->Text), "ZADevav - SN: 9 / Pack    ");
    // The count is three nodes: the bus node and the two devices.
    EXPECT_EQ(w.toolbox.tvwCANbus_.Nodes.Count(), 3);
    EXPECT_TRUE(w.toolbox.clickedKeys.size() <= 1) << "no automatic selection with two devices";
    EXPECT_TRUE(w.P.Img.Image_Param[15].Received) << "the selected device's read went through";
    EXPECT_FALSE(w.P.Wait_Answer);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
}

TEST_F(Scenario, ElevenBitMode) {
    devsim::SimDevice& daq = w.sim.add(devsim::SimDevice::DataAcquisition());
    daq.setRequestMode(devsim::RequestMode::Std11);
    w.P.Mode_11bit = true;
    w.P.QMS7_Option = true;
    w.select(17);
    w.P.DeviceKind = 18;
    w.P.Send_Read(0xF00000, 16);
    w.pump(3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(w.P.Img.Image_Param[i].Value, daq.param(i));
    EXPECT_EQ(w.P.Ident_Retries, 2);
    // The answer counter shows the 16 answers of the read.
    EXPECT_EQ(std::string(w.toolbox.TB_debug_.Text), " 16");
}

// The answer counter goes up by one for each answer of the selected device and
// starts again after 32766, however the answers fall into receive ticks.
TEST_F(Scenario, AnswerCounterCountsEveryAnswerAndWraps) {
    meet();
    const struct {
        const char* start;
        int answers;
        const char* shown;
    } cases[] = {{"0", 5, " 5"},           {" 32764", 2, " 32766"}, {" 32764", 3, "0"},
                 {" 32764", 5, " 2"},      {"-1", 1, " 0"},         {" 7", 40, " 47"}};
    for (const auto& c : cases) {
        w.toolbox.TB_debug_.Text = c.start;
        w.P.Send_Read(0xF00000, c.answers);
        w.pump(5);
        // The ring is empty, so every answer of the read has been counted.
        ASSERT_EQ(w.P.File_Envoi_Level(), 0);
        EXPECT_EQ(std::string(w.toolbox.TB_debug_.Text), c.shown) << c.start << " + " << c.answers;
    }
}

TEST_F(Scenario, ReceiveTickLimitsFramesAndRoutesToThePageDecoder) {
    meet();
    int decoded = 0;
    w.P.PageDecoders[7] = [&] { ++decoded; };
    w.P.Fast_Receive = false;  // the 40 ms tick's own budget
    // At 10 frames a tick, 25 answers take three 40 ms ticks (10, 10, 5). The full first tick sets
    // "Too much CANmsg".
    w.P.RX_MaxPerTick = 10;
    w.P.Send_Read(0xF00000, 25);
    w.timers.advance(40);
    EXPECT_EQ(std::string(w.toolbox.LabelReceivedMsg_.Caption), "Too much CANmsg");
    w.timers.advance(40);
    w.timers.advance(40);
    EXPECT_EQ(std::string(w.toolbox.LabelReceivedMsg_.Caption), " 5");
    // The decoder registered under 7 ran once for each of the 25 answers.
    EXPECT_EQ(decoded, 25);

    // During a transfer, only the answer that empties the ring reaches the decoder, so 4 answers
    // add only 1.
    w.P.Transfer_Busy = true;
    w.P.Send_Read(0xF00000, 4);
    w.pump(2);
    // No page decoding during Read All / Write All; the answer that empties the
    // ring ends the transfer, so that frame is decoded.
    EXPECT_EQ(decoded, 26);
}

TEST_F(Scenario, KeypadBootUpMakesANode) {
    w.select(KRM5);
    VirtualBus::Node* keypad = nullptr;
    // This extra bus node only sends; its receive callback ignores everything.
    auto peer = w.bus.attachNode([](const TrameCAN&) {});
    keypad = peer.get();
    TrameCAN boot;
    boot.ID = 0x715;
    boot.DLC = 1;
    keypad->transmit(boot);
    w.pump(1);
    // 0x715 is 1813 in decimal; the keypad node ID 0x15 is taken from the low part of the
    // identifier.
    ui::Node* n = w.toolbox.tvwCANbus_.Nodes.Find("ID1813");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n->Text), "Keypad Idx: 0x15");
    EXPECT_EQ(w.P.PKP2600NodeID, 0x15);
}

TEST_F(Scenario, NodesForEveryKnownKindAndAtMost256) {
    auto peer = w.bus.attachNode([](const TrameCAN&) {});
    TrameCAN f;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data = {0, 0xF0, 0, 0x20, 0, 0, 0, 0};
    f.Data[7] = Protocol::Checksum_Trame(f);  // as a device sends it
    // Both addresses have known kinds in their top byte, so each gets a node.
    for (uint32_t address : {0x160001u, 0xF00003u}) {
        f.ID = 0x18000000 + address;
        peer->transmit(f);
    }
    f.ID = 0x18170001;  // no such kind
    peer->transmit(f);
    w.pump(1);
    EXPECT_NE(node(0x160001), nullptr);
    EXPECT_NE(node(0xF00003), nullptr);
    EXPECT_EQ(node(0x170001), nullptr);

    // 300 more kind-7 addresses, serials 100 to 399, push the tree to its cap of 256 nodes.
    for (uint32_t s = 100; s < 400; ++s) {
        f.ID = 0x18070000 + s;
        peer->transmit(f);
    }
    w.pump(3);
    EXPECT_EQ(w.toolbox.tvwCANbus_.Nodes.Count(), 256);
}

TEST_F(Scenario, NullAnswersOnlyFirstOfATickIsDecoded) {
    w.select(KRM5);
    w.link.Check_Debug.Value = 1;
    w.P.MasterMode = true;
    auto peer = w.bus.attachNode([](const TrameCAN&) {});
    TrameCAN nul;
    nul.ID = 0x18000000 + KRM5;
    nul.Flags = TrameCAN::EXTENDED;
    nul.DLC = 8;
    // Data byte 7 is 0xFF and the rest is zero, so the same null answer is sent twice in one tick.
    nul.Data = {0, 0, 0, 0, 0, 0, 0, 0xFF};
    w.P.Wait_Answer = true;
    w.P.ReadAll_Requested = true;
    // The page decoder runs after each frame's answer handling: after the first
    // null answer it sets up what decoding the second one would change again.
    int frames = 0;
    // On the first frame this decoder checks that frame was handled, then restores the flag and
    // the received mark. A second decode would undo them again.
    w.P.PageDecoders[7] = [&] {
        if (++frames != 1) return;
        EXPECT_FALSE(w.P.ReadAll_Requested) << "the first one was decoded";
        EXPECT_TRUE(w.P.Img.Image_Memoire[0].Received);
        w.P.ReadAll_Requested = true;
        w.P.Img.Image_Memoire[0].Received = false;
    };
    peer->transmit(nul);
    peer->transmit(nul);
    w.timers.advance(40);
    EXPECT_EQ(frames, 2);
    const std::string dbg = w.link.Text_Wdebug.Text;
    // The debug text must show both frames were seen, but the second one was not handled again.
    EXPECT_NE(dbg.find("ACKnulRX 0-1\r\nACKnulRX 0 0"), std::string::npos) << dbg;
    EXPECT_TRUE(w.P.ReadAll_Requested) << "the second one was not decoded";
    EXPECT_FALSE(w.P.Img.Image_Memoire[0].Received);
    EXPECT_FALSE(w.P.Wait_Answer);
    EXPECT_EQ(std::string(w.toolbox.WorkInProgress_.Text), "Timeout write/read sequence");
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {

TEST_F(Scenario, AnotherDevicesAnswerDoesNotReleaseTheSelectedDevicesBlock) {
    meet();
    devsim::SimDevice& other = w.sim.add(12, 9);
    // The other device is already known and has its name read.
    w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID" + std::to_string(other.address()), "ZADevav - SN: 9");
    dev->dropAnswer(16);  // the selected device's end of block is lost
    // The first block's last answer is dropped, so the second block stays queued while an answer
    // is awaited.
    w.P.Send_Read(0xF00020, 16);
    w.P.Send_Read(0xF00030, 4);
    w.pump(2);
    ASSERT_TRUE(w.P.Wait_Answer);
    // A name-shaped answer with nothing more to come, from the other device.
    TrameCAN name;
    name.ID = 0x18000000 + other.address();
    name.Flags = TrameCAN::EXTENDED;
    name.DLC = 8;
    // Register 0x1F with byte 5 zero looks like the last answer of a name read, but it comes from
    // the other device.
    name.Data = {0, 0xF0, 0x00, 0x1F, 0, 0, 'k', 0};
    name.Data[7] = Protocol::Checksum_Trame(name);  // as a device sends it
    other.emit(name);
    w.pump(2);
    EXPECT_TRUE(w.P.Wait_Answer) << "still waiting for the selected device";
    EXPECT_EQ(w.P.File_Envoi_Level(), 1);
}

TEST(SimHeartbeat, QuietDevicesAnnounceThemselvesAndAppearInTheTree) {
    World w;
    devsim::SimDevice& a = w.sim.add(7, 1);
    devsim::SimDevice& b = w.sim.add(12, 2);
    b.silence();
    w.openBus();
    // The two beats 1000 apart let the unsilenced device announce itself, and only it appears in
    // the tree.
    w.sim.heartbeat(0);
    w.sim.heartbeat(1000);
    w.pump(2);
    EXPECT_NE(w.toolbox.tvwCANbus_.Nodes.Find("ID" + std::to_string(a.address())), nullptr);
    EXPECT_EQ(w.toolbox.tvwCANbus_.Nodes.Find("ID" + std::to_string(b.address())), nullptr) << "silenced";
    // A device being talked to stays quiet; left alone, it is heard again.
    auto announcementsSince = [&](size_t from) {
        size_t n = 0;
        for (size_t i = from; i < w.bus.history().size(); ++i) {
            const TrameCAN& f = w.bus.history()[i];
            // An announcement is a frame on the device's answer identifier with data byte 3 equal
            // to 0x14 and bytes 4 and 5 zero.
            if (f.ID == 0x18000000 + a.address() && f.Data[3] == 0x14 && f.Data[4] == 0 && f.Data[5] == 0) ++n;
        }
        return n;
    };
    w.pump(2);
    w.select(a.address());
    size_t mark = w.bus.history().size();
    // The device is read every 500 ms from 1500 to 4000, so it is never left alone long enough to
    // announce.
    for (uint64_t t = 1500; t <= 4000; t += 500) {
        w.P.Send_Read(0xF00000, 1);
        w.pump(1);
        w.sim.heartbeat(t);
    }
    EXPECT_EQ(announcementsSince(mark), 0u);
    mark = w.bus.history().size();
    // After the reads stop, the beats at 5000 and 5100 yield exactly one announcement.
    w.sim.heartbeat(5000);
    w.sim.heartbeat(5100);
    EXPECT_EQ(announcementsSince(mark), 1u);
}

}  // namespace
}  // namespace vrx::testing
