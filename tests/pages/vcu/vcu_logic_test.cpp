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
        bool (*pack)(const std::string&, uint8_t&);
        const char* text;
        bool fits;
        uint8_t byte;
    };
    for (const Case& c : {Case{SetPoint_To_Byte, "14.5", true, 156}, Case{SetPoint_To_Byte, "10.6", true, 0},
                          Case{SetPoint_To_Byte, "14,5", true, 136}, Case{SetPoint_To_Byte, "17", false, 0},
                          Case{ExcMax_To_Byte, "5.2", true, 105}, Case{ExcMax_To_Byte, "0", true, 1},
                          Case{ExcMax_To_Byte, "13", false, 0}, Case{Period_To_Byte, "2500", true, 250},
                          Case{Period_To_Byte, "3000", false, 0}, Case{Period_To_Byte, "-10", false, 0},
                          Case{Plain_To_Byte, "255", true, 255}, Case{Plain_To_Byte, "256", false, 0}}) {
        uint8_t b = 0;
        EXPECT_EQ(c.pack(c.text, b), c.fits) << c.text;
        if (c.fits) EXPECT_EQ(b, c.byte) << c.text;
    }
    EXPECT_EQ(SetPoint_Text(156), " 14.5");
    EXPECT_EQ(ExcMax_Text(105), " 5.2");
    EXPECT_EQ(ExcMax_Text(1), " 0");
    EXPECT_EQ(Period_Text(250), " 2500");
    EXPECT_EQ(Clamp_Period_Text("2504"), "2500");
    EXPECT_EQ(Clamp_Period_Text("125"), "120");
    EXPECT_EQ(Clamp_Period_Text("120"), "120");
    EXPECT_EQ(Clamp_Range_Text("9", 10.6, 16), "10.6");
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
