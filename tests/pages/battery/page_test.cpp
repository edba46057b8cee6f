// The battery page inside the program, against a simulated unit: what Read All
// paints, what Write All and the page's commands put on the unit, and how the
// live frames reach the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "BatteryWorld.h"

namespace vrx::testing {
namespace {

using bms::Field;

std::string Text(const ui::TextBox& b) { return b.Text; }

// Write All's frames, one a byte, in the order the unit receives them: cut-off,
// cell max, absolute max, capacity, (the two coulomb counters only when
// edited), cells in series and parallel, charger power and derating, sensors,
// four temperatures, hysteresis, balancing, auto off, pre-charge threshold and
// time-out, charge cut-off, three current limits, Zivan current, gain, six
// times, battery-to-bus difference, resolution.
const std::vector<uint32_t> WRITE_ORDER = {
    0xF00090, 0xF00091, 0xF00092, 0xF00093, 0xF00094, 0xF00095, 0xF00098, 0xF00099, 0xF00096, 0xF00097,
    0xF0009C, 0xF0009D, 0xF0009B, 0xF000B2, 0xF000B3, 0xF000B4, 0xF000B5, 0xF000BA, 0xF0009A, 0xF000AC,
    0xF000AD, 0xF000AE, 0xF000B0, 0xF000B1, 0xF0009E, 0xF0009F, 0xF000B6, 0xF000B7, 0xF000B8, 0xF000B9,
    0xF000C4, 0xF000C5, 0xF00040, 0xF00041, 0xF000BC, 0xF000BB, 0xF000BD, 0xF000BE, 0xF000BF, 0xF000C2,
    0xF000C0, 0xF000C1, 0xF000C3};

// Write frames the unit received: (address, byte), in order.
std::vector<std::pair<uint32_t, int>> Written(const devsim::SimDevice& d) {
    std::vector<std::pair<uint32_t, int>> out;
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 1) out.emplace_back(uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3], f.Data[6]);
    return out;
}

TEST(BatteryPage, ReadAllPaintsSettingsToolboxAndStatistics) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    EXPECT_EQ(p.ComboBMS_ResoCourant.ListIndex, 1);
    const std::pair<Field, const char*> shown[] = {
        {Field::CutOff, "3000"},        {Field::CellVMax, "4150"},      {Field::VcellAbsolute, "4180"},
        {Field::NCellSerie, "13"},      {Field::NCellPara, "4"},        {Field::CellCap, "2000"},
        {Field::HystEqu, "5"},          {Field::TcellNB, "3"},          {Field::SetPmax, "50"},
        {Field::Tderating, "70"},       {Field::IbatMax, "12"},         {Field::BatCap, "288000"},
        {Field::SOCcoulomb, "14400000"}, {Field::AutoPwrOff, "1"},      {Field::PreloadVoltage, "80"},
        {Field::PreloadTimeOut, "250"}, {Field::ChargeCutoff, "250"},   {Field::TcellMax, "60"},
        {Field::TcellMin, "-10"},       {Field::IchargeMax, "5"},       {Field::IregenMax, "2"},
        {Field::HystTcell, "3"},        {Field::Time_IbatMax, "2.5"},   {Field::Time_IchargeMax, "1.0"},
        {Field::Time_CutOff_Low, "4.0"}, {Field::DeltaVbatVbus, "500"}, {Field::Time_DeltaVbatVbus, "5.0"},
        {Field::IchargeZivan, "12"},    {Field::GainI, "00.16"},
    };
    for (auto [f, text] : shown) {
        EXPECT_EQ(Text(b.box(f)), text) << bms::Field_Control_Name(f);
        EXPECT_EQ(b.box(f).BackColor.get(), 0xC8FFC8u) << bms::Field_Control_Name(f);
    }
    EXPECT_EQ(Text(p.TextBMS_SOCtheoriqueCoulomb), "50.0");
    EXPECT_EQ(Text(b.w.tb().DeviceName), "SIM-5");
    EXPECT_EQ(b.w.tb().Baudrate(1).ListIndex, 1);
    EXPECT_EQ(p.MSFlexGridBMS_Stat.TextMatrix(1, 1), "22552");
    EXPECT_EQ(p.MSFlexGridBMS_Stat.TextMatrix(7, 1), "10.0");
    EXPECT_EQ(p.MSFlexGridBMS_Stat.TextMatrix(14, 1), "20.00");
    EXPECT_EQ(p.MSFlexGridBMS_Stat.TextMatrix(18, 1), "1h2mn5s");
    EXPECT_TRUE(p.FrameBMS4.Enabled);
    EXPECT_TRUE(p.FrameBMS_History.Visible);
}

