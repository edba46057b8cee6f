/*
 * Routes values read from a power-box text file to the windows that show them. Each text is first
 * converted with Device_To_Text. The toolbox's bit rate and device name are set directly, and
 * every other control goes, by Krc_Window_Of, to the power-box port or to the channel editor's
 * registered target. Both targets are looked up once in the constructor.
 */
#include "shell/KrcTarget.h"

#include "protocol/Text.h"
#include "shell/Shell.h"

namespace vrx {

Shell_Krc_Target::Shell_Krc_Target(Shell& v)
    : V(v),
      powerBox_(v.Power_Box()),
      editor_(v.Channel_Editor.KRC_Target ? v.Channel_Editor.KRC_Target() : nullptr) {}

Krc_Target* Shell_Krc_Target::Window_Target(Krc_Control c) const {
    switch (Krc_Window_Of(c)) {
    case Krc_Window::PowerBox: return powerBox_;
    case Krc_Window::Channels: return editor_;
    case Krc_Window::Toolbox: return nullptr;
    }
    // Reached only for a value outside the enum's named cases.
    return nullptr;
}

void Shell_Krc_Target::Set_Text(Krc_Control c, int index, const std::string& text) {
    const std::string utf8 = Device_To_Text(text);
    Form_MainToolBox& tb = V.Form_MainToolBox;
    if (c == Krc_Control::Baudrate) {
        // Only one of the list's own rates: any other text would stand for no rate at all.
        ui::ComboBox& list = tb.Baudrate(1);
        // findExact gives a negative index for text that is not one of the list's items. In that
        // case the current rate stays.
        if (list.findExact(utf8) >= 0) list.Text = utf8;
        return;
    }
    if (c == Krc_Control::DeviceName) {
        tb.DeviceName.Text = utf8;
        return;
    }
    if (Krc_Target* t = Window_Target(c)) t->Set_Text(c, index, utf8);
}

void Shell_Krc_Target::Set_Value(Krc_Control c, int index, int value) {
    if (Krc_Target* t = Window_Target(c)) t->Set_Value(c, index, value);
}

int Shell_Krc_Target::List_Count(Krc_Control c, int index) const {
    const Krc_Target* t = Window_Target(c);
    // A missing window reports an empty list.
    return t ? t->List_Count(c, index) : 0;
}

void Shell_Krc_Target::Set_List_Index(Krc_Control c, int index, int item) {
    if (Krc_Target* t = Window_Target(c)) t->Set_List_Index(c, index, item);
}

}  // namespace vrx
