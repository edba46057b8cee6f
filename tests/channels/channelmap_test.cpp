// The CAN-input configuration in parameter memory: record layouts, the clamps
// applied when encoding, Write All's blocks and the decode/encode round trip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channels/ChannelMap.h"
#include "ui/testing/Testing.h"

namespace vrx {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Parameter cells filled as a Read All would leave them.
void Put(Images& img, uint32_t address, const Bytes& bytes) {
    // Marks each cell Received as well as setting its value, because decode only trusts received
    // cells; the address is turned into an index from 0xF00000, so 0xF00130 fills Image_Param from
    // index 0x130.
    for (size_t i = 0; i < bytes.size(); ++i) {
        Image_Cell& c = img.Image_Param[address - 0xF00000 + i];
        c.Value = bytes[i];
        c.Received = true;
    }
}

// Copies any range, such as the fixed array Encode_Channel returns, into Bytes so it compares
// directly with the expected vectors.
template <class A>
Bytes Vec(const A& a) {
    return Bytes(a.begin(), a.end());
}

// A name's characters, padded with blanks.
Bytes Text(const std::string& s, size_t width) {
    // Longer strings are cut at the end here, unlike Encode_Name, which keeps the last characters;
    // Text("RPM", 7) gives R, P, M and four blanks.
    Bytes b(width, ' ');
    for (size_t i = 0; i < s.size() && i < width; ++i) b[i] = static_cast<uint8_t>(s[i]);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Matches only a block's starting address, so nullptr means no block starts there, not that no
// block covers the byte.
const Param_Block* Find(const std::vector<Param_Block>& blocks, uint32_t address) {
    for (const Param_Block& b : blocks)
        if (b.Address == address) return &b;
    return nullptr;
}

// ---- Channels ----

TEST(ChannelRecord, EncodesAndDecodesTheSixteenBytes) {
    // Byte 0 packs the message number in its low nibble, Intel as 0x10, Signed as 0x20 and Toggle
    // as 0x40: 2 with Intel and Signed gives 0x32, and 13 with Intel and Toggle gives 0x5D. Then
    // come start, length, and CoefA, CoefC and CoefB as big-endian 16-bit values in that order
    // (-100 is 0xFF9C, 1000 is 0x03E8), and seven name bytes.
    struct Case {
        int numMsg;
        bool intel, isSigned, toggle;
        int start, length, a, c, b;
        std::string name;
        Bytes bytes;
    } cases[] = {
        {2, true, true, false, 8, 12, 10, 4, -100, "RPM",
         Cat({{0x32, 8, 12, 0x00, 0x0A, 0x00, 0x04, 0xFF, 0x9C}, Text("RPM", 7)})},
        {0, false, false, false, 0, 16, 1, 1, 0, "Ch1", Cat({{0x00, 0, 16, 0, 1, 0, 1, 0, 0}, Text("Ch1", 7)})},
        {14, false, false, true, 63, 1, -1, -32768, 32767, "KILL",
         Cat({{0x4E, 63, 1, 0xFF, 0xFF, 0x80, 0x00, 0x7F, 0xFF}, Text("KILL", 7)})},
        {13, true, false, true, 40, 2, 1000, 3, -1, "Gear 1", Cat({{0x5D, 40, 2, 0x03, 0xE8, 0, 3, 0xFF, 0xFF}, Text("Gear 1", 7)})},
    };
    for (const Case& k : cases) {
        CanChannel ch;
        ch.NumMsg.set(k.numMsg);
        ch.Intel.set(k.intel);
        ch.Signed.set(k.isSigned);
        ch.Toggle.set(k.toggle);
        ch.BStart.set(k.start);
        ch.BLength.set(k.length);
        ch.CoefA.set(k.a);
        ch.CoefC.set(k.c);
        ch.CoefB.set(k.b);
        ch.Name.set(k.name);
        // Encode_Channel can change the channel it is given, so this copy is taken first;
        // comparing afterwards shows that in-range values come through untouched.
        const CanChannel given = ch;
        EXPECT_EQ(Vec(Encode_Channel(ch)), k.bytes) << k.name;
        EXPECT_EQ(ch, given) << k.name << ": nothing to clamp";

        Images img;
        // Placing the record at channel 5 rather than channel 0 checks that decode finds each
        // channel by its own address.
        Put(img, Channel_Address(5), k.bytes);
        EXPECT_EQ(decode(img).Channels[5], given) << k.name;
    }
}

// Start is held to 0..63, length to 1..16 and the coefficients to the signed 16-bit range. A
// message number outside 0..14 goes to 0 rather than to the nearest end, as 99 and -1 show.
TEST(ChannelRecord, ClampsWhatWouldOverflowAndHandsTheSentValueBack) {
    struct Case {
        int numMsg, start, length, a, c, b;
        int numMsgSent, startSent, lengthSent, aSent, cSent, bSent;
    } cases[] = {
        {0, 70, 0, 70000, -70000, 32768, 0, 63, 1, 32767, -32768, 32767},
        {-1, -1, 20, -32769, 0, -32768, 0, 0, 16, -32768, 0, -32768},
        {15, 255, -3, 0, 0, 0, 0, 63, 1, 0, 0, 0},   // no list has a 16th message
        {99, 63, 16, 1, 1, 1, 0, 63, 16, 1, 1, 1},
    };
    for (const Case& k : cases) {
        CanChannel ch;
        ch.NumMsg.set(k.numMsg);
        ch.BStart.set(k.start);
        ch.BLength.set(k.length);
        ch.CoefA.set(k.a);
        ch.CoefC.set(k.c);
        ch.CoefB.set(k.b);
        // The clamped values are written back into the channel's fields, so the checks below read
        // them from ch.
        const auto bytes = Encode_Channel(ch);
        EXPECT_EQ(ch.NumMsg.Value, k.numMsgSent);
        EXPECT_EQ(ch.BStart.Value, k.startSent);
        EXPECT_EQ(ch.BLength.Value, k.lengthSent);
        EXPECT_EQ(ch.CoefA.Value, k.aSent);
        EXPECT_EQ(ch.CoefC.Value, k.cSent);
        EXPECT_EQ(ch.CoefB.Value, k.bSent);
        // The bytes are those of the handed-back values.
        EXPECT_EQ(bytes[0] & 0x0F, k.numMsgSent);
        EXPECT_EQ(bytes[1], k.startSent);
        EXPECT_EQ(bytes[2], k.lengthSent);
        // The first argument is the high byte, as the first test shows with bytes 0x00 and 0x0A
        // giving 10.
        EXPECT_EQ(Bytes_To_Int16(bytes[3], bytes[4]), k.aSent);
        EXPECT_EQ(Bytes_To_Int16(bytes[5], bytes[6]), k.cSent);
        EXPECT_EQ(Bytes_To_Int16(bytes[7], bytes[8]), k.bSent);
    }
}

TEST(Names, AreTrimmedThenKeepTheirLastCharacters) {
    struct Case {
        std::string typed;
        int length;
        std::string kept;
    } cases[] = {
        {"MSG1", 8, "MSG1"},
        {"  Engine  ", 8, "Engine"},
        {"ABCDEFGHIJ", 8, "CDEFGHIJ"},
        {"Engine1 ", 8, "Engine1"},       // a trailing blank does not cost the first letter
        {"ABCDEFGHI", 7, "CDEFGHI"},
        {"X  ABCDEF", 7, "ABCDEF"},       // no blank left at the front of what is sent
        {"", 7, ""},
    };
    // Encode_Name replaces the caller's string with what it keeps. Blanks are trimmed, and when
    // the result is too long its last characters are kept and trimmed again: "X  ABCDEF" at 7
    // keeps " ABCDEF", which becomes "ABCDEF".
    for (const Case& k : cases) {
        std::string name = k.typed;
        EXPECT_EQ(Encode_Name(name, k.length), Text(k.kept, static_cast<size_t>(k.length))) << k.typed;
        EXPECT_EQ(name, k.kept);
    }
}

// ---- Messages ----

TEST(MessageRecord, IdentifiersOf11And29BitsAndTheirBlocks) {
    // Counts the message boxes raised, so the count check after the loop shows that valid
    // identifiers raise none.
    ui::ScriptedMsgBox msg;
    struct Case {
        std::string typed, normalised;
        Bytes bytes;
    } cases[] = {
        {"0x123", "0x123", {0x00, 0x00, 0x01, 0x23}},
        {" 7ff ", "0x7FF", {0x00, 0x00, 0x07, 0xFF}},
        {"0x18FF1234", "0x18FF1234", {0x98, 0xFF, 0x12, 0x34}},
        {"1FFFFFFF", "0x1FFFFFFF", {0x9F, 0xFF, 0xFF, 0xFF}},
        {"0x1234", "0x00001234", {0x80, 0x00, 0x12, 0x34}},
    };
    // The identifier is rewritten in place to its normal form: values up to 0x7FF keep the short
    // form with a zero top byte, while "0x1234" becomes eight digits with 0x80 set in byte 0,
    // marking a 29-bit identifier.
    for (const Case& k : cases) {
        std::string id = k.typed;
        EXPECT_EQ(Encode_CAN_ID(id, msg), k.bytes) << k.typed;
        EXPECT_EQ(id, k.normalised);
    }
    EXPECT_EQ(msg.count(), 0u);

    // Write All: identifier, channel default and name of message 3 at their addresses.
    ChannelArea area;
    area.Messages[3].Id.set("0x18FF1234");
    area.Messages[3].Default.set(-2);
    area.Messages[3].Name.set("Engine");
    const auto blocks = Write_All_Blocks(area, msg);
    ASSERT_NE(Find(blocks, 0xF00130), nullptr);
    EXPECT_THAT(Find(blocks, 0xF00130)->Bytes, ElementsAre(0x98, 0xFF, 0x12, 0x34));
    ASSERT_NE(Find(blocks, 0xF00134), nullptr);
    EXPECT_THAT(Find(blocks, 0xF00134)->Bytes, ElementsAre(0xFF, 0xFE));
    ASSERT_NE(Find(blocks, 0xF00138), nullptr);
    EXPECT_EQ(Find(blocks, 0xF00138)->Bytes, Text("Engine", 8));
    EXPECT_EQ(Find(blocks, 0xF00136), nullptr);  // the spare bytes are never written

    // Message 4 is placed as well, to show that an 11-bit identifier reads back in short form,
    // that channel 4's default comes from its record's bytes +4..5, and that a record never
    // received leaves its name not Present.
    Images img;
    Put(img, 0xF00130, Cat({{0x98, 0xFF, 0x12, 0x34, 0xFF, 0xFE, 0xAB, 0xCD}, Text("Engine", 8)}));
    Put(img, 0xF00140, Cat({{0x00, 0x00, 0x01, 0x23, 0x00, 0x05, 0, 0}, Text("Brake", 8)}));
    const ChannelArea read = decode(img);
    EXPECT_EQ(read.Messages[3].Id.Value, "0x18FF1234");
    EXPECT_EQ(read.Messages[3].Default.Value, -2);
    EXPECT_THAT(read.Messages[3].Spare.Value, ElementsAre(0xAB, 0xCD));
    EXPECT_EQ(read.Messages[3].Name.Value, "Engine");
    EXPECT_EQ(read.Messages[4].Id.Value, "0x123");
    EXPECT_EQ(Channel_Default(read, 4).Value, 5);
    EXPECT_TRUE(read.Messages[4].Name.Present);
    EXPECT_FALSE(read.Messages[5].Name.Present);
}

// A refused identifier yields no bytes and keeps its text. Values that are too high are clamped to
// the top of their width, and the string is rewritten to match.
TEST(MessageRecord, RefusedIdentifierIsNotWrittenAndTooHighOnesAreClamped) {
    ui::ScriptedMsgBox msg;
    std::string bad = "0x1G2";
    EXPECT_TRUE(Encode_CAN_ID(bad, msg).empty());
    EXPECT_EQ(bad, "0x1G2");  // stays as typed
    ASSERT_EQ(msg.count(), 1u);
    EXPECT_EQ(msg.last().text, "Invalid caracter");

    std::string high11 = "0x800";
    EXPECT_THAT(Encode_CAN_ID(high11, msg), ElementsAre(0, 0, 0x07, 0xFF));
    EXPECT_EQ(high11, "0x7FF");
    std::string high29 = "0x2FFFFFFF";
    EXPECT_THAT(Encode_CAN_ID(high29, msg), ElementsAre(0x9F, 0xFF, 0xFF, 0xFF));
    EXPECT_EQ(high29, "0x1FFFFFFF");

    // A refused identifier drops only its own block, while the default and name of the same
    // message are still written; encode fills the refused identifier's four bytes with 0xFF.
    ChannelArea area;
    area.Messages[0].Id.set("zz");
    const auto blocks = Write_All_Blocks(area, msg);
    EXPECT_EQ(Find(blocks, 0xF00100), nullptr);
    EXPECT_NE(Find(blocks, 0xF00104), nullptr);
    EXPECT_NE(Find(blocks, 0xF00108), nullptr);
    const Bytes whole = encode(area);
    ASSERT_EQ(whole.size(), static_cast<size_t>(CHANNEL_AREA_SIZE));
    EXPECT_THAT(Bytes(whole.begin(), whole.begin() + 4), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
}

// ---- Defaults and special channels ----

TEST(SpecialChannels, KillIsTheDefaultOfChannels14And15) {
    // The special-channel record is six bytes at 0xF001E0, a Source and a BitNb per special;
    // Kill's pair at +4 and +5 also serves as the defaults of channels 14 and 15.
    Images img;
    Put(img, 0xF001E0, {3, 7, 4, 15, 1, 0});
    ChannelArea area = decode(img);
    EXPECT_EQ(area.Specials[0].Source.Value, 3);
    EXPECT_EQ(area.Specials[0].BitNb.Value, 7);
    EXPECT_EQ(area.Specials[1].Source.Value, 4);
    EXPECT_EQ(area.Specials[1].BitNb.Value, 15);
    // Channel_Default returns a reference to the Kill field itself, so setting either one changes
    // the other, as the next block shows.
    EXPECT_EQ(&Channel_Default(area, 14), &area.Specials[SPECIAL_KILL].Source);
    EXPECT_EQ(&Channel_Default(area, 15), &area.Specials[SPECIAL_KILL].BitNb);
    EXPECT_EQ(Channel_Default(area, 14).Value, 1);
    EXPECT_EQ(Channel_Default(area, 15).Value, 0);
    EXPECT_EQ(Channel_Default_Address(14), 0xF001E4u);
    EXPECT_EQ(Channel_Default_Address(15), 0xF001E5u);
    // Channels 0..13 take their default from message record c at +4: 0xF00100 + 13 * 16 + 4 =
    // 0xF001D4.
    EXPECT_EQ(Channel_Default_Address(13), 0xF001D4u);
    EXPECT_THROW(Channel_Default(area, 16), std::out_of_range);

    // Choosing source channel 4 for Kill is what channel 14's default then shows.
    area.Specials[SPECIAL_KILL].Source.set(4);
    EXPECT_THAT(Encode_Specials(area.Specials), ElementsAre(3, 7, 4, 15, 4, 0));
    EXPECT_EQ(Channel_Default(area, 14).Value, 4);

    // Defaults of channels 14 and 15 are one byte each: clamped, never wrapped.
    Channel_Default(area, 14).set(300);
    Channel_Default(area, 15).set(-5);
    EXPECT_THAT(Encode_Specials(area.Specials), ElementsAre(3, 7, 4, 15, 255, 0));
    EXPECT_EQ(Channel_Default(area, 14).Value, 255);
    EXPECT_EQ(Channel_Default(area, 15).Value, 0);

    // The other channels' defaults are signed 16-bit in the message records.
    Field<int32_t> def;
    def.set(300);
    EXPECT_THAT(Encode_Default(def), ElementsAre(0x01, 0x2C));
    def.set(40000);
    EXPECT_THAT(Encode_Default(def), ElementsAre(0x7F, 0xFF));
    EXPECT_EQ(def.Value, 32767);
}

TEST(WriteAll, SendsTheDefaultsAndTheSpecialChannels) {
    ui::ScriptedMsgBox msg;
    ChannelArea area;
    // Channels 0..13 get -c and channels 14 and 15 get their own number, so each block can be
    // matched to its channel; 14 and 15 turn up as the last two special bytes.
    for (int c = 0; c < CHANNEL_COUNT; ++c) Channel_Default(area, c).set(c < 14 ? -c : c);
    area.Specials[0].Source.set(2);
    area.Specials[0].BitNb.set(5);
    const auto blocks = Write_All_Blocks(area, msg);
    for (int c = 0; c < 14; ++c) {
        const Param_Block* b = Find(blocks, Channel_Default_Address(c));
        ASSERT_NE(b, nullptr) << c;
        EXPECT_EQ(Bytes_To_Int16(b->Bytes.at(0), b->Bytes.at(1)), -c);
    }
    const Param_Block* specials = Find(blocks, 0xF001E0);
    ASSERT_NE(specials, nullptr);
    EXPECT_THAT(specials->Bytes, ElementsAre(2, 5, 0, 0, 14, 15));

    // Bytes land in the write buffer from byte 1, the rest is left alone.
    Data_Buffer buf;
    buf(7) = 0x55;
    Fill_Buffer(*specials, buf);
    EXPECT_EQ(buf(0), 0);
    EXPECT_EQ(buf(1), 2);
    EXPECT_EQ(buf(6), 15);
    EXPECT_EQ(buf(7), 0x55);
}

// ---- Strategies ----

ConditionSet Sample_Set(int seed) {
    // The seed changes Ch1, Seuil1, Ch2 and TrueTable, so the two sets encode differently: seed 1
    // gives Ch1 46, Seuil1 -1001 (0xFC17), Ch2 17 and table 0xA6.
    ConditionSet s;
    s.Ch1.set(47 - seed);
    s.Cond1.set(2);
    s.Seuil1.set(-1000 - seed);
    s.Ch2.set(16 + seed);
    s.Cond2.set(7);
    s.Seuil2.set(50);
    s.OpLogique.set(1);
    s.Ch3.set(30);
    s.Cond3.set(6);
    s.Seuil3.set(-2);
    s.OpLogique2.set(5);
    s.TrueTable.set(0xA5 + seed);
    s.Delai.set(150);
    return s;
}

// Each strategy is 32 bytes. Byte 0 holds the type and byte 16 the flags (IGN 1, KILL 2). The
// first set fills 1..15 and the second 17..31 at the same offsets: Ch1, Cond1, Seuil1 (2 bytes),
// Ch2, Cond2, Seuil2 (2), operator, Ch3, Cond3, Seuil3 (1 byte), byte 13, Delai (2).
TEST(StrategyRecord, EachTypeWithItsExactBytes) {
    // Byte +13 follows the type: the truth table for "True Table", the second operator otherwise.
    for (int type = 0; type < STRAT_TYPE_COUNT; ++type) {
        Strategy st;
        st.Type.set(type);
        st.IGN.set(true);
        st.KILL.set(type % 2 == 0);
        st.Set[0] = Sample_Set(0);
        st.Set[1] = Sample_Set(1);
        const uint8_t on13 = type == STRAT_TRUE_TABLE ? 0xA5 : 5;
        const uint8_t off13 = type == STRAT_TRUE_TABLE ? 0xA6 : 5;
        const uint8_t flags = type % 2 == 0 ? 3 : 1;
        EXPECT_THAT(Encode_Strategy(st),
                    ElementsAreArray({uint8_t(type), uint8_t(47), uint8_t(2), uint8_t(0xFC), uint8_t(0x18), uint8_t(16),
                                      uint8_t(7), uint8_t(0), uint8_t(50), uint8_t(1), uint8_t(30), uint8_t(6), uint8_t(0xFE),
                                      on13, uint8_t(0), uint8_t(150),
                                      flags, uint8_t(46), uint8_t(2), uint8_t(0xFC), uint8_t(0x17), uint8_t(17), uint8_t(7),
                                      uint8_t(0), uint8_t(50), uint8_t(1), uint8_t(30), uint8_t(6), uint8_t(0xFE), off13,
                                      uint8_t(0), uint8_t(150)}))
            << "type " << type;

        // Decode fills both TrueTable and OpLogique2 from byte 13 whatever the type, so both read
        // back as on13.
        Images img;
        Put(img, Strategy_Address(3), Vec(Encode_Strategy(st)));
        const Strategy read = decode(img).Strategies[3];
        EXPECT_EQ(read.Type.Value, type);
        EXPECT_EQ(read.KILL.Value, type % 2 == 0);
        EXPECT_EQ(read.Set[0].Seuil3.Value, -2);
        EXPECT_EQ(read.Set[1].Seuil1.Value, -1001);
        EXPECT_EQ(read.Set[0].TrueTable.Value, on13);
        EXPECT_EQ(read.Set[0].OpLogique2.Value, on13);
    }
}

// Codes past their lists (type 7, channel 48, comparison 8, operators -1 and 7) become 0.
// Thresholds are clamped to 16 bits, except Seuil3, which is one signed byte; 200 becomes 127.
TEST(StrategyRecord, ClampsThresholdsDelayAndCodes) {
    Strategy st;
    st.Type.set(7);  // shown as "Std"
    ConditionSet& on = st.Set[0];
    on.Seuil1.set(40000);
    on.Seuil2.set(-40000);
    on.Seuil3.set(200);
    on.Delai.set(40000);
    on.Ch1.set(48);
    on.Cond2.set(8);
    on.OpLogique.set(-1);
    on.OpLogique2.set(7);
    st.Set[1].Seuil3.set(-200);
    st.Set[1].Delai.set(-5);
    const auto b = Encode_Strategy(st);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(st.Type.Value, 0);
    EXPECT_THAT(Bytes(b.begin() + 1, b.begin() + 16),
                ElementsAre(0, 0, 0x7F, 0xFF, 0, 0, 0x80, 0x00, 0, 0, 0, 0x7F, 0, 0x7F, 0xFF));
    EXPECT_EQ(on.Seuil1.Value, 32767);
    EXPECT_EQ(on.Seuil2.Value, -32768);
    EXPECT_EQ(on.Seuil3.Value, 127);
    EXPECT_EQ(on.Delai.Value, 32767);
    EXPECT_EQ(on.Ch1.Value, 0);
    EXPECT_EQ(on.OpLogique2.Value, 0);
    // Byte 28 is the second set's Seuil3: -200 is clamped to -128 (0x80). A delay of -5 is kept as
    // 0xFFFB, because the delay is clamped only to the signed 16-bit range.
    EXPECT_EQ(b[16 + 12], 0x80);
    EXPECT_THAT(Bytes(b.begin() + 30, b.end()), ElementsAre(0xFF, 0xFB));
    EXPECT_EQ(st.Set[1].Seuil3.Value, -128);
}

TEST(StrategyRecord, TypeChangeSendsTheTypeAndByte13OfBothSets) {
    Strategy st;
    st.Set[0] = Sample_Set(0);
    st.Set[1] = Sample_Set(1);
    st.Type.set(STRAT_TRUE_TABLE);
    // Strategy s starts at 0xF00300 + 32 * s, so index 2 gives 0xF00340 with byte 13 of each set
    // at +13 and +29; the type block reads 4 because that is STRAT_TRUE_TABLE's value.
    EXPECT_THAT(Type_Change_Blocks(st, 2), ElementsAre(Param_Block{0xF00340, {4}}, Param_Block{0xF0034D, {0xA5}},
                                                       Param_Block{0xF0035D, {0xA6}}));
    st.Type.set(3);
    EXPECT_THAT(Type_Change_Blocks(st, 5), ElementsAre(Param_Block{0xF003A0, {3}}, Param_Block{0xF003AD, {5}},
                                                       Param_Block{0xF003BD, {5}}));
    EXPECT_THROW(Type_Change_Blocks(st, 6), std::out_of_range);
}

// ---- Out-of-range values read from a device ----

TEST(OutOfRange, IndexAtOrAboveTheListCountSelectsItemZero) {
    // A value inside 0..count-1 is returned as it is; anything else gives 0 and raises the flag.
    bool out = false;
    EXPECT_EQ(List_Index_For(13, 14, out), 13);
    EXPECT_FALSE(out);
    EXPECT_EQ(List_Index_For(14, 14, out), 0);
    EXPECT_TRUE(out);
    // The flag is cleared so that the check after -1 depends on that call alone.
    out = false;
    EXPECT_EQ(List_Index_For(14, 15, out), 14);
    EXPECT_EQ(List_Index_For(-1, 15, out), 0);
    EXPECT_TRUE(out);

    struct Case {
        const char* what;
        uint32_t address;
        uint8_t value;
        int messageCount;
        bool found;
    } cases[] = {
        {"message 14 without DirectDRV", 0xF00210, 0x1E, 14, true},
        {"message 14 with DirectDRV", 0xF00210, 0x1E, 15, false},
        {"message 15", 0xF00210, 0x0F, 15, true},
        {"type 5", 0xF00300, 5, 15, true},
        {"condition channel 48", 0xF00301, 48, 15, true},
        {"comparison 8", 0xF00312, 8, 15, true},
        {"first operator 7", 0xF00309, 7, 15, true},
        {"second operator 7 in Std", 0xF0030D, 7, 15, true},
        {"table 0xA5 in True Table", 0xF0032D, 0xA5, 15, false},
        {"all in range", 0xF00301, 47, 15, false},
    };
    // Each case starts from zeroed channels and strategies, with channel 0 on message 1 and
    // strategy 1 (0xF00320) of type True Table, and changes one byte. 0x1E at channel 1's byte 0
    // is message 14, which counts as out of range only when the list has 14 entries. 0xF0032D is
    // byte 13 of that True Table strategy, where 0xA5 is a table and not an operator.
    for (const Case& k : cases) {
        Images img;
        Put(img, 0xF00200, Bytes(256, 0));
        Put(img, 0xF00200, {0x01, 0, 1});
        Put(img, 0xF00300, Bytes(192, 0));
        Put(img, 0xF00320, {STRAT_TRUE_TABLE});
        Put(img, k.address, {k.value});
        EXPECT_EQ(Out_Of_Range_Found(decode(img), k.messageCount), k.found) << k.what;
    }
    // Values never received are not looked at.
    Images blank;
    EXPECT_FALSE(Out_Of_Range_Found(decode(blank), 14));
}

// ---- The whole area ----

// A full area of valid values, different in every record.
Bytes Full_Area() {
    // A fixed-seed linear congruential generator gives the same area on every run; rnd(n) returns
    // 0..n-1, so each field is drawn only from values that decode and encode back unchanged.
    Bytes a(CHANNEL_AREA_SIZE, 0);
    uint32_t seed = 12345;
    const auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const auto at = [&](uint32_t address) -> uint8_t& { return a[address - CHANNEL_AREA_FIRST]; };
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        const uint32_t r = Message_Address(m);
        // Odd messages get 29-bit identifiers with 0x80 and up to 0x1F in the top byte. Even ones
        // keep the top two bytes zero and byte +2 below 8, so they stay at or below 0x7FF.
        if (m % 2) {
            at(r) = static_cast<uint8_t>(0x80 | rnd(32));
            for (int i = 1; i < 4; ++i) at(r + i) = static_cast<uint8_t>(rnd(256));
        } else {
            at(r + 2) = static_cast<uint8_t>(rnd(8));
            at(r + 3) = static_cast<uint8_t>(rnd(256));
        }
        for (int i = 4; i < 8; ++i) at(r + i) = static_cast<uint8_t>(rnd(256));
        const Bytes name = Text("Msg " + std::to_string(m * 7), 8);
        std::copy(name.begin(), name.end(), a.begin() + (r + 8 - CHANNEL_AREA_FIRST));
    }
    for (uint32_t i = 0; i < 6 + UNUSED_SIZE; ++i) at(SPECIALS_ADDRESS + i) = static_cast<uint8_t>(rnd(256));
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const uint32_t r = Channel_Address(c);
        // Byte 0 takes message 0..14 plus three flag bits, start stays below 64 and length is
        // 1..16, matching the clamps in the channel test.
        at(r) = static_cast<uint8_t>(rnd(15) | (rnd(8) << 4));
        at(r + 1) = static_cast<uint8_t>(rnd(64));
        at(r + 2) = static_cast<uint8_t>(1 + rnd(16));
        for (int i = 3; i < 9; ++i) at(r + i) = static_cast<uint8_t>(rnd(256));
        const Bytes name = Text("C" + std::to_string(c) + " x", 7);
        std::copy(name.begin(), name.end(), a.begin() + (r + 9 - CHANNEL_AREA_FIRST));
    }
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        const uint32_t r = Strategy_Address(s);
        const uint8_t type = static_cast<uint8_t>(s % STRAT_TYPE_COUNT);
        at(r) = type;
        at(r + 16) = static_cast<uint8_t>(rnd(4));
        for (int h = 0; h < 2; ++h) {
            const uint32_t k = r + 16 * h;
            // Channels are drawn below 48, comparisons below 8 and operators below 7; byte 13 may
            // be any byte only in True Table strategies.
            at(k + 1) = static_cast<uint8_t>(rnd(48));
            at(k + 2) = static_cast<uint8_t>(rnd(8));
            at(k + 3) = static_cast<uint8_t>(rnd(256));
            at(k + 4) = static_cast<uint8_t>(rnd(256));
            at(k + 5) = static_cast<uint8_t>(rnd(48));
            at(k + 6) = static_cast<uint8_t>(rnd(8));
            at(k + 7) = static_cast<uint8_t>(rnd(256));
            at(k + 8) = static_cast<uint8_t>(rnd(256));
            at(k + 9) = static_cast<uint8_t>(rnd(7));
            at(k + 10) = static_cast<uint8_t>(rnd(48));
            at(k + 11) = static_cast<uint8_t>(rnd(8));
            at(k + 12) = static_cast<uint8_t>(rnd(256));
            at(k + 13) = static_cast<uint8_t>(type == STRAT_TRUE_TABLE ? rnd(256) : rnd(7));
            at(k + 14) = static_cast<uint8_t>(rnd(256));
            at(k + 15) = static_cast<uint8_t>(rnd(256));
        }
    }
    return a;
}

