#pragma once
// The lambda-probe controller's page (kind 14, "LSU49-MQ"): the live dashboard
// of its five broadcast frames and of four learned display frames, and its
// setup controls in four groups, moved to and from the parameter image by
// Read All, the periodic refresh and Write All.
//
// A control painted from the controller's bytes and not edited since gives
// those bytes back at Write All, whatever its range or display rounding (and
// the bits of a byte no control shows are given back as read). A number typed
// into a box goes through the box's rule at Enter: a text that is no number is
// refused and the box shows its previous value again; a number out of range is
// brought to the bound and said (the boxes the controller's own tools clamp) or
// refused. Write All names every field it cannot take in one message and sends
// nothing.
//
//     Register_Lambda_Page(V);   // once, before V.Start()
//
// What the DBC export reads of it (plain accessors below): the identifier texts
// TextLSU_ID(0), (1), (5), the CAN index (ComboLSU_CANindex.ListIndex), the
// fourth-word choice (ComboLSU_4Word.ListIndex), the input type
// (ComboLSU_TypeAIN.ListIndex) and the byte order (CheckLSU_Intel.Value).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/CANStartLength.h"
#include "pages/lambda/LambdaLive.h"
#include "pages/lambda/LambdaMap.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_LSU49 : public ui::Form, public DevicePage {
public:
    explicit Form_LSU49(Shell& v);

    ui::Form& form() override { return *this; }

    // ---- DevicePage
    void ReadAll(uint8_t TypeModule) override { ReadAll_LSU49(); }
    void WriteAll(uint8_t TypeModule, bool& SaveFile) override { WriteAll_LSU49(SaveFile); }
    void Refresh_Value(uint8_t TypeModule, bool& ReadFromFile) override { Refresh_Value_LSU49(ReadFromFile); }
    void Refresh_Live(uint8_t TypeModule) override { Refresh_Valeurs_Frame_LSU49(); }
    void Decripte_Protocole(uint8_t TypeModule) override { Decripte_Protocole_LSU49(); }
    void Select_Form(uint8_t TypeModule, bool Dual_Left) override;

    // ---- public methods of the page
    void Decripte_Protocole_LSU49();
    void Refresh_Valeurs_Frame_LSU49();
    void Refresh_Value_LSU49(bool ReadFromFile);
    void ReadAll_LSU49();
    void WriteAll_LSU49(bool SaveFile);

    // ---- what the DBC export reads
    bool Intel() const { return CheckLSU_Intel.Value == ui::vbChecked; }
    std::string ID_Text(int index) const { return TextLSU_ID.exists(index) ? std::string(TextLSU_ID(index).Text) : std::string(); }
    int CAN_Index() const { return ComboLSU_CANindex.ListIndex; }
    int Word4_Index() const { return ComboLSU_4Word.ListIndex; }
    int Type_AIN_Index() const { return ComboLSU_TypeAIN.ListIndex; }

    // ---- live slots
    lambda::Live_Slots Slots;

    // ---- dashboard
    ui::Frame FrameLSU_Live{*this, "FrameLSU_Live"};
    ui::Label LabelLSU_Richesse{FrameLSU_Live, "LabelLSU_Richesse"};
    ui::Label LabelLSU_Lambda{FrameLSU_Live, "LabelLSU_Lambda"};
    ui::Label LabelLSU_AFR{FrameLSU_Live, "LabelLSU_AFR"};
    ui::Label LabelLSU_O2{FrameLSU_Live, "LabelLSU_O2"};
    ui::TextBox TextLSU_Richesse{FrameLSU_Live, "TextLSU_Richesse"};
    ui::TextBox TextLSU_Lambda{FrameLSU_Live, "TextLSU_Lambda"};
    ui::TextBox TextLSU_AFR{FrameLSU_Live, "TextLSU_AFR"};
    ui::TextBox TextLSU_O2{FrameLSU_Live, "TextLSU_O2"};
    ui::TextBox TextLSU_VoutRaw{FrameLSU_Live, "TextLSU_VoutRaw"};
    ui::TextBox TextLSU_VoutCorr{FrameLSU_Live, "TextLSU_VoutCorr"};
    ui::TextBox TextLSU_VoutApply{FrameLSU_Live, "TextLSU_VoutApply"};
    ui::TextBox TextLSU_Vgnd{FrameLSU_Live, "TextLSU_Vgnd"};
    ui::TextBox TextLSU_Vbat{FrameLSU_Live, "TextLSU_Vbat"};
    ui::TextBox TextLSU_Vheat{FrameLSU_Live, "TextLSU_Vheat"};
    ui::TextBox TextLSU_Iheat{FrameLSU_Live, "TextLSU_Iheat"};
    ui::TextBox TextLSU_Tsonde{FrameLSU_Live, "TextLSU_Tsonde"};
    ui::TextBox TextLSU_VsAbs{FrameLSU_Live, "TextLSU_VsAbs"};
    ui::TextBox TextLSU_Vs{FrameLSU_Live, "TextLSU_Vs"};
    ui::TextBox TextLSU_IpRaw{FrameLSU_Live, "TextLSU_IpRaw"};
    ui::TextBox TextLSU_Ip{FrameLSU_Live, "TextLSU_Ip"};
    ui::TextBox TextLSU_Correction{FrameLSU_Live, "TextLSU_Correction"};
    ui::TextBox TextLSU_RPMvalue{FrameLSU_Live, "TextLSU_RPMvalue"};
    ui::TextBox TextLSU_P3{FrameLSU_Live, "TextLSU_P3"};
    ui::TextBox TextLSU_ExtInput{FrameLSU_Live, "TextLSU_ExtInput"};
    ui::Label LabelLSU_Input{FrameLSU_Live, "LabelLSU_Input"};
    ui::Frame FrameLSU_Diag{*this, "FrameLSU_Diag"};
    ui::ControlArray<ui::CheckBox> CheckLSU1{*this, "CheckLSU1"};
    ui::Frame FrameLSU_ShowMode{*this, "FrameLSU_ShowMode"};
    ui::ComboBox ComboLSU_ScaleMode{FrameLSU_ShowMode, "ComboLSU_ScaleMode"};

    // ---- "Analog"
    ui::Frame FrameLSU_Level1{*this, "FrameLSU_Level1"};
    ui::Frame FrameLSU_Mode{FrameLSU_Level1, "FrameLSU_Mode"};
    ui::ControlArray<ui::OptionButton> OptionLSU_Legacy{*this, "OptionLSU_Legacy"};
    ui::Frame FrameLSU_Interpol{FrameLSU_Level1, "FrameLSU_Interpol"};
    ui::ControlArray<ui::OptionButton> OptionLSU_Interpol{*this, "OptionLSU_Interpol"};
    ui::ControlArray<ui::TextBox> TextLSU_VoutXY{*this, "TextLSU_VoutXY"};
    ui::ComboBox ComboLSU_Filter{FrameLSU_Level1, "ComboLSU_Filter"};
    ui::ControlArray<ui::TextBox> TextLSU_DefaultVal{*this, "TextLSU_DefaultVal"};

    // ---- "CAN"
    ui::Frame FrameLSU_Level2{*this, "FrameLSU_Level2"};
    ui::ControlArray<ui::TextBox> TextLSU_ID{*this, "TextLSU_ID"};
    ui::ControlArray<ui::CheckBox> CheckLSU_Msg{*this, "CheckLSU_Msg"};
    ui::ComboBox ComboLSU_4Word{FrameLSU_Level2, "ComboLSU_4Word"};
    ui::ComboBox ComboLSU_ECUprot{FrameLSU_Level2, "ComboLSU_ECUprot"};
    ui::CheckBox CheckLSU_Intel{FrameLSU_Level2, "CheckLSU_Intel"};
    ui::Frame FrameLSU_CANindex{FrameLSU_Level2, "FrameLSU_CANindex"};
    ui::ComboBox ComboLSU_CANindex{FrameLSU_CANindex, "ComboLSU_CANindex"};

    // ---- "Fuel Type / Warm setup"
    ui::Frame FrameLSU_Level3{*this, "FrameLSU_Level3"};
    ui::ComboBox ComboLSU_FuelType{FrameLSU_Level3, "ComboLSU_FuelType"};
    ui::ControlArray<ui::TextBox> TextLSU49_HCO{*this, "TextLSU49_HCO"};
    ui::TextBox TextLSU_Stoichiometrie{FrameLSU_Level3, "TextLSU_Stoichiometrie"};
    ui::CheckBox CheckLSU_ENstratHeat{FrameLSU_Level3, "CheckLSU_ENstratHeat"};
    ui::CheckBox CheckLSU_WarmInit{FrameLSU_Level3, "CheckLSU_WarmInit"};
    ui::CheckBox CheckLSU_SlowWarmup{FrameLSU_Level3, "CheckLSU_SlowWarmup"};
    ui::TextBox TextLSU_DelayHeat{FrameLSU_Level3, "TextLSU_DelayHeat"};
    ui::TextBox TextLSU_TimeoutRPM{FrameLSU_Level3, "TextLSU_TimeoutRPM"};
    ui::TextBox TextLSU_RPMthreshold{FrameLSU_Level3, "TextLSU_RPMthreshold"};
    ui::ControlArray<ui::TextBox> TextLSU_Bstart{*this, "TextLSU_Bstart"};
    ui::ControlArray<ui::TextBox> TextLSU_Blength{*this, "TextLSU_Blength"};
    ui::ControlArray<ui::CheckBox> CheckLSU_IntelRPM{*this, "CheckLSU_IntelRPM"};

    // ---- "Probe type / Exhaust pressure comp. / Output as Input"
    ui::Frame FrameLSU_Level4{*this, "FrameLSU_Level4"};
    ui::ComboBox ComboLSU_TypeSonde{FrameLSU_Level4, "ComboLSU_TypeSonde"};
    ui::CheckBox CheckLSU_ADV{FrameLSU_Level4, "CheckLSU_ADV"};
    ui::TextBox TextLSU_TsetPoint{FrameLSU_Level4, "TextLSU_TsetPoint"};
    ui::TextBox TextLSU_TrefPoint{FrameLSU_Level4, "TextLSU_TrefPoint"};
    ui::CheckBox CheckLSU_Aliasing{FrameLSU_Level4, "CheckLSU_Aliasing"};
    ui::CheckBox CheckLSU_IpDEC{FrameLSU_Level4, "CheckLSU_IpDEC"};
    ui::Frame FrameLSU_Output{FrameLSU_Level4, "FrameLSU_Output"};
    ui::ControlArray<ui::OptionButton> OptionLSU_Output{*this, "OptionLSU_Output"};
    ui::ControlArray<ui::TextBox> TextLSU_A{*this, "TextLSU_A"};
    ui::ControlArray<ui::TextBox> TextLSU_B{*this, "TextLSU_B"};
    ui::ControlArray<ui::TextBox> TextLSU_C{*this, "TextLSU_C"};
    ui::ComboBox ComboLSU_TypeAIN{FrameLSU_Level4, "ComboLSU_TypeAIN"};
    ui::ControlArray<ui::CommandButton> CommandLSU_CtoF{*this, "CommandLSU_CtoF"};

    // The start-bit and length dialog of the two bit-field boxes.
    StartLength_Exchange Bits;
    CANStartLength BitsDialog;

    // ---- event handlers with more than marking
    void Form_Load();
    void Form_MouseUp();
    void ComboLSU_ScaleMode_Click();
    void Learn_Display_ID(int slot);  // the four double-click handlers, slot 1..4
    void Fill_CANIndex_List();
    void ComboLSU_TypeSonde_Click(ui::Origin o);
    void CheckLSU_ADV_Click();
    void ComboLSU_FuelType_Click(ui::Origin o);
    void ComboLSU_ECUprot_Click(ui::Origin o);
    void ComboLSU_TypeAIN_Click(ui::Origin o);
    void OptionLSU_Output_Click(int index, ui::Origin o);
    void OptionLSU_Interpol_Click(int index, ui::Origin o);
    void CommandLSU_CtoF_Click(int index);
    void Bit_Field_Click(int index);  // TextLSU_Bstart_Click and TextLSU_Blength_Click
    // Validate handlers (Enter and leaving an edited box); return false when
    // the text was refused.
    bool TextLSU_DefaultVal_Validate(int index);
    bool TextLSU_VoutXY_Validate(int index, bool force = false);
    bool TextLSU_Stoichiometrie_Validate();
    bool TextLSU_Temperature_Validate(ui::TextBox& box);
    bool TextLSU49_HCO_Validate(int index);
    bool TextLSU_ID_Validate(int index);

