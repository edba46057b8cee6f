#pragma once
// Intel-HEX text for tests: records with their checksums, and a builder that
// writes a firmware file area by area and keeps what its edit copies must hold.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/Images.h"
#include "protocol/IntelHex.h"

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

// Builds a firmware file line by line and keeps what its copies must hold.
struct HexImage {
    std::vector<std::string> lines;
    std::array<uint8_t, MEM_SIZE> mem;
    std::array<int16_t, PARAM_SIZE> param;
    std::array<int16_t, HEADER_SIZE> header;
    uint16_t area = HEX_AREA_MEMORY;

    HexImage() {
        mem.fill(0xFF);
        param.fill(COPY_UNDEFINED);
        header.fill(COPY_UNDEFINED);
    }
    void select(uint16_t upper) {
        lines.push_back(Area(upper));
        area = upper;
    }
    // Data from `address` in the current area, in records of at most 16 bytes.
    void data(uint16_t address, const Bytes& bytes) {
        for (size_t i = 0; i < bytes.size(); i += 16) {
            const Bytes chunk(bytes.begin() + long(i), bytes.begin() + long(std::min(bytes.size(), i + 16)));
            lines.push_back(Record(0, uint16_t(address + i), chunk));
            for (size_t k = 0; k < chunk.size(); ++k) {
                const size_t a = address + i + k;
                if (area == HEX_AREA_MEMORY) mem[a] = chunk[k];
                if (area == HEX_AREA_PARAM) param[a] = chunk[k];
                if (area == HEX_AREA_HEADER) header[a] = chunk[k];
            }
        }
    }
    std::string text(const char* eol = "\n") const {
        std::string t;
        for (const auto& l : lines) t += l + eol;
        return t;
    }
    // The file with its end record.
    void write(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary) << text("\r\n") << HEX_END << "\r\n";
    }
};

}  // namespace vrx::testing
