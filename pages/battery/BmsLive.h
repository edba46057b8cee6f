#pragma once
// The live values of the battery page: what the broadcast frames of a battery
// unit (kinds 12 and 17) and of the USB-charger board (kind 21) put on the page,
// decoded into the texts, box values, colours and bar positions the page shows.
// The page copies this state into its controls; nothing here knows a control.
//
//     Bms_Live live;
//     Bms_Live_Context ctx{12, cell8, resolution, tcellNb, statRefresh};
//     Decripte_Protocole_ZADevav(live, frame, ctx);   // kinds 12 and 21
//     Decripte_Protocole_BMSN16(live, frame, ctx);    // kind 17
#include <array>
#include <cstdint>
#include <string>

#include "link/TrameCAN.h"

namespace vrx::bms {

// Colours of the cell marks and balancing labels.
constexpr uint32_t BMS_RED = 0x0000FF;
constexpr uint32_t BMS_GREEN = 0x00FF00;
constexpr uint32_t BMS_BLUE = 0xFF0000;
constexpr uint32_t BMS_WHITE = 0xFFFFFF;
constexpr uint32_t BMS_BLACK = 0x000000;
constexpr uint32_t BMS_FACE = 0x8000000F;

constexpr int VCELL_MIN = 2500;  // range of the cell bars, mV
constexpr int VCELL_MAX = 4200;

// The operands of the energy-per-kilometre rows, each the text of a number or
// empty; written from the parameter image and from the live statistics frames.
struct Stat_Vars {
    std::string WhCons_Trip, WhRegen_Trip, WhCons_Total, WhRegen_Total, Odometer, Trip;
};

// Rows 14..17 of the statistics grid: Wh/km of the trip and of the total,
// consumed and regenerated ("Infinity" for a zero distance).
std::array<std::string, 4> Actualise_Whparkm(const Stat_Vars& s);

struct Bms_Live {
    Bms_Live();

    // ---- main data (texts as shown)
    std::string Ibat, IbatF, Vbus, Vbat, BatPower, Vstack, Vpack, Vload, SOC, SOC_Ah, SOC_Ah_Tip, VcellMax,
        VcellMin, PchargeMax, Pcharge, PWM, Tcharger, CNTunplug, TinterneBQ, Tswitch, Tmotor, Tcell;
    // Labels the charging view rewrites (kinds 12 and 21).
    std::string LabelBMS_SOCcoulomb, LabelBMS7, Label8;

    // ---- auxiliary values and the charger board's status bits
    std::array<std::string, 8> Vaux;
    std::array<std::string, 8> Vaux_mV_Text;  // kind 17: last auxiliary voltages
    std::array<std::array<int, 8>, 3> St_USB{};  // Check_St1_USB .. Check_St3_USB
    std::array<int, 32> Diag{};                  // CheckBMS_Diag

    // ---- cells
    std::array<std::string, 16> Vcell;
    std::array<uint32_t, 16> VcellBack{};
    std::array<uint32_t, 16> LabelBack{}, LabelFore{};
    std::array<int, 16> Bar{};

    // ---- statistics, live column (column 2 of the grid, rows 0..19)
    std::array<std::string, 20> StatLive;
    Stat_Vars Stat;

    // A charger-board frame was taken since the device was selected.
    bool Charger_Frames_Seen = false;
};

struct Bms_Live_Context {
    uint8_t kind = 0;          // selected device kind
    uint8_t firmware = 0xFF;   // Image_Param cell 8
    int resolution = -1;       // ComboBMS_ResoCourant.ListIndex
    double tcellNb = 0;        // number read from TextBMS_TcellNB
    bool statLiveRefresh = false;
};

// One received frame of a kind-12 unit or a kind-21 charger board. Returns
// whether the frame was taken.
bool Decripte_Protocole_ZADevav(Bms_Live& live, const TrameCAN& frame, const Bms_Live_Context& ctx);
// One received frame of a kind-17 unit.
bool Decripte_Protocole_BMSN16(Bms_Live& live, const TrameCAN& frame, const Bms_Live_Context& ctx);

}  // namespace vrx::bms
