#pragma once
// The power-distribution module's live frames, output masks, drive frames and
// memory layout, as plain functions: bytes in, slots, texts or frames out.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/TrameCAN.h"
#include "protocol/Images.h"
#include "protocol/Sources.h"

namespace vrx::dsx {

constexpr uint8_t KIND = 20;
constexpr int OUTPUTS = 40;
constexpr int INPUTS = 25;
constexpr int CAN_IDS = 29;
constexpr uint32_t LIVE_BASE = 0x19000000;

// ---- Live slots ----

struct Live_Slot {
    int16_t Value = 0;
    bool Changed = true;
};
using Live_Slots = std::array<Live_Slot, 256>;

// Every slot 0 and changed, so the next refresh paints every cell.
void Reset_Live_Slots(Live_Slots& slots);

// Keeps a frame of the module at `address` (identifier 0x19000000 + address):
// byte 0 x 3 is the first of three slots, each a signed word most significant
// first. False when the frame is not the module's or its slots would pass 251.
bool Decode_Live_Frame(const TrameCAN& frame, uint32_t address, Live_Slots& slots);

// ---- Names ----

std::string Output_Name(int n);  // 1..40
std::string Input_Name(int i);   // 1..25
std::string CAN_ID_Row_Name(int m);  // 1..29

// ---- Output masks (bytes 3..7 of the drive frames) ----

// Byte and bit of output n (1..40) in a drive frame.
struct Mask_Place {
    int byte;
    int bit;
};
Mask_Place Mask_Of(int n);
bool Mask_Has(const TrameCAN& f, int n);
void Mask_Set(TrameCAN& f, int n, bool on);
void Clear_Masks(TrameCAN& f);  // bytes 3..7

// The other side of a half-bridge: high side 17..24 <-> low side 25..32, 0 otherwise.
int Half_Bridge_Partner(int n);
bool Is_High_Side(int n);  // 17..24
bool Is_Low_Side(int n);   // 25..32

// ---- Texts of the grids ----

// Functions nibble of an input: "On"/"Off" then ", LgP", ", Tgl", ", TgL".
std::string Input_Function_Text(int nibble);
// The nibble of input-grid row 9..22 in its slot value.
int Input_Function_Nibble(int16_t slotValue, int row);
// Status colour of bit b (0..5); white for a clear bit.
uint32_t Status_Color(int bit, bool set);

// ---- Memory layout ----

constexpr int32_t OUT_LONG = 0xE000;    // outputs 1..24, 8 bytes each
constexpr int32_t OUT_SHORT = 0xE0C0;   // outputs 25..40, 4 bytes each
constexpr int32_t CAN_ID_TABLE = 0xE100;  // 29 x 4 bytes
constexpr int32_t AIN_RECORDS = 0xE180;   // 8 x 8 bytes
constexpr int32_t PWM_GROUPS = 0xE1D0;    // 6 x 4 bytes
constexpr int32_t INPUT_NAMES = 0xEB00;   // 22 x 8 bytes
constexpr int32_t MSG_NAMES = 0xEC00;     // 29 x 8 bytes

// The setup bytes Write All may send: parameter cells 0..63, memory 0xE000..0xECFF.
constexpr int PARAM_AREA_SIZE = 64;
constexpr int32_t MEM_AREA_FIRST = 0xE000;
constexpr int MEM_AREA_SIZE = 0xD00;

int32_t Output_Record(int n);        // start of output n's record
int32_t Input_Record(int i);         // analogue input i = 1..8
int32_t CAN_ID_Entry(int m);         // entry m = 1..29
int32_t Input_Name_Address(int i);   // i = 1..22
int32_t Msg_Name_Address(int m);     // m = 1..29

// Address and bit of output n's place in PWM group k (1..6); false for 17..24.
bool PWM_Place(int n, int k, int32_t& address, int& bit);
// Highest group whose mask holds output n, 0 for none (and always for 17..24).
int PWM_Group_Of(const Images& img, int n);

// Drive identifier from four table bytes; extended when byte 0 has bit 7.
// Valid is false for an unwritten entry (four 0xFF) and for bytes that do not
// make an identifier of their format.
struct Drive_Id {
    uint32_t ID = 0;
    bool Extended = false;
    bool Valid = false;
    friend bool operator==(const Drive_Id&, const Drive_Id&) = default;
};
Drive_Id Drive_Id_From(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
Drive_Id Drive_Id_From_Image(const Images& img);

// ---- Transfers ----

struct Piece {
    uint32_t address;
    int count;
    friend bool operator==(const Piece&, const Piece&) = default;
};
// The reads of Read All, in order.
const std::vector<Piece>& Read_Plan();
// The memory pieces Write All sends, in order.
const std::vector<Piece>& Memory_Write_Plan();

// Bit-rate code 0..3 of a list text; -1 for a text outside the list.
int Bitrate_Code(const std::string& text);

// ---- Typed entries ----

// What may be typed into a field converted through a descriptor: its minimum
// and maximum, written with its decimals.
Entry_Range Descriptor_Range(const std::string& descriptor);

}  // namespace vrx::dsx