private:
    void Layout();
    void Wire();
    void Mark(ui::Control& c, ui::Origin o);
    void Filled(ui::Control& c) { filled_.insert(&c); }
    bool Is_Filled(const ui::Control& c) const { return filled_.count(&c) != 0; }
    // Painting from `count` image cells from `first`: AppState's colour, the
    // value, held for Write All; the control then stands for those cells.
    void Paint_Text(ui::TextBox& box, const std::string& text, int first, int count, int context = 0);
    void Paint_Check(ui::CheckBox& box, bool checked, int first, int count);
    void Paint_Index(ui::ComboBox& list, int index, int first, int count);
    void Paint_Option(ui::ControlArray<ui::OptionButton>& options, int index, int first, int count);
    // Whether a list still shows the entry it was painted with.
    const std::vector<uint8_t>* Index_Untouched(const ui::ComboBox& list) const;
    bool Options_Untouched(const ui::ControlArray<ui::OptionButton>& options) const;
    // What X1 and X2 are shown on: their text means other bytes on the AFR scale.
    int X_Context() const { return OptionLSU_Interpol(2).Value ? 1 : 0; }
    // The rule of an edited numeric box (or, forced, of one whose scale changed).
    bool Entry_Validate(ui::TextBox& box, const lambda::Entry_Field& f, int context = 0, bool force = false);
    void Set_Text(ui::TextBox& box, const std::string& text, ui::Origin o);
    void Enable_Pexh_Source(bool on);
    int Option_Index(const ui::ControlArray<ui::OptionButton>& options) const;
    // The areas Write All would take a value from that hold none.
    std::vector<std::string> Blank_Areas();
    // Every numeric setting box with its rule now (scale, fuel, protocol).
    struct Numeric_Box {
        ui::TextBox* Box;
        lambda::Entry_Field Field;
        int Context;
    };
    std::vector<Numeric_Box> Numeric_Boxes();
    // The setting text boxes, numbers and identifiers.
    std::vector<ui::TextBox*> Setting_Boxes();
    // Write All's check of every edited box: refused ones named in `refusals`,
    // accepted ones shown as their rule writes them.
    void Check_Edited(Write_Refusals& refusals);
    // The bytes and bits Write All gives back as read.
    lambda::Kept_Bits Kept() const;
    lambda::Settings Current_Settings() const;

    Shell& V;
    std::set<const ui::Control*> filled_;
    // Boxes the user changed since they were painted or their entry was checked.
    std::set<const ui::Control*> edited_;
    // What each box showed last that the program put there: a refused entry puts it back.
    std::map<const ui::Control*, std::string> shown_;
    ui::Label* LabelLSU_IDecu = nullptr;  // the caption of "ID ECU", shown with its box
    // The input-type bits of the controller when they match no entry of the list.
    std::optional<uint8_t> typeAinBits_;
};

// Registers the page under its name; the shell creates it on first use.
void Register_Lambda_Page(Shell& v);

}  // namespace vrx
