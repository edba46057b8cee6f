/*
 * Builds and drives the battery page. It lays out frames for main data, cells, status, auxiliary
 * values, settings and history, relabels them for device kind 12, 17 or 21, and fills them from
 * decoded live frames and from parameter images read from the unit or a file. Each settings box is
 * tracked three ways: kept_ holds the last accepted text and colour for restoring refused entries,
 * held_ marks fields that hold a value, and the image's Sources records boxes that still show read
 * cells. Write All checks every box before sending anything and then reads the unit back. A
 * history dump starts from Read History, is polled by Timer_History and stops when the device, bus
 * or kind changes.
 */
#include "pages/battery/Form_BMS.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>

#include "files/FileIO.h"
#include "protocol/Cells.h"
#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx {

using namespace bms;

namespace {

// Status boxes: the texts of kinds 12 and 21, of kind 17, and before any kind.
constexpr const char* DIAG_12[32] = {
    "WakeUp by switch", "WakeUp by charger", "SwitchOff request", "Charging", "End Of Charge", "Balancing",
    "SOC adjusted", "Free", "BQ init Ok", "Offset Ibat done", "Preloading", "Preload Ok", "Bus ON", "Cde Mosfet Off",
    "Rear Light", "Brake Light", "Preload Not Ok", "Bat Overload", "Bat error", "Vcell too low", "Vcell too high",
    "Tcell out of range", "BQ com error", "Charger error", "V USB failure", "V Charger fail.", "V cell failure",
    "T cell failure", "V bus failure", "Bus Off", "PWM saturated", "Timeout BMS"};
// Diagnostic captions that Apply_Kind puts on the 32 boxes for kind 17; kinds 12 and 21 both get
// DIAG_12, since Apply_Kind only tests for 17.
constexpr const char* DIAG_17[32] = {
    "WakeUp by switch", "WakeUp by charger", "SwitchOff request", "Charging", "End Of Charge", "Balancing",
    "SOC adjusted", "Free", "BQ init Ok", "Offset Ibat done", "Preloading", "Preload Ok", "Bus ON", "Bus ON Req",
    "Balancing Req", "Charge Req", "Preload Not Ok", "Bat Overload", "Bat error", "Vcell too low", "Vcell too high",
    "Tcell out of range", "BQ com error", "Charger error", "Zivan Set Ok", "Zivan Precharge", "Zivan Charging",
    "Zivan Timeout", "Zivan Prech Err", "Zivan Charge Err", "Zivan Free", "Zivan Free"};
// Captions given to the 32 diagnostic boxes by Build_Cells_And_Status; they stay until Apply_Kind
// sees a battery kind, and Apply_Kind never puts them back.
constexpr const char* DIAG_INITIAL[32] = {
    "Wake Up by switch", "Wake Up by charger", "Charging", "Equalizing", "Bus ON", "Bat Overload", "Vcell too low",
    "Vbat Error", "Tcell out of range", "BQ com Error", "BQ Init Done", "Offset Ibat Done", "End Of Charge",
    "Switch Off request", "Rear Light", "Brake Light", "Preloading", "Preload OK", "Preload Not OK", "SOC adjust OK",
    "Charger Err", "Bus On Request", "Equal Request", "Free", "Zivan Set ok", "Zivan Precharge", "Zivan Charging",
    "Zivan Timeout", "Zivan PreCh Err", "Zivan Charge Err", "Zivan free", "Zivan free"};

// Captions for the three columns of eight status boxes in the auxiliary frame; ST1, ST2 and ST3
// pair with live_.St_USB[0], [1] and [2] in Show_Live.
constexpr const char* ST1[8] = {"SW USB", "Error", "PDO ok", "20V ok", "USB con.", "Sink", "V regul", "End Charge"};
constexpr const char* ST2[8] = {"RearLight", "Brk Light", "TurnLight", "Moisture", "STM32 Flt", "DRV8301 Flt",
                                "Not used", "Not used"};
constexpr const char* ST3[8] = {"VusbErr", "VsysErr", "VcellErr", "TcellErr", "VbusErr", "BusOff", "PWMErr", "BMS TO"};
// Label captions for the eight auxiliary boxes when the kind is not 17; with kind 17 the labels
// show just their numbers 1 to 8.
constexpr const char* VAUX_USB[8] = {"V USB", "V charger", "I charger", "Imax Ch.", "Imax PDO", "Derating",
                                     "VcellMin", "VcellReq."};

// Only 12, 17 and 21 count as battery kinds; 0 and every other value are ignored, so Apply_Kind
// leaves the page as it is for them.
bool Battery_Kind(uint8_t k) { return k == 12 || k == 17 || k == 21; }

// Initial text and tool tip of each settings box, in Field order.
struct Setting_Look {
    // Becomes the box's starting Text in Build_Settings, so before any read or typing the box
    // shows a name rather than a number.
    const char* text;
    // Tool tip of the same box; several rows share TIME_TIP.
    const char* tip;
};
// Tip shared by most of the accumulated-time boxes beside the limit fields.
constexpr const char* TIME_TIP = "Accumulative Time (s) current  threshold ";
// Indexed by Field value from 0 to FIELD_COUNT-1, so the order must follow the Field enumeration;
// a shifted entry would give every later box the wrong text and tip.
const Setting_Look LOOKS[FIELD_COUNT] = {
    {"Cut Off", "Cut off voltage (mV)"},
    {"VCell Max ", "Max cell voltage for charge (mV)"},
    {"Max Abs ", "Max cell voltage absolute (mV)"},
    {"Max Abs ", "Max difference between Vbat and Vbus in mV"},
    {"Cell cap", "Individual Cell capacity in mAh"},
    {"NB Cell", "Max 16 cell in serie"},
    {"NB Cell", "Max 255 cell in parallele"},
    {"P Charge", "P max charger (W)"},
    {"T derating", "Charger Temp start derating"},
    {"Nb of Tcell", "Temperature sensor number on main board. Sensors must use input from one up to number of sensors."},
    {"T cell Max", "Max cell temperature (\xC2\xBA" "C) working. Max value 70\xC2\xBA" "C"},
    {"T cell Min", "Min cell temperature (\xC2\xBA" "C) working."},
    {"T Max charging", "Max cell temperature (\xC2\xBA" "C) charging."},
    {"T Min charging", "Min cell temperature (\xC2\xBA" "C) charging."},
    {"Hyst Tcell", "Hysteresis remove from Tmax or add to Tmin if \"Tcell out of range\""},
    {"Hyst Equ", "Hysteresys voltage for equalizing (mV)"},
    {"Ibat Max", "Max current for switch off bus (A)"},
    {"I charge Max", "Max charge current for switch off bus (A)"},
    {"Iregen Max", "Battery current max in regen situation. (A)"},
    {"I charge Max", "Charge current set in Zivan charger (A)"},
    {"T(s)", TIME_TIP},
    {"T(s)", TIME_TIP},
    {"T(s)", TIME_TIP},
    {"T(s)", "Accumulative Time (s) with Vbat-Vbus over threshold"},
    {"T(s)", TIME_TIP},
    {"T(s)", TIME_TIP},
    {"Bat capacity coulomb", "Bat capacity for 1% in user unit (mAs) depending of resolution choice "},
    {"SOC coulomb", "SOC in user unit (mAs) depending of resolution  choice"},
    {"Mn", "Auto Power Off en minute"},
    {"Vpre-charge", "Voltage capacitor pre-charge level (% of Vbat)"},
    {"Timeout", "Max capacitor pre charge time in ms (rounded 10ms)"},
    {"Charge cutoff", "Individual cell cutoff during charge process (mA). Define End Of Charge."},
    {"Gain", "Current sensor Gain in Amp/Volt"},
};

// Reads only the leading number of a box's text; used where a value feeds a computation rather
// than being validated, so a box showing a caption gives whatever Leading_Number returns for it.
double Num(const ui::TextBox& b) { return Leading_Number(std::string(b.Text)); }

}  // namespace

// Order matters: Build creates the controls, Wire attaches handlers to them, and Keep records each
// settings box's first state, so a refused first entry restores the LOOKS text. Show_Live then
// paints the empty live data.
Form_BMS::Form_BMS(Shell& v) : ui::Form(v.Forms, PAGE_BMS), V(v) {
    Caption = "BMS Dash";
    Build();
    Wire();
    for (int i = 0; i < FIELD_COUNT; ++i) Keep(static_cast<Field>(i));
    Show_Live();
    // The protocol reaches this page through HistoryPage; the destructor clears it only while it
    // still points here.
    V.P.HistoryPage = this;
    onLoad([this] {
        // On load the form is placed first and then relabelled for whichever kind is already known
        // from the device or a loaded file.
        Placement();
        Apply_Kind(Current_Kind());
    });
    onMouseUp([this] {
        // A form dragged under the toolbox is pushed back to the toolbox's right edge when the
        // mouse is released.
        if (Left < V.Form_MainToolBox.Width) Left = V.Form_MainToolBox.Width.get();
    });
}

