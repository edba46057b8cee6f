// Old power-box text files: every key reaches its controls, rows outside their
// arrays are skipped, and list values follow their list's count.
#include <map>
#include <sstream>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileTestSupport.h"
#include "files/KrcFile.h"

namespace vrx {
namespace {

using C = Krc_Control;

// Keeps what each control was given last; every list has `listCount` items
// unless `counts` says otherwise.
class Recording_Target : public Krc_Target {
public:
    // Each setter keeps only the last value per control and index, and counts the call.
    void Set_Text(C c, int index, const std::string& text) override { texts[{c, index}] = text; ++calls; }
    void Set_Value(C c, int index, int value) override { values[{c, index}] = value; ++calls; }
    // A control listed in counts gets its own list length; any other gets listCount, so tests can
    // make one list short or empty.
    int List_Count(C c, int index) const override {
        const auto it = counts.find(c);
        return it == counts.end() ? listCount : it->second;
    }
    void Set_List_Index(C c, int index, int item) override { items[{c, index}] = item; ++calls; }

    // The getters return "<unset>" or -99 for a control and index never set, so "never applied"
    // can be told from any value the file can hold.
    std::string text(C c, int i = 0) const { return texts.count({c, i}) ? texts.at({c, i}) : "<unset>"; }
    int value(C c, int i = 0) const { return values.count({c, i}) ? values.at({c, i}) : -99; }
    int item(C c, int i = 0) const { return items.count({c, i}) ? items.at({c, i}) : -99; }

