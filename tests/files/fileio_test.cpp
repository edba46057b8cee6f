// Whole-file writes: any name the folder takes can be written, the old file is
// replaced only by a complete new one, and no temporary file is left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include "FileTestSupport.h"
#include "files/FileIO.h"

namespace vrx {
namespace {

using test::File_Size_Limit;
using test::Read_All;
using test::TempDir;
using test::Write_All;

std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

struct Name_Case {
    const char* what;
    std::string name;
};

// Names up to the folder's limit (255 bytes here), in ASCII and in UTF-8 whose
// characters straddle every possible cut.
std::vector<Name_Case> Names() {
    return {{"short", "unit.KRM_Std"},
            {"250 bytes", Repeat("c", 240) + ".KRM_Std__"},
            {"255 bytes", Repeat("a", 246) + ".KRM_Std_"},
            {"255 bytes of two-byte characters", "x" + Repeat("\xC3\xA9", 127)},
            {"255 bytes of three-byte characters", Repeat("\xE2\x82\xAC", 85)},
            {"254 bytes of four-byte characters", "ab" + Repeat("\xF0\x9F\x94\xA7", 63)}};
}

TEST(FileIO, AnyNameTheFolderTakesIsWrittenAndReplaced) {
    TempDir dir;
    ASSERT_GE(::pathconf(dir.path.c_str(), _PC_NAME_MAX), 255);
    for (const Name_Case& c : Names()) {
        SCOPED_TRACE(c.what);
        const auto target = dir / c.name;
        std::string error;
        ASSERT_TRUE(Write_File_Atomic(target, "first", error)) << error;
        EXPECT_EQ(Read_All(target), "first");
        ASSERT_TRUE(Write_File_Atomic(target, std::string("second\0\xFF", 8), error)) << error;
        EXPECT_EQ(Read_All(target), std::string("second\0\xFF", 8));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name}) << "no temporary file left";
        std::filesystem::remove(target);
    }
}

TEST(FileIO, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    for (const Name_Case& c : Names()) {
        SCOPED_TRACE(c.what);
        const auto target = dir / c.name;
        Write_All(target, "old content");
        std::string error;
        bool ok = true;
        {
            File_Size_Limit limit(64);
            ok = Write_File_Atomic(target, std::string(4096, 'n'), error);
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        EXPECT_EQ(Read_All(target), "old content");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name}) << "no temporary file left";
        std::filesystem::remove(target);
    }
}

}  // namespace
}  // namespace vrx
