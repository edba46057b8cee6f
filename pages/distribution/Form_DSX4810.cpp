/*
 * Drives the page of the power-distribution module: output and input grids painted from live
 * slots, setup panels that edit the memory image, the CAN-ID grid, and the direct-drive and force
 * frames. Read All sends the read plan, and Refresh_Value_DSX4810 repaints the panels once every
 * memory answer is in. Write All first checks every byte against loadedParam_/loadedMem_ and the
 * typed fields, then either saves or writes, and reads back. painting_ mutes the control handlers
 * while code sets values. dirty_ holds the fields the user changed, and EditedRow/EditedGrid hold
 * the row those changes belong to. editedMem_ colours the bytes edited since the last read.
 * driveId_, taken from CAN-ID entry 1, gates every drive frame. Select_Form resets all of this for
 * each new device.
 */
#include "pages/distribution/Form_DSX4810.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "pages/distribution/Form_DCDC_BL.h"
#include "pages/distribution/Form_V12.h"
#include "protocol/Cells.h"
#include "protocol/Descriptor.h"
#include "protocol/Fields.h"
#include "protocol/SignalNames.h"
#include "protocol/Text.h"

namespace vrx {

using namespace dsx;

namespace {
// These descriptor strings go unchanged to Convert_Descriptor_Value, which converts between image
// bytes and shown text, and to Descriptor_Range, which gives the typed range.
constexpr const char* D_TRIP = "0,1,0.1,0,1,20,1";
constexpr const char* D_I2T = "0,1,0.04,0,1,10,0";
constexpr const char* D_REARM = "0,1,1,0,0,100,0";
constexpr const char* D_VBAT = "0,1,0.1,0,4,25,1";
constexpr const char* D_TINHIB = "0,1,10,0,0,2500,0";
constexpr const char* D_COEF = "0,2,1,0,-32768,32767,0";
constexpr const char* D_DEC = "0,1,1,0,0,3,0";
constexpr const char* D_AVG = "0,1,10,0,0,2500,0";
constexpr const char* D_JACK = "0,2,0.1,0,0,350,1";
constexpr const char* D_SEAT = "0,2,1,0,0,1000,0";
constexpr uint32_t GREEN = 0x00FF00;
constexpr uint32_t PIN_RED = 0x0000FF;
constexpr const char* CONNECTOR_PHOTO = "6437288-3_front_bis.jpg";
// Mark_Pin centres a mark of this size on the pin.
constexpr int PIN_SIZE = 90;  // twips
// Grid rows hold one line of the screen font; narrower columns would cut their headings.
constexpr int ROW_H = 255;
constexpr int STATUS_COL_W = 600;

// Pin positions on the connector view, picture units (1 unit = 15 twips).
constexpr int OUT_X[40] = {37, 49, 62, 75, 88, 100, 112, 125, 125, 112, 100, 88, 75, 62, 49, 37, 30, 42, 55, 68,
                           93, 107, 118, 131, 30, 42, 55, 68, 93, 107, 118, 131, 131, 118, 107, 93, 68, 55, 42, 30};
// IN_X and IN_Y are indexed by input number less one. The 25th pair is the board temperature
// point, which Draw_Connector places outside the connector.
constexpr int IN_X[25] = {255, 267, 248, 260, 248, 260, 255, 267, 255, 267, 248, 260, 248,
                          260, 255, 267, 229, 235, 235, 229, 223, 223, 210, 242, 400};
constexpr int IN_Y[25] = {29, 29, 44, 44, 61, 61, 76, 76, 29, 29, 44, 44, 61, 61, 76, 76, 29, 44, 61, 76, 44, 61, 44, 76, 150};
int Out_Y(int n) { return n <= 8 ? 44 : n <= 16 ? 61 : n <= 32 ? 29 : 76; }

// The image bytes are copied as raw characters with no code-page conversion; callers pass the
// result through Device_To_Text. address + count must lie inside the memory image.
std::string Mem_Text(const Images& img, int32_t address, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(img.Image_Memoire[static_cast<size_t>(address + i)].Value);
    return s;
}

// Only trailing spaces are removed. The 8-byte names are padded with spaces.
std::string Right_Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
}  // namespace

Form_DSX4810::Form_DSX4810(Shell& v) : ui::Form(v.Forms, PAGE_DSX4810), V(v) {
    // Build comes first so the controls exist. Form_V12 is created before Form_Load because
    // Layout_Grids_Output_Input shows or hides it. Wire runs last so that no handler fires while
    // the controls are being set up.
    Build();
    v12_ = std::make_unique<Form_V12>(v, *this);
    Wire();
    Form_Load();
}

Form_DSX4810::~Form_DSX4810() = default;

// ---------------------------------------------------------------- building

void Form_DSX4810::Build() {
    Caption = "DSX4810";
    TabStrip_DSX4810.Tabs.Add("Outputs / Inputs");
    TabStrip_DSX4810.Tabs.Add("CAN Msg");
    TabStrip_DSX4810.Tabs.Add("Strategies");
    TabStrip_DSX4810.ToolTipText = "Show outputs and inputs values and states";
    Frame_DSX4810_OUT_IN.Caption = "Outputs and Inputs";
    Frame_DSX4810_CANmsg.Caption = "CAN MSG and channels";
    Frame_DSX4810_Strategies.Caption = "Strategies";
    Frame_DSX4810_CANmsg.Visible = false;
    Frame_DSX4810_Strategies.Visible = false;

    // The connector as drawn from its pin positions, and the pin mark above it.
    Picture_ConDSX4810.Move(0, 0, 7000, 2700);
    Draw_Connector();
    Shape_PinMark.ShapeType = ui::vbShapeCircle;
    Shape_PinMark.FillStyle = ui::vbFSSolid;
    Shape_PinMark.FillColor = PIN_RED;
    Shape_PinMark.BorderColor = PIN_RED;
    Shape_PinMark.Visible = false;
    Shape_PinMark.ZOrder(0);  // above the holes

    Frame_DSX4810_OUTSetup.Caption = "Output Setup";
    Frame_DSX4810_OUTSetup.Visible = false;
    Frame_DSX4810_OUTSetup.Move(0, 0, 3300, 4700);
    // Each row binds a label to its field. The loop stacks them 380 twips apart from 300, so after
    // seven rows top is 2960, where the Set Output On box goes.
    struct Row {
        ui::Label& label;
        ui::Control& field;
        const char* caption;
    };
    Row rows[] = {{Label_TripLevel, Text_DSX4810_TripLevel, "Trip Level (A)"},
                  {Label_I2t, Combo_DSX4810_I2t, "I2t Sensibility"},
                  {Label_RearmSlope, Text_DSX4810_RearmSlope, "Rearm Slope"},
                  {Label_VbatMin, Text_DSX4810_VbatMin, "Vbat Min (V)"},
                  {Label_VbatMax, Text_DSX4810_VbatMax, "Vbat Max (V)"},
                  {Label_Tinhib, Text_DSX4810_Tinhib, "Inhib Time (ms)"},
                  {Label_PWM, Combo_DSX4810_PWMforthisOutput, "PWM for this"}};
    int top = 300;
    for (Row& r : rows) {
        r.label.Caption = r.caption;
        r.label.Move(120, top + 40, 1500, 255);
        r.field.Move(1700, top, 1400, 315);
        top += 380;
    }
    // The items are " 1" to " 10", so ListIndex is the I2t value less one, both when shown and
    // when taken.
    for (int i = 1; i <= 10; ++i) Combo_DSX4810_I2t.AddItem(" " + std::to_string(i));
    Combo_DSX4810_I2t.Style = 2;
    Combo_DSX4810_I2t.ToolTipText = "Higher is the value, less sensible";
    Combo_DSX4810_PWMforthisOutput.AddItem("Not Used");
    // Index 0 is "Not Used" and index k is PWM group k, matching what PWM_Group_Of returns and
    // what Combo_PWM_Click reads.
    for (int k = 1; k <= 6; ++k) Combo_DSX4810_PWMforthisOutput.AddItem("PWM" + std::to_string(k));
    Combo_DSX4810_PWMforthisOutput.Style = 2;
    Combo_DSX4810_PWMforthisOutput.ToolTipText = "Use this output on the selected PWM";
    CheckDSX4810_SetOutputON.Caption = "Set Output On";
    CheckDSX4810_SetOutputON.Move(120, top, 3000, 255);
    top += 320;
    static const char* FORCE[3] = {"Keep state driven by", "Force output On", "Force output Off"};
    for (int i = 0; i < 3; ++i) {
        ui::OptionButton& o = Option_DSX4810_ForceState.add(i, &Frame_DSX4810_OUTSetup);
        o.Caption = FORCE[i];
        o.Move(120, top, 3000, 255);
        top += 300;
    }
    Option_DSX4810_ForceState(0).Value = true;
    CheckDSX4810_CdeMSG.Caption = "Direct driveOutput";
    CheckDSX4810_CdeMSG.ToolTipText =
        "Send CAN msg for active manualy each output.  This message is sent each 100ms.";
    CheckDSX4810_CdeMSG.Move(120, top + 60, 3000, 255);

    Frame_DSX4810_INSetup.Caption = "Input Setup";
    Frame_DSX4810_INSetup.Visible = false;
    Frame_DSX4810_INSetup.Move(0, 0, 4300, 2300);
    Label_InName.Caption = "Input Name";
    Label_InName.Move(120, 300, 1300, 255);
    Text_DSX4810_InName.Move(1500, 260, 1500, 315);
    Label_Formula.Caption = " ( A * X   /    C)   +    Offset      Decimal place";
    Label_Formula.ToolTipText = "All three coefficients are integer (-32768..32767)";
    Label_Formula.Move(120, 700, 4000, 255);
    static const char* COEF[5] = {"Gain", "Div", "Offset", "Dec", "Avg"};
    for (int i = 0; i < 5; ++i) {
        ui::TextBox& t = Text_DSX4810_CoefLin.add(i, &Frame_DSX4810_INSetup);
        t.Move(120 + 820 * i, 980, 760, 315);
        t.ToolTipText = COEF[i];
    }
    // Each entry gives the box, caption, descriptor, offset in a long record, offset in a short
    // record (-1 for none), byte count and whether it belongs to an output. Example: Vbat Min is
    // byte 3 of the 8-byte record of outputs 1..24 and byte 0 of the 4-byte record of 25..40. The
    // analogue coefficients fill an input record: Gain at 0..1, Div at 2..3, Offset at 4..5, Dec
    // at 6 and Avg at 7.
    fields_ = {
        {&Text_DSX4810_TripLevel, "Trip Level (A)", D_TRIP, 0, -1, 1, true},
        {&Text_DSX4810_RearmSlope, "Rearm Slope", D_REARM, 2, -1, 1, true},
        {&Text_DSX4810_VbatMin, "Vbat Min (V)", D_VBAT, 3, 0, 1, true},
        {&Text_DSX4810_VbatMax, "Vbat Max (V)", D_VBAT, 4, 1, 1, true},
        {&Text_DSX4810_Tinhib, "Inhib Time (ms)", D_TINHIB, 5, 2, 1, true},
        {&Text_DSX4810_CoefLin(0), "Gain", D_COEF, 0, -1, 2, false},
        {&Text_DSX4810_CoefLin(1), "Div", D_COEF, 2, -1, 2, false},
        {&Text_DSX4810_CoefLin(2), "Offset", D_COEF, 4, -1, 2, false},
        {&Text_DSX4810_CoefLin(3), "Decimal place", D_DEC, 6, -1, 1, false},
        {&Text_DSX4810_CoefLin(4), "Averaging Period (ms)", D_AVG, 7, -1, 1, false},
    };
    Label_Averaging.Caption = "Averaging Period (ms)";
    Label_Averaging.Move(2100, 1360, 2000, 255);
    Label_FilterID.Caption = "Filter ID";
    Label_FilterID.Move(120, 1760, 1300, 255);
    Text_DSX4810_CAN_ID.Move(1500, 1720, 1500, 315);

    MSFG_CANIDs.Cols = 4;
    MSFG_CANIDs.Rows = CAN_IDS + 1;
    // The drive timer runs from the start. Drive_Timer_Tick decides on each tick whether anything
    // goes out.
    TimerDSX4810_CdeOutput.Interval = 100;
    TimerDSX4810_CdeOutput.Enabled = true;
    Update_Drive_Controls();
}

void Form_DSX4810::Wire() {
    TabStrip_DSX4810.onClick([this] { TabStrip_DSX4810_Click(); });
    TimerDSX4810_CdeOutput.onTimer([this] { Drive_Timer_Tick(); });
    CheckDSX4810_SetOutputON.onClick([this](ui::Origin o) {
        // Only user clicks act. Show_Drive_State sets this box under painting_, and that must not
        // change the drive masks.
        if (!painting_ && o == ui::Origin::User) CheckDSX4810_SetOutputON_Click();
    });
    Option_DSX4810_ForceState.onClick([this](int index, ui::Origin o) {
        if (!painting_ && o == ui::Origin::User) Option_DSX4810_ForceState_Click(index);
    });
    CheckDSX4810_CdeMSG.onClick([this] { CheckDSX4810_CdeMSG_Click(); });

    MSFG_Output.onClick([this] { Press_Output(MSFG_Output.MouseRow()); });
    MSFG_Input.onClick([this] { Press_Input(MSFG_Input.MouseRow()); });
    MSFG_CANIDs.onClick([this] { Press_CANID(MSFG_CANIDs.MouseRow()); });
    // A right click inside a setup panel closes it.
    Frame_DSX4810_OUTSetup.onMouseDown([this](int button, int, double, double) {
        if (button == ui::vbRightButton) Frame_DSX4810_OUTSetup.Visible = false;
    });
    Frame_DSX4810_INSetup.onMouseDown([this](int button, int, double, double) {
        if (button == ui::vbRightButton) Frame_DSX4810_INSetup.Visible = false;
    });

    // Fields: Change colours and notes the row; Validate stores into the memory image.
    for (ui::TextBox* t : {&Text_DSX4810_TripLevel, &Text_DSX4810_RearmSlope, &Text_DSX4810_VbatMin,
                           &Text_DSX4810_VbatMax, &Text_DSX4810_Tinhib, &Text_DSX4810_InName, &Text_DSX4810_CAN_ID})
        t->onChange([this, t](ui::Origin o) { Field_Change(*t, o); });
    Text_DSX4810_CoefLin.onChange([this](int i, ui::Origin o) { Field_Change(Text_DSX4810_CoefLin(i), o); });
    Combo_DSX4810_I2t.onChange([this](ui::Origin o) { Field_Change(Combo_DSX4810_I2t, o); });
    Combo_DSX4810_PWMforthisOutput.onChange([this](ui::Origin o) { Field_Change(Combo_DSX4810_PWMforthisOutput, o); });

    // Only the text fields in fields_, plus the name and Filter ID fields, take their value on
    // Validate. The two combos act on Click instead.
    for (ui::TextBox* t : {&Text_DSX4810_TripLevel, &Text_DSX4810_RearmSlope, &Text_DSX4810_VbatMin,
                           &Text_DSX4810_VbatMax, &Text_DSX4810_Tinhib})
        t->onValidate([this, t] { Validate_Field(*t); });
    Text_DSX4810_CoefLin.onValidate([this](int i) { Validate_Field(Text_DSX4810_CoefLin(i)); });
    Text_DSX4810_InName.onValidate([this] { Validate_InName(); });
    Text_DSX4810_CAN_ID.onValidate([this] { Validate_CAN_ID(); });
    Combo_DSX4810_I2t.onClick([this](ui::Origin o) {
        if (!painting_ && o == ui::Origin::User) Combo_I2t_Click();
    });
    Combo_DSX4810_PWMforthisOutput.onClick([this](ui::Origin o) {
        if (!painting_ && o == ui::Origin::User) Combo_PWM_Click();
    });
}

void Form_DSX4810::Form_Load() {
    Move(V.Form_MainToolBox.Width, 0, 14000, 10000);
    Reset_Live_Slots(LiveSlots);
    Load_Connector_Picture();
    // Item 1 is the Outputs / Inputs tab.
    TabStrip_DSX4810.SelectedItem = 1;
    Layout_Grids_Output_Input();
}

// The connector's photograph when it stands beside the program, else the
// drawing of its pins; loading it again clears the pin mark.
void Form_DSX4810::Load_Connector_Picture() {
    // Passing an error_code keeps is_regular_file from throwing. An empty App_Path skips the
    // photograph altogether.
    std::error_code ec;
    const std::filesystem::path photo = V.App_Path.empty() ? std::filesystem::path() : V.App_Path / CONNECTOR_PHOTO;
    const bool shown = !photo.empty() && std::filesystem::is_regular_file(photo, ec);
    Picture_ConDSX4810.Picture = shown ? photo.string() : std::string();
    // When the photograph is shown, the drawn outline, cavities, holes and part labels are hidden
    // so they do not overlap it.
    Shape_ConOutline.Visible = !shown;
    for (ui::Control* c : Shape_ConCavity.elements()) c->Visible = !shown;
    for (ui::Control* c : Shape_ConPin.elements()) c->Visible = !shown;
    for (ui::Control* c : Label_ConPart.elements()) c->Visible = !shown;
    Shape_PinMark.Visible = false;
}

void Form_DSX4810::Layout_Grids_Output_Input() {
    // Both grids stay hidden while their sizes change and are shown again at the end.
    MSFG_Output.Visible = false;
    MSFG_Input.Visible = false;
    MSFG_Output.Rows = OUTPUTS + 1;
    MSFG_Output.Cols = 9;
    static const char* OUT_HEAD[9] = {"Output", "Current (A)", "Fbk", "OpLd", "Out", "Trip", "Vp", "HW", "PWM"};
    for (int c = 0; c < 9; ++c) MSFG_Output.TextMatrix(0, c) = std::string(OUT_HEAD[c]);
    for (int n = 1; n <= OUTPUTS; ++n) MSFG_Output.TextMatrix(n, 0) = Output_Name(n);
    for (int r = 0; r <= OUTPUTS; ++r) MSFG_Output.RowHeight(r) = ROW_H;
    MSFG_Output.ColWidth(0) = 1000;
    MSFG_Output.ColWidth(1) = 1100;
    for (int c = 2; c <= 7; ++c) MSFG_Output.ColWidth(c) = STATUS_COL_W;
    MSFG_Output.ColWidth(8) = 700;
    // Each grid is sized from the sum of its columns and rows, plus 60 for borders. Example: the
    // output grid is 1000 + 1100 + 6 × 600 + 700 + 60 = 6460 wide and 41 × 255 + 60 = 10515 high.
    int w = 0, h = 0;
    for (int c = 0; c < 9; ++c) w += MSFG_Output.ColWidth(c);
    for (int r = 0; r <= OUTPUTS; ++r) h += MSFG_Output.RowHeight(r);
    MSFG_Output.Move(120, 240, w + 60, h + 60);

    MSFG_Input.Rows = INPUTS + 1;
    MSFG_Input.Cols = 4;
    static const char* IN_HEAD[4] = {"Input", "Name", "Raw", "Value"};
    for (int c = 0; c < 4; ++c) MSFG_Input.TextMatrix(0, c) = std::string(IN_HEAD[c]);
    for (int i = 1; i <= INPUTS; ++i) MSFG_Input.TextMatrix(i, 0) = Input_Name(i);
    for (int r = 0; r <= INPUTS; ++r) MSFG_Input.RowHeight(r) = ROW_H;
    MSFG_Input.ColWidth(0) = 800;
    MSFG_Input.ColWidth(1) = 1100;
    MSFG_Input.ColWidth(2) = 1000;
    MSFG_Input.ColWidth(3) = 1500;
    int wi = 0, hi = 0;
    for (int c = 0; c < 4; ++c) wi += MSFG_Input.ColWidth(c);
    for (int r = 0; r <= INPUTS; ++r) hi += MSFG_Input.RowHeight(r);
    // The input grid sits 120 twips to the right of the output grid, with its top aligned to it.
    MSFG_Input.Move(MSFG_Output.Left + MSFG_Output.Width + 120, MSFG_Output.Top, wi + 60, hi + 60);

    // The connector picture goes under the input grid. The rightmost and lowest edges then size
    // the tab strip and the two frames, and the form is sized from the Outputs / Inputs frame.
    Picture_ConDSX4810.Move(MSFG_Input.Left, MSFG_Input.Top + MSFG_Input.Height + 120);
    const int right = std::max(MSFG_Input.Left + MSFG_Input.Width, Picture_ConDSX4810.Left + Picture_ConDSX4810.Width);
    const int bottom = std::max(MSFG_Output.Top + MSFG_Output.Height, Picture_ConDSX4810.Top + Picture_ConDSX4810.Height);
    TabStrip_DSX4810.Move(60, 60, right + 360, 360);
    Frame_DSX4810_OUT_IN.Move(60, 420, right + 240, bottom + 240);
    Frame_DSX4810_Strategies.Move(60, 420, right + 240, bottom + 240);
    MSFG_Output.Visible = true;
    MSFG_Input.Visible = true;
    Width = Frame_DSX4810_OUT_IN.Left + Frame_DSX4810_OUT_IN.Width + 300;
    Height = Frame_DSX4810_OUT_IN.Top + Frame_DSX4810_OUT_IN.Height + 500;
    // On the variant, the canopy window is placed against the right edge of this form.
    if (ProjetV12) {
        v12_->Move(Left + Width, Top);
        v12_->Show();
    } else {
        v12_->Hide();
    }
}

// ---------------------------------------------------------------- selection and gating

void Form_DSX4810::Select_Form(uint8_t TypeModule, bool) {
    // Another device: nothing of the previous one drives or shows here.
    Stop_Drive();
    v12_->Stop_All();
    Reset_Live_Slots(LiveSlots);
    driveId_.reset();
    driveIdReadPending_ = false;
    loadedParam_.reset();
    loadedMem_.reset();
    // The drive is armed only for the address of a module of this kind. Any other device gets
    // 0xFFFFFFFF, which Drive_Allowed compares against the bus's current address.
    armedAddress_ = TypeModule == KIND ? V.P.Adresse_Module : 0xFFFFFFFF;
    // Whether this module is the variant is known only once its name is read.
    ProjetV12 = false;
    v12_->Hide();
    editedMem_.reset();
    // memState_ is the colour state Mem_Colour gives to loaded bytes: 1 after a device read, 2
    // after a file.
    memState_ = 1;
    repaintAfterRead_ = false;
    dirty_.clear();
    // The panels showed the previous module's records: nothing stays selected or open.
    Hide_Panels();
    Shape_PinMark.Visible = false;
    SelectedRow = 0;
    SelectedOutput = 0;
    SelectedGrid = GridKind::None;
    EditedRow = 0;
    EditedGrid = GridKind::None;
    dirty_.clear();
    Update_Drive_Controls();
}

// Every drive frame needs all of these: an open bus, an identified device of this kind at the
// armed address, a drive identifier read from it, and this form shown. Device_Identified is not
// const, hence the cast.
bool Form_DSX4810::Drive_Allowed() const {
    const Protocol& P = V.P;
    return P.BusOpen && const_cast<Protocol&>(P).Device_Identified() && P.DeviceKind == KIND &&
           P.Adresse_Module == armedAddress_ && driveId_.has_value() && Visible;
}

void Form_DSX4810::Stop_Drive() {
    // painting_ makes CheckDSX4810_CdeMSG_Click return at once, so unticking here raises no
    // refusal message.
    painting_ = true;
    CheckDSX4810_CdeMSG.Value = ui::vbUnchecked;
    painting_ = false;
    // All three masks are cleared, along with the direct frame's order byte, so the armed test in
    // Drive_Timer_Tick turns false. The selected output's panel controls are then set again from
    // the cleared masks.
    Clear_Masks(DirectDriveMsg);
    DirectDriveMsg.Data[0] = 0;
    Clear_Masks(ForceOnMsg);
    Clear_Masks(ForceOffMsg);
    if (SelectedOutput != 0) Show_Drive_State(SelectedOutput);
    // A canopy control that was enabled (green button) is shown as disabled again.
    if (v12_ && v12_->Command_DSX4810_V12_CtrlEnable.BackColor == GREEN) {
        v12_->Command_DSX4810_V12_CtrlEnable.BackColor = COLOR_RED;
        v12_->Command_DSX4810_V12_CtrlEnable.Caption = "Enable Actuator Control";
    }
}

void Form_DSX4810::Drive_Timer_Tick() {
    // The variant check runs first so that the rest of the tick works with the current ProjetV12.
    if (Visible) Check_Variant();  // canopy bits never go out to a module that is no longer the variant
    Protocol& P = V.P;
    const bool deviceGone = !P.BusOpen || P.DeviceKind != KIND || P.Adresse_Module != armedAddress_ ||
                            !P.Device_Identified();
    // The drive counts as armed while the box is ticked or any frame still holds a non-zero byte.
    // Such a drive stops as soon as the device changes or goes, or the form is hidden.
    const bool armed = CheckDSX4810_CdeMSG.Value == ui::vbChecked ||
                       DirectDriveMsg.Data != std::array<uint8_t, 8>{} || ForceOnMsg.Data != std::array<uint8_t, 8>{} ||
                       ForceOffMsg.Data != std::array<uint8_t, 8>{};
    if (armed && (deviceGone || !Visible)) Stop_Drive();
    if (!Visible && v12_->Visible) v12_->Hide();
    SEND_Msg_Activation_Sorties_DSX4810();
}

void Form_DSX4810::SEND_Msg_Activation_Sorties_DSX4810() {
    // Only the direct frame repeats every tick. Force frames go out once, on each option click.
    if (CheckDSX4810_CdeMSG.Value != ui::vbChecked || !Drive_Allowed()) return;
    // The identifier and its format are copied from driveId_ on every send, so the frame follows
    // the latest read of entry 1.
    DirectDriveMsg.ID = driveId_->ID;
    DirectDriveMsg.Flags = driveId_->Extended ? TrameCAN::EXTENDED : 0;
    DirectDriveMsg.DLC = 8;
    Send(DirectDriveMsg);
}

void Form_DSX4810::Send(const TrameCAN& f) { V.P.Send_Page_Frame(f); }

// The direct drive stops with its masks cleared, and the canopy page's cycle,
// steering-wheel frame and held buttons with it.
void Form_DSX4810::Firmware_Upgrade_Starts(uint8_t) {
    Stop_Drive();
    v12_->Stop_All();
}

void Form_DSX4810::Log(const std::string& line) { V.Form_Erreur.Add_Text_Erreur(line); }

void Form_DSX4810::CheckDSX4810_CdeMSG_Click() {
    // A tick set by code (painting_), or an untick, does nothing here.
    if (painting_ || CheckDSX4810_CdeMSG.Value != ui::vbChecked) return;
    if (V.P.Refused_While_Upgrading("direct drive")) {
        painting_ = true;
        CheckDSX4810_CdeMSG.Value = ui::vbUnchecked;
        painting_ = false;
        return;
    }
    if (!Drive_Allowed()) {
        painting_ = true;
        CheckDSX4810_CdeMSG.Value = ui::vbUnchecked;
        painting_ = false;
        // The message depends on whether a drive identifier has been read: without one, the user
        // is told to run Read All.
        Log(driveId_ ? "Direct drive refused: no DSX4810 identified on an open bus"
                     : "Direct drive refused: Direct Cde identifier not read from this device (Read All first)");
    }
}

void Form_DSX4810::Update_Drive_Controls() {
    // The direct and force controls act on the selected output, so they are disabled while no
    // output is selected.
    const bool on = SelectedOutput != 0;
    CheckDSX4810_SetOutputON.Enabled = on;
    for (ui::OptionButton* o : Option_DSX4810_ForceState.elements()) o->Enabled = on;
}

void Form_DSX4810::CheckDSX4810_SetOutputON_Click() {
    const int n = SelectedOutput;
    if (n == 0) return;
    if (CheckDSX4810_SetOutputON.Value == ui::vbChecked) {
        // The two sides of a half-bridge cannot both be on. Example: output 17 is refused while
        // its partner, 25, is set in the direct mask. Outputs without a partner (0) are never
        // refused.
        const int partner = Half_Bridge_Partner(n);
        if (partner != 0 && Mask_Has(DirectDriveMsg, partner)) {
            painting_ = true;
            CheckDSX4810_SetOutputON.Value = ui::vbUnchecked;
            painting_ = false;
            Log(Is_High_Side(n) ? "High side can't be On because Low Side is already on"
                                : "Low side can't be On because High Side is already on");
            return;
        }
        // The direct frame's order byte is kept at 0 whenever a bit is set.
        DirectDriveMsg.Data[0] = 0;
        Mask_Set(DirectDriveMsg, n, true);
    } else {
        Mask_Set(DirectDriveMsg, n, false);
    }
}

void Form_DSX4810::Prepare_Force(TrameCAN& f, uint8_t order) const {
    // The force frames use the same identifier as the direct drive. Without one they would get 0,
    // but the only caller first checks Drive_Allowed.
    f.ID = driveId_ ? driveId_->ID : 0;
    f.Flags = driveId_ && driveId_->Extended ? TrameCAN::EXTENDED : 0;
    f.DLC = 8;
    // The order byte is 1 for the force-on frame and 2 for the force-off frame.
    f.Data[0] = order;
}

void Form_DSX4810::Option_DSX4810_ForceState_Click(int) {
    const int n = SelectedOutput;
    if (n == 0) return;
    if (!Drive_Allowed()) {
        Log(driveId_ ? "Force refused: no DSX4810 identified on an open bus"
                     : "Force refused: Direct Cde identifier not read from this device (Read All first)");
        Show_Drive_State(n);
        return;
    }
    Prepare_Force(ForceOnMsg, 1);
    Prepare_Force(ForceOffMsg, 2);
    // The keep option clears the output from both force masks.
    if (Option_DSX4810_ForceState(0).Value) {
        Mask_Set(ForceOnMsg, n, false);
        Mask_Set(ForceOffMsg, n, false);
    }
    if (Option_DSX4810_ForceState(1).Value) {
        const int partner = Half_Bridge_Partner(n);
        // The half-bridge rule holds for forcing on as well: the output stays out of the force-on
        // mask while its partner is in it, and only a message is logged.
        if (partner != 0 && Mask_Has(ForceOnMsg, partner))
            Log(Is_High_Side(n) ? "High side can't be 'On' because Low Side is already on"
                                : "Low side can't be 'On' because High Side is already on");
        else
            Mask_Set(ForceOnMsg, n, true);
    } else {
        Mask_Set(ForceOnMsg, n, false);
    }
    // The force-off bit simply follows the third option.
    Mask_Set(ForceOffMsg, n, Option_DSX4810_ForceState(2).Value.get());
    // The force-off frame goes out before the force-on frame. Both order bytes are then reset to 0
    // while the masks are kept, so later clicks add to them and the armed test still sees them
    // until Stop_Drive clears them.
    Send(ForceOffMsg);
    ForceOffMsg.Data[0] = 0;
    Send(ForceOnMsg);
    ForceOnMsg.Data[0] = 0;
}

void Form_DSX4810::Show_Drive_State(int n) {
    painting_ = true;
    CheckDSX4810_SetOutputON.Value = Mask_Has(DirectDriveMsg, n) ? ui::vbChecked : ui::vbUnchecked;
    // An output in the force-on mask shows "Force output On" even if it is also in the force-off
    // mask.
    const int option = Mask_Has(ForceOnMsg, n) ? 1 : Mask_Has(ForceOffMsg, n) ? 2 : 0;
    Option_DSX4810_ForceState(option).Value = true;
    painting_ = false;
}

// ---------------------------------------------------------------- live frames

void Form_DSX4810::Decripte_Protocole_DSX4810() {
    // Each frame the module's decoder accepts reloads the watchdog to 20.
    if (Decode_Live_Frame(V.P.RX_Frame, V.P.Adresse_Module, LiveSlots)) V.Frame_Watchdog = 20;
}

bool Form_DSX4810::Variant_Now() const {
    // The variant is recognised by the device user name read into the image. The kind may come
    // from the bus or from a loaded file.
    const bool ours = V.P.DeviceKind == KIND || V.FileDeviceKind == KIND;  // the image holds a module's settings
    return ours && Device_UserName(V.P.Img) == "ZUVIVU";
}

void Form_DSX4810::Check_Variant() {
    const bool variant = Variant_Now();
    // The check acts only when the result changes, so the relayout and the stop run once per
    // change.
    if (variant == ProjetV12) return;
    ProjetV12 = variant;
    if (!variant) {
        // Not the variant (any more): every canopy order stops at once.
        Form_V12& w = *v12_;
        w.Stop_All();
        // When the variant goes, a canopy control that was enabled is switched off through its own
        // click handler.
        if (w.Command_DSX4810_V12_CtrlEnable.BackColor == GREEN) w.Command_DSX4810_V12_CtrlEnable_Click();
    }
    Layout_Grids_Output_Input();
}

void Form_DSX4810::Refresh_Variables_DSX4810() {
    // The loaded-area bits, and with them the drive identifier's read, are brought up to date
    // before anything is painted.
    Note_Loaded_Areas();
    // The variant is checked at every refresh, whatever the tab shown.
    Check_Variant();
    // Nothing is painted while the Outputs / Inputs frame is hidden or the toolbox's Read All
    // button is yellow. Slots left changed are painted on a later refresh.
    if (!Frame_DSX4810_OUT_IN.Visible || V.Form_MainToolBox.ReadAll().BackColor == COLOR_YELLOW) return;
    Protocol& P = V.P;
    Images& img = P.Img;
    Form_V12& w = *v12_;

    auto slot = [&](int s) -> Live_Slot& { return LiveSlots[static_cast<size_t>(s)]; };

    // Output status: two outputs a slot, slot 75 down to 56.
    for (int i = 1; i <= 20; ++i) {
        Live_Slot& s = slot(76 - i);
        if (!s.Changed) continue;
        const auto u = static_cast<uint16_t>(s.Value);
        const uint8_t bytes[2] = {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)};
        for (int k = 0; k < 2; ++k)
            for (int b = 0; b < 6; ++b)
                MSFG_Output.CellBackColor(2 * i - 1 + k, 2 + b) = Status_Color(b, (bytes[k] >> b & 1) != 0);
        s.Changed = false;
    }
    // Currents of outputs 1..24.
    for (int i = 1; i <= 24; ++i) {
        // Currents are shown with one decimal. Slot 99 holds output 1 and slot 76 holds output 24;
        // outputs 25..40 have no current slot.
        Live_Slot& s = slot(100 - i);
        if (!s.Changed) continue;
        MSFG_Output.TextMatrix(i, 1) = Format_Decimals(s.Value, 1);
        s.Changed = false;
    }
    // PWM groups, from the memory image.
    for (int n = 1; n <= OUTPUTS; ++n) {
        if (n >= 17 && n <= 24) continue;
        const int k = PWM_Group_Of(img, n);
        MSFG_Output.TextMatrix(n, 8) = k ? "PWM" + std::to_string(k) : std::string();
    }
    // Analogue inputs.
    bool jackMoved = false;
    // Slots 0..7 are the raw values of analogue inputs 1..8 and slots 8..15 their converted
    // values.
    for (int i = 1; i <= 8; ++i) {
        Live_Slot& s = slot(i - 1);
        if (!s.Changed) continue;
        MSFG_Input.TextMatrix(i, 2) = Num_Text(s.Value);
        s.Changed = false;
    }
    for (int i = 1; i <= 8; ++i) {
        Live_Slot& s = slot(7 + i);
        if (!s.Changed) continue;
        // The decimals come from byte 6 (Dec) of the input's record. A value above 3 is treated as
        // 0.
        int d = img.Image_Memoire[static_cast<size_t>(Input_Record(i) + 6)].Value;
        if (d > 3) d = 0;
        const std::string text = Format_Decimals(s.Value, static_cast<uint8_t>(d));
        MSFG_Input.TextMatrix(i, 3) = text;
        // On the variant, input 5 feeds jack position 1 and input 6 feeds jack position 0.
        if (ProjetV12 && i == 5) w.Text_DSX4810_V12_PosVerin(1).Text = text;
        if (ProjetV12 && i == 6) w.Text_DSX4810_V12_PosVerin(0).Text = text;
        s.Changed = false;
        jackMoved = true;
    }
    // The slider shows ten times the difference between the two jack positions, rounded. Example:
    // 12.5 and 10.2 give 23.
    if (jackMoved && ProjetV12)
        w.Slider_V12_DiffVerins.Value = static_cast<int>(std::nearbyint(
            10 * (Leading_Number(std::string(w.Text_DSX4810_V12_PosVerin(1).Text)) -
                  Leading_Number(std::string(w.Text_DSX4810_V12_PosVerin(0).Text)))));
    // Slots 16, 17 and 18 fill the value column of rows 23, 24 and 25, with one, three and no
    // decimals.
    if (slot(16).Changed) {
        MSFG_Input.TextMatrix(23, 3) = Format_Decimals(slot(16).Value, 1);
        slot(16).Changed = false;
    }
    if (slot(17).Changed) {
        MSFG_Input.TextMatrix(24, 3) = Format_Decimals(slot(17).Value, 3);
        slot(17).Changed = false;
    }
    if (slot(18).Changed) {
        MSFG_Input.TextMatrix(25, 3) = Num_Text(slot(18).Value);
        slot(18).Changed = false;
    }
    // Digital levels.
    if (slot(19).Changed) {
        const auto levels = static_cast<uint16_t>(slot(19).Value);
        for (int r = 9; r <= 22; ++r) {
            // Rows 9..16 read bits 0..7 and rows 17..22 read bits 8..13: row 17 is bit 8. A set
            // bit reads Low on the first eight rows and High on the others.
            const int bit = r <= 16 ? r - 9 : r - 17 + 8;
            const bool set = (levels >> bit & 1) != 0;
            if (r <= 16)
                MSFG_Input.TextMatrix(r, 2) = std::string(set ? "Low......." : "......High");
            else
                MSFG_Input.TextMatrix(r, 2) = std::string(set ? "......High" : "Low.......");
            if (!ProjetV12) continue;
            // Rows 9 and 10 also colour two canopy buttons (Gache 8 and 6). An overload, seen when
            // column 3 of output 5 or 6 has the colour of a set bit 1, wins over the input level.
            if (r == 9 || r == 10) {
                const int output = r == 9 ? 5 : 6;
                const bool overload = MSFG_Output.cellBackColor(output, 3) == Status_Color(1, true);
                w.Command_Dsx4810_V12_Gache(r == 9 ? 8 : 6).BackColor =
                    overload ? 0x0000FF : set ? 0x00FF00 : 0x1080FF;
            }
            // Each pair is a digital row and the canopy button it greys out while its bit is set.
            static const std::pair<int, int> GREY_ROWS[] = {{18, 5}, {19, 3}, {21, 2}, {22, 0}};
            for (auto [row, element] : GREY_ROWS)
                if (row == r) w.Command_Dsx4810_V12_Gache(element).BackColor = set ? 0x808080 : 0x00FF00;
        }
        slot(19).Changed = false;
    }
    // Input functions: four rows a slot.
    for (int r = 9; r <= 22; ++r) {
        // Four rows share a slot: rows 9..12 read slot 20 and rows 21..22 read slot 23. The slot's
        // Changed flag is cleared only after its last row is painted, at r = 12, 16, 20 or 22, so
        // every row of it is painted.
        Live_Slot& s = slot(20 + (r - 9) / 4);
        if (!s.Changed) continue;
        MSFG_Input.TextMatrix(r, 3) = Input_Function_Text(Input_Function_Nibble(s.Value, r));
        if ((r - 9) % 4 == 3 || r == 22) s.Changed = false;
    }
    // Input names, once per read.
    for (int r = 1; r <= 22; ++r) {
        const int32_t a = Input_Name_Address(r);
        // A name is shown only once all eight of its bytes have been received. Forgetting them
        // then paints it once per read.
        if (!img.Mem_Received(a, 8)) continue;
        MSFG_Input.TextMatrix(r, 1) = Device_To_Text(Mem_Text(img, a, 8));
        img.Forget_Mem(a, 8);
    }
    // Variant widgets.
    if (ProjetV12) {
        // The seat position and the canopy status are painted on every refresh, whatever their
        // Changed flags. The high byte of slot 124 gives the eight canopy states and the low byte
        // the eight diagnostics.
        w.Label_DSX4810_V12_PosSiege.Caption = Num_Text(slot(123).Value);
        slot(123).Changed = false;
        const auto st = static_cast<uint16_t>(slot(124).Value);
        for (int k = 0; k < 8; ++k) {
            w.Check_DSX4810_V12_CanopyState(k).Value = (st >> (8 + k) & 1) ? ui::vbChecked : ui::vbUnchecked;
            w.Check_DSX4810_V12_Diag(k).Value = (st >> k & 1) ? ui::vbChecked : ui::vbUnchecked;
        }
    }
}

