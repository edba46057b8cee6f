// The parameter and memory images: initialisation, pending ranges, modified
// flags against the edited copies, received ranges and out-of-range indices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/Images.h"

namespace vrx {
namespace {

// Each test gets a freshly built Images whose Debug reporter appends to the debug vector, so a
// test can count and read the out-of-range reports.
class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        img = std::make_unique<Images>();
        img->Debug = [this](const std::string& line) { debug.push_back(line); };
    }
    // Adds each cell's Pending flag as 0 or 1, giving the number of pending parameter cells.
    int PendingParams() const {
        int n = 0;
        for (const auto& c : img->Image_Param) n += c.Pending;
        return n;
    }
    int PendingMem() const {
        int n = 0;
        for (const auto& c : img->Image_Memoire) n += c.Pending;
        return n;
    }
    std::unique_ptr<Images> img;
    std::vector<std::string> debug;
};

// The bool given to each init picks the Received state it leaves: false for the parameters, true
// for the memory. Parameter copies become COPY_UNDEFINED, while memory copies become blank 0xFF.
TEST_F(ImagesTest, InitResetsValuesFlagsAndCopies) {
    img->Image_Param[5] = {0x12, true, true, true};
    img->Param_Copy[5] = 0x12;
    img->Image_Memoire[7] = {0x34, true, true, true};
    img->Mem_Copy[7] = 0x34;
    img->Header_Table[3] = 9;

    img->Init_Image_Param(false);
    img->Init_Image_Memoire(true);
    img->Init_Header();

    for (size_t i = 0; i < img->Image_Param.size(); ++i) {
        ASSERT_EQ(img->Image_Param[i].Value, 0xFF);
        ASSERT_FALSE(img->Image_Param[i].Received);
        ASSERT_FALSE(img->Image_Param[i].Pending);
        ASSERT_EQ(img->Param_Copy[i], COPY_UNDEFINED);
    }
    EXPECT_TRUE(img->Image_Param[5].Modified) << "Modified is left as it is";
    for (size_t i = 0; i < img->Image_Memoire.size(); ++i) {
        ASSERT_EQ(img->Image_Memoire[i].Value, 0xFF);
        ASSERT_TRUE(img->Image_Memoire[i].Received);
        ASSERT_FALSE(img->Image_Memoire[i].Pending);
        ASSERT_EQ(img->Mem_Copy[i], 0xFF);
    }
    for (int16_t h : img->Header_Table) EXPECT_EQ(h, COPY_UNDEFINED);
    // After Init_Image_Param(false), no parameter cell counts as received, so even the first eight
    // are incomplete.
    EXPECT_FALSE(img->Params_Received(0, 8));
    EXPECT_TRUE(img->Mem_Received(0, MEM_SIZE));

    img->Init_Image_Param(true);
    EXPECT_TRUE(img->Params_Received(0, PARAM_SIZE));
    // In-range calls send nothing to the Debug reporter.
    EXPECT_TRUE(debug.empty());
}

// A newly built Images is already initialised; 1023 and 0xFFFF are the last valid parameter and
// memory indices.
TEST_F(ImagesTest, FreshImagesHoldBlankCellsAndUndefinedCopies) {
    EXPECT_EQ(img->Image_Param[0].Value, 0xFF);
    EXPECT_EQ(img->Param_Copy[1023], COPY_UNDEFINED);
    EXPECT_EQ(img->Header_Table[20], COPY_UNDEFINED);
    EXPECT_EQ(img->Mem_Copy[0xFFFF], 0xFF);
}

