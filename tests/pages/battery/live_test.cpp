// Live frames of the battery units and the charger board: bytes in, the texts,
// box values, colours and bar positions the page shows out.
#include <gtest/gtest.h>

#include <initializer_list>

#include "pages/battery/BmsLive.h"

namespace vrx::bms {
namespace {

// Builds an 8-byte frame. Bytes past the list are left as TrameCAN leaves them.
TrameCAN F(uint32_t id, std::initializer_list<uint8_t> bytes, uint8_t flags = 0) {
    TrameCAN f;
    f.ID = id;
    f.Flags = flags;
    f.DLC = 8;
    size_t i = 0;
    for (uint8_t b : bytes) f.Data[i++] = b;
    return f;
}

// The statistics refresh is on, so frames 0x308..0x30A and 0x403 are decoded unless a test turns
// it off.
Bms_Live_Context Kind(uint8_t kind, uint8_t fw = 2) {
    Bms_Live_Context c;
    c.kind = kind;
    c.firmware = fw;
    c.statLiveRefresh = true;
    return c;
}

TEST(BatteryLive12, ChargerBoardVoltagesCurrentsAndStatusBits) {
    Bms_Live l;
    const auto c = Kind(12);
    // Bytes 0..3 are big-endian millivolts: 0x1388 = 5000 gives 5.000. Bytes 4, 5 and 6 are
    // divided by 25 into Vaux[3], Vaux[2] and Vaux[4]: 50 gives 2.00.
    EXPECT_TRUE(Decripte_Protocole_ZADevav(l, F(0x200, {0x13, 0x88, 0x4E, 0x20, 50, 25, 75}), c));
    EXPECT_EQ(l.Vaux[0], "5.000");
    EXPECT_EQ(l.Vaux[1], "20.000");
    EXPECT_EQ(l.Vaux[3], "2.00");
    EXPECT_EQ(l.Vaux[2], "1.00");
    EXPECT_EQ(l.Vaux[4], "3.00");
    EXPECT_TRUE(l.Charger_Frames_Seen);

    // Byte 4 goes to Vaux[5]. Bytes 0..2 fill the three St_USB rows bit by bit, low bit first:
    // 0x05 sets entries 0 and 2. Byte 3 fills Diag 24..31, where 0x80 sets only 31.
    Decripte_Protocole_ZADevav(l, F(0x201, {0x05, 0x80, 0x01, 0x80, 7, 11, 22, 33}), c);
    EXPECT_EQ(l.Vaux[5], " 7");
    EXPECT_EQ(l.St_USB[0], (std::array<int, 8>{1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(l.St_USB[1][7], 1);
    EXPECT_EQ(l.St_USB[2][0], 1);
    for (int n = 24; n < 31; ++n) EXPECT_EQ(l.Diag[n], 0) << n;
    EXPECT_EQ(l.Diag[31], 1);
    EXPECT_EQ(l.PWM, "PWM");  // status box 1 clear: the charger board does not feed the charge view

    // The crossed order: bytes 6..7 (0x0BB8 = 3000) go to Vaux[6], and bytes 4..5 (3600) go to
    // Vaux[7].
    Decripte_Protocole_ZADevav(l, F(0x202, {0, 0, 0, 0, 0x0E, 0x10, 0x0B, 0xB8}), c);
    EXPECT_EQ(l.Vaux[6], "3.000");
    EXPECT_EQ(l.Vaux[7], "3.600");
}

TEST(BatteryLive12, StandardOnlyFramesIgnoreTheExtendedFlag) {
    Bms_Live l;
    const auto c = Kind(12);
    // With the extended flag, frames 0x200 and 0x300 are refused and leave their default texts,
    // while 0x301 is still taken. Kind 12 refuses the listed ids in any form.
    EXPECT_FALSE(Decripte_Protocole_ZADevav(l, F(0x200, {0x13, 0x88}, TrameCAN::EXTENDED), c));
    EXPECT_FALSE(l.Charger_Frames_Seen);
    EXPECT_EQ(l.Vaux[0], "Text1");
    EXPECT_FALSE(Decripte_Protocole_ZADevav(l, F(0x300, {0xFE, 0x0C}, TrameCAN::EXTENDED), c));
    EXPECT_EQ(l.Ibat, "Ibat");
    EXPECT_TRUE(Decripte_Protocole_ZADevav(l, F(0x301, {0, 1, 0, 2, 0, 0, 0, 9}, TrameCAN::EXTENDED), c));
    EXPECT_EQ(l.SOC, " 9");
    for (uint32_t id : {0x304u, 0x307u, 0x30Bu, 0x310u, 0x402u}) EXPECT_FALSE(Decripte_Protocole_ZADevav(l, F(id, {1, 2, 3}), c));
}

TEST(BatteryLive12, CurrentFilterPowerAndShare) {
    Bms_Live l;
    const auto c = Kind(12);
    // Bytes 0..1 are signed hundredths of an amp: 0xFE0C = −500 gives −5.00. The filter moves a
    // fifth of the way from its last value: 0 + (−5 − 0) × 0.2 = −1.00. The power is Vbat × IbatF
    // = 40 × −1 = −40.
    Decripte_Protocole_ZADevav(l, F(0x300, {0xFE, 0x0C, 0x9C, 0x40, 0x9C, 0x40}), c);
    EXPECT_EQ(l.Ibat, "-5.00");
    EXPECT_EQ(l.IbatF, "-1.00");
    EXPECT_EQ(l.Vbus, "40.000");
    EXPECT_EQ(l.Vbat, "40.000");
    EXPECT_EQ(l.BatPower, "-40");

    // Resetting the IbatF text to "0" makes the filter start again from 0, so the power is −40
    // once more. The share is 40 of the 100 W of Pcharge.
    l.Pcharge = " 100";
    l.IbatF = "0";
    Decripte_Protocole_ZADevav(l, F(0x300, {0xFE, 0x0C, 0x9C, 0x40, 0x9C, 0x40}), c);
    EXPECT_EQ(l.BatPower, "-40 ( 40%)");

    // Four frames of a constant 1.00 A from a filtered value of 0.
    Bms_Live k;
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        Decripte_Protocole_ZADevav(k, F(0x300, {0x00, 0x64, 0, 0, 0x30, 0x39}), c);
        seen.push_back(k.IbatF);
    }
    // The filter applied to a steady 1.00 A gives 0.2, 0.36, 0.488 and 0.5904, shown rounded.
    EXPECT_EQ(seen, (std::vector<std::string>{"0.20", "0.36", "0.49", "0.59"}));
    EXPECT_EQ(k.BatPower, " 7");  // 12.345 x 0.59 = 7.28, rounded down

    // Bytes 0..1 are read as signed 16 bits, so 0x8000 and 0x7FFF are the two extremes.
    for (auto [hi, lo, text] : {std::tuple{0x80, 0x00, "-327.68"}, {0x7F, 0xFF, "327.67"}}) {
        Decripte_Protocole_ZADevav(k, F(0x300, {uint8_t(hi), uint8_t(lo)}), c);
        EXPECT_EQ(k.Ibat, text);
    }
}

TEST(BatteryLive12, CellMarksAreOneBasedAndBalancingLabels) {
    const auto c = Kind(12);
    struct Case {
        uint8_t d6;
        int red, green;  // cell indexes, -1 none
    } cases[] = {{0x5A, 9, 4}, {0x33, -1, 2}, {0x00, -1, -1}, {0x0F, 14, -1}};
    for (const Case& k : cases) {
        Bms_Live l;
        // The high nibble of byte 6 marks the green cell and the low nibble the red one,
        // one-based, with 0 for none. So 0x5A gives green 4 and red 9. With 0x33 both marks fall
        // on cell 2, and green wins. Bytes 4..5, 0x80,0x01, make labels 0 and 15 white on blue.
        Decripte_Protocole_ZADevav(l, F(0x301, {0x10, 0x68, 0x0C, 0xE4, 0x80, 0x01, k.d6, 77}), c);
        EXPECT_EQ(l.VcellMax, " 4200");
        EXPECT_EQ(l.VcellMin, " 3300");
        EXPECT_EQ(l.SOC, " 77");
        for (int i = 0; i < 16; ++i) {
            const uint32_t want = i == k.green ? BMS_GREEN : i == k.red ? BMS_RED : BMS_FACE;
            EXPECT_EQ(l.VcellBack[size_t(i)], want) << int(k.d6) << " cell " << i;
            const bool blue = i == 0 || i == 15;
            EXPECT_EQ(l.LabelBack[size_t(i)], blue ? BMS_BLUE : BMS_FACE);
            EXPECT_EQ(l.LabelFore[size_t(i)], blue ? BMS_WHITE : BMS_BLACK);
        }
    }
}

TEST(BatteryLive12, TemperatureLayoutFollowsFirmwareAndKind) {
    struct Case {
        uint8_t kind, fw;
        const char *tcell, *tmotor, *tcharger;
    } cases[] = {{12, 5, " 10", " 20", " 30"}, {12, 6, " 30", " 10", " 20"}, {21, 2, " 30", " 10", " 20"},
                 {12, 0xFF, " 30", " 10", " 20"}};
    for (const Case& k : cases) {
        Bms_Live l;
        // Kind 12 firmware 5 reads bytes 0, 1, 2 as cell, motor and charger. Kind 12 firmware 6
        // and 0xFF, and kind 21, rotate the order to motor, charger, cell. Byte 4 is unsigned, so
        // 0xF6 shows 246.
        Decripte_Protocole_ZADevav(l, F(0x302, {10, 20, 30, 40, 0xF6, 0, 55}), Kind(k.kind, k.fw));
        EXPECT_EQ(l.Tcell, k.tcell);
        EXPECT_EQ(l.Tmotor, k.tmotor);
        EXPECT_EQ(l.Tcharger, k.tcharger);
        EXPECT_EQ(l.Tswitch, " 40");
        EXPECT_EQ(l.TinterneBQ, " 246");
        EXPECT_EQ(l.SOC_Ah, " 55");
    }
}

TEST(BatteryLive12, ChargingViewAndLittleEndianStatusWord) {
    Bms_Live l;
    const auto c = Kind(12);
    // Bytes 0..1 are the duty cycle: 0x0200 shows 50, and 0x03FF below shows 100. Bytes 4..6 fill
    // Diag 0..23 low byte first, so 0x01, 0x80, 0x81 set bits 0, 15, 16 and 23. Bit 0 of byte 4
    // picks the SOC labels, and bit 1 picks the charge-power labels.
    Decripte_Protocole_ZADevav(l, F(0x303, {0x02, 0x00, 90, 120, 0x01, 0x80, 0x81}), c);
    EXPECT_EQ(l.PWM, " 50");
    EXPECT_EQ(l.PchargeMax, " 90");
    EXPECT_EQ(l.Pcharge, " 120");
    for (int n = 0; n < 24; ++n) EXPECT_EQ(l.Diag[size_t(n)], (n == 0 || n == 15 || n == 16 || n == 23) ? 1 : 0) << n;
    EXPECT_EQ(l.LabelBMS7, "SOC=f(Vmin)");
    EXPECT_EQ(l.Label8, "%");

    // Bit 1 set: this frame still shows its duty cycle, the next one does not.
    Decripte_Protocole_ZADevav(l, F(0x303, {0x03, 0xFF, 0, 0, 0x02}), c);
    EXPECT_EQ(l.PWM, " 100");
    EXPECT_EQ(l.LabelBMS_SOCcoulomb, "SOC max");
    EXPECT_EQ(l.LabelBMS7, "PchargeMax");
    EXPECT_EQ(l.Label8, "W");
    Decripte_Protocole_ZADevav(l, F(0x303, {0x02, 0x00, 0, 0, 0x02}), c);
    EXPECT_EQ(l.PWM, " 100");
    // Once frame 0x303 has set bit 1 of byte 4, frame 0x201 fills the duty cycle, PchargeMax and
    // Pcharge from bytes 5..7.
    Decripte_Protocole_ZADevav(l, F(0x201, {0, 0, 0, 0, 0, 66, 77, 88}), c);
    EXPECT_EQ(l.PWM, " 66");
    EXPECT_EQ(l.PchargeMax, " 77");
    EXPECT_EQ(l.Pcharge, " 88");

    // After a charger-board frame, frame 0x303 with box 0 clear leaves the charge pair.
    Decripte_Protocole_ZADevav(l, F(0x303, {0, 0, 1, 2, 0x00}), c);
    EXPECT_EQ(l.PchargeMax, " 77");
    EXPECT_EQ(l.Pcharge, " 88");
}

TEST(BatteryLive12, PackVoltagesUnplugCounterAndCells) {
    Bms_Live l;
    const auto c = Kind(12);
    // Unsigned hundredths of a volt: 0x1388 gives 50.00, and 0xFFFF gives 655.35 rather than a
    // negative value.
    Decripte_Protocole_ZADevav(l, F(0x305, {0x13, 0x88, 0x00, 0x05, 0xFF, 0xFF}), c);
    EXPECT_EQ(l.Vstack, "50.00");
    EXPECT_EQ(l.Vpack, "0.05");
    EXPECT_EQ(l.Vload, "655.35");
    Decripte_Protocole_ZADevav(l, F(0x306, {0, 0, 0, 0, 0, 0, 7}), c);
    EXPECT_EQ(l.CNTunplug, "7");

    // 0x30F: cells 3, 2, 1, 0; out-of-range values leave the bar.
    l.Bar.fill(3000);
    // Four big-endian words fill cells 3, 2, 1 and 0 in that order. The bars take 2500 and 4200
    // but keep their old value for 2400 and 4300.
    Decripte_Protocole_ZADevav(l, F(0x30F, {0x09, 0x60, 0x10, 0xCC, 0x09, 0xC4, 0x10, 0x68}), c);
    EXPECT_EQ(l.Vcell[3], " 2400");
    EXPECT_EQ(l.Vcell[2], " 4300");
    EXPECT_EQ(l.Vcell[1], " 2500");
    EXPECT_EQ(l.Vcell[0], " 4200");
    EXPECT_EQ(l.Bar[3], 3000);
    EXPECT_EQ(l.Bar[2], 3000);
    EXPECT_EQ(l.Bar[1], 2500);
    EXPECT_EQ(l.Bar[0], 4200);
    Decripte_Protocole_ZADevav(l, F(0x30C, {0x0C, 0xE4}), c);
    EXPECT_EQ(l.Vcell[15], " 3300");
}

TEST(BatteryLive12, StatisticsFramesOnlyWhileRefreshing) {
    Bms_Live l;
    auto c = Kind(12);
    c.statLiveRefresh = false;
    // With the refresh off, the frame is refused and StatLive is left empty.
    EXPECT_FALSE(Decripte_Protocole_ZADevav(l, F(0x308, {0, 1, 0, 2, 0x01, 0xE2, 0x40, 45}), c));
    EXPECT_EQ(l.StatLive[11], "");
    c.statLiveRefresh = true;
    // Bytes 0..1 go to StatLive[5], bytes 2..3 to [8], and byte 7 to [2]. The 24-bit 0x01E240 =
    // 123456 shows as 123.456 and is kept whole in WhCons_Total.
    Decripte_Protocole_ZADevav(l, F(0x308, {0x00, 0x64, 0, 2, 0x01, 0xE2, 0x40, 45}), c);
    EXPECT_EQ(l.StatLive[5], " 100");
    EXPECT_EQ(l.StatLive[8], " 2");
    EXPECT_EQ(l.StatLive[11], "123.456");
    EXPECT_EQ(l.Stat.WhCons_Total, " 123456");
    EXPECT_EQ(l.StatLive[2], " 45");
    Decripte_Protocole_ZADevav(l, F(0x309, {0x00, 0x0A, 0, 3, 0x00, 0x03, 0xE8, 40}), c);
    EXPECT_EQ(l.StatLive[6], " 10");
    EXPECT_EQ(l.StatLive[12], "1.000");
    EXPECT_EQ(l.StatLive[3], " 40");
    // 0x007B = 123 tenths shows as 12.3, and 0x0100 shows as 256.
    Decripte_Protocole_ZADevav(l, F(0x30A, {0x00, 0x7B, 0x03, 0xE8, 0x01, 0x00}), c);
    EXPECT_EQ(l.StatLive[7], "12.3");
    EXPECT_EQ(l.StatLive[13], " 1000");
    EXPECT_EQ(l.StatLive[10], " 256");
    // Bytes 2..3 are the trip in tenths: 1234 gives 123.4. StatLive[15] is 10 × 10 / 1234 = 0.08.
    Decripte_Protocole_ZADevav(l, F(0x403, {0, 0, 0x04, 0xD2}), c);
    EXPECT_EQ(l.StatLive[4], "123.4");
    EXPECT_EQ(l.Stat.Trip, " 1234");
    EXPECT_EQ(l.StatLive[14], "0.81");    // 100 Wh x 10 / 1234
    EXPECT_EQ(l.StatLive[15], "0.08");
    EXPECT_EQ(l.StatLive[16], "123.46");  // 123456 Wh / 1000 km
    EXPECT_EQ(l.StatLive[17], "1.00");
    // A zero trip turns the two trip-based Wh/km figures into Infinity.
    Decripte_Protocole_ZADevav(l, F(0x403, {0, 0, 0, 0}), c);
    EXPECT_EQ(l.StatLive[4], "0.0");
    EXPECT_EQ(l.StatLive[14], "Infinity");
    EXPECT_EQ(l.StatLive[15], "Infinity");
}

TEST(BatteryLive17, CurrentFollowsResolutionVoltagesAlways) {
    struct Case {
        int r;
        const char* ibat;
    } cases[] = {{1, "-1.00"}, {0, "-10.0"}, {2, "-0.100"}, {-1, "Ibat"}};
    for (const Case& k : cases) {
        Bms_Live l;
        auto c = Kind(17);
        c.resolution = k.r;
        // Bytes 0..1 read signed give 0xFF9C = −100. Resolution 1, 0 and 2 give hundredths, tenths
        // and thousandths. At −1 the text stays "Ibat". Bytes 2..3 and 4..5 always show as volts
        // to three places.
        Decripte_Protocole_BMSN16(l, F(0x300, {0xFF, 0x9C, 0x3A, 0x98, 0x9C, 0x40}, TrameCAN::EXTENDED), c);
        EXPECT_EQ(l.Ibat, k.ibat);
        EXPECT_EQ(l.Vbus, "15.000");
        EXPECT_EQ(l.Vbat, "40.000");
    }
}

TEST(BatteryLive17, CellMarksAreZeroBasedStatusWordsLittleEndian) {
    const auto c = Kind(17);
    Bms_Live l;
    // Kind 17 reads the nibbles zero-based: 0x5A marks green 5 and red 10, where kind 12 would
    // mark 4 and 9.
    Decripte_Protocole_BMSN16(l, F(0x301, {0, 1, 0, 2, 0x80, 0x01, 0x5A}), c);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(l.VcellBack[size_t(i)], i == 10 ? BMS_RED : i == 5 ? BMS_GREEN : BMS_FACE) << i;
    EXPECT_EQ(l.LabelBack[0], BMS_BLUE);
    EXPECT_EQ(l.LabelBack[15], BMS_BLUE);
    EXPECT_EQ(l.LabelBack[7], BMS_FACE);
    Decripte_Protocole_BMSN16(l, F(0x301, {0, 1, 0, 2, 0, 0, 0x33}), c);
    EXPECT_EQ(l.VcellBack[3], BMS_GREEN);

    // Bytes 0..3 little-endian fill Diag 0..31, here bits 0 and 31. Bytes 4..5 give 0x01F4 = 500,
    // shown as 50.
    Decripte_Protocole_BMSN16(l, F(0x302, {0x01, 0x00, 0x00, 0x80, 0x01, 0xF4}), c);
    for (int n = 0; n < 32; ++n) EXPECT_EQ(l.Diag[size_t(n)], n == 0 || n == 31) << n;
    EXPECT_EQ(l.PWM, " 50");

    Decripte_Protocole_BMSN16(l, F(0x303, {61, 62, 63}), c);
    EXPECT_EQ(l.SOC_Ah, " 61");
    EXPECT_EQ(l.SOC, " 62");
    EXPECT_EQ(l.SOC_Ah_Tip, "SOC theorique (Ah):  63");
}

TEST(BatteryLive17, AuxiliaryTextsAndSignedHottestSensor) {
    auto c = Kind(17);
    c.tcellNb = 3;
    Bms_Live l;
    // Vaux[i] shows byte 7 − i as a signed temperature. Tcell is the hottest of sensors
    // 1..tcellNb, read from byte 7 downwards: with 3, bytes 7, 6, 5 = 35, 41, 30 give 41.
    Decripte_Protocole_BMSN16(l, F(0x30A, {0, 0, 0, 0, 0, 30, 41, 35}), c);
    EXPECT_EQ(l.Vaux[0], " 35\xC2\xBA" "C");
    EXPECT_EQ(l.Tcell, " 41");
    // Bytes 6..7 of frames 0x308 and 0x309 (0x0CF0 = 3312) become the millivolt texts of Vaux[0]
    // and Vaux[4]. Later temperatures are appended to them.
    Decripte_Protocole_BMSN16(l, F(0x308, {0, 0, 0, 0, 0, 0, 0x0C, 0xF0}), c);
    Decripte_Protocole_BMSN16(l, F(0x309, {0, 0, 0, 0, 0, 0, 0x0C, 0xF0}), c);
    EXPECT_EQ(l.Vaux_mV_Text[0], " 3312mV ");
    EXPECT_EQ(l.Vaux_mV_Text[4], " 3312mV ");
    Decripte_Protocole_BMSN16(l, F(0x30A, {1, 2, 3, 0xF6, 5, 6, 7, 25}), c);
    EXPECT_EQ(l.Vaux[0], " 3312mV  25\xC2\xBA" "C");
    EXPECT_EQ(l.Vaux[4], " 3312mV -10\xC2\xBA" "C");

    // Signed, over sensors 1..n (1..8): a cold -10 never counts as 246.
    struct Case {
        double n;
        std::array<uint8_t, 8> d;
        const char* tcell;
    } cases[] = {{8, {0xF6, 0, 0, 0, 0, 0, 0, 5}, " 5"},
                 {8, {40, 0, 0, 0, 0, 0, 0, 5}, " 40"},
                 {7, {40, 0, 0, 0, 0, 0, 0, 5}, " 5"},
                 {9, {0, 0, 0, 0, 0, 0, 50, 0xEC}, "-20"},
                 {2, {0, 0, 0, 0, 0, 0, 0xF0, 0xEC}, "-16"}};
    for (const Case& k : cases) {
        c.tcellNb = k.n;
        TrameCAN f = F(0x30A, {});
        f.Data = k.d;
        Decripte_Protocole_BMSN16(l, f, c);
        EXPECT_EQ(l.Tcell, k.tcell) << k.n;
    }
}

TEST(BatteryLive17, ChargerValuesReadUnsignedAndOtherIdsIgnored) {
    const auto c = Kind(17);
    Bms_Live l;
    // Bytes 2..3 are tenths: 125 gives 12.5. Bytes 4..5 are tenths shown whole: 540 gives 54.
    // Bytes 6..7 read unsigned give 0x8000 = 3276.8.
    Decripte_Protocole_BMSN16(l, F(0x3A4, {0, 0, 0x00, 0x7D, 0x02, 0x1C, 0x80, 0x00}), c);
    EXPECT_EQ(l.Tcharger, " 12.5");
    EXPECT_EQ(l.Pcharge, " 54");
    EXPECT_EQ(l.PchargeMax, " 3276.8");
    for (uint32_t id : {0x304u, 0x305u, 0x306u, 0x307u, 0x30Bu, 0x3A3u, 0x200u})
        EXPECT_FALSE(Decripte_Protocole_BMSN16(l, F(id, {1, 2, 3, 4, 5, 6, 7, 8}), c)) << id;
}

}  // namespace
}  // namespace vrx::bms
