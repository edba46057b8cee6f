/*
 * Holds the unit's parameter map and the arithmetic between what a box shows and what the unit
 * stores. Setting_Table builds the number boxes once: twelve single settings, then drive-mode
 * boxes generated from DRIVE_COLUMNS, then the gains, odometer and trip marked At_Once.
 * Shown_Value clamps and rounds a typed number, Stored_Value turns it into the stored number, and
 * Shown_Text turns a stored number back into text.
 */
#include "pages/scooter/ScooterMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx::scooter {

// Offset is the byte within each 16-byte drive-mode block; the bounds keep stored values in one
// byte, as Power 2500 stores 250 and Accel 100 stores 200.
const std::array<Drive_Column, 7> DRIVE_COLUMNS{{
    {"TextVCU_AccelRate", 0, 1, 100, Scale::Accel, "Accel",
     "Accel rate (%/10mS). New scale from V1.14 (0..100 instead 0..200)"},
    {"TextVCU_Coasting", 1, 0, 100, Scale::Plain, "Coasting", "Coasting value from 0 to 100"},
    {"TextVCU_MaxPWR", 2, 10, 2500, Scale::Power, "Power", "Max motor power (W)"},
    {"TextVCU_SpeedLim", 3, 1, 50, Scale::Plain, "SpeedLim", "Speed limit (km/h)"},
    {"TextVCU_CoefRegen", 4, 0, 100, Scale::Plain, "Regen", "Max regen based on max current (%)"},
    {"TextVCU_Kick", 5, 0, 255, Scale::Plain, "KickSp", "Set 1 for enable kickUp"},
    {"TextVCU_ImotMax", 6, 0, 120, Scale::Plain, "ImotMax", ""},
}};

const std::array<Option_Info, 8> OPTION_BITS{{
    {"Blinking at EOC", ""},
    {"SOC back to 90%", ""},
    {"Keep Alive", "If BLE connected and checked, device will not switc off"},
    {"Km to Miles", ""},
    {"Lock Manual", ""},
    {"Lock @Init until Hbeat", ""},
    {"Lock HeartBeat", ""},
    {"UnLock til next charge", ""},
}};

const std::vector<Setting_Info>& Setting_Table() {
    // Built by the lambda on the first call and kept for the program's life; its order is the
    // Write All order the header describes.
    static const std::vector<Setting_Info> table = [] {
        std::vector<Setting_Info> t{
            {"TextVCU_Circonf", -1, 0xF00040, 2, 100, 65000, Scale::Plain, false, "Circonference", "Circonference (mm)"},
            {"TextVCU_Demul", -1, 0xF00042, 1, 1, 255, Scale::Plain, false, "Ratio", "Ratio between motor and wheel"},
            {"TextVCU_KV", -1, 0xF00043, 1, 1, 255, Scale::Plain, false, "KV", "Motor KV (rpm/V)"},
            {"TextVCU_NbPoles", -1, 0xF002B6, 1, 1, 255, Scale::Plain, false, "Magnet Pair",
             "Pair of magnet. Obsolete from firmware V4.xx"},
            {"TextVCU_TcellMax", -1, 0xF0004E, 1, 0, 120, Scale::Plain, false, "Tcell", "T cell start derating (\xC2\xBA" "C)"},
            {"TextVCU_TmotMax", -1, 0xF0004F, 1, 0, 120, Scale::Plain, false, "Tmot", "T motor start derating (\xC2\xBA" "C)"},
            {"TextZODozav_SOCcharge", -1, 0xF00066, 1, 0, 100, Scale::Plain, false, "SOCcharge", "SOC charge max"},
            {"TextZODozav_PwrMaxCh", -1, 0xF00048, 1, 0, 120, Scale::Plain, false, "PwrMaxCharge", ""},
            {"TextVCU_ImaxRegen", -1, 0xF0004C, 2, 0, 130000, Scale::Current, false, "I maxRegen", "I max regen (mA)"},
            {"TextVCU_ImaxMot", -1, 0xF0004A, 2, 0, 130000, Scale::Current, false, "I max Motor Abs",
             "Motor current request for 100% load (mA)"},
            {"TextVCU_VcellMin", -1, 0xF00044, 2, 2000, 4200, Scale::Plain, false, "VcellMin",
             "Voltage min cell for derating (mV)"},
            {"TextVCU_VcellMax", -1, 0xF00046, 2, 0, 4200, Scale::Plain, false, "VcellMax",
             "Voltage max for brake derating (mV)"},
        };
        // Column by column, modes 0..2 inside each: Power (offset 2) for mode 1 is at 0xF00070 +
        // 16 + 2 = 0xF00082 and is table entry 12 + 2*3 + 1 = 19.
        for (const Drive_Column& c : DRIVE_COLUMNS)
            for (int m = 0; m < DRIVE_MODE_COUNT; ++m)
                t.push_back({c.Name, m, DRIVE_MODES + 16u * static_cast<uint32_t>(m) + static_cast<uint32_t>(c.Offset), 1,
                             c.Min, c.Max, c.Scale_, false, c.Label, c.ToolTip});
        static const char* const GAINS[] = {"Prop", "Integ", "Deriv"};
        // The three gains take consecutive addresses from 0xF00050 and follow the 33 Write All
        // entries.
        for (int i = 0; i < 3; ++i)
            t.push_back({"TextVCU_PID", i, 0xF00050 + static_cast<uint32_t>(i), 1, 0, 230, Scale::Plain, true, GAINS[i], ""});
        t.push_back({"TextVCU_Odometre", -1, 0xF00060, 2, 0, 65000, Scale::Plain, true, "Odometer", ""});
        // The range is in whole units and the unit stores tenths, so 6500 stores 65000, still two
        // bytes.
        t.push_back({"TextVCU_Trip", -1, 0xF00062, 2, 0, 6500, Scale::Trip, true, "Trip", ""});
        return t;
    }();
    return table;
}

