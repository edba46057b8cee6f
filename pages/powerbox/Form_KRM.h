#pragma once
// "KRM Dash": the page of the six-output power boxes (kinds 7 "KRM", 9 "KRM HP",
// 15 "KRM Dual", 22 "KRM 3HB") and of the LED driver (kind 8 "LUXdim"): live
// status from the boxes' broadcast frames, the parameter memory read, painted,
// edited and written with the channel editor's areas, and the output-drive
// message with the factory end-of-line output test.
//
//     Register_Power_Box_Page(V);   // once, before V.Start()
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "channels/CANchannels.h"
#include "pages/powerbox/Form_KeyPad.h"
#include "pages/powerbox/KeyPadModel.h"
#include "pages/powerbox/KrmLogic.h"
#include "shell/Pages.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_KRM : public ui::Form, public DevicePage, public PowerBoxPort {
public:
    explicit Form_KRM(Shell& v);
    ~Form_KRM() override { *alive_ = false; }

    // ---- DevicePage
    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t) override { ReadAll_KRM(); }
    void WriteAll(uint8_t, bool& SaveFile) override { WriteAll_KRM(SaveFile); }
    void Refresh_Value(uint8_t, bool& ReadFromFile) override { Refresh_Value_KRM(ReadFromFile); }
    void Refresh_Live(uint8_t) override { Refresh_Valeurs_Frame_KRM(); }
    void Decripte_Protocole(uint8_t) override { Decripte_Protocole_KRM(); }
    void Set_DiviseurCourant(uint8_t& TypeModule) override;
    void Select_Form(uint8_t TypeModule, bool Dual_Left) override;
    void Firmware_Upgrade_Starts(uint8_t TypeModule) override;

    // ---- PowerBoxPort
    ui::TextBox& Vbat() override { return Vbat_; }
    ui::ComboBox& Combo_Mode() override { return Combo_Mode_; }
    ui::Timer& Timer3() override { return Timer3_; }
    ui::CheckBox& Check_SendTrameCAN() override { return Check_SendTrameCAN_; }
    ui::CheckBox& Check_On(int i) override { return Check_On_(i); }
    const TrameCAN& MSG1() const override { return MSG[1]; }
    ui::TextBox& TextKRM_AnalogName(int i) override { return TextKRM_AnalogName_(i); }
    ui::ComboBox& Combo_KeyPadNumMsg() override { return Combo_KeyPadNumMsg_; }
    ui::ComboBox& ComboKRM_Sleep() override { return ComboKRM_Sleep_; }
    // Krc_Target: an old text file's values, shown in the file colour, never sent.
    void Set_Text(Krc_Control c, int i, const std::string& text) override;
    void Set_Value(Krc_Control c, int i, int value) override;
    int List_Count(Krc_Control c, int i) const override;
    void Set_List_Index(Krc_Control c, int i, int item) override;

    // ---- The page's methods
    void Decripte_Protocole_KRM();
    void Refresh_Valeurs_Frame_KRM();
    void ReadAll_KRM();
    void Refresh_Value_KRM(bool& ReadFromFile);
    void WriteAll_KRM(bool& SaveFile);
    void SEND_Msg_Activation_Sorties();
    // The current divisors and bar maxima of a kind (no list rebuilding).
    void Set_DiviseurCourant_Table(uint8_t TypeModule);
    // Offers "CAN drive" in the drive lists exactly when the firmware cell has been
    // received and is above 2.
    void Update_Drive_Lists();
    void StdAlone_Toolbox_Click();
    void Check_SendTrameCAN_Click();
    // The keypad frame: the model and message lists, a left click on the model's
    // picture opens the key setup dialog for the key under it, "Set Brightness" the
    // brightness record.
    void Combo_KeyPad_Click(ui::ComboBox& c, uint32_t address, ui::Origin o);
    void PictureKRM_KeyPad_MouseDown(int index, int button, int shift, double x, double y);
    void CommandKRM_SetBrighKeyPad_Click();
    // The key the dialog edits (0..14, KEYPAD_BRIGHTNESS_INDEX), KEYPAD_NO_KEY after a click on no key.
    uint8_t KeyPadIndex = KEYPAD_NO_KEY;
    // The key setup dialog of the last opening (rebuilt at every opening).
    std::unique_ptr<Form_KeyPad> KeyPad_Dialog;

    // ---- State
    std::array<double, 7> DiviseurCourant{10, 10, 10, 10, 10, 10, 10};
    bool Regulator_Variant = false;
    std::array<TrameCAN, 13> MSG{};  // live slots MSG1..MSG12 (element 0 unused)
    bool Out_Of_Range = false;
    // Whether what the page shows may be written to the selected device at once: an
    // identified power box of the kind shown.
    bool Box_Addressed() const;
    // Whether a control holds a value read, loaded or typed (Write All sends only those).
    bool Holds_Value(const ui::Control& c) const { return held_.count(&c) != 0; }

    // ---- Controls
    ui::ControlArray<ui::Label> LabelRow{*this, "LabelRow"};
    ui::ControlArray<ui::Frame> Fr_Ouput{*this, "Fr_Ouput"};
    ui::ControlArray<ui::TextBox> OutName{*this, "OutName"};
    ui::ControlArray<ui::TextBox> Iout_A{*this, "Iout_A"};
    ui::ControlArray<ui::ProgressBar> ProgressBar_Iout{*this, "ProgressBar_Iout"};
    ui::ControlArray<ui::ProgressBar> ProgressBar_I2T{*this, "ProgressBar_I2T"};
    ui::ControlArray<ui::TextBox> Iovl{*this, "Iovl"}, I2t{*this, "I2t"}, Vmin{*this, "Vmin"}, Vmax{*this, "Vmax"},
        PWM0{*this, "PWM0"}, TextPWB_Inhibition{*this, "TextPWB_Inhibition"};
    ui::ControlArray<ui::CheckBox> VminCheck{*this, "VminCheck"}, VmaxCheck{*this, "VmaxCheck"},
        TOcanCheck{*this, "TOcanCheck"}, AutoRearmCheck{*this, "AutoRearmCheck"},
        PermanentCheck{*this, "PermanentCheck"}, Check_HalfBridge{*this, "Check_HalfBridge"};
    ui::ControlArray<ui::ComboBox> Combo_Drive{*this, "Combo_Drive"};
    ui::ControlArray<ui::ComboBox> Combo_ForceOUT{*this, "Combo_ForceOUT"};
    ui::ControlArray<ui::Label> Label_ForceONOFF{*this, "Label_ForceONOFF"};
    ui::ControlArray<ui::CheckBox> Check_On_{*this, "Check_On"};
    ui::ControlArray<ui::TextBox> PWM_Tst{*this, "PWM_Tst"};
    ui::ControlArray<ui::CommandButton> Reset_I2t{*this, "Reset_I2t"};
    ui::Label Label8{*this, "Label8"};
    ui::Label LabelStrategies{*this, "LabelStrategies"};

    ui::Frame Frame_Box{*this, "Frame_Box"};
    ui::ControlArray<ui::Label> LabelBox{*this, "LabelBox"};
    ui::TextBox Itotal{Frame_Box, "Itotal"}, Vbat_{Frame_Box, "Vbat"}, Tpross{Frame_Box, "Tpross"};
    ui::ControlArray<ui::TextBox> ID{*this, "ID"};
    ui::ControlArray<ui::TextBox> RecurrenceTX{*this, "RecurrenceTX"};
    ui::TextBox Tpwm{Frame_Box, "Tpwm"};
    ui::ComboBox Combo_Mode_{Frame_Box, "Combo_Mode"};
    ui::ComboBox Combo_KRMindex{Frame_Box, "Combo_KRMindex"};
    ui::ComboBox ComboKRM_Sleep_{Frame_Box, "ComboKRM_Sleep"};
    ui::CheckBox Check_SendTrameCAN_{Frame_Box, "Check_SendTrameCAN"};
    ui::CommandButton StdAlone_Toolbox{Frame_Box, "StdAlone_Toolbox"};
    ui::Timer Timer3_{*this, "Timer3"};

    ui::Label LabelKRM_Analog{*this, "LabelKRM_Analog"};
    ui::Frame FrameKRM_Analog{*this, "FrameKRM_Analog"};
    ui::ControlArray<ui::TextBox> TextKRM_AnalogName_{*this, "TextKRM_AnalogName"};
    ui::ControlArray<ui::TextBox> TextKRM_Analog{*this, "TextKRM_Analog"};
    ui::ControlArray<ui::TextBox> TextKRM_analogLin{*this, "TextKRM_analogLin"};

    ui::Frame FrameKRM_Rodive{*this, "FrameKRM_Rodive"};
    ui::ControlArray<ui::Label> LabelRodive{*this, "LabelRodive"};
    ui::TextBox TextKRM_Ibat{FrameKRM_Rodive, "TextKRM_Ibat"}, TextKRM_IbatByte{FrameKRM_Rodive, "TextKRM_IbatByte"},
        TextKRM_Ialternateur{FrameKRM_Rodive, "TextKRM_Ialternateur"},
        TextKRM_DeratingPeriode{FrameKRM_Rodive, "TextKRM_DeratingPeriode"}, TextKRM_Tpcb{FrameKRM_Rodive, "TextKRM_Tpcb"},
        TextKRM_RPM{FrameKRM_Rodive, "TextKRM_RPM"}, TextKRM_TimeSec{FrameKRM_Rodive, "TextKRM_TimeSec"},
        TextKRM_VbatTarget{FrameKRM_Rodive, "TextKRM_VbatTarget"}, TextKRM_IbatTarget{FrameKRM_Rodive, "TextKRM_IbatTarget"};
    ui::OptionButton OptionKRM_CurrentRegul{FrameKRM_Rodive, "OptionKRM_CurrentRegul"},
        OptionKRM_VoltageRegulation{FrameKRM_Rodive, "OptionKRM_VoltageRegulation"};
    ui::CheckBox CheckKRM_VBatProt{FrameKRM_Rodive, "CheckKRM_VBatProt"},
        CheckKRM_DRVstartFlt{FrameKRM_Rodive, "CheckKRM_DRVstartFlt"}, CheckKRM_DRVRegFlt{FrameKRM_Rodive, "CheckKRM_DRVRegFlt"},
        CheckKRM_REGcutoff{FrameKRM_Rodive, "CheckKRM_REGcutoff"}, CheckKRM_DeratTpcb{FrameKRM_Rodive, "CheckKRM_DeratTpcb"};

    ui::Frame Frame_Keypad{*this, "Frame_Keypad"};
    ui::ComboBox Combo_KeyPad{Frame_Keypad, "Combo_KeyPad"};
    ui::ComboBox Combo_KeyPadNumMsg_{Frame_Keypad, "Combo_KeyPadNumMsg"};
    ui::ControlArray<ui::PictureBox> PictureKRM_KeyPad{*this, "PictureKRM_KeyPad"};
    // The keys drawn in the pictures: element 16 x picture + key.
    ui::ControlArray<ui::Shape> ShapeKRM_Key{*this, "ShapeKRM_Key"};
    ui::CommandButton CommandKRM_SetBrighKeyPad{Frame_Keypad, "CommandKRM_SetBrighKeyPad"};

