#pragma once
// The whole program's shared state, built once: the adapter layer, the link
// core, the firmware upgrade, the main window, the toolbox, the error-log and
// help windows, the page registry and the variables the windows share.
// The program builds one in app/; a test builds a fresh one in one line.
//
// What a page writer uses (V is the Shell a page is given):
//   Registering a page (before V.Start(), or at least before its kind is selected):
//     V.Pages.Register(PAGE_KRM, [&V] { return std::make_unique<Form_KRM>(V); });
//   A page derives from DevicePage (shell/Pages.h); its form is created on first use
//   (selection, a decoder call, a refresh) and lives for the run. The receive tick
//   calls its Decripte_Protocole for the kinds of Page_Name_Of_Kind; the toolbox
//   calls ReadAll / WriteAll / Refresh_Value / Refresh_Live as the kind table says.
//   Link core: V.P (images V.P.Img, V.P.WriteBuffer, V.P.AppState, V.P.DeviceKind,
//     V.P.Adresse_Module, V.P.Send_Read / Send_Write, V.P.Device_Identified(),
//     V.P.Etat_Color(state), V.P.RX_Frame, V.P.BusOpen, V.P.Auto_WriteAll()).
//   Toolbox (V.Form_MainToolBox): Set_Bouton_Lock(), SetReadYellow(), SetReadGris(),
//     SetWriteYellow(), SetWriteGris(), Init_BufferDataSave(), Update_DashCaption(name),
//     Refresh_Form(), ReadAll_Click(), WriteAll_Click(), Hide_Form(kind), Select_Form(),
//     TypeQIX(); controls DeviceName, Baudrate(0..1), CheckQIX_CANterm,
//     CheckQIX_AutoBaudRate, BoutonLock(0..1), ReadAll(), WriteAll(), Timer1(), Width.
//   Main window (V.MDIForm1): MasterMode, V12_Mode, Tallwood_Mode, Height/Width,
//     the menus (ExportDBC, OpenFirmware, FileOpen ... take further onClick handlers),
//     LoadFormulaire(kind, fileName).
//   Error log: V.Form_Erreur.Add_Text_Erreur(line) (bottom), V.Form_Erreur.Text_Erreur()
//     (the text box; lines put on top by writing it whole).
//   Help: V.Form_Help.Text_HelpCANsetup.Text = "..." (creates the window).
//   Services (message boxes, the common file dialog, beep, clock): V.Svc.
//   Shared variables below: AutoSend, FileDeviceKind, Config_FileName, LastCfgDir,
//     LastDbcDir, App_Path, Auto_ReadAll, CfgFileLoaded, ProgramExiting, Dual_Left,
//     Show_Mode, Display_MsgID(1..4), Display_Name(1..4), the DBC texts,
//     AutoTest_Active, AutoTest_Step, Frame_Watchdog; the firmware folder is Fw.LastFwDir.
//   Export: set V.Export_DBC_File; "&Export to DBC" runs it.
//   Power-box page as the File menu and the factory page use it: V.Power_Box()
//     (the registry's Form_KRM through PowerBoxPort, shell/Pages.h).
//   Channel editor: the layer above registers V.Channel_Editor (the shell never
//     includes it); the File menu reaches the editor only through it.
//   Factory page: Form_SuperUser is registered by the shell itself.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "files/Settings.h"
#include "link/CanAdapters.h"
#include "protocol/Firmware.h"
#include "protocol/IntelHex.h"
#include "protocol/LinkWindow.h"
#include "protocol/Protocol.h"
#include "shell/Form_Erreur.h"
#include "shell/Form_Help.h"
#include "shell/Form_MainToolBox.h"
#include "shell/MDIForm1.h"
#include "shell/Pages.h"
#include "ui/Ui.h"

