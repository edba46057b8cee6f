// The module's live frames: decoding into the live slots, and what the page's
// live refresh paints from them into the output and input grids and the
// canopy page's widgets.
#include <gtest/gtest.h>

#include "DsxWorld.h"

namespace vrx::testing {
namespace {

using namespace dsx;

TrameCAN Live(uint32_t address, uint8_t index, int16_t a, int16_t b, int16_t c) {
    TrameCAN f;
    f.ID = LIVE_BASE + address;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data = {index, uint8_t(uint16_t(a) >> 8), uint8_t(a), uint8_t(uint16_t(b) >> 8), uint8_t(b),
              uint8_t(uint16_t(c) >> 8), uint8_t(c), 0};
    return f;
}

TEST(DsxDecode, SlotsChangedFlagsAndDroppedFrames) {
    Live_Slots s{};
    for (auto& e : s) e.Changed = false;
    EXPECT_TRUE(Decode_Live_Frame(Live(0x140007, 83, -1, 2, 0x7FFF), 0x140007, s));
    EXPECT_EQ(s[249].Value, -1);
    EXPECT_EQ(s[250].Value, 2);
    EXPECT_EQ(s[251].Value, 0x7FFF);
    EXPECT_TRUE(s[249].Changed && s[250].Changed && s[251].Changed);

    const Live_Slots before = s;
    EXPECT_FALSE(Decode_Live_Frame(Live(0x140007, 84, 1, 1, 1), 0x140007, s)) << "slots past 251";
    EXPECT_FALSE(Decode_Live_Frame(Live(0x140008, 0, 1, 1, 1), 0x140007, s)) << "another module";
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].Value, before[i].Value) << i;

    s[249].Changed = false;
    Decode_Live_Frame(Live(0x140007, 83, -1, 2, 0x7FFF), 0x140007, s);
    EXPECT_FALSE(s[249].Changed) << "an equal value does not repaint";
}

TEST(DsxDecode, MasksNamesFunctionsAndIdentifiers) {
    struct MaskCase {
        int n, byte, bit;
    } masks[] = {{1, 7, 0}, {8, 7, 7}, {9, 6, 0}, {17, 5, 0}, {24, 5, 7}, {25, 4, 0}, {32, 4, 7}, {33, 3, 0}, {40, 3, 7}};
    for (const MaskCase& c : masks) {
        TrameCAN f;
        Mask_Set(f, c.n, true);
        std::array<uint8_t, 8> want{};
        want[size_t(c.byte)] = uint8_t(1 << c.bit);
        EXPECT_EQ(f.Data, want) << c.n;
    }
    EXPECT_EQ(Output_Name(18), "HB2/HS18");
    EXPECT_EQ(Output_Name(27), "HB3/LS3");
    EXPECT_EQ(Output_Name(33), "LS9");
    EXPECT_EQ(Half_Bridge_Partner(19), 27);
    EXPECT_EQ(Half_Bridge_Partner(27), 19);
    EXPECT_EQ(Half_Bridge_Partner(5), 0);

    EXPECT_EQ(Input_Function_Text(0b1010), "Off, LgP, TgL");
    EXPECT_EQ(Input_Function_Text(0b0001), "On");
    EXPECT_EQ(Input_Function_Text(0b0101), "On, Tgl");

    struct IdCase {
        uint8_t b[4];
        uint32_t id;
        bool extended, valid;
    } ids[] = {
        {{0x00, 0x00, 0x01, 0x23}, 0x123, false, true},
        {{0x98, 0xFF, 0x50, 0x07}, 0x18FF5007, true, true},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x1FFFFFFF, true, false},  // never written
        {{0x00, 0x01, 0x01, 0x23}, 0x123, false, false},      // not an 11-bit identifier
    };
    for (const IdCase& c : ids) {
        const Drive_Id d = Drive_Id_From(c.b[0], c.b[1], c.b[2], c.b[3]);
        EXPECT_EQ(d.ID, c.id);
        EXPECT_EQ(d.Extended, c.extended);
        EXPECT_EQ(d.Valid, c.valid) << std::hex << c.id;
    }
}

