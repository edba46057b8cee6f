// Inside the test machine: files go to /tmp, and run_vm.sh puts devsim at /vrx/devsim.
#include "tests/support/TestPaths.h"

namespace vrx::test {

const char* Build_Test_Output_Dir() { return "/tmp"; }
const char* Build_Devsim_Path() { return "/vrx/devsim"; }
const char* Dbc_Scripts_Dir() { return "/tmp"; }

}  // namespace vrx::test
