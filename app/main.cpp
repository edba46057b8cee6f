// VRX_Monitor: a CAN-bus service tool for the maker's devices.
#include "app/Program.h"

int main(int argc, char** argv) { return vrx::app::Run(argc, argv); }
