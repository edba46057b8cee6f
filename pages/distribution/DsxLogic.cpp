/*
 * Pure helpers for the distribution page, with no state shared between calls except the two plan
 * lists, which are built once on first use. Live frames are decoded into a slot table, three
 * signed 16-bit values per frame, and each changed slot is flagged. Outputs 1..40 map to bits of
 * frame bytes 3..7 and to PWM group bytes, and the other helpers turn output, input and row
 * numbers into names and memory-image addresses. A drive CAN ID is decoded from four bytes, and
 * descriptors and bitrate texts become entry ranges and codes.
 */
#include "pages/distribution/DsxLogic.h"

#include "protocol/Conversions.h"
#include "protocol/Descriptor.h"

namespace vrx::dsx {

// Zeroes every slot and flags it as changed, so the next paint redraws all of them.
void Reset_Live_Slots(Live_Slots& slots) {
    for (Live_Slot& s : slots) s = Live_Slot{0, true};
}

// Data[0] picks a group of three slots. For example, Data[0]=5 fills slots 15..17 from bytes 1-2,
// 3-4 and 5-6. Groups whose first slot would be 252 or more are refused.
bool Decode_Live_Frame(const TrameCAN& frame, uint32_t address, Live_Slots& slots) {
    if (frame.ID != LIVE_BASE + address) return false;
    const int s = frame.Data[0] * 3;
    if (s >= 252) return false;
    for (int k = 0; k < 3; ++k) {
        // The cast makes raw values above 0x7FFF negative.
        const auto v = static_cast<int16_t>(Bytes_To_Int16(frame.Data[static_cast<size_t>(1 + 2 * k)],
                                                           frame.Data[static_cast<size_t>(2 + 2 * k)]));
        Live_Slot& slot = slots[static_cast<size_t>(s + k)];
        // Changed is only ever raised here, never cleared.
        if (slot.Value != v) {
            slot.Value = v;
            slot.Changed = true;
        }
    }
    return true;
}

// Outputs 17..32 pair up as half bridges. For example, 17 gives "HB1/HS17", 25 gives "HB1/LS1" and
// 33 gives "LS9". Numbers outside 1..40 give an empty string.
std::string Output_Name(int n) {
    if (n >= 1 && n <= 16) return "HS" + std::to_string(n);
    if (n >= 17 && n <= 24) return "HB" + std::to_string(n - 16) + "/HS" + std::to_string(n);
    if (n >= 25 && n <= 32) return "HB" + std::to_string(n - 24) + "/LS" + std::to_string(n - 24);
    if (n >= 33 && n <= 40) return "LS" + std::to_string(n - 24);
    return {};
}

std::string Input_Name(int i) {
    if (i >= 1 && i <= 8) return "AIN" + std::to_string(i);
    if (i >= 9 && i <= 16) return "DAIN" + std::to_string(i - 8);
    if (i >= 17 && i <= 22) return "DIN" + std::to_string(i - 16);
    if (i == 23) return "Vbat";
    if (i == 24) return "Vref";
    if (i == 25) return "T board";
    return {};
}

std::string CAN_ID_Row_Name(int m) {
    if (m == 1) return "Direct Cde";
    if (m >= 2 && m <= 15) return "CAN1 ID" + std::to_string(m - 1);
    if (m >= 16 && m <= 29) return "CAN2 ID" + std::to_string(m - 15);
    return {};
}

// Low outputs sit in the last byte. For example, n=20 gives byte 5, bit 3. Byte -1 marks a number
// outside 1..40.
Mask_Place Mask_Of(int n) {
    if (n >= 1 && n <= 8) return {7, n - 1};
    if (n >= 9 && n <= 16) return {6, n - 9};
    if (n >= 17 && n <= 24) return {5, n - 17};
    if (n >= 25 && n <= 32) return {4, n - 25};
    if (n >= 33 && n <= 40) return {3, n - 33};
    return {-1, 0};
}

bool Mask_Has(const TrameCAN& f, int n) {
    const Mask_Place p = Mask_Of(n);
    // An out-of-range output reads as not set.
    return p.byte >= 0 && (f.Data[static_cast<size_t>(p.byte)] >> p.bit & 1) != 0;
}

void Mask_Set(TrameCAN& f, int n, bool on) {
    const Mask_Place p = Mask_Of(n);
    if (p.byte < 0) return;
    uint8_t& b = f.Data[static_cast<size_t>(p.byte)];
    if (on)
        b = static_cast<uint8_t>(b | (1u << p.bit));
    else
        b = static_cast<uint8_t>(b & ~(1u << p.bit));
}

// Only the mask bytes 3..7 are cleared; bytes 0..2 keep their values.
void Clear_Masks(TrameCAN& f) {
    for (size_t i = 3; i <= 7; ++i) f.Data[i] = 0;
}

bool Is_High_Side(int n) { return n >= 17 && n <= 24; }
bool Is_Low_Side(int n) { return n >= 25 && n <= 32; }

// Partners are eight apart, for example 18 and 26; other outputs give 0.
int Half_Bridge_Partner(int n) {
    if (Is_High_Side(n)) return n + 8;
    if (Is_Low_Side(n)) return n - 8;
    return 0;
}

// Bit 0 chooses On or Off, and bits 1..3 each append a flag. For example, 5 gives "On, Tgl".
std::string Input_Function_Text(int nibble) {
    std::string s = (nibble & 1) ? "On" : "Off";
    if (nibble & 2) s += ", LgP";
    if (nibble & 4) s += ", Tgl";
    if (nibble & 8) s += ", TgL";
    return s;
}

// Rows from 9 upward cycle through the nibbles: row 9 reads bits 8..11, row 10 bits 12..15, row 11
// bits 0..3 and row 12 bits 4..7.
int Input_Function_Nibble(int16_t slotValue, int row) {
    static constexpr int SHIFT[4] = {8, 12, 0, 4};
    const int p = (row - 9) % 4;
    return (static_cast<uint16_t>(slotValue) >> SHIFT[p]) & 0x0F;
}

uint32_t Status_Color(int bit, bool set) {
    static constexpr uint32_t COLORS[6] = {0xFFFF00, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0x00FFFF};
    // Only a set bit 0..5 takes a table colour; anything else gives 0xFFFFFF.
    if (!set || bit < 0 || bit > 5) return 0xFFFFFF;
    return COLORS[bit];
}

// Outputs 1..24 have 8-byte records and the rest 4-byte ones. For example, n=26 gives OUT_SHORT+4.
int32_t Output_Record(int n) { return n <= 24 ? OUT_LONG + 8 * (n - 1) : OUT_SHORT + 4 * (n - 25); }
int32_t Input_Record(int i) { return AIN_RECORDS + 8 * (i - 1); }
int32_t CAN_ID_Entry(int m) { return CAN_ID_TABLE + 4 * (m - 1); }
int32_t Input_Name_Address(int i) { return INPUT_NAMES + 8 * (i - 1); }
int32_t Msg_Name_Address(int m) { return MSG_NAMES + 8 * (m - 1); }

// Each group k spans four bytes. Outputs 17..24 have no PWM bit, so the call fails for them.
bool PWM_Place(int n, int k, int32_t& address, int& bit) {
    const int32_t group = PWM_GROUPS + 4 * (k - 1);
    if (n >= 1 && n <= 8) {
        address = group + 3;
        bit = n - 1;
    } else if (n >= 9 && n <= 16) {
        address = group + 2;
        bit = n - 9;
    } else if (n >= 25 && n <= 32) {
        address = group + 1;
        bit = n - 25;
    } else if (n >= 33 && n <= 40) {
        address = group;
        bit = n - 33;
    } else {
        return false;
    }
    return true;
}

// Returns the highest group 1..6 whose bit is set. It returns 0 if none is set or the output has
// no place.
int PWM_Group_Of(const Images& img, int n) {
    int found = 0;
    for (int k = 1; k <= 6; ++k) {
        int32_t a = 0;
        int bit = 0;
        if (!PWM_Place(n, k, a, bit)) return 0;
        if ((img.Image_Memoire[static_cast<size_t>(a)].Value >> bit & 1) != 0) found = k;
    }
    return found;
}

// With bit 7 set, the ID is 29 bits and is refused if bits 5-6 are set or all four bytes are 0xFF.
// Otherwise it is 11 bits, for example 00 00 01 23 gives 0x123, valid only with b0 and b1 zero and
// b2 at most 7.
Drive_Id Drive_Id_From(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    Drive_Id d;
    d.Extended = (b0 & 0x80) != 0;
    if (d.Extended) {
        d.ID = (uint32_t(b0 & 0x1F) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | b3;
        d.Valid = (b0 & 0x60) == 0 && !(b0 == 0xFF && b1 == 0xFF && b2 == 0xFF && b3 == 0xFF);
    } else {
        d.ID = (uint32_t(b2 & 7) << 8) | b3;
        d.Valid = b0 == 0 && b1 == 0 && b2 <= 7;
    }
    return d;
}

Drive_Id Drive_Id_From_Image(const Images& img) {
    auto v = [&](int a) { return img.Image_Memoire[static_cast<size_t>(a)].Value; };
    return Drive_Id_From(v(CAN_ID_TABLE), v(CAN_ID_TABLE + 1), v(CAN_ID_TABLE + 2), v(CAN_ID_TABLE + 3));
}

const std::vector<Piece>& Read_Plan() {
    static const std::vector<Piece> plan = {
        {0xF00016, 42}, {0xE000, 256}, {0xE180, 128}, {0xE100, 128}, {0xEB00, 256}, {0xEC00, 256},
    };
    return plan;
}

// Pieces hold an address and a length, none longer than 64.
const std::vector<Piece>& Memory_Write_Plan() {
    static const std::vector<Piece> plan = {
        {0xE000, 64}, {0xE040, 64}, {0xE080, 64}, {0xE0C0, 64}, {0xE180, 64}, {0xE1D0, 24},
        {0xE100, 64}, {0xE140, 64}, {0xEB00, 64}, {0xEB40, 64}, {0xEB80, 48}, {0xEC00, 64},
        {0xEC40, 64}, {0xEC80, 64}, {0xECC0, 64},
    };
    return plan;
}

// Any other text gives -1.
int Bitrate_Code(const std::string& text) {
    if (text == "1000") return 0;
    if (text == "500") return 1;
    if (text == "250") return 2;
    if (text == "125") return 3;
    return -1;
}

Entry_Range Descriptor_Range(const std::string& descriptor) {
    const Value_Descriptor d = Parse_Descriptor(descriptor);
    // More than four decimals falls back to zero.
    return Entry_Range{d.Min, d.Max, d.Decimals <= 4 ? d.Decimals : 0, false};
}

}  // namespace vrx::dsx
