/*
 * Runs the scooter controller page. It lays out live-data boxes, diagnostic check rows and setup
 * editors, decodes received frames into the live area, paints settings from the parameter image
 * after a Read All, checks typed entries, and sends writes. settings_ maps each setting-table
 * index to its box and is filled by Build_Setup before any lookup. held_ holds the controls that
 * carry a value read, loaded or typed, and Write All consults it. shown_ keeps the last text the
 * program set, which is used to undo a refused entry. quiet_ stops programmatic text changes from
 * counting as holds. Write All refuses everything if any area is blank or any entry fails, and
 * only after that sends the writes and reads the unit back.
 */
#include "pages/scooter/Form_ZODozav.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/Cells.h"

namespace vrx {

using namespace scooter;

namespace {
// Geometry (twips).
constexpr int ROW = 400, SETUP_ROW = 360;
// The Setup frame spans both upper frames: 5690 + 5490 - 120 = 11060 twips.
constexpr int DATA_LEFT = 120, DATA_TOP = 120, DATA_WIDTH = 5450, DATA_HEIGHT = 4440;
constexpr int DIAG_LEFT = 5690, DIAG_WIDTH = 5490, DIAG_COL = 1790;
constexpr int SETUP_TOP = 4680, SETUP_WIDTH = DIAG_LEFT + DIAG_WIDTH - DATA_LEFT, SETUP_HEIGHT = 4800;
constexpr int SETUP_COL = 2600, DRIVE_X = 1540, DRIVE_COL = 900;

// Where the single settings sit in "Setup": column, row.
struct Place {
    // The name and index are looked up in the setting table; Index is -1 for a single setting and
    // 0..2 for a gain.
    const char* Name;
    int Index, Col, Row;
};
// Twelve single settings fill columns 0..2. The three gains fill column 3, rows 0..2, and
// TextVCU_Diviseur is placed below them in row 3.
constexpr Place SETUP_PLACES[] = {
    {"TextVCU_Circonf", -1, 0, 0},  {"TextVCU_Demul", -1, 0, 1},         {"TextVCU_KV", -1, 0, 2},
    {"TextVCU_NbPoles", -1, 0, 3},  {"TextVCU_VcellMin", -1, 1, 0},      {"TextVCU_VcellMax", -1, 1, 1},
    {"TextVCU_TcellMax", -1, 1, 2}, {"TextVCU_TmotMax", -1, 1, 3},       {"TextVCU_ImaxMot", -1, 2, 0},
    {"TextVCU_ImaxRegen", -1, 2, 1}, {"TextZODozav_PwrMaxCh", -1, 2, 2}, {"TextZODozav_SOCcharge", -1, 2, 3},
    {"TextVCU_PID", 0, 3, 0},       {"TextVCU_PID", 1, 3, 1},            {"TextVCU_PID", 2, 3, 2},
};

}  // namespace

Form_ZODozav::Form_ZODozav(Shell& v) : ui::Form(v.Forms, PAGE_ZODOZAV), V(v) {
    Caption = "VCU Marlin";
    BorderStyle = 1;
    MaxButton = false;
    // 5690 + 5490 + 270 gives a width of 11450 twips.
    Width = DIAG_LEFT + DIAG_WIDTH + 270;
    FrameZODozav_Data.Caption = "Main Data";
    FrameZODozav_Data.Move(DATA_LEFT, DATA_TOP, DATA_WIDTH, DATA_HEIGHT);
    FrameZODozav_Diag.Caption = "Diag";
    FrameZODozav_Diag.Move(DIAG_LEFT, DATA_TOP, DIAG_WIDTH, DATA_HEIGHT);
    FrameZODozav_Setup.Caption = "Setup";
    FrameZODozav_Setup.Move(DATA_LEFT, SETUP_TOP, SETUP_WIDTH, SETUP_HEIGHT);
    Build_Live();
    Build_Setup();
    // Sizing that depends on the toolbox and the mode flags waits until load.
    onLoad([this] { Form_Load(); });
}

// This is a linear search of the table by name and index; it returns the box at the same index in
// settings_. It returns nullptr when no row matches.
ui::TextBox* Form_ZODozav::Setting_Box(const char* name, int index) {
    const std::vector<Setting_Info>& table = Setting_Table();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp(table[i].Name, name) == 0 && table[i].Index == index) return settings_.at(i);
    return nullptr;
}

