// Request frames byte-exact, the ring's level and wrap, frame bit counts and
// device labels.
#include <gtest/gtest.h>

#include "World.h"
#include "protocol/DeviceKinds.h"

namespace vrx::testing {
namespace {

using Bytes = std::array<uint8_t, 8>;

// Fixture for the request tests: each test starts with the bus open and device 0x070005 selected.
// The pump is held so that every queued block stays readable in its ring slot.
class Requests : public ::testing::Test {
protected:
    World w;
    // Ready_Next false together with Wait_Answer true stops even a forced pump, as
    // PumpWaitsForTheHandshake shows, so blocks pile up in the order they were queued.
    void SetUp() override {
        w.openBus();
        w.select(0x070005);
        w.P.Ready_Next = false;  // hold the ring so queued blocks stay visible
        w.P.Wait_Answer = true;
    }
    // Counts from the read index and wraps with RING_SIZE, so queued(0) is always the oldest block
    // still waiting, wherever the ring currently starts.
    Bloc_Envoi queued(int i) { return w.P.File_Envoi[(w.P.Ring_Read + i) % RING_SIZE]; }
};

TEST_F(Requests, SingleFrameRequestsAreByteExact) {
    w.P.Img.Image_Param[20].Value = 0x5A;
    // Each case has a trace name, a call that should queue exactly one single-frame block, and the
    // eight data bytes expected in that frame.
    struct Case {
        const char* name;
        std::function<void()> build;
        Bytes data;
    } cases[] = {
        {"read", [&] { w.P.Send_Read(0xF00000, 16); }, {0x00, 0xF0, 0x00, 0x00, 0x00, 0x10, 0x00, 0xFF}},
        {"read memory", [&] { w.P.Send_Read(0x00E040, 0x140); }, {0x00, 0x00, 0xE0, 0x40, 0x01, 0x40, 0x00, 0x9E}},
        {"zone reset", [&] { w.P.Send_Zone_Reset(0x005800, 160); }, {0x03, 0x00, 0x58, 0x00, 0x00, 0xA0, 0x00, 0x04}},
        {"reset", [&] { w.P.Send_Reset(); }, {0x02, 0, 0, 0, 0, 0, 0, 0xFD}},
        {"ask checksum", [&] { w.P.Send_Ask_Checksum(); }, {0x04, 0xF0, 0x00, 0x14, 0, 0, 0, 0xF7}},
        {"checksum invert", [&] { w.P.Send_Checksum_Invert(); }, {0x01, 0xF0, 0x00, 0x14, 0, 0, 0xA5, 0x55}},
        {"swap boot", [&] { w.P.Send_SwapBoot(); }, {'S', 'W', 'A', 'P', 'B', 'O', 'O', 'T'}},
    };
    // The level is taken before each call, so queued(before) finds the new block behind any left
    // by earlier cases. Frames of a block are numbered from 1, so Trames[1] is its only frame.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = w.P.File_Envoi_Level();
        c.build();
        ASSERT_EQ(w.P.File_Envoi_Level(), before + 1);
        const TrameCAN f = queued(before).Trames[1];
        // Worked checksum for "reset": bytes 0..6 sum to 0x02, and 0xFF - 0x02 = 0xFD. For "ask
        // checksum": 0x04 + 0xF0 + 0x14 = 0x108, and 0xFF - 0x108 wraps to 0xF7.
        EXPECT_EQ(f.Data, c.data) << "bytes and checksum (0xFF minus the sum of bytes 0..6)";
        // The selected address 0x070005 sits in the low bits of the 29-bit identifier, under
        // 0x10000000.
        EXPECT_EQ(f.ID, 0x10070005u);
        EXPECT_EQ(f.Flags, TrameCAN::EXTENDED);
        EXPECT_EQ(f.DLC, 8);
        EXPECT_EQ(queued(before).Count, 1);
    }
}

// The two reads are dropped before the null frame is queued, so the level is 1, not 3. Its
// checksum is 0xFF - 0x08 = 0xF7.
TEST_F(Requests, NullFrameEmptiesTheRingFirst) {
    w.P.Send_Read(0xF00000, 16);
    w.P.Send_Read(0xF00010, 16);
    w.P.Send_Null_Trame();
    ASSERT_EQ(w.P.File_Envoi_Level(), 1);
    EXPECT_EQ(queued(0).Trames[1].Data, (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0xF7}));
}

