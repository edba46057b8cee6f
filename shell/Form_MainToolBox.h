#pragma once
// The toolbox: adapter and bit rate, bus open/close, adapter status and
// version, bus load, the bus tree and device selection, identification
// polling, Read All / Write All / Compare, the write lock, reset, firmware,
// and the device-side settings (bit rate, termination, automatic bit rate,
// user name). It is the link core's ToolboxPort.
#include <cstdint>
#include <optional>
#include <string>

#include "files/Settings.h"
#include "protocol/Ports.h"
#include "ui/Ui.h"

namespace vrx {

class Shell;

class Form_MainToolBox : public ui::Form, public ToolboxPort {
public:
    explicit Form_MainToolBox(Shell& v);

    // ---- adapter and bus
    ui::Frame Frame2{*this, "Frame2"};
    ui::ComboBox Combo_TypeCable{Frame2, "Combo_TypeCable"};
    ui::ControlArray<ui::ComboBox> Baudrate{*this, "Baudrate"};  // 0 the PC side, 1 the device
    ui::CommandButton cmdOpen{Frame2, "cmdOpen"};
    ui::CheckBox CheckMainTB_ExtFilter_{Frame2, "CheckMainTB_ExtFilter"};
    ui::CommandButton CmdGetStatus{Frame2, "CmdGetStatus"};
    ui::Label lblStatus{Frame2, "lblStatus"};
    ui::CommandButton CmdGetVersion{Frame2, "CmdGetVersion"};
    ui::Label lblVersion{Frame2, "lblVersion"};

    // ---- bus load, reception, mode light
    ui::ControlArray<ui::Label> Label1{*this, "Label1"};
    ui::Label Label21{*this, "Label21"};
    ui::Label LabelReceivedMsg_{*this, "LabelReceivedMsg"};
    ui::Shape Shape_BootMode_{*this, "Shape_BootMode"};
    ui::Label Label18_{*this, "Label18"};
    ui::TextBox TB_debug_{*this, "TB_debug"};

    // ---- selected device
    ui::Label LabelDevice_{*this, "LabelDevice"};
    ui::Label LabelBoot{*this, "LabelBoot"};
    ui::Frame Frame_Device{*this, "Frame_Device"};
    ui::Label Label_DeviceBaudrate{Frame_Device, "Label_DeviceBaudrate"};
    ui::CheckBox CheckQIX_CANterm{Frame_Device, "CheckQIX_CANterm"};
    ui::CheckBox CheckQIX_AutoBaudRate{Frame_Device, "CheckQIX_AutoBaudRate"};
    ui::Label Label_DeviceName{Frame_Device, "Label_DeviceName"};
    ui::TextBox DeviceName{Frame_Device, "DeviceName"};
    ui::ControlArray<ui::CommandButton> BoutonLock{*this, "BoutonLock"};  // 0 writing allowed, 1 locked
    ui::CheckBox Check_MainTbox_WrtIfNew{Frame_Device, "Check_MainTbox_WrtIfNew"};
    ui::CommandButton BoutonAsk4Reset{Frame_Device, "BoutonAsk4Reset"};
    ui::CommandButton ButtonFirmware{Frame_Device, "ButtonFirmware"};

    // ---- transfers
    ui::CommandButton ReadAll_{*this, "ReadAll"};
    ui::CommandButton WriteAll_{*this, "WriteAll"};
    ui::CommandButton ReadForCompare{*this, "ReadForCompare"};
    ui::TextBox WorkInProgress_{*this, "WorkInProgress"};
    ui::ProgressBar BufferBar_{*this, "BufferBar"};

    // ---- the bus tree
    ui::TreeView tvwCANbus_{*this, "tvwCANbus"};

    // ---- timers
    ui::Timer Timer1_{*this, "Timer1"};  // 200 ms: bus load, automatic Read All, page refresh
    ui::Timer Timer2{*this, "Timer2"};   // 500 ms from the bus open: identification polling
    ui::Timer Timer4{*this, "Timer4"};   // 1100 ms: ageing of the tree's nodes
    ui::Timer SetUpTimer{*this, "SetUpTimer"};  // 1 ms while the adapter is set up: its next step

