// The page's texts and conversions from bytes: setup grid columns, the unit's
// field scalings and their limits.
#include <gtest/gtest.h>

#include "pages/vcu/VcuLogic.h"

namespace vrx::vcu {
namespace {

TEST(VcuLogic, SetupGridTexts) {
    EXPECT_EQ(Input_Config_Text(0x3F, false), "PUauto,PUon,PDon,InstP,1Hz,FLin");
    EXPECT_EQ(Input_Config_Text(0x15, false), "PUauto,PDon,1Hz,");
    EXPECT_EQ(Input_Config_Text(0x7F, true), "Dig 0/1");
    EXPECT_EQ(Input_Config_Text(0x80, false), "");
    EXPECT_EQ(Table_Text(4), "QIXtck");
    EXPECT_EQ(Table_Text(7), "7");  // a table the page does not know shows its number
    EXPECT_EQ(Msg_DLC_Text(0x38), " 8");
    EXPECT_EQ(Msg_Order_Text(0x38), "Little endian, Send if #");
    EXPECT_EQ(Msg_Order_Text(0x08), "Big endian");
}

TEST(VcuLogic, UnitScalingsNeverWrap) {
    struct Case {
        Unit_Scale scale;
        double value;
        bool fits;
        uint8_t byte;
    };
    for (const Case& c : {Case{Unit_Scale::SetPoint, 14.5, true, 156}, Case{Unit_Scale::SetPoint, 10.6, true, 0},
                          Case{Unit_Scale::SetPoint, 17, false, 0}, Case{Unit_Scale::ExcMax, 5.2, true, 105},
                          Case{Unit_Scale::ExcMax, 0, true, 1}, Case{Unit_Scale::ExcMax, 13, false, 0},
                          Case{Unit_Scale::Period, 2500, true, 250}, Case{Unit_Scale::Period, 3000, false, 0},
                          Case{Unit_Scale::Period, -10, false, 0}, Case{Unit_Scale::Plain, 255, true, 255},
                          Case{Unit_Scale::Plain, 256, false, 0}}) {
        uint8_t b = 0;
        EXPECT_EQ(Unit_Value_To_Byte(c.scale, c.value, b), c.fits) << c.value;
        if (c.fits) {
            EXPECT_EQ(b, c.byte) << c.value;
        }
    }
    EXPECT_EQ(SetPoint_Text(156), " 14.5");
    EXPECT_EQ(ExcMax_Text(105), " 5.2");
    EXPECT_EQ(ExcMax_Text(1), " 0");
    EXPECT_EQ(Period_Text(250), " 2500");
    // Every value a byte can hold is shown, whatever the range of a typed value.
    EXPECT_EQ(Unit_Byte_Text(Unit_Scale::SetPoint, 250), " 16.85");
    EXPECT_EQ(Unit_Byte_Text(Unit_Scale::ExcMax, 251), " 12.5");
    EXPECT_EQ(Unit_Byte_Text(Unit_Scale::Period, 255), " 2550");
    // The text Enter leaves: periods go down to a multiple of 10 ms, a clamp shows its bound.
    EXPECT_EQ(Unit_Entry_Text(Unit_Scale::Period, 2500, "2504", true), "2500");
    EXPECT_EQ(Unit_Entry_Text(Unit_Scale::Period, 125, "125", false), "120");
    EXPECT_EQ(Unit_Entry_Text(Unit_Scale::Period, 120, "120", false), "120");
    EXPECT_EQ(Unit_Entry_Text(Unit_Scale::SetPoint, 10.6, "9", true), "10.6");
    EXPECT_EQ(Unit_Entry_Text(Unit_Scale::SetPoint, 14.5, "14.50", false), "14.50");
    // Termination and Intel replace their own bits only.
    EXPECT_EQ(Unit_Options_Byte(0xF1, true, false), 0xF2);
}

TEST(VcuLogic, UnitFrameIdentifiers) {
    TrameCAN f;
    f.ID = 0x106;
    EXPECT_EQ(VCU_Frame_Index(f, "0x100"), 6);
    f.ID = 0x107;
    EXPECT_EQ(VCU_Frame_Index(f, "0x100"), -1);
    f.ID = 0x2;
    EXPECT_EQ(VCU_Frame_Index(f, "0x1"), 2);   // fewer than 5 characters: base 0
    EXPECT_EQ(VCU_Frame_Index(f, "0x0G0"), -1);  // no identifier: nothing is taken
    f.ID = 0x18FF0003;
    f.Flags = TrameCAN::EXTENDED;
    EXPECT_EQ(VCU_Frame_Index(f, "0x18FF0000"), 3);
    EXPECT_EQ(VCU_Frame_Index(f, "0x100"), -1);
}

}  // namespace
}  // namespace vrx::vcu