    std::map<std::pair<C, int>, std::string> texts;
    std::map<std::pair<C, int>, int> values, items;
    std::map<C, int> counts;
    int listCount = 50;
    // Counts setter calls only; List_Count queries do not add to it.
    int calls = 0;
};

// The target is taken by value, so a prepared target (with counts or earlier texts) can be passed
// in and the updated copy checked.
Recording_Target Apply_Text(const std::string& text, Recording_Target t = {}) {
    std::istringstream in(text);
    Apply_KRC(Read_KRC(in), t);
    return t;
}

TEST(KrcFile, EveryKeyReachesItsControls) {
    const std::string file =
        "KRM configuration\r\n"
        "[CAN]:500;0x18FF0010;0x18FF0011;0x100;0x101\r\n"
        "[REC]:100;200;1000\r\n"
        "[TPWM]:2.5\r\n"
        "[OUT]:2;15;80;9.5;15.5;30;YES;NO;YES;yes;YES\r\n"
        "[NAMES]:Pump;Fan;Lights;Horn;Wiper;Spare\r\n"
        "[DNAME]:Front box\r\n"
        "[MODE]:1\r\n"
        "[KRMi]:3\r\n"
        "[SEL_STRAT]:0;1;2;3;4;5\r\n"
        "[MSG]:13;Engine;0x18FEF100\r\n"
        "[CHANNELS]:15;Rpm;2;YES;8;16;NO;125;-40;1000;YES\r\n"
        "[STRAT]:1;0;4;2;3;0\r\n"
        "[ON/OFF]:11;5;2;1500;1;6;3;-20;0;7;4;3;250\r\n"
        "[IGN]:YES;NO;NO;NO;NO;YES\r\n"
        "[KILL]:NO;YES;NO;NO;NO;NO\r\n"
        "[KeyPad]:1;4\r\n";
    const Recording_Target t = Apply_Text(file);

    // The first [CAN] field lands in Baudrate at index 1, and the four identifiers after it fill
    // ID indices 0 to 3.
    EXPECT_EQ(t.text(C::Baudrate, 1), "500");
    EXPECT_EQ(t.text(C::ID, 0), "0x18FF0010");
    EXPECT_EQ(t.text(C::ID, 3), "0x101");
    EXPECT_EQ(t.text(C::RecurrenceTX, 2), "1000");
    EXPECT_EQ(t.text(C::Tpwm), "2.5");

    // Output number 2 fills element 1.
    EXPECT_EQ(t.text(C::Iovl, 1), "15");
    EXPECT_EQ(t.text(C::I2t, 1), "80");
    EXPECT_EQ(t.text(C::Vmin, 1), "9.5");
    EXPECT_EQ(t.text(C::Vmax, 1), "15.5");
    EXPECT_EQ(t.text(C::PWM0, 1), "30");
    EXPECT_EQ(t.value(C::VminCheck, 1), 1);
    EXPECT_EQ(t.value(C::VmaxCheck, 1), 0);
    EXPECT_EQ(t.value(C::AutoRearmCheck, 1), 1);
    EXPECT_EQ(t.value(C::TOcanCheck, 1), 0);  // only "YES" checks
    EXPECT_EQ(t.value(C::PermanentCheck, 1), 1);
    // Element 0 stays unset because the file has only output 2.
    EXPECT_EQ(t.text(C::Iovl, 0), "<unset>");

    EXPECT_EQ(t.text(C::OutName, 0), "Pump");
    EXPECT_EQ(t.text(C::OutName, 5), "Spare");
    EXPECT_EQ(t.text(C::DeviceName), "Front box");
    EXPECT_EQ(t.item(C::Combo_Mode), 1);
    EXPECT_EQ(t.item(C::Combo_KRMindex), 3);
    // The sixth [SEL_STRAT] value fills Combo_Drive index 5.
    EXPECT_EQ(t.item(C::Combo_Drive, 5), 5);

    // The first field of [MSG], [CHANNELS] and [ON/OFF] is the row index, not a value.
    EXPECT_EQ(t.text(C::Name_CANmsg, 13), "Engine");
    EXPECT_EQ(t.text(C::ID_CANmsg, 13), "0x18FEF100");

    EXPECT_EQ(t.text(C::Ch_Name, 15), "Rpm");
    EXPECT_EQ(t.item(C::Ch_NumMsg, 15), 2);
    EXPECT_EQ(t.value(C::Check_Intel, 15), 1);
    EXPECT_EQ(t.text(C::Ch_BStart, 15), "8");
    EXPECT_EQ(t.text(C::Ch_BLength, 15), "16");
    EXPECT_EQ(t.value(C::Check_Signed, 15), 0);
    EXPECT_EQ(t.text(C::Ch_CoefA, 15), "125");  // the file's order is A, B, C
    EXPECT_EQ(t.text(C::Ch_CoefB, 15), "-40");
    EXPECT_EQ(t.text(C::Ch_CoefC, 15), "1000");
    EXPECT_EQ(t.value(C::Check_Toggle, 15), 1);

    // [STRAT] values fill Combo_StratType by position, so "1;0;4" gives 1 at index 0 and 4 at
    // index 2.
    EXPECT_EQ(t.item(C::Combo_StratType, 0), 1);
    EXPECT_EQ(t.item(C::Combo_StratType, 2), 4);

    // [ON/OFF] row 11 carries thirteen fields: index, then channel, condition and threshold for
    // three terms, with two logic operators between them and a delay last.
    EXPECT_EQ(t.item(C::Combo_Ch1, 11), 5);
    EXPECT_EQ(t.item(C::Combo_Cond1, 11), 2);
    EXPECT_EQ(t.text(C::Seuil1, 11), "1500");
    EXPECT_EQ(t.item(C::Combo_OpLogique, 11), 1);
    EXPECT_EQ(t.item(C::Combo_Ch2, 11), 6);
    EXPECT_EQ(t.item(C::Combo_Cond2, 11), 3);
    EXPECT_EQ(t.text(C::Seuil2, 11), "-20");
    EXPECT_EQ(t.item(C::Combo_OpLogique2, 11), 0);
    EXPECT_EQ(t.item(C::Combo_Ch3, 11), 7);
    EXPECT_EQ(t.item(C::Combo_Cond3, 11), 4);
    EXPECT_EQ(t.text(C::Seuil3, 11), "3");
    EXPECT_EQ(t.text(C::Delai, 11), "250");

    EXPECT_EQ(t.value(C::Check_IGN, 0), 1);
    EXPECT_EQ(t.value(C::Check_IGN, 1), 0);
    EXPECT_EQ(t.value(C::Check_KILL, 1), 1);
    EXPECT_EQ(t.item(C::Combo_KeyPad), 1);
    EXPECT_EQ(t.item(C::Combo_KeyPadNumMsg), 4);

    // Output 2's threshold of 15 is the only one given, so the file stays the standard kind.
    std::istringstream in(file);
    EXPECT_EQ(Read_KRC(in).FileDeviceKind, KRC_KIND_STD);
}

// Accepted rows are outputs 1 to 6, messages 0 to 13, channels 0 to 15 and on/off rows 0 to 11;
// keys match only in exact case at the start of the line.
TEST(KrcFile, RowsOutsideTheirArraysAndUnknownLinesGiveNothing) {
    const char* lines[] = {
        "[OUT]:0;30;1;2;3;4", "[OUT]:7;30;1;2;3;4", "[OUT]:-1;30", "[OUT]:x;30",
        "[MSG]:14;Name;0x100", "[MSG]:-1;Name;0x100",
        "[CHANNELS]:16;Name;1", "[CHANNELS]:1e12;Name;1",
        "[ON/OFF]:12;1;1;1", "[ON/OFF]:-1;1;1;1",
        "[dname]:lower case key", " [DNAME]:leading blank", "DNAME:x", "",
    };
    // Each line is read alone, so any value produced would come from that line only.
    for (const char* line : lines) {
        std::istringstream in(std::string(line) + "\r\n");
        const Krc_File f = Read_KRC(in);
        EXPECT_TRUE(f.Values.empty()) << line;
        EXPECT_EQ(f.FileDeviceKind, KRC_KIND_STD) << line;  // a skipped output does not count
    }
    // A skipped line does not stop the lines after it.
    EXPECT_EQ(Apply_Text("[OUT]:9;1\n[DNAME]:Box\n").text(C::DeviceName), "Box");
}

TEST(KrcFile, HighOverloadThresholdMakesTheHighCurrentKind) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"[OUT]:1;25.9\n[OUT]:6;3\n", KRC_KIND_STD},
        {"[OUT]:1;10\n[OUT]:6;26\n[OUT]:5;1\n", KRC_KIND_HP},
        {"[OUT]:3; 40 A\n", KRC_KIND_HP},
    };
    for (const auto& [text, kind] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(Read_KRC(in).FileDeviceKind, kind) << text;
    }
}

