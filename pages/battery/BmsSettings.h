#pragma once
// The settings of a battery unit: where each one lives in the parameter memory,
// how the page shows it, how its box accepts an entry, and how Write All packs
// it. Plain functions: image cells or texts in, texts or bytes out.
//
// r is the current resolution: 0 "100mA", 1 "10mA", 2 "1mA" (-1: none).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Images.h"
#include "protocol/Sources.h"

namespace vrx::bms {

// The settings text boxes, in the order of the paint map.
enum class Field : int {
    CutOff, CellVMax, VcellAbsolute, DeltaVbatVbus, CellCap, NCellSerie, NCellPara, SetPmax, Tderating, TcellNB,
    TcellMax, TcellMin, TchargeMax, TchargeMin, HystTcell, HystEqu, IbatMax, IchargeMax, IregenMax, IchargeZivan,
    Time_IchargeMax, Time_IbatMax, Time_IregenMax, Time_DeltaVbatVbus, Time_CutOff_High, Time_CutOff_Low, BatCap,
    SOCcoulomb, AutoPwrOff, PreloadVoltage, PreloadTimeOut, ChargeCutoff, GainI,
    Count
};
constexpr int FIELD_COUNT = static_cast<int>(Field::Count);

// Control name ("TextBMS_CutOff") and the caption of its row ("Cut Off (mV)").
const char* Field_Control_Name(Field f);
const char* Field_Caption(Field f);

// Parameter cell (address - 0xF00000) and width of a field.
int Field_Cell(Field f);
int Field_Bytes(Field f);

// Whether the text a field shows, and the value its text stands for, depend
// on the current resolution (the three current limits, the charge cut-off and
// the gain).
bool Field_Uses_Resolution(Field f);

constexpr int CELL_RESOLUTION = 0xC3;
constexpr int CELL_FLASH_POINTER = 0x60;

// The text a field shows for its cells in the image (reads through the shared
// cell readers; a 32-bit value whose first cell has bit 7 set rewrites it).
std::string Paint_Text(Field f, Images& img, int r);

// The percentage shown beside the coulomb fields: SOCcoulomb / BatCap in "#0.0";
// empty when the capacity reads 0.
std::string SOC_Percent_Text(const std::string& socCoulomb, const std::string& batCap);

// What a box accepts, in the unit it shows: the field's range (within what the
// unit stores) and the decimals its bounds are written with. BatCap and
// SOCcoulomb have no editor (an empty range).
Entry_Range Field_Entry_Range(Field f, int r, bool masterMode);

// What a box shows after its editor ran on `text` (read, round or floor as the
// field does, keep within its range, rewrite). BatCap and SOCcoulomb have no
// editor: text unchanged. The page checks the entry against
// Field_Entry_Range first, so the range here only keeps what the unit stores.
std::string Validate_Text(Field f, const std::string& text, int r, bool masterMode);

// Write All: the entries in the order they are written.
enum class Packing { Int16, UInt16, Long, Byte, Int8 };
struct Write_Entry {
    Field field;         // Field::Count for the resolution selector
    uint32_t address;
    int bytes;
    Packing packing;
};
const std::vector<Write_Entry>& Write_Plan();

// The device value of a (validated) field text. False when the text cannot be
// converted (a gain that is not a number).
bool Device_Value(Field f, const std::string& text, int r, int32_t& value);

// Strict number: the whole text (blanks around it allowed) is a decimal number.
bool Strict_Number(const std::string& text, double& value);

// ---- Coulomb counter ----
constexpr double COULOMB_LIMIT = 2147483647.0;
// C x N x S x 36 x 10^r: the counter value the unit would reach.
double Coulomb_Value(double C, double N, double S, int r);
// The largest capacity (or number of cells in parallel) that keeps a full
// battery within the limit, given the other factor.
double Coulomb_Cap(double other, int r);

}  // namespace vrx::bms
