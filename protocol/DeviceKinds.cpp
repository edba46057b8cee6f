/*
 * Maps a device kind byte to its name through a fixed table searched in order, and builds the
 * bus-tree label from a 32-bit address: the bits above 16 give the kind, the low 15 bits the
 * serial, and bit 15 marks the left unit of kind 15. Device_Name and Is_Known_Kind both rest on
 * the one lookup, and Device_Label combines them. Identification strings are checked apart, by
 * exact comparison with a fixed list.
 */
#include "protocol/DeviceKinds.h"

#include <array>

namespace vrx {

namespace {
struct KindName {
    uint8_t kind;
    const char* name;
};
constexpr std::array<KindName, 18> KINDS{{
    {1, "QIX Light"}, {2, "QIX Full"}, {3, "QIX Tck"}, {7, "KRM"}, {8, "LUXdim"}, {9, "KRM HP"},
    {12, "ZADevav"}, {13, "ZODozav"}, {14, "LSU49-MQ"}, {15, "KRM Dual"}, {16, "VCUbasic"},
    {17, "BMSN16"}, {18, "7C20RAL"}, {19, "RemTAG"}, {20, "DSX4810"}, {21, "PwrCradle"},
    {22, "KRM 3HB"}, {240, "HND_qMOD"},
}};

const char* Kind_Name(uint8_t kind) {
    for (const auto& k : KINDS)
        if (k.kind == kind) return k.name;
    return nullptr;
}
}  // namespace

bool Is_Known_Kind(uint8_t kind) { return Kind_Name(kind) != nullptr; }

std::string Device_Name(uint8_t kind, bool mode11bit) {
    // Kind 15 always gets the right-unit suffix here; Device_Label builds its own L or R suffix
    // instead.
    if (kind == 18) return mode11bit ? "QMS7" : "7C20RAL";
    if (kind == 15) return std::string("KRM Dual") + " - R";
    const char* name = Kind_Name(kind);
    return name ? name : "Unknow ";
}

std::string Device_Label(uint32_t address, bool mode11bit) {
    // Example: address 0x118005 gives kind 0x11 = 17, low half 0x8005, serial 5 and the left bit
    // set.
    uint32_t kind = address / 65536;
    std::string serial = std::to_string((address % 65536) & 0x7FFF);
    const bool left = (address & 0x8000) != 0;
    // An address of exactly 17 is labelled as kind 18 with an empty serial, so its label ends in
    // "SN: " with nothing after it.
    if (address == 17) {
        kind = 18;
        serial.clear();
    }
    // The range test comes before the cast, so a kind above 0xFF cannot wrap onto a known kind.
    if (kind > 0xFF || !Is_Known_Kind(static_cast<uint8_t>(kind))) return "Unknow " + serial;
    if (kind == 15) return std::string("KRM Dual") + " - SN: " + serial + (left ? " - L" : " - R");
    return Device_Name(static_cast<uint8_t>(kind), mode11bit) + " - SN: " + serial;
}

// The comparison is exact and case-sensitive, so the trailing blanks of the padded entries must be
// present in `ident8`.
bool Is_Known_Ident(const std::string& ident8) {
    static const char* const IDENTS[] = {"LUX6dim1", "MiniKRM1", "BMS_MIVO", "BMS_N16 ", "VCU_MIVO", "LSU49-MQ",
                                         "HNDqMOD1", "VCUbasic", "QIX Gen2", "DSX4810 ", "RemTAG  ", "PWR_CRDL"};
    for (const char* s : IDENTS)
        if (ident8 == s) return true;
    return false;
}

}  // namespace vrx
