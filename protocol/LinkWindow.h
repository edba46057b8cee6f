#pragma once
// The link window "Firmware": hosts the protocol timers, the firmware controls
// and the factory-mode debug log. Loaded with the toolbox, mostly hidden.
#include <functional>
#include <string>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/Timer.h"

namespace vrx {

class ProtCAN_VRX : public ui::Form {
public:
    explicit ProtCAN_VRX(ui::FormRegistry& registry);

    ui::Timer AskCANBufferTimer{*this, "AskCANBufferTimer"};    // receive tick, 40 ms
    ui::Timer FWTimer1{*this, "FWTimer1"};                      // firmware state machine, 500 ms
    ui::Timer TimerVRX_ReadDump{*this, "TimerVRX_ReadDump"};    // history dump, 20 ms
    ui::Timer FastRX{*this, "FastRX"};                          // receive work while a block waits, 1 ms
    ui::CommandButton OpenFile{*this, "OpenFile"};
    ui::CommandButton LoadDevice{*this, "LoadDevice"};
    ui::CommandButton LoadBoot{*this, "LoadBoot"};
    ui::ProgressBar ProgressBar_Upgrade{*this, "ProgressBar_Upgrade"};
    ui::TextBox WStatus{*this, "WStatus"};
    ui::Frame Frame_Debug{*this, "Frame_Debug"};
    ui::CheckBox Check_Debug{Frame_Debug, "Check_Debug"};
    ui::TextBox Text_Wdebug{Frame_Debug, "Text_Wdebug"};

    // Lines written since the debug log was last emptied by the 500-line rule.
    int Debug_Lines = 0;

    // Size and place at load, beside the toolbox; the debug frame only in factory mode.
    void Place(int toolboxWidth, int toolboxHeight, bool masterMode);
    // The user closes the window: it hides. It stays loaded, so its receive timer
    // keeps running; with the bus closed and no run going its logs are emptied,
    // as a window loaded afresh would show them.
    std::function<bool()> BusOpen;
    // Asked when the window is closed while an upgrade or a boot update runs:
    // true when the user agreed to stop the run (it has then been stopped as a
    // stop by the user). Otherwise, or without it, the run goes on to its end,
    // its progress and log kept, the window hidden until it is shown again.
    std::function<bool()> Stop_Run_Agreed;

    // The one entry point of every debug line; written only in factory mode with
    // "Enable Debug" ticked, newest line on top.
    void Add_Text_Debug(const std::string& line, bool masterMode);
    // Puts a line on top of the upgrade log.
    void Log_On_Top(const std::string& line);
    // The first failure line ("X ...") put on the log since it was last cleared:
    // what ended a run that failed.
    std::string First_Failure;
    void Show_Upload_Progress(int count);
};

}  // namespace vrx