TEST(BatteryPage, SettingsAndHistoryOnlyInFactoryOrCustomerModeAndNeverForTheChargerBoard) {
    struct Case {
        uint8_t kind;
        const char* line;
        bool open;
    } cases[] = {{12, "", false}, {12, "/TW", true}, {21, "/ZEVADA", false}};
    for (const Case& k : cases) {
        BatteryWorld b(k.kind, k.line);
        EXPECT_EQ(b.page().FrameBMS4.Enabled.get(), k.open) << int(k.kind) << k.line;
        EXPECT_EQ(b.page().FrameBMS_History.Visible.get(), k.open) << int(k.kind) << k.line;
    }
}


TEST(BatteryPage, WriteAllSendsEveryBlockInOrderAndTheReadBack) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    ASSERT_TRUE(b.box(Field::CutOff).userType("3100.5"));
    b.box(Field::CutOff).userKeyPress(13);
    EXPECT_EQ(Text(b.box(Field::CutOff)), "3100");
    EXPECT_EQ(b.box(Field::CutOff).BackColor.get(), 0xC0C0FFu);
    b.w.msg.clear();
    ASSERT_TRUE(b.box(Field::PreloadVoltage).userType("300"));
    b.box(Field::PreloadVoltage).userKeyPress(13);
    EXPECT_EQ(Text(b.box(Field::PreloadVoltage)), "255");  // one byte: the bound, shown and said
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().text.rfind("value out off range. must be between 0 and 255", 0), 0u) << b.w.msg.last().text;
    b.dev.clearRequests();
    b.w.tb().WriteAll_.userClick();
    b.w.run(3000);

    // The two edits, everything else as the unit holds it (the current limit
    // of 12.34 A at 10 mA though the page shows 12, the gain, the resolution),
    // the coulomb counters (painted by the refresh) not at all.
    const std::vector<std::pair<uint32_t, int>> expected = {
        {0xF00090, 0x0C}, {0xF00091, 0x1C}, {0xF00092, 0x10}, {0xF00093, 0x36}, {0xF00094, 0x10}, {0xF00095, 0x54},
        {0xF00098, 0x07}, {0xF00099, 0xD0}, {0xF00096, 13},   {0xF00097, 4},    {0xF0009C, 50},   {0xF0009D, 70},
        {0xF0009B, 3},    {0xF000B2, 60},   {0xF000B3, 0xF6}, {0xF000B4, 55},   {0xF000B5, 0},    {0xF000BA, 3},
        {0xF0009A, 5},    {0xF000AC, 0x17}, {0xF000AD, 0x70}, {0xF000AE, 255},  {0xF000B0, 25},   {0xF000B1, 25},
        {0xF0009E, 0x04}, {0xF0009F, 0xD2}, {0xF000B6, 0x01}, {0xF000B7, 0xF4}, {0xF000B8, 0x00}, {0xF000B9, 0xC8},
        {0xF000C4, 0},    {0xF000C5, 125},  {0xF00040, 0x00}, {0xF00041, 0x05}, {0xF000BC, 10},   {0xF000BB, 25},
        {0xF000BD, 20},   {0xF000BE, 30},   {0xF000BF, 40},   {0xF000C2, 50},   {0xF000C0, 0x01}, {0xF000C1, 0xF4},
        {0xF000C3, 1}};
    EXPECT_EQ(Written(b.dev), expected);
    EXPECT_EQ(b.dev.param(0x90), 0x0C);
    EXPECT_EQ(b.dev.param(0x91), 0x1C);
    EXPECT_EQ(b.dev.param(0xAE), 255);
    EXPECT_EQ(b.requests(0, 0xF00090), 1u);  // the read-back
    EXPECT_EQ(Text(p.TextBMS_SOCtheoriqueCoulomb), "50.0");
}