// ---------------------------------------------------------------- transfers

void Form_DSX4810::Note_Loaded_Areas() {
    Images& img = V.P.Img;
    for (int i = 0; i < PARAM_AREA_SIZE; ++i) {
        const Image_Cell& c = img.Image_Param[static_cast<size_t>(i)];
        // A byte counts once it has been received and is no longer pending. The bits are only ever
        // set here; Select_Form clears them for a new device.
        if (c.Received && !c.Pending) loadedParam_.set(static_cast<size_t>(i));
    }
    for (int i = 0; i < MEM_AREA_SIZE; ++i) {
        const Image_Cell& c = img.Image_Memoire[static_cast<size_t>(MEM_AREA_FIRST + i)];
        if (c.Received && !c.Pending) loadedMem_.set(static_cast<size_t>(i));
    }
    Check_Drive_Id_Read();
}

bool Form_DSX4810::Check_Drive_Id_Read() {
    // The drive identifier is decided only after a Read All asked for it. It then waits for all
    // four bytes of entry 1 to arrive. An entry that is not a valid identifier leaves driveId_
    // empty, which keeps the drive refused.
    if (!driveIdReadPending_) return false;
    Images& img = V.P.Img;
    for (int i = 0; i < 4; ++i) {
        const Image_Cell& c = img.Image_Memoire[static_cast<size_t>(CAN_ID_TABLE + i)];
        if (!c.Received || c.Pending) return false;
    }
    driveIdReadPending_ = false;
    const Drive_Id id = Drive_Id_From_Image(img);
    if (id.Valid)
        driveId_ = id;
    else
        driveId_.reset();
    return true;
}

