#pragma once
// "SUPER USER": the factory window shown beside the toolbox in factory mode.
// It writes a unit's identity (hardware version, device type, serial number),
// starts the power-box page's end-of-line output test, stores or clears the
// output offset calibration and converts a C patch array into an include file.
//
// Every write goes through Send_Write, so it reaches the device only while one
// is identified. An identity field refuses a value outside its range (0..255,
// serial number 0..65535) with a message and writes nothing; a field the
// operator is typing in is left alone by the identification poll until it is
// validated (Enter or leaving it).
#include <cstdint>
#include <set>
#include <string>

#include "shell/Pages.h"
#include "ui/Ui.h"

namespace vrx {

class Shell;

class Form_SuperUser : public ui::Form, public FactoryPage {
public:
    explicit Form_SuperUser(Shell& v);

    ui::Frame Frame_DeviceInfo{*this, "Frame_DeviceInfo"};
    ui::Label Label_HWmsb{Frame_DeviceInfo, "Label_HWmsb"};
    ui::TextBox Texte_HWmsb_{Frame_DeviceInfo, "Texte_HWmsb"};
    ui::Label Label_HWlsb{Frame_DeviceInfo, "Label_HWlsb"};
    ui::TextBox Texte_HWlsb_{Frame_DeviceInfo, "Texte_HWlsb"};
    ui::Label Label_TDev{Frame_DeviceInfo, "Label_TDev"};
    ui::TextBox Texte_TDev_{Frame_DeviceInfo, "Texte_TDev"};
    ui::Label Label_SN{Frame_DeviceInfo, "Label_SN"};
    ui::TextBox Texte_SN_{Frame_DeviceInfo, "Texte_SN"};
    ui::CheckBox Check_AutoRefreshDevInfo_{Frame_DeviceInfo, "Check_AutoRefreshDevInfo"};
    ui::CheckBox Check_AutoIncrement_{Frame_DeviceInfo, "Check_AutoIncrement"};
    ui::CheckBox Check_AutoSendSN_{Frame_DeviceInfo, "Check_AutoSendSN"};
    ui::CommandButton Command1_{*this, "Command1"};
    ui::Frame Frame_Calibration{*this, "Frame_Calibration"};
    ui::CommandButton Calibration_Offset{Frame_Calibration, "Calibration_Offset"};
    ui::CommandButton Calibration_ResetOffset{Frame_Calibration, "Calibration_ResetOffset"};
    ui::CommandButton Calibration_Gain{Frame_Calibration, "Calibration_Gain"};  // no action
    ui::UpDown UpDown_Offset{Frame_Calibration, "UpDown_Offset"};             // no action
    ui::CommandButton Command_C2INC{*this, "Command_C2INC"};

    // The identity fields' validation (Enter or leaving the field). Cancel is
    // left as it is: a refused value keeps the field's text and writes nothing.
    void Texte_HWlsb_Validate(bool& Cancel);
    void Texte_HWmsb_Validate(bool& Cancel);
    void Texte_SN_Validate(bool& Cancel) override;
    void Texte_TDev_Validate(bool& Cancel);

    void Command1_Click();                 // "Auto Test"
    void Calibration_Offset_Click();       // "Offset"
    void Calibration_ResetOffset_Click();  // "Reset Off"
    void Command_C2INC_Click();            // "Convert C -> INC"

    // ---- FactoryPage
    ui::Form& form() override { return *this; }
    ui::TextBox& Texte_HWmsb() override { return Texte_HWmsb_; }
    ui::TextBox& Texte_HWlsb() override { return Texte_HWlsb_; }
    ui::TextBox& Texte_TDev() override { return Texte_TDev_; }
    ui::TextBox& Texte_SN() override { return Texte_SN_; }
    ui::CheckBox& Check_AutoRefreshDevInfo() override { return Check_AutoRefreshDevInfo_; }
    ui::CheckBox& Check_AutoIncrement() override { return Check_AutoIncrement_; }
    ui::CheckBox& Check_AutoSendSN() override { return Check_AutoSendSN_; }
    ui::CommandButton& Command1() override { return Command1_; }
    bool Editing(const ui::TextBox& box) const override { return editing_.count(&box) != 0; }

private:
    void Layout();
    void Form_Load();
    // Writes the field's value (0..max) as `bytes` big-endian bytes at `address`.
    void Identity_Field(ui::TextBox& box, uint32_t address, int bytes);
    int Message(const std::string& text, int style, const std::string& title);

    Shell& V;
    std::set<const ui::TextBox*> editing_;
};

}  // namespace vrx
