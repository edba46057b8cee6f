// Intel-HEX firmware files: record checks, a multi-area file loaded into the
// edit copies (and agreeing with srec_cat), files refused whole, the code
// checksum, the open dialog and the downgrade guard.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HexText.h"
#include "protocol/IntelHex.h"
#include "ui/testing/Testing.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;
using testing::Area;
using testing::Bytes;
using testing::HexImage;
using testing::Record;

// Each byte is (i*7 + seed*13 + i/256) mod 256, so the result depends only on n and seed and
// repeats exactly on every call. For example, seed 1 gives 13, 20, 27, … from i = 0. The i>>8 term
// shifts each following 256-byte run by one, so longer runs do not repeat with a period of 256.
Bytes Pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return b;
}

// A real firmware file: boot and code in memory, an area the program does not
// read, the header table, the parameters (identification, version, code range)
// and a start address record.
HexImage Firmware(unsigned seed, uint16_t codeStart = 0x0800, uint16_t codeEnd = 0x1234, bool codeRange = true) {
    // HexImage both emits the record lines and keeps what the loader should end up with in mem,
    // param and header; Expect_Copies compares the loaded copies against those.
    HexImage h;
    h.data(0x0040, Pattern(0x10, seed));
    h.data(0x0050, {0x52, 0x03});  // boot version 5.2.3
    // This fills memory from 0x52 up to the code start, so everything from 0x40 to the code end is
    // contiguous. With the default start 0x0800, that is 0x7AE bytes.
    h.data(0x0052, Pattern(size_t(codeStart - 0x52), seed));
    // When the range is empty or reversed, no code bytes are written. The "start above end" case
    // (0x1234, 0x1000) relies on this.
    if (codeEnd > codeStart) h.data(codeStart, Pattern(size_t(codeEnd - codeStart), seed + 1));
    h.data(0xE000, Pattern(40, seed + 2));  // flash data
    // Upper address 0x0001 selects nothing the loader keeps, so the 64 bytes below land in no
    // copy.
    h.select(0x0001);
    h.data(0x0000, Pattern(64, seed + 3));  // above 64 KB: not read
    h.select(HEX_AREA_HEADER);
    h.data(0, Pattern(21, seed + 4));
    h.select(HEX_AREA_PARAM);
    // Parameters 0 to 7 are the identification read back by Ident_From_File. Parameter 8 is 2 +
    // seed, which the downgrade guard reads as the file's major version; seed 1 gives 3.
    h.data(0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', uint8_t(2 + seed), 7});
    // Parameters 16 to 19 hold the code start and end, high byte first. For example, 0x0800 and
    // 0x1234 become 08 00 12 34. Leaving them out makes the load refused with "Code range
    // missing".
    if (codeRange) h.data(16, {uint8_t(codeStart >> 8), uint8_t(codeStart), uint8_t(codeEnd >> 8), uint8_t(codeEnd)});
    h.data(0x41, {1});
    // Parameters 1008 to 1023 are the last 16 entries of the parameter table.
    h.data(1008, Pattern(16, seed));  // the last parameters
    // The file still loads with this start address record before the end record, although
    // Parse_Hex_Line on its own answers HEX_LINE_NOT_TAKEN for type 5. Put in place of the end
    // record, it gets the file refused.
    h.lines.push_back(Record(5, 0, {0x00, 0x00, 0x08, 0x00}));
    // The end record must come last; a file cut before it is refused with the format error.
    h.lines.push_back(testing::HEX_END);
    return h;
}

// This is the expected code checksum over the half-open range [start, end): 255 minus the byte sum
// mod 256. For example, bytes 1, 2, 3 sum to 6, giving 249.
uint8_t Sum_Checksum(const std::array<uint8_t, MEM_SIZE>& mem, int start, int end) {
    unsigned s = 0;
    for (int a = start; a < end; ++a) s += mem[size_t(a)];
    return uint8_t(255 - s % 256);
}

// Writes a file the way the program does: a temporary file renamed into place.
void Write_File(const fs::path& path, const std::string& text) {
    // The text goes to path + ".tmp" first and is then renamed, so the target never holds a
    // half-written file.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // If the stream failed, ASSERT returns from Write_File, so the rename is skipped and the
        // test is marked failed.
        ASSERT_TRUE(out.good());
    }
    // fs::rename replaces an existing target. DowngradeGuard saves fw.HEX again for every case and
    // depends on this.
    fs::rename(tmp, path);
}