bool Form_DSX4810::Area_Loaded(uint32_t address, int count) const {
    for (int i = 0; i < count; ++i) {
        const uint32_t a = address + static_cast<uint32_t>(i);
        // Addresses from 0xF00000 up are parameter cells: 0xF00017 is cell 23, the bit rate. Lower
        // addresses must fall within 0xE000..0xECFF. Anything outside those ranges is not loaded.
        // A count of 0 gives true.
        if (a >= 0xF00000) {
            const uint32_t p = a - 0xF00000;
            if (p >= static_cast<uint32_t>(PARAM_AREA_SIZE) || !loadedParam_.test(p)) return false;
        } else {
            if (a < static_cast<uint32_t>(MEM_AREA_FIRST) || a >= static_cast<uint32_t>(MEM_AREA_FIRST + MEM_AREA_SIZE) ||
                !loadedMem_.test(a - static_cast<uint32_t>(MEM_AREA_FIRST)))
                return false;
        }
    }
    return true;
}

void Form_DSX4810::ReadAll_DSX4810() {
    Protocol& P = V.P;
    if (!P.BusOpen) {
        V.Svc.msg->MsgBox("Bus not open", ui::vbInformation, "Cde not valid");
        return;
    }
    // These flags tell the protocol and the shell that a Read All is in progress.
    P.AppState = 1;
    P.ReadAll_Requested = true;
    V.ReadAll_Marker = 25;
    V.Auto_ReadAll = true;
    // The drive identifier counts only once its own answer has come.
    P.Img.Forget_Mem(CAN_ID_TABLE, 4);
    driveIdReadPending_ = true;
    for (const Piece& p : Read_Plan()) P.Send_Read(p.address, static_cast<uint32_t>(p.count));
    // The open panel and the CAN grid show the module's answers once they are all in.
    repaintAfterRead_ = true;
    V.CfgFileLoaded = false;
}