namespace vrx {

struct ShellOptions {
    // The arguments after the program's own name, joined by blanks.
    std::string CommandLine;
    // The program's folder, where the settings file lives; empty: no settings file.
    std::filesystem::path App_Path;
};

class Shell {
public:
    Shell(ui::FormRegistry& forms, ui::Services services, AdapterBackends backends, ShellOptions options = {});
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell();

    // Shows the main window: its load reads the command line, loads the toolbox
    // (which reads the settings file) and calibrates the busy-wait.
    void Start();

    ui::FormRegistry& Forms;
    ui::Services Svc;
    ShellOptions Options;
    CanAdapters Can;

    vrx::MDIForm1 MDIForm1;
    vrx::Form_Erreur Form_Erreur;
    vrx::Form_Help Form_Help;
    vrx::ProtCAN_VRX ProtCAN_VRX;
    vrx::Form_MainToolBox Form_MainToolBox;

    Protocol P;
    FirmwareFile Fw;
    FirmwareUpgrade Upgrade;

    // ---- shared variables
    bool AutoSend = true;             // "Write If Changed": edits are sent at once
    uint8_t FileDeviceKind = 0;       // kind of the configuration shown
    std::string Config_FileName;      // the configuration file shown
    uint32_t Config_Address = 0;      // the device selected when that file was opened or saved (0: none)
    std::string LastCfgDir;
    std::string LastDbcDir;
    std::filesystem::path App_Path;   // set by the toolbox's load
    std::string App_Caption{DEFAULT_APP_CAPTION};
    bool Auto_ReadAll = false;        // Timer1 runs Read All once after a selection
    bool CfgFileLoaded = false;       // a configuration file is shown
    bool ProgramExiting = false;
    bool Dual_Left = false;           // the selected device is the left unit of a dual box
    int32_t Frame_Watchdog = 1000;
    int32_t RX_Frame_Count = 0;
    int32_t ReadAll_Marker = 0;
    int32_t Answer_Tick_Count = 0;
    bool AutoTest_Active = false;
    uint8_t AutoTest_Step = 128;
    // Carried by the settings file for the lambda page and the DBC export.
    uint8_t Show_Mode = 0;
    std::array<int32_t, 5> Display_MsgID{};     // elements 1..4
    std::array<std::string, 5> Display_Name{};  // elements 1..4
    std::string Driver_Text, Machine_Text, Circuit_Text, DBC_Text, DataIn_Text, DataOut_Text,
        DataComment_Text;

    // The CAN-database export, run by "&Export to DBC" (empty until it exists).
    std::function<void()> Export_DBC_File;

    // What the channel editor's layer registers: the editor's controls an old
    // text file fills (the editor created on first use), and the renaming of
    // its message lists after the message names (Actualise_Liste_des_Msg_CAN(False)).
    // Without them the File menu fills the toolbox and the power-box page only.
    struct ChannelEditorLink {
        std::function<Krc_Target*()> KRC_Target;
        std::function<void(bool First)> Actualise_Liste_des_Msg_CAN;
        std::function<void()> Device_Selected;  // a device was selected: the editor follows its kind
    };
    ChannelEditorLink Channel_Editor;

    // The page of a kind, created on first use; nullptr when the kind has no page
    // or no page is registered for it.
    DevicePage* Page(uint8_t kind);
    // The power-box page's port; nullptr when no page registered as Form_KRM
    // offers one. `create` false: only when the page exists already.
    PowerBoxPort* Power_Box(bool create = true);

    // A firmware upgrade is about to start (the toolbox's "Firmware Upgrade",
    // the firmware window's "Load" or "Boot Update"): every page is told, and
    // stops and clears the frames it sends by itself. While the upgrade runs the
    // link core refuses every request and page frame that is not the upgrade's.
    void Firmware_Upgrade_Starts();

    // The settings file beside the program ("" when App_Path is empty).
    std::filesystem::path Ini_Path() const;

    // Registered last: the windows it creates are destroyed first.
    PageRegistry Pages;
};

}  // namespace vrx
