/*
 * Builds the hidden "Firmware" link window: it sets the protocol timers' intervals, the captions
 * and the layout, and wires its load, close and double-click events. Loading leaves Load and Boot
 * Update disabled. Closing never unloads the window, it only hides it, so its timers keep ticking.
 * Both logs put the newest line on top.
 */
#include "protocol/LinkWindow.h"

namespace vrx {

ProtCAN_VRX::ProtCAN_VRX(ui::FormRegistry& registry) : ui::Form(registry, "ProtCAN_VRX") {
    Caption = "Firmware";
    Visible = false;
    Width = 8000;
    Height = 4200;
    AskCANBufferTimer.Interval = 40;
    AskCANBufferTimer.Enabled = true;
    FWTimer1.Interval = 500;
    FWTimer1.Enabled = false;
    TimerVRX_ReadDump.Interval = 20;
    TimerVRX_ReadDump.Enabled = false;
    FastRX.Interval = 1;
    FastRX.Enabled = false;
    OpenFile.Caption = "Open";
    LoadDevice.Caption = "Load";
    LoadBoot.Caption = "Boot Update";
    WStatus.MultiLine = true;
    WStatus.ScrollBars = ui::vbVertical;
    Frame_Debug.Caption = "Debug";
    Check_Debug.Caption = "Enable Debug";
    Text_Wdebug.MultiLine = true;
    Text_Wdebug.ScrollBars = ui::vbVertical;

    OpenFile.Move(120, 120, 1200, 375);
    LoadDevice.Move(1440, 120, 1200, 375);
    LoadBoot.Move(2760, 120, 1200, 375);
    ProgressBar_Upgrade.Move(120, 600, 7600, 255);
    WStatus.Move(120, 960, 7600, 2700);
    Frame_Debug.Move(7900, 120, 5900, 3600);
    Check_Debug.Move(120, 240, 2000, 255);
    Text_Wdebug.Move(120, 600, 5600, 2900);

    onLoad([this] {
        LoadDevice.Enabled = false;
        LoadBoot.Enabled = false;
    });
    // The window is never unloaded, so its timers keep running after a close.
    onQueryUnload([this](bool& cancel, int) {
        cancel = true;
        // A run going on is never cut without a word: the user is asked, and
        // only agreeing stops it (and closes the window). Refused, the run goes
        // on and its window stays, as the question said closing would stop it.
        if (FWTimer1.Enabled && Stop_Run_Agreed && !Stop_Run_Agreed() && FWTimer1.Enabled) return;
        Hide();
        // The logs are emptied only when the bus is closed and no run is going, so a run's
        // progress stays visible when the window is shown again.
        if (!FWTimer1.Enabled && !(BusOpen && BusOpen())) {
            WStatus.Text = "";
            Text_Wdebug.Text = "";
        }
    });
    Text_Wdebug.onDblClick([this] { Text_Wdebug.Text = ""; });
}

void ProtCAN_VRX::Place(int toolboxWidth, int toolboxHeight, bool masterMode) {
    Height = 4200;
    Width = masterMode ? 14000 : 8000;
    // In factory mode the window is 14000 wide, to fit the debug frame at 7900, and sits 5000
    // further right.
    Left = toolboxWidth + (masterMode ? 5000 : 0);
    // The window's bottom edge lines up with the toolbox height.
    Top = toolboxHeight - Height;
    Frame_Debug.Visible = masterMode;
}

void ProtCAN_VRX::Add_Text_Debug(const std::string& line, bool masterMode) {
    // Past 500 lines the log is emptied and the count restarts at 1, even when this line is not
    // written.
    if (Debug_Lines > 500) {
        Text_Wdebug.Text = "";
        Debug_Lines = 1;
    }
    if (masterMode && Check_Debug.Value == ui::vbChecked) {
        Text_Wdebug.Text = line + "\r\n" + std::string(Text_Wdebug.Text);
        ++Debug_Lines;
    }
}

void ProtCAN_VRX::Log_On_Top(const std::string& line) {
    // The check matches "X" only at the start of the line; later failures never replace the first
    // one.
    if (First_Failure.empty() && line.rfind("X", 0) == 0) First_Failure = line;
    WStatus.Text = line + "\r\n" + std::string(WStatus.Text);
}

void ProtCAN_VRX::Show_Upload_Progress(int count) { ProgressBar_Upgrade.Value = count; }

}  // namespace vrx
