#pragma once
// Reading the firmware window's log, which grows at the top.
#include <string>
#include <vector>

namespace vrx::testing {

// The `n` newest lines of the log, blank lines left out, newest first.
inline std::vector<std::string> Newest_Lines(const std::string& log, size_t n) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < n && at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        at = end + 1;
    }
    return out;
}

// The newest line of the log: its first one that is not blank.
inline std::string Newest_Line(const std::string& log) {
    const std::vector<std::string> lines = Newest_Lines(log, 1);
    return lines.empty() ? std::string() : lines.front();
}

}  // namespace vrx::testing
