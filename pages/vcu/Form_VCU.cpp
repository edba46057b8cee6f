// Form_VCU: its controls, their events, the layout by kind and the in-place
// editor of the digital-input names.
#include "pages/vcu/Form_VCU.h"

#include <algorithm>

#include "pages/vcu/Form_QIXsaisie.h"
#include "pages/vcu/VcuLogic.h"
#include "protocol/Cells.h"
#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx {

using namespace vcu;

namespace {
// Header of spaced input numbers over the lamp columns; layouts for kinds other than 16 show it
// whole on large modules and keep only its first 42 characters otherwise.
const char* const LABEL11 = "Input      1   2    3    4   5   6   7   8    9  10  11 12 13  14 15  16 17  18";
// The key lamps of the unit: first column and pitch (twips).
constexpr int KEY_LAMP_LEFT = 1300, KEY_LAMP_PITCH = 245;
// Room below a grid's last row for its borders, so that no scroll bar covers a column.
constexpr int GRID_MARGIN = 250;

// "Input  1": the prefix, then the number with its sign blank.
std::string Row_Name(const char* prefix, int n) { return std::string(prefix) + Str(n); }

// Adds up every column width; callers add a small margin so that the last column is not clipped by
// the grid's border.
int Sum_Widths(const ui::Grid& g) {
    int w = 0;
    for (int c = 0; c < g.Cols; ++c) w += g.colWidth(c);
    return w;
}

// Writes one header per pair into row 0 and sets each width. An empty text in column 0 leaves that
// cell untouched. Column 0 keeps its alignment and all others are centred. For example, {"",
// 2200}, {"Vin (mV)", 1000} makes column 0 2200 twips wide with its text unchanged, and column 1
// 1000 wide with a centred "Vin (mV)".
void Set_Headers(ui::Grid& g, std::initializer_list<std::pair<const char*, int>> cols) {
    int c = 0;
    for (const auto& [text, width] : cols) {
        if (c > 0 || text[0] != 0) g.TextMatrix(0, c) = std::string(text);
        g.ColWidth(c) = width;
        if (c > 0) g.ColAlignment(c) = ui::flexAlignCenterCenter;
        ++c;
    }
}
}  // namespace

// Order matters: the controls are placed first, then the editor dialog is created with this page,
// then the events are wired. Layout comes last because it raises the tab strip's click, whose
// handler only exists once Wire has run.
Form_VCU::Form_VCU(Shell& v) : ui::Form(v.Forms, "Form_VCU"), V(v) {
    Build();
    saisie_ = std::make_unique<Form_QIXsaisie>(v, *this);
    Wire();
    Layout_Grids_By_Kind();
}

// Defined here, where Form_QIXsaisie is a complete type, so the unique_ptr holding the dialog can
// delete it.
Form_VCU::~Form_VCU() = default;

// The kind that drives the layout comes from both the connected device's kind and the kind of the
// loaded file; Layout_Grids_By_Kind records the value it laid out for in laidOutKind_.
uint8_t Form_VCU::Kind() const { return Effective_Kind(V.P.DeviceKind, V.FileDeviceKind); }
// Kinds 18 and 19 are the large modules: eight analog inputs, lamps 9 to 16 and all 32
// digital-input rows are shown for them.
bool Form_VCU::Large() const { const uint8_t k = Kind(); return k == 18 || k == 19; }

// Reads the DLC from column 2 of CAN grid row m (rows 1..8, row 0 is the header), taking only the
// leading number of the cell text.
int Form_VCU::Message_DLC(int m) const { return static_cast<int>(Leading_Number(MSFG_CANQIX.TextMatrix(m, 2))); }