bool Form_DSX4810::Memory_Read_Done() const {
    const Images& img = V.P.Img;
    for (const Piece& p : Read_Plan()) {
        // Parameter pieces are left out: the repaint waits only for the memory answers.
        if (p.address >= 0xF00000) continue;
        for (int i = 0; i < p.count; ++i)
            if (img.Image_Memoire[static_cast<size_t>(p.address) + static_cast<size_t>(i)].Pending) return false;
    }
    return true;
}

void Form_DSX4810::Refresh_Value_DSX4810(bool ReadFromFile) {
    Protocol& P = V.P;
    // Without a file, a device that is not identified gives nothing to show.
    if (!ReadFromFile && !P.Device_Identified()) return;
    if (ReadFromFile) {
        // A configuration file holds every byte of both areas.
        loadedParam_.set();
        loadedMem_.set();
    }
    Note_Loaded_Areas();
    Images& img = P.Img;
    Form_MainToolBox& tb = V.Form_MainToolBox;
    if (img.Params_Received(22, 1)) tb.Set_Bouton_Lock();
    if (img.Params_Received(23, 1)) {
        ui::ComboBox& baud = tb.Baudrate(1);
        const int code = img.Image_Param[23].Value;
        // A code is shown only if it is 0..3 and the list holds that many items. Painted records
        // the cell's bytes against the combo so Bitrate_Byte can later send them back unchanged.
        // Forgetting the cell keeps the next refresh from painting it again.
        if (code <= 3 && code < baud.ListCount()) {
            baud.BackColor = P.Etat_Color(P.AppState);
            baud.ListIndex = code;
        } else {
            // No bit rate of the list (an erased cell): shown as unknown, written back as it is.
            baud.Text = "??";
            baud.BackColor = P.Etat_Color(0);
        }
        img.Sources.Painted(baud, img, 23, 1);
        img.Forget_Params(23, 1);
    }
    if (img.Params_Received(24, 8)) {
        bool erased = false;
        // The name counts as erased if any of its eight bytes is 0xFF.
        for (int i = 24; i < 32; ++i) erased = erased || img.Image_Param[static_cast<size_t>(i)].Value == 0xFF;
        tb.DeviceName.Text = " ";
        if (erased) {
            tb.DeviceName.Text = "??";
            tb.DeviceName.BackColor = P.Etat_Color(0);
        } else {
            tb.DeviceName.Text = Get_Param_Text(img, 24, 8);  // converted from the module's code page once
        }
        img.Sources.Painted(tb.DeviceName, img, 24, 8);
        img.Forget_Params(24, 8);
    }
    Form_V12& w = *v12_;
    // Each parameter field is shown once per arrival, through its descriptor or as a plain byte,
    // then forgotten.
    auto show = [&](ui::TextBox& box, int cell, int count, const char* descriptor) {
        if (!img.Params_Received(cell, count)) return;
        double value = 0;
        int32_t address = 0xF00000 + cell;
        const std::string text =
            descriptor ? Convert_Descriptor_Value(img, 0, value, address, descriptor, [this](const std::string& l) { Log(l); })
                       : Num_Text(img.Image_Param[static_cast<size_t>(cell)].Value);
        box.Text = " ";
        box.Text = text;
        img.Sources.Painted(box, img, cell, count);
        img.Forget_Params(cell, count);
    };
    // The canopy fields use parameter cells 56..59 for the jacks, 62 and 63 for the flap steps and
    // 50..51 for the seat. Write All sends the same cells (0xF00038, 0xF0003E, 0xF00032).
    show(w.Text_DSX4810_V12_MemVerin(0), 56, 2, D_JACK);
    show(w.Text_DSX4810_V12_MemVerin(1), 58, 2, D_JACK);
    show(w.Text_DSX4810_V12_Step(0), 62, 1, nullptr);
    show(w.Text_DSX4810_V12_Step(1), 63, 1, nullptr);
    if (img.Params_Received(50, 2)) w.Text_DSX4810_V12_MemSiege.BackColor = P.Etat_Color(P.AppState);
    show(w.Text_DSX4810_V12_MemSiege, 50, 2, D_SEAT);
    // A file repaints at once, input names included, with its own colour state. A device read
    // repaints only once every memory answer is in, and only once per Read All. Its names are
    // painted by Refresh_Variables_DSX4810 as they arrive.
    if (ReadFromFile) {
        // Every panel, the CAN grid and the input names now stand for the file.
        editedMem_.reset();
        memState_ = 2;
        repaintAfterRead_ = false;
        Repaint_From_Image(true);
    } else if (repaintAfterRead_ && Memory_Read_Done()) {
        repaintAfterRead_ = false;
        editedMem_.reset();
        memState_ = 1;
        Repaint_From_Image(false);
    }
    // The application state returns to idle before Auto_WriteAll is asked to follow.
    P.AppState = 0;
    P.Auto_WriteAll();
}

