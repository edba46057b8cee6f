/*
 * Runs the page of the LSU49 lambda controller, which has two sides. On the live side,
 * Decripte_Protocole_LSU49 files the controller's own frames and the display frames into Slots,
 * and Refresh_Valeurs_Frame_LSU49 decodes them onto the dashboard. On the set-up side,
 * Refresh_Value_LSU49 paints groups of received cells in the order of REFRESH_GROUPS and records
 * each control's source bytes. Edits are tracked in filled_, edited_ and shown_, and checked on
 * Validate. WriteAll_LSU49 refuses the write if an area holds nothing or an edit breaks its rule;
 * otherwise it builds a plan from Current_Settings, merges in the bits kept as read, and sends it.
 */
#include "pages/lambda/Form_LSU49.h"

#include <algorithm>
#include <memory>

#include "protocol/Cells.h"
#include "protocol/Conversions.h"
#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx {

using namespace lambda;

namespace {
constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00;
constexpr const char* LEARN_TIP = "Double click will learn the ID msg2";

// True for an empty string or one made only of spaces; a tab makes the text non-blank.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
}  // namespace

Form_LSU49::Form_LSU49(Shell& v)
    : ui::Form(v.Forms, PAGE_LSU49), BitsDialog(v.Forms, *v.Svc.msg, Bits), V(v) {
    Caption = "LSU49-MQ Dash";
    Layout();
    Wire();
    onLoad([this] { Form_Load(); });
}

// ---- Layout ----

