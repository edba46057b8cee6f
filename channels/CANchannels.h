#pragma once
// "CAN messages setup": the editor of a power box's CAN-input configuration (and,
// reduced to messages and channels, of the vehicle control unit's): 14 received
// messages, 16 channels, 3 special channels and 6 logic strategies. Its controls
// are the only store of these values; the device pages paint them from the
// parameter image and read them for Write All (see ChannelsTransfer.h).
//
// Every field writes itself to the device when the user edits it (then reads the
// bytes back), provided a device of an editor kind is identified and "Write If
// Changed" is on. What the program puts into the controls (refresh, file readers,
// the window's own set-up) is shown in the colour of AppState and never sent.
//
// One instance lives for the whole run: everything is built by the constructor,
// so the pages may fill the controls before the window was ever shown; closing
// it only hides it until the program ends.
#include <cstdint>
#include <set>
#include <string>

#include "channels/ChannelMap.h"
#include "channels/ChannelsHost.h"
#include "ui/Ui.h"

namespace vrx {

class CANchannels : public ui::Form {
public:
    CANchannels(ui::FormRegistry& registry, ChannelsHost& host);

    // ---- Lists ----

    // First: builds the channels' message lists ("Msg1".."Msg14", and "DirectDRV"
    // for firmware above 3.05) and the power-box page's keypad-message and sleep
    // lists; otherwise renames their items after the message names and keeps
    // "DirectDRV" in step with the firmware in the image. Selections are kept.
    void Actualise_Liste_des_Msg_CAN(bool First);
    // First: builds the special-channel lists and the 48-item condition-channel
    // lists; otherwise renames them after the channel names and sets codes 31..34
    // for the current kind (analog inputs of kind 15, "Not available" but for kind 8).
    // Selections are kept.
    void Actualise_Liste_Canaux_CAN(bool First);
    // Offers "DirectDRV" in the channels' message lists exactly when the firmware in
    // the parameter image is above 3.05 (a channel on it loses its selection when
    // it goes).
    void Follow_Firmware();

    // ---- Layout and device kind ----

    // The selected device or the file shown is a power box (7, 9, 15, 22): tabs,
    // special channels and strategies are shown.
    bool Full_Setup() const;
    // The kinds whose pages open the editor (power boxes and the vehicle control unit):
    // the only kinds it writes to.
    static bool Editor_Kind(uint8_t kind);
    // Shows the frames the current kind and the selected tab call for.
    void Apply_Layout();
    // A device was selected: no field holds a value of it yet; the editor hides
    // unless its kind is an editor kind.
    void Device_Selected();
    // The pages' buttons: show the window and bring it to the front.
    void Show_Editor();

    // ---- What the program shows (refresh, file readers) ----
    // The value is shown in the colour of AppState, counts as held (Write All may
    // send it) and not as a user's edit.
    void Show_Text(ui::TextBox& box, const std::string& text);
    void Show_Index(ui::ComboBox& list, int index);
    void Show_Check(ui::CheckBox& box, bool checked);
    // A stored value no control can show: the fallback just shown is coloured as
    // edited (Etat_Color(0)).
    void Show_Out_Of_Range(ui::Control& c);

    // Whether a control holds a value that was read, loaded or typed (not only the
    // window's initial one), and whether the user edited it since the program last
    // set it.
    bool Holds_Value(const ui::Control& c) const { return held_.count(&c) != 0; }
    bool Edited(const ui::Control& c) const { return edited_.count(&c) != 0; }

    // Number of items of the channels' message lists (14, or 15 with "DirectDRV").
    int Message_List_Count() { return Ch_NumMsg(0).ListCount(); }

    ChannelsHost& Host() { return host_; }

    // ---- Controls ----

    ui::TabStrip TabStrip_SETUP{*this, "TabStrip_SETUP"};

    ui::Frame Frame_MSG{*this, "Frame_MSG"};
    ui::Label Label_MsgID{Frame_MSG, "Label_MsgID"};
    ui::Label Label_MsgName{Frame_MSG, "Label_MsgName"};
    ui::ControlArray<ui::Label> Label_NumMsg{*this, "Label_NumMsg"};
    ui::ControlArray<ui::TextBox> ID_CANmsg{*this, "ID_CANmsg"};
    ui::ControlArray<ui::TextBox> Name_CANmsg{*this, "Name_CANmsg"};

    ui::Frame Frame_Channels{*this, "Frame_Channels"};
    ui::ControlArray<ui::Label> Label_ChHead{*this, "Label_ChHead"};
    ui::ControlArray<ui::TextBox> Ch_Name{*this, "Ch_Name"};
    ui::ControlArray<ui::ComboBox> Ch_NumMsg{*this, "Ch_NumMsg"};
    ui::ControlArray<ui::CheckBox> Check_Intel{*this, "Check_Intel"};
    ui::ControlArray<ui::CheckBox> Check_Signed{*this, "Check_Signed"};
    ui::ControlArray<ui::CheckBox> Check_Toggle{*this, "Check_Toggle"};
    ui::ControlArray<ui::TextBox> Ch_BStart{*this, "Ch_BStart"};
    ui::ControlArray<ui::TextBox> Ch_BLength{*this, "Ch_BLength"};
    ui::ControlArray<ui::TextBox> Ch_CoefA{*this, "Ch_CoefA"};
    ui::ControlArray<ui::TextBox> Ch_CoefB{*this, "Ch_CoefB"};
    ui::ControlArray<ui::TextBox> Ch_CoefC{*this, "Ch_CoefC"};
    ui::ControlArray<ui::TextBox> Ch_DefVal{*this, "Ch_DefVal"};
    ui::ControlArray<ui::TextBox> Ch_Value{*this, "Ch_Value"};
    // "Force Rearm output channel", "Ignition channel (IGN)", "Kill channel (KILL)"
    ui::ControlArray<ui::Label> Label_Special{*this, "Label_Special"};
    ui::Frame Frame_SpecialChannels{Frame_Channels, "Frame_SpecialChannels"};
    ui::Label Label_SpecialCH{Frame_SpecialChannels, "Label_SpecialCH"};
    ui::Label Label_BitNb{Frame_SpecialChannels, "Label_BitNb"};
    ui::ControlArray<ui::ComboBox> ComboKRM_SpecialCH{*this, "ComboKRM_SpecialCH"};
    ui::ControlArray<ui::ComboBox> ComboKRM_BitNb{*this, "ComboKRM_BitNb"};

