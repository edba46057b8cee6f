// Descriptor-string fields: write mode with its clamps, show mode, signed
// values, the address substitute and the error-log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/Descriptor.h"

namespace vrx {
namespace {

// Fixture shared by every descriptor test: each test gets its own heap-allocated Images, and the
// two sinks keep debug reports apart from the error-log lines, so a test can expect one list to
// fill and the other to stay empty.
class DescriptorTest : public ::testing::Test {
protected:
    // A fresh image per test keeps bytes written by one parameter case from being read back by
    // another.
    void SetUp() override {
        img = std::make_unique<Images>();
        img->Debug = [this](const std::string& line) { debug.push_back(line); };
    }
    // Value and address are passed by reference because the conversion may change them: clamping
    // writes the limited value back, and an address above the parameter range is replaced by the
    // descriptor's own.
    std::string Convert(uint8_t mode, double& value, int32_t& address, const std::string& descriptor) {
        return Convert_Descriptor_Value(*img, mode, value, address, descriptor,
                                        [this](const std::string& line) { log.push_back(line); });
    }
    std::unique_ptr<Images> img;
    std::vector<std::string> log, debug;
};

// One write case: the descriptor text (address, size, factor, offset, min, max, decimals), the
// target address, the value asked, the value expected after clamping, the big-endian bytes
// expected in the image, the text shown back and the log lines.
struct WriteCase {
    const char* descriptor;
    int32_t address;
    double value;
    double clamped;
    std::vector<uint8_t> bytes;
    const char* text;
    std::vector<std::string> log;
};
// Lets gtest name a failing case by descriptor, address and value instead of dumping the struct's
// bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.descriptor << " @" << c.address << " = " << c.value; }

class DescriptorWrite : public DescriptorTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(DescriptorWrite, ClampsStoresAndShowsBack) {
    const WriteCase& c = GetParam();
    double value = c.value;
    int32_t address = c.address;
    EXPECT_EQ(Convert(1, value, address, c.descriptor), c.text);
    EXPECT_DOUBLE_EQ(value, c.clamped);
    EXPECT_EQ(address, c.address);
    // Addresses from 0xF00000 up select the parameter image with that base removed, so 0xF00038
    // lands in Image_Param[0x38] and 0xE180 in Image_Memoire[0xE180].
    const bool param = c.address >= 0xF00000;
    const int base = param ? c.address - 0xF00000 : c.address;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
        const Image_Cell& cell = param ? img->Image_Param[base + i] : img->Image_Memoire[base + i];
        EXPECT_EQ(cell.Value, c.bytes[i]) << "byte " << i;
        EXPECT_EQ(cell.Received, !param) << "memory cells are marked received, parameter cells are not";
    }
    EXPECT_EQ(log, c.log);
    // None of these addresses is outside an image, so no debug report is expected.
    EXPECT_TRUE(debug.empty());
}

// Raw is (value - offset) / factor: 12.34 at factor 0.1 gives 123 = 0x007B, shown with one decimal
// as "12.3"; 400 is limited to 350, raw 3500 = 0x0DAC; with offset -10 and factor 0.5, 0 gives raw
// 20 = 0x0014. A raw value of 300 in one byte stores 255 and logs a separate line, while 50 with
// offset 100 is below zero raw, stores 0 and shows back 100.
INSTANTIATE_TEST_SUITE_P(Descriptor, DescriptorWrite, ::testing::Values(
    WriteCase{"0,2,0.1,0,0,350,1", 0xF00038, 12.34, 12.34, {0x00, 0x7B}, "12.3", {}},
    WriteCase{"0,2,0.1,0,0,350,1", 0xF00038, 400, 350, {0x0D, 0xAC}, "350.0", {"Value truncated to max :  350"}},
    WriteCase{"0,2,1,0,-32768,32767,0", 0xF00040, -1, -1, {0xFF, 0xFF}, "-1", {}},
    WriteCase{"0,2,1,0,-32768,32767,0", 0xF00040, -32768, -32768, {0x80, 0x00}, "-32768", {}},
    WriteCase{"0,2,1,0,-32768,32767,0", 0xF00040, -40000, -32768, {0x80, 0x00}, "-32768",
              {"Value truncated to min : -32768"}},
    WriteCase{"0,2,1,0,-32768,32767,0", 0xE000, 32767, 32767, {0x7F, 0xFF}, "32767", {}},
    WriteCase{"0,1,0.04,0,1,10,0", 0xE180, 20, 10, {250}, "10", {"Value truncated to max :  10"}},
    WriteCase{"0,1,0.04,0,1,10,2", 0xE180, 0.5, 1, {25}, "1.00", {"Value truncated to min :  1"}},
    WriteCase{"0,1,0.5,0,0,100,1", 0xE180, 2.75, 2.75, {6}, "3.0", {}},  // raw 5.5: halves to even
    WriteCase{"0,1,0.5,0,0,100,1", 0xE180, 3.25, 3.25, {6}, "3.0", {}},  // raw 6.5
    WriteCase{"0,3,1,0,0,16777215,0", 0x100, 0x123456, 0x123456, {0x12, 0x34, 0x56}, "1193046", {}},
    WriteCase{"0,4,1,0,-2147483648,2147483647,0", 0x200, -2, -2, {0xFF, 0xFF, 0xFF, 0xFE}, "-2", {}},
    WriteCase{"0,1,1,0,0,300,0", 0x300, 300, 300, {255}, "255", {"Value truncated :  300"}},
    WriteCase{"0,1,1,100,0,255,0", 0x300, 50, 50, {0}, "100", {}},  // below the raw range
    WriteCase{"0,2,0.5,-10,-10,100,1", 0xF00100, 0, 0, {0x00, 0x14}, "0.0", {}},
    WriteCase{"0,1,0,0,0,10,0", 0x300, 5, 5, {0}, "0", {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Mode 0 reads the cell and shows it without storing: raw 0 times 0.04 is 0, below the minimum 1,
// so "1" is shown and the clamp is still logged.
TEST_F(DescriptorTest, ShowModeReadsWithoutWritingAndStillClamps) {
    double value = 99;
    int32_t address = 0xE180;
    // Cells start at 0xFF (checked in the write-outside test), so the cell is set to 0 to reach
    // the minimum.
    img->Image_Memoire[0xE180].Value = 0;
    EXPECT_EQ(Convert(0, value, address, "0,1,0.04,0,1,10,0"), "1");
    EXPECT_EQ(log, (std::vector<std::string>{"Value truncated to min :  1"}));
    EXPECT_EQ(value, 99) << "the value is not used in show mode";
    EXPECT_EQ(img->Image_Memoire[0xE180].Value, 0);
    EXPECT_FALSE(img->Image_Memoire[0xE180].Received);

    log.clear();
    img->Image_Param[0x38].Value = 0x01;
    img->Image_Param[0x39].Value = 0x00;
    address = 0xF00038;
    // Mode 2 also only shows: 0x0100 = 256 times 0.1 gives "25.6".
    EXPECT_EQ(Convert(2, value, address, "0,2,0.1,0,0,350,1"), "25.6");
    EXPECT_EQ(Convert(2, value, address, "0,2,0.1,0,0,350,5"), "") << "5 decimals and above: no text";
    EXPECT_TRUE(log.empty());
}

// 0xFFFFFF is above the parameter image and is replaced by the descriptor address 288, whose bytes
// 0x012C read as 300; 0xF0FFFF is inside the parameter range, so it is kept, falls outside
// Image_Param and yields an empty text plus a debug report.
TEST_F(DescriptorTest, AddressAboveTheParametersTakesTheDescriptorAddress) {
    double value = 0;
    int32_t address = 0xFFFFFF;
    img->Image_Memoire[288].Value = 0x01;
    img->Image_Memoire[289].Value = 0x2C;
    EXPECT_EQ(Convert(0, value, address, "288,2,1,0,0,1000,0"), "300");
    EXPECT_EQ(address, 288);

    address = 0xF0FFFF;  // not above: kept, and outside the parameter image
    EXPECT_EQ(Convert(0, value, address, "288,2,1,0,0,1000,0"), "");
    EXPECT_EQ(address, 0xF0FFFF);
    EXPECT_FALSE(debug.empty());
}

// 1048575 in the report is 0xFFFFFF - 0xF00000, the parameter index the write tried.
TEST_F(DescriptorTest, WriteOutsideTheImagesIsIgnoredAndReported) {
    double value = 5;
    int32_t address = 0xFFFFFF;
    img->Image_Memoire[288].Value = 7;
    // The write goes to the caller's address, which no image holds; the
    // substitute address is only shown.
    EXPECT_EQ(Convert(1, value, address, "288,1,1,0,0,10,0"), "7");
    EXPECT_EQ(address, 288);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "Image_Param index out of range: 1048575");

    debug.clear();
    // Both bytes are refused: the cell keeps its initial 0xFF and is not marked received.
    address = 0xFFFF;  // two bytes from the last memory cell: nothing is written, nothing shown
    EXPECT_EQ(Convert(1, value, address, "0,2,1,0,0,10,0"), "");
    EXPECT_EQ(img->Image_Memoire[0xFFFF].Value, 0xFF);
    EXPECT_FALSE(img->Image_Memoire[0xFFFF].Received);
    EXPECT_EQ(debug.size(), 2u);
}

// Fields are read in a fixed order with a point as the decimal sign; a size above four is limited
// to four and fields left out read as zero, as the Factor check shows.
TEST(DescriptorParse, FieldsReadWithAPointWhateverTheirCount) {
    const Value_Descriptor d = Parse_Descriptor("288,2,0.04,-5,-1.5,350.25,3");
    EXPECT_EQ(d.Address, 288);
    EXPECT_EQ(d.Size, 2);
    EXPECT_DOUBLE_EQ(d.Factor, 0.04);
    EXPECT_EQ(d.Offset, -5);
    EXPECT_DOUBLE_EQ(d.Min, -1.5);
    EXPECT_DOUBLE_EQ(d.Max, 350.25);
    EXPECT_EQ(d.Decimals, 3);

    const Value_Descriptor s = Parse_Descriptor("0,9");
    EXPECT_EQ(s.Size, 4) << "at most four bytes";
    EXPECT_DOUBLE_EQ(s.Factor, 0);
    EXPECT_EQ(Parse_Descriptor("").Size, 1);
}

}  // namespace
}  // namespace vrx
