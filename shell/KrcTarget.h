#pragma once
// Where the values of an old power-box text file go: the toolbox's device bit
// rate and name are filled here, the power-box page's controls through its
// port, the channel editor's through the target its layer registered
// (Shell::Channel_Editor). Texts are turned from the file's Windows-1252 into
// the windows' UTF-8 on the way. A window that does not exist takes nothing.
#include <string>

#include "files/KrcFile.h"

namespace vrx {

class Shell;
class PowerBoxPort;

class Shell_Krc_Target : public Krc_Target {
public:
    // Creates the power-box page and the channel editor when they do not exist yet.
    explicit Shell_Krc_Target(Shell& v);

    void Set_Text(Krc_Control c, int index, const std::string& text) override;
    void Set_Value(Krc_Control c, int index, int value) override;
    int List_Count(Krc_Control c, int index) const override;
    void Set_List_Index(Krc_Control c, int index, int item) override;

private:
    // The page or editor target of a control; nullptr for the toolbox's controls
    // and for a window that is missing.
    Krc_Target* Window_Target(Krc_Control c) const;

    Shell& V;
    PowerBoxPort* powerBox_;
    Krc_Target* editor_;
};

}  // namespace vrx
