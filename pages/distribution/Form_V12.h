#pragma once
// The canopy page of the module's vehicle-project variant: orders written to
// the module's command byte, hold-to-run buttons that set bits of the direct-
// drive frame, the steering-wheel simulation, the endurance cycle and four
// set-up values.
//
// Hold-to-run: a held button's bytes are cleared on release, focus loss, window
// deactivation, hide, and one second after the press. Orders, the cycle and the
// steering-wheel frame go only to the selected, identified module of the variant;
// the cycle and the simulation stop when the page hides, the variant is lost or
// the device changes.
#include <cstdint>
#include <string>
#include <vector>

#include "link/TrameCAN.h"
#include "ui/Ui.h"

namespace vrx {

class Form_DSX4810;
class Shell;
class Write_Refusals;

// Bytes a held button sets in the direct-drive frame: (byte, value) pairs.
struct Hold_Bytes {
    int count = 0;
    int byte[2]{};
    uint8_t value[2]{};
};
enum class Hold_Group { Gache, Verin, Retro };
// Retro: mirror 0 left, 1 right, -1 none (sets nothing).
Hold_Bytes Hold_Bytes_Of(Hold_Group g, int index, int mirror = -1);

// One tick of the endurance cycle. state 0 open sent, 1 pause after opening,
// 2 close sent, 3 pause after closing; ticks in tenths of a second. Returns the
// order to send (17 open, 18 close, 0 none); `cycleDone` tells the counter to
// advance.
int V12_Cycle_Tick(uint8_t& state, int& ticks, int pauseTenths, bool& cycleDone);

constexpr uint32_t V12_COMMAND = 0x100012;
constexpr int V12_DEADMAN_TICKS = 10;   // 1 s of 100 ms ticks
constexpr double V12_PAUSE_MAX = 25.5;  // seconds: the tick count fits a byte

class Form_V12 : public ui::Form {
public:
    Form_V12(Shell& v, Form_DSX4810& dsx);

    void Command_DSX4810_V12_CtrlEnable_Click();
    // Releases every held button and stops the cycle and the simulation.
    void Stop_All();
    // Orders may go out now (selected, identified module of the variant).
    bool Orders_Allowed() const;

    // Write All and a save: set-up values typed but not taken with Enter are
    // checked (refusals listed), then taken.
    bool Check_Setup(Write_Refusals& refusals);
    void Take_Setup();

    ui::CommandButton Command_DSX4810_V12_CtrlEnable{*this, "Command_DSX4810_V12_CtrlEnable"};
    ui::TabStrip TabStrip_V12{*this, "TabStrip_V12"};
    ui::Frame Frame_Jack{*this, "Frame_Jack"};
    ui::Frame Frame_Lock{*this, "Frame_Lock"};
    ui::Frame Frame_Diag{*this, "Frame_Diag"};
    ui::Frame Frame_Mirror{*this, "Frame_Mirror"};
    ui::Frame Frame_Seat{*this, "Frame_Seat"};
    ui::Frame Frame_Flap{*this, "Frame_Flap"};

    ui::ControlArray<ui::CommandButton> Command_Dsx4810_V12_Gache{*this, "Command_Dsx4810_V12_Gache"};
    ui::ControlArray<ui::CommandButton> Command_DSX4810V12_Verin{*this, "Command_DSX4810V12_Verin"};
    ui::ControlArray<ui::CommandButton> Command_DSX4810_V12_Retro{*this, "Command_DSX4810_V12_Retro"};
    ui::ControlArray<ui::OptionButton> Option_DSX4810_V12_Retro{*this, "Option_DSX4810_V12_Retro"};
    ui::ControlArray<ui::CommandButton> Command_DSX4810_V12_Siege{*this, "Command_DSX4810_V12_Siege"};
    ui::ControlArray<ui::CommandButton> Command_DSX4810_V12_CdeCANOPY{*this, "Command_DSX4810_V12_CdeCANOPY"};
    ui::ControlArray<ui::CommandButton> Command_DSX4810_V12_CdeFLAP{*this, "Command_DSX4810_V12_CdeFLAP"};

    ui::TextBox Text_DSX4810_V12_MemSiege{Frame_Seat, "Text_DSX4810_V12_MemSiege"};
    ui::Label Label_DSX4810_V12_PosSiege{Frame_Seat, "Label_DSX4810_V12_PosSiege"};
    ui::ControlArray<ui::TextBox> Text_DSX4810_V12_MemVerin{*this, "Text_DSX4810_V12_MemVerin"};
    ui::ControlArray<ui::TextBox> Text_DSX4810_V12_PosVerin{*this, "Text_DSX4810_V12_PosVerin"};
    ui::ControlArray<ui::TextBox> Text_DSX4810_V12_Step{*this, "Text_DSX4810_V12_Step"};
    ui::Slider Slider_V12_DiffVerins{Frame_Jack, "Slider_V12_DiffVerins"};
    ui::ControlArray<ui::Label> Label_JackColumn{*this, "Label_JackColumn"};
    ui::ControlArray<ui::Label> Label_LockColumn{*this, "Label_LockColumn"};

    ui::ControlArray<ui::CheckBox> Check_DSX4810_V12_CanopyState{*this, "Check_DSX4810_V12_CanopyState"};
    ui::ControlArray<ui::CheckBox> Check_DSX4810_V12_Diag{*this, "Check_DSX4810_V12_Diag"};
    ui::CheckBox CheckV12_SimulHND{Frame_Diag, "CheckV12_SimulHND"};
    ui::CheckBox CheckV12_Automate{Frame_Diag, "CheckV12_Automate"};
    ui::TextBox TextV12_CstPause{Frame_Diag, "TextV12_CstPause"};
    ui::TextBox TextV12_Pause{Frame_Diag, "TextV12_Pause"};
    ui::TextBox TextV12_CycleCount{Frame_Diag, "TextV12_CycleCount"};
    ui::Timer TimerV12_1{*this, "TimerV12_1"};

    uint8_t V12AutoState = 0;
    int V12AutoTicks = 0;

private:
    void Build();
    void Wire();
    void Hold(Hold_Group g, int index);
    void Release();
    void Order(uint8_t value);
    void Timer_Tick();
    void Automate_Click();
    void Seat_Down(int index);
    void Seat_Up();
    struct Setup_Field {
        ui::TextBox* box;
        uint32_t address;
        const char* descriptor;
        const char* caption;  // names the field in messages
    };
    std::vector<Setup_Field> Setup_Fields();
    // Enter or focus loss in a set-up field; with `check`, only tells whether
    // the typed text can be taken (adding a refusal to `check`).
    bool Validate_Setup(ui::TextBox& box, Write_Refusals* check = nullptr);
    void Validate_Pause();
    bool Diag_All_Clear() const;
    bool Canopy_Idle() const;
    bool Running_Allowed() const;
    void Log(const std::string& line);

    Shell& V;
    Form_DSX4810& Dsx;
    bool holding_ = false;
    bool seatHeld_ = false;
    int heldTicks_ = 0;
    double pauseSeconds_ = 10;
};

}  // namespace vrx
