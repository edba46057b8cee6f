/*
 * Lays out and runs the power box page. Build creates every control and control-array element, one
 * frame per output plus the setup, analog, regulator and keypad frames. Form_Load then sizes the
 * page, loads the channel editor hidden, applies the current divisors and the layout for the
 * device kind, and fills the message lists. Layout_By_Kind and the divisor table are applied again
 * when the device or its kind changes. The Set_Text, Set_Value and Set_List_Index family takes an
 * old text file's values. Each value it accepts is marked as held and, for text boxes, settled, so
 * that Write All and a refused entry both see it.
 */
#include "pages/powerbox/Form_KRM.h"

#include <algorithm>

#include "channels/ShellChannelsHost.h"

namespace vrx {

namespace {
// Vertical grid in twips: Row(r) = 240 + 300·r, so Row(3) = 1140 and Row(16) = 5040, which is just
// below the last output row.
constexpr int ROW = 300;
constexpr int ROW0 = 240;
// Output frame i starts at 1100 + 2100·i, which puts output 6 (i = 5) at 11600. The row labels
// take the 1100-wide strip on the left.
constexpr int FRAME_LEFT = 1100;
constexpr int FRAME_STEP = 2100;
int Row(int r) { return ROW0 + r * ROW; }
}  // namespace

// Build must run first because Form_Load indexes the array elements it creates, such as
// Combo_Drive(i) in Update_Drive_Lists.
Form_KRM::Form_KRM(Shell& v) : ui::Form(v.Forms, "Form_KRM"), V(v), P(v.P) {
    Caption = "KRM Dash";
    Build();
    Wire_Editors();
    Form_Load();
    onUnload([this](bool&) { Form_Unload(); });
}

void Form_KRM::Build() {
    // The captions are indexed by row. The empty rows get their text elsewhere: Label8 for row 1,
    // LabelStrategies for row 12, the checkbox captions for rows 9–11 and Label_ForceONOFF for row
    // 14.
    static const char* rows[] = {"Name", "", "I2t level", "Iovl (A)", "I2t (A2s)", "Inhib. (ms)", "Vmin (V)",
                                 "Vmax (V)", "PWM0", "", "", "", "", "Force", "", "Test PWM"};
    for (int r = 0; r < 16; ++r) {
        ui::Label& l = LabelRow.add(r);
        l.Caption = rows[r];
        l.Move(60, Row(r) + 30, 1000, 285);
    }
    Label8.Caption = "I (A)";
    Label8.Move(60, Row(1) + 30, 1000, 285);
    LabelStrategies.Caption = "Strategies";
    LabelStrategies.Move(60, Row(12) + 30, 1000, 285);

    for (int i = 0; i < krm::OUTPUTS; ++i) {
        ui::Frame& f = Fr_Ouput.add(i);
        f.Caption = "Ouput " + std::to_string(i + 1);
        // The frame's height is Row(16) + 100 = 5140, which covers the 16 rows.
        f.Move(FRAME_LEFT + FRAME_STEP * i, 0, 2050, Row(16) + 100);
        OutName.add(i, &f).Move(60, Row(0), 1900, 300);
        OutName(i).ToolTipText = "Ouput Name with 7 char max";
        ui::TextBox& iout = Iout_A.add(i, &f);
        iout.Move(60, Row(1), 800, 300);
        iout.Locked = true;
        iout.BackColor = 0xFFFFFF;
        ProgressBar_Iout.add(i, &f).Move(900, Row(1), 1060, 300);
        // This bar maximum is only a start value. Set_DiviseurCourant_Table replaces it for kinds
        // whose scale changes the bars.
        ProgressBar_Iout(i).Max = 10;
        ProgressBar_I2T.add(i, &f).Move(60, Row(2) + 60, 1900, 200);
        ProgressBar_I2T(i).Max = 250;
        // Each entry adds output i's element to one text-box array at a fixed row. This keeps
        // every array's index equal to the output number.
        struct Box { ui::ControlArray<ui::TextBox>* a; int row; const char* tip; };
        const Box boxes[] = {
            {&Iovl, 3, "Over current threshold (0.1A resolution)"},
            {&I2t, 4, "Trip sensibility threshold (in A square second)."},
            {&TextPWB_Inhibition, 5,
             i == 0 ? "Inhibition time in ms applied after output is switched off. Use for make safer output with inductive load."
                    : "Inhibition time in ms after output is siwteched off. Use for make safer output with inductive load."},
            {&Vmin, 6, "Under this Vbat value, output is switched off. (0.1V resolution)"},
            {&Vmax, 7, "Higher this Vbat value, output is switched off"},
            {&PWM0, 8, "PWM applied in case of CAN timeout"},
        };
        for (const Box& b : boxes) {
            ui::TextBox& t = b.a->add(i, &f);
            t.Move(60, Row(b.row), 900, 300);
            t.ToolTipText = b.tip;
        }
        struct Check { ui::ControlArray<ui::CheckBox>* a; int row; int left; const char* caption; const char* tip; };
        const Check checks[] = {
            {&VminCheck, 6, 1000, "", "Enable Vmin protection"},
            {&VmaxCheck, 7, 1000, "", "Enable Vmax protection"},
            {&TOcanCheck, 8, 1000, "",
             "Enable default PWM when timeout CAN. Allow switch ON or OFF the output in this case. If unchecked, the output will stay on the current state if CAN is lost."},
            {&AutoRearmCheck, 9, 60, "Auto Restart", "Check for enable automatic rearme."},
            {&PermanentCheck, 10, 60, "Always On", ""},
            {&Check_HalfBridge, 11, 60, "Half Bridge", "Check for active low side of the half bridge"},
        };
        for (const Check& c : checks) {
            ui::CheckBox& b = c.a->add(i, &f);
            // The captioned boxes (left 60) span the frame. The others are 300-wide ticks at left
            // 1000, just right of the 900-wide number fields.
            b.Move(c.left, Row(c.row), c.left == 60 ? 1900 : 300, 300);
            b.Caption = c.caption;
            b.ToolTipText = c.tip;
        }
        ui::ComboBox& drive = Combo_Drive.add(i, &f);
        drive.Style = 2;
        drive.Move(60, Row(12), 1900, 315);
        // The list holds exactly six strategies at indexes 0–5. Update_Drive_Lists relies on this
        // count of 6 to add or drop "CAN drive" at index 6.
        for (int s = 1; s <= 6; ++s) drive.AddItem("Strategy " + std::to_string(s));
        ui::ComboBox& force = Combo_ForceOUT.add(i, &f);
        force.Style = 2;
        force.Move(60, Row(13), 1900, 315);
        for (const char* s : {"No Action", "Force OFF", "Force ON"}) force.AddItem(s);
        // Starts on "No Action". Select_Form also puts every force list back to this item.
        force.ListIndex = 0;
        Label_ForceONOFF.add(i, &f).Move(60, Row(14) + 30, 1100, 285);
        Label_ForceONOFF(i).Caption = "Output " + std::to_string(i + 1);
        Check_On_.add(i, &f).Move(1200, Row(14), 700, 300);
        Check_On_(i).Caption = "On";
        PWM_Tst.add(i, &f).Move(60, Row(15), 900, 300);
        PWM_Tst(i).Text = "100";
        ui::CommandButton& rst = Reset_I2t.add(i, &f);
        rst.Caption = "Rst";
        rst.Move(1000, Row(15), 900, 300);
    }

    // Box settings and live totals.
    Frame_Box.Caption = "Setup";
    // The setup frame sits under the output frames, at Row(16) + 150 = 5190.
    Frame_Box.Move(0, Row(16) + 150, 9000, 3100);
    static const char* box[] = {"ID_TX1", "ID_TX2", "ID_RX", "ID_TX3", "ID_TX4", "Rec TX1 (ms)", "Rec TX2 (ms)",
                                "Rec TX3 (ms)", "Tpwm (ms)", "Mode", "Index", "Sleep Msg", "Itotal (A)", "Vbat (V)",
                                "Tproc (C)"};
    // These two arrays run parallel to box[]. A label sits at Row(boxRow) − 30 and its field one
    // row lower. For example, k = 5 ("Rec TX1") has its label at 810 and its text box at Row(3) −
    // 30 = 1110.
    const int boxLeft[] = {120, 1800, 3480, 5160, 6840, 120, 1800, 3480, 5160, 120, 3000, 5160, 120, 1800, 3480};
    const int boxRow[] = {0, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 6, 6, 6};
    for (int k = 0; k < 15; ++k) {
        ui::Label& l = LabelBox.add(k, &Frame_Box);
        l.Caption = box[k];
        l.Move(boxLeft[k], Row(boxRow[k]) - 30, 1600, 285);
    }
    static const char* idTips[] = {
        "Fisrt msg ID sent by the device. Current output from1 to 6 and overall ",
        "Second msg ID sent by the device. Output status from 1 to 6.", "Msg ID receive by the device for drive outputs",
        "Third msg ID sent by the device. I2t from 1 to 6",
        "4th msg ID sent by the device. Periode 10ms. Analog values raw and elaborated"};
    static const char* idTexts[] = {"ID_TX1", "ID_TX2", "ID_RX", "ID_TX3", "ID_TX4"};
    // ID(4) is ID_TX4. Layout_By_Kind shows or hides it together with LabelBox(4), and Set_Text
    // takes only ID(0)–ID(3) from a text file.
    for (int k = 0; k < 5; ++k) {
        ui::TextBox& t = ID.add(k, &Frame_Box);
        t.Move(boxLeft[k], Row(1) - 30, 1600, 300);
        t.Text = idTexts[k];
        t.ToolTipText = idTips[k];
    }
    static const char* recTips[] = {"CAN message 1 periode in ms (from 1 to 1000ms)",
                                    "CAN message 2 periode in ms (from 1 to 1000ms)",
                                    "CAN message 3 periode in ms (from 1 to 1000ms). 100ms is recommanded due to 100ms integration periode."};
    // The three periods go under labels 5–7, so they reuse boxLeft[5..7].
    for (int k = 0; k < 3; ++k) {
        ui::TextBox& t = RecurrenceTX.add(k, &Frame_Box);
        t.Move(boxLeft[5 + k], Row(3) - 30, 1600, 300);
        t.ToolTipText = recTips[k];
    }
    Tpwm.Move(boxLeft[8], Row(3) - 30, 1600, 300);
    Tpwm.ToolTipText = "PWM period in ms. Must be from 2 to 250 so, 1,6 to 400ms.";
    Combo_Mode_.Style = 2;
    for (const char* s : {"CAN std (Slave)", "Slave one Msg", "Stand Alone"}) Combo_Mode_.AddItem(s);
    Combo_Mode_.Move(boxLeft[9], Row(5) - 30, 2700, 315);
    Combo_Mode_.ToolTipText =
        "CAN one Msg allow to drive up to  8 device with one message. Only digital mode must be use for all device (PWM not allowed).";
    Combo_KRMindex.Style = 2;
    for (int k = 1; k <= 8; ++k) Combo_KRMindex.AddItem("Index " + std::to_string(k));
    Combo_KRMindex.Move(boxLeft[10], Row(5) - 30, 2000, 315);
    Combo_KRMindex.ToolTipText =
        "Powerbox index for drive outputs with the corresponding byte in CAN message. It is use only in One message and stand alone mode.";
    ComboKRM_Sleep_.Style = 2;
    ComboKRM_Sleep_.Move(boxLeft[11], Row(5) - 30, 2000, 315);
    ComboKRM_Sleep_.ToolTipText = "Select the message which what, the timeout will put the device in sleep mode.";
    // Totals shown live are read-only, as are the current fields of the outputs.
    for (ui::TextBox* t : {&Itotal, &Vbat_, &Tpross}) t->Locked = true;
    Itotal.Move(boxLeft[12], Row(7) - 30, 1600, 300);
    Vbat_.Move(boxLeft[13], Row(7) - 30, 1600, 300);
    Tpross.Move(boxLeft[14], Row(7) - 30, 1600, 300);
    Check_SendTrameCAN_.Caption = "Send Test Msg";
    Check_SendTrameCAN_.Move(5160, Row(7) - 30, 1600, 300);
    StdAlone_Toolbox.Caption = "Stand Alone/ CAN channels ToolBox";
    StdAlone_Toolbox.Move(120, Row(8) - 30, 3600, 360);
    // The timer starts disabled at a 100 ms interval. It is handed out through Timer3().
    Timer3_.Interval = 100;
    Timer3_.Enabled = false;

    // Analog inputs.
    FrameKRM_Analog.Caption = "Analog inputs";
    // The analog frame starts at 9100, just right of the 9000-wide setup frame.
    FrameKRM_Analog.Move(9100, Row(16) + 150, 4800, 1350);
    LabelKRM_Analog.Caption = "Name       (A  x Value  /  C)  +  B ";
    LabelKRM_Analog.Move(9100, Row(16) + 1530, 4800, 285);
    static const char* analog[] = {"mV 1", "Phy 1", "mV 2", "Phy 2"};
    static const char* lin[] = {"A", "C", "B"};
    // Each of the two inputs j gets a name, two readings at elements 2j, 2j+1 and three
    // coefficients at 3j..3j+2, in the order A, C, B of the label's formula. For example, input
    // 2's C is element 4.
    for (int j = 0; j < 2; ++j) {
        ui::TextBox& name = TextKRM_AnalogName_.add(j, &FrameKRM_Analog);
        name.Move(120, 300 + 480 * j, 1000, 300);
        name.ToolTipText = "7 car max";
        for (int k = 0; k < 2; ++k) {
            ui::TextBox& a = TextKRM_Analog.add(2 * j + k, &FrameKRM_Analog);
            a.Move(1200 + 700 * k, 300 + 480 * j, 650, 300);
            a.Text = analog[2 * j + k];
            a.Locked = true;
        }
        for (int k = 0; k < 3; ++k) {
            ui::TextBox& c = TextKRM_analogLin.add(3 * j + k, &FrameKRM_Analog);
            c.Move(2650 + 700 * k, 300 + 480 * j, 650, 300);
            c.Text = lin[k];
        }
    }

    // Regulator variant.
    FrameKRM_Rodive.Caption = "Regulator";
    // The regulator frame sits after the six output frames, at 1100 + 12600 + 100 = 13800. It
    // stays hidden here.
    FrameKRM_Rodive.Move(FRAME_LEFT + FRAME_STEP * 6 + 100, 0, 2500, Row(16) + 100);
    FrameKRM_Rodive.Visible = false;
    static const char* rl[] = {"Ibat (A)", "Ibat byte (A)", "Ialt (A)", "Derating", "Tpcb (C)", "RPM", "Run time",
                               "Vbat target (V)", "Ibat target (A)"};
    ui::TextBox* rt[] = {&TextKRM_Ibat, &TextKRM_IbatByte, &TextKRM_Ialternateur, &TextKRM_DeratingPeriode,
                         &TextKRM_Tpcb, &TextKRM_RPM, &TextKRM_TimeSec, &TextKRM_VbatTarget, &TextKRM_IbatTarget};
    // The first seven fields are locked readings. The two targets (k = 7, 8) stay editable, which
    // is why Form_Load settles them.
    for (int k = 0; k < 9; ++k) {
        ui::Label& l = LabelRodive.add(k, &FrameKRM_Rodive);
        l.Caption = rl[k];
        l.Move(60, Row(k) + 30, 1100, 285);
        rt[k]->Move(1150, Row(k), 1250, 300);
        if (k < 7) rt[k]->Locked = true;
    }
    OptionKRM_CurrentRegul.Caption = "Current regulation";
    OptionKRM_VoltageRegulation.Caption = "Voltage regulation";
    CheckKRM_VBatProt.Caption = "Bat Voltage Prot.";
    CheckKRM_DRVstartFlt.Caption = "IN/Start Driver Flt";
    CheckKRM_DRVRegFlt.Caption = "Regul Driver Flt";
    CheckKRM_REGcutoff.Caption = "CutOff regulator";
    CheckKRM_DeratTpcb.Caption = "Tpcb Derating";
    ui::Control* flags[] = {&OptionKRM_CurrentRegul, &OptionKRM_VoltageRegulation, &CheckKRM_VBatProt,
                            &CheckKRM_DRVstartFlt, &CheckKRM_DRVRegFlt, &CheckKRM_REGcutoff, &CheckKRM_DeratTpcb};
    for (int k = 0; k < 7; ++k) flags[k]->Move(60, Row(9 + k), 2300, 300);

    // Keypad.
    Frame_Keypad.Caption = "Keypad";
    Frame_Keypad.Move(9100, Row(16) + 1850, 4800, 1000);
    Combo_KeyPad.Style = 2;
    // Item 0 is "No Keypad", and items 1–6 are the models. Picture k shows model k + 1.
    for (const char* s : {"No Keypad", "PKP-3500-SI", "PKP-2600-SI", "PKP-2400-SI", "PKP-2300-SI", "PKP-2200-SI",
                          "PKP-2500-SI"})
        Combo_KeyPad.AddItem(s);
    Combo_KeyPad.Move(120, 260, 1600, 315);
    Combo_KeyPadNumMsg_.Style = 2;
    Combo_KeyPadNumMsg_.Move(120, 620, 1600, 315);
    // The keypads drawn as the model's grid of keys (only the grid carries behaviour).
    for (int k = 0; k < 6; ++k) {
        ui::PictureBox& pic = PictureKRM_KeyPad.add(k, &Frame_Keypad);
        pic.Move(1800, 200, 1320, 760);
        pic.BackColor = 0x303030;
        pic.Visible = false;
        const KeyPad_Model& m = KeyPad_Models()[size_t(k + 1)];
        // Keys are centred in equal cells. For 4 columns by 2 rows: cw = 330, ch = 380, side =
        // 290, and each key is offset by (20, 45) inside its cell.
        const int cw = 1320 / m.cols, ch = 760 / m.rows;
        const int side = std::min(cw, ch) - 40;
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c) {
                // Each picture owns indexes 16k to 16k + 15. For example, picture 2, row 1, column
                // 3 of a 4-column model is 32 + 4 + 3 = 39.
                ui::Shape& key = ShapeKRM_Key.add(16 * k + r * m.cols + c, &pic);
                key.ShapeType = ui::vbShapeRoundedSquare;
                key.FillStyle = ui::vbFSSolid;
                key.FillColor = 0x808080;
                key.BorderColor = 0xE0E0E0;
                key.Move(c * cw + (cw - side) / 2, r * ch + (ch - side) / 2, side, side);
            }
    }
    CommandKRM_SetBrighKeyPad.Caption = "Set Brightness";
    CommandKRM_SetBrighKeyPad.Move(3200, 260, 1540, 600);
    CommandKRM_SetBrighKeyPad.Visible = false;
}

