#pragma once
// The power-distribution module's page (kind 20): live output and input grids,
// the direct-drive and force frames, the setup panels, the CAN-ID grid, the
// transfers of its setup, and its companion canopy page.
//
// Frames the page sends by itself (direct drive, force) go only to the
// selected, identified kind-20 module whose "Direct Cde" identifier was read
// from it (or written to it) since it was selected; a device change, the bus
// closing or the page hiding unticks direct drive and clears every mask.
#include <bitset>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pages/distribution/DsxLogic.h"
#include "protocol/Sources.h"
#include "shell/Pages.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_V12;

class Form_DSX4810 : public ui::Form, public DevicePage {
public:
    explicit Form_DSX4810(Shell& v);
    ~Form_DSX4810() override;

    // ---- DevicePage
    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t TypeModule) override { ReadAll_DSX4810(); }
    void WriteAll(uint8_t TypeModule, bool& SaveFile) override { WriteAll_DSX4810(SaveFile); }
    void Refresh_Value(uint8_t TypeModule, bool& ReadFromFile) override { Refresh_Value_DSX4810(ReadFromFile); }
    void Refresh_Live(uint8_t TypeModule) override { Refresh_Variables_DSX4810(); }
    void Decripte_Protocole(uint8_t TypeModule) override { Decripte_Protocole_DSX4810(); }
    void Select_Form(uint8_t TypeModule, bool Dual_Left) override;
    void Firmware_Upgrade_Starts(uint8_t TypeModule) override;

    void ReadAll_DSX4810();
    void WriteAll_DSX4810(bool SaveFile);
    void Refresh_Value_DSX4810(bool ReadFromFile);
    void Refresh_Variables_DSX4810();
    void Decripte_Protocole_DSX4810();
    void SEND_Msg_Activation_Sorties_DSX4810();

    // ---- controls
    ui::TabStrip TabStrip_DSX4810{*this, "TabStrip_DSX4810"};
    ui::Frame Frame_DSX4810_OUT_IN{*this, "Frame_DSX4810_OUT_IN"};
    ui::Grid MSFG_Output{Frame_DSX4810_OUT_IN, "MSFG_Output"};
    ui::Grid MSFG_Input{Frame_DSX4810_OUT_IN, "MSFG_Input"};
    ui::PictureBox Picture_ConDSX4810{Frame_DSX4810_OUT_IN, "Picture_ConDSX4810"};
    // The connector drawn from the pin positions: its shell, the output and the
    // input cavities (0, 1), one hole per pin, the board's temperature point.
    ui::Shape Shape_ConOutline{Picture_ConDSX4810, "Shape_ConOutline"};
    ui::ControlArray<ui::Shape> Shape_ConCavity{*this, "Shape_ConCavity"};
    ui::ControlArray<ui::Shape> Shape_ConPin{*this, "Shape_ConPin"};
    ui::ControlArray<ui::Label> Label_ConPart{*this, "Label_ConPart"};
    ui::Shape Shape_PinMark{Picture_ConDSX4810, "Shape_PinMark"};
    ui::Frame Frame_DSX4810_CANmsg{*this, "Frame_DSX4810_CANmsg"};
    ui::Grid MSFG_CANIDs{Frame_DSX4810_CANmsg, "MSFG_CANIDs"};
    ui::Frame Frame_DSX4810_Strategies{*this, "Frame_DSX4810_Strategies"};

    // Output Setup panel
    ui::Frame Frame_DSX4810_OUTSetup{*this, "Frame_DSX4810_OUTSetup"};
    ui::Label Label_TripLevel{Frame_DSX4810_OUTSetup, "Label_TripLevel"};
    ui::TextBox Text_DSX4810_TripLevel{Frame_DSX4810_OUTSetup, "Text_DSX4810_TripLevel"};
    ui::Label Label_I2t{Frame_DSX4810_OUTSetup, "Label_I2t"};
    ui::ComboBox Combo_DSX4810_I2t{Frame_DSX4810_OUTSetup, "Combo_DSX4810_I2t"};
    ui::Label Label_RearmSlope{Frame_DSX4810_OUTSetup, "Label_RearmSlope"};
    ui::TextBox Text_DSX4810_RearmSlope{Frame_DSX4810_OUTSetup, "Text_DSX4810_RearmSlope"};
    ui::Label Label_VbatMin{Frame_DSX4810_OUTSetup, "Label_VbatMin"};
    ui::TextBox Text_DSX4810_VbatMin{Frame_DSX4810_OUTSetup, "Text_DSX4810_VbatMin"};
    ui::Label Label_VbatMax{Frame_DSX4810_OUTSetup, "Label_VbatMax"};
    ui::TextBox Text_DSX4810_VbatMax{Frame_DSX4810_OUTSetup, "Text_DSX4810_VbatMax"};
    ui::Label Label_Tinhib{Frame_DSX4810_OUTSetup, "Label_Tinhib"};
    ui::TextBox Text_DSX4810_Tinhib{Frame_DSX4810_OUTSetup, "Text_DSX4810_Tinhib"};
    ui::Label Label_PWM{Frame_DSX4810_OUTSetup, "Label_PWM"};
    ui::ComboBox Combo_DSX4810_PWMforthisOutput{Frame_DSX4810_OUTSetup, "Combo_DSX4810_PWMforthisOutput"};
    ui::CheckBox CheckDSX4810_SetOutputON{Frame_DSX4810_OUTSetup, "CheckDSX4810_SetOutputON"};
    ui::ControlArray<ui::OptionButton> Option_DSX4810_ForceState{*this, "Option_DSX4810_ForceState"};
    ui::CheckBox CheckDSX4810_CdeMSG{Frame_DSX4810_OUTSetup, "CheckDSX4810_CdeMSG"};

    // Input Setup panel
    ui::Frame Frame_DSX4810_INSetup{*this, "Frame_DSX4810_INSetup"};
    ui::Label Label_InName{Frame_DSX4810_INSetup, "Label_InName"};
    ui::TextBox Text_DSX4810_InName{Frame_DSX4810_INSetup, "Text_DSX4810_InName"};
    ui::Label Label_Formula{Frame_DSX4810_INSetup, "Label_Formula"};
    ui::Label Label_Averaging{Frame_DSX4810_INSetup, "Label_Averaging"};
    ui::ControlArray<ui::TextBox> Text_DSX4810_CoefLin{*this, "Text_DSX4810_CoefLin"};
    ui::Label Label_FilterID{Frame_DSX4810_INSetup, "Label_FilterID"};
    ui::TextBox Text_DSX4810_CAN_ID{Frame_DSX4810_INSetup, "Text_DSX4810_CAN_ID"};

    ui::Timer TimerDSX4810_CdeOutput{*this, "TimerDSX4810_CdeOutput"};

    // ---- live and drive state
    dsx::Live_Slots LiveSlots{};
    TrameCAN DirectDriveMsg{};  // shared with the canopy page
    TrameCAN ForceOnMsg{}, ForceOffMsg{};
    uint8_t SelectedRow = 0;
    uint8_t SelectedOutput = 0;  // set by the output grid only
    uint8_t EditedRow = 0;
    bool ProjetV12 = false;

    enum class GridKind { None, Output, Input, CANIDs };
    GridKind SelectedGrid = GridKind::None;
    GridKind EditedGrid = GridKind::None;

    // The identifier the drive frames use: known once read from (or written
    // to) the selected module.
    std::optional<dsx::Drive_Id> DriveId() const { return driveId_; }
    // A drive frame may go out now.
    bool Drive_Allowed() const;
    // Unticks direct drive and clears the masks of the three drive frames.
    void Stop_Drive();

    Form_V12& V12() { return *v12_; }

    // Grid presses as the user makes them (mouse-down then click on a row).
    void Press_Output(int row);
    void Press_Input(int row);
    void Press_CANID(int row);

    // Whether every byte of a Write All piece came from the device, a file or the user.
    bool Area_Loaded(uint32_t address, int count) const;

    void Layout_Grids_Output_Input();
    void Fill_Grid_CANIDs();
    void Show_Output_Setup(int n);
    void Show_Input_Setup(int n);

    // Whether the selected module runs the vehicle-project application: its
    // user name, as read from it or loaded from a file, is "ZUVIVU".
    bool Variant_Now() const;

    Shell& V;

