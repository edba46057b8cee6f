#pragma once
// Intel-HEX text for tests: records with their checksums, and a small builder
// that writes a firmware file area by area and remembers what it holds.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/Images.h"

namespace vrx::testing {

using Bytes = std::vector<uint8_t>;

inline std::string Hex2(unsigned v) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

// A record with its checksum; `count` overrides the byte count field.
inline std::string Record(uint8_t type, uint16_t address, const Bytes& data, int count = -1) {
    const unsigned n = count < 0 ? static_cast<unsigned>(data.size()) : static_cast<unsigned>(count);
    unsigned sum = n + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + Hex2(n) + Hex2(address >> 8) + Hex2(address & 0xFF) + Hex2(type);
    for (uint8_t b : data) {
        line += Hex2(b);
        sum += b;
    }
    return line + Hex2((0x100 - (sum & 0xFF)) & 0xFF);
}
inline std::string Area(uint16_t upper) { return Record(4, 0, {uint8_t(upper >> 8), uint8_t(upper & 0xFF)}); }
inline const std::string HEX_END = ":00000001FF";

// Builds a firmware file and keeps what its edit copies must hold.
struct HexImage {
    std::vector<std::string> lines;

    // Data records of up to 16 bytes into one area (0x0000 memory, 0x00F0 parameters, 0x0030 header).
    void put(uint16_t area, const Bytes& data, uint16_t address) {
        lines.push_back(Area(area));
        for (size_t i = 0; i < data.size(); i += 16) {
            Bytes chunk(data.begin() + static_cast<long>(i),
                        data.begin() + static_cast<long>(std::min(data.size(), i + 16)));
            lines.push_back(Record(0, static_cast<uint16_t>(address + i), chunk));
        }
    }
    void memory(const Bytes& data, uint16_t address) { put(0x0000, data, address); }
    void param(const Bytes& data, uint16_t index) { put(0x00F0, data, index); }
    void paramText(const std::string& text, uint16_t index) { param(Bytes(text.begin(), text.end()), index); }
    void header(const Bytes& data, uint16_t index) { put(0x0030, data, index); }

    std::string text() const {
        std::string t;
        for (const auto& l : lines) t += l + "\r\n";
        return t + HEX_END + "\r\n";
    }
    void write(const std::filesystem::path& path) const { std::ofstream(path, std::ios::binary) << text(); }
};

}  // namespace vrx::testing