// With create false, this only looks up an editor window already registered with the pages and
// returns nullptr if there is none. The default path goes through Channel_Editor.
CANchannels* Form_KRM::Editor(bool create) {
    if (!create) {
        auto* w = dynamic_cast<Channels_Window*>(V.Pages.Find(WINDOW_CANCHANNELS));
        return w ? &w->Editor : nullptr;
    }
    return Channel_Editor(V);
}

// This is false when no editor window exists, so callers need no separate null check.
bool Form_KRM::Editor_Visible() {
    CANchannels* w = Editor(false);
    return w && w->Visible.get();
}

void Form_KRM::Form_Load() {
    Move(V.Form_MainToolBox.Width, 0, 14000, 9000);
    V.ProgramExiting = false;
    // This applies the send box's state as it stands when the page loads.
    Check_SendTrameCAN_Click();
    // The editor must exist before the Editor(false) lookup below.
    Editor();  // loaded hidden
    Set_DiviseurCourant_Table(P.DeviceKind);
    Layout_By_Kind();
    Update_Drive_Lists();
    // The lists are cleared first so that a second load does not double them. Both get "Msg 1" to
    // "Msg 14", and the sleep list also gets "No Msg" at index 14.
    Combo_KeyPadNumMsg_.Clear();
    ComboKRM_Sleep_.Clear();
    for (int n = 1; n <= 14; ++n) {
        Combo_KeyPadNumMsg_.AddItem("Msg " + std::to_string(n));
        ComboKRM_Sleep_.AddItem("Msg " + std::to_string(n));
    }
    ComboKRM_Sleep_.AddItem("No Msg");
    if (CANchannels* w = Editor(false)) w->Actualise_Liste_des_Msg_CAN(false);
    // A refused entry before anything was read goes back to the design text.
    for (auto* a : {&Iovl, &I2t, &Vmin, &Vmax, &PWM0, &TextPWB_Inhibition, &OutName, &ID, &RecurrenceTX, &TextKRM_AnalogName_,
                    &TextKRM_analogLin})
        for (int i = 0; a->exists(i); ++i) Settle((*a)(i));
    for (ui::TextBox* t : {&Tpwm, &TextKRM_VbatTarget, &TextKRM_IbatTarget}) Settle(*t);
}

