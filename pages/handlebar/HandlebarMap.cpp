/*
 * Holds the four timing fields' table and the conversions from an accepted entry to the text shown
 * and the byte written, plus the mapping from the CAN settings byte to an entry of the bit-rate
 * list.
 */
#include "pages/handlebar/HandlebarMap.h"

#include <algorithm>
#include <cmath>

#include "protocol/Fields.h"

namespace vrx::handlebar {

const std::array<Timing_Field, TIMING_COUNT> TIMING_FIELDS{{
    {"STLdelay", "STL Delay (10ms/bit)", "Staus light delay when P2P is On. With 10ms/bit", 255, true},
    {"P2Prampe", "P2P Ramp (10ms/b)", "", 127, false},
    {"P2Pperiode", "P2P Periode (10ms/b)", "P2P flag period with 10ms/bit", 127, true},
    {"P2Ppwm", "P2P TimeOn (10ms/b)", "P2P flag PWM with 10ms/bit. Must be less than  period else will be always on", 255,
     true},
}};

Entry_Range Timing_Range(int field) {
    // The lower bound is 0 and the upper bound is the field's Max.
    return {0, static_cast<double>(TIMING_FIELDS.at(static_cast<size_t>(field)).Max), 0};
}

std::string Timing_Text(int field, double value) {
    const Timing_Field& f = TIMING_FIELDS.at(static_cast<size_t>(field));
    // nearbyint uses the current rounding mode, which by default rounds halves to even: 2.5 gives
    // 2 and 3.5 gives 4.
    if (f.Rounds) value = std::nearbyint(value);
    return Str(std::clamp(value, 0.0, static_cast<double>(f.Max)) + 0.0);  // no "-0"
}

uint8_t Timing_Byte(double value) { return static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0)); }

int Baud_List_Index(uint8_t canSettings) {
    if (canSettings == 0xFF) return -1;
    // Only bits 2..3 count. For example, 0x0A masks to 0x08 and gives entry 2, while 0x01 masks to
    // 0 and gives entry 0.
    switch (canSettings & 0x0C) {
        case 0x04: return 1;
        case 0x08: return 2;
        case 0x0C: return 3;
        default: return 0;
    }
}

}  // namespace vrx::handlebar
