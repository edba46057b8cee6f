#pragma once
// The power box's CAN-input configuration as it lies in parameter memory
// 0xF00100..0xF003BF: 14 received messages, 3 special channels, 16 CAN channels
// and 6 logic strategies. Plain records, decoded from the parameter image and
// encoded back into the bytes the channel editor and the power-box page's
// Write All send.
//
//   0xF00100 + 16m   message m (0..13): identifier (4), default of channel m
//                    (signed 16), 2 spare bytes, name (8)
//   0xF001E0 + 2j    special channel j (0 Rearm, 1 Ign, 2 Kill): source, bit
//                    (0xF001E4/E5 are also the one-byte defaults of channels 14, 15)
//   0xF001E6..FF     not the editor's bytes (kept, never written)
//   0xF00200 + 16c   channel c (0..15): byte 0 message index + 16 Intel + 32 signed
//                    + 64 toggle, start, length, A, C, B (signed 16), name (7)
//   0xF00300 + 32s   strategy s (0..5): type, ON set (15 bytes), flags (bit 0 IGN,
//                    bit 1 KILL), OFF set (15 bytes); condition set k = 2s (ON) or
//                    2s + 1 (OFF) starts at 0xF00300 + 16k
//
// Every value is kept with whether its bytes were present (received from the
// device or loaded from a file), so a caller can refuse to write a blank area.
// Encoding clamps each value to what its bytes can hold and hands the clamped
// value back in the record, so a field can show what was sent.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Conversions.h"
#include "protocol/Images.h"
#include "ui/Services.h"

namespace vrx {

// A value and whether its bytes were present.
template <class T>
struct Field {
    T Value{};
    bool Present = false;

