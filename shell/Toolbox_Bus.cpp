// The toolbox: adapter choice, bus open and close, adapter status and version.
#include <string>

#include "protocol/Fields.h"
#include "shell/Form_MainToolBox.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00;
}

void Form_MainToolBox::Combo_TypeCable_Click() {
    CanAdapters& can = V.Can;
    const int index = Combo_TypeCable.ListIndex;
    if (index == CanAdapters::INNOMAKER) {
        can.Inno_Device = 0;
        can.Inno_Lib = can.Inno.VB_CreateInnoMakerUsb2CanLib();
        can.Inno_TxContext = can.Inno.VB_CreateInnoMakerCan();
        can.Inno.VB_Setup(can.Inno_Lib);
    }
    if (index == CanAdapters::SKYNAM && !V.MDIForm1.MasterMode) {
        V.Svc.msg->MsgBox("Due to communication issues with this CAN interface, we have remove it for standard use.",
                          ui::vbCritical, "Warning");
        Combo_TypeCable.ListIndex = 0;  // its own click selects the adapter
        return;
    }
    if (index >= 0) can.TypeCable = index;
}

int Form_MainToolBox::Open_Interface_InnoMaker() {
    uint8_t mode = 0;
    switch (Baudrate(0).ListIndex) {
        case 0: mode = 15; break;
        case 1: mode = 12; break;
        case 2: mode = 10; break;
        case 3: mode = 8; break;
        default: return 0;
    }
    return V.Can.Init_InnoMaker(mode) == 1 ? 1 : 0;
}

bool Form_MainToolBox::Upgrade_Stop_Agreed(const std::string& action, const std::string& why) {
    FirmwareUpgrade& up = V.Upgrade;
    if (!up.Running()) return true;
    const bool boot = up.Boot_Run();
    const std::string run = boot ? "boot update" : "firmware upgrade";
    // Once its swap has left, a boot update stopped may leave the device in its boot loader too.
    const std::string after =
        up.Boot_Swapped() ? "the device may stay in its boot loader until the firmware is loaded again."
        : boot            ? "the device keeps its old boot loader."
                          : "the device stays in its boot loader until the firmware is loaded again.";
    // Stopping a run is the choice that cannot be taken back: "No" is the default.
    const int answer = V.Svc.msg->MsgBox("A " + run + " is running. " + action + " stops it at once and " + after +
                                             "\r\n" + (boot ? "Stop the boot update?" : "Stop the upgrade?"),
                                         ui::vbYesNo | ui::vbExclamation | ui::vbDefaultButton2, "Upgrade running");
    V.P.Last_Message = std::to_string(answer);
    if (answer != ui::vbYes) return false;
    if (up.Running()) {
        up.Stop_By_User(why);
        return true;
    }
    // The run ended while the question was up: the answer stops nothing. What was
    // asked besides goes on when it stops nothing either; the Read All or Write
    // All that followed the run, of which the question said nothing, is not cut.
    if (!ReadWrite_Running()) return true;
    V.P.Last_Message = std::to_string(V.Svc.msg->MsgBox(
        "The " + run + " ended before the answer and a " + Transfer_Name + " runs: nothing was stopped.", ui::vbInformation,
        "Upgrade running"));
    return false;
}

void Form_MainToolBox::cmdOpen_Click() {
    // The adapter's set-up under way is not cut nor followed by this click: said, not queued.
    if (SetUp_Running()) {
        SetUp_Refused("bus button");
        return;
    }
    // Asked before anything changes: "No" leaves the bus, the ring and the upgrade as they are.
    if (V.P.BusOpen && !Upgrade_Stop_Agreed("Closing the CAN bus", "the CAN bus was closed by the user")) return;
    BoutonAsk4Reset.BackColor = ui::colors::ButtonFace;
    if (!V.P.BusOpen) {
        V.P.Clear_File_Envoi();
        Open_Bus();
    } else {
        Close_Bus();
    }
}

