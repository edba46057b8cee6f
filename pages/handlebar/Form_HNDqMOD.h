#pragma once
// "HND qMOD": the page of the handlebar unit (kind 240). It edits the four
// timings of the unit's status light and P2P flag; the unit sends no live
// frames. The unit's name, bit rate and write lock are shown by the toolbox.
//
// A field holds a value once it was read from the unit, loaded from a file or
// typed; Write All sends nothing while a field holds none. A field that still
// shows what was read or loaded writes back exactly that byte.
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "pages/handlebar/HandlebarMap.h"
#include "shell/Shell.h"
#include "ui/Ui.h"

namespace vrx {

class Form_HNDqMOD : public ui::Form, public DevicePage {
public:
    explicit Form_HNDqMOD(Shell& v);

    // ---- DevicePage
    ui::Form& form() override { return *this; }
    void ReadAll(uint8_t) override { ReadAll_HNDqMOD(); }
    void WriteAll(uint8_t, bool& SaveFile) override { WriteAll_HNDqMOD(SaveFile); }
    void Refresh_Value(uint8_t, bool& ReadFromFile) override { Refresh_Value_HNDqMOD(ReadFromFile); }
    // A device is selected: what the fields and the toolbox's bit-rate list
    // show came from another one (or from nothing) until its own values are read.
    void Select_Form(uint8_t, bool) override;

    void ReadAll_HNDqMOD();
    void Refresh_Value_HNDqMOD(bool& ReadFromFile);
    void WriteAll_HNDqMOD(bool& SaveFile);

    // ---- Controls
    ui::Label Label_STLdelay{*this, "Label_STLdelay"};
    ui::TextBox STLdelay{*this, "STLdelay"};
    ui::Label Label_P2Prampe{*this, "Label_P2Prampe"};
    ui::TextBox P2Prampe{*this, "P2Prampe"};
    ui::Label Label_P2Pperiode{*this, "Label_P2Pperiode"};
    ui::TextBox P2Pperiode{*this, "P2Pperiode"};
    ui::Label Label_P2Ppwm{*this, "Label_P2Ppwm"};
    ui::TextBox P2Ppwm{*this, "P2Ppwm"};

    // Field i (0..3, address order) and its caption.
    ui::TextBox& Field(int i) { return *fields_.at(static_cast<size_t>(i)); }
    bool Holds_Value(int i) const { return held_.count(i) != 0; }

private:
    void Form_Load();
    void Field_Change(int i, ui::Origin origin);
    void Field_Validate(int i);
    // Shows the bit rate of the CAN settings byte in the toolbox's device list
    // (none for an erased cell), without the list's own handler writing it.
    void Show_Bit_Rate(uint8_t canSettings);
    // What a field showed before the user typed into it: a refused entry puts
    // it back.
    struct Kept {
        std::string text;
        uint32_t color = 0;
        bool held = false;
    };
    void Keep(int i);
    void Restore(int i);

    Shell& V;
    std::array<ui::TextBox*, handlebar::TIMING_COUNT> fields_{};
    std::array<Kept, handlebar::TIMING_COUNT> kept_{};
    std::set<int> held_;
    int quiet_ = 0;  // > 0: the page rewrites a field's text itself
};

// Registers the page for kind 240 (before the shell starts).
void Register_Handlebar_Page(Shell& v);

}  // namespace vrx