// Clamped lists (mode, keypad) turn an index not below the count, or below 0, into item 0; other
// lists skip such an index and keep their selection.
TEST(KrcFile, ListValuesFollowTheirListCount) {
    Recording_Target counts;
    counts.counts = {{C::Combo_Mode, 3}, {C::Combo_KeyPad, 4}, {C::Ch_NumMsg, 15}, {C::Combo_Cond1, 8},
                     {C::Combo_KeyPadNumMsg, 0}, {C::Combo_StratType, 5}};
    struct Case {
        const char* line;
        C control;
        int index;
        int item;  // -99: the list keeps its selection
    };
    const Case cases[] = {
        {"[MODE]:2", C::Combo_Mode, 0, 2},
        {"[MODE]:3", C::Combo_Mode, 0, 0},    // clamped: not below the count gives item 0
        {"[MODE]:-1", C::Combo_Mode, 0, 0},
        {"[MODE]:1.5", C::Combo_Mode, 0, 2},  // rounded half to even
        {"[MODE]:", C::Combo_Mode, 0, 0},
        {"[KeyPad]:7;1", C::Combo_KeyPad, 0, 0},
        {"[KeyPad]:2;1", C::Combo_KeyPadNumMsg, 0, -99},  // an empty list gets nothing
        {"[CHANNELS]:0;n;14", C::Ch_NumMsg, 0, 14},
        {"[CHANNELS]:0;n;15", C::Ch_NumMsg, 0, -99},
        {"[CHANNELS]:0;n;-1", C::Ch_NumMsg, 0, -99},
        {"[ON/OFF]:4;1;8", C::Combo_Cond1, 4, -99},
        {"[ON/OFF]:4;1;7", C::Combo_Cond1, 4, 7},
        {"[STRAT]:0;5;4", C::Combo_StratType, 1, -99},
        {"[STRAT]:0;5;4", C::Combo_StratType, 2, 4},
    };
    for (const Case& c : cases) {
        // counts is copied into each call, so every case starts from a fresh target.
        const Recording_Target t = Apply_Text(std::string(c.line) + "\n", counts);
        EXPECT_EQ(t.item(c.control, c.index), c.item) << c.line;
    }
}