void Form_MainToolBox::Open_Bus() {
    CanAdapters& can = V.Can;
    V.ProtCAN_VRX.Text_Wdebug.Text = "";

    const int cable = Combo_TypeCable.ListIndex;
    can.TypeCable = cable;
    SetUp_Starts(true);
    switch (cable) {
        case CanAdapters::LAWICEL:
            // In steps on the window's timers: Open_Bus_Ended follows once the adapter is set up.
            can.Handle_CANUSB = can.Lawicel.canusb_OpenStart(0, "", std::string(Baudrate(0).Text), 0, 0xFFFFFFFF, 1,
                                                              SetUp_In_Place);
            if (can.Handle_CANUSB == LawicelApi::CANUSB_SETUP_RUNNING) {
                SetUp_Runs(SetUp_Kind::Open);
                return;
            }
            break;
        case CanAdapters::SKYNAM: {
            int32_t r = 0;
            if (can.Skynam_Name_Buf[0] == 0) {
                can.Set_Skynam_Name();
                r = can.Skynam.WC_Init(can.Skynam_Name_Buf);
            }
            if (r != 0) {
                can.Skynam_Name_Buf[0] = 0;  // the name is built again next time
            } else {
                can.Set_Skynam_Bitrate(static_cast<uint8_t>(Baudrate(0).ListIndex));
                r = can.Skynam.WC_Open(can.Skynam_Open_Buf);
            }
            can.Handle_CANUSB = r == 0 ? 1 : 0;
            break;
        }
        case CanAdapters::PEAK: {
            can.Handle_CANUSB = 0;
            can.PCAN_Channel = PcanApi::USB_CHANNEL_1;
            uint16_t code = 0x0014;
            switch (Baudrate(0).ListIndex) {
                case 1: code = 0x001C; break;
                case 2: code = 0x011C; break;
                case 3: code = 0x031C; break;
                default: break;
            }
            const uint32_t r = can.Peak.CAN_Initialize(static_cast<uint16_t>(can.PCAN_Channel), code, 0, 0, 0);
            if (r != PcanApi::Ok) {
                can.PCAN_Channel += 1;  // the status read after the failure asks the next channel
                Frame2.ToolTipText = "no channel. Err:  " + std::to_string(r);
                can.Handle_CANUSB = 0;
            } else {
                if (CheckMainTB_ExtFilter_.Value == ui::vbChecked)
                    can.CAN_Result = static_cast<int16_t>(can.Peak.CAN_FilterMessages(
                        static_cast<uint16_t>(can.PCAN_Channel), 0x10000000, 0x1F000000, PcanApi::FILTER_EXTENDED));
                can.Handle_CANUSB = 1;
                Frame2.ToolTipText = "channel :" + std::to_string(can.PCAN_Channel - 80);
            }
            break;
        }
        case CanAdapters::INNOMAKER:
            can.Handle_CANUSB = Open_Interface_InnoMaker();
            break;
        default:
            can.Handle_CANUSB = 0;
            break;
    }
    Open_Bus_Ended();
}

void Form_MainToolBox::Open_Bus_Ended() {
    Protocol& P = V.P;
    CanAdapters& can = V.Can;
    const int cable = can.TypeCable;
    // Open only when the adapter really opened: a LAWICEL handle is positive,
    // the other adapters report 1.
    const bool opened = cable == CanAdapters::LAWICEL ? LawicelApi::Handle_Valid(can.Handle_CANUSB)
                                                      : can.Handle_CANUSB == 1;
    if (opened) {
        SetUp_Said_Ended(true);
        Combo_TypeCable.Enabled = false;
        Baudrate(0).Enabled = false;
        if (cable == CanAdapters::LAWICEL)
            can.CAN_Result = static_cast<int16_t>(can.Lawicel.canusb_Flush(can.Handle_CANUSB, 1));
        P.Clear_File_Envoi();
        P.BusOpen = true;
        if (cable == CanAdapters::LAWICEL) CmdGetVersion_Click();
        CmdGetStatus_Click();
        cmdOpen.BackColor = GREEN;
        cmdOpen.Caption = "CAN is Open";
        Timer2.Interval = 500;
        Timer2.Enabled = true;
        P.Bus_Bits = 0;  // the load counts from the open
        Device_Timed_Out = false;
        Load_Since_Ms = V.Svc.clock->GetTickCount();
        P.AppState = 3;
        Refresh_Form();
        P.Img.Init_Image_Param(false);
        P.Img.Init_Image_Memoire(false);
        Reset_Tree();
        P.Adresse_Module = 0x7FFF;
        // A new tree: its only device is selected by itself, also when the
        // selection made before the bus closed never got it identified (a
        // set-up that failed at that selection closed the bus).
        P.AutoSelect_Done = false;
        // A device of an earlier session never counts as identified.
        LabelDevice_.Caption = "No Device Identified";
        // What closed the bus is over: the status box no longer says it.
        if (!Bus_Failure_.empty()) P.Failure_Status.clear();
        Bus_Failure_.clear();
    } else {
        // Nothing was opened: the toolbox already shows the bus closed.
        Setup_Failed(false);
    }

    int k = 0;
    switch (Baudrate(0).ListIndex) {
        case 0: k = 11; break;
        case 1: k = 22; break;
        case 2: k = 44; break;
        case 3: k = 88; break;
        default: break;
    }
    const int interval = V.ProtCAN_VRX.AskCANBufferTimer.Interval;
    if (k != 0) P.RX_MaxPerTick = static_cast<int16_t>(interval * 100 / k);
    if (V.MDIForm1.MasterMode)
        Baudrate(1).ToolTipText = "Interval: " + std::to_string(interval) + "  MaxMSG: " + std::to_string(P.RX_MaxPerTick);
}