TEST(BatteryPage, ReadAllThenWriteAllWritesBackExactlyWhatWasRead) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    // Values the page shows rounded: whole amperes of the current limits and of
    // the Zivan current, whole minutes, two decimals of the gain.
    const std::pair<int, std::array<uint8_t, 2>> held[] = {
        {0x9E, {0x04, 0xD2}}, {0xB6, {0x30, 0x39}}, {0xB8, {0x01, 0x07}},
        {0xC4, {0x00, 125}},  {0xAC, {0x2E, 0xDF}}, {0x40, {0x01, 0x38}}};
    for (uint8_t r : {0, 1, 2}) {
        for (const auto& [cell, bytes] : held)
            for (size_t k = 0; k < 2; ++k) b.dev.setParam(size_t(cell) + k, bytes[k]);
        b.dev.setParam(bms::CELL_RESOLUTION, r);
        b.w.tb().ReadAll_.userClick();
        b.w.run(3000);
        ASSERT_EQ(p.ComboBMS_ResoCourant.ListIndex, r);
        std::vector<uint8_t> before;
        for (size_t i = 0; i < 0xC6; ++i) before.push_back(b.dev.param(i));
        b.dev.clearRequests();
        b.w.tb().WriteAll_.userClick();
        b.w.run(3000);
        ASSERT_EQ(b.writes(), WRITE_ORDER) << int(r);
        for (size_t i = 0x40; i < 0xC6; ++i) EXPECT_EQ(b.dev.param(i), before[i]) << "r=" << int(r) << " cell " << std::hex << i;
    }
    // Another resolution gives the shown amperes another stored value: the text
    // decides. A limit shown as 0 A (263 at 1 mA) is below what the box accepts:
    // Write All names it and writes nothing until it is given a value.
    EXPECT_EQ(std::string(b.box(Field::IbatMax).Text), "1");  // 1234 at 1 mA
    EXPECT_EQ(std::string(b.box(Field::IregenMax).Text), "0");
    p.ComboBMS_ResoCourant.userSelect(1);
    b.dev.clearRequests();
    b.w.msg.clear();
    b.w.tb().WriteAll_.userClick();
    b.w.run(3000);
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().text,
              "Write All refused: nothing was written.\n\"I Bat Regen max (A)\": value out off range. must be between 1.00 "
              "and 327.67");
    EXPECT_EQ(b.dev.countRequests(1), 0u);
    ASSERT_TRUE(b.box(Field::IregenMax).userType("2"));
    b.box(Field::IregenMax).userEnter();
    b.w.tb().WriteAll_.userClick();
    b.w.run(3000);
    EXPECT_EQ(b.dev.param(0xB8), 0x00);  // 2 A at 10 mA: 200
    EXPECT_EQ(b.dev.param(0xB9), 0xC8);
    EXPECT_EQ(b.dev.param(0xC3), 1);
    EXPECT_EQ(b.dev.param(0x9E), 0x00);  // 1 A at 10 mA: 100
    EXPECT_EQ(b.dev.param(0x9F), 0x64);
    EXPECT_EQ(b.dev.param(0xC4), 0x00);  // the Zivan current keeps its 0.1 A
    EXPECT_EQ(b.dev.param(0xC5), 125);
}

TEST(BatteryPage, AResolutionByteAboveTwoShowsTenMilliamperes) {
    BatteryWorld b;
    b.dev.setParam(bms::CELL_RESOLUTION, 5);
    b.w.tb().ReadAll_.userClick();
    b.w.run(3000);
    EXPECT_EQ(b.page().ComboBMS_ResoCourant.ListIndex, 1);
    EXPECT_EQ(b.w.P().Img.Image_Param[bms::CELL_RESOLUTION].Value, 1);
}

TEST(BatteryPage, WriteAllRefusesAFieldThatHoldsNothing) {
    ShellWorld w;
    Register_Battery_Page(w.V());
    Form_BMS& p = *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS));
    for (int i = 0; i < 0x100; ++i) w.P().Img.Image_Param[size_t(i)].Value = 0xAA;
    w.P().Img.Image_Param[bms::CELL_RESOLUTION].Value = 1;
    p.WriteAll_BMS(true);
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_NE(w.msg.last().text.find("Cut Off (mV)"), std::string::npos) << w.msg.last().text;
    for (int i = 0x40; i < 0xC6; ++i)
        if (i != bms::CELL_RESOLUTION) EXPECT_EQ(w.P().Img.Image_Param[size_t(i)].Value, 0xAA) << i;
}

