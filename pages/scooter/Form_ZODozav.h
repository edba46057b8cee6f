#pragma once
// The page of the scooter control unit (kind 13): its live frames painted at
// once ("Main Data", "Diag"), the "SW brake" switch, and its settings
// ("Setup"), of which the regulator gains, the odometer and the trip are
// written when confirmed and all others with Write All.
//
// A box holds a value once it was read from the unit, loaded from a file or
// typed; Write All sends nothing while one of its boxes holds none. A box
// painted from the unit's bytes and not edited since writes those bytes back,
// whatever its range. Enter (or leaving a box) acts on what the user typed into
// it and confirmed since the program painted it or the page last took its entry,
// whatever text the box then shows (the shared record's Entry_Pending), never on
// the box's colour or on a change of its text. A typed text that is no number is refused (the
// box takes back its previous value); a number out of range is brought to the
// nearest bound, shown and said.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pages/scooter/ScooterLive.h"
#include "pages/scooter/ScooterMap.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_ZODozav : public ui::Form, public DevicePage {
public:
    explicit Form_ZODozav(Shell& v);

    // ---- DevicePage
    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t) override { ReadAll_ZODozav(); }
    void WriteAll(uint8_t, bool& SaveFile) override { WriteAll_ZODozav(SaveFile); }
    void Refresh_Value(uint8_t, bool& ReadFromFile) override { Refresh_Value_ZODozav(ReadFromFile); }
    void Decripte_Protocole(uint8_t) override { Decripte_Protocole_ZODozav(); }
    // Another device is selected: the live values and what the boxes hold
    // belong to the device shown before.
    void Select_Form(uint8_t, bool) override;

    void ReadAll_ZODozav();
    void Refresh_Value_ZODozav(bool& ReadFromFile);
    void WriteAll_ZODozav(bool& SaveFile);
    void Decripte_Protocole_ZODozav();

    // ---- Page areas
    ui::Frame FrameZODozav_Data{*this, "FrameZODozav_Data"};
    ui::Frame FrameZODozav_Diag{*this, "FrameZODozav_Diag"};
    ui::Frame FrameZODozav_Setup{*this, "FrameZODozav_Setup"};

    // ---- Live values (scooter::Live_Text order) and their captions
    ui::ControlArray<ui::Label> Label_Live{*this, "Label_Live"};
    ui::TextBox& Live(scooter::Live_Text t) { return *live_.at(static_cast<size_t>(t)); }
    ui::TextBox TextVCU_TorqueReq{FrameZODozav_Data, "TextVCU_TorqueReq"};
    ui::TextBox TextVCU_TorqueIN{FrameZODozav_Data, "TextVCU_TorqueIN"};
    ui::TextBox TextVCU_TorqueOUT{FrameZODozav_Data, "TextVCU_TorqueOUT"};
    ui::TextBox TextVCU_Speed{FrameZODozav_Data, "TextVCU_Speed"};
    ui::TextBox TextVCU_VAccel{FrameZODozav_Data, "TextVCU_VAccel"};
    ui::TextBox TextVCU_VBrake{FrameZODozav_Data, "TextVCU_VBrake"};
    ui::TextBox TextVCU_VTouchL{FrameZODozav_Data, "TextVCU_VTouchL"};
    ui::TextBox TextVCU_VTouchR{FrameZODozav_Data, "TextVCU_VTouchR"};
    ui::TextBox TextVCU_LUX{FrameZODozav_Data, "TextVCU_LUX"};
    ui::TextBox TextVCU_DriveMode{FrameZODozav_Data, "TextVCU_DriveMode"};
    ui::TextBox TextVCU_Status{FrameZODozav_Data, "TextVCU_Status"};
    ui::TextBox TextVCU_DriveFLAG{FrameZODozav_Data, "TextVCU_DriveFLAG"};
    ui::TextBox TextVCU_Power{FrameZODozav_Data, "TextVCU_Power"};
    ui::TextBox TextVCU_PwrMax{FrameZODozav_Data, "TextVCU_PwrMax"};
    ui::TextBox TextVCU_VLight{FrameZODozav_Data, "TextVCU_VLight"};  // never written

    // ---- Diagnosis rows (scooter::Live_Row order), eight boxes each
    ui::ControlArray<ui::CheckBox> CheckVCU_Status{*this, "CheckVCU_Status"};
    ui::ControlArray<ui::CheckBox> CheckVCU_Status2{*this, "CheckVCU_Status2"};
    ui::ControlArray<ui::CheckBox> CheckVCU_Status3{*this, "CheckVCU_Status3"};
    ui::ControlArray<ui::CheckBox> CheckVCU_Drive{*this, "CheckVCU_Drive"};
    ui::ControlArray<ui::CheckBox> CheckVCU_Derating{*this, "CheckVCU_Derating"};
    ui::ControlArray<ui::CheckBox> CheckVCU_Diag{*this, "CheckVCU_Diag"};
    ui::ControlArray<ui::CheckBox>& Row(scooter::Live_Row r) { return *rows_.at(static_cast<size_t>(r)); }

    // ---- Settings written when confirmed (the odometer and trip in the main area)
    ui::Label Label_Odometre{FrameZODozav_Data, "Label_Odometre"};
    ui::TextBox TextVCU_Odometre{FrameZODozav_Data, "TextVCU_Odometre"};
    ui::Label Label_Trip{FrameZODozav_Data, "Label_Trip"};
    ui::TextBox TextVCU_Trip{FrameZODozav_Data, "TextVCU_Trip"};
    ui::ControlArray<ui::Label> Label_PID{*this, "Label_PID"};
    ui::ControlArray<ui::TextBox> TextVCU_PID{*this, "TextVCU_PID"};

    // ---- Settings written by Write All
    ui::ControlArray<ui::Label> Label_Setup{*this, "Label_Setup"};  // by scooter::Setting_Table() index
    ui::TextBox TextVCU_Circonf{FrameZODozav_Setup, "TextVCU_Circonf"};
    ui::TextBox TextVCU_Diviseur{FrameZODozav_Setup, "TextVCU_Diviseur"};  // never written
    ui::TextBox TextVCU_Demul{FrameZODozav_Setup, "TextVCU_Demul"};
    ui::TextBox TextVCU_KV{FrameZODozav_Setup, "TextVCU_KV"};
    ui::TextBox TextVCU_NbPoles{FrameZODozav_Setup, "TextVCU_NbPoles"};
    ui::TextBox TextVCU_TcellMax{FrameZODozav_Setup, "TextVCU_TcellMax"};
    ui::TextBox TextVCU_TmotMax{FrameZODozav_Setup, "TextVCU_TmotMax"};
    ui::TextBox TextZODozav_SOCcharge{FrameZODozav_Setup, "TextZODozav_SOCcharge"};
    ui::TextBox TextZODozav_PwrMaxCh{FrameZODozav_Setup, "TextZODozav_PwrMaxCh"};
    ui::TextBox TextVCU_ImaxRegen{FrameZODozav_Setup, "TextVCU_ImaxRegen"};
    ui::TextBox TextVCU_ImaxMot{FrameZODozav_Setup, "TextVCU_ImaxMot"};
    ui::TextBox TextVCU_VcellMin{FrameZODozav_Setup, "TextVCU_VcellMin"};
    ui::TextBox TextVCU_VcellMax{FrameZODozav_Setup, "TextVCU_VcellMax"};
    ui::Label Label_NameBLE{FrameZODozav_Setup, "Label_NameBLE"};
    ui::TextBox TextZODozav_NameBLE{FrameZODozav_Setup, "TextZODozav_NameBLE"};
    // Drive modes: a column array each, indexed by mode 0..2.
    ui::ControlArray<ui::Label> Label_DriveMode{*this, "Label_DriveMode"};  // rows "Drive Mode 1".."3"
    ui::ControlArray<ui::Label> Label_DriveCol{*this, "Label_DriveCol"};    // column captions
    ui::ControlArray<ui::TextBox> TextVCU_AccelRate{*this, "TextVCU_AccelRate"};
    ui::ControlArray<ui::TextBox> TextVCU_Coasting{*this, "TextVCU_Coasting"};
    ui::ControlArray<ui::TextBox> TextVCU_MaxPWR{*this, "TextVCU_MaxPWR"};
    ui::ControlArray<ui::TextBox> TextVCU_SpeedLim{*this, "TextVCU_SpeedLim"};
    ui::ControlArray<ui::TextBox> TextVCU_CoefRegen{*this, "TextVCU_CoefRegen"};
    ui::ControlArray<ui::TextBox> TextVCU_Kick{*this, "TextVCU_Kick"};
    ui::ControlArray<ui::TextBox> TextVCU_ImotMax{*this, "TextVCU_ImotMax"};
    ui::Label Label_Options{FrameZODozav_Setup, "Label_Options"};
    ui::ControlArray<ui::CheckBox> CheckZODozav_Options{*this, "CheckZODozav_Options"};

    // The box of scooter::Setting_Table()[i].
    ui::TextBox& Setting(int i) { return *settings_.at(static_cast<size_t>(i)); }
    ui::TextBox* Setting_Box(const char* name, int index = -1);

    bool Holds_Value(const ui::Control& c) const { return held_.count(&c) != 0; }

