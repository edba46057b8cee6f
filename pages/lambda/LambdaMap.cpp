/*
 * Holds the controller's setup lists, code tables and presets, maps bytes read back to list
 * indexes, and builds the Write All plan. Bytes painted from a read are recorded with Keep.
 * Write_Plan turns a Settings snapshot into ordered address and byte steps, or refuses it and
 * lists each bad field. Apply_Kept then lays the kept bits over the plan's bytes. The Entry_Field
 * functions give each numeric box its range, separator and display format, and Entry_Refusal words
 * the message when a box's text is not accepted.
 */
#include "pages/lambda/LambdaMap.h"

#include <algorithm>
#include <cmath>

#include "protocol/Conversions.h"
#include "protocol/Fields.h"

namespace vrx::lambda {

const std::array<const char*, 4> FILTER_ITEMS = {"No Filter", "Fast", "Medium", "Slow"};
// Parallel to FILTER_ITEMS: list index i writes FILTER_CODES[i], and Filter_Index maps a read code
// back to i.
const std::array<uint8_t, 4> FILTER_CODES = {0, 8, 16, 64};
const std::array<const char*, 7> ECU_ITEMS = {"No special protocol", "Skynam", "Microtec", "Motec", "J1939", "MKL1", "MKL4"};
const std::array<const char*, 7> WORD4_ITEMS = {"Vout (mV)", "Richness", "Lambda", "O2", "AFR", "IP", "Analog Input"};
const std::array<const char*, 8> FUEL_ITEMS = {"Standard", "Gasoline", "Diesel fuel", "Natural Gas",
                                               "Methanol", "Ethanol",  "Hydrogen",    "Custom"};
const std::array<const char*, 3> PROBE_ITEMS = {"LSU 4.9", "ADV", "LSU5.2"};
// Parallel to PROBE_ITEMS; Probe_Index is its inverse, so 128 and any other unknown code both show
// index 0.
const std::array<uint8_t, 3> PROBE_CODES = {128, 0, 1};
const std::array<const char*, 3> TYPE_AIN_ITEMS = {"Input is P exhaust", "Input is TCK2ANA (0.1\xC2\xBA" "C)", "Input is generic"};
// Parallel to TYPE_AIN_ITEMS; Type_AIN_Index maps these codes back to their list indexes.
const std::array<uint8_t, 3> TYPE_AIN_CODES = {1, 2, 4};

// Each row pairs the texts the boxes show with the bytes written, which are the texts times ten:
// "1,9" gives 19 and "0,5" gives 5. Fuel_Index matches read bytes against these rows.
const std::array<Fuel_Preset, 7> FUEL_PRESETS = {{
    {"1", "2", "0", "14,57", 10, 20, 0},
    {"1", "1,9", "0", "14,7", 10, 19, 0},
    {"1", "1,8", "0", "14,6", 10, 18, 0},
    {"1", "3,8", "0", "17,2", 10, 38, 0},
    {"1", "4", "1", "6,5", 10, 40, 10},
    {"1", "3", "0,5", "9,75", 10, 30, 5},
    {"0", "2", "0", "34,21", 0, 20, 0},
}};

const std::array<Scaling_Preset, 2> TEMPERATURE_PRESETS = {{{"9", "5", "320"}, {"1", "1", "2730"}}};

const char* const HCO_OVERFLOW_TEXT = "intermediate computation overflow. 4xC+H must be less than 25.";

// Index 1 gives 785, index 2 gives 800, and index 0 or any other index gives 780.
const char* Probe_Temperature(int probeIndex) {
    switch (probeIndex) {
    case 1: return "785";
    case 2: return "800";
    default: return "780";
    }
}

// MKL1 and MKL4 get an empty text here, because Write_Plan writes the ID[6] text for them instead.
const char* Ecu_Fixed_ID(int protocol) {
    switch (protocol) {
    case ECU_MICROTEC: return "0x600";
    case ECU_MOTEC: return "0x460";
    default: return "";
    }
}
// True for Microtec, Motec, MKL1 and MKL4; for every other protocol Write_Plan writes nothing at
// 0xF00030.
bool Ecu_Writes_ID(int protocol) {
    return protocol == ECU_MICROTEC || protocol == ECU_MOTEC || Ecu_Uses_ID_ECU(protocol);
}
bool Ecu_Uses_ID_ECU(int protocol) { return protocol == ECU_MKL1 || protocol == ECU_MKL4; }
bool Ecu_Ticks_Intel(int protocol) { return protocol == ECU_SKYNAM || protocol == ECU_J1939; }

const char* Input_Label(int typeAin) {
    switch (typeAin) {
    case 1: return "TCK input (\xC2\xBA" "C/F/K)";
    case 2: return "External input";
    default: return "Analog Exhaust P.";
    }
}

// Cell indexes are offsets from 0xF00000, the same numbering Write_Plan's addresses and Apply_Kept
// use: group {0x58, 2} covers the word written at 0xF00058.
const std::array<Param_Group, 39> REFRESH_GROUPS = {{
    {0x16, 1}, {0x38, 1}, {0x18, 8}, {0x20, 4}, {0x24, 4}, {0x28, 4}, {0x60, 4}, {0x30, 4},
    {0x100, 4}, {0x110, 4}, {0x3D, 1}, {0x4E, 1}, {0x58, 2}, {0x5A, 2}, {0x5C, 2}, {0x5E, 2},
    {0x40, 2}, {0x42, 2}, {0x44, 2}, {0x46, 2}, {0x3C, 1}, {0x3B, 1}, {0x2F, 1}, {0x3A, 1},
    {0x200, 9}, {0x210, 9}, {0x3E, 2}, {0x48, 3}, {0x8B, 1}, {0x88, 2}, {0x8C, 1}, {0x8A, 1},
    {0x4D, 1}, {0x4C, 1}, {0x4F, 1}, {0x8D, 1}, {0x90, 6}, {0x98, 2}, {0x9A, 2},
}};

// The area at 0xF00020 with count 124 covers cells 0x20 through 0x9B in one read.
const std::array<Read_Area, 7> READ_AREAS = {{
    {0xF00016, 1}, {0xF00018, 8}, {0xF00020, 124}, {0xF00100, 8}, {0xF00110, 8}, {0xF00200, 9}, {0xF00210, 9},
}};

int Filter_Index(uint8_t code) {
    for (size_t i = 0; i < FILTER_CODES.size(); ++i)
        if (FILTER_CODES[i] == code) return static_cast<int>(i);
    // An unknown filter code shows index 2.
    return 2;
}
int Ecu_Index(uint8_t code) { return code < ECU_ITEMS.size() ? code : 0; }
// Index values 0..15 pass through unchanged; anything above shows 0.
int CANindex_Index(uint8_t code) { return code > 15 ? 0 : code; }
int Word4_Index(uint8_t code) {
    // Only the low three bits choose the entry; a value of 7 has no item and shows 0.
    const int i = code & 7;
    return i < static_cast<int>(WORD4_ITEMS.size()) ? i : 0;
}
int Probe_Index(uint8_t code) { return code == 0 ? 1 : code == 1 ? 2 : 0; }
int Fuel_Index(uint8_t c, uint8_t h, uint8_t o) {
    for (size_t i = 0; i < FUEL_PRESETS.size(); ++i)
        if (FUEL_PRESETS[i].c == c && FUEL_PRESETS[i].h == h && FUEL_PRESETS[i].o == o) return static_cast<int>(i);
    return FUEL_CUSTOM;
}
// The top two bits choose the option: 64 gives 1 and 130 gives 2, while 192 and above give -1.
int Output_Option(uint8_t code) { return code >= 192 ? -1 : code / 64; }
int Type_AIN_Index(uint8_t code) {
    // Only the low six bits are compared, so 0x41 gives 0. A result of -1 makes Write_Plan write
    // TypeAINBits back instead of a list code.
    switch (code & 0x3F) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}
// Bits 2 and 3 give the index: 0x0C gives 3, and 0x04 gives 1.
int Baudrate_Index(uint8_t code) { return (code & 12) / 4; }

// ---- Typed entries ----

double Comma_Number(const std::string& text) {
    std::string t = text;
    // Example: "14,57" becomes "14.57" and reads as 14.57.
    std::replace(t.begin(), t.end(), ',', '.');
    return Leading_Number(t);
}

namespace {
// The fourth field is Range.Whole, so byte and word entries must be whole numbers.
constexpr Entry_Range BYTE_RANGE{0, 255, 0, true};
constexpr Entry_Range WORD_RANGE{-32768, 32767, 0, true};
}  // namespace

// Indexes 0 and 2 are richness values, while index 1 and every other index are Vout values in mV.
Entry_Field DefaultVal_Field(int index) {
    switch (index) {
    case 0: return {"Richness (invalid)", {0, 2, 3}, true, true, Entry_Format::Fixed3};
    case 2: return {"Richness (failure)", {0, 2, 3}, true, true, Entry_Format::Fixed3};
    case 1: return {"Vout mV (invalid)", {0, 5000, 0}, true, true, Entry_Format::Integer_Part};
    default: return {"Vout mV (failure)", {0, 5000, 0}, true, true, Entry_Format::Integer_Part};
    }
}

Entry_Field VoutXY_Field(int index, bool afrScale) {
    if (index == 1 || index == 3)
        return {index == 1 ? "Y1 (mV)" : "Y2 (mV)", {0, 5000, 0}, true, true, Entry_Format::Integer_Part};
    const char* caption = index == 0 ? "X1" : "X2";
    // The AFR scale shows two decimals and the others show three, matching Write_Plan's factors of
    // 100 and 1000.
    if (afrScale) return {caption, {0, 50, 2}, true, true, Entry_Format::Fixed2};
    return {caption, {0, 5, 3}, true, true, Entry_Format::Fixed3};
}

Entry_Field Stoichiometry_Field() { return {"Stoichiometry", {0, 160, 2}, true, true, Entry_Format::Fixed2}; }

Entry_Field Temperature_Field(bool reference) {
    return {reference ? "T ref (\xC2\xBA" "C)" : "T set (\xC2\xBA" "C)", {700, 900, 0, true}, false, true, Entry_Format::Plain};
}

Entry_Field HCO_Field(int index) {
    static const char* const NAMES[] = {"C", "H", "O"};
    // An index outside 0..2 is named "O".
    return {NAMES[index < 0 || index > 2 ? 2 : index], {0, 25, 1}, true, true, Entry_Format::General};
}

Entry_Field Delay_Field() { return {"Delay (s)", BYTE_RANGE, false, false, Entry_Format::Plain}; }
Entry_Field Timeout_Field() { return {"Timeout (s)", BYTE_RANGE, false, false, Entry_Format::Plain}; }
Entry_Field RPM_Threshold_Field() { return {"RPM Threshold", {0, 65535, 0, true}, false, false, Entry_Format::Plain}; }

Entry_Field Bit_Field(bool length, int channel) {
    static const char* const NAMES[2][2] = {{"RPM start bit", "RPM bit length"}, {"Pexh start bit", "Pexh bit length"}};
    // Channel 0 is the RPM channel; any other channel is the Pexh channel.
    return {NAMES[channel == 0 ? 0 : 1][length ? 1 : 0], BYTE_RANGE, false, false, Entry_Format::Plain};
}

Entry_Field Scaling_Field(char which, int index) {
    static const char* const NAMES[2][3] = {{"Pexh A", "Pexh C", "Pexh B"}, {"Input A", "Input C", "Input B"}};
    // Any letter other than 'A' or 'C' selects B, and any index other than 0 selects the input
    // scaling.
    const int k = which == 'A' ? 0 : which == 'C' ? 1 : 2;
    return {NAMES[index == 0 ? 0 : 1][k], WORD_RANGE, false, false, Entry_Format::Plain};
}

std::string Entry_Text(const Entry_Field& f, const std::string& text) {
    if (!f.Comma) return text;
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');
    return t;
}

std::string Entry_Shown(const Entry_Field& f, double v) {
    switch (f.Format) {
    case Entry_Format::Fixed3: return Format_Pattern(v, "0.000");
    case Entry_Format::Fixed2: return Format_Pattern(v, "#0.00");
    case Entry_Format::Integer_Part: return Num_Text(std::trunc(v));
    case Entry_Format::General: return Num_Text(v);
    case Entry_Format::Plain: break;
    }
    // Plain and any value not covered by the switch are shown through Str.
    return Str(v);
}

std::string Entry_Refusal(const Entry_Field& f, const std::string& text) {
    const std::optional<double> n = Typed_Number(Entry_Text(f, text));
    const std::string range = Range_Text(f.Range);
    if (!n) {
        // Text made only of blanks and tabs counts as empty.
        const bool empty = text.find_first_not_of(" \t") == std::string::npos;
        return (empty ? std::string("is empty") : "\"" + text + "\" is not a number") + ": must be a number " + range;
    }
    // Example: " 3.5" in a byte box gets the whole-number message. A number that passes this test
    // is reported as out of range.
    if (f.Range.Whole && *n != std::trunc(*n))
        return "\"" + text + "\" is not a whole number: must be a whole number " + range;
    return "value out off range. must be " + range;
}

double HCO_Guard(int index, double value, double C, double H, bool& overflow) {
    overflow = false;
    double v = value;
    // Only C and H can overflow, and O passes straight to the clamp. Example: C 5 and H 10 give
    // 200 + 100 = 300 > 255. A new C then becomes floor((25 − 10) / 4) = 3, and a new H becomes 25
    // − 4 × 5 = 5.
    if ((index == 0 || index == 1) && 40 * C + 10 * H > 255) {
        overflow = true;
        if (index == 0)
            v = std::floor((25 - std::nearbyint(H)) / 4);
        else
            v = 25 - 4 * C;
    }
    return std::clamp(v, 0.0, 25.0);
}

std::string HCO_Text(double value) { return Num_Text(value); }

// ---- Write All ----

namespace {
int32_t Round_To_Int(double v) {
    // Infinite and NaN values become 0; all others are rounded and clamped to the int32 range.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

void Push_Word(std::vector<uint8_t>& out, int32_t v) {
    Data_Buffer b;
    Put_Int16_Buffer(b, v);
    // Data_Buffer is indexed from 1 here: positions 1 and 2 are the two bytes Put_Int16_Buffer
    // stored.
    out.push_back(b(1));
    out.push_back(b(2));
}

std::vector<uint8_t> Scaled_Word(const std::string& text, double factor) {
    std::vector<uint8_t> out;
    // Example: "1,9" with factor 1000 gives 1900.
    Push_Word(out, Round_To_Int(Comma_Number(text) * factor));
    return out;
}
std::vector<uint8_t> Plain_Word(const std::string& text) {
    std::vector<uint8_t> out;
    // No comma is read as a decimal separator here, unlike Scaled_Word.
    Push_Word(out, Round_To_Int(Leading_Number(text)));
    return out;
}
std::vector<uint8_t> Identifier(const std::string& text) {
    const Data_Buffer b = Parse_ID_Text(text);
    return {b(1), b(2), b(3), b(4)};
}
}  // namespace

void Keep(Kept_Bits& kept, int first, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // An empty mask keeps every bit. A shorter mask repeats its last entry: bytes of size 3
        // with mask {0x0F} keep the low nibble of all three.
        const uint8_t m = mask.empty() ? uint8_t{0xFF} : mask[std::min(i, mask.size() - 1)];
        auto& k = kept[first + static_cast<int>(i)];
        // Bits outside m keep what an earlier Keep stored, and the mask only grows.
        k.first = static_cast<uint8_t>((k.first & ~m) | (bytes[i] & m));
        k.second = static_cast<uint8_t>(k.second | m);
    }
}

void Apply_Kept(std::vector<Write_Step>& plan, const Kept_Bits& kept) {
    for (Write_Step& step : plan)
        for (size_t i = 0; i < step.bytes.size(); ++i) {
            // Cell index is the step's offset from 0xF00000 plus the byte position: byte 2 of the
            // step at 0xF00200 is cell 0x202.
            const auto it = kept.find(static_cast<int>(step.address - 0xF00000) + static_cast<int>(i));
            if (it == kept.end()) continue;
            const auto [value, mask] = it->second;
            step.bytes[i] = static_cast<uint8_t>((step.bytes[i] & ~mask) | (value & mask));
        }
}

std::optional<std::vector<Write_Step>> Write_Plan(const Settings& s,
                                                  std::vector<std::pair<std::string, std::string>>& refused) {
    // Every field is still checked after a refusal, so refused ends up naming every failing field,
    // not only the first.
    bool ok = true;
    auto refuse = [&](const std::string& name, const std::string& why) {
        refused.push_back({name, why});
        ok = false;
    };
    // A byte field: the number rounded; outside 0..255 the plan is refused.
    auto byte = [&](double v, const std::string& name) -> uint8_t {
        const int32_t n = Round_To_Int(v);
        if (n < 0 || n > 255) {
            refuse(name, "must be 0 to 255");
            return 0;
        }
        return static_cast<uint8_t>(n);
    };
    // A list or option group showing no entry writes 0 in its bits: the bits
    // as read are put back over it (Apply_Kept) while it is not edited.
    auto index = [](int i) { return i < 0 ? 0 : i; };
    // Example: X1 "14,7" on the AFR scale (Interpol 2) is written as 1470; on the other scales
    // "0,95" is written as 950.
    const double xFactor = s.Interpol == 2 ? 100 : 1000;
    std::vector<Write_Step> w;
    w.push_back({0xF00058, Scaled_Word(s.VoutXY[0], xFactor)});
    w.push_back({0xF0005C, Plain_Word(s.VoutXY[1])});
    w.push_back({0xF0005A, Scaled_Word(s.VoutXY[2], xFactor)});
    w.push_back({0xF0005E, Plain_Word(s.VoutXY[3])});
    w.push_back({0xF00044, Scaled_Word(s.DefaultVal[0], 1000)});
    w.push_back({0xF00046, Scaled_Word(s.DefaultVal[2], 1000)});
    w.push_back({0xF00040, Plain_Word(s.DefaultVal[1])});
    w.push_back({0xF00042, Plain_Word(s.DefaultVal[3])});
    // index() turns -1 (no entry shown) into 0 before the table lookup.
    w.push_back({0xF0003C, {FILTER_CODES.at(static_cast<size_t>(index(s.Filter)))}});
    w.push_back({0xF0003D, {static_cast<uint8_t>(s.Legacy == 1 ? 1 : 0)}});
    w.push_back({0xF0004E, {static_cast<uint8_t>(s.Interpol == 2 ? 2 : s.Interpol == 1 ? 1 : 0)}});
    w.push_back({0xF00020, Identifier(s.ID[0])});
    w.push_back({0xF00024, Identifier(s.ID[1])});
    w.push_back({0xF00028, Identifier(s.ID[2])});
    // Word4 sits in the low bits (at most 6, below 16), Intel adds 16, and Msg[0..2] add 32, 64
    // and 128. Example: Word4 2 with Intel and Msg[0] gives 50.
    w.push_back({0xF0003A, {static_cast<uint8_t>(index(s.Word4) + (s.Intel ? 16 : 0) + (s.Msg[0] ? 32 : 0) +
                                                 (s.Msg[1] ? 64 : 0) + (s.Msg[2] ? 128 : 0))}});
    w.push_back({0xF0003B, {static_cast<uint8_t>(index(s.ECUprot))}});
    // MKL1 and MKL4 write the ID[6] text; Microtec and Motec write their fixed identifier.
    if (Ecu_Writes_ID(s.ECUprot))
        w.push_back({0xF00030, Identifier(Ecu_Uses_ID_ECU(s.ECUprot) ? s.ID[6] : std::string(Ecu_Fixed_ID(s.ECUprot)))});
    if (s.ECUprot == ECU_SKYNAM) w.push_back({0xF00038, {0}});
    w.push_back({0xF0002F, {static_cast<uint8_t>(index(s.CANindex))}});
    // Presets 0..6 write their stored bytes. Custom or no entry writes the typed counts times ten,
    // so "2,5" becomes 25, and a result above 255 is refused.
    if (s.FuelType >= 0 && s.FuelType < FUEL_CUSTOM) {
        const Fuel_Preset& f = FUEL_PRESETS.at(static_cast<size_t>(s.FuelType));
        w.push_back({0xF00048, {f.c, f.h, f.o}});
    } else {
        w.push_back({0xF00048, {byte(Comma_Number(s.HCO[0]) * 10, "C"), byte(Comma_Number(s.HCO[1]) * 10, "H"),
                                byte(Comma_Number(s.HCO[2]) * 10, "O")}});
    }
    w.push_back({0xF0003E, Scaled_Word(s.Stoichiometrie, 100)});
    w.push_back({0xF00100, Identifier(s.ID[3])});
    w.push_back({0xF00110, Identifier(s.ID[4])});
    w.push_back({0xF00060, Identifier(s.ID[5])});
    // Six bytes of this record are written as constants, and the Intel flag is the only bit set in
    // its first byte; Apply_Kept can put read bits back over them.
    w.push_back({0xF00200,
                 {static_cast<uint8_t>(s.IntelRPM[0] ? 16 : 0), byte(Leading_Number(s.Bstart[0]), "RPM start bit"),
                  byte(Leading_Number(s.Blength[0]), "RPM bit length"), 0, 1, 0, 1, 0, 0}});
    // The controller holds the threshold unsigned: a negative one would arrive as a huge speed.
    const int32_t rpm = Round_To_Int(Leading_Number(s.RPMthreshold));
    if (rpm < 0 || rpm > 65535) refuse("RPM Threshold", "must be 0 to 65535");
    // The threshold goes high byte first: 3000 gives 0x0B, 0xB8.
    std::vector<uint8_t> heat = {static_cast<uint8_t>((rpm >> 8) & 0xFF), static_cast<uint8_t>(rpm & 0xFF)};
    heat.push_back(byte(Leading_Number(s.TimeoutRPM), "Timeout (s)"));
    // Flags: ENstratHeat adds 1, WarmInit adds 2 and SlowWarmup adds 4.
    heat.push_back(static_cast<uint8_t>((s.ENstratHeat ? 1 : 0) + (s.WarmInit ? 2 : 0) + (s.SlowWarmup ? 4 : 0)));
    heat.push_back(byte(Leading_Number(s.DelayHeat), "Delay (s)"));
    w.push_back({0xF00088, heat});
    // The Ip flag byte is 128 when IpDEC is clear; the probe byte comes from PROBE_CODES.
    w.push_back({0xF0004C, {static_cast<uint8_t>(s.IpDEC ? 0 : 128), PROBE_CODES.at(static_cast<size_t>(index(s.TypeSonde)))}});
    w.push_back({0xF0004F, {static_cast<uint8_t>(s.Aliasing ? 0 : 128)}});
    w.push_back({0xF00210,
                 {static_cast<uint8_t>((s.ID[4] != s.ID[3] ? 1 : 0) | (s.IntelRPM[1] ? 16 : 0)),
                  byte(Leading_Number(s.Bstart[1]), "Pexh start bit"), byte(Leading_Number(s.Blength[1]), "Pexh bit length")}});
    // These three words follow the three bytes written at 0xF00210.
    w.push_back({0xF00213, Plain_Word(s.A[0])});
    w.push_back({0xF00215, Plain_Word(s.C[0])});
    w.push_back({0xF00217, Plain_Word(s.B[0])});
    // The input type fills the low six bits and Output the top two. Example: Output 1 with TypeAIN
    // 2 gives 64 + 4 = 68.
    const uint8_t typeBits = s.TypeAIN >= 0 ? TYPE_AIN_CODES.at(static_cast<size_t>(s.TypeAIN)) : (s.TypeAINBits & 0x3F);
    w.push_back({0xF0008D, {static_cast<uint8_t>(index(s.Output) * 64 + typeBits)}});
    w.push_back({0xF00090, Plain_Word(s.A[1])});
    w.push_back({0xF00092, Plain_Word(s.C[1])});
    w.push_back({0xF00094, Plain_Word(s.B[1])});
    w.push_back({0xF00098, Plain_Word(s.TsetPoint)});
    w.push_back({0xF0009A, Plain_Word(s.TrefPoint)});
    // Any refused field discards the whole plan, even though every step was built.
    if (!ok) return std::nullopt;
    return w;
}

}  // namespace vrx::lambda
