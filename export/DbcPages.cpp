/*
 * Copies what the DBC writer needs from the page of the exported kind into Dbc_Source.
 * Dbc_Read_Pages picks one reader per device family. Each reader looks its page up in the shell's
 * pages and returns false, leaving src unfilled, when that page is absent. The texts are copied as
 * shown; Write_DBC judges them later.
 */
#include "export/DbcPages.h"

#include "pages/lambda/Form_LSU49.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/vcu/Form_VCU.h"
#include "shell/Shell.h"

namespace vrx {

namespace {

bool Read_Power_Box(Shell& V, Dbc_Source& src) {
    auto* page = V.Pages.Get_As<Form_KRM>(PAGE_KRM);
    if (!page) return false;
    for (int i = 0; i < 5; ++i) src.Krm.ID[size_t(i)] = page->ID(i).Text;
    for (int i = 0; i < 6; ++i) src.Krm.OutName[size_t(i)] = page->OutName(i).Text;
    for (int j = 0; j < 2; ++j) src.Krm.AnalogName[size_t(j)] = page->TextKRM_AnalogName(j).Text;
    src.Krm.Regulator = page->Regulator_Variant;
    return true;
}

bool Read_Lambda(Shell& V, Dbc_Source& src) {
    auto* page = V.Pages.Get_As<Form_LSU49>(PAGE_LSU49);
    if (!page) return false;
    src.Lsu.Intel = page->Intel();
    for (int k = 0; k < 6; ++k) src.Lsu.ID[size_t(k)] = page->ID_Text(k);
    src.Lsu.CANindex = page->CAN_Index();
    src.Lsu.Word4 = page->Word4_Index();
    src.Lsu.TypeAIN = page->Type_AIN_Index();
    return true;
}

bool Read_Input_Module(Shell& V, Dbc_Source& src) {
    auto* page = V.Pages.Get_As<Form_VCU>(PAGE_VCU);
    if (!page) return false;
    for (int m = 1; m <= 8; ++m) {
        // Grid rows 1..8 go to Rows[0..7]. Columns 1..4 are the identifier, DLC, period and
        // configuration, and columns 5..8 are the four word labels. For example, row 3, column 6
        // becomes Rows[2].Word[1].
        Dbc_QIX_Row& row = src.Qix.Rows[size_t(m - 1)];
        row.ID = page->MSFG_CANQIX.TextMatrix(m, 1);
        row.DLC = page->MSFG_CANQIX.TextMatrix(m, 2);
        row.Period = page->MSFG_CANQIX.TextMatrix(m, 3);
        row.Config = page->MSFG_CANQIX.TextMatrix(m, 4);
        for (int w = 0; w < 4; ++w) row.Word[size_t(w)] = page->MSFG_CANQIX.TextMatrix(m, 5 + w);
    }
    // Unlike Rows, the input arrays are indexed by grid row directly, so index 0 stays empty.
    // Columns 1, 3 and 10 give the name, configuration and decimals.
    for (int i = 1; i <= 8; ++i) {
        src.Qix.InputName[size_t(i)] = page->MSFG_SetupQIX.TextMatrix(i, 1);
        src.Qix.InputConfig[size_t(i)] = page->MSFG_SetupQIX.TextMatrix(i, 3);
        src.Qix.InputDecimals[size_t(i)] = page->MSFG_SetupQIX.TextMatrix(i, 10);
    }
    return true;
}

}  // namespace

bool Dbc_Read_Pages(Shell& V, Dbc_Source& src) {
    switch (src.Kind) {
    // Any kind not listed yields false, which the export reports as a kind without a description.
    case 7: case 9: case 15: case 22: return Read_Power_Box(V, src);
    case 14: return Read_Lambda(V, src);
    case 1: case 2: case 3: case 18: case 19: return Read_Input_Module(V, src);
    default: return false;
    }
}

}  // namespace vrx