void Form_KRM::Form_Unload() {
    // Raised before the send box is unchecked and the editor unloaded. Form_Load lowers it again.
    V.ProgramExiting = true;
    Check_SendTrameCAN_.Value = ui::vbUnchecked;
    if (CANchannels* w = Editor(false)) w->Unload();
}

void Form_KRM::Layout_By_Kind() {
    const uint8_t dk = P.DeviceKind, fk = V.FileDeviceKind;
    const bool master = V.MDIForm1.MasterMode;
    // The kind of the connected device and the kind of the loaded file both count. For example,
    // device 7 with file 22 and no master mode hides the analog frame but shows all six
    // half-bridge boxes.
    if (master || dk == 15 || fk == 15) {
        FrameKRM_Analog.Visible = true;
        LabelKRM_Analog.Visible = true;
        ID(4).Visible = true;
        LabelBox(4).Visible = true;
        // Outside master mode, the dual kind offers the half-bridge box only on output 6 (i = 5).
        for (int i = 0; i < krm::OUTPUTS; ++i) Check_HalfBridge(i).Visible = master || i == 5;
    } else {
        FrameKRM_Analog.Visible = false;
        LabelKRM_Analog.Visible = false;
        ID(4).Visible = false;
        LabelBox(4).Visible = false;
        for (int i = 0; i < krm::OUTPUTS; ++i) Check_HalfBridge(i).Visible = dk == 22 || fk == 22;
    }
}

