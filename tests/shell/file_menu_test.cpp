// The File menu: configuration files saved and opened, refused files, the
// kind check before anything is written, "Open and Write", Save and Save As.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../files/FileTestSupport.h"
#include "ShellWorld.h"
#include "files/ConfigFile.h"

namespace vrx::testing {
namespace {

using vrx::test::File_Size_Limit;
using vrx::test::Read_All;
using vrx::test::TempDir;
using vrx::test::Write_All;

// Write frames (command 1) a device received, as (address, byte).
std::vector<std::pair<uint32_t, int>> Writes(const devsim::SimDevice& d) {
    // A frame counts as a write only when its first data byte is 1. The 24-bit address is rebuilt
    // from bytes 1 to 3, high byte first, and the value comes from byte 6. For example, bytes 1,
    // 0x00, 0x00, 0x20 with byte 6 = 0x90 give (0x20, 0x90).
    std::vector<std::pair<uint32_t, int>> out;
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 1) out.emplace_back((uint32_t(f.Data[1]) << 16) | (uint32_t(f.Data[2]) << 8) | f.Data[3], f.Data[6]);
    return out;
}

// The bytes of a configuration file of `kind` whose setup bytes (0x20..) start
// at `first`; the other bytes are blank (0xFF: the write lock byte open).
std::string Config_Bytes(uint8_t kind, uint8_t first) {
    // Every parameter byte starts as 0xFF, then setup byte i gets first + i. With first = 1, byte
    // 0x20 holds 1 and byte 0x21 holds 2.
    Images img;
    for (size_t i = 0; i < PARAM_SIZE; ++i) img.Param_Copy[i] = 0xFF;
    for (int i = 0; i < StandInPage::SETUP_SIZE; ++i) img.Param_Copy[size_t(0x20 + i)] = int16_t(first + i);
    return Config_File_Bytes(img, kind);
}

// Takes a snapshot of each cell's value and received flag, parameter cells first and memory cells
// after. The defaulted == then compares two whole images at once, received flags included.
struct Cells {
    std::vector<std::pair<uint8_t, bool>> v;
    explicit Cells(const Images& img) {
        for (const Image_Cell& c : img.Image_Param) v.emplace_back(c.Value, c.Received);
        for (const Image_Cell& c : img.Image_Memoire) v.emplace_back(c.Value, c.Received);
    }
    bool operator==(const Cells&) const = default;
};

TEST(FileMenu, SavedAndOpenedAgainForEveryKindOfFile) {
    // Each kind runs in a fresh world and temporary directory, so one kind's saved file or state
    // cannot reach the next.
    for (int k : {7, 9, 12, 14, 16, 1, 240, 20}) {
        SCOPED_TRACE(k);
        const auto kind = static_cast<uint8_t>(k);
        ShellWorld w;
        TempDir dir;
        Shell& V = w.V();
        V.P.DeviceKind = kind;
        V.FileDeviceKind = kind;
        DevicePage* dp = V.Page(kind);
        auto* page = dynamic_cast<StandInPage*>(dp);
        ASSERT_NE(page, nullptr);
        // Setup byte i is 0x10 + i, so setup byte 1 is 0x11. That is the value the saved file must
        // hold at 0x21 and the page must show again after the open.
        for (int i = 0; i < StandInPage::SETUP_SIZE; ++i) page->Setup[size_t(i)] = 0x10 + i;
        V.P.Img.Image_Param[600].Value = 0x5A;
        V.P.Img.Mem_Copy[0] = 0x01;
        V.P.Img.Mem_Copy[65535] = 0x77;

        const std::string ext = Get_Config_Extension(kind);
        const std::string path = (dir / ("unit." + ext)).string();
        // Queues the name the scripted file dialog will answer with. With nothing queued, the
        // dialog answers Cancel, as the later tests rely on.
        w.files.push(path);
        V.MDIForm1.FileSaveAs.userClick();
        const ui::FileDialogRequest saveReq = w.files.last();
        EXPECT_TRUE(saveReq.save);
        EXPECT_EQ(saveReq.title, "Save Configuration File As");
        EXPECT_EQ(saveReq.filter, "Config File|*." + ext);
        EXPECT_EQ(saveReq.defaultExt, ext);
        EXPECT_EQ(saveReq.fileName, "Default");
        EXPECT_TRUE(saveReq.overwritePrompt);
        const std::string bytes = Read_All(path);
        // The file's size depends on its kind, and byte 13 holds the kind.
        ASSERT_EQ(bytes.size(), Config_File_Size(kind));
        EXPECT_EQ(uint8_t(bytes[13]), kind);
        EXPECT_EQ(uint8_t(bytes[0x21]), 0x11);
        EXPECT_EQ(V.Config_FileName, path);
        EXPECT_EQ(V.LastCfgDir, dir.path.string());
        EXPECT_EQ(w.msg.count(), 0u);

        // Everything shown changes; the file brings it back.
        page->Setup.fill(0);
        // Config_FileName "Default" stands for no file chosen. Resetting it here proves the open
        // sets the name again.
        V.P.Img.Image_Param[600].Value = 0;
        V.P.Img.Image_Memoire[65535].Value = 0;
        V.Config_FileName = "Default";
        w.files.push(path);
        V.MDIForm1.FileOpen.userClick();
        const ui::FileDialogRequest openReq = w.files.last();
        EXPECT_FALSE(openReq.save);
        EXPECT_EQ(openReq.title, "Open Data File");
        EXPECT_EQ(openReq.filter, "Config File|*." + ext + "|Configuration file for old KRM version (.KRC)|*.KRC");
        EXPECT_EQ(openReq.defaultExt, ext);
        EXPECT_EQ(openReq.initDir, dir.path.string());
        EXPECT_TRUE(openReq.fileMustExist);
        EXPECT_EQ(V.P.Img.Image_Param[600].Value, 0x5A);
        EXPECT_EQ(page->Setup[1], 0x11) << "the page shows the file";
        // Only a kind-20 file is expected to bring back the memory image. For every other kind the
        // last memory cell stays at the 0 just set.
        EXPECT_EQ(V.P.Img.Image_Memoire[65535].Value, kind == 20 ? 0x77 : 0);
        EXPECT_EQ(V.FileDeviceKind, kind);
        EXPECT_TRUE(V.CfgFileLoaded);
        EXPECT_EQ(V.Config_FileName, path);
        EXPECT_TRUE(page->Visible);
        EXPECT_NE(std::string(page->Caption).find(path), std::string::npos);
        EXPECT_EQ(w.msg.count(), 0u);
    }
}

TEST(FileMenu, RefusedFilesChangeNothing) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short", Config_Bytes(7, 1).substr(0, 1000)},
        {"long", Config_Bytes(7, 1) + "x"},
        {"unknown kind", Config_Bytes(5, 1)},
        {"no kind", Config_Bytes(0, 1)},
        {"DSX without memory", Config_Bytes(20, 1).substr(0, 1024)},
        {"power box with memory", Config_Bytes(20, 1).replace(13, 1, 1, '\x07')},
    };
    // Each case shows kind 7 with marker values (LastCfgDir "/before", caption "shown"). A refused
    // open must leave every one of these, and every image cell, exactly as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellWorld w;
        TempDir dir;
        Shell& V = w.V();
        V.P.DeviceKind = 7;
        V.FileDeviceKind = 7;
        V.LastCfgDir = "/before";
        StandInPage* page = dynamic_cast<StandInPage*>(V.Page(7));
        page->Caption = "shown";
        const Cells before(V.P.Img);
        const std::string path = (dir / "unit.KRM_Std").string();
        Write_All(path, c.bytes);
        w.files.push(path);
        // FileOpen_Click returns false for a refused file and shows one error box. Its text must
        // start with "Fail to open file <path>\r\n" (rfind at position 0 tests the prefix) and go
        // on with a reason.
        EXPECT_FALSE(V.MDIForm1.FileOpen_Click());
        ASSERT_EQ(w.msg.count(), 1u);
        EXPECT_EQ(w.msg.last().title, "Error");
        EXPECT_EQ(w.msg.last().text.rfind("Fail to open file " + path + "\r\n", 0), 0u) << w.msg.last().text;
        EXPECT_GT(w.msg.last().text.size(), ("Fail to open file " + path + "\r\n").size()) << "the reason is given";
        EXPECT_TRUE(Cells(V.P.Img) == before);
        EXPECT_EQ(V.FileDeviceKind, 7);
        EXPECT_FALSE(V.CfgFileLoaded);
        EXPECT_EQ(V.LastCfgDir, "/before");
        EXPECT_EQ(std::string(page->Caption), "shown");
    }
}