// Address 0xF00000 maps to parameter index 0, so a 16-byte read marks indexes 0..15 pending and
// leaves index 16 alone.
TEST_F(Requests, ReadMarksPendingAndWriteMirrorsTheParameterImage) {
    w.P.Send_Read(0xF00000, 16);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(w.P.Img.Image_Param[i].Pending);
    EXPECT_FALSE(w.P.Img.Image_Param[16].Pending);

    // Data_Buffer is indexed from 1, matching the frame numbering of a block.
    Data_Buffer d;
    d(1) = 0x11; d(2) = 0x22; d(3) = 0x33;
    // A 3-byte write becomes three one-byte frames. Frame i carries command 1, address 0xF00090 +
    // i - 1, the bytes still to go (3, 2, 1) in byte 5 and the data in byte 6. The write is block
    // 1 because the read is block 0.
    w.P.Send_Write(0xF00090, 3, d, false);
    const Bloc_Envoi b = queued(1);
    ASSERT_EQ(b.Count, 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(b.Trames[i].Data[0], 1);
        EXPECT_EQ(b.Trames[i].Data[3], 0x90 + i - 1);
        EXPECT_EQ(b.Trames[i].Data[5], 3 - i + 1);
        EXPECT_EQ(b.Trames[i].Data[6], d(i));
        EXPECT_EQ(b.Trames[i].Data[7], Protocol::Checksum_Trame(b.Trames[i]));
        EXPECT_EQ(w.P.Img.Image_Param[0x90 + i - 1].Value, d(i));
        EXPECT_FALSE(w.P.Img.Image_Param[0x90 + i - 1].Received) << "a write touches the value only";
    }
}

// A parameter write that reaches the link while the device is shown locked is
// neither queued (the device's refusal would empty the ring of what follows) nor
// mirrored, and the error log says so; memory writes and the protected write
// that unlocks the device still go.
TEST_F(Requests, ParameterWriteToALockedDeviceIsNotQueued) {
    // The toolbox shows the device locked; only parameter writes in the 0xF00000 range are meant
    // to be held back.
    w.toolbox.locked = true;
    w.P.Img.Image_Param[0x90].Value = 0x5A;
    Data_Buffer d;
    d(1) = 0x11;
    // The refused write returns false, adds no block and leaves the image value at 0x5A.
    EXPECT_FALSE(w.P.Send_Write(0xF00090, 1, d, false));
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
    EXPECT_EQ(w.P.Img.Image_Param[0x90].Value, 0x5A) << "the device keeps its value";
    EXPECT_NE(w.errorLog().find("Write memory must be unlocked: nothing written at "), std::string::npos) << w.errorLog();

    // 0x00E040 is a memory address and 0xF00016 goes through the protected path, so both queue.
    // The low address byte (0x40, 0x16) tells the two blocks apart.
    EXPECT_TRUE(w.P.Send_Write(0x00E040, 1, d, false));
    d(1) = 0xFF;
    EXPECT_TRUE(w.P.Send_Write_Protected(0xF00016, 1, d));
    ASSERT_EQ(w.P.File_Envoi_Level(), 2);
    EXPECT_EQ(queued(0).Trames[1].Data[3], 0x40);
    EXPECT_EQ(queued(1).Trames[1].Data[3], 0x16);
}

