#pragma once
// The keypad a power box lights: models and their click grids, where each key's
// record lies in the parameter memory, and the records' bytes.
#include <array>
#include <cstdint>
#include <string>

namespace vrx {

constexpr uint32_t KEYPAD_MODEL_ADDR = 0xF000F0;     // list index of the model list
constexpr uint32_t KEYPAD_MESSAGE_ADDR = 0xF000F1;   // which received message carries the keys
constexpr uint32_t KEYPAD_BRIGHTNESS_ADDR = 0xF003FC;
constexpr uint8_t KEYPAD_BRIGHTNESS_INDEX = 15;      // the dialog's page for the brightness record
constexpr uint8_t KEYPAD_NO_KEY = 255;
constexpr int KEYPAD_CHANNELS = 23;                  // "No channel", 6 outputs, 16 CAN channels

struct KeyPad_Model {
    const char* text;
    int picture;  // -1: none
    int rows, cols;
};

// The models of the model list (index 0..6).
const std::array<KeyPad_Model, 7>& KeyPad_Models();

// The key under a left click on the picture of a model (1..6): the picture divided
// into the model's rows and columns (sizes rounded half to even, integer divisions),
// row and column clamped to the grid. KEYPAD_NO_KEY when the model has no grid or
// the picture has no size.
uint8_t KeyPad_Key_At(int model, double scaleWidth, double scaleHeight, double x, double y);

// Address of key k's 5-byte record (k 0..14), of the brightness record for 15.
uint32_t KeyPad_Record_Address(uint8_t key);

// A key's record, as the dialog shows it.
struct Key_Record {
    uint8_t channel = 0;     // 0 "No channel", 1..6 outputs, 7..22 CAN channels
    uint8_t bit = 0;         // 0..15, the ON condition
    uint8_t blinkColor = 0;  // 0..7
    uint16_t blinkMask = 0;  // bit i = channel bit i
    uint8_t offColor = 0, onColor = 0;
};

// Bytes to record: a channel beyond the list shows "No channel", a colour above 7 shows 0.
Key_Record Decode_Key_Record(const std::array<uint8_t, 5>& b);
std::array<uint8_t, 5> Encode_Key_Record(const Key_Record& r);

// Brightness 0..63 of the device and the dialog's percent sliders.
int KeyPad_Normal_Percent(uint8_t stored, uint8_t& storedAfter);  // 63 or more: 100 %, byte 63
int KeyPad_Low_Percent(uint8_t stored, uint8_t& storedAfter);     // 63 or more: 20 %, byte 16
uint8_t KeyPad_Percent_To_Byte(int percent);                      // x 63 div 100

// Colour codes (bit 0 red, 1 green, 2 blue): list texts and painted colours.
const char* KeyPad_Color_Text(int code);        // "Black" .. "White"
const char* KeyPad_Blink_Color_Text(int code);  // "Black", "Led Red" .. "Led Red/Green/Blue"
uint32_t KeyPad_Color_Back(int code);
uint32_t KeyPad_Color_Fore(int code);

}  // namespace vrx