void Form_LSU49::Layout() {
    Move(V.Form_MainToolBox.Width, 0, 11000, 9000);
    // Creates a named label inside a container and returns it; the ID loop keeps the returned
    // pointer for the "ID ECU" caption.
    auto label = [this](ui::Control& in, const std::string& name, const std::string& caption, int l, int t, int w) {
        auto& lb = add<ui::Label>(name, &in);
        lb.Caption = caption;
        lb.Move(l, t, w, 255);
        return &lb;
    };
    auto box = [](ui::TextBox& b, int l, int t, int w = 900) {
        b.Move(l, t, w, 285);
        b.Alignment = ui::vbRightJustify;
    };

    // Dashboard
    FrameLSU_Live.Caption = "Live values";
    FrameLSU_Live.Move(120, 60, 8300, 2900);
    ui::Label* mainLabels[] = {&LabelLSU_Richesse, &LabelLSU_Lambda, &LabelLSU_AFR, &LabelLSU_O2};
    ui::TextBox* mainBoxes[] = {&TextLSU_Richesse, &TextLSU_Lambda, &TextLSU_AFR, &TextLSU_O2};
    // The four main values sit side by side, 1900 twips apart, in large read-only boxes.
    for (int k = 0; k < 4; ++k) {
        mainLabels[k]->Move(120 + 1900 * k, 240, 1800, 255);
        mainBoxes[k]->Move(120 + 1900 * k, 500, 1800, 495);
        mainBoxes[k]->FontSize = 18;
        mainBoxes[k]->FontBold = true;
        mainBoxes[k]->Alignment = ui::vbCenter;
        mainBoxes[k]->Locked = true;
        mainBoxes[k]->BackColor = 0xFFFFFF;
    }
    TextLSU_Richesse.ToolTipText = "Double click will learn the ID msg2";
    struct Cell {
        ui::TextBox* b;
        const char* name;
        const char* caption;
    };
    const Cell cells[] = {
        {&TextLSU_VoutRaw, "LabelLSU_VoutRaw", "Vout raw"},   {&TextLSU_VoutCorr, "LabelLSU_VoutCorr", "Vout corr."},
        {&TextLSU_VoutApply, "LabelLSU_VoutApply", "Vout appl."}, {&TextLSU_Vgnd, "LabelLSU_Vgnd", "Virt. GND"},
        {&TextLSU_Vbat, "LabelLSU_Vbat", "Vbat (V)"},              {&TextLSU_Vheat, "LabelLSU_Vheat", "Vheat (V)"},
        {&TextLSU_Iheat, "LabelLSU_Iheat", "Iheat (A)"},           {&TextLSU_Tsonde, "LabelLSU_Tsonde", "Probe T"},
        {&TextLSU_VsAbs, "LabelLSU_VsAbs", "Vs abs"},         {&TextLSU_Vs, "LabelLSU_Vs", "Vs (mV)"},
        {&TextLSU_IpRaw, "LabelLSU_IpRaw", "Ip raw"},         {&TextLSU_Ip, "LabelLSU_Ip", "Ip ref"},
        {&TextLSU_Correction, "LabelLSU_Correction", "Correct. %"}, {&TextLSU_RPMvalue, "LabelLSU_RPMvalue", "RPM"},
        {&TextLSU_P3, "LabelLSU_P3", "P exh."},
    };
    // Four cells per row. For example, cell 13 (RPM) falls in column 1, row 3, so its label sits
    // at left 2020 and its box at top 2360.
    for (size_t i = 0; i < std::size(cells); ++i) {
        const int col = static_cast<int>(i % 4), row = static_cast<int>(i / 4);
        const int l = 120 + 1900 * col, t = 1100 + 420 * row;
        label(FrameLSU_Live, cells[i].name, cells[i].caption, l, t + 30, 1000);
        box(*cells[i].b, l + 1000, t, 800);
        cells[i].b->ToolTipText = cells[i].caption;
        cells[i].b->Locked = true;
    }
    TextLSU_Correction.ToolTipText = "(Ip Ref - Ip Raw)/Ip Raw";
    LabelLSU_Input.Caption = Input_Label(0);
    // The external input takes the next slot after the 15 cells, column 3 of row 3, with a wider
    // caption and a narrower box.
    LabelLSU_Input.Move(120 + 1900 * 3, 1100 + 420 * 3 + 30, 1700, 255);
    box(TextLSU_ExtInput, 120 + 1900 * 3 + 1700, 1100 + 420 * 3, 750);
    TextLSU_ExtInput.Locked = true;

    FrameLSU_Diag.Caption = "Diag";
    FrameLSU_Diag.Move(8540, 60, 2300, 2300);
    // One check per bit of the decoded diagnosis byte; Refresh_Valeurs_Frame_LSU49 sets them by
    // bit index.
    for (int i = 0; i < 8; ++i) {
        ui::CheckBox& c = CheckLSU1.add(i, &FrameLSU_Diag);
        c.Caption = DIAG_CAPTIONS[static_cast<size_t>(i)];
        c.ToolTipText = DIAG_TIPS[static_cast<size_t>(i)];
        c.Move(120, 240 + 250 * i, 2100, 240);
    }
    FrameLSU_ShowMode.Caption = "Show mode";
    FrameLSU_ShowMode.Move(8540, 2400, 2300, 560);
    ComboLSU_ScaleMode.Style = 2;
    ComboLSU_ScaleMode.ToolTipText = "Select the 4 text zone scale. If one scale is selected, 4 LSU49 values can be show.";
    for (const char* s : SCALE_MODE_ITEMS) ComboLSU_ScaleMode.AddItem(s);
    ComboLSU_ScaleMode.Move(120, 220, 2060, 315);

    // "Analog"
    FrameLSU_Level1.Caption = "Analog";
    FrameLSU_Level1.Move(120, 3060, 5300, 2700);
    FrameLSU_Mode.Move(120, 240, 1950, 600);
    FrameLSU_Mode.BorderStyle = 0;
    const char* legacy[] = {"Legacy Mode", "Linear Mode"};
    const char* legacyTips[] = {"Legacy mode give the same output curve as LSU49-5V",
                                "Linear mode give a proportionnal voltage following the X1-Y1 and X2-Y2 indications."};
    for (int i = 0; i < 2; ++i) {
        ui::OptionButton& o = OptionLSU_Legacy.add(i, &FrameLSU_Mode);
        o.Caption = legacy[i];
        o.ToolTipText = legacyTips[i];
        o.Move(0, 260 * i, 1900, 255);
    }
    FrameLSU_Interpol.Caption = "Input Scale";
    FrameLSU_Interpol.Move(2100, 180, 3100, 660);
    const char* scales[] = {"Richness", "Lambda", "AFR"};
    for (int i = 0; i < 3; ++i) {
        ui::OptionButton& o = OptionLSU_Interpol.add(i, &FrameLSU_Interpol);
        o.Caption = scales[i];
        const int at[] = {60, 1180, 2230}, width[] = {1100, 1030, 820};
        o.Move(at[i], 280, width[i], 255);
    }
    const char* xy[] = {"X1", "Y1 (mV)", "X2", "Y2 (mV)"};
    const char* xyTips[] = {"Richness for 1st point of lin curve", "Output Voltage for 1st point of lin curve",
                            "Richness for 2nd point of lin curve", "Output Voltage for 2nd point of lin curve"};
    for (int i = 0; i < 4; ++i) {
        ui::TextBox& b = TextLSU_VoutXY.add(i, &FrameLSU_Level1);
        // Even indexes (X1, X2) go in the left column and odd ones (Y1, Y2) in the right, two rows
        // in all.
        const int l = 120 + 2600 * (i % 2), t = 960 + 360 * (i / 2);
        label(FrameLSU_Level1, "LabelLSU_VoutXY" + std::to_string(i), xy[i], l, t + 30, 1000);
        box(b, l + 1100, t);
        b.ToolTipText = xyTips[i];
    }
    label(FrameLSU_Level1, "LabelLSU_Filter", "Filter", 120, 1710, 1000);
    ComboLSU_Filter.Style = 2;
    ComboLSU_Filter.ToolTipText = "Filter level. This filter is also apply on CAN values";
    for (const char* s : FILTER_ITEMS) ComboLSU_Filter.AddItem(s);
    ComboLSU_Filter.Move(1220, 1680, 1400, 315);
    const char* defaults[] = {"Richness (invalid)", "Vout mV (invalid)", "Richness (failure)", "Vout mV (failure)"};
    for (int i = 0; i < 4; ++i) {
        ui::TextBox& b = TextLSU_DefaultVal.add(i, &FrameLSU_Level1);
        const int l = 120 + 2600 * (i % 2), t = 2080 + 300 * (i / 2);
        label(FrameLSU_Level1, "LabelLSU_DefaultVal" + std::to_string(i), defaults[i], l, t + 30, 1500);
        box(b, l + 1600, t);
        b.ToolTipText = i < 2 ? "in case of invalid measurement" : "in case of failure";
    }

    // "CAN"
    FrameLSU_Level2.Caption = "CAN";
    FrameLSU_Level2.Move(5520, 3060, 5320, 2700);
    struct Id {
        int index;
        const char* caption;
        const char* tip;
        int l, t;
    };
    // Only identifiers 0, 1, 2, 5 and 6 are created here; 3 and 4 are added by bitField in the
    // lower frames, so TextLSU_ID has all seven elements only once Layout has finished.
    const Id ids[] = {
        {0, "ID 1", "Vbat, Vheat, Iheat, diag bits, probe temperature, user channel", 120, 240},
        {1, "ID 2", "W1=Vout, W2=Rich, W3=lbda, W4=O2", 120, 580},
        {2, "ID display", "Msg for HM7R20 dsplay", 120, 920},
        {5, "ID 3", "W1 elaborated input, W2 exhaust pressure, W3 Ip raw, W4 Ip normalised", 120, 1260},
        {6, "ID ECU", "ID for special ECU protocol selected", 120, 1600},
    };
    for (const Id& d : ids) {
        ui::TextBox& b = TextLSU_ID.add(d.index, &FrameLSU_Level2);
        ui::Label* caption = label(FrameLSU_Level2, "LabelLSU_ID" + std::to_string(d.index), d.caption, d.l, d.t + 30, 900);
        // This pointer lets the caption be shown and hidden together with its box.
        if (d.index == 6) LabelLSU_IDecu = caption;
        box(b, d.l + 950, d.t, 1150);
        b.ToolTipText = d.tip;
    }
    // "ID ECU" stays hidden until an ECU protocol that uses it is chosen (ComboLSU_ECUprot_Click).
    TextLSU_ID(6).Visible = false;
    LabelLSU_IDecu->Visible = false;
    const char* msgs[] = {"ID MSG1", "ID MSG2", "ID display"};
    for (int i = 0; i < 3; ++i) {
        ui::CheckBox& c = CheckLSU_Msg.add(i, &FrameLSU_Level2);
        c.Caption = msgs[i];
        c.ToolTipText = "Enable the sending of this message";
        c.Move(2350, 240 + 340 * i, 1300, 285);
    }
    ComboLSU_4Word.Style = 2;
    ComboLSU_4Word.ToolTipText = "Select the 4th word channel of ID1 message";
    for (const char* s : WORD4_ITEMS) ComboLSU_4Word.AddItem(s);
    ComboLSU_4Word.Move(3700, 240, 1500, 315);
    label(FrameLSU_Level2, "LabelLSU_ECUprot", "ECU protocol", 2350, 1230, 1300);
    ComboLSU_ECUprot.Style = 2;
    ComboLSU_ECUprot.ToolTipText =
        "ECU protocol. Note that Skynam CAN message will be sent in intel format  and 1Mb baudrate";
    for (const char* s : ECU_ITEMS) ComboLSU_ECUprot.AddItem(s);
    ComboLSU_ECUprot.Move(2350, 1480, 2850, 315);
    CheckLSU_Intel.Caption = "Intel";
    CheckLSU_Intel.ToolTipText = "Default is Motorola format. If checked, all messages will sent in Intel format.";
    CheckLSU_Intel.Move(3700, 600, 1000, 285);
    FrameLSU_CANindex.Caption = "CAN index";
    FrameLSU_CANindex.ToolTipText = "The CAN index will be add to the base ID of each message";
    FrameLSU_CANindex.Move(2350, 1850, 2850, 640);
    ComboLSU_CANindex.Style = 2;
    // These items are built again by Fill_CANIndex_List whenever the ECU protocol changes.
    for (int i = 0; i < 16; ++i) ComboLSU_CANindex.AddItem("Index " + std::to_string(i));
    ComboLSU_CANindex.Move(120, 240, 2600, 315);

    // "Fuel Type / Warm setup"
    FrameLSU_Level3.Caption = "Fuel Type / Warm setup";
    FrameLSU_Level3.Move(120, 5860, 5300, 3300);
    label(FrameLSU_Level3, "LabelLSU_FuelType", "Fuel type", 120, 270, 1000);
    ComboLSU_FuelType.Style = 2;
    for (const char* s : FUEL_ITEMS) ComboLSU_FuelType.AddItem(s);
    ComboLSU_FuelType.Move(1220, 240, 1600, 315);
    const char* hco[] = {"C", "H", "O"};
    for (int i = 0; i < 3; ++i) {
        ui::TextBox& b = TextLSU49_HCO.add(i, &FrameLSU_Level3);
        label(FrameLSU_Level3, "LabelLSU_HCO" + std::to_string(i), hco[i], 120 + 900 * i, 670, 200);
        box(b, 340 + 900 * i, 640, 600);
        b.ToolTipText = "C,H,O ratio for different fuel type";
    }
    label(FrameLSU_Level3, "LabelLSU_Stoichiometrie", "Stoichiometry", 2800, 670, 1200);
    box(TextLSU_Stoichiometrie, 4050, 640);
    TextLSU_Stoichiometrie.ToolTipText = "AFR value at stochiometry";
    CheckLSU_ENstratHeat.Caption = "Enable Strategy";
    CheckLSU_ENstratHeat.Move(120, 1040, 1700, 285);
    CheckLSU_WarmInit.Caption = "Warm at init";
    CheckLSU_WarmInit.ToolTipText = "If checked, probe will be warm at LSU49 init";
    CheckLSU_WarmInit.Move(1850, 1040, 1500, 285);
    CheckLSU_SlowWarmup.Caption = "Slow WarmUp";
    CheckLSU_SlowWarmup.ToolTipText = "Warm-up with a 0,4 V/s ramp";
    CheckLSU_SlowWarmup.Move(3400, 1040, 1600, 285);
    struct Num {
        ui::TextBox* b;
        const char* name;
        const char* caption;
        const char* tip;
        int l, t, w;
    };
    const Num heat[] = {
        {&TextLSU_DelayHeat, "LabelLSU_DelayHeat", "Delay (s)", "Delay for start to warm probe.", 120, 1420, 850},
        {&TextLSU_TimeoutRPM, "LabelLSU_TimeoutRPM", "Timeout (s)", "Time to stop heating if RPM fail to 0.", 1570, 1420, 1100},
        {&TextLSU_RPMthreshold, "LabelLSU_RPMthreshold", "RPM Threshold", "RPM threshold uper what warm can start.", 3270, 1420, 1380},
    };
    for (const Num& n : heat) {
        label(FrameLSU_Level3, n.name, n.caption, n.l, n.t + 30, n.w);
        box(*n.b, n.l + n.w, n.t, n.b == &TextLSU_RPMthreshold ? 600 : 500);
        n.b->ToolTipText = n.tip;
    }
    // Builds one channel's row: its identifier box, the start and length boxes and the Intel
    // check. Channel 0 is RPM (identifier 3) and channel 1 is exhaust pressure (identifier 4).
    auto bitField = [&](ui::Frame& in, int i, const char* idCaption, int idIndex, int t) {
        ui::TextBox& id = TextLSU_ID.add(idIndex, &in);
        label(in, "LabelLSU_ID" + std::to_string(idIndex), idCaption, 120, t + 30, 800);
        box(id, 950, t, 1150);
        label(in, "LabelLSU_Bstart" + std::to_string(i), "Start", 2180, t + 30, 470);
        box(TextLSU_Bstart.add(i, &in), 2650, t, 420);
        label(in, "LabelLSU_Blength" + std::to_string(i), "Length", 3150, t + 30, 700);
        box(TextLSU_Blength.add(i, &in), 3850, t, 420);
        ui::CheckBox& intel = CheckLSU_IntelRPM.add(i, &in);
        intel.Caption = "Intel";
        intel.Move(4350, t, 800, 285);
        TextLSU_Bstart(i).ToolTipText = "Click to pick the start bit";
        TextLSU_Blength(i).ToolTipText = "Click to pick the bit length";
    };
    bitField(FrameLSU_Level3, 0, "ID RPM", 3, 1900);
    TextLSU_ID(3).ToolTipText = "CAN message ID containing the RPM channel";

    // "Probe type / Exhaust pressure comp. / Output as Input"
    FrameLSU_Level4.Caption = "Probe type / Exhaust pressure comp. / Output as Input";
    FrameLSU_Level4.Move(5520, 5860, 5320, 3300);
    label(FrameLSU_Level4, "LabelLSU_TypeSonde", "ProbeType", 120, 270, 900);
    ComboLSU_TypeSonde.Style = 2;
    for (const char* s : PROBE_ITEMS) ComboLSU_TypeSonde.AddItem(s);
    ComboLSU_TypeSonde.Move(1020, 240, 1200, 315);
    CheckLSU_ADV.Caption = "LSU ADV";
    CheckLSU_ADV.ToolTipText =
        "Check this if LSU ADV is used. IF NOT, THIS SETUP MAY DAMAGE LSU4.9. Gain is also change and richness result "
        "will be wrong if probe type not match.";
    CheckLSU_ADV.Move(2300, 240, 1100, 285);
    CheckLSU_Aliasing.Caption = "Anti Aliasing";
    CheckLSU_Aliasing.Move(3500, 240, 1700, 285);
    label(FrameLSU_Level4, "LabelLSU_TsetPoint", "T set (\xC2\xBA" "C)", 120, 670, 900);
    box(TextLSU_TsetPoint, 1020, 640, 600);
    TextLSU_TsetPoint.ToolTipText = "Probe temperature regulation point (\xC2\xBA" "C)";
    TextLSU_TsetPoint.Text = "780";
    label(FrameLSU_Level4, "LabelLSU_TrefPoint", "T ref (\xC2\xBA" "C)", 1750, 670, 900);
    box(TextLSU_TrefPoint, 2650, 640, 600);
    TextLSU_TrefPoint.ToolTipText = "Reference temperature for Ip correction (\xC2\xBA" "C)";
    TextLSU_TrefPoint.Text = "780";
    CheckLSU_IpDEC.Caption = "Ip D.E.C.";
    CheckLSU_IpDEC.ToolTipText = "Dynamic error compensation of Ip";
    CheckLSU_IpDEC.Move(3500, 640, 1700, 285);
    FrameLSU_Output.BorderStyle = 0;
    FrameLSU_Output.Move(60, 1000, 5220, 600);
    const char* outputs[] = {"Output for richness", "Output for LED", "Output as Input"};
    for (int i = 0; i < 3; ++i) {
        ui::OptionButton& o = OptionLSU_Output.add(i, &FrameLSU_Output);
        o.Caption = outputs[i];
        // The third option goes on a second row at the left.
        const int at[] = {60, 2260, 60}, top[] = {0, 0, 300}, width[] = {2150, 1800, 1900};
        o.Move(at[i], top[i], width[i], 285);
    }
    bitField(FrameLSU_Level4, 1, "ID Pexh", 4, 1680);
    // Scaling set i has its boxes in the order A, C, B. Set 0 belongs to the pressure channel and
    // set 1 to the input.
    auto abc = [&](int i, int t) {
        const char* names[] = {"A", "C", "B"};
        ui::TextBox* boxes[] = {&TextLSU_A.add(i, &FrameLSU_Level4), &TextLSU_C.add(i, &FrameLSU_Level4),
                                &TextLSU_B.add(i, &FrameLSU_Level4)};
        for (int k = 0; k < 3; ++k) {
            label(FrameLSU_Level4, std::string("LabelLSU_") + names[k] + std::to_string(i), names[k], 120 + 1050 * k, t + 30, 250);
            box(*boxes[k], 400 + 1050 * k, t, 700);
        }
    };
    abc(0, 2060);
    label(FrameLSU_Level4, "LabelLSU_TypeAIN", "Type AIN", 120, 2470, 900);
    ComboLSU_TypeAIN.Style = 2;
    for (const char* s : TYPE_AIN_ITEMS) ComboLSU_TypeAIN.AddItem(s);
    ComboLSU_TypeAIN.Move(1020, 2440, 2800, 315);
    const char* conv[] = {"\xC2\xBA" "C to \xC2\xBA" "F", "\xC2\xBA" "C to \xC2\xBA" "K"};
    for (int i = 0; i < 2; ++i) {
        ui::CommandButton& c = CommandLSU_CtoF.add(i, &FrameLSU_Level4);
        c.Caption = conv[i];
        c.Move(3300 + 1000 * i, 2820, 950, 315);
        // The conversion buttons appear only when the input type is index 1
        // (ComboLSU_TypeAIN_Click).
        c.Visible = false;
    }
    abc(1, 2820);
}

