#pragma once
// The factory test page of a two-sided DC/DC converter: its broadcast frames
// shown for sides A and B, and two command frames every 100 ms while "Send
// Messages" is ticked. Set-points are taken when the user presses Enter or
// leaves the field, within what the frames carry; the frames are built from the
// values so taken, never from a half-typed text nor from a bound the user did
// not type.
#include <cstdint>
#include <string>

#include "link/TrameCAN.h"
#include "shell/Pages.h"
#include "ui/Ui.h"

namespace vrx {

class Shell;

namespace dcdc {
// What a received frame shows: (box, text) pairs. Box ids: 0..5 side A rows,
// 10..15 side B rows, 20..23 temperatures, 30..34 status bytes.
struct Shown {
    int box;
    std::string text;
};
std::vector<Shown> Decode(const TrameCAN& f);

struct SetPoints {
    int VA = 470, VB = 130;  // tenths of a volt, 0..32767
    int IA = 1, IB = 1;      // 0..255
};
// The 0x700 and 0x260 frames.
TrameCAN Frame_700(uint8_t counter, bool sideA);
TrameCAN Frame_260(const SetPoints& s, bool run);
}  // namespace dcdc

class Form_DCDC_BL : public ui::Form, public DevicePage {
public:
    explicit Form_DCDC_BL(Shell& v);

    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t) override {}
    void WriteAll(uint8_t, bool&) override {}
    void Refresh_Value(uint8_t, bool&) override {}
    void Decripte_Protocole(uint8_t) override { Decripte_Protocol_DCDC_BL(); }
    void Firmware_Upgrade_Starts(uint8_t TypeModule) override;

    void Decripte_Protocol_DCDC_BL();

    ui::TextBox Text1{*this, "Text1"};  // V setting A
    ui::TextBox Text3{*this, "Text3"};  // V setting B
    ui::TextBox Text2{*this, "Text2"};  // I setting A
    ui::TextBox Text4{*this, "Text4"};  // I setting B
    ui::ControlArray<ui::TextBox> TextDCDC_ValSideA{*this, "TextDCDC_ValSideA"};
    ui::ControlArray<ui::TextBox> TextDCDC_ValSideB{*this, "TextDCDC_ValSideB"};
    ui::ControlArray<ui::TextBox> TextDCDC_Temp{*this, "TextDCDC_Temp"};
    ui::ControlArray<ui::TextBox> Text_Status{*this, "Text_Status"};
    ui::ControlArray<ui::Label> Label_Row{*this, "Label_Row"};
    ui::CheckBox CheckDCDC_Run{*this, "CheckDCDC_Run"};
    ui::CheckBox CheckDCDC_SendMSG{*this, "CheckDCDC_SendMSG"};
    ui::ControlArray<ui::OptionButton> Option_Side{*this, "Option_Side"};
    ui::Timer Timer1{*this, "Timer1"};

    uint8_t DCDC_Counter = 0;
    dcdc::SetPoints Latched;

private:
    void Timer1_Timer();
    // Enter or focus loss in a set-point: a number within what the frame
    // carries is taken; any other text, or a number beyond that range, is
    // refused with a message and the field shows the value in force again.
    void Take(ui::TextBox& box, const char* caption, int& target, double factor, int max);
    ui::TextBox* Box(int id);
    Shell& V;
};

}  // namespace vrx
