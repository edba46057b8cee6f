#pragma once
// The power-box page as the File menu, the factory page and the channel editor
// reach it: a stand-in page that also offers PowerBoxPort, with the controls an
// old text file fills and those the factory page reads. Register it over the
// stand-in of Form_KRM before the page is first used:
//
//     ShellWorld w;
//     auto& krm = Use_Power_Box_Stand_In(w);
#include <set>
#include <string>

#include "ShellWorld.h"

namespace vrx::testing {

class StandInPowerBox : public StandInPage, public PowerBoxPort {
public:
    // Only the indices added here exist: find(i) on any other index gives null, and a write to it
    // is dropped. There are 4 IDs, 3 recurrences, and 6 of each output control.
    StandInPowerBox(Shell& v, CallLog& log) : StandInPage(v, PAGE_KRM, log), V(v) {
        for (int i = 0; i < 4; ++i) ID.add(i);
        for (int i = 0; i < 3; ++i) RecurrenceTX.add(i);
        for (int i = 0; i < 6; ++i) {
            for (auto* a : {&Iovl, &I2t, &Vmin, &Vmax, &PWM0, &OutName}) a->add(i);
            for (auto* a : {&VminCheck, &VmaxCheck, &AutoRearmCheck, &TOcanCheck, &PermanentCheck, &Check_On_}) a->add(i);
            ui::ComboBox& drive = Combo_Drive.add(i);
            for (const char* s : {"Direct", "Strategy"}) drive.AddItem(s);
        }
        for (int i = 0; i < 2; ++i) TextKRM_AnalogName_.add(i);
        for (const char* s : {"Standard", "Dual", "Slave"}) Combo_Mode_.AddItem(s);
        // The mode list starts at its third item, "Slave".
        Combo_Mode_.ListIndex = 2;
        for (const char* s : {"1", "2", "3", "4"}) Combo_KRMindex.AddItem(s);
        for (const char* s : {"None", "PKP2600", "PKP2400"}) Combo_KeyPad.AddItem(s);
        // Fourteen items, "Msg1" to "Msg14".
        for (int m = 1; m <= 14; ++m) Combo_KeyPadNumMsg_.AddItem("Msg" + std::to_string(m));
    }

    ui::ControlArray<ui::TextBox> ID{*this, "ID"}, RecurrenceTX{*this, "RecurrenceTX"}, Iovl{*this, "Iovl"},
        I2t{*this, "I2t"}, Vmin{*this, "Vmin"}, Vmax{*this, "Vmax"}, PWM0{*this, "PWM0"}, OutName{*this, "OutName"},
        TextKRM_AnalogName_{*this, "TextKRM_AnalogName"};
    ui::TextBox Tpwm{*this, "Tpwm"}, Vbat_{*this, "Vbat"};
    ui::ControlArray<ui::CheckBox> VminCheck{*this, "VminCheck"}, VmaxCheck{*this, "VmaxCheck"},
        AutoRearmCheck{*this, "AutoRearmCheck"}, TOcanCheck{*this, "TOcanCheck"},
        PermanentCheck{*this, "PermanentCheck"}, Check_On_{*this, "Check_On"};
    ui::CheckBox Check_SendTrameCAN_{*this, "Check_SendTrameCAN"};
    ui::ComboBox Combo_Mode_{*this, "Combo_Mode"}, Combo_KRMindex{*this, "Combo_KRMindex"},
        Combo_KeyPad{*this, "Combo_KeyPad"}, Combo_KeyPadNumMsg_{*this, "Combo_KeyPadNumMsg"},
        ComboKRM_Sleep_{*this, "ComboKRM_Sleep"};
    ui::ControlArray<ui::ComboBox> Combo_Drive{*this, "Combo_Drive"};
    ui::Timer Timer3_{*this, "Timer3"};
    // A default frame, handed out read-only by MSG1().
    TrameCAN Msg1;
    // AppState at every value an old text file put here.
    std::set<int> appStatesSeen;