// ---- Wiring ----

void Form_LSU49::Mark(ui::Control& c, ui::Origin o) {
    // Every change repaints the control in the state colour. A user's change marks it as filled
    // and edited, so Validate checks it. A change from elsewhere to a text box records the text as
    // what a refused entry puts back.
    c.BackColor = V.P.Etat_Color(V.P.AppState);
    if (o == ui::Origin::User) {
        Filled(c);
        edited_.insert(&c);
    } else if (auto* box = dynamic_cast<ui::TextBox*>(&c)) {
        shown_[&c] = box->Text;
    }
}

void Form_LSU49::Wire() {
    using ui::Origin;
    // Mark-edited controls.
    for (ui::TextBox* b : {&TextLSU_DelayHeat, &TextLSU_RPMthreshold, &TextLSU_TimeoutRPM, &TextLSU_Stoichiometrie,
                           &TextLSU_TsetPoint, &TextLSU_TrefPoint})
        b->onChange([this, b](Origin o) { Mark(*b, o); });
    for (ui::CheckBox* c : {&CheckLSU_Aliasing, &CheckLSU_ENstratHeat, &CheckLSU_Intel, &CheckLSU_IpDEC,
                            &CheckLSU_SlowWarmup, &CheckLSU_WarmInit})
        c->onClick([this, c](Origin o) { Mark(*c, o); });
    for (ui::ComboBox* c : {&ComboLSU_4Word, &ComboLSU_CANindex, &ComboLSU_Filter})
        c->onClick([this, c](Origin o) { Mark(*c, o); });
    for (auto* a : {&TextLSU_A, &TextLSU_B, &TextLSU_C, &TextLSU_DefaultVal, &TextLSU_ID, &TextLSU_VoutXY, &TextLSU49_HCO,
                    &TextLSU_Bstart, &TextLSU_Blength})
        a->onChange([this, a](int i, Origin o) { Mark((*a)(i), o); });
    for (auto* a : {&CheckLSU_IntelRPM, &CheckLSU_Msg})
        a->onClick([this, a](int i, Origin o) { Mark((*a)(i), o); });
    // The Legacy options only mark; the Input Scale options below also mark but then run their own
    // handler.
    OptionLSU_Legacy.onClick([this](int i, Origin o) { Mark(OptionLSU_Legacy(i), o); });

    // Handlers with more behaviour.
    ComboLSU_ScaleMode.onClick([this] { ComboLSU_ScaleMode_Click(); });
    ui::TextBox* mainBoxes[] = {&TextLSU_Richesse, &TextLSU_Lambda, &TextLSU_AFR, &TextLSU_O2};
    // Double-clicking main box k learns the display identifier of slot k + 1 (1..4).
    for (int k = 0; k < 4; ++k) mainBoxes[k]->onDblClick([this, k] { Learn_Display_ID(k + 1); });
    ComboLSU_TypeSonde.onClick([this](Origin o) { ComboLSU_TypeSonde_Click(o); });
    CheckLSU_ADV.onClick([this](Origin o) {
        Mark(CheckLSU_ADV, o);
        CheckLSU_ADV_Click();
    });
    ComboLSU_FuelType.onClick([this](Origin o) { ComboLSU_FuelType_Click(o); });
    ComboLSU_ECUprot.onClick([this](Origin o) { ComboLSU_ECUprot_Click(o); });
    ComboLSU_TypeAIN.onClick([this](Origin o) { ComboLSU_TypeAIN_Click(o); });
    OptionLSU_Output.onClick([this](int i, Origin o) { OptionLSU_Output_Click(i, o); });
    OptionLSU_Interpol.onClick([this](int i, Origin o) {
        Mark(OptionLSU_Interpol(i), o);
        OptionLSU_Interpol_Click(i, o);
    });
    CommandLSU_CtoF.onClick([this](int i) { CommandLSU_CtoF_Click(i); });
    TextLSU_Bstart.onClick([this](int i) { Bit_Field_Click(i); });
    TextLSU_Blength.onClick([this](int i) { Bit_Field_Click(i); });

    // Validate (Enter and leaving the field).
    TextLSU_DefaultVal.onValidate([this](int i) { TextLSU_DefaultVal_Validate(i); });
    TextLSU_VoutXY.onValidate([this](int i) { TextLSU_VoutXY_Validate(i); });
    TextLSU_Stoichiometrie.onValidate([this] { TextLSU_Stoichiometrie_Validate(); });
    TextLSU_TsetPoint.onValidate([this] { TextLSU_Temperature_Validate(TextLSU_TsetPoint); });
    TextLSU_TrefPoint.onValidate([this] { TextLSU_Temperature_Validate(TextLSU_TrefPoint); });
    TextLSU49_HCO.onValidate([this](int i) { TextLSU49_HCO_Validate(i); });
    TextLSU_ID.onValidate([this](int i) { TextLSU_ID_Validate(i); });
    // The boxes the controller takes as bytes and words follow the same rule.
    TextLSU_DelayHeat.onValidate([this] { Entry_Validate(TextLSU_DelayHeat, Delay_Field()); });
    TextLSU_TimeoutRPM.onValidate([this] { Entry_Validate(TextLSU_TimeoutRPM, Timeout_Field()); });
    TextLSU_RPMthreshold.onValidate([this] { Entry_Validate(TextLSU_RPMthreshold, RPM_Threshold_Field()); });
    TextLSU_Bstart.onValidate([this](int i) { Entry_Validate(TextLSU_Bstart(i), Bit_Field(false, i)); });
    TextLSU_Blength.onValidate([this](int i) { Entry_Validate(TextLSU_Blength(i), Bit_Field(true, i)); });
    TextLSU_A.onValidate([this](int i) { Entry_Validate(TextLSU_A(i), Scaling_Field('A', i)); });
    TextLSU_C.onValidate([this](int i) { Entry_Validate(TextLSU_C(i), Scaling_Field('C', i)); });
    TextLSU_B.onValidate([this](int i) { Entry_Validate(TextLSU_B(i), Scaling_Field('B', i)); });

    // Dragging the page over the toolbox pulls it back to the toolbox's right edge when the mouse
    // is released.
    onMouseUp([this] { Form_MouseUp(); });
}

// ---- Placement ----

void Form_LSU49::Form_Load() {
    const int toolboxWidth = V.Form_MainToolBox.Width;
    if (Left < toolboxWidth) Left = toolboxWidth;
    Top = 0;
    // The height is taken from the lowest frame plus 800 twips.
    Height = FrameLSU_Level4.Top + FrameLSU_Level4.Height + 800;
    Width = 11000;
    if (!V.MDIForm1.MasterMode) V.ProtCAN_VRX.Top = Height.get();
    if (Height + 1000 > V.MDIForm1.Height) V.MDIForm1.Height = Height + 1000;
    // The mode kept in the settings file may come from anywhere: an unknown one shows "All".
    if (V.Show_Mode > 3) V.Show_Mode = 0;
    ComboLSU_ScaleMode.ListIndex = V.Show_Mode;
}

void Form_LSU49::Form_MouseUp() {
    const int toolboxWidth = V.Form_MainToolBox.Width;
    if (Left < toolboxWidth) Left = toolboxWidth;
}

// ---- Live side ----

void Form_LSU49::Select_Form(uint8_t, bool) {
    // Frames of the device shown before must not be shown as this one's.
    Slots = {};
    // Nor its settings: nothing holds a value of the controller now selected
    // until its areas arrive.
    for (ui::TextBox* box : Setting_Boxes()) box->Text = "";
    // No control counts as filled or edited any more, so Write All names every area until the new
    // controller's values are painted or typed.
    filled_.clear();
    edited_.clear();
    // The previous controller's raw input-type bits must not be written back to this one.
    typeAinBits_.reset();
}

void Form_LSU49::Decripte_Protocole_LSU49() {
    const TrameCAN& f = V.P.RX_Frame;
    // Capture_Frame sorts the frame by its identifier: the module's own messages go to Slots.MSG
    // and learned display identifiers go to Display_Slots.
    const Capture c = Capture_Frame(f.ID, V.P.Adresse_Module, V.Display_MsgID);
    if (c.kind == Capture::Own) {
        Slots.MSG[static_cast<size_t>(c.slot)] = f;
        // Only the controller's own frames reset the watchdog.
        V.Frame_Watchdog = 20;
    } else if (c.kind == Capture::Display) {
        Slots.Display_Slots[static_cast<size_t>(c.slot)] = f;
    }
}