Form_BMS::~Form_BMS() {
    // Clears the pointer only if another page has not taken it since.
    if (V.P.HistoryPage == this) V.P.HistoryPage = nullptr;
}

// ---------------------------------------------------------------- layout

ui::Label& Form_BMS::Lbl(const std::string& name, const std::string& caption, ui::Control& in, int left, int top,
                         int width, int height) {
    // Creates a named label inside the given container and returns it, so callers such as the
    // auxiliary loop can keep a pointer for later recaptioning.
    ui::Label& l = add<ui::Label>(name, &in);
    l.Caption = caption;
    l.Move(left, top, width, height);
    return l;
}

// Frames are captioned and placed before their contents are built; the second row of frames starts
// at 120 + 5500 + 120 = 5740, just below the first row.
void Form_BMS::Build() {
    FrameBMS2.Caption = "Main Data";
    FrameBMS1.Caption = "Vcell";
    FrameBMS3.Caption = "Diag/Status";
    FrameBMS_Vaux.Caption = "Vaux";
    FrameBMS4.Caption = "SETUP";
    FrameBMS_History.Caption = "History";
    // Compact enough for a 1600 x 1000 screen beside the toolbox.
    FrameBMS2.Move(120, 120, 4960, 5500);
    // Each top-row frame starts 120 after the previous one ends, for example 120 + 4960 + 120 =
    // 5200.
    FrameBMS1.Move(5200, 120, 3900, 5500);
    FrameBMS3.Move(9220, 120, 4100, 5500);
    FrameBMS_Vaux.Move(13440, 120, 6500, 5500);
    FrameBMS4.Move(120, 5740, 5340, 8400);
    FrameBMS_History.Move(5580, 5740, 14900, 8400);
    // Build_Cells_And_Status ends with a two-column auxiliary layout, which Apply_Kind may later
    // switch.
    Build_Main_Data();
    Build_Cells_And_Status();
    Build_Settings();
    Build_History();
}

// Lays out the main-data rows from a table: a label, a locked value box and a unit label per row,
// 340 apart starting at 300.
void Form_BMS::Build_Main_Data() {
    struct Row {
        const char* label;
        const char* caption;
        // Non-null when the page keeps this label as a member to recaption later (Apply_Kind,
        // Show_Live), so it is moved rather than created by name.
        ui::Label* own;  // a label the page keeps
        ui::TextBox* box;
        const char* tip;
        const char* unit;
        const char* unitCaption;
        // Same rule as own, for the unit label.
        ui::Label* ownUnit;
    };
    // Display order of the rows; the fifteenth, T Motor, sits at 300 + 14 × 340 = 5060, inside the
    // frame's 5500 height.
    const Row rows[] = {
        {"LabelBMS1", "SOC (Wh)", nullptr, &TextBMS_SOC, "", "Label2", "%", nullptr},
        {"", "SOC (Ah)", &LabelBMS_SOCcoulomb, &TextBMS_SOC_Ah, "", "Label31", "%", nullptr},
        {"LabelBMS2", "Vbat", nullptr, &TextBMS_Vbat, "", "Label3", "V", nullptr},
        {"LabelBMS4", "Vbus", nullptr, &TextBMS_Vbus, "", "Label5", "V", nullptr},
        {"LabelBMS3", "Ibat", nullptr, &TextBMS_Ibat, "Battery current raw", "Label4", "A", nullptr},
        {"LabelBMS5", "VCell Max", nullptr, &TextBMS_VcellMax, "", "Label6", "V", nullptr},
        {"LabelBMS6", "VCell Min", nullptr, &TextBMS_VcellMin, "", "Label7", "V", nullptr},
        {"LabelBMS21", "T Cell Max", nullptr, &TextBMS_Tcell, "", "Label10", "\xC2\xBA" "C", nullptr},
        {"", "Pcharge Max", &LabelBMS7, &TextBMS_PchargeMax, "", "", "W", &Label8},
        {"", "Pcharge", &LabelBMS8, &TextBMS_Pcharge, "", "", "W", &Label9},
        {"LabelBMS27", "Duty Cycle", nullptr, &TextBMS_PWM, "", "LabelBMS28", "%", nullptr},
        {"", "T Charger", &LabelBMS19, &TextBMS_Tcharger, "", "", "\xC2\xBA" "C", &Label11},
        {"Label29", "T Chip", nullptr, &TextBMS_TinterneBQ, "", "Label27", "\xC2\xBA" "C", nullptr},
        {"Label30", "T Switch", nullptr, &TextBMS_Tswitch, "", "Label28", "\xC2\xBA" "C", nullptr},
        {"LabelBMS18", "T Motor", nullptr, &TextBMS_Tmotor, "", "Label12", "\xC2\xBA" "C", nullptr},
    };
    int top = 300;
    for (const Row& r : rows) {
        if (r.own) {
            r.own->Caption = r.caption;
            // Labels sit 40 lower than their box so the text lines up with the box's text.
            r.own->Move(120, top + 40, 1300, 255);
        } else {
            Lbl(r.label, r.caption, FrameBMS2, 120, top + 40, 1300);
        }
        r.box->Move(1440, top, 900, 315);
        r.box->ToolTipText = r.tip;
        // Live values are shown only; a locked box does not take typing.
        r.box->Locked = true;
        if (r.ownUnit) {
            r.ownUnit->Caption = r.unitCaption;
            r.ownUnit->Move(2360, top + 40, 320, 255);
        } else {
            Lbl(r.unit, r.unitCaption, FrameBMS2, 2360, top + 40, 320);
        }
        top += 340;
    }
    // The boxes beside the first of their row.
    auto beside = [](ui::TextBox& b, const ui::TextBox& row, int left, int width, const char* tip) {
        b.Move(left, row.Top, width, 315);
        b.ToolTipText = tip;
        b.Locked = true;
    };
    // These boxes copy the Top of a row box, so they must be placed after the loop above has
    // positioned the rows.
    beside(TextBMS_Vstack, TextBMS_Vbat, 2700, 900, "Vstack BQ");
    beside(TextBMS_Vpack, TextBMS_Vbus, 2700, 900, "Vpack BQ");
    beside(TextBMS_Vload, TextBMS_Vbus, 3660, 900, "Vload BQ");
    beside(TextBMS_IbatF, TextBMS_Ibat, 2700, 800, "Battery current filtered");
    beside(TextBMS_BatPower, TextBMS_Ibat, 3560, 1300, "Battery Power using filtered current (W)");
    beside(TextBMS_CNTunplug, TextBMS_Tcharger, 2700, 600, "Charger unplug or error counter");
}

// Sixteen cell rows, 300 apart from 420, so the last sits at 420 + 15 × 300 = 4920. Each row holds
// a label, a locked value box, a bar bounded by VCELL_MIN and VCELL_MAX, and an equalisation check
// box.
void Form_BMS::Build_Cells_And_Status() {
    Lbl("Label1", "Equ", FrameBMS1, 3420, 180, 400);
    for (int i = 0; i < 16; ++i) {
        const int top = 420 + i * 300;
        ui::Label& l = LabelBMS_Vcell.add(i, &FrameBMS1);
        l.Caption = "Vcell " + std::to_string(i + 1);
        l.Move(120, top + 30, 900, 255);
        ui::TextBox& t = TextBMS_Vcell.add(i, &FrameBMS1);
        t.Move(1060, top, 700, 285);
        t.Locked = true;
        ui::ProgressBar& b = ProgressBarBMS_Vcell.add(i, &FrameBMS1);
        b.Min = VCELL_MIN;
        b.Max = VCELL_MAX;
        b.Move(1820, top + 30, 1500, 225);
        // Clicking one of these sends the whole equalisation mask through Check_Equ_Click, but
        // only when the user clicks it.
        ui::CheckBox& e = Check_Equ.add(i, &FrameBMS1);
        e.Move(3460, top, 300, 285);
    }
    // Two columns of 16: n / 16 picks the column and n % 16 the row. For example, n = 17 lands at
    // left 2120, top 600.
    for (int n = 0; n < 32; ++n) {
        ui::CheckBox& c = CheckBMS_Diag.add(n, &FrameBMS3);
        c.Caption = DIAG_INITIAL[n];
        c.Move(120 + (n / 16) * 2000, 300 + (n % 16) * 300, 1950, 285);
    }
    // Each group pairs a check-box array with its caption table; group g becomes the column at
    // left 120 + g × 2100.
    const std::pair<ui::ControlArray<ui::CheckBox>*, const char* const*> groups[] = {
        {&Check_St1_USB, ST1}, {&Check_St2_USB, ST2}, {&Check_St3_USB, ST3}};
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < 8; ++i) {
            ui::CheckBox& c = groups[g].first->add(i, &FrameBMS_Vaux);
            c.Caption = groups[g].second[i];
            c.Move(120 + g * 2100, VAUX_CHECK_TOP + i * VAUX_PITCH, 2000, 285);
        }
    }
    // Tool tips by index within each group; index 4 of the first group is the "USB con." box.
    Check_St1_USB(4).ToolTipText = "USB connected";
    Check_St1_USB(5).ToolTipText = "Sink mode instead Source mode";
    Check_St2_USB(4).ToolTipText = "Fault on STM32 ";
    Check_St2_USB(5).ToolTipText = "Fault on DRV8301 fault pin";
    Check_St3_USB(7).ToolTipText = "Timeout  BMS on CAN";
    // Labels are kept in LabelVaux so Apply_Kind can recaption them and Place_Vaux can move them;
    // their position here is replaced at once by Place_Vaux.
    for (int i = 0; i < 8; ++i) {
        ui::TextBox& t = TextBMS_Vaux.add(i, &FrameBMS_Vaux);
        t.Locked = true;
        LabelVaux[static_cast<size_t>(i)] = &Lbl("LabelVaux" + std::to_string(i + 1), std::to_string(i + 1),
                                                 FrameBMS_Vaux, 120, 300, 360);
    }
    Place_Vaux(false);
}

