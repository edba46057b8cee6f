/*
 * Decodes the broadcast frames of a battery unit or charger board into the texts, colours and bar
 * positions held in Bms_Live, one frame per call. Each frame ID rewrites only its own fields, so
 * the state holds the latest value of every field. Some frames depend on what earlier ones left
 * behind: the filtered current, the status bits that decide which frame supplies the PWM and
 * charge powers, the auxiliary voltages kept until their temperatures arrive, and the statistics
 * operands that wait for frame 0x403 before the Wh/km rows are recomputed. Each call reads the
 * device kind, firmware, resolution and sensor count from the context.
 */
#include "pages/battery/BmsLive.h"

#include <algorithm>
#include <cmath>

#include "protocol/Conversions.h"
#include "protocol/Fields.h"

namespace vrx::bms {

namespace {

// Big-endian word from bytes n and n+1: bytes 0x12, 0x34 give 0x1234, so n must be at most 6. W_LE
// takes the same two bytes in the other order, and W24 reads three bytes big-endian.
uint32_t W(const TrameCAN& f, int n) { return static_cast<uint32_t>(f.Data[n]) << 8 | f.Data[n + 1]; }
uint32_t W_LE(const TrameCAN& f, int n) { return static_cast<uint32_t>(f.Data[n + 1]) << 8 | f.Data[n]; }
uint32_t W24(const TrameCAN& f, int n) {
    return static_cast<uint32_t>(f.Data[n]) << 16 | static_cast<uint32_t>(f.Data[n + 1]) << 8 | f.Data[n + 2];
}

// The cell voltages of one frame 0x30C..0x30F: four texts (highest index first),
// then the bars of the four cells in ascending index, moved only within range.
void Cells(Bms_Live& live, const TrameCAN& f) {
    // Frame 0x30C carries cells 15..12 and 0x30F carries cells 3..0, so top is 15, 11, 7 or 3, and
    // word k of the frame belongs to cell top - k. Only IDs 0x30C..0x30F keep the index within
    // 0..15.
    const int top = 15 - 4 * static_cast<int>(f.ID - 0x30C);
    int mv[4];
    for (int k = 0; k < 4; ++k) {
        mv[k] = static_cast<int>(W(f, 2 * k));
        live.Vcell[static_cast<size_t>(top - k)] = Str(mv[k]);
    }
    // A reading outside 2500..4200 mV still updates the text but leaves the bar at its last
    // position, so a bar never leaves its scale.
    for (int k = 3; k >= 0; --k)
        if (mv[k] >= VCELL_MIN && mv[k] <= VCELL_MAX) live.Bar[static_cast<size_t>(top - k)] = mv[k];
}

// Bit k of the mask marks cell k as balancing (blue label, white text); a clear bit restores the
// face colour and black text. Bits above 15 are ignored.
void Balancing(Bms_Live& live, uint32_t mask) {
    for (size_t k = 0; k < 16; ++k) {
        const bool on = (mask >> k) & 1u;
        live.LabelBack[k] = on ? BMS_BLUE : BMS_FACE;
        live.LabelFore[k] = on ? BMS_WHITE : BMS_BLACK;
    }
}

// Bit n of bits goes to diag[first + n] as 0 or 1, so first + count must not exceed 32.
void Status_Bits(std::array<int, 32>& diag, int first, uint32_t bits, int count) {
    for (int n = 0; n < count; ++n) diag[static_cast<size_t>(first + n)] = ((bits >> n) & 1u) ? 1 : 0;
}

}  // namespace

// The trip distance is stored in tenths (the grid shows it divided by 10), so the trip rows
// multiply the energy by 10: 150 Wh over a trip of 300 gives 150 × 10 / 300 = 5, shown as "5.00".
// The total rows divide by the odometer as stored. All operands are read back from their texts.
std::array<std::string, 4> Actualise_Whparkm(const Stat_Vars& s) {
    std::array<std::string, 4> rows;
    const double trip = Leading_Number(s.Trip);
    if (trip != 0) {
        rows[0] = Format_Pattern(Leading_Number(s.WhCons_Trip) * 10 / trip, "#0.00");
        rows[1] = Format_Pattern(Leading_Number(s.WhRegen_Trip) * 10 / trip, "#0.00");
    } else {
        rows[0] = rows[1] = "Infinity";
    }
    const double odo = Leading_Number(s.Odometer);
    if (odo != 0) {
        rows[2] = Format_Pattern(Leading_Number(s.WhCons_Total) / odo, "#0.00");
        rows[3] = Format_Pattern(Leading_Number(s.WhRegen_Total) / odo, "#0.00");
    } else {
        rows[2] = rows[3] = "Infinity";
    }
    return rows;
}

// Placeholder texts stay until the first frame fills each field; every bar starts at the bottom of
// its scale, and no cell is marked or balancing.
Bms_Live::Bms_Live()
    : Ibat("Ibat"), IbatF("0"), Vbus("Vbus"), Vbat("Vbat"), BatPower("Bat Pwr"), Vstack("Vstack"), Vpack("Vpack"),
      Vload("Vload"), SOC("SOC"), SOC_Ah("SOC"), VcellMax("VCellMax"), VcellMin("VCellMin"), PchargeMax("0"),
      Pcharge("0"), PWM("PWM"), Tcharger("0"), CNTunplug("-"), TinterneBQ("T BQ"), Tswitch("T Switch"),
      Tmotor("T Motor"), Tcell("T cell"), LabelBMS_SOCcoulomb("SOC (Ah)"), LabelBMS7("Pcharge Max"), Label8("W") {
    Vaux.fill("Text1");
    for (size_t i = 0; i < 16; ++i) {
        Vcell[i] = "Vcell" + std::to_string(i + 1);
        VcellBack[i] = BMS_WHITE;
        LabelBack[i] = BMS_FACE;
        LabelFore[i] = BMS_BLACK;
        Bar[i] = VCELL_MIN;
    }
}

bool Decripte_Protocole_ZADevav(Bms_Live& live, const TrameCAN& f, const Bms_Live_Context& ctx) {
    const uint32_t id = f.ID;
    switch (id) {
    // Only these IDs are decoded; any other frame is refused before anything changes.
    case 0x200: case 0x201: case 0x202: case 0x300: case 0x301: case 0x302: case 0x303: case 0x305:
    case 0x306: case 0x308: case 0x309: case 0x30A: case 0x30C: case 0x30D: case 0x30E: case 0x30F:
    case 0x403: break;
    default: return false;
    }
    // The board frames and 0x300 are refused when the frame carries any flag. Only a board frame
    // that passes this check counts as seen, and 0x303 reads that mark later.
    if ((id == 0x200 || id == 0x201 || id == 0x202 || id == 0x300) && f.Flags != 0) return false;
    if (id == 0x200 || id == 0x201 || id == 0x202) live.Charger_Frames_Seen = true;
    // While refresh is off, the statistics frames are refused, and both the live column and the
    // Wh/km operands keep their last values.
    if ((id == 0x308 || id == 0x309 || id == 0x30A || id == 0x403) && !ctx.statLiveRefresh) return false;
    const auto& d = f.Data;

    switch (id) {
    case 0x200:
        // The two millivolt words are shown in volts (4200 gives "4.200"). Bytes 4..6 are in 1/25
        // units (100 gives "4.00"); byte 4 goes to Vaux[3] and byte 5 to Vaux[2].
        live.Vaux[0] = Format_Pattern(W(f, 0) / 1000.0, "#0.000");
        live.Vaux[1] = Format_Pattern(W(f, 2) / 1000.0, "#0.000");
        live.Vaux[3] = Format_Pattern(d[4] / 25.0, "##0.00");
        live.Vaux[2] = Format_Pattern(d[5] / 25.0, "##0.00");
        live.Vaux[4] = Format_Pattern(d[6] / 25.0, "##0.00");
        break;
    case 0x201:
        live.Vaux[5] = Str(d[4]);
        for (int g = 0; g < 3; ++g)
            for (size_t n = 0; n < 8; ++n) live.St_USB[static_cast<size_t>(g)][n] = (d[static_cast<size_t>(g)] >> n) & 1;
        // Diag[1] comes from the last 0x303 frame. While it is set, this board frame supplies the
        // PWM and charge powers; otherwise 0x303 does.
        if (live.Diag[1] == 1) {
            live.PWM = Str(d[5]);
            live.PchargeMax = Str(d[6]);
            live.Pcharge = Str(d[7]);
        }
        Status_Bits(live.Diag, 24, d[3], 8);
        break;
    case 0x202:
        live.Vaux[6] = Format_Pattern(W(f, 6) / 1000.0, "#0.000");
        live.Vaux[7] = Format_Pattern(W(f, 4) / 1000.0, "#0.000");
        break;
    case 0x300: {
        int32_t raw = static_cast<int32_t>(W(f, 0));
        Word_To_Int16_Text(raw);
        // The current is in hundredths of an ampere: a value of 1234 reads "12.34".
        live.Ibat = Format_Pattern(raw / 100.0, "##0.00");
        // Low-pass filter: a fifth of the new current plus four fifths of the last filtered value.
        // Starting from IbatF "0", an Ibat of 10 gives "2.00", so Ibat must be written before this
        // line.
        const double filtered = 0.2 * Leading_Number(live.Ibat) + 0.8 * Leading_Number(live.IbatF);
        live.IbatF = Format_Pattern(filtered, "##0.00");
        live.Vbus = Format_Pattern(W(f, 2) / 1000.0, "#0.000");
        live.Vbat = Format_Pattern(W(f, 4) / 1000.0, "#0.000");
        // Power uses the filtered current and the Vbat just written, floored to whole watts.
        const double power = std::floor(Leading_Number(live.Vbat) * Leading_Number(live.IbatF));
        live.BatPower = Str(power);
        const double charge = Leading_Number(live.Pcharge);
        // When a charge power is set, the share of it the battery takes is appended with its sign
        // reversed: -500 W against a Pcharge of 1000 gives " (50%)".
        if (charge != 0) {
            const double share = std::floor(Leading_Number(live.BatPower) * -100 / charge);
            live.BatPower = live.BatPower + " (" + Str(share) + "%)";
        }
        break;
    }
    case 0x301: {
        live.VcellMax = Str(W(f, 0));
        live.VcellMin = Str(W(f, 2));
        live.SOC = Str(d[7]);
        live.VcellBack.fill(BMS_FACE);
        // Byte 6 holds two 1-based cell numbers: the low nibble selects the red mark and the high
        // nibble the green one, and 0 marks nothing. Green is written last, so it wins when both
        // name the same cell. Because every colour is reset first, only this frame's marks show.
        const int red = d[6] & 0x0F, green = d[6] >> 4;
        if (red > 0) live.VcellBack[static_cast<size_t>(red - 1)] = BMS_RED;
        if (green > 0) live.VcellBack[static_cast<size_t>(green - 1)] = BMS_GREEN;
        Balancing(live, W(f, 4));
        break;
    }
    case 0x302: {
        // Firmware above 5 (an unset context reads 0xFF) and the charger board send the cell,
        // motor and charger temperatures in bytes 2, 0, 1; older units send them in bytes 0, 1, 2.
        const bool later = ctx.firmware > 5 || ctx.kind == 21;
        live.Tcell = Str(d[later ? 2 : 0]);
        live.Tmotor = Str(d[later ? 0 : 1]);
        live.Tcharger = Str(d[later ? 1 : 2]);
        live.Tswitch = Str(d[3]);
        live.TinterneBQ = Str(d[4]);
        live.SOC_Ah = Str(d[6]);
        break;
    }
    case 0x303: {
        // The PWM word is scaled from 0..1023 to a percentage and rounded, so 512 gives 50. Diag
        // here still holds the previous frame's bits, because Status_Bits runs further down.
        if (live.Diag[1] != 1) live.PWM = Str(std::nearbyint(W(f, 0) * 100.0 / 1023.0));
        // This frame supplies the charge powers until a board frame has been seen; after that,
        // only while the previous 0x303 set Diag[0].
        if (!live.Charger_Frames_Seen || live.Diag[0] == 1) {
            live.PchargeMax = Str(d[2]);
            live.Pcharge = Str(d[3]);
        }
        // Bytes 4 and 5 are read little-endian: bit n of byte 4 goes to Diag[n] and bit n of byte
        // 5 to Diag[8 + n]. Byte 6 then fills Diag[16..23].
        Status_Bits(live.Diag, 0, W_LE(f, 4), 16);
        Status_Bits(live.Diag, 16, d[6], 8);
        if (live.Diag[1] == 1) {
            live.LabelBMS_SOCcoulomb = "SOC max";
            live.LabelBMS7 = "PchargeMax";
            live.Label8 = "W";
        } else {
            live.LabelBMS_SOCcoulomb = "SOC (Ah)";
            live.LabelBMS7 = "SOC=f(Vmin)";
            live.Label8 = "%";
        }
        break;
    }
    case 0x305:
        live.Vstack = Format_Pattern(W(f, 0) / 100.0, "#0.00");
        live.Vpack = Format_Pattern(W(f, 2) / 100.0, "#0.00");
        live.Vload = Format_Pattern(W(f, 4) / 100.0, "#0.00");
        break;
    case 0x306:
        live.CNTunplug = std::to_string(d[6]);
        break;
    case 0x308:
        live.StatLive[5] = Str(W(f, 0));
        // The energies are kept as Wh/km operands. The total keeps the raw 24-bit count, while the
        // grid shows it divided by 1000.
        live.Stat.WhCons_Trip = live.StatLive[5];
        live.StatLive[8] = Str(W(f, 2));
        live.Stat.WhCons_Total = Str(W24(f, 4));
        live.StatLive[11] = Format_Pattern(W24(f, 4) / 1000.0, "#0.000");
        live.StatLive[2] = Str(d[7]);
        break;
    case 0x309:
        live.StatLive[6] = Str(W(f, 0));
        live.Stat.WhRegen_Trip = live.StatLive[6];
        live.StatLive[9] = Str(W(f, 2));
        live.Stat.WhRegen_Total = Str(W24(f, 4));
        live.StatLive[12] = Format_Pattern(W24(f, 4) / 1000.0, "#0.000");
        live.StatLive[3] = Str(d[7]);
        break;
    case 0x30A:
        live.StatLive[7] = Format_Pattern(W(f, 0) / 10.0, "#0.0");
        live.StatLive[13] = Str(W(f, 2));
        live.Stat.Odometer = live.StatLive[13];
        live.StatLive[10] = Str(W(f, 4));
        break;
    case 0x403: {
        live.Stat.Trip = Str(W(f, 2));
        // Only this frame recomputes rows 14..17. Operands from 0x308..0x30A wait until the next
        // 0x403, whose trip word serves both as the operand and, divided by 10, as the shown trip.
        live.StatLive[4] = Format_Pattern(W(f, 2) / 10.0, "#0.0");
        const auto rows = Actualise_Whparkm(live.Stat);
        for (size_t k = 0; k < 4; ++k) live.StatLive[14 + k] = rows[k];
        break;
    }
    default:  // 0x30C..0x30F
        Cells(live, f);
        break;
    }
    return true;
}

// This decoder has no flag or refresh check; an unlisted ID returns false and changes nothing.
bool Decripte_Protocole_BMSN16(Bms_Live& live, const TrameCAN& f, const Bms_Live_Context& ctx) {
    const auto& d = f.Data;
    switch (f.ID) {
    case 0x300: {
        const int r = ctx.resolution;
        // Resolution 0..2 divides by 10, 100 or 1000 and shows 1..3 decimals, so at r 1 a value of
        // 1234 reads "12.34". With no resolution the current keeps its last text, while the
        // voltages still update.
        if (r >= 0 && r <= 2) {
            int32_t raw = static_cast<int32_t>(W(f, 0));
            Word_To_Int16_Text(raw);
            static const char* const PATTERNS[] = {"##0.0", "##0.00", "##0.000"};
            live.Ibat = Format_Pattern(raw / std::pow(10.0, r + 1), PATTERNS[r]);
        }
        live.Vbus = Format_Pattern(W(f, 2) / 1000.0, "#0.000");
        live.Vbat = Format_Pattern(W(f, 4) / 1000.0, "#0.000");
        break;
    }
    case 0x301: {
        live.VcellMax = Str(W(f, 0));
        live.VcellMin = Str(W(f, 2));
        live.VcellBack.fill(BMS_FACE);
        // Here the nibbles are 0-based cell indices, always within 0..15, so every frame marks one
        // red and one green cell; green wins when they coincide.
        live.VcellBack[d[6] & 0x0Fu] = BMS_RED;
        live.VcellBack[d[6] >> 4] = BMS_GREEN;
        Balancing(live, W(f, 4));
        break;
    }
    case 0x302:
        // Both status words are little-endian: Diag[0..15] come from bytes 0..1 and Diag[16..31]
        // from bytes 2..3. The PWM word is in tenths.
        Status_Bits(live.Diag, 0, W_LE(f, 0), 16);
        Status_Bits(live.Diag, 16, W_LE(f, 2), 16);
        live.PWM = Str(W(f, 4) / 10.0);
        break;
    case 0x303:
        live.SOC_Ah = Str(d[0]);
        live.SOC = Str(d[1]);
        live.SOC_Ah_Tip = "SOC theorique (Ah): " + Str(d[2]);
        break;
    case 0x308:
    case 0x309: {
        // 0x308 fills texts 7..4 and 0x309 fills texts 3..0, word k going to base - k. They appear
        // only when the next 0x30A joins them with their temperatures.
        const size_t base = f.ID == 0x308 ? 7 : 3;
        for (size_t k = 0; k < 4; ++k) live.Vaux_mV_Text[base - k] = Str(W(f, 2 * static_cast<int>(k))) + "mV ";
        break;
    }
    case 0x30A: {
        for (int i = 7; i >= 0; --i) {
            int16_t t = d[static_cast<size_t>(7 - i)];
            // Vaux[i] pairs voltage text i with byte 7 - i, so Vaux[0] carries the temperature of
            // sensor 1.
            live.Vaux[static_cast<size_t>(i)] = live.Vaux_mV_Text[static_cast<size_t>(i)] + Byte_To_Int8_Text(t) + "\xC2\xBA" "C";
        }
        // The hottest of the sensors 1..n (sensor k in byte 8 - k), read signed.
        const double n = ctx.tcellNb;
        // A count outside 1..8 is treated as one sensor. With three sensors and bytes 7, 6, 5
        // holding 0xFE, 20, 25, the readings are -2, 20 and 25, and Tcell shows 25.
        const int sensors = (n >= 1 && n <= 8) ? static_cast<int>(n) : 1;
        int hottest = static_cast<int8_t>(d[7]);
        for (int k = 2; k <= sensors; ++k) hottest = std::max(hottest, static_cast<int>(static_cast<int8_t>(d[static_cast<size_t>(8 - k)])));
        live.Tcell = Str(hottest);
        break;
    }
    case 0x30C: case 0x30D: case 0x30E: case 0x30F:
        Cells(live, f);
        break;
    case 0x3A4:
        // Read unsigned: values from 0x8000 up are large currents, not negative ones.
        live.PchargeMax = Str(W(f, 6) / 10.0);
        live.Pcharge = Str(W(f, 4) / 10.0);
        live.Tcharger = Str(W(f, 2) / 10.0);
        break;
    default:
        return false;
    }
    return true;
}

}  // namespace vrx::bms