// A cancelled open still resets the file name to "Default". Everything else, image cells included,
// stays untouched.
TEST(FileMenu, CancelledOpenChangesOnlyTheFileName) {
    ShellWorld w;
    Shell& V = w.V();
    V.FileDeviceKind = 7;
    V.Config_FileName = "/cfg/a.KRM_Std";
    const Cells before(V.P.Img);
    V.MDIForm1.FileOpen.userClick();  // the scripted dialog answers Cancel
    EXPECT_EQ(w.files.requests().size(), 1u);
    EXPECT_EQ(V.Config_FileName, "Default");
    EXPECT_TRUE(Cells(V.P.Img) == before);
    EXPECT_FALSE(V.CfgFileLoaded);
    EXPECT_EQ(w.msg.count(), 0u);
}

TEST(FileMenu, OldTextReaderIsChosenByTheExtensionOnly) {
    ShellWorld w;
    TempDir dir;
    Shell& V = w.V();
    // The record file sits in a directory named old.KRC. It is still read as a configuration file,
    // because only the file's own extension selects the text reader.
    std::filesystem::create_directory(dir / "old.KRC");
    const std::string record = (dir / "old.KRC" / "unit.KRM_HP").string();
    Write_All(record, Config_Bytes(9, 1));
    w.files.push(record);
    EXPECT_TRUE(V.MDIForm1.FileOpen_Click());
    EXPECT_EQ(V.FileDeviceKind, 9) << "read as a configuration file";

    const std::string text = (dir / "unit.KRC").string();
    Write_All(text, "[DNAME]:Bench\r\n");
    w.files.push(text);
    // The upper-case .KRC file is read by the old text reader. It sets kind 7 and the toolbox's
    // device name from the [DNAME] line.
    EXPECT_TRUE(V.MDIForm1.FileOpen_Click());
    EXPECT_EQ(V.FileDeviceKind, 7) << "read as an old power-box text file";
    EXPECT_EQ(std::string(w.tb().DeviceName.Text), "Bench");
    EXPECT_EQ(w.msg.count(), 0u);

    // An extension in lower case is a configuration record file: this text is refused as one.
    const std::string lower = (dir / "other.krc").string();
    Write_All(lower, "[DNAME]:Other\r\n");
    w.files.push(lower);
    // The return value is not checked. What is checked is that the device name still reads "Bench"
    // and that exactly one error box appeared.
    V.MDIForm1.FileOpen_Click();
    EXPECT_EQ(std::string(w.tb().DeviceName.Text), "Bench");
    EXPECT_EQ(w.msg.count(), 1u) << "the file's error box";
}

