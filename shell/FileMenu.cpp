// The main window's File menu: device configuration files opened, written to
// the device and saved, and old power-box text files opened.
//
// A file is read and checked whole before anything changes: a refused file
// leaves the images, the pages, the kind shown and the folder as they were. A
// save writes a complete new file (temporary file, then rename); the caption
// and the file shown change only when it succeeded. The kind of the selected
// device is never taken from a file: a configuration of another kind is shown
// but never written to the device (see Form_MainToolBox::Config_Kind_Refused).
#include <optional>
#include <memory>
#include <string>

#include "files/ConfigFile.h"
#include "files/KrcFile.h"
#include "files/Settings.h"
#include "protocol/DeviceKinds.h"
#include "shell/KrcTarget.h"
#include "shell/MDIForm1.h"
#include "shell/Shell.h"

namespace vrx {

namespace {
constexpr const char* CRLF = "\r\n";
constexpr const char* DEFAULT_FILE_NAME = "Default";
constexpr uint32_t ADDR_LSU_OPTIONS = 0xF00039;
}  // namespace

// ---- Open ----

bool MDIForm1::FileOpen_Click() {
    V.Config_FileName = DEFAULT_FILE_NAME;
    const std::optional<std::string> chosen = Choose_Config_File();
    if (!chosen) return false;
    return Is_KRC_Path(*chosen) ? Open_KRC(*chosen) : Open_Config(*chosen);
}

bool MDIForm1::FileOpen_For_Write() {
    const std::optional<std::string> chosen = Choose_Config_File();
    if (!chosen) return false;
    if (!Is_KRC_Path(*chosen)) return Open_Config(*chosen, true);
    V.Config_FileName = DEFAULT_FILE_NAME;
    return Open_KRC(*chosen);
}

std::optional<std::string> MDIForm1::Choose_Config_File() {
    Protocol& P = V.P;
    P.Device_Identified();  // asking re-arms the automatic selection; the answer is not needed
    const std::string ext = Get_Config_Extension(P.DeviceKind);

    ui::FileDialogRequest request;
    request.title = "Open Data File";
    request.defaultExt = ext;
    request.filter = "Config File|*." + ext + "|Configuration file for old KRM version (.KRC)|*.KRC";
    request.fileMustExist = true;
    request.initDir = V.LastCfgDir;
    return V.Svc.files->ShowDialog(request);
}

void MDIForm1::Open_Error(const std::string& path, const std::string& description) {
    V.Svc.msg->MsgBox("Fail to open file " + path + CRLF + description, ui::vbCritical, "Error");
}

bool MDIForm1::Open_Config(const std::string& path, bool forWrite) {
    Protocol& P = V.P;
    const uint8_t previous = V.FileDeviceKind;
    if (forWrite) {
        // A file that will not be written leaves the page, the caption and the
        // toolbox of the selected device as they are.
        auto probe = std::make_unique<Images>();
        const Config_Load_Result peek = Load_Config_File(path, *probe);
        if (!peek.Ok) {
            Open_Error(path, peek.Error);
            return false;
        }
        const uint8_t saved = V.FileDeviceKind;
        const bool loaded = V.CfgFileLoaded;
        V.FileDeviceKind = peek.Kind;
        V.CfgFileLoaded = true;
        const bool refused = V.Form_MainToolBox.Config_Kind_Refused();
        V.FileDeviceKind = saved;
        V.CfgFileLoaded = loaded;
        if (refused) return false;
    }
    V.Config_FileName = DEFAULT_FILE_NAME;
    const Config_Load_Result r = Load_Config_File(path, P.Img);
    if (!r.Ok) {
        Open_Error(path, r.Error);
        return false;
    }
    V.Config_FileName = path;
    V.Config_Address = P.Adresse_Module;
    V.LastCfgDir = Extract_Directory(path);
    if (previous != 0) V.Form_MainToolBox.Hide_Form(previous);
    P.Img.Clear_Modified_Params();
    P.Img.Clear_Modified_Mem();
    P.AppState = 2;
    V.FileDeviceKind = r.Kind;
    if (V.FileDeviceKind == KIND_DSX4810 || P.DeviceKind == KIND_DSX4810) {
        if (DevicePage* dsx = V.Page(KIND_DSX4810)) {
            bool ReadFromFile = true;
            dsx->Refresh_Value(KIND_DSX4810, ReadFromFile);
            dsx->Refresh_Live(KIND_DSX4810);
        }
    }
    uint8_t kind = V.FileDeviceKind;
    std::string caption = V.Config_FileName;
    LoadFormulaire(kind, caption);
    Open_Done();
    return true;
}

bool MDIForm1::Open_KRC(const std::string& path) {
    Protocol& P = V.P;
    Krc_File file;
    std::string error;
    if (!Read_KRC_File(path, file, error)) {
        Open_Error(path, error);
        return false;
    }
    V.Config_FileName = path;
    V.Config_Address = P.Adresse_Module;
    V.LastCfgDir = Extract_Directory(path);
    P.Img.Clear_Modified_Params();
    P.Img.Clear_Modified_Mem();

    V.FileDeviceKind = KRC_KIND_STD;
    DevicePage* krm = V.Page(KRC_KIND_STD);
    uint8_t divisorKind = V.FileDeviceKind;
    if (krm) krm->Set_DiviseurCourant(divisorKind);
    // The values reach the controls as a file's: shown in the file colour, never sent.
    P.AppState = 2;
    {
        Shell_Krc_Target target(V);
        Apply_KRC(file, target);
    }
    P.AppState = 0;
    // The kind stays the file's own: the parameter image keeps the device's.
    V.FileDeviceKind = file.FileDeviceKind;
    if (V.FileDeviceKind == KRC_KIND_HP && krm) {
        divisorKind = V.FileDeviceKind;
        krm->Set_DiviseurCourant(divisorKind);
    }
    Open_Done();
    return true;
}

void MDIForm1::Open_Done() {
    Protocol& P = V.P;
    V.CfgFileLoaded = true;
    V.Form_MainToolBox.Update_DashCaption(V.Config_FileName);
    if (Is_Power_Box_Kind(P.DeviceKind)) {
        if (DevicePage* krm = V.Page(P.DeviceKind)) {
            uint8_t kind = V.FileDeviceKind;
            krm->Set_DiviseurCourant(kind);
        }
        if (V.Channel_Editor.Actualise_Liste_des_Msg_CAN) V.Channel_Editor.Actualise_Liste_des_Msg_CAN(false);
    }
    if (P.DeviceKind == 14 && P.Device_Identified()) P.Send_Read(ADDR_LSU_OPTIONS, 1);
}

void MDIForm1::FileOpenWrite_Click() {
    Protocol& P = V.P;
    V.ProtCAN_VRX.Text_Wdebug.Text = "";
    V.ProtCAN_VRX.Debug_Lines = 0;
    // A cancelled or refused open writes nothing, and neither does a file of another kind.
    if (!FileOpen_For_Write()) return;
    if (V.Form_MainToolBox.Config_Kind_Refused()) return;
    P.Img.Write_After_Open = true;
    P.Clear_File_Envoi();
}

// ---- Save ----

bool MDIForm1::Save_Configuration(const std::string& path, uint8_t kind) {
    // A page that refuses to fill the file (it named the fields) gets no file:
    // never one the technician did not see.
    if (!V.Form_MainToolBox.Init_BufferDataSave()) return false;
    std::string error;
    if (!Save_Config_File(path, V.P.Img, kind, error)) {
        V.Svc.msg->MsgBox("Fail to save file " + path + CRLF + error, ui::vbCritical, "Save Error");
        return false;
    }
    V.Config_FileName = path;
    V.Config_Address = V.P.Adresse_Module;
    V.LastCfgDir = Extract_Directory(path);
    V.Form_MainToolBox.Update_DashCaption(V.Config_FileName);
    return true;
}

void MDIForm1::FileSave_Click() {
    const std::string& name = V.Config_FileName;
    // The file belongs to the device it was opened or saved with: another
    // device's settings go to a file the technician names (Save As asks before
    // overwriting).
    const bool otherDevice = V.Config_Address != 0 && V.P.Adresse_Module != 0 && V.P.Adresse_Module != V.Config_Address;
    if (name.empty() || name.find(DEFAULT_FILE_NAME) != std::string::npos || Is_KRC_Path(name) ||
        V.P.DeviceKind != V.FileDeviceKind || otherDevice) {
        FileSaveAs_Click();
        return;
    }
    Save_Configuration(name, V.FileDeviceKind);
}

void MDIForm1::FileSaveAs_Click() {
    Protocol& P = V.P;
    // The kind saved is the one whose page fills the file: the identified
    // device's, else the configuration's shown, else the selected device's.
    uint8_t kind = V.FileDeviceKind != 0 ? V.FileDeviceKind : P.DeviceKind;
    if (P.Device_Identified() && P.DeviceKind != 0) kind = P.DeviceKind;
    if (kind == 0 || !Is_Known_Kind(kind)) {
        V.Svc.msg->MsgBox("Type of device is not defined. Configuration can't be saved", ui::vbCritical, "Save Error");
        return;
    }
    const std::string ext = Get_Config_Extension(kind);
    ui::FileDialogRequest request;
    request.save = true;
    request.fileName = DEFAULT_FILE_NAME;
    request.title = "Save Configuration File As";
    request.defaultExt = ext;
    request.filter = "Config File|*." + ext;
    request.overwritePrompt = true;
    const std::optional<std::string> chosen = V.Svc.files->ShowDialog(request);
    if (!chosen) return;

    const uint8_t previous = V.FileDeviceKind;
    V.FileDeviceKind = kind;
    if (!Save_Configuration(*chosen, kind)) V.FileDeviceKind = previous;
}

}  // namespace vrx