// Creates and places every control of the page in twips. Many are left hidden here;
// Layout_Grids_By_Kind decides per kind what shows and resizes the frames.
void Form_VCU::Build() {
    Caption = "VCU / QIX";
    Move(3700, 0, 18600, 9000);

    Frame_VCUanalog.Caption = "Analog Inputs";
    Frame_VCUanalog.Move(240, 240, 10695, 3495);
    MSFG_QIXData.Move(120, 240, 8000, 2400);
    const char* vanaTips[] = {"Vref1", "Vref2", "Vbat", "T cold"};
    ui::Label* vanaLabels[] = {&Label12, &Label13, &Label14, &Label15};
    const char* vanaCaptions[] = {"Vref1 (mV)", "Vref2 (mV)", "Vbat (mV)", "T uP (ºC)"};
    // The reference boxes use indices 8..11 of TextVCU_VANA and sit 1500 twips apart: index 9 is
    // at left 1620, index 11 at 4620, each with its caption label 240 twips above.
    for (int i = 8; i <= 11; ++i) {
        ui::TextBox& t = TextVCU_VANA.add(i, &Frame_VCUanalog);
        t.Move(120 + (i - 8) * 1500, 3000, 1200, 285);
        t.ToolTipText = vanaTips[i - 8];
        t.Locked = true;
        ui::Label& l = *vanaLabels[i - 8];
        l.Caption = vanaCaptions[i - 8];
        l.Move(120 + (i - 8) * 1500, 2760, 1400, 240);
    }
    TextVCU_VANA(11).Text = "T cold";

    Frame_DIN.Caption = "Digital Inputs";
    Frame_DIN.Move(9600, 240, 5535, 3495);
    Label11.Caption = LABEL11;
    Label11.Move(120, 240, 5300, 240);
    // The input numbers stand each over its own lamp column, whatever the font.
    for (int i = 0; i < 18; ++i) {
        // Each number label is 300 wide and starts 60 left of its 180-wide lamp, so its centre
        // (left + 90) falls on the lamp's centre. The labels stay hidden except for kind 16.
        ui::Label& n = LabelVCU_KeyNumber.add(i, &Frame_DIN);
        n.Caption = std::to_string(i + 1);
        n.Alignment = ui::vbCenter;
        n.Move(KEY_LAMP_LEFT + i * KEY_LAMP_PITCH - 60, 240, 300, 240);
        n.Visible = false;
    }
    const char* rows[] = {"Real Time", "Toggle Short", "Toggle Long", "Long push", "Double click"};
    ui::ControlArray<ui::Shape>* shapes[] = {&Shape_RealTime, &Shape_ToggleShort, &ShapeToggleLong, &ShapeLongPush, &ShapeDobleClick};
    // Five lamp rows of 18 circles each, one row per push state and 300 twips apart. Every lamp
    // starts in the off colour.
    for (int r = 0; r < 5; ++r) {
        ui::Label& l = LabelVCU_KeyRow.add(r, &Frame_DIN);
        l.Caption = rows[r];
        l.Move(120, 540 + r * 300, KEY_LAMP_LEFT - 160, 240);
        for (int i = 0; i < 18; ++i) {
            ui::Shape& s = shapes[r]->add(i, &Frame_DIN);
            s.Move(KEY_LAMP_LEFT + i * KEY_LAMP_PITCH, 560 + r * 300, 180, 180);
            s.ShapeType = ui::vbShapeCircle;
            s.FillStyle = ui::vbFSSolid;
            s.FillColor = KEY_OFF;
        }
    }
    LabelVCU_EncoderLeft.Caption = "Encoder Left";
    LabelVCU_EncoderRight.Caption = "Encoder Right";
    LabelVCU_EncoderLeft.Move(120, 2300, 1100, 240);
    LabelVCU_EncoderRight.Move(2600, 2300, 1100, 240);
    TextVCU_EncoderLeft.ToolTipText = "Left encoder value";
    TextVCU_EncoderRight.ToolTipText = "Right encoder value";
    TextVCU_EncoderLeft.Move(1250, 2280, 1000, 285);
    TextVCU_EncoderRight.Move(3750, 2280, 1000, 285);
    // The encoder labels and boxes are built hidden and nothing on this page shows them.
    for (ui::Control* c : std::initializer_list<ui::Control*>{&LabelVCU_EncoderLeft, &LabelVCU_EncoderRight,
                                                             &TextVCU_EncoderLeft, &TextVCU_EncoderRight})
        c->Visible = false;

    FrameVCU_DIN.Caption = "Digital Inputs";
    FrameVCU_DIN.Move(15600, 240, 2775, 8295);
    LabelQIX_VR.Caption = "Virtual Rotary";
    LabelQIX_VR.Move(120, 200, 1200, 240);
    // Sixteen locked rotary boxes. Rotaries 0..7 pair digital inputs and 8..15 pair analog digital
    // inputs.
    for (int r = 0; r < 16; ++r) {
        ui::TextBox& t = TextVCU_VirtualRotary.add(r, &FrameVCU_DIN);
        t.Move(120, 480 + r * 400, 495, 285);
        t.Locked = true;
        // Input number of the "up" side: r = 0 gives DIN1/DIN2, r = 7 gives DIN15/DIN16, r = 8
        // gives ADIN1/ADIN2 and r = 15 gives ADIN15/ADIN16.
        const int a = 2 * r + 1 - (r >= 8 ? 16 : 0);
        t.ToolTipText = std::string(r < 8 ? "DIN" : "ADIN") + std::to_string(a) + " up, " + (r < 8 ? "DIN" : "ADIN") +
                        std::to_string(a + 1) + " down";
    }
    // 33 rows: the header, Din 1..16 and AnDin 1..16. Six columns: the name, then one per push
    // state.
    MSFG_DIN.Rows = 33;
    MSFG_DIN.Cols = 6;
    MSFG_DIN.Move(700, 480, 3000, 7000);
    TextVCU_GridEdit.Text = "DIN name";
    TextVCU_GridEdit.Visible = false;
    // Limits typing to NAME_SIZE characters; Commit_DIN_Name also cuts the device bytes to
    // NAME_SIZE, since conversion can change the length.
    TextVCU_GridEdit.MaxLength = NAME_SIZE;

    Frame_VCUsetup.Caption = "Setup VCU";
    Frame_VCUsetup.Move(240, 3840, 6495, 4455);
    LabelVCU_App.Caption = "Applicatif";
    LabelVCU_App.Move(120, 300, 1000, 240);
    TextVCU_App.ToolTipText = "Type d'applicatif";
    TextVCU_App.Move(1200, 280, 800, 285);
    TextVCU_App.Visible = false;
    LabelVCU_App.Visible = false;
    LabelVCU_BaseID.Caption = "Base ID Tx";
    LabelVCU_BaseID.Move(120, 700, 1000, 240);
    BaseID.Text = "0x000";
    BaseID.Move(1200, 680, 1300, 285);
    LabelVCU_IDRX.Caption = "ID RX";
    LabelVCU_IDRX.Move(120, 1100, 1000, 240);
    TextVCU_IDRX.Text = "0x000";
    TextVCU_IDRX.ToolTipText = "ID RX message for drive outputs";
    TextVCU_IDRX.Move(1200, 1080, 1300, 285);
    Check_VCU_CANTerminaison.Caption = "120R on CAN";
    Check_VCU_CANTerminaison.Move(120, 1500, 1600, 285);
    Check_VCUintel.Caption = "Intel (little-endian)";
    Check_VCUintel.Move(120, 1850, 2000, 285);
    const char* periods[] = {"Periode msg Misc",    "Periode msg DIN1-8", "Periode msg DIN9-16", "Periode msg Vref",
                             "Periode msg Vana1-4", "Periode msg Vana5-8", "Periode msg Virt.Rot"};
    // Seven period fields, indexed 0..6. Their validation maps index i to entry 1 + i of
    // Unit_Fields, so the order here must match that list.
    for (int i = 0; i < 7; ++i) {
        ui::Label& l = LabelVCU_Periode.add(i, &Frame_VCUsetup);
        l.Caption = std::string(periods[i]) + " (ms)";
        l.Move(2700, 300 + i * 380, 2400, 240);
        ui::TextBox& t = Text_PeriodeCAN.add(i, &Frame_VCUsetup);
        t.Move(5200, 280 + i * 380, 800, 285);
    }
    LabelVCU_VsetPoint.Caption = "Set point (V)";
    LabelVCU_VsetPoint.Move(120, 2300, 1100, 240);
    TextVCU_VsetPoint.Text = "14,5";
    TextVCU_VsetPoint.ToolTipText = "From 10.6 to 16V. 10.6=Off";
    TextVCU_VsetPoint.Move(1200, 2280, 800, 285);
    LabelVCU_ExcMax.Caption = "Exc Max (A)";
    LabelVCU_ExcMax.Move(120, 2700, 1100, 240);
    TextVCU_ExcMax.ToolTipText = "From 0 to 12A. 0=no limit";
    TextVCU_ExcMax.Move(1200, 2680, 800, 285);
    LabelVCU_PWM.Caption = "PWM slowDown";
    LabelVCU_PWM.Move(120, 3100, 1300, 240);
    TextVCU_PWMslowDown.ToolTipText = "Duty cycle for slow down the faster actuator. 100% max";
    TextVCU_PWMslowDown.Move(1450, 3080, 800, 285);
    LabelVCU_Version.Caption = "Version";
    LabelVCU_Version.Move(120, 3500, 1100, 240);
    TextVCU_VersionApp.Locked = true;
    TextVCU_VersionApp.Move(1200, 3480, 1000, 285);
    CommandVCU_CANchannels.Caption = "RX CAN setup";
    CommandVCU_CANchannels.Move(2700, 3400, 1500, 400);
    CommandVCU_CANchannels.Visible = false;

    Frame_SetupQIX.Caption = "Setup QIX / 7C20RAL";
    Frame_SetupQIX.Move(6600, 3840, 10455, 4455);
    Bouton_VCU_RAZodo.Caption = "RAZ Odo";
    Bouton_VCU_RAZodo.Move(8900, 150, 1200, 300);
    // The tab strip is 1-based: the click handler shows the inputs, CAN and LIN frames for items
    // 1, 2 and 3.
    TabStripVCU_Setup.Tabs.Add("Inputs");
    TabStripVCU_Setup.Tabs.Add("CAN");
    TabStripVCU_Setup.Tabs.Add("LIN");
    TabStripVCU_Setup.ToolTipText = "Setup inputs";
    TabStripVCU_Setup.Move(100, 240, 3000, 300);
    FrameVCU_SetupInputs.Caption = "Inputs setup";
    FrameVCU_SetupInputs.Move(100, 600, 10000, 3000);
    MSFG_SetupQIX.Move(100, 240, 9500, 2400);
    FrameVCU_CANsetup.Caption = "CAN setup";
    FrameVCU_CANsetup.Move(100, 600, 10000, 3000);
    MSFG_CANQIX.Move(100, 240, 9500, 2400);
    FrameVCU_LINsetup.Caption = "LIN setup";
    FrameVCU_LINsetup.Move(100, 600, 10000, 3000);

    for (const char* s : {"Disable", "Toyota Yaris Alternator", "Ford xxx Alternator"}) Combo_LINpreset.AddItem(s);
    Combo_LINpreset.Style = 2;
    Combo_LINpreset.ToolTipText = "Pre Set LIN";
    Combo_LINpreset.Move(120, 300, 2600, 315);
    Check_LINenable.Caption = "LIN enable";
    Check_LINenable.Move(120, 700, 1500, 285);
    Check_LINmaster.Caption = "Master mode";
    Check_LINmaster.Move(1700, 700, 1500, 285);
    Check_LINenhancedChkSum.Caption = "Enhanced checksum";
    Check_LINenhancedChkSum.Move(3300, 700, 2000, 285);
    LabelLIN_Baud.Caption = "Baudrate";
    LabelLIN_Baud.Move(120, 1100, 900, 240);
    for (const char* s : {"9600", "19200"}) Combo_LINbaudrate.AddItem(s);
    Combo_LINbaudrate.Style = 2;
    Combo_LINbaudrate.ToolTipText = "LIN baudrate";
    Combo_LINbaudrate.Move(1100, 1080, 1100, 315);
    // Four bytes at most: the device's LIN block has room for four transmitted bytes.
    for (ui::ComboBox* list : {&Combo_LINrxNbytes, &Combo_LINtxNbytes}) {
        for (const char* s : {" 1", " 2", " 3", " 4"}) list->AddItem(s);
        list->Style = 2;
        list->ToolTipText = "Bytes";
    }
    const char* idLabels[] = {"ID Rx", "ID Tx"};
    const char* idTips[] = {"LIN Rx ID", "LIN Tx ID"};
    // Index 0 is the Rx identifier and index 1 the Tx identifier. Validation stores them at
    // LIN_BLOCK + 4 and LIN_BLOCK + 6.
    for (int i = 0; i < 2; ++i) {
        ui::Label& l = LabelLIN_ID.add(i, &FrameVCU_LINsetup);
        l.Caption = idLabels[i];
        l.Move(120, 1500 + i * 400, 700, 240);
        ui::TextBox& t = Text_LINidTx.add(i, &FrameVCU_LINsetup);
        t.ToolTipText = idTips[i];
        t.Move(900, 1480 + i * 400, 700, 285);
    }
    Combo_LINrxNbytes.Move(1700, 1480, 700, 315);
    Combo_LINtxNbytes.Move(1700, 1880, 700, 315);
    // Four bytes to transmit, stored at LIN_BLOCK + 8 to + 11 by their validation.
    for (int i = 0; i < 4; ++i) {
        ui::TextBox& t = Text_TXBytes.add(i, &FrameVCU_LINsetup);
        t.ToolTipText = "Bytes to sent";
        t.Move(2500 + i * 750, 1880, 700, 285);
    }
}

