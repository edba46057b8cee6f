#pragma once
// Numeric fields described by a short descriptor text instead of a conversion
// of their own: "address,size,factor,offset,min,max,decimals", e.g.
// "0,2,0.1,0,0,350,1" for two bytes of 0.1 units from 0 to 350 shown with one
// decimal. The shown value is raw x factor + offset; a negative min makes the
// raw value signed over its size.
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/Images.h"

namespace vrx {

struct Value_Descriptor {
    int32_t Address = 0;   // used when the caller's address is above 0xF0FFFF
    uint8_t Size = 1;      // bytes, 1..4, most significant first
    double Factor = 1;
    int16_t Offset = 0;
    double Min = 0;
    double Max = 0;
    uint8_t Decimals = 0;  // 0 plain, 1..4 "#0.0".."#0.0000", 5 and above: no text
};

// The seven comma-separated numbers ("." as decimal point; a missing field
// reads 0). The size is kept within 1..4.
Value_Descriptor Parse_Descriptor(const std::string& descriptor);

// Mode 1 clamps `value` to min..max and writes its bytes at `address`: below
// 0xF00000 into Image_Memoire (value and Received), from 0xF00000 into
// Image_Param (value only). In every mode an address above 0xF0FFFF is then
// replaced by the descriptor's, and the value the images hold there is
// returned as text. Each clamp adds a line through `addTextErreur`.
std::string Convert_Descriptor_Value(Images& img, uint8_t mode, double& value, int32_t& address,
                                     const std::string& descriptor,
                                     const std::function<void(const std::string&)>& addTextErreur);

}  // namespace vrx
