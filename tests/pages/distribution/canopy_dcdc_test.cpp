// The canopy page's orders, endurance cycle and steering-wheel frame, and the
// DC/DC converter test page's frames, checked on what reached the bus and the
// simulated module.
#include <gtest/gtest.h>

#include <functional>

#include "DsxWorld.h"
#include "protocol/Fields.h"
#include "pages/distribution/Form_DCDC_BL.h"

namespace vrx::testing {
namespace {

struct Canopy : DsxWorld {
    Canopy() {
        dev.setUserName("ZUVIVU");
        connect();
        v12().userActivate();
    }
    // Orders the module received in its command byte, in order.
    std::vector<uint8_t> orders() {
        std::vector<uint8_t> out;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == 1 && f.Data[1] == 0x10 && f.Data[2] == 0x00 && f.Data[3] == 0x12) out.push_back(f.Data[6]);
        return out;
    }
};

TEST(CanopyOrders, ButtonsWriteTheCommandByte) {
    Canopy x;
    Form_V12& v = x.v12();
    x.dev.clearRequests();
    v.Command_DSX4810_V12_CdeCANOPY(0).userClick();
    v.Command_DSX4810_V12_CdeCANOPY(1).userClick();
    v.TabStrip_V12.userSelectTab(4);
    v.Command_DSX4810_V12_CdeFLAP(0).userClick();
    v.Command_DSX4810_V12_CdeFLAP(1).userClick();
    v.TabStrip_V12.userSelectTab(3);
    v.Command_DSX4810_V12_Siege(0).userMouseDown();
    v.Command_DSX4810_V12_Siege(0).userMouseUp();
    v.Command_DSX4810_V12_Siege(1).userMouseDown();
    x.run(1100);  // held past the dead-man time: stopped
    v.Command_DSX4810_V12_Siege(3).userClick();
    v.Command_DSX4810_V12_Siege(4).userClick();
    x.run(300);
    const std::vector<uint8_t> want = {17, 18, 33, 34, 49, 0, 50, 0, 52, 56};
    std::vector<uint8_t> got = x.orders();
    // A click is a press and a release: each seat click also writes its stop.
    got.erase(std::remove_if(got.begin() + 8, got.end(), [](uint8_t o) { return o == 0; }), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(x.dev.ram(0x12), 56);
}

TEST(CanopyOrders, OnlyToTheVariantOnAnOpenBus) {
    DsxWorld x;
    x.connect();  // not the variant
    Form_V12& v = x.v12();
    x.dev.clearRequests();
    v.Command_DSX4810_V12_CdeCANOPY(0).raiseClick();
    x.run(300);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    EXPECT_NE(x.w.errorLog().find("Order refused"), std::string::npos);
}

TEST(CanopyOrders, SetupFieldsClampIntoTheParameterImage) {
    Canopy x;
    Form_V12& v = x.v12();
    struct Case {
        ui::TextBox* box;
        const char* typed;
        int cell;
        std::vector<uint8_t> bytes;
        const char* shown;
    } cases[] = {
        {&v.Text_DSX4810_V12_MemVerin(0), "400", 0x38, {0x0D, 0xAC}, "350.0"},
        {&v.Text_DSX4810_V12_MemVerin(1), "12", 0x3A, {0x00, 0x78}, "12.0"},
        {&v.Text_DSX4810_V12_Step(1), "300", 0x3F, {0xFF}, "255"},
        {&v.Text_DSX4810_V12_MemSiege, "640", 0x32, {0x02, 0x80}, "640"},
    };
    for (const Case& c : cases) {
        c.box->Text = c.typed;
        c.box->raiseValidate();
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(x.P().Img.Image_Param[size_t(c.cell) + i].Value, c.bytes[i]) << c.typed;
        EXPECT_EQ(std::string(c.box->Text), c.shown);
    }

    // "Mem" takes the actual seat position under the same rule; an unknown one stores nothing.
    struct Mem {
        const char* position;
        std::vector<uint8_t> bytes;
        const char* shown;
    } mems[] = {{"321", {0x01, 0x41}, "321"}, {"----", {0x01, 0x41}, "321"}, {"1500", {0x03, 0xE8}, "1000"}, {"-7", {0, 0}, "0"}};
    v.TabStrip_V12.userSelectTab(3);
    for (const Mem& m : mems) {
        v.Label_DSX4810_V12_PosSiege.Caption = m.position;
        v.Command_DSX4810_V12_Siege(2).userClick();
        EXPECT_EQ(x.P().Img.Image_Param[0x32].Value, m.bytes[0]) << m.position;
        EXPECT_EQ(x.P().Img.Image_Param[0x33].Value, m.bytes[1]) << m.position;
        EXPECT_EQ(std::string(v.Text_DSX4810_V12_MemSiege.Text), m.shown) << m.position;
    }
}

TEST(CanopyCycle, StepsPausesAndCounter) {
    // Pause of 1 s, latches not up: open at once, 1 s idle, close, 1 s idle, open again.
    uint8_t state = 3;
    int ticks = 10;
    bool done = false;
    std::vector<int> orders;
    int cycles = 0;
    for (int t = 0; t < 24; ++t) {
        const int o = V12_Cycle_Tick(state, ticks, 10, done);
        if (o) orders.push_back(o);
        cycles += done;
    }
    EXPECT_EQ(orders, (std::vector<int>{17, 18, 17}));
    EXPECT_EQ(cycles, 2) << "counted at the first open and again when the cycle returns to it";

    // The page: the module sees the orders, the steering-wheel frame goes out, a diagnostic freezes the pause.
    Canopy x;
    Form_V12& v = x.v12();
    v.TextV12_CstPause.Text = "1";
    v.TextV12_CstPause.raiseValidate();
    x.dev.clearRequests();
    x.seen.clear();
    v.CheckV12_Automate.userClick();
    x.live = false;
    x.run(200);
    EXPECT_EQ(x.orders(), (std::vector<uint8_t>{17}));
    EXPECT_EQ(std::string(v.TextV12_CycleCount.Text), "1");
    EXPECT_FALSE(x.frames(0x70, false).empty());
    EXPECT_EQ(x.frames(0x70, false).front().Data, (std::array<uint8_t, 8>{0, 0x20, 0, 0, 0, 0, 0, 0}));
    auto status = [&](int16_t bits) {
        TrameCAN f;
        f.ID = dsx::LIVE_BASE + x.dev.address();
        f.Flags = TrameCAN::EXTENDED;
        f.DLC = 8;
        f.Data = {41, 0, 0, uint8_t(uint16_t(bits) >> 8), uint8_t(bits), 0, 0, 0};
        x.dev.emit(f);
    };
    status(0x0040);  // Overload
    x.run(200);
    ASSERT_EQ(v.Check_DSX4810_V12_Diag(6).Value, ui::vbChecked);
    const std::string paused = v.TextV12_Pause.Text;
    x.run(2000);
    EXPECT_EQ(std::string(v.TextV12_Pause.Text), paused);
    EXPECT_EQ(x.orders().size(), 1u);
    status(0);
    x.run(1100);
    EXPECT_EQ(x.orders(), (std::vector<uint8_t>{17, 18}));

    // Hidden: the cycle and the simulation stop.
    v.Hide();
    x.run(200);
    x.seen.clear();
    x.run(2000);
    EXPECT_EQ(v.CheckV12_Automate.Value, ui::vbUnchecked);
    EXPECT_TRUE(x.frames(0x70, false).empty());
    EXPECT_EQ(x.orders(), (std::vector<uint8_t>{17, 18}));
}

// Everything the canopy page sends runs (cycle, steering wheel, a held lock
// button with actuator control, a held seat button); then the module it drives
// is no longer the variant, or another module is selected. Nothing of the
// canopy page reaches the bus after that, whatever the user still clicks.
TEST(CanopyCycle, StopsWhenTheVariantOrTheModuleGoes) {
    struct Case {
        const char* name;
        int tab;              // the module page's tab shown at the change
        const char* other;    // the user name of the module selected next ("" no other module)
    } cases[] = {
        {"variant lost", 1, ""},
        {"ordinary module selected from \"Outputs / Inputs\"", 1, "Bench"},
        {"ordinary module selected from \"CAN Msg\"", 2, "Bench"},
        {"ordinary module selected from \"Strategies\"", 3, "Bench"},
        {"another variant module selected", 2, "ZUVIVU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canopy x;
        x.live = false;
        devsim::SimDevice& other = x.w.sim.add(20, 9);
        if (*c.other) other.setUserName(c.other);
        const uint8_t directCde[4] = {0x98, 0xFF, 0x50, 0x09};  // other's own drive identifier 0x18FF5009
        for (size_t i = 0; i < 4; ++i) other.setMem(0xE100 + i, directCde[i]);
        Form_V12& v = x.v12();
        Form_DSX4810& p = x.page();

        // The canopy page at work on the variant.
        v.TextV12_CstPause.Text = "1";
        v.TextV12_CstPause.raiseValidate();
        v.CheckV12_Automate.userClick();
        v.Command_DSX4810_V12_CtrlEnable.userClick();
        ASSERT_EQ(p.CheckDSX4810_CdeMSG.Value, ui::vbChecked);
        v.Command_Dsx4810_V12_Gache(7).userMouseDown();  // "Unlock Dual" held
        x.run(300);
        ASSERT_FALSE(x.frames(0x70, false).empty());
        ASSERT_FALSE(x.orders().empty());
        ASSERT_EQ(x.frames(0x18FF5007, true).back().Data[7], 0x30);

        p.TabStrip_DSX4810.userSelectTab(c.tab);
        x.seen.clear();
        x.dev.clearRequests();
        if (*c.other) {
            x.w.announce(other);
            x.run(200);
            x.seen.clear();
            ASSERT_TRUE(x.w.click(other));
        } else {
            // Renamed: the canopy page stops as soon as the new name is in the image.
            x.dev.setUserName("Bench");
            x.P().Send_Read(0xF00018, 8);
            for (int t = 0; t < 20 && Device_UserName(x.P().Img) == "ZUVIVU"; ++t) x.w.run(10);
            ASSERT_NE(Device_UserName(x.P().Img), "ZUVIVU");
            x.seen.clear();
            x.dev.clearRequests();
        }
        x.run(3000);  // the other module is identified and read

        const bool variantNext = std::string(c.other) == "ZUVIVU";
        if (!variantNext) {
            // What the user could still reach of the canopy page, had it stayed on screen.
            v.Command_DSX4810_V12_CdeCANOPY(0).raiseClick();
            v.Command_DSX4810_V12_Siege(1).raiseMouseDown();
            v.Command_DSX4810_V12_CtrlEnable.raiseClick();
            v.Command_Dsx4810_V12_Gache(7).raiseMouseDown();
        }
        x.run(1500);

        EXPECT_EQ(v.Visible.get(), variantNext);
        EXPECT_EQ(v.CheckV12_Automate.Value, ui::vbUnchecked);
        EXPECT_EQ(v.CheckV12_SimulHND.Value, ui::vbUnchecked);
        EXPECT_EQ(p.CheckDSX4810_CdeMSG.Value, ui::vbUnchecked);
        EXPECT_TRUE(x.frames(0x70, false).empty()) << "steering-wheel frames";
        for (const uint32_t id : {0x18FF5007u, 0x18FF5009u})
            EXPECT_TRUE(x.frames(id, true).empty()) << "drive frames on 0x" << std::hex << id;
        // No write of any kind to either module: orders, held bytes, seat stops.
        for (const TrameCAN& f : x.seen)
            for (const devsim::SimDevice* d : {&x.dev, &other})
                if (f.ID == d->requestId()) {
                    EXPECT_NE(f.Data[0], 1) << "a write to 0x" << std::hex << d->address();
                }
    }
}

// The tick count of a pause fits a byte: a longer pause is refused, and the
// cycle keeps sending its orders with the pause in force.
TEST(CanopyCycle, PauseFieldKeepsTheTickCountInAByte) {
    Canopy x;
    Form_V12& v = x.v12();
    ASSERT_TRUE(v.TextV12_CstPause.userType("1"));
    ASSERT_TRUE(v.TextV12_CstPause.userEnter());
    x.w.msg.clear();
    ASSERT_TRUE(v.TextV12_CstPause.userType("40"));
    ASSERT_TRUE(v.TextV12_CstPause.userEnter());
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().title, "Pause (s)");
    EXPECT_NE(x.w.msg.last().text.find("between 0.0 and 25.5"), std::string::npos) << x.w.msg.last().text;
    EXPECT_EQ(std::string(v.TextV12_CstPause.Text), "1");
    x.dev.clearRequests();
    v.CheckV12_Automate.userClick();
    x.live = false;  // the canopy stays idle
    x.run(2500);
    EXPECT_EQ(x.orders(), (std::vector<uint8_t>{17, 18, 17})) << "1 s apart, not 25.5 s";
}

// ---- DC/DC converter page

TEST(DcdcFrames, DecodedValues) {
    auto shown = [](uint32_t id, std::array<uint8_t, 8> d) {
        TrameCAN f;
        f.ID = id;
        f.DLC = 8;
        f.Data = d;
        std::map<int, std::string> m;
        for (const dcdc::Shown& s : dcdc::Decode(f)) m[s.box] = s.text;
        return m;
    };
    auto a = shown(0x705, {0xFF, 0x0F, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(a[2], "100.460178");
    EXPECT_EQ(a[0], "0");
    EXPECT_EQ(a[1], "0");
    EXPECT_EQ(a[3], "-500");
    auto b = shown(0x706, {0, 0, 0, 0x10, 0xF1, 0x7D, 8, 3});
    EXPECT_EQ(b[10], Num_Text((0x10 + 256) * 0.0245324));
    EXPECT_EQ(b[13], Num_Text((0xF + 0x7D * 16) * 0.25 - 500));
    EXPECT_EQ(b[14], "2");
    EXPECT_EQ(b[15], "3");
    auto c = shown(0x268, {0x12, 0x34, 0, 100, 0x09, 0xC4, 0x03, 0xE8});
    EXPECT_EQ(c[0], "46.6");
    EXPECT_EQ(c[10], "1");
    EXPECT_EQ(c[3], "0");
    EXPECT_EQ(c[13], "0");
    EXPECT_TRUE(shown(0x703, {1, 50, 60, 70, 80, 0, 0, 0}).empty());
    auto t = shown(0x703, {0, 50, 60, 70, 20, 0, 0, 0});
    EXPECT_EQ(t[20], "10");
    EXPECT_EQ(t[23], "-20");
    auto s = shown(0x702, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(s[30], "1");
    EXPECT_EQ(s[33], "7");
    EXPECT_EQ(s[34], "8");
}

TEST(DcdcFrames, SentFromLatchedSetPointsInFactoryMode) {
    DsxWorld x("/ZEVADA");
    x.w.openBus();
    auto* page = x.w.V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Visible) << "loaded at start, the page is on screen";
    x.run(300);
    EXPECT_TRUE(x.frames(0x700, false).empty()) << "\"Send Messages\" unticked";
    const uint8_t counter = page->DCDC_Counter;
    EXPECT_GE(counter, 3);
    page->CheckDCDC_SendMSG.Value = ui::vbChecked;
    x.seen.clear();
    x.run(100);
    auto f700 = x.frames(0x700, false);
    auto f260 = x.frames(0x260, false);
    ASSERT_EQ(f700.size(), 1u);
    ASSERT_EQ(f260.size(), 1u);
    EXPECT_EQ(f700[0].DLC, 3);
    EXPECT_EQ(f700[0].Data[0], counter);
    EXPECT_EQ(f700[0].Data[2], 2) << "SideB";
    EXPECT_EQ(f260[0].Data, (std::array<uint8_t, 8>{0, 0, 0x01, 0xD6, 0x00, 0x82, 1, 1}));

    // A half-typed value is not sent; Enter takes it, and refuses what the frame cannot carry.
    ASSERT_TRUE(page->Text1.userType("4"));
    page->Option_Side(0).Value = true;
    page->CheckDCDC_Run.Value = ui::vbChecked;
    x.seen.clear();
    x.run(100);
    EXPECT_EQ(x.frames(0x260, false).back().Data, (std::array<uint8_t, 8>{1, 0, 0x01, 0xD6, 0x00, 0x82, 1, 1}));
    EXPECT_EQ(x.frames(0x700, false).back().Data[2], 1);
    page->Text1.userKeyPress(13);
    ASSERT_TRUE(page->Text4.userType("300"));
    page->Text4.userKeyPress(13);
    EXPECT_EQ(std::string(page->Text4.Text), "1");
    ASSERT_TRUE(page->Text3.userType("-5"));
    page->Text3.userKeyPress(13);
    EXPECT_EQ(std::string(page->Text3.Text), "13");
    ASSERT_TRUE(page->Text2.userType("7"));
    page->Text2.userKeyPress(13);
    x.seen.clear();
    x.run(100);
    EXPECT_EQ(x.frames(0x260, false).back().Data, (std::array<uint8_t, 8>{1, 0, 0x00, 40, 0x00, 0x82, 1, 7}));

    // Frames from the converter reach the page.
    TrameCAN t;
    t.ID = 0x703;
    t.DLC = 8;
    t.Data = {0, 65, 0, 0, 0, 0, 0, 0};
    x.dev.emit(t);
    x.run(200);
    EXPECT_EQ(std::string(page->TextDCDC_Temp(0).Text), "25");
}

// "Run" ticked, frames going out: a set-point that is no number, or a number the
// frame cannot carry, never reaches the converter; the frames keep the value in
// force and the field shows it again.
TEST(DcdcFrames, ARefusedSetPointIsNeverSent) {
    DsxWorld x("/ZEVADA");
    x.w.openBus();
    auto* page = x.w.V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->CheckDCDC_Run.userClick());
    ASSERT_TRUE(page->CheckDCDC_SendMSG.userClick());
    x.run(200);
    ASSERT_FALSE(x.frames(0x260, false).empty());
    for (const char* text : {"abc", "", "1,5", "12V", "99999", "3276.8", "-0.1"}) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        x.seen.clear();
        x.w.msg.clear();
        ASSERT_TRUE(page->Text1.userType(text));
        ASSERT_TRUE(page->Text1.userEnter());
        x.run(300);
        ASSERT_EQ(x.w.msg.count(), 1u);
        EXPECT_EQ(x.w.msg.last().title, "V setting A");
        EXPECT_EQ(std::string(page->Text1.Text), "47");
        const auto sent = x.frames(0x260, false);
        ASSERT_GE(sent.size(), 2u);
        for (const TrameCAN& f : sent) {
            EXPECT_EQ(f.Data[0], 1) << "Run";
            EXPECT_EQ((std::array<uint8_t, 2>{f.Data[2], f.Data[3]}), (std::array<uint8_t, 2>{0x01, 0xD6})) << "47.0 V";
        }
    }
    // The highest value the frame carries is taken.
    ASSERT_TRUE(page->Text1.userType("3276.7"));
    ASSERT_TRUE(page->Text1.userEnter());
    x.seen.clear();
    x.run(200);
    EXPECT_EQ((std::array<uint8_t, 2>{x.frames(0x260, false).back().Data[2], x.frames(0x260, false).back().Data[3]}),
              (std::array<uint8_t, 2>{0x7F, 0xFF}));
}

}  // namespace
}  // namespace vrx::testing
