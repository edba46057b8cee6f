// Image cell accessors: numbers and texts read from several cells, writers
// that set the Received flags, and CAN identifiers in four cells.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Cells.h"

namespace vrx {
namespace {

// Each test gets a fresh Images, and its Debug hook collects the out-of-range reports, which the
// last test counts one by one.
class CellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        img = std::make_unique<Images>();
        img->Debug = [this](const std::string& line) { debug.push_back(line); };
    }
    // Writes raw bytes into consecutive Image_Param values and leaves the Received, Pending and
    // Modified flags alone, so the readers see data set by hand.
    void Fill(int index, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) img->Image_Param[index + i].Value = bytes[i];
    }
    // Reads back a run of cell values as bytes so a whole run can be compared in one EXPECT_EQ.
    std::vector<uint8_t> Values(int index, int count) const {
        std::vector<uint8_t> v;
        for (int i = 0; i < count; ++i) v.push_back(img->Image_Param[index + i].Value);
        return v;
    }
    std::unique_ptr<Images> img;
    std::vector<std::string> debug;
};

// Every reader takes its cells from 0x70 with the first cell as the high byte. For Time, 0x000E8D
// is 3725 s, which is 1 h, 2 min and 5 s, and 0xFFFFFF is 16777215 s, which is 4660 h (16776000 s)
// plus 1215 s, or 20 min 15 s.
TEST_F(CellsTest, NumberReaders) {
    using Reader = std::string (*)(const Images&, int);
    struct Case { const char* name; Reader read; std::vector<uint8_t> cells; const char* text; } cases[] = {
        {"Int16", Get_Param_Int16_Text, {0x12, 0x34}, "4660"},
        {"Int16", Get_Param_Int16_Text, {0xFF, 0xFE}, "-2"},
        {"Int16", Get_Param_Int16_Text, {0x80, 0x00}, "-32768"},
        {"UInt16", Get_Param_UInt16_Text, {0xFF, 0xFE}, "65534"},
        {"UInt16", Get_Param_UInt16_Text, {0x00, 0x07}, "7"},
        {"Time", Get_Param_Time_Text, {0x00, 0x0E, 0x8D}, "1h2mn5s"},
        {"Time", Get_Param_Time_Text, {0x00, 0x00, 0x00}, "0h0mn0s"},
        {"Time", Get_Param_Time_Text, {0xFF, 0xFF, 0xFF}, "4660h20mn15s"},
        {"Int8", Get_Param_Int8_Text, {0x80}, "-128"},
        {"Int8", Get_Param_Int8_Text, {0x7F}, "127"},
        {"Int8", Get_Param_Int8_Text, {0xFF}, "-1"},
    };
    // Fill overwrites only as many cells as the case has, so a shorter case leaves stale cells
    // after it; each reader looks only at its own width.
    for (const Case& c : cases) {
        Fill(0x70, c.cells);
        EXPECT_EQ(c.read(*img, 0x70), c.text) << c.name;
    }
    // Reads inside the image add no Debug line.
    EXPECT_TRUE(debug.empty());
}

