#pragma once
// The computations of Form_VCU without its window: the parameter map of the
// input modules and of the vehicle control unit, their read and write plans,
// the texts their grids show, the identifiers of their live frames and the
// colours of their key states. Bytes in, texts, plans and colours out.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/TrameCAN.h"
#include "protocol/Sources.h"

namespace vrx::vcu {

// ---- Kinds ----

inline bool Is_Large_Module(uint8_t deviceKind, uint8_t fileDeviceKind) {
    return deviceKind == 18 || deviceKind == 19 || fileDeviceKind == 18 || fileDeviceKind == 19;
}
inline bool Is_Input_Module_Kind(uint8_t k) { return k == 1 || k == 2 || k == 3 || k == 18 || k == 19; }
// The kind the page is laid out and painted for: the selected device's, or the
// configuration file's while no device is selected.
inline uint8_t Effective_Kind(uint8_t deviceKind, uint8_t fileDeviceKind) {
    return deviceKind != 0 ? deviceKind : fileDeviceKind;
}

// ---- Parameter map of the input modules (offsets in the parameter image) ----

constexpr int CAN_SETTINGS = 0x17;
constexpr int DEVICE_NAME = 0x18;
constexpr int MSG_ID = 0x20;         // + 4 (m - 1)
constexpr int MSG_CONFIG = 0x48;     // + (m - 1)
constexpr int MSG_WORDS = 0x50;      // + 4 (m - 1) + (w - 1)
constexpr int MSG_PERIOD = 0x70;     // + 2 (m - 1)
constexpr int LIN_BLOCK = 0x280;
constexpr int LIN_SIZE = 12;
constexpr int NAME_SIZE = 8;
constexpr int INPUT_NAME_SIZE = 16;

constexpr int Input_Record(int i) { return 0x100 + 32 * (i - 1); }  // input 1..8
// Where the name of the digital input on row 1..32 of the digital-input grid lives.
constexpr int Din_Name_Address(int row) { return row <= 16 ? 0x200 + 8 * (row - 1) : 0x80 + 8 * (row - 17); }

struct Read_Request {
    uint32_t address;
    uint32_t count;
    friend bool operator==(const Read_Request&, const Read_Request&) = default;
};

struct Write_Block {
    uint32_t address;  // device address 0xF00000 + offset
    int count;
    std::string area;  // how a refusal names it
};

// The read requests of an input module of `deviceKind`, in order.
std::vector<Read_Request> QIX_Read_Plan(uint8_t deviceKind);
// The write blocks of an input module of `deviceKind`, in order.
std::vector<Write_Block> QIX_Write_Plan(uint8_t deviceKind);

// ---- Texts of the setup grids ----

// Column "Config" of an input: the items of bits 0..5 (none for a large
// module), then "Dig 0/1" for bit 6.
std::string Input_Config_Text(uint8_t config, bool largeModule);
// Column "Table": the table's name, the raw number for an index above 4.
std::string Table_Text(uint8_t table);
// Columns "DLC" and "Cfg" of a message.
std::string Msg_DLC_Text(uint8_t config);
std::string Msg_Order_Text(uint8_t config);

// ---- Live frames of the input modules ----

// T(n) of message n = 1..12.
uint8_t QIX_Message_Type(int n);
// The message 1..12 a frame carries, 0 for none. Outside 11-bit mode only
// 29-bit frames on T(n) << 24 + Adresse_Module count; in 11-bit mode the
// standard frames 18..29 count as well.
int QIX_Message_Number(const TrameCAN& frame, uint32_t adresseModule, bool mode11bit);
// True when one of the first DLC data bytes of `received` differs from `stored`.
bool Compare_TrameCAN(const TrameCAN& received, const TrameCAN& stored);
// Word k (1..4), most significant byte first.
inline uint16_t Word(const TrameCAN& f, int k) {
    return static_cast<uint16_t>(f.Data[static_cast<size_t>(2 * k - 2)] << 8 | f.Data[static_cast<size_t>(2 * k - 1)]);
}

// The five state cells of a digital input (columns 1..5 of the digital-input grid).
std::array<uint32_t, 5> Din_State_Colors(uint8_t state);

// ---- Vehicle control unit (kind 16) ----

// The frame 0..6 of a base identifier text (base + 0 .. base + 6), or -1.
// A text of fewer than 5 characters gives the base 0; a text of at most 5
// characters takes 11-bit frames, a longer one 29-bit frames.
int VCU_Frame_Index(const TrameCAN& frame, const std::string& baseIdText);
// The five lamps of a key input, in row order (real time, toggle short,
// toggle long, long push, double click).
std::array<uint32_t, 5> Key_State_Colors(uint8_t state);
constexpr uint32_t KEY_OFF = 0xE0E0E0;

struct VCU_Area {
    uint32_t address;
    int count;
    bool memory;
};
std::vector<VCU_Area> VCU_Read_Plan();

// The unit's one-byte settings fields: how a typed value becomes the byte,
// the byte the text shown, and the range a typed value must lie in.
enum class Unit_Scale { Plain, Period, SetPoint, ExcMax };

// The range a typed value of the scale must lie in, and the caption the
// messages name for it. Every field of the unit clamps (the clamp is shown and said).
Entry_Range Unit_Range(Unit_Scale scale, bool pwm = false);

// A typed value (already checked against its range) to its byte: periods
// ms / 10, set-point (V - 10.6) x 40, excitation A x 20 + 1, the others the
// number itself, rounded to the nearest, halves to even; false when the result
// does not fit a byte (the byte untouched).
bool Unit_Value_To_Byte(Unit_Scale scale, double value, uint8_t& byte);
// The text a byte is shown with.
std::string Unit_Byte_Text(Unit_Scale scale, uint8_t byte);
// The text a field shows after Enter accepted or clamped `value`: periods go
// down to a multiple of 10 ms; the others keep the typed text unless clamped.
std::string Unit_Entry_Text(Unit_Scale scale, double value, const std::string& typed, bool clamped);

std::string Period_Text(uint8_t byte);
std::string SetPoint_Text(uint8_t byte);
std::string ExcMax_Text(uint8_t byte);

// The options byte 0x39 with its termination (bit 1) and Intel (bit 0) bits
// replaced, every other bit as the unit holds it.
inline uint8_t Unit_Options_Byte(uint8_t held, bool termination, bool intel) {
    return static_cast<uint8_t>((held & ~0x03) | (termination ? 0x02 : 0) | (intel ? 0x01 : 0));
}

}  // namespace vrx::vcu