    // ---- PowerBoxPort
    ui::TextBox& Vbat() override { return Vbat_; }
    ui::ComboBox& Combo_Mode() override { return Combo_Mode_; }
    ui::Timer& Timer3() override { return Timer3_; }
    ui::CheckBox& Check_SendTrameCAN() override { return Check_SendTrameCAN_; }
    ui::CheckBox& Check_On(int i) override { return Check_On_(i); }
    const TrameCAN& MSG1() const override { return Msg1; }
    ui::TextBox& TextKRM_AnalogName(int i) override { return TextKRM_AnalogName_(i); }
    ui::ComboBox& Combo_KeyPadNumMsg() override { return Combo_KeyPadNumMsg_; }
    ui::ComboBox& ComboKRM_Sleep() override { return ComboKRM_Sleep_; }

    // ---- Krc_Target
    void Set_Text(Krc_Control c, int i, const std::string& text) override {
        // AppState is recorded even when no box matches, so a write with no target still counts.
        appStatesSeen.insert(V.P.AppState);
        if (ui::TextBox* box = Text_Box(c, i)) box->Text = text;
    }
    void Set_Value(Krc_Control c, int i, int value) override {
        appStatesSeen.insert(V.P.AppState);
        if (ui::CheckBox* box = Check_Box(c, i)) box->Value = value;
    }
    // An unknown control gives a count of 0. The const_cast only reuses the non-const lookup and
    // changes nothing.
    int List_Count(Krc_Control c, int i) const override {
        const ui::ComboBox* list = const_cast<StandInPowerBox*>(this)->List(c, i);
        return list ? list->ListCount() : 0;
    }
    // A list with no match is left alone, as are unknown text and check targets.
    void Set_List_Index(Krc_Control c, int i, int item) override {
        appStatesSeen.insert(V.P.AppState);
        if (ui::ComboBox* list = List(c, i)) list->ListIndex = item;
    }

private:
    // Tpwm is a single box and ignores i. Vbat has no case here and is reachable only through
    // Vbat().
    ui::TextBox* Text_Box(Krc_Control c, int i) {
        using C = Krc_Control;
        switch (c) {
        case C::ID: return ID.find(i);
        case C::RecurrenceTX: return RecurrenceTX.find(i);
        case C::Tpwm: return &Tpwm;
        case C::Iovl: return Iovl.find(i);
        case C::I2t: return I2t.find(i);
        case C::Vmin: return Vmin.find(i);
        case C::Vmax: return Vmax.find(i);
        case C::PWM0: return PWM0.find(i);
        case C::OutName: return OutName.find(i);
        default: return nullptr;
        }
    }
    // Check_On has no case here, so Set_Value never reaches it; it is reached only through
    // Check_On(i).
    ui::CheckBox* Check_Box(Krc_Control c, int i) {
        using C = Krc_Control;
        switch (c) {
        case C::VminCheck: return VminCheck.find(i);
        case C::VmaxCheck: return VmaxCheck.find(i);
        case C::AutoRearmCheck: return AutoRearmCheck.find(i);
        case C::TOcanCheck: return TOcanCheck.find(i);
        case C::PermanentCheck: return PermanentCheck.find(i);
        default: return nullptr;
        }
    }
    // Only Combo_Drive uses the index. ComboKRM_Sleep has no case here and is reached only through
    // ComboKRM_Sleep().
    ui::ComboBox* List(Krc_Control c, int i) {
        using C = Krc_Control;
        switch (c) {
        case C::Combo_Mode: return &Combo_Mode_;
        case C::Combo_KRMindex: return &Combo_KRMindex;
        case C::Combo_Drive: return Combo_Drive.find(i);
        case C::Combo_KeyPad: return &Combo_KeyPad;
        case C::Combo_KeyPadNumMsg: return &Combo_KeyPadNumMsg_;
        default: return nullptr;
        }
    }
    // Kept to read Protocol's AppState on every write.
    Shell& V;
};

// Puts the power-box stand-in in place of the plain one and creates it.
inline StandInPowerBox& Use_Power_Box_Stand_In(ShellWorld& w) {
    w.V().Pages.Register(PAGE_KRM, [&w] { return std::make_unique<StandInPowerBox>(w.V(), w.log); });
    // Pages.Get creates the page from the new factory, and the cast gives back the power-box type.
    return *dynamic_cast<StandInPowerBox*>(w.V().Pages.Get(PAGE_KRM));
}

}  // namespace vrx::testing
