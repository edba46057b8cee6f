#pragma once
// The memory area of an Intel-HEX text, read here apart from the program's own
// reader: what a device must hold once the file is loaded into it.
#include <array>
#include <cstdint>
#include <sstream>
#include <string>

namespace vrx::testing {

// Memory bytes 0x0000..0xFFFF the file's data records set (0xFF elsewhere);
// records in the parameter or header areas are left out.
inline std::array<uint8_t, 0x10000> Hex_Memory(const std::string& hex) {
    std::array<uint8_t, 0x10000> mem;
    mem.fill(0xFF);
    std::istringstream in(hex);
    std::string line;
    unsigned area = 0;
    while (std::getline(in, line)) {
        if (line.size() < 11 || line[0] != ':') continue;
        auto byte = [&](size_t at) { return unsigned(std::stoul(line.substr(at, 2), nullptr, 16)); };
        const unsigned n = byte(1), address = byte(3) << 8 | byte(5), type = byte(7);
        if (type == 4) area = byte(11);
        if (type == 0 && area == 0)
            for (unsigned i = 0; i < n; ++i) mem[(address + i) & 0xFFFF] = uint8_t(byte(9 + 2 * i));
    }
    return mem;
}

}  // namespace vrx::testing
