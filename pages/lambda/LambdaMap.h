#pragma once
// The lambda controller's settings as plain data: the parameter groups the page
// paints, the lists and presets of its setup controls, the editor rules of its
// fields and the Write All plan (38 steps) from the page's values to the bytes
// written. No controls here: Form_LSU49 moves values between these and its boxes.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Sources.h"

namespace vrx::lambda {

constexpr uint8_t KIND_LSU49 = 14;

// ---- Lists ----
extern const std::array<const char*, 4> FILTER_ITEMS;      // ComboLSU_Filter
extern const std::array<uint8_t, 4> FILTER_CODES;          // 0, 8, 16, 64
extern const std::array<const char*, 7> ECU_ITEMS;         // ComboLSU_ECUprot
extern const std::array<const char*, 7> WORD4_ITEMS;       // ComboLSU_4Word
extern const std::array<const char*, 8> FUEL_ITEMS;        // ComboLSU_FuelType
extern const std::array<const char*, 3> PROBE_ITEMS;       // ComboLSU_TypeSonde
extern const std::array<uint8_t, 3> PROBE_CODES;           // 128, 0, 1
extern const std::array<const char*, 3> TYPE_AIN_ITEMS;    // ComboLSU_TypeAIN
extern const std::array<uint8_t, 3> TYPE_AIN_CODES;        // 1, 2, 4

enum Ecu_Protocol : int { ECU_NONE = 0, ECU_SKYNAM = 1, ECU_MICROTEC = 2, ECU_MOTEC = 3, ECU_J1939 = 4, ECU_MKL1 = 5, ECU_MKL4 = 6 };
constexpr int FUEL_CUSTOM = 7;

// ---- Presets ----
struct Fuel_Preset {
    const char* C;
    const char* H;
    const char* O;
    const char* Stoichiometry;
    uint8_t c, h, o;  // the bytes written (counts x 10)
};
extern const std::array<Fuel_Preset, 7> FUEL_PRESETS;  // indexes 0..6; 7 "Custom" has none

// Set point and reference temperature of a probe type (index 0..2).
const char* Probe_Temperature(int probeIndex);
// The identifier an ECU protocol writes at 0xF00030: "0x600", "0x460", "" (the
// "ID ECU" text for MKL1/MKL4, nothing for the others: see Ecu_Writes_ID).
const char* Ecu_Fixed_ID(int protocol);
bool Ecu_Writes_ID(int protocol);
bool Ecu_Uses_ID_ECU(int protocol);      // MKL1, MKL4: "ID ECU" shown
bool Ecu_Ticks_Intel(int protocol);      // Skynam, J1939
// Input scaling presets of "ºC to ºF" (0) and "ºC to ºK" (1): A, C, B.
struct Scaling_Preset {
    const char* A;
    const char* C;
    const char* B;
};
extern const std::array<Scaling_Preset, 2> TEMPERATURE_PRESETS;
// Caption of the external-input label by input type.
const char* Input_Label(int typeAin);

// ---- Reading the image ----
// The 39 painted groups, in painting order (cell index, count).
struct Param_Group {
    int first;
    int count;
};
extern const std::array<Param_Group, 39> REFRESH_GROUPS;
// The read areas of Read All, in order (device address, count).
struct Read_Area {
    uint32_t address;
    uint32_t count;
};
// The engine-speed channel's record is read whole (9 bytes), so that Write All
// gives back the bytes the page does not show.
extern const std::array<Read_Area, 7> READ_AREAS;

int Filter_Index(uint8_t code);             // other codes: 2
int Ecu_Index(uint8_t code);                // outside the list: 0
int CANindex_Index(uint8_t code);           // above 15: 0
int Word4_Index(uint8_t code);              // code & 7, outside the list: 0
int Probe_Index(uint8_t code);              // 0 -> 1, 1 -> 2, other: 0
int Fuel_Index(uint8_t c, uint8_t h, uint8_t o);  // no preset matches: 7
int Output_Option(uint8_t code);            // 0, 1, 2, or -1 (192..255)
int Type_AIN_Index(uint8_t code);           // 1 -> 0, 2 -> 1, 4 -> 2, other -1 (unchanged)
int Baudrate_Index(uint8_t code);           // bits 2-3

// ---- Typed entries ----
// How a numeric box shows an accepted value.
enum class Entry_Format {
    Fixed3,        // "0.000"
    Fixed2,        // "#0.00"
    Integer_Part,  // the whole part, plain
    Plain,         // the plain number (one leading blank when not negative)
    General,       // the general number format (the fuel formula counts)
};
// The rule of a numeric box: its caption (as messages name it), what may be
// typed, whether "," is its decimal separator (as the presets write it),
// whether an entry out of range is brought to the bound (said) or refused.
struct Entry_Field {
    const char* Caption;
    Entry_Range Range;
    bool Comma;
    bool Clamp;
    Entry_Format Format;
};
Entry_Field DefaultVal_Field(int index);            // (0), (2) richness; (1), (3) Vout mV
Entry_Field VoutXY_Field(int index, bool afrScale);  // (0), (2) X on their scale; (1), (3) Y mV
Entry_Field Stoichiometry_Field();
Entry_Field Temperature_Field(bool reference);      // set point, reference: 700..900
Entry_Field HCO_Field(int index);                   // C, H, O: 0..25
Entry_Field Delay_Field();                          // "Delay (s)", a byte
Entry_Field Timeout_Field();                        // "Timeout (s)", a byte
Entry_Field RPM_Threshold_Field();                  // an unsigned word
Entry_Field Bit_Field(bool length, int channel);    // start bit, bit length: bytes
Entry_Field Scaling_Field(char which, int index);   // A, C, B of the Pexh (0) or input (1) scaling: signed words
// The text as the field's rule reads it ("," read as "." where it is the separator).
std::string Entry_Text(const Entry_Field& f, const std::string& text);
// The text a box shows for an accepted value.
std::string Entry_Shown(const Entry_Field& f, double value);
// Why Write All cannot take what a box shows (the box is named by the caller).
std::string Entry_Refusal(const Entry_Field& f, const std::string& text);

// A value read with comma: every "," replaced by "." before reading.
double Comma_Number(const std::string& text);
// The C/H guard of the fuel formula boxes: `value` is the new value of box
// `index` (0 C, 1 H, 2 O); C and H are the values the boxes hold now (with the
// new value in its box). Returns the value to write (0..25); `overflow` tells
// whether 40 x C + 10 x H exceeded a byte (the caller shows the message).
double HCO_Guard(int index, double value, double C, double H, bool& overflow);
std::string HCO_Text(double value);
extern const char* const HCO_OVERFLOW_TEXT;

// ---- Write All ----
// The page's values as Write All reads them (texts as the boxes hold them).
struct Settings {
    std::array<std::string, 4> VoutXY;      // X1, Y1, X2, Y2
    int Interpol = 0;                       // 0 Richness, 1 Lambda, 2 AFR
    std::array<std::string, 4> DefaultVal;  // (0) rich, (1) Vout, (2) rich, (3) Vout
    int Filter = 0;
    int Legacy = 0;                         // 0 Legacy, 1 Linear
    std::array<std::string, 7> ID;          // TextLSU_ID(0..6)
    int Word4 = 0;
    bool Intel = false;
    std::array<bool, 3> Msg{};
    int ECUprot = 0;
    int CANindex = 0;
    int FuelType = 0;
    std::array<std::string, 3> HCO;
    std::string Stoichiometrie;
    std::array<bool, 2> IntelRPM{};
    std::array<std::string, 2> Bstart, Blength;
    std::string RPMthreshold, TimeoutRPM, DelayHeat;
    bool ENstratHeat = false, WarmInit = false, SlowWarmup = false;
    bool IpDEC = false;
    int TypeSonde = 0;
    bool Aliasing = false;
    std::array<std::string, 2> A, C, B;
    int Output = 0;
    int TypeAIN = 0;
    // The input-type bits (0..5 of 0xF0008D) as read, written back while the
    // list shows no entry because the controller held a code outside it.
    uint8_t TypeAINBits = 0;
    std::string TsetPoint, TrefPoint;
};

// Bytes Write All gives back as they were read: per parameter cell, the value
// and the bits of it to keep (the bits of fields not edited since they were
// painted, and bits no field shows).
using Kept_Bits = std::map<int, std::pair<uint8_t, uint8_t>>;
// Keeps `mask` bits of `bytes` from cell `first` on (masks beyond the vector's
// end repeat its last mask).
void Keep(Kept_Bits& kept, int first, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask);

struct Write_Step {
    uint32_t address;
    std::vector<uint8_t> bytes;
    friend bool operator==(const Write_Step&, const Write_Step&) = default;
};

// The writes in order. A byte field outside 0..255 or an engine-speed
// threshold outside 0..65535 is not written: the plan is refused and `refused`
// holds each such field and why. Signed words are clamped to -32768..32767
// (their boxes' rules keep them inside).
std::optional<std::vector<Write_Step>> Write_Plan(const Settings& s,
                                                  std::vector<std::pair<std::string, std::string>>& refused);
// The writes with the kept bits of every cell they cover put back.
void Apply_Kept(std::vector<Write_Step>& plan, const Kept_Bits& kept);

}  // namespace vrx::lambda
