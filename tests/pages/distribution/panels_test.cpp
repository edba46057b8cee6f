// The setup panels: fields read from and written to the memory records
// through their descriptors, the PWM groups, names, the CAN-ID grid, and edits
// that must change nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DsxWorld.h"

namespace vrx::testing {
namespace {

using namespace dsx;

// Fixture that calls connect() in its constructor, so each test starts on the page and memory
// image as they stand after connecting.
struct Panels : DsxWorld {
    Panels() { connect(); }
    Images& img() { return P().Img; }
    // Reads the tool's memory image, not the simulated module, so a check sees what the page
    // stored before any Write All.
    uint8_t mem(int32_t a) { return img().Image_Memoire[size_t(a)].Value; }
    // Types the text and then sends key 13 (Enter), which commits the field. A failed ASSERT here
    // returns only from this helper, so the calling test goes on.
    void type(ui::TextBox& box, const std::string& text) {
        ASSERT_TRUE(box.userType(text)) << box.Name;
        box.userKeyPress(13);
    }
};

// Each case selects an output, types and presses Enter, then checks the stored byte and the shown
// text. For example, trip level "12.5" is stored as 125 and "25" is clamped to 200, shown "20.0".
// Inhibit "120" is stored as 12. Output 26 has a short record, so its VbatMin sits at offset +0
// (0xE0C4).
TEST(DsxPanels, OutputFieldsRoundTripThroughTheirDescriptors) {
    Panels x;
    Form_DSX4810& p = x.page();
    struct Case {
        int output;
        ui::TextBox* box;
        const char* typed;
        int32_t address;
        uint8_t raw;
        const char* shown;
    } cases[] = {
        {3, &p.Text_DSX4810_TripLevel, "12.5", 0xE010, 125, "12.5"},
        {3, &p.Text_DSX4810_TripLevel, "25", 0xE010, 200, "20.0"},      // clamped to 20 A
        {3, &p.Text_DSX4810_RearmSlope, "42.6", 0xE012, 43, "43"},
        {3, &p.Text_DSX4810_VbatMin, "8.4", 0xE013, 84, "8.4"},
        {3, &p.Text_DSX4810_VbatMax, "30", 0xE014, 250, "25.0"},
        {3, &p.Text_DSX4810_Tinhib, "120", 0xE015, 12, "120"},
        {26, &p.Text_DSX4810_VbatMin, "10", 0xE0C4, 100, "10.0"},      // short record +0
        {26, &p.Text_DSX4810_VbatMax, "15", 0xE0C5, 150, "15.0"},
        {26, &p.Text_DSX4810_Tinhib, "50", 0xE0C6, 5, "50"},
    };
    // Each case is checked twice: once straight after Enter, and once after the page has reloaded
    // the record.
    for (const Case& c : cases) {
        p.Press_Output(c.output);
        x.type(*c.box, c.typed);
        EXPECT_EQ(x.mem(c.address), c.raw) << c.box->Name << " " << c.typed;
        EXPECT_EQ(std::string(c.box->Text), c.shown) << c.box->Name << " " << c.typed;
        // Pressing another output and then coming back makes the page repaint the field from the
        // stored byte. A display that only echoed the typed text would fail the second check.
        p.Press_Output(1);
        p.Press_Output(c.output);  // shown back from the image
        EXPECT_EQ(std::string(c.box->Text), c.shown) << c.box->Name;
    }
    // A clamp is shown and said, in front of the page.
    bool told = false;
    // The whole message log is searched rather than last(), because later cases also raise
    // messages, for example the VbatMax "30" clamp.
    for (const ui::MsgBoxCall& m : x.w.msg.calls())
        told = told || (m.title == "Trip Level (A)" &&
                        m.text == "value out off range. must be between 1.0 and 20.0 (\"Trip Level (A)\"). "
                                  "\"Trip Level (A)\" was set to 20.0.");
    EXPECT_TRUE(told);

    // Index 2 of the I2t list stores 75 at 0xE011, the byte between output 3's trip level and
    // rearm slope.
    p.Press_Output(3);
    p.Combo_DSX4810_I2t.userSelect(2);  // " 3"
    EXPECT_EQ(x.mem(0xE011), 75);

    // Besides being disabled, the PWM list is reset to show "Not Used" for this kind of output.
    p.Press_Output(18);  // a half-bridge high side: no inhibit, no PWM
    EXPECT_FALSE(p.Text_DSX4810_Tinhib.Enabled);
    EXPECT_FALSE(p.Combo_DSX4810_PWMforthisOutput.Enabled);
    EXPECT_EQ(std::string(p.Combo_DSX4810_PWMforthisOutput.Text), "Not Used");
    // Output 33's short record holds no trip level, I2t or slope, so those three fields are
    // disabled.
    p.Press_Output(33);  // LS9: short record
    EXPECT_FALSE(p.Text_DSX4810_TripLevel.Enabled);
    EXPECT_FALSE(p.Combo_DSX4810_I2t.Enabled);
    EXPECT_FALSE(p.Text_DSX4810_RearmSlope.Enabled);
}

// PWM groups are six blocks of four bytes starting at PWM_GROUPS, with one bit per output. HS11 is
// bit 2 (0x04) of byte +2 in each block. The test plants HS11 in two groups and checks that a
// selection leaves it in exactly one.
TEST(DsxPanels, PwmGroupKeepsOneGroupPerOutput) {
    Panels x;
    Form_DSX4810& p = x.page();
    // Clears all 24 group bytes so that only the two planted bits are set.
    for (int i = 0; i < 24; ++i) x.img().Image_Memoire[size_t(PWM_GROUPS + i)].Value = 0;
    x.img().Image_Memoire[PWM_GROUPS + 4 + 2].Value = 0x04;   // HS11 in group 2
    x.img().Image_Memoire[PWM_GROUPS + 12 + 2].Value = 0x04;  // and group 4
    p.Press_Output(11);
    // With the output planted in groups 2 and 4, the list shows the higher one, "PWM4".
    EXPECT_EQ(std::string(p.Combo_DSX4810_PWMforthisOutput.Text), "PWM4");
    p.Combo_DSX4810_PWMforthisOutput.userSelect(1);
    // After choosing PWM1, byte +2 holds 0x04 in group 1 and 0 in groups 2 to 6.
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(x.mem(PWM_GROUPS + 4 * (k - 1) + 2), k == 1 ? 0x04 : 0) << k;
    // LS12 is bit 3 of the first byte of its block. Choosing index 6 sets 0x08 at PWM_GROUPS+20,
    // which is group 6's first byte, and index 0 clears it again.
    p.Press_Output(36);  // LS12: first byte, bit 3
    p.Combo_DSX4810_PWMforthisOutput.userSelect(6);
    EXPECT_EQ(x.mem(PWM_GROUPS + 20), 0x08);
    p.Combo_DSX4810_PWMforthisOutput.userSelect(0);
    EXPECT_EQ(x.mem(PWM_GROUPS + 20), 0x00);
}

// Coefficients of input 2's record, checked byte by byte. "-300" is stored big-endian as 0xFE
// 0xD4, and "40000" is clamped to 32767 (0x7F 0xFF). Box 4 at +7 stores "250" as 25.
TEST(DsxPanels, InputRecordsNamesAndCanIds) {
    Panels x;
    Form_DSX4810& p = x.page();
    p.Press_Input(2);
    struct Case {
        int box;
        const char* typed;
        std::vector<uint8_t> bytes;  // at +0, +2, +4, +6, +7 of AIN2's record
        const char* shown;
    } cases[] = {{0, "-300", {0xFE, 0xD4}, "-300"}, {1, "40000", {0x7F, 0xFF}, "32767"}, {3, "2", {2}, "2"},
                 {4, "250", {25}, "250"}};
    // Byte offset of each coefficient box within the record. Box 2 (+4) has no case here.
    static const int OFFSET[5] = {0, 2, 4, 6, 7};
    for (const Case& c : cases) {
        x.type(p.Text_DSX4810_CoefLin(c.box), c.typed);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(x.mem(Input_Record(2) + OFFSET[c.box] + int32_t(i)), c.bytes[i]) << c.typed;
        EXPECT_EQ(std::string(p.Text_DSX4810_CoefLin(c.box).Text), c.shown);
    }

    // A name longer than 8 characters is cut to 8, with exactly one message. A shorter name is
    // padded with spaces to 8, so "Fan" becomes "Fan     ".
    x.w.msg.clear();
    x.type(p.Text_DSX4810_InName, "Headlights");
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Name length is 8 char max.");
    EXPECT_EQ(x.w.msg.last().title, "Name length too long");
    EXPECT_EQ(std::string(p.Text_DSX4810_InName.Text), "Headligh");
    // Runs the world so the input grid repaints; its row 2, column 1 then shows the stored name.
    x.run(300);
    EXPECT_EQ(p.MSFG_Input.TextMatrix(2, 1), "Headligh");
    x.type(p.Text_DSX4810_InName, "Fan");
    EXPECT_EQ(std::string(p.Text_DSX4810_InName.Text), "Fan     ");

    // Input 24 has nothing to set up, so the setup frame is hidden.
    p.Press_Input(24);  // Vref: nothing to set up
    EXPECT_FALSE(p.Frame_DSX4810_INSetup.Visible);

    // Fills message 5's name with 0xFF bytes, then leaves tab 2 and comes back so the CAN grid
    // repaints; the grid falls back to "ID 5".
    p.TabStrip_DSX4810.userSelectTab(2);
    for (int i = 0; i < 8; ++i) x.img().Image_Memoire[size_t(Msg_Name_Address(5) + i)].Value = 0xFF;
    p.TabStrip_DSX4810.userSelectTab(1);
    p.TabStrip_DSX4810.userSelectTab(2);
    EXPECT_EQ(p.MSFG_CANIDs.TextMatrix(5, 2), "ID 5");
    p.Press_CANID(5);
    EXPECT_EQ(std::string(p.Text_DSX4810_InName.Text), "") << "an unnamed message shows no 0xFF characters";
    // The typed hex ID is shown in upper case with "0x" and stored as four bytes. The first stored
    // byte carries 0x80 on top of 0x18.
    x.type(p.Text_DSX4810_CAN_ID, "18fe1234");
    EXPECT_EQ(p.MSFG_CANIDs.TextMatrix(5, 1), "0x18FE1234");
    EXPECT_EQ((std::vector<uint8_t>{x.mem(0xE110), x.mem(0xE111), x.mem(0xE112), x.mem(0xE113)}),
              (std::vector<uint8_t>{0x98, 0xFE, 0x12, 0x34}));
    x.type(p.Text_DSX4810_InName, "Dash");
    EXPECT_EQ(p.MSFG_CANIDs.TextMatrix(5, 2), "Dash");
}

// Takes a snapshot of the whole memory image, then makes three edits whose field does not belong
// to the table that is selected. Afterwards every byte must be unchanged.
TEST(DsxPanels, EditsOutsideTheirOwnTableChangeNothing) {
    Panels x;
    Form_DSX4810& p = x.page();
    std::vector<uint8_t> snapshot;
    for (const Image_Cell& c : x.img().Image_Memoire) snapshot.push_back(c.Value);

    // The output panel, last filled for output 3, after an input row was pressed.
    p.Press_Output(3);
    // After an input row is pressed, the output frame is forced visible again. Trip level "7" must
    // not land in output 3's record.
    p.Press_Input(4);
    p.Frame_DSX4810_OUTSetup.Visible = true;
    x.type(p.Text_DSX4810_TripLevel, "7");
    // The input panel with a CAN-grid row: coefficients are not the CAN table's.
    p.TabStrip_DSX4810.userSelectTab(2);
    // A CAN-grid row is selected and the coefficient boxes are forced visible; typing into them
    // must not write.
    p.Press_CANID(2);
    for (ui::TextBox* t : p.Text_DSX4810_CoefLin.elements()) t->Visible = true;
    x.type(p.Text_DSX4810_CoefLin(0), "9");
    // A header press leaves nothing selected.
    p.Press_CANID(0);
    EXPECT_FALSE(p.Frame_DSX4810_INSetup.Visible);
    p.Frame_DSX4810_INSetup.Visible = true;
    x.type(p.Text_DSX4810_CAN_ID, "0x456");

    // ASSERT stops at the first changed byte and prints its address in hex.
    for (size_t a = 0; a < snapshot.size(); ++a) ASSERT_EQ(x.img().Image_Memoire[a].Value, snapshot[a]) << std::hex << a;

    // A tab change hides both panels.
    p.TabStrip_DSX4810.userSelectTab(1);
    // An output is selected first, so the tab change really has a panel to hide.
    p.Press_Output(5);
    p.TabStrip_DSX4810.userSelectTab(3);
    EXPECT_FALSE(p.Frame_DSX4810_OUTSetup.Visible);
    EXPECT_FALSE(p.Frame_DSX4810_INSetup.Visible);
}

// For each row, the centre of the pin mark must equal the table's coordinates times 15. Output
// rows and input rows use separate coordinate tables.
TEST(DsxPanels, PinMarkAtTheTablesCoordinates) {
    Panels x;
    Form_DSX4810& p = x.page();
    struct Case {
        bool output;
        int row, x, y;
    } cases[] = {{true, 1, 37, 44}, {true, 16, 37, 61}, {true, 20, 68, 29}, {true, 40, 30, 76}, {false, 25, 400, 150},
                 {false, 9, 255, 29}};
    for (const Case& c : cases) {
        if (c.output)
            p.Press_Output(c.row);
        else
            p.Press_Input(c.row);
        EXPECT_TRUE(p.Shape_PinMark.Visible);
        EXPECT_EQ(p.Shape_PinMark.Left + p.Shape_PinMark.Width / 2, c.x * 15) << c.row;
        EXPECT_EQ(p.Shape_PinMark.Top + p.Shape_PinMark.Height / 2, c.y * 15) << c.row;
    }
}

// The connector is drawn from the pin positions: a row pressed in a grid marks a
// hole of the drawing, inside its cavity and the connector's shell (the board's
// temperature point stands apart), and the drawing stays inside the picture.
TEST(DsxPanels, ConnectorDrawnAroundEveryPinTheGridsMark) {
    Panels x;
    Form_DSX4810& p = x.page();
    // The test is strict, so a point on a shape's border counts as outside.
    auto inside = [](const ui::Control& box, int cx, int cy) {
        return cx > box.Left && cx < box.Left + box.Width && cy > box.Top && cy < box.Top + box.Height;
    };
    // Cavity 0 belongs to the output grid and cavity 1 to the input grid, as the grids table below
    // pairs them.
    ASSERT_EQ(p.Shape_ConCavity.Count(), 2);
    struct Grid_Case {
        ui::Grid& grid;
        int rows;
        int cavity;
    } grids[] = {{p.MSFG_Output, OUTPUTS, 0}, {p.MSFG_Input, INPUTS, 1}};
    for (const Grid_Case& g : grids) {
        for (int row = 1; row <= g.rows; ++row) {
            SCOPED_TRACE(g.grid.Name + " row " + std::to_string(row));
            ASSERT_TRUE(g.grid.userClickCell(row, 0));
            ASSERT_TRUE(p.Shape_PinMark.Visible);
            const int cx = p.Shape_PinMark.Left + p.Shape_PinMark.Width / 2;
            const int cy = p.Shape_PinMark.Top + p.Shape_PinMark.Height / 2;
            // Looks for a visible pin shape whose centre matches the mark; the last match wins.
            const ui::Shape* hole = nullptr;
            for (const ui::Shape* s : p.Shape_ConPin.elements())
                if (s->Visible && s->Left + s->Width / 2 == cx && s->Top + s->Height / 2 == cy) hole = s;
            EXPECT_NE(hole, nullptr) << "the marked pin is no hole of the drawing";
            EXPECT_TRUE(cx > 0 && cx < p.Picture_ConDSX4810.Width && cy > 0 && cy < p.Picture_ConDSX4810.Height);
            // The input grid's last row is the board's point. It must fall outside the shell and
            // its cavity, while every other row falls inside both.
            const bool board = g.cavity == 1 && row == INPUTS;
            EXPECT_EQ(inside(p.Shape_ConOutline, cx, cy), !board);
            EXPECT_EQ(inside(p.Shape_ConCavity(g.cavity), cx, cy), !board);
            // No pin of either grid may fall inside the other grid's cavity.
            EXPECT_FALSE(inside(p.Shape_ConCavity(1 - g.cavity), cx, cy));
        }
    }
    EXPECT_EQ(p.Label_ConPart(0).Caption.get(), "Outputs");
    EXPECT_EQ(p.Label_ConPart(1).Caption.get(), "Inputs");
}

// The connector's photograph beside the program takes the drawing's place.
TEST(DsxPanels, ConnectorPhotoBesideTheProgramReplacesTheDrawing) {
    // The folder name includes the process ID, so parallel test processes do not share it. The
    // photo file holds only the text "jpeg".
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vrx_dsx_photo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "6437288-3_front_bis.jpg") << "jpeg"; }
    // start=false lets the pages be registered before Start().
    ShellWorldOptions o;
    o.App_Path = dir;
    o.start = false;
    ShellWorld w(o);
    Register_Distribution_Pages(w.V());
    w.V().Start();
    Form_DSX4810& p = *w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810);
    // With the photo present, the picture takes its path and the drawn shell and pins are hidden;
    // the pin mark is still shown.
    EXPECT_EQ(std::filesystem::path(p.Picture_ConDSX4810.Picture.get()), dir / "6437288-3_front_bis.jpg");
    EXPECT_FALSE(p.Shape_ConOutline.Visible);
    EXPECT_FALSE(p.Shape_ConPin(0).Visible);
    ASSERT_TRUE(p.MSFG_Output.userClickCell(5, 0));
    EXPECT_TRUE(p.Shape_PinMark.Visible) << "the pin is marked on the photograph";
    // The folder is removed before the second part, which uses a default Panels world.
    std::filesystem::remove_all(dir);

    // Without a photo the picture path is empty and the drawing is shown.
    Panels x;  // no photograph: the drawing
    EXPECT_EQ(x.page().Picture_ConDSX4810.Picture.get(), "");
    EXPECT_TRUE(x.page().Shape_ConOutline.Visible);
}

}  // namespace
}  // namespace vrx::testing