void Form_KRM::Set_DiviseurCourant_Table(uint8_t kind) {
    const krm::Current_Scale s = krm::Scale_Of_Kind(kind, Regulator_Variant);
    // The old divisors are kept so that the repaint can tell which outputs' thresholds now read
    // differently.
    const std::array<double, 7> before = DiviseurCourant;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        DiviseurCourant[static_cast<size_t>(i)] = s.Divisor[static_cast<size_t>(i)];
        // The bars are resized only when the kind's scale says so. Otherwise they keep their
        // current maximum.
        if (s.BarsChange) ProgressBar_Iout(i).Max = s.BarMax[static_cast<size_t>(i)];
    }
    // A threshold painted with another divisor would show (and be taken for) another current.
    Repaint_Thresholds(before);
}

void Form_KRM::Set_DiviseurCourant(uint8_t& TypeModule) {
    // The table comes first. The drive lists and the layout then follow the firmware cell and the
    // kinds as they now stand.
    Set_DiviseurCourant_Table(TypeModule);
    Update_Drive_Lists();
    Layout_By_Kind();
}

void Form_KRM::Update_Drive_Lists() {
    const Image_Cell& fw = P.Img.Image_Param[8];
    // For example, a received value of 3 offers "CAN drive". A value of 2, or a cell not yet
    // received, withdraws it.
    const bool offer = fw.Received && fw.Value > 2;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        ui::ComboBox& c = Combo_Drive(i);
        // The count checks keep this repeatable: the item is added only to a 6-item list and
        // removed only from a 7-item one.
        if (offer && c.ListCount() == 6) c.AddItem("CAN drive");
        if (!offer && c.ListCount() == 7) {
            // A list showing "CAN drive" is cleared to no selection before the item goes, so it
            // never points past its items.
            if (c.ListIndex == 6) c.ListIndex = -1;
            c.RemoveItem(6);
        }
    }
}

