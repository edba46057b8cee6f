#include "tools/devsim/FirmwareHex.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vrx::devsim {

namespace {
constexpr uint16_t AREA_MEMORY = 0x0000, AREA_PARAM = 0x00F0;
constexpr uint16_t CODE_START = 0x1000, CODE_END = 0x2000;

std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(data.size()), unsigned(address), unsigned(type));
    std::string line = head;
    for (uint8_t b : data) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(b));
        line += hex;
        sum += b;
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + check + "\r\n";
}

// Data records of at most 16 bytes from `address`.
void Data(std::string& out, uint16_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const std::vector<uint8_t> chunk(bytes.begin() + long(i), bytes.begin() + long(std::min(bytes.size(), i + 16)));
        out += Record(0, uint16_t(address + i), chunk);
    }
}

std::string Area(uint16_t upper) { return Record(4, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
}  // namespace

std::string Firmware_Hex(const SimDevice& d) { return Firmware_Hex(d, CODE_END); }

std::string Firmware_Hex(const SimDevice& d, uint16_t codeEnd) {
    std::string out = Area(AREA_MEMORY);
    Data(out, 0x50, {d.mem(0x50), d.mem(0x51)});
    std::vector<uint8_t> code(codeEnd > CODE_START ? codeEnd - CODE_START : 0);
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 31 + d.param(9) + 1);
    // Over 4 KB that pattern sums to a multiple of 256: its code checksum would be
    // that of blank flash, which the factory mode refuses. One byte set apart.
    if (!code.empty()) code[0] ^= 0x5A;
    Data(out, CODE_START, code);
    out += Area(AREA_PARAM);
    std::vector<uint8_t> ident;
    for (size_t i = 0; i < 8; ++i) ident.push_back(d.param(i));
    Data(out, 0, ident);
    Data(out, 8, {d.param(8), uint8_t(d.param(9) + 1)});
    Data(out, 16, {uint8_t(CODE_START >> 8), uint8_t(CODE_START), uint8_t(codeEnd >> 8), uint8_t(codeEnd)});
    return out + ":00000001FF\r\n";
}

std::string Firmware_Hex_With_Boot(const SimDevice& d) {
    std::string out = Firmware_Hex(d);
    std::vector<uint8_t> boot;
    for (uint16_t at = 0x40; at < 0xFC0; ++at)
        boot.push_back(at == 0x50 ? d.mem(0x50) : at == 0x51 ? uint8_t(d.mem(0x51) + 1) : uint8_t(at * 7 + 3));
    std::string records;
    Data(records, 0x40, boot);
    // In the memory area, after the file's own version bytes: the newer ones count.
    out.insert(out.find(":02000004", 1), records);
    return out;
}

}  // namespace vrx::devsim