// Starting at 0xF000FE, four bytes cross from 0xF000FF to 0xF00100. Each frame must carry the
// carry into its middle address byte, not just the start address plus a low-byte offset.
TEST_F(Requests, WriteAcrossAPageCarriesTheFullAddressOfEveryByte) {
    Data_Buffer d;
    for (int i = 1; i <= 4; ++i) d(i) = static_cast<uint8_t>(0xA0 + i);
    w.P.Send_Write(0xF000FE, 4, d, false);
    const Bloc_Envoi b = queued(0);
    ASSERT_EQ(b.Count, 4);
    const uint32_t expected[] = {0xF000FE, 0xF000FF, 0xF00100, 0xF00101};
    for (int i = 1; i <= 4; ++i) {
        const TrameCAN& f = b.Trames[i];
        // Rebuilds the 24-bit address from data bytes 1..3, high byte first.
        EXPECT_EQ((f.Data[1] << 16) | (f.Data[2] << 8) | f.Data[3], expected[i - 1]);
        EXPECT_EQ(w.P.Img.Image_Param[expected[i - 1] - 0xF00000].Value, d(i));
    }
}

TEST_F(Requests, ProtectedWriteIsAlwaysQueuedAndOtherWritesOnlyToAnIdentifiedDevice) {
    Data_Buffer d;
    d(1) = 0xFF;
    // Worked checksum: 0x05 + 0xF0 + 0x16 + 0x01 + 0xFF = 0x20B, and 0xFF - 0x20B wraps to 0xF4.
    // The protected write queues even though nothing else has been sent.
    w.P.Send_Write_Protected(0xF00016, 1, d);
    ASSERT_EQ(w.P.File_Envoi_Level(), 1);
    EXPECT_EQ(queued(0).Trames[1].Data, (Bytes{0x05, 0xF0, 0x00, 0x16, 0x00, 0x01, 0xFF, 0xF4}));

    // With the last argument true, the value goes into the image only. Nothing is queued and the
    // call returns false, yet index 0x90 now holds 0xFF.
    EXPECT_FALSE(w.P.Send_Write(0xF00090, 1, d, true)) << "SaveFile fills the image only";
    EXPECT_EQ(w.P.Img.Image_Param[0x90].Value, 0xFF);
    // With this caption the device counts as unidentified. Writes and zone resets are refused and
    // return false, but the write still updates the image, and the level stays at the single
    // protected block.
    w.toolbox.LabelDevice_.Caption = "No Device Identified";
    d(1) = 0x42;
    EXPECT_FALSE(w.P.Send_Write(0xF00091, 1, d, false));
    EXPECT_EQ(w.P.Img.Image_Param[0x91].Value, 0x42);
    EXPECT_FALSE(w.P.Send_Zone_Reset(0x5800, 160));
    EXPECT_EQ(w.P.File_Envoi_Level(), 1);

    // With a device label back, a write to 0x000100 is a memory write. Image index 0x100 keeps the
    // 0xFF it held instead of taking 7.
    w.toolbox.LabelDevice_.Caption = "Device";
    d(1) = 7;
    w.P.Send_Write(0x000100, 1, d, false);
    EXPECT_EQ(w.P.Img.Image_Param[0x100].Value, 0xFF) << "memory writes leave the parameter image alone";
}

// A write must fit one block of 1 to 128 frames. 0 and 129 are refused without queuing, and 128 is
// accepted as a single block, so the level ends at 1.
TEST_F(Requests, WriteCountsOutsideOneBlockAreRefused) {
    Data_Buffer d;
    EXPECT_FALSE(w.P.Send_Write(0xF00000, 0, d, false));
    EXPECT_FALSE(w.P.Send_Write(0xF00000, 129, d, false));
    EXPECT_TRUE(w.P.Send_Write(0xF00000, 128, d, false));
    EXPECT_EQ(w.P.File_Envoi_Level(), 1);
}