void Form_KRM::Select_Form(uint8_t kind, bool dualLeft) {
    // Another device: nothing of the previous one stays on show or on the bus.
    Check_SendTrameCAN_.Value = ui::vbUnchecked;
    // The live frames of the previous device are cleared along with its held and painted values.
    MSG = {};
    Forget_Device();
    V.AutoTest_Active = false;
    // 128 is the same step value that Firmware_Upgrade_Starts uses when it stops the output test.
    V.AutoTest_Step = 128;
    for (int i = 0; i < krm::OUTPUTS; ++i) {
        // For the dual kind the names are coloured by side, one colour for the left box and
        // another for the right. Other kinds use 0.
        OutName(i).ForeColor = kind == 15 ? (dualLeft ? 0x0000FFu : 0xFF0000u) : 0u;
        Combo_ForceOUT(i).ListIndex = 0;
    }
    Layout_By_Kind();
}

// The output-drive message stops, and starts again only when ticked anew, with
// every output off; an output test running ends.
void Form_KRM::Firmware_Upgrade_Starts(uint8_t) {
    Check_SendTrameCAN_.Value = ui::vbUnchecked;
    for (int i = 0; i < krm::OUTPUTS; ++i)
        if (Check_On_.exists(i)) Check_On_(i).Value = ui::vbUnchecked;
    V.AutoTest_Active = false;
    V.AutoTest_Step = 0x80;
}