    int32_t Timer1_CNT = 0;
    // When the bus load was last shown (the clock's milliseconds): the bits
    // counted since are spread over the time that passed.
    uint32_t Load_Since_Ms = 0;
    // Timer2 ticks the selected device has gone unidentified (answering or not).
    int Ident_Wait_Ticks = 0;
    uint32_t Ident_Asked_Ms = 0;  // when the selection asked its device for its identification
    bool Ident_Timeout_Said = false;  // the error log named the device's time-out
    bool Line_Trouble_Said = false;   // the error log said the adapter answers late (this selection or transfer)
    void Say_Line_Trouble();
    // The selected device timed out, and its answers counted then: it is silent
    // while the count stands.
    bool Device_Timed_Out = false;
    uint64_t Timed_Out_Answers = 0;
    // The transfer the buttons show ("Read All" or "Write All"), from its yellow
    // button until it ends.
    std::string Transfer_Name;
    // The transfer's end repaints the page before its buttons come back.
    bool Paint_At_End = false;
    // The stall watch of Read All and Write All: the answers seen and since when.
    bool stallWatching_ = false;
    uint64_t stallSeen_ = 0;
    uint32_t stallSinceMs_ = 0;

    // ---- load / unload / captions
    void Form_Load();
    void Form_Unload();
    void Update_DashCaption(const std::string& FileName);

    // ---- adapter and bus
    void Combo_TypeCable_Click();
    void cmdOpen_Click();
    void CmdGetStatus_Click();
    void CmdGetVersion_Click();
    // Closing the bus, the firmware window or the program stops a running upgrade
    // or boot update: the user is asked first, `action` naming what stops it
    // ("Closing the CAN bus"). True when no run goes on, or when the user agreed
    // (the run is then stopped by the user, its log, the error log and the status
    // naming `why`); false keeps the run going.
    bool Upgrade_Stop_Agreed(const std::string& action, const std::string& why);
    // Re-initialises the open adapter for a selection; false when it failed
    // (the bus is then closed and that is said) or when the bus is closed (the
    // adapter stays closed and nothing is asked of the device).
    // Done (the adapter set up), Failed, or Running: its set-up goes on in
    // steps on SetUpTimer, and the selection's rest follows once it ended.
    enum class SetUp_Result { Done, Failed, Running };
    SetUp_Result Reset_Interface();
    int Open_Interface_InnoMaker();

    // ---- the adapter's set-up in steps (the bus opening, a selection's re-initialisation)
    // The toolbox says it at once; the window's timers go on meanwhile; the
    // bus button and the tree refuse clicks until it ended, saying so.
    static constexpr const char* SETUP_TEXT = "Setting up the CAN adapter\u2026";
    bool SetUp_Running() const { return setUp_ != SetUp_Kind::None; }
    // The set-up of a selection runs: the bus, shown open, is closed meanwhile
    // (BusOpen false: nothing is sent nor read through the adapter), and opens
    // again once it ended well.
    bool Selection_SetUp_Running() const { return setUp_ == SetUp_Kind::Select; }
    // Its steps all at once inside the click, waiting on the line (a world whose
    // timers run on virtual time over a real tty cannot step it on them).
    bool SetUp_In_Place = false;
    // The set-up under way ends failed (the program closes).
    void SetUp_Cancel();

    // ---- selection
    void tvwCANbus_NodeClick(ui::Node& Node) override;
    void Adapter_Lost(const std::string& why) override;
    void Not_Written(const std::vector<uint32_t>& addresses, const std::string& why) override;
    std::string Adapter_Text() override;
    void Select_Form();
    void Hide_Form(uint8_t TypeModule);
    bool TypeQIX() const;

    // ---- timers
    void Timer1_Timer();
    void Timer2_Timer();
    void Timer4_Timer();

