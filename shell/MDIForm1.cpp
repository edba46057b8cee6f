#include "shell/MDIForm1.h"

#include <algorithm>
#include <cctype>

#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr int WIDEST_PAGE = 16500;   // the power-box page with its regulator frame
constexpr int WINDOW_MARGIN = 300;   // the child windows' borders and the area's scroll bar
}  // namespace

MDIForm1::MDIForm1(Shell& v) : ui::MDIForm(v.Forms, "MDIForm1"), V(v) {
    Caption = "VRX Doraviz";
    Width = 15360;
    // Enabled once a device kind that has them is shown.
    ExportDBC.Enabled = false;
    OpenFirmware.Enabled = false;

    onLoad([this] { MDIForm_Load(); });
    // Closing the main window during an upgrade asks first, as "&Exit" does.
    onQueryUnload([this](bool& cancel, int) {
        if (!V.Form_MainToolBox.Upgrade_Stop_Agreed("Leaving the program", "the program was closed by the user"))
            cancel = true;
    });
    onUnload([this] { MDIForm_Unload(); });
    FileOpen.onClick([this] { FileOpen_Click(); });
    FileOpenWrite.onClick([this] { FileOpenWrite_Click(); });
    FileSave.onClick([this] { FileSave_Click(); });
    FileSaveAs.onClick([this] { FileSaveAs_Click(); });
    ExportDBC.onClick([this] { ExportDBC_Click(); });
    PrgExit.onClick([this] { PrgExit_Click(); });
    OpenFirmware.onClick([this] { OpenFirmware_Click(); });
    Window.WindowList = true;
    WindowCascade.onClick([this] { Arrange(ui::vbCascade); });
    TileHorizontal.onClick([this] { Arrange(ui::vbTileHorizontal); });
    TileVertical.onClick([this] { Arrange(ui::vbTileVertical); });
    PKP2600_Setup.onClick([this] { PKP2600_Setup_Click(); });
    Help.onClick([this] { V.Form_Help.Bring_To_Front(); });
}

MDIForm1::Modes MDIForm1::Parse_Command_Line(const std::string& commandLine) {
    std::string line = commandLine;
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* s) { return line.find(s) != std::string::npos; };
    Modes m;
    m.MasterMode = has("/ZEVADA");
    m.QMS7_Option = has("/QMS7");
    m.Tallwood_Mode = has("/TW");
    m.V12_Mode = has("/V12");
    return m;
}

void MDIForm1::MDIForm_Load() {
    const Modes m = Parse_Command_Line(V.Options.CommandLine);
    MasterMode = m.MasterMode;
    Tallwood_Mode = m.Tallwood_Mode;
    V12_Mode = m.V12_Mode;
    V.P.MasterMode = m.MasterMode;
    V.P.QMS7_Option = m.QMS7_Option;

    if (MasterMode) {
        if (auto* dcdc = V.Pages.Get_As<DevicePage>(PAGE_DCDC)) {
            dcdc->form().Load();
            V.P.DCDC_Decoder = [this, dcdc] { dcdc->Decripte_Protocole(V.P.DeviceKind); };
        }
    }

    V.Form_MainToolBox.Show();
    Height = V.Form_MainToolBox.Height + 500;
    // Wide enough for the toolbox beside the widest page, and for the firmware
    // window where the toolbox puts it (the screen may allow less).
    const ui::Form& toolbox = V.Form_MainToolBox;
    Width = std::max({static_cast<int>(Width), toolbox.Width + WIDEST_PAGE + WINDOW_MARGIN,
                      V.ProtCAN_VRX.Left + V.ProtCAN_VRX.Width + WINDOW_MARGIN});

    V.P.CPU_Speed = V.P.Calibrate_Delay();
    V.Form_MainToolBox.WorkInProgress().Text = "CPU speed: " + std::to_string(V.P.CPU_Speed) + " Tick/us";
}

void MDIForm1::MDIForm_Unload() {
    V.ProgramExiting = true;
    Unload_Pages();
    V.Form_MainToolBox.Unload();
    V.Form_Help.Unload();
    if (V.Can.Inno_Device != 0) {
        V.Can.Close_InnoMaker();
        V.Can.Inno.VB_Setdown(V.Can.Inno_Lib);
    }
}

void MDIForm1::LoadFormulaire(uint8_t& IndiceModule, std::string& TxtCaption) {
    const char* name = Page_Name_Of_Kind(IndiceModule);
    if (!name) return;
    DevicePage* page = V.Page(IndiceModule);
    if (!page) return;
    page->form().Show();
    // The caption is made whole from the page's own caption, so loading files
    // one after the other never piles file names up.
    page->form().Caption = V.Pages.Base_Caption(name) + "(" + TxtCaption + ")";
    V.P.AppState = 2;
    bool ReadFromFile = true;
    page->Refresh_Value(IndiceModule, ReadFromFile);
    if (Kind_Exports_DBC_On_Load(IndiceModule)) ExportDBC.Enabled = true;
}

void MDIForm1::PKP2600_Setup_Click() {
    if (V.P.BusOpen) {
        V.Svc.msg->MsgBox("If the keypad has not been initialized, the CAN baudrate must be 125kb (BlinkMarine default setting)",
                          ui::vbInformation, "Warning");
        if (ShellWindow* w = V.Pages.Get(WINDOW_PKP2600)) w->form().Show();
    } else {
        V.Svc.msg->MsgBox("CAN Bus must be open. For fisrt keypad setting from factory, default baudrate setting is 125kb.",
                          ui::vbInformation, "Warning");
    }
}

// Every page, and so every page timer, goes before the toolbox closes the adapter.
void MDIForm1::Unload_Pages() {
    for (const char* name : {PAGE_BMS, PAGE_ZODOZAV, PAGE_LSU49, WINDOW_CANCHANNELS, PAGE_KRM, PAGE_VCU, PAGE_HNDQMOD})
        if (ShellWindow* w = V.Pages.Find(name)) w->form().Unload();
    for (const auto& [name, window] : V.Pages.Created()) window->form().Unload();
}

void MDIForm1::PrgExit_Click() {
    if (!V.Form_MainToolBox.Upgrade_Stop_Agreed("Leaving the program", "the program was closed by the user")) return;
    Unload_Pages();
    V.Form_MainToolBox.Unload();
    V.Form_Help.Unload();
    Unload();
}

void MDIForm1::OpenFirmware_Click() {
    V.Form_MainToolBox.ButtonFirmware_Click();
    V.Upgrade.OpenFile_Click();
}

void MDIForm1::ExportDBC_Click() {
    if (V.Export_DBC_File) V.Export_DBC_File();
}

}  // namespace vrx