    void set(T v) {
        Value = std::move(v);
        Present = true;
    }
    friend bool operator==(const Field&, const Field&) = default;
};

// ---- Addresses and sizes ----

constexpr uint32_t CHANNEL_AREA_FIRST = 0xF00100;
constexpr uint32_t CHANNEL_AREA_LAST = 0xF003BF;
constexpr int CHANNEL_AREA_SIZE = static_cast<int>(CHANNEL_AREA_LAST - CHANNEL_AREA_FIRST + 1);  // 704

constexpr uint32_t MESSAGES_ADDRESS = 0xF00100;   // + 16m
constexpr uint32_t SPECIALS_ADDRESS = 0xF001E0;   // + 2j
constexpr uint32_t UNUSED_ADDRESS = 0xF001E6;     // up to 0xF001FF
constexpr uint32_t CHANNELS_ADDRESS = 0xF00200;   // + 16c
constexpr uint32_t STRATEGIES_ADDRESS = 0xF00300; // + 32s

constexpr int MESSAGE_COUNT = 14;
constexpr int CHANNEL_COUNT = 16;
constexpr int SPECIAL_COUNT = 3;
constexpr int STRATEGY_COUNT = 6;
constexpr int CONDITION_SET_COUNT = 12;
constexpr int UNUSED_SIZE = 26;

constexpr int MESSAGE_NAME_LENGTH = 8;
constexpr int CHANNEL_NAME_LENGTH = 7;

// Sizes of the editor's lists: an index read from a device that is not below
// its list's count is out of range.
constexpr int MESSAGE_LIST_MAX = 15;    // "Msg1".."Msg14" and "DirectDRV" on newer firmware
constexpr int COND_CHANNEL_COUNT = 48;  // condition channel codes 0..47
constexpr int COMPARISON_COUNT = 8;     // "Equal" .. "AND Mask is 0"
constexpr int OPERATOR_COUNT = 7;       // "No 2d Cond." / "No 3rd Cond." .. "NXOR"
constexpr int STRAT_TYPE_COUNT = 5;     // "Std", "PWM lin.", "Fuel Pump", "Flash", "True Table"
constexpr int STRAT_TRUE_TABLE = 4;

constexpr int SPECIAL_KILL = 2;

// Address of a record or field.
constexpr uint32_t Message_Address(int m) { return MESSAGES_ADDRESS + 16u * static_cast<uint32_t>(m); }
constexpr uint32_t Channel_Address(int c) { return CHANNELS_ADDRESS + 16u * static_cast<uint32_t>(c); }
constexpr uint32_t Special_Address(int j) { return SPECIALS_ADDRESS + 2u * static_cast<uint32_t>(j); }
constexpr uint32_t Strategy_Address(int s) { return STRATEGIES_ADDRESS + 32u * static_cast<uint32_t>(s); }
constexpr uint32_t Condition_Set_Address(int k) { return STRATEGIES_ADDRESS + 16u * static_cast<uint32_t>(k); }
// Address of the default value of channel c: 0xF00104 + 16c, or 0xF001E4 / 0xF001E5.
uint32_t Channel_Default_Address(int c);

// ---- Records ----

struct CanMessage {
    Field<std::string> Id;                   // "0x" and 3 digits (11-bit) or 8 digits (29-bit)
    Field<int32_t> Default;                  // default value of channel m, signed 16-bit
    Field<std::array<uint8_t, 2>> Spare;     // bytes +6..+7, kept as read, never written
    Field<std::string> Name;                 // up to 8 characters
    friend bool operator==(const CanMessage&, const CanMessage&) = default;
};

struct SpecialChannel {
    Field<int32_t> Source;  // channel number (Kill: also the default of channel 14)
    Field<int32_t> BitNb;   // bit number (Kill: also the default of channel 15)
    friend bool operator==(const SpecialChannel&, const SpecialChannel&) = default;
};
using SpecialChannels = std::array<SpecialChannel, SPECIAL_COUNT>;

struct CanChannel {
    Field<int32_t> NumMsg;    // message list index (0..13, 14 = "DirectDRV")
    Field<bool> Intel;
    Field<bool> Signed;
    Field<bool> Toggle;
    Field<int32_t> BStart;    // 0..63
    Field<int32_t> BLength;   // 1..16
    Field<int32_t> CoefA;     // multiplier
    Field<int32_t> CoefC;     // divider
    Field<int32_t> CoefB;     // offset
    Field<std::string> Name;  // up to 7 characters
    friend bool operator==(const CanChannel&, const CanChannel&) = default;
};

struct ConditionSet {
    Field<int32_t> Ch1, Cond1, Seuil1;              // +1, +2, +3..+4
    Field<int32_t> Ch2, Cond2, Seuil2;              // +5, +6, +7..+8
    Field<int32_t> OpLogique;                       // +9
    Field<int32_t> Ch3, Cond3, Seuil3;              // +10, +11, +12 (signed byte)
    // Byte +13 is the second operator, or the truth table in a True Table
    // strategy; decoding fills both from the byte, encoding picks by type.
    Field<int32_t> OpLogique2;
    Field<int32_t> TrueTable;
    Field<int32_t> Delai;                           // +14..+15, 0.01 s
    friend bool operator==(const ConditionSet&, const ConditionSet&) = default;
};

struct Strategy {
    Field<int32_t> Type;                 // 0..4
    Field<bool> IGN;                     // flags bit 0
    Field<bool> KILL;                    // flags bit 1
    std::array<ConditionSet, 2> Set;     // [0] ON, [1] OFF
    friend bool operator==(const Strategy&, const Strategy&) = default;
};

struct ChannelArea {
    std::array<CanMessage, MESSAGE_COUNT> Messages;
    SpecialChannels Specials;
    Field<std::array<uint8_t, UNUSED_SIZE>> Unused;  // 0xF001E6..0xF001FF, kept as read, never written
    std::array<CanChannel, CHANNEL_COUNT> Channels;
    std::array<Strategy, STRATEGY_COUNT> Strategies;
    friend bool operator==(const ChannelArea&, const ChannelArea&) = default;
};

// The default value of channel c (0..15): the message record's value for
// 0..13, the Kill special channel's source (14) and bit number (15): one value
// shown in two places. std::out_of_range for another c.
Field<int32_t>& Channel_Default(ChannelArea& area, int c);
const Field<int32_t>& Channel_Default(const ChannelArea& area, int c);

// Condition set k (0..11) of the area: strategy k / 2, ON when k is even.
ConditionSet& Condition_Set(ChannelArea& area, int k);
const ConditionSet& Condition_Set(const ChannelArea& area, int k);

// ---- Decoding ----

// The area from the parameter image; a field is present when every cell of
// its bytes is received. Texts are trimmed of blanks at both ends. Received
// flags are left alone.
ChannelArea decode(const Images& img);

// The list index a value read from the device selects: the value itself when
// it lies in 0..count-1, otherwise item 0 with outOfRange set (it is left
// alone otherwise).
int List_Index_For(int32_t value, int count, bool& outOfRange);

// Whether the present values hold one that no list can show: a type of 5 or
// more, a condition channel of 48 or more, a comparison or first operator
// beyond its list, a second operator beyond its list outside True Table
// strategies, or a message index not below messageCount (14, or 15 with
// "DirectDRV").
bool Out_Of_Range_Found(const ChannelArea& area, int messageCount);

// ---- Encoding ----

// The bytes of a name field: blanks trimmed at both ends, then its rightmost
// `length` characters, padded with blanks. The name is handed back as encoded
// (without the padding).
std::vector<uint8_t> Encode_Name(std::string& name, int length);

// The four identifier bytes, when Check_CAN_ID accepts the identifier (blanks
// trimmed first); the identifier is handed back normalised (a too high value
// clamped). Empty when refused: the text stays as it was.
std::vector<uint8_t> Encode_CAN_ID(std::string& id, ui::MessageBoxService& msg);

// Record encoders. Each clamps the record's values to their ranges and hands
// them back: coefficients, defaults and thresholds to their signed width, start
// 0..63, length 1..16, single bytes 0..255; a list index outside its list
// becomes 0 (the item a list shows for it).
std::array<uint8_t, 16> Encode_Channel(CanChannel& ch);
std::array<uint8_t, 2> Encode_Default(Field<int32_t>& value);            // channels 0..13
std::array<uint8_t, 6> Encode_Specials(SpecialChannels& specials);       // 0xF001E0..E5
std::array<uint8_t, 15> Encode_Condition_Set(ConditionSet& set, int32_t type);  // bytes +1..+15
std::array<uint8_t, 32> Encode_Strategy(Strategy& strategy);
// Byte +13 of a condition set: the truth table in a True Table strategy,
// otherwise the second operator.
uint8_t Encode_Byte13(ConditionSet& set, int32_t type);

// One write request: bytes from an address.
struct Param_Block {
    uint32_t Address = 0;
    std::vector<uint8_t> Bytes;
    friend bool operator==(const Param_Block&, const Param_Block&) = default;
};

// Bytes 1..n of the write buffer from the block (the other bytes untouched).
void Fill_Buffer(const Param_Block& block, Data_Buffer& buf);

// What Write All (and a file save) writes, in order: for each message its
// identifier (only when Check_CAN_ID accepts it), the default of its channel
// and its name; the special channels (with the defaults of channels 14 and
// 15); each channel record; each strategy record. Spare and unused bytes are
// never written. The area is clamped in place (identifiers normalised).
std::vector<Param_Block> Write_All_Blocks(ChannelArea& area, ui::MessageBoxService& msg);

// The bytes a type change of strategy s sends: the type byte, then byte +13 of
// its ON and OFF sets encoded for the new type, for each set whose control
// holds a value (the type byte alone otherwise).
std::vector<Param_Block> Type_Change_Blocks(Strategy& strategy, int s);

// Names of the parts of the area that hold a value whose bytes are not
// present: "CAN Frame ID filter" (identifiers, names, defaults of channels
// 0..13), "Special channels", "Channels descriptions", "Strategy 1".."Strategy 6".
// Empty when everything Write All sends is present.
std::vector<std::string> Blank_Areas(const ChannelArea& area);

// The whole area 0xF00100..0xF003BF as Write All would leave it, with the
// spare and unused bytes as kept (0xFF when not present); an identifier that
// is refused leaves its bytes 0xFF. No message is shown.
std::vector<uint8_t> encode(const ChannelArea& area);

}  // namespace vrx