void Form_ZODozav::Build_Live() {
    // This order must follow LIVE_TEXTS, because index t selects both the box and its label data.
    live_ = {&TextVCU_TorqueReq, &TextVCU_TorqueIN, &TextVCU_TorqueOUT, &TextVCU_Speed, &TextVCU_VAccel,
             &TextVCU_VBrake,    &TextVCU_VTouchL,  &TextVCU_VTouchR,   &TextVCU_LUX,   &TextVCU_DriveMode,
             &TextVCU_Status,    &TextVCU_DriveFLAG, &TextVCU_Power,    &TextVCU_PwrMax};
    // Left column: torques, speed, sensors, power; right column: touch, light, mode, status.
    static constexpr int COLUMN[LIVE_TEXT_COUNT] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
    static constexpr int LINE[LIVE_TEXT_COUNT] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int t = 0; t < LIVE_TEXT_COUNT; ++t) {
        const Live_Text_Info& info = LIVE_TEXTS[static_cast<size_t>(t)];
        ui::Label& label = Label_Live.add(t, &FrameZODozav_Data);
        ui::TextBox& box = *live_[static_cast<size_t>(t)];
        label.Caption = info.Label;
        label.ToolTipText = info.ToolTip;
        box.ToolTipText = info.ToolTip;
        box.Text = info.Design;
        box.Locked = true;
        const int y = 300 + LINE[t] * ROW;
        if (COLUMN[t] == 0) {
            label.Move(120, y + 30, 1100, 285);
            box.Move(1250, y, 900, 315);
        } else {
            label.Move(2250, y + 30, 1150, 285);
            box.Move(3420, y, t == LUX ? 950 : 1950, 315);
        }
    }
    TextVCU_VLight.Text = "V Light";
    TextVCU_VLight.Locked = true;
    TextVCU_VLight.Move(4400, 300 + 2 * ROW, 950, 315);

    Label_Odometre.Caption = "Odometer";
    Label_Odometre.Move(120, 300 + 8 * ROW + 30, 1100, 285);
    TextVCU_Odometre.Move(1250, 300 + 8 * ROW, 900, 315);
    Label_Trip.Caption = "Trip";
    Label_Trip.Move(2250, 300 + 6 * ROW + 30, 1150, 285);
    TextVCU_Trip.Move(3420, 300 + 6 * ROW, 950, 315);

    rows_ = {&CheckVCU_Status, &CheckVCU_Status2, &CheckVCU_Status3, &CheckVCU_Drive, &CheckVCU_Derating, &CheckVCU_Diag};
    for (int r = 0; r < LIVE_ROW_COUNT; ++r) {
        // The six rows are laid out three across and two down, each 1790 twips wide. Each row of
        // eight boxes spaced 250 apart takes 2000 of the 2100 twips step.
        const int x = 120 + (r % 3) * DIAG_COL, y0 = 240 + (r / 3) * 2100;
        for (int i = 0; i < 8; ++i) {
            ui::CheckBox& box = rows_[static_cast<size_t>(r)]->add(i, &FrameZODozav_Diag);
            box.Caption = LIVE_ROWS[static_cast<size_t>(r)].Captions[static_cast<size_t>(i)];
            box.Move(x, y0 + i * 250, DIAG_COL - 60, 240);
        }
    }
    CheckVCU_Status(0).ToolTipText = "Device need reset for effect";
    CheckVCU_Derating(1).ToolTipText = "Cfg Inverter100";
    CheckVCU_Derating(2).ToolTipText = "Hard coded 85";
    CheckVCU_Derating(6).ToolTipText = "Inverter set: 85";
    // The switch acts on a mouse press only: a key or the program toggling the
    // box sends nothing.
    CheckVCU_Status.onMouseDown([this](int index) { SW_Brake_MouseDown(index); });
}