// A power box on the bus, identified and read.
struct Bench {
    ShellWorld w;
    TempDir dir;
    devsim::SimDevice& dev;
    // Puts a kind-7 device on the bus with setup bytes 0x40 + i. It then opens the bus, announces
    // the device and runs 3 s so it gets identified and read. Clearing its requests afterwards
    // means Writes() sees only what a test causes.
    explicit Bench(uint8_t kind = 7) : dev(w.sim.add(kind, 5)) {
        for (int i = 0; i < 32; ++i) dev.setParam(0x20 + i, uint8_t(0x40 + i));
        w.openBus();
        w.announce(dev);
        w.run(3000);
        dev.clearRequests();
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        Write_All(path, bytes);
        return path;
    }
};

// The open loads a kind-9 file while a kind-7 device is on the bus.
TEST(FileMenu, AConfigurationOfAnotherKindIsNeverWritten) {
    Bench b;
    Shell& V = b.w.V();
    ASSERT_TRUE(V.P.Device_Identified());
    // The file's kind becomes FileDeviceKind, but the identified device keeps kind 7, both in
    // DeviceKind and in parameter cell 13.
    b.w.files.push(b.file("hp.KRM_HP", Config_Bytes(9, 0x90)));
    V.MDIForm1.FileOpen.userClick();
    ASSERT_EQ(V.FileDeviceKind, 9);
    b.w.run(1000);
    EXPECT_EQ(V.P.DeviceKind, 7) << "the device's kind is not taken from the file";
    EXPECT_EQ(V.P.Img.Image_Param[13].Value, 7);

    ASSERT_TRUE(b.w.tb().WriteAll_.Enabled);
    // Write All refuses with a "Write Error" box that names both kinds. No frame reaches the
    // device.
    b.w.tb().WriteAll_.userClick();
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().title, "Write Error");
    EXPECT_NE(b.w.msg.last().text.find("KRM HP (type 9)"), std::string::npos);
    EXPECT_NE(b.w.msg.last().text.find("KRM (type 7)"), std::string::npos);

    // "Open and Write" of the same file refuses as well.
    b.w.files.push(b.file("hp2.KRM_HP", Config_Bytes(9, 0x90)));
    // Open and Write opens the file, which adds a second error box, and leaves Write_After_Open
    // false. After 2 s the device has received no write and still holds 0x40 at 0x20.
    V.MDIForm1.FileOpenWrite.userClick();
    EXPECT_EQ(b.w.msg.count(), 2u);
    EXPECT_FALSE(V.P.Img.Write_After_Open);
    b.w.run(2000);
    EXPECT_TRUE(Writes(b.dev).empty());
    EXPECT_EQ(b.dev.param(0x20), 0x40);
}

