// Settings file: exact text written, reading rules, folder extraction, and the
// replace-by-rename write.
#include <sys/stat.h>

#include <climits>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileTestSupport.h"
#include "files/Settings.h"

namespace vrx {
namespace {

using test::TempDir;

// Every field differs from its default, so a lost or swapped field shows in a round trip.
Settings Known_State() {
    Settings s;
    s.Baudrate = 2;
    s.Combo_TypeCable = 1;
    s.LastCfgDir = "/home/tech/cfg files";
    s.LastFwDir = "/home/tech/fw";
    s.LastDbcDir = "";
    s.App_Caption = "VRX Doraviz [Master Mode] ";  // the caption written is always the base text
    s.AutoSend = true;
    s.Show_Mode = 3;
    s.Display_MsgID = {419385600, -1, 0, 256};
    s.Display_Name = {"Lambda 1", "Bank, right", "", "Caf\xE9"};  // Windows-1252 byte kept
    s.Driver_Text = "J. Doe";
    s.Machine_Text = "Bench 2";
    s.Circuit_Text = "Magny-Cours";
    s.DBC_Text = "VRX, v2";
    s.DataIn_Text = "in";
    s.DataOut_Text = "out";
    s.DataComment_Text = "first run; dry";
    return s;
}

// Settings is copied in, so tests can preset fields and see which ones the reader changes.
Settings Read_Text(const std::string& text, Settings s = {}, bool tallwood = false) {
    std::istringstream in(text);
    Read_Ini_File(in, s, tallwood);
    return s;
}

// The driver, machine and circuit keys carry the colon inside the brackets; empty values still
// write their key.
TEST(SettingsWrite, WritesTheTwentyThreeLinesInOrderWithCrLf) {
    EXPECT_EQ(Ini_Text(Known_State()),
              "[BRATE]:2\r\n"
              "[TCABLE]:1\r\n"
              "[CFGPATH]:/home/tech/cfg files\r\n"
              "[FWPATH]:/home/tech/fw\r\n"
              "[DBCPATH]:\r\n"
              "[CAPTION]:VRX Doraviz\r\n"
              "[AutoSend]:YES\r\n"
              "[ShowMode]:3\r\n"
              "[IDrich1]:419385600\r\n"
              "[IDrich2]:-1\r\n"
              "[IDrich3]:0\r\n"
              "[IDrich4]:256\r\n"
              "[NomRich1]:Lambda 1\r\n"
              "[NomRich2]:Bank, right\r\n"
              "[NomRich3]:\r\n"
              "[NomRich4]:Caf\xE9\r\n"
              "[DRIVER:]J. Doe\r\n"
              "[MACHINE:]Bench 2\r\n"
              "[CIRCUIT:]Magny-Cours\r\n"
              "[DBC]:VRX, v2\r\n"
              "[DATAin]:in\r\n"
              "[DATAout]:out\r\n"
              "[DATAcomment]:first run; dry\r\n");
    Settings off = Known_State();
    off.AutoSend = false;
    EXPECT_THAT(Ini_Text(off), testing::HasSubstr("\r\n[AutoSend]:NO\r\n"));
}

// The read-back differs from what was written only in the caption, cut to its base text, and in
// AutoSend.
TEST(SettingsWrite, FileRoundTripKeepsEveryValue) {
    TempDir dir;
    const auto path = dir / std::string(INI_FILE_NAME);
    const Settings written = Known_State();
    ASSERT_TRUE(Write_Ini_File(path, written));
    EXPECT_EQ(test::Read_All(path), Ini_Text(written));

    Settings back;
    ASSERT_TRUE(Read_Ini_File(path, back, false));
    Settings expected = written;
    expected.App_Caption = "VRX Doraviz";
    expected.AutoSend = false;  // the toolbox turns it on after reading
    EXPECT_EQ(back, expected);
    // Only the settings file is left, so no temporary file stays behind.
    EXPECT_THAT(dir.entries(), testing::ElementsAre(std::string(INI_FILE_NAME)));
}

// After replacing, the file keeps the 0640 mode it had before.
TEST(SettingsWrite, ReplacingKeepsPermissionsAndAFailedWriteLeavesTheTargetAlone) {
    TempDir dir;
    const auto path = dir / "VRX_monitor.ini";
    test::Write_All(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(Write_Ini_File(path, Known_State()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A folder standing where the file should go cannot be replaced.
    const auto blocked = dir / "blocked.ini";
    std::filesystem::create_directory(blocked);
    test::Write_All(blocked / "inside", "kept");
    std::string error;
    // With a folder at the target name, the write fails, reports an error and leaves the folder
    // and its contents untouched.
    EXPECT_FALSE(Write_Ini_File(blocked, Known_State(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::Read_All(blocked / "inside"), "kept");
    EXPECT_THAT(dir.entries(), testing::UnorderedElementsAre("VRX_monitor.ini", "blocked.ini"));

    EXPECT_FALSE(Write_Ini_File(dir / "no such folder" / "VRX_monitor.ini", Known_State(), &error));
}

// Reading resets caption, AutoSend and Show_Mode first; any other field changes only when its key
// appears.
TEST(SettingsRead, OnlyTheKeysFoundChangeAndTheLastLineWins) {
    Settings before = Known_State();
    const Settings s = Read_Text("[TCABLE]:2\r\n", before);
    Settings expected = before;
    expected.Combo_TypeCable = 2;
    expected.App_Caption = "VRX Doraviz";  // reset before the first line
    expected.AutoSend = false;
    expected.Show_Mode = 0;
    EXPECT_EQ(s, expected);

    // A comment line and a lower-case key are ignored, the later [CFGPATH] wins, an empty value
    // sets an empty name, and "  42 kbit" reads as 42.
    const Settings r = Read_Text(
        "; written by hand\n"
        "[CFGPATH]:/first\n"
        "[cfgpath]:/lower case is another key\n"
        "[CFGPATH]:/second, with comma\n"
        "[CAPTION]:My bench\r\n"
        "[NomRich1]:\r\n"
        "[IDrich3]:  42 kbit\r\n"
        "[DATAcomment]:a;b;c",
        before);
    EXPECT_EQ(r.LastCfgDir, "/second, with comma");
    EXPECT_EQ(r.App_Caption, "My bench");
    EXPECT_EQ(r.Display_Name[0], "");
    EXPECT_EQ(r.Display_MsgID[2], 42);
    EXPECT_EQ(r.DataComment_Text, "a;b;c");
    EXPECT_EQ(r.LastFwDir, before.LastFwDir);
}

TEST(SettingsRead, AutoSendIsAlwaysReadAsOff) {
    Settings s;
    s.AutoSend = true;
    EXPECT_FALSE(Read_Text("[AutoSend]:YES\r\n", s).AutoSend);
    EXPECT_FALSE(Read_Text("", s).AutoSend);
}

// Show_Mode takes only 0 to 255 and IDrich a 32-bit signed value; out of range keeps the value
// before, while text with no number sets the ID to 0.
TEST(SettingsRead, NumbersOutsideTheirRangeAreIgnored) {
    struct Case {
        const char* line;
        int showMode;
        int32_t id1;
    };
    // Before reading: Show_Mode 9 (reset to 0 by the reader), Display_MsgID[0] 77.
    const Case cases[] = {
        {"[ShowMode]:7", 7, 77},
        {"[ShowMode]:255", 255, 77},
        {"[ShowMode]:256", 0, 77},
        {"[ShowMode]:-1", 0, 77},
        {"[ShowMode]:abc", 0, 77},
        {"[IDrich1]:2147483647", 0, INT32_MAX},
        {"[IDrich1]:-2147483648", 0, INT32_MIN},
        {"[IDrich1]:2147483648", 0, 77},
        {"[IDrich1]:1e30", 0, 77},
        {"[IDrich1]:xyz", 0, 0},
        {"[IDrich1]:", 0, 0},
    };
    for (const Case& c : cases) {
        Settings s;
        s.Show_Mode = 9;
        s.Display_MsgID[0] = 77;
        const Settings r = Read_Text(std::string(c.line) + "\r\n", s);
        EXPECT_EQ(r.Show_Mode, c.showMode) << c.line;
        EXPECT_EQ(r.Display_MsgID[0], c.id1) << c.line;
    }
}

// List_Index_Applies(i, n) holds only for 0 <= i < n, so the raw index is stored but only applied
// inside the list.
TEST(SettingsRead, ListIndicesAreReportedRawAndAppliedOnlyInsideTheList) {
    EXPECT_EQ(Read_Text("[BRATE]:9\r\n").Baudrate, 9);
    EXPECT_FALSE(List_Index_Applies(9, 4));
    EXPECT_TRUE(List_Index_Applies(3, 4));
    EXPECT_FALSE(List_Index_Applies(4, 4));
    EXPECT_FALSE(List_Index_Applies(-1, 4));
    EXPECT_FALSE(List_Index_Applies(0, 0));

    EXPECT_EQ(Read_Text("[TCABLE]:-3\r\n").Combo_TypeCable, -3);
    EXPECT_EQ(Read_Text("[TCABLE]:junk\r\n").Combo_TypeCable, 0);  // no number reads as 0
    EXPECT_FALSE(List_Index_Applies(Read_Text("[TCABLE]:99999999999\r\n").Combo_TypeCable, 4));

    // Tallwood mode: the bit rate read is always entry 1.
    EXPECT_EQ(Read_Text("[BRATE]:3\r\n", {}, true).Baudrate, 1);
    EXPECT_EQ(Read_Text("[BRATE]:3\r\n", {}, false).Baudrate, 3);
    Settings keep;
    keep.Baudrate = 2;
    EXPECT_EQ(Read_Text("[TCABLE]:1\r\n", keep, true).Baudrate, 2);  // no key, no change
}

// A missing file or a folder returns false without even resetting caption, AutoSend or Show_Mode.
TEST(SettingsRead, MissingFileChangesNothing) {
    TempDir dir;
    Settings s = Known_State();
    EXPECT_FALSE(Read_Ini_File(dir / "VRX_monitor.ini", s, false));
    EXPECT_FALSE(Read_Ini_File(dir.path, s, false));  // a folder is no settings file
    EXPECT_EQ(s, Known_State());
}

// Value_After_Key both returns the value and replaces the line with it; a line shorter than the
// key gives an empty value.
TEST(SettingsKeys, KeyTestIsCaseSensitiveAndValueReplacesTheLine) {
    EXPECT_TRUE(Line_Starts_With_Key("[DBC]:x", "[DBC]:"));
    EXPECT_FALSE(Line_Starts_With_Key("[dbc]:x", "[DBC]:"));
    EXPECT_FALSE(Line_Starts_With_Key("[DBC]", "[DBC]:"));
    std::string line = "[DBC]:abc";
    EXPECT_EQ(Value_After_Key(line, "[DBC]:"), "abc");
    EXPECT_EQ(line, "abc");
    line = "[DB";
    EXPECT_EQ(Value_After_Key(line, "[DBC]:"), "");
}

// The folder is the text before the last '/', except that a root file keeps "/"; doubled slashes
// inside are kept, and a name without '/' gives "".
TEST(SettingsKeys, ExtractDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/cfg/unit.KRM_Std", "/data/cfg"},
        {"/unit.KRM_Std", "/"},
        {"/data//cfg//unit.KRM_Std", "/data//cfg"},
        {"/data/cfg/", "/data/cfg"},
        {"/my folder/a.b/unit", "/my folder/a.b"},
        {"unit.KRM_Std", ""},
        {"", ""},
    };
    for (const auto& [path, dir] : cases) EXPECT_EQ(Extract_Directory(path), dir) << path;
}

}  // namespace
}  // namespace vrx