void Form_VCU::Wire() {
    Protocol& P = V.P;
    // Exactly one setup frame shows, the one matching the selected tab. An index outside 1..3
    // hides all three and leaves the tooltip as it was.
    TabStripVCU_Setup.onClick([this] {
        const int tab = TabStripVCU_Setup.SelectedItem;
        FrameVCU_SetupInputs.Visible = tab == 1;
        FrameVCU_CANsetup.Visible = tab == 2;
        FrameVCU_LINsetup.Visible = tab == 3;
        static const char* const TIPS[] = {"", "Setup inputs", "Setup CAN messages", "Setup LIN messages"};
        if (tab >= 1 && tab <= 3) TabStripVCU_Setup.ToolTipText = TIPS[tab];
    });

    // ---- the editor dialog opens on a row of a setup grid
    auto open = [this](ui::Grid& g, uint8_t mode) {
        // The row under the pointer: a click on the header row opens nothing.
        const int row = g.MouseRow() >= 0 ? g.MouseRow() : g.Row.get();
        if (row < 1 || row > 8) return;
        SaisieIndex = static_cast<uint8_t>(row);
        SaisieMode = mode;
        saisie_->Show(true);
    };
    MSFG_SetupQIX.onClick([this, open] { open(MSFG_SetupQIX, 1); });
    MSFG_CANQIX.onClick([this, open] { open(MSFG_CANQIX, 2); });

    // ---- digital-input names
    MSFG_DIN.onDblClick([this](ui::Origin o) {
        // The names are the grid's fixed column: a double click there points the row itself.
        if (o == ui::Origin::User && MSFG_DIN.MouseRow() >= 1) MSFG_DIN.Row = MSFG_DIN.MouseRow();
        Edit_DIN_Cell(32);
    });
    // Every key pressed on the grid goes to Edit_DIN_Cell: a printable key starts a new name with
    // that character, and Enter or space opens the current name.
    MSFG_DIN.onKeyPress([this](int& key) { Edit_DIN_Cell(key); });
    // A click elsewhere on the grid while the editor shows commits the name first.
    MSFG_DIN.onClick([this] {
        if (TextVCU_GridEdit.Visible) Commit_DIN_Name();
    });
    TextVCU_GridEdit.onKeyPress([this](int& key) {
        // Enter commits; zeroing the key consumes it so that the box does not act on it as well.
        if (key == 13) {
            key = 0;
            Commit_DIN_Name();
        }
    });
    TextVCU_GridEdit.onKeyDown([this](int& key, int) {
        // Esc is caught on key-down and consumed. The name is dropped, and Edit_DIN_Cell ignores a
        // 27 so the editor does not reopen.
        if (key == 27) {
            key = 0;
            Cancel_DIN_Edit();
        }
    });
    // Guarded by Visible: Commit and Cancel hide the box before focus moves, so the lost focus
    // that follows writes nothing a second time.
    TextVCU_GridEdit.onLostFocus([this] {
        if (TextVCU_GridEdit.Visible) Commit_DIN_Name();
    });

    // ---- LIN block: each control stores into the image at once
    Check_LINenable.onClick([this] { Store_LIN_Flag(0x80, Check_LINenable); });
    Check_LINmaster.onClick([this] { Store_LIN_Flag(0x01, Check_LINmaster); });
    Check_LINenhancedChkSum.onClick([this] { Store_LIN_Flag(0x02, Check_LINenhancedChkSum); });
    Combo_LINbaudrate.onClick([this] { Store_LIN_Baud(); });
    // The receive byte count goes to LIN_BLOCK + 5 and the transmit count to LIN_BLOCK + 7. The
    // transmit list first updates which byte fields show.
    Combo_LINrxNbytes.onClick([this] { Store_LIN_Count(Combo_LINrxNbytes, LIN_BLOCK + 5); });
    Combo_LINtxNbytes.onClick([this] {
        Show_TX_Fields();
        Store_LIN_Count(Combo_LINtxNbytes, LIN_BLOCK + 7);
    });
    // A refused byte is said and the field shows the byte it stands for again.
    Text_LINidTx.onValidate([this](int i) { Store_LIN_Hex(Text_LINidTx(i), LIN_BLOCK + 4 + 2 * i); });
    Text_TXBytes.onValidate([this](int i) { Store_LIN_Hex(Text_TXBytes(i), LIN_BLOCK + 8 + i); });
    // Only a user's choice applies a preset; a programmatic change of the list leaves the LIN
    // block as it is.
    Combo_LINpreset.onClick([this](ui::Origin o) {
        if (o == ui::Origin::User) Apply_LIN_Preset(Combo_LINpreset.ListIndex);
    });

    // ---- vehicle control unit
    auto colour = [this, &P](ui::Control& c) { c.BackColor = P.Etat_Color(P.AppState); };
    // A user's edit adds the box to edited_. A programmatic change, such as painting from the
    // image, records its text and colour in lastGood_ as the value a refused entry can go back to.
    auto changed = [this, colour](ui::TextBox& t, ui::Origin o) {
        colour(t);
        if (o == ui::Origin::User)
            edited_.insert(&t);
        else
            lastGood_[&t] = {t.Text, t.BackColor};
    };
    for (ui::TextBox* t : {&BaseID, &TextVCU_IDRX, &TextVCU_App, &TextVCU_VsetPoint, &TextVCU_ExcMax, &TextVCU_PWMslowDown})
        t->onChange([t, changed](ui::Origin o) { changed(*t, o); });
    Text_PeriodeCAN.onChange([this, changed](int i, ui::Origin o) { changed(Text_PeriodeCAN(i), o); });
    // The two checkboxes are coloured and marked the same way, but keep no last-good value.
    for (ui::CheckBox* c : {&Check_VCU_CANTerminaison, &Check_VCUintel})
        c->onClick([this, c, colour](ui::Origin o) {
            colour(*c);
            if (o == ui::Origin::User) edited_.insert(c);
        });

    // Runs only while an entry is pending. An accepted identifier is taken and, if its normalised
    // form differs, shown in that form. A refused one sets cancel, so the box keeps the focus and
    // stays pending.
    auto checkId = [this](ui::TextBox& box, bool& cancel) {
        Field_Sources& src = V.P.Img.Sources;
        // Nothing typed and confirmed since painted or accepted: nothing to check. A
        // refused identifier stays to be checked, so the field keeps the focus.
        if (!src.Entry_Pending(box)) return;
        std::string normalised;
        if (Check_CAN_ID(box.Text, normalised, *V.Svc.msg)) {
            src.Take_Entry(box);
            if (std::string(box.Text) != normalised) box.Text = normalised;
        } else {
            cancel = true;
        }
    };
    // vcuBase_ follows BaseID only once the identifier has been accepted.
    BaseID.onValidate([this, checkId](bool& cancel) {
        checkId(BaseID, cancel);
        if (!cancel) vcuBase_ = BaseID.Text;
    });
    TextVCU_IDRX.onValidate([this, checkId](bool& cancel) { checkId(TextVCU_IDRX, cancel); });
    // Each of these boxes finds its own entry in Unit_Fields by pointer and enters it through that
    // entry's rule.
    for (ui::TextBox* t : {&TextVCU_App, &TextVCU_VsetPoint, &TextVCU_ExcMax, &TextVCU_PWMslowDown})
        t->onValidate([this, t] {
            for (const Unit_Field& f : Unit_Fields())
                if (f.box == t) Enter_Unit_Field(f);
        });
    Text_PeriodeCAN.onValidate([this](int i) { Enter_Unit_Field(Unit_Fields()[static_cast<size_t>(1 + i)]); });

    Bouton_VCU_RAZodo.onClick([this] { Bouton_VCU_RAZodo_Click(); });
    // Opens the CAN channels window only if the shell has one, and brings it to the front.
    CommandVCU_CANchannels.onClick([this] {
        if (ShellWindow* w = V.Pages.Get(WINDOW_CANCHANNELS)) {
            w->form().Show();
            w->form().ZOrder(0);
        }
    });
}

