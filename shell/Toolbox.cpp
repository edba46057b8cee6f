// The toolbox window: its controls, load and unload, page captions.
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
const char* const CRLF = "\r\n";
const char* const BAUDRATE_TIP =
    "Select CAN bus baurate. If communication currently done with device, this will change also the device baudrate. "
    "The BUS must be close and open for reset the USBCAN interface. ";
}  // namespace

// Baudrate index 0 sits in the USB/CAN frame as the adapter's rate, and index 1 in the device
// frame as the device's rate. Both lock buttons sit in the device frame. Controls are placed
// before the handlers are wired.
Form_MainToolBox::Form_MainToolBox(Shell& v) : ui::Form(v.Forms, "Form_MainToolBox"), V(v) {
    Baudrate.add(0, &Frame2);
    Baudrate.add(1, &Frame_Device);
    BoutonLock.add(0, &Frame_Device);
    BoutonLock.add(1, &Frame_Device);
    Label1.add(0);
    Label1.add(1);
    Layout();
    Wire();
}

void Form_MainToolBox::Layout() {
    Caption = "Tool Box";
    ControlBox = false;  // the toolbox lives as long as the main window
    MaxButton = false;
    DockedLeft = true;  // the pages open beside it
    Move(0, 0, 3600, 9960);

    Frame2.Caption = "USB/CAN";
    Frame2.Move(60, 60, 3420, 2310);
    Combo_TypeCable.Style = 2;
    for (const char* s : {"Lawicel Std", "Lawicel Skynam", "Peak System", "InnoMaker MS124"}) Combo_TypeCable.AddItem(s);
    Combo_TypeCable.ToolTipText = "Select the USB/CAN interface";
    Combo_TypeCable.Move(120, 240, 1800, 315);
    // Both lists hold the same four rates in the same order, so an equal ListIndex means the same
    // rate in each; index 0 is "1000".
    for (int i = 0; i <= 1; ++i) {
        ui::ComboBox& b = Baudrate(i);
        for (const char* s : {"1000", "500", "250", "125"}) b.AddItem(s);
        b.ToolTipText = BAUDRATE_TIP;
    }
    Baudrate(0).Style = 2;  // the adapter opens at one of its four rates
    Baudrate(0).Move(2000, 240, 1300, 315);
    cmdOpen.Style = 1;
    cmdOpen.Caption = "CAN is Closed";
    // Form_Load sets the same BackColor again when it resets the bus state.
    cmdOpen.BackColor = 0x0000FF;
    cmdOpen.Move(120, 640, 1800, 420);
    CheckMainTB_ExtFilter_.Caption = "29b Msg Filter";
    CheckMainTB_ExtFilter_.ToolTipText = "Filter for extended message only (used for VRX protocol).";
    CheckMainTB_ExtFilter_.Move(1980, 660, 1400, 375);
    // The two buttons side by side, the adapter's version and its status below
    // them on the frame's whole width, the status on two lines ("Status = 262144
    // - Bus passive or not initialized" is read whole).
    CmdGetStatus.Caption = "Get Status";
    CmdGetStatus.Move(120, 1140, 1100, 315);
    CmdGetVersion.Caption = "Get Version";
    CmdGetVersion.Move(1280, 1140, 1100, 315);
    lblVersion.Move(120, 1480, 3220, 255);
    lblStatus.WordWrap = true;
    // Twice the height of the version label, so the wrapped status gets its two lines.
    lblStatus.Move(120, 1740, 3220, 510);

    // The bus load and the receive count each on a line of their own: the
    // factory figures and "Too much CANmsg" are read whole.
    Label1(0).Caption = "Bus load:";
    Label1(0).Move(120, 2430, 780, 255);
    Label21.Caption = "0";
    Label21.Move(900, 2430, 2580, 255);
    Label1(1).Caption = "Msg/tick:";
    Label1(1).Move(120, 2700, 780, 255);
    LabelReceivedMsg_.Move(900, 2700, 2580, 255);

    Shape_BootMode_.ShapeType = ui::vbShapeCircle;
    Shape_BootMode_.FillStyle = ui::vbFSSolid;
    Shape_BootMode_.FillColor = 0x00FF00;
    Shape_BootMode_.Move(120, 3000, 255, 255);
    Label18_.Caption = "Normal mode";
    Label18_.ToolTipText = "Device in nominal mode";
    Label18_.Move(480, 3000, 1500, 255);
    TB_debug_.Text = "0";
    TB_debug_.ToolTipText = "AckCnt";
    TB_debug_.Locked = true;
    TB_debug_.Move(2400, 2960, 1080, 315);

    LabelDevice_.Caption = "No Device Identified";
    LabelDevice_.BorderStyle = 1;
    LabelDevice_.WordWrap = true;
    LabelDevice_.FontBold = true;
    LabelDevice_.Move(60, 3320, 3420, 495);
    LabelBoot.Caption = "Boot:";
    LabelBoot.Move(60, 3850, 3420, 255);

    Frame_Device.Caption = "Device";
    Frame_Device.Move(60, 4140, 3420, 2260);
    Label_DeviceBaudrate.Caption = "Device baudrate";
    Label_DeviceBaudrate.ToolTipText =
        "CAN baudrate set on device. Change this value can generate CAN bus shutdown. Note that the device must be alone "
        "for done this setup.";
    Label_DeviceBaudrate.Move(120, 300, 1500, 255);
    Baudrate(1).Move(1700, 260, 1200, 315);
    // The device rate list starts disabled, and the device frame's QIX options below start hidden.
    Baudrate(1).Enabled = false;
    CheckQIX_CANterm.Caption = "CAN Termination (120R)";
    CheckQIX_CANterm.ToolTipText = "Only on 7C20RAL the CAN terminaison is selectable";
    CheckQIX_CANterm.Move(120, 620, 2400, 255);
    CheckQIX_CANterm.Visible = false;
    CheckQIX_AutoBaudRate.Caption = "Auto Baudrate";
    CheckQIX_AutoBaudRate.ToolTipText = "Only on 7C20RAL and QIX device from firmware V2.13. LSU49-MQ from Firmware 3.08";
    CheckQIX_AutoBaudRate.Move(120, 900, 1500, 255);
    CheckQIX_AutoBaudRate.Visible = false;
    Check_MainTbox_WrtIfNew.Caption = "Write If Changed";
    Check_MainTbox_WrtIfNew.ToolTipText =
        "Check for send automaticaly the changed value. Else, click on \"write all\" for apply changes.";
    Check_MainTbox_WrtIfNew.Move(1700, 900, 1650, 255);
    // Hidden here and again at the end of Form_Load.
    Check_MainTbox_WrtIfNew.Visible = false;
    Label_DeviceName.Caption = "Name";
    Label_DeviceName.Move(120, 1270, 600, 255);
    DeviceName.ToolTipText = "Device name with 8 char max";
    DeviceName.Move(720, 1230, 1300, 315);
    BoutonLock(0).Caption = "Unlocked";
    BoutonLock(1).Caption = "Locked";
    for (int i = 0; i <= 1; ++i) {
        BoutonLock(i).ToolTipText = "Click here to lock or unlock right to write in device memory";
        // Both lock buttons share one spot; at start only "Unlocked" shows.
        BoutonLock(i).Move(2160, 1200, 1140, 375);
    }
    BoutonLock(1).Visible = false;
    BoutonAsk4Reset.Style = 1;
    BoutonAsk4Reset.Caption = "Reset Device";
    BoutonAsk4Reset.Move(120, 1700, 1440, 420);
    ButtonFirmware.Caption = "Firmware Upgrade";
    ButtonFirmware.Move(1620, 1700, 1720, 420);

    ReadAll_.Style = 1;
    ReadAll_.Caption = "Read All";
    ReadAll_.ToolTipText = "All values wil be read from the device";
    ReadAll_.Move(60, 6460, 1100, 420);
    WriteAll_.Style = 1;
    WriteAll_.Caption = "Write All";
    WriteAll_.ToolTipText = "All values will be write to the device";
    WriteAll_.Move(1220, 6460, 1100, 420);
    ReadForCompare.Style = 1;
    ReadForCompare.Caption = "Compare";
    ReadForCompare.ToolTipText = "All values wil be read from the device";
    ReadForCompare.Move(2380, 6460, 1100, 420);
    WorkInProgress_.Locked = true;
    // Two lines: the longest status ("Nothing in buffer to send or not receiving
    // from device") is read whole.
    WorkInProgress_.MultiLine = true;
    WorkInProgress_.Move(60, 6940, 3420, 660);
    // The progress bar's range runs 0..2000.
    BufferBar_.Max = 2000;
    BufferBar_.Move(60, 7650, 3420, 180);

    tvwCANbus_.Checkboxes = true;
    tvwCANbus_.Move(60, 7880, 3420, 1600);

    // Form_Load sets the same 200 again. Timer4 runs at 1100.
    Timer1_.Interval = 200;
    Timer2.Interval = 0;  // started by the bus open
    Timer4.Interval = 1100;
}

