// The export reads the values the pages show.
#include <gtest/gtest.h>

#include "export/DbcExport.h"
#include "export/DbcPages.h"
#include "pages/lambda/Form_LSU49.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/vcu/Form_VCU.h"
#include "tests/files/FileTestSupport.h"
#include "tests/shell/ShellWorld.h"

namespace vrx {
namespace {

// Builds a shell with the lambda, VCU and power box pages registered and the DBC export reading
// its source through Dbc_Read_Pages, so each test sets page controls and the export picks their
// values up; the device name "Dev" becomes the prefix of every message name.
struct PagesWorld {
    testing::ShellWorld w;
    test::TempDir dir;
    PagesWorld() {
        Register_Lambda_Page(w.V());
        Register_VCU_Page(w.V());
        Register_Power_Box_Page(w.V());
        Register_DBC_Export(w.V(), Dbc_Read_Pages);
        w.V().Form_MainToolBox.DeviceName.Text = "Dev";
    }
    // Sets the kind the export writes for, queues one answer for the next save dialog, runs the
    // menu command and returns the written bytes; the kind is in the file name, so every call
    // writes a file of its own.
    std::string Export(uint8_t kind) {
        w.V().FileDeviceKind = kind;
        const auto target = dir / ("k" + std::to_string(kind) + ".dbc");
        w.files.push(target.string());
        w.V().Export_DBC_File();
        return test::Read_All(target);
    }
};

TEST(DbcPages, LambdaControllerSetup) {
    PagesWorld x;
    // Only frames 1, 2 and 6 get identifiers; the CAN index 2 is added to each, so 0x400 (1024) is
    // written as 1026, 0x410 as 1042 and 0x450 as 1106.
    auto& page = *x.w.V().Pages.Get_As<Form_LSU49>(PAGE_LSU49);
    page.TextLSU_ID(0).Text = "0x400";
    page.TextLSU_ID(1).Text = "0x410";
    page.TextLSU_ID(5).Text = "0x450";
    page.ComboLSU_CANindex.ListIndex = 2;
    page.ComboLSU_4Word.ListIndex = 3;
    // A checked Intel box gives little-endian "@1" layouts, so O2 starts at bit 48 and not at the
    // Motorola bit 55.
    page.CheckLSU_Intel.Value = ui::vbChecked;
    const std::string dbc = x.Export(14);
    EXPECT_NE(dbc.find("BO_ 1026 Dev_Miscellaneous: 8 Vector__XXX"), std::string::npos) << dbc;
    EXPECT_NE(dbc.find("BO_ 1042 Dev_Rich_All_Scales: 8"), std::string::npos);
    EXPECT_NE(dbc.find("BO_ 1106 Dev_Level4_MSG: 8"), std::string::npos);
    EXPECT_NE(dbc.find(" SG_ Dev_O2 : 48|16@1- (0.01,0) [-30|30] \"%\""), std::string::npos);
}

TEST(DbcPages, InputModuleGrids) {
    PagesWorld x;
    auto& page = *x.w.V().Pages.Get_As<Form_VCU>(PAGE_VCU);
    // Row 2 of the setup grid is input 2: column 1 names it and column 10 holds its decimals, read
    // by the words that refer to input 2.
    page.MSFG_SetupQIX.TextMatrix(2, 1) = "Throttle";
    page.MSFG_SetupQIX.TextMatrix(2, 10) = " 2";  // the input's decimals
    // Row 1 of the CAN grid is message 1: identifier 0x181 (385), 6 bytes, period 100, then the
    // first three word labels; with 6 bytes only three 16-bit words fit.
    page.MSFG_CANQIX.TextMatrix(1, 1) = "0x181";
    page.MSFG_CANQIX.TextMatrix(1, 2) = "6";
    page.MSFG_CANQIX.TextMatrix(1, 3) = "100";
    page.MSFG_CANQIX.TextMatrix(1, 4) = "Little endian";
    page.MSFG_CANQIX.TextMatrix(1, 5) = "R Input2";
    page.MSFG_CANQIX.TextMatrix(1, 6) = "T COLD";
    page.MSFG_CANQIX.TextMatrix(1, 7) = "Input2 Lin";
    // A period of 0 leaves a row out, so rows 2 to 8 write no message.
    for (int m = 2; m <= 8; ++m) page.MSFG_CANQIX.TextMatrix(m, 3) = "0";
    const std::string dbc = x.Export(2);
    // "R Input2" takes input 2's name and the unit Ohm; "Input2 Lin" takes its decimals " 2" as
    // the factor 0.01, and since the name is already used in the message it becomes Throttle_2.
    EXPECT_NE(dbc.find("BO_ 385 Dev_Msg1: 6 Vector__XXX\r\n"
                       " SG_ Throttle : 0|16@1+  (1,0) [0|0] \"Ohm\" Vector__XXX\r\n"
                       " SG_ T_COLD : 16|16@1-  (0.1,0) [0|0] \"\xBA" "C\" Vector__XXX\r\n"
                       " SG_ Throttle_2 : 32|16@1-  (0.01,0) [0|0] \"\" Vector__XXX\r\n"),
              std::string::npos)
        << dbc;
    EXPECT_EQ(dbc.find("Dev_Msg2"), std::string::npos);
}

// Kind 15 is the two-sided box: identifiers 0x300, 0x301, 0x303 and 0x304 carry the currents,
// states, I2t and analog messages (768, 769, 771, 772).
TEST(DbcPages, PowerBoxNamesAndIdentifiers) {
    PagesWorld x;
    auto& page = *x.w.V().Pages.Get_As<Form_KRM>(PAGE_KRM);
    const char* ids[5] = {"0x300", "0x301", "0x302", "0x303", "0x304"};
    for (int i = 0; i < 5; ++i) page.ID(i).Text = ids[i];
    // Names with a space, such as "Out 1", are written as Out_1.
    for (int i = 0; i < 6; ++i) page.OutName(i).Text = "Out " + std::to_string(i + 1);
    page.TextKRM_AnalogName(0).Text = "Fuel";
    page.TextKRM_AnalogName(1).Text = "Oil";
    const std::string dbc = x.Export(15);
    EXPECT_NE(dbc.find("BO_ 768 Dev_Currents: 8 Vector__XXX\r\n SG_ Out_1_Current : 7|8@0+ (1,0) [0|250] \"A\""),
              std::string::npos)
        << dbc;
    EXPECT_NE(dbc.find("BO_ 769 Dev_States: 8"), std::string::npos);
    EXPECT_NE(dbc.find("BO_ 771 Dev_I2t: 8"), std::string::npos);
    EXPECT_NE(dbc.find("BO_ 772 Dev_AIN: 8 Vector__XXX\r\n SG_ Fuel : 7|16@0+"), std::string::npos);
    // The value table of each output's state follows the states message identifier and the
    // output's name.
    EXPECT_NE(dbc.find("VAL_ 769 Out_6_State 1 \"FeedBack\""), std::string::npos);
}

}  // namespace
}  // namespace vrx
