// Field entry helpers: locale-free numbers, hexadecimal texts, the CAN-ID
// entry check, state colours, version and user-name texts.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Fields.h"

namespace vrx {
namespace {

// Message boxes answered OK and recorded.
class ScriptedMsgBox : public ui::MessageBoxService {
public:
    // What one message box was asked to show.
    struct Shown {
        std::string text;
        int style;
        std::string title;
    };
    // Every box is answered OK and recorded, so a test can count the messages and check each one.
    int MsgBox(const std::string& text, int style, const std::string& title) override {
        shown.push_back({text, style, title});
        return ui::vbOK;
    }
    std::vector<Shown> shown;
};

// The reader takes optional leading whitespace and sign, a point decimal, and an exponent only
// when digits follow it ("3E" reads 3); a comma or "x" stops it, overflow gives the largest double
// with the sign kept, and underflow gives 0.
TEST(Numbers, LeadingNumberReadsTheLeadingDecimalWithAPoint) {
    struct Case { const char* text; double value; } cases[] = {
        {"12.5", 12.5}, {"  -3.25V", -3.25}, {"+7", 7}, {".5", 0.5}, {"5.", 5},
        {"1e3", 1000}, {"2E-1x", 0.2}, {"3E", 3}, {"4e+", 4}, {"12,5", 12},
        {"", 0}, {"abc", 0}, {"-", 0}, {".", 0}, {"0x1F", 0}, {"\t42", 42},
        {"1e999", 1.7976931348623157e308}, {"-1e999", -1.7976931348623157e308}, {"1e-999", 0},
        {"-42 A", -42}, {"007", 7}, {"123456789012345", 123456789012345.0},
        {"12345678901234567890", 12345678901234567890.0}, {"+12.", 12},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Leading_Number(c.text), c.value) << c.text;
}

// The locale is saved and put back before any skip, so a later test never runs under the
// decimal-comma locale; the checks run even when no such locale exists, and the skip only marks
// the test.
TEST(Numbers, TextsIgnoreTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // A locale with a decimal comma, when the machine has one.
    const bool comma = std::setlocale(LC_ALL, "fr_FR.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(Leading_Number("12.5"), 12.5);
    EXPECT_EQ(Num_Text(12.5), "12.5");
    EXPECT_EQ(Format_Fixed(3.14159, 2), "3.14");
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
}

TEST(Numbers, StrAndNumText) {
    struct Case { double n; const char* plain; const char* spaced; } cases[] = {
        {0, "0", " 0"}, {12, "12", " 12"}, {-3, "-3", "-3"}, {12.3, "12.3", " 12.3"},
        {-0.5, "-0.5", "-0.5"}, {0.1 + 0.2, "0.3", " 0.3"}, {100.0 / 3, "33.3333333333333", " 33.3333333333333"},
        {2147483647.0, "2147483647", " 2147483647"}, {4294967295.0, "4294967295", " 4294967295"},
        {0.005, "0.005", " 0.005"}, {-0.0, "0", " 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num_Text(c.n), c.plain) << c.n;
        EXPECT_EQ(Str(c.n), c.spaced) << c.n;
    }
}

// "0" forces a digit and "#" shows one only when needed; halves round away from zero even for
// 2.675, whose double lies just below the half, and -0.04 shows as "0.0" with no minus sign.
TEST(Numbers, FormatPatternRoundsHalfAwayFromZero) {
    struct Case { double v; const char* pattern; const char* text; } cases[] = {
        {12.34, "#0.00", "12.34"}, {0.125, "#0.00", "0.13"}, {-0.125, "#0.00", "-0.13"},
        {2.675, "#0.00", "2.68"}, {9.996, "#0.00", "10.00"}, {0.4, "#0", "0"}, {0.5, "#0", "1"},
        {5, "#0.000", "5.000"}, {-0.04, "#0.0", "0.0"}, {12, "##0.#", "12"}, {12.36, "##0.#", "12.4"},
        {0.5, "#.0", ".5"}, {7, "000", "007"}, {123456789.0, "#0.0", "123456789.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format_Pattern(c.v, c.pattern), c.text) << c.v << " " << c.pattern;
    EXPECT_EQ(Format_Fixed(1.25, 1), "1.3");
    EXPECT_EQ(Format_Fixed(1.5, 0), "2");
}

// "0x" or "0X" is skipped and either letter case is read; with more than eight digits only the
// last eight count, as 123456789A gives 0x3456789A.
TEST(Hex, DigitReaders) {
    struct Case { const char* text; uint32_t value; } cases[] = {
        {"7FF", 0x7FF}, {"7ff", 0x7FF}, {"0x18FF0012", 0x18FF0012}, {"0X1a", 0x1A}, {"", 0},
        {"FFFFFFFF", 0xFFFFFFFF}, {"123456789A", 0x3456789A},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex_To_Long(c.text), c.value) << c.text;
    EXPECT_EQ(Hex_Digits_Value("x7FF"), 0x7FFu) << "a non-digit counts as 0";
    EXPECT_EQ(Hex_Digits_Value("aB"), 0xABu);
    EXPECT_EQ(Hex_To_Byte("3c"), 0x3C);
    EXPECT_EQ(Hex_To_Byte("F"), 0x0F);
}

// The value is passed by reference: exactly the requested digits are written from the low end, and
// what those digits could not hold stays in the variable, as 0x1234 with two digits gives "34" and
// leaves 0x1200.
TEST(Hex, LongToHexWritesExactlyTheDigitsAsked) {
    struct Case { int32_t value; int digits; const char* text; int32_t remainder; } cases[] = {
        {0x7FF, 3, "7FF", 0}, {0x12, 3, "012", 0}, {255, 2, "FF", 0}, {10, 1, "A", 0},
        {0x18FF0012, 8, "18FF0012", 0}, {0x7FFFFFFF, 8, "7FFFFFFF", 0}, {-1, 8, "7FFF0000", 0},
        {0, 4, "0000", 0}, {5, 10, "0000000005", 0},
        // More digits than asked: the low digits, never a character past "F".
        {0x1234, 2, "34", 0x1200}, {16, 1, "0", 16}, {-1, 4, "0000", 0x7FFF0000}, {0x5A, 0, "", 0x5A},
    };
    for (const Case& c : cases) {
        int32_t v = c.value;
        EXPECT_EQ(Long_To_Hex(v, c.digits), c.text) << c.value << "/" << c.digits;
        EXPECT_EQ(v, c.remainder) << c.value << "/" << c.digits;
    }
    // A plain constant is accepted as well as a variable.
    EXPECT_EQ(Long_To_Hex(0xAB, 2), "AB") << "a value that is not a variable";
}

// One CAN-ID entry case with its expected result, normalised text and message.
struct CanIdCase {
    const char* text;
    bool ok;
    const char* normalised;  // nullptr: left unchanged
    const char* message;     // nullptr: no message box
};
void PrintTo(const CanIdCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CheckCanId : public ::testing::TestWithParam<CanIdCase> {};

TEST_P(CheckCanId, NormalisesClampsAndReports) {
    const CanIdCase& c = GetParam();
    ScriptedMsgBox msg;
    // Preset so the test can tell whether the check wrote its output.
    std::string out = "unchanged";
    EXPECT_EQ(Check_CAN_ID(c.text, out, msg), c.ok);
    EXPECT_EQ(out, c.normalised ? c.normalised : "unchanged");
    if (c.message) {
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].text, c.message);
        EXPECT_EQ(msg.shown[0].style, ui::vbCritical);
        EXPECT_EQ(msg.shown[0].title, "error");
    } else {
        EXPECT_TRUE(msg.shown.empty());
    }
}

// Up to three digits is an 11-bit ID padded to three digits and limited to 0x7FF; four or more is
// a 29-bit ID padded to eight and limited to 0x1FFFFFFF. A limit still returns true with a
// message, while a bad character, an inner space or "0X" returns false and leaves the output
// untouched.
INSTANTIATE_TEST_SUITE_P(Fields, CheckCanId, ::testing::Values(
    CanIdCase{"7ff", true, "0x7FF", nullptr},
    CanIdCase{"800", true, "0x7FF", "ID 11bit to high. No more than 0x7FF"},
    CanIdCase{"12", true, "0x012", nullptr},
    CanIdCase{"", true, "0x000", nullptr},
    CanIdCase{"0x18FF0012", true, "0x18FF0012", nullptr},
    CanIdCase{"00000012", true, "0x00000012", nullptr},
    CanIdCase{"1FFFFFFF", true, "0x1FFFFFFF", nullptr},
    CanIdCase{"1234", true, "0x00001234", nullptr},
    CanIdCase{"3FFFFFFF", true, "0x1FFFFFFF", "ID 29bit to high. No more than 0x1FFFFFFF"},
    CanIdCase{"123456789A", true, "0x1FFFFFFF", "ID 29bit to high. No more than 0x1FFFFFFF"},
    CanIdCase{"12G", false, nullptr, "Invalid caracter"},
    CanIdCase{"0x", true, "0x000", nullptr},
    CanIdCase{" 0x7FF", true, "0x7FF", nullptr},
    CanIdCase{"  1ab \t", true, "0x1AB", nullptr},
    CanIdCase{"7 FF", false, nullptr, "Invalid caracter"},
    CanIdCase{"0X7FF", false, nullptr, "Invalid caracter"}),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores, so other characters become "_";
        // the index keeps names unique, for instance for the empty text.
        std::string name = "Case" + std::to_string(info.index) + "_";
        for (char c : std::string(info.param.text)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The ID goes big-endian into bytes 1 to 4; an eight-digit text also sets the top bit of byte 1
// even for small values, and byte 0 and every byte from 5 on stay zero.
TEST(CanId, ParseIdTextFillsBytesOneToFour) {
    struct Case { const char* text; uint8_t b[5]; } cases[] = {
        {"0x7FF", {0, 0x00, 0x00, 0x07, 0xFF}},
        {"0x012", {0, 0x00, 0x00, 0x00, 0x12}},
        {"0x18FF0012", {0, 0x98, 0xFF, 0x00, 0x12}},
        {"0x00000001", {0, 0x80, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        const Data_Buffer buf = Parse_ID_Text(c.text);
        for (int i = 0; i <= 4; ++i) EXPECT_EQ(buf(i), c.b[i]) << c.text << " byte " << i;
        for (int i = 5; i < Data_Buffer::SIZE; ++i) ASSERT_EQ(buf(i), 0) << c.text << " byte " << i;
    }
}

// States 0 to 4 each get their own colour and any other state 0, while the modified flag gives the
// same colour whatever the state.
TEST(Colours, EtatColorByStateAndModified) {
    const uint32_t expected[] = {0xC0C0FF, 0xC8FFC8, 0xFFC0C0, 0x8000000F, 0xFFFFFF, 0, 0};
    const uint8_t states[] = {0, 1, 2, 3, 4, 5, 255};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Etat_Color(states[i], false), expected[i]) << int(states[i]);
        EXPECT_EQ(Etat_Color(states[i], true), 0x0080FFu) << int(states[i]);
    }
}

// The first byte's high and low nibbles and the second byte are each written with a leading space
// and joined by points, so 0x0A gives " 0. 10. 0".
TEST(Texts, VersionText) {
    EXPECT_EQ(Version_Text(0x21, 5), " 2. 1. 5");
    EXPECT_EQ(Version_Text(0x0A, 0), " 0. 10. 0");
    EXPECT_EQ(Version_Text(0xFF, 255), " 15. 15. 255");
}

// The name is the eight parameter cells from 24 to 31, with trailing spaces cut and leading ones
// kept, so all spaces give an empty text.
TEST(Texts, DeviceUserNameIsRightTrimmed) {
    auto img = std::make_unique<Images>();
    const std::string name = " ZUVIVU ";
    for (int i = 0; i < 8; ++i) img->Image_Param[24 + i].Value = static_cast<uint8_t>(name[i]);
    EXPECT_EQ(Device_UserName(*img), " ZUVIVU");
    for (int i = 24; i < 32; ++i) img->Image_Param[i].Value = ' ';
    EXPECT_EQ(Device_UserName(*img), "");
    img->Image_Param[31].Value = 0xFF;  // never-written cell
    // The 0xFF byte comes out as a two-byte UTF-8 character rather than the raw byte.
    EXPECT_EQ(Device_UserName(*img), std::string(7, ' ') + "\xC3\xBF") << "shown as its character";
}

}  // namespace
}  // namespace vrx
