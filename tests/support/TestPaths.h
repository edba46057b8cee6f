#pragma once
// Where the tests find what the build made: the folder screenshots and written files
// go to, and the devsim program. They live in one generated source of the build folder
// (tests/CMakeLists.txt), so that the test sources themselves hold no path of the
// build and compile the same in every checkout.
namespace vrx::test {

const char* Build_Test_Output_Dir();   // <build>/test-output
const char* Build_Devsim_Path();       // <build>/tools/devsim/devsim
const char* Dbc_Scripts_Dir();         // tests/export (the canmatrix scripts)

}  // namespace vrx::test
