/*
 * Describes each battery settings field by one table row, indexed by its Field value, that gives
 * its parameter cell, width and display kind. Painting reads the cells big-endian and scales them
 * into the unit its box shows. The editor rules round and clamp an entry to what the unit stores,
 * Device_Value turns a validated text back into the stored integer, and Write_Plan lists the
 * device addresses in the order Write All sends them. The resolution r scales the current, cut-off
 * and gain fields at every one of these steps, so a text must be converted back under the same r
 * it was painted with.
 */
#include "pages/battery/BmsSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "protocol/Cells.h"
#include "protocol/Fields.h"

namespace vrx::bms {

namespace {

// How painting turns the stored integer into text; each field's row in the table selects one.
enum class Show { S16, U16, Byte, S8, Current, Zivan, Time, Long, AutoOff, PreTO, Cutoff, Gain };

struct Field_Info {
    const char* name;
    const char* caption;
    int cell;
    int bytes;
    Show show;
};

// In the order of Field (the paint order).
constexpr Field_Info FIELDS[FIELD_COUNT] = {
    {"TextBMS_CutOff", "Cut Off (mV)", 0x90, 2, Show::S16},
    {"TextBMS_CellVMax", "Vcell max (mV)", 0x92, 2, Show::S16},
    {"TextBMS_VcellAbsolute", "Vmax Abs.(mV)", 0x94, 2, Show::S16},
    {"TextBMS_DeltaVbatVbus", "Delta Vbat vs Vbus", 0xC0, 2, Show::U16},
    {"TextBMS_CellCap", "Cell Capacity (mAh)", 0x98, 2, Show::S16},
    {"TextBMS_NCellSerie", "N Cell Serie", 0x96, 1, Show::Byte},
    {"TextBMS_NCellPara", "N Cell Parallel", 0x97, 1, Show::Byte},
    {"TextBMS_SetPmax", "Pcharge (W)", 0x9C, 1, Show::Byte},
    {"TextBMS_Tderating", "T charger derating (\xC2\xBA" "C)", 0x9D, 1, Show::Byte},
    {"TextBMS_TcellNB", "T cell Number", 0x9B, 1, Show::Byte},
    {"TextBMS_TcellMax", "T cell max (\xC2\xBA" "C)", 0xB2, 1, Show::S8},
    {"TextBMS_TcellMin", "T cell min (\xC2\xBA" "C)", 0xB3, 1, Show::S8},
    {"TextBMS_TchargeMax", "T charge max (\xC2\xBA" "C)", 0xB4, 1, Show::S8},
    {"TextBMS_TchargeMin", "T charge min (\xC2\xBA" "C)", 0xB5, 1, Show::S8},
    {"TextBMS_HystTcell", "Hysteresis Tcell (\xC2\xBA" "C)", 0xBA, 1, Show::Byte},
    {"TextBMS_HystEqu", "Delta Equal. (mV)", 0x9A, 1, Show::Byte},
    {"TextBMS_IbatMax", "I Bat Overload (A)", 0x9E, 2, Show::Current},
    {"TextBMS_IchargeMax", "I charge max (A)", 0xB6, 2, Show::Current},
    {"TextBMS_IregenMax", "I Bat Regen max (A)", 0xB8, 2, Show::Current},
    {"TextBMS_IchargeZivan", "Icharge (Zivan) (A)", 0xC4, 2, Show::Zivan},
    {"TextBMS_Time_IchargeMax", "I charge max (A) T(s)", 0xBC, 1, Show::Time},
    {"TextBMS_Time_IbatMax", "I Bat Overload (A) T(s)", 0xBB, 1, Show::Time},
    {"TextBMS_Time_IregenMax", "I Bat Regen max (A) T(s)", 0xBD, 1, Show::Time},
    {"TextBMS_Time_DeltaVbatVbus", "Delta Vbat vs Vbus T(s)", 0xC2, 1, Show::Time},
    {"TextBMS_Time_CutOff_High", "Vmax Abs.(mV) T(s)", 0xBE, 1, Show::Time},
    {"TextBMS_Time_CutOff_Low", "Cut Off (mV) T(s)", 0xBF, 1, Show::Time},
    {"TextBMS_BatCap", "Bat capacity coulomb", 0xA0, 4, Show::Long},
    {"TextBMS_SOCcoulomb", "Coulomb for actual SOC (mAs)", 0xA8, 4, Show::Long},
    {"TextBMS_AutoPwrOff", "Auto Off (mn)", 0xAC, 2, Show::AutoOff},
    {"TextBMS_PreloadVoltage", "V Precharge Threshold (%)", 0xAE, 1, Show::Byte},
    {"TextBMS_PreloadTimeOut", "Pre-charge Time Out (ms)", 0xB0, 1, Show::PreTO},
    {"TextBMS_ChargeCutoff", "Cell Charge Cutoff (mA)", 0xB1, 1, Show::Cutoff},
    {"TextBMS_GainI", "Current sensor Gain (A/V)", 0x40, 2, Show::Gain},
};

// The table is indexed by the enum value, so its rows must stay in Field order, and Field::Count
// must not be passed.
const Field_Info& Info(Field f) { return FIELDS[static_cast<int>(f)]; }

double P10(int e) { return std::pow(10.0, e); }

// Joins the cells big-endian starting at cell: cells 0x01, 0xF4 give 500. A width of 4 fills all
// 32 bits.
uint32_t Cells_Value(const Images& img, int cell, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | img.Image_Param[static_cast<size_t>(cell + i)].Value;
    return v;
}

// Editor rules.
enum class Rule { Round, Plain, Time, PreTO, None };

struct Edit_Range {
    Rule rule;
    double lo, hi;
};

Edit_Range Range_Of(Field f, int r, bool master) {
    using F = Field;
    // The largest current a signed word holds at this resolution, in units of 10^-(r+1) A: 327.67
    // A at r 1, or 32767 A with no resolution.
    const double amps = 32767 / P10(r + 1);
    switch (f) {
    case F::CutOff: case F::CellVMax: case F::VcellAbsolute: return {Rule::Round, 2500, 4210};
    // The unit keeps the capacity in a signed word.
    case F::CellCap: return {Rule::Round, 0, 32767};
    case F::NCellSerie: return {Rule::Round, 1, 16};
    case F::NCellPara: return {Rule::Round, 1, 255};
    case F::SetPmax: case F::Tderating: case F::HystEqu: return {Rule::Round, 0, 100};
    case F::TcellNB: return {Rule::Round, 1, 8};
    case F::TcellMax: case F::TcellMin: case F::TchargeMax: case F::TchargeMin: return {Rule::Round, -20, 100};
    case F::HystTcell: return {Rule::Plain, 0, 10};
    // Outside master mode, Auto Off cannot be set to 0.
    case F::AutoPwrOff: return {Rule::Round, master ? 0.0 : 1.0, 10};
    // One byte.
    case F::PreloadVoltage: return {Rule::Round, 0, 255};
    case F::PreloadTimeOut: return {Rule::PreTO, 0, 250};
    // One byte of resolution units.
    case F::ChargeCutoff: return {Rule::Round, 0, std::min(2500.0, 255 * P10(2 - r))};
    case F::IbatMax: case F::IchargeMax: case F::IregenMax: return {Rule::Plain, 1, amps};
    case F::IchargeZivan: return {Rule::Plain, 0.1, 3276};
    case F::GainI: return {Rule::Plain, -amps, amps};
    case F::Time_IchargeMax: case F::Time_IbatMax: case F::Time_IregenMax: case F::Time_CutOff_High:
    case F::Time_CutOff_Low: case F::Time_DeltaVbatVbus: return {Rule::Time, 0, 250};
    case F::DeltaVbatVbus: return {Rule::Plain, 0, 65535};
    default: return {Rule::None, 0, 0};
    }
}

}  // namespace

Entry_Range Field_Entry_Range(Field f, int r, bool master) {
    const Edit_Range e = Range_Of(f, r, master);
    // At r 1 the current bounds carry two decimals, matching 327.67; with no resolution, none.
    const int amps = std::max(r + 1, 0);  // decimals of whole amperes at the resolution
    switch (e.rule) {
    case Rule::Round: return {e.lo, e.hi, 0};
    case Rule::Plain:
        switch (f) {
        case Field::IbatMax: case Field::IchargeMax: case Field::IregenMax: case Field::GainI: return {e.lo, e.hi, amps};
        case Field::IchargeZivan: return {e.lo, e.hi, 1};
        default: return {e.lo, e.hi, 0};
        }
    // Time fields store tenths of a second, so the box accepts 0.0..25.0 s. The pre-charge field
    // stores tens of milliseconds, so its box accepts 0..2500 ms.
    case Rule::Time: return {e.lo / 10, e.hi / 10, 1};
    case Rule::PreTO: return {e.lo * 10, e.hi * 10, 0};
    case Rule::None: break;
    }
    return {0, 0, 0};
}

const char* Field_Control_Name(Field f) { return Info(f).name; }
const char* Field_Caption(Field f) { return Info(f).caption; }
int Field_Cell(Field f) { return Info(f).cell; }
int Field_Bytes(Field f) { return Info(f).bytes; }

bool Field_Uses_Resolution(Field f) {
    const Show s = Info(f).show;
    return s == Show::Current || s == Show::Cutoff || s == Show::Gain;
}

std::string Paint_Text(Field f, Images& img, int r) {
    const Field_Info& i = Info(f);
    const uint32_t v = Cells_Value(img, i.cell, i.bytes);
    switch (i.show) {
    case Show::S16: return Get_Param_Int16_Text(img, i.cell);
    case Show::U16: return Get_Param_UInt16_Text(img, i.cell);
    case Show::Byte: return Num_Text(v);
    case Show::S8: return Get_Param_Int8_Text(img, i.cell);
    // Integer division drops the fraction: at r 1 a stored 5005 reads "50".
    case Show::Current: return Num_Text(v / static_cast<uint32_t>(P10(std::max(r + 1, 0))));
    case Show::Zivan: return Num_Text(v / 10);
    case Show::Time: return Format_Pattern(v / 10.0, "#0.0");
    case Show::Long: return Get_Param_Int32_Text(img, i.cell);
    // The unit stores 6000 steps per minute, so a stored 18000 reads "3".
    case Show::AutoOff: return Num_Text(v / 6000);
    case Show::PreTO: return Num_Text(v * 10);
    // At r 0 a stored 20 reads 2000 mA; at r 2 it reads 20.
    case Show::Cutoff: return Num_Text(v * P10(2 - r));
    case Show::Gain: {
        const int32_t s = Word_To_Int16(static_cast<int32_t>(v));
        // The signed word is scaled by 819/2560 and divided by 10^r: a stored 2560 at r 0 reads
        // "819".
        return Format_Pattern(s * 819.0 / 2560.0 / P10(r), "00.##");
    }
    }
    return {};
}

std::string SOC_Percent_Text(const std::string& socCoulomb, const std::string& batCap) {
    // The capacity is truncated to a whole number; a zero capacity returns empty text rather than
    // dividing by it.
    const double cap = std::trunc(Leading_Number(batCap));
    if (cap == 0) return {};
    return Format_Pattern(Leading_Number(socCoulomb) / cap, "#0.0");
}

std::string Validate_Text(Field f, const std::string& text, int r, bool masterMode) {
    const Edit_Range e = Range_Of(f, r, masterMode);
    const double n = Leading_Number(text);
    switch (e.rule) {
    case Rule::Round: return Num_Text(std::clamp(std::nearbyint(n), e.lo, e.hi));
    case Rule::Plain: return Num_Text(std::clamp(n, e.lo, e.hi));
    // The entry is rounded to tenths, clamped in tenths and divided back: "2.34" becomes 23, shown
    // as "2.3".
    case Rule::Time: return Num_Text(std::clamp(std::nearbyint(n * 10), e.lo, e.hi) / 10);
    // The entry is floored to tens of milliseconds: "1234" becomes 123, shown as "1230"; "3000"
    // becomes 300, clamped to 250, shown as "2500".
    case Rule::PreTO: return Num_Text(std::clamp(std::floor(n / 10), e.lo, e.hi) * 10);
    case Rule::None: break;
    }
    // BatCap and SOCcoulomb reach here and keep their text.
    return text;
}

const std::vector<Write_Entry>& Write_Plan() {
    using F = Field;
    using P = Packing;
    // The list is built on the first call. Each address is 0xF00000 plus the field's cell. The
    // state of charge is written before the capacity, and the Field::Count entry writes the
    // resolution selector (cell 0xC3) last.
    static const std::vector<Write_Entry> plan{
        {F::CutOff, 0xF00090, 2, P::Int16},          {F::CellVMax, 0xF00092, 2, P::Int16},
        {F::VcellAbsolute, 0xF00094, 2, P::Int16},   {F::CellCap, 0xF00098, 2, P::Int16},
        {F::SOCcoulomb, 0xF000A8, 4, P::Long},       {F::BatCap, 0xF000A0, 4, P::Long},
        {F::NCellSerie, 0xF00096, 1, P::Byte},       {F::NCellPara, 0xF00097, 1, P::Byte},
        {F::SetPmax, 0xF0009C, 1, P::Byte},          {F::Tderating, 0xF0009D, 1, P::Byte},
        {F::TcellNB, 0xF0009B, 1, P::Byte},          {F::TcellMax, 0xF000B2, 1, P::Int8},
        {F::TcellMin, 0xF000B3, 1, P::Int8},         {F::TchargeMax, 0xF000B4, 1, P::Int8},
        {F::TchargeMin, 0xF000B5, 1, P::Int8},       {F::HystTcell, 0xF000BA, 1, P::Byte},
        {F::HystEqu, 0xF0009A, 1, P::Byte},          {F::AutoPwrOff, 0xF000AC, 2, P::UInt16},
        {F::PreloadVoltage, 0xF000AE, 1, P::Byte},   {F::PreloadTimeOut, 0xF000B0, 1, P::Byte},
        {F::ChargeCutoff, 0xF000B1, 1, P::Byte},     {F::IbatMax, 0xF0009E, 2, P::UInt16},
        {F::IchargeMax, 0xF000B6, 2, P::UInt16},     {F::IregenMax, 0xF000B8, 2, P::UInt16},
        {F::IchargeZivan, 0xF000C4, 2, P::UInt16},   {F::GainI, 0xF00040, 2, P::Int16},
        {F::Time_IchargeMax, 0xF000BC, 1, P::Byte},  {F::Time_IbatMax, 0xF000BB, 1, P::Byte},
        {F::Time_IregenMax, 0xF000BD, 1, P::Byte},   {F::Time_CutOff_High, 0xF000BE, 1, P::Byte},
        {F::Time_CutOff_Low, 0xF000BF, 1, P::Byte},  {F::Time_DeltaVbatVbus, 0xF000C2, 1, P::Byte},
        {F::DeltaVbatVbus, 0xF000C0, 2, P::UInt16},  {F::Count, 0xF000C3, 1, P::Byte},
    };
    return plan;
}

bool Strict_Number(const std::string& text, double& value) {
    // Only spaces are trimmed. strtod must consume the whole trimmed text, so "1.2.3" is rejected,
    // and "1e999" overflows to infinity and fails the finiteness check.
    const size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return false;
    const size_t b = text.find_last_not_of(' ');
    const std::string t = text.substr(a, b - a + 1);
    // Digits, one point, sign and exponent only: no hexadecimal, no "inf"/"nan".
    if (t.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && std::isfinite(value);
}

bool Device_Value(Field f, const std::string& text, int r, int32_t& value) {
    using F = Field;
    double n = Leading_Number(text);
    double v = 0;
    switch (f) {
    // Each case undoes its painting scale: 3 minutes of Auto Off give 18000, and 1234 ms of
    // pre-charge give 123.
    case F::AutoPwrOff: v = std::nearbyint(n * 6000); break;
    case F::PreloadTimeOut: v = std::floor(n / 10); break;
    // The entry is rounded, then divided by the unit size and truncated: at r 0, "2050" mA gives
    // 20.
    case F::ChargeCutoff: v = std::trunc(std::nearbyint(n) / std::nearbyint(P10(2 - r))); break;
    case F::IbatMax: case F::IchargeMax: case F::IregenMax: v = std::nearbyint(n * P10(r + 1)); break;
    case F::IchargeZivan: v = std::nearbyint(n * 10); break;
    case F::GainI:
        // Only the gain is parsed strictly; a text that is not wholly a number returns false and
        // leaves value unchanged. At r 0 an entry of 819 gives 2096640 / 819 = 2560.
        if (!Strict_Number(text, n)) return false;
        v = std::trunc(std::nearbyint(n * 2560 * P10(r)) / 819);
        break;
    case F::Time_IchargeMax: case F::Time_IbatMax: case F::Time_IregenMax: case F::Time_CutOff_High:
    case F::Time_CutOff_Low: case F::Time_DeltaVbatVbus: v = std::nearbyint(n * 10); break;
    default: v = std::nearbyint(n); break;
    }
    // The value is clamped into the int32 range before conversion, so an oversized entry becomes
    // the end of that range.
    value = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    return true;
}

// At r 1, C 3000, N 4 and S 13 give 3000 × 4 × 13 × 36 × 10 = 56,160,000.
double Coulomb_Value(double C, double N, double S, int r) { return C * N * S * 36 * P10(r); }

double Coulomb_Cap(double other, int r) {
    // A zero factor gives 0 rather than a division by zero. For other 10 at r 1: 2147483647 / 3600
    // / 10 / 10 ≈ 5965.2, which rounds to 5965.
    if (other == 0) return 0;
    return std::nearbyint(COULOMB_LIMIT / 3600 / other / P10(r));
}

}  // namespace vrx::bms