void Form_KRM::StdAlone_Toolbox_Click() {
    // This notice only informs: the editor still opens in the slave modes, unless the kind check
    // below stops it.
    if (Combo_Mode_.ListIndex != 2)
        V.Svc.msg->MsgBox("In slave mode, CAN channels are not received by the CPU", ui::vbInformation);
    // The LED driver kind is forced back to mode 0 and the editor is not opened.
    if (P.DeviceKind == 8 || V.FileDeviceKind == 8) {
        V.Svc.msg->MsgBox("LED driver work only on mode slave", ui::vbInformation);
        Combo_Mode_.ListIndex = 0;
        return;
    }
    if (CANchannels* w = Editor()) w->Show_Editor();
}

// ---- Old text files ----

namespace {
template <class A>
auto* Element(A& a, int i) { return a.find(i); }
}  // namespace

void Form_KRM::Set_Text(Krc_Control c, int i, const std::string& text) {
    using C = Krc_Control;
    ui::TextBox* box = nullptr;
    switch (c) {
    // Only ID_TX1, ID_TX2, ID_RX and ID_TX3 (0–3) are taken. Any other ID index leaves the page
    // untouched.
    case C::ID: box = i >= 0 && i <= 3 ? Element(ID, i) : nullptr; break;
    case C::RecurrenceTX: box = Element(RecurrenceTX, i); break;
    case C::Tpwm: box = &Tpwm; break;
    case C::Iovl: box = Element(Iovl, i); break;
    case C::I2t: box = Element(I2t, i); break;
    case C::Vmin: box = Element(Vmin, i); break;
    case C::Vmax: box = Element(Vmax, i); break;
    case C::PWM0: box = Element(PWM0, i); break;
    case C::OutName: box = Element(OutName, i); break;
    default: break;
    }
    if (!box) return;
    // A blank is assigned first so the file's text is always a change, even when the box already
    // shows the same text.
    box->Text = " ";
    box->Text = text;
    // The value is marked held so that Write All counts it, then settled so that a later refused
    // entry returns to it.
    Keep(*box);
    Settle(*box);
}

