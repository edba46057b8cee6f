#pragma once
// The handlebar unit's parameters: four one-byte timings of its status light and
// its "P2P" flag, in units of 10 ms, stored together at 0xF00022..0xF00025; and
// what the page reads besides them (write lock, user name, CAN settings).
#include <array>
#include <cstdint>
#include <string>

#include "protocol/Sources.h"

namespace vrx::handlebar {

constexpr uint32_t WRITE_LOCK = 0xF00016;
constexpr uint32_t USER_NAME = 0xF00018;
constexpr uint32_t CAN_SETTINGS = 0xF00038;
constexpr uint32_t TIMINGS = 0xF00022;
constexpr int TIMING_COUNT = 4;
constexpr int CAN_SETTINGS_CELL = 0x38;

struct Timing_Field {
    const char* Name;     // the control
    const char* Label;    // the caption beside it
    const char* ToolTip;  // "" none
    int Max;              // what a field accepts: 0..Max
    bool Rounds;          // Enter rounds to an integer (else the value is kept as typed)
};

// STLdelay, P2Prampe, P2Pperiode, P2Ppwm, in address order.
extern const std::array<Timing_Field, TIMING_COUNT> TIMING_FIELDS;

// What a field accepts: 0..Max (a field that keeps decimals takes them too).
Entry_Range Timing_Range(int field);

// What a field shows once an accepted value was entered: the value (rounded to
// an integer, halves to even, unless the field keeps decimals) as a number
// with one leading blank.
std::string Timing_Text(int field, double value);

// The byte Write All sends for an accepted value: rounded, halves to even.
uint8_t Timing_Byte(double value);

// Entry of the device bit-rate list for the CAN settings byte (bits 2..3);
// -1 for an erased cell (0xFF), which names no bit rate.
int Baud_List_Index(uint8_t canSettings);

}  // namespace vrx::handlebar