void Form_LSU49::Refresh_Valeurs_Frame_LSU49() {
    // A mode above 3 is decoded as mode 0.
    const int mode = V.Show_Mode <= 3 ? V.Show_Mode : 0;
    const Dashboard d = Decode_Dashboard(Slots, mode, ComboLSU_ScaleMode.ListIndex, Intel(), ComboLSU_TypeAIN.ListIndex);
    ui::TextBox* mainBoxes[] = {&TextLSU_Richesse, &TextLSU_Lambda, &TextLSU_AFR, &TextLSU_O2};
    for (size_t k = 0; k < 4; ++k)
        if (d.MainPainted[k]) mainBoxes[k]->Text = d.Main[k];
    TextLSU_VoutRaw.Text = d.VoutRaw;
    TextLSU_VoutCorr.Text = d.VoutCorr;
    TextLSU_VoutApply.Text = d.VoutApply;
    TextLSU_Vgnd.Text = d.Vgnd;
    TextLSU_Vbat.Text = d.Vbat;
    TextLSU_Vheat.Text = d.Vheat;
    TextLSU_Iheat.Text = d.Iheat;
    TextLSU_Tsonde.Text = d.Tsonde;
    TextLSU_VsAbs.Text = d.VsAbs;
    TextLSU_Vs.Text = d.Vs;
    for (int i = 0; i < 8; ++i) {
        // Bit i of the diagnosis byte drives check i. For example, Diag 0x05 turns checks 0 and 2
        // red and ticked, and the rest green.
        const bool set = (d.Diag >> i) & 1;
        CheckLSU1(i).BackColor = set ? RED : GREEN;
        CheckLSU1(i).Value = set ? ui::vbChecked : ui::vbUnchecked;
    }
    TextLSU_IpRaw.Text = d.IpRaw;
    TextLSU_Ip.Text = d.Ip;
    TextLSU_Correction.Text = d.Correction;
    TextLSU_RPMvalue.Text = d.RPMvalue;
    TextLSU_P3.Text = d.P3;
    TextLSU_ExtInput.Text = d.ExtInput;
    TextLSU_Vheat.ToolTipText = d.HeatDutyTip;
}

void Form_LSU49::ComboLSU_ScaleMode_Click() {
    const int index = ComboLSU_ScaleMode.ListIndex;
    const auto captions = Show_Mode_Captions(index, V.Display_Name);
    ui::Label* labels[] = {&LabelLSU_Richesse, &LabelLSU_Lambda, &LabelLSU_AFR, &LabelLSU_O2};
    ui::TextBox* boxes[] = {&TextLSU_Richesse, &TextLSU_Lambda, &TextLSU_AFR, &TextLSU_O2};
    for (size_t k = 0; k < 4; ++k) {
        labels[k]->Caption = captions[k];
        // With no scale chosen or "All" (index below 1) the tip offers learning; otherwise it
        // shows the identifier learned for slot k + 1.
        boxes[k]->ToolTipText = index < 1 ? std::string(LEARN_TIP) : std::to_string(V.Display_MsgID[k + 1]);
    }
    // No selection (-1) is stored as mode 0.
    V.Show_Mode = static_cast<uint8_t>(index < 0 ? 0 : index);
}

void Form_LSU49::Learn_Display_ID(int slot) {
    int32_t id = 0;
    // The identifier is worked out from ID 2's text and the CAN index; if that fails, nothing is
    // learned.
    if (!Learned_Display_ID(TextLSU_ID(1).Text, ComboLSU_CANindex.ListIndex, id)) return;
    V.Display_MsgID[static_cast<size_t>(slot)] = id;
    // The toolbox's device name is stored with the slot for Show_Mode_Captions.
    V.Display_Name[static_cast<size_t>(slot)] = V.Form_MainToolBox.DeviceName.Text;
    ui::TextBox* boxes[] = {&TextLSU_Richesse, &TextLSU_Lambda, &TextLSU_AFR, &TextLSU_O2};
    boxes[slot - 1]->ToolTipText = std::to_string(id);
}

void Form_LSU49::Fill_CANIndex_List() {
    // The selection survives the rebuild; an index outside 0..15, such as -1, becomes 0.
    int keep = ComboLSU_CANindex.ListIndex;
    if (keep < 0 || keep > 15) keep = 0;
    const bool skynam = ComboLSU_ECUprot.ListIndex == ECU_SKYNAM;
    ComboLSU_CANindex.Clear();
    for (int i = 0; i < 16; ++i)
        ComboLSU_CANindex.AddItem(skynam ? "WinjNetSensor " + std::to_string(i + 1) : "CAN index " + std::to_string(i));
    ComboLSU_CANindex.ListIndex = keep;
}

// ---- Setup controls ----

void Form_LSU49::Set_Text(ui::TextBox& box, const std::string& text, ui::Origin o) {
    // The origin is passed on, so handlers see a preset the user triggered as the user's own
    // change.
    box.Text.set(text, o);
    shown_[&box] = text;  // a preset: what a refused entry puts back
    // Only a user's preset fills the box; a preset from elsewhere leaves it as it was.
    if (o == ui::Origin::User) Filled(box);
}

void Form_LSU49::ComboLSU_TypeSonde_Click(ui::Origin o) {
    Mark(ComboLSU_TypeSonde, o);
    const int index = ComboLSU_TypeSonde.ListIndex;
    if (index < 0) return;
    // Mark has just painted the list in the state colour, so the warning shows only while that
    // colour equals COLOR_EDITED.
    if ((index == 1 || index == 2) && ComboLSU_TypeSonde.BackColor == COLOR_EDITED)
        V.Svc.msg->MsgBox("you are selecting LSU ADV or 5.2 probe. This will apply a specific heat management which can "
                          "damage LSU4.9 probe version",
                          ui::vbExclamation, "Warning");
    // Both temperatures take the probe's preset, with the origin of the choice.
    Set_Text(TextLSU_TsetPoint, Probe_Temperature(index), o);
    Set_Text(TextLSU_TrefPoint, Probe_Temperature(index), o);
}

void Form_LSU49::CheckLSU_ADV_Click() {
    if (CheckLSU_ADV.Value == ui::vbChecked && CheckLSU_ADV.BackColor == COLOR_EDITED)
        V.Svc.msg->MsgBox("you are selecting LSU ADV probe. This will apply a specific heat management which can damage "
                          "LSU4.9 probe version",
                          ui::vbExclamation, "Warning");
}

void Form_LSU49::ComboLSU_FuelType_Click(ui::Origin o) {
    Mark(ComboLSU_FuelType, o);
    const int index = ComboLSU_FuelType.ListIndex;
    // Indexes below FUEL_CUSTOM are presets that fill C, H and O; the custom fuel leaves the
    // counts as they are.
    const bool preset = index >= 0 && index < FUEL_CUSTOM;
    if (preset) {
        const Fuel_Preset& f = FUEL_PRESETS[static_cast<size_t>(index)];
        Set_Text(TextLSU49_HCO(0), f.C, o);
        Set_Text(TextLSU49_HCO(1), f.H, o);
        Set_Text(TextLSU49_HCO(2), f.O, o);
    }
    // The question is asked only while the list is in the edited colour. The answer is kept in
    // Last_Message, and a custom fuel never sets the stoichiometry even when OK is pressed.
    if (ComboLSU_FuelType.BackColor == COLOR_EDITED) {
        const int answer =
            V.Svc.msg->MsgBox("Would like to set also default Stoichiometry value?", ui::vbOKCancel, "Set Stoichiometry value");
        V.P.Last_Message = std::to_string(answer);
        if (answer != ui::vbCancel && preset)
            Set_Text(TextLSU_Stoichiometrie, FUEL_PRESETS[static_cast<size_t>(index)].Stoichiometry, o);
    }
}

void Form_LSU49::ComboLSU_ECUprot_Click(ui::Origin o) {
    Mark(ComboLSU_ECUprot, o);
    Fill_CANIndex_List();
    const int index = ComboLSU_ECUprot.ListIndex;
    // Some protocols tick Intel; nothing here ever unticks it.
    if (Ecu_Ticks_Intel(index)) {
        CheckLSU_Intel.Value.set(ui::vbChecked, o);
        if (o == ui::Origin::User) Filled(CheckLSU_Intel);
    }
    TextLSU_ID(6).Visible = Ecu_Uses_ID_ECU(index);
    LabelLSU_IDecu->Visible = Ecu_Uses_ID_ECU(index);
}

void Form_LSU49::Enable_Pexh_Source(bool on) {
    TextLSU_ID(4).Enabled = on;
    CheckLSU_IntelRPM(1).Enabled = on;
    TextLSU_Bstart(1).Enabled = on;
    TextLSU_Blength(1).Enabled = on;
    TextLSU_A(0).Enabled = on;
    TextLSU_C(0).Enabled = on;
    TextLSU_B(0).Enabled = on;
}

void Form_LSU49::ComboLSU_TypeAIN_Click(ui::Origin o) {
    Mark(ComboLSU_TypeAIN, o);
    if (o == ui::Origin::User) typeAinBits_.reset();  // the user's choice from now on
    const int index = ComboLSU_TypeAIN.ListIndex;
    if (index < 0) return;
    // Input type 0 disables the pressure channel's source controls, and any other type enables
    // them.
    Enable_Pexh_Source(index != 0);
    LabelLSU_Input.Caption = Input_Label(index);
    // Input type 1 presets the scaling to A = 1, C = 1, B = 0 and shows the conversion buttons.
    if (index == 1) {
        Set_Text(TextLSU_A(1), "1", o);
        Set_Text(TextLSU_C(1), "1", o);
        Set_Text(TextLSU_B(1), "0", o);
    }
    CommandLSU_CtoF(0).Visible = index == 1;
    CommandLSU_CtoF(1).Visible = index == 1;
}

void Form_LSU49::OptionLSU_Output_Click(int index, ui::Origin o) {
    Mark(OptionLSU_Output(index), o);
    // A user's choice fills all three options, since the group holds one value.
    if (o == ui::Origin::User)
        for (ui::OptionButton* b : OptionLSU_Output.elements()) Filled(*b);
    const bool asInput = index == 2;
    // The input type and scaling set 1 apply only to "Output as Input". The pressure source is
    // turned off only in that mode with input type 0, as in ComboLSU_TypeAIN_Click.
    ComboLSU_TypeAIN.Enabled = asInput;
    TextLSU_A(1).Enabled = asInput;
    TextLSU_C(1).Enabled = asInput;
    TextLSU_B(1).Enabled = asInput;
    if (!asInput)
        Enable_Pexh_Source(true);
    else if (ComboLSU_TypeAIN.ListIndex == 0)
        Enable_Pexh_Source(false);
}