private:
    void Build_Live();
    void Build_Setup();
    void Form_Load();
    void Clear_Live();

    void Box_Change(ui::TextBox& box, ui::Origin origin);
    // Rewrites a box's text as its rule gives it, keeping its state.
    void Normalise(ui::TextBox& box, const std::string& text);
    // Shows a value from `count` image cells from `first`: the state colour, a
    // blank, then the value; the box then stands for those cells.
    void Paint(ui::TextBox& box, const std::string& text, int first, int count);
    // Enter or leaving a box: an edited box goes through its rule.
    void Setting_Validate(int i);
    // The box's rule on what it shows: the value it shows now, or nothing when
    // the text was refused (the box then shows its previous value again).
    std::optional<int32_t> Setting_Entry(int i);
    void Name_Validate();
    // Sends a confirmed gain, odometer or trip.
    void Write_At_Once(int i, int32_t shown);
    // The bytes Write All sends for a box: those it was painted from while it
    // still shows them, else its checked value's; nothing (and `refusals` told
    // why) when what it shows is no value in its range.
    std::optional<std::vector<uint8_t>> Setting_Bytes(int i, Write_Refusals& refusals);
    void Options_Click(int i, ui::Origin origin);
    void SW_Brake_MouseDown(int index);
    // The names of the Write All areas that hold no value yet.
    std::vector<std::string> Blank_Areas() const;

    Shell& V;
    std::array<ui::TextBox*, scooter::LIVE_TEXT_COUNT> live_{};
    std::array<ui::ControlArray<ui::CheckBox>*, scooter::LIVE_ROW_COUNT> rows_{};
    std::vector<ui::TextBox*> settings_;
    std::set<const ui::Control*> held_;
    // What each box showed last that the program put there (painted, confirmed,
    // cleared): a refused entry puts it back.
    std::map<const ui::Control*, std::string> shown_;
    int quiet_ = 0;
};

// Registers the page for kind 13 (before the shell starts).
void Register_Scooter_Page(Shell& v);

}  // namespace vrx