class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the XXXXXX in place, so it needs the mutable buffer of tmpl.
        std::string tmpl = (fs::temp_directory_path() / "vrx_hex_XXXXXX").string();
        // On failure, path stays empty; SetUp asserts on that, and the destructor then removes
        // nothing.
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failing removal from throwing out of the destructor.
        if (!path.empty()) fs::remove_all(path, ec);
    }
    fs::path path;
};

class HexFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh Images and FirmwareFile. The hook lambdas read the fixture's fields
    // at call time, so a test sets master, deviceKind or regulator before the call it checks.
    void SetUp() override {
        img = std::make_unique<Images>();
        FirmwareHooks hooks;
        hooks.MasterMode = [this] { return master; };
        hooks.DeviceKind = [this] { return deviceKind; };
        hooks.Regulator_Variant = [this] { return regulator; };
        // Log lines are collected in order, and tests compare log.back() or the whole vector.
        hooks.Log_On_Top = [this](const std::string& l) { log.push_back(l); };
        hooks.Reset_Upload_Counters = [this] { ++counterResets; };
        // The scripted message box and file dialog answer in place of the user. The tests read
        // lastMessage after each call to see what FirmwareFile left in it.
        fw = std::make_unique<FirmwareFile>(*img, ui::Services{&msg, &dialog, nullptr, nullptr}, lastMessage, hooks);
        ASSERT_FALSE(dir.path.empty());
    }
    // This feeds text straight to Load_Hex_File through a string stream, bypassing the dialog and
    // the file system.
    FirmwareFile::Load_Result Load(const std::string& text) {
        std::istringstream in(text);
        return fw->Load_Hex_File(in);
    }
    // This writes the file under the temporary directory and returns its full path for the
    // scripted dialog to hand back.
    std::string Save(const std::string& name, const std::string& text) {
        const fs::path p = dir.path / name;
        Write_File(p, text);
        return p.string();
    }
    // Parameter 20 is filled by the loader with the checksum of the loaded code range, which the
    // HexImage does not hold. The expected table is patched with Sum_Checksum before comparing.
    void Expect_Copies(const HexImage& h) {
        EXPECT_TRUE(img->Mem_Copy == h.mem) << "Mem_Copy";
        auto params = h.param;
        params[20] = int16_t(Sum_Checksum(h.mem, fw->FW_CodeStart, fw->FW_CodeEnd));
        EXPECT_TRUE(img->Param_Copy == params) << "Param_Copy";
        EXPECT_TRUE(img->Header_Table == h.header) << "Header_Table";
    }

    TempDir dir;
    std::unique_ptr<Images> img;
    ui::ScriptedMsgBox msg;
    ui::ScriptedFileDialog dialog;
    // It starts non-empty so the tests can tell that a successful load clears it and that a cancel
    // leaves it alone.
    std::string lastMessage = "previous";
    bool master = false;
    uint8_t deviceKind = 0;
    bool regulator = false;
    std::vector<std::string> log;
    int counterResets = 0;
    std::unique_ptr<FirmwareFile> fw;
};

// ---- One record ----

using HexLine = HexFileTest;

