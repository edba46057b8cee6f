// The battery page inside the program, against a simulated unit: what Read All
// paints, what Write All and the page's commands put on the unit, and how the
// live frames reach the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "BatteryWorld.h"

namespace vrx::testing {
namespace {

using bms::Field;

std::string Text(const ui::TextBox& b) { return b.Text; }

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

}  // namespace
}  // namespace vrx::testing
