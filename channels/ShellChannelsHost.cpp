/*
 * Connects the channel editor to the shell. ShellChannelsHost answers the editor's questions from
 * the shell, and from the power-box page only when that page already exists. Channels_Krc_Target
 * routes an old text file's control identifiers to the editor's control arrays and shows each
 * value through the editor's Show_ methods. Register_Channel_Editor installs the window factory
 * and the shell's links, which reach the editor through the page registry.
 */
#include "channels/ShellChannelsHost.h"

#include <memory>

namespace vrx {

// Declaration order constructs bits_ and table_ before the dialogs that are given references to
// them.
ShellChannelsHost::ShellChannelsHost(Shell& v)
    : V(v), bitsDialog_(v.Forms, *v.Svc.msg, bits_), tableDialog_(v.Forms, table_) {}

std::string ShellChannelsHost::AnalogName(int i) {
    // When Power_Box(false) gives no page, the analog name is an empty string.
    PowerBoxPort* krm = V.Power_Box(false);
    return krm ? std::string(krm->TextKRM_AnalogName(i).Text) : std::string();
}

ui::ComboBox* ShellChannelsHost::KeyPadNumMsg() {
    // Gives nullptr while the power-box page doesn't exist, so callers must check before using the
    // list.
    PowerBoxPort* krm = V.Power_Box(false);
    return krm ? &krm->Combo_KeyPadNumMsg() : nullptr;
}

ui::ComboBox* ShellChannelsHost::SleepMsg() {
    PowerBoxPort* krm = V.Power_Box(false);
    return krm ? &krm->ComboKRM_Sleep() : nullptr;
}

// ---- Old text files ----

ui::TextBox* Channels_Krc_Target::Text_Box(Krc_Control c, int i) const {
    using C = Krc_Control;
    // Only text-box controls are mapped; any other kind gives nullptr, so Set_Text ignores it.
    switch (c) {
    case C::Name_CANmsg: return w_.Name_CANmsg.find(i);
    case C::ID_CANmsg: return w_.ID_CANmsg.find(i);
    case C::Ch_Name: return w_.Ch_Name.find(i);
    case C::Ch_BStart: return w_.Ch_BStart.find(i);
    case C::Ch_BLength: return w_.Ch_BLength.find(i);
    case C::Ch_CoefA: return w_.Ch_CoefA.find(i);
    case C::Ch_CoefB: return w_.Ch_CoefB.find(i);
    case C::Ch_CoefC: return w_.Ch_CoefC.find(i);
    case C::Seuil1: return w_.Seuil1.find(i);
    case C::Seuil2: return w_.Seuil2.find(i);
    case C::Seuil3: return w_.Seuil3.find(i);
    case C::Delai: return w_.Delai.find(i);
    default: return nullptr;
    }
}

ui::CheckBox* Channels_Krc_Target::Check_Box(Krc_Control c, int i) const {
    using C = Krc_Control;
    switch (c) {
    case C::Check_Intel: return w_.Check_Intel.find(i);
    case C::Check_Signed: return w_.Check_Signed.find(i);
    case C::Check_Toggle: return w_.Check_Toggle.find(i);
    case C::Check_IGN: return w_.Check_IGN.find(i);
    case C::Check_KILL: return w_.Check_KILL.find(i);
    default: return nullptr;
    }
}

ui::ComboBox* Channels_Krc_Target::List(Krc_Control c, int i) const {
    using C = Krc_Control;
    switch (c) {
    case C::Ch_NumMsg: return w_.Ch_NumMsg.find(i);
    case C::Combo_StratType: return w_.Combo_StratType.find(i);
    case C::Combo_Ch1: return w_.Combo_Ch1.find(i);
    case C::Combo_Cond1: return w_.Combo_Cond1.find(i);
    case C::Combo_OpLogique: return w_.Combo_OpLogique.find(i);
    case C::Combo_Ch2: return w_.Combo_Ch2.find(i);
    case C::Combo_Cond2: return w_.Combo_Cond2.find(i);
    case C::Combo_OpLogique2: return w_.Combo_OpLogique2.find(i);
    case C::Combo_Ch3: return w_.Combo_Ch3.find(i);
    case C::Combo_Cond3: return w_.Combo_Cond3.find(i);
    default: return nullptr;
    }
}

void Channels_Krc_Target::Set_Text(Krc_Control c, int index, const std::string& text) {
    if (ui::TextBox* box = Text_Box(c, index)) w_.Show_Text(*box, text);
}

// Any non-zero value ticks the box; a control that is not a check box is ignored.
void Channels_Krc_Target::Set_Value(Krc_Control c, int index, int value) {
    if (ui::CheckBox* box = Check_Box(c, index)) w_.Show_Check(*box, value != 0);
}

// Gives 0 items for a control that has no list here.
int Channels_Krc_Target::List_Count(Krc_Control c, int index) const {
    const ui::ComboBox* list = List(c, index);
    return list ? list->ListCount() : 0;
}

void Channels_Krc_Target::Set_List_Index(Krc_Control c, int index, int item) {
    if (ui::ComboBox* list = List(c, index)) w_.Show_Index(*list, item);
}

// ---- Registration ----

void Register_Channel_Editor(Shell& v) {
    // The lambdas keep a reference to v, so the shell must outlive its registry and these links.
    v.Pages.Register(WINDOW_CANCHANNELS, [&v] { return std::make_unique<Channels_Window>(v); });
    // Get_As gives the window and, as Channel_Editor relies on, creates it on first use; the file
    // target is the window's Krc member.
    v.Channel_Editor.KRC_Target = [&v]() -> Krc_Target* {
        auto* w = v.Pages.Get_As<Channels_Window>(WINDOW_CANCHANNELS);
        return w ? &w->Krc : nullptr;
    };
    // This goes through Channel_Editor, so renaming the message lists can create the editor.
    v.Channel_Editor.Actualise_Liste_des_Msg_CAN = [&v](bool First) {
        if (CANchannels* w = Channel_Editor(v)) w->Actualise_Liste_des_Msg_CAN(First);
    };
    v.Channel_Editor.Device_Selected = [&v] {
        // Only an editor that exists follows the selection; none is created for it.
        if (auto* w = dynamic_cast<Channels_Window*>(v.Pages.Find(WINDOW_CANCHANNELS))) w->Editor.Device_Selected();
    };
}

// Gives the editor embedded in the registered window; nullptr only when Get_As gives no window.
CANchannels* Channel_Editor(Shell& v) {
    auto* w = v.Pages.Get_As<Channels_Window>(WINDOW_CANCHANNELS);
    return w ? &w->Editor : nullptr;
}

}  // namespace vrx