    // Strategy s: Frame_Strategies(s), Combo_StratType(s), Check_IGN(s), Check_KILL(s),
    // the ON and OFF headings Label13(s), Label14(s).
    ui::ControlArray<ui::Frame> Frame_Strategies{*this, "Frame_Strategies"};
    ui::ControlArray<ui::ComboBox> Combo_StratType{*this, "Combo_StratType"};
    ui::ControlArray<ui::CheckBox> Check_IGN{*this, "Check_IGN"};
    ui::ControlArray<ui::CheckBox> Check_KILL{*this, "Check_KILL"};
    ui::ControlArray<ui::Label> Label13{*this, "Label13"};
    ui::ControlArray<ui::Label> Label14{*this, "Label14"};
    // Condition set k (2s ON, 2s + 1 OFF).
    ui::ControlArray<ui::ComboBox> Combo_Ch1{*this, "Combo_Ch1"};
    ui::ControlArray<ui::ComboBox> Combo_Cond1{*this, "Combo_Cond1"};
    ui::ControlArray<ui::TextBox> Seuil1{*this, "Seuil1"};
    ui::ControlArray<ui::ComboBox> Combo_OpLogique{*this, "Combo_OpLogique"};
    ui::ControlArray<ui::ComboBox> Combo_Ch2{*this, "Combo_Ch2"};
    ui::ControlArray<ui::ComboBox> Combo_Cond2{*this, "Combo_Cond2"};
    ui::ControlArray<ui::TextBox> Seuil2{*this, "Seuil2"};
    ui::ControlArray<ui::ComboBox> Combo_OpLogique2{*this, "Combo_OpLogique2"};
    ui::ControlArray<ui::ComboBox> Combo_Ch3{*this, "Combo_Ch3"};
    ui::ControlArray<ui::ComboBox> Combo_Cond3{*this, "Combo_Cond3"};
    ui::ControlArray<ui::TextBox> Seuil3{*this, "Seuil3"};
    ui::ControlArray<ui::TextBox> TrueTable{*this, "TrueTable"};
    ui::ControlArray<ui::TextBox> Delai{*this, "Delai"};
    ui::ControlArray<ui::Label> Label17{*this, "Label17"};

protected:
    void onPropertySet(ui::PropId id, ui::Origin origin, bool changed) override;

private:
    void Build_Messages();
    void Build_Channels();
    void Build_Strategies();
    void Build_Strategy(int s);
    void Wire_Events();
    void Form_Load();
    void Form_Unload(bool& cancel);

    // The state colour rule of every field: a user's change is an edit, a program's
    // change shows AppState's colour. Runs on Change (text boxes) or Click (lists, boxes).
    void Paint(ui::Control& c, ui::Origin origin);
    // Rewrites a box's text as the rule normalised it, keeping its colour and state.
    void Normalise(ui::TextBox& box, const std::string& text);
    // Whether a user's edit may go to the device now.
    bool Can_Send();
    // Sends bytes 1..count of the write buffer when the control holds a user's edit,
    // then reads them back.
    void Write_At_Once(const ui::Control& c, uint32_t address, int count);
    void Help(const std::string& text);

    // Field rules.
    void Byte0_Rule(int c, const ui::Control& clicked);
    void Bit_Position_Rule(int c, bool lengthClicked);
    void Coef_Rule(ui::TextBox& box, uint32_t address);
    void Default_Rule(int c);
    void Ch_Name_Rule(int c);
    void ID_Rule(int m);
    void Msg_Name_Rule(int m);
    void List_Rule(ui::ComboBox& list, uint32_t address);
    void Special_Rule(int j, bool bit);
    void Flags_Rule(int s, const ui::Control& clicked);
    void Threshold_Rule(ui::TextBox& box, uint32_t address, bool oneByte);
    void Delay_Rule(int k);
    void Type_Click(int s, ui::Origin origin);
    void Layout_Strategy(int s);
    void TrueTable_Click(int k);
    void TrueTable_Validate(int k);
    // Keeps the Kill special channel's lists and the defaults of channels 14 and 15,
    // which are the same two bytes, showing the same values.
    void Kill_From_Default(int c);
    void Default_From_Kill(int c);

    ChannelsHost& host_;
    std::set<const ui::Control*> held_;
    std::set<const ui::Control*> edited_;
    int quiet_ = 0;     // > 0: changes made by the window itself to keep things in step
    bool setup_ = true; // the constructor's initial values are not held values
};

}  // namespace vrx