// Creates one settings box per Field, named by Field_Control_Name and filled from LOOKS, and keeps
// a pointer in Setting. The table below then places them in rows 285 apart.
void Form_BMS::Build_Settings() {
    using F = Field;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        ui::TextBox& b = add<ui::TextBox>(Field_Control_Name(static_cast<F>(i)), &FrameBMS4);
        b.Text = LOOKS[i].text;
        b.ToolTipText = LOOKS[i].tip;
        Setting[static_cast<size_t>(i)] = &b;
    }
    struct Row {
        const char* label;
        const char* caption;
        F field;
        // F::Count in second means the row has no time box; in field it marks the resolution
        // selector row.
        F second;  // F::Count: none
    };
    // Twenty-eight rows, the last at 300 + 27 × 285 = 7995, within the frame's 8400 height. A row
    // whose label name is empty gets no label, and the BatCap row also holds the SOC percent box
    // and the Force SOC button.
    const Row rows[] = {
        {"LabelBMS9", "Cut Off (mV)", F::CutOff, F::Time_CutOff_Low},
        {"Label13", "Vmax Abs.(mV)", F::VcellAbsolute, F::Time_CutOff_High},
        {"Label24", "Delta Vbat vs Vbus", F::DeltaVbatVbus, F::Time_DeltaVbatVbus},
        {"", "T cell Number", F::TcellNB, F::Count},
        {"LabelBMS22", "T cell max (\xC2\xBA" "C)", F::TcellMax, F::Count},
        {"LabelBMS_TcellMin", "T cell min (\xC2\xBA" "C)", F::TcellMin, F::Count},
        {"LabelBMS_TchargeMax", "T charge max (\xC2\xBA" "C)", F::TchargeMax, F::Count},
        {"LabelBMS_TchargeMin", "T charge min (\xC2\xBA" "C)", F::TchargeMin, F::Count},
        {"Label14", "Hysteresis Tcell (\xC2\xBA" "C)", F::HystTcell, F::Count},
        {"LabelBMS13", "Cell Capacity (mAh)", F::CellCap, F::Count},
        {"LabelBMS11", "N Cell Serie", F::NCellSerie, F::Count},
        {"LabelBMS14", "N Cell Parallel", F::NCellPara, F::Count},
        {"LabelBMS15", "Coulomb for actual SOC (mAs)", F::SOCcoulomb, F::Count},
        {"", "", F::BatCap, F::Count},
        {"LabelBMS_GainI", "Current sensor Gain (A/V)", F::GainI, F::Count},
        {"Label25", "Current resolution", F::Count, F::Count},
        {"LabelBMS12", "Pcharge (W)", F::SetPmax, F::Count},
        {"LabelBMS17", "T charger derating (\xC2\xBA" "C)", F::Tderating, F::Count},
        {"LabelBMS10", "Vcell max (mV)", F::CellVMax, F::Count},
        {"Label26", "Icharge (Zivan) (A)", F::IchargeZivan, F::Count},
        {"Label23", "Cell Charge Cutoff (mA)", F::ChargeCutoff, F::Count},
        {"LabelBMS20", "Delta Equal. (mV)", F::HystEqu, F::Count},
        {"LabelBMS_IchargeMax", "I charge max (A)", F::IchargeMax, F::Time_IchargeMax},
        {"LabelBMS16", "I Bat Overload (A)", F::IbatMax, F::Time_IbatMax},
        {"LabelBMS_IregenMax", "I Bat Regen max (A)", F::IregenMax, F::Time_IregenMax},
        {"LabelBMS23", "Auto Off (mn)", F::AutoPwrOff, F::Count},
        {"LabelBMS24", "Pre-charge Time Out (ms)", F::PreloadTimeOut, F::Count},
        {"LabelBMS25", "V Precharge Threshold (%)", F::PreloadVoltage, F::Count},
    };
    int top = 300;
    for (const Row& r : rows) {
        // The T cell row uses a member label, because Apply_Kind recaptions it per kind.
        if (r.field == F::TcellNB) {
            LabelBMS_NB_Tcell.Caption = r.caption;
            LabelBMS_NB_Tcell.Move(120, top + 15, 2900, 255);
        } else if (*r.label) {
            Lbl(r.label, r.caption, FrameBMS4, 120, top + 15, 2900);
        }
        if (r.field == F::Count) {
            // Main boxes start at 3060 and the time boxes of the current, voltage and delta limits
            // at 4220.
            ComboBMS_ResoCourant.Move(3060, top, 1100, 270);
        } else if (r.field == F::BatCap) {
            Box(F::BatCap).Move(120, top, 2900, 270);
            TextBMS_SOCtheoriqueCoulomb.Move(3060, top, 900, 270);
            CommandBMS_ForceSOC.Move(4020, top - 15, 1200, 300);  // applies the percentage beside it
        } else {
            Box(r.field).Move(3060, top, 1100, 270);
        }
        if (r.second != F::Count) Box(r.second).Move(4220, top, 700, 270);
        top += 285;
    }
    // The selector's ListIndex 0, 1 or 2 stands for 100 mA, 10 mA or 1 mA; Refresh_Value_BMS sets
    // it from the resolution cell read, and Live_Context passes it to the decoders.
    ComboBMS_ResoCourant.Style = 2;
    for (const char* s : {"100mA", "10mA", "1mA"}) ComboBMS_ResoCourant.AddItem(s);
    ComboBMS_ResoCourant.ToolTipText =
        "Select current resolution. Take care with limit values. Current is integer and limited from -32768 to 32767";
    TextBMS_SOCtheoriqueCoulomb.Text = "SOC Ah";
    TextBMS_SOCtheoriqueCoulomb.ToolTipText = "Coulomb div (1% bat capacity)";
    CommandBMS_ForceSOC.Caption = "Force SOC";
    CommandBMS_ForceSOC.ToolTipText = "Compute and apply the SOC below to coulomb counter. ";
}

// Four buttons, 1400 apart from 120, so left ends at 5720, where the status box starts, with the
// dump progress bar 1100 further on.
void Form_BMS::Build_History() {
    const std::pair<ui::CommandButton*, const char*> buttons[] = {{&CommandBMS_UpdateGrid, "Update Grid"},
                                                                 {&CommandeBMS_RefreshStat, "Refresh"},
                                                                 {&CommandBMS_RAZhistory, "RAZ history"},
                                                                 {&CommandBMS_ReadStat_, "Read History"}};
    int left = 120;
    for (auto [b, caption] : buttons) {
        b->Caption = caption;
        b->Move(left, 300, 1300, 375);
        left += 1400;
    }
    CommandeBMS_RefreshStat.Style = 1;  // its colour shows the refresh state
    TextBMS_Stat_.Move(left, 330, 1000, 315);
    TextBMS_Stat_.Locked = true;
    ProgressBarBMS_ReadDump_.Min = 0;
    ProgressBarBMS_ReadDump_.Max = 100;
    ProgressBarBMS_ReadDump_.Move(left + 1100, 360, 3000, 255);

    ui::Grid& s = MSFlexGridBMS_Stat;
    // A header row plus 19 labelled rows: column 1 is filled by BMS_Refresh_Stat from stored
    // statistics, column 2 by Show_Live from live ones.
    s.Rows = 20;
    s.Cols = 3;
    s.Move(120, 780, 6000, 7450);
    s.ColWidth(0) = 2600;
    s.ColWidth(1) = 1500;
    s.ColWidth(2) = 1500;
    for (int c = 0; c < 3; ++c) s.TextMatrix(0, c) = STAT_HEADERS[static_cast<size_t>(c)];
    for (int r = 1; r < 20; ++r) s.TextMatrix(r, 0) = STAT_LABELS[static_cast<size_t>(r)];

    ui::Grid& h = MSFlexGridBMS_History;
    // Column 0 is narrow and gets no header here; headers are set only for columns 1 to 8.
    h.Rows = HISTORY_GRID_ROWS;
    h.Cols = 9;
    h.Move(6240, 780, 8500, 7450);
    h.ToolTipText = "Double click pour exporter \xC3\xA0 CSV";
    h.ColWidth(0) = 600;
    for (int c = 1; c < 9; ++c) {
        h.ColWidth(c) = 900;
        h.ColAlignment(c) = ui::flexAlignCenterCenter;
        h.TextMatrix(0, c) = HISTORY_HEADERS[static_cast<size_t>(c)];
    }
    // Off until Read History or BMS_Refresh_History starts it; each tick checks whether the dumped
    // history has arrived.
    Timer_History.Interval = 100;
    Timer_History.Enabled = false;
}

