#pragma once
// The scooter control unit's parameter map: the areas Read All fetches, every
// setting's address, size, range and scale, and the conversions between what a
// box shows and the bytes the unit stores. Plain data, no controls.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Sources.h"

namespace vrx::scooter {

struct Read_Area {
    uint32_t Address;
    int Count;
};
// Write lock, user name, the 100-byte settings area, magnet pairs, Bluetooth name.
inline constexpr std::array<Read_Area, 5> READ_AREAS{{
    {0xF00016, 1}, {0xF00018, 8}, {0xF00036, 100}, {0xF002B6, 1}, {0xF000E0, 20},
}};

constexpr uint32_t SW_BRAKE = 0xF00035;  // written by the "SW brake" box, never read
constexpr uint32_t OPTIONS = 0xF00037;
constexpr uint32_t NAME_BLE = 0xF000E0;
constexpr int NAME_BLE_LENGTH = 20;
constexpr uint32_t DRIVE_MODES = 0xF00070;  // three blocks of 16 bytes
constexpr int DRIVE_MODE_COUNT = 3;
constexpr int CAN_SETTINGS_CELL = 56;

// How a box shows the stored number.
enum class Scale {
    Plain,    // the number itself
    Current,  // stored in steps of 2 mA, shown in mA
    Trip,     // stored in tenths, shown "##0.0", typed as whole units
    Accel,    // stored as twice the percentage
    Power,    // stored in tens of watts, shown in watts
};

struct Setting_Info {
    const char* Name;     // the control (an array's name for the drive-mode columns)
    int Index;            // -1 a single box, else its index in the array
    uint32_t Address;
    int Bytes;            // 1 or 2 (most significant first)
    int Min, Max;         // range of the shown value, applied by the box's Validate
    Scale Scale_;
    bool At_Once;         // written when confirmed, not by Write All
    const char* Label;    // caption (column caption for the drive modes)
    const char* ToolTip;  // "" none
};

// The number boxes. First those Write All sends, in the order it sends them:
// the twelve single settings (the option byte goes after them), then the
// drive-mode boxes column by column, m = 0, 1, 2 within a column (the
// Bluetooth name goes last). Then the boxes written when confirmed:
// TextVCU_PID(0..2), TextVCU_Odometre, TextVCU_Trip.
const std::vector<Setting_Info>& Setting_Table();
constexpr int SINGLE_WRITE_COUNT = 12;
constexpr int WRITE_ALL_COUNT = SINGLE_WRITE_COUNT + 7 * DRIVE_MODE_COUNT;

// Drive-mode columns: offsets 0..6 of each block.
struct Drive_Column {
    const char* Name;
    int Offset;
    int Min, Max;
    Scale Scale_;
    const char* Label;
    const char* ToolTip;
};
extern const std::array<Drive_Column, 7> DRIVE_COLUMNS;

struct Option_Info {
    const char* Caption;
    const char* ToolTip;
};
extern const std::array<Option_Info, 8> OPTION_BITS;

// The caption a message names a box by: its label, with its drive mode for
// the drive-mode columns ("Drive Mode 2 Power").
std::string Field_Name(const Setting_Info& s);

// What may be typed into a box: the shown value's range (currents in mA,
// the trip in whole units).
Entry_Range Setting_Range(const Setting_Info& s);

// Why Write All cannot take what a box shows (the box is named by the caller).
std::string Entry_Refusal(std::string_view text, const Entry_Range& range);

// The value a box shows for an accepted (or clamped) typed number: rounded to
// the nearest integer, halves to even; a current taken in whole 2 mA steps
// toward zero.
int32_t Shown_Value(const Setting_Info& s, double typed);

// The number the unit stores for a shown value, and the text a box shows for
// a stored number.
int32_t Stored_Value(Scale scale, int32_t shown);
std::string Shown_Text(Scale scale, int32_t stored);

// The Bluetooth name: the device bytes of a typed text cut to 20, and the 20
// bytes Write All sends (the name, then zero bytes).
std::string Name_BLE_Entry(const std::string& text);
std::string Name_BLE_Bytes(const std::string& text);

// The option byte from the eight boxes (bit i set when box i is checked).
uint8_t Options_Byte(const std::array<bool, 8>& checked);

// Entry of the device baud-rate list for the CAN settings byte (bits 2..3).
int Baud_List_Index(uint8_t canSettings);

}  // namespace vrx::scooter