    // ---- transfers and buttons
    void ReadAll_Click() override;
    void WriteAll_Click() override;
    void ReadForCompare_Click();
    void SetReadYellow();
    void SetReadGris() override;
    void SetWriteYellow();
    void SetWriteGris() override;
    // Fills the file buffer from the page; false when the page refused (nothing to save).
    bool Init_BufferDataSave();
    // A configuration file of another kind than the selected device's is shown:
    // says so, naming both kinds, and returns true (nothing may be written).
    bool Config_Kind_Refused();
    // Write All or a save of a kind whose settings are neither read nor written:
    // says so and refuses (Write_Refused); false for every other kind.
    bool Nothing_To_Write(uint8_t kind);
    // Read All or Write All ("what") for a selected device whose kind has no
    // page: nothing is asked of the device, and the run ends at once saying so
    // in the debug log, the error log and the status box (in the failure
    // colour, until the next transfer or selection). False for a kind with a page.
    bool No_Page_Refused(const std::string& what);
    // The device's write lock: 0 locked, any other value writing allowed.
    static constexpr uint32_t WRITE_LOCK = 0xF00016;
    void Set_Bouton_Lock();
    void Refresh_Form();
    // The page painted from what the ending transfer read (once per transfer).
    void Show_Transfer_Read();
    // The transfer running (the upgrade, Read All or Write All) cannot go on:
    // it ends here with a failure. The error log gets "X   <transfer> stopped: "
    // + reason + what was not written, the status box says `status`, nothing
    // more of it is sent or awaited, and the buttons come back.
    void Transfer_Failed(const std::string& reason, const std::string& status);
    void Transfer_Stopped();
    // A Read All or Write All is under way: its flags set, or its button still yellow.
    bool ReadWrite_Running() const;
    std::string Transfer_Under_Way() override { return ReadWrite_Running() ? Transfer_Name : std::string(); }
    std::string Transfer_Done(const std::string& what) override;
    // While a Read All or Write All goes on, the status says it runs, and that
    // the adapter answers late as long as it does; a time-out of the device is
    // said only while the device stays silent. Called by Timer2.
    void Show_Transfer_Status();
    bool Transfer_Done_Said = false;  // the error log said how the transfer ended
    // Read All or Write All that makes no progress for the stall limit (no byte
    // newly confirmed by the device, whatever it sends by itself and however
    // often frames go again) fails, naming its cause; called by Timer2.
    void Transfer_Stall_Check();

    // ---- device-side settings
    void Baudrate_Change(int Index);
    void Baudrate_Click(int Index);
    void CheckQIX_AutoBaudRate_Click();
    void CheckQIX_CANterm_Click();
    void Check_MainTbox_WrtIfNew_Click();
    void DeviceName_Validate();
    void BoutonLock_Click(int Index);
    void BoutonAsk4Reset_Click();
    void ButtonFirmware_Click();
    // A page painted the device bit-rate list from the selected device's CAN
    // settings byte (parameter cell `cell`, as read or loaded): a rate written
    // from the list keeps every bit of that byte no toolbox control shows.
    void CAN_Settings_Painted(int cell);
    // Whether the selected kind has an automatic-bit-rate bit the "Auto
    // Baudrate" box shows (input modules; the lambda controller in factory mode).
    bool Auto_Bit_Rate_Shown() const;