// Sizes the form around its frames and grows the main window to fit. Height is the settings
// frame's bottom plus 500 (5740 + 8400 + 500 = 14640), and width is the history and settings
// frames plus both margins (14900 + 5340 + 240 = 20480).
void Form_BMS::Placement() {
    const int toolbox = V.Form_MainToolBox.Width;
    if (Left < toolbox) Left = toolbox;
    Top = 0;
    Height = FrameBMS4.Top + FrameBMS4.Height + 500;
    Width = FrameBMS_History.Width + FrameBMS4.Width + 2 * FrameBMS4.Left;
    MDIForm1& m = V.MDIForm1;
    // The main window is widened only when the form, toolbox and a 500 margin would not fit.
    if (Width + toolbox + 500 >= m.Width) m.Width = Width + toolbox + 500;
    if (Height + 1000 > m.Height) m.Height = Height + 1000;
}

// The auxiliary boxes: for the USB-charger board one column of values with
// their names beside them, otherwise two columns of four (a voltage and a
// temperature each). The board's status boxes sit below, in three columns.
void Form_BMS::Place_Vaux(bool usbCharger) {
    // In the two-column case i % 4 gives the row and i < 4 the column; for example i = 5 puts its
    // label at 1920 and its box at 2300 on the second row.
    for (int i = 0; i < 8; ++i) {
        ui::Label& l = *LabelVaux[static_cast<size_t>(i)];
        ui::TextBox& t = TextBMS_Vaux(i);
        if (usbCharger) {
            t.Move(900, 300 + i * VAUX_PITCH, 700, 285);
            l.Move(1660, 315 + i * VAUX_PITCH, 1400, 255);
        } else {
            const int row = 300 + (i % 4) * VAUX_PITCH;
            l.Move(i < 4 ? 120 : 1920, row + 15, 360, 255);
            t.Move(i < 4 ? 500 : 2300, row, 1200, 285);
        }
    }
}

// ---------------------------------------------------------------- kinds

uint8_t Form_BMS::Current_Kind() const {
    // A configuration file shown wins over the device until the next Read All.
    if (V.CfgFileLoaded && Battery_Kind(V.FileDeviceKind)) return V.FileDeviceKind;
    // Without a battery kind from a loaded file, the device's kind comes next, then a file kind
    // even when no file is flagged as loaded; 0 means none, and Apply_Kind ignores it.
    if (Battery_Kind(V.P.DeviceKind)) return V.P.DeviceKind;
    if (Battery_Kind(V.FileDeviceKind)) return V.FileDeviceKind;
    return 0;
}

// Returns at once for a non-battery kind or the kind already shown, so captions are rewritten only
// on a change; Select_Form resets kindShown_ to 0 so the next device is relabelled.
void Form_BMS::Apply_Kind(uint8_t kind) {
    if (!Battery_Kind(kind) || kind == kindShown_) return;
    kindShown_ = kind;
    const bool k17 = kind == 17;
    for (int n = 0; n < 32; ++n) CheckBMS_Diag(n).Caption = k17 ? DIAG_17[n] : DIAG_12[n];
    // These two are set in live_ because Show_Live copies live_.LabelBMS7 and live_.Label8 into
    // the labels; the Show_Live call at the end paints them.
    live_.LabelBMS7 = k17 ? "E charge" : "Pcharge Max";
    live_.Label8 = k17 ? "Ah" : "W";
    LabelBMS8.Caption = k17 ? "V charger" : "Pcharge";
    LabelBMS19.Caption = k17 ? "I charger" : "T charger";
    LabelBMS_NB_Tcell.Caption = k17 ? "T cell Number" : "R OneCell (mOhm)";
    Label9.Caption = k17 ? "V" : "W";
    Label11.Caption = k17 ? "A" : "\xC2\xBA" "C";
    // Kind 17 disables the three extra temperature boxes; the other kinds keep them enabled.
    for (ui::TextBox* b : {&TextBMS_TinterneBQ, &TextBMS_Tswitch, &TextBMS_Tmotor}) b->Enabled = !k17;
    using F = Field;
    // Three settings apply only to kind 17, and three others only to the other kinds.
    for (F f : {F::CellVMax, F::IchargeZivan, F::HystEqu}) Box(f).Enabled = k17;
    for (F f : {F::SetPmax, F::Tderating, F::AutoPwrOff}) Box(f).Enabled = !k17;
    FrameBMS_Vaux.Caption = k17 ? "Vaux" : "USB charger";
    for (int i = 0; i < 8; ++i) LabelVaux[static_cast<size_t>(i)]->Caption = k17 ? std::to_string(i + 1) : VAUX_USB[i];
    // Kind 17 gets the two-column auxiliary layout, the other kinds the single column with names.
    Place_Vaux(!k17);
    Show_Live();
}

// ---------------------------------------------------------------- events

void Form_BMS::Wire() {
    // Every settings box recolours by the application state on any change. It joins held_ only
    // when the user typed, because painting and Restore manage held_ themselves.
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const Field f = static_cast<Field>(i);
        ui::TextBox& b = Box(f);
        b.onChange([this, f, &b](ui::Origin o) {
            b.BackColor = V.P.Etat_Color(V.P.AppState);
            if (o == ui::Origin::User) held_.insert(f);
        });
        // The two counter boxes get no validation: they are filled by Compute_Coulomb_Fields or
        // Force SOC and checked only at Write All, against 0 to 2147483647.
        if (f != Field::BatCap && f != Field::SOCcoulomb) b.onValidate([this, f] { Setting_Validate(f); });
    }
    ComboBMS_ResoCourant.onClick([this] { ComboBMS_ResoCourant_Click(); });
    CommandBMS_ForceSOC.onClick([this] { CommandBMS_ForceSOC_Click(); });
    // Only user clicks send the mask, so setting these boxes from code writes nothing to the unit.
    Check_Equ.onClick([this](int, ui::Origin o) {
        if (o == ui::Origin::User) Check_Equ_Click();
    });
    CommandBMS_ReadStat_.onClick([this] { CommandBMS_ReadStat_Click(); });
    CommandBMS_UpdateGrid.onClick([this] { CommandBMS_UpdateGrid_Click(); });
    CommandBMS_RAZhistory.onClick([this] { CommandBMS_RAZhistory_Click(); });
    CommandeBMS_RefreshStat.onClick([this] { CommandeBMS_RefreshStat_Click(); });
    MSFlexGridBMS_History.onDblClick([this] { MSFlexGridBMS_History_DblClick(); });
    Timer_History.onTimer([this] { History_Tick(); });
}

// Runs when a settings box is left. An untouched box returns at once. Otherwise the text is
// checked against the field's range for the current resolution and master mode: a refusal restores
// the kept state, and a clamp or normalisation rewrites the box before it is kept.
void Form_BMS::Setting_Validate(Field f) {
    ui::TextBox& b = Box(f);
    const int r = Resolution();
    // A box that still shows what was read or loaded changes nothing.
    if (Untouched(f, r)) return;
    const bool master = V.MDIForm1.MasterMode;
    const std::string caption = Field_Caption(f);
    std::string text = b.Text;
    // When cell capacity or parallel count gets a number and the coulomb result would overflow,
    // the typed text is replaced by a capped value computed from the other field.
    if ((f == Field::CellCap || f == Field::NCellPara) && Typed_Number(text)) {
        const Field other = f == Field::CellCap ? Field::NCellPara : Field::CellCap;
        if (Check_Coulomb_Overflow()) text = Num_Text(Coulomb_Cap(Num(Box(other)), r));
    }
    // Not a number, or empty: refused, the box shows what it showed before.
    // Out of range: the bound, shown and said.
    const Entry_Result e = Check_Entry(caption, text, Field_Entry_Range(f, r, master), true);
    // Tell_Entry reports the outcome; false means refused, so the box goes back to its last kept
    // text, colour and held state.
    if (!Tell_Entry(e, caption, *V.Svc.msg)) {
        Restore(f);
        return;
    }
    // A clamped entry continues as the bound it was clamped to, any other entry as typed;
    // Validate_Text then gives the form the box keeps.
    const std::string kept = Validate_Text(f, e.Status == Entry_Status::Clamped ? Num_Text(e.Value) : text, r, master);
    // The box is written only when the kept form differs from what it shows.
    if (kept != std::string(b.Text)) b.Text = kept;
    // The accepted entry becomes the new restore point for a later refusal.
    Keep(f);
    // Both capacity fields must hold values before the coulomb counter and capacity are
    // recomputed.
    if ((f == Field::CellCap || f == Field::NCellPara) && Holds_Value(Field::CellCap) && Holds_Value(Field::NCellPara))
        Compute_Coulomb_Fields();
}