void Form_MainToolBox::Wire() {
    onLoad([this] { Form_Load(); });
    // The toolbox lives as long as the main window: the user cannot close it alone.
    onQueryUnload([this](bool& cancel, int mode) {
        // Only a close from the window's control menu is refused, and only until ProgramExiting is
        // set; closes for any other reason go through.
        if (mode == ui::vbFormControlMenu && !V.ProgramExiting) cancel = true;
    });
    onUnload([this] { Form_Unload(); });

    Combo_TypeCable.onClick([this] { Combo_TypeCable_Click(); });
    Baudrate.onChange([this](int index) { Baudrate_Change(index); });
    Baudrate.onClick([this](int index) { Baudrate_Click(index); });
    cmdOpen.onClick([this] { cmdOpen_Click(); });
    cmdOpen.onMouseMove([this] { Help("Select interface type and CAN baudrate before open CAN bus."); });
    CmdGetStatus.onClick([this] { CmdGetStatus_Click(); });
    CmdGetVersion.onClick([this] { CmdGetVersion_Click(); });

    tvwCANbus_.onNodeClick([this](ui::Node& node, ui::Origin) { tvwCANbus_NodeClick(node); });
    tvwCANbus_.onMouseMove([this] {
        Help(std::string("Click on the node for select it and begin to work.") + CRLF +
             "When node is selected, all device memory is read.");
    });

    Timer1_.onTimer([this] { Timer1_Timer(); });
    Timer2.onTimer([this] { Timer2_Timer(); });
    Timer4.onTimer([this] { Timer4_Timer(); });
    SetUpTimer.onTimer([this] { SetUp_Step(); });

    ReadAll_.onClick([this] { ReadAll_Click(); });
    WriteAll_.onClick([this] { WriteAll_Click(); });
    ReadForCompare.onClick([this] { ReadForCompare_Click(); });

    CheckQIX_AutoBaudRate.onClick([this] { CheckQIX_AutoBaudRate_Click(); });
    CheckQIX_CANterm.onClick([this] { CheckQIX_CANterm_Click(); });
    Check_MainTbox_WrtIfNew.onClick([this] { Check_MainTbox_WrtIfNew_Click(); });
    // Each edit of the name recolours the box by the link core's current AppState.
    DeviceName.onChange([this] { DeviceName.BackColor = V.P.Etat_Color(V.P.AppState); });
    DeviceName.onValidate([this] { DeviceName_Validate(); });
    BoutonLock.onClick([this](int index) { BoutonLock_Click(index); });
    BoutonAsk4Reset.onClick([this] { BoutonAsk4Reset_Click(); });
    ButtonFirmware.onClick([this] { ButtonFirmware_Click(); });
}