TEST(WholeArea, DecodesAndEncodesToTheSameBytes) {
    const Bytes original = Full_Area();
    Images img;
    Put(img, CHANNEL_AREA_FIRST, original);
    const ChannelArea area = decode(img);
    EXPECT_EQ(encode(area), original);
    EXPECT_TRUE(Blank_Areas(area).empty());
    EXPECT_FALSE(Out_Of_Range_Found(area, 15));

    // Write All covers every byte but the spare and unused ones, and changes nothing on the way.
    ChannelArea copy = area;
    ui::ScriptedMsgBox msg;
    Bytes written(CHANNEL_AREA_SIZE, 0xEE);
    for (const Param_Block& b : Write_All_Blocks(copy, msg))
        std::copy(b.Bytes.begin(), b.Bytes.end(), written.begin() + (b.Address - CHANNEL_AREA_FIRST));
    EXPECT_EQ(copy, area);
    EXPECT_EQ(msg.count(), 0u);
    for (int i = 0; i < CHANNEL_AREA_SIZE; ++i) {
        const uint32_t address = CHANNEL_AREA_FIRST + static_cast<uint32_t>(i);
        // Spare bytes are offsets 6 and 7 of each 16-byte message record below the specials;
        // unused bytes run from UNUSED_ADDRESS up to the channel records.
        const bool spare = address < SPECIALS_ADDRESS && (address & 0xF) >= 6 && (address & 0xF) < 8;
        const bool unused = address >= UNUSED_ADDRESS && address < CHANNELS_ADDRESS;
        if (spare || unused)
            EXPECT_EQ(written[i], 0xEE) << std::hex << address;
        else
            EXPECT_EQ(written[i], original[i]) << std::hex << address;
    }
}