// Records the box's text, colour and whether the field holds a value, for Restore.
void Form_BMS::Keep(Field f) {
    const ui::TextBox& b = Box(f);
    kept_[static_cast<size_t>(f)] = {b.Text, b.BackColor, Holds_Value(f)};
}

// Puts back all three kept parts, including the held state, and tells the image's Sources that the
// box's entry was refused.
void Form_BMS::Restore(Field f) {
    const Kept& k = kept_[static_cast<size_t>(f)];
    ui::TextBox& b = Box(f);
    b.Text = k.text;
    b.BackColor = k.color;
    if (k.held) held_.insert(f);
    else held_.erase(f);
    V.P.Img.Sources.Refused(b);
}

// Non-null only while the box still shows the cells read for this field under the given
// resolution; callers then send those cells back unchanged.
const std::vector<uint8_t>* Form_BMS::Untouched(Field f, int r) const {
    return V.P.Img.Sources.Untouched(*Setting[static_cast<size_t>(f)], Context(f, r));
}

// ---------------------------------------------------------------- live frames

bms::Bms_Live_Context Form_BMS::Live_Context() const {
    // Gathers what the decoders need: device kind, the value in parameter cell 8, the selected
    // resolution (-1 after Select_Form until one is read), the leading number of the T cell box,
    // and whether live statistics refresh.
    Bms_Live_Context c;
    c.kind = V.P.DeviceKind;
    c.firmware = V.P.Img.Image_Param[8].Value;
    c.resolution = ComboBMS_ResoCourant.ListIndex;
    c.tcellNb = Leading_Number(std::string(Setting[static_cast<size_t>(Field::TcellNB)]->Text));
    c.statLiveRefresh = statLiveRefresh_;
    return c;
}

// Kind 17 frames go to one decoder and the others to the second. The page is repainted only when a
// decoder took the frame, and then only in the groups that frame's ID touches.
void Form_BMS::Decripte_Protocole(uint8_t TypeModule) {
    const Bms_Live_Context c = Live_Context();
    const bool taken = TypeModule == 17 ? Decripte_Protocole_BMSN16(live_, V.P.RX_Frame, c)
                                        : Decripte_Protocole_ZADevav(live_, V.P.RX_Frame, c);
    if (taken) Show_Live(Live_Groups_Of(V.P.RX_Frame.ID));
}

// Maps a frame ID to the live groups it changes; for example 0x301 repaints the main data and the
// cells. An unlisted ID repaints everything.
int Form_BMS::Live_Groups_Of(uint32_t id) {
    switch (id) {
    case 0x200: case 0x202: return LIVE_AUX;
    case 0x201: return LIVE_AUX | LIVE_MAIN | LIVE_DIAG;
    case 0x300: case 0x305: case 0x306: case 0x3A4: return LIVE_MAIN;
    case 0x301: return LIVE_MAIN | LIVE_CELLS;
    case 0x302: case 0x303: return LIVE_MAIN | LIVE_DIAG;
    case 0x308: case 0x309: case 0x30A: return LIVE_STAT | LIVE_AUX | LIVE_MAIN;
    case 0x403: return LIVE_STAT;
    case 0x30C: case 0x30D: case 0x30E: case 0x30F: return LIVE_CELLS;
    default: return LIVE_ALL;
    }
}

// Each bit of groups repaints one part of the page from live_, so a frame only redraws what it can
// have changed.
void Form_BMS::Show_Live(int groups) {
    const Bms_Live& l = live_;
    if (groups & LIVE_MAIN) {
        const std::pair<ui::TextBox*, const std::string*> texts[] = {
            {&TextBMS_Ibat, &l.Ibat},           {&TextBMS_IbatF, &l.IbatF},         {&TextBMS_Vbus, &l.Vbus},
            {&TextBMS_Vbat, &l.Vbat},           {&TextBMS_BatPower, &l.BatPower},   {&TextBMS_Vstack, &l.Vstack},
            {&TextBMS_Vpack, &l.Vpack},         {&TextBMS_Vload, &l.Vload},         {&TextBMS_SOC, &l.SOC},
            {&TextBMS_SOC_Ah, &l.SOC_Ah},       {&TextBMS_VcellMax, &l.VcellMax},   {&TextBMS_VcellMin, &l.VcellMin},
            {&TextBMS_PchargeMax, &l.PchargeMax}, {&TextBMS_Pcharge, &l.Pcharge},   {&TextBMS_PWM, &l.PWM},
            {&TextBMS_Tcharger, &l.Tcharger},   {&TextBMS_CNTunplug, &l.CNTunplug}, {&TextBMS_TinterneBQ, &l.TinterneBQ},
            {&TextBMS_Tswitch, &l.Tswitch},     {&TextBMS_Tmotor, &l.Tmotor},       {&TextBMS_Tcell, &l.Tcell},
        };
        // Every main-data box takes its text from live_, including boxes a kind leaves disabled.
        for (auto [box, text] : texts) box->Text = *text;
        TextBMS_SOC_Ah.ToolTipText = l.SOC_Ah_Tip;
        LabelBMS_SOCcoulomb.Caption = l.LabelBMS_SOCcoulomb;
        LabelBMS7.Caption = l.LabelBMS7;
        Label8.Caption = l.Label8;
    }
    if (groups & LIVE_AUX) {
        for (int i = 0; i < 8; ++i) {
            const size_t k = static_cast<size_t>(i);
            TextBMS_Vaux(i).Text = l.Vaux[k];
            Check_St1_USB(i).Value = l.St_USB[0][k];
            Check_St2_USB(i).Value = l.St_USB[1][k];
            Check_St3_USB(i).Value = l.St_USB[2][k];
        }
    }
    if (groups & LIVE_DIAG) {
        for (int n = 0; n < 32; ++n) CheckBMS_Diag(n).Value = l.Diag[static_cast<size_t>(n)];
    }
    if (groups & LIVE_CELLS) {
        for (int i = 0; i < 16; ++i) {
            const size_t k = static_cast<size_t>(i);
            TextBMS_Vcell(i).Text = l.Vcell[k];
            TextBMS_Vcell(i).BackColor = l.VcellBack[k];
            LabelBMS_Vcell(i).BackColor = l.LabelBack[k];
            LabelBMS_Vcell(i).ForeColor = l.LabelFore[k];
            ProgressBarBMS_Vcell(i).Value = l.Bar[k];
        }
    }
    if (groups & LIVE_STAT) {
        for (int r = 1; r < 20; ++r) {
            const std::string& t = l.StatLive[static_cast<size_t>(r)];
            // Only column 2 of rows 1 to 19 comes from live statistics; a cell is written only
            // when its text differs.
            if (MSFlexGridBMS_Stat.cellText(r, 2) != t) MSFlexGridBMS_Stat.setCellText(r, 2, t);
        }
    }
}

// On a change of device, live_ is cleared apart from the stored and live statistics, any dump
// stops, the pointer must be read again, and every settings box loses its held state, source
// record and device colour.
void Form_BMS::Select_Form(uint8_t TypeModule, bool) {
    // A new device: nothing of the previous one stays on the page or runs for it.
    const bms::Stat_Vars stat = live_.Stat;
    const std::array<std::string, 20> statLive = live_.StatLive;
    live_ = Bms_Live();
    live_.Stat = stat;
    live_.StatLive = statLive;
    kindShown_ = 0;
    // Read History is refused until the new unit's history pointer has been read during a Read
    // All.
    pointerKnown_ = false;
    Stop_Dump();
    // The boxes still show the previous unit's settings: none of them may be
    // written to this one before its own have been read.
    held_.clear();
    for (ui::TextBox* b : Setting) V.P.Img.Sources.Forget(*b);
    V.P.Img.Sources.Forget(ComboBMS_ResoCourant);
    // painting_ keeps ComboBMS_ResoCourant_Click from recomputing while the selection is cleared
    // to -1.
    painting_ = true;
    ComboBMS_ResoCourant.ListIndex = -1;
    painting_ = false;
    // Nor do they claim any more to come from a device (a charger board, whose
    // settings are never read, would otherwise show them in the device colour).
    for (ui::TextBox* b : Setting) b->BackColor = BMS_FACE;
    ComboBMS_ResoCourant.BackColor = BMS_FACE;
    // The reset boxes become the restore points, so a refused entry cannot bring back the previous
    // unit's values.
    for (int i = 0; i < FIELD_COUNT; ++i) Keep(static_cast<Field>(i));
    // A battery TypeModule is applied directly; otherwise the kind comes from Current_Kind, and 0
    // leaves kindShown_ at 0 for a later kind.
    Apply_Kind(Battery_Kind(TypeModule) ? TypeModule : Current_Kind());
    Show_Live();
}

