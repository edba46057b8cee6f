// The factory page's C-to-include conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileTestSupport.h"
#include "files/IncludeConvert.h"

namespace vrx {
namespace {

// The first line is always skipped, and the two lines with lowercase "int" or without "0x" give no
// output line, so only three DE lines come out of the six after it.
constexpr const char* SOURCE_LF =
    "const uint8_t tps26750_patch[] = {\n"
    "0x01, 0x02, 0x03,\n"
    "const unsigned int table[] = { 0x40,\n"
    "// no hexadecimal here,\n"
    "    0x0A, 0x0B,\n"
    "0x04, 0x05};\n";

// Output always uses CRLF line ends and starts with the ORG line and a blank line; each kept line
// gets the four-space "DE" prefix plus three spaces, and its own leading blanks stay.
constexpr const char* EXPECTED =
    "ORG 0x4000\r\n"
    "\r\n"
    "    DE   0x01, 0x02, 0x03\r\n"
    "    DE       0x0A, 0x0B\r\n"
    "    DE   0x04, 0x05\r\n";

// Puts a carriage return before every line feed, so the LF source becomes its CRLF twin; input
// that already has "\r\n" would gain a second '\r'.
std::string With_CrLf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(IncludeConvert, ExactOutputAndCrLfSameAsLf) {
    EXPECT_EQ(C_To_Include(SOURCE_LF), EXPECTED);
    EXPECT_EQ(C_To_Include(With_CrLf(SOURCE_LF)), EXPECTED);
}

// Even empty input yields the ORG header and blank line; the comments show which cut each case
// checks.
TEST(IncludeConvert, LineEdgeCases) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "ORG 0x4000\r\n\r\n"},
        {"0x01, 0x02,", "ORG 0x4000\r\n\r\n"},  // the first line is always skipped
        {"x\n0x01, 0x02", "ORG 0x4000\r\n\r\n    DE   0x01, 0x02\r\n"},  // last line without line end
        {"x\n0x01, 0x02\r\n", "ORG 0x4000\r\n\r\n    DE   0x01, 0x02\r\n"},  // nothing to cut
        {"x\n0x01,,\n", "ORG 0x4000\r\n\r\n    DE   0x01,\r\n"},  // only one separator goes
        {"x\n0X01,\n0x\xB5,\n", "ORG 0x4000\r\n\r\n    DE   0x\xB5\r\n"},  // "0x" is case-sensitive
        {"x\n}0x01}};\r\n", "ORG 0x4000\r\n\r\n    DE   0x01\r\n"},
        {"x\n0x01 /* Int */,\n0x02 /* int */,\n", "ORG 0x4000\r\n\r\n    DE   0x01 /* Int */\r\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(C_To_Include(in), out) << in;
}

// The include file's name is fixed and does not follow the source's name; only its folder comes
// from the source path.
TEST(IncludeConvert, WritesBesideTheSourceAndReplacesOnlyOnSuccess) {
    test::TempDir dir;
    const auto c = dir / "patch.C";
    test::Write_All(c, With_CrLf(SOURCE_LF));
    EXPECT_EQ(Include_Path_For(c), dir / "PatchBundle_TPS26750.INC");
    EXPECT_FALSE(Include_Exists(c));

    std::filesystem::path written;
    std::string error;
    ASSERT_TRUE(Convert_C_To_Include(c, written, error)) << error;
    EXPECT_EQ(written, dir / "PatchBundle_TPS26750.INC");
    EXPECT_TRUE(Include_Exists(c));
    EXPECT_EQ(test::Read_All(written), EXPECTED);

    // A source that cannot be read leaves the include file as it was.
    std::filesystem::path none;
    // A missing source fails with a message, leaves the out path empty and the earlier include
    // unchanged, with no stray files beside it.
    EXPECT_FALSE(Convert_C_To_Include(dir / "missing.C", none, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(test::Read_All(written), EXPECTED);
    EXPECT_THAT(dir.entries(), testing::UnorderedElementsAre("patch.C", "PatchBundle_TPS26750.INC"));
}

}  // namespace
}  // namespace vrx
