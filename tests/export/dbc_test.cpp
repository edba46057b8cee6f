// The DBC writer: exact text for each family, names and identifiers a DBC reader
// accepts, files read back by canmatrix, and the menu command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "export/Dbc.h"
#include "export/DbcExport.h"
#include "tests/export/DbcTools.h"
#include "tests/files/FileTestSupport.h"
#include "tests/shell/ShellWorld.h"

namespace vrx {
namespace {

// Ends every line, the last included, with CR LF, as the writer does.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// The fixed preamble every written file starts with: the version, the NS_ keywords each on a
// tab-indented line, then empty BS_ and BU_ sections; a kind without a writer produces exactly
// this.
std::string Header() {
    std::string s = Lines({"VERSION \"\"", "", "NS_ :"});
    for (const char* k : {"NS_DESC_", "CM_", "BA_DEF_", "BA_", "VAL_", "CAT_DEF_", "CAT_", "FILTER", "BA_DEF_DEF_",
                          "EV_DATA_", "ENVVAR_DATA_", "SGTYPE_", "SGTYPE_VAL_", "BA_DEF_SGTYPE_", "BA_SGTYPE_",
                          "SIG_TYPE_REF_", "VAL_TABLE_", "SIG_GROUP_", "SIG_VALTYPE_", "SIGTYPE_VALTYPE_", "BO_TX_BU_",
                          "BA_DEF_REL_", "BA_REL_", "BA_DEF_DEF_REL_", "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_",
                          "SG_MU_VAL_"})
        s += std::string("\t") + k + "\r\n";
    return s + Lines({"", "", "BS_:", "", "BU_: ", ""});
}

// ID[0], ID[1], ID[3] and ID[4] feed the currents, states, I2t and analog messages; ID[2] appears
// in none of them. Each is a 29-bit identifier, written with bit 31 set: 0x1D070005 is 486998021,
// written as 486998021 + 2147483648 = 2634481669. " Fan" shows that a leading space is trimmed.
Dbc_Source Power_Box(uint8_t kind) {
    Dbc_Source s;
    s.Kind = kind;
    s.DeviceName = "Front Box";
    s.Krm.ID = {"0x1D070005", "0x1C070005", "0x1B070005", "0x1E070005", "0x1F0F0005"};
    s.Krm.OutName = {"Head light", " Fan", "Pump", "Horn", "Wiper", "Spare"};
    s.Krm.AnalogName = {"Fuel level", "Oil"};
    return s;
}

// Shared tail of the six VAL_ lines of the states message: one description per state bit, closed
// by " ;".
const char* const STATE_PAIRS =
    " 1 \"FeedBack\" 2 \"Output On\" 4 \"Open Load\" 8 \"Over Load\" 16 \"Vbat protect\" 32 \"Mosfet Internal "
    "protect\" 64 \"Always On\" 128 \"Strategy State\" ;";

TEST(DbcText, PowerBoxOfKind7) {
    // A clean fixture must give no problems, since every identifier is valid and distinct.
    const Dbc_Text t = Write_DBC(Power_Box(7));
    EXPECT_TRUE(t.problems.empty());
    // Motorola layouts: a byte-wide signal in byte k starts at bit 8k + 7 (7, 15, ... 63), and the
    // 16-bit total starts at 55.
    std::string expected = Header() + Lines({
        "BO_ 2634481669 Front_Box_Currents: 8 Vector__XXX",
        " SG_ Head_light_Current : 7|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ Fan_Current : 15|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ Pump_Current : 23|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ Horn_Current : 31|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ Wiper_Current : 39|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ Spare_Current : 47|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ Total_Current : 55|16@0+ (0.1,0) [0|500] \"A\" Vector__XXX",
        "BO_ 2617704453 Front_Box_States: 8 Vector__XXX",
        " SG_ Head_light_State : 7|8@0+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ Fan_State : 15|8@0+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ Pump_State : 23|8@0+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ Horn_State : 31|8@0+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ Wiper_State : 39|8@0+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ Spare_State : 47|8@0+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ Vbat : 55|8@0+ (0.1,0) [0|25] \"V\" Vector__XXX",
        " SG_ Tcpu : 63|8@0+ (1,0) [0|100] \"\xBA" "C\" Vector__XXX",
        "BO_ 2651258885 Front_Box_I2t: 8 Vector__XXX",
        " SG_ Head_light_I2t : 7|8@0+ (1,0) [0|255] \"A2s\" Vector__XXX",
        " SG_ Fan_I2t : 15|8@0+ (1,0) [0|255] \"A2s\" Vector__XXX",
        " SG_ Pump_I2t : 23|8@0+ (1,0) [0|255] \"A2s\" Vector__XXX",
        " SG_ Horn_I2t : 31|8@0+ (1,0) [0|255] \"A2s\" Vector__XXX",
        " SG_ Wiper_I2t : 39|8@0+ (1,0) [0|255] \"A2s\" Vector__XXX",
        " SG_ Spare_I2t : 47|8@0+ (1,0) [0|255] \"A2s\" Vector__XXX",
        ""});
    // The value tables come after the empty line that closes the messages, one per output, in
    // output order.
    for (const char* n : {"Head_light", "Fan", "Pump", "Horn", "Wiper", "Spare"})
        expected += std::string("VAL_ 2617704453 ") + n + "_State" + STATE_PAIRS + "\r\n";
    EXPECT_EQ(t.bytes, expected);
}

// The current scalings of each kind, and the two-sided box's analog message.
TEST(DbcText, PowerBoxScalingsByKind) {
    struct Case {
        uint8_t kind;
        const char *out1, *out2, *out4, *total;
    };
    // For each kind, the scaling of outputs 1, 2 and 4 and of the total: kind 9 counts whole
    // amperes, kind 22 counts 0.2 A on every output, and kind 15 mixes three scalings.
    for (const Case& c : {Case{9, "(1,0) [0|250]", "(1,0) [0|250]", "(1,0) [0|250]", "(1,0) [0|500]"},
                          Case{15, "(1,0) [0|250]", "(0.2,0) [0|50]", "(0.1,0) [0|25]", "(0.1,0) [0|300]"},
                          Case{22, "(0.2,0) [0|50]", "(0.2,0) [0|50]", "(0.2,0) [0|50]", "(0.1,0) [0|1200]"}}) {
        SCOPED_TRACE(int(c.kind));
        const std::string t = Write_DBC(Power_Box(c.kind)).bytes;
        EXPECT_NE(t.find(std::string("Head_light_Current : 7|8@0+ ") + c.out1 + " \"A\""), std::string::npos);
        EXPECT_NE(t.find(std::string("Fan_Current : 15|8@0+ ") + c.out2 + " \"A\""), std::string::npos);
        EXPECT_NE(t.find(std::string("Horn_Current : 31|8@0+ ") + c.out4 + " \"A\""), std::string::npos);
        EXPECT_NE(t.find(std::string("Total_Current : 55|16@0+ ") + c.total + " \"A\""), std::string::npos);
        const bool ain = t.find("Front_Box_AIN") != std::string::npos;
        // Only the two-sided kind 15 writes an analog message.
        EXPECT_EQ(ain, c.kind == 15);
    }
    const std::string t = Write_DBC(Power_Box(15)).bytes;
    // Each analog input takes two words: an unsigned millivolt word and a signed user-defined word
    // whose name gets the suffix _2.
    EXPECT_NE(t.find(Lines({"BO_ 2668560389 Front_Box_AIN: 8 Vector__XXX",
                            " SG_ Fuel_level : 7|16@0+ (1,0) [0|5000] \"mV\" Vector__XXX",
                            " SG_ Fuel_level_2 : 23|16@0- (1,0) [0|0] \"UserDef\" Vector__XXX",
                            " SG_ Oil : 39|16@0+ (1,0) [0|5000] \"mV\" Vector__XXX",
                            " SG_ Oil_2 : 55|16@0- (1,0) [0|0] \"UserDef\" Vector__XXX", ""})),
              std::string::npos);
}

// Kind 2 input module. Index i of the input arrays is input i, so index 0 is unused. Each row
// holds the identifier, the byte length, the period, the byte-order text and four word labels; a
// word takes its name, unit and scale from the input its label names.
Dbc_Source Input_Module() {
    Dbc_Source s;
    s.Kind = 2;
    s.DeviceName = "QIX";
    s.Qix.InputName = {"", "Brake", "Throttle ", "Speed", "Temp", "In5", "In6", "In7", "In8"};
    s.Qix.InputConfig = {"", "", "PUauto,", "PUauto,1Hz,", "", "", "", "", ""};  // input 3 counts 1 Hz
    s.Qix.InputDecimals = {"", " 0", " 0", " 0", " 1", " 0", " 0", " 0", " 0"};  // input 4 in tenths
    // Big endian gives Motorola start bits 7, 23, 39 and 55. "Throttle " keeps its trailing space
    // as Throttle_. Input 3's "1Hz" setup gives the factor 1, and input 4's decimals " 1" give
    // 0.1.
    s.Qix.Rows[0] = {"0x100", "8", "100", "Big endian", {"ADC mV input1", "R Input2", "Freq.raw Input3", "TCK 4"}};
    s.Qix.Rows[1] = {"0x101", "5", "0", "Little endian", {"Empty", "Empty", "Empty", "Empty"}};  // period 0: left out
    // The leading space of " 5" is ignored. Any text starting "Little endian" is Intel. With 5
    // bytes (40 bits) only words 1 and 2 fit, so "T COLD" is dropped. 0x18FF0102 is 419365122,
    // written with bit 31 set as 2566848770.
    s.Qix.Rows[2] = {"0x18FF0102", " 5", "50", "Little endian, Send if #", {"DIN1/DIN2", "Freq.raw Input2", "T COLD", "Empty"}};
    // 7 bytes hold three words (bits 0 to 47), so the fourth label is dropped. "Empty" labels
    // still give signals, named Empty and Empty_2.
    s.Qix.Rows[3] = {"0x103", "7", "10", "Little endian", {"Virt. Rot. 1/2/3/4", "Empty", "Empty", "Empty"}};
    s.Qix.Rows[4] = {"0x100", "8", "10", "Little endian", {"Empty", "Empty", "Empty", "Empty"}};  // repeats row 1
    s.Qix.Rows[5] = {"0xZZ", "8", "10", "Little endian", {"Empty", "Empty", "Empty", "Empty"}};   // not an identifier
    return s;
}

TEST(DbcText, InputModuleRowsWordsAndUnits) {
    const Dbc_Text t = Write_DBC(Input_Module());
    // Message names follow the row number, so the left-out row 2 leaves a gap between Msg1 and
    // Msg3. With no value table, no empty line ends the file.
    const std::string expected = Header() + Lines({
        "BO_ 256 QIX_Msg1: 8 Vector__XXX",
        " SG_ Brake : 7|16@0+  (1,0) [0|0] \"mV\" Vector__XXX",
        " SG_ Throttle_ : 23|16@0+  (1,0) [0|0] \"Ohm\" Vector__XXX",
        " SG_ Speed : 39|16@0+  (1,0) [0|0] \"Hz\" Vector__XXX",
        " SG_ Temp : 55|16@0-  (0.1,0) [0|0] \"\xBA" "C\" Vector__XXX",
        "BO_ 2566848770 QIX_Msg3: 5 Vector__XXX",
        " SG_ DIN1_DIN2 : 0|16@1-  (1,0) [0|0] \"\" Vector__XXX",
        " SG_ Throttle_ : 16|16@1+  (0.1,0) [0|0] \"Hz\" Vector__XXX",
        "BO_ 259 QIX_Msg4: 7 Vector__XXX",
        " SG_ Virt__Rot__1_2_3_4 : 0|16@1-  (1,0) [0|0] \"\" Vector__XXX",
        " SG_ Empty : 16|16@1-  (1,0) [0|0] \"\" Vector__XXX",
        " SG_ Empty_2 : 32|16@1-  (1,0) [0|0] \"\" Vector__XXX",
    });
    EXPECT_EQ(t.bytes, expected);
    // Problems are reported with 1-based row numbers: the repeated 0x100 is message 5, and "0xZZ"
    // is reported in its own words.
    ASSERT_EQ(t.problems.size(), 2u);
    EXPECT_NE(t.problems[0].find("Message 5"), std::string::npos);
    EXPECT_NE(t.problems[0].find("already used"), std::string::npos);
    EXPECT_NE(t.problems[1].find("\"0xZZ\" is not valid"), std::string::npos);
}

// Kind 14 lambda controller with six frame identifiers, each written plus CANindex. Word4 chooses
// the last word of the miscellaneous message, and TypeAIN chooses the scale of the analog input
// word.
Dbc_Source Lambda(bool intel, int word4, int typeAin) {
    Dbc_Source s;
    s.Kind = 14;
    s.DeviceName = "LSU";
    s.Lsu.Intel = intel;
    s.Lsu.ID = {"0x400", "0x410", "0x420", "0x430", "0x440", "0x450"};
    s.Lsu.CANindex = 2;
    s.Lsu.Word4 = word4;
    s.Lsu.TypeAIN = typeAin;
    return s;
}

TEST(DbcText, LambdaControllerBothByteOrders) {
    const std::string intel = Write_DBC(Lambda(true, 3, 0)).bytes;
    // Frames 1, 2 and 6 give the three messages: 0x400 + 2 = 1026, 0x410 + 2 = 1042, 0x450 + 2 =
    // 1106. Word4 3 puts LSU_O2 at bits 48 to 63 of the miscellaneous message.
    const std::string expected = Header() + Lines({
        "BO_ 1026 LSU_Miscellaneous: 8 Vector__XXX",
        " SG_ LSU_Vbat : 0|8@1+ (0.1,0) [0|25] \"V\" Vector__XXX",
        " SG_ LSU_Vheat : 8|8@1+ (0.1,0) [0|25] \"V\" Vector__XXX",
        " SG_ LSU_Iheat : 16|8@1+ (0.1,0) [0|25] \"A\" Vector__XXX",
        " SG_ LSU_Diag : 24|8@1+ (1,0) [0|255] \"\" Vector__XXX",
        " SG_ LSU_Tprobe : 32|16@1+ (1,0) [0|1000] \"\xBA" "C\" Vector__XXX",
        " SG_ LSU_O2 : 48|16@1- (0.01,0) [-30|30] \"%\" Vector__XXX",
        "BO_ 1042 LSU_Rich_All_Scales: 8 Vector__XXX",
        " SG_ LSU_Vout : 0|16@1+ (1,0) [0|5000] \"\" Vector__XXX",
        " SG_ LSU_Richnesse : 16|16@1+ (0.001,0) [0|2] \"\" Vector__XXX",
        " SG_ LSU_Lambda : 32|16@1+ (0.001,0) [0|32] \"\" Vector__XXX",
        " SG_ LSU_O2 : 48|16@1- (0.01,0) [-30|30] \"\" Vector__XXX",
        "BO_ 1106 LSU_Level4_MSG: 8 Vector__XXX",
        " SG_ LSU_Pexhaust : 0|16@1- (1,0) [0|5000] \"mb\" Vector__XXX",
        " SG_ LSU_Pexhaust_2 : 16|16@1+ (1,0) [0|5000] \"mb\" Vector__XXX",
        " SG_ LSU_Ip_Raw : 32|16@1- (0.001,0) [-5|5] \"mA\" Vector__XXX",
        " SG_ LSU_IpRef : 48|16@1- (0.001,0) [-5|5] \"mA\" Vector__XXX",
        "",
        "VAL_ 1026 LSU_Diag 1 \"Warming\" 2 \"Heater Open Circuit\" 4 \"Heater Short Circuit\" 8 \"Probe too Cold\" "
        "16 \"Ip Regulation Off\" 32 \"Virtual GND out of range\" 64 \"Vbat error\" 128 \"Vs out of range\" ;",
    });
    EXPECT_EQ(intel, expected);

    // Motorola with no fourth word (-1) and TypeAIN 1: byte-wide signals start at their byte's top
    // bit, for example 0 + 7 = 7 and 32 + 7 = 39.
    const std::string motorola = Write_DBC(Lambda(false, -1, 1)).bytes;
    EXPECT_NE(motorola.find(" SG_ LSU_Vbat : 7|8@0+ (0.1,0)"), std::string::npos);
    EXPECT_NE(motorola.find(" SG_ LSU_Tprobe : 39|16@0+ (1,0)"), std::string::npos);
    EXPECT_NE(motorola.find(" SG_ LSU_TCK : 7|16@0- (0.1,0) [0|1200] \"\xBA" "C/K/F\""), std::string::npos);
    // No fourth word chosen: an empty line where its signal would be.
    EXPECT_NE(motorola.find("[0|1000] \"\xBA" "C\" Vector__XXX\r\n\r\nBO_ 1042"), std::string::npos);
    // The analog input as the fourth word: in tenths of a degree when it is a TCK2ANA input.
    EXPECT_NE(Write_DBC(Lambda(false, 6, 1)).bytes.find(" SG_ LSU_ElabVin : 55|16@0- (0.1,0) [0|1200] \"\xBA" "C/K/F\""),
              std::string::npos);
    EXPECT_NE(Write_DBC(Lambda(false, 6, 2)).bytes.find(" SG_ LSU_ElabVin : 55|16@0- (1,0) [0|5000] \"UserInit\""),
              std::string::npos);
}

// An identifier that is valid alone but passes its width once the CAN index is
// added: the message is left out and the report names the sum.
TEST(DbcText, LambdaIdentifierPlusIndexOutOfRange) {
    // Whether an identifier is checked against 11 or 29 bits follows its own value: 0x1FFFFFFE + 2
    // passes 0x1FFFFFFF, and 0x7FE + 2 passes 0x7FF.
    Dbc_Source s = Lambda(true, 3, 0);
    s.Lsu.ID[1] = "0x1FFFFFFE";
    s.Lsu.ID[5] = "0x7FE";
    const Dbc_Text t = Write_DBC(s);
    EXPECT_EQ(t.bytes.find("Rich_All_Scales"), std::string::npos);
    EXPECT_EQ(t.bytes.find("Level4_MSG"), std::string::npos);
    // Frame numbers in the reports are 1-based: ID[1] is frame 2 and ID[5] is frame 6.
    ASSERT_EQ(t.problems.size(), 2u);
    EXPECT_EQ(t.problems[0], "Frame 2: the identifier \"0x1FFFFFFE\" plus the CAN index 2 gives 0x20000000, above the "
                             "highest 29-bit identifier 0x1FFFFFFF; the message is left out.");
    EXPECT_EQ(t.problems[1], "Frame 6: the identifier \"0x7FE\" plus the CAN index 2 gives 0x800, above the highest "
                             "11-bit identifier 0x7FF; the message is left out.");
    // With index 1 the sum is exactly 0x1FFFFFFF (536870911), kept and written with bit 31 set as
    // 2684354559.
    s.Lsu.CANindex = 1;
    EXPECT_NE(Write_DBC(s).bytes.find("BO_ 2684354559 LSU_Rich_All_Scales"), std::string::npos);
}

// Outputs and analog inputs without a readable name get one of their own; the
// regulator variant's output 6 counts 2 A.
TEST(DbcText, PowerBoxUnnamedOutputsAndRegulator) {
    Dbc_Source s = Power_Box(7);
    // An empty, blank or "?"-holding name falls back to "Output" plus the output's number;
    // "Output1" is readable and kept as given, even at position 5. The "?" "?-4" split keeps the
    // two question marks apart in the source.
    s.Krm.OutName = {"Head light", "", "   ", "?" "?-4", "Output1", "Spare"};
    s.Krm.AnalogName = {"", "Oil"};
    // With Regulator set, output 6 counts 2 A a bit, so its 8-bit range reaches 255 * 2 = 510.
    s.Krm.Regulator = true;
    const std::string t = Write_DBC(s).bytes;
    EXPECT_NE(t.find(Lines({" SG_ Head_light_Current : 7|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
                            " SG_ Output2_Current : 15|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
                            " SG_ Output3_Current : 23|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
                            " SG_ Output4_Current : 31|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
                            " SG_ Output1_Current : 39|8@0+ (0.1,0) [0|25] \"A\" Vector__XXX",
                            " SG_ Spare_Current : 47|8@0+ (2,0) [0|510] \"A\" Vector__XXX"})),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("VAL_ 2617704453 Output3_State 1 \"FeedBack\""), std::string::npos);
    s.Krm.Regulator = false;
    EXPECT_NE(Write_DBC(s).bytes.find(" SG_ Spare_Current : 47|8@0+ (0.1,0) [0|25] "), std::string::npos);
    // Kind 15 brings in the analog message, where the unnamed first input is called Analog1.
    s.Kind = 15;
    const std::string dual = Write_DBC(s).bytes;
    EXPECT_NE(dual.find(" SG_ Analog1 : 7|16@0+ (1,0) [0|5000] \"mV\""), std::string::npos) << dual;
    EXPECT_NE(dual.find(" SG_ Analog1_2 : 23|16@0- (1,0) [0|0] \"UserDef\""), std::string::npos) << dual;
}

TEST(DbcText, KindsWithoutWriterGiveTheHeaderOnly) {
    // Kinds that are known to the config tables but have no DBC writer, plus 0 and 240, write only
    // the header.
    for (uint8_t kind : {0, 12, 13, 16, 20, 240}) {
        Dbc_Source s = Power_Box(7);
        s.Kind = kind;
        EXPECT_EQ(Write_DBC(s).bytes, Header()) << int(kind);
        EXPECT_FALSE(DBC_Has_Writer(kind));
    }
}

TEST(DbcText, HelperTexts) {
    EXPECT_EQ(DBC_Name("Head light"), "Head_light");
    EXPECT_EQ(DBC_Name("2nd ??"), "_2nd___");
    EXPECT_EQ(DBC_Name("Ventilateur \xC3\xA9t\xC3\xA9"), "Ventilateur__t_");  // one "_" a character
    EXPECT_EQ(DBC_Name(""), "_");
    // The prefix follows the kind (KRM_HP for 9, KRM for 7), and characters a file name cannot
    // hold become "_".
    EXPECT_EQ(DBC_Default_File_Name(9, "Front Box"), "KRM_HP_Front_Box");
    EXPECT_EQ(DBC_Default_File_Name(7, "a/b:c*"), "KRM_a_b_c_");
    // For Motorola the start bit is the top bit of the first byte: 48 + 7 = 55.
    EXPECT_EQ(DBC_Bit_Layout_Text(true, 0, 8, false), "0|8@1+ ");
    EXPECT_EQ(DBC_Bit_Layout_Text(false, 48, 16, true), "55|16@0- ");
    // The number is a CAN grid column: columns 5 to 8 are words 0 to 3, so column 6 starts at 16
    // and column 8 at 48, plus 7 for Motorola = 55; words are signed unless the third argument is
    // false.
    EXPECT_EQ(DBC_Word_Layout_Text(true, 6), "16|16@1- ");
    EXPECT_EQ(DBC_Word_Layout_Text(false, 8), "55|16@0- ");
    EXPECT_EQ(DBC_Word_Layout_Text(true, 7, false), "32|16@1+ ");
    EXPECT_EQ(DBC_Readable_Name(" Fuel pump", "Output1"), "Fuel_pump");
    EXPECT_EQ(DBC_Readable_Name("  ", "Output2"), "Output2");
    EXPECT_EQ(DBC_Readable_Name("?" "?-3", "Output3"), "Output3");
    // A name of digits only is kept as it is, without the leading "_" that DBC_Name would add.
    EXPECT_EQ(DBC_Readable_Name("12", "Output4"), "12");
    struct Label {
        const char* text;
        uint8_t channel;
        const char* unit;
    };
    // The channel is the digit ending an INPUT or TCK label, 0 when there is none; the unit
    // follows the label's measure.
    for (const Label& l : {Label{"ADC MV INPUT3", 3, "mV"}, Label{"R INPUT2", 2, "Ohm"}, Label{"FREQ.RAW INPUT1", 1, "Hz"},
                           Label{"TCK 4", 4, "\xBA" "C"}, Label{"T COLD", 0, "\xBA" "C"}, Label{"DIN1/DIN2", 0, ""},
                           Label{"ADC MV INPUT8", 8, "mV"}}) {
        EXPECT_EQ(DBC_Channel_From_Label(l.text), l.channel) << l.text;
        EXPECT_EQ(DBC_Unit_From_Label(l.text), l.unit) << l.text;
    }
}

// A word's factor, sign and unit follow what it carries and its input's setup,
// as the page scales the same word.
TEST(DbcText, InputModuleWordScales) {
    struct Case {
        const char *label, *config, *decimals, *factor;
        bool isSigned;
        const char* unit;
    };
    // Decimals give 10 to the minus n: " 2" gives 0.01, " 0" gives 1, and the out-of-range " 7"
    // falls back to 1. A raw frequency counts 1 Hz only when "1Hz" is in the input's setup, else
    // 0.1. Linear frequency, PWM and millivolt words ignore the decimals.
    for (const Case& c : {Case{"INPUT2 LIN", "", " 2", "0.01", true, ""}, Case{"INPUT2 LIN", "", " 0", "1", true, ""},
                          Case{"INPUT2 LIN", "", " 7", "1", true, ""}, Case{"TCK 1", "", " 1", "0.1", true, "\xBA" "C"},
                          Case{"FREQ.RAW INPUT1", "PUon,1Hz,", "", "1", false, "Hz"},
                          Case{"FREQ.RAW INPUT1", "PUon,", "", "0.1", false, "Hz"},
                          Case{"FREQ.LIN. INPUT1", "", " 2", "0.1", false, ""},
                          Case{"PWM INPUT3", "", "", "0.1", false, "%"}, Case{"ADC RAW INPUT1", "", "", "1", false, ""},
                          Case{"ADC MV INPUT1", "", " 3", "1", false, "mV"}, Case{"R INPUT4", "", "", "1", false, "Ohm"},
                          Case{"T COLD", "", "", "0.1", true, "\xBA" "C"}, Case{"VBAT", "", "", "1", true, "mV"},
                          Case{"DIN1/DIN2", "", "", "1", true, ""}, Case{"LINW1", "", "", "1", true, ""}}) {
        const Dbc_Word_Scale s = DBC_Word_Scale(c.label, c.config, c.decimals);
        EXPECT_EQ(s.factor, c.factor) << c.label << c.decimals;
        EXPECT_EQ(s.isSigned, c.isSigned) << c.label;
        EXPECT_EQ(s.unit, c.unit) << c.label;
    }
}

// ---- read back by a common CAN tool ----

std::string Read_Back(const std::filesystem::path& file) { return test::Run_Dbc_Script("read_dbc.py", "'" + file.string() + "'"); }

// Writes in binary into Dbc_Output_Dir, so the CR LF endings reach the reader unchanged and the
// files stay for the read-back script.
std::filesystem::path Write_Out(const std::string& name, const Dbc_Source& s) {
    const std::filesystem::path p = test::Dbc_Output_Dir() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << Write_DBC(s).bytes;
    return p;
}

// The reader's lines end in "\n", so requiring it makes the expected text match only at the end of
// a line.
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(DbcReadBack, PowerBoxes) {
    for (uint8_t kind : {7, 9, 15, 22}) {
        SCOPED_TRACE(int(kind));
        const std::string r = Read_Back(Write_Out("power_box_" + std::to_string(kind) + ".dbc", Power_Box(kind)));
        // The reader gives the identifier without bit 31, plus an extended flag of 1: 2634481669 -
        // 2147483648 = 486998021.
        EXPECT_TRUE(Has(r, "M 486998021 1 Front_Box_Currents 8")) << r;
        EXPECT_TRUE(Has(r, "M 470220805 1 Front_Box_States 8")) << r;
        EXPECT_TRUE(Has(r, "M 503775237 1 Front_Box_I2t 8")) << r;
        EXPECT_EQ(Has(r, "M 521076741 1 Front_Box_AIN 8"), kind == 15) << r;
        // Big-endian bytes: output k's byte is byte k, the total the last word.
        EXPECT_TRUE(Has(r, "S Front_Box_States Fan_State 15 8 0 0 1.0 0.0 ")) << r;
        EXPECT_TRUE(Has(r, "S Front_Box_States Tcpu 63 8 0 0 1.0 0.0 \xC2\xBA" "C")) << r;
        EXPECT_TRUE(Has(r, "S Front_Box_States Vbat 55 8 0 0 0.1 0.0 V")) << r;
        EXPECT_TRUE(Has(r, "S Front_Box_Currents Total_Current 55 16 0 0 " +
                           std::string(kind == 9 ? "1.0" : "0.1") + " 0.0 A"))
            << r;
        EXPECT_NE(r.find("V Front_Box_States Head_light_State 1=FeedBack;2=Output On;4=Open Load;8=Over Load;16=Vbat protect;"
                         "32=Mosfet Internal protect;64=Always On;128=Strategy State\n"),
                  std::string::npos)
            << r;
        if (kind == 15) {
            // Only kind 15 has the analog message; its user-defined word is read back as signed.
            EXPECT_TRUE(Has(r, "S Front_Box_AIN Oil_2 55 16 0 1 1.0 0.0 UserDef")) << r;
        }
    }
}

TEST(DbcReadBack, InputModuleAndLambda) {
    const std::string q = Read_Back(Write_Out("input_module.dbc", Input_Module()));
    EXPECT_TRUE(Has(q, "M 256 0 QIX_Msg1 8")) << q;
    EXPECT_TRUE(Has(q, "M 259 0 QIX_Msg4 7")) << q;
    // 0x18FF0102 comes back as 419365122 with the extended flag; the 11-bit messages have the flag
    // 0.
    EXPECT_TRUE(Has(q, "M 419365122 1 QIX_Msg3 5")) << q;
    EXPECT_TRUE(Has(q, "S QIX_Msg1 Brake 7 16 0 0 1.0 0.0 mV")) << q;
    EXPECT_TRUE(Has(q, "S QIX_Msg1 Temp 55 16 0 1 0.1 0.0 \xC2\xBA" "C")) << q;
    EXPECT_TRUE(Has(q, "S QIX_Msg3 Throttle_ 16 16 1 0 0.1 0.0 Hz")) << q;
    EXPECT_EQ(q.find("QIX_Msg2"), std::string::npos) << q;

    for (bool intel : {true, false}) {
        // Word4 5 puts LSU_Ip at the end of the miscellaneous message, and TypeAIN 2 gives the
        // UserUnit analog word; both byte orders are read back.
        const std::string l = Read_Back(Write_Out(intel ? "lambda_intel.dbc" : "lambda_motorola.dbc", Lambda(intel, 5, 2)));
        SCOPED_TRACE(l);
        const std::string e = intel ? "1" : "0";
        EXPECT_TRUE(Has(l, "M 1026 0 LSU_Miscellaneous 8"));
        EXPECT_TRUE(Has(l, "M 1042 0 LSU_Rich_All_Scales 8"));
        EXPECT_TRUE(Has(l, "M 1106 0 LSU_Level4_MSG 8"));
        EXPECT_TRUE(Has(l, "S LSU_Miscellaneous LSU_Vbat " + std::string(intel ? "0" : "7") + " 8 " + e + " 0 0.1 0.0 V"));
        EXPECT_TRUE(Has(l, "S LSU_Miscellaneous LSU_Ip " + std::string(intel ? "48" : "55") + " 16 " + e + " 1 0.001 0.0 mA"));
        EXPECT_TRUE(Has(l, "S LSU_Level4_MSG LSU_ElabVin " + std::string(intel ? "0" : "7") + " 16 " + e + " 1 1.0 0.0 UserUnit"));
        EXPECT_NE(l.find("V LSU_Miscellaneous LSU_Diag 1=Warming;"), std::string::npos);
    }
}

// ---- the menu command ----

struct ExportWorld {
    testing::ShellWorld w;
    test::TempDir dir;
    // Counts the calls to the source reader, so a test can see that a refused kind reads nothing.
    int reads = 0;
    ExportWorld() {
        // The reader keeps the Kind the command set and fills only the power box part from the
        // fixture, so the written bytes can be compared with Write_DBC of the same fixture.
        Register_DBC_Export(w.V(), [this](Shell&, Dbc_Source& s) {
            ++reads;
            const Dbc_Source fixture = Power_Box(s.Kind);
            s.Krm = fixture.Krm;
            return true;
        });
        // Kind 9 gives the default file name KRM_HP_Front_Box, and LastDbcDir is the folder the
        // dialog must start in.
        w.V().FileDeviceKind = 9;
        w.V().Form_MainToolBox.DeviceName.Text = "Front Box";
        w.V().LastDbcDir = "/somewhere";
    }
};

TEST(DbcExport, WritesTheChosenFileAndRemembersItsFolder) {
    ExportWorld x;
    const std::filesystem::path target = x.dir / "box.dbc";
    x.w.files.push(target.string());
    x.w.V().MDIForm1.ExportDBC.Enabled = true;
    x.w.V().Export_DBC_File();
    const ui::FileDialogRequest& r = x.w.files.last();
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.fileName, "KRM_HP_Front_Box");
    EXPECT_EQ(r.title, "Export to DBC file");
    EXPECT_EQ(r.defaultExt, "dbc");
    EXPECT_EQ(r.filter, "DBC File|*.dbc");
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_EQ(r.initDir, "/somewhere");
    // The command writes exactly the bytes of Write_DBC and then remembers the chosen file's
    // folder; a file without problems shows no message.
    EXPECT_EQ(test::Read_All(target), Write_DBC(Power_Box(9)).bytes);
    EXPECT_EQ(x.w.V().LastDbcDir, Extract_Directory(target.string()));
    EXPECT_EQ(x.w.msg.count(), 0u);
}

TEST(DbcExport, CancelWritesNothing) {
    ExportWorld x;
    // An empty answer stands for a cancelled dialog: no file, no message, and the remembered
    // folder is kept.
    x.w.files.push(std::nullopt);
    x.w.V().Export_DBC_File();
    EXPECT_TRUE(x.dir.entries().empty());
    EXPECT_EQ(x.w.msg.count(), 0u);
    EXPECT_EQ(x.w.V().LastDbcDir, "/somewhere");
}

TEST(DbcExport, UnwritableFolderIsReportedAndLeavesNoFile) {
    ExportWorld x;
    // The folder "missing" does not exist, so opening fails; the message begins with the path and
    // no file is created.
    const std::filesystem::path target = x.dir / "missing" / "box.dbc";
    x.w.files.push(target.string());
    x.w.V().Export_DBC_File();
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().title, "Error");
    EXPECT_EQ(x.w.msg.last().text.rfind("Fail to open file " + target.string() + "\r\n", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(DbcExport, KindWithoutDescriptionIsToldAndAsksForNoFile) {
    ExportWorld x;
    // Kind 20 has no writer: the command says so before any dialog or read.
    x.w.V().FileDeviceKind = 20;
    x.w.V().Export_DBC_File();
    EXPECT_TRUE(x.w.files.requests().empty());
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_NE(x.w.msg.last().text.find("No CAN database description"), std::string::npos);
    EXPECT_EQ(x.reads, 0);
}

TEST(DbcExport, LeftOutMessagesAreNamed) {
    ExportWorld x;
    // Re-registering replaces the reader; ID[3] now repeats the states identifier, so the I2t
    // message is left out, named in the one message shown, and the rest is still written.
    Register_DBC_Export(x.w.V(), [](Shell&, Dbc_Source& s) {
        s.Krm = Power_Box(7).Krm;
        s.Krm.ID[3] = "0x1C070005";  // the same identifier as the states message
        return true;
    });
    const std::filesystem::path target = x.dir / "box.dbc";
    x.w.files.push(target.string());
    x.w.V().Export_DBC_File();
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_NE(x.w.msg.last().text.find("I2t message"), std::string::npos);
    EXPECT_EQ(test::Read_All(target).find("_I2t: 8"), std::string::npos);
}

}  // namespace
}  // namespace vrx
