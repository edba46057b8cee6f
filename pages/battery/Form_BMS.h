#pragma once
// "BMS Dash": the page of the battery-management units (kinds 12 and 17) and of
// the USB-charger board (kind 21). Live values, cells and status boxes from the
// units' broadcast frames; the statistics and the history read from the unit,
// listed and exported as CSV; the settings, the state of charge and the
// coulomb counter, written by Write All.
//
//     Register_Battery_Page(V);   // once, before V.Start()
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pages/battery/BmsHistory.h"
#include "pages/battery/BmsLive.h"
#include "pages/battery/BmsSettings.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_BMS : public ui::Form, public DevicePage, public HistoryPagePort {
public:
    explicit Form_BMS(Shell& v);
    ~Form_BMS() override;

    // ---- frames
    ui::Frame FrameBMS2{*this, "FrameBMS2"};
    ui::Frame FrameBMS1{*this, "FrameBMS1"};
    ui::Frame FrameBMS3{*this, "FrameBMS3"};
    ui::Frame FrameBMS_Vaux{*this, "FrameBMS_Vaux"};
    ui::Frame FrameBMS4{*this, "FrameBMS4"};
    ui::Frame FrameBMS_History{*this, "FrameBMS_History"};

    // ---- main data
    ui::TextBox TextBMS_SOC{FrameBMS2, "TextBMS_SOC"}, TextBMS_SOC_Ah{FrameBMS2, "TextBMS_SOC_Ah"},
        TextBMS_Vbat{FrameBMS2, "TextBMS_Vbat"}, TextBMS_Vstack{FrameBMS2, "TextBMS_Vstack"},
        TextBMS_Vbus{FrameBMS2, "TextBMS_Vbus"}, TextBMS_Vpack{FrameBMS2, "TextBMS_Vpack"},
        TextBMS_Vload{FrameBMS2, "TextBMS_Vload"}, TextBMS_Ibat{FrameBMS2, "TextBMS_Ibat"},
        TextBMS_IbatF{FrameBMS2, "TextBMS_IbatF"}, TextBMS_BatPower{FrameBMS2, "TextBMS_BatPower"},
        TextBMS_VcellMax{FrameBMS2, "TextBMS_VcellMax"}, TextBMS_VcellMin{FrameBMS2, "TextBMS_VcellMin"},
        TextBMS_Tcell{FrameBMS2, "TextBMS_Tcell"}, TextBMS_PchargeMax{FrameBMS2, "TextBMS_PchargeMax"},
        TextBMS_Pcharge{FrameBMS2, "TextBMS_Pcharge"}, TextBMS_PWM{FrameBMS2, "TextBMS_PWM"},
        TextBMS_Tcharger{FrameBMS2, "TextBMS_Tcharger"}, TextBMS_CNTunplug{FrameBMS2, "TextBMS_CNTunplug"},
        TextBMS_TinterneBQ{FrameBMS2, "TextBMS_TinterneBQ"}, TextBMS_Tswitch{FrameBMS2, "TextBMS_Tswitch"},
        TextBMS_Tmotor{FrameBMS2, "TextBMS_Tmotor"};
    // Labels whose captions follow the kind or the charging view.
    ui::Label LabelBMS_SOCcoulomb{FrameBMS2, "LabelBMS_SOCcoulomb"}, LabelBMS7{FrameBMS2, "LabelBMS7"},
        LabelBMS8{FrameBMS2, "LabelBMS8"}, LabelBMS19{FrameBMS2, "LabelBMS19"}, Label8{FrameBMS2, "Label8"},
        Label9{FrameBMS2, "Label9"}, Label11{FrameBMS2, "Label11"};

    // ---- cells
    ui::ControlArray<ui::Label> LabelBMS_Vcell{*this, "LabelBMS_Vcell"};
    ui::ControlArray<ui::TextBox> TextBMS_Vcell{*this, "TextBMS_Vcell"};
    ui::ControlArray<ui::ProgressBar> ProgressBarBMS_Vcell{*this, "ProgressBarBMS_Vcell"};
    ui::ControlArray<ui::CheckBox> Check_Equ{*this, "Check_Equ"};

    // ---- status and auxiliary values
    ui::ControlArray<ui::CheckBox> CheckBMS_Diag{*this, "CheckBMS_Diag"};
    ui::ControlArray<ui::CheckBox> Check_St1_USB{*this, "Check_St1_USB"}, Check_St2_USB{*this, "Check_St2_USB"},
        Check_St3_USB{*this, "Check_St3_USB"};
    ui::ControlArray<ui::TextBox> TextBMS_Vaux{*this, "TextBMS_Vaux"};
    std::array<ui::Label*, 8> LabelVaux{};

    // ---- settings
    ui::Label LabelBMS_NB_Tcell{FrameBMS4, "LabelBMS_NB_Tcell"};
    ui::ComboBox ComboBMS_ResoCourant{FrameBMS4, "ComboBMS_ResoCourant"};
    ui::TextBox TextBMS_SOCtheoriqueCoulomb{FrameBMS4, "TextBMS_SOCtheoriqueCoulomb"};
    ui::CommandButton CommandBMS_ForceSOC{FrameBMS4, "CommandBMS_ForceSOC"};
    ui::TextBox& Box(bms::Field f) { return *Setting[static_cast<size_t>(f)]; }

    // ---- statistics and history
    ui::CommandButton CommandBMS_UpdateGrid{FrameBMS_History, "CommandBMS_UpdateGrid"};
    ui::CommandButton CommandeBMS_RefreshStat{FrameBMS_History, "CommandeBMS_RefreshStat"};
    ui::CommandButton CommandBMS_RAZhistory{FrameBMS_History, "CommandBMS_RAZhistory"};
    ui::CommandButton CommandBMS_ReadStat_{FrameBMS_History, "CommandBMS_ReadStat"};
    ui::TextBox TextBMS_Stat_{FrameBMS_History, "TextBMS_Stat"};
    ui::ProgressBar ProgressBarBMS_ReadDump_{FrameBMS_History, "ProgressBarBMS_ReadDump"};
    ui::Grid MSFlexGridBMS_Stat{FrameBMS_History, "MSFlexGridBMS_Stat"};
    ui::Grid MSFlexGridBMS_History{FrameBMS_History, "MSFlexGridBMS_History"};
    // Runs with a history dump: ends it when the device changes, and rebuilds the
    // grid once the answers are in.
    ui::Timer Timer_History{*this, "Timer_History"};

    // ---- DevicePage
    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t TypeModule) override { ReadAll_ZADevav(); }
    void WriteAll(uint8_t TypeModule, bool& SaveFile) override { WriteAll_BMS(SaveFile); }
    void Refresh_Value(uint8_t TypeModule, bool& ReadFromFile) override { Refresh_Value_BMS(ReadFromFile); }
    void Decripte_Protocole(uint8_t TypeModule) override;
    void Select_Form(uint8_t TypeModule, bool Dual_Left) override;
    // A firmware upgrade starts: a history read running ends.
    void Firmware_Upgrade_Starts(uint8_t) override { Stop_Dump(); }

    // ---- HistoryPagePort (the dump reader)
    ui::CommandButton& CommandBMS_ReadStat() override { return CommandBMS_ReadStat_; }
    ui::TextBox& TextBMS_Stat() override { return TextBMS_Stat_; }
    ui::ProgressBar& ProgressBarBMS_ReadDump() override { return ProgressBarBMS_ReadDump_; }
    // Every read of the dump is queued: the grid is rebuilt once its answers are in.
    void BMS_Refresh_History() override;
    // Only for the unit it was started for, while the bus is open.
    bool Dump_May_Continue() override;

    // ---- the page's methods
    void ReadAll_ZADevav();
    void WriteAll_BMS(bool SaveFile);
    void Refresh_Value_BMS(bool ReadFromFile);
    void BMS_Refresh_Stat();
    // Rebuilds the history grid from the memory image now.
    void Rebuild_History();
    void CommandBMS_ReadStat_Click();
    void CommandBMS_UpdateGrid_Click() { Rebuild_History(); }
    void CommandBMS_RAZhistory_Click();
    void CommandeBMS_RefreshStat_Click();
    void MSFlexGridBMS_History_DblClick();
    void ComboBMS_ResoCourant_Click();
    void CommandBMS_ForceSOC_Click();
    void Check_Equ_Click();
    bool Check_Coulomb_Overflow();
    void Compute_Coulomb_Fields();

    // The live values as decoded so far; the kind whose texts the page shows.
    const bms::Bms_Live& Live() const { return live_; }
    uint8_t Kind_Shown() const { return kindShown_; }
    bool Stat_Live_Refresh() const { return statLiveRefresh_; }
    // Whether a settings box holds a value read, loaded or typed.
    bool Holds_Value(bms::Field f) const { return held_.count(f) != 0; }
    // The rows the history grid shows (and the export writes).
    const std::vector<bms::History_Row>& History() const { return history_; }

