#pragma once
// "PKP2600 startup setting": writes a CANopen keypad's own settings straight to
// its node (SDO expedited writes) and sends it NMT commands. Nothing is read back
// and nothing goes through the request/answer protocol. Only what the user does
// sends a frame: opening and filling the window send nothing. The lists start at
// the keypad's factory settings, and a line under the buttons tells what the last
// frame sent to the keypad.
#include "shell/Pages.h"
#include "ui/Ui.h"

namespace vrx {

class Shell;

class Form_PKP2600 : public ui::Form, public KeypadWindow {
public:
    explicit Form_PKP2600(Shell& v);

    ui::Form& form() override { return *this; }
    ui::TextBox& PKP2600_CANindex() override { return PKP2600_CANindex_; }

    ui::Label Label_Warning{*this, "Label_Warning"};
    ui::Label Label_Index{*this, "Label_Index"};
    ui::TextBox PKP2600_CANindex_{*this, "PKP2600_CANindex"};
    ui::ComboBox Combo_PKP_Index{*this, "Combo_PKP_Index"};
    ui::CommandButton Button_PKP2600_DefaultIndex{*this, "Button_PKP2600_DefaultIndex"};
    ui::Label Label_Baudrate{*this, "Label_Baudrate"};
    ui::ComboBox ComboPKP2600_CANbaudrate{*this, "ComboPKP2600_CANbaudrate"};
    ui::CheckBox CheckPKP2600_ActiveStartup{*this, "CheckPKP2600_ActiveStartup"};
    ui::Label Label_StUpLED{*this, "Label_StUpLED"};
    ui::ComboBox ComboPKP2600_StUpLED{*this, "ComboPKP2600_StUpLED"};
    ui::Label Label_BckLColor{*this, "Label_BckLColor"};
    ui::ComboBox ComboPKP2600_BckLColor{*this, "ComboPKP2600_BckLColor"};
    ui::Label Label_LedBright{*this, "Label_LedBright"};
    ui::Slider SliderPKP2600_LedBright{*this, "SliderPKP2600_LedBright"};
    ui::Label Label_BckLBright{*this, "Label_BckLBright"};
    ui::Slider SliderPKP2600_BckLBright{*this, "SliderPKP2600_BckLBright"};
    ui::CommandButton CommandPKP2600_Start{*this, "CommandPKP2600_Start"};
    ui::CommandButton CommandPKP2600_Reset{*this, "CommandPKP2600_Reset"};
    ui::Label Label_LastSent{*this, "Label_LastSent"};  // what the last frame told the keypad

private:
    void Form_Load();
    void ComboPKP2600_CANbaudrate_Click();
    void CheckPKP2600_ActiveStartup_Click();
    void Combo_PKP_Index_Click();
    void Button_PKP2600_DefaultIndex_Click();
    void ComboPKP2600_StUpLED_Click();
    void ComboPKP2600_BckLColor_Click();
    void SliderPKP2600_LedBright_Change();
    void SliderPKP2600_BckLBright_Change();
    void CommandPKP2600_Start_Click();
    void CommandPKP2600_Reset_Click();

    // The keypad's node when the bus is open and the node can be addressed; a node
    // outside 1..127 is told to the user. Nothing when the frame must not go out.
    bool Node_For_Send(uint8_t& node);
    // Sends one object write; `what` names the setting and its value for the user.
    void Send_SDO(uint16_t index, uint8_t sub, uint8_t value, const std::string& what);
    void Sent(uint8_t node, const std::string& what);
    void Send_NMT(uint8_t command, const char* what);
    // Asks before the node ID is changed; true when the user agrees.
    bool Confirm_Node_Change(uint8_t newNode);
    // Shows the list entry of the current node without sending.
    void Show_Node_Entry();
    // The lists at the keypad's factory settings, without sending.
    void Show_Factory_Settings();

    Shell& V;
    int baudrateIndex_ = -1;  // the bit rate shown before (restored when a change is declined)
};

// Registers the window (before V.Start()).
void Register_PKP2600_Window(Shell& V);

}  // namespace vrx
