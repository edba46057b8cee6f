#pragma once
// Reading several image cells as one number or text, and writing numbers, texts
// and CAN identifiers into cells. Multi-cell values are most significant byte
// first. Every writer sets the Received flag of each cell it writes and leaves
// Pending and Modified alone.
//
// An index outside the image is reported through Images::Debug: a number whose
// cells do not all lie inside the image reads as the empty text and is not
// written at all; a text is clipped to the image.
#include <cstdint>
#include <string>

#include "protocol/Images.h"

namespace vrx {

// ---- Readers of Image_Param (plain decimal text) ----

std::string Get_Param_Int16_Text(const Images& img, int index);
std::string Get_Param_UInt16_Text(const Images& img, int index);
// A first cell with bit 7 set reads "2147483647" and is set to 127.
std::string Get_Param_Int32_Text(Images& img, int index);
// Three cells of seconds as "1h2mn5s".
std::string Get_Param_Time_Text(const Images& img, int index);
std::string Get_Param_Int8_Text(const Images& img, int index);
// The characters of count cells, trimmed of blanks at both ends; clears the
// Received flags of the cells read.
std::string Get_Param_Text(Images& img, int start, int count);

// ---- Writers ----

void Put_Param_Byte(Images& img, uint8_t value, int index);
void Put_Param_Int16(Images& img, int32_t value, int index);   // clamped to -32768..32767
void Put_Param_UInt16(Images& img, int32_t value, int index);  // clamped to 0..0xFFFF
// The text's characters from start, then blanks up to `length` cells. A text
// longer than `length` is cut to it, so the next field's cells stay untouched.
void Put_Param_Text(Images& img, const std::string& text, int length, int start);
// A "0x" identifier text (3 digits: 11-bit, 8 digits: 29-bit) into four cells.
void Put_Param_CAN_ID(Images& img, const std::string& text, int index);
void Put_Memoire_CAN_ID(Images& img, const std::string& text, int32_t index);

// "0x" and 8 digits of (b0 And 0x1F), b1, b2, b3 when b0 has bit 7 set,
// otherwise "0x" and 3 digits of (b2 And 7) x 256 + b3. The bytes are taken by
// value: cells passed in keep their 29-bit mark.
std::string CAN_ID_Bytes_To_Text(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

}  // namespace vrx
