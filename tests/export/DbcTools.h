#pragma once
// What the DBC tests share: the folder for the files they write, and the two
// canmatrix scripts that read a file back (read_dbc.py) and decode frames with it
// (decode_dbc.py), run as another tool would run them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestPaths.h"

namespace vrx::test {

inline std::filesystem::path Dbc_Output_Dir() {
    const char* env = std::getenv("VRX_TEST_OUTPUT");
    std::filesystem::path p = env && *env ? env : Build_Test_Output_Dir();
    std::filesystem::create_directories(p);
    return p;
}

// Runs a script of this folder with its arguments; returns what it printed (stdout and stderr).
inline std::string Run_Dbc_Script(const std::string& script, const std::string& arguments) {
    const std::string cmd = "/usr/bin/python3 " + std::string(Dbc_Scripts_Dir()) + "/" + script + " " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace vrx::test