void Form_LSU49::OptionLSU_Interpol_Click(int, ui::Origin o) {
    // The user's choice only: painting the scale is followed by painting X1 and X2.
    if (o != ui::Origin::User) return;
    // Forcing rechecks X1 and X2 even when untyped, because their rule depends on whether the AFR
    // option is chosen. Blank boxes and boxes still showing what was read pass.
    TextLSU_VoutXY_Validate(0, true);
    TextLSU_VoutXY_Validate(2, true);
}

void Form_LSU49::CommandLSU_CtoF_Click(int index) {
    // at() throws for an index beyond the presets.
    const Scaling_Preset& p = TEMPERATURE_PRESETS.at(static_cast<size_t>(index));
    Set_Text(TextLSU_A(1), p.A, ui::Origin::User);
    Set_Text(TextLSU_C(1), p.C, ui::Origin::User);
    Set_Text(TextLSU_B(1), p.B, ui::Origin::User);
}

void Form_LSU49::Bit_Field_Click(int index) {
    const double start = Leading_Number(TextLSU_Bstart(index).Text);
    const double length = Leading_Number(TextLSU_Blength(index).Text);
    // The start is clamped to 0..63 and the length to 1..16, then truncated. For example, "70"
    // gives 63, "0" gives length 1, and 12.7 gives 12.
    Bits.BitStart = static_cast<uint8_t>(std::clamp(start, 0.0, 63.0));
    Bits.BitLength = static_cast<uint8_t>(length < 1 ? 1 : std::min(length, 16.0));
    Bits.ByteOrder = CheckLSU_IntelRPM(index).Value == ui::vbChecked ? 1 : 0;
    BitsDialog.Show(true);
    Protocol& P = V.P;
    // A box gets the picked value only where its text differs, in the state colour and as a user
    // entry that fills the box.
    const std::string startText = Str(Bits.BitStart), lengthText = Str(Bits.BitLength);
    if (startText != std::string(TextLSU_Bstart(index).Text)) {
        TextLSU_Bstart(index).BackColor = P.Etat_Color(P.AppState);
        Set_Text(TextLSU_Bstart(index), startText, ui::Origin::User);
    }
    if (lengthText != std::string(TextLSU_Blength(index).Text)) {
        TextLSU_Blength(index).BackColor = P.Etat_Color(P.AppState);
        Set_Text(TextLSU_Blength(index), lengthText, ui::Origin::User);
    }
}

// ---- Validate ----

bool Form_LSU49::Entry_Validate(ui::TextBox& box, const Entry_Field& f, int context, bool force) {
    if (!force && !edited_.count(&box)) return true;  // nothing typed since painted or checked
    // The mark is dropped before checking, so a refused entry is not checked again until the user
    // types.
    edited_.erase(&box);
    if (V.P.Img.Sources.Untouched(box, context)) return true;  // what the controller holds
    // A forced check lets a blank box through; Write All names it as an empty area instead.
    if (force && Blank(box.Text)) return true;
    const Entry_Result r = Check_Entry(f.Caption, Entry_Text(f, box.Text), f.Range, f.Clamp);
    if (!Tell_Entry(r, f.Caption, *V.Svc.msg)) {
        // The refused box gets back its last painted or preset text, which is empty if none was
        // recorded.
        box.Text = shown_[&box];
        V.P.Img.Sources.Refused(box);
        return false;
    }
    // An accepted entry is shown in the field's normal form.
    box.Text = Entry_Shown(f, r.Value);
    return true;
}

bool Form_LSU49::TextLSU_DefaultVal_Validate(int index) {
    return Entry_Validate(TextLSU_DefaultVal(index), DefaultVal_Field(index));
}

bool Form_LSU49::TextLSU_VoutXY_Validate(int index, bool force) {
    const bool x = index == 0 || index == 2;
    // X1 and X2 are checked against X_Context(), the context they were painted with, so their
    // source matches only under that same context.
    return Entry_Validate(TextLSU_VoutXY(index), VoutXY_Field(index, OptionLSU_Interpol(2).Value), x ? X_Context() : 0,
                          force);
}

bool Form_LSU49::TextLSU_Stoichiometrie_Validate() {
    return Entry_Validate(TextLSU_Stoichiometrie, Stoichiometry_Field());
}

bool Form_LSU49::TextLSU_Temperature_Validate(ui::TextBox& box) {
    return Entry_Validate(box, Temperature_Field(&box == &TextLSU_TrefPoint));
}

bool Form_LSU49::TextLSU49_HCO_Validate(int index) {
    ui::TextBox& b = TextLSU49_HCO(index);
    if (!edited_.count(&b)) return true;
    edited_.erase(&b);
    if (V.P.Img.Sources.Untouched(b)) return true;
    const Entry_Field f = HCO_Field(index);
    const Entry_Result r = Check_Entry(f.Caption, Entry_Text(f, b.Text), f.Range, f.Clamp);
    if (!Tell_Entry(r, f.Caption, *V.Svc.msg)) {
        b.Text = shown_[&b];
        V.P.Img.Sources.Refused(b);
        return false;
    }
    // The guard reads C and H with the new value in its box.
    const double C = index == 0 ? r.Value : Comma_Number(TextLSU49_HCO(0).Text);
    const double H = index == 1 ? r.Value : Comma_Number(TextLSU49_HCO(1).Text);
    bool overflow = false;
    // HCO_Guard may change the value and flag an overflow; the box shows the guarded value, after
    // a warning if there was an overflow.
    const double v = HCO_Guard(index, r.Value, C, H, overflow);
    if (overflow) V.Svc.msg->MsgBox(HCO_OVERFLOW_TEXT, ui::vbCritical);
    b.Text = HCO_Text(v);
    return true;
}

bool Form_LSU49::TextLSU_ID_Validate(int index) {
    ui::TextBox& b = TextLSU_ID(index);
    if (!edited_.count(&b)) return true;
    edited_.erase(&b);
    if (V.P.Img.Sources.Untouched(b)) return true;
    // An identifier that is not one stays as typed, told; Write All refuses it.
    std::string normalised;
    if (!Check_CAN_ID(b.Text, normalised, *V.Svc.msg)) return false;
    // The identifier is shown in its normalised form.
    if (normalised != std::string(b.Text)) b.Text = normalised;
    return true;
}

// ---- Painting from the image ----

void Form_LSU49::Paint_Text(ui::TextBox& box, const std::string& text, int first, int count, int context) {
    // A blank first makes the next assignment a change even when the same text is painted again.
    box.Text = " ";
    box.Text = text;
    box.BackColor = V.P.Etat_Color(V.P.AppState);
    Filled(box);
    // A painted box is filled and no longer edited, and its source records the cells and context
    // it stands for.
    edited_.erase(&box);
    V.P.Img.Sources.Painted(box, V.P.Img, first, count, context);
}

void Form_LSU49::Paint_Check(ui::CheckBox& box, bool checked, int first, int count) {
    box.BackColor = V.P.Etat_Color(V.P.AppState);
    box.Value = checked ? ui::vbChecked : ui::vbUnchecked;
    Filled(box);
    V.P.Img.Sources.Painted(box, V.P.Img, first, count);
}

void Form_LSU49::Paint_Index(ui::ComboBox& list, int index, int first, int count) {
    list.BackColor = V.P.Etat_Color(V.P.AppState);
    // A list stands for its cells by the entry it shows (its items may be rebuilt).
    if (index >= 0 && index < list.ListCount()) {
        list.ListIndex = index;
        Filled(list);
    }
    // The source is recorded under the index as text, so Index_Untouched matches only while the
    // list shows that same entry; an index outside the list leaves the selection and records it as
    // it is.
    V.P.Img.Sources.Painted(list, std::to_string(list.ListIndex), V.P.Img, first, count);
}

const std::vector<uint8_t>* Form_LSU49::Index_Untouched(const ui::ComboBox& list) const {
    return V.P.Img.Sources.Untouched(list, std::to_string(list.ListIndex));
}

void Form_LSU49::Paint_Option(ui::ControlArray<ui::OptionButton>& options, int index, int first, int count) {
    const uint32_t color = V.P.Etat_Color(V.P.AppState);
    for (ui::OptionButton* o : options.elements()) o->BackColor = color;
    // An index of -1, or one with no option, clears every option and fills none, but the group is
    // still recorded as painted.
    if (index >= 0 && options.exists(index)) {
        options(index).Value = true;
        for (ui::OptionButton* o : options.elements()) Filled(*o);
    } else {
        for (ui::OptionButton* o : options.elements()) o->Value = false;
    }
    for (ui::OptionButton* o : options.elements()) V.P.Img.Sources.Painted(*o, V.P.Img, first, count);
}

bool Form_LSU49::Options_Untouched(const ui::ControlArray<ui::OptionButton>& options) const {
    // The group is untouched only if every option in it is.
    for (ui::OptionButton* o : options.elements())
        if (!V.P.Img.Sources.Untouched(*o)) return false;
    return true;
}

int Form_LSU49::Option_Index(const ui::ControlArray<ui::OptionButton>& options) const {
    for (ui::OptionButton* o : options.elements())
        if (o->Value) return o->Index;
    return -1;
}