void Form_ZODozav::Build_Setup() {
    const std::vector<Setting_Info>& table = Setting_Table();
    // The layout is: indices below SINGLE_WRITE_COUNT are single settings, indices up to
    // WRITE_ALL_COUNT are drive-mode cells, and the remaining indices are the gains plus odometer
    // and trip.
    settings_.assign(table.size(), nullptr);
    ui::TextBox* singles[] = {&TextVCU_Circonf,  &TextVCU_Demul,         &TextVCU_KV,           &TextVCU_NbPoles,
                              &TextVCU_TcellMax, &TextVCU_TmotMax,       &TextZODozav_SOCcharge, &TextZODozav_PwrMaxCh,
                              &TextVCU_ImaxRegen, &TextVCU_ImaxMot,      &TextVCU_VcellMin,     &TextVCU_VcellMax};
    // The order of singles must match the table's order for these indices.
    for (int i = 0; i < SINGLE_WRITE_COUNT; ++i) settings_[static_cast<size_t>(i)] = singles[i];
    ui::ControlArray<ui::TextBox>* columns[] = {&TextVCU_AccelRate, &TextVCU_Coasting,  &TextVCU_MaxPWR, &TextVCU_SpeedLim,
                                                &TextVCU_CoefRegen, &TextVCU_Kick,      &TextVCU_ImotMax};
    for (size_t i = SINGLE_WRITE_COUNT; i < table.size(); ++i) {
        const Setting_Info& s = table[i];
        if (i < static_cast<size_t>(WRITE_ALL_COUNT)) {
            // Each column's DRIVE_MODE_COUNT modes must sit together in the table, since k is
            // found by dividing the offset by that count.
            const size_t k = (i - SINGLE_WRITE_COUNT) / DRIVE_MODE_COUNT;
            settings_[i] = &columns[k]->add(s.Index, &FrameZODozav_Setup);
        } else if (std::strcmp(s.Name, "TextVCU_PID") == 0) {
            settings_[i] = &TextVCU_PID.add(s.Index, &FrameZODozav_Setup);
        } else {
            settings_[i] = std::strcmp(s.Name, "TextVCU_Odometre") == 0 ? &TextVCU_Odometre : &TextVCU_Trip;
        }
    }

    // Captions and places of the single settings and the gains.
    for (const Place& p : SETUP_PLACES) {
        ui::TextBox* box = Setting_Box(p.Name, p.Index);
        const auto it = std::find(settings_.begin(), settings_.end(), box);
        // The label of a single setting is keyed by its settings_ index, and a gain label by its
        // gain index.
        const Setting_Info& s = table[static_cast<size_t>(it - settings_.begin())];
        ui::Label& label = p.Index < 0 ? Label_Setup.add(static_cast<int>(it - settings_.begin()), &FrameZODozav_Setup)
                                       : Label_PID.add(p.Index, &FrameZODozav_Setup);
        label.Caption = s.Label;
        // The column step is 2600 twips. Each box sits 1420 twips right of its label.
        const int x = 120 + p.Col * SETUP_COL, y = 300 + p.Row * SETUP_ROW;
        label.Move(x, y + 30, 1400, 285);
        box->Move(x + 1420, y, 1000, 315);
        box->ToolTipText = s.ToolTip;
    }
    TextVCU_Diviseur.Text = "mm x 0,1s";
    TextVCU_Diviseur.ToolTipText = "Distance done each 0,1s";
    TextVCU_Diviseur.Move(120 + 3 * SETUP_COL + 1420, 300 + 3 * SETUP_ROW, 1000, 315);

    Label_NameBLE.Caption = "Name BLE";
    Label_NameBLE.Move(120, 300 + 4 * SETUP_ROW + 30, 1400, 285);
    TextZODozav_NameBLE.Move(1540, 300 + 4 * SETUP_ROW, 2700, 315);
    TextZODozav_NameBLE.ToolTipText = "Doit commencer par \"R4\"";

    // Drive modes: a row per mode, a column per byte of the block.
    const int headY = 300 + 5 * SETUP_ROW + 60;
    for (int k = 0; k < static_cast<int>(DRIVE_COLUMNS.size()); ++k) {
        ui::Label& head = Label_DriveCol.add(k, &FrameZODozav_Setup);
        head.Caption = DRIVE_COLUMNS[static_cast<size_t>(k)].Label;
        head.Move(DRIVE_X + k * DRIVE_COL, headY, 850, 255);
        for (int m = 0; m < DRIVE_MODE_COUNT; ++m) {
            // Column k uses columns[k], so DRIVE_COLUMNS must not list more than seven columns.
            ui::TextBox& box = (*columns[k])(m);
            box.Move(DRIVE_X + k * DRIVE_COL, headY + 270 + m * SETUP_ROW, 850, 315);
            box.ToolTipText = DRIVE_COLUMNS[static_cast<size_t>(k)].ToolTip;
        }
    }
    for (int m = 0; m < DRIVE_MODE_COUNT; ++m) {
        ui::Label& label = Label_DriveMode.add(m, &FrameZODozav_Setup);
        label.Caption = "Drive Mode " + std::to_string(m + 1);
        // Mode labels sit 30 twips below their boxes' tops so the text lines up with them.
        label.Move(120, headY + 300 + m * SETUP_ROW, 1400, 285);
    }

    const int optY = headY + 270 + DRIVE_MODE_COUNT * SETUP_ROW + 60;
    Label_Options.Caption = "Options";
    Label_Options.Move(120, optY, 1400, 255);
    for (int i = 0; i < 8; ++i) {
        ui::CheckBox& box = CheckZODozav_Options.add(i, &FrameZODozav_Setup);
        box.Caption = OPTION_BITS[static_cast<size_t>(i)].Caption;
        box.ToolTipText = OPTION_BITS[static_cast<size_t>(i)].ToolTip;
        // The eight option boxes are laid out as two rows of four, using the setup column step.
        box.Move(120 + (i % 4) * SETUP_COL, optY + 270 + (i / 4) * 300, 2500, 255);
    }
    CheckZODozav_Options.onClick([this](int i, ui::Origin o) { Options_Click(i, o); });

    for (size_t i = 0; i < settings_.size(); ++i) {
        ui::TextBox& box = *settings_[i];
        box.Alignment = ui::vbRightJustify;
        // The box is captured by reference. This holds because the box is a member of the form and
        // lives as long as it does.
        box.onChange([this, &box](ui::Origin o) { Box_Change(box, o); });
        box.onValidate([this, i] { Setting_Validate(static_cast<int>(i)); });
    }
    TextZODozav_NameBLE.onChange([this](ui::Origin o) { Box_Change(TextZODozav_NameBLE, o); });
    TextZODozav_NameBLE.onValidate([this] { Name_Validate(); });
}