// Frames from the module reach the grids through the receive tick and the toolbox's refresh.
TEST(DsxLive, FramesPaintTheGrids) {
    DsxWorld x;
    x.live = false;  // only the frames below
    x.connect();
    Form_DSX4810& p = x.page();
    Images& img = x.P().Img;
    img.Image_Memoire[Input_Record(2) + 6].Value = 2;  // AIN2: two decimals
    img.Image_Memoire[Input_Record(3) + 6].Value = 5;  // AIN3: above 3, none
    for (int i = 0; i < 24; ++i) img.Image_Memoire[size_t(PWM_GROUPS + i)].Value = 0;
    img.Image_Memoire[PWM_GROUPS + 4 * 1 + 3].Value = 0x02;  // HS2 in group 2
    img.Image_Memoire[PWM_GROUPS + 4 * 4 + 3].Value = 0x02;  // and in group 5
    img.Image_Memoire[PWM_GROUPS + 4 * 0 + 1].Value = 0x01;  // HB1/LS1 in group 1

    const uint32_t a = x.dev.address();
    for (const TrameCAN& f : {Live(a, 0, 1234, 2000, 0), Live(a, 3, 1234, 4321, 0), Live(a, 5, 0, 136, 5000),
                              Live(a, 6, 27, 0x0181, 0x1A05), Live(a, 25, 0x2003, 0, 0), Live(a, 18, 0, 0, 0x0800),
                              Live(a, 33, 15, 0, 0)})
        x.dev.emit(f);
    ASSERT_NE(x.w.tb().ReadAll().BackColor, COLOR_YELLOW);
    x.run(400);

    struct Cell {
        const ui::Grid& grid;
        int row, col;
        const char* text;
    } cells[] = {
        {p.MSFG_Input, 1, 2, "1234"},      // AIN1 raw
        {p.MSFG_Input, 2, 3, "12.34"},     // AIN2 scaled, two decimals
        {p.MSFG_Input, 3, 3, "4321"},      // AIN3 scaled, decimals byte 5
        {p.MSFG_Input, 23, 3, "13.6"},     // Vbat
        {p.MSFG_Input, 24, 3, "5.000"},    // Vref
        {p.MSFG_Input, 25, 3, "27"},       // board temperature
        {p.MSFG_Input, 9, 2, "Low......."},   // DAIN1 bit set
        {p.MSFG_Input, 10, 2, "......High"},  // DAIN2 clear
        {p.MSFG_Input, 16, 2, "Low......."},  // DAIN8 bit 7
        {p.MSFG_Input, 17, 2, "......High"},  // DIN1 bit 8 set
        {p.MSFG_Input, 9, 3, "Off, LgP, TgL"},  // slot 21 high byte 0x1A: first nibble 0xA
        {p.MSFG_Input, 10, 3, "On"},            // second nibble 0x1
        {p.MSFG_Input, 11, 3, "On, Tgl"},       // low byte 0x05: third nibble
        {p.MSFG_Input, 12, 3, "Off"},
        {p.MSFG_Output, 1, 1, "1.5"},      // current of output 1: slot 99
        {p.MSFG_Output, 2, 8, "PWM5"},     // highest group wins
        {p.MSFG_Output, 25, 8, "PWM1"},
        {p.MSFG_Output, 18, 8, ""},        // half-bridge high sides have no group
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(c.grid.TextMatrix(c.row, c.col), c.text) << c.grid.Name << " " << c.row << "," << c.col;
    }
    // Status: slot 75 = output 1 (low byte) and 2 (high byte); slot 56 = outputs 39, 40.
    EXPECT_EQ(p.MSFG_Output.cellBackColor(1, 2), 0xFFFF00u) << "output 1 Fbk";
    EXPECT_EQ(p.MSFG_Output.cellBackColor(1, 3), 0xFF0000u) << "output 1 OpLd";
    EXPECT_EQ(p.MSFG_Output.cellBackColor(1, 4), 0xFFFFFFu);
    EXPECT_EQ(p.MSFG_Output.cellBackColor(2, 2), 0xFFFFFFu);
    EXPECT_EQ(p.MSFG_Output.cellBackColor(2, 7), 0x00FFFFu) << "output 2 HW from the high byte";
    EXPECT_EQ(p.MSFG_Output.cellBackColor(40, 5), 0x0000FFu) << "output 40 Trip from slot 56's high byte";
    EXPECT_EQ(p.MSFG_Output.cellBackColor(39, 5), 0xFFFFFFu);
}