// A failed open or re-initialisation: the status label shows the adapter's
// state, read as if the bus were open, and the reason goes into its tooltip.
void Form_MainToolBox::Failed_Status() {
    V.P.BusOpen = true;
    CmdGetStatus_Click();
    V.P.BusOpen = false;
    lblStatus.ToolTipText = V.Can.lastError();
    V.P.Add_Text_Debug("Erreur API : " + V.Can.lastError());
}

void Form_MainToolBox::Close_Adapter() {
    CanAdapters& can = V.Can;
    // No watch outlives the descriptor it watches.
    V.P.Stop_Arrival_Watch();
    switch (can.TypeCable) {
        case CanAdapters::LAWICEL:
            can.Lawicel.canusb_Flush(can.Handle_CANUSB, 1);
            can.Lawicel.canusb_Close(can.Handle_CANUSB);
            break;
        case CanAdapters::SKYNAM:
            can.Handle_CANUSB = can.Skynam.WC_Close(can.Skynam_Name_Buf);
            // The library forgets the adapter on close: the next open names it again.
            can.Skynam_Name_Buf[0] = 0;
            break;
        case CanAdapters::PEAK:
            can.Handle_CANUSB = static_cast<int32_t>(can.Peak.CAN_Uninitialize(static_cast<uint16_t>(can.PCAN_Channel)));
            break;
        case CanAdapters::INNOMAKER:
            can.Close_InnoMaker();
            break;
        default:
            break;
    }
}

void Form_MainToolBox::Show_Bus_Closed() {
    Combo_TypeCable.Enabled = true;
    Baudrate(0).Enabled = true;
    Baudrate(1).Enabled = false;
    cmdOpen.BackColor = RED;
    cmdOpen.Caption = "CAN is Closed";
    ReadAll_.Enabled = false;
    ReadForCompare.Enabled = false;
    WriteAll_.Enabled = false;
    BoutonAsk4Reset.BackColor = ui::colors::ButtonFace;
    V.MDIForm1.OpenFirmware.Enabled = false;
    // Nothing shown stays live: the tree's devices lose their alive marks, the
    // adapter's status and the boot version go, and the page shows its values
    // as no longer read from a device.
    if (ui::Node* root = tvwCANbus_.Nodes.Find("BUS")) {
        for (ui::Node* child : root->children()) {
            child->Bold = false;
            child->Checked = false;
            child->BackColor = 0xFFFFFF;
        }
    }
    lblStatus.Caption = "Bus closed";
    lblStatus.ToolTipText = "";
    LabelBoot.Caption = "";
    // Nothing is sent or received any more: the bar is empty, and the status
    // says the bus closed unless it says what failed.
    V.P.Update_BufferBar();
    if (V.P.Failure_Status.empty() && !V.P.Upgrade_Running()) {
        WorkInProgress_.BackColor = ui::colors::ButtonFace;
        WorkInProgress_.Text = "CAN bus closed";
    }
    const uint8_t kind = V.P.DeviceKind;
    V.P.DeviceKind = 0;
    LabelDevice_.Caption = "No Device Identified";
    // The name box shows no device's name beside it (a configuration file's stays).
    if (!V.CfgFileLoaded) {
        DeviceName.Text.setNoEvent("");
        DeviceName.BackColor = ui::colors::WindowBackground;
    }
    if (DevicePage* page = V.Page(kind)) {
        const int state = V.P.AppState;
        bool ReadFromFile = false;
        page->Refresh_Value(kind, ReadFromFile);
        V.P.AppState = state;
        // A value the page paints apart from the others keeps its text, not its
        // "read from the device" colour.
        const uint32_t notLive = V.P.Etat_Color(V.CfgFileLoaded ? 2 : 3);
        for (ui::Control* c : page->form().controls())
            if (c->BackColor == COLOR_FROM_DEVICE) c->BackColor = notLive;
    }
}

