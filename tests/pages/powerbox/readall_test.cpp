// Read All against a simulated box, the paint from the images, out-of-range
// values and the colour-only path.
#include <gtest/gtest.h>

#include "KrmWorld.h"
#include "pages/powerbox/KrmLogic.h"

#include <clocale>

namespace vrx::testing {
namespace {

using Reads = std::vector<std::pair<uint32_t, int>>;

Reads Plan(uint8_t kind, uint8_t fileKind) {
    Reads r;
    for (const krm::Read_Request& q : krm::Read_All_Plan(kind, fileKind)) r.emplace_back(q.Address, int(q.Count));
    return r;
}

TEST(KrmReadAll, RequestsReachTheBoxInOrderForEachKind) {
    const Reads box{{0xF00018, 8},  {0xF00016, 1},  {0xF00090, 48},  {0xF00020, 34}, {0xF00042, 6},
                    {0xF00050, 48}, {0xF000D0, 36}, {0xF000F0, 16},  {0xF00100, 248}, {0xF00200, 256},
                    {0xF00300, 192}, {0xF003C0, 64}, {0xF001F0, 15}, {0x100000, 2}};
    Reads led = box;
    led.erase(led.begin() + 8, led.begin() + 11);
    for (auto [kind, expected] : {std::pair{uint8_t(7), box}, std::pair{uint8_t(8), led}}) {
        SCOPED_TRACE(int(kind));
        KrmWorld x(kind);
        x.dev.clearRequests();
        x.w.tb().ReadAll_.userClick();
        x.w.run(4000);
        Reads got;
        for (auto r : x.reads())
            if (r.first != 0xF00014) got.push_back(r);  // the toolbox's own checksum poll
        EXPECT_EQ(got, expected);
        int bytes = 0;
        for (auto& r : expected) bytes += r.second;
        EXPECT_EQ(bytes, kind == 8 ? 278 : 974);
    }
    // A kind-8 configuration shown while a box is selected reads as the LED driver.
    EXPECT_EQ(Plan(7, 8), led);
}

TEST(KrmReadAll, BusClosedQueuesNothing) {
    KrmWorld x(7, true, false);
    x.V().CfgFileLoaded = true;
    x.page().ReadAll_KRM();
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Bus not open");
    EXPECT_EQ(x.w.msg.last().title, "Cde not valid");
    EXPECT_TRUE(x.V().CfgFileLoaded);
    EXPECT_TRUE(x.P().File_Envoi_Empty());
}

TEST(KrmReadAll, EveryFieldIsPaintedFromTheBoxInTheReadColour) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    const uint32_t read = COLOR_FROM_DEVICE;
    struct Field { ui::TextBox* box; const char* text; } fields[] = {
        {&x.w.tb().DeviceName, "Front"}, {&p.ID(0), "0x0CF00110"}, {&p.ID(2), "0x220"}, {&p.ID(4), "0x0CF00113"},
        {&p.RecurrenceTX(0), "100"}, {&p.RecurrenceTX(2), "500"}, {&p.Tpwm, " 16"},
        {&p.OutName(0), "Out1"}, {&p.OutName(5), "Out6"}, {&p.Iovl(0), " 5"}, {&p.Iovl(5), " 5.5"},
        {&p.I2t(0), " 3"}, {&p.TextPWB_Inhibition(0), "300"}, {&p.Vmin(0), " 9"}, {&p.Vmax(0), " 16"},
        {&p.PWM0(0), " 100"}, {&p.TextKRM_AnalogName_(0), "Press"}, {&p.TextKRM_analogLin(0), "10"},
        {&p.TextKRM_analogLin(2), "-10"}, {&p.TextKRM_VbatTarget, "14.0"}, {&p.TextKRM_IbatTarget, "10.0"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.box->Name + std::to_string(f.box->Index));
        EXPECT_EQ(std::string(f.box->Text), f.text);
        EXPECT_EQ(f.box->BackColor, read);
    }
    EXPECT_EQ(p.Combo_Mode_.ListIndex, 0);
    EXPECT_EQ(p.Combo_KRMindex.ListIndex, 2);
    EXPECT_EQ(p.Combo_KeyPad.ListIndex, 2);
    EXPECT_EQ(p.Combo_KeyPadNumMsg_.ListIndex, 3);
    EXPECT_EQ(p.ComboKRM_Sleep_.ListIndex, 14);
    EXPECT_EQ(p.Combo_Drive(3).ListIndex, 3);
    EXPECT_EQ(p.Combo_Drive(0).ListCount(), 7);  // firmware 3.6 offers "CAN drive"
    EXPECT_EQ(p.VminCheck(0).Value, ui::vbChecked);
    EXPECT_EQ(p.AutoRearmCheck(0).Value, ui::vbChecked);
    EXPECT_EQ(p.VmaxCheck(0).Value, ui::vbUnchecked);
    EXPECT_EQ(p.VmaxCheck(0).BackColor, read);
    EXPECT_EQ(p.ProgressBar_I2T(0).Max, 35);
    EXPECT_EQ(x.w.tb().Baudrate(1).ListIndex, 0);
    EXPECT_EQ(std::string(x.editor().Name_CANmsg(2).Text), "MsgC");
    EXPECT_EQ(std::string(x.editor().Ch_Name(1).Text), "Chb");
    EXPECT_EQ(x.P().AppState, 0);
    EXPECT_EQ(x.w.errorLog().find("Out of Range"), std::string::npos);
    // Painted once: nothing is left received, so the next tick paints nothing.
    p.OutName(0).Text = "changed";
    x.w.run(400);
    EXPECT_EQ(std::string(p.OutName(0).Text), "changed");
}

TEST(KrmReadAll, OutOfRangeValuesShowTheFallbackAndOneLineOnTopOfTheLog) {
    KrmWorld x(7, true, false);
    for (size_t k = 0; k < 8; ++k) x.dev.setParam(0x50 + k, 0xFF);  // output 1's name never written
    x.dev.setParam(0xF0, 7);    // keypad model beyond the list
    x.dev.setParam(0xFF, 15);   // sleep message beyond the list
    x.dev.setParam(0x97, 9);    // drive strategy beyond the list
    x.V().Form_Erreur.Text_Erreur().Text = "older line\r\n";
    x.w.openBus();
    x.w.announce(x.dev);
    x.w.run(4000);
    Form_KRM& p = x.page();
    EXPECT_EQ(std::string(p.OutName(0).Text), "??-1");
    EXPECT_EQ(p.OutName(0).BackColor, COLOR_EDITED);
    EXPECT_EQ(p.Combo_KeyPad.ListIndex, 0);
    EXPECT_EQ(p.Combo_KeyPad.BackColor, COLOR_EDITED);
    EXPECT_EQ(p.ComboKRM_Sleep_.ListIndex, 14);
    EXPECT_EQ(p.Combo_Drive(0).ListIndex, 0);
    const std::string line =
        "Out of Range values found on device. Click on 'Write All' for set good values range on it.\r\n";
    const std::string log = x.w.errorLog();
    EXPECT_EQ(log.rfind(line + "older line", 0), 0u) << log;
    EXPECT_EQ(log.find(line, 1), std::string::npos);  // once per refresh that found them
}

TEST(KrmReadAll, KeypadRecordsAndI2tBarsAndDualBoxNames) {
    KrmWorld x(15, true, false);
    for (size_t k = 0; k < 5; ++k) x.dev.setParam(0x3C0 + k, 0xFF);  // a key record never written
    x.dev.setParam(0x99, 0);                                          // output 2: I2t 0
    x.w.openBus();
    x.w.announce(x.dev);
    x.w.run(4000);
    Form_KRM& p = x.page();
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(x.P().Img.Image_Param[0x3C0 + k].Value, 0);
    EXPECT_EQ(x.dev.param(0x3C0), 0xFF);  // the box itself is not written
    EXPECT_EQ(p.ProgressBar_I2T(0).Max, 35);
    EXPECT_EQ(p.ProgressBar_I2T(1).Max, 250);  // an I2t of 0: the minimum plus 250
    EXPECT_EQ(p.OutName(0).ForeColor, 0xFF0000u);  // the right unit of a dual box
    uint8_t kind = 15;
    p.Select_Form(kind, true);
    EXPECT_EQ(p.OutName(0).ForeColor, 0x0000FFu);
}

TEST(KrmReadAll, WithoutADeviceOnlyTheColoursFollowTheState) {
    for (bool fileLoaded : {false, true}) {
        KrmWorld x(7, false, false);
        Form_KRM& p = x.page();
        p.OutName(2).Text = "Horn";
        p.Combo_Mode_.ListIndex = 1;
        x.V().CfgFileLoaded = fileLoaded;
        x.P().Img.Write_After_Open = true;
        bool fromFile = false;
        x.P().AppState = 1;
        p.Refresh_Value_KRM(fromFile);
        const uint32_t colour = fileLoaded ? COLOR_FROM_FILE : COLOR_IDLE;
        EXPECT_EQ(std::string(p.OutName(2).Text), "Horn");
        EXPECT_EQ(p.Combo_Mode_.ListIndex, 1);
        for (const ui::Control* c : {static_cast<ui::Control*>(&p.OutName(2)), static_cast<ui::Control*>(&p.Combo_Mode_),
                                     static_cast<ui::Control*>(&p.ID(4)), static_cast<ui::Control*>(&x.editor().Ch_Name(3))})
            EXPECT_EQ(c->BackColor, colour);
        EXPECT_EQ(x.P().AppState, 0);
        EXPECT_TRUE(x.P().Img.Write_After_Open);  // no automatic Write All on this path
    }
}

TEST(KrmReadAll, LayoutFollowsKindAndRegulatorVariant) {
    struct Case { uint8_t kind; uint8_t regulator; bool analog; int halfBridges; int width; const char* column; } cases[] = {
        {7, 0, false, 0, 14000, "I (A)"}, {15, 0, true, 1, 14000, "I (A)"}, {22, 1, false, 6, 16500, "I (A)"},
        {8, 0xFF, false, 0, 14000, "Vled(V)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        KrmWorld x(c.kind, true, false);
        x.dev.setParam(0x41, c.regulator);
        x.w.openBus();
        x.w.announce(x.dev);
        x.w.run(4000);
        Form_KRM& p = x.page();
        EXPECT_EQ(p.FrameKRM_Analog.Visible.get(), c.analog);
        EXPECT_EQ(p.ID(4).Visible.get(), c.analog);
        int shown = 0;
        for (int i = 0; i < 6; ++i) shown += p.Check_HalfBridge(i).Visible ? 1 : 0;
        EXPECT_EQ(shown, c.halfBridges);
        EXPECT_EQ(p.Width, c.width);
        EXPECT_EQ(p.FrameKRM_Rodive.Visible.get(), c.regulator == 1);
        EXPECT_EQ(std::string(p.Label8.Caption), c.column);
        EXPECT_EQ(p.Combo_Mode_.Enabled.get(), c.kind != 8);
    }
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {

TEST(KrmReadAll, PaintedNumbersUseAPointWhateverTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no decimal-comma locale";
    KrmWorld x(7);
    Form_KRM& p = x.page();
    x.frame((0x1Eu << 24) + x.P().Adresse_Module, {0, 0, 0, 125, 0, 20, 0, 0});
    x.frame((0x1Du << 24) + x.P().Adresse_Module, {15, 0, 0, 0, 0, 0, 0, 0});
    p.Refresh_Valeurs_Frame_KRM();
    const std::string iovl = p.Iovl(5).Text, vbat = p.Vbat_.Text, iout = p.Iout_A(0).Text, target = p.TextKRM_VbatTarget.Text;
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(iovl, " 5.5");
    EXPECT_EQ(vbat, "12.5");
    EXPECT_EQ(iout, "1.5");
    EXPECT_EQ(target, "14.0");
}

}  // namespace
}  // namespace vrx::testing