TEST(KrcFile, MissingFieldsReadAsEmptyZeroOrFalse) {
    Recording_Target before;
    before.texts[{C::Ch_BLength, 3}] = "16";
    // The line stops after the bit-start field, yet the length that was set before still gets
    // replaced by an empty text.
    const Recording_Target t = Apply_Text("[CHANNELS]:3;Speed;1;YES;8\r\n", before);
    EXPECT_EQ(t.text(C::Ch_Name, 3), "Speed");
    EXPECT_EQ(t.item(C::Ch_NumMsg, 3), 1);
    EXPECT_EQ(t.value(C::Check_Intel, 3), 1);
    EXPECT_EQ(t.text(C::Ch_BStart, 3), "8");
    EXPECT_EQ(t.text(C::Ch_BLength, 3), "");
    EXPECT_EQ(t.text(C::Ch_CoefA, 3), "");
    EXPECT_EQ(t.text(C::Ch_CoefC, 3), "");
    EXPECT_EQ(t.value(C::Check_Signed, 3), 0);
    EXPECT_EQ(t.value(C::Check_Toggle, 3), 0);

    // Texts stay as they stand, Windows-1252 bytes included; only the line end goes.
    const Recording_Target d = Apply_Text("[DNAME]: Bo\xEEte 2 \r\n[DNAME]:Last");
    EXPECT_EQ(d.text(C::DeviceName), "Last");
    // Both [DNAME] lines are applied in turn, so the last one wins and there are two calls.
    EXPECT_EQ(d.calls, 2);
    EXPECT_EQ(Apply_Text("[DNAME]: Bo\xEEte 2 \r\n").text(C::DeviceName), " Bo\xEEte 2 ");
}

// Only a file name whose extension is exactly ".KRC" in upper case counts; a folder named so, a
// longer suffix or a bare ".KRC" name do not.
TEST(KrcFile, ReaderIsChosenByTheExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"/cfg/old.KRC", true}, {"/cfg/old.krc", false}, {"/cfg/old.Krc", false},
        {"/cfg.KRC/unit.KRM_Std", false}, {"/cfg/old.KRC.bak", false}, {"/cfg/old.KRCX", false},
        {"/cfg/.KRC", false}, {"/cfg/KRC", false},
    };
    for (const auto& [path, krc] : cases) EXPECT_EQ(Is_KRC_Path(path), krc) << path;
}

TEST(KrcFile, ReadsAFile) {
    test::TempDir dir;
    test::Write_All(dir / "old.KRC", "[NAMES]:A;B\r\n[MODE]:2\r\n");
    Krc_File f;
    std::string error;
    ASSERT_TRUE(Read_KRC_File(dir / "old.KRC", f, error)) << error;
    // Two lines give seven values: [NAMES] yields six OutName entries even with two names, and
    // [MODE] yields the seventh.
    ASSERT_EQ(f.Values.size(), 7u);
    EXPECT_EQ(f.Values[1], (Krc_Value{C::OutName, 1, Krc_Kind::Text, "B", 0}));
    EXPECT_EQ(f.Values[6], (Krc_Value{C::Combo_Mode, 0, Krc_Kind::Clamped_List, "", 2}));
    EXPECT_EQ(Krc_Control_Name(f.Values[6].Control), "Combo_Mode");

    // A failed read leaves the earlier Krc_File as it was.
    EXPECT_FALSE(Read_KRC_File(dir / "missing.KRC", f, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(f.Values.size(), 7u);
}

}  // namespace
}  // namespace vrx
