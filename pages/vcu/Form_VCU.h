#pragma once
// The page of the vehicle control unit (kind 16) and of the input modules
// (kinds 1, 2, 3, 18, 19): live values, key and digital-input states, the
// setup grids with their editor dialog, the LIN block and the unit's settings.
// Each DevicePage call carries the kind: 16 runs the unit's methods
// (ReadAll_VCU, ...), the others the input module's (ReadAll_QIX, ...).
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "link/TrameCAN.h"
#include "pages/vcu/VcuLogic.h"
#include "shell/Pages.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_QIXsaisie;

class Form_VCU : public ui::Form, public DevicePage {
public:
    explicit Form_VCU(Shell& v);
    ~Form_VCU() override;

    // ---- analog inputs
    ui::Frame Frame_VCUanalog{*this, "Frame_VCUanalog"};
    ui::Grid MSFG_QIXData{Frame_VCUanalog, "MSFG_QIXData"};
    ui::ControlArray<ui::TextBox> TextVCU_VANA{*this, "TextVCU_VANA"};  // 8 Vref1, 9 Vref2, 10 Vbat, 11 T
    ui::Label Label12{Frame_VCUanalog, "Label12"}, Label13{Frame_VCUanalog, "Label13"},
        Label14{Frame_VCUanalog, "Label14"}, Label15{Frame_VCUanalog, "Label15"};

    // ---- key states of the vehicle control unit
    ui::Frame Frame_DIN{*this, "Frame_DIN"};
    ui::ControlArray<ui::Shape> Shape_RealTime{*this, "Shape_RealTime"}, Shape_ToggleShort{*this, "Shape_ToggleShort"},
        ShapeToggleLong{*this, "ShapeToggleLong"}, ShapeLongPush{*this, "ShapeLongPush"},
        ShapeDobleClick{*this, "ShapeDobleClick"};
    ui::Label Label11{Frame_DIN, "Label11"};
    ui::ControlArray<ui::Label> LabelVCU_KeyRow{*this, "LabelVCU_KeyRow"};
    ui::ControlArray<ui::Label> LabelVCU_KeyNumber{*this, "LabelVCU_KeyNumber"};  // 0..17, over each lamp column
    ui::Label LabelVCU_EncoderLeft{Frame_DIN, "LabelVCU_EncoderLeft"}, LabelVCU_EncoderRight{Frame_DIN, "LabelVCU_EncoderRight"};
    ui::TextBox TextVCU_EncoderLeft{Frame_DIN, "TextVCU_EncoderLeft"}, TextVCU_EncoderRight{Frame_DIN, "TextVCU_EncoderRight"};

    // ---- digital inputs and virtual rotaries
    ui::Frame FrameVCU_DIN{*this, "FrameVCU_DIN"};
    ui::ControlArray<ui::TextBox> TextVCU_VirtualRotary{*this, "TextVCU_VirtualRotary"};  // 0..15
    ui::Label LabelQIX_VR{FrameVCU_DIN, "LabelQIX_VR"};
    ui::Grid MSFG_DIN{FrameVCU_DIN, "MSFG_DIN"};
    ui::TextBox TextVCU_GridEdit{FrameVCU_DIN, "TextVCU_GridEdit"};

