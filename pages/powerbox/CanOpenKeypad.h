#pragma once
// The frames that set up a CANopen keypad directly: SDO expedited writes of one
// byte and NMT commands, on standard identifiers.
#include <cstdint>

#include "link/TrameCAN.h"

namespace vrx {

constexpr uint8_t PKP_DEFAULT_NODE = 0x15;

// The keypad's factory settings as the setup window's lists show them until the
// user sends another (the keypad cannot be read): 125 kbit/s, the complete LED
// show at start-up, amber backlight. List indexes of "CAN Baudrate",
// "Start Up LED show" and "BackLight color".
constexpr int PKP_FACTORY_BAUDRATE = 3, PKP_FACTORY_STARTUP_LED = 1, PKP_FACTORY_BACKLIGHT_COLOR = 8;

// A CANopen node ID that can be addressed (1..127).
constexpr bool PKP_Valid_Node(int node) { return node >= 1 && node <= 127; }

// SDO expedited download of one byte to object index:sub of node: identifier
// 0x600 + node, 8 bytes 2F, index low, index high, sub, value, 0, 0, 0.
TrameCAN PKP_SDO_Frame(uint8_t node, uint16_t index, uint8_t sub, uint8_t value);

// NMT command to node (0 = every node): identifier 0x000, 2 bytes command, node.
TrameCAN PKP_NMT_Frame(uint8_t command, uint8_t node);

constexpr uint8_t NMT_START = 0x01, NMT_RESET = 0x81;

// Objects of the keypad and the values the window writes.
constexpr uint16_t PKP_OBJ_BAUDRATE = 0x2010, PKP_OBJ_ACTIVE_STARTUP = 0x2012, PKP_OBJ_NODE_ID = 0x2013,
                   PKP_OBJ_STARTUP_LED = 0x2014, PKP_OBJ_LIGHTS = 0x2003;
constexpr uint8_t PKP_SUB_BACKLIGHT_COLOR = 4, PKP_SUB_LED_BRIGHTNESS = 5, PKP_SUB_BACKLIGHT_BRIGHTNESS = 6;

// Bit-rate code of the "CAN Baudrate" list: 1000k 0, 500k 2, 250k 3, 125k 4 (0xFF: none).
uint8_t PKP_Baudrate_Code(int listIndex);

// A brightness slider (0..100 %) as the keypad's 0..63, truncating.
uint8_t PKP_Brightness(int percent);

}  // namespace vrx
