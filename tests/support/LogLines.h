#pragma once
// Reading the firmware window's log, which grows at the top.
#include <string>

namespace vrx::testing {

// The newest line of the log: its first one that is not blank.
inline std::string Newest_Line(const std::string& log) {
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) return line;
        at = end + 1;
    }
    return {};
}

}  // namespace vrx::testing