// ---- Layout ----

void Form_VCU::Layout_Grids_By_Kind() {
    // Lays out the whole page for the current kind. Kind 16 gets the unit's layout, with lamps,
    // analog grid, unit setup and rotaries. Every other kind gets the module's layout, with setup
    // tabs, live grid and a digital-input grid.
    const uint8_t k = Kind();
    laidOutKind_ = k;
    const bool large = Large();
    // Master mode only ever shows the application field and the CAN channels button; no branch
    // here hides them again.
    if (V.MDIForm1.MasterMode) {
        TextVCU_App.Visible = true;
        LabelVCU_App.Visible = true;
        CommandVCU_CANchannels.Visible = true;
    }
    // Keeps the page's left edge clear of the main toolbox.
    if (Left < V.Form_MainToolBox.Width) Left = V.Form_MainToolBox.Width.get();
    ui::ControlArray<ui::Shape>* shapes[] = {&Shape_RealTime, &Shape_ToggleShort, &ShapeToggleLong, &ShapeLongPush, &ShapeDobleClick};

    if (k == 16) {
        Frame_DIN.Visible = true;
        Frame_VCUanalog.Visible = true;
        // One number over each lamp column: a header of spaced digits would not line up.
        Label11.Caption = "Input";
        Label11.Width = KEY_LAMP_LEFT - 160;
        for (int i = 0; i < 18; ++i) LabelVCU_KeyNumber(i).Visible = true;
        Frame_DIN.Width = 5800;
        Frame_DIN.Left = Frame_VCUanalog.Left + Frame_VCUanalog.Width + 50;
        Width = Frame_VCUanalog.Left + Frame_VCUanalog.Width + Frame_DIN.Width + 500;
        Frame_SetupQIX.Visible = false;
        Frame_VCUsetup.Visible = true;
        // Kind 16 shows all 18 lamp columns; the module branch shows lamps 9 to 16 on large
        // modules only.
        for (auto* a : shapes)
            for (int i = 8; i <= 17; ++i) (*a)(i).Visible = true;
        // The unit's rotary frame fills rotaries 0..7; the digital-input grid is the modules'.
        for (int r = 0; r < 16; ++r) TextVCU_VirtualRotary(r).Visible = r < 8;
        MSFG_DIN.Visible = false;
        for (int i = 8; i <= 11; ++i) TextVCU_VANA(i).Visible = true;
        for (ui::Label* l : {&Label12, &Label13, &Label14, &Label15}) l->Visible = true;
        Label15.Caption = "T uP (ºC)";
        MSFG_QIXData.Rows = 9;
        MSFG_QIXData.Cols = 3;
        // Nine rows of header height, plus 200 for the borders.
        MSFG_QIXData.Height = MSFG_QIXData.rowHeight(0) * MSFG_QIXData.Rows + 200;
        Set_Headers(MSFG_QIXData, {{"", 2200}, {"Vin (mV)", 1000}, {"Linearised", 1200}});
        for (int r = 1; r <= 8; ++r) {
            MSFG_QIXData.RowHeight(r) = MSFG_QIXData.rowHeight(0);
            MSFG_QIXData.TextMatrix(r, 0) = Row_Name("Input ", r);
        }
        MSFG_QIXData.Width = Sum_Widths(MSFG_QIXData) + 100;
        Frame_VCUanalog.Width = 7000;
        // The frame holds the grid and, beneath it, the reference boxes.
        Frame_VCUanalog.Height = MSFG_QIXData.Top + MSFG_QIXData.Height + 700;
        // Boxes sit 400 above the frame's bottom and their labels 640 above it, so each label is
        // 240 above its box.
        for (int i = 8; i <= 11; ++i) TextVCU_VANA(i).Top = Frame_VCUanalog.Height - 400;
        for (ui::Label* l : {&Label12, &Label13, &Label14, &Label15}) l->Top = Frame_VCUanalog.Height - 640;
        Frame_DIN.Left = Frame_VCUanalog.Left + 7000 + 100;
        Frame_DIN.Height = Frame_VCUanalog.Height;
        // The unit's digital inputs are the lamps of Frame_DIN: this frame holds
        // only its virtual rotaries and is named after them.
        FrameVCU_DIN.Caption = "Virtual Rotary";
        LabelQIX_VR.Visible = false;
        FrameVCU_DIN.Visible = true;
        FrameVCU_DIN.Left = Frame_DIN.Left + Frame_DIN.Width + 100;
        FrameVCU_DIN.Width = 1500;
        FrameVCU_DIN.Height = Frame_VCUanalog.Height;
        // Rotaries 0..7 one under the other (a module's layout stacks them by grid rows).
        for (int r = 0; r < 8; ++r) TextVCU_VirtualRotary(r).Top = 480 + r * 340;
        // The page ends after its last frame, not after the widths a module's layout left.
        Width = FrameVCU_DIN.Left + FrameVCU_DIN.Width + 300;
    } else {
        MSFG_DIN.Visible = true;
        FrameVCU_DIN.Caption = "Digital Inputs";
        LabelQIX_VR.Visible = true;
        MSFG_SetupQIX.Cols = 11;
        MSFG_SetupQIX.Rows = 9;
        Frame_SetupQIX.Visible = true;
        Frame_SetupQIX.Left = 250;
        Frame_VCUanalog.Left = 250;
        V.Form_MainToolBox.CheckQIX_CANterm.Visible = large;
        for (ui::Label* l : {&Label12, &Label13, &Label14}) l->Visible = large;
        for (int i = 8; i <= 10; ++i) TextVCU_VANA(i).Visible = large;
        // Only kind 3 shows the fourth reference box, captioned "T Cold (ºC)".
        Label15.Visible = k == 3;
        TextVCU_VANA(11).Visible = k == 3;
        Frame_VCUsetup.Visible = false;
        Frame_DIN.Width = 3400;
        Frame_DIN.Left = Frame_VCUanalog.Left + Frame_VCUanalog.Width + 50;
        for (auto* a : shapes)
            for (int i = 8; i <= 17; ++i) (*a)(i).Visible = large && i < 16;
        // Small modules keep the first 42 characters of the header, which cover the first eight
        // inputs.
        Label11.Caption = large ? std::string(LABEL11) : std::string(LABEL11).substr(0, 42);
        Label11.Width = 5300;
        for (int i = 0; i < 18; ++i) LabelVCU_KeyNumber(i).Visible = false;
        TabStripVCU_Setup.Height = 300;

        // Inputs setup grid
        for (int r = 1; r <= 8; ++r) {
            MSFG_SetupQIX.TextMatrix(r, 0) = Row_Name("Input ", r);
            // A row height of 0 hides inputs 5..8 on modules that are not large. On kind 1, for
            // example, only Input 1..4 show.
            MSFG_SetupQIX.RowHeight(r) = (large || r <= 4) ? MSFG_SetupQIX.rowHeight(0) : 0;
        }
        // Widths leave room for the row names and headers in the screen font.
        Set_Headers(MSFG_SetupQIX, {{"", 850}, {"Name", 1800}, {"Tavg.(ms)", 1000}, {"Config", 2000}, {"Table", 900},
                                    {"Gain", 650}, {"DIV", 650}, {"Offset", 750}, {"VRmin", 700}, {"VRmax", 700}, {"Dec.", 550}});
        MSFG_SetupQIX.Width = Sum_Widths(MSFG_SetupQIX) + 150;
        // Header height times the 9 rows, plus room for the borders.
        MSFG_SetupQIX.Height = MSFG_SetupQIX.rowHeight(0) * MSFG_SetupQIX.Rows + GRID_MARGIN;
        MSFG_SetupQIX.Left = 100;
        FrameVCU_SetupInputs.Width = MSFG_SetupQIX.Width + 200;
        FrameVCU_SetupInputs.Height = MSFG_SetupQIX.Top + MSFG_SetupQIX.Height + 100;
        FrameVCU_SetupInputs.Left = 100;
        TabStripVCU_Setup.Left = 100;
        TabStripVCU_Setup.Width = 3 * 1000 + 50;

        // CAN grid
        MSFG_CANQIX.Rows = 9;
        MSFG_CANQIX.Cols = 9;
        for (int r = 1; r <= 8; ++r) MSFG_CANQIX.TextMatrix(r, 0) = Row_Name("Msg ", r);
        Set_Headers(MSFG_CANQIX, {{"", 800}, {"ID", 1100}, {"DLC", 450}, {"Period (ms)", 1000}, {"Cfg", 1700},
                                  {"Word1 (D0,D1)", 1600}, {"Word2 (D2,D3)", 1600}, {"Word3 (D4,D5)", 1600}, {"Word4 (D6,D7)", 1600}});
        MSFG_CANQIX.Width = Sum_Widths(MSFG_CANQIX) + 150;
        MSFG_CANQIX.Height = MSFG_CANQIX.rowHeight(0) * MSFG_CANQIX.Rows + GRID_MARGIN;
        MSFG_CANQIX.Left = 100;
        FrameVCU_CANsetup.Left = 100;
        FrameVCU_CANsetup.Width = MSFG_CANQIX.Width + 200;
        FrameVCU_CANsetup.Height = MSFG_CANQIX.Top + MSFG_CANQIX.Height + 100;
        // The inputs and CAN frames share one place under the tabs, so the outer frame takes the
        // wider of the two plus a margin.
        Frame_SetupQIX.Width = std::max(FrameVCU_SetupInputs.Width.get(), FrameVCU_CANsetup.Width.get()) + 200;
        Frame_SetupQIX.Height = FrameVCU_CANsetup.Top + FrameVCU_CANsetup.Height + 200;

        // Live grid
        MSFG_QIXData.Rows = 9;
        MSFG_QIXData.Cols = 7;
        MSFG_QIXData.Left = 250;
        Label15.Caption = k == 3 ? "T Cold (ºC)" : "T uP (ºC)";
        Set_Headers(MSFG_QIXData, {{"", 2400}, {"Vin (mV)", 1000}, {"Linearised", 1200}, {"R (Ohm)", 1000},
                                   {"Freq.", 1000}, {"F lin.", 1000}, {"PWM (%)", 1000}});
        for (int r = 1; r <= 8; ++r) MSFG_QIXData.RowHeight(r) = (large || r <= 4) ? MSFG_QIXData.rowHeight(0) : 0;
        // The height counts the visible rows: 9 with the header on large modules, 5 otherwise.
        MSFG_QIXData.Height = MSFG_QIXData.rowHeight(0) * (large ? 9 : 5) + GRID_MARGIN;
        MSFG_QIXData.Width = Sum_Widths(MSFG_QIXData) + 100;
        // The live frame is as wide as the setup frame, which is stacked right below it.
        Frame_VCUanalog.Width = Frame_SetupQIX.Width;
        Frame_VCUanalog.Height = MSFG_QIXData.Top + MSFG_QIXData.Height + 700;
        Frame_SetupQIX.Top = Frame_VCUanalog.Top + Frame_VCUanalog.Height + 100;
        for (int i = 8; i <= 11; ++i) TextVCU_VANA(i).Top = Frame_VCUanalog.Height - 400;
        for (ui::Label* l : {&Label12, &Label13, &Label14, &Label15}) l->Top = Frame_VCUanalog.Height - 640;

        FrameVCU_LINsetup.Left = 100;
        // The LIN frame takes the CAN frame's size, so switching tabs does not change the outer
        // frame.
        FrameVCU_LINsetup.Width = MSFG_CANQIX.Width + 200;
        FrameVCU_LINsetup.Height = MSFG_CANQIX.Top + MSFG_CANQIX.Height + 100;

        // Digital inputs
        Frame_DIN.Visible = false;
        FrameVCU_DIN.Visible = true;
        FrameVCU_DIN.Left = Frame_VCUanalog.Left + Frame_VCUanalog.Width + 100;
        MSFG_DIN.ColWidth(0) = 1000;
        static const char* const STATES[] = {"Rt", "TgS", "TgL", "LgP", "Dbl"};
        // Columns 1..5 are the five push states, in the same order as the lamp rows.
        for (int c = 1; c < MSFG_DIN.Cols; ++c) {
            MSFG_DIN.ColWidth(c) = 450;
            MSFG_DIN.TextMatrix(0, c) = std::string(STATES[c - 1]);
        }
        MSFG_DIN.Width = MSFG_DIN.colWidth(1) * (MSFG_DIN.Cols - 1) + MSFG_DIN.colWidth(0) + 100;
        MSFG_DIN.Left = TextVCU_VirtualRotary(0).Left + TextVCU_VirtualRotary(0).Width + 30;
        // Data rows are 40 twips shorter than the header row.
        const int rowH = MSFG_DIN.rowHeight(0) - 40;
        for (int r = 1; r <= 32; ++r) {
            MSFG_DIN.TextMatrix(r, 0) = r <= 16 ? Row_Name("Din ", r) : Row_Name("AnDin ", r - 16);
            // On large modules every row is rowH. Otherwise rows 1..16 get 0, AnDin 1..8 (rows
            // 17..24) get rowH, and rows 25..32 get 1. For example, row 5 is 0, row 20 is rowH and
            // row 30 is 1.
            MSFG_DIN.RowHeight(r) = (large || (r > 16 && r <= 24)) ? rowH : (r > 24 ? 1 : 0);
        }
        // The height is fixed as if all 32 data rows were visible, whatever heights were set
        // above.
        MSFG_DIN.Height = rowH * (MSFG_DIN.Rows - 1) + MSFG_DIN.rowHeight(0) + GRID_MARGIN;
        // Running top of each row, used to line each rotary up with its grid row.
        int top = 0;
        std::vector<int> rowTop(34, 0);
        for (int r = 0; r < MSFG_DIN.Rows; ++r) {
            rowTop[static_cast<size_t>(r)] = top;
            top += MSFG_DIN.rowHeight(r);
        }
        for (int r = 0; r < 16; ++r) {
            ui::TextBox& box = TextVCU_VirtualRotary(r);
            box.Visible = large || ((k == 1 || k == 2) && r >= 8 && r <= 11);
            // Rotary r sits beside row 2r + 1, the row of its "up" input: rotary 0 beside Din 1,
            // rotary 8 beside AnDin 1. Kinds 1 and 2 show rotaries 8..11, which pair AnDin 1..8.
            box.Top = MSFG_DIN.Top + rowTop[static_cast<size_t>(2 * r + 1)];
        }
        FrameVCU_DIN.Width = MSFG_DIN.Width + TextVCU_VirtualRotary(0).Width + 200;
        FrameVCU_DIN.Height = MSFG_DIN.Height + 700;
        Width = FrameVCU_DIN.Left + FrameVCU_DIN.Width + 300;
    }

    Top = 0;
    // Kind 16 ends below its unit setup frame. Other kinds end below the taller of the setup frame
    // and the digital-input frame.
    if (k == 16)
        Height = Frame_VCUsetup.Top + Frame_VCUsetup.Height + 500;
    else
        Height = std::max(Frame_SetupQIX.Top + Frame_SetupQIX.Height, FrameVCU_DIN.Top + FrameVCU_DIN.Height) + 500;
    // When tab 1 is already selected, its click is raised directly, so the handler reapplies the
    // frames' visibility for tab 1 after this layout.
    if (TabStripVCU_Setup.SelectedItem == 1)
        TabStripVCU_Setup.raiseClick();
    else
        TabStripVCU_Setup.SelectedItem = 1;
    MSG_Changed.fill(true);
    // The odometer reset button shows only in V12 or master mode.
    Bouton_VCU_RAZodo.Visible = V.MDIForm1.V12_Mode || V.MDIForm1.MasterMode;
}