TEST(WholeArea, BlankPartsAreNamed) {
    Images img;
    // An empty image names all nine parts, and encode still returns a full-size area.
    EXPECT_THAT(Blank_Areas(decode(img)),
                ElementsAre("CAN Frame ID filter", "Special channels", "Channels descriptions", "Strategy 1", "Strategy 2",
                            "Strategy 3", "Strategy 4", "Strategy 5", "Strategy 6"));
    EXPECT_EQ(encode(decode(img)).size(), static_cast<size_t>(CHANNEL_AREA_SIZE));

    // Everything read but one delay byte of strategy 4's ON set and one message name byte.
    Put(img, CHANNEL_AREA_FIRST, Full_Area());
    // Index 0x36E lies in strategy index 3 (shown as "Strategy 4") at offset 14, its ON set's
    // delay; 0x10F is the last name byte of message 0, which places the gap in the
    // identifier-filter part.
    img.Image_Param[0x36E].Received = false;
    img.Image_Param[0x10F].Received = false;
    EXPECT_THAT(Blank_Areas(decode(img)), ElementsAre("CAN Frame ID filter", "Strategy 4"));

    // The unused bytes are not Write All's business.
    Images img2;
    Put(img2, CHANNEL_AREA_FIRST, Full_Area());
    // 0x1F0 falls in the unused bytes after the specials, and 0x107 is a spare byte of message 0;
    // neither makes its part blank.
    img2.Image_Param[0x1F0].Received = false;
    img2.Image_Param[0x107].Received = false;
    EXPECT_TRUE(Blank_Areas(decode(img2)).empty());
}

TEST(WholeArea, ReadThenWriteAllKeepsNamesAsTheyWere) {
    Images img;
    Put(img, CHANNEL_AREA_FIRST, Full_Area());
    // A name filling all eight bytes and a channel name with two inner blanks both come back
    // unchanged from decode and from Write All's blocks.
    Put(img, 0xF00108, Text("ABCDEFGH", 8));   // a full-length name
    Put(img, 0xF00209, Text("Oil  T", 7));     // inner blanks kept
    ChannelArea area = decode(img);
    EXPECT_EQ(area.Messages[0].Name.Value, "ABCDEFGH");
    EXPECT_EQ(area.Channels[0].Name.Value, "Oil  T");
    ui::ScriptedMsgBox msg;
    const auto blocks = Write_All_Blocks(area, msg);
    EXPECT_EQ(Find(blocks, 0xF00108)->Bytes, Text("ABCDEFGH", 8));
    // The channel record goes out as one block from 0xF00200, so its name is bytes 9 onward of
    // that block.
    EXPECT_EQ(Bytes(Find(blocks, 0xF00200)->Bytes.begin() + 9, Find(blocks, 0xF00200)->Bytes.end()), Text("Oil  T", 7));
}

}  // namespace
}  // namespace vrx
