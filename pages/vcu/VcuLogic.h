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

// Field texts and the bytes they stand for; a value that does not fit its
// byte gives false and the byte untouched.
bool Period_To_Byte(const std::string& text, uint8_t& byte);       // ms / 10
bool SetPoint_To_Byte(const std::string& text, uint8_t& byte);     // (V - 10.6) x 40
bool ExcMax_To_Byte(const std::string& text, uint8_t& byte);       // A x 20 + 1
bool Plain_To_Byte(const std::string& text, uint8_t& byte);        // the number itself
std::string Period_Text(uint8_t byte);
std::string SetPoint_Text(uint8_t byte);
std::string ExcMax_Text(uint8_t byte);

// Enter in a field: the clamped text, or the text unchanged.
std::string Clamp_Period_Text(const std::string& text);
std::string Clamp_Range_Text(const std::string& text, double lo, double hi);

}  // namespace vrx::vcu