    // ---- ToolboxPort
    ui::TextBox& WorkInProgress() override { return WorkInProgress_; }
    std::string Not_Identified_Reason() override;
    bool Write_Locked() override { return BoutonLock(1).Visible; }
    ui::ProgressBar& BufferBar() override { return BufferBar_; }
    ui::Shape& Shape_BootMode() override { return Shape_BootMode_; }
    ui::Label& Label18() override { return Label18_; }
    ui::Label& LabelDevice() override { return LabelDevice_; }
    ui::Label& LabelReceivedMsg() override { return LabelReceivedMsg_; }
    ui::TextBox& TB_debug() override { return TB_debug_; }
    ui::TreeView& tvwCANbus() override { return tvwCANbus_; }
    ui::CheckBox& CheckMainTB_ExtFilter() override { return CheckMainTB_ExtFilter_; }
    ui::CommandButton& ReadAll() override { return ReadAll_; }
    ui::CommandButton& WriteAll() override { return WriteAll_; }
    ui::Timer& Timer1() override { return Timer1_; }

private:
    // The selected device's node names the serial number its identification
    // cells hold once the device has confirmed them (a serial written from the
    // factory page and read back).
    void Show_Serial_In_Tree();
    void Layout();
    // The values the settings file carries, as the program holds them now.
    Settings Current_Settings() const;
    void Wire();
    void Open_Bus();
    // The rest of the bus opening, once the adapter's set-up ended.
    void Open_Bus_Ended();
    void Close_Bus();
    enum class SetUp_Kind { None, Open, Select };
    SetUp_Kind setUp_ = SetUp_Kind::None;
    // A set-up starts: said at once, and no text of an earlier opening or
    // device stays (the adapter's status and version, the failure said, the
    // device's label). `opening`: the bus opening (else a selection's).
    void SetUp_Starts(bool opening);
    // It goes on in steps on SetUpTimer.
    void SetUp_Runs(SetUp_Kind kind);
    void SetUp_Step();
    // It ended well: the status box no longer says it (`opening`: says again
    // what it said before the set-up, else the selection's "Form loaded").
    void SetUp_Said_Ended(bool opening);
    std::pair<std::string, uint32_t> wipBefore_;
    // A click while it runs: refused, and said (`what` was clicked).
    void SetUp_Refused(const std::string& what);
    void Select_SetUp_Ended(bool adapterOk);
    std::string selectKey_;      // the node of the selection being set up
    bool selectKeypad_ = false;  // it is a keypad's
    // Closes the selected adapter (the vendor calls of a bus close).
    void Close_Adapter();
    void Show_Bus_Closed();
    void Failed_Status();
    // The bus can no longer be used (`cause`, then `why`): a running upgrade,
    // Read All or Write All ends at once saying so, the error log (brought to
    // the front) and the status box (in the failure colour) say it, and the
    // toolbox shows the bus closed. `close`: the adapter's own close calls too.
    void Bus_Failed(const std::string& cause, const std::string& why, bool close);
    // The adapter refused its set-up (an open, the re-initialisation of a
    // selection) or did not answer it: Bus_Failed naming the adapter and its
    // own words for the cause.
    void Setup_Failed(bool close);
    // What closed the bus without the user ("CAN adapter lost", "CAN adapter
    // set-up failed"): said again by a selection on the closed bus, forgotten
    // once the bus opens.
    std::string Bus_Failure_;
    void Reset_Tree();
    void Help(const std::string& text);
    void Node_Click_Body();
    void Refuse_Selection_While_Upgrading();
    // `why`: what ended it, for a Write All cut short ("another device was selected").
    void End_Previous_Transfer(const std::string& why);
    bool Write_All_Running() const;
    // Where a request goes: a device's address and its request identifier's form.
    struct Request_Target {
        uint32_t Address;
        bool Fixed;
        bool Mode11;
    };
    void Reset_Previous_Device(const Request_Target& target);
    // The reboot question of the selection being set up was answered OK: the
    // reset goes to `selectAsked_` once the adapter is set up.
    bool selectReboot_ = false;
    Request_Target selectAsked_{};
    void Forget_Shown_Device();
    void Identification_Timeout();
    void Read_Missing_Identification();
    void Ask_Identification_Not_Come(int from);
    bool Device_Node_Selected();
    // The byte a rate choice writes: the settings byte as read with the rate's
    // bits 2..3 and the bits of the boxes shown replaced; none when it was never read.
    std::optional<uint8_t> CAN_Settings_To_Write(uint8_t rateCode, bool qix) const;
    // The selected device's CAN settings byte as painted (read or loaded) or as
    // last written from here; none when it was never read.
    std::optional<uint8_t> CAN_Settings_Held() const;
    // The toolbox wrote `byte` to the settings byte: it is what the device holds.
    void CAN_Settings_Written(uint8_t byte);
    // A rate chosen that is not written: says why, and the list shows the device's rate again.
    void Rate_Not_Written(const std::string& why);
    // The termination (bit 0) or automatic-bit-rate (bit 1) box was clicked:
    // only that bit changes in the byte that holds it, as the device holds it.
    void Set_CAN_Settings_Bit(ui::CheckBox& box, uint8_t bit);

    Shell& V;
    bool inNodeClick_ = false;
};

}  // namespace vrx
