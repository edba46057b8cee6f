// The input and message editor, and the in-place editor of digital-input names:
// what reaches the parameter image, and what is refused.
#include <gtest/gtest.h>

#include "VcuWorld.h"

namespace vrx::testing {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// A module of `kind` whose image holds input 2 and message 3, painted on the page.
struct EditorWorld : VcuWorld {
    explicit EditorWorld(uint8_t kind) {
        P().DeviceKind = kind;
        w.V().FileDeviceKind = kind;
        page().Select_Form(kind, false);
        received(0x120, Cat({Bytes("Oil temp        "), {0x00, 0x64, 0x03, 0x01, 0x00, 0x09, 0x00, 0x05, 0x01, 0x40, 0x2C,
                                                          0xAA, 0xBB, 0xCC, 0xDD, 0x01}}));
        received(0x28, {0x80, 0x12, 0x34, 0x56});  // message 3: 29-bit 0x00123456
        received(0x4A, {0x36});
        received(0x74, {0x01, 0xF4});
        received(0x58, {1, 2, 3, 0xFF});
        received(0x4B, {0x08});                    // message 4
        repaint();
    }
    void repaint() {
        bool fromFile = true;
        P().AppState = 2;
        page().Refresh_Value(P().DeviceKind, fromFile);
    }
    Form_QIXsaisie& open(uint8_t mode, uint8_t index) {
        page().SaisieMode = mode;
        page().SaisieIndex = index;
        dialog().Show(true);
        return dialog();
    }
};

TEST(QixEditor, InputLoadsFromImageAndApplyStoresTheRecord) {
    EditorWorld x(2);
    Form_QIXsaisie& d = x.open(1, 2);
    EXPECT_EQ(d.Caption.get(), "Input 2 setup");
    EXPECT_EQ(d.Text_QIXsaisie_Name.Text.get(), "Oil temp");
    EXPECT_EQ(d.Text_QIXsaisie_Rec.Text.get(), "100");
    EXPECT_TRUE(d.Option_QIXsetting_PU(1).Value);  // bits 0 and 1: "PullUp On" wins
    EXPECT_EQ(d.Combo_QIXsaisie_Map.ListIndex, 1);
    EXPECT_EQ(d.Text_QIXsaisie_AXCB(2).Text.get(), "320");
    EXPECT_FALSE(d.Changed());

    ASSERT_TRUE(d.Text_QIXsaisie_Name.userType("Coolant temperature"));
    ASSERT_TRUE(d.Text_QIXsaisie_Rec.userType("250"));
    ASSERT_TRUE(d.Check_QIXsetting_DigByte.userClick());
    EXPECT_EQ(d.Text_QIXsaisie_Rec.BackColor, 0xC0C0FFu);
    ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
    EXPECT_EQ(x.cells(0x120, 32),
              Cat({Bytes("Coolant temperat"), {0x00, 0xFA, 0x43, 0x01, 0x00, 0x09, 0x00, 0x05, 0x01, 0x40, 0x2C,
                                               0xAA, 0xBB, 0xCC, 0xDD, 0x01}}));
    EXPECT_EQ(x.cell(0x140), 0xFF);  // the next record is untouched
    EXPECT_EQ(x.page().MSFG_SetupQIX.TextMatrix(2, 1), "Coolant temperat");
    // The pull-up options were not touched: both their bits stay as the module holds them.
    EXPECT_EQ(x.page().MSFG_SetupQIX.TextMatrix(2, 3), "PUauto,PUon,Dig 0/1");
    EXPECT_FALSE(d.Changed());
    EXPECT_TRUE(d.Visible);  // the dialog stays open
}

// An input name outside ASCII (the module's code page): shown once converted,
// its bytes untouched by an Apply of another field, and written in the code
// page when edited as shown.
TEST(QixEditor, NameOutsideAsciiKeepsItsBytes) {
    EditorWorld x(2);
    const std::vector<uint8_t> name{'C', 'a', 'f', 0xE9, ' ', 0xB0, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    x.received(0x120, name);
    x.repaint();
    EXPECT_EQ(x.page().MSFG_SetupQIX.TextMatrix(2, 1), "Caf\u00e9 \u00b0C");
    Form_QIXsaisie& d = x.open(1, 2);
    EXPECT_EQ(d.Text_QIXsaisie_Name.Text.get(), "Caf\u00e9 \u00b0C");
    ASSERT_TRUE(d.Text_QIXsaisie_Rec.userType("250"));
    ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
    EXPECT_EQ(x.cells(0x120, 16), name);
    EXPECT_EQ(x.cells(0x130, 2), (std::vector<uint8_t>{0x00, 0xFA}));

    ASSERT_TRUE(d.Text_QIXsaisie_Name.userType("Caf\u00e9 \u00b0F"));
    ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
    std::vector<uint8_t> edited = name;
    edited[6] = 'F';
    EXPECT_EQ(x.cells(0x120, 16), edited);
}

TEST(QixEditor, FieldRulesOnApply) {
    struct Case {
        int field;  // 0..2 coefficients, 3 decimals, 4 min, 5 max
        const char* typed;
        int cell;
        uint8_t expected;
    };
    // Leaving a field clamps it (or sets the decimals to 0) and says so; Apply
    // then stores what the field shows.
    for (const Case& c : {Case{0, "40000", 0x134, 0x7F}, Case{2, "-40000", 0x138, 0x80}, Case{3, "7", 0x13F, 0},
                          Case{5, "5", 0x13A, 0x25}, Case{4, "20", 0x13A, 0xCC}, Case{0, "-7.5", 0x135, 0xF8}}) {
        EditorWorld x(2);
        Form_QIXsaisie& d = x.open(1, 2);
        ui::TextBox& box = c.field < 3 ? d.Text_QIXsaisie_AXCB(c.field)
                           : c.field == 3 ? d.Text_QIXsaisie_Dec
                                          : d.Text_QIXsaisie_MinMax(c.field - 4);
        ASSERT_TRUE(box.userType(c.typed));
        x.w.msg.clear();
        ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
        EXPECT_EQ(x.cell(c.cell), c.expected) << c.typed;
        if (std::string(c.typed) != "5" && std::string(c.typed) != "-7.5") {
            EXPECT_GE(x.w.msg.count(), 1u) << c.typed << ": the correction is said";
        }
    }
    // Minimum 12, maximum 5: leaving the maximum sets it to 12, and says so.
    EditorWorld x(2);
    Form_QIXsaisie& d = x.open(1, 2);
    ASSERT_TRUE(d.Text_QIXsaisie_MinMax(0).userType("12"));
    ASSERT_TRUE(d.Text_QIXsaisie_MinMax(1).userType("5"));
    x.w.msg.clear();
    ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
    EXPECT_EQ(d.Text_QIXsaisie_MinMax(1).Text.get(), "12");
    EXPECT_EQ(x.cell(0x13A), 0xCC);
    EXPECT_EQ(x.w.msg.count(), 1u);
}

// A typed text that is no number of its field's range never reaches the
// image: refused at Enter with the field named (the field shows its previous
// value again), or refused by Apply while it is still shown.
TEST(QixEditor, BadTextsNeverReachTheImage) {
    struct Case {
        int field;  // 0 averaging, 1..3 coefficients, 4 message period
        const char* typed;
        const char* named;
    };
    for (const Case& c : {Case{0, "abc", "Averaging Period (ms)"}, Case{0, "", "Averaging Period (ms)"},
                          Case{0, "1,5", "Averaging Period (ms)"}, Case{2, "0", "Divisor"}, Case{3, "12V", "Offset"},
                          Case{4, "abc", "Msg Period"}}) {
        SCOPED_TRACE(std::string(c.named) + " \"" + c.typed + "\"");
        EditorWorld x(2);
        Form_QIXsaisie& d = x.open(c.field == 4 ? 2 : 1, c.field == 4 ? 3 : 2);
        ui::TextBox& box = c.field == 0   ? d.Text_QIXsaisie_Rec
                           : c.field == 4 ? d.Text_QIXsaisie_RecMSG
                                          : d.Text_QIXsaisie_AXCB(c.field - 1);
        const std::string before = box.Text;
        const std::vector<uint8_t> image = x.cells(0, 1024);
        x.w.msg.clear();
        ASSERT_TRUE(box.userType(c.typed));
        box.userKeyPress(13);
        ASSERT_EQ(x.w.msg.count(), 1u);
        EXPECT_EQ(x.w.msg.last().title, c.named);
        EXPECT_EQ(box.Text.get(), before);
        ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
        EXPECT_EQ(x.cells(0, 1024), image);

        // Still shown when Apply is pressed: Apply names it and stores nothing.
        box.Text.set(c.typed, ui::Origin::User);
        x.w.msg.clear();
        EXPECT_FALSE(d.Command_QIXsaisie_Apply_Click());
        ASSERT_EQ(x.w.msg.count(), 1u);
        EXPECT_NE(x.w.msg.last().text.find(c.named), std::string::npos) << x.w.msg.last().text;
        EXPECT_EQ(x.cells(0, 1024), image);
    }
}

TEST(QixEditor, MessageApplyAndInvalidIdentifier) {
    EditorWorld x(18);
    Form_QIXsaisie& d = x.open(2, 3);
    EXPECT_EQ(d.Text_QIXsaisie_ID.Text.get(), "0x00123456");
    EXPECT_EQ(d.Combo_QIXsaisie_DLC.Text.get(), "3 word");
    EXPECT_EQ(d.Check_QIXsaisie_Intel.Value, 1);
    EXPECT_EQ(d.Check_QIXsaisie_SifDiff.Value, 1);
    EXPECT_EQ(d.Combo_QIXsaisie_Word(0).ListCount(), 117);
    EXPECT_EQ(d.Combo_QIXsaisie_Word(3).ListIndex, 0);  // 0xFF is no signal: the first entry

    ASSERT_TRUE(d.Text_QIXsaisie_ID.userType("0x12G"));
    x.w.msg.clear();
    EXPECT_FALSE(d.Command_QIXsaisie_Apply_Click());
    EXPECT_EQ(x.w.msg.last().text, "Invalid caracter");
    EXPECT_EQ(x.cells(0x28, 4), (std::vector<uint8_t>{0x80, 0x12, 0x34, 0x56}));

    ASSERT_TRUE(d.Text_QIXsaisie_ID.userType("1a3"));
    ASSERT_TRUE(d.Text_QIXsaisie_RecMSG.userType("70000"));
    ASSERT_TRUE(d.Combo_QIXsaisie_DLC.userSelect(3));
    ASSERT_TRUE(d.Check_QIXsaisie_Intel.userClick());
    EXPECT_TRUE(d.Command_QIXsaisie_Apply_Click());
    EXPECT_EQ(d.Text_QIXsaisie_ID.Text.get(), "0x1A3");
    EXPECT_EQ(x.cells(0x28, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xA3}));
    EXPECT_EQ(x.cells(0x74, 2), (std::vector<uint8_t>{0xFF, 0xFF}));  // limited, never wrapped
    EXPECT_EQ(x.cell(0x4A), 0x28);
    // Word 4 holds no signal the list can show, and nobody chose one: its byte stays.
    EXPECT_EQ(x.cells(0x58, 4), (std::vector<uint8_t>{1, 2, 3, 0xFF}));
    EXPECT_EQ(x.page().MSFG_CANQIX.TextMatrix(3, 1), "0x1A3");
}

TEST(QixEditor, UnappliedChangesAreAskedFor) {
    EditorWorld x(18);
    Form_QIXsaisie& d = x.open(2, 3);
    x.w.msg.clear();
    ASSERT_TRUE(d.Text_QIXsaisie_RecMSG.userType("20"));
    x.w.msg.push(ui::vbCancel);
    d.Command_QIXsaisie_Next_Click(1);
    EXPECT_EQ(x.w.msg.last().text, "Changes not applied. Continue?");
    EXPECT_EQ(x.w.msg.last().title, "Apply");
    EXPECT_EQ(x.page().SaisieIndex, 3);
    x.w.msg.push(ui::vbCancel);
    ASSERT_TRUE(d.Command_QIXsaisie_Close.userClick());
    EXPECT_TRUE(d.Loaded());
    x.w.msg.push(ui::vbOK);
    d.Command_QIXsaisie_Next_Click(1);  // discards and moves on to message 4
    EXPECT_EQ(x.page().SaisieIndex, 4);
    EXPECT_EQ(d.Combo_QIXsaisie_DLC.Text.get(), "4 word");
    EXPECT_EQ(d.Check_QIXsaisie_Intel.Value, 0);
    EXPECT_EQ(d.Check_QIXsaisie_SifDiff.Value, 0);
    EXPECT_FALSE(d.Changed());
    EXPECT_EQ(x.cells(0x74, 2), (std::vector<uint8_t>{0x01, 0xF4}));
    const size_t boxes = x.w.msg.count();
    EXPECT_EQ(d.userKeyDown(ui::vbKeyEscape), 0);  // nothing pending: closes at once
    EXPECT_EQ(x.w.msg.count(), boxes);
    EXPECT_FALSE(d.Loaded());
}

TEST(QixEditor, NextStopsAtTheKindsLastInput) {
    for (const auto& [kind, expected] : {std::pair<uint8_t, int>{1, 4}, {18, 5}}) {
        EditorWorld x(kind);
        Form_QIXsaisie& d = x.open(1, 4);
        d.Command_QIXsaisie_Next_Click(1);
        EXPECT_EQ(x.page().SaisieIndex, expected) << int(kind);
        EXPECT_EQ(d.Caption.get(), "Input " + std::to_string(expected) + " setup");
    }
}

TEST(QixEditor, Presets) {
    EditorWorld x(2);
    Form_QIXsaisie& d = x.open(1, 2);
    ASSERT_TRUE(d.CommandQIX_CtoF(0).userClick());
    EXPECT_EQ(d.Text_QIXsaisie_AXCB(0).Text.get(), "9");
    EXPECT_EQ(d.Text_QIXsaisie_AXCB(1).Text.get(), "5");
    EXPECT_EQ(d.Text_QIXsaisie_AXCB(2).Text.get(), "320");
    ASSERT_TRUE(d.CommandQIX_CtoF(1).userClick());
    EXPECT_EQ(d.Text_QIXsaisie_AXCB(2).Text.get(), "2730");
    EXPECT_TRUE(d.Changed());
    ASSERT_TRUE(d.Combo_QIXsaisie_Map.userSelect(2));
    EXPECT_EQ(d.Text_QIXsaisie_Dec.Text.get(), "1");

    EditorWorld m(18);
    Form_QIXsaisie& c = m.open(2, 3);
    m.w.msg.push(ui::vbCancel);
    ASSERT_TRUE(c.Combo_QIXsaisie_Skynam.userSelect(10));
    EXPECT_EQ(c.Text_QIXsaisie_ID.Text.get(), "0x00123456");
    m.w.msg.push(ui::vbOK);
    ASSERT_TRUE(c.Combo_QIXsaisie_Skynam.userSelect(10));
    EXPECT_EQ(m.w.msg.last().title, "Warning");
    EXPECT_EQ(c.Text_QIXsaisie_ID.Text.get(), "0x005AFF0A");
    EXPECT_EQ(c.Combo_QIXsaisie_DLC.ListIndex, 0);
    EXPECT_EQ(c.Combo_QIXsaisie_Word(0).ListIndex, 8);
    EXPECT_EQ(c.Combo_QIXsaisie_Word(2).ListIndex, 116);
    ASSERT_TRUE(c.Command_QIXsaisie_Apply_Click());
    EXPECT_EQ(m.cells(0x28, 4), (std::vector<uint8_t>{0x80, 0x5A, 0xFF, 0x0A}));
    EXPECT_EQ(m.cell(0x4A), 0x32);
    EXPECT_EQ(m.cells(0x58, 4), (std::vector<uint8_t>{8, 116, 116, 116}));
}

TEST(QixEditor, KindThreeAlwaysUsesItsTable) {
    EditorWorld x(3);
    Form_QIXsaisie& d = x.open(1, 2);
    EXPECT_EQ(d.Combo_QIXsaisie_Map.Text.get(), "QIX TCK");
    EXPECT_FALSE(d.Combo_QIXsaisie_Map.Enabled);
    EXPECT_FALSE(d.Option_QIXsetting_PU(0).Visible);
    // The module's own table byte stays as it holds it while nobody picks another.
    ASSERT_TRUE(d.Text_QIXsaisie_Rec.userType("250"));
    ASSERT_TRUE(d.Command_QIXsaisie_Apply_Click());
    EXPECT_EQ(x.cells(0x130, 4), (std::vector<uint8_t>{0x00, 0xFA, 0x03, 0x01}));
}

// ---- digital-input names ----

TEST(DinEditor, CommitCancelAndCut) {
    VcuWorld x;
    x.P().DeviceKind = 18;
    x.w.V().FileDeviceKind = 18;
    Form_VCU& p = x.page();
    p.Select_Form(18, false);
    p.Show();
    x.received(0x80, Bytes("Old     "));
    x.received(0x278, Bytes("Sixteen "));
    x.received(0x280, {0x06, 0x82});
    bool fromFile = true;
    p.Refresh_Value(18, fromFile);
    ASSERT_EQ(p.MSFG_DIN.TextMatrix(17, 0), "Old");

    // Esc leaves the grid and the image as they were.
    ASSERT_TRUE(p.MSFG_DIN.userDblClickCell(17, 0));
    ASSERT_TRUE(p.TextVCU_GridEdit.Visible);
    EXPECT_EQ(p.TextVCU_GridEdit.Text.get(), "Old");
    ASSERT_TRUE(p.TextVCU_GridEdit.userType("Nope"));
    p.TextVCU_GridEdit.userKeyDown(ui::vbKeyEscape);
    EXPECT_FALSE(p.TextVCU_GridEdit.Visible);
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(17, 0), "Old");
    EXPECT_EQ(x.cells(0x80, 8), Bytes("Old     "));

