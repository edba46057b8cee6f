#pragma once
// The windows the program starts with, until the shell's own main window takes over:
// the MDI main window with its menu bar and an empty toolbox.
#include "ui/Ui.h"

namespace vrx::app {

class Form_MainToolBox : public ui::Form {
public:
    explicit Form_MainToolBox(ui::FormRegistry& r);
};

class MDIForm1 : public ui::MDIForm {
public:
    MDIForm1(ui::FormRegistry& r, Form_MainToolBox& toolbox);

    ui::Menu File{*this, "File", "&File"};
    ui::Menu FileOpen{File, "FileOpen", "&Open config file"};
    ui::Menu FileOpenWrite{File, "FileOpenWrite", "&Open and Write"};
    ui::Menu FileSave{File, "FileSave", "&Save"};
    ui::Menu FileSaveAs{File, "FileSaveAs", "&SaveAs"};
    ui::Menu ExportDBC{File, "ExportDBC", "&Export to DBC"};
    ui::Menu PrgExit{File, "PrgExit", "&Exit"};
    ui::Menu Firmware{*this, "Firmware", "&Firmware"};
    ui::Menu OpenFirmware{Firmware, "OpenFirmware", "&Open Firmware File"};
    ui::Menu Window{*this, "Window", "&Window"};
    ui::Menu WindowCascade{Window, "WindowCascade", "&Cascade"};
    ui::Menu TileHorizontal{Window, "TileHorizontal", "&Tile Horizontal"};
    ui::Menu TileVertical{Window, "TileVertical", "&Tile Vertical"};
    ui::Menu PKP2600_Setup{*this, "PKP2600_Setup", "&PKP2600 Setup"};
    ui::Menu Help{*this, "Help", "&?"};

private:
    Form_MainToolBox& toolbox_;
};

}  // namespace vrx::app