private:
    void Build();
    void Wire();
    void Form_Load();
    void TabStrip_DSX4810_Click();
    void CheckDSX4810_SetOutputON_Click();
    void Option_DSX4810_ForceState_Click(int index);
    void CheckDSX4810_CdeMSG_Click();
    void Show_Drive_State(int n);
    void Update_Drive_Controls();
    void Hide_Panels();
    void Mark_Pin(int x, int y);
    void Draw_Connector();
    void Load_Connector_Picture();
    void Note_Loaded_Areas();
    void Drive_Timer_Tick();
    bool Check_Drive_Id_Read();
    void Log(const std::string& line);
    void Send(const TrameCAN& f);
    void Prepare_Force(TrameCAN& f, uint8_t order) const;
    void Check_Variant();
    // Field editing
    struct Panel_Field {
        ui::TextBox* box;
        const char* caption;     // names the field in messages
        const char* descriptor;
        int longOffset;          // output fields: offset in the long record (-1: none); inputs: in the input record
        int shortOffset;         // output fields: offset in the short record (-1: none)
        int count;               // bytes
        bool output;             // an output field (else an analogue-input field)
    };
    const Panel_Field* Field_Of(const ui::TextBox& box) const;
    // The memory address the field edits for the row being edited; -1 when the
    // field has no record there (another grid's row, a record without it).
    int32_t Field_Address(const Panel_Field& f) const;
    static int Row_Key(GridKind g, int row) { return static_cast<int>(g) * 1000 + row; }
    bool Output_Row_Valid(int minRow, int maxRow) const;
    // Enter or focus loss in a descriptor field. With `check`, only tells
    // whether the typed text can be taken (adding a refusal to `check`).
    bool Validate_Field(ui::TextBox& box, Write_Refusals* check = nullptr);
    bool Validate_InName();
    bool Validate_CAN_ID(Write_Refusals* check = nullptr);
    void Combo_I2t_Click();
    void Combo_PWM_Click();
    void Field_Change(ui::Control& c, ui::Origin o);
    // Whether the field holds a typing not yet taken: a change of its text, or
    // a typing confirmed that left its text as it was (noted as a change).
    bool Typed(ui::TextBox& box);
    // The field's typing is taken (stored, refused or found to change nothing).
    void Taken(ui::TextBox& box);
    // Painting of the panels' fields: the text, what it was painted from, and
    // its colour (read, loaded, or edited and not yet written).
    void Put_Field(ui::TextBox& box, const std::string& text, int32_t address, int count, int key);
    uint32_t Mem_Colour(int32_t address, int count) const;
    void Mark_Edited(int32_t address, int count);
    // The open panel, the CAN grid and the input names shown again from the
    // memory image (a file was opened, a Read All ended).
    void Repaint_From_Image(bool names);
    bool Memory_Read_Done() const;
    // Typed panel fields not yet taken with Enter: checked (refusals listed),
    // then taken, so that Write All and a save write what the page shows.
    void Check_Typed_Fields(Write_Refusals& refusals);
    void Take_Typed_Fields();
    // Device name and bit rate for Write All and a save: the bytes painted
    // from when untouched, else the checked edit.
    bool Name_Bytes(Write_Refusals& refusals, std::string& bytes);
    bool Bitrate_Byte(Write_Refusals& refusals, uint8_t& code);

    std::unique_ptr<Form_V12> v12_;
    std::vector<Panel_Field> fields_;
    std::optional<dsx::Drive_Id> driveId_;
    bool driveIdReadPending_ = false;
    uint32_t armedAddress_ = 0xFFFFFFFF;
    bool painting_ = false;
    bool keepTyped_ = false;        // a repaint leaves fields the user is typing in
    std::bitset<dsx::PARAM_AREA_SIZE> loadedParam_;
    std::bitset<dsx::MEM_AREA_SIZE> loadedMem_;
    std::bitset<dsx::MEM_AREA_SIZE> editedMem_;  // setup bytes edited since the last read or file
    uint8_t memState_ = 1;          // where the setup bytes came from: 1 the module, 2 a file
    bool repaintAfterRead_ = false;
    std::set<const ui::Control*> dirty_;  // typed since painted, not yet taken
};

// Registers Form_DSX4810 and Form_DCDC_BL in the shell's page registry.
void Register_Distribution_Pages(Shell& v);

}  // namespace vrx