// In 11-bit mode a plain read goes out on identifier 0x10 with no extended flag. Send_Read_ID
// always builds a 29-bit frame on the given identifier and does not mark parameter 0x18 pending.
TEST_F(Requests, ElevenBitModeAndExplicitIdentifiers) {
    w.P.Mode_11bit = true;
    w.P.Send_Read(0xF00000, 1);
    EXPECT_EQ(queued(0).Trames[1].ID, 0x10u);
    EXPECT_EQ(queued(0).Trames[1].Flags, 0);
    w.P.Send_Read_ID(0x10070009, 0xF00018, 8);
    EXPECT_EQ(queued(1).Trames[1].ID, 0x10070009u) << "always a 29-bit frame";
    EXPECT_EQ(queued(1).Trames[1].Flags, TrameCAN::EXTENDED);
    EXPECT_FALSE(w.P.Img.Image_Param[0x18].Pending);
    w.P.Mode_11bit = false;
    // With Fixed_Request_ID, Send_Read_ID drops its identifier argument for 0x10 but keeps the
    // extended flag.
    w.P.Fixed_Request_ID = true;
    w.P.Send_Read_ID(0x10070009, 0xF00018, 8);
    EXPECT_EQ(queued(2).Trames[1].ID, 0x10u);
    EXPECT_EQ(queued(2).Trames[1].Flags, TrameCAN::EXTENDED);
}

TEST(SendRing, LevelWrapsAroundTheRing) {
    World w;
    // The expected levels fit a 2001-slot ring: read 1995, write 3 gives 3 - 1995 + 2001 = 9, and
    // read 2000, write 0 gives 1.
    struct { int16_t read, write, level; } cases[] = {{0, 0, 0}, {1995, 3, 9}, {3, 1995, 1992}, {2000, 0, 1}};
    for (auto c : cases) {
        w.P.Ring_Read = c.read;
        w.P.Ring_Write = c.write;
        EXPECT_EQ(w.P.File_Envoi_Level(), c.level) << c.read << " " << c.write;
    }
}

// Reads are queued until one is refused. One slot always stays free, so a full ring holds
// RING_SIZE - 1 blocks and the next block is turned away.
TEST(SendRing, AFullRingRefusesABlockAndKeepsTheUnsentOnes) {
    World w;
    w.openBus();
    w.select(0x070005);
    w.P.Wait_Answer = true;  // nothing leaves
    int queued = 0;
    while (w.P.Send_Read(0xF00000 + static_cast<uint32_t>(queued % 1024), 1)) ++queued;
    EXPECT_EQ(queued, RING_SIZE - 1);
    EXPECT_EQ(w.P.File_Envoi_Level(), RING_SIZE - 1);
    // The head block is copied before the refused call, to show the refusal leaves unsent blocks
    // untouched.
    const Bloc_Envoi head = w.P.File_Envoi[w.P.Ring_Read];
    EXPECT_FALSE(w.P.Send_Read(0xF00010, 1));
    EXPECT_EQ(w.P.File_Envoi[w.P.Ring_Read].Trames[1].Data, head.Trames[1].Data) << "head block not overwritten";
}