bool Form_DSX4810::Bitrate_Byte(Write_Refusals& refusals, uint8_t& code) {
    ui::ComboBox& baud = V.Form_MainToolBox.Baudrate(1);
    if (const auto* b = V.P.Img.Sources.Untouched(baud); b && b->size() == 1) {
        code = (*b)[0];
        return true;
    }
    if (!Area_Loaded(0xF00017, 1)) {
        refusals.Add("Device baudrate", "not read from the device nor loaded from a file");
        return false;
    }
    // Any other text must be one of the list's bit rates, and the cell must have been loaded.
    const int c = Bitrate_Code(baud.Text);
    if (c < 0) {
        refusals.Add("Device baudrate", "\"" + std::string(baud.Text) + "\" is not a bit rate: must be 1000, 500, 250 or 125");
        return false;
    }
    code = static_cast<uint8_t>(c);
    return true;
}

bool Form_DSX4810::Name_Bytes(Write_Refusals& refusals, std::string& bytes) {
    ui::TextBox& box = V.Form_MainToolBox.DeviceName;
    // An unchanged name sends back its eight original bytes.
    if (const auto* b = V.P.Img.Sources.Untouched(box); b && b->size() == 8) {
        bytes.assign(b->begin(), b->end());
        return true;
    }
    if (!Area_Loaded(0xF00018, 8)) {
        refusals.Add("Device name", "not read from the device nor loaded from a file");
        return false;
    }
    // A typed name must not be blank, may have at most 8 characters after conversion, and is
    // padded with spaces: "PDU" goes out as "PDU" and five spaces.
    std::string name = Text_To_Device(std::string(box.Text));
    if (name.find_first_not_of(' ') == std::string::npos) {
        refusals.Add("Device name", "is blank");
        return false;
    }
    if (name.size() > 8) {
        refusals.Add("Device name", "\"" + std::string(box.Text) + "\" is longer than 8 characters");
        return false;
    }
    name.resize(8, ' ');
    bytes = name;
    return true;
}

void Form_DSX4810::WriteAll_DSX4810(bool SaveFile) {
    Protocol& P = V.P;
    // Saving to a file needs no device. Writing does.
    if (!SaveFile && !P.Device_Identified()) {
        V.Svc.msg->MsgBox("Bus not open or Device not identified", ui::vbInformation, "Cde not valid");
        P.Write_Refused = true;
        return;
    }
    Images& img = P.Img;
    Note_Loaded_Areas();
    const bool variant = Variant_Now();

    // Every byte that goes out must come from the device, a file or the user;
    // every field that cannot be written is named in one message.
    Write_Refusals refusals;
    struct Area {
        uint32_t address;
        int count;
        const char* name;
    };
    // Each area must be entirely loaded: 0xE000 + 0xC0 holds 24 long output records of 8 bytes,
    // and 0xE0C0 + 0x40 holds 16 short ones of 4. The set names each area once, so the two Output
    // setup areas give a single line.
    std::vector<Area> areas = {{0xE000, 0xC0, "Output setup"},   {0xE0C0, 0x40, "Output setup"},
                               {0xE180, 0x40, "Analog inputs"},  {0xE1D0, 24, "PWM groups"},
                               {0xE100, 0x80, "CAN ID table"},   {0xEB00, 0xB0, "Input names"},
                               {0xEC00, 0x100, "CAN message names"}};
    if (variant) {
        areas.push_back({0xF00038, 4, "Jack positions"});
        areas.push_back({0xF0003E, 2, "Flap steps"});
        areas.push_back({0xF00032, 2, "Seat memory position"});
    }
    std::set<std::string> named;
    for (const Area& a : areas)
        if (!Area_Loaded(a.address, a.count) && named.insert(a.name).second)
            refusals.Add(a.name, "not read from the device nor loaded from a file");
    uint8_t code = 0;
    std::string name;
    // Every check runs even after a refusal, so one message lists every field that cannot be
    // written.
    Bitrate_Byte(refusals, code);
    Name_Bytes(refusals, name);
    Check_Typed_Fields(refusals);
    if (variant) v12_->Check_Setup(refusals);
    if (refusals.Any()) {
        if (SaveFile) {
            std::string m = "Save refused: nothing was saved.";
            for (const std::string& l : refusals.Lines()) m += "\n" + l;
            V.Svc.msg->MsgBox(m, ui::vbInformation, "Save");
        } else {
            refusals.Refuse(*V.Svc.msg);
        }
        P.Write_Refused = true;
        return;
    }
    // What is typed but not yet taken goes in as if Enter had been pressed.
    Take_Typed_Fields();
    if (variant) v12_->Take_Setup();

    if (SaveFile) {
        // The file holds what the page shows, the toolbox's name and bit rate included.
        img.Image_Param[23].Value = code;
        for (int i = 0; i < 8; ++i) img.Image_Param[static_cast<size_t>(24 + i)].Value = static_cast<uint8_t>(name[static_cast<size_t>(i)]);
        for (int a = 0; a < MEM_SIZE; ++a) img.Mem_Copy[static_cast<size_t>(a)] = img.Image_Memoire[static_cast<size_t>(a)].Value;
        return;
    }

    ui::Timer& timer1 = V.Form_MainToolBox.Timer1();
    // Timer1 is stopped while the writes go out and started again afterwards. WriteBuffer is
    // filled from index 1.
    timer1.Enabled = false;
    P.WriteBuffer(1) = code;
    P.Send_Write(0xF00017, 1, P.WriteBuffer, false);
    // The name follows the bit rate, then the canopy cells on the variant, then each memory piece
    // in plan order.
    for (int i = 0; i < 8; ++i) P.WriteBuffer(i + 1) = static_cast<uint8_t>(name[static_cast<size_t>(i)]);
    P.Send_Write(0xF00018, 8, P.WriteBuffer, false);
    auto write_params = [&](uint32_t address, int count) {
        for (int i = 0; i < count; ++i)
            P.WriteBuffer(i + 1) = img.Image_Param[static_cast<size_t>(address - 0xF00000 + static_cast<uint32_t>(i))].Value;
        P.Send_Write(address, count, P.WriteBuffer, false);
    };
    if (variant) {
        write_params(0xF00038, 4);
        write_params(0xF0003E, 2);
        write_params(0xF00032, 2);
    }
    for (const Piece& p : Memory_Write_Plan()) {
        for (int i = 0; i < p.count; ++i)
            P.WriteBuffer(i + 1) = img.Image_Memoire[static_cast<size_t>(p.address) + static_cast<size_t>(i)].Value;
        P.Send_Write(p.address, p.count, P.WriteBuffer, false);
    }
    // The drive identifier counts again once the read-back gives the module's own value.
    driveId_.reset();
    driveIdReadPending_ = false;
    timer1.Enabled = true;
    if (P.Device_Identified()) ReadAll_DSX4810();
}

