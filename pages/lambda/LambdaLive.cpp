/*
 * Routes received CAN frames into the page's live slots and turns those slots into dashboard
 * texts. Capture_Frame picks a slot from the identifier alone, and Decode_Dashboard later reads
 * MSG[1..5] and, outside show mode 0, Display_Slots[1..4] to build every Dashboard text.
 * Learned_Display_ID produces the identifiers that Capture_Frame matches through Display_MsgID.
 * Show_Mode_Captions labels the four main boxes for the same show mode.
 */
#include "pages/lambda/LambdaLive.h"

#include <cmath>

#include "protocol/Conversions.h"
#include "protocol/Fields.h"

namespace vrx::lambda {

const std::array<const char*, 8> DIAG_CAPTIONS = {"Warming",           "Probe open circuit", "Probe short circuit",
                                                  "Probe too cold",    "Ip Switch (if Off)", "Virtual GND error",
                                                  "Vbat error",        "Vs error"};
const std::array<const char*, 8> DIAG_TIPS = {"Probe is warming",
                                              "Heater unconnected",
                                              "Short circuit on probe heater",
                                              "Probe temperature is too cold",
                                              "Probe regulation is off",
                                              "Virtual GND is too far from 2500mV",
                                              "Vbat is too low",
                                              "Vs is too far from 450mV"};
const std::array<const char*, 4> SCALE_MODE_ITEMS = {"All", "Richness", "Lambda", "O2"};

// Own frames are checked first, so an own identifier wins over an equal learned one. Example: with
// Adresse_Module 3, id 0x1A000003 matches LIVE_BASES[1] and gives Own slot 2.
Capture Capture_Frame(uint32_t id, uint32_t Adresse_Module, const std::array<int32_t, 5>& Display_MsgID) {
    for (size_t i = 0; i < LIVE_BASES.size(); ++i)
        if (id == LIVE_BASES[i] + Adresse_Module) return {Capture::Own, static_cast<int>(i) + 1};
    // Only entries 1..4 of Display_MsgID are compared; entry 0 is never matched.
    for (int k = 1; k <= 4; ++k)
        if (id == static_cast<uint32_t>(Display_MsgID[static_cast<size_t>(k)])) return {Capture::Display, k};
    return {};
}

std::array<std::string, 4> Show_Mode_Captions(int mode, const std::array<std::string, 5>& Display_Name) {
    static const std::array<const char*, 4> ALL = {"Richness", "Lambda", "AFR", "O2 %"};
    std::array<std::string, 4> c;
    for (size_t k = 0; k < 4; ++k) {
        // Mode 0 and any mode outside 1..3 give the generic captions. Example: mode 2 with k 0
        // gives "Lambda 1 " followed by Display_Name[1].
        if (mode < 1 || mode > 3)
            c[k] = ALL[k];
        else
            c[k] = std::string(SCALE_MODE_ITEMS[static_cast<size_t>(mode)]) + " " + std::to_string(k + 1) + " " +
                   Display_Name[k + 1];
    }
    return c;
}

namespace {
// Reads two data bytes high byte first: Data 0x03, 0xE8 gives 1000, which Decode_Dashboard shows
// as 1.000 after dividing by 1000.
int32_t Word(const TrameCAN& f, size_t i) { return f.Data[i] << 8 | f.Data[i + 1]; }
int32_t Signed_Word(const TrameCAN& f, size_t i) { return Word_To_Int16(Word(f, i)); }
std::string Plain(double v) { return Str(v); }
// Truncates toward the lower integer: 2048 counts give 2500 mV, and 1 count gives 1 mV.
int32_t Counts_To_mV(int32_t counts) { return static_cast<int32_t>(std::floor(counts * 5000.0 / 4096.0)); }
}  // namespace

Dashboard Decode_Dashboard(const Live_Slots& s, int showMode, int scaleIndex, bool intel, int typeAin) {
    Dashboard d;
    // Show mode 0 takes all four main values from the controller's own first frame and paints
    // every box.
    if (showMode == 0) {
        const TrameCAN& m = s.MSG[1];
        d.Main = {Format_Pattern(Word(m, 0) / 1000.0, "0.000"), Format_Pattern(Word(m, 2) / 1000.0, "0.000"),
                  Format_Pattern(Word(m, 4) / 100.0, "##0.00"), Format_Pattern(Signed_Word(m, 6) / 100.0, "##0.00")};
        d.MainPainted = {true, true, true, true};
    } else {
        for (size_t k = 0; k < 4; ++k) {
            const TrameCAN& slot = s.Display_Slots[k + 1];
            // The byte swap works on a copy, so the stored slot keeps its received byte order.
            const TrameCAN f = intel ? Swap_Bytes_TrameCAN(slot) : slot;
            switch (scaleIndex) {
            case 1: d.Main[k] = Format_Pattern(Word(f, 2) / 1000.0, "0.000"); break;
            case 2: d.Main[k] = Format_Pattern(Word(f, 4) / 1000.0, "0.000"); break;
            case 3: d.Main[k] = Format_Pattern(Signed_Word(f, 6) / 100.0, "##0.00"); break;
            // A scale index outside 1..3 leaves Main[k] empty and MainPainted[k] false, so the box
            // keeps its old text.
            default: continue;
            }
            d.MainPainted[k] = true;
        }
    }

    const TrameCAN& m2 = s.MSG[2];
    d.VoutRaw = Plain(Word(m2, 0));
    d.VoutCorr = Plain(Word(m2, 2));
    d.VoutApply = Plain(Word(m2, 4));
    d.Vgnd = Plain(Counts_To_mV(Word(m2, 6)));

    const TrameCAN& m3 = s.MSG[3];
    d.Vbat = Format_Pattern(m3.Data[0] / 10.0, "#0.0");
    d.Vheat = Format_Pattern(m3.Data[1] / 10.0, "#0.0");
    d.Iheat = Format_Pattern(m3.Data[2] / 10.0, "#0.0");
    d.Tsonde = Plain(Word(m3, 4));
    d.VsAbs = Plain(Counts_To_mV(Word(m3, 6)));
    // Vs is rebuilt from the two texts just formatted, as VsAbs minus Vgnd in mV.
    d.Vs = Plain(Leading_Number(d.VsAbs) - Leading_Number(d.Vgnd));
    d.Diag = m3.Data[3];

    const TrameCAN& m4 = s.MSG[4];
    const int32_t ipRaw = Signed_Word(m4, 0), ipRef = Signed_Word(m4, 2);
    d.IpRaw = Format_Pattern(ipRaw / 1000.0, "##0.000");
    d.Ip = Format_Pattern(ipRef / 1000.0, "##0.000");
    // Below 11 in magnitude the raw Ip gives the fixed text "0,0", which also avoids dividing by
    // zero. Example: ipRaw 1000 and ipRef 1050 give 100 × 50 / 1000 = 5.
    d.Correction = (ipRaw > 10 || ipRaw < -10) ? Format_Pattern(100.0 * (ipRef - ipRaw) / ipRaw, "#0.0") : "0,0";
    d.RPMvalue = Plain(Word(m4, 4));
    d.P3 = Plain(Word(m4, 6));

    const TrameCAN& m5 = s.MSG[5];
    const int32_t ext = Signed_Word(m5, 0);
    // Input type 1 shows tenths; every other type shows the signed word as an integer.
    d.ExtInput = typeAin == 1 ? Format_Pattern(ext / 10.0, "##0.0") : Format_Pattern(ext, "###0");
    d.HeatDutyTip = std::to_string(m5.Data[6]) + "%";
    return d;
}

bool Learned_Display_ID(const std::string& idText, int canIndex, int32_t& id) {
    // Two characters or fewer leave nothing after the prefix, so id is left untouched.
    if (idText.size() <= 2) return false;
    std::string digits = idText.substr(2);
    const uint32_t base = Hex8_To_Long(digits);
    // A CAN index outside 0..15 adds nothing to the base.
    id = static_cast<int32_t>(base + static_cast<uint32_t>(canIndex < 0 || canIndex > 15 ? 0 : canIndex));
    return true;
}

}  // namespace vrx::lambda