std::string Field_Name(const Setting_Info& s) {
    // The gains carry an Index but are not drive-mode boxes, so they keep their bare label; drive
    // mode index 1 labelled Power gives "Drive Mode 2 Power".
    if (s.Index < 0 || std::strcmp(s.Name, "TextVCU_PID") == 0) return s.Label;
    return "Drive Mode " + std::to_string(s.Index + 1) + " " + s.Label;
}

Entry_Range Setting_Range(const Setting_Info& s) {
    return Entry_Range{static_cast<double>(s.Min), static_cast<double>(s.Max), 0, false};
}

std::string Entry_Refusal(std::string_view text, const Entry_Range& range) {
    // Text that Typed_Number accepts can only be refused for its range; any other text is called
    // empty when it holds only spaces and tabs, else quoted back.
    if (Typed_Number(text)) return "value out off range. must be " + Range_Text(range);
    const bool empty = text.find_first_not_of(" \t") == std::string_view::npos;
    return (empty ? std::string("is empty") : "\"" + std::string(text) + "\" is not a number") + ": must be a number " +
           Range_Text(range);
}

int32_t Shown_Value(const Setting_Info& s, double typed) {
    // Clamps before rounding: 300 typed into 0..255 gives 255, and 12.5 gives 12.
    const double n = std::nearbyint(std::clamp(typed, static_cast<double>(s.Min), static_cast<double>(s.Max)));
    const auto v = static_cast<int32_t>(n);
    // Integer division drops an odd milliamp toward zero: 1235 shows 1234 and stores 617.
    if (s.Scale_ == Scale::Current) return v / 2 * 2;
    return v;
}

int32_t Stored_Value(Scale scale, int32_t shown) {
    switch (scale) {
        case Scale::Current: return shown / 2;
        case Scale::Trip: return shown * 10;
        case Scale::Accel: return shown * 2;
        case Scale::Power: return shown / 10;
        case Scale::Plain: break;
    }
    return shown;
}

std::string Shown_Text(Scale scale, int32_t stored) {
    switch (scale) {
        case Scale::Current: return std::to_string(stored * 2);
        case Scale::Trip: return Format_Pattern(stored / 10.0, "##0.0");
        case Scale::Accel: return std::to_string(stored / 2);
        case Scale::Power: return std::to_string(stored * 10);
        case Scale::Plain: break;
    }
    return std::to_string(stored);
}

std::string Name_BLE_Entry(const std::string& text) {
    // The cut counts device bytes, not characters, and the text is converted back so the box shows
    // only what 20 bytes carry.
    std::string bytes = Text_To_Device(text);
    if (bytes.size() > static_cast<size_t>(NAME_BLE_LENGTH)) bytes.resize(NAME_BLE_LENGTH);
    return Device_To_Text(bytes);
}

std::string Name_BLE_Bytes(const std::string& text) {
    // Padding before resizing both fills a short name and cuts a long one: a 5-byte name becomes
    // those bytes and 15 zero bytes.
    std::string bytes = Text_To_Device(text) + std::string(NAME_BLE_LENGTH, '\0');
    bytes.resize(NAME_BLE_LENGTH);
    return bytes;
}

uint8_t Options_Byte(const std::array<bool, 8>& checked) {
    uint8_t b = 0;
    // Boxes 0 and 3 checked give 0x09.
    for (int i = 0; i < 8; ++i)
        if (checked[static_cast<size_t>(i)]) b = static_cast<uint8_t>(b | (1u << i));
    return b;
}

int Baud_List_Index(uint8_t canSettings) {
    // Only bits 2 and 3 count: 0x0D masks to 0x0C and gives entry 3, and a byte with both bits
    // clear gives 0.
    switch (canSettings & 0x0C) {
        case 0x04: return 1;
        case 0x08: return 2;
        case 0x0C: return 3;
        default: return 0;
    }
}

}  // namespace vrx::scooter
