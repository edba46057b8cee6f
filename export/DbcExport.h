#pragma once
// "&Export to DBC": asks where to write the selected device's CAN database and
// writes it from what the device's page shows.
#include <functional>
#include <optional>

#include "export/Dbc.h"

namespace vrx {

class Shell;

// The page values of the kind to export (Kind and DeviceName already set by the
// caller); nothing when the page that holds them does not exist.
using Dbc_Page_Reader = std::function<bool(Shell& V, Dbc_Source& src)>;

// Runs the export: kind (selected device, else the configuration shown), the save
// dialog, the file. A kind without a description, a cancelled dialog, identifiers
// left out and a failed write are all told to the user.
void Export_DBC_File(Shell& V, const Dbc_Page_Reader& read);

// Makes "&Export to DBC" run Export_DBC_File with this page reader.
void Register_DBC_Export(Shell& V, Dbc_Page_Reader read);

}  // namespace vrx
