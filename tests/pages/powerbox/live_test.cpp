// Status frames of the boxes into the page's live fields.
#include <gtest/gtest.h>

#include "KrmWorld.h"

namespace vrx::testing {
namespace {

constexpr uint32_t SERIAL = 5;
// Frame identifiers put the kind in bits 16 and up and the serial below, so kind 7 gives 0x070005;
// the tests then add a frame type in the top byte, e.g. (0x1D << 24) + 0x070005 = 0x1D070005 for
// the current frame.
uint32_t Address(uint8_t kind) { return (uint32_t(kind) << 16) + SERIAL; }

TEST(KrmLive, StatusFramesOfEachKindPaintTextsColoursAndBars) {
    struct Case {
        uint8_t kind;
        bool regulator;
        std::array<uint8_t, 8> currents;  // 0x1D
        std::array<uint8_t, 8> states;    // 0x1E
        std::array<uint8_t, 8> i2t;       // 0x1F
        // Expected text, back colour, fore colour and bar value of outputs 1 to 6, in that order.
        std::array<const char*, 6> iout;
        std::array<uint32_t, 6> back;
        std::array<uint32_t, 6> fore;
        std::array<int, 6> bar;
        const char* total;   // nullptr: left alone
        // Checked only when total is not nullptr.
        uint32_t totalBack;
        const char* vbat;
    } cases[] = {
        // on / tripped / open load / warning combinations on a standard box
        {7, false, {10, 25, 0, 0, 150, 7, 0x0C, 0x14}, {0x17, 0x20, 0x01, 125, 0, 41, 0, 0}, {45, 0, 0, 0, 0, 0, 0x01, 0x2D},
         {"1.0", "2.5", "0.0", "0.0", "15.0", "0.7"},
         {0x00FF00, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x00FFFF},
         {0, 0, 0, 0xFFFFFF, 0, 0},
         {1, 2, 0, 0, 10, 1}, "30.1", 0x0000FF, "12.5"},
        {7, false, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 120, 0, 20, 0, 0}, {0, 0, 0, 0, 0, 0, 0x01, 0x2C},
         {"0.0", "0.0", "0.0", "0.0", "0.0", "0.0"},
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}, "30.0", 0xFFFFFF, "12"},
        // regulator variant: output 6 counts 2 A
        {7, true, {0, 0, 0, 0, 0, 100, 0, 0x20}, {0x20, 0, 0, 138, 0, 30, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
         {"0.0", "0.0", "0.0", "0.0", "0.0", "200.0"},
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x0000FF}, {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 200}, "0.0", 0xFFFFFF, "13.8"},
        // LED driver: kind-7 scaling, total left alone
        {8, false, {120, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 240, 0, 50, 0, 0}, {0, 0, 0, 0, 0, 0, 0x10, 0x00},
         {"12.0", "0.0", "0.0", "0.0", "0.0", "0.0"},
         {0x00FF00, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, {0, 0, 0, 0, 0, 0},
         {10, 0, 0, 0, 0, 0}, nullptr, 0, "24"},
        // HP box: 1 A a count, total in amperes, red above 150
        {9, false, {30, 70, 0, 0, 0, 0, 0, 0}, {0x03, 0, 0, 121, 0, 33, 0, 0}, {0, 0, 0, 0, 0, 0, 0x00, 151},
         {"30.0", "70.0", "0.0", "0.0", "0.0", "0.0"},
         {0x00FF00, 0x00FF00, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, {0, 0, 0, 0, 0, 0},
         {30, 70, 0, 0, 0, 0}, "151.0", 0x0000FF, "12.1"},
        // dual box: 1 A, 0.2 A, 0.1 A a count
        {15, false, {5, 22, 22, 45, 45, 45, 0, 0}, {0x3F, 0, 0, 120, 0, 33, 0, 0}, {0, 0, 0, 0, 0, 0, 0x03, 0xE8},
         {"5.0", "4.4", "4.4", "4.5", "4.5", "4.5"},
         {0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}, {0, 0, 0, 0, 0, 0},
         {5, 4, 4, 4, 4, 4}, "100.0", 0xFFFFFF, "12"},
        // three half-bridge box: 0.2 A a count, red above 1200
        {22, false, {23, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 120, 0, 33, 0, 0}, {0, 0, 0, 0, 0, 0, 0x04, 0xB1},
         {"4.6", "0.0", "0.0", "0.0", "0.0", "0.0"},
         {0x00FF00, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, {0, 0, 0, 0, 0, 0},
         {5, 0, 0, 0, 0, 0}, "120.1", 0x0000FF, "12"},
    };
    for (const Case& c : cases) {
        // Kind times ten plus the regulator flag, so the regulator row traces as 71 and the other
        // kind-7 rows as 70.
        SCOPED_TRACE(int(c.kind) * 10 + c.regulator);
        KrmWorld x(c.kind, false, false);
        Form_KRM& p = x.page();
        x.P().DeviceKind = c.kind;
        x.P().Adresse_Module = Address(c.kind);
        p.Regulator_Variant = c.regulator;
        uint8_t k = c.kind;
        // Picks the current scale for the kind before the refresh paints the currents: a count of
        // 10 shows "1.0" on a standard kind-7 box, while a count of 100 on output 6 of the
        // regulator variant shows "200.0".
        p.Set_DiviseurCourant(k);
        x.frame((0x1Du << 24) + Address(c.kind), c.currents);
        x.frame((0x1Eu << 24) + Address(c.kind), c.states);
        x.frame((0x1Fu << 24) + Address(c.kind), c.i2t);
        // Sentinel text, so the check below can tell a kind that leaves the total alone (the LED
        // driver row) from one that writes it.
        p.Itotal.Text = "untouched";
        p.Refresh_Valeurs_Frame_KRM();
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::string(p.Iout_A(i).Text), c.iout[size_t(i)]);
            EXPECT_EQ(p.Iout_A(i).BackColor, c.back[size_t(i)]);
            EXPECT_EQ(p.Iout_A(i).ForeColor, c.fore[size_t(i)]);
            EXPECT_EQ(p.ProgressBar_Iout(i).Value, c.bar[size_t(i)]);
        }
        EXPECT_EQ(std::string(p.Itotal.Text), c.total ? c.total : "untouched");
        if (c.total) EXPECT_EQ(p.Itotal.BackColor, c.totalBack);
        EXPECT_EQ(std::string(p.Vbat_.Text), c.vbat);
    }
}

TEST(KrmLive, VoltageProtectionI2tTooltipAndRegulatorBlock) {
    KrmWorld x(7, false, false);
    Form_KRM& p = x.page();
    x.P().DeviceKind = 7;
    x.P().Adresse_Module = Address(7);
    // The regulator block is made visible by hand before the refresh.
    p.FrameKRM_Rodive.Visible = true;
    // A Max of 100 lets the I2t byte 45 show unchanged as the bar value and in its tooltip.
    p.ProgressBar_I2T(0).Max = 100;
    x.frame((0x1Eu << 24) + Address(7), {0, 0, 0x02, 120, 0, 41, 0, 0});
    x.frame((0x1Fu << 24) + Address(7), {45, 0, 0, 0, 0, 0, 0, 0});
    // Big-endian words: 0x0960 is 2400, expected as the RPM, and 0x0E8D is 3725 seconds, expected
    // as 1 h 2 mn 5.
    x.frame((0x1Bu << 24) + Address(7), {0x09, 0x60, 0, 0x00, 0x0E, 0x8D, 0, 0});
    x.frame((0x1Cu << 24) + Address(7), {0xFF, 0xF6, 25, 80, 200, 0x43, 48, 0});
    p.Refresh_Valeurs_Frame_KRM();
    EXPECT_TRUE(p.Vmin(1).FontBold.get());
    EXPECT_EQ(p.Vmax(1).ForeColor, 0x0000FFu);
    EXPECT_FALSE(p.Vmin(0).FontBold.get());
    EXPECT_EQ(p.ProgressBar_I2T(0).Value, 45);
    EXPECT_EQ(std::string(p.ProgressBar_I2T(0).ToolTipText), "I2t 45%");
    EXPECT_EQ(std::string(p.Tpross.Text), "41");
    EXPECT_EQ(std::string(p.TextKRM_Ibat.Text), "-1.0");
    EXPECT_EQ(std::string(p.TextKRM_IbatByte.Text), "2.5");
    EXPECT_EQ(std::string(p.TextKRM_Ialternateur.Text), "8.0");
    EXPECT_EQ(std::string(p.TextKRM_DeratingPeriode.Text), " 200");
    EXPECT_EQ(std::string(p.TextKRM_Tpcb.Text), " 48");
    EXPECT_EQ(std::string(p.TextKRM_RPM.Text), " 2400");
    EXPECT_EQ(std::string(p.TextKRM_TimeSec.Text), " 1 h  2 mn  5");
    EXPECT_TRUE(p.OptionKRM_CurrentRegul.Value.get());
    EXPECT_FALSE(p.OptionKRM_VoltageRegulation.Value.get());
    EXPECT_EQ(p.CheckKRM_VBatProt.Value, ui::vbChecked);
    EXPECT_EQ(p.CheckKRM_DeratTpcb.Value, ui::vbChecked);
    EXPECT_EQ(p.CheckKRM_REGcutoff.Value, ui::vbUnchecked);
}

TEST(KrmLive, AnalogFrameOnTheTypedIdentifierOthersIgnored) {
    KrmWorld x(15, false, false);
    Form_KRM& p = x.page();
    x.P().DeviceKind = 15;
    x.P().Adresse_Module = Address(15);
    // The analog frame is recognised by the identifier typed in this box, not by the box address.
    p.ID(4).Text = "0x18000113";
    // Four big-endian signed 16-bit words: 0x09C4 = 2500, 0xFF9C = -100, 0x0000 = 0, 0x8000 =
    // -32768.
    x.frame(0x18000113, {0x09, 0xC4, 0xFF, 0x9C, 0x00, 0x00, 0x80, 0x00});
    // Another box's currents and an identifier one off are not this page's.
    x.frame((0x1Du << 24) + Address(15) + 1, {99, 99, 99, 99, 99, 99, 0, 0});
    // One above the typed identifier, so its all-ones bytes must not reach the analog fields.
    x.frame(0x18000114, {1, 1, 1, 1, 1, 1, 1, 1});
    p.Refresh_Valeurs_Frame_KRM();
    EXPECT_EQ(std::string(p.TextKRM_Analog(0).Text), " 2500");
    EXPECT_EQ(std::string(p.TextKRM_Analog(1).Text), "-100");
    EXPECT_EQ(std::string(p.TextKRM_Analog(2).Text), " 0");
    EXPECT_EQ(std::string(p.TextKRM_Analog(3).Text), "-32768");
    // Still 0.0: the 99 counts came from an address one past this page's box.
    EXPECT_EQ(std::string(p.Iout_A(0).Text), "0.0");
    EXPECT_EQ(x.V().Frame_Watchdog, 19);  // reloaded by the analog frame, counted down once
}

TEST(KrmLive, WatchdogRunsOutOnlyWithoutCurrentStateOrI2tFrames) {
    KrmWorld x(7, false, false);
    Form_KRM& p = x.page();
    x.P().DeviceKind = 7;
    x.P().Adresse_Module = Address(7);
    x.frame((0x1Du << 24) + Address(7), {10, 0, 0, 0, 0, 0, 0, 0});
    // Nineteen refreshes see only channel frames, so the watchdog counts down without a reload.
    for (int tick = 0; tick < 19; ++tick) {
        x.frame((0x19u << 24) + Address(7), {0, 1, 0, 0, 0, 0, 0, 0});  // channel frames keep nothing alive
        p.Refresh_Valeurs_Frame_KRM();
    }
    // After nineteen refreshes the last current is still shown.
    EXPECT_EQ(std::string(p.Iout_A(0).Text), "1.0");
    // The twentieth refresh without a current, state or I2t frame lets the watchdog run out, and
    // every output shows "?".
    p.Refresh_Valeurs_Frame_KRM();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::string(p.Iout_A(i).Text), "?");
    // Any current, state or I2t frame brings the values back.
    x.frame((0x1Eu << 24) + Address(7), {1, 0, 0, 120, 0, 20, 0, 0});
    p.Refresh_Valeurs_Frame_KRM();
    EXPECT_EQ(std::string(p.Iout_A(0).Text), "1.0");
}