// ---------------------------------------------------------------- tabs, grids and panels

void Form_DSX4810::Hide_Panels() {
    Frame_DSX4810_OUTSetup.Visible = false;
    Frame_DSX4810_INSetup.Visible = false;
}

void Form_DSX4810::TabStrip_DSX4810_Click() {
    // Taking first commits any typed value before its panel closes.
    Take_Typed_Fields();  // the field being typed in loses the focus
    Hide_Panels();
    SelectedRow = 0;
    SelectedGrid = GridKind::None;
    const int tab = TabStrip_DSX4810.SelectedItem;
    Frame_DSX4810_OUT_IN.Visible = tab == 1;
    Frame_DSX4810_CANmsg.Visible = tab == 2;
    Frame_DSX4810_Strategies.Visible = tab == 3;
    if (tab == 1) Label_InName.Caption = "Input Name";
    if (tab == 2) {
        Label_InName.Caption = "Message Name";
        // The CAN grid is filled again from the image each time its tab is chosen.
        Fill_Grid_CANIDs();
    }
    static const char* TIPS[4] = {"", "Show outputs and inputs values and states", "ID filters and CAN channels definitions",
                                  "Strategy definition for define outputs states"};
    if (tab >= 1 && tab <= 3) TabStrip_DSX4810.ToolTipText = TIPS[tab];
}

// The connector seen from the front, in picture units (15 twips each): a shell
// holding the output cavity (outputs 1..40, four rows) and the input cavity
// (inputs 1..24), a hole at every pin position, and the board's temperature
// point (input 25) outside the connector.
void Form_DSX4810::Draw_Connector() {
    // One picture unit is 15 twips. HOLE is the border colour of each hole.
    constexpr int U = 15;
    constexpr uint32_t HOLE = 0x808080;
    auto box = [](int x0, int y0, int x1, int y1) { return std::array<int, 4>{x0, y0, x1, y1}; };
    // The pins' extent, one margin around each cavity and the shell around both.
    int outL = 1000, outR = 0, inL = 1000, inR = 0, top = 1000, bottom = 0;
    // With the table values, the outputs span X 30..131 and Y 29..76. The first 24 inputs span X
    // 210..267 over the same rows.
    for (int n = 1; n <= OUTPUTS; ++n) {
        outL = std::min(outL, OUT_X[n - 1]);
        outR = std::max(outR, OUT_X[n - 1]);
        top = std::min(top, Out_Y(n));
        bottom = std::max(bottom, Out_Y(n));
    }
    for (int n = 1; n < INPUTS; ++n) {  // the board's point is not in the connector
        inL = std::min(inL, IN_X[n - 1]);
        inR = std::max(inR, IN_X[n - 1]);
        top = std::min(top, IN_Y[n - 1]);
        bottom = std::max(bottom, IN_Y[n - 1]);
    }
    constexpr int M = 8;  // cavity margin around the outer pins
    // A margin of 8 gives the output cavity 22..139 × 21..84 and the input cavity 202..275. The
    // shell adds 6 across and 5 up and down: 16..281 × 16..89, which is 3975 twips wide.
    const std::array<int, 4> cavities[2] = {box(outL - M, top - M, outR + M, bottom + M),
                                            box(inL - M, top - M, inR + M, bottom + M)};
    const std::array<int, 4> shell = box(outL - M - 6, top - M - 5, inR + M + 6, bottom + M + 5);
    Shape_ConOutline.ShapeType = ui::vbShapeRoundedRectangle;
    Shape_ConOutline.BorderWidth = 2;
    Shape_ConOutline.Move(shell[0] * U, shell[1] * U, (shell[2] - shell[0]) * U, (shell[3] - shell[1]) * U);
    static const char* PART[3] = {"Outputs", "Inputs", "T board"};
    for (int c = 0; c < 2; ++c) {
        const auto& r = cavities[c];
        ui::Shape& s = Shape_ConCavity.add(c, &Picture_ConDSX4810);
        s.Move(r[0] * U, r[1] * U, (r[2] - r[0]) * U, (r[3] - r[1]) * U);
        ui::Label& l = Label_ConPart.add(c, &Picture_ConDSX4810);
        l.Caption = PART[c];
        l.Alignment = ui::vbCenter;
        // The part labels sit 3 units below the shell, centred under their cavity.
        l.Move(r[0] * U, (shell[3] + 3) * U, (r[2] - r[0]) * U, 255);
    }
    // One hole per position (outputs 17..24 and 25..32 share theirs).
    int index = 0;
    // Positions already holding a hole with the same centre are skipped, whether they repeat among
    // outputs (17..24 and 25..32) or among inputs (1 and 9). index advances only when a new hole
    // is added.
    auto hole = [&](int x, int y, int shape) {
        for (const ui::Shape* p : Shape_ConPin.elements())
            if (p->Left + p->Width / 2 == x * U && p->Top + p->Height / 2 == y * U) return;
        ui::Shape& s = Shape_ConPin.add(index++, &Picture_ConDSX4810);
        s.ShapeType = shape;
        s.BorderColor = HOLE;
        s.Move(x * U - 60, y * U - 60, 120, 120);
    };
    for (int n = 1; n <= OUTPUTS; ++n) hole(OUT_X[n - 1], Out_Y(n), ui::vbShapeCircle);
    // The board point (input 25) is drawn square, the pins round.
    for (int n = 1; n <= INPUTS; ++n) hole(IN_X[n - 1], IN_Y[n - 1], n == INPUTS ? ui::vbShapeSquare : ui::vbShapeCircle);
    ui::Label& t = Label_ConPart.add(2, &Picture_ConDSX4810);
    t.Caption = PART[2];
    t.Alignment = ui::vbRightJustify;
    // The board label is right-aligned and ends 120 twips to the left of the point at X 400.
    t.Move(IN_X[INPUTS - 1] * U - 1200, IN_Y[INPUTS - 1] * U - 128, 1080, 255);
}

void Form_DSX4810::Mark_Pin(int x, int y) {
    // Example: pin (37, 44) puts the mark's top left at 555 − 45 = 510 and 660 − 45 = 615 twips.
    Shape_PinMark.Move(x * 15 - PIN_SIZE / 2, y * 15 - PIN_SIZE / 2, PIN_SIZE, PIN_SIZE);
    Shape_PinMark.Visible = true;
}

void Form_DSX4810::Press_Output(int row) {
    // The row is taken before the selection changes, so a typed value goes to the row it was typed
    // for.
    Take_Typed_Fields();  // the field being typed in loses the focus
    if (row < 1 || row > OUTPUTS) {
        // A header press: nothing selected, nothing shown.
        Hide_Panels();
        Shape_PinMark.Visible = false;
        SelectedRow = 0;
        SelectedOutput = 0;
        SelectedGrid = GridKind::None;
        Update_Drive_Controls();
        return;
    }
    SelectedRow = static_cast<uint8_t>(row);
    SelectedOutput = static_cast<uint8_t>(row);
    SelectedGrid = GridKind::Output;
    Update_Drive_Controls();
    Frame_DSX4810_INSetup.Visible = false;
    Frame_DSX4810_OUTSetup.Caption = "Output Setup : " + Output_Name(row);
    // The panel opens level with the pressed row, but never lower than the top of the connector
    // picture minus the panel's height, nor above 0.
    const int y = Frame_DSX4810_OUT_IN.Top + MSFG_Output.Top + ROW_H * row;
    const int lowest = Frame_DSX4810_OUT_IN.Top + Picture_ConDSX4810.Top - Frame_DSX4810_OUTSetup.Height;
    Frame_DSX4810_OUTSetup.Move(Frame_DSX4810_OUT_IN.Left + MSFG_Output.Left + MSFG_Output.Width, std::min(y, std::max(0, lowest)));
    Mark_Pin(OUT_X[row - 1], Out_Y(row));
    Frame_DSX4810_OUTSetup.Visible = true;
    Frame_DSX4810_OUTSetup.ZOrder(0);
    Show_Output_Setup(row);
}

void Form_DSX4810::Press_Input(int row) {
    Take_Typed_Fields();  // the field being typed in loses the focus
    if (row < 1 || row > INPUTS) {
        Hide_Panels();
        Shape_PinMark.Visible = false;
        SelectedRow = 0;
        SelectedGrid = GridKind::None;
        return;
    }
    // Pressing an input leaves SelectedOutput as it was, so the drive controls still act on the
    // last output pressed.
    SelectedRow = static_cast<uint8_t>(row);
    SelectedGrid = GridKind::Input;
    Frame_DSX4810_OUTSetup.Visible = false;
    Frame_DSX4810_INSetup.Caption = "Input Setup : " + Input_Name(row);
    const int y = Frame_DSX4810_OUT_IN.Top + MSFG_Input.Top + ROW_H * row;
    // Unlike the output panel, the input panel is not held above the connector picture.
    Frame_DSX4810_INSetup.Move(Frame_DSX4810_OUT_IN.Left + MSFG_Input.Left + MSFG_Input.Width, y);
    Mark_Pin(IN_X[row - 1], IN_Y[row - 1]);
    Frame_DSX4810_INSetup.Visible = true;
    Frame_DSX4810_INSetup.ZOrder(0);
    Show_Input_Setup(row);
}

void Form_DSX4810::Press_CANID(int row) {
    Take_Typed_Fields();  // the field being typed in loses the focus
    if (row < 1 || row > CAN_IDS) {
        Hide_Panels();
        SelectedRow = 0;
        SelectedGrid = GridKind::None;
        return;
    }
    SelectedRow = static_cast<uint8_t>(row);
    SelectedGrid = GridKind::CANIDs;
    // The CAN-ID rows use the input panel. Show_Input_Setup tells the cases apart by which tab
    // frame is visible.
    Frame_DSX4810_INSetup.Caption = "CAN Filter ID : " + CAN_ID_Row_Name(row);
    Frame_DSX4810_INSetup.Move(Frame_DSX4810_CANmsg.Left + MSFG_CANIDs.Left + MSFG_CANIDs.Width,
                               Frame_DSX4810_CANmsg.Top + MSFG_CANIDs.Top + ROW_H * row);
    Frame_DSX4810_INSetup.Visible = true;
    Frame_DSX4810_INSetup.ZOrder(0);
    Show_Input_Setup(row);
}

