#pragma once
// The program's start: the Qt application, the Qt host, the shell over the
// host's adapters, the event loop.
#include <filesystem>
#include <functional>
#include <string>

namespace vrx {
class Shell;
}

namespace vrx::app {

// The arguments after the program's own name, joined by blanks (the mode
// switches are searched in this line).
std::string Command_Line(int argc, char** argv);

// The folder of the running executable (the settings file lives there).
std::filesystem::path Program_Folder();

// Runs the program; returns the exit code. `started` (benchmarks) runs once the
// program has started, before the event loop.
int Run(int argc, char** argv, const std::function<void(Shell&)>& started = {});

}  // namespace vrx::app
