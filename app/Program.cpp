/*
 * Builds and runs the whole program. Command_Line and Program_Folder gather the shell's options.
 * Run creates the Qt application, the form registry, the Qt host and services, and a Shell over
 * the host's adapter backends. It then registers each page and window with the shell, starts the
 * shell, calls the optional callback and enters the Qt event loop.
 */
#include "app/Program.h"

#include <QApplication>
#include <QMainWindow>
#include <clocale>
#include <system_error>

#include "channels/ShellChannelsHost.h"
#include "export/DbcExport.h"
#include "export/DbcPages.h"
#include "pages/powerbox/Form_PKP2600.h"
#include "pages/battery/Form_BMS.h"
#include "pages/lambda/Form_LSU49.h"
#include "pages/vcu/Form_VCU.h"
#include "pages/handlebar/Form_HNDqMOD.h"
#include "pages/scooter/Form_ZODozav.h"
#include "pages/distribution/Form_DSX4810.h"
#include "pages/powerbox/Form_KRM.h"
#include "shell/Shell.h"
#include "ui/qt/QtHost.h"
#include "ui/qt/QtServices.h"

namespace vrx::app {

std::string Command_Line(int argc, char** argv) {
    std::string line;
    // Starting at 1 skips the program's own name, so no arguments give an empty line; {"vrx",
    // "-a", "b"} gives "-a b".
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

std::filesystem::path Program_Folder() {
    std::error_code ec;
    // The link is read from the Linux /proc file system; if reading fails, an empty path is
    // returned instead of a folder.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

int Run(int argc, char** argv, const std::function<void(Shell&)>& started) {
    QApplication application(argc, argv);
    // This must come after the QApplication is built, since building it set the locale that this
    // call overrides.
    std::setlocale(LC_NUMERIC, "C");  // QApplication took the system locale: numbers stay "."
    // The program's one name, as untitled message boxes show it.
    QApplication::setApplicationName(QString::fromUtf8(ui::PROGRAM_NAME.data(), ui::PROGRAM_NAME.size()));
    QApplication::setStyle("Fusion");

    ui::FormRegistry forms;
    ui::QtHost host(forms);
    ui::QtServices services;
    Shell vrx(forms, services.services(), AdapterBackends::Host(), ShellOptions{Command_Line(argc, argv), Program_Folder()});
    services.setParent(host.mainWindow());
    Register_Channel_Editor(vrx);
    Register_PKP2600_Window(vrx);
    Register_Battery_Page(vrx);
    Register_Lambda_Page(vrx);
    Register_VCU_Page(vrx);
    Register_Handlebar_Page(vrx);
    Register_Scooter_Page(vrx);
    Register_Distribution_Pages(vrx);
    Register_DBC_Export(vrx, Dbc_Read_Pages);
    Register_Power_Box_Page(vrx);
    // Start runs only after every Register_ call, and `started` only after Start, while the event
    // loop has not yet begun.
    vrx.Start();
    if (started) started(vrx);
    return application.exec();
}

}  // namespace vrx::app