// The ring keeps a write block as its first frame and data bytes; every block
// comes back frame for frame as it was queued, also one that only looks like
// a write block.
TEST(SendRing, EveryBlockComesBackAsItWasQueued) {
    World w;
    w.openBus();
    w.select(0x070005);
    w.P.Wait_Answer = true;  // nothing leaves
    Data_Buffer d;
    for (int i = 1; i <= 128; ++i) d(i) = static_cast<uint8_t>(i * 7);
    // 0x00FFC0 plus 128 bytes ends past 0x010000, so the frame addresses carry into the top byte.
    ASSERT_TRUE(w.P.Send_Write(0x00FFC0, 128, d, false));  // over a 64 KB boundary, 128 frames
    ASSERT_TRUE(w.P.Send_Write_Protected(0xF00010, 3, d));
    // The ring is fresh, so the two blocks sit at Ring_Read and Ring_Read + 1 without wrapping.
    const Bloc_Envoi write = w.P.File_Envoi[w.P.Ring_Read], small = w.P.File_Envoi[w.P.Ring_Read + 1];
    ASSERT_EQ(write.Count, 128);
    ASSERT_EQ(small.Count, 3);
    // Each case alters a copy of one of the two blocks, puts it in a fresh Send_Ring at slot 7 and
    // reads it back. Both copy_out and indexing must return it unchanged, including fields a write
    // block would not seem to need.
    struct Case {
        const char* name;
        std::function<void(Bloc_Envoi&)> change;
        bool smallOne = false;
    } cases[] = {
        {"as built", [](Bloc_Envoi&) {}},
        {"three frames as built", [](Bloc_Envoi&) {}, true},
        {"a frame's count", [](Bloc_Envoi& b) { b.Trames[5].Data[5] = 9; }},
        {"a frame's byte 4", [](Bloc_Envoi& b) { b.Trames[2].Data[4] = 1; }},
        {"a frame's checksum", [](Bloc_Envoi& b) { b.Trames[128].Data[7] ^= 1; }},
        {"a frame's identifier", [](Bloc_Envoi& b) { b.Trames[64].ID ^= 1; }},
        {"a frame's time stamp", [](Bloc_Envoi& b) { b.Trames[3].TimeStamp = 1; }},
        {"frame 0", [](Bloc_Envoi& b) { b.Trames[0].Data[0] = 1; }},
        {"an unused frame", [](Bloc_Envoi& b) { b.Trames[4].Data[2] = 1; }, true},
        {"a frame cut off", [](Bloc_Envoi& b) { b.Count = 2; }, true},
    };
    // The altered fields (count byte, byte 4, checksum, identifier, time stamp, frame 0, a frame
    // past Count) all break the regular write layout. The block must still come back frame for
    // frame.
    for (auto& c : cases) {
        Bloc_Envoi block = c.smallOne ? small : write;
        c.change(block);
        Send_Ring ring;
        ring.put(7, block);
        Bloc_Envoi out;
        out.Trames[50].ID = 0x55;  // what a block sent before left there
        // out.Trames must equal the whole stored array. The stale identifier at frame 50 has to be
        // replaced even when the block has only three frames.
        ring.copy_out(7, out);
        EXPECT_EQ(out.Count, block.Count) << c.name;
        EXPECT_EQ(out.Trames, block.Trames) << c.name;
        EXPECT_EQ(ring[7].Trames, block.Trames) << c.name;
    }
}

TEST(SendRing, PumpWaitsForTheHandshake) {
    World w;
    w.openBus();
    w.select(0x070005);
    w.P.Wait_Answer = true;
    w.P.Send_Read(0xF00000, 1);
    // Argument 1 forces the pump, but with Wait_Answer true the block still stays queued.
    w.P.Send_Next_File_Envoi(1);
    EXPECT_EQ(w.P.File_Envoi_Level(), 1) << "not even a forced pump sends while an answer is awaited";
    w.P.Wait_Answer = false;
    w.P.Ready_Next = false;
    // Argument 0 respects Ready_Next, so nothing goes out. Argument 1 then sends despite
    // Ready_Next false and sets Wait_Answer for the reply.
    w.P.Send_Next_File_Envoi(0);
    EXPECT_EQ(w.P.File_Envoi_Level(), 1);
    w.P.Send_Next_File_Envoi(1);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
    EXPECT_TRUE(w.P.Wait_Answer);
}