// Can be called with no dump running: the protocol's dump and its timer are turned off only if
// active. The history timer, waiting flag and Read History button are always reset.
void Form_BMS::Stop_Dump() {
    Protocol& P = V.P;
    if (P.Dump_Active) {
        P.Dump_Active = false;
        V.ProtCAN_VRX.TimerVRX_ReadDump.Enabled = false;
    }
    Timer_History.Enabled = false;
    historyWaiting_ = false;
    CommandBMS_ReadStat_.Enabled = true;
}

// ---------------------------------------------------------------- read side

void Form_BMS::ReadAll_ZADevav() {
    // Refused with a message while the bus is closed; the message box's answer is kept in
    // Last_Message.
    Protocol& P = V.P;
    if (!P.BusOpen) {
        P.Last_Message = std::to_string(V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid"));
        return;
    }
    // State 1 marks a Read All; Etat_Color colours boxes painted from these answers by it, and the
    // history pointer is trusted only when it arrives in this state.
    P.AppState = 1;
    // The CAN settings byte is read with the byte after it, which tells whether
    // the unit takes a new bit rate from the toolbox.
    const std::pair<uint32_t, uint32_t> areas[] = {{0xF000C3, 1}, {0xF00016, 1}, {0xF00038, 2},  {0xF00014, 1},
                                                   {0xF00018, 8}, {0xF00040, 2}, {0xF00060, 32}, {0xF00090, 54}};
    // Each pair is an address and a byte count; the answers are painted later by
    // Refresh_Value_BMS.
    for (auto [a, n] : areas) P.Send_Read(a, n);
    // From here the device's kind wins over a file's kind in Current_Kind.
    V.CfgFileLoaded = false;
}

// The text goes through " " first, so the box's text changes even when the value read equals what
// it already showed.
void Form_BMS::Show_Setting(ui::TextBox& box, const std::string& text) {
    box.BackColor = V.P.Etat_Color(V.P.AppState);
    box.Text = " ";
    box.Text = text;
}

// Paints every group of cells that has fully arrived in the image, then forgets it so it is
// painted once. When not reading from a file and no device is identified, it only colours the
// boxes by state (2 with a configuration loaded, else 3) and returns.
void Form_BMS::Refresh_Value_BMS(bool ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    Apply_Kind(Current_Kind());
    if (!ReadFromFile && !P.Device_Identified()) {
        P.AppState = V.CfgFileLoaded ? 2 : 3;
        const uint32_t c = P.Etat_Color(P.AppState);
        tb.DeviceName.BackColor = c;
        for (int i = 0; i < FIELD_COUNT; ++i)
            if (static_cast<Field>(i) != Field::SOCcoulomb) Setting[static_cast<size_t>(i)]->BackColor = c;
        ComboBMS_ResoCourant.BackColor = c;
        return;
    }
    // Settings are editable and history is shown only in master mode or the second mode named
    // here, and never for kind 21.
    const bool access = (V.MDIForm1.MasterMode || V.MDIForm1.Tallwood_Mode) && P.DeviceKind != 21;
    FrameBMS4.Enabled = access;
    FrameBMS_History.Visible = access;

    painting_ = true;
    // The resolution is painted before the fields, so Resolution() below uses the value just read.
    if (img.Params_Received(CELL_RESOLUTION, 1)) {
        ComboBMS_ResoCourant.BackColor = P.Etat_Color(P.AppState);
        Image_Cell& cell = img.Image_Param[CELL_RESOLUTION];
        // A stored value above 2 is shown as 1; for example 255 shows 10 mA.
        if (cell.Value > 2) cell.Value = 1;
        ComboBMS_ResoCourant.ListIndex = cell.Value;
        img.Sources.Painted(ComboBMS_ResoCourant, img, CELL_RESOLUTION, 1);
        img.Forget_Params(CELL_RESOLUTION, 1);
    }
    if (img.Params_Received(0x16, 1)) tb.Set_Bouton_Lock();
    if (img.Params_Received(0x38, 1)) {
        tb.Baudrate(1).BackColor = P.Etat_Color(P.AppState);
        // The baud index is bits 2 and 3 of the cell; for example 0x0C gives 3.
        tb.Baudrate(1).ListIndex = (img.Image_Param[0x38].Value >> 2) & 3;
        tb.CAN_Settings_Painted(0x38);
        img.Forget_Params(0x38, 1);
    }
    if (img.Params_Received(0x18, 8)) {
        bool blank = false;
        for (int i = 0x18; i < 0x20; ++i) blank = blank || img.Image_Param[static_cast<size_t>(i)].Value == 255;
        tb.DeviceName.BackColor = P.Etat_Color(P.AppState);
        tb.DeviceName.Text = " ";
        const std::string name = Get_Param_Text(img, 0x18, 8);  // converted from the device's code page once
        tb.DeviceName.Text = blank ? std::string("??") : name;
        img.Forget_Params(0x18, 8);
    }
    const int r = Resolution();
    // For each field whose cells all arrived, the cells are copied before painting, then the box
    // is shown, recorded as painted from them, marked held, kept and forgotten from the image.
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const Field f = static_cast<Field>(i);
        if (!img.Params_Received(Field_Cell(f), Field_Bytes(f))) continue;
        // The cells as read: painting a counter may rewrite its first cell.
        std::vector<uint8_t> cells;
        for (int k = 0; k < Field_Bytes(f); ++k)
            cells.push_back(img.Image_Param[static_cast<size_t>(Field_Cell(f) + k)].Value);
        const std::string text = Paint_Text(f, img, r);
        Show_Setting(Box(f), text);
        img.Sources.Painted(Box(f), text, std::move(cells), Context(f, r));
        held_.insert(f);
        Keep(f);
        img.Forget_Params(Field_Cell(f), Field_Bytes(f));
        // The SOC percent box is recomputed from the counter and the capacity box whenever the
        // counter is painted.
        if (f == Field::SOCcoulomb)
            TextBMS_SOCtheoriqueCoulomb.Text =
                SOC_Percent_Text(Box(Field::SOCcoulomb).Text, Box(Field::BatCap).Text);
    }
    if (img.Params_Received(CELL_FLASH_POINTER, 2)) {
        BMS_Refresh_Stat();
        img.Forget_Params(CELL_FLASH_POINTER, 2);
        // Only a pointer read during Read All (state 1) lets Read History run.
        pointerKnown_ = P.AppState == 1;
    }
    painting_ = false;
    // The state returns to idle before Auto_WriteAll runs.
    P.AppState = 0;
    P.Auto_WriteAll();
}

// Rewrites the headers and row labels, then fills column 1 from the stored statistics; row 4 keeps
// what it shows.
void Form_BMS::BMS_Refresh_Stat() {
    ui::Grid& s = MSFlexGridBMS_Stat;
    s.ColAlignment(1) = ui::flexAlignCenterCenter;
    s.ColAlignment(2) = ui::flexAlignCenterCenter;
    for (int c = 0; c < 3; ++c) s.TextMatrix(0, c) = STAT_HEADERS[static_cast<size_t>(c)];
    for (int r = 1; r < 20; ++r) s.TextMatrix(r, 0) = STAT_LABELS[static_cast<size_t>(r)];
    const auto col = Stat_E2_Column(V.P.Img, live_.Stat);
    for (int r = 1; r < 20; ++r)
        if (r != 4) s.TextMatrix(r, 1) = col[static_cast<size_t>(r)];
    s.Col = 1;
}

// ---------------------------------------------------------------- history

bool Form_BMS::Battery_Device_Identified() { return Battery_Kind(V.P.DeviceKind) && V.P.Device_Identified(); }