void Form_MainToolBox::Bus_Failed(const std::string& cause, const std::string& why, bool close) {
    Protocol& P = V.P;
    const std::string line = "X   " + cause + ": " + why;
    // An upgrade, Read All or Write All is cut: the error log says so, with what
    // it did not write, and the status says it failed.
    const bool upgrade = V.Upgrade.Running();
    const bool transfer = upgrade || ReadWrite_Running();
    const std::string what = upgrade ? P.Upgrade_Name : Transfer_Name;
    const std::string cut =
        transfer ? "X   " + what + " stopped: " + cause + ": " + why + ": " + P.Unwritten_Text() : std::string();
    V.Upgrade.Abort(line + ". Update aborted.");
    // Said in the failure colour alike, until the bus opens again (a selection
    // on the closed bus says the cause again).
    P.Failure_Status = transfer ? what + " failed: " + cause : cause;
    if (transfer && !upgrade) Transfer_Stopped();
    stallWatching_ = false;  // the stall watch of the next run starts afresh
    P.Errors.Add_Text_Erreur(line);
    if (transfer) P.Errors.Add_Text_Erreur(cut);
    P.Errors.BringToFront();
    P.BusOpen = false;
    if (close) {
        Close_Adapter();
        Show_Bus_Closed();
    }
    Bus_Failure_ = cause;
    // A bus that closed by itself is no work done, whether or not a transfer ran.
    WorkInProgress_.BackColor = COLOR_WIP_BUSY;
    WorkInProgress_.Text = P.Failure_Status;
}

// The adapter vanished under the open bus: a running upgrade or transfer ends
// at once with the cause, the bus shows closed and can be opened again once
// the adapter is back.
void Form_MainToolBox::Adapter_Lost(const std::string& why) {
    Bus_Failed("CAN adapter lost", why, true);
    lblStatus.Caption = "Adapter lost: " + why;
    lblStatus.ToolTipText = why;
}

void Form_MainToolBox::Setup_Failed(bool close) {
    CanAdapters& can = V.Can;
    // The adapter's version read at an earlier opening is not this one's word.
    lblVersion.Caption = "";
    lblVersion.ToolTipText = "";
    // The adapter's own words name its device ("/dev/ttyUSB0: adapter refused S8").
    const std::string error = can.lastError();
    const int index = can.TypeCable;
    const std::string adapter =
        index >= 0 && index < Combo_TypeCable.ListCount() ? Combo_TypeCable.itemText(index) : std::string("CAN adapter");
    Bus_Failed("CAN adapter set-up failed", adapter + ": " + (error.empty() ? std::string("no reason given") : error),
               close);
    Failed_Status();
}

void Form_MainToolBox::Close_Bus() {
    // A Read All or Write All under way stops with the bus, and says so: no
    // transfer is left looking under way on a closed bus. What it left queued
    // is named before the ring is emptied.
    Transfer_Failed("the CAN bus was closed by the user", "stopped: CAN bus closed by the user");
    V.P.Clear_File_Envoi();
    V.P.BusOpen = false;
    Close_Adapter();
    Show_Bus_Closed();
}