// A frame the adapter refuses during a transfer is sent again at the next
// receive tick, and the block ends only once the device answered it.
TEST(SendRing, RefusedFrameIsSentAgainUntilTheDeviceAnswers) {
    World w;
    devsim::SimDevice& dev = w.sim.add(7, 5);
    w.openBus();
    w.select(0x070005);
    w.P.MasterMode = true;
    w.P.Transfer_Busy = true;
    w.link.Check_Debug.Value = 1;
    // The adapter refuses the first send only. Master mode, a busy transfer and the ticked debug
    // box make the refusal go to the debug log.
    w.bus.refuseSends(1);
    w.P.Send_Read(0xF00000, 1);
    EXPECT_NE(w.can.CAN_Result, 1);
    // The newest line is first in the log, and it must begin with "Erreur API : " followed by the
    // adapter's result code.
    EXPECT_EQ(std::string(w.link.Text_Wdebug.Text).rfind("Erreur API : " + Str(w.can.CAN_Result) + "\r\n", 0), 0u)
        << std::string(w.link.Text_Wdebug.Text);
    EXPECT_EQ(dev.requests().size(), 0u);
    EXPECT_TRUE(w.P.Wait_Answer) << "the block is awaited until the device answers it";
    // Two receive ticks resend the frame. The simulated device's answer marks parameter 0
    // received, clears Wait_Answer and empties the ring.
    w.pump(2);
    ASSERT_EQ(dev.requests().size(), 1u) << "sent again";
    EXPECT_TRUE(w.P.Img.Image_Param[0].Received);
    EXPECT_FALSE(w.P.Wait_Answer);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
}

// With the ring empty and Ready_Next true, File_Envoi_Empty reports emptiness and closes the
// cycle. It shows the done colour and message, clears both busy flags, sets the read and write
// grey flags to 1 and restarts Timer1.
TEST(SendRing, EmptyRingClosesTheTransferCycle) {
    World w;
    w.openBus();
    w.select(0x070005);
    w.P.Transfer_Busy = true;
    w.P.ReadWrite_Flag = true;
    w.toolbox.Timer1_.Enabled = false;
    w.P.Ready_Next = true;
    EXPECT_TRUE(w.P.File_Envoi_Empty());
    EXPECT_EQ(uint32_t(w.toolbox.WorkInProgress_.BackColor), COLOR_WIP_DONE);
    EXPECT_EQ(std::string(w.toolbox.WorkInProgress_.Text), "Nothing in buffer to send or not receiving from device");
    EXPECT_FALSE(w.P.Transfer_Busy);
    EXPECT_FALSE(w.P.ReadWrite_Flag);
    EXPECT_EQ(w.toolbox.readGris, 1);
    EXPECT_EQ(w.toolbox.writeGris, 1);
    EXPECT_TRUE(w.toolbox.Timer1_.Enabled);

    // With Ready_Next false the message says the device is still being received from.
    w.P.Ready_Next = false;
    w.P.File_Envoi_Empty();
    EXPECT_EQ(std::string(w.toolbox.WorkInProgress_.Text), "Nothing in buffer. Receiving from device");
}

// When each frame of a block reached the bus, in virtual microseconds.
std::vector<uint64_t> Send_Times(World& w, int count, bool bootGreen) {
    // Send_Times records the virtual time of each frame reaching the attached node. It builds a
    // block of count request-header frames, queues it 5 ms in and returns the times relative to
    // the moment of queuing.
    std::vector<uint64_t> at;
    auto node = w.bus.attachNode([&](const TrameCAN&) { at.push_back(w.clock.nowMicros()); });
    w.P.Fixed_Request_ID = true;
    w.toolbox.Shape_BootMode_.FillColor = bootGreen ? COLOR_GREEN : COLOR_RED;
    w.P.Wait_Answer = false;
    w.P.Ready_Next = true;
    Bloc_Envoi b;
    b.Count = static_cast<uint8_t>(count);
    for (int i = 1; i <= count; ++i) w.P.Set_Request_Header(b.Trames[i]);
    w.clock.advanceMs(5);
    const uint64_t t0 = w.clock.nowMicros();
    w.P.Add_File_Envoi(b);
    // Advances at most 100 one-millisecond ticks, so a block that never finishes fails the check
    // below instead of looping forever.
    for (int i = 0; i < 100 && w.P.Block_On_Its_Way(); ++i) w.timers.advance(1);
    EXPECT_FALSE(w.P.Block_On_Its_Way());
    for (uint64_t& t : at) t -= t0;
    return at;
}

