/*
 * Turns the input modules' and the vehicle control unit's bytes and frames into read and write
 * plans, grid texts, message numbers, frame indexes and lamp colours, without touching a window.
 * The plans hold device addresses, 0xF00000 plus an offset in the parameter image, in the order
 * they are sent. Kinds 18 and 19 get more blocks than the other kinds. The unit's settings fields
 * go through Unit_Range, then Unit_Value_To_Byte and Unit_Entry_Text, and come back through
 * Unit_Byte_Text.
 */
#include "pages/vcu/VcuLogic.h"

#include <cmath>

#include "protocol/Fields.h"

namespace vrx::vcu {

std::vector<Read_Request> QIX_Read_Plan(uint8_t k) {
    if (k == 18 || k == 19)
        return {{0xF00016, 58}, {0xF00050, 176}, {0xF00100, 128}, {0xF00180, 128}, {0xF00200, 128}, {0xF00280, 12}};
    std::vector<Read_Request> plan{{0xF00016, 58}, {0xF00050, 112}, {0xF00100, 128}};
    // Kind 3 also reads Input_Record(8) = 0x100 + 32 x 7 = 0x1E0, one 32-byte record.
    if (k == 3) plan.push_back({0xF001E0, 32});
    return plan;
}

std::vector<Write_Block> QIX_Write_Plan(uint8_t k) {
    std::vector<Write_Block> plan{
        {0xF00017, 1, "the CAN settings"},
        {0xF00020, 32, "the message identifiers"},
        {0xF00048, 8, "the message configurations"},
        {0xF00070, 16, "the message periods"},
        {0xF00050, 32, "the message words"},
    };
    // Inputs 1..4 lie at 0x100, 0x120, 0x140 and 0x160.
    for (int i = 1; i <= 4; ++i)
        plan.push_back({0xF00000u + static_cast<uint32_t>(Input_Record(i)), 32, "the setup of input " + std::to_string(i)});
    plan.push_back({0xF00080, 64, "the names of digital inputs AnDin 1..8"});
    if (k == 18 || k == 19) {
        for (int i = 5; i <= 8; ++i)
            plan.push_back({0xF00000u + static_cast<uint32_t>(Input_Record(i)), 32, "the setup of input " + std::to_string(i)});
        plan.push_back({0xF00200, 64, "the names of digital inputs Din 1..8"});
        plan.push_back({0xF00240, 64, "the names of digital inputs Din 9..16"});
        plan.push_back({0xF000C0, 64, "the names of digital inputs AnDin 9..16"});
        plan.push_back({0xF00280, 12, "the LIN block"});
    }
    return plan;
}

// For example, config 0x43 on a small module gives "PUauto,PUon,Dig 0/1". On a large module the
// same byte gives only "Dig 0/1".
std::string Input_Config_Text(uint8_t config, bool largeModule) {
    static const char* const ITEMS[] = {"PUauto,", "PUon,", "PDon,", "InstP,", "1Hz,", "FLin"};
    std::string s;
    if (!largeModule)
        for (int b = 0; b < 6; ++b)
            if (config & (1 << b)) s += ITEMS[b];
    if (config & 0x40) s += "Dig 0/1";
    return s;
}

std::string Table_Text(uint8_t table) {
    static const char* const NAMES[] = {"Not used", "PT1000", "CTN Bosch", "TCK2ANA", "QIXtck"};
    // Any index above 4, for example 5, is shown as its number "5".
    return table <= 4 ? NAMES[table] : std::to_string(table);
}

// The low nibble is the DLC, so config 0x38 shows "8".
std::string Msg_DLC_Text(uint8_t config) { return Str(config & 0x0F); }

std::string Msg_Order_Text(uint8_t config) {
    // Config 0x30 gives "Little endian, Send if #".
    std::string s = (config & 0x10) ? "Little endian" : "Big endian";
    if (config & 0x20) s += ", Send if #";
    return s;
}

uint8_t QIX_Message_Type(int n) {
    static const uint8_t T[] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};
    // Message numbers outside 1..12 give type 0.
    return (n >= 1 && n <= 12) ? T[n - 1] : 0;
}

// With address 0x05, message 8 (type 0x19) is the 29-bit ID 0x19000005. In 11-bit mode, standard
// ID 18 is message 1 and ID 29 is message 12.
int QIX_Message_Number(const TrameCAN& f, uint32_t adresse, bool mode11bit) {
    if (!f.extended() && !mode11bit) return 0;
    for (int n = 1; n <= 12; ++n) {
        if (f.extended()) {
            if (f.ID == (uint32_t{QIX_Message_Type(n)} << 24) + adresse) return n;
        } else if (f.ID == static_cast<uint32_t>(17 + n)) {
            return n;
        }
    }
    return 0;
}

bool Compare_TrameCAN(const TrameCAN& received, const TrameCAN& stored) {
    // Capping the count at 8 keeps the index inside Data. Bytes past the DLC are not compared, and
    // a received DLC of 0 never counts as a change.
    const int n = received.DLC > 8 ? 8 : received.DLC;
    for (int i = 0; i < n; ++i)
        if (received.Data[static_cast<size_t>(i)] != stored.Data[static_cast<size_t>(i)]) return true;
    return false;
}