TEST(KrmLive, ChannelValuesWhileTheEditorIsShown) {
    KrmWorld x(7, false, false);
    Form_KRM& p = x.page();
    x.P().DeviceKind = 7;
    x.P().Adresse_Module = Address(7);
    CANchannels& e = x.editor();
    // Channel 0 is one bit long and shown as a toggle; channel 5 is sixteen bits long, so it reads
    // a whole word.
    e.Ch_BLength(0).Text = " 1";
    e.Check_Toggle(0).Value = ui::vbChecked;
    e.Ch_BLength(5).Text = " 16";
    x.frame((0x19u << 24) + Address(7), {0, 3, 0, 0, 0, 0, 0, 0});
    // Bytes 2..3 are 0xFFFE, which reads as -2 in a 16-bit signed word.
    x.frame((0x1Au << 24) + Address(7), {0, 0, 0xFF, 0xFE, 0, 0, 0, 0});
    // Sentinel text, so an untouched value can be told from a painted one.
    for (int k = 0; k < 16; ++k) e.Ch_Value(k).Text = "idle";
    p.Refresh_Valeurs_Frame_KRM();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(std::string(e.Ch_Value(k).Text), "idle") << k;  // hidden editor: untouched
    // Channel values are painted only while the editor is shown.
    e.Show_Editor();
    p.Refresh_Valeurs_Frame_KRM();
    // Channel 0: frame 0x19 bytes 0..1 = 3, one bit long toggle; channel 5: frame 0x1A bytes 2..3 = -2.
    EXPECT_EQ(std::string(e.Ch_Value(0).Text), " 3 / ON (On)");
    EXPECT_EQ(std::string(e.Ch_Value(5).Text), "-2");
    EXPECT_EQ(std::string(e.Ch_Value(1).Text), " 0 / (Off)");  // frame 0x19 bytes 2..3, one bit long
}

TEST(KrmLive, SimulatedBoxIsAliveAndSelectingAnotherDeviceClearsTheSlots) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    x.w.sim.live(12566);  // where the simulated drift is nil
    x.w.run(400);
    // A non-zero identifier in slot 1 shows that a frame from the simulated box was stored.
    EXPECT_NE(p.MSG[1].ID, 0u);
    EXPECT_EQ(std::string(p.Iout_A(0).Text), "1.0");  // output 1 on at about 1 A
    EXPECT_EQ(p.Iout_A(0).BackColor, 0x00FF00u);
    EXPECT_EQ(std::string(p.Vbat_.Text), "12");
    uint8_t kind = 7;
    // Selecting the device again resets the received-frame slots: each of slots 1 to 8 must then
    // equal a default TrameCAN.
    p.Select_Form(kind, false);
    for (int s = 1; s <= 8; ++s) EXPECT_EQ(p.MSG[size_t(s)], TrameCAN{});
}

}  // namespace
}  // namespace vrx::testing
