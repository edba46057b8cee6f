/*
 * Builds the truth-table dialog in code: a Result heading, eight row labels, three condition
 * headings and eight two-item lists. Form_Load fills the headings and lists from the exchange, and
 * each list's index comes from one bit of TrueTable_Value. Form_Unload packs the lists back into
 * that byte. Any key press unloads the dialog, so the value is written back on that path too.
 */
#include "channels/TrueTable.h"

namespace vrx {

namespace {
// Row i's list sits at ROW_TOP + ROW_PITCH*i and its label 45 lower. For example, row 2's list is
// at 1200 and its label at 1245.
constexpr int ROW_TOP = 480;
constexpr int ROW_PITCH = 360;
}  // namespace

Check_TrueTable_Bit::Check_TrueTable_Bit(ui::FormRegistry& registry, TrueTable_Exchange& exchange)
    : ui::Form(registry, "Check_TrueTable_Bit"), x_(exchange) {
    Caption = "TrueTable";
    MDIChild = false;
    BorderStyle = 3;
    MaxButton = false;
    MinButton = false;
    KeyPreview = true;
    Move(0, 0, 5640, 3960);

    ui::Label& result = Label_TrueTable_1.add(0);
    result.Caption = "Result";
    result.FontBold = true;
    result.Alignment = ui::vbCenter;
    result.Move(3720, 120, 1575, 255);
    for (int i = 0; i < 8; ++i) {
        ui::Label& row = Label_TrueTable_1.add(i + 1);
        row.Caption = Row_Text(i);
        row.Move(240, ROW_TOP + ROW_PITCH * i + 45, 3360, 255);
    }
    const char* headings[] = {"Condition3", "Condition2", "Condition1"};
    for (int h = 0; h < 3; ++h) {
        ui::Label& heading = Label_TrueTable_1.add(9 + h);
        heading.Caption = headings[h];
        heading.FontBold = true;
        // For h = 0 (Condition3) x is 240 + 2400 = 2640; for h = 2 (Condition1) x is 240.
        heading.Move(240 + 1200 * (2 - h), 120, 1140, 255);  // condition 1 on the left
    }
    for (int i = 0; i < 8; ++i) {
        ui::ComboBox& list = Combo_TrueTable.add(i);
        list.Style = 2;
        list.Move(3720, ROW_TOP + ROW_PITCH * i, 1575, 315);
    }

    onLoad([this] { Form_Load(); });
    onUnload([this] { Form_Unload(); });
    onKeyPress([this](int& ascii) {
        // Clearing ascii swallows the key before the form unloads.
        ascii = 0;
        Unload();
    });
}

std::string Check_TrueTable_Bit::Row_Text(int row) {
    // The design texts pad "False" with 12 blanks and "True" with 14.
    std::string text;
    // Row 5 (binary 101) gives "True" plus 14 blanks, "False" plus 12 blanks, then "True".
    for (int bit = 2; bit >= 0; --bit) {
        const bool on = (row >> bit) & 1;
        text += on ? "True" : "False";
        if (bit > 0) text += on ? std::string(14, ' ') : std::string(12, ' ');
    }
    return text;
}

void Check_TrueTable_Bit::Form_Load() {
    // Label 11 heads condition 1, which is the leftmost column.
    Label_TrueTable_1(11).Caption = x_.TrueTable_Ch1Name;
    Label_TrueTable_1(10).Caption = x_.TrueTable_Ch2Name;
    Label_TrueTable_1(9).Caption = x_.TrueTable_Ch3Name;
    for (int i = 0; i < 8; ++i) {
        ui::ComboBox& list = Combo_TrueTable(i);
        list.Clear();
        list.AddItem("Keep State");
        // Item 1 names the set being edited. A clear bit selects item 0, "Keep State"; a set bit
        // selects item 1.
        list.AddItem(x_.TrueTable_IsOff ? "Put OFF" : "Put ON");
        list.ListIndex = (x_.TrueTable_Value >> i) & 1;
    }
}

void Check_TrueTable_Bit::Form_Unload() {
    // The byte is rebuilt from zero: any list not on item 1, including one with no selection,
    // leaves its bit clear.
    unsigned value = 0;
    for (int i = 0; i < 8; ++i)
        if (Combo_TrueTable(i).ListIndex == 1) value |= 1u << i;
    x_.TrueTable_Value = static_cast<uint8_t>(value);
}

}  // namespace vrx