    // Enter stores the name in its eight cells and shows it as edited.
    ASSERT_TRUE(p.MSFG_DIN.userDblClickCell(17, 0));
    ASSERT_TRUE(p.TextVCU_GridEdit.userType("Horn"));
    p.TextVCU_GridEdit.userKeyPress(13);
    EXPECT_FALSE(p.TextVCU_GridEdit.Visible);
    EXPECT_EQ(x.cells(0x80, 8), Bytes("Horn    "));
    EXPECT_EQ(p.MSFG_DIN.CellBackColor(17, 0), 0xC0C0FFu);

    // A click on another cell commits into the cell the editor was opened on.
    ASSERT_TRUE(p.MSFG_DIN.userDblClickCell(16, 0));
    ASSERT_TRUE(p.TextVCU_GridEdit.userType("ABCDEFGHIJK"));
    p.TextVCU_GridEdit.Text = "ABCDEFGHIJK";  // longer than the user could type
    ASSERT_TRUE(p.MSFG_DIN.userClickCell(20, 0));
    EXPECT_FALSE(p.TextVCU_GridEdit.Visible);
    EXPECT_EQ(p.MSFG_DIN.TextMatrix(16, 0), "ABCDEFGH");
    EXPECT_EQ(x.cells(0x278, 8), Bytes("ABCDEFGH"));
    EXPECT_EQ(x.cells(0x280, 2), (std::vector<uint8_t>{0x06, 0x82}));  // the LIN block is untouched
    EXPECT_EQ(x.cells(0x98, 8), std::vector<uint8_t>(8, 0xFF));  // row 20 keeps its name

    // Opened and left without typing: the name keeps its bytes, padding and all.
    x.received(0x88, {'K', 'e', 'y', 0, 0xFF, 0xFF, 0xFF, 0xFF});
    p.Refresh_Value(18, fromFile);
    ASSERT_EQ(p.MSFG_DIN.TextMatrix(18, 0), "Key");
    ASSERT_TRUE(p.MSFG_DIN.userDblClickCell(18, 0));
    ASSERT_TRUE(p.MSFG_DIN.userClickCell(20, 0));
    EXPECT_FALSE(p.TextVCU_GridEdit.Visible);
    EXPECT_EQ(x.cells(0x88, 8), (std::vector<uint8_t>{'K', 'e', 'y', 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A letter typed on the grid starts the editor with that letter alone.
    p.MSFG_DIN.Row = 18;
    p.MSFG_DIN.userKeyPress('H');
    EXPECT_TRUE(p.TextVCU_GridEdit.Visible);
    EXPECT_EQ(p.TextVCU_GridEdit.Text.get(), "H");
    EXPECT_EQ(p.TextVCU_GridEdit.SelStart, 1);
    EXPECT_EQ(x.P().File_Envoi_Level(), 0);  // nothing is sent
}

}  // namespace
}  // namespace vrx::testing