TEST(BatteryPage, WriteAllTakesTheResolutionFromTheUnitOrRefuses) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    for (auto [f, typed] : {std::pair{Field::IbatMax, "15"}, {Field::ChargeCutoff, "300"}}) {
        ASSERT_TRUE(b.box(f).userType(typed));
        b.box(f).userKeyPress(13);
    }
    p.ComboBMS_ResoCourant.ListIndex = -1;
    b.dev.clearRequests();
    p.WriteAll_BMS(false);
    b.w.run(3000);
    EXPECT_EQ(b.dev.param(0xC3), 1);
    EXPECT_EQ(b.dev.param(0x9E), 0x05);  // 15 A at 10 mA (1500), not 15 units
    EXPECT_EQ(b.dev.param(0x9F), 0xDC);
    EXPECT_EQ(b.dev.param(0xB1), 30);    // 300 mA at 10 mA

    p.ComboBMS_ResoCourant.ListIndex = -1;
    b.w.P().Img.Image_Param[bms::CELL_RESOLUTION].Value = 0xFF;
    b.dev.clearRequests();
    b.w.msg.clear();
    p.WriteAll_BMS(false);
    b.w.run(500);
    EXPECT_TRUE(b.writes().empty());
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_NE(b.w.msg.last().text.find("resolution"), std::string::npos);
}

TEST(BatteryPage, CoulombOverflowCapsTheCapacityAndForceSocWritesTheCounter) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    b.frame(0x302, {0, 0, 0, 0, 0, 0, 100});  // SOC (Ah) 100
    ASSERT_TRUE(b.box(Field::NCellPara).userType("30"));
    b.box(Field::NCellPara).userKeyPress(13);
    b.w.msg.clear();
    p.ComboBMS_ResoCourant.userSelect(0);
    ASSERT_TRUE(b.box(Field::CellCap).userType("20000"));
    b.box(Field::CellCap).userKeyPress(13);
    ASSERT_GE(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().text, "Coulomb result is too large (2160000000)");
    EXPECT_EQ(b.w.msg.last().style, ui::vbCritical);
    EXPECT_EQ(Text(b.box(Field::CellCap)), "19884");
    EXPECT_EQ(Text(b.box(Field::BatCap)), "21474720");  // 19884 x 30 x 36
    EXPECT_EQ(b.box(Field::BatCap).BackColor.get(), 0xC0C0FFu);

    p.TextBMS_SOCtheoriqueCoulomb.Text = "100";
    p.CommandBMS_ForceSOC.userClick();
    EXPECT_EQ(Text(b.box(Field::SOCcoulomb)), "2147472000");
    p.TextBMS_SOCtheoriqueCoulomb.Text = "100.5";
    p.CommandBMS_ForceSOC.userClick();
    EXPECT_EQ(Text(b.box(Field::SOCcoulomb)), "2147472000");

    b.w.tb().WriteAll_.userClick();
    b.w.run(3000);
    const uint8_t soc[4] = {0x7F, 0xFF, 0xD2, 0x80};  // 2147472000
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.dev.param(size_t(0xA8 + i)), soc[i]) << i;
    const uint8_t cap[4] = {0x01, 0x47, 0xAD, 0xA0};  // 21474720
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.dev.param(size_t(0xA0 + i)), cap[i]) << i;
    EXPECT_EQ(b.dev.param(0x98), 0x4D);  // 19884
    EXPECT_EQ(b.dev.param(0x99), 0xAC);
}