    // ---- settings of the vehicle control unit
    ui::Frame Frame_VCUsetup{*this, "Frame_VCUsetup"};
    ui::Label LabelVCU_App{Frame_VCUsetup, "LabelVCU_App"};
    ui::TextBox TextVCU_App{Frame_VCUsetup, "TextVCU_App"};
    ui::Label LabelVCU_BaseID{Frame_VCUsetup, "LabelVCU_BaseID"};
    ui::TextBox BaseID{Frame_VCUsetup, "BaseID"};
    ui::Label LabelVCU_IDRX{Frame_VCUsetup, "LabelVCU_IDRX"};
    ui::TextBox TextVCU_IDRX{Frame_VCUsetup, "TextVCU_IDRX"};
    ui::CheckBox Check_VCU_CANTerminaison{Frame_VCUsetup, "Check_VCU_CANTerminaison"};
    ui::CheckBox Check_VCUintel{Frame_VCUsetup, "Check_VCUintel"};
    ui::ControlArray<ui::Label> LabelVCU_Periode{*this, "LabelVCU_Periode"};
    ui::ControlArray<ui::TextBox> Text_PeriodeCAN{*this, "Text_PeriodeCAN"};  // 0..6
    ui::Label LabelVCU_VsetPoint{Frame_VCUsetup, "LabelVCU_VsetPoint"}, LabelVCU_ExcMax{Frame_VCUsetup, "LabelVCU_ExcMax"},
        LabelVCU_PWM{Frame_VCUsetup, "LabelVCU_PWM"}, LabelVCU_Version{Frame_VCUsetup, "LabelVCU_Version"};
    ui::TextBox TextVCU_VsetPoint{Frame_VCUsetup, "TextVCU_VsetPoint"}, TextVCU_ExcMax{Frame_VCUsetup, "TextVCU_ExcMax"},
        TextVCU_PWMslowDown{Frame_VCUsetup, "TextVCU_PWMslowDown"}, TextVCU_VersionApp{Frame_VCUsetup, "TextVCU_VersionApp"};
    ui::CommandButton CommandVCU_CANchannels{Frame_VCUsetup, "CommandVCU_CANchannels"};

    // ---- setup of the input modules
    ui::Frame Frame_SetupQIX{*this, "Frame_SetupQIX"};
    ui::CommandButton Bouton_VCU_RAZodo{Frame_SetupQIX, "Bouton_VCU_RAZodo"};
    ui::TabStrip TabStripVCU_Setup{Frame_SetupQIX, "TabStripVCU_Setup"};
    ui::Frame FrameVCU_SetupInputs{Frame_SetupQIX, "FrameVCU_SetupInputs"};
    ui::Grid MSFG_SetupQIX{FrameVCU_SetupInputs, "MSFG_SetupQIX"};
    ui::Frame FrameVCU_CANsetup{Frame_SetupQIX, "FrameVCU_CANsetup"};
    ui::Grid MSFG_CANQIX{FrameVCU_CANsetup, "MSFG_CANQIX"};
    ui::Frame FrameVCU_LINsetup{Frame_SetupQIX, "FrameVCU_LINsetup"};
    ui::ComboBox Combo_LINpreset{FrameVCU_LINsetup, "Combo_LINpreset"};
    ui::CheckBox Check_LINenable{FrameVCU_LINsetup, "Check_LINenable"};
    ui::CheckBox Check_LINmaster{FrameVCU_LINsetup, "Check_LINmaster"};
    ui::CheckBox Check_LINenhancedChkSum{FrameVCU_LINsetup, "Check_LINenhancedChkSum"};
    ui::Label LabelLIN_Baud{FrameVCU_LINsetup, "LabelLIN_Baud"};
    ui::ComboBox Combo_LINbaudrate{FrameVCU_LINsetup, "Combo_LINbaudrate"};
    ui::ControlArray<ui::Label> LabelLIN_ID{*this, "LabelLIN_ID"};
    ui::ControlArray<ui::TextBox> Text_LINidTx{*this, "Text_LINidTx"};  // 0 Rx, 1 Tx
    ui::ComboBox Combo_LINrxNbytes{FrameVCU_LINsetup, "Combo_LINrxNbytes"};
    ui::ComboBox Combo_LINtxNbytes{FrameVCU_LINsetup, "Combo_LINtxNbytes"};
    ui::ControlArray<ui::TextBox> Text_TXBytes{*this, "Text_TXBytes"};  // 0..3

