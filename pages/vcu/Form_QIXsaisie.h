#pragma once
// "QIX/VCU setup": the modal dialog that edits one analog input or one CAN
// message of an input module. It loads from the page's grid row and the
// parameter image, and its Apply stores the record into the image and repaints
// the page; the device gets it with the page's Write All.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/Sources.h"
#include "ui/Ui.h"

namespace vrx {

class Form_VCU;
class Shell;

class Form_QIXsaisie : public ui::Form {
public:
    Form_QIXsaisie(Shell& v, Form_VCU& page);

    // ---- input
    ui::Frame Frame_QIXsetting{*this, "Frame_QIXsetting"};
    ui::ControlArray<ui::Label> LabelSaisie{*this, "LabelSaisie"};
    ui::TextBox Text_QIXsaisie_Name{Frame_QIXsetting, "Text_QIXsaisie_Name"};
    ui::TextBox Text_QIXsaisie_Rec{Frame_QIXsetting, "Text_QIXsaisie_Rec"};
    ui::ComboBox Combo_QIXsaisie_Map{Frame_QIXsetting, "Combo_QIXsaisie_Map"};
    ui::ControlArray<ui::TextBox> Text_QIXsaisie_AXCB{*this, "Text_QIXsaisie_AXCB"};
    ui::TextBox Text_QIXsaisie_Dec{Frame_QIXsetting, "Text_QIXsaisie_Dec"};
    ui::ControlArray<ui::TextBox> Text_QIXsaisie_MinMax{*this, "Text_QIXsaisie_MinMax"};
    ui::ControlArray<ui::OptionButton> Option_QIXsetting_PU{*this, "Option_QIXsetting_PU"};
    ui::CheckBox Check_QIXsetting_PD{Frame_QIXsetting, "Check_QIXsetting_PD"};
    ui::CheckBox Check_QIXsetting_InstP{Frame_QIXsetting, "Check_QIXsetting_InstP"};
    ui::CheckBox Check_QIXsetting_Hz{Frame_QIXsetting, "Check_QIXsetting_Hz"};
    ui::CheckBox Check_QIXsetting_Flin{Frame_QIXsetting, "Check_QIXsetting_Flin"};
    ui::CheckBox Check_QIXsetting_DigByte{Frame_QIXsetting, "Check_QIXsetting_DigByte"};
    ui::ControlArray<ui::CommandButton> CommandQIX_CtoF{*this, "CommandQIX_CtoF"};

    // ---- CAN message
    ui::Frame Frame_CANQIXsetting{*this, "Frame_CANQIXsetting"};
    ui::TextBox Text_QIXsaisie_ID{Frame_CANQIXsetting, "Text_QIXsaisie_ID"};
    ui::ComboBox Combo_QIXsaisie_DLC{Frame_CANQIXsetting, "Combo_QIXsaisie_DLC"};
    ui::TextBox Text_QIXsaisie_RecMSG{Frame_CANQIXsetting, "Text_QIXsaisie_RecMSG"};
    ui::CheckBox Check_QIXsaisie_Intel{Frame_CANQIXsetting, "Check_QIXsaisie_Intel"};
    ui::CheckBox Check_QIXsaisie_SifDiff{Frame_CANQIXsetting, "Check_QIXsaisie_SifDiff"};
    ui::ControlArray<ui::ComboBox> Combo_QIXsaisie_Word{*this, "Combo_QIXsaisie_Word"};
    ui::ComboBox Combo_QIXsaisie_Skynam{Frame_CANQIXsetting, "Combo_QIXsaisie_Skynam"};

    // ---- common
    ui::TextBox TextSaisie_Help{*this, "TextSaisie_Help"};
    ui::CommandButton Command_QIXsaisie_Apply{*this, "Command_QIXsaisie_Apply"};
    ui::CommandButton Command_QIXsaisie_Close{*this, "Command_QIXsaisie_Close"};
    ui::ControlArray<ui::CommandButton> Command_QIXsaisie_Next{*this, "Command_QIXsaisie_Next"};

    void Load_Input_Setup();
    void Load_CANmsg_Setup();
    // False when a field refused the Apply (nothing stored then).
    bool Command_QIXsaisie_Apply_Click();
    void Command_QIXsaisie_Close_Click();
    void Command_QIXsaisie_Next_Click(int Index);
    void Combo_QIXsaisie_Skynam_Click();

    bool Changed() const { return changed_; }

private:
    void Build();
    void Wire();
    void Edited(ui::Control& c, const std::string& help);
    void Help(const std::string& text) { TextSaisie_Help.Text = text; }
    bool Ask_Discard();
    bool Validate_All();
    void Validate_Name();
    void Validate_Period(ui::TextBox& box);
    void Validate_Coef(int index);
    void Validate_Decimals();
    void Validate_MinMax(int index);
    bool Validate_ID();
    // What each field was loaded from (the parameter image), so that Apply
    // stores only what the user changed.
    void Record_Sources();
    bool Changed_Since_Load(const ui::Control& c) const;
    // The one rule of a typed number: refused (the field shows its previous
    // text again) or clamped (shown), and said. False when refused.
    bool Enter_Number(ui::TextBox& box, const std::string& caption, const Entry_Range& range, bool clamp = true);
    void Restore(ui::TextBox& box);
    // The numeric fields, their captions and ranges.
    struct Number_Field {
        ui::TextBox* box;
        std::string caption;
        Entry_Range range;
    };
    std::vector<Number_Field> Number_Fields();
    bool Large() const;
    bool Kind3() const;

    Shell& V;
    Form_VCU& page_;
    bool events_ = false;
    bool changed_ = false;
    uint8_t config_ = 0;
    uint8_t table_ = 0;
    std::map<const ui::Control*, std::string> lastGood_;  // what a refused entry puts back
};

}  // namespace vrx
