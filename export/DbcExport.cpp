/*
 * Runs the DBC export from the menu. It takes the kind from the selected device, or else from the
 * loaded configuration, and lets the page reader fill the source. It then asks for a file name in
 * a save dialog and writes the text from Write_DBC through the atomic file write. The lambda set
 * by Register_DBC_Export holds a reference to the shell, so the shell must outlive that handler.
 */
#include "export/DbcExport.h"

#include "files/FileIO.h"
#include "files/Settings.h"
#include "shell/Shell.h"

namespace vrx {

void Export_DBC_File(Shell& V, const Dbc_Page_Reader& read) {
    Dbc_Source src;
    src.Kind = V.P.DeviceKind != 0 ? V.P.DeviceKind : V.FileDeviceKind;
    src.DeviceName = V.Form_MainToolBox.DeviceName.Text;
    // The reader is called only for a kind with a writer. An empty reader, or one that returns
    // false because its page is absent, gets the same message, and no dialog is shown.
    if (!DBC_Has_Writer(src.Kind) || !read || !read(V, src)) {
        V.Svc.msg->MsgBox("No CAN database description exists for this kind of device.", ui::vbExclamation, "Export to DBC");
        return;
    }
    ui::FileDialogRequest request;
    request.save = true;
    request.fileName = DBC_Default_File_Name(src.Kind, src.DeviceName);
    request.title = "Export to DBC file";
    request.defaultExt = "dbc";
    request.filter = "DBC File|*.dbc";
    request.overwritePrompt = true;
    request.initDir = V.LastDbcDir;
    const std::optional<std::string> chosen = V.Svc.files->ShowDialog(request);
    if (!chosen) return;
    // The folder is remembered before writing, so the next dialog opens there even if this write
    // fails.
    V.LastDbcDir = Extract_Directory(*chosen);

    const Dbc_Text text = Write_DBC(src);
    std::string error;
    if (!Write_File_Atomic(*chosen, text.bytes, error)) {
        V.Svc.msg->MsgBox("Fail to open file " + *chosen + "\r\n" + error, ui::vbExclamation, "Error");
        return;
    }
    // Messages that were left out do not stop the export. The file stays written and the user sees
    // each missing message on its own line.
    if (!text.problems.empty()) {
        std::string lines;
        for (const std::string& p : text.problems) lines += "\r\n" + p;
        V.Svc.msg->MsgBox("The file " + *chosen + " was written without these messages:" + lines, ui::vbExclamation,
                          "Export to DBC");
    }
}

void Register_DBC_Export(Shell& V, Dbc_Page_Reader read) {
    V.Export_DBC_File = [&V, read = std::move(read)] { Export_DBC_File(V, read); };
}

}  // namespace vrx
