// The history of a simulated unit through the page: the dump, the grid built
// once the data is in, the erase and the CSV export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BatteryWorld.h"

namespace vrx::testing {
namespace {

TEST(BatteryHistoryPage, DumpReadsTheRangeAndBuildsTheGridOnceTheDataArrived) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    b.dev.clearRequests();
    // Stale cells of an earlier read must not make the grid.
    for (int a = 0x5800; a < 0x5818; ++a) b.w.P().Img.Image_Memoire[size_t(a)] = {0x11, true, false, false};
    // The click starts the dump and greys the button until the grid is built. Stock_Unit set the
    // pointer cells 0x60..0x61 to 0x58,0x18, so the history runs from 0x5800 to 0x5818: three
    // 8-byte slots.
    p.CommandBMS_ReadStat_.userClick();
    EXPECT_FALSE(p.CommandBMS_ReadStat_.Enabled);
    // Running the dump timer once, before any bus time, checks the state between queuing and the
    // answers. Dump_Active is already off, but the page's history timer still waits. The grid
    // stays empty even though the image cells of the range were filled beforehand.
    b.w.P().TimerVRX_ReadDump_Timer();  // 0x5818: the one 64-byte read is queued, its answers not in yet
    EXPECT_FALSE(b.w.P().Dump_Active);
    EXPECT_TRUE(p.Timer_History.Enabled);
    EXPECT_EQ(p.MSFlexGridBMS_History.TextMatrix(1, 0), "");
    // Once the bus has run, exactly one read at 0x005800 (command 0) has reached the unit and the
    // history timer has stopped.
    b.w.run(1000);
    EXPECT_EQ(b.requests(0, 0x005800), 1u);
    EXPECT_EQ(b.memory_reads(), 1u);
    EXPECT_FALSE(p.Timer_History.Enabled);
    // Row 1 is the first slot and row 2 the third: the middle slot starts with 0xFF, so it is
    // skipped and the rows are numbered consecutively.
    const std::vector<std::string> row1{" 1", " 80", " 32", " 30", " 35", "30.0", " 5", " 320", "10.50"};
    const std::vector<std::string> row2{" 2", " 10", " 9", " 8", " 7", "0.0", " 1", " 1", ""};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(p.MSFlexGridBMS_History.TextMatrix(1, c), row1[size_t(c)]) << c;
        EXPECT_EQ(p.MSFlexGridBMS_History.TextMatrix(2, c), row2[size_t(c)]) << c;
    }
    // Three slots with one empty give two rows and no third.
    EXPECT_EQ(p.MSFlexGridBMS_History.TextMatrix(3, 0), "");
    EXPECT_EQ(p.ProgressBarBMS_ReadDump_.Value, 100);
    EXPECT_TRUE(p.CommandBMS_ReadStat_.Enabled);

    // A shorter history afterwards leaves no rows of the longer one.
    b.dev.setMem(0x5800, 0xFF);
    // With 0xFF now at 0x5800, only the third slot holds a record. It becomes row 1, row 2 must be
    // blanked, and History() keeps only the rows of this latest build.
    p.CommandBMS_ReadStat_.userClick();
    b.w.run(1000);
    EXPECT_EQ(p.MSFlexGridBMS_History.TextMatrix(1, 1), " 10");
    EXPECT_EQ(p.MSFlexGridBMS_History.TextMatrix(2, 0), "");
    EXPECT_EQ(p.History().size(), 1u);
}

TEST(BatteryHistoryPage, NoDumpWithoutTheUnitsPointerOrWithoutAUnit) {
    {
        ShellWorld w("/ZEVADA");
        Register_Battery_Page(w.V());
        auto& dev = w.sim.add(12, 5);
        // Answers whose address has 0xF0 in byte 1 and a low byte from 0x60 to 0x7F are dropped,
        // so the page never learns the pointer at 0x60.
        dev.dropAnswersIf([](const TrameCAN& a) { return a.Data[1] == 0xF0 && a.Data[3] >= 0x60 && a.Data[3] < 0x80; });
        w.openBus();
        w.announce(dev);
        w.run(4000);
        auto& p = *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS));
        dev.clearRequests();
        // Clearing the messages here makes the one counted below the dump's refusal, whose text
        // names the pointer.
        w.msg.clear();
        p.CommandBMS_ReadStat_.userClick();
        w.run(500);
        EXPECT_EQ(BatteryWorld::Memory_Reads(dev), 0u);
        EXPECT_FALSE(w.P().Dump_Active);
        ASSERT_EQ(w.msg.count(), 1u);
        EXPECT_NE(w.msg.last().text.find("pointer"), std::string::npos);
    }
    {
        // No unit is announced at all: the click still gives exactly one message and starts no
        // dump.
        ShellWorld w("/ZEVADA");
        Register_Battery_Page(w.V());
        auto& p = *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS));
        p.CommandBMS_ReadStat_.raiseClick();
        EXPECT_FALSE(w.P().Dump_Active);
        EXPECT_EQ(w.msg.count(), 1u);
    }
}