// 0x000186A0 is 100000. With the top bit set, the text comes back as 2147483647 and the reader
// writes 127 into the first cell, leaving the other three as they were.
TEST_F(CellsTest, Int32ReaderCapsATopBitAndRewritesThatCell) {
    Fill(0x70, {0x00, 0x01, 0x86, 0xA0});
    EXPECT_EQ(Get_Param_Int32_Text(*img, 0x70), "100000");
    Fill(0x70, {0x7F, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Get_Param_Int32_Text(*img, 0x70), "2147483647");
    Fill(0x70, {0x80, 0x00, 0x00, 0x01});
    EXPECT_EQ(Get_Param_Int32_Text(*img, 0x70), "2147483647");
    EXPECT_EQ(Values(0x70, 4), (std::vector<uint8_t>{127, 0x00, 0x00, 0x01}));
}

// Of the nine bytes, the leading and trailing blanks are dropped and the inner blanks and the NUL
// are kept. The single byte 0xE9 comes back as the two bytes C3 A9, so the result is eight bytes
// long.
TEST_F(CellsTest, TextReaderTrimsAndForgetsTheCellsRead) {
    const std::string cells(" AB\0C  \xE9 ", 9);
    for (int i = 0; i < 9; ++i) {
        img->Image_Param[0x18 + i].Value = static_cast<uint8_t>(cells[i]);
        img->Image_Param[0x18 + i].Received = true;
    }
    // 0x18 plus 9 is 0x21, the first cell after the field, so this flag shows that clearing
    // Received stops at the field's end.
    img->Image_Param[0x21].Received = true;
    EXPECT_EQ(Get_Param_Text(*img, 0x18, 9), std::string("AB\0C  \xC3\xA9", 8)) << "device bytes come back as UTF-8";
    for (int i = 0x18; i < 0x21; ++i) EXPECT_FALSE(img->Image_Param[i].Received) << i;
    EXPECT_TRUE(img->Image_Param[0x21].Received) << "only the cells read";

    // Only blanks at the end are trimmed, and a field of blanks alone gives an empty text.
    Fill(0x18, {'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '});
    EXPECT_EQ(Get_Param_Text(*img, 0x18, 8), "AB");
    Fill(0x18, std::vector<uint8_t>(8, ' '));
    EXPECT_EQ(Get_Param_Text(*img, 0x18, 8), "");
}

// Out-of-range numbers are clamped, not wrapped: Int16 40000 becomes 0x7FFF, UInt16 70000 becomes
// 0xFFFF and UInt16 -1 becomes 0x0000. 1666 is 0x0682.
TEST_F(CellsTest, WritersStoreBigEndianAndSetOnlyReceived) {
    // Pending and Modified are set first, so the checks below show that the writers leave them as
    // they were instead of clearing them.
    for (auto& c : img->Image_Param) { c.Pending = true; c.Modified = true; }
    Put_Param_Byte(*img, 0xAB, 0x10);
    Put_Param_Int16(*img, -2, 0x20);
    Put_Param_Int16(*img, 40000, 0x22);
    Put_Param_UInt16(*img, 1666, 0x280);
    Put_Param_UInt16(*img, 70000, 0x282);
    Put_Param_UInt16(*img, -1, 0x284);

    EXPECT_EQ(Values(0x10, 1), (std::vector<uint8_t>{0xAB}));
    EXPECT_EQ(Values(0x20, 4), (std::vector<uint8_t>{0xFF, 0xFE, 0x7F, 0xFF}));
    EXPECT_EQ(Values(0x280, 6), (std::vector<uint8_t>{0x06, 0x82, 0xFF, 0xFF, 0x00, 0x00}));
    for (int i : {0x10, 0x20, 0x21, 0x22, 0x23, 0x280, 0x281, 0x282, 0x283, 0x284, 0x285}) {
        EXPECT_TRUE(img->Image_Param[i].Received) << i;
        EXPECT_TRUE(img->Image_Param[i].Pending) << i;
        EXPECT_TRUE(img->Image_Param[i].Modified) << i;
    }
    // 0x11 sits next to the byte written at 0x10, so Received is set only on the cells written.
    EXPECT_FALSE(img->Image_Param[0x11].Received);
    EXPECT_EQ(Get_Param_Int16_Text(*img, 0x20), "-2");
    EXPECT_EQ(Get_Param_UInt16_Text(*img, 0x280), "1666");
}

// The 0xFF fill marks cells that were not written. The field is 8 cells from 0x108, and 0x110 is
// the first cell after it.
TEST_F(CellsTest, TextWriterPadsWithBlanksAndStaysInItsLength) {
    Fill(0x108, std::vector<uint8_t>(10, 0xFF));
    Put_Param_Text(*img, "AB", 8, 0x108);
    EXPECT_EQ(Values(0x108, 9), (std::vector<uint8_t>{'A', 'B', 32, 32, 32, 32, 32, 32, 0xFF}));
    for (int i = 0x108; i < 0x110; ++i) EXPECT_TRUE(img->Image_Param[i].Received);
    EXPECT_FALSE(img->Image_Param[0x110].Received);

    Put_Param_Text(*img, "ABCDEFGHIJ", 8, 0x108);
    EXPECT_EQ(Values(0x108, 10), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0xFF, 0xFF}))
        << "the cells after the field are not overwritten";
}

