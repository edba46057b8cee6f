#pragma once
// The maker's device kinds (TypeModule), their names and tree labels, and the
// identification strings the program accepts.
#include <cstdint>
#include <string>

namespace vrx {

// Name of a device kind; "Unknow " for a kind the program does not know.
// Kind 15 carries its right-unit suffix; kind 18 is "QMS7" in 11-bit mode.
std::string Device_Name(uint8_t kind, bool mode11bit = false);

// True for the kinds of the table above (1, 2, 3, 7, 8, 9, 12..22, 240).
bool Is_Known_Kind(uint8_t kind);

// Text of a device's node in the bus tree, from its address.
std::string Device_Label(uint32_t address, bool mode11bit);

// True when the 8 characters are one of the accepted identification strings.
bool Is_Known_Ident(const std::string& ident8);

}  // namespace vrx