// ---- Digital-input names ----

void Form_VCU::Edit_DIN_Cell(int KeyCode) {
    // An Esc that reaches the grid itself opens nothing.
    if (KeyCode == 27) return;  // Esc on the grid itself opens nothing
    // Only data rows 1..32 have names to edit.
    if (MSFG_DIN.Row < 1 || MSFG_DIN.Row > 32) return;
    TextVCU_GridEdit.FontName = MSFG_DIN.FontName.get();
    TextVCU_GridEdit.FontSize = MSFG_DIN.FontSize.get();
    // Names live in column 0, so the edit always targets it. The row and its current text are
    // kept, so the commit writes to that row and can tell whether anything changed.
    MSFG_DIN.Col = 0;
    editRow_ = MSFG_DIN.Row;
    editOriginal_ = MSFG_DIN.TextMatrix(editRow_, 0);
    // Key codes up to 32 (space, Enter, or the 32 a double click passes) open the current name
    // with the caret past its end. Any other key replaces the name with that character and puts
    // the caret after it.
    if (KeyCode <= 32) {
        TextVCU_GridEdit.Text = MSFG_DIN.TextMatrix(editRow_, 0);
        TextVCU_GridEdit.SelStart = 1000;
    } else {
        TextVCU_GridEdit.Text = std::string(1, static_cast<char>(KeyCode));
        TextVCU_GridEdit.SelStart = 1;
    }
    int top = 0;
    // The editor's top is the sum of the heights of the rows above. Hidden rows add 0, so the
    // editor covers the row as it is drawn.
    for (int r = 0; r < editRow_; ++r) top += MSFG_DIN.rowHeight(r);
    // The height is the row's height less 40, never below 0.
    TextVCU_GridEdit.Move(MSFG_DIN.Left, MSFG_DIN.Top + top, MSFG_DIN.colWidth(0), std::max(0, MSFG_DIN.rowHeight(editRow_) - 40));
    TextVCU_GridEdit.Visible = true;
    TextVCU_GridEdit.SetFocus();
}