private:
    void Build();
    void Wire_Editors();
    void Form_Load();
    void Form_Unload();
    CANchannels* Editor(bool create = true);
    bool Editor_Visible();
    void Layout_By_Kind();
    void Colour_Only();
    void Paint_Outputs(int i);
    // Paints a field from `count` cells of the image from `cell` and records them
    // as what it stands for (context: what else made the text, e.g. a divisor).
    void Paint_Text(ui::TextBox& box, const std::string& value, int cell, int count, int context = 0);
    void Paint_List(ui::ComboBox& list, int value, int count, int cell, int fallback = 0);
    void Report_Out_Of_Range();
    void Keep(const ui::Control& c) { held_.insert(&c); }
    void Mark(const ui::Control& c, ui::Origin o);
    // Enter or focus loss in a text field: a typing confirmed since painted that
    // left the text as it was is the user's change all the same (coloured as
    // one, so a field written when confirmed is written).
    void Note_Typing(ui::TextBox& box);

    // ---- What a field stands for
    // What a field shows as the shared record compares it (a list by its index:
    // renaming the messages renames the lists' items).
    static std::string Key(const ui::Control& c);
    void Record(const ui::Control& c, int cell, int count, int context = 0);
    // The painted bytes of a field that still shows what it was painted with.
    const std::vector<uint8_t>* Untouched(const ui::Control& c, int context = 0) const;
    // The overload threshold's text depends on its output's divisor.
    int Divisor_Context(int i) const;
    // Repaints the untouched overload thresholds whose divisor changed.
    void Repaint_Thresholds(const std::array<double, 7>& before);
    // The value a text field last settled on (painted, loaded or accepted): a
    // refused entry puts it back.
    struct Settled {
        std::string Text;
        uint32_t Colour = 0;
        bool Held = false;
    };
    void Settle(const ui::TextBox& box);
    void Restore(ui::TextBox& box);
    // Another device: nothing of the previous one stands for a device value.
    void Forget_Device();
    // The option byte of output i from its boxes, keeping the painted byte's
    // bits no box shows.
    uint8_t Options_Byte(int i) const;

    // The edit pattern: bytes into WriteBuffer, written at once when the field shows
    // the edited colour, a device is identified and automatic sending is on.
    // `what` names the field in the refusal of a locked device.
    void Write_Field(const ui::Control& c, uint32_t address, const std::vector<uint8_t>& bytes, bool alwaysReadBack,
                     const std::string& what);
    void Write_Output_Options(int i);
    // A typed number at Enter: nothing when the field still shows its painted value;
    // a refusal says why (title: the field) and puts the previous value back.
    void Validate_Number(ui::TextBox& box, krm::Editor e, uint32_t address, bool alwaysReadBack,
                         const std::string& caption, double divisor = 10, int context = 0);
    void Iovl_Warnings(int i, double v);
    void Test_PWM_Validate(int i);
    void Combo_Mode_Click();
    void Combo_ForceOUT_Click();
    void Help(const std::string& text);
    void Auto_Test_Step(TrameCAN& frame);
    bool Drive_Allowed();
    void Show_KeyPad_Dialog();

    Shell& V;
    Protocol& P;
    std::set<const ui::Control*> held_;
    std::map<const ui::Control*, Settled> settled_;
    // The key records as read (before 0xFF bytes are shown as 0): written back when
    // the key setup left them as painted.
    std::array<std::optional<std::array<uint8_t, 5>>, 15> keypadRead_{};
    bool nameHeld_ = false;
    bool baudHeld_ = false;
    // The output test PWM of each output as last accepted (the drive message sends these).
    std::array<std::string, 6> pwmTest_{"100", "100", "100", "100", "100", "100"};
    // The handlers this page puts on the toolbox's controls outlive it: they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers Form_KRM with the shell's page registry.
void Register_Power_Box_Page(Shell& v);

}  // namespace vrx