Form_MainToolBox::SetUp_Result Form_MainToolBox::Reset_Interface() {
    Protocol& P = V.P;
    CanAdapters& can = V.Can;
    // A closed bus has nothing to re-initialise: the adapter stays closed (an
    // adapter opened here would stand behind a bus shown closed, and the next
    // "CAN is Closed" would find it already open), and nothing is asked of the
    // device. What closed the bus is still said.
    if (!P.BusOpen) {
        if (!Bus_Failure_.empty()) {
            P.Failure_Status = Bus_Failure_;
            WorkInProgress_.BackColor = COLOR_WIP_BUSY;
            WorkInProgress_.Text = Bus_Failure_;
        }
        return SetUp_Result::Failed;
    }
    // No watch outlives the descriptor it watches: the re-opened adapter may read on another.
    P.Stop_Arrival_Watch();
    bool ok = true;
    switch (can.TypeCable) {
        case CanAdapters::LAWICEL:
            // Closed and opened again in steps on the window's timers: the bus
            // is not open meanwhile (nothing is sent nor read through the
            // adapter), and Select_SetUp_Ended follows once it is set up.
            SetUp_Starts(false);
            P.BusOpen = false;
            can.Handle_CANUSB = can.Lawicel.canusb_OpenStart(can.Handle_CANUSB, "", std::string(Baudrate(0).Text), 0,
                                                              0xFFFFFFFF, 1, SetUp_In_Place);
            if (can.Handle_CANUSB == LawicelApi::CANUSB_SETUP_RUNNING) {
                SetUp_Runs(SetUp_Kind::Select);
                return SetUp_Result::Running;
            }
            ok = LawicelApi::Handle_Valid(can.Handle_CANUSB);
            P.BusOpen = true;
            if (ok) {
                CmdGetVersion_Click();
                SetUp_Said_Ended(false);
            }
            break;
        case CanAdapters::SKYNAM:
            break;
        case CanAdapters::PEAK:
            can.PCAN_Channel = PcanApi::USB_CHANNEL_1;
            ok = can.Peak.CAN_Reset(static_cast<uint16_t>(can.PCAN_Channel)) == PcanApi::Ok;
            break;
        case CanAdapters::INNOMAKER:
            can.Close_InnoMaker();
            can.Handle_CANUSB = Open_Interface_InnoMaker();
            ok = can.Handle_CANUSB == 1;
            break;
        default:
            break;
    }
    // A dead adapter never leaves a bus that looks open, nor a user not told.
    if (!ok) Setup_Failed(true);
    return ok ? SetUp_Result::Done : SetUp_Result::Failed;
}

void Form_MainToolBox::CmdGetStatus_Click() {
    if (!V.P.BusOpen) return;
    CanAdapters& can = V.Can;
    if (can.TypeCable == CanAdapters::PEAK) {
        const uint32_t s = can.Peak.CAN_GetStatus(static_cast<uint16_t>(can.PCAN_Channel));
        const std::string head = "Status = " + std::to_string(s);
        if (s == 0) lblStatus.Caption = "Status = 0 - Ok";
        const std::pair<uint32_t, const char*> bits[] = {
            {0x1, " - Transmit buffer full"}, {0x2, " - CAN reg over run"}, {0x4, " - Bus light"},
            {0x8, " - Bus warning"}, {0x40000, " - Bus passive or not initialized"}, {0x10, " - Bus off"},
            {0x80, " - TX buffer full"}, {0x40, " - RX buffer over run"}, {0x4000000, " - Channel not initialized"},
        };
        for (const auto& [bit, text] : bits)
            if (s & bit) lblStatus.Caption = head + text;
    } else if (can.TypeCable == CanAdapters::LAWICEL) {
        const int32_t s = can.Lawicel.canusb_Status(can.Handle_CANUSB);
        const std::string head = "Status = " + std::to_string(s);
        if (s < 0) {
            // The adapter could not be asked: an error, not a status byte.
            const std::string why = can.Lawicel.lastError();
            lblStatus.Caption = head + " - Error" + (why.empty() ? std::string() : ": " + why);
            lblStatus.ToolTipText = why;
            return;
        }
        lblStatus.Caption = head + " - Ok";
        const std::pair<int32_t, const char*> bits[] = {
            {0x01, " - RX FIFO full"}, {0x02, " - TX FIFO full"},   {0x04, " - Error Warning"},
            {0x08, " - Data Overrun"}, {0x20, " - Error Passive"}, {0x40, " - Arbitration lost"},
            {0x80, " - Bus Error"},
        };
        for (const auto& [bit, text] : bits)
            if (s & bit) lblStatus.Caption = head + text;
    }
}

void Form_MainToolBox::CmdGetVersion_Click() {
    CanAdapters& can = V.Can;
    if (can.TypeCable != CanAdapters::LAWICEL || !V.P.BusOpen) return;
    std::string info;
    can.CAN_Result = static_cast<int16_t>(can.Lawicel.canusb_VersionInfo(can.Handle_CANUSB, info));
    if (can.CAN_Result == 1) {
        lblVersion.Caption = info;
        lblVersion.ToolTipText = info;
    } else {
        lblVersion.Caption = "#";
        lblVersion.ToolTipText = "Not found";
    }
}

}  // namespace vrx