void Form_ZODozav::Form_Load() {
    // The settings can only be edited under either of the two mode flags; otherwise the whole
    // Setup frame is disabled.
    FrameZODozav_Setup.Enabled = V.MDIForm1.MasterMode || V.MDIForm1.Tallwood_Mode;
    // The page is kept from opening under the toolbox.
    if (Left.get() < V.Form_MainToolBox.Width.get()) Left = V.Form_MainToolBox.Width.get();
    Top = 0;
    Height = FrameZODozav_Setup.Top + FrameZODozav_Setup.Height + 500;
}

void Form_ZODozav::Select_Form(uint8_t, bool) {
    Clear_Live();
    // Nothing shown or held belongs to the unit now selected until it is read.
    ++quiet_;
    for (ui::TextBox* box : settings_) box->Text = "";
    TextZODozav_NameBLE.Text = "";
    for (ui::CheckBox* box : CheckZODozav_Options.elements()) box->Value = ui::vbUnchecked;
    --quiet_;
    held_.clear();
}

void Form_ZODozav::Clear_Live() {
    // Each live text goes back to its design text and every diagnostic box is unchecked.
    for (int t = 0; t < LIVE_TEXT_COUNT; ++t) Live(static_cast<Live_Text>(t)).Text = LIVE_TEXTS[static_cast<size_t>(t)].Design;
    for (auto* row : rows_)
        for (ui::CheckBox* box : row->elements()) box->Value = ui::vbUnchecked;
}

// ---- Live frames ----

void Form_ZODozav::Decripte_Protocole_ZODozav() {
    Protocol& P = V.P;
    // The decoder receives image cell 8 and the state of status box 2.
    const Live_Update u =
        Decode_Scooter_Frame(P.RX_Frame, P.Img.Image_Param[8].Value, CheckVCU_Status(2).Value == ui::vbChecked);
    // A frame that is not kept leaves the watchdog as it was.
    if (!u.Kept) return;
    V.Frame_Watchdog = 20;
    for (int t = 0; t < LIVE_TEXT_COUNT; ++t)
        if (const auto& text = u.Text[static_cast<size_t>(t)]) Live(static_cast<Live_Text>(t)).Text = *text;
    for (int r = 0; r < LIVE_ROW_COUNT; ++r) {
        const auto& bits = u.Bits[static_cast<size_t>(r)];
        if (!bits) continue;
        ui::ControlArray<ui::CheckBox>& row = Row(static_cast<Live_Row>(r));
        for (int i = 0; i < 8; ++i) row(i).Value = ((*bits >> i) & 1) ? ui::vbChecked : ui::vbUnchecked;
    }
}