// A range given by device address and count, the cells it should mark in each image, and whether a
// report reaches Debug.
struct PendingCase {
    const char* name;
    uint32_t address;
    uint32_t count;
    std::vector<int> params;  // indices expected pending
    std::vector<int> mem;
    bool reported;            // a part of the range lies outside its image
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class PendingRanges : public ImagesTest, public ::testing::WithParamInterface<PendingCase> {};

// Addresses from 0xF00000 map to parameter index address - 0xF00000, and addresses below 0x10000
// map to the memory index itself. Clearing the same range must leave no cell pending.
TEST_P(PendingRanges, SetThenClearMarksExactlyTheCellsInsideTheImage) {
    const PendingCase& c = GetParam();
    img->Set_Pending(c.address, c.count);
    EXPECT_EQ(PendingParams(), static_cast<int>(c.params.size()));
    EXPECT_EQ(PendingMem(), static_cast<int>(c.mem.size()));
    for (int i : c.params) EXPECT_TRUE(img->Image_Param[i].Pending) << i;
    for (int i : c.mem) EXPECT_TRUE(img->Image_Memoire[i].Pending) << i;
    EXPECT_EQ(!debug.empty(), c.reported);

    img->Clear_Pending(c.address, c.count);
    EXPECT_EQ(PendingParams(), 0);
    EXPECT_EQ(PendingMem(), 0);
}

// Worked case: PastLastParam starts at index 1023 with count 3, so it marks 1023 and reports 1024
// and 1025. AfterParams lies wholly past the parameters and is still reported, while AboveMemory,
// BelowParams and DeviceRam touch nothing silently. HugeCount's end would overflow 32 bits; it
// marks nothing and is reported.
INSTANTIATE_TEST_SUITE_P(Images, PendingRanges, ::testing::Values(
    PendingCase{"LastTwoParams", 0xF00000 + 1022, 2, {1022, 1023}, {}, false},
    PendingCase{"FirstParams", 0xF00000, 3, {0, 1, 2}, {}, false},
    PendingCase{"Memory", 0x000010, 3, {}, {16, 17, 18}, false},
    PendingCase{"AboveMemory", 0x10000, 4, {}, {}, false},
    PendingCase{"BelowParams", 0xEFFFFF, 4, {}, {}, false},
    PendingCase{"DeviceRam", 0x100000, 2, {}, {}, false},
    PendingCase{"PastLastParam", 0xF003FF, 3, {1023}, {}, true},
    PendingCase{"PastLastMemCell", 0xFFFE, 4, {}, {0xFFFE, 0xFFFF}, true},
    PendingCase{"AfterParams", 0xF00400, 2, {}, {}, true},
    PendingCase{"HugeCount", 0xFFFFFFFF, 0xFFFFFFFF, {}, {}, true},
    PendingCase{"NoCells", 0xF00000, 0, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Indices 1022..1026: the two inside are marked, and exactly one report names the first index
// outside, 1024.
TEST_F(ImagesTest, RangeRunningPastTheParameterImageKeepsItsInsidePart) {
    img->Set_Pending(0xF003FE, 5);
    EXPECT_TRUE(img->Image_Param[1022].Pending);
    EXPECT_TRUE(img->Image_Param[1023].Pending);
    EXPECT_EQ(PendingParams(), 2);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "Image_Param index out of range: 1024");
}

// Value (uint8_t)i and copy i & 0xFF are equal everywhere; for example i = 300 gives 44 and 44.
// Only 30 (undefined copy) and 40 (copy 7) differ. Cell 31 is skipped while pending, and the stale
// flag on 41 is cleared, so the update recomputes every flag instead of only setting them.
TEST_F(ImagesTest, UpdateModifiedComparesWithTheCopyAndSkipsPendingCells) {
    for (int i = 0; i < PARAM_SIZE; ++i) {
        img->Image_Param[i].Value = static_cast<uint8_t>(i);
        img->Param_Copy[i] = static_cast<int16_t>(i & 0xFF);
    }
    img->Param_Copy[30] = COPY_UNDEFINED;
    img->Param_Copy[31] = COPY_UNDEFINED;
    img->Image_Param[31].Pending = true;
    img->Param_Copy[40] = 7;
    img->Image_Param[41].Modified = true;  // stale: equal to its copy now

    img->Update_Modified_Params();
    for (int i = 0; i < PARAM_SIZE; ++i)
        EXPECT_EQ(img->Image_Param[i].Modified, i == 30 || i == 40) << i;

    img->Image_Param[31].Pending = false;
    img->Update_Modified_Params();
    EXPECT_TRUE(img->Image_Param[31].Modified) << "an undefined copy entry always differs";

    img->Clear_Modified_Params();
    for (const auto& c : img->Image_Param) ASSERT_FALSE(c.Modified);
}

// 0x5800 differs from its blank copy, 0x5801 matches its copy, and 0x5802 is skipped as pending:
// exactly one cell is modified.
TEST_F(ImagesTest, UpdateModifiedMemComparesWithTheMemoryCopy) {
    img->Image_Memoire[0x5800].Value = 0x12;           // copy still blank 0xFF
    img->Image_Memoire[0x5801].Value = 0x34;
    img->Mem_Copy[0x5801] = 0x34;
    img->Image_Memoire[0x5802].Value = 0x56;
    img->Image_Memoire[0x5802].Pending = true;
    img->Update_Modified_Mem();
    int modified = 0;
    for (const auto& c : img->Image_Memoire) modified += c.Modified;
    EXPECT_EQ(modified, 1);
    EXPECT_TRUE(img->Image_Memoire[0x5800].Modified);

    img->Clear_Modified_Mem();
    EXPECT_FALSE(img->Image_Memoire[0x5800].Modified);
}

// Params_Received is true only if every cell in the range is received. Value_Modified is reset on
// each call, then set if any cell in the range is Modified.
TEST_F(ImagesTest, ParamsReceivedAnswersForItsRangeAndSetsValueModified) {
    for (int i = 10; i < 18; ++i) img->Image_Param[i].Received = true;
    img->Image_Param[14].Modified = true;
    img->Image_Param[20].Modified = true;  // outside every range tested below but one

    EXPECT_TRUE(img->Params_Received(10, 8));
    EXPECT_TRUE(img->Value_Modified);

    EXPECT_TRUE(img->Params_Received(15, 3));
    EXPECT_FALSE(img->Value_Modified) << "cleared first on every call";

    // Cells 16..20: 18..20 were never received, so the call gives false, yet cell 20's Modified
    // flag still sets Value_Modified.
    EXPECT_FALSE(img->Params_Received(16, 5));
    EXPECT_TRUE(img->Value_Modified) << "a modified cell counts even when the range is incomplete";

    img->Forget_Params(12, 2);
    EXPECT_FALSE(img->Image_Param[12].Received);
    EXPECT_FALSE(img->Image_Param[13].Received);
    EXPECT_TRUE(img->Image_Param[14].Received);
    EXPECT_FALSE(img->Params_Received(10, 8));
    EXPECT_TRUE(debug.empty());
}

// A count of 9 reaches 0xEB08, which was never received.
TEST_F(ImagesTest, MemReceivedAndForgetMem) {
    for (int i = 0xEB00; i < 0xEB08; ++i) img->Image_Memoire[i].Received = true;
    EXPECT_TRUE(img->Mem_Received(0xEB00, 8));
    EXPECT_FALSE(img->Mem_Received(0xEB00, 9));
    img->Forget_Mem(0xEB07, 1);
    EXPECT_FALSE(img->Mem_Received(0xEB00, 8));
    EXPECT_TRUE(img->Mem_Received(0xEB00, 7));
}

// Even with every cell received, a range running past either image is false.
TEST_F(ImagesTest, IndicesOutsideAreIgnoredAndReported) {
    img->Init_Image_Param(true);
    img->Init_Image_Memoire(true);

    EXPECT_FALSE(img->Params_Received(1020, 8)) << "cells outside are never received";
    EXPECT_FALSE(img->Mem_Received(0xFFFC, 8));
    EXPECT_FALSE(img->Params_Received(-1, 2));

    img->Forget_Params(-2, 4);  // clipped to 0..1
    EXPECT_FALSE(img->Image_Param[0].Received);
    EXPECT_FALSE(img->Image_Param[1].Received);
    EXPECT_TRUE(img->Image_Param[2].Received);
    img->Forget_Mem(0xFFFE, 10);
    EXPECT_FALSE(img->Image_Memoire[0xFFFF].Received);

    EXPECT_EQ(img->Param_Cell(1024), nullptr);
    EXPECT_EQ(img->Param_Cell(-1), nullptr);
    EXPECT_EQ(img->Mem_Cell(MEM_SIZE), nullptr);
    ASSERT_NE(img->Param_Cell(1023), nullptr);
    EXPECT_EQ(img->Param_Cell(1023), &img->Image_Param[1023]);

    // One report for each of the eight out-of-range calls above: three range checks, two forgets
    // and three cell lookups.
    EXPECT_EQ(debug.size(), 8u);
    EXPECT_EQ(debug.back(), "Image_Memoire index out of range: 65536");
    EXPECT_EQ(debug[2], "Image_Param index out of range:-1");

    // With no reporter set, an out-of-range lookup still returns nullptr.
    img->Debug = nullptr;
    EXPECT_EQ(img->Param_Cell(5000), nullptr) << "no reporter set: still ignored";
}

// Ident_From_File turns each defined copy entry into one byte and skips COPY_UNDEFINED ones. For
// example 'A', undefined, 'C', 'D', two undefined, 'Z', 0xE9 gives "ACDZ\xE9".
TEST_F(ImagesTest, IdentFromFileSkipsUndefinedEntries) {
    const std::string abcd = "ABCD";
    for (int i = 0; i < 4; ++i) img->Param_Copy[i] = abcd[i];
    EXPECT_EQ(img->Ident_From_File(), "ABCD");

    img->Param_Copy[1] = COPY_UNDEFINED;
    img->Param_Copy[6] = 'Z';
    img->Param_Copy[7] = 0xE9;  // Windows-1252 e acute, one byte
    EXPECT_EQ(img->Ident_From_File(), "ACDZ\xE9");
}

// TypeModule_From_Image returns the value of parameter cell 13.
TEST_F(ImagesTest, TypeModuleIsParameterCell13) {
    img->Image_Param[13].Value = 20;
    EXPECT_EQ(img->TypeModule_From_Image(), 20);
}

}  // namespace
}  // namespace vrx