void Form_MainToolBox::Help(const std::string& text) { V.Form_Help.Text_HelpCANsetup.Text = text; }

void Form_MainToolBox::Reset_Tree() {
    // The selection is dropped before the nodes are cleared. A single "BUS" root (key and text
    // "BUS") is then added and scrolled into view.
    tvwCANbus_.SelectedItem = nullptr;
    tvwCANbus_.Nodes.Clear();
    if (ui::Node* root = tvwCANbus_.Nodes.Add("", ui::tvwLast, "BUS", "BUS")) root->EnsureVisible();
}

// The shell's display arrays are used from index 1, and the settings arrays from 0. Example:
// V.Display_MsgID[1] becomes s.Display_MsgID[0], and V.Display_MsgID[4] becomes
// s.Display_MsgID[3].
Settings Form_MainToolBox::Current_Settings() const {
    Settings s;
    s.Baudrate = Baudrate(0).ListIndex;
    s.Combo_TypeCable = Combo_TypeCable.ListIndex;
    s.LastCfgDir = V.LastCfgDir;
    s.LastFwDir = V.Fw.LastFwDir;
    s.LastDbcDir = V.LastDbcDir;
    s.App_Caption = V.App_Caption;
    s.AutoSend = V.AutoSend;
    s.Show_Mode = V.Show_Mode;
    for (int i = 0; i < 4; ++i) {
        s.Display_MsgID[i] = V.Display_MsgID[i + 1];
        s.Display_Name[i] = V.Display_Name[i + 1];
    }
    s.Driver_Text = V.Driver_Text;
    s.Machine_Text = V.Machine_Text;
    s.Circuit_Text = V.Circuit_Text;
    s.DBC_Text = V.DBC_Text;
    s.DataIn_Text = V.DataIn_Text;
    s.DataOut_Text = V.DataOut_Text;
    s.DataComment_Text = V.DataComment_Text;
    return s;
}