TEST(BatteryPage, SixteenCellUnitRefusesAResolutionThatOverflowsTheCounter) {
    BatteryWorld b(17);
    Form_BMS& p = b.page();
    b.frame(0x303, {50});
    p.ComboBMS_ResoCourant.userSelect(0);
    ASSERT_TRUE(b.box(Field::CellCap).userType("2000"));
    b.box(Field::CellCap).userKeyPress(13);
    ASSERT_TRUE(b.box(Field::NCellPara).userType("10"));
    b.box(Field::NCellPara).userKeyPress(13);
    p.ComboBMS_ResoCourant.userSelect(1);
    EXPECT_EQ(Text(b.box(Field::BatCap)), "7200000");
    EXPECT_EQ(Text(b.box(Field::SOCcoulomb)), "360000000");
    ASSERT_TRUE(b.box(Field::GainI).userType("40"));
    b.w.msg.clear();
    p.ComboBMS_ResoCourant.userSelect(2);
    EXPECT_EQ(b.w.msg.calls().front().text, "Coulomb result is too large (3600000000)");
    EXPECT_EQ(p.ComboBMS_ResoCourant.ListIndex, 0);
    EXPECT_EQ(Text(b.box(Field::BatCap)), "720000");
    EXPECT_EQ(Text(b.box(Field::SOCcoulomb)), "36000000");
    // At 100 mA the gain of 40 fits; at 1 mA it is truncated.
    EXPECT_EQ(Text(b.box(Field::GainI)), "40");
    ASSERT_TRUE(b.box(Field::CellCap).userType("200"));
    b.box(Field::CellCap).userKeyPress(13);
    b.w.msg.clear();
    p.ComboBMS_ResoCourant.userSelect(2);
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().text, "Sensor gain too high for this resolution. it will be truncated");
    EXPECT_EQ(p.ComboBMS_ResoCourant.ListIndex, 2);
    EXPECT_EQ(Text(b.box(Field::GainI)), "32.767");
    EXPECT_EQ(Text(b.box(Field::BatCap)), "7200000");  // 200 x 10 x 36 x 100
}

TEST(BatteryPage, BalancingBoxesSendTheWholeMask) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    p.Check_Equ(0).userClick();
    p.Check_Equ(15).userClick();
    b.w.run(500);
    EXPECT_EQ(b.dev.ram(5), 0x80);
    EXPECT_EQ(b.dev.ram(6), 0x01);
    EXPECT_EQ(b.requests(1, 0x100005), 2u);
}

TEST(BatteryPage, LiveFramesReachThePageAndAnotherDeviceStartsClean) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    b.frame(0x200, {0x13, 0x88});
    b.frame(0x300, {0xFE, 0x0C, 0x9C, 0x40, 0x9C, 0x40});
    b.frame(0x301, {0x10, 0x68, 0x0C, 0xE4, 0x80, 0x01, 0x5A, 77});
    b.frame(0x30F, {0x0C, 0xE4, 0x0C, 0xE4, 0x0C, 0xE4, 0x0D, 0x48});
    EXPECT_EQ(Text(p.TextBMS_Vaux(0)), "5.000");
    EXPECT_EQ(Text(p.TextBMS_Ibat), "-5.00");
    EXPECT_EQ(Text(p.TextBMS_BatPower), "-40");
    EXPECT_EQ(Text(p.TextBMS_SOC), " 77");
    EXPECT_EQ(p.TextBMS_Vcell(9).BackColor.get(), bms::BMS_RED);
    EXPECT_EQ(p.TextBMS_Vcell(4).BackColor.get(), bms::BMS_GREEN);
    EXPECT_EQ(p.LabelBMS_Vcell(15).BackColor.get(), bms::BMS_BLUE);
    EXPECT_EQ(Text(p.TextBMS_Vcell(0)), " 3400");
    EXPECT_EQ(p.ProgressBarBMS_Vcell(0).Value, 3400);
    EXPECT_TRUE(p.Live().Charger_Frames_Seen);

    // Another unit: the charger board seen for the first one counts no more.
    devsim::SimDevice& other = b.w.sim.add(12, 6);
    b.w.announce(other);
    b.w.run(1000);
    ASSERT_TRUE(b.w.click(other));
    b.w.run(4000);
    EXPECT_FALSE(p.Live().Charger_Frames_Seen);
    EXPECT_EQ(Text(p.TextBMS_Ibat), "Ibat");
    TrameCAN f;
    f.ID = 0x303;
    f.Data = {0, 0, 90, 120, 0, 0, 0, 0};
    other.emit(f);
    b.w.run(100);
    EXPECT_EQ(Text(p.TextBMS_Pcharge), " 120");
}