// The 29-bit mark (0x80 in the first cell) follows the form of the text, not its value: 0x00000012
// is marked while 0x123 is not. 0x18FF1234 gives a first cell of 0x98, which is 0x18 with 0x80
// added.
TEST_F(CellsTest, CanIdWritersInBothImages) {
    struct Case { const char* text; std::vector<uint8_t> cells; } cases[] = {
        {"0x123", {0x00, 0x00, 0x01, 0x23}},
        {"0x7FF", {0x00, 0x00, 0x07, 0xFF}},
        {"0x18FF1234", {0x98, 0xFF, 0x12, 0x34}},
        {"0x00000012", {0x80, 0x00, 0x00, 0x12}},
        {"0x1fffffff", {0x9F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Fill(0x20, {0xAA, 0xAA, 0xAA, 0xAA});
        Put_Param_CAN_ID(*img, c.text, 0x20);
        EXPECT_EQ(Values(0x20, 4), c.cells) << c.text;
        Put_Memoire_CAN_ID(*img, c.text, 0xE100);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(img->Image_Memoire[0xE100 + i].Value, c.cells[i]) << c.text;
            EXPECT_TRUE(img->Image_Memoire[0xE100 + i].Received);
            EXPECT_TRUE(img->Image_Param[0x20 + i].Received);
        }
        // And back to the same text.
        const auto& m = img->Image_Memoire;
        // Reading the memory cells back gives the original text with its hex digits in upper case.
        // The loop upper-cases everything after the "0x" prefix to match.
        std::string back = CAN_ID_Bytes_To_Text(m[0xE100].Value, m[0xE101].Value, m[0xE102].Value, m[0xE103].Value);
        std::string upper = c.text;
        for (size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
        EXPECT_EQ(back, upper);
    }
    Put_Param_CAN_ID(*img, "", 0x30);  // no digits: a harmless 29-bit zero
    EXPECT_EQ(Values(0x30, 4), (std::vector<uint8_t>{0x80, 0, 0, 0}));
}

// Without the mark, only the low three bits of b2 and all of b3 form an 11-bit id, so 0x0F becomes
// 7 and the result is 0x723. With the mark, 29 bits are used and they print as eight digits, zero
// included.
TEST_F(CellsTest, CanIdBytesToText) {
    struct Case { uint8_t b0, b1, b2, b3; const char* text; } cases[] = {
        {0x98, 0xFF, 0x12, 0x34, "0x18FF1234"},
        {0x00, 0x00, 0x0F, 0x23, "0x723"},      // b2 masked to 7
        {0x55, 0x66, 0x01, 0x23, "0x123"},      // b0, b1 not looked at for 11 bits
        {0xFF, 0xFF, 0xFF, 0xFF, "0x1FFFFFFF"},
        {0x80, 0x00, 0x00, 0x00, "0x00000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(CAN_ID_Bytes_To_Text(c.b0, c.b1, c.b2, c.b3), c.text);

    // Cells handed in keep their 29-bit mark.
    Fill(0x20, {0x98, 0xFF, 0x12, 0x34});
    // Only values are passed, so the first cell keeps its 0x98 with the mark.
    const auto& p = img->Image_Param;
    EXPECT_EQ(CAN_ID_Bytes_To_Text(p[0x20].Value, p[0x21].Value, p[0x22].Value, p[0x23].Value), "0x18FF1234");
    EXPECT_EQ(p[0x20].Value, 0x98);
}

// Index 1023 is the last cell in Image_Param. A read that runs past it returns an empty text and
// adds one Debug line. Three reads, four writes, then one text write and one text read give 3, 7
// and 9 lines.
TEST_F(CellsTest, AccessesOutsideTheImageAreIgnoredAndReported) {
    img->Image_Param[1023].Value = 0x12;
    EXPECT_EQ(Get_Param_Int16_Text(*img, 1023), "");
    EXPECT_EQ(Get_Param_Int32_Text(*img, 1022), "");
    EXPECT_EQ(Get_Param_Int8_Text(*img, -1), "");
    EXPECT_EQ(debug.size(), 3u);

    // Writes that run partly past the end are dropped whole: a UInt16 at 1023, a CAN id at 1021
    // (which needs 1021 to 1024) and a memory CAN id at 0xFFFE.
    Put_Param_UInt16(*img, 0x3456, 1023);
    Put_Param_CAN_ID(*img, "0x18FF1234", 1021);
    Put_Memoire_CAN_ID(*img, "0x123", 0xFFFE);
    Put_Param_Byte(*img, 1, 1024);
    EXPECT_EQ(img->Image_Param[1023].Value, 0x12) << "a number partly outside is not written at all";
    EXPECT_FALSE(img->Image_Param[1021].Received);
    EXPECT_FALSE(img->Image_Memoire[0xFFFE].Received);
    EXPECT_EQ(debug.size(), 7u);

    // Text is clipped instead of dropped. Four characters at 1022 fill 1022 and 1023 and report
    // 1024, and the read still clears Received on the cells inside the image.
    Put_Param_Text(*img, "ABCD", 4, 1022);
    EXPECT_EQ(Values(1022, 2), (std::vector<uint8_t>{'A', 'B'})) << "a text is clipped to the image";
    img->Image_Param[1022].Received = img->Image_Param[1023].Received = true;
    EXPECT_EQ(Get_Param_Text(*img, 1022, 8), "AB");
    EXPECT_FALSE(img->Image_Param[1023].Received);
    EXPECT_EQ(debug.size(), 9u);
    EXPECT_EQ(debug.back(), "Image_Param index out of range: 1024");
}

}  // namespace
}  // namespace vrx