void Form_ZODozav::SW_Brake_MouseDown(int index) {
    if (index != 0) return;
    Protocol& P = V.P;
    // The mouse press arrives before the box toggles, so a checked box sends 0 and an unchecked
    // one sends 1.
    int32_t value = CheckVCU_Status(0).Value == ui::vbChecked ? 0 : 1;  // before the press toggles it
    Put_Byte_Buffer(P.WriteBuffer, value);
    // The write goes out only to device kind 13, and only when the unit is not locked.
    if (P.DeviceKind == 13 && !P.Refused_While_Locked("the SW brake")) P.Send_Write(SW_BRAKE, 1, P.WriteBuffer, false);
}

// ---- Boxes ----

void Form_ZODozav::Box_Change(ui::TextBox& box, ui::Origin origin) {
    Protocol& P = V.P;
    // The box colour always follows the application state.
    box.BackColor = P.Etat_Color(P.AppState);
    // Program-set texts are remembered so a refused entry can go back to them.
    if (origin != ui::Origin::User) shown_[&box] = box.Text;
    if (quiet_) return;
    if (origin == ui::Origin::User) held_.insert(&box);
}

void Form_ZODozav::Normalise(ui::TextBox& box, const std::string& text) {
    // An unchanged text is skipped, so no change event fires. A changed text is set under quiet_
    // so it does not count as a hold.
    if (box.Text == text) return;
    ++quiet_;
    box.Text = text;
    --quiet_;
}

void Form_ZODozav::Paint(ui::TextBox& box, const std::string& text, int first, int count) {
    Protocol& P = V.P;
    box.BackColor = P.Etat_Color(P.AppState);
    // Setting a blank first means the final assignment always changes the text, even when the same
    // value is painted again.
    box.Text = " ";
    box.Text = text;
    held_.insert(&box);
    // This records that the box now shows cells first..first+count-1, so an untouched box can give
    // those bytes back on Write All.
    P.Img.Sources.Painted(box, P.Img, first, count);
}

void Form_ZODozav::Setting_Validate(int i) {
    ui::TextBox& box = Setting(i);
    Field_Sources& src = V.P.Img.Sources;
    // Nothing typed and confirmed since it was painted or its entry taken; a
    // typed text equal to the painted one is an entry all the same.
    if (!src.Entry_Pending(box)) return;
    src.Take_Entry(box);
    const std::optional<int32_t> shown = Setting_Entry(i);
    // Only a valid entry of a setting flagged At_Once is written immediately; the others wait for
    // Write All.
    if (shown && Setting_Table().at(static_cast<size_t>(i)).At_Once) Write_At_Once(i, *shown);
}

std::optional<int32_t> Form_ZODozav::Setting_Entry(int i) {
    const Setting_Info& s = Setting_Table().at(static_cast<size_t>(i));
    ui::TextBox& box = Setting(i);
    const std::string name = Field_Name(s);
    // A refused entry goes back to the last program-set text. shown_[&box] gives an empty string
    // if nothing was ever set.
    const Entry_Result r = Check_Entry(name, box.Text, Setting_Range(s), true);
    if (!Tell_Entry(r, name, *V.Svc.msg)) {
        const std::string previous = shown_[&box];
        Normalise(box, previous);
        V.P.Img.Sources.Refused(box);
        // If the restored text is blank, the box no longer holds a value.
        if (previous.find_first_not_of(' ') == std::string::npos) held_.erase(&box);
        return std::nullopt;
    }
    const int32_t shown = Shown_Value(s, r.Value);
    // An accepted entry is rewritten as the integer shown value.
    Normalise(box, std::to_string(shown));
    return shown;
}

void Form_ZODozav::Name_Validate() {
    // A name not typed since it was painted is left as it is.
    if (V.P.Img.Sources.Untouched(TextZODozav_NameBLE)) return;
    Normalise(TextZODozav_NameBLE, Name_BLE_Entry(TextZODozav_NameBLE.Text));
}

