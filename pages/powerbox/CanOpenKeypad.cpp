/*
 * Builds the frames that set up the keypad, which are one-byte SDO writes and NMT commands, and
 * turns the window's list and slider values into the bytes the keypad takes.
 */
#include "pages/powerbox/CanOpenKeypad.h"

#include <algorithm>

namespace vrx {

TrameCAN PKP_SDO_Frame(uint8_t node, uint16_t index, uint8_t sub, uint8_t value) {
    TrameCAN f{};
    f.ID = 0x600u + node;
    f.Flags = 0;
    f.DLC = 8;
    f.Data = {0x2F, uint8_t(index & 0xFF), uint8_t(index >> 8), sub, value, 0, 0, 0};
    return f;
}

TrameCAN PKP_NMT_Frame(uint8_t command, uint8_t node) {
    TrameCAN f{};
    f.ID = 0x000;
    f.Flags = 0;
    f.DLC = 2;
    f.Data = {command, node, 0, 0, 0, 0, 0, 0};
    return f;
}

uint8_t PKP_Baudrate_Code(int listIndex) {
    static const uint8_t codes[] = {0, 2, 3, 4};
    return listIndex >= 0 && listIndex < 4 ? codes[listIndex] : 0xFF;
}

// The scale truncates: 50 % gives 50 × 63 / 100 = 31, and 150 % is first clamped to 100, giving
// 63.
uint8_t PKP_Brightness(int percent) { return uint8_t(std::clamp(percent, 0, 100) * 63 / 100); }

}  // namespace vrx
