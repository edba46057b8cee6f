#pragma once
// The key setup dialog of a power box's keypad: one key's record (channel, ON
// bit, blink mask and colours) or the brightness record, edited in the parameter
// image and written to the device by Apply. Shown modally for KeyPadIndex.
#include <cstdint>
#include <functional>
#include <string>

#include "pages/powerbox/KeyPadModel.h"
#include "ui/Ui.h"

namespace vrx {

class Shell;

class Form_KeyPad : public ui::Form {
public:
    explicit Form_KeyPad(Shell& v);

    // The key to edit (0..14) or KEYPAD_BRIGHTNESS_INDEX; set before the dialog is shown.
    uint8_t KeyPadIndex = 0;
    // The power-box page's output names OutName(0..5) (empty names when not set).
    std::function<std::string(int)> OutName;
    // Whether Apply may write the record to the selected device (set by the page: an
    // identified box of the kind shown); otherwise the record is only stored in the image.
    std::function<bool()> Sends;
    // True while the dialog holds a change that was not applied.
    bool Key_Changed = false;

    ui::Label LabelKeyPad1{*this, "LabelKeyPad1"};
    ui::ComboBox ComboKey_Channel{*this, "ComboKey_Channel"};
    ui::Label LabelKeyPad2{*this, "LabelKeyPad2"};
    ui::ControlArray<ui::OptionButton> OptionKey_Bit{*this, "OptionKey_Bit"};
    ui::ControlArray<ui::CheckBox> CheckKey_Mask{*this, "CheckKey_Mask"};
    ui::Label LabelKeyPad4{*this, "LabelKeyPad4"};
    ui::Label LabelKeyPad5{*this, "LabelKeyPad5"};
    ui::Label LabelKeyPad6{*this, "LabelKeyPad6"};
    ui::ControlArray<ui::ComboBox> ComboKey_Color{*this, "ComboKey_Color"};
    ui::ControlArray<ui::TextBox> TextKey_ColorOn{*this, "TextKey_ColorOn"};
    ui::ControlArray<ui::Slider> SliderKRM_Keypad{*this, "SliderKRM_Keypad"};
    ui::CommandButton CommandKey_Apply{*this, "CommandKey_Apply"};
    ui::CommandButton CommandKey_Exit{*this, "CommandKey_Exit"};

    void Form_Load();
    void Enable_Key_High_Bits(int channel);
    void ComboKey_Channel_Click();
    void ComboKey_Color_Click(int index);
    void CommandKey_Apply_Click();
    void CommandKey_Exit_Click();

private:
    bool Brightness_Page() const { return KeyPadIndex >= KEYPAD_BRIGHTNESS_INDEX; }
    void Paint_Color(ui::Control& c, int code);
    void Help(const std::string& text);
    Shell& V;
};

}  // namespace vrx
