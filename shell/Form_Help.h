#pragma once
// The help window: one help text at a time, written by the fields' GotFocus,
// MouseMove and Click handlers. Writing a text creates the window (beside the
// toolbox, in front of the other child windows) when it is not loaded.
#include <string>

#include "ui/Ui.h"

namespace vrx {

class Shell;

class Form_Help : public ui::Form {
public:
    explicit Form_Help(Shell& v);

    ui::Frame Frame_HelpCANsetup{*this, "Frame_HelpCANsetup"};
    ui::TextBox Text_HelpCANsetup{Frame_HelpCANsetup, "Text_HelpCANsetup"};

    // Brings the window to the front, loading it first when needed (the "&?" menu).
    void Bring_To_Front();

private:
    Shell& V;
};

}  // namespace vrx