TEST_F(HexLine, GoodAndBadLines) {
    const std::string data3 = Record(0, 0x0100, {1, 2, 3});
    std::string lower = Record(0, 0x0200, {0xAB, 0xCD});
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    std::string badDigit = data3;
    // Index 10 is the second digit of the first data byte, after ":", the count, the address and
    // the type. The line keeps its length but is no longer hexadecimal.
    badDigit[10] = 'G';
    std::string badSum = data3;
    // Changing the last digit of the checksum breaks only the checksum.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string line;
        int16_t result;
        bool stores = false;
    } cases[] = {
        {"data", data3, HEX_LINE_TAKEN, true},
        {"lower-case digits", lower, HEX_LINE_TAKEN, true},
        {"CR LF ending", data3 + "\r\n", HEX_LINE_TAKEN, true},
        {"16 bytes", Record(0, 0x0300, Bytes(16, 0x11)), HEX_LINE_TAKEN, true},
        {"last 16 bytes of memory", Record(0, 0xFFF0, Bytes(16, 0x11)), HEX_LINE_TAKEN, true},
        {"empty data record", Record(0, 0x0000, {}), HEX_LINE_TAKEN},
        {"extended address", Area(0x0000), HEX_LINE_TAKEN},
        {"end", testing::HEX_END, HEX_LINE_END},
        {"17 bytes", Record(0, 0x0400, Bytes(17, 0x22)), HEX_LINE_NOT_TAKEN},
        {"no colon", data3.substr(1), HEX_LINE_NOT_TAKEN},
        {"blank before colon", " " + data3, HEX_LINE_NOT_TAKEN},
        {"not hexadecimal", badDigit, HEX_LINE_NOT_TAKEN},
        {"checksum wrong", badSum, HEX_LINE_NOT_TAKEN},
        {"checksum missing", data3.substr(0, data3.size() - 2), HEX_LINE_NOT_TAKEN},
        {"odd length", data3 + "0", HEX_LINE_NOT_TAKEN},
        {"count above data", Record(0, 0x0100, {1, 2, 3}, 4), HEX_LINE_NOT_TAKEN},
        {"count below data", Record(0, 0x0100, {1, 2, 3}, 2), HEX_LINE_NOT_TAKEN},
        {"too short", ":00000001", HEX_LINE_NOT_TAKEN},
        {"empty", "", HEX_LINE_NOT_TAKEN},
        {"segment address", Record(2, 0, {0x10, 0x00}), HEX_LINE_NOT_TAKEN},
        {"start segment address", Record(3, 0, {0, 0, 0, 0}), HEX_LINE_NOT_TAKEN},
        {"start linear address", Record(5, 0, {0, 0, 0, 0}), HEX_LINE_NOT_TAKEN},
        {"extended address of one byte", Record(4, 0, {0xF0}), HEX_LINE_NOT_TAKEN},
        {"past the memory", Record(0, 0xFFF8, Bytes(9, 0x33)), HEX_LINE_NOT_TAKEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts in the memory area with a cleared copy, so an extended address record
        // in one case does not redirect the data of the next.
        fw->Current_Area = HEX_AREA_MEMORY;
        fw->Clear_Mem_Copy();
        const int16_t r = fw->Parse_Hex_Line(c.line);
        EXPECT_EQ(r, c.result);
        // A cleared memory copy is all 0xFF, so any other byte means the line stored something.
        const bool stored = std::any_of(img->Mem_Copy.begin(), img->Mem_Copy.end(), [](uint8_t b) { return b != 0xFF; });
        EXPECT_EQ(stored, c.stores) << "a line not taken stores nothing";
        // After each case the area is still memory, whether the line was refused or was an
        // extended address record for 0x0000.
        EXPECT_EQ(fw->Current_Area, HEX_AREA_MEMORY);
    }
    fw->Clear_Mem_Copy();
    EXPECT_EQ(fw->Parse_Hex_Line(data3), HEX_LINE_TAKEN);
    EXPECT_EQ(img->Mem_Copy[0x100], 1);
    EXPECT_EQ(img->Mem_Copy[0x102], 3);
    // Byte 0x103 stays 0xFF, so a three-byte record writes exactly three bytes.
    EXPECT_EQ(img->Mem_Copy[0x103], 0xFF);
}