void Form_LSU49::Refresh_Value_LSU49(bool ReadFromFile) {
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    // Without a file load or an identified device nothing is painted; the state becomes 2 after a
    // loaded configuration and 3 otherwise, and Auto_WriteAll is not called.
    if (!ReadFromFile && !P.Device_Identified()) {
        P.AppState = V.CfgFileLoaded ? 2 : 3;
        tb.DeviceName.BackColor = P.Etat_Color(P.AppState);
        return;
    }
    auto cell = [&img](int i) -> uint8_t { return img.Image_Param[static_cast<size_t>(i)].Value; };
    // Big-endian: cells 0x12 and 0x34 give 0x1234, that is 4660.
    auto word = [&cell](int i) -> int32_t { return cell(i) << 8 | cell(i + 1); };
    auto id = [&cell](int i) { return CAN_ID_Bytes_To_Text(cell(i), cell(i + 1), cell(i + 2), cell(i + 3)); };
    // Each group call takes the next entry of REFRESH_GROUPS, painted or not, so the calls below
    // must stay in the table's order.
    size_t g = 0;
    // One group: painted when all its cells arrived, then forgotten until they arrive again.
    auto group = [&](auto paint) {
        const Param_Group G = REFRESH_GROUPS[g++];
        if (!img.Params_Received(G.first, G.count)) return;
        paint(G.first);
        if (G.first != 0x16) img.Forget_Params(G.first, G.count);  // the lock cell is Set_Bouton_Lock's
    };

    group([&](int) { tb.Set_Bouton_Lock(); });
    group([&](int a) {
        ui::ComboBox& rate = tb.Baudrate(1);
        // The rate is selected only if its index lies within the list.
        if (Baudrate_Index(cell(a)) < rate.ListCount()) rate.ListIndex = Baudrate_Index(cell(a));
        rate.BackColor = P.Etat_Color(P.AppState);
        // Bit 1 is the automatic bit rate (shown in factory mode), which firmware
        // 3.x below 3.11 does not have.
        const bool oldFirmware = cell(8) == 3 && cell(9) < 11;
        const bool automatic = tb.Auto_Bit_Rate_Shown() && (cell(a) & 0x02) && !oldFirmware;
        tb.CheckQIX_AutoBaudRate.Value.setNoEvent(automatic ? ui::vbChecked : ui::vbUnchecked);
        tb.CheckQIX_AutoBaudRate.BackColor = P.Etat_Color(P.AppState);
        tb.CAN_Settings_Painted(a);
    });
    group([&](int a) {
        // The name is converted from the device's code page once; an erased byte shows "??".
        bool erased = false;
        for (int i = a; i < a + 8; ++i) erased = erased || cell(i) == 0xFF;
        tb.DeviceName.Text = " ";
        const std::string name = Get_Param_Text(img, a, 8);
        tb.DeviceName.Text = erased ? std::string("??") : name;
    });
    // The identifiers are painted in the table's order 0, 1, 2, 5, 6, 3, 4; k is captured by value
    // for each group.
    for (int k : {0, 1, 2, 5, 6, 3, 4}) group([&, k](int a) { Paint_Text(TextLSU_ID(k), id(a), a, 4); });
    group([&](int a) { Paint_Option(OptionLSU_Legacy, cell(a) & 1, a, 1); });
    // A value of 3 in the two low bits names no option. For example, a cell of 0x07 clears the
    // options, while 0x06 selects AFR.
    group([&](int a) { Paint_Option(OptionLSU_Interpol, (cell(a) & 3) == 3 ? -1 : cell(a) & 3, a, 1); });
    auto xText = [&](int a) {
        // Under AFR a word is shown in hundredths, otherwise in thousandths. For example, 1470
        // shows as "14.70" or as "1.470".
        return OptionLSU_Interpol(2).Value ? Format_Pattern(word(a) / 100.0, "#0.00") : Format_Pattern(word(a) / 1000.0, "#0.000");
    };
    group([&](int a) { Paint_Text(TextLSU_VoutXY(0), xText(a), a, 2, X_Context()); });
    group([&](int a) { Paint_Text(TextLSU_VoutXY(2), xText(a), a, 2, X_Context()); });
    group([&](int a) { Paint_Text(TextLSU_VoutXY(1), Num_Text(word(a)), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_VoutXY(3), Num_Text(word(a)), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_DefaultVal(1), Num_Text(word(a)), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_DefaultVal(3), Num_Text(word(a)), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_DefaultVal(0), Format_Pattern(word(a) / 1000.0, "#0.000"), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_DefaultVal(2), Format_Pattern(word(a) / 1000.0, "#0.000"), a, 2); });
    group([&](int a) { Paint_Index(ComboLSU_Filter, Filter_Index(cell(a)), a, 1); });
    {
        const Param_Group G = REFRESH_GROUPS[g++];
        if (img.Params_Received(G.first, G.count)) {
            Paint_Index(ComboLSU_ECUprot, Ecu_Index(cell(G.first)), G.first, 1);
            ui::ComboBox& rate = tb.Baudrate(1);
            if (ComboLSU_ECUprot.ListIndex == ECU_SKYNAM) {
                if (rate.ListCount() > 0) rate.ListIndex = 0;
                rate.Enabled = false;
            } else {
                rate.Enabled = true;
            }
            img.Forget_Params(G.first, G.count);
            Fill_CANIndex_List();
        }
    }
    group([&](int a) { Paint_Index(ComboLSU_CANindex, CANindex_Index(cell(a)), a, 1); });
    group([&](int a) {
        const uint8_t v = cell(a);
        Paint_Index(ComboLSU_4Word, lambda::Word4_Index(v), a, 1);
        // Bits 0..2 give the 4th word, bit 4 Intel and bits 5..7 the three messages. For example,
        // 0xB0 ticks Intel, MSG1 and the display message.
        for (int k = 0; k < 3; ++k) Paint_Check(CheckLSU_Msg(k), (v >> (5 + k)) & 1, a, 1);
        Paint_Check(CheckLSU_Intel, (v >> 4) & 1, a, 1);
    });
    // A channel's record: its Intel box stands for the whole record as read
    // (the bytes no control shows are given back from it).
    auto channel = [&](int i, int a, int count) {
        Paint_Text(TextLSU_Bstart(i), Str(cell(a + 1)), a + 1, 1);
        Paint_Text(TextLSU_Blength(i), Str(cell(a + 2)), a + 2, 1);
        // The Intel check records count cells from the channel's first cell, so Kept can give back
        // the cells no control shows.
        Paint_Check(CheckLSU_IntelRPM(i), (cell(a) >> 4) & 1, a, count);
    };
    // The RPM record spans 9 cells. The pressure record's Intel check records only its first cell,
    // since A, C and B cover the cells from a + 3.
    group([&](int a) { channel(0, a, 9); });
    group([&](int a) {
        channel(1, a, 1);
        Paint_Text(TextLSU_A(0), Word_To_Int16_Text(word(a + 3)), a + 3, 2);
        Paint_Text(TextLSU_C(0), Word_To_Int16_Text(word(a + 5)), a + 5, 2);
        Paint_Text(TextLSU_B(0), Word_To_Int16_Text(word(a + 7)), a + 7, 2);
    });
    group([&](int a) { Paint_Text(TextLSU_Stoichiometrie, Format_Pattern(word(a) / 100.0, "#0.00"), a, 2); });
    group([&](int a) {
        // The counts are stored in tenths: a cell of 19 shows 1.9.
        for (int k = 0; k < 3; ++k) Paint_Text(TextLSU49_HCO(k), Num_Text(cell(a + k) / 10.0), a + k, 1);
        // The list is set to custom and then to the fuel Fuel_Index finds for the three counts;
        // both paints stand for the same three cells.
        Paint_Index(ComboLSU_FuelType, FUEL_CUSTOM, a, 3);
        Paint_Index(ComboLSU_FuelType, Fuel_Index(cell(a), cell(a + 1), cell(a + 2)), a, 3);
        // The fuel's presets may have rewritten the counts ("1,9" for 1.9): they stand for the same cells.
        for (int k = 0; k < 3; ++k) img.Sources.Painted(TextLSU49_HCO(k), img, a + k, 1);
    });
    group([&](int a) {
        Paint_Check(CheckLSU_ENstratHeat, cell(a) & 1, a, 1);
        Paint_Check(CheckLSU_WarmInit, (cell(a) >> 1) & 1, a, 1);
        Paint_Check(CheckLSU_SlowWarmup, (cell(a) >> 2) & 1, a, 1);
    });
    group([&](int a) { Paint_Text(TextLSU_RPMthreshold, Str(word(a)), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_DelayHeat, Str(cell(a)), a, 1); });
    group([&](int a) { Paint_Text(TextLSU_TimeoutRPM, Str(cell(a)), a, 1); });
    group([&](int a) { Paint_Index(ComboLSU_TypeSonde, Probe_Index(cell(a)), a, 1); });
    // IpDEC is ticked when its cell is 0, and Anti Aliasing likewise.
    group([&](int a) { Paint_Check(CheckLSU_IpDEC, cell(a) == 0, a, 1); });
    group([&](int a) { Paint_Check(CheckLSU_Aliasing, cell(a) == 0, a, 1); });
    group([&](int a) {
        Paint_Option(OptionLSU_Output, lambda::Output_Option(cell(a)), a, 1);
        const int typeAin = lambda::Type_AIN_Index(cell(a));
        Paint_Index(ComboLSU_TypeAIN, typeAin, a, 1);
        // A code outside the list leaves the list as it is; Write All then gives the
        // controller back its own bits rather than refusing a list the user may not reach.
        if (typeAin < 0)
            typeAinBits_ = static_cast<uint8_t>(cell(a) & 0x3F);
        else
            typeAinBits_.reset();
    });
    group([&](int a) {
        Paint_Text(TextLSU_A(1), Word_To_Int16_Text(word(a)), a, 2);
        Paint_Text(TextLSU_C(1), Word_To_Int16_Text(word(a + 2)), a + 2, 2);
        Paint_Text(TextLSU_B(1), Word_To_Int16_Text(word(a + 4)), a + 4, 2);
    });
    group([&](int a) { Paint_Text(TextLSU_TsetPoint, Word_To_Int16_Text(word(a)), a, 2); });
    group([&](int a) { Paint_Text(TextLSU_TrefPoint, Word_To_Int16_Text(word(a)), a, 2); });

    // The state goes back to 0 after every painting pass.
    P.AppState = 0;
    P.Auto_WriteAll();
}

// ---- Transfers ----

void Form_LSU49::ReadAll_LSU49() {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid");
        return;
    }
    P.AppState = 1;
    P.ReadAll_Requested = true;
    // Every area in READ_AREAS is requested; Refresh_Value_LSU49 paints each group as its cells
    // arrive.
    for (const Read_Area& a : READ_AREAS) P.Send_Read(a.address, a.count);
    V.ReadAll_Marker = 25;
    V.CfgFileLoaded = false;
}