private:
    void Build();
    void Build_Main_Data();
    void Build_Cells_And_Status();
    void Build_Settings();
    void Build_History();
    void Wire();
    void Placement();
    void Apply_Kind(uint8_t kind);
    void Place_Vaux(bool usbCharger);
    static constexpr int VAUX_PITCH = 310;      // rows of the auxiliary frame
    static constexpr int VAUX_CHECK_TOP = 2840;  // the charger board's status boxes
    uint8_t Current_Kind() const;
    // What a frame can change on the page; Show_Live paints those groups only.
    enum : int { LIVE_MAIN = 1, LIVE_AUX = 2, LIVE_DIAG = 4, LIVE_CELLS = 8, LIVE_STAT = 16, LIVE_ALL = 31 };
    static int Live_Groups_Of(uint32_t id);
    void Show_Live(int groups = LIVE_ALL);
    void Show_Setting(ui::TextBox& box, const std::string& text);
    void Setting_Validate(bms::Field f);
    bms::Bms_Live_Context Live_Context() const;
    bool Battery_Device_Identified();
    void Stop_Dump();
    void History_Tick();
    ui::Label& Lbl(const std::string& name, const std::string& caption, ui::Control& in, int left, int top,
                   int width, int height = 255);
    int Resolution() const { return ComboBMS_ResoCourant.ListIndex; }

    // What a box's text stands for besides its cells: the resolution, for the
    // boxes whose text depends on it (whole amperes, milliamperes, the gain).
    static int Context(bms::Field f, int r) { return bms::Field_Uses_Resolution(f) ? r : 0; }
    // The cells a box still showing its painted text writes back (nullptr:
    // never painted, or edited since).
    const std::vector<uint8_t>* Untouched(bms::Field f, int r) const;
    // What a box showed before the user typed into it: a refused entry puts it
    // back, with its colour and whether it held a value.
    struct Kept {
        std::string text;
        uint32_t color = 0;
        bool held = false;
    };
    void Keep(bms::Field f);
    void Restore(bms::Field f);

    Shell& V;
    std::array<ui::TextBox*, bms::FIELD_COUNT> Setting{};
    std::array<Kept, bms::FIELD_COUNT> kept_{};
    bms::Bms_Live live_;
    std::set<bms::Field> held_;
    std::vector<bms::History_Row> history_;
    uint8_t kindShown_ = 0;
    bool statLiveRefresh_ = false;
    std::string lastHistoryDir_;  // where the history was last saved as CSV (this run)
    bool pointerKnown_ = false;  // the flash pointer came from the device
    bool painting_ = false;      // the refresh is painting (its selections are not the user's)
    bool inResolution_ = false;
    bool historyWaiting_ = false;  // the dump is queued, its answers are awaited
    uint32_t dumpDevice_ = 0;      // the device the dump reads
};

// Registers the page under PAGE_BMS.
void Register_Battery_Page(Shell& v);

}  // namespace vrx
