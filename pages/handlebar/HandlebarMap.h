#pragma once
// The handlebar unit's parameters: four one-byte timings of its status light and
// its "P2P" flag, in units of 10 ms, stored together at 0xF00022..0xF00025; and
// what the page reads besides them (write lock, user name, CAN settings).
#include <array>
#include <cstdint>
#include <string>

namespace vrx::handlebar {

constexpr uint32_t WRITE_LOCK = 0xF00016;
constexpr uint32_t USER_NAME = 0xF00018;
constexpr uint32_t TIMINGS = 0xF00022;
constexpr int TIMING_COUNT = 4;
constexpr int CAN_SETTINGS_CELL = 0x38;

struct Timing_Field {
    const char* Name;     // the control
    const char* Label;    // the caption beside it
    const char* ToolTip;  // "" none
    int Max;              // Enter clamps to 0..Max
    bool Rounds;          // Enter rounds to an integer (else the value is kept as typed)
};

// STLdelay, P2Prampe, P2Pperiode, P2Ppwm, in address order.
extern const std::array<Timing_Field, TIMING_COUNT> TIMING_FIELDS;

// What a field shows after Enter: the value clamped to 0..Max (rounded to an
// integer, halves to even, unless the field keeps decimals) as a number with
// one leading blank. A text that holds no number counts as 0.
std::string Timing_Entry(int field, const std::string& text);

// The byte Write All sends for a field's text: the field's Enter rule, then
// rounded to an integer, halves to even. Never outside 0..Max.
uint8_t Timing_Byte(int field, const std::string& text);

// Entry of the device baud-rate list for the CAN settings byte (bits 2..3).
int Baud_List_Index(uint8_t canSettings);

}  // namespace vrx::handlebar