void Form_ZODozav::Write_At_Once(int i, int32_t shown) {
    Protocol& P = V.P;
    const Setting_Info& s = Setting_Table().at(static_cast<size_t>(i));
    if (P.DeviceKind != 13 || !P.Device_Identified()) return;
    // A locked unit refuses the write, and its refusal would empty the ring of
    // what follows: it is not sent (nor read back), the box stays as typed.
    if (P.Refused_While_Locked(Field_Name(s))) return;
    // The shown value is converted back to the device's scale. A two-byte setting goes into the
    // buffer as a 16-bit word.
    int32_t stored = Stored_Value(s.Scale_, shown);  // within the byte or word: its rule took care
    if (s.Bytes == 1)
        Put_Byte_Buffer(P.WriteBuffer, stored);
    else
        Put_UInt16_Buffer(P.WriteBuffer, stored);
    P.Send_Write(s.Address, s.Bytes, P.WriteBuffer, false);
}

std::optional<std::vector<uint8_t>> Form_ZODozav::Setting_Bytes(int i, Write_Refusals& refusals) {
    const Setting_Info& s = Setting_Table().at(static_cast<size_t>(i));
    ui::TextBox& box = Setting(i);
    // An untouched box returns exactly the bytes it was painted from, with no new check.
    if (const std::vector<uint8_t>* b = V.P.Img.Sources.Untouched(box)) return *b;
    const std::string name = Field_Name(s);
    const Entry_Range range = Setting_Range(s);
    // Unlike Setting_Entry, a refusal here is collected instead of shown right away, so Write All
    // can report every refusal together.
    const Entry_Result r = Check_Entry(name, box.Text, range, false);
    if (!r.Ok()) {
        refusals.Add(name, Entry_Refusal(box.Text, range));
        return std::nullopt;
    }
    const int32_t shown = Shown_Value(s, r.Value);
    Normalise(box, std::to_string(shown));
    const auto stored = static_cast<uint32_t>(Stored_Value(s.Scale_, shown));
    if (s.Bytes == 1) return std::vector<uint8_t>{static_cast<uint8_t>(stored)};
    // A word is sent high byte first. For example, a stored value of 1000 gives 3, 232.
    return std::vector<uint8_t>{static_cast<uint8_t>(stored >> 8), static_cast<uint8_t>(stored)};
}

void Form_ZODozav::Options_Click(int i, ui::Origin origin) {
    Protocol& P = V.P;
    ui::CheckBox& box = CheckZODozav_Options(i);
    box.BackColor = P.Etat_Color(P.AppState);
    // Only a click by the user makes an option hold a value; program-set values are marked in
    // Refresh_Value_ZODozav.
    if (origin == ui::Origin::User) held_.insert(&box);
}

std::vector<std::string> Form_ZODozav::Blank_Areas() const {
    std::vector<std::string> blank;
    auto add = [&blank](const std::string& name) {
        // Each area name appears at most once.
        if (std::find(blank.begin(), blank.end(), name) == blank.end()) blank.push_back(name);
    };
    const std::vector<Setting_Info>& table = Setting_Table();
    for (int i = 0; i < WRITE_ALL_COUNT; ++i) {
        if (Holds_Value(*settings_[static_cast<size_t>(i)])) continue;
        const Setting_Info& s = table[static_cast<size_t>(i)];
        // A drive-mode cell is reported by its mode; for example, Index 0 gives "Drive Mode 1".
        add(s.Index < 0 ? std::string(s.Label) : "Drive Mode " + std::to_string(s.Index + 1));
    }
    for (ui::CheckBox* box : CheckZODozav_Options.elements())
        if (!Holds_Value(*box)) add("Options");
    if (!Holds_Value(TextZODozav_NameBLE)) add("Name BLE");
    return blank;
}

// ---- Transfers ----

