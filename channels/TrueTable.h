#pragma once
// "TrueTable": the modal dialog that fills the 8-row truth table of a True Table
// strategy. Row i is the combination whose condition 1 is bit 2 of i, condition
// 2 bit 1 and condition 3 bit 0; bit i of the table set means the set switches
// the output for that combination, clear that it keeps its state. The caller
// fills the exchange, shows the dialog modally (Show(true)) and reads
// TrueTable_Value back; however the dialog closes, the value is the table shown.
#include <cstdint>
#include <string>

#include "ui/Ui.h"

namespace vrx {

struct TrueTable_Exchange {
    uint8_t TrueTable_Value = 0;
    std::string TrueTable_Ch1Name;  // column headings: the channels of conditions 1..3
    std::string TrueTable_Ch2Name;
    std::string TrueTable_Ch3Name;
    bool TrueTable_IsOff = false;   // the OFF set is edited
};

class Check_TrueTable_Bit : public ui::Form {
public:
    Check_TrueTable_Bit(ui::FormRegistry& registry, TrueTable_Exchange& exchange);

    // The design text of row i (0..7): its three conditions, condition 1 first.
    static std::string Row_Text(int row);

    // 0 "Result", 1..8 the rows 0..7, 9..11 the headings of conditions 3, 2, 1.
    ui::ControlArray<ui::Label> Label_TrueTable_1{*this, "Label_TrueTable_1"};
    ui::ControlArray<ui::ComboBox> Combo_TrueTable{*this, "Combo_TrueTable"};

private:
    void Form_Load();
    void Form_Unload();

    TrueTable_Exchange& x_;
};

}  // namespace vrx