void Form_MainToolBox::Form_Load() {
    Protocol& P = V.P;
    P.AppState = 3;
    Move(0, 0);
    Width = 3600;

    // The folder comes from the options. When it is empty, Ini_Path is empty, and no settings file
    // is read here or written at unload.
    V.App_Path = V.Options.App_Path;
    V.LastCfgDir.clear();
    V.Fw.LastFwDir.clear();
    Combo_TypeCable.ListIndex = 0;
    Baudrate(0).ListIndex = 0;
    Baudrate(1).ListIndex = 0;

    // The settings file: missing or unreadable, the defaults above stay.
    Settings s = Current_Settings();
    const std::filesystem::path ini = V.Ini_Path();
    if (!ini.empty() && Read_Ini_File(ini, s, V.MDIForm1.Tallwood_Mode)) {
        // List_Index_Applies checks a stored index against the list's item count. A refused index
        // leaves index 0.
        if (List_Index_Applies(s.Baudrate, Baudrate(0).ListCount())) Baudrate(0).ListIndex = s.Baudrate;
        if (List_Index_Applies(s.Combo_TypeCable, Combo_TypeCable.ListCount()))
            Combo_TypeCable.ListIndex = s.Combo_TypeCable;
        V.LastCfgDir = s.LastCfgDir;
        V.Fw.LastFwDir = s.LastFwDir;
        V.LastDbcDir = s.LastDbcDir;
        V.App_Caption = s.App_Caption;
        Check_MainTbox_WrtIfNew.Value = ui::vbUnchecked;
        V.AutoSend = s.AutoSend;
        V.Show_Mode = s.Show_Mode;
        for (int i = 0; i < 4; ++i) {
            V.Display_MsgID[i + 1] = s.Display_MsgID[i];
            V.Display_Name[i + 1] = s.Display_Name[i];
        }
        V.Driver_Text = s.Driver_Text;
        V.Machine_Text = s.Machine_Text;
        V.Circuit_Text = s.Circuit_Text;
        V.DBC_Text = s.DBC_Text;
        V.DataIn_Text = s.DataIn_Text;
        V.DataOut_Text = s.DataOut_Text;
        V.DataComment_Text = s.DataComment_Text;
    }
    V.AutoSend = true;

    // Tags are appended to App_Caption itself. Example: with both options, the caption becomes
    // App_Caption + " [Option QMS7] " + " [Master Mode] ".
    if (P.QMS7_Option) V.App_Caption += " [Option QMS7] ";
    if (V.MDIForm1.MasterMode) V.App_Caption += " [Master Mode] ";
    V.MDIForm1.Caption = V.App_Caption + "V1.22.2";

    LabelDevice_.Caption = "No Device Identified";
    P.BusOpen = false;
    V.RX_Frame_Count = 0;
    ReadAll_.Enabled = false;
    ReadForCompare.Enabled = false;
    WriteAll_.Enabled = false;
    ButtonFirmware.Enabled = false;
    BoutonAsk4Reset.BackColor = ui::colors::ButtonFace;
    V.MDIForm1.OpenFirmware.Enabled = false;
    P.Device_IdentString.clear();

    // The ring's read and write indices are reset together before anything is queued.
    P.Ring_Read = 0;
    P.Ring_Write = 0;
    V.Frame_Watchdog = 1000;
    P.Ident_Retries = 4;
    V.ReadAll_Marker = 0;
    P.Ready_Next = true;
    cmdOpen.BackColor = 0x0000FF;
    P.Fixed_Request_ID = false;

    // The memory and parameter images and the header are reset before the link window is loaded.
    P.Img.Init_Image_Memoire(true);
    P.Img.Init_Image_Param(true);
    P.Img.Init_Header();

    // The link window is loaded, placed by the toolbox's size and the mode, then hidden. Master
    // mode shows it again just below.
    V.ProtCAN_VRX.Load();
    V.ProtCAN_VRX.Place(Width, Height, V.MDIForm1.MasterMode);
    V.ProtCAN_VRX.Hide();
    TB_debug_.Visible = true;
    Timer1_.Interval = 200;

    Reset_Tree();
    P.Adresse_Module = 0x7FFF;

    // In master mode the factory page is created if needed and brought to the front. Otherwise it
    // is hidden only if it exists, because Find never builds it.
    if (V.MDIForm1.MasterMode) {
        V.ProtCAN_VRX.Show();
        // The factory page stays in sight in front of the firmware window.
        if (ShellWindow* su = V.Pages.Get(WINDOW_SUPERUSER)) {
            su->form().Show();
            su->form().ZOrder(0);
        }
    } else if (ShellWindow* su = V.Pages.Find(WINDOW_SUPERUSER)) {
        su->form().Hide();
    }

    P.PKP2600NodeID = 21;
    V.Auto_ReadAll = false;
    P.AutoSelect_Done = false;
    Check_MainTbox_WrtIfNew.Visible = false;
}

