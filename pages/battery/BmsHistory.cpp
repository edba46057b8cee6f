/*
 * Builds the text shown on the battery history page. It fills the stored-value column of the
 * statistics table from parameters in the memory image. It decodes the 8-byte history records in
 * the image into table rows. It also turns those rows into a semicolon-separated CSV with a
 * time-stamped file name.
 */
#include "pages/battery/BmsHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "protocol/Cells.h"
#include "protocol/Fields.h"

namespace vrx::bms {

// The index in this list matches the index in the column that Stat_E2_Column returns. That
// function leaves entries 0 and 4 empty.
const std::array<const char*, 20> STAT_LABELS = {
    "Parameter",
    "Flash pointer",
    "T cell max",
    "T switch max",
    "VCU Trip (km)",
    "Wh cons during VCU Trip",
    "Wh regen during VCU Trip",
    "km from last charge",
    "Wh cons from last Charge",
    "Wh regen from last Charge",
    "Wh last charge",
    "kWh Total cons",
    "kWh Total regen",
    "Odometer BMS (km)",
    "Trip Wh cons /km",
    "Trip Wh regen /km",
    "Total Wh cons /km",
    "Total Wh regen /km",
    "Total Time On",
    "Total Time Running",
};
const std::array<const char*, 3> STAT_HEADERS = {"Parameter", "E2 Value", "Live Value"};
const std::array<const char*, 9> HISTORY_HEADERS = {"", "SOCi", "SOCf", "Tcell", "Tsw", "Trip", "WhR", "WhC", "Wh/km"};

// The texts are also stored in vars, and Actualise_Whparkm reads them, so every vars field must be
// set before that call.
std::array<std::string, 20> Stat_E2_Column(Images& img, Stat_Vars& vars) {
    std::array<std::string, 20> c;
    c[1] = Get_Param_UInt16_Text(img, 0x60);
    c[2] = Get_Param_Int8_Text(img, 0x62);
    c[3] = Get_Param_Int8_Text(img, 0x63);
    c[5] = vars.WhCons_Trip = Get_Param_UInt16_Text(img, 0x66);
    c[6] = vars.WhRegen_Trip = Get_Param_UInt16_Text(img, 0x68);
    vars.Trip = Get_Param_UInt16_Text(img, 0x64);
    // The parsed number is divided by ten: a stored 123 becomes 12.3.
    c[7] = Format_Pattern(Leading_Number(vars.Trip) / 10, "#0.0");
    c[8] = Get_Param_UInt16_Text(img, 0x6A);
    c[9] = Get_Param_UInt16_Text(img, 0x6C);
    c[10] = Get_Param_UInt16_Text(img, 0x6E);
    vars.WhCons_Total = Get_Param_Int32_Text(img, 0x70);
    // Divided by a thousand: a stored 12345 becomes 12.345.
    c[11] = Format_Pattern(Leading_Number(vars.WhCons_Total) / 1000, "#0.000");
    vars.WhRegen_Total = Get_Param_Int32_Text(img, 0x74);
    c[12] = Format_Pattern(Leading_Number(vars.WhRegen_Total) / 1000, "#0.000");
    c[13] = vars.Odometer = Get_Param_UInt16_Text(img, 0x78);
    c[18] = Get_Param_Time_Text(img, 0x7A);
    c[19] = Get_Param_Time_Text(img, 0x7D);
    const auto wh = Actualise_Whparkm(vars);
    for (size_t k = 0; k < 4; ++k) c[14 + k] = wh[k];
    return c;
}

int32_t History_End(uint32_t flashPointer) {
    // Keeps the end of the history inside its area. A flash pointer below HISTORY_START clamps up
    // to it, so no record is read.
    return std::clamp<int32_t>(static_cast<int32_t>(flashPointer), HISTORY_START, HISTORY_END);
}

History_Row History_Record_Row(int n, const std::array<uint8_t, 8>& b) {
    History_Row row;
    row[0] = Str(n);
    for (size_t k = 0; k < 4; ++k) row[k + 1] = Str(b[k]);
    // The trip value is a 9-bit count: the low bit of byte 4 is its ninth bit. It is rounded to a
    // whole number after dividing by ten. For example, b4 = 1 and b5 = 44 give 300, which becomes
    // 30 and is shown as 30.0.
    const double trip = std::nearbyint(((b[4] & 1) * 256 + b[5]) / 10.0);
    row[5] = Format_Pattern(trip, "#0.0");
    const int whr = b[6] >> 1;
    // Byte 6 holds WhR in its upper seven bits and the ninth bit of WhC in bit 0. For example, b6
    // = 0x03 and b7 = 0x10 give WhR 1 and WhC 272.
    const int whc = (b[6] & 1) * 256 + b[7];
    row[6] = Str(whr);
    row[7] = Str(whc);
    // Wh/km is (WhC−WhR)/trip, left blank when the trip is zero. Leading spaces from the pattern
    // are trimmed.
    if (trip != 0) {
        std::string t = Format_Pattern((whc - whr) / trip, "#0.00");
        row[8] = t.substr(std::min(t.find_first_not_of(' '), t.size()));
    }
    return row;
}

std::vector<History_Row> History_Rows(const Images& img, int32_t end, int maxRows) {
    std::vector<History_Row> rows;
    end = std::min(end, HISTORY_END);
    for (int32_t a = HISTORY_START; a < end && static_cast<int>(rows.size()) < maxRows; a += 8) {
        std::array<uint8_t, 8> rec{};
        for (size_t k = 0; k < 8; ++k) rec[k] = img.Image_Memoire[static_cast<size_t>(a) + k].Value;
        // A record whose first byte is 0xFF is skipped without a number, so the rows stay numbered
        // 1, 2, 3 and so on.
        if (rec[0] == 0xFF) continue;
        rows.push_back(History_Record_Row(static_cast<int>(rows.size()) + 1, rec));
    }
    return rows;
}

std::string History_CSV(const std::vector<History_Row>& rows) {
    std::string out;
    auto line = [&out](const auto& cells) {
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c) out += ';';
            out += cells[c];
        }
        out += "\r\n";
    };
    line(HISTORY_HEADERS);
    for (const History_Row& r : rows) line(r);
    return out;
}

std::string History_File_Name(const std::tm& t) {
    char buf[64];
    // tm counts years from 1900 and months from 0, hence the corrections.
    std::snprintf(buf, sizeof buf, "%04d_%02d_%02d_%02d_%02d_%02d.CSV", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

}  // namespace vrx::bms