void Form_DSX4810::Show_Output_Setup(int n) {
    if (n < 1 || n > OUTPUTS) return;
    Images& img = V.P.Img;
    // painting_ mutes the Change and Click handlers while the fields are set.
    painting_ = true;
    auto read = [&](int32_t address, const char* descriptor) {
        double value = 0;
        return Convert_Descriptor_Value(img, 0, value, address, descriptor, [this](const std::string& l) { Log(l); });
    };
    const int key = Row_Key(GridKind::Output, n);
    auto put = [&](ui::TextBox& box, int32_t address, const char* descriptor) {
        Put_Field(box, read(address, descriptor), address, 1, key);
    };
    const int32_t rec = Output_Record(n);
    // Outputs 1..24 have 8-byte records: trip 0, I2t 1, rearm 2, Vbat min 3, max 4, inhibit 5.
    // Outputs 25..40 have 4-byte records: Vbat min 0, max 1, inhibit 2. Outputs 17..24 are the
    // only ones with no PWM group.
    const bool longRecord = n <= 24;
    const bool pwm = !(n >= 17 && n <= 24);
    for (ui::Control* c : std::initializer_list<ui::Control*>{&Text_DSX4810_TripLevel, &Combo_DSX4810_I2t,
                                                              &Text_DSX4810_RearmSlope, &Label_TripLevel, &Label_I2t,
                                                              &Label_RearmSlope})
        c->Enabled = longRecord;
    Text_DSX4810_Tinhib.Enabled = pwm;
    Label_Tinhib.Enabled = pwm;
    Combo_DSX4810_PWMforthisOutput.Enabled = pwm;
    Combo_DSX4810_PWMforthisOutput.ListIndex = pwm ? PWM_Group_Of(img, n) : 0;
    Combo_DSX4810_PWMforthisOutput.BackColor = Mem_Colour(PWM_GROUPS, 24);
    if (longRecord) {
        put(Text_DSX4810_TripLevel, rec, D_TRIP);
        // The I2t value is shown through its combo as value less one. A value outside the list
        // shows no item.
        const int i2t = static_cast<int>(Leading_Number(read(rec + 1, D_I2T))) - 1;
        Combo_DSX4810_I2t.ListIndex = i2t >= 0 && i2t < Combo_DSX4810_I2t.ListCount() ? i2t : -1;
        Combo_DSX4810_I2t.BackColor = Mem_Colour(rec + 1, 1);
        put(Text_DSX4810_VbatMin, rec + 3, D_VBAT);
        put(Text_DSX4810_VbatMax, rec + 4, D_VBAT);
        put(Text_DSX4810_Tinhib, rec + 5, D_TINHIB);
        put(Text_DSX4810_RearmSlope, rec + 2, D_REARM);
    } else {
        put(Text_DSX4810_VbatMin, rec, D_VBAT);
        put(Text_DSX4810_VbatMax, rec + 1, D_VBAT);
        put(Text_DSX4810_Tinhib, rec + 2, D_TINHIB);
    }
    painting_ = false;
    // painting_ is released first because Show_Drive_State sets and clears it itself.
    Show_Drive_State(n);
}

void Form_DSX4810::Show_Input_Setup(int n) {
    Images& img = V.P.Img;
    painting_ = true;
    if (Frame_DSX4810_OUT_IN.Visible) {
        const int key = Row_Key(GridKind::Input, n);
        // Rows 23..25 have no setup, so the panel closes.
        if (n >= 23) {
            Frame_DSX4810_INSetup.Visible = false;
        } else if (n >= 1) {
            // Digital inputs 9..22 show only their name. Analogue inputs 1..8 also show their five
            // coefficients.
            const bool analog = n <= 8;
            for (ui::TextBox* t : Text_DSX4810_CoefLin.elements()) t->Visible = analog;
            Label_Formula.Visible = analog;
            Label_Averaging.Visible = analog;
            Text_DSX4810_CAN_ID.Visible = false;
            Label_FilterID.Visible = false;
            const int32_t na = Input_Name_Address(n);
            Put_Field(Text_DSX4810_InName, Right_Trim(Device_To_Text(Mem_Text(img, na, 8))), na, 8, key);
            if (analog) {
                const int32_t rec = Input_Record(n);
                for (const Panel_Field& f : fields_) {
                    if (f.output) continue;
                    double value = 0;
                    int32_t address = rec + f.longOffset;
                    Put_Field(*f.box,
                              Convert_Descriptor_Value(img, 0, value, address, f.descriptor, [this](const std::string& l) { Log(l); }),
                              rec + f.longOffset, f.count, key);
                }
            }
        }
    } else if (Frame_DSX4810_CANmsg.Visible && n >= 1 && n <= CAN_IDS) {
        for (ui::TextBox* t : Text_DSX4810_CoefLin.elements()) t->Visible = false;
        Label_Formula.Visible = false;
        Label_Averaging.Visible = false;
        Text_DSX4810_CAN_ID.Visible = true;
        Label_FilterID.Visible = true;
        // An unnamed message (first byte 0xFF) shows an empty name, as the grid shows "ID n" for it.
        const int key = Row_Key(GridKind::CANIDs, n);
        const int32_t na = Msg_Name_Address(n);
        Put_Field(Text_DSX4810_InName,
                  img.Image_Memoire[static_cast<size_t>(na)].Value == 0xFF ? std::string()
                                                                           : Right_Trim(Device_To_Text(Mem_Text(img, na, 8))),
                  na, 8, key);
        const int32_t e = CAN_ID_Entry(n);
        auto v = [&](int i) { return img.Image_Memoire[static_cast<size_t>(e + i)].Value; };
        Put_Field(Text_DSX4810_CAN_ID, CAN_ID_Bytes_To_Text(v(0), v(1), v(2), v(3)), e, 4, key);
    }
    painting_ = false;
}

// The grid is hidden while filled. The frame is then sized from the grid, 240 wider and 480
// higher.
void Form_DSX4810::Fill_Grid_CANIDs() {
    Images& img = V.P.Img;
    MSFG_CANIDs.Visible = false;
    MSFG_CANIDs.Rows = CAN_IDS + 1;
    MSFG_CANIDs.Cols = 4;
    static const char* HEAD[4] = {"Msg", "ID", "Name", "Rx Data"};
    for (int c = 0; c < 4; ++c) MSFG_CANIDs.TextMatrix(0, c) = std::string(HEAD[c]);
    MSFG_CANIDs.ColWidth(0) = 1000;
    MSFG_CANIDs.ColWidth(1) = 1300;  // "0x" and eight digits
    MSFG_CANIDs.ColWidth(2) = 1000;
    MSFG_CANIDs.ColWidth(3) = 2500;
    int h = 0;
    for (int r = 0; r <= CAN_IDS; ++r) {
        MSFG_CANIDs.RowHeight(r) = ROW_H;
        h += ROW_H;
    }
    for (int m = 1; m <= CAN_IDS; ++m) {
        MSFG_CANIDs.TextMatrix(m, 0) = CAN_ID_Row_Name(m);
        const int32_t e = CAN_ID_Entry(m);
        auto v = [&](int i) { return img.Image_Memoire[static_cast<size_t>(e + i)].Value; };
        MSFG_CANIDs.TextMatrix(m, 1) = CAN_ID_Bytes_To_Text(v(0), v(1), v(2), v(3));
        const int32_t a = Msg_Name_Address(m);
        MSFG_CANIDs.TextMatrix(m, 2) = img.Image_Memoire[static_cast<size_t>(a)].Value == 0xFF
                                            ? "ID " + std::to_string(m)
                                            : Right_Trim(Device_To_Text(Mem_Text(img, a, 8)));
    }
    int w = 0;
    for (int c = 0; c < 4; ++c) w += MSFG_CANIDs.ColWidth(c);
    MSFG_CANIDs.Move(120, 240, w + 60, h + 60);
    Frame_DSX4810_CANmsg.Move(Frame_DSX4810_OUT_IN.Left, Frame_DSX4810_OUT_IN.Top, MSFG_CANIDs.Width + 240,
                              MSFG_CANIDs.Height + 480);
    MSFG_CANIDs.Visible = true;
}

// ---------------------------------------------------------------- field editing

void Form_DSX4810::Field_Change(ui::Control& c, ui::Origin o) {
    // The edit belongs to the row selected now, even if the selection moves before the value is
    // taken.
    if (painting_ || o != ui::Origin::User) return;
    c.BackColor = V.P.Etat_Color(V.P.AppState);
    EditedRow = SelectedRow;
    EditedGrid = SelectedGrid;
    dirty_.insert(&c);
}

bool Form_DSX4810::Typed(ui::TextBox& box) {
    // Typed and confirmed, whatever the field then shows: the user's change all the same.
    if (!dirty_.count(&box) && V.P.Img.Sources.Entry_Pending(box)) Field_Change(box, ui::Origin::User);
    return dirty_.count(&box) != 0;
}

void Form_DSX4810::Taken(ui::TextBox& box) {
    dirty_.erase(&box);
    V.P.Img.Sources.Take_Entry(box);
}

void Form_DSX4810::Put_Field(ui::TextBox& box, const std::string& text, int32_t address, int count, int key) {
    // keepTyped_ is set only during Repaint_From_Image: a read's answers never overwrite a field
    // the user has changed and not yet taken.
    if (keepTyped_ && dirty_.count(&box)) return;  // the user is typing in it
    // The previous painting_ is restored rather than cleared, because Put_Field is also called
    // inside the Show_ functions, which hold painting_ for their whole run.
    const bool was = painting_;
    painting_ = true;
    box.Text = " ";
    box.Text = text;
    painting_ = was;
    dirty_.erase(&box);
    Images& img = V.P.Img;
    // The painted text is recorded against the address, count and row key, so Untouched can later
    // tell an unchanged field from an edit.
    img.Sources.Painted_Mem(box, text, img, address, count, key);
    box.BackColor = Mem_Colour(address, count);
}

uint32_t Form_DSX4810::Mem_Colour(int32_t address, int count) const {
    bool edited = false, loaded = true;
    for (int i = 0; i < count; ++i) {
        const int32_t k = address + i - MEM_AREA_FIRST;
        // Bytes outside the memory area count as not loaded. An empty count leaves loaded true and
        // gives the memState_ colour.
        if (k < 0 || k >= MEM_AREA_SIZE) {
            loaded = false;
            continue;
        }
        edited = edited || editedMem_.test(static_cast<size_t>(k));
        loaded = loaded && loadedMem_.test(static_cast<size_t>(k));
    }
    // Edited and not written yet; else as read from the module or loaded from a file; white when neither.
    return V.P.Etat_Color(edited ? 0 : loaded ? memState_ : 4);
}

void Form_DSX4810::Mark_Edited(int32_t address, int count) {
    for (int i = 0; i < count; ++i) {
        const int32_t k = address + i - MEM_AREA_FIRST;
        // Edited bits are cleared only when a read completes, a file is loaded or another device
        // is selected.
        if (k >= 0 && k < MEM_AREA_SIZE) editedMem_.set(static_cast<size_t>(k));
    }
}

void Form_DSX4810::Repaint_From_Image(bool names) {
    // Only the panel repaint keeps typed fields. The CAN grid and the names are painted without
    // them.
    keepTyped_ = true;
    if (Frame_DSX4810_OUTSetup.Visible && SelectedOutput != 0) Show_Output_Setup(SelectedOutput);
    if (Frame_DSX4810_INSetup.Visible && SelectedRow != 0 &&
        (SelectedGrid == GridKind::Input || SelectedGrid == GridKind::CANIDs))
        Show_Input_Setup(SelectedRow);
    keepTyped_ = false;
    if (Frame_DSX4810_CANmsg.Visible) Fill_Grid_CANIDs();
    if (names) {
        const Images& img = V.P.Img;
        for (int r = 1; r <= 22; ++r) MSFG_Input.TextMatrix(r, 1) = Device_To_Text(Mem_Text(img, Input_Name_Address(r), 8));
    }
}

