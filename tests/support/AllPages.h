#pragma once
// Every real window of the program in place of the stand-ins, as the program
// registers them: for tests that go from page to page through the toolbox.
//
//     ShellWorldOptions o; o.standIns = false; o.start = false;
//     ShellWorld w(o); Register_All_Pages(w.V()); w.V().Start();
#include "channels/ShellChannelsHost.h"
#include "export/DbcExport.h"
#include "export/DbcPages.h"
#include "pages/battery/Form_BMS.h"
#include "pages/distribution/Form_DSX4810.h"
#include "pages/handlebar/Form_HNDqMOD.h"
#include "pages/lambda/Form_LSU49.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/powerbox/Form_PKP2600.h"
#include "pages/scooter/Form_ZODozav.h"
#include "pages/vcu/Form_VCU.h"
#include "shell/Shell.h"

namespace vrx::testing {

inline void Register_All_Pages(Shell& v) {
    Register_Channel_Editor(v);
    Register_PKP2600_Window(v);
    Register_Battery_Page(v);
    Register_Lambda_Page(v);
    Register_VCU_Page(v);
    Register_Handlebar_Page(v);
    Register_Scooter_Page(v);
    Register_Distribution_Pages(v);
    Register_DBC_Export(v, Dbc_Read_Pages);
    Register_Power_Box_Page(v);
}

}  // namespace vrx::testing
