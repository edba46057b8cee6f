// Device texts (Windows-1252) and the windows' UTF-8.
#include <gtest/gtest.h>

#include "protocol/Cells.h"
#include "protocol/Conversions.h"
#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx {
namespace {

// Converting all 256 device bytes to UTF-8 and back gives the same bytes. Going the other way, a
// UTF-8 character with no code-page byte becomes '?'.
TEST(DeviceText, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = Device_To_Text(all);
    EXPECT_EQ(Text_To_Device(text), all);
    EXPECT_EQ(Device_To_Text("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(Text_To_Device("\xE2\x82\xAC\xE4\xB8\xAD"), "\x80?") << "a character the code page lacks";
}

// Put_Text_Buffer writes code-page bytes starting at buffer index 1. The two-byte UTF-8 "ï"
// becomes the single byte at index 3, and the rest is padded with spaces up to 8 bytes.
TEST(DeviceText, NamesReachTheDeviceAsCodePageBytes) {
    Data_Buffer buf;
    Put_Text_Buffer(buf, "Mo\xC3\xAFse");  // "Moïse", 5 characters
    EXPECT_EQ(buf(3), 0xEF);
    EXPECT_EQ(buf(5), 'e');
    EXPECT_EQ(buf(6), ' ') << "padded to 8 device bytes";

    Images img;
    // Put takes the length before the address, while Get_Param_Text takes the address before the
    // length. Device_UserName reads the same 8 bytes from 24 back to UTF-8.
    Put_Param_Text(img, "\xC3\xA9t\xC3\xA9", 8, 24);
    EXPECT_EQ(img.Image_Param[24].Value, 0xE9);
    EXPECT_EQ(img.Image_Param[26].Value, 0xE9);
    EXPECT_EQ(Device_UserName(img), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Get_Param_Text(img, 24, 8), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace vrx
