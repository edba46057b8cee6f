// Device configuration files: layout and extension per kind, what a load sets
// and what it keeps, and the files it refuses.
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileTestSupport.h"
#include "files/ConfigFile.h"
#include "protocol/DeviceKinds.h"

namespace vrx {
namespace {

using test::TempDir;

// Every kind Is_Known_Kind accepts; the save and reload loop goes through each.
constexpr uint8_t KINDS[] = {1, 2, 3, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 240};

// The images of an identified device: identity cells set, everything received.
std::unique_ptr<Images> Device_Images(uint8_t kind) {
    auto img = std::make_unique<Images>();
    img->Init_Image_Param(true);
    img->Init_Image_Memoire(false);
    // Identity cells get 0xA0 + i so a load that wrongly overwrote them would show; the kind cell
    // is then set to the given kind.
    for (int i = 0; i < CONFIG_IDENTITY_CELLS; ++i) img->Image_Param[size_t(i)].Value = uint8_t(0xA0 + i);
    img->Image_Param[CONFIG_KIND_CELL].Value = kind;
    // A single received memory cell lets a load be checked for keeping memory flags.
    img->Image_Memoire[7].Received = true;
    return img;
}

// Every value and flag of both images, to see that a refused file changed nothing.
std::vector<int> Snapshot(const Images& img) {
    std::vector<int> v;
    // Packs the three flags of a cell into one number (Received 4, Pending 2, Modified 1), so any
    // flag change alters the snapshot.
    auto add = [&v](const Image_Cell& c) {
        v.push_back(c.Value);
        v.push_back(c.Received * 4 + c.Pending * 2 + c.Modified);
    };
    for (const auto& c : img.Image_Param) add(c);
    for (const auto& c : img.Image_Memoire) add(c);
    for (int16_t p : img.Param_Copy) v.push_back(p);
    return v;
}

// A file of `kind` as the program writes it, parameter i = i * 7 + 1, memory m = m * 13 + 5.
std::string File_Of(uint8_t kind) {
    Images src;
    // The mask keeps each parameter within a byte, as the file stores one byte a parameter.
    for (size_t i = 0; i < PARAM_SIZE; ++i) src.Param_Copy[i] = int16_t((i * 7 + 1) & 0xFF);
    for (size_t m = 0; m < MEM_SIZE; ++m) src.Mem_Copy[m] = uint8_t(m * 13 + 5);
    return Config_File_Bytes(src, kind);
}

TEST(ConfigExtension, EveryKindOfTheTable) {
    const std::pair<int, const char*> table[] = {
        {0, "*"}, {7, "KRM_Std"}, {9, "KRM_HP"}, {15, "KRM_Dual"}, {22, "KRM_3HB"}, {20, "DSX4810"},
        {8, "LUXdim"}, {12, "ZADevav"}, {21, "PwrCradle"}, {17, "BMSN16"}, {13, "ZODozav"}, {16, "VCU"},
        {14, "LSU49-MQ"}, {240, "HNDqMOD"}, {1, "QIXlight"}, {2, "QIXfull"}, {3, "QIXtck"},
        {18, "7C20RAL"}, {19, "RemTAG"}, {5, ""}, {255, ""}, {-1, ""},
    };
    // Kind 0 gives "*", and the unknown kinds 5, 255 and -1 give an empty extension.
    for (const auto& [kind, ext] : table) EXPECT_EQ(Get_Config_Extension(kind), ext) << kind;
    for (uint8_t kind : KINDS) EXPECT_TRUE(Is_Known_Kind(kind)) << int(kind);
}

TEST(ConfigFile, SaveAndReloadEveryKind) {
    TempDir dir;
    for (uint8_t kind : KINDS) {
        SCOPED_TRACE(int(kind));
        Images src;
        for (size_t i = 0; i < PARAM_SIZE; ++i) src.Param_Copy[i] = int16_t((i * 7 + 1) & 0xFF);
        src.Param_Copy[100] = COPY_UNDEFINED;
        src.Param_Copy[CONFIG_KIND_CELL] = COPY_UNDEFINED;  // nobody identified: the kind comes from the caller
        for (size_t m = 0; m < MEM_SIZE; ++m) src.Mem_Copy[m] = uint8_t(m * 13 + 5);

        const auto path = dir / ("unit." + Get_Config_Extension(kind));
        std::string error;
        ASSERT_TRUE(Save_Config_File(path, src, kind, error)) << error;
        const std::string bytes = test::Read_All(path);
        // Kind 20 files hold 1024 parameter bytes plus 65536 memory bytes (66560); every other
        // kind holds the 1024 parameters only.
        ASSERT_EQ(bytes.size(), kind == 20 ? 66560u : 1024u);
        EXPECT_EQ(uint8_t(bytes[100]), 0xFF);  // undefined written as 255
        EXPECT_EQ(uint8_t(bytes[13]), kind);
        // Only the low byte is stored: 1023 * 7 + 1 = 7162, and 7162 mod 256 = 250.
        EXPECT_EQ(uint8_t(bytes[1023]), uint8_t(1023 * 7 + 1));

        // Loading into images that already identify a kind 8 device: the identity cells keep their
        // values, and r.Kind reports the kind found in the file.
        auto img = Device_Images(8);
        const Config_Load_Result r = Load_Config_File(path, *img);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(r.Kind, kind);
        for (int i = 0; i < CONFIG_IDENTITY_CELLS; ++i)
            EXPECT_EQ(img->Image_Param[size_t(i)].Value, i == CONFIG_KIND_CELL ? 8 : 0xA0 + i) << i;
        EXPECT_EQ(img->Image_Param[16].Value, uint8_t(16 * 7 + 1));
        EXPECT_EQ(img->Image_Param[100].Value, 0xFF);
        EXPECT_EQ(img->Image_Param[1023].Value, uint8_t(1023 * 7 + 1));
        // Memory is loaded only from kind 20 files; for the others it keeps the 0xFF the images
        // started with.
        EXPECT_EQ(img->Image_Memoire[65535].Value, kind == 20 ? uint8_t(65535 * 13 + 5) : 0xFF);
        EXPECT_EQ(img->Image_Memoire[0].Value, kind == 20 ? 5 : 0xFF);
    }
    EXPECT_EQ(dir.entries().size(), std::size(KINDS));  // no temporary file left
}

TEST(ConfigFile, LoadSetsReceivedOnParametersAndKeepsMemoryFlags) {
    auto img = Device_Images(20);
    img->Init_Image_Param(false);
    img->Image_Param[5].Value = 0x42;
    img->Image_Param[14].Value = 0x12;
    img->Image_Memoire[3].Pending = true;
    // Byte 14 is an identity cell, so the file's 0x99 must not replace the unit's own 0x12.
    std::string bytes = File_Of(20);
    bytes[14] = '\x99';  // another unit's serial number

    const Config_Load_Result r = Load_Config_Bytes(bytes, *img);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(img->Image_Param[14].Value, 0x12);
    EXPECT_EQ(img->Image_Param[5].Value, 0x42);
    // Identity cells are neither set nor marked received; from cell 16 on, every parameter is
    // marked received.
    EXPECT_FALSE(img->Image_Param[12].Received);
    EXPECT_FALSE(img->Image_Param[13].Received);
    for (int i = 16; i < PARAM_SIZE; ++i) ASSERT_TRUE(img->Image_Param[size_t(i)].Received) << i;
    EXPECT_TRUE(img->Image_Memoire[7].Received);
    EXPECT_FALSE(img->Image_Memoire[8].Received);
    EXPECT_TRUE(img->Image_Memoire[3].Pending);
    // Memory values are loaded while the memory flags stay as they were: 3 * 13 + 5 = 44.
    EXPECT_EQ(img->Image_Memoire[3].Value, uint8_t(3 * 13 + 5));
}

TEST(ConfigFile, RefusedFilesChangeNothing) {
    // Each case has a size that does not fit its kind or a kind byte that is not known; the 'A'
    // text file has 'A' as its kind byte.
    std::string kind20Short = File_Of(20).substr(0, 1024);
    std::string kind7Long = File_Of(7) + std::string(65536, '\0');
    std::string unknownKind = File_Of(7);
    unknownKind[13] = '\x05';
    std::string blankKind = File_Of(7);
    blankKind[13] = '\xFF';
    std::string noKind = File_Of(7);
    noKind[13] = '\0';
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"500 bytes", File_Of(7).substr(0, 500)},
        {"1025 bytes", File_Of(7) + "x"},
        {"kind 20 without memory", kind20Short},
        {"kind 7 with memory", kind7Long},
        {"DSX4810 one byte short", File_Of(20).substr(0, 66559)},
        {"unknown kind", unknownKind},
        {"blank kind", blankKind},
        {"kind 0", noKind},
        {"text file", std::string(1024, 'A')},
    };
    for (const auto& [name, bytes] : cases) {
        auto img = Device_Images(7);
        const auto before = Snapshot(*img);
        const Config_Load_Result r = Load_Config_Bytes(bytes, *img);
        EXPECT_FALSE(r.Ok) << name;
        EXPECT_FALSE(r.Error.empty()) << name;
        // A refused load must leave every value and flag of both images unchanged.
        EXPECT_TRUE(Snapshot(*img) == before) << name;
    }
}

