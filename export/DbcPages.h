#pragma once
// Where the DBC export finds its values: the page of the kind being exported.
#include "export/Dbc.h"

namespace vrx {

class Shell;

// Fills `src` (Kind already set) from the page that shows that kind: the power-box
// page, the input modules' grids or the lambda controller's setup. False when the
// kind has no page with a description, or its page does not exist.
bool Dbc_Read_Pages(Shell& V, Dbc_Source& src);

}  // namespace vrx