TEST(BatteryHistoryPage, RazAsksFirstThenErasesAndResetsThePointer) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    b.dev.clearRequests();
    // The first answer queued is No. The Yes/No question appears, but no command-3 erase, no write
    // at 0xF00060 and no change to memory at 0x5800 follow.
    b.w.msg.push(ui::vbNo);
    p.CommandBMS_RAZhistory.userClick();
    b.w.run(500);
    EXPECT_EQ(b.w.msg.last().style & 0xF, ui::vbYesNo);
    EXPECT_EQ(b.dev.countRequests(3), 0u);
    EXPECT_EQ(b.requests(1, 0xF00060), 0u);
    EXPECT_EQ(b.dev.mem(0x5800), 0x50);

    // With Yes, a single erase request goes out: command 3 at 0x005800 with byte 5 = 160. That is
    // the number of 64-byte blocks from 0x5800 to 0x8000, 10240 bytes. The pointer cells then read
    // back 0x58,0x00, an end equal to the start.
    b.w.msg.push(ui::vbYes);
    p.CommandBMS_RAZhistory.userClick();
    b.w.run(500);
    ASSERT_EQ(b.dev.countRequests(3), 1u);
    TrameCAN erase;
    for (const TrameCAN& f : b.dev.requests())
        if (f.Data[0] == 3) erase = f;
    EXPECT_EQ(erase.Data[0], 3);
    EXPECT_EQ(erase.Data[1], 0x00);
    EXPECT_EQ(erase.Data[2], 0x58);
    EXPECT_EQ(erase.Data[3], 0x00);
    EXPECT_EQ(erase.Data[5], 160);
    EXPECT_EQ(b.dev.mem(0x5800), 0xFF);
    EXPECT_EQ(b.dev.param(0x60), 0x58);
    EXPECT_EQ(b.dev.param(0x61), 0x00);
}

TEST(BatteryHistoryPage, RazWithoutAUnitSaysSoAndAsksNothing) {
    ShellWorld w("/ZEVADA");
    Register_Battery_Page(w.V());
    auto& p = *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS));
    // Without an identified unit, the click gives one plain message, not a Yes/No question.
    p.CommandBMS_RAZhistory.raiseClick();
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_NE(w.msg.last().style & 0xF, ui::vbYesNo);
    EXPECT_NE(w.msg.last().text.find("identified"), std::string::npos) << w.msg.last().text;
}

// mkdtemp replaces the XXXXXX in the array with a unique name and creates the folder. The
// destructor first gives the owner all permissions so remove_all can descend into it. Both calls
// take an error_code, so the destructor never throws.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/vrx_bms_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
};