void Form_ZODozav::ReadAll_ZODozav() {
    // When the bus is closed, the message box result is kept as text and no read is sent.
    Protocol& P = V.P;
    if (!P.BusOpen) {
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    P.AppState = 1;
    P.ReadAll_Requested = true;
    for (const Read_Area& a : READ_AREAS) P.Send_Read(a.Address, static_cast<uint32_t>(a.Count));
    // The marker and the cleared file flag mark this as a read from the unit, not a file load.
    V.ReadAll_Marker = 25;
    V.CfgFileLoaded = false;
}

void Form_ZODozav::Refresh_Value_ZODozav(bool& ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    // If the data is not from a file and no unit is identified, the state becomes 2 when a
    // configuration file was loaded and 3 otherwise. Nothing is painted in that case.
    if (!ReadFromFile && !P.Device_Identified()) {
        P.AppState = V.CfgFileLoaded ? 2 : 3;
        tb.DeviceName.BackColor = P.Etat_Color(P.AppState);
        return;
    }
    auto cell = [&img](int i) -> int32_t { return img.Image_Param[static_cast<size_t>(i)].Value; };
    // Words are big-endian. For example, cells 0x01, 0x2C give 300.
    auto word = [&cell](int i) -> int32_t { return cell(i) * 256 + cell(i + 1); };
    // A setting's box from its cells, once they have all arrived.
    auto paint = [&](const char* name, int index) {
        ui::TextBox* box = Setting_Box(name, index);
        const auto it = std::find(settings_.begin(), settings_.end(), box);
        const Setting_Info& s = Setting_Table()[static_cast<size_t>(it - settings_.begin())];
        // The cell index is the address offset from 0xF00000.
        const int first = static_cast<int>(s.Address - 0xF00000);
        if (!img.Params_Received(first, s.Bytes)) return;
        Paint(*box, Shown_Text(s.Scale_, s.Bytes == 1 ? cell(first) : word(first)), first, s.Bytes);
        // Painted cells are forgotten so a later refresh does not paint them again.
        img.Forget_Params(first, s.Bytes);
    };

    if (img.Params_Received(22, 1)) tb.Set_Bouton_Lock();
    if (img.Params_Received(CAN_SETTINGS_CELL, 1)) {
        tb.Baudrate(1).BackColor = P.Etat_Color(P.AppState);
        tb.Baudrate(1).ListIndex = Baud_List_Index(static_cast<uint8_t>(cell(CAN_SETTINGS_CELL)));
        tb.CAN_Settings_Painted(CAN_SETTINGS_CELL);
        img.Forget_Params(CAN_SETTINGS_CELL, 1);
    }
    for (int i = 0; i < 3; ++i) paint("TextVCU_PID", i);
    if (img.Params_Received(24, 8)) {
        bool blank = false;
        for (int c = 24; c < 32; ++c) blank = blank || cell(c) == 0xFF;
        tb.DeviceName.BackColor = P.Etat_Color(P.AppState);
        tb.DeviceName.Text = " ";
        const std::string name = Get_Param_Text(img, 24, 8);
        tb.DeviceName.Text = blank ? std::string("??") : name;
        img.Forget_Params(24, 8);
    }
    for (const char* name : {"TextVCU_Circonf", "TextVCU_Demul", "TextVCU_NbPoles", "TextVCU_KV", "TextVCU_TcellMax",
                             "TextVCU_TmotMax", "TextZODozav_SOCcharge", "TextZODozav_PwrMaxCh", "TextVCU_Odometre",
                             "TextVCU_Trip", "TextVCU_ImaxRegen", "TextVCU_ImaxMot"})
        paint(name, -1);
    for (const Drive_Column& c : DRIVE_COLUMNS)
        for (int m = 0; m < DRIVE_MODE_COUNT; ++m) paint(c.Name, m);
    paint("TextVCU_VcellMin", -1);
    paint("TextVCU_VcellMax", -1);
    const int nameCell = static_cast<int>(NAME_BLE - 0xF00000);
    if (img.Params_Received(nameCell, NAME_BLE_LENGTH)) {
        std::string name = Get_Param_Text(img, nameCell, NAME_BLE_LENGTH);
        // The name is cut at its first NUL byte.
        if (const size_t zero = name.find('\0'); zero != std::string::npos) name.resize(zero);
        Paint(TextZODozav_NameBLE, name, nameCell, NAME_BLE_LENGTH);
        img.Forget_Params(nameCell, NAME_BLE_LENGTH);
    }
    if (img.Params_Received(54, 2)) {
        // Of the two cells 54..55, the options come from cell 55, one bit per box.
        const int32_t options = cell(55);
        for (int i = 0; i < 8; ++i) {
            ui::CheckBox& box = CheckZODozav_Options(i);
            box.BackColor = P.Etat_Color(P.AppState);
            box.Value = ((options >> i) & 1) ? ui::vbChecked : ui::vbUnchecked;
            held_.insert(&box);
        }
        img.Forget_Params(54, 2);
    }
    P.AppState = 0;
    // Once everything received is painted, the state returns to 0 and any pending automatic Write
    // All is run.
    P.Auto_WriteAll();
}

void Form_ZODozav::WriteAll_ZODozav(bool& SaveFile) {
    Protocol& P = V.P;
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message = std::to_string(
            V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        P.Write_Refused = true;
        return;
    }
    // Only values read, loaded or typed are written: a box painted from the
    // unit and not edited since gives back its bytes, an edited one its checked
    // value. Anything refused, and nothing at all is written (nor saved).
    Write_Refusals refusals;
    // Blank areas are reported first. Only settings that hold a value are converted; blank ones
    // already have a refusal.
    for (const std::string& area : Blank_Areas())
        refusals.Add(area, "holds no value read from the device, loaded from a file or typed");
    std::vector<std::optional<std::vector<uint8_t>>> bytes(static_cast<size_t>(WRITE_ALL_COUNT));
    for (int i = 0; i < WRITE_ALL_COUNT; ++i)
        if (Holds_Value(Setting(i))) bytes[static_cast<size_t>(i)] = Setting_Bytes(i, refusals);
    std::string name;
    if (Holds_Value(TextZODozav_NameBLE)) {
        // An untouched name is sent back as the bytes it was painted from. A typed name is first
        // normalised by Name_Validate.
        if (const std::vector<uint8_t>* b = P.Img.Sources.Untouched(TextZODozav_NameBLE)) {
            name.assign(b->begin(), b->end());
        } else {
            Name_Validate();
            name = Name_BLE_Bytes(TextZODozav_NameBLE.Text);
        }
    }
    if (refusals.Refuse(*V.Svc.msg)) {
        P.Write_Refused = true;
        return;
    }

    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    // Timer1 is stopped for the burst of writes and started again afterwards.
    timer1.Enabled = false;
    const std::vector<Setting_Info>& table = Setting_Table();
    auto write_setting = [&](int i) {
        const auto& b = bytes[static_cast<size_t>(i)];
        if (!b) return;
        // WriteBuffer is indexed from 1.
        for (size_t k = 0; k < b->size(); ++k) P.WriteBuffer(static_cast<int>(k) + 1) = (*b)[k];
        const Setting_Info& s = table[static_cast<size_t>(i)];
        P.Send_Write(s.Address, static_cast<int>(b->size()), P.WriteBuffer, SaveFile);
    };
    // The order is: single settings, the options byte, the drive-mode cells, then the name.
    for (int i = 0; i < SINGLE_WRITE_COUNT; ++i) write_setting(i);
    const std::vector<ui::CheckBox*> options = CheckZODozav_Options.elements();
    // The options byte is written only when all eight boxes hold a value.
    if (std::all_of(options.begin(), options.end(), [this](ui::CheckBox* b) { return Holds_Value(*b); })) {
        std::array<bool, 8> checked{};
        for (int i = 0; i < 8; ++i) checked[static_cast<size_t>(i)] = CheckZODozav_Options(i).Value == ui::vbChecked;
        P.WriteBuffer(1) = Options_Byte(checked);
        P.Send_Write(OPTIONS, 1, P.WriteBuffer, SaveFile);
    }
    for (int i = SINGLE_WRITE_COUNT; i < WRITE_ALL_COUNT; ++i) write_setting(i);
    // A name whose byte count is not exactly NAME_BLE_LENGTH is not sent.
    if (name.size() == static_cast<size_t>(NAME_BLE_LENGTH)) {
        for (int i = 0; i < NAME_BLE_LENGTH; ++i) P.WriteBuffer(i + 1) = static_cast<uint8_t>(name[static_cast<size_t>(i)]);
        P.Send_Write(NAME_BLE, NAME_BLE_LENGTH, P.WriteBuffer, SaveFile);
    }
    timer1.Enabled = true;
    // After writing to a unit (not saving), everything is read back so the boxes show what the
    // unit now holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_ZODozav();
}

void Register_Scooter_Page(Shell& v) {
    // The factory makes a new form on each call and keeps the shell by reference, so the shell
    // must outlive the registry.
    v.Pages.Register(PAGE_ZODOZAV, [&v] { return std::make_unique<Form_ZODozav>(v); });
}

}  // namespace vrx