void Form_KRM::Set_Value(Krc_Control c, int i, int value) {
    using C = Krc_Control;
    ui::CheckBox* box = nullptr;
    switch (c) {
    case C::VminCheck: box = Element(VminCheck, i); break;
    case C::VmaxCheck: box = Element(VmaxCheck, i); break;
    case C::AutoRearmCheck: box = Element(AutoRearmCheck, i); break;
    case C::TOcanCheck: box = Element(TOcanCheck, i); break;
    case C::PermanentCheck: box = Element(PermanentCheck, i); break;
    default: break;
    }
    if (!box) return;
    // The box takes the colour of the application's current state, and any nonzero value ticks it.
    box->BackColor = P.Etat_Color(P.AppState);
    box->Value = value ? ui::vbChecked : ui::vbUnchecked;
    Keep(*box);
}

int Form_KRM::List_Count(Krc_Control c, int i) const {
    using C = Krc_Control;
    switch (c) {
    case C::Combo_Mode: return Combo_Mode_.ListCount();
    case C::Combo_KRMindex: return Combo_KRMindex.ListCount();
    // Returns 0 for an output with no drive list, and also for controls this method does not
    // cover.
    case C::Combo_Drive: return Combo_Drive.exists(i) ? Combo_Drive(i).ListCount() : 0;
    case C::Combo_KeyPad: return Combo_KeyPad.ListCount();
    case C::Combo_KeyPadNumMsg: return Combo_KeyPadNumMsg_.ListCount();
    default: return 0;
    }
}

void Form_KRM::Set_List_Index(Krc_Control c, int i, int item) {
    using C = Krc_Control;
    ui::ComboBox* list = nullptr;
    switch (c) {
    case C::Combo_Mode: list = &Combo_Mode_; break;
    case C::Combo_KRMindex: list = &Combo_KRMindex; break;
    case C::Combo_Drive: list = Element(Combo_Drive, i); break;
    case C::Combo_KeyPad: list = &Combo_KeyPad; break;
    case C::Combo_KeyPadNumMsg: list = &Combo_KeyPadNumMsg_; break;
    default: break;
    }
    // An index the list cannot show is ignored. For example, item 6 on a drive list holding only
    // the six strategies leaves the list unchanged and not held.
    if (!list || item < 0 || item >= list->ListCount()) return;
    list->BackColor = P.Etat_Color(P.AppState);
    list->ListIndex = item;
    Keep(*list);
}

void Register_Power_Box_Page(Shell& v) {
    // The factory captures the shell by reference and builds a new page each time the registry
    // calls it.
    v.Pages.Register(PAGE_KRM, [&v] { return std::make_unique<Form_KRM>(v); });
}

}  // namespace vrx
