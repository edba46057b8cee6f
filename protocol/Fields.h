#pragma once
// Small shared routines of the field editors: numbers read and written with "."
// whatever the locale, hexadecimal texts, the CAN-ID entry check, the state
// colour of a field, the version text and the device's user name.
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/Conversions.h"
#include "protocol/Images.h"
#include "ui/Services.h"

namespace vrx {

// ---- Numbers as text (locale-free, "." as decimal point) ----

// The leading decimal number of a text: optional blanks, sign, digits, ".",
// digits and an exponent; 0 when the text does not start with a number.
double Leading_Number(std::string_view text);

// Plain decimal text: integers as such, other values with up to 15 significant
// digits and no trailing zeros ("12.3", "-0.5"). Not finite values give "0".
std::string Num_Text(double n);

// Decimal text with one leading blank when the number is not negative (" 12", "-3").
std::string Str(double n);

// A number formatted with a "#0.00"-style pattern: the "0"s before the point are
// the least number of integer digits, the "0"s after it the decimals always shown
// and the "#"s after them optional decimals. Rounded half away from zero at the
// last decimal; a result that rounds to zero carries no minus sign.
std::string Format_Pattern(double value, std::string_view pattern);

// Format_Pattern with "#0." followed by that many "0"s ("#0" for 0).
std::string Format_Fixed(double value, int decimals);

// ---- Hexadecimal texts ----

// Value of one hexadecimal digit, case-blind; -1 for any other character.
int Hex_Digit(char c);

// Hexadecimal digits read most significant first, case-blind. A character that
// is no hexadecimal digit counts as a 0 digit (so a "0x" prefix adds nothing).
// Only the low 32 bits are kept.
uint32_t Hex_Digits_Value(std::string_view text);

// Value of a hexadecimal text with or without a leading "0x".
uint32_t Hex_To_Long(std::string_view text);

// Value of a text of at most two hexadecimal digits (the low 8 bits otherwise).
uint8_t Hex_To_Byte(std::string_view text);

// Exactly `digits` upper-case hexadecimal digits. A negative value is first
// replaced by 0x7FFF0000; a value with more digits than asked is cut to its low
// digits. The caller's variable keeps what could not be written (0 when the
// value fits).
std::string Long_To_Hex(int32_t& value, int digits);
std::string Long_To_Hex(int32_t&& value, int digits);

// ---- CAN identifiers ----

// Checks an identifier typed by the user (blanks around it ignored, "0x"
// optional). On success `normalised` becomes "0x" and 3 digits (11-bit) or 8
// digits (29-bit); a value too high for its width is reported and clamped.
// A character that is no hexadecimal digit is reported and gives False with
// `normalised` unchanged.
bool Check_CAN_ID(const std::string& text, std::string& normalised, ui::MessageBoxService& msg);

// The identifier of a normalised text in bytes 1..4, most significant first;
// bit 7 of byte 1 marks a 29-bit identifier. Every other byte is 0.
Data_Buffer Parse_ID_Text(const std::string& text);

// ---- Colours and small texts ----

constexpr uint32_t COLOR_EDITED = 0xC0C0FF;
constexpr uint32_t COLOR_FROM_DEVICE = 0xC8FFC8;
constexpr uint32_t COLOR_FROM_FILE = 0xFFC0C0;
constexpr uint32_t COLOR_IDLE = 0x8000000F;
constexpr uint32_t COLOR_WHITE = 0xFFFFFF;
constexpr uint32_t COLOR_MODIFIED = 0x0080FF;

// Back colour of a field for the source state of its value (AppState); orange
// while the last range tested holds a modified cell.
uint32_t Etat_Color(uint8_t state, bool valueModified);

// " 2. 1. 5" for major 0x21, minor 5.
std::string Version_Text(uint8_t major, uint8_t minor);

// Parameter cells 24..31 as characters, trailing blanks removed.
std::string Device_UserName(const Images& img);

}  // namespace vrx
