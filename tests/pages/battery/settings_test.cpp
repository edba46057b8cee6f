// The battery settings: image cells to the texts the page paints, entries to
// what the boxes keep, texts to the bytes Write All packs.
#include <gtest/gtest.h>

#include <initializer_list>

#include "pages/battery/BmsSettings.h"

namespace vrx::bms {
namespace {

// Writes the bytes into consecutive image cells, starting at cell, and marks each one Received.
// The increment sits on the second statement so that Value and Received land on the same cell
// before it moves on. For example, cell 0xA0 with four bytes fills 0xA0 to 0xA3.
void Cells(Images& img, int cell, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        img.Image_Param[size_t(cell)].Value = b;
        img.Image_Param[size_t(cell++)].Received = true;
    }
}

// Each row gives a field, its raw cell bytes, a resolution r and the text the page should paint.
// The word 0x04D2 (1234) paints as 123, 12 and 1 for r = 0, 1 and 2, and as 1234 at r = -1. The
// byte 25 of ChargeCutoff paints as 2500, 250, 25 and 25000 across r = 0, 1, 2 and -1. The byte
// 0xF6 of TcellMin paints as -10, so that cell reads as signed.
TEST(BatterySettingsPaint, ImagesToTextsForEachResolution) {
    struct Case {
        Field f;
        std::initializer_list<uint8_t> bytes;
        int r;
        const char* text;
    } cases[] = {
        {Field::IbatMax, {0x04, 0xD2}, 0, "123"},
        {Field::IbatMax, {0x04, 0xD2}, 1, "12"},
        {Field::IbatMax, {0x04, 0xD2}, 2, "1"},
        {Field::IregenMax, {0x04, 0xD2}, -1, "1234"},
        {Field::IchargeZivan, {0x00, 125}, 0, "12"},
        {Field::AutoPwrOff, {0x17, 0x70}, 0, "1"},
        {Field::AutoPwrOff, {0x2E, 0xDF}, 0, "1"},
        {Field::PreloadTimeOut, {25}, 0, "250"},
        {Field::ChargeCutoff, {25}, 0, "2500"},
        {Field::ChargeCutoff, {25}, 1, "250"},
        {Field::ChargeCutoff, {25}, 2, "25"},
        {Field::ChargeCutoff, {25}, -1, "25000"},
        {Field::Time_IbatMax, {25}, 0, "2.5"},
        {Field::Time_CutOff_Low, {0}, 0, "0.0"},
        {Field::TcellMin, {0xF6}, 0, "-10"},
        {Field::CutOff, {0x0B, 0xB8}, 0, "3000"},
        {Field::DeltaVbatVbus, {0xFF, 0xFF}, 0, "65535"},
        {Field::NCellPara, {200}, 0, "200"},
        {Field::GainI, {0x00, 0x05}, 0, "01.6"},
        {Field::GainI, {0x03, 0xE8}, 2, "03.2"},
        {Field::GainI, {0xFF, 0xFB}, 0, "-01.6"},
        {Field::GainI, {0x00, 0x05}, -1, "16"},
        {Field::BatCap, {0x00, 0x0A, 0xFC, 0x80}, 0, "720000"},
    };
    // A fresh Images for each row keeps cells from one case out of the next. The failure message
    // names the control and r.
    for (const Case& k : cases) {
        Images img;
        Cells(img, Field_Cell(k.f), k.bytes);
        EXPECT_EQ(Paint_Text(k.f, img, k.r), k.text) << Field_Control_Name(k.f) << " r=" << k.r;
    }
}

// An all-ones counter paints as 2147483647. Its first cell is rewritten from 0xFF to 0x7F, so
// Paint_Text changes the image as well as reading it.
TEST(BatterySettingsPaint, TopBitOfACounterShowsTheLimitAndRewritesTheCell) {
    Images img;
    Cells(img, 0xA0, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Paint_Text(Field::BatCap, img, 0), "2147483647");
    EXPECT_EQ(img.Image_Param[0xA0].Value, 0x7F);
}

// A charge of 36000000 over a capacity of 720000 gives 50.0. A capacity of zero or one that is not
// a number gives an empty text rather than a division.
TEST(BatterySettingsPaint, StateOfChargePercentGuardsAZeroCapacity) {
    EXPECT_EQ(SOC_Percent_Text("36000000", "720000"), "50.0");
    EXPECT_EQ(SOC_Percent_Text("36000000", "0"), "");
    EXPECT_EQ(SOC_Percent_Text("36000000", "abc"), "");
}

// Validate_Text turns typed text into what the box keeps. For CutOff, a text that is not a number
// falls to the minimum 2500. 2500.5 becomes 2500 and 2501.5 becomes 2502, as do 2.25 to 2.2 and
// 2.75 to 2.8 for Time_IbatMax. 5000 is cut to 4210. The master flag lowers AutoPwrOff's minimum
// from 1 to 0. PreloadTimeOut keeps multiples of ten, so 1234 becomes 1230 and 5 becomes 0.
// SOCcoulomb keeps "abc" as typed.
TEST(BatterySettingsEditors, ClampToRangeAndToWhatTheDeviceStores) {
    struct Case {
        Field f;
        const char* typed;
        int r;
        bool master;
        const char* kept;
    } cases[] = {
        {Field::CutOff, "abc", 0, false, "2500"},
        {Field::CutOff, "2500.5", 0, false, "2500"},
        {Field::CutOff, "2501.5", 0, false, "2502"},
        {Field::CutOff, "5000", 0, false, "4210"},
        {Field::AutoPwrOff, "0", 0, false, "1"},
        {Field::AutoPwrOff, "0", 0, true, "0"},
        {Field::AutoPwrOff, "11", 0, true, "10"},
        {Field::PreloadTimeOut, "1234", 0, false, "1230"},
        {Field::PreloadTimeOut, "5", 0, false, "0"},
        {Field::PreloadTimeOut, "-5", 0, false, "0"},
        {Field::Time_IbatMax, "2.54", 0, false, "2.5"},
        {Field::Time_IbatMax, "2.25", 0, false, "2.2"},
        {Field::Time_IbatMax, "2.75", 0, false, "2.8"},
        {Field::Time_IbatMax, "30", 0, false, "25"},
        {Field::Time_IbatMax, "-1", 0, false, "0"},
        {Field::IbatMax, "40", 2, false, "32.767"},
        {Field::IbatMax, "0", 0, false, "1"},
        {Field::HystTcell, "2.5", 0, false, "2.5"},
        {Field::TcellMax, "-30", 0, false, "-20"},
        {Field::TcellNB, "9", 0, false, "8"},
        {Field::GainI, "40", 2, false, "32.767"},
        {Field::IchargeZivan, "0", 0, false, "0.1"},
        // What the unit keeps: a signed word, a byte, a byte of resolution units.
        {Field::CellCap, "40000", 0, false, "32767"},
        {Field::PreloadVoltage, "300", 0, false, "255"},
        {Field::ChargeCutoff, "2500", 2, false, "255"},
        {Field::ChargeCutoff, "2500", 1, false, "2500"},
        {Field::SOCcoulomb, "abc", 0, false, "abc"},
    };
    // The failure message names the control and the typed text, so a bad row is easy to find.
    for (const Case& k : cases)
        EXPECT_EQ(Validate_Text(k.f, k.typed, k.r, k.master), k.kept) << Field_Control_Name(k.f) << " " << k.typed;
}

// Field_Entry_Range returns the bounds and decimals in the units the box shows. The resolution
// moves both: IbatMax at r = 2 tops out at 32.767 with three decimals, and at r = -1 at 32767 with
// none.
TEST(BatterySettingsEditors, RangesInTheUnitsTheBoxesShow) {
    struct Case {
        Field f;
        int r;
        bool master;
        double lo, hi;
        int decimals;
    } cases[] = {
        {Field::CutOff, 0, false, 2500, 4210, 0},   {Field::CellCap, 0, false, 0, 32767, 0},
        {Field::TcellMin, 0, false, -20, 100, 0},   {Field::HystTcell, 0, false, 0, 10, 0},
        {Field::Time_IbatMax, 0, false, 0, 25, 1},  {Field::PreloadTimeOut, 0, false, 0, 2500, 0},
        {Field::AutoPwrOff, 0, false, 1, 10, 0},    {Field::AutoPwrOff, 0, true, 0, 10, 0},
        {Field::IbatMax, 2, false, 1, 32.767, 3},   {Field::IbatMax, -1, false, 1, 32767, 0},
        {Field::GainI, 0, false, -3276.7, 3276.7, 1}, {Field::ChargeCutoff, 2, false, 0, 255, 0},
        {Field::ChargeCutoff, 1, false, 0, 2500, 0}, {Field::IchargeZivan, 0, false, 0.1, 3276, 1},
        {Field::PreloadVoltage, 0, false, 0, 255, 0},
    };
    // EXPECT_DOUBLE_EQ is used because bounds such as 32.767 or -3276.7 are not exact in binary.
    for (const Case& k : cases) {
        const Entry_Range e = Field_Entry_Range(k.f, k.r, k.master);
        EXPECT_DOUBLE_EQ(e.Min, k.lo) << Field_Control_Name(k.f) << " r=" << k.r;
        EXPECT_DOUBLE_EQ(e.Max, k.hi) << Field_Control_Name(k.f) << " r=" << k.r;
        EXPECT_EQ(e.Decimals, k.decimals) << Field_Control_Name(k.f) << " r=" << k.r;
    }
}

// Device_Value turns a shown text into the integer the unit stores. AutoPwrOff "1" becomes 6000
// and PreloadTimeOut "1230" becomes 123. ChargeCutoff "2500" becomes 25, 250 or 2 for r = 0, 1 and
// -1.
TEST(BatterySettingsWrite, DeviceValues) {
    struct Case {
        Field f;
        const char* text;
        int r;
        int32_t value;
    } cases[] = {
        {Field::AutoPwrOff, "1", 0, 6000},
        {Field::PreloadTimeOut, "1230", 0, 123},
        {Field::Time_IbatMax, "2.2", 0, 22},
        {Field::IbatMax, "32.767", 2, 32767},
        {Field::IbatMax, "3.26", 0, 33},
        {Field::IbatMax, "12", -1, 12},
        {Field::GainI, "10", 0, 31},
        {Field::GainI, "-10", 0, -31},
        {Field::GainI, "10", 1, 312},
        {Field::ChargeCutoff, "2500", 0, 25},
        {Field::ChargeCutoff, "2500", 1, 250},
        {Field::ChargeCutoff, "2500", -1, 2},
        {Field::IchargeZivan, "12.5", 0, 125},
        {Field::CutOff, "3000", 0, 3000},
    };
    for (const Case& k : cases) {
        // Starting v at -99 makes a call that reports success without writing v show up as a
        // mismatch.
        int32_t v = -99;
        ASSERT_TRUE(Device_Value(k.f, k.text, k.r, v)) << k.text;
        EXPECT_EQ(v, k.value) << Field_Control_Name(k.f) << " " << k.text << " r=" << k.r;
    }
    // Trailing letters, an empty text and a hex prefix are each refused.
    int32_t v = 0;
    EXPECT_FALSE(Device_Value(Field::GainI, "12abc", 0, v));
    EXPECT_FALSE(Device_Value(Field::GainI, "", 0, v));
    EXPECT_FALSE(Device_Value(Field::GainI, "0x10", 0, v));
}

// A raw gain is painted, then converted back, and must come out unchanged. The -5 case goes
// through the uint16_t cast, so the negative word survives both directions.
TEST(BatterySettingsWrite, GainTextsOfTheRefreshGiveTheStoredValuesBack) {
    for (auto [raw, r] : {std::pair{5, 0}, {1000, 2}, {-5, 0}}) {
        Images img;
        const uint16_t w = uint16_t(raw);
        Cells(img, 0x40, {uint8_t(w >> 8), uint8_t(w)});
        int32_t v = 0;
        ASSERT_TRUE(Device_Value(Field::GainI, Paint_Text(Field::GainI, img, r), r, v));
        EXPECT_EQ(v, raw) << r;
    }
}

// Coulomb_Value(20000, 30, 100, 0) comes to 2160000000, and the same inputs with 2000 and a last
// argument of 1 go past COULOMB_LIMIT. Coulomb_Cap gives 19884 for 30 and 0 for a zero input.
TEST(BatteryCoulomb, LimitAndCap) {
    EXPECT_DOUBLE_EQ(Coulomb_Value(20000, 30, 100, 0), 2160000000.0);
    EXPECT_GT(Coulomb_Value(2000, 30, 100, 1), COULOMB_LIMIT);
    EXPECT_EQ(Coulomb_Cap(30, 0), 19884);
    EXPECT_EQ(Coulomb_Cap(0, 0), 0);
}

}  // namespace
}  // namespace vrx::bms
