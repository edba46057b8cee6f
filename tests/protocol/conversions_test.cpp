// Conversions between field texts, numbers and write-buffer bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Conversions.h"

namespace vrx {
namespace {

// Holds the writer, its input, the value left in the reference argument after clamping, and the
// bytes expected at buffer positions 1 to k.
struct PutCase {
    const char* name;
    void (*put)(Data_Buffer&, int32_t&);
    int32_t in;
    int32_t out;                 // the value handed back
    std::vector<uint8_t> bytes;  // bytes 1..k
};
// Lets gtest show a failing case by its name and input instead of raw bytes.
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name << "(" << c.in << ")"; }

class BufferWriters : public ::testing::TestWithParam<PutCase> {};

// The 0xAA fill shows any stray write. Positions start at 1, so position 0 and everything after k
// must keep 0xAA.
TEST_P(BufferWriters, ClampWriteBigEndianAndLeaveOtherBytes) {
    const PutCase& c = GetParam();
    Data_Buffer buf;
    buf.b.fill(0xAA);
    int32_t v = c.in;
    c.put(buf, v);
    EXPECT_EQ(v, c.out);
    const int k = static_cast<int>(c.bytes.size());
    for (int i = 1; i <= k; ++i) EXPECT_EQ(buf(i), c.bytes[i - 1]) << "byte " << i;
    EXPECT_EQ(buf(0), 0xAA);
    // ASSERT stops at the first stray byte instead of reporting each of the remaining positions.
    for (int i = k + 1; i < Data_Buffer::SIZE; ++i) ASSERT_EQ(buf(i), 0xAA) << "byte " << i;
}

// Each writer clamps to its type and hands the clamped value back: Byte 300 becomes 255, Int8 -500
// becomes -128, and Long -7 becomes 0. 3000 is 0x0BB8. Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Conversions, BufferWriters, ::testing::Values(
    PutCase{"Byte", Put_Byte_Buffer, 200, 200, {200}},
    PutCase{"ByteHigh", Put_Byte_Buffer, 300, 255, {255}},
    PutCase{"ByteNeg", Put_Byte_Buffer, -5, 0, {0}},
    PutCase{"Int8Min", Put_Int8_Buffer, -128, -128, {0x80}},
    PutCase{"Int8Neg", Put_Int8_Buffer, -1, -1, {0xFF}},
    PutCase{"Int8Low", Put_Int8_Buffer, -500, -128, {0x80}},
    PutCase{"Int8High", Put_Int8_Buffer, 128, 127, {0x7F}},
    PutCase{"UInt16", Put_UInt16_Buffer, 3000, 3000, {0x0B, 0xB8}},
    PutCase{"UInt16High", Put_UInt16_Buffer, 70000, 0xFFFF, {0xFF, 0xFF}},
    PutCase{"UInt16Neg", Put_UInt16_Buffer, -1, 0, {0, 0}},
    PutCase{"Int16Neg", Put_Int16_Buffer, -1, -1, {0xFF, 0xFF}},
    PutCase{"Int16High", Put_Int16_Buffer, 40000, 32767, {0x7F, 0xFF}},
    PutCase{"Int16Low", Put_Int16_Buffer, -40000, -32768, {0x80, 0x00}},
    PutCase{"Int16", Put_Int16_Buffer, 0x1234, 0x1234, {0x12, 0x34}},
    PutCase{"Long", Put_Long_Buffer, 0x12345678, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
    PutCase{"LongMax", Put_Long_Buffer, 0x7FFFFFFF, 0x7FFFFFFF, {0x7F, 0xFF, 0xFF, 0xFF}},
    PutCase{"LongNeg", Put_Long_Buffer, -7, 0, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Short texts are padded with blanks (32) to eight bytes, and longer ones are written as they are.
// The buffer ends at position 128, so a 300-character text fills 1 to 128, position 0 stays
// untouched and buf(129) throws.
TEST(BufferText, PadsShortTextsToEightAndClipsAtTheBufferEnd) {
    Data_Buffer buf;
    buf.b.fill(0xAA);
    Put_Text_Buffer(buf, "AB");
    const uint8_t ab[] = {65, 66, 32, 32, 32, 32, 32, 32};
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(buf(i), ab[i - 1]);
    EXPECT_EQ(buf(9), 0xAA);

    buf.b.fill(0xAA);
    Put_Text_Buffer(buf, "ABCDEFGHIJ");
    EXPECT_EQ(buf(10), 'J');
    EXPECT_EQ(buf(11), 0xAA) << "a long text pads nothing";

    // Each of the two-byte sequences becomes one byte, so three characters fill 1 to 3 and
    // position 4 is the first padding blank.
    Put_Text_Buffer(buf, "\xC3\xA9t\xC3\xA9");  // UTF-8 text goes out as Windows-1252 bytes
    EXPECT_EQ(buf(1), 0xE9);
    EXPECT_EQ(buf(4), 32);

    Put_Text_Buffer(buf, std::string(300, 'x'));
    EXPECT_EQ(buf(128), 'x');
    EXPECT_EQ(buf(0), 0xAA);
    EXPECT_THROW(buf(129), std::out_of_range);
}

// Words are read as 16-bit two's complement, so 0x8000 gives -32768. The text forms put a space
// before numbers that are not negative, and they write the signed value back into their argument.
TEST(SignedTexts, WordsAndBytesReadAsTwosComplement) {
    struct Case { int32_t word; int16_t value; const char* text; } words[] = {
        {0x8000, -32768, "-32768"}, {0x7FFF, 32767, " 32767"}, {0xFFFF, -1, "-1"}, {0, 0, " 0"},
    };
    for (const Case& c : words) {
        EXPECT_EQ(Word_To_Int16(c.word), c.value);
        int32_t v = c.word;
        EXPECT_EQ(Word_To_Int16_Text(v), c.text);
        EXPECT_EQ(v, c.value) << "the argument is rewritten";
    }
    // 0x12 * 256 + 0x34 is 0x1234, or 4660.
    EXPECT_EQ(Word_To_Int16_Text(0x12 * 256 + 0x34), " 4660");

    // Bytes 128 to 255 map to -128 to -1; for example, 255 - 256 is -1.
    struct ByteCase { int16_t in; int16_t out; const char* text; } bytes[] = {
        {25, 25, " 25"}, {127, 127, " 127"}, {128, -128, "-128"}, {255, -1, "-1"},
    };
    for (const ByteCase& c : bytes) {
        int16_t v = c.in;
        EXPECT_EQ(Byte_To_Int8_Text(v), c.text);
        EXPECT_EQ(v, c.out);
    }
    EXPECT_EQ(Bytes_To_Int16(0xFF, 0xFE), -2);
    EXPECT_EQ(Bytes_To_Int16(0x12, 0x34), 0x1234);
    EXPECT_EQ(Bytes_To_Int16(0x80, 0x00), -32768);
}

// Long_To_Text adds no leading space and Byte_To_Text adds one. Text_To_Byte keeps the leading
// number, drops the fraction (12.9 gives 12), clamps to 0 to 255 and gives 0 when there is no
// number.
TEST(DecimalTexts, PlainSpacedAndRoundedDown) {
    EXPECT_EQ(Long_To_Text(7), "7");
    EXPECT_EQ(Long_To_Text(-5), "-5");
    EXPECT_EQ(Byte_To_Text(5), " 5");
    struct Case { const char* text; uint8_t byte; } cases[] = {
        {"12.9", 12}, {"255", 255}, {"300", 255}, {"-4", 0}, {"abc", 0}, {" 7x", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(Text_To_Byte(c.text), c.byte) << c.text;
}

// A leading 0x is stripped from the rewritten text, and a bad digit or empty text gives 0 with the
// text "0". Hex2 pads to two digits, and Hex4 and Hex8 pad to eight. Hex4 reads FFFF as -1. Five
// digits for Hex4 keep the first four (12345 gives 0x1234), while nine digits for Hex8 keep the
// last eight.
TEST(HexTexts, ConvertAndRewriteTheText) {
    struct Case { const char* fn; const char* in; long value; const char* rewritten; } cases[] = {
        {"Hex2", "0x3c", 60, "3c"}, {"Hex2", "0x3C", 60, "3C"}, {"Hex2", "F", 15, "0F"},
        {"Hex2", "", 0, "0"}, {"Hex2", "0x", 0, "0"}, {"Hex2", "0xG1", 0, "0"}, {"Hex2", "1FF", 0xFF, "1FF"},
        {"Hex4", "FFFF", -1, "0000FFFF"}, {"Hex4", "12345", 0x1234, "00001234"}, {"Hex4", "1G", 0, "0"},
        {"Hex4", "7fff", 0x7FFF, "00007fff"},
        {"Hex8", "1FFFFFFF", 0x1FFFFFFF, "1FFFFFFF"}, {"Hex8", "7ff", 0x7FF, "000007ff"},
        {"Hex8", "123456789", 0x23456789, "23456789"}, {"Hex8", "FFFFFFFF", 0xFFFFFFFFL, "FFFFFFFF"},
        {"Hex8", "12Z", 0, "0"},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        const std::string fn = c.fn;
        // The unsigned Hex8 result is widened to long so that FFFFFFFF compares as 4294967295, not
        // -1.
        const long v = fn == "Hex2" ? Hex2_To_Byte(t) : fn == "Hex4" ? Hex4_To_Int16(t) : static_cast<long>(Hex8_To_Long(t));
        EXPECT_EQ(v, c.value) << fn << " " << c.in;
        EXPECT_EQ(t, c.rewritten) << fn << " " << c.in;
    }
    EXPECT_EQ(Hex8_To_Long(std::string("0x18FF0012").substr(2)), 0x18FF0012u);
}

// Bin8_To_Byte prefixes eight zeros to the text it was given (101 becomes 00000000101) and reads
// only the last eight characters, counting anything other than 1 as 0. The loop round-trips all
// 256 bytes.
TEST(BinaryTexts, BothDirections) {
    EXPECT_EQ(Byte_To_Bin8(5), "00000101");
    EXPECT_EQ(Byte_To_Bin8(0x80), "10000000");
    EXPECT_EQ(Byte_To_Bin8(0xFF), "11111111");
    std::string t = "101";
    EXPECT_EQ(Bin8_To_Byte(t), 5);
    EXPECT_EQ(t, "00000000101");
    EXPECT_EQ(Bin8_To_Byte("10000000"), 0x80);
    EXPECT_EQ(Bin8_To_Byte("1x1"), 5) << "any other character is a 0";
    EXPECT_EQ(Bin8_To_Byte("111111111"), 0xFF) << "only the 8 rightmost count";
    for (int b = 0; b < 256; ++b) ASSERT_EQ(Bin8_To_Byte(Byte_To_Bin8(static_cast<uint8_t>(b))), b);
}

// For selector 1, hi is ignored (9, 2 behaves like 0, 2). With kind 1, bit 1 of lo chooses ON or
// OFF, bit 0 chooses On or Off, and 4 gives question marks. With other kinds, the first label is
// left out. Selector 16 reads hi:lo as signed, so 0xFFFE gives -2.
TEST(OutputState, SelectorAndKindChooseTheText) {
    struct Case { int selector; uint8_t kind; uint8_t hi, lo; const char* text; } cases[] = {
        {1, 1, 0, 0, " 0 / OFF (Off)"}, {1, 1, 0, 1, " 1 / OFF (On)"}, {1, 1, 9, 2, " 2 / ON (Off)"},
        {1, 1, 0, 3, " 3 / ON (On)"}, {1, 1, 0, 4, " 4 / ? (?)"},
        {1, 0, 0, 0, " 0 / (Off)"}, {1, 7, 0, 1, " 1 / (On)"}, {1, 2, 0, 2, " 2 / (?)"},
        {16, 1, 0xFF, 0xFE, "-2"}, {8, 0, 0x01, 0x00, " 256"},
    };
    for (const Case& c : cases) EXPECT_EQ(Output_State_Text(c.selector, c.kind, c.hi, c.lo), c.text);
}

// Each pair of data bytes swaps places in the copy, and the ID and DLC are copied unchanged.
TEST(Frames, SwapBytesReturnsASwappedCopyAndLeavesTheArgument) {
    TrameCAN f;
    f.ID = 0x123;
    f.DLC = 8;
    f.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    const TrameCAN before = f;
    const TrameCAN s = Swap_Bytes_TrameCAN(f);
    EXPECT_EQ(f, before);
    EXPECT_EQ(s.Data, (std::array<uint8_t, 8>{2, 1, 4, 3, 6, 5, 8, 7}));
    EXPECT_EQ(s.ID, f.ID);
    EXPECT_EQ(s.DLC, f.DLC);
}

// Box n is bit n, so {1,0,1,0,0,1} is 1 + 4 + 32, or 0x25. Bits 6 and 7 are ignored when reading
// back, and the colour comes from the other two arguments, not from the bits.
TEST(PowerBox, OptionBoxesRoundTripAndTakeTheStateColour) {
    EXPECT_EQ(Output_Options_To_Byte({1, 0, 1, 0, 0, 1}), 0x25);
    EXPECT_EQ(Output_Options_To_Byte({2, 2, 2, 2, 2, 2}), 0) << "only a value of 1 counts";
    const Output_Options_View v = Byte_To_Output_Options(0x25 | 0xC0, 1, false);
    EXPECT_EQ(v.Value, (std::array<int, 6>{1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(v.BackColor, 0xC8FFC8u);
    EXPECT_EQ(Byte_To_Output_Options(0, 1, true).BackColor, 0x0080FFu);
    for (int b = 0; b < 64; ++b)
        ASSERT_EQ(Output_Options_To_Byte(Byte_To_Output_Options(static_cast<uint8_t>(b), 3, false).Value), b);
}

// Iovl multiplies the text by the factor (10 × 2.5 is 25) and caps it at 250, so 50 × 5.06 = 253
// gives 250. Volt counts tenths, rounds down (0.29 gives 2) and caps at 255. I2t gives 250 at 8,
// caps above 8 and gives 0 for negatives.
TEST(PowerBox, TextToByteScalingsAndTheirClamps) {
    struct Case { const char* fn; const char* text; double factor; uint8_t byte; } cases[] = {
        {"I2t", "8", 0, 250}, {"I2t", "2.9", 0, 15}, {"I2t", "0", 0, 0}, {"I2t", "9", 0, 250}, {"I2t", "-3", 0, 0},
        {"Iovl", "50", 5.06, 250}, {"Iovl", "10", 2.5, 25}, {"Iovl", "300", 1, 250}, {"Iovl", "-2", 1, 0},
        {"Volt", "12.3", 0, 123}, {"Volt", "25.5", 0, 255}, {"Volt", "0.29", 0, 2}, {"Volt", "30", 0, 255},
        {"Volt", "-1", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string fn = c.fn;
        const uint8_t b = fn == "I2t" ? I2t_Text_To_Byte(c.text)
                        : fn == "Iovl" ? Iovl_Text_To_Byte(c.text, c.factor)
                                       : Volt_Text_To_Byte(c.text);
        EXPECT_EQ(b, c.byte) << fn << " " << c.text;
    }
    // Every tenths byte survives Vmin_Byte_To_Text and the way back.
    for (int tenths = 0; tenths <= 255; ++tenths)
        ASSERT_EQ(Volt_Text_To_Byte(Vmin_Byte_To_Text(static_cast<uint8_t>(tenths))), tenths);
}

// The byte is 256 minus whole 1.6 steps, capped at 255. For example, 16 is 10 steps and gives 246,
// and 399 is 249.375 steps and gives 7. A text above 400 is rewritten to 400, while empty or
// negative texts give 255 and stay as they were.
TEST(PowerBox, TpwmClampsTheTextAndKeepsOneTimerStep) {
    struct Case { const char* text; uint8_t byte; const char* after; } cases[] = {
        {"500", 6, "400"}, {"400", 6, "400"}, {"1", 255, "1"}, {"16", 246, "16"}, {"-5", 255, "-5"}, {"", 255, ""},
        // whole steps typed as decimals count as whole steps
        {"4.8", 253, "4.8"}, {"9.6", 250, "9.6"}, {"11.2", 249, "11.2"}, {"19.2", 244, "19.2"}, {"399", 7, "399"},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(Tpwm_Text_To_Byte(t), c.byte) << c.text;
        EXPECT_EQ(t, c.after);
    }
}

// Tpwm reverses the step count, so byte b shows (256 - b) × 1.6 rounded: 0 gives 409.6, shown as
// 410. Iovl divides by the factor and can print many digits, as 100 / 3 does. Vmin and Vmax show
// tenths.
TEST(PowerBox, ByteToTextScalings) {
    EXPECT_EQ(I2t_Byte_To_Text(250), " 8");
    EXPECT_EQ(I2t_Byte_To_Text(0), " 0");
    EXPECT_EQ(I2t_Byte_To_Text(35), " 3");   // sqrt(8.96)
    EXPECT_EQ(Tpwm_Byte_To_Text(6), " 400");
    EXPECT_EQ(Tpwm_Byte_To_Text(0), " 410");  // 409.6
    EXPECT_EQ(Tpwm_Byte_To_Text(255), " 2");  // 1.6
    EXPECT_EQ(Iovl_Byte_To_Text(100, 4), " 25");
    EXPECT_EQ(Iovl_Byte_To_Text(10, 4), " 2.5");
    EXPECT_EQ(Iovl_Byte_To_Text(100, 3), " 33.3333333333333");
    EXPECT_EQ(Vmin_Byte_To_Text(123), " 12.3");
    EXPECT_EQ(Vmax_Byte_To_Text(5), " 0.5");
    EXPECT_EQ(Vmax_Byte_To_Text(0), " 0");
}

}  // namespace
}  // namespace vrx