TEST_F(HexLine, ExtendedAddressSelectsTheArea) {
    // The whole upper address selects: 0x00F0 parameters, 0x0030 header,
    // 0x0000 memory; any other area (0xF000 included) is passed over.
    struct Case {
        uint16_t upper;
        uint16_t address;
        // Points at the copy cell that a one-byte record at address should reach once its area is
        // selected.
        int16_t* cell;
    } cases[] = {
        {0x00F0, 0x03FF, &img->Param_Copy[0x3FF]},
        {0x0030, 0x0014, &img->Header_Table[0x14]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(fw->Parse_Hex_Line(Area(c.upper)), HEX_LINE_TAKEN);
        EXPECT_EQ(fw->Parse_Hex_Line(Record(0, c.address, {0x5A})), HEX_LINE_TAKEN);
        EXPECT_EQ(*c.cell, 0x5A);
        // 0x3FF is the last parameter and 0x14 the last header entry. A second byte would run past
        // the table, so the whole record is not taken.
        EXPECT_EQ(fw->Parse_Hex_Line(Record(0, c.address, {0x5A, 0x5B})), HEX_LINE_NOT_TAKEN) << "past the table";
        EXPECT_EQ(fw->Parse_Hex_Line(Record(0, c.address + 1, {0x5B})), HEX_LINE_NOT_TAKEN) << "past the table";
    }
    // These upper addresses select no kept area. Records after them are still taken, but the
    // checks below show that none of the three copies changed.
    for (uint16_t upper : {0xF000, 0x0001, 0x0100, 0x0010}) {
        SCOPED_TRACE(upper);
        fw->Parse_Hex_Line(Area(upper));
        EXPECT_EQ(fw->Parse_Hex_Line(Record(0, 0x0000, {0x77})), HEX_LINE_TAKEN);
    }
    EXPECT_EQ(img->Mem_Copy[0], 0xFF);
    EXPECT_EQ(img->Param_Copy[0], COPY_UNDEFINED);
    EXPECT_EQ(img->Header_Table[0], COPY_UNDEFINED);
    // Selecting 0x0000 again brings back the memory area, so the same record now stores its byte.
    fw->Parse_Hex_Line(Area(0x0000));
    fw->Parse_Hex_Line(Record(0, 0x0000, {0x77}));
    EXPECT_EQ(img->Mem_Copy[0], 0x77);
}

// ---- Whole files ----

using HexFile = HexFileTest;

TEST_F(HexFile, MultiAreaFileFillsTheCopies) {
    const HexImage h = Firmware(1);
    // These values are left over from before the load. Expect_Copies fails unless the load cleared
    // all three copies first.
    img->Param_Copy[500] = 9;  // left from before: the copies are cleared
    img->Mem_Copy[0x9000] = 9;
    img->Header_Table[3] = 9;
    // CR LF endings, a blank line, and text after the end record.
    EXPECT_EQ(Load(h.text("\r\n") + "\r\n" + "not read\n"), FirmwareFile::Load_Result::Loaded);
    // A successful load empties the previous message.
    EXPECT_EQ(lastMessage, "");
    // The upload counters are reset once for each successful load.
    EXPECT_EQ(counterResets, 1);
    EXPECT_EQ(fw->FW_CodeStart, 0x0800);
    EXPECT_EQ(fw->FW_CodeEnd, 0x1234);
    // The boot length follows the code start here, because 0x0800 is below the 4032 cap.
    EXPECT_EQ(fw->FW_BootLength, 0x0800);
    Expect_Copies(h);
    // 0x0800 to 0x1234 is the code range read from parameters 16 to 19.
    EXPECT_EQ(img->Param_Copy[20], Sum_Checksum(h.mem, 0x0800, 0x1234));
    EXPECT_EQ(img->Mem_Copy[0x50], 0x52);
    // Parameter 8 is 2 + seed from Firmware(1).
    EXPECT_EQ(img->Param_Copy[8], 3);
    EXPECT_EQ(img->Ident_From_File(), "ABCDEFGH");
    // The checksum log line is written only in master mode, and master is false here.
    EXPECT_TRUE(log.empty()) << "nothing logged outside factory mode";
}

TEST_F(HexFile, BootLengthIsAtMost4032) {
    // The boot length is the code start, capped at 4032. 0x0FC0 = 4032 and 0x0FBF = 4031 are kept,
    // while 0x2000 = 8192 is cut to 4032.
    for (auto [start, boot] : {std::pair{0x0FC0, 4032}, std::pair{0x0FBF, 4031}, std::pair{0x2000, 4032}}) {
        SCOPED_TRACE(start);
        // A code end of 0x3000 keeps the range valid for all three starts.
        ASSERT_EQ(Load(Firmware(1, uint16_t(start), 0x3000).text()), FirmwareFile::Load_Result::Loaded);
        EXPECT_EQ(fw->FW_BootLength, boot);
    }
}

TEST_F(HexFile, EveryFileStartsInTheMemoryArea) {
    // The first file ends in the parameter area, so the second file would write its first record
    // into parameters unless each load starts again in memory.
    ASSERT_EQ(Load(Firmware(1).text()), FirmwareFile::Load_Result::Loaded);  // ends in the parameter area
    HexImage second;
    second.data(0x0003, {0xA1, 0xA2});  // before any extended address record
    second.select(HEX_AREA_PARAM);
    // A code range of 0x0000 to 0x0010 makes the second file valid on its own.
    second.data(16, {0x00, 0x00, 0x00, 0x10});
    second.lines.push_back(testing::HEX_END);
    ASSERT_EQ(Load(second.text()), FirmwareFile::Load_Result::Loaded);
    EXPECT_EQ(img->Mem_Copy[3], 0xA1);
    Expect_Copies(second);
}

TEST_F(HexFile, AgreesWithSrecCat) {
    // The check runs only where srec_cat can be found on the shell path.
    if (std::system("command -v srec_cat > /dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat is not installed";
    // A code range of 0x0100 to 0xDFF0 spreads pattern bytes over most of the 64 KB memory.
    const HexImage h = Firmware(5, 0x0100, 0xDFF0);
    const std::string hexPath = Save("firmware.HEX", h.text());
    const fs::path binPath = dir.path / "firmware.bin";
    // Cropping to 0x10000 keeps only what the loader puts in Mem_Copy, which drops the upper
    // areas. Filling with 0xFF makes the bytes no record covers match a cleared copy.
    const std::string cmd = "srec_cat '" + hexPath + "' -Intel -crop 0 0x10000 -fill 0xFF 0 0x10000 -o '" +
                            binPath.string() + "' -Binary";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream bin(binPath, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>()};
    // The binary must be exactly MEM_SIZE bytes for the byte-by-byte comparison below to cover the
    // whole copy.
    ASSERT_EQ(bytes.size(), size_t(MEM_SIZE));

    std::ifstream hex(hexPath, std::ios::binary);
    ASSERT_EQ(fw->Load_Hex_File(hex), FirmwareFile::Load_Result::Loaded);
    size_t differ = 0;
    // Counting the differing bytes gives a single number in the failure output instead of
    // thousands of messages.
    for (size_t a = 0; a < bytes.size(); ++a) differ += uint8_t(bytes[a]) != img->Mem_Copy[a];
    EXPECT_EQ(differ, 0u);
    EXPECT_TRUE(img->Mem_Copy == h.mem);
}

TEST_F(HexFile, CorruptFilesAreRefusedWhole) {
    // This baseline uses a different code range (0x0400 to 0x0800), so any partial update by a bad
    // file would show in the copies or the range fields.
    const HexImage before = Firmware(2, 0x0400, 0x0800);
    ASSERT_EQ(Load(before.text()), FirmwareFile::Load_Result::Loaded);
    const auto mem = img->Mem_Copy;
    const auto params = img->Param_Copy;
    const auto header = img->Header_Table;

    const HexImage good = Firmware(1);
    using Lines = std::vector<std::string>;
    // This finds the extended address record of an area, so a record can be inserted just before
    // it, while the previous area is still selected.
    auto find = [](Lines& l, const std::string& line) { return std::find(l.begin(), l.end(), line); };
    const std::string format(HEX_FORMAT_ERROR);
    const auto refused = FirmwareFile::Load_Result::Refused;
    const auto failed = FirmwareFile::Load_Result::Failed;
    struct Case {
        const char* name;
        std::function<void(Lines&)> spoil;
        FirmwareFile::Load_Result result;
        std::string message;
        std::function<HexImage()> file = nullptr;
    } cases[] = {
        {"checksum wrong", [](Lines& l) { l[3].back() = l[3].back() == '0' ? '1' : '0'; }, refused, format},
        {"not hexadecimal", [](Lines& l) { l[40][12] = 'x'; }, refused, format},
        {"no colon", [](Lines& l) { l[2].erase(0, 1); }, refused, format},
        {"count above data", [](Lines& l) { l[5] = Record(0, 0x0090, Bytes(15, 1), 16); }, refused, format},
        {"line cut short", [](Lines& l) { l[6].resize(20); }, refused, format},
        {"no end record", [](Lines& l) { l.pop_back(); }, refused, format},
        {"start address as last line", [](Lines& l) { l.back() = Record(5, 0, {0, 0, 8, 0}); }, refused, format},
        {"data record of 17 bytes", [](Lines& l) { l.insert(l.begin() + 4, Record(0, 0x3000, Bytes(17, 0))); },
         refused, format},
        {"segment address", [](Lines& l) { l.insert(l.begin() + 4, Record(2, 0, {0x10, 0})); }, refused, format},
        {"end record with a wrong checksum", [](Lines& l) { l.back() = ":00000001FE"; }, refused, format},
        {"parameter outside its table",
         [](Lines& l) { l.insert(l.end() - 2, Record(0, 0x03FF, {1, 2})); }, failed, ""},
        {"header outside its table", [&](Lines& l) { l.insert(find(l, Area(HEX_AREA_PARAM)), Record(0, 20, {1, 2})); },
         failed, ""},
        {"memory past 0xFFFF", [](Lines& l) { l.insert(l.begin(), Record(0, 0xFFF8, Bytes(9, 1))); }, failed,
         "Address out of range at line 1"},
        {"no code range", [](Lines&) {}, refused, "Code range missing in file (parameters 16 to 19)",
         [] { return Firmware(1, 0x0800, 0x1234, false); }},
        {"start above end", [](Lines&) {}, refused, "Code range not valid in file: start 4660, end 4096",
         [] { return Firmware(1, 0x1234, 0x1000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without their own generator spoil a copy of the default firmware.
        HexImage h = c.file ? c.file() : good;
        c.spoil(h.lines);
        // The message is reset before each load, so a stale text cannot satisfy the check.
        lastMessage = "previous";
        EXPECT_EQ(Load(h.text()), c.result);
        // For a record outside a table, the line number in the message depends on where it was
        // inserted, so only the prefix is checked.
        if (c.result == failed && c.message.empty()) {
            EXPECT_EQ(lastMessage.rfind("Address out of range at line ", 0), 0u) << lastMessage;
        } else {
            EXPECT_EQ(lastMessage, c.message);
        }
        // A refused or failed file changes nothing: the copies and the code range from the
        // baseline all stay.
        EXPECT_TRUE(img->Mem_Copy == mem);
        EXPECT_TRUE(img->Param_Copy == params);
        EXPECT_TRUE(img->Header_Table == header);
        EXPECT_EQ(fw->FW_CodeStart, 0x0400);
        EXPECT_EQ(fw->FW_CodeEnd, 0x0800);
        EXPECT_EQ(fw->FW_BootLength, 0x0400);
    }
}

TEST_F(HexFile, MessagesIgnoreTheLocale) {
    // A locale with a decimal comma and grouped thousands for every new stream.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The std::locale takes ownership of the new facet. Only streams created after this call pick
    // the locale up.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // In master mode Checksum_Flash writes its log line, so that line's numbers are checked under
    // the same locale.
    master = true;
    // Start 0x1234 = 4660 and end 0x1000 = 4096 would print as 4.660 and 4.096 if the message used
    // the global locale.
    const auto r = Load(Firmware(1, 0x1234, 0x1000).text());
    img->Mem_Copy.fill(0xFF);
    img->Mem_Copy[0] = 1;
    img->Mem_Copy[1] = 2;
    img->Mem_Copy[2] = 3;
    // "Chksum FF" is the checksum the same range would have if blank. Three 0xFF bytes sum to 765
    // ≡ 253 (mod 256), and 255 − 253 = 2.
    fw->Checksum_Flash(0, 3);
    // The locale is restored before the EXPECTs, so a failure here does not leave later tests with
    // the comma locale.
    std::locale::global(saved);
    EXPECT_EQ(r, FirmwareFile::Load_Result::Refused);
    EXPECT_EQ(lastMessage, "Code range not valid in file: start 4660, end 4096");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "-> Chksum File:  249    Chksum FF : 2");
}

// ---- Code checksum ----

using HexChecksum = HexFileTest;

TEST_F(HexChecksum, SumOverTheRange) {
    img->Mem_Copy.fill(0xFF);
    img->Mem_Copy[0x100] = 0x01;
    img->Mem_Copy[0x101] = 0x02;
    img->Mem_Copy[0x102] = 0x03;
    struct Case {
        int32_t start, end;
        uint8_t result;
    } cases[] = {
        {0x100, 0x103, 249},  // 255 - 6
        {0x100, 0x100, 255},  // empty
        {0x103, 0x100, 255},  // reversed: empty
        {0x0FF, 0x104, 251},   // FF 01 02 03 FF: 0x204, 255 - 4
        {0xFFFE, 0x10010, 1},  // clipped to the memory: FF FF, 255 - 0xFE
        {-10, 0, 255},
        {0, MEM_SIZE, 246},    // 6 + 65533 x 0xFF = 6 + 3 (mod 256), 255 - 9
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
        // The range is half-open, clipped to [0, MEM_SIZE), and an empty or reversed range gives
        // 255.
        EXPECT_EQ(fw->Checksum_Flash(c.start, c.end), c.result);
    }
    // Outside master mode, the checksum writes no log line and shows no box.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(msg.count(), 0u);
}

TEST_F(HexChecksum, FactoryModeLogsAndWarnsOfABlankCode) {
    master = true;
    img->Mem_Copy.fill(0xFF);
    img->Mem_Copy[0] = 1;
    img->Mem_Copy[1] = 2;
    img->Mem_Copy[2] = 3;
    lastMessage = "";
    // Bytes 1, 2, 3 give 249, which differs from the blank value 2, so no warning appears.
    EXPECT_EQ(fw->Checksum_Flash(0, 3), 249);
    EXPECT_EQ(log, std::vector<std::string>{"-> Chksum File:  249    Chksum FF : 2"});
    EXPECT_EQ(msg.count(), 0u);
    EXPECT_EQ(lastMessage, "");

    // A file whose code is blank is loaded, but the box's answer stays in Last_Message.
    HexImage blank;
    // The code is 32 bytes of 0xFF at 0x100 to 0x11F, and parameters 16 to 19 give the matching
    // range 0x0100 to 0x0120.
    blank.data(0x0100, Bytes(0x20, 0xFF));
    blank.select(HEX_AREA_PARAM);
    blank.data(16, {0x01, 0x00, 0x01, 0x20});
    blank.lines.push_back(testing::HEX_END);
    // This is the scripted answer to the blank-code warning; lastMessage later holds it as "1".
    msg.push(ui::vbOK);
    EXPECT_EQ(Load(blank.text()), FirmwareFile::Load_Result::Loaded);
    ASSERT_EQ(msg.count(), 1u);
    EXPECT_EQ(msg.last().text, "Checksum = Checksum Flash vierge !!!");
    EXPECT_EQ(msg.last().title, "WARNING");
    EXPECT_EQ(msg.last().style, ui::vbCritical);
    EXPECT_EQ(lastMessage, "1");
    EXPECT_EQ(log.back(), "-> Chksum File:  31    Chksum FF : 31");  // 32 x 0xFF = 224 (mod 256)
    // The loader stores the checksum in parameter 20 even when it warns that the code is blank.
    EXPECT_EQ(img->Param_Copy[20], 31);
}

TEST_F(HexChecksum, ClearAndCopyTheEditCopies) {
    img->Image_Param[7].Value = 0x12;
    img->Image_Memoire[0xFFFF].Value = 0x34;
    // The received values in Image_Param and Image_Memoire are copied into the edit copies.
    // Entries the test never set, such as parameter 8, come out as 0xFF.
    fw->Copy_Images_To_Edit();
    EXPECT_EQ(img->Param_Copy[7], 0x12);
    EXPECT_EQ(img->Param_Copy[8], 0xFF);
    EXPECT_EQ(img->Mem_Copy[0xFFFF], 0x34);
    img->Header_Table[20] = 1;
    fw->Clear_Mem_Copy();
    fw->Clear_Param_Copy();
    fw->Clear_Header_Table();
    EXPECT_TRUE(std::all_of(img->Mem_Copy.begin(), img->Mem_Copy.end(), [](uint8_t b) { return b == 0xFF; }));
    // 256 cannot come from a hex byte, so a cleared parameter or header entry stays distinct from
    // any loaded value.
    EXPECT_TRUE(std::all_of(img->Param_Copy.begin(), img->Param_Copy.end(), [](int16_t v) { return v == 256; }));
    EXPECT_TRUE(std::all_of(img->Header_Table.begin(), img->Header_Table.end(), [](int16_t v) { return v == 256; }));
}

// ---- The open dialog ----

using HexOpen = HexFileTest;

TEST_F(HexOpen, ChosenFileIsLoaded) {
    // The dialog opens in LastFwDir and moves it to the chosen file's directory on success.
    fw->LastFwDir = "/firmware/old";
    const HexImage h = Firmware(1);
    const std::string path = Save("unit.HEX", h.text());
    dialog.push(path);
    // On success the chosen path is returned, and the file is loaded as if passed to Load.
    EXPECT_EQ(fw->Open_Firmware_File(), path);
    const ui::FileDialogRequest& r = dialog.last();
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "Open Firmware File");
    EXPECT_EQ(r.filter, "Firmware File(*.HEX)|*.HEX");
    EXPECT_EQ(r.defaultExt, "HEX");
    EXPECT_EQ(r.initDir, "/firmware/old");
    EXPECT_EQ(r.fileName, "");
    EXPECT_TRUE(r.fileMustExist);
    // LastFwDir now holds the directory of unit.HEX, which is the temporary directory.
    EXPECT_EQ(fw->LastFwDir, dir.path.string());
    EXPECT_EQ(lastMessage, "");
    Expect_Copies(h);
    EXPECT_EQ(msg.count(), 0u);
}

TEST_F(HexOpen, CancelChangesNothing) {
    ASSERT_EQ(Load(Firmware(2).text()), FirmwareFile::Load_Result::Loaded);
    const auto mem = img->Mem_Copy;
    const auto params = img->Param_Copy;
    // Arbitrary markers let the test show that a cancel touches neither the message nor the
    // directory.
    lastMessage = "6";
    fw->LastFwDir = "/firmware";
    // The counter is reset after the setup load, so only a reset caused by the cancel would count.
    counterResets = 0;
    dialog.push(std::nullopt);
    // A cancel returns an empty path and reads nothing.
    EXPECT_EQ(fw->Open_Firmware_File(), "");
    EXPECT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(lastMessage, "6");
    EXPECT_EQ(fw->LastFwDir, "/firmware");
    EXPECT_TRUE(img->Mem_Copy == mem);
    EXPECT_TRUE(img->Param_Copy == params);
    EXPECT_EQ(fw->FW_CodeEnd, 0x1234);
    EXPECT_EQ(counterResets, 0);
    EXPECT_EQ(msg.count(), 0u);
}

TEST_F(HexOpen, FilesThatCannotBeReadShowTheErrorBox) {
    HexImage outside = Firmware(1);
    // Inserted before the start address and end records, the record is still in the parameter
    // area. Two bytes at 0x3FF run past the table.
    outside.lines.insert(outside.lines.end() - 2, Record(0, 0x03FF, {1, 2}));  // parameter area
    const std::string bad = Save("outside.HEX", outside.text());
    const std::string missing = (dir.path / "missing.HEX").string();
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {missing, "Fail to open file " + missing + ". No such file or directory"},
        {bad, "Fail to open file " + bad + ". Address out of range at line " +
                  std::to_string(outside.lines.size() - 2)},
    };
    // This loads a different firmware first, so the check can show that neither unreadable file
    // replaced it.
    ASSERT_EQ(Load(Firmware(2).text()), FirmwareFile::Load_Result::Loaded);
    const auto mem = img->Mem_Copy;
    const auto params = img->Param_Copy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The box log is emptied for each case, so msg.count() counts this case alone.
        msg.clear();
        dialog.push(c.path);
        EXPECT_EQ(fw->Open_Firmware_File(), "");
        ASSERT_EQ(msg.count(), 1u);
        EXPECT_EQ(msg.last().text, c.text);
        EXPECT_EQ(msg.last().title, "Error");
        EXPECT_EQ(msg.last().style, ui::vbCritical);
        // The error box's answer is left in lastMessage.
        EXPECT_EQ(lastMessage, "1");
        EXPECT_TRUE(img->Mem_Copy == mem);
        EXPECT_TRUE(img->Param_Copy == params);
    }
}

// A refused file still returns its path and keeps its reason in lastMessage, but shows no box,
// unlike a failed read.
TEST_F(HexOpen, RefusedFileKeepsItsReasonAndNoBox) {
    HexImage h = Firmware(1);
    // Dropping the end record makes the format error the reason.
    h.lines.pop_back();
    dialog.push(Save("cut.HEX", h.text()));
    EXPECT_NE(fw->Open_Firmware_File(), "");
    EXPECT_EQ(lastMessage, "File format error");
    EXPECT_EQ(msg.count(), 0u);
}

// In this table, refusal happens only for kinds 7, 8, 9 and 15, with a device boot byte of at
// least 0x50, a file major below 2 and no regulator variant.
TEST_F(HexOpen, DowngradeGuard) {
    struct Case {
        uint8_t kind;
        uint8_t deviceBoot;  // memory byte 0x50 of the device
        uint8_t fileMajor;   // parameter 8 of the file
        bool regulator;
        bool refused;
    } cases[] = {
        {7, 0x50, 1, false, true},  {8, 0x61, 0, false, true},  {9, 0x50, 1, false, true},
        {15, 0x5F, 1, false, true}, {7, 0x50, 2, false, false}, {7, 0x4F, 1, false, false},
        {7, 0x50, 1, true, false},  {12, 0x50, 1, false, false}, {0, 0x50, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " boot " << int(c.deviceBoot) << " major "
                                          << int(c.fileMajor) << " regulator " << c.regulator);
        deviceKind = c.kind;
        regulator = c.regulator;
        // The boot byte comes from the device image, not from the file.
        img->Image_Memoire[0x50].Value = c.deviceBoot;
        HexImage h = Firmware(0);
        // These records go before the start address and end records and override parameter 8,
        // which Firmware(0) set to 2.
        h.lines.insert(h.lines.end() - 2, Area(HEX_AREA_PARAM));
        h.lines.insert(h.lines.end() - 2, Record(0, 8, {c.fileMajor}));
        dialog.push(Save("fw.HEX", h.text()));
        // A non-empty path shows the file was accepted even when the downgrade message is set.
        EXPECT_NE(fw->Open_Firmware_File(), "");
        EXPECT_EQ(lastMessage, c.refused ? "DownGrade not possible with this boot version" : "");
        EXPECT_EQ(img->Param_Copy[8], c.fileMajor) << "the file is loaded either way";
    }
}

}  // namespace
}  // namespace vrx