TEST(BatteryPage, StatusTextsFollowTheKindOfEachSelectedUnit) {
    BatteryWorld b;
    Form_BMS& p = b.page();
    EXPECT_EQ(p.CheckBMS_Diag(24).Caption.get(), "V USB failure");
    EXPECT_EQ(p.FrameBMS_Vaux.Caption.get(), "USB charger");
    EXPECT_EQ(p.LabelBMS_NB_Tcell.Caption.get(), "R OneCell (mOhm)");
    devsim::SimDevice& n16 = b.w.sim.add(17, 9);
    b.w.announce(n16);
    b.w.run(1000);
    ASSERT_TRUE(b.w.click(n16));
    b.w.run(4000);
    EXPECT_EQ(p.CheckBMS_Diag(24).Caption.get(), "Zivan Set Ok");
    EXPECT_EQ(p.CheckBMS_Diag(13).Caption.get(), "Bus ON Req");
    EXPECT_EQ(p.LabelBMS7.Caption.get(), "E charge");
    EXPECT_EQ(p.Label8.Caption.get(), "Ah");
    EXPECT_EQ(p.LabelBMS19.Caption.get(), "I charger");
    EXPECT_EQ(p.FrameBMS_Vaux.Caption.get(), "Vaux");
    EXPECT_FALSE(p.TextBMS_Tmotor.Enabled);
    EXPECT_TRUE(b.box(Field::HystEqu).Enabled);
    // Kind 17: signed temperatures over the sensors the box names.
    TrameCAN f;
    f.ID = 0x30A;
    f.Data = {0, 0, 0, 0, 0, 0xF1, 0xF6, 0xEC};  // sensors 1, 2, 3: -20, -10, -15
    n16.emit(f);
    b.w.run(100);
    EXPECT_EQ(Text(p.TextBMS_Tcell), "-20");  // the unit names no sensor count: sensor 1 alone
    b.box(Field::TcellNB).Text = "3";
    n16.emit(f);
    b.w.run(100);
    EXPECT_EQ(Text(p.TextBMS_Tcell), "-10");
}

TEST(BatteryPage, PlacementBesideTheToolboxAndTheMainWindowGrowsToHoldThePage) {
    ShellWorld w;
    Register_Battery_Page(w.V());
    MDIForm1& m = w.V().MDIForm1;
    m.Width = 6000;
    Form_BMS& p = *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS));
    p.Show();
    const int toolbox = w.tb().Width;
    EXPECT_EQ(p.Left.get(), toolbox);
    EXPECT_EQ(p.Top.get(), 0);
    EXPECT_EQ(p.Width.get(), p.FrameBMS_History.Width + p.FrameBMS4.Width + 2 * p.FrameBMS4.Left);
    EXPECT_EQ(p.Height.get(), p.FrameBMS4.Top + p.FrameBMS4.Height + 500);
    EXPECT_EQ(m.Width.get(), p.Width + toolbox + 500);
    EXPECT_GE(m.Height.get(), p.Height + 1000);
    p.Left = 100;
    p.userMouseUp();
    EXPECT_EQ(p.Left.get(), toolbox);
    // No battery kind yet: the texts the page starts with.
    EXPECT_EQ(p.CheckBMS_Diag(0).Caption.get(), "Wake Up by switch");
    EXPECT_EQ(p.LabelBMS7.Caption.get(), "Pcharge Max");
    EXPECT_EQ(p.LabelBMS_NB_Tcell.Caption.get(), "T cell Number");
}

TEST(BatteryPage, ChargerBoardShowsTheTextsOfTheScooterUnit) {
    BatteryWorld b(21);
    EXPECT_EQ(b.page().CheckBMS_Diag(24).Caption.get(), "V USB failure");
    EXPECT_EQ(b.page().FrameBMS_Vaux.Caption.get(), "USB charger");
    EXPECT_EQ(b.page().LabelVaux[0]->Caption.get(), "V USB");
}