std::vector<std::string> Form_LSU49::Blank_Areas() {
    // A text box holds a value once filled and not blank; a list once filled with an entry
    // selected.
    auto text = [this](const ui::TextBox& b) { return Is_Filled(b) && !Blank(b.Text); };
    auto list = [this](const ui::ComboBox& c) { return Is_Filled(c) && c.ListIndex >= 0; };
    // An option group holds a value once one is chosen, or once painted with
    // none (its bits are then given back as read).
    auto options = [this](const ui::ControlArray<ui::OptionButton>& a) {
        const int i = Option_Index(a);
        return i >= 0 ? Is_Filled(a(i)) : Options_Untouched(a);
    };
    struct Need {
        bool ok;
        const char* name;
    };
    const int ecu = ComboLSU_ECUprot.ListIndex;
    const bool custom = ComboLSU_FuelType.ListIndex == FUEL_CUSTOM;
    // Some needs depend on other choices: "ID ECU" only for protocols that use it, C, H and O only
    // for a custom fuel, and the input type is also met by kept raw bits.
    const Need needs[] = {
        {text(TextLSU_VoutXY(0)), "X1"},
        {text(TextLSU_VoutXY(1)), "Y1 (mV)"},
        {text(TextLSU_VoutXY(2)), "X2"},
        {text(TextLSU_VoutXY(3)), "Y2 (mV)"},
        {options(OptionLSU_Interpol), "Input Scale"},
        {text(TextLSU_DefaultVal(0)), "Richness (invalid)"},
        {text(TextLSU_DefaultVal(1)), "Vout mV (invalid)"},
        {text(TextLSU_DefaultVal(2)), "Richness (failure)"},
        {text(TextLSU_DefaultVal(3)), "Vout mV (failure)"},
        {list(ComboLSU_Filter), "Filter"},
        {options(OptionLSU_Legacy), "Legacy Mode / Linear Mode"},
        {text(TextLSU_ID(0)), "ID 1"},
        {text(TextLSU_ID(1)), "ID 2"},
        {text(TextLSU_ID(2)), "ID display"},
        {list(ComboLSU_4Word), "4th word of ID 1"},
        {Is_Filled(CheckLSU_Intel), "Intel"},
        {Is_Filled(CheckLSU_Msg(0)) && Is_Filled(CheckLSU_Msg(1)) && Is_Filled(CheckLSU_Msg(2)), "ID MSG1 / ID MSG2 / ID display"},
        {list(ComboLSU_ECUprot), "ECU protocol"},
        {!Ecu_Uses_ID_ECU(ecu) || text(TextLSU_ID(6)), "ID ECU"},
        {list(ComboLSU_CANindex), "CAN index"},
        {list(ComboLSU_FuelType), "Fuel type"},
        {!custom || (text(TextLSU49_HCO(0)) && text(TextLSU49_HCO(1)) && text(TextLSU49_HCO(2))), "C, H, O"},
        {text(TextLSU_Stoichiometrie), "Stoichiometry"},
        {text(TextLSU_ID(3)), "ID RPM"},
        {text(TextLSU_ID(4)), "ID Pexh"},
        {text(TextLSU_ID(5)), "ID 3"},
        {Is_Filled(CheckLSU_IntelRPM(0)) && text(TextLSU_Bstart(0)) && text(TextLSU_Blength(0)), "RPM channel"},
        {text(TextLSU_RPMthreshold), "RPM Threshold"},
        {text(TextLSU_TimeoutRPM), "Timeout (s)"},
        {Is_Filled(CheckLSU_ENstratHeat) && Is_Filled(CheckLSU_WarmInit) && Is_Filled(CheckLSU_SlowWarmup), "Heater strategy"},
        {text(TextLSU_DelayHeat), "Delay (s)"},
        {Is_Filled(CheckLSU_IpDEC), "Ip D.E.C."},
        {list(ComboLSU_TypeSonde), "ProbeType"},
        {Is_Filled(CheckLSU_Aliasing), "Anti Aliasing"},
        {Is_Filled(CheckLSU_IntelRPM(1)) && text(TextLSU_Bstart(1)) && text(TextLSU_Blength(1)), "Pexh channel"},
        {text(TextLSU_A(0)) && text(TextLSU_C(0)) && text(TextLSU_B(0)), "Pexh A, C, B"},
        {options(OptionLSU_Output), "Output use"},
        {list(ComboLSU_TypeAIN) || typeAinBits_.has_value(), "Type AIN"},
        {text(TextLSU_A(1)) && text(TextLSU_C(1)) && text(TextLSU_B(1)), "Input A, C, B"},
        {text(TextLSU_TsetPoint), Temperature_Field(false).Caption},
        {text(TextLSU_TrefPoint), Temperature_Field(true).Caption},
    };
    std::vector<std::string> blank;
    for (const Need& n : needs)
        if (!n.ok) blank.push_back(n.name);
    return blank;
}

std::vector<Form_LSU49::Numeric_Box> Form_LSU49::Numeric_Boxes() {
    // Whether AFR is chosen decides the rule for X1 and X2.
    const bool afr = OptionLSU_Interpol(2).Value;
    std::vector<Numeric_Box> boxes;
    for (int i = 0; i < 4; ++i) {
        const bool x = i == 0 || i == 2;
        boxes.push_back({&TextLSU_VoutXY(i), VoutXY_Field(i, afr), x ? X_Context() : 0});
        boxes.push_back({&TextLSU_DefaultVal(i), DefaultVal_Field(i), 0});
    }
    boxes.push_back({&TextLSU_Stoichiometrie, Stoichiometry_Field(), 0});
    // The fuel's counts are written only for a custom fuel.
    if (ComboLSU_FuelType.ListIndex == FUEL_CUSTOM)
        for (int i = 0; i < 3; ++i) boxes.push_back({&TextLSU49_HCO(i), HCO_Field(i), 0});
    boxes.push_back({&TextLSU_RPMthreshold, RPM_Threshold_Field(), 0});
    boxes.push_back({&TextLSU_TimeoutRPM, Timeout_Field(), 0});
    boxes.push_back({&TextLSU_DelayHeat, Delay_Field(), 0});
    for (int i = 0; i < 2; ++i) {
        boxes.push_back({&TextLSU_Bstart(i), Bit_Field(false, i), 0});
        boxes.push_back({&TextLSU_Blength(i), Bit_Field(true, i), 0});
        boxes.push_back({&TextLSU_A(i), Scaling_Field('A', i), 0});
        boxes.push_back({&TextLSU_C(i), Scaling_Field('C', i), 0});
        boxes.push_back({&TextLSU_B(i), Scaling_Field('B', i), 0});
    }
    boxes.push_back({&TextLSU_TsetPoint, Temperature_Field(false), 0});
    boxes.push_back({&TextLSU_TrefPoint, Temperature_Field(true), 0});
    return boxes;
}

std::vector<ui::TextBox*> Form_LSU49::Setting_Boxes() {
    std::vector<ui::TextBox*> boxes;
    for (int i = 0; i < 4; ++i) {
        boxes.push_back(&TextLSU_VoutXY(i));
        boxes.push_back(&TextLSU_DefaultVal(i));
    }
    for (int i = 0; i < 7; ++i) boxes.push_back(&TextLSU_ID(i));
    for (int i = 0; i < 3; ++i) boxes.push_back(&TextLSU49_HCO(i));
    for (int i = 0; i < 2; ++i)
        for (auto* a : {&TextLSU_Bstart, &TextLSU_Blength, &TextLSU_A, &TextLSU_C, &TextLSU_B}) boxes.push_back(&(*a)(i));
    for (ui::TextBox* b : {&TextLSU_Stoichiometrie, &TextLSU_RPMthreshold, &TextLSU_TimeoutRPM, &TextLSU_DelayHeat,
                           &TextLSU_TsetPoint, &TextLSU_TrefPoint})
        boxes.push_back(b);
    return boxes;
}