TEST(BatteryHistoryPage, ExportWritesTheRebuiltRowsAndReportsAFailedWrite) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    // A dump first, so the grid has the two rows that are exported.
    p.CommandBMS_ReadStat_.userClick();
    b.w.run(1000);
    TempDir dir;

    // The dialog answer "trip" has no extension, yet the file read back below is trip.CSV. A
    // double-click on a grid cell opens the save dialog.
    b.w.files.push((dir.path / "trip").string());
    p.MSFlexGridBMS_History.userDblClickCell(1, 1);
    const ui::FileDialogRequest& q = b.w.files.last();
    EXPECT_EQ(q.title, "Save BMS Historical File As");
    EXPECT_EQ(q.filter, "CSV File|*.CSV");
    EXPECT_EQ(q.defaultExt, "CSV");
    EXPECT_TRUE(q.overwritePrompt);
    // Only the length of the proposed timestamp name is checked, since its digits follow the
    // clock.
    EXPECT_EQ(q.fileName.size(), std::string("2026_12_03_04_05_06.CSV").size());
    EXPECT_EQ(q.initDir, b.w.V().LastCfgDir);  // nothing saved yet: the configurations' folder
    std::ifstream in(dir.path / "trip.CSV", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The first header field is empty, above the row numbers. Each line ends in CR LF, and an
    // empty Wh/km leaves a trailing separator.
    EXPECT_EQ(text.str(),
              ";SOCi;SOCf;Tcell;Tsw;Trip;WhR;WhC;Wh/km\r\n"
              " 1; 80; 32; 30; 35;30.0; 5; 320;10.50\r\n"
              " 2; 10; 9; 8; 7;0.0; 1; 1;\r\n");

    // The chosen name is a folder: the file cannot take its place. Reported with
    // the path, and no temporary file is left beside it.
    const std::filesystem::path folder = dir.path / "taken.CSV";
    // A folder already holds the chosen name, so the export cannot create a file there.
    std::filesystem::create_directory(folder);
    b.w.msg.clear();
    b.w.files.push(folder.string());
    p.MSFlexGridBMS_History.userDblClickCell(1, 1);
    EXPECT_EQ(b.w.files.last().initDir, dir.path.string());  // the dialog opens where the last file went
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().title, "Error");
    // An rfind from position 0 that returns 0 means the message starts with this text, so the path
    // is followed by CR LF.
    EXPECT_EQ(b.w.msg.last().text.rfind("Fail to open file " + folder.string() + "\r\n", 0), 0u);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the two names exist afterwards, so no temporary file was left beside the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"taken.CSV", "trip.CSV"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // A folder that cannot be written, for root too: its "folder" is a regular
    // file. Reported with the path; the file is left as it was.
    {
        // A regular file stands where a folder is expected, so the path under it cannot be created
        // whatever the user's rights.
        const std::filesystem::path plain = dir.path / "plain.txt";
        std::ofstream(plain) << "kept";
        const std::filesystem::path under = plain / "h.CSV";
        b.w.msg.clear();
        b.w.files.push(under.string());
        p.MSFlexGridBMS_History.userDblClickCell(1, 1);
        ASSERT_EQ(b.w.msg.count(), 1u);
        EXPECT_EQ(b.w.msg.last().title, "Error");
        EXPECT_EQ(b.w.msg.last().text.rfind("Fail to open file " + under.string() + "\r\n", 0), 0u);
        EXPECT_TRUE(std::filesystem::is_regular_file(plain));
        std::stringstream kept;
        kept << std::ifstream(plain).rdbuf();
        EXPECT_EQ(kept.str(), "kept");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"plain.txt", "taken.CSV", "trip.CSV"}));
    }
    // A missing folder fails the same way, as root too.
    b.w.msg.clear();
    const std::filesystem::path missing = dir.path / "no" / "such" / "h.CSV";
    b.w.files.push(missing.string());
    p.MSFlexGridBMS_History.userDblClickCell(1, 1);
    EXPECT_EQ(b.w.files.last().initDir, dir.path.string());  // the dialog opens where the last file went
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_NE(b.w.msg.last().text.find(missing.string()), std::string::npos);
    // The export creates no missing folders.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

    // Cancel: nothing.
    b.w.msg.clear();
    // An empty answer is a cancelled dialog: no file and no message.
    b.w.files.push(std::nullopt);
    p.MSFlexGridBMS_History.userDblClickCell(1, 1);
    EXPECT_EQ(b.w.msg.count(), 0u);
}

TEST(BatteryHistoryPage, SelectingAnotherDeviceEndsTheDump) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    // Pointer 0x8000 is a full history of 160 reads, so the dump is still running 200 ms after the
    // click. The toolbox's read-all lets the page see the changed pointer before the dump starts.
    b.dev.setParam(0x60, 0x80);  // a full history: 160 reads
    b.dev.setParam(0x61, 0x00);
    b.w.tb().ReadAll_.userClick();
    b.w.run(3000);
    // A second unit, of kind 7, is announced so it can be selected during the dump.
    devsim::SimDevice& box = b.w.sim.add(7, 3);
    b.w.announce(box);
    b.w.run(1000);
    p.CommandBMS_ReadStat_.userClick();
    b.w.run(200);
    ASSERT_TRUE(b.w.P().Dump_Active);
    // Selecting the other unit ends the dump. No history read goes to the new unit, and the button
    // comes back.
    ASSERT_TRUE(b.w.click(box));
    b.w.run(3000);
    EXPECT_FALSE(b.w.P().Dump_Active);
    EXPECT_EQ(BatteryWorld::Memory_Reads(box), 0u);
    EXPECT_TRUE(p.CommandBMS_ReadStat_.Enabled);
}

}  // namespace
}  // namespace vrx::testing