// Frames leave 110 us apart; in boot mode on the fixed identifier, a 2 ms pause
// follows every frame but the last. No turn of the event loop busy-waits longer
// than its budget: the pause is waited out between timer ticks.
TEST(SendRing, FramesKeepTheirSpacingWithoutLongBusyWaits) {
    World w;
    w.openBus();
    w.select(0x070005);
    // In boot mode, frame 2 must wait the 2 ms pause plus 110 us, yet go out before the next 1 ms
    // tick after it is due.
    const std::vector<uint64_t> boot = Send_Times(w, 3, true);
    ASSERT_EQ(boot.size(), 3u);
    EXPECT_EQ(boot[0], 0u);
    EXPECT_GE(boot[1], 2000u + 110u);
    EXPECT_LT(boot[1], 2000u + 110u + 1000u) << "at the first tick once due";
    EXPECT_EQ(boot[2] - boot[1], 110u) << "no pause after the one before last";

    const std::vector<uint64_t> plain = Send_Times(w, 3, false);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], 0u);
    EXPECT_EQ(plain[1], 110u);
    EXPECT_EQ(plain[2], 220u);

    // A long block: the first turn sends what its budget allows, the rest
    // follows on the 1 ms ticks and catches up with its pace.
    const std::vector<uint64_t> big = Send_Times(w, 64, false);
    ASSERT_EQ(big.size(), 64u);
    // Virtual time moves only by busy-waits inside a turn, and by ticks between
    // turns: frames less than 110 us apart belong to one turn.
    uint64_t turnStart = 0;
    int turns = 1;
    for (size_t i = 1; i < big.size(); ++i) {
        ASSERT_GE(big[i], big[i - 1]) << i;
        if (big[i] - big[i - 1] > 110u) {
            turnStart = big[i];
            ++turns;
        }
        // No frame may leave later than SEND_TURN_BUDGET_US after the first frame of its turn.
        EXPECT_LE(big[i] - turnStart, uint64_t(SEND_TURN_BUDGET_US)) << i;
    }
    EXPECT_GT(turns, 1);
    // Bounds for frame 64 (index 63): no later than 63 × 110 = 6930 us plus 2 ms, and no earlier
    // than that pace less SEND_CATCH_UP_US.
    EXPECT_LE(big[63], 63u * 110u + 2000u) << "the block keeps its pace overall";
    EXPECT_GE(big[63], 63u * 110u - SEND_CATCH_UP_US);
}

// A long block whose frames carry their number in the last byte.
Bloc_Envoi Numbered_Block(World& w, int count) {
    // Byte 7 holds the frame's number, 1 to count, instead of a checksum, so the order on the wire
    // can be checked.
    Bloc_Envoi b;
    b.Count = static_cast<uint8_t>(count);
    for (int i = 1; i <= count; ++i) {
        w.P.Set_Request_Header(b.Trames[i]);
        b.Trames[i].DLC = 8;
        b.Trames[i].Data = {0x01, 0x00, 0x10, 0x00, 0, 0, 0, static_cast<uint8_t>(i)};
    }
    return b;
}