    // ---- DevicePage
    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t TypeModule) override;
    void WriteAll(uint8_t TypeModule, bool& SaveFile) override;
    void Refresh_Value(uint8_t TypeModule, bool& ReadFromFile) override;
    void Decripte_Protocole(uint8_t TypeModule) override;
    void Select_Form(uint8_t TypeModule, bool Dual_Left) override;

    // ---- input modules
    void ReadAll_QIX();
    void WriteAll_QIX(bool SaveFile);
    void Refresh_Value_QIX(bool ReadFromFile);
    void Decripte_Protocole_QIX();
    void Layout_Grids_By_Kind();
    void Edit_DIN_Cell(int KeyCode);
    void Apply_LIN_Preset(int item);

    // ---- vehicle control unit
    void ReadAll_VCU();
    void WriteAll_VCU(bool SaveFile);
    void Refresh_Value_VCU(bool ReadFromFile);
    void Decripte_Protocole_VCU();
    void Bouton_VCU_RAZodo_Click();

    // ---- live slots MSG1..MSG12 (index 1..12)
    std::array<TrameCAN, 13> MSG{};
    std::array<bool, 13> MSG_Changed{};

    // ---- what the editor dialog and the DBC export read
    Form_QIXsaisie& Saisie() { return *saisie_; }
    uint8_t SaisieIndex = 1;
    uint8_t SaisieMode = 1;
    // The painted setup of message m (1..8) and input i (1..8).
    std::string Message_ID_Text(int m) const { return MSFG_CANQIX.TextMatrix(m, 1); }
    int Message_DLC(int m) const;
    bool Message_Intel(int m) const { return MSFG_CANQIX.TextMatrix(m, 4).rfind("Little", 0) == 0; }
    std::string Message_Word_Name(int m, int w) const { return MSFG_CANQIX.TextMatrix(m, 4 + w); }
    std::string Input_Name(int i) const { return MSFG_SetupQIX.TextMatrix(i, 1); }
    std::string Input_Decimals(int i) const { return MSFG_SetupQIX.TextMatrix(i, 10); }
    // The unit's base identifier in use.
    const std::string& VCU_Base_ID() const { return vcuBase_; }
    // The kind the page is laid out for (0 before the first layout).
    uint8_t Laid_Out_Kind() const { return laidOutKind_; }

    Shell& V;

private:
    void Build();
    void Wire();
    uint8_t Kind() const;
    bool Large() const;
    void Clear_Live_Slots();
    void Note_Known_Cells();
    bool Known(int first, int count) const;
    void Mark_Known(int first, int count);
    void Paint_Live_QIX();
    void Paint_Din_State(int row, uint8_t state);
    void Paint_Params_QIX();
    void Paint_LIN();
    void Commit_DIN_Name();
    void Cancel_DIN_Edit();
    void Show_Key_State(int input, uint8_t state);
    void Show_Text(ui::TextBox& box, const std::string& text);
    // The unit's settings fields: what a field was painted from, what the user
    // typed, Enter's rule and the bytes Write All sends.
    struct Unit_Field {
        ui::TextBox* box;
        std::string caption;
        int cell;
        vcu::Unit_Scale scale;
        bool pwm = false;
    };
    std::vector<Unit_Field> Unit_Fields();
    void Painted_Unit(ui::Control& field, int cell, int count);
    void Enter_Unit_Field(const Unit_Field& f);
    void Restore_Field(ui::TextBox& box);
    std::optional<uint8_t> Unit_Field_Byte(const Unit_Field& f, Write_Refusals& refusals, bool SaveFile);
    std::optional<std::vector<uint8_t>> Unit_ID_Bytes(ui::TextBox& box, const std::string& caption,
                                                       Write_Refusals& refusals, bool SaveFile);
    void Forget_Unit_Fields();
    // LIN store actions
    void Store_LIN_Flag(uint8_t bit, const ui::CheckBox& box);
    void Store_LIN_Baud();
    void Store_LIN_Count(const ui::ComboBox& list, int cell);
    bool Store_LIN_Hex(ui::TextBox& box, int cell);
    void Show_TX_Fields();

    std::unique_ptr<Form_QIXsaisie> saisie_;
    std::array<bool, 13> slotSeen_{};
    std::bitset<1024> known_;
    uint8_t laidOutKind_ = 0;
    int editRow_ = 0;  // the digital-input row the name editor was opened on
    std::string editOriginal_;  // the name that row showed then
    bool painting_ = false;
    // The base identifier the unit's frames are decoded with: the last one checked.
    std::string vcuBase_ = "0x000";
    // The unit's fields the user typed into or clicked since they were painted
    // (for this device).
    std::set<const ui::Control*> edited_;
    // What a field showed last that was not the user's typing under way: a
    // refused entry puts it back.
    struct Shown_Value {
        std::string text;
        uint32_t colour = 0;
    };
    std::map<const ui::Control*, Shown_Value> lastGood_;
};

// Registers Form_VCU (and its editor dialog) in the shell's page registry.
void Register_VCU_Page(Shell& v);

}  // namespace vrx