void Form_VCU::Commit_DIN_Name() {
    const int row = editRow_;
    // With no valid row being edited, the commit only hides the editor.
    if (row < 1 || row > 32) {
        TextVCU_GridEdit.Visible = false;
        return;
    }
    if (std::string(TextVCU_GridEdit.Text) == editOriginal_) {
        // Nothing typed: the name's cells keep their bytes (padding and all).
        TextVCU_GridEdit.Visible = false;
        editRow_ = 0;
        return;
    }
    // The name's eight cells, never more.
    std::string bytes = Text_To_Device(TextVCU_GridEdit.Text.get());
    if (bytes.size() > NAME_SIZE) bytes.resize(NAME_SIZE);
    const std::string name = Device_To_Text(bytes);
    TextVCU_GridEdit.Visible = false;
    MSFG_DIN.TextMatrix(row, 0) = name;
    // The name is stored in the parameter image at the row's name address and marked known. The
    // cell takes the state colour, as an edited field does.
    Put_Param_Text(V.P.Img, name, NAME_SIZE, Din_Name_Address(row));
    Mark_Known(Din_Name_Address(row), NAME_SIZE);
    MSFG_DIN.CellBackColor(row, 0) = V.P.Etat_Color(V.P.AppState);
    editRow_ = 0;
}

// Drops the typed text without touching the image or the grid. Focus goes back to the grid while
// the editor is already hidden, so its lost-focus handler commits nothing.
void Form_VCU::Cancel_DIN_Edit() {
    editRow_ = 0;
    TextVCU_GridEdit.Visible = false;
    MSFG_DIN.SetFocus();
}

// ---- Registration ----

void Register_VCU_Page(Shell& v) {
    // The page is registered as a factory that builds a Form_VCU when asked. It captures the shell
    // by reference, so the shell must outlive the registration.
    v.Pages.Register(PAGE_VCU, [&v] { return std::make_unique<Form_VCU>(v); });
}

}  // namespace vrx