TEST(FileMenu, OpenAndWriteWritesOnlyAFileThatWasOpened) {
    {
        Bench b;
        b.w.files.push(b.file("unit.KRM_Std", Config_Bytes(7, 0x90)));
        b.w.V().MDIForm1.FileOpenWrite.userClick();
        b.w.run(2000);
        // Config_Bytes(7, 0x90) puts 0x90 + i at 0x20 + i. Finding 0x90 + 31 at 0x3F shows all 32
        // setup bytes were written.
        EXPECT_EQ(b.dev.param(0x20), 0x90);
        EXPECT_EQ(b.dev.param(0x3F), 0x90 + 31);
        EXPECT_EQ(b.w.msg.count(), 0u);
    }
    struct Case {
        const char* what;
        bool cancel;
    } cases[] = {{"cancelled", true}, {"refused file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        // The cancelled case queues no name, so the dialog cancels. The refused case queues a file
        // cut to 512 bytes, which the open rejects. Either way nothing may be written.
        if (!c.cancel) b.w.files.push(b.file("short.KRM_Std", Config_Bytes(7, 0x90).substr(0, 512)));
        b.w.V().MDIForm1.FileOpenWrite.userClick();
        EXPECT_FALSE(b.w.V().P.Img.Write_After_Open);
        b.w.run(2000);
        EXPECT_TRUE(Writes(b.dev).empty());
        EXPECT_EQ(b.dev.param(0x20), 0x40);
    }
}

TEST(FileMenu, SaveWritesOverTheFileShownOrAsksForOne) {
    ShellWorld w;
    TempDir dir;
    Shell& V = w.V();
    V.P.DeviceKind = 7;
    V.FileDeviceKind = 7;
    auto* page = dynamic_cast<StandInPage*>(V.Page(7));

    // No file yet ("Default"): Save asks for a name.
    V.Config_FileName = "Default";
    const std::string path = (dir / "unit.KRM_Std").string();
    w.files.push(path);
    // While the name is "Default", Save behaves as Save As and asks for a name with the same
    // dialog title.
    V.MDIForm1.FileSave.userClick();
    ASSERT_EQ(w.files.requests().size(), 1u);
    EXPECT_EQ(w.files.last().title, "Save Configuration File As");
    EXPECT_EQ(V.Config_FileName, path);

    // Over the file shown: no dialog, the new values replace the old.
    page->Setup[0] = 0x33;
    // Once a name is set, Save writes straight over that file. The dialog count stays at 1, the
    // new byte 0x33 appears at 0x20, and the directory holds only the one file.
    V.MDIForm1.FileSave.userClick();
    EXPECT_EQ(w.files.requests().size(), 1u);
    EXPECT_EQ(uint8_t(Read_All(path)[0x20]), 0x33);
    EXPECT_EQ(std::string(page->Caption), "KRM/LuxDim Dash (" + path + ")");
    EXPECT_EQ(dir.entries().size(), 1u) << "no temporary file left";

    // A cancelled Save As changes nothing.
    V.MDIForm1.FileSaveAs.userClick();
    EXPECT_EQ(w.files.requests().size(), 2u);
    EXPECT_EQ(V.Config_FileName, path);
    EXPECT_EQ(w.msg.count(), 0u);
}

TEST(FileMenu, FailedSaveIsReportedAndChangesNothingShown) {
    ShellWorld w;
    TempDir dir;
    Shell& V = w.V();

    // No kind known: nothing to save.
    V.MDIForm1.FileSaveAs.userClick();
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().text, "Type of device is not defined. Configuration can't be saved");
    EXPECT_EQ(w.msg.last().title, "Save Error");
    EXPECT_TRUE(w.files.requests().empty());

    V.P.DeviceKind = 7;
    V.FileDeviceKind = 7;
    auto* page = dynamic_cast<StandInPage*>(V.Page(7));
    page->Caption = "KRM/LuxDim Dash (/cfg/a.KRM_Std)";
    V.Config_FileName = "/cfg/a.KRM_Std";
    V.LastCfgDir = "/cfg";
    // The directory "missing" does not exist, so the save fails. The name, the last directory and
    // the caption keep their earlier values, and no file is created.
    const std::string path = (dir / "missing" / "unit.KRM_Std").string();
    w.files.push(path);
    V.MDIForm1.FileSaveAs.userClick();
    ASSERT_EQ(w.msg.count(), 2u);
    EXPECT_EQ(w.msg.last().title, "Save Error");
    EXPECT_EQ(w.msg.last().text.rfind("Fail to save file " + path + "\r\n", 0), 0u);
    EXPECT_EQ(V.Config_FileName, "/cfg/a.KRM_Std");
    EXPECT_EQ(V.LastCfgDir, "/cfg");
    EXPECT_EQ(std::string(page->Caption), "KRM/LuxDim Dash (/cfg/a.KRM_Std)");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A name as long as the file system allows (250 bytes with its extension) is
// saved in full and saved over again; a write that fails keeps the old file.
TEST(FileMenu, SaveAsWithALongFileName) {
    ShellWorld w;
    TempDir dir;
    Shell& V = w.V();
    V.P.DeviceKind = 7;
    V.FileDeviceKind = 7;
    auto* page = dynamic_cast<StandInPage*>(V.Page(7));
    ASSERT_NE(page, nullptr);
    // Setup byte i is 0x20 + i, so the file is expected to hold 0x20 at offset 0x20 and 0x21 at
    // offset 0x21.
    for (int i = 0; i < StandInPage::SETUP_SIZE; ++i) page->Setup[size_t(i)] = 0x20 + i;

    const std::string ext = "." + Get_Config_Extension(7);
    // The 'L's fill whatever the extension with its dot leaves of 250 bytes. An 8-character
    // extension, for example, leaves 242 'L's.
    const std::string name = std::string(250 - ext.size(), 'L') + ext;
    ASSERT_EQ(name.size(), 250u);
    const std::string path = (dir / name).string();
    w.files.push(path);
    V.MDIForm1.FileSaveAs.userClick();
    EXPECT_EQ(w.msg.count(), 0u) << (w.msg.count() ? w.msg.last().text : "");
    const std::string first = Read_All(path);
    ASSERT_EQ(first.size(), Config_File_Size(7));
    EXPECT_EQ(uint8_t(first[13]), 7);
    EXPECT_EQ(uint8_t(first[0x20]), 0x20);
    EXPECT_EQ(uint8_t(first[0x21]), 0x21);
    EXPECT_EQ(V.Config_FileName, path);

    // Saved over with new values.
    page->Setup[0] = 0x5C;
    w.files.push(path);
    V.MDIForm1.FileSaveAs.userClick();
    EXPECT_EQ(w.msg.count(), 0u) << (w.msg.count() ? w.msg.last().text : "");
    const std::string second = Read_All(path);
    ASSERT_EQ(second.size(), Config_File_Size(7));
    EXPECT_EQ(uint8_t(second[0x20]), 0x5C);
    // Exactly one entry, named name, must remain. Saving over the file may leave no second file
    // behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name}) << "no temporary file left";

    // The disk takes no more than part of the file: the save is reported and the
    // file keeps what it held.
    page->Setup[0] = 0x77;
    w.files.push(path);
    {
        // The limit applies only inside this block. While it holds, a write may store at most half
        // of Config_File_Size(7), so the save fails partway.
        File_Size_Limit limit(Config_File_Size(7) / 2);
        V.MDIForm1.FileSaveAs.userClick();
    }
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().title, "Save Error");
    EXPECT_EQ(w.msg.last().text.rfind("Fail to save file " + path + "\r\n", 0), 0u) << w.msg.last().text;
    // After the failed save, the file still holds the bytes of the second save, byte for byte.
    EXPECT_EQ(Read_All(path), second);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name}) << "no temporary file left";
}

}  // namespace
}  // namespace vrx::testing