TEST(BatteryPage, TheChargerBoardHasNothingToWriteOrSaveAndSaysSo) {
    BatteryWorld b(21);
    ASSERT_TRUE(b.w.P().Device_Identified());
    const uint32_t reset = b.w.tb().BoutonAsk4Reset.BackColor;
    b.dev.clearRequests();
    b.w.msg.clear();
    b.w.tb().WriteAll_.userClick();
    b.w.run(2000);
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().text,
              "Nothing to write: the settings of a PwrCradle (type 21) are neither read nor written by this program.");
    EXPECT_EQ(b.dev.countRequests(1), 0u);
    EXPECT_EQ(b.w.tb().BoutonAsk4Reset.BackColor.get(), reset);

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vrx_cradle_" + std::to_string(::getpid()) + ".PwrCradle");
    b.w.msg.clear();
    b.w.files.push(path.string());
    b.w.V().MDIForm1.FileSaveAs.userClick();
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().text.rfind("Nothing to write", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BatteryPage, ConfigurationFileShownInTheFileColourAndWrittenBackIntoTheImage) {
    ShellWorld w("/ZEVADA");
    Register_Battery_Page(w.V());
    devsim::SimDevice unit(17, 1);
    Stock_Unit(unit);
    Images& img = w.P().Img;
    for (int i = 0; i < PARAM_SIZE; ++i) img.Image_Param[size_t(i)] = {unit.param(size_t(i)), true, false, false};
    w.V().CfgFileLoaded = true;
    w.V().FileDeviceKind = 17;
    uint8_t kind = 17;
    std::string name = "pack.B17";
    w.V().MDIForm1.LoadFormulaire(kind, name);
    Form_BMS& p = *dynamic_cast<Form_BMS*>(w.V().Pages.Get(PAGE_BMS));
    EXPECT_EQ(Text(p.Box(Field::CutOff)), "3000");
    EXPECT_EQ(p.Box(Field::CutOff).BackColor.get(), 0xFFC0C0u);
    EXPECT_EQ(p.CheckBMS_Diag(24).Caption.get(), "Zivan Set Ok");

    ASSERT_TRUE(p.Box(Field::CutOff).userType("3100"));
    w.msg.clear();
    p.WriteAll_BMS(true);
    EXPECT_EQ(w.msg.count(), 0u);
    EXPECT_EQ(img.Image_Param[0x90].Value, 0x0C);
    EXPECT_EQ(img.Image_Param[0x91].Value, 0x1C);
    // Every box left alone goes back as the file holds it, also the current
    // limits (1234 at 10 mA shows 12 A) and the Zivan current (12.5 A shows 12).
    for (int i = 0x92; i < 0xC6; ++i)
        if (i < 0xA0 || i >= 0xAC)
            EXPECT_EQ(img.Image_Param[size_t(i)].Value, unit.param(size_t(i))) << std::hex << i;

    // With no device the next refresh only recolours, in the file colour.
    bool fromFile = false;
    p.Refresh_Value_BMS(fromFile);
    EXPECT_EQ(w.P().AppState, 2);
    EXPECT_EQ(p.Box(Field::CellCap).BackColor.get(), 0xFFC0C0u);
}

TEST(BatteryPage, OneUnitsSettingsAreNeverWrittenToTheNextOne) {
    BatteryWorld b;
    devsim::SimDevice& other = b.w.sim.add(12, 6);
    // The second unit never answers for its settings area.
    other.dropAnswersIf([](const TrameCAN& a) { return a.Data[1] == 0xF0 && a.Data[3] >= 0x90; });
    b.w.announce(other);
    b.w.run(1000);
    ASSERT_TRUE(b.w.click(other));
    b.w.run(1500);  // identified (its stalled read ends its identification later)
    ASSERT_TRUE(b.w.P().Device_Identified());
    EXPECT_EQ(Text(b.box(Field::CutOff)), "3000");  // still the first unit's, no more in the device colour
    EXPECT_EQ(b.box(Field::CutOff).BackColor.get(), bms::BMS_FACE);
    EXPECT_EQ(b.box(Field::IbatMax).BackColor.get(), bms::BMS_FACE);
    EXPECT_EQ(b.page().ComboBMS_ResoCourant.ListIndex, -1);
    other.clearRequests();
    b.w.msg.clear();
    b.page().WriteAll_BMS(false);
    b.w.run(500);
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_NE(b.w.msg.last().text.find("refused"), std::string::npos);
    EXPECT_EQ(other.countRequests(1), 0u);
}