// Needs an identified battery unit and a pointer read by Read All. It then clears the history area
// in the image, sets the dump range up to History_End(pointer), starts the protocol's dump timer
// and remembers which module it reads from.
void Form_BMS::CommandBMS_ReadStat_Click() {
    Protocol& P = V.P;
    if (!Battery_Device_Identified()) {
        V.Svc.msg->MsgBox("No battery unit identified: the history cannot be read.", ui::vbExclamation, "Read History");
        return;
    }
    if (!pointerKnown_) {
        V.Svc.msg->MsgBox("The history pointer has not been read from the unit yet: run Read All first.",
                          ui::vbExclamation, "Read History");
        return;
    }
    // The pointer is cell 0x60 as high byte and 0x61 as low; for example 0x12 and 0x34 give
    // 0x1234.
    const uint32_t pointer = static_cast<uint32_t>(P.Img.Image_Param[0x60].Value) << 8 | P.Img.Image_Param[0x61].Value;
    P.Img.Forget_Mem(HISTORY_START, HISTORY_END - HISTORY_START);  // the grid waits for fresh answers
    P.Dump_Address = HISTORY_START;
    P.Dump_End = History_End(pointer);
    P.Dump_Active = true;
    V.ProtCAN_VRX.TimerVRX_ReadDump.Enabled = true;
    CommandBMS_ReadStat_.Enabled = false;
    dumpDevice_ = P.Adresse_Module;
    // The history timer runs, but each tick does nothing beyond checking the device until
    // BMS_Refresh_History sets historyWaiting_.
    historyWaiting_ = false;
    Timer_History.Enabled = true;
}

// Marks the history as awaited and checks at once, so data that has already arrived is shown
// without waiting for a tick.
void Form_BMS::BMS_Refresh_History() {
    historyWaiting_ = true;
    Timer_History.Enabled = true;
    History_Tick();
}

// The dump continues only for the same module address on an open bus with a battery kind; anything
// else stops it.
bool Form_BMS::Dump_May_Continue() {
    const Protocol& P = V.P;
    if (P.Adresse_Module == dumpDevice_ && P.BusOpen && Battery_Kind(P.DeviceKind)) return true;
    Stop_Dump();
    return false;
}

void Form_BMS::History_Tick() {
    Protocol& P = V.P;
    // The reads go to the selected device: another device, or no bus, ends the dump.
    if (!Dump_May_Continue()) return;
    // Nothing is rebuilt while the protocol is still dumping or no refresh has been asked for.
    if (P.Dump_Active || !historyWaiting_) return;
    const int32_t end = P.Dump_End;
    // An end at or before HISTORY_START has nothing to wait for; otherwise the whole range must be
    // in the image before the grid is rebuilt.
    if (end <= HISTORY_START || P.Img.Mem_Received(HISTORY_START, end - HISTORY_START)) {
        historyWaiting_ = false;
        Timer_History.Enabled = false;
        Rebuild_History();
    }
}

// Grid row r shows history row r - 1. Rows beyond the history are blanked, and only cells whose
// text differs are written.
void Form_BMS::Rebuild_History() {
    history_ = History_Rows(V.P.Img, V.P.Dump_End);
    ui::Grid& h = MSFlexGridBMS_History;
    for (int r = 1; r < h.Rows; ++r) {
        const History_Row* row = r <= static_cast<int>(history_.size()) ? &history_[static_cast<size_t>(r - 1)] : nullptr;
        for (int c = 0; c < 9; ++c) {
            const std::string& want = row ? (*row)[static_cast<size_t>(c)] : std::string();
            if (h.cellText(r, c) != want) h.setCellText(r, c, want);
        }
    }
}

// Needs an identified battery unit and a confirmed answer. It erases the history zone first and
// then writes HISTORY_START as the pointer to the same two cells Read History reads.
void Form_BMS::CommandBMS_RAZhistory_Click() {
    Protocol& P = V.P;
    if (!Battery_Device_Identified()) {
        V.Svc.msg->MsgBox("No battery unit identified: the history is not erased.", ui::vbExclamation, "RAZ history");
        return;
    }
    // The erase goes through, the pointer write would not: a locked unit is left
    // with its history erased and its pointer where it was. Neither is sent.
    if (P.Refused_While_Locked("the history pointer: the history is not erased")) return;
    const int answer = V.Svc.msg->MsgBox("Erase the whole history kept in the unit?", ui::vbYesNo | ui::vbQuestion,
                                         "RAZ history");
    P.Last_Message = std::to_string(answer);
    if (answer != ui::vbYes) return;
    P.Send_Zone_Reset(0x005800, 160);
    int32_t pointer = HISTORY_START;
    Put_UInt16_Buffer(P.WriteBuffer, pointer);
    P.Send_Write(0xF00060, 2, P.WriteBuffer, false);
}

// Toggles whether live statistics refresh; the flag reaches the decoders through Live_Context, and
// the button shows 0x00FF00 when on and 0x0000FF when off.
void Form_BMS::CommandeBMS_RefreshStat_Click() {
    statLiveRefresh_ = !statLiveRefresh_;
    CommandeBMS_RefreshStat.BackColor = statLiveRefresh_ ? 0x00FF00u : 0x0000FFu;
    CommandeBMS_RefreshStat.Caption = statLiveRefresh_ ? "Refreshing" : "Stoped";
}

// Exports the rows last rebuilt to a CSV file named from the local time. A name without an
// extension gets .CSV, the file is written atomically, and a failure is reported and leaves the
// remembered folder unchanged.
void Form_BMS::MSFlexGridBMS_History_DblClick() {
    ui::FileDialogRequest q;
    q.save = true;
    q.title = "Save BMS Historical File As";
    q.filter = "CSV File|*.CSV";
    q.defaultExt = "CSV";
    q.overwritePrompt = true;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r is the POSIX reentrant form and fills t from the current time.
    localtime_r(&now, &t);
    q.fileName = History_File_Name(t);
    // The folder used last, else the configurations' folder.
    q.initDir = lastHistoryDir_.empty() ? V.LastCfgDir : lastHistoryDir_;
    const std::optional<std::string> chosen = V.Svc.files->ShowDialog(q);
    if (!chosen) return;
    std::filesystem::path path(*chosen);
    if (!path.has_extension()) path += ".CSV";
    std::string error;
    if (!Write_File_Atomic(path, History_CSV(history_), error)) {
        V.Svc.msg->MsgBox("Fail to open file " + path.string() + "\r\n" + error, ui::vbExclamation, "Error");
        return;
    }
    // The next export starts where this file went (a refused place is not remembered).
    if (path.has_parent_path()) lastHistoryDir_ = path.parent_path().string();
}

// ---------------------------------------------------------------- settings, coulomb

bool Form_BMS::Check_Coulomb_Overflow() {
    // Computes the counter from cell capacity, parallel count, the live SOC and the resolution;
    // above COULOMB_LIMIT it shows the value, keeps the answer in Last_Message and returns true.
    const double v = Coulomb_Value(Num(Box(Field::CellCap)), Num(Box(Field::NCellPara)), Num(TextBMS_SOC_Ah), Resolution());
    if (v > COULOMB_LIMIT) {
        V.P.Last_Message =
            std::to_string(V.Svc.msg->MsgBox("Coulomb result is too large (" + Num_Text(v) + ")", ui::vbCritical, "0"));
        return true;
    }
    return false;
}

// Capacity for 1% is C × N × 36 (3600 mAs per mAh over 100), and the counter is that times the
// live SOC percent. For example, 3000 mAh × 2 gives 216000, and at 50% the counter is 10800000.
// Kind 17 multiplies both by 10 to the power of the resolution.
void Form_BMS::Compute_Coulomb_Fields() {
    Protocol& P = V.P;
    ui::TextBox& soc = Box(Field::SOCcoulomb);
    ui::TextBox& cap = Box(Field::BatCap);
    // Until the unit has sent its state of charge the counter cannot be
    // computed: it keeps what it holds (a counter of 0 would empty the battery).
    const bool socKnown = Typed_Number(std::string(TextBMS_SOC_Ah.Text)).has_value();
    // The counter box is recoloured and later marked held only when the live SOC is a number.
    if (socKnown) soc.BackColor = P.Etat_Color(P.AppState);
    cap.BackColor = P.Etat_Color(P.AppState);
    const double C = Num(Box(Field::CellCap)), N = Num(Box(Field::NCellPara));
    const double f = P.DeviceKind == 17 ? std::pow(10.0, Resolution()) : 1.0;
    cap.Text = Num_Text(C * N * 36);
    if (socKnown) soc.Text = Num_Text(C * N * Num(TextBMS_SOC_Ah) * 36);
    if (P.DeviceKind == 17) {
        if (socKnown) soc.Text = Num_Text(Num(soc) * f);
        cap.Text = Num_Text(Num(cap) * f);
    }
    if (socKnown) held_.insert(Field::SOCcoulomb);
    held_.insert(Field::BatCap);
}

