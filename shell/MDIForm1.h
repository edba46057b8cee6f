#pragma once
// The main window: menus, the command-line mode flags, start-up and shutdown,
// and LoadFormulaire (the page of a configuration file just read).
#include <cstdint>
#include <optional>
#include <string>

#include "ui/Ui.h"

namespace vrx {

class Shell;

class MDIForm1 : public ui::MDIForm {
public:
    explicit MDIForm1(Shell& v);

    // Set once by MDIForm_Load from the command line, never changed afterwards.
    bool MasterMode = false;     // "/ZEVADA": factory mode
    bool V12_Mode = false;       // "/V12"
    bool Tallwood_Mode = false;  // "/TW"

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

    void MDIForm_Load();
    void MDIForm_Unload();
    // Shows the page of a kind after a configuration file was read: caption
    // "<page caption>(<TxtCaption>)", AppState 2, the page's refresh with True.
    void LoadFormulaire(uint8_t& IndiceModule, std::string& TxtCaption);
    // ---- File menu (shell/FileMenu.cpp)
    // "&Open config file": a configuration file of any kind, or an old power-box
    // text file (".KRC" extension), shown on its page. True when a file was
    // read; a cancel or a refused file changes nothing.
    bool FileOpen_Click();
    // The same for "&Open and Write": a configuration of another kind than the
    // selected device's is refused before anything of it is shown.
    bool FileOpen_For_Write();
    // "&Open and Write": the open, then Write All once the device is identified,
    // armed only after a successful open of a configuration of the device's kind.
    void FileOpenWrite_Click();
    // "&Save": over the file shown, or Save As when there is none.
    void FileSave_Click();
    // "&SaveAs".
    void FileSaveAs_Click();

    void PKP2600_Setup_Click();
    void PrgExit_Click();
    void OpenFirmware_Click();
    void ExportDBC_Click();

    // "/ZEVADA", "/QMS7", "/TW", "/V12" found by substring in the upper-cased line.
    struct Modes {
        bool MasterMode = false, QMS7_Option = false, Tallwood_Mode = false, V12_Mode = false;
    };
    static Modes Parse_Command_Line(const std::string& commandLine);

private:
    void Unload_Pages();
    std::optional<std::string> Choose_Config_File();
    bool Open_Config(const std::string& path, bool forWrite = false);
    bool Open_KRC(const std::string& path);
    void Open_Error(const std::string& path, const std::string& description);
    void Open_Done();
    // Fills the copies from the page of `kind` and writes them to `path`; the
    // caption and the file shown follow only a successful save.
    bool Save_Configuration(const std::string& path, uint8_t kind);
    Shell& V;
};

}  // namespace vrx