// Order matters: the upgrade is aborted, the link window's timers are stopped and the set-up is
// cancelled before the adapter closes, and the settings are written last.
void Form_MainToolBox::Form_Unload() {
    // The link window's timers stop first: nothing is sent through an adapter
    // that is closing. (The window itself refuses to unload: it only hides.)
    ProtCAN_VRX& link = V.ProtCAN_VRX;
    V.Upgrade.Abort_Because("the program was closed");
    link.AskCANBufferTimer.Enabled = false;
    link.FWTimer1.Enabled = false;
    link.TimerVRX_ReadDump.Enabled = false;
    link.FastRX.Enabled = false;
    SetUp_Cancel();
    // The adapter is closed only when the bus was open; the flag is cleared first.
    if (V.P.BusOpen) {
        V.P.BusOpen = false;
        Close_Adapter();
    }
    link.Hide();

    const std::filesystem::path ini = V.Ini_Path();
    // No settings folder means nothing is written.
    if (ini.empty()) return;
    const Settings s = Current_Settings();
    // A settings file that cannot be written is skipped without a word.
    Write_Ini_File(ini, s);
}

void Form_MainToolBox::Update_DashCaption(const std::string& FileName) {
    // The caption follows the kind of the configuration shown (FileDeviceKind), not the selected
    // device's kind. A kind with no caption, such as 240, leaves the page untouched. Example: kind
    // 13 and "a.cfg" give Form_ZODozav the caption "VCU Marlin (a.cfg)".
    const char* name = Dash_Caption_Of_Kind(V.FileDeviceKind);
    if (!name) return;
    // V.Page builds the page if it does not exist yet. The whole caption is replaced, not appended
    // to.
    if (DevicePage* page = V.Page(V.FileDeviceKind)) page->form().Caption = std::string(name) + " (" + FileName + ")";
}

}  // namespace vrx