TEST(BatteryPage, AnUnchangedCapacityBoxChangesNothingAndNoCounterIsMadeWithoutAStateOfCharge) {
    BatteryWorld b;  // no live frame yet: the state of charge is unknown
    Form_BMS& p = b.page();
    ui::TextBox& soc = b.box(Field::SOCcoulomb);
    ui::TextBox& cap = b.box(Field::BatCap);
    for (Field f : {Field::CellCap, Field::NCellPara}) {
        b.box(f).userEnter();
        EXPECT_EQ(Text(soc), "14400000");
        EXPECT_EQ(soc.BackColor.get(), 0xC8FFC8u);
        EXPECT_EQ(Text(cap), "288000");
        EXPECT_EQ(cap.BackColor.get(), 0xC8FFC8u);
    }
    EXPECT_EQ(b.w.msg.count(), 0u);
    b.dev.clearRequests();
    b.w.tb().WriteAll_.userClick();
    b.w.run(3000);
    EXPECT_EQ(b.writes(), WRITE_ORDER);  // no counter among them

    // An edited capacity gives the capacity counter; the state-of-charge
    // counter, which needs the live state of charge, is left as the unit holds it.
    ASSERT_TRUE(b.box(Field::CellCap).userType("2500"));
    b.box(Field::CellCap).userEnter();
    EXPECT_EQ(Text(cap), "360000");  // 2500 x 4 x 36
    EXPECT_EQ(cap.BackColor.get(), 0xC0C0FFu);
    EXPECT_EQ(Text(soc), "14400000");
    b.dev.clearRequests();
    b.w.tb().WriteAll_.userClick();
    b.w.run(3000);
    const uint8_t capBytes[4] = {0x00, 0x05, 0x7E, 0x40};  // 360000
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.dev.param(size_t(0xA0 + i)), capBytes[i]) << i;
    const uint8_t socBytes[4] = {0x00, 0xDB, 0xBA, 0x00};  // 14400000, as it was
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.dev.param(size_t(0xA8 + i)), socBytes[i]) << i;
    EXPECT_EQ(b.requests(1, 0xF000A8), 0u);

    // Force SOC needs a percentage and a known capacity; otherwise it says so.
    p.TextBMS_SOCtheoriqueCoulomb.Text = "abc";
    b.w.msg.clear();
    p.CommandBMS_ForceSOC.userClick();
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().title, "Force SOC");
    EXPECT_EQ(Text(soc), "14400000");
}

TEST(BatteryPage, ARefusedEntryKeepsThePreviousValueAndWriteAllNamesEveryRefusedField) {
    BatteryWorld b;
    devsim::SimDevice& other = b.w.sim.add(12, 6);
    b.w.announce(other);
    b.w.run(1000);
    // Enter on a text that is no number: refused, the box shows what it showed.
    ASSERT_TRUE(b.box(Field::CutOff).userType("abc"));
    b.box(Field::CutOff).userEnter();
    ASSERT_EQ(b.w.msg.count(), 1u);
    EXPECT_EQ(b.w.msg.last().title, "Cut Off (mV)");
    EXPECT_NE(b.w.msg.last().text.find("between 2500 and 4210"), std::string::npos) << b.w.msg.last().text;
    EXPECT_EQ(Text(b.box(Field::CutOff)), "3000");
    EXPECT_EQ(b.box(Field::CutOff).BackColor.get(), 0xC8FFC8u);

    // Typed and never confirmed: Write All names them all in one message and sends nothing.
    b.box(Field::CutOff).Text.set("abc", ui::Origin::User);  // the focus has not left them
    b.box(Field::HystTcell).Text.set("", ui::Origin::User);
    b.box(Field::IbatMax).Text.set("99999", ui::Origin::User);
    const uint32_t reset = b.w.tb().BoutonAsk4Reset.BackColor;
    b.dev.clearRequests();
    b.w.msg.clear();
    b.w.tb().WriteAll_.userClick();
    b.w.run(2000);
    ASSERT_EQ(b.w.msg.count(), 1u);
    const std::string text = b.w.msg.last().text;
    for (const char* field : {"\"Cut Off (mV)\"", "\"Hysteresis Tcell", "\"I Bat Overload (A)\""})
        EXPECT_NE(text.find(field), std::string::npos) << field << " in " << text;
    EXPECT_EQ(b.dev.countRequests(1), 0u);
    EXPECT_EQ(b.w.tb().BoutonAsk4Reset.BackColor.get(), reset);
    EXPECT_EQ(b.w.tb().WriteAll_.Caption.get(), "Write All");
    // No power cycle is asked for on the next selection.
    b.w.msg.clear();
    ASSERT_TRUE(b.w.click(other));
    b.w.run(1000);
    for (const ui::MsgBoxCall& c : b.w.msg.calls()) EXPECT_EQ(c.text.find("powercycle"), std::string::npos) << c.text;
}

}  // namespace
}  // namespace vrx::testing
