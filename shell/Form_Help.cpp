#include "shell/Form_Help.h"

#include "shell/Shell.h"

namespace vrx {

Form_Help::Form_Help(Shell& v) : ui::Form(v.Forms, "Form_Help"), V(v) {
    Caption = "Help";
    BorderStyle = 1;
    MaxButton = false;
    MinButton = false;
    Width = 9585;
    Height = 2025;
    Frame_HelpCANsetup.Caption = "Help";
    Frame_HelpCANsetup.Move(0, 0, 9495, 1935);
    Text_HelpCANsetup.Move(120, 240, 9255, 1575);
    Text_HelpCANsetup.MultiLine = true;
    Text_HelpCANsetup.ScrollBars = ui::vbVertical;
    Text_HelpCANsetup.Text = "Empty";

    onLoad([this] {
        const ui::Form& toolbox = V.Form_MainToolBox;
        Top = toolbox.Height - Height;
        Left = toolbox.Width;
        Visible = true;
        ZOrder(0);
    });
    onActivate([this] { ZOrder(0); });
    // The first help text written creates the window.
    Text_HelpCANsetup.onChange([this] {
        if (!Loaded()) Load();
    });
    // Loaded again later, the window starts from its design text (still loaded
    // while its unload runs, so this write does not load it again).
    onUnload([this] { Text_HelpCANsetup.Text = "Empty"; });
}

void Form_Help::Bring_To_Front() {
    if (!Loaded()) Load();
    Visible = true;
    ZOrder(0);
}

}  // namespace vrx