TEST(DsxLive, InputNamesPaintOncePerReadAndSlotsClearOnAnotherDevice) {
    DsxWorld x;
    const std::string name = "Throttle";
    for (size_t i = 0; i < 8; ++i) x.dev.setMem(0xEB00 + i, uint8_t(name[i]));
    x.connect();
    Form_DSX4810& p = x.page();
    EXPECT_EQ(p.MSFG_Input.TextMatrix(1, 1), "Throttle");
    EXPECT_FALSE(x.P().Img.Mem_Received(0xEB00, 8)) << "painted once, then forgotten";
    EXPECT_NE(p.LiveSlots[17].Value, 0) << "the module's frames arrived";

    p.Press_Output(3);
    ASSERT_TRUE(p.Frame_DSX4810_OUTSetup.Visible);
    auto& other = x.w.sim.add(20, 9);
    x.w.announce(other);
    x.run(300);
    x.live = false;
    ASSERT_TRUE(x.w.click(other));
    for (const Live_Slot& s : p.LiveSlots) EXPECT_EQ(s.Value, 0);
    // The panel of the previous module's output is gone, and with it what its fields would edit.
    EXPECT_FALSE(p.Frame_DSX4810_OUTSetup.Visible);
    EXPECT_FALSE(p.CheckDSX4810_SetOutputON.Enabled);
    x.run(1500);
    const uint8_t before = x.P().Img.Image_Memoire[Output_Record(3)].Value;
    p.Text_DSX4810_TripLevel.userType("7");
    p.Text_DSX4810_TripLevel.userKeyPress(13);
    EXPECT_EQ(x.P().Img.Image_Memoire[Output_Record(3)].Value, before);
}

TEST(DsxLive, VariantFollowsTheUserNameAndPaintsTheCanopyWidgets) {
    DsxWorld x;
    x.dev.setUserName("ZUVIVU");
    x.connect();
    Form_DSX4810& p = x.page();
    ASSERT_TRUE(p.ProjetV12);
    EXPECT_TRUE(x.v12().Visible);
    const uint32_t a = x.dev.address();
    x.live = false;
    x.dev.emit(Live(a, 41, 321, int16_t(0x8402), 0));  // seat 321; canopy: Opening, Gaches Up; diag: Gache pos Timeout
    x.run(300);
    Form_V12& v = x.v12();
    EXPECT_EQ(std::string(v.Label_DSX4810_V12_PosSiege.Caption), "321");
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(v.Check_DSX4810_V12_CanopyState(k).Value == ui::vbChecked, k == 7 || k == 2) << k;
        EXPECT_EQ(v.Check_DSX4810_V12_Diag(k).Value == ui::vbChecked, k == 1) << k;
    }

    // Jack positions (AIN5, AIN6) and their difference; the lock buttons coloured by levels and overload.
    x.P().Img.Image_Memoire[Input_Record(5) + 6].Value = 1;
    x.P().Img.Image_Memoire[Input_Record(6) + 6].Value = 1;
    x.dev.emit(Live(a, 4, 1234, 1200, 0));      // slots 12, 13: AIN5, AIN6 scaled
    x.dev.emit(Live(a, 24, 0, 0x0002, 0));      // slot 73 low byte: output 5 OpLd
    x.dev.emit(Live(a, 6, 0, 0x1201, 0));       // slot 19: DAIN1, DIN2, DIN5 set
    x.run(300);
    EXPECT_EQ(std::string(v.Text_DSX4810_V12_PosVerin(1).Text), "123.4");
    EXPECT_EQ(std::string(v.Text_DSX4810_V12_PosVerin(0).Text), "120.0");
    EXPECT_EQ(v.Slider_V12_DiffVerins.Value, 34);
    const std::pair<int, uint32_t> locks[] = {{8, 0x0000FF}, {6, 0x1080FF}, {5, 0x808080},
                                               {3, 0x00FF00}, {2, 0x808080}, {0, 0x00FF00}};
    for (auto [element, colour] : locks) EXPECT_EQ(v.Command_Dsx4810_V12_Gache(element).BackColor, colour) << element;

    x.dev.setUserName("Bench");
    x.P().Send_Read(0xF00018, 8);
    x.run(400);
    EXPECT_FALSE(p.ProjetV12);
    EXPECT_FALSE(x.v12().Visible);
}

}  // namespace
}  // namespace vrx::testing