bool Form_DSX4810::Output_Row_Valid(int minRow, int maxRow) const {
    return EditedGrid == GridKind::Output && EditedRow >= minRow && EditedRow <= maxRow;
}

const Form_DSX4810::Panel_Field* Form_DSX4810::Field_Of(const ui::TextBox& box) const {
    for (const Panel_Field& f : fields_)
        if (f.box == &box) return &f;
    return nullptr;
}

int32_t Form_DSX4810::Field_Address(const Panel_Field& f) const {
    if (f.output) {
        if (!Output_Row_Valid(1, OUTPUTS)) return -1;
        const int r = EditedRow;
        // Example: Vbat Max of output 30 sits at Output_Record(30) + 1. Trip Level has no short
        // offset, so for output 30 it edits nothing.
        const int offset = r <= 24 ? f.longOffset : f.shortOffset;
        return offset < 0 ? -1 : Output_Record(r) + offset;
    }
    // Input fields apply only to analogue rows 1..8 of the input grid.
    if (EditedGrid != GridKind::Input || EditedRow < 1 || EditedRow > 8) return -1;
    return Input_Record(EditedRow) + f.longOffset;
}

bool Form_DSX4810::Validate_Field(ui::TextBox& box, Write_Refusals* check) {
    if (!Typed(box)) return true;
    const Panel_Field* f = Field_Of(box);
    if (!f) return true;
    Images& img = V.P.Img;
    const int32_t address = Field_Address(*f);
    const int key = Row_Key(EditedGrid, EditedRow);
    // A field of another table's row edits nothing; a field showing what it
    // was painted with keeps its bytes.
    if (address < 0 || img.Sources.Untouched(box, key)) {
        if (!check) Taken(box);
        return true;
    }
    const Entry_Range range = Descriptor_Range(f->descriptor);
    const Entry_Result r = Check_Entry(f->caption, std::string(box.Text), range, true);
    // With a check list, the entry is only tested: nothing is taken, written or shown, and a
    // refusal adds a line to the list.
    if (check) {
        if (!r.Ok()) check->Add(f->caption, r.Message);
        return r.Ok();
    }
    Taken(box);
    auto log = [this](const std::string& l) { Log(l); };
    // A refusal shows its message, and the field shows the value already in the image again.
    if (!Tell_Entry(r, f->caption, *V.Svc.msg)) {
        // Refused: the field shows its value again.
        double value = 0;
        int32_t a = address;
        Put_Field(box, Convert_Descriptor_Value(img, 0, value, a, f->descriptor, log), address, f->count, key);
        return false;
    }
    // Mode 1 is the storing call (mode 0, used elsewhere, only reads). It returns the text then
    // shown. Values with no decimals are rounded first.
    double value = range.Decimals == 0 ? std::nearbyint(r.Value) : r.Value;
    int32_t a = address;
    const std::string text = Convert_Descriptor_Value(img, 1, value, a, f->descriptor, log);
    Mark_Edited(address, f->count);
    Put_Field(box, text, address, f->count, key);
    return true;
}

bool Form_DSX4810::Validate_InName() {
    ui::TextBox& box = Text_DSX4810_InName;
    if (!Typed(box)) return true;
    int32_t address = -1;
    const bool names = EditedGrid == GridKind::Input && EditedRow >= 1 && EditedRow <= 22;
    const bool msgs = EditedGrid == GridKind::CANIDs && EditedRow >= 1 && EditedRow <= CAN_IDS;
    if (names) address = Input_Name_Address(EditedRow);
    if (msgs) address = Msg_Name_Address(EditedRow);
    const int key = Row_Key(EditedGrid, EditedRow);
    Images& img = V.P.Img;
    if (address < 0 || img.Sources.Untouched(box, key)) {
        Taken(box);
        return true;
    }
    Taken(box);
    // Leading spaces are removed, a name longer than 8 is cut with a message, and the result is
    // padded. Example: "  Pump" becomes "Pump" and four spaces.
    std::string name = Text_To_Device(std::string(box.Text));
    name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
    if (name.size() > 8) {
        V.Svc.msg->MsgBox("Name length is 8 char max.", ui::vbInformation, "Name length too long");
        name.resize(8);
    }
    name.resize(8, ' ');
    for (int i = 0; i < 8; ++i) {
        Image_Cell& c = img.Image_Memoire[static_cast<size_t>(address + i)];
        c.Value = static_cast<uint8_t>(name[static_cast<size_t>(i)]);
        // Marking the bytes as received lets Write All count the name as loaded.
        c.Received = true;
    }
    Mark_Edited(address, 8);
    Put_Field(box, Device_To_Text(name), address, 8, key);
    // A message name also changes its grid row.
    if (msgs) Fill_Grid_CANIDs();
    return true;
}

namespace {
// Keeps what a check would have said instead of showing it.
struct Kept_Messages : ui::MessageBoxService {
    // Only the first message is kept, and every box answers OK, so a check can add Check_CAN_ID's
    // reason to the refusals without showing it.
    std::string text;
    int MsgBox(const std::string& t, int, const std::string&) override {
        if (text.empty()) text = t;
        return ui::vbOK;
    }
};
}  // namespace

bool Form_DSX4810::Validate_CAN_ID(Write_Refusals* check) {
    ui::TextBox& box = Text_DSX4810_CAN_ID;
    if (!Typed(box)) return true;
    Images& img = V.P.Img;
    const int key = Row_Key(EditedGrid, EditedRow);
    if (EditedGrid != GridKind::CANIDs || EditedRow < 1 || EditedRow > CAN_IDS || img.Sources.Untouched(box, key)) {
        if (!check) Taken(box);
        return true;
    }
    const std::string text = box.Text;
    std::string digits = text;
    // The min keeps an all-blank text from passing npos to erase: the whole string is erased. The
    // prefix is stripped only to tell an empty entry; Check_CAN_ID receives the full text.
    digits.erase(0, std::min(digits.size(), digits.find_first_not_of(" \t")));
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
    const bool empty = digits.find_first_not_of(" \t") == std::string::npos;
    const std::string emptyMessage = "\"Filter ID\" is empty: it must be an identifier, \"0x\" and 3 or 8 hexadecimal digits. "
                                     "It keeps its previous value.";
    std::string normalised;
    if (check) {
        Kept_Messages kept;
        const bool ok = !empty && Check_CAN_ID(text, normalised, kept);
        if (!ok) check->Add("Filter ID", empty ? emptyMessage : kept.text);
        return ok;
    }
    Taken(box);
    const int32_t e = CAN_ID_Entry(EditedRow);
    // A refused entry shows the four table bytes already in the image again.
    auto restore = [&] {
        auto v = [&](int i) { return img.Image_Memoire[static_cast<size_t>(e + i)].Value; };
        Put_Field(box, CAN_ID_Bytes_To_Text(v(0), v(1), v(2), v(3)), e, 4, key);
    };
    if (empty) {
        V.Svc.msg->MsgBox(emptyMessage, ui::vbExclamation, "Filter ID");
        restore();
        return false;
    }
    if (!Check_CAN_ID(text, normalised, *V.Svc.msg)) {
        restore();
        return false;
    }
    // driveId_ itself is not changed by an edit. It changes only through a read of entry 1.
    Put_Memoire_CAN_ID(img, normalised, e);
    if (EditedRow == 1 && driveIdReadPending_) driveIdReadPending_ = false;  // an edit is not the module's value
    Mark_Edited(e, 4);
    Put_Field(box, normalised, e, 4, key);
    Fill_Grid_CANIDs();
    return true;
}

void Form_DSX4810::Check_Typed_Fields(Write_Refusals& refusals) {
    // The name field is not checked, because Validate_InName accepts any text by cutting it to 8
    // characters.
    for (const Panel_Field& f : fields_) Validate_Field(*f.box, &refusals);
    Validate_CAN_ID(&refusals);
}

void Form_DSX4810::Take_Typed_Fields() {
    for (const Panel_Field& f : fields_) Validate_Field(*f.box);
    Validate_InName();
    Validate_CAN_ID();
}

void Form_DSX4810::Combo_I2t_Click() {
    // The edit is bound to the row selected at the click. Only outputs 1..24 have an I2t byte.
    EditedRow = SelectedRow;
    EditedGrid = SelectedGrid;
    if (!Output_Row_Valid(1, 24) || Combo_DSX4810_I2t.ListIndex < 0) return;
    int32_t address = Output_Record(EditedRow) + 1;
    const int32_t cell = address;
    double value = Combo_DSX4810_I2t.ListIndex + 1;
    const std::string text = Convert_Descriptor_Value(V.P.Img, 1, value, address, D_I2T, [this](const std::string& l) { Log(l); });
    const int index = static_cast<int>(Leading_Number(text)) - 1;
    painting_ = true;
    // The combo then shows the value the descriptor stored, under painting_ so the change handlers
    // stay silent.
    if (index >= 0 && index < Combo_DSX4810_I2t.ListCount()) Combo_DSX4810_I2t.ListIndex = index;
    painting_ = false;
    Mark_Edited(cell, 1);
    Combo_DSX4810_I2t.BackColor = Mem_Colour(cell, 1);
}

void Form_DSX4810::Combo_PWM_Click() {
    EditedRow = SelectedRow;
    EditedGrid = SelectedGrid;
    if (!Output_Row_Valid(1, OUTPUTS)) return;
    const int n = EditedRow;
    const int choice = Combo_DSX4810_PWMforthisOutput.ListIndex;
    if (choice < 0) return;
    Images& img = V.P.Img;
    // The output's bit is set in the chosen group and cleared in the other five. Choice 0 clears
    // all six.
    for (int k = 1; k <= 6; ++k) {
        int32_t a = 0;
        int bit = 0;
        // For outputs 17..24 the loop stops at the first group, before any byte is written.
        if (!PWM_Place(n, k, a, bit)) return;  // 17..24 have no group
        Image_Cell& c = img.Image_Memoire[static_cast<size_t>(a)];
        const uint8_t before = c.Value;
        if (k == choice)
            c.Value = static_cast<uint8_t>(c.Value | (1u << bit));
        else
            c.Value = static_cast<uint8_t>(c.Value & ~(1u << bit));
        c.Received = true;
        // Only bytes whose value actually changed are marked edited.
        if (c.Value != before) Mark_Edited(a, 1);
    }
    Combo_DSX4810_PWMforthisOutput.BackColor = Mem_Colour(PWM_GROUPS, 24);
}

// ---------------------------------------------------------------- registration

void Register_Distribution_Pages(Shell& v) {
    // Both factories capture the Shell by reference, so it must outlive every page they create.
    v.Pages.Register(PAGE_DSX4810, [&v] { return std::make_unique<Form_DSX4810>(v); });
    v.Pages.Register(PAGE_DCDC, [&v] { return std::make_unique<Form_DCDC_BL>(v); });
}

}  // namespace vrx