std::array<uint32_t, 5> Din_State_Colors(uint8_t s) {
    constexpr uint32_t W = 0xFFFFFF;
    // Mask 0x05 lights the first cell for bit 0 or bit 2. Each lamp is green, cyan, blue, orange
    // or red when its bit is set, and white otherwise.
    return {(s & 0x05) ? 0x00FF00u : W, (s & 0x08) ? 0x00FFFFu : W, (s & 0x10) ? 0x0000FFu : W,
            (s & 0x20) ? 0x0080FFu : W, (s & 0x40) ? 0xFF0000u : W};
}

int VCU_Frame_Index(const TrameCAN& f, const std::string& text) {
    std::string_view digits(text);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    for (char c : digits)
        if (Hex_Digit(c) < 0) return -1;  // not an identifier: no frame is taken for the unit's
    // A text of at least 5 characters, such as "0x100", is parsed for the base. A text shorter
    // than 6 characters takes standard frames only.
    const uint32_t base = text.size() >= 5 ? Hex_To_Long(text) : 0;
    const bool shortText = text.size() < 6;
    if (!((shortText && !f.extended()) || (!shortText && f.extended()))) return -1;
    // Testing f.ID < base first keeps the unsigned subtraction from wrapping. For example, base +
    // 3 gives index 3 and base + 7 gives -1.
    if (f.ID < base || f.ID - base > 6) return -1;
    return static_cast<int>(f.ID - base);
}

std::array<uint32_t, 5> Key_State_Colors(uint8_t s) {
    // Unlike the digital-input cells, the first lamp follows bit 2 alone, and unset lamps are
    // KEY_OFF grey.
    return {(s & 0x04) ? 0x00FF00u : KEY_OFF, (s & 0x08) ? 0x00FFFFu : KEY_OFF, (s & 0x10) ? 0x0000FFu : KEY_OFF,
            (s & 0x20) ? 0x0080FFu : KEY_OFF, (s & 0x40) ? 0xFF0000u : KEY_OFF};
}

std::vector<VCU_Area> VCU_Read_Plan() {
    return {{0xF00016, 1, false}, {0xF00018, 9, false},  {0xF00038, 72, false}, {0xF00100, 8, false},
            {0xF00288, 4, false}, {0xF00290, 1, false}, {0x000808, 2, true}};
}

Entry_Range Unit_Range(Unit_Scale scale, bool pwm) {
    switch (scale) {
    case Unit_Scale::Period: return {0, 2500, 0};
    case Unit_Scale::SetPoint: return {10.6, 16, 1};
    case Unit_Scale::ExcMax: return {0, 12, 1};
    case Unit_Scale::Plain: break;
    }
    // The duty cycle goes up to 101 (not 100), the application type fills its byte.
    return pwm ? Entry_Range{0, 101, 0} : Entry_Range{0, 255, 0};
}

// Examples: period 2500 ms gives 250; set-point 16 V gives (16 - 10.6) x 40 = 216; excitation 12 A
// gives 241. A set-point of 10.5 gives -4, which returns false.
bool Unit_Value_To_Byte(Unit_Scale scale, double v, uint8_t& byte) {
    double raw = v;
    switch (scale) {
    case Unit_Scale::Period: raw = v / 10; break;
    case Unit_Scale::SetPoint: raw = (v - 10.6) * 40; break;
    case Unit_Scale::ExcMax: raw = v * 10 * 2 + 1; break;
    case Unit_Scale::Plain: break;
    }
    // In the default rounding mode nearbyint rounds halves to even, so 2.5 becomes 2.
    const double r = std::nearbyint(raw);
    if (!std::isfinite(r) || r < 0 || r > 255) return false;
    byte = static_cast<uint8_t>(r);
    return true;
}

std::string Unit_Byte_Text(Unit_Scale scale, uint8_t b) {
    switch (scale) {
    case Unit_Scale::Period: return Period_Text(b);
    case Unit_Scale::SetPoint: return SetPoint_Text(b);
    case Unit_Scale::ExcMax: return ExcMax_Text(b);
    case Unit_Scale::Plain: break;
    }
    return Str(b);
}

std::string Unit_Entry_Text(Unit_Scale scale, double v, const std::string& typed, bool clamped) {
    if (scale == Unit_Scale::Period) {
        // Typed 1234 gives down = 1230, which differs from v, so "1230" is shown. Typed 1230 that
        // was not clamped keeps the text as typed.
        const double down = std::floor(v / 10) * 10;
        return (down == v && !clamped) ? typed : Num_Text(down);
    }
    return clamped ? Num_Text(v) : typed;
}

std::string Period_Text(uint8_t b) { return Str(b * 10); }
// Byte 216 gives 5.4 + 10.6 = 16.
std::string SetPoint_Text(uint8_t b) { return Str(b / 40.0 + 10.6); }
// Integer division drops the +1 added when writing: byte 241 gives 120, shown from 12.0.
std::string ExcMax_Text(uint8_t b) { return Str((b / 2) / 10.0); }

}  // namespace vrx::vcu
