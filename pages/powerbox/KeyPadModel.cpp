/*
 * Holds the keypad model table and the stateless conversions used by the key dialog and the keypad
 * page. These turn a click position into a key index and a key index into a record address. They
 * also convert record bytes to fields and back, brightness bytes to percent and back, and colour
 * codes to captions and painted colours. The only stored data are the constant tables.
 */
#include "pages/powerbox/KeyPadModel.h"

#include <algorithm>
#include <cmath>

namespace vrx {

const std::array<KeyPad_Model, 7>& KeyPad_Models() {
    static const std::array<KeyPad_Model, 7> models = {{
        {"No Keypad", -1, 0, 0},
        {"PKP-3500-SI", 0, 3, 5},
        {"PKP-2600-SI", 1, 2, 6},
        {"PKP-2400-SI", 2, 2, 4},
        {"PKP-2300-SI", 3, 2, 3},
        {"PKP-2200-SI", 4, 2, 2},
        {"PKP-2500-SI", 5, 2, 5},
    }};
    return models;
}

uint8_t KeyPad_Key_At(int model, double scaleWidth, double scaleHeight, double x, double y) {
    if (model < 1 || model > 6) return KEYPAD_NO_KEY;
    const KeyPad_Model& m = KeyPad_Models()[size_t(model)];
    // Example: model 1 (3 rows, 5 columns) on a 1000 x 600 picture has 200 x 200 cells; a click at
    // x 450, y 250 is row 1, column 2, key 7, and x 1000 clamps to column 4.
    const long cellH = std::lround(std::nearbyint(scaleHeight)) / m.rows;
    const long cellW = std::lround(std::nearbyint(scaleWidth)) / m.cols;
    if (cellH <= 0 || cellW <= 0) return KEYPAD_NO_KEY;
    const long row = std::clamp<long>(std::lround(std::nearbyint(y)) / cellH, 0, m.rows - 1);
    const long col = std::clamp<long>(std::lround(std::nearbyint(x)) / cellW, 0, m.cols - 1);
    return uint8_t(row * m.cols + col);
}

uint32_t KeyPad_Record_Address(uint8_t key) {
    // Keys 0..11 sit at 0xF003C0 + 5k, so key 11 ends at 0xF003FB, just before the brightness
    // record. Keys 12..14 use 0xF001B4 + 5k, which puts key 12 at 0xF001F0.
    if (key < 12) return 0xF003C0u + 5u * key;
    if (key < 15) return 0xF001B4u + 5u * key;
    return KEYPAD_BRIGHTNESS_ADDR;
}

Key_Record Decode_Key_Record(const std::array<uint8_t, 5>& b) {
    auto color = [](int c) { return uint8_t(c > 7 ? 0 : c); };
    Key_Record r;
    // Byte 1 holds the bit in its low nibble and the blink colour in its high nibble. Bytes 2..3
    // hold the mask, high byte first. Byte 4 holds the off colour in its low nibble and the on
    // colour in its high nibble.
    r.channel = b[0] < KEYPAD_CHANNELS ? b[0] : 0;
    r.bit = b[1] & 0x0F;
    r.blinkColor = color(b[1] >> 4);
    r.blinkMask = uint16_t(b[2] << 8 | b[3]);
    r.offColor = color(b[4] & 0x0F);
    r.onColor = color(b[4] >> 4);
    return r;
}

std::array<uint8_t, 5> Encode_Key_Record(const Key_Record& r) {
    // Example: channel 7, bit 3, blink 2, mask 0x0102, off 0, on 1 encodes as {7, 0x23, 0x01,
    // 0x02, 0x10}.
    return {r.channel, uint8_t((r.bit & 0x0F) + 16 * (r.blinkColor & 7)), uint8_t(r.blinkMask >> 8),
            uint8_t(r.blinkMask & 0xFF), uint8_t(16 * (r.onColor & 7) + (r.offColor & 7))};
}

int KeyPad_Normal_Percent(uint8_t stored, uint8_t& storedAfter) {
    storedAfter = stored < 63 ? stored : 63;
    return stored < 63 ? stored * 100 / 63 : 100;
}

int KeyPad_Low_Percent(uint8_t stored, uint8_t& storedAfter) {
    storedAfter = stored < 63 ? stored : 16;
    return stored < 63 ? stored * 100 / 63 : 20;
}

// Percents are clamped first and the result truncates: 150 gives 63, 50 gives 31.
uint8_t KeyPad_Percent_To_Byte(int percent) { return uint8_t(std::clamp(percent, 0, 100) * 63 / 100); }

namespace {
struct Color_Row {
    const char *text, *blink;
    uint32_t back, fore;
};
const Color_Row COLORS[8] = {
    {"Black", "Black", 0x000000, 0xFFFFFF},           {"Red", "Led Red", 0x0000FF, 0xFFFFFF},
    {"Green", "Led Green", 0x00FF00, 0x000000},       {"Orange", "Led Red/Green", 0x80C0FF, 0x000000},
    {"Blue", "Led Blue", 0xFF0000, 0xFFFFFF},         {"Violet", "Led Red/Blue", 0xFF00FF, 0xFFFFFF},
    {"Cyan", "Led Green/Blue", 0xFFFF00, 0x000000},   {"White", "Led Red/Green/Blue", 0xFFFFFF, 0x000000},
};
// code & 7 keeps any code inside the table; the painted colours have red in the low byte, Red
// being 0x0000FF.
const Color_Row& Row(int code) { return COLORS[code & 7]; }
}  // namespace

const char* KeyPad_Color_Text(int code) { return Row(code).text; }
const char* KeyPad_Blink_Color_Text(int code) { return Row(code).blink; }
uint32_t KeyPad_Color_Back(int code) { return Row(code).back; }
uint32_t KeyPad_Color_Fore(int code) { return Row(code).fore; }

}  // namespace vrx