namespace {
// Keeps the first message a check would show, to name it in Write All's one message.
class Kept_Message : public ui::MessageBoxService {
public:
    // Keeps only the first message and answers OK without showing anything.
    int MsgBox(const std::string& text, int, const std::string&) override {
        if (text_.empty()) text_ = text;
        return ui::vbOK;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};
}  // namespace

void Form_LSU49::Check_Edited(Write_Refusals& refusals) {
    const Field_Sources& src = V.P.Img.Sources;
    for (const Numeric_Box& n : Numeric_Boxes()) {
        ui::TextBox& box = *n.Box;
        if (Blank(box.Text) || src.Untouched(box, n.Context)) continue;  // blank: named as an area
        // The clamp argument is false here, where Entry_Validate passes the field's own Clamp
        // flag.
        const Entry_Result r = Check_Entry(n.Field.Caption, Entry_Text(n.Field, box.Text), n.Field.Range, false);
        if (!r.Ok()) {
            refusals.Add(n.Field.Caption, Entry_Refusal(n.Field, box.Text));
            continue;
        }
        // An accepted edit is shown normalised and is no longer marked as edited, so its Validate
        // has nothing left to check.
        box.Text = Entry_Shown(n.Field, r.Value);
        edited_.erase(&box);
    }
    if (ComboLSU_FuelType.ListIndex == FUEL_CUSTOM &&
        (!src.Untouched(TextLSU49_HCO(0)) || !src.Untouched(TextLSU49_HCO(1)))) {
        const double C = Comma_Number(TextLSU49_HCO(0).Text), H = Comma_Number(TextLSU49_HCO(1).Text);
        if (40 * C + 10 * H > 255) refusals.Add("C, H", HCO_OVERFLOW_TEXT);
    }
    static const char* const ID_NAMES[] = {"ID 1", "ID 2", "ID display", "ID RPM", "ID Pexh", "ID 3", "ID ECU"};
    for (int i = 0; i < 7; ++i) {
        // "ID ECU" is checked only for a protocol that uses it.
        if (i == 6 && !Ecu_Uses_ID_ECU(ComboLSU_ECUprot.ListIndex)) continue;
        ui::TextBox& box = TextLSU_ID(i);
        if (Blank(box.Text) || src.Untouched(box)) continue;
        Kept_Message said;
        std::string normalised;
        // Check_CAN_ID's message is captured rather than shown, and becomes the refusal's reason.
        if (!Check_CAN_ID(box.Text, normalised, said)) {
            refusals.Add(ID_NAMES[i], said.Text());
            continue;
        }
        if (normalised != std::string(box.Text)) box.Text = normalised;
    }
}

lambda::Kept_Bits Form_LSU49::Kept() const {
    const Field_Sources& src = V.P.Img.Sources;
    Kept_Bits kept;
    using Mask = std::vector<uint8_t>;
    // A control not edited since painted: its bits as read.
    auto keep = [&](const ui::Control& c, int cell, const Mask& mask = {0xFF}, int context = 0) {
        if (const std::vector<uint8_t>* b = src.Untouched(c, context)) Keep(kept, cell, *b, mask);
    };
    auto keep_list = [&](const ui::ComboBox& c, int cell, const Mask& mask = {0xFF}) {
        if (const std::vector<uint8_t>* b = Index_Untouched(c)) Keep(kept, cell, *b, mask);
    };
    auto keep_options = [&](const ui::ControlArray<ui::OptionButton>& a, int cell, const Mask& mask) {
        // The group stands for its cell through element 0, and only when no option in it was
        // changed.
        if (Options_Untouched(a)) keep(a(0), cell, mask);
    };
    // Bits no control shows: as read, edited or not.
    auto always = [&](const ui::Control& c, int cell, const Mask& mask) {
        // Found regardless of edits: these bits are written as read even after the control
        // changed.
        if (const Field_Sources::Source* s = src.Find(c)) Keep(kept, cell, s->Bytes, mask);
    };

    keep(TextLSU_VoutXY(0), 0x58, {0xFF}, X_Context());
    keep(TextLSU_VoutXY(2), 0x5A, {0xFF}, X_Context());
    keep(TextLSU_VoutXY(1), 0x5C);
    keep(TextLSU_VoutXY(3), 0x5E);
    keep(TextLSU_DefaultVal(0), 0x44);
    keep(TextLSU_DefaultVal(2), 0x46);
    keep(TextLSU_DefaultVal(1), 0x40);
    keep(TextLSU_DefaultVal(3), 0x42);
    keep_list(ComboLSU_Filter, 0x3C);
    keep_options(OptionLSU_Legacy, 0x3D, {0x01});
    // Bit 0 comes from the options when they are untouched, and the other seven bits are always as
    // read, so 0x01 and 0xFE together cover the byte.
    always(OptionLSU_Legacy(0), 0x3D, {0xFE});
    keep_options(OptionLSU_Interpol, 0x4E, {0x03});
    always(OptionLSU_Interpol(0), 0x4E, {0xFC});
    keep(TextLSU_ID(0), 0x20);
    keep(TextLSU_ID(1), 0x24);
    keep(TextLSU_ID(2), 0x28);
    keep(TextLSU_ID(3), 0x100);
    keep(TextLSU_ID(4), 0x110);
    keep(TextLSU_ID(5), 0x60);
    // The ECU identifier: as read while the protocol is the one read, or one
    // that writes "ID ECU".
    if (Index_Untouched(ComboLSU_ECUprot) || Ecu_Uses_ID_ECU(ComboLSU_ECUprot.ListIndex)) keep(TextLSU_ID(6), 0x30);
    keep_list(ComboLSU_4Word, 0x3A, {0x07});
    keep(CheckLSU_Intel, 0x3A, {0x10});
    // Message k uses bit 0x20 << k, that is 0x20, 0x40 and 0x80.
    for (int k = 0; k < 3; ++k) keep(CheckLSU_Msg(k), 0x3A, {static_cast<uint8_t>(0x20 << k)});
    // Together these cover cell 0x3A: 0x07 for the list, 0x10 for Intel, 0xE0 for the messages and
    // 0x08 as read.
    always(CheckLSU_Intel, 0x3A, {0x08});
    keep_list(ComboLSU_ECUprot, 0x3B);
    keep_list(ComboLSU_CANindex, 0x2F);
    const int fuel = ComboLSU_FuelType.ListIndex;
    // A custom fuel gives back its three counts one by one; a preset gives back the cells the list
    // recorded.
    if (fuel == FUEL_CUSTOM) {
        for (int k = 0; k < 3; ++k) keep(TextLSU49_HCO(k), 0x48 + k);
    } else {
        keep_list(ComboLSU_FuelType, 0x48);
    }
    keep(TextLSU_Stoichiometrie, 0x3E);
    keep(CheckLSU_IntelRPM(0), 0x200, {0x10, 0x00});
    // One mask per cell from 0x200; cells 0x201 and 0x202 are left to the start and length boxes.
    always(CheckLSU_IntelRPM(0), 0x200, {0xEF, 0x00, 0x00, 0xFF});
    keep(TextLSU_Bstart(0), 0x201);
    keep(TextLSU_Blength(0), 0x202);
    keep(TextLSU_RPMthreshold, 0x88);
    keep(TextLSU_TimeoutRPM, 0x8A);
    keep(CheckLSU_ENstratHeat, 0x8B, {0x01});
    keep(CheckLSU_WarmInit, 0x8B, {0x02});
    keep(CheckLSU_SlowWarmup, 0x8B, {0x04});
    always(CheckLSU_ENstratHeat, 0x8B, {0xF8});
    keep(TextLSU_DelayHeat, 0x8C);
    keep(CheckLSU_IpDEC, 0x4C);
    keep_list(ComboLSU_TypeSonde, 0x4D);
    keep(CheckLSU_Aliasing, 0x4F);
    keep(CheckLSU_IntelRPM(1), 0x210, {0x10});
    always(CheckLSU_IntelRPM(1), 0x210, {0xE0});
    // The message the pressure channel reads follows the two identifiers.
    if (src.Untouched(TextLSU_ID(3)) && src.Untouched(TextLSU_ID(4))) always(CheckLSU_IntelRPM(1), 0x210, {0x0F});
    keep(TextLSU_Bstart(1), 0x211);
    keep(TextLSU_Blength(1), 0x212);
    keep(TextLSU_A(0), 0x213);
    keep(TextLSU_C(0), 0x215);
    keep(TextLSU_B(0), 0x217);
    // Cell 0x8D is shared: 0xC0 for the output options and 0x3F for the input type.
    keep_options(OptionLSU_Output, 0x8D, {0xC0});
    keep_list(ComboLSU_TypeAIN, 0x8D, {0x3F});
    keep(TextLSU_A(1), 0x90);
    keep(TextLSU_C(1), 0x92);
    keep(TextLSU_B(1), 0x94);
    keep(TextLSU_TsetPoint, 0x98);
    keep(TextLSU_TrefPoint, 0x9A);
    return kept;
}

lambda::Settings Form_LSU49::Current_Settings() const {
    lambda::Settings s;
    for (int i = 0; i < 4; ++i) {
        s.VoutXY[static_cast<size_t>(i)] = TextLSU_VoutXY(i).Text;
        s.DefaultVal[static_cast<size_t>(i)] = TextLSU_DefaultVal(i).Text;
    }
    s.Interpol = Option_Index(OptionLSU_Interpol);
    s.Filter = ComboLSU_Filter.ListIndex;
    s.Legacy = Option_Index(OptionLSU_Legacy);
    for (int i = 0; i < 7; ++i) s.ID[static_cast<size_t>(i)] = TextLSU_ID(i).Text;
    s.Word4 = ComboLSU_4Word.ListIndex;
    s.Intel = CheckLSU_Intel.Value == ui::vbChecked;
    for (int i = 0; i < 3; ++i) {
        s.Msg[static_cast<size_t>(i)] = CheckLSU_Msg(i).Value == ui::vbChecked;
        s.HCO[static_cast<size_t>(i)] = TextLSU49_HCO(i).Text;
    }
    s.ECUprot = ComboLSU_ECUprot.ListIndex;
    s.CANindex = ComboLSU_CANindex.ListIndex;
    s.FuelType = ComboLSU_FuelType.ListIndex;
    s.Stoichiometrie = TextLSU_Stoichiometrie.Text;
    for (int i = 0; i < 2; ++i) {
        const size_t k = static_cast<size_t>(i);
        s.IntelRPM[k] = CheckLSU_IntelRPM(i).Value == ui::vbChecked;
        s.Bstart[k] = TextLSU_Bstart(i).Text;
        s.Blength[k] = TextLSU_Blength(i).Text;
        s.A[k] = TextLSU_A(i).Text;
        s.C[k] = TextLSU_C(i).Text;
        s.B[k] = TextLSU_B(i).Text;
    }
    s.RPMthreshold = TextLSU_RPMthreshold.Text;
    s.TimeoutRPM = TextLSU_TimeoutRPM.Text;
    s.DelayHeat = TextLSU_DelayHeat.Text;
    s.ENstratHeat = CheckLSU_ENstratHeat.Value == ui::vbChecked;
    s.WarmInit = CheckLSU_WarmInit.Value == ui::vbChecked;
    s.SlowWarmup = CheckLSU_SlowWarmup.Value == ui::vbChecked;
    s.IpDEC = CheckLSU_IpDEC.Value == ui::vbChecked;
    s.TypeSonde = ComboLSU_TypeSonde.ListIndex;
    s.Aliasing = CheckLSU_Aliasing.Value == ui::vbChecked;
    s.Output = Option_Index(OptionLSU_Output);
    // Kept raw bits stand in for the list: the type is written as -1 together with those bits.
    s.TypeAIN = typeAinBits_ ? -1 : ComboLSU_TypeAIN.ListIndex;
    s.TypeAINBits = typeAinBits_.value_or(0);
    s.TsetPoint = TextLSU_TsetPoint.Text;
    s.TrefPoint = TextLSU_TrefPoint.Text;
    return s;
}

void Form_LSU49::WriteAll_LSU49(bool SaveFile) {
    Protocol& P = V.P;
    ui::MessageBoxService& msg = *V.Svc.msg;
    if (!SaveFile && !P.Device_Identified()) {
        msg.MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid");
        P.Write_Refused = true;
        return;
    }
    // Nothing is written that was neither read, loaded nor typed; an edited
    // field only through its rule. Whatever cannot be taken is named in one
    // message, and nothing at all is written (nor saved).
    Write_Refusals refusals;
    for (const std::string& area : Blank_Areas())
        refusals.Add(area, "holds no value read from the device, loaded from a file or typed");
    // Blank areas are named first, then the edited entries are checked and normalised.
    Check_Edited(refusals);
    std::optional<std::vector<Write_Step>> plan;
    if (!refusals.Any()) {
        std::vector<std::pair<std::string, std::string>> refused;
        // The plan is built only when nothing was refused so far, and its own refusals join the
        // same message.
        plan = Write_Plan(Current_Settings(), refused);
        for (const auto& [field, why] : refused) refusals.Add(field, why);
    }
    // A plan that was not built also stops the write, whether or not a message was shown.
    if (refusals.Refuse(msg) || !plan) {
        P.Write_Refused = true;
        return;
    }
    // Bits read and not edited replace those of the plan.
    Apply_Kept(*plan, Kept());
    // The bit rate is the toolbox's: written here only when the user chose "Skynam".
    if (Index_Untouched(ComboLSU_ECUprot))
        plan->erase(std::remove_if(plan->begin(), plan->end(), [](const Write_Step& w) { return w.address == 0xF00038; }),
                    plan->end());
    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    timer1.Enabled = false;
    for (const Write_Step& step : *plan) {
        // WriteBuffer is indexed from 1 and refilled for each step.
        for (size_t i = 0; i < step.bytes.size(); ++i) P.WriteBuffer(static_cast<int>(i) + 1) = step.bytes[i];
        P.Send_Write(step.address, static_cast<int>(step.bytes.size()), P.WriteBuffer, SaveFile);
    }
    timer1.Enabled = true;
    // After a write to the unit, the page reads everything back to show what the controller now
    // holds.
    if (P.Device_Identified() && !SaveFile) ReadAll_LSU49();
}

void Register_Lambda_Page(Shell& v) {
    // The factory captures the shell by reference, so the shell must outlive every page it
    // creates.
    v.Pages.Register(PAGE_LSU49, [&v] { return std::make_unique<Form_LSU49>(v); });
}

}  // namespace vrx