// Recolours the selector and, unless painting or already inside this handler, checks the coulomb
// overflow and the gain. The ListIndex change below can call the handler again, which
// inResolution_ stops.
void Form_BMS::ComboBMS_ResoCourant_Click() {
    Protocol& P = V.P;
    ComboBMS_ResoCourant.BackColor = P.Etat_Color(P.AppState);
    // The refresh paints the gain and the coulomb fields from the unit right after.
    if (painting_ || inResolution_) return;
    inResolution_ = true;
    // An overflowing counter forces the coarsest resolution, index 0.
    if (Check_Coulomb_Overflow()) ComboBMS_ResoCourant.ListIndex = 0;
    const int r = Resolution();
    // Gain times 10^(r + 1) must fit in ±32767; the limit is 3276.7 at r = 0 and 32.767 at r = 2.
    const double limit = 32767 / std::pow(10.0, r + 1);
    ui::TextBox& gain = Box(Field::GainI);
    const double g = Num(gain);
    if (std::fabs(g * std::pow(10.0, r + 1)) > 32767) {
        P.Last_Message = std::to_string(
            V.Svc.msg->MsgBox("Sensor gain too high for this resolution. it will be truncated", ui::vbCritical));
        gain.Text = Num_Text(std::clamp(g, -limit, limit));
    }
    // For kind 17 the counter depends on the resolution, so both coulomb fields are recomputed.
    if (P.DeviceKind == 17) Compute_Coulomb_Fields();
    inResolution_ = false;
}

// Needs a percent above 0 and at most 100 and a capacity for 1% that the box holds; the counter
// becomes their product, for example 216000 × 80 = 17280000, and is marked held.
void Form_BMS::CommandBMS_ForceSOC_Click() {
    ui::MessageBoxService& msg = *V.Svc.msg;
    const std::optional<double> p = Typed_Number(std::string(TextBMS_SOCtheoriqueCoulomb.Text));
    if (!p || !(*p > 0 && *p <= 100)) {
        msg.MsgBox("value out off range. must be above 0 and at most 100 (\"SOC %\"). The coulomb counter is not changed.",
                   ui::vbExclamation, "Force SOC");
        return;
    }
    const std::optional<double> cap = Typed_Number(std::string(Box(Field::BatCap).Text));
    if (!Holds_Value(Field::BatCap) || !cap) {
        msg.MsgBox("The capacity for 1% (\"Bat capacity coulomb\") is not known: read the unit or enter its cells first. "
                   "The coulomb counter is not changed.",
                   ui::vbExclamation, "Force SOC");
        return;
    }
    ui::TextBox& soc = Box(Field::SOCcoulomb);
    soc.BackColor = V.P.Etat_Color(V.P.AppState);
    soc.Text = Num_Text(*cap * *p);
    held_.insert(Field::SOCcoulomb);
}

// Bit i of the mask is set when box i is checked; for example boxes 0 and 2 checked give 5. The
// mask goes as two bytes, and only to an identified battery unit.
void Form_BMS::Check_Equ_Click() {
    Protocol& P = V.P;
    if (!Battery_Device_Identified()) return;
    int32_t mask = 0;
    for (int i = 0; i < 16; ++i)
        if (Check_Equ(i).Value == ui::vbChecked) mask |= 1 << i;
    Put_UInt16_Buffer(P.WriteBuffer, mask);
    P.Send_Write(0x100005, 2, P.WriteBuffer, false);
}

// ---------------------------------------------------------------- Write All

namespace {
// Why Write All cannot take what a box holds.
std::string Refusal(const std::string& text, const Entry_Range& range) {
    // A number is refused only for its range; text that is blank after spaces and tabs is called
    // empty; anything else is quoted as not a number.
    if (Typed_Number(text)) return "value out off range. must be " + Range_Text(range);
    const bool empty = text.find_first_not_of(" \t") == std::string::npos;
    return (empty ? std::string("empty") : "\"" + text + "\" is not a number") + ": it must be a number " +
           Range_Text(range);
}
}  // namespace

// Writes every setting, to the unit or to a file when SaveFile is set. It plans all the boxes
// first and sends nothing if any is refused. Unedited boxes go back as the cells read, and edited
// ones as their converted values. After a write to the unit it reads everything back.
void Form_BMS::WriteAll_BMS(bool SaveFile) {
    Protocol& P = V.P;
    ui::MessageBoxService& msg = *V.Svc.msg;
    if (!SaveFile && !P.Device_Identified()) {
        P.Last_Message = std::to_string(msg.MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid"));
        P.Write_Refused = true;
        return;
    }
    const Field_Sources& sources = P.Img.Sources;
    const bool master = V.MDIForm1.MasterMode;
    Write_Refusals refusals;
    // The resolution: the selector's, else the one the unit holds.
    int r = Resolution();
    // With no selection, as after Select_Form, the stored resolution cell is used; a stored value
    // above 2 is refused and leaves r at -1.
    if (r < 0) {
        const uint8_t stored = P.Img.Image_Param[CELL_RESOLUTION].Value;
        if (stored > 2) refusals.Add("Current resolution", "none is selected and none was read from the unit");
        r = stored > 2 ? -1 : stored;
    }
    // Every box is checked before anything is written: a box still showing
    // what was read or loaded goes back as those cells, an edited one as its
    // converted value.
    struct Planned {
        const Write_Entry* e;
        std::vector<uint8_t> bytes;
        std::string text;  // an edited box's text once converted
    };
    std::vector<Planned> plan;
    // Packs a value into the 1-based WriteBuffer with the entry's packing and returns its first
    // bytes.
    auto pack = [&P](Packing packing, int32_t v, int bytes) {
        switch (packing) {
        case Packing::Int16: Put_Int16_Buffer(P.WriteBuffer, v); break;
        case Packing::UInt16: Put_UInt16_Buffer(P.WriteBuffer, v); break;
        case Packing::Long: Put_Long_Buffer(P.WriteBuffer, v); break;
        case Packing::Byte: Put_Byte_Buffer(P.WriteBuffer, v); break;
        case Packing::Int8: Put_Int8_Buffer(P.WriteBuffer, v); break;
        }
        std::vector<uint8_t> out;
        for (int k = 1; k <= bytes; ++k) out.push_back(P.WriteBuffer(k));
        return out;
    };
    for (const Write_Entry& e : Write_Plan()) {
        // The resolution entry goes back as read when untouched, otherwise as the selection, with
        // a negative one packed as 0.
        if (e.field == Field::Count) {
            const std::vector<uint8_t>* read = sources.Untouched(ComboBMS_ResoCourant);
            plan.push_back({&e, read ? *read : pack(e.packing, std::max(r, 0), e.bytes), {}});
            continue;
        }
        const Field f = e.field;
        ui::TextBox& b = Box(f);
        const bool counter = f == Field::SOCcoulomb || f == Field::BatCap;
        // The two counters are written only when their colour is COLOR_EDITED; otherwise they are
        // left out of the plan rather than refused.
        if (counter && b.BackColor != COLOR_EDITED) continue;
        const std::string caption = Field_Caption(f);
        // A field holding nothing is refused, so a box still showing its caption is never written.
        if (!Holds_Value(f)) {
            refusals.Add(caption, "holds no value read from the unit, loaded from a file or typed");
            continue;
        }
        if (const std::vector<uint8_t>* read = Untouched(f, r)) {
            plan.push_back({&e, *read, {}});
            continue;
        }
        const std::string typed = b.Text;
        // Counters accept 0 to 2147483647; other fields use their own range for the resolution and
        // mode.
        const Entry_Range range = counter ? Entry_Range{0, 2147483647, 0} : Field_Entry_Range(f, r, master);
        if (!Check_Entry(caption, typed, range).Ok()) {
            refusals.Add(caption, Refusal(typed, range));
            continue;
        }
        // Counters are converted from the text as typed; other fields from their normalised form,
        // which is shown in the box once the plan is sent.
        const std::string text = counter ? typed : Validate_Text(f, typed, r, master);
        int32_t value = 0;
        if (!Device_Value(f, text, r, value)) {
            refusals.Add(caption, Refusal(typed, range));
            continue;
        }
        plan.push_back({&e, pack(e.packing, value, e.bytes), counter ? std::string() : text});
    }
    // Any refusal stops the whole write, so the unit never receives part of a plan.
    if (refusals.Refuse(msg)) {
        P.Write_Refused = true;
        return;
    }
    // The toolbox timer is off while the writes are queued and back on afterwards.
    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    timer1.Enabled = false;
    for (const Planned& p : plan) {
        // Normalised text is put in the box only when it differs.
        if (!p.text.empty() && std::string(Box(p.e->field).Text) != p.text) Box(p.e->field).Text = p.text;
        for (int k = 0; k < p.e->bytes; ++k) P.WriteBuffer(k + 1) = p.bytes[static_cast<size_t>(k)];
        P.Send_Write(p.e->address, p.e->bytes, P.WriteBuffer, SaveFile);
    }
    timer1.Enabled = true;
    // A write to a unit is followed by Read All, which repaints the boxes with what the unit now
    // holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_ZADevav();
}

// ---------------------------------------------------------------- registration

void Register_Battery_Page(Shell& v) {
    // Registers a factory, so the page is built with the shell only when PAGE_BMS is opened.
    v.Pages.Register(PAGE_BMS, [&v] { return std::make_unique<Form_BMS>(v); });
}

}  // namespace vrx
