#pragma once
// The write buffer and the conversions between field texts, numbers and the
// bytes a write request carries. Multi-byte values are most significant byte
// first; signed values are two's complement of their width. Every "put" takes
// its value by reference and hands back the value as clamped, so a field can
// show what was actually sent.
#include <array>
#include <cstdint>
#include <string>

#include "link/TrameCAN.h"

namespace vrx {

// Bytes 1..n (n <= 128) of one write; byte 0 is never sent. Nothing clears it
// between writes: a routine writes its bytes and leaves the others alone.
struct Data_Buffer {
    static constexpr int SIZE = 129;
    std::array<uint8_t, SIZE> b{};

    // Checked access: an index outside 0..128 throws std::out_of_range.
    uint8_t& operator()(int i) { return b.at(static_cast<size_t>(i)); }
    uint8_t operator()(int i) const { return b.at(static_cast<size_t>(i)); }
    friend bool operator==(const Data_Buffer&, const Data_Buffer&) = default;
};

// ---- Buffer writers ----

void Put_Byte_Buffer(Data_Buffer& buf, int32_t& value);    // 0..255 -> byte 1
void Put_Int8_Buffer(Data_Buffer& buf, int32_t& value);    // -128..127 -> byte 1
void Put_UInt16_Buffer(Data_Buffer& buf, int32_t& value);  // 0..0xFFFF -> bytes 1..2
void Put_Int16_Buffer(Data_Buffer& buf, int32_t& value);   // -32768..32767 -> bytes 1..2
void Put_Long_Buffer(Data_Buffer& buf, int32_t& value);    // 0..0x7FFFFFFF -> bytes 1..4
// Character codes into bytes 1..length (at most 128), blanks up to byte 8.
void Put_Text_Buffer(Data_Buffer& buf, const std::string& text);

// ---- Numbers and texts ----

int16_t Word_To_Int16(int32_t value);                 // 16-bit word as two's complement
std::string Word_To_Int16_Text(int32_t& value);       // spaced text; value becomes the signed value
std::string Word_To_Int16_Text(int32_t&& value);
std::string Byte_To_Int8_Text(int16_t& value);        // spaced text; value becomes the signed value
std::string Byte_To_Int8_Text(int16_t&& value);
int32_t Bytes_To_Int16(uint8_t high, uint8_t low);
std::string Long_To_Text(int32_t value);              // plain text
uint8_t Text_To_Byte(const std::string& text);        // leading number rounded down, 0..255
std::string Byte_To_Text(uint8_t value);              // spaced text

// Hexadecimal and binary texts; each rewrites the caller's text with the text
// it converted (an invalid hexadecimal text becomes "0", value 0).
uint8_t Hex2_To_Byte(std::string& text);
uint8_t Hex2_To_Byte(std::string&& text);
int16_t Hex4_To_Int16(std::string& text);
int16_t Hex4_To_Int16(std::string&& text);
uint32_t Hex8_To_Long(std::string& text);
uint32_t Hex8_To_Long(std::string&& text);
uint8_t Bin8_To_Byte(std::string& text);
uint8_t Bin8_To_Byte(std::string&& text);
std::string Byte_To_Bin8(uint8_t value);

// Selector 1: "<low> / <state text>" (the state texts of `kind` 1 or of the
// others); any other selector: the signed word high:low as spaced text.
std::string Output_State_Text(int selector, uint8_t kind, uint8_t high, uint8_t low);

// A copy of the frame with the two bytes of each 16-bit data word exchanged.
TrameCAN Swap_Bytes_TrameCAN(const TrameCAN& frame);

// ---- Power-box output scalings ----

// Order of the six option boxes of one output and their bits.
enum Output_Option : int { VminCheck, VmaxCheck, AutoRearmCheck, TOcanCheck, PermanentCheck, Check_HalfBridge };

// A box counts when its value is 1.
uint8_t Output_Options_To_Byte(const std::array<int, 6>& boxes);

// What the six boxes of one output show for an option byte.
struct Output_Options_View {
    std::array<int, 6> Value{};   // 1 checked, 0 not, in Output_Option order
    uint32_t BackColor = 0;       // Etat_Color(AppState)
};
Output_Options_View Byte_To_Output_Options(uint8_t options, uint8_t appState, bool valueModified);

uint8_t I2t_Text_To_Byte(const std::string& text);            // v 0..8 -> v*v*1000/256
std::string I2t_Byte_To_Text(uint8_t value);
uint8_t Iovl_Text_To_Byte(const std::string& text, double factor);  // at most 250
std::string Iovl_Byte_To_Text(uint8_t value, double factor);
uint8_t Tpwm_Text_To_Byte(std::string& text);                 // above 400 the text becomes "400"
std::string Tpwm_Byte_To_Text(uint8_t value);
uint8_t Volt_Text_To_Byte(const std::string& text);           // volts to tenths
std::string Vmin_Byte_To_Text(uint8_t value);
std::string Vmax_Byte_To_Text(uint8_t value);

}  // namespace vrx