// A block on its way is never started again nor overtaken: not by the forced
// send of the silent-device path, not by an end-of-block release. Emptying the
// ring (a new selection, a lost adapter) stops it where it is.
TEST(SendRing, ABlockOnItsWayGoesOutOnceUnlessTheRingIsCleared) {
    World w;
    w.openBus();
    w.select(0x070005);
    std::vector<TrameCAN> wire;
    auto node = w.bus.attachNode([&](const TrameCAN& f) { wire.push_back(f); });
    // Queuing the 64-frame block sends part of it at once; the 2-frame block waits behind it.
    w.P.Add_File_Envoi(Numbered_Block(w, 64));
    w.P.Add_File_Envoi(Numbered_Block(w, 2));
    const size_t firstTurn = wire.size();
    ASSERT_GT(firstTurn, 0u);
    ASSERT_LT(firstTurn, 64u);
    ASSERT_TRUE(w.P.Block_On_Its_Way());
    // Clearing the handshake flags and forcing two pumps must not restart the block on its way or
    // start the next one.
    w.P.Wait_Answer = false;
    w.P.Ready_Next = true;
    w.P.Send_Next_File_Envoi(1);
    w.P.Send_Next_File_Envoi(2);
    EXPECT_EQ(wire.size(), firstTurn) << "nothing else before the block's next turn";
    for (int i = 0; i < 50 && w.P.Block_On_Its_Way(); ++i) w.timers.advance(1);
    ASSERT_EQ(wire.size(), 64u) << "the second block waits for the answer to the first";
    // Frames 1..64 each appear once, in order.
    for (size_t i = 0; i < wire.size(); ++i) ASSERT_EQ(wire[i].Data[7], i + 1) << i;
    EXPECT_EQ(w.P.File_Envoi_Level(), 1);

    // Cleared part way: the rest never goes out, the next block starts whole.
    w.P.Clear_File_Envoi();
    w.P.Wait_Answer = false;
    wire.clear();
    w.P.Add_File_Envoi(Numbered_Block(w, 64));
    const size_t sent = wire.size();
    ASSERT_LT(sent, 64u);
    // Clearing part way leaves no block on its way. The next 2-frame block then starts from frame
    // 1, and the first block's unsent frames never go out.
    w.P.Clear_File_Envoi();
    EXPECT_FALSE(w.P.Block_On_Its_Way());
    w.P.Wait_Answer = false;
    w.P.Add_File_Envoi(Numbered_Block(w, 2));
    w.timers.advance(50);
    ASSERT_EQ(wire.size(), sent + 2);
    EXPECT_EQ(wire[sent].Data[7], 1);
    EXPECT_EQ(wire[sent + 1].Data[7], 2);
    EXPECT_EQ(w.P.File_Envoi_Level(), 0);
}

TEST(Frames, BitLengthsAndCap) {
    World w;
    TrameCAN ext;
    ext.Flags = TrameCAN::EXTENDED;
    ext.DLC = 8;
    TrameCAN std11;
    std11.DLC = 1;
    // The two expected lengths differ by 74 bits: 56 from the seven extra data bytes, leaving 18
    // for the extended format.
    EXPECT_EQ(w.P.TrameCAN_Bits(ext), 126u);
    EXPECT_EQ(w.P.TrameCAN_Bits(std11), 52u);
    // Computing a frame's length also caps Bus_Bits: 2000000 comes back as 1000000.
    w.P.Bus_Bits = 2000000;
    w.P.TrameCAN_Bits(ext);
    EXPECT_EQ(w.P.Bus_Bits, 1000000);
}

TEST(DeviceKinds, Labels) {
    // The serial number is the low bits in decimal (0x123 gives 291). 0x0F8005 and 0x0F0005 differ
    // only in the L or R side, and address 17 names a different device in 11-bit mode than in
    // 29-bit mode.
    struct { uint32_t address; bool mode11; const char* label; } cases[] = {
        {0x0F8005, false, "KRM Dual - SN: 5 - L"},
        {0x0F0005, false, "KRM Dual - SN: 5 - R"},
        {0x070123, false, "KRM - SN: 291"},
        {17, true, "QMS7 - SN: "},
        {17, false, "7C20RAL - SN: "},
        {0x050009, false, "Unknow 9"},
        {0xF00001, false, "HND_qMOD - SN: 1"},
    };
    for (auto c : cases) EXPECT_EQ(Device_Label(c.address, c.mode11), c.label);
    // The identifier must match with its trailing space. Without it the name is not known.
    EXPECT_TRUE(Is_Known_Ident("BMS_N16 "));
    EXPECT_FALSE(Is_Known_Ident("BMS_N16"));
    EXPECT_EQ(Device_Name(0), "Unknow ");
}

}  // namespace
}  // namespace vrx::testing