TEST(ConfigFile, FileErrors) {
    TempDir dir;
    auto img = Device_Images(7);
    const auto before = Snapshot(*img);

    // A file above the largest valid size is refused with a message saying it is larger.
    test::Write_All(dir / "huge.KRM_Std", File_Of(20) + std::string(100000, '\0'));
    Config_Load_Result r = Load_Config_File(dir / "huge.KRM_Std", *img);
    EXPECT_FALSE(r.Ok);
    EXPECT_THAT(r.Error, testing::HasSubstr("larger"));
    r = Load_Config_File(dir / "missing.KRM_Std", *img);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.empty());
    EXPECT_TRUE(Snapshot(*img) == before);

    // A save without a kind writes nothing; a failed save keeps the old file.
    std::string error;
    // Kind 0 refuses the save before anything is created.
    EXPECT_FALSE(Save_Config_File(dir / "none.cfg", *img, 0, error));
    EXPECT_EQ(error, "Type of device is not defined. Configuration can't be saved");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.cfg"));

    const auto old = dir / "unit.KRM_Std";
    test::Write_All(old, File_Of(7));
    std::filesystem::create_directory(dir / "sub");
    // Saving onto a folder's path or into a missing folder fails, and the old file keeps its
    // bytes.
    EXPECT_FALSE(Save_Config_File(dir / "sub", *img, 7, error));
    EXPECT_FALSE(Save_Config_File(dir / "gone" / "unit.KRM_Std", *img, 7, error));
    EXPECT_EQ(test::Read_All(old), File_Of(7));
    // Only the files the test made and the folder remain, so failed saves leave no temporary
    // files.
    EXPECT_THAT(dir.entries(), testing::UnorderedElementsAre("huge.KRM_Std", "unit.KRM_Std", "sub"));
}

}  // namespace
}  // namespace vrx
