// What the technician types into a settings field: a text that is no number,
// an empty box or a number out of range never becomes a device value silently,
// on any page. The field is refused with a message naming it, or clamped with
// the clamped value shown and said; Write All then sends no byte derived from
// the bad text.
#include <gtest/gtest.h>

#include <functional>

#include "AllPagesWorld.h"
#include "pages/distribution/Form_DSX4810.h"
#include "pages/distribution/Form_V12.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/vcu/Form_QIXsaisie.h"

namespace vrx::testing {
namespace {

struct Entry_Case {
    uint8_t kind;
    const char* field;  // a word the message must carry (the field's caption)
    std::function<ui::TextBox&(AllPagesWorld&)> box;
    int cell, count;    // parameter cells the field is written to
    const char* above;  // a number just above the range
    const char* below;  // a number just below the range ("" when no number can be below)
    bool clamp = false; // the field clamps (the message says so and the box shows the bound)
    std::function<void(AllPagesWorld&)> prepare = {};  // before typing (open a panel, pick an input)
    std::function<void(AllPagesWorld&)> commit = {};   // after Enter, before Write All (an editor's Apply)
    bool memory = false;  // `cell` is a memory address, not a parameter cell
    bool comma_decimal = false;  // "," is this field's decimal separator: "1,5" is a number here
};

void PrintTo(const Entry_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.field; }

// One row per field, at least one field of each conversion kind per page.
std::vector<Entry_Case> Cases() {
    std::vector<Entry_Case> cases;
    // ---- power boxes
    {
        auto krm = [](AllPagesWorld& a) -> Form_KRM& { return *dynamic_cast<Form_KRM*>(a.w.V().Pages.Get(PAGE_KRM)); };
        using Box = std::function<ui::TextBox&(AllPagesWorld&)>;
        auto box = [krm](ui::TextBox& (*f)(Form_KRM&)) -> Box { return [krm, f](AllPagesWorld& a) -> ui::TextBox& { return f(krm(a)); }; };
        cases.push_back({7, "Iovl", box([](Form_KRM& p) -> ui::TextBox& { return p.Iovl(2); }), 0xA0, 1, "25", "0"});
        cases.push_back({7, "I2t", box([](Form_KRM& p) -> ui::TextBox& { return p.I2t(0); }), 0x91, 1, "9", "0"});
        cases.push_back({9, "Inhibition", box([](Form_KRM& p) -> ui::TextBox& { return p.TextPWB_Inhibition(1); }), 0x9A, 1, "2500", "-1"});
        cases.push_back({15, "Vmin", box([](Form_KRM& p) -> ui::TextBox& { return p.Vmin(3); }), 0xAB, 1, "25", "0"});
        cases.push_back({22, "Vmax", box([](Form_KRM& p) -> ui::TextBox& { return p.Vmax(4); }), 0xB4, 1, "25", "0"});
        cases.push_back({22, "PWM0", box([](Form_KRM& p) -> ui::TextBox& { return p.PWM0(5); }), 0xBE, 1, "256", "-1"});
        cases.push_back({8, "CAN period", box([](Form_KRM& p) -> ui::TextBox& { return p.RecurrenceTX(2); }), 0x34, 2, "1001", "-1"});
        cases.push_back({7, "PWM period", box([](Form_KRM& p) -> ui::TextBox& { return p.Tpwm; }), 0x40, 1, "400", "0"});
        cases.push_back({15, "coefficient", box([](Form_KRM& p) -> ui::TextBox& { return p.TextKRM_analogLin(1); }), 0xE2, 2,
                         "40000", "-40000", true});
        auto regulator = [](AllPagesWorld& a) {
            a.dev.setParam(0x41, 1);
            a.readAll();
        };
        cases.push_back({7, "Vbat target", box([](Form_KRM& p) -> ui::TextBox& { return p.TextKRM_VbatTarget; }), 0x42, 1, "15",
                         "9", false, regulator});
        cases.push_back({7, "Ibat target", box([](Form_KRM& p) -> ui::TextBox& { return p.TextKRM_IbatTarget; }), 0x43, 1, "12",
                         "-1", false, regulator});
    }
    // ---- battery units
    {
        // Every conversion of the page: a signed word, a signed byte, a byte with
        // decimals kept, a capacity checked against the coulomb counter, tenths
        // of seconds, tens of milliseconds (floored), minutes of 10 ms, current
        // limits, the charge cut-off and the gain in resolution units.
        auto bms = [](bms::Field f) {
            return [f](AllPagesWorld& a) -> ui::TextBox& { return a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->Box(f); };
        };
        using F = bms::Field;
        cases.push_back({12, "Cut Off (mV)", bms(F::CutOff), 0x90, 2, "4211", "2499", true});
        cases.push_back({12, "T cell min", bms(F::TcellMin), 0xB3, 1, "101", "-21", true});
        cases.push_back({12, "Hysteresis Tcell", bms(F::HystTcell), 0xBA, 1, "10.5", "-0.5", true});
        cases.push_back({12, "Cell Capacity (mAh)", bms(F::CellCap), 0x98, 2, "40000", "-1", true});
        cases.push_back({12, "I Bat Overload (A) T(s)", bms(F::Time_IbatMax), 0xBB, 1, "25.1", "-0.1", true});
        cases.push_back({12, "Pre-charge Time Out (ms)", bms(F::PreloadTimeOut), 0xB0, 1, "2600", "-10", true});
        cases.push_back({12, "Auto Off (mn)", bms(F::AutoPwrOff), 0xAC, 2, "11", "-1", true});
        cases.push_back({12, "I Bat Overload (A)", bms(F::IbatMax), 0x9E, 2, "40000", "0.5", true});
        cases.push_back({12, "Cell Charge Cutoff (mA)", bms(F::ChargeCutoff), 0xB1, 1, "2600", "-1", true});
        cases.push_back({12, "Current sensor Gain", bms(F::GainI), 0x40, 2, "40000", "-40000", true});
        cases.push_back({17, "Icharge (Zivan) (A)", bms(F::IchargeZivan), 0xC4, 2, "3277", "0.05", true});
        cases.push_back({17, "Vcell max (mV)", bms(F::CellVMax), 0x92, 2, "4211", "2499", true});
    }
    // ---- input modules and vehicle control unit
    {
        auto page = [](AllPagesWorld& a) -> Form_VCU& { return *a.w.V().Pages.Get_As<Form_VCU>(PAGE_VCU); };
        // The input setup dialog, opened on a row of the inputs (tab 1) or messages (tab 2) grid.
        auto open = [page](int tab, int col) {
            return [page, tab, col](AllPagesWorld& a) {
                Form_VCU& p = page(a);
                if (tab != 1) ASSERT_TRUE(p.TabStripVCU_Setup.userSelectTab(tab));
                ASSERT_TRUE((tab == 1 ? p.MSFG_SetupQIX : p.MSFG_CANQIX).userClickCell(1, col));
                ASSERT_TRUE(p.Saisie().Visible);
            };
        };
        auto apply = [page](AllPagesWorld& a) {
            ASSERT_TRUE(page(a).Saisie().Command_QIXsaisie_Apply.userClick());
            ASSERT_TRUE(page(a).Saisie().Command_QIXsaisie_Close.userClick());
        };
        auto dialog = [page](AllPagesWorld& a) -> Form_QIXsaisie& { return page(a).Saisie(); };
        for (uint8_t kind : {2, 18}) {
            cases.push_back({kind, "Averaging Period (ms)", [dialog](AllPagesWorld& a) -> ui::TextBox& { return dialog(a).Text_QIXsaisie_Rec; },
                             0x110, 2, "65536", "-1", true, open(1, 2), apply});
            cases.push_back({kind, "Gain", [dialog](AllPagesWorld& a) -> ui::TextBox& { return dialog(a).Text_QIXsaisie_AXCB(0); },
                             0x114, 2, "32768", "-32769", true, open(1, 5), apply});
            cases.push_back({kind, "Decimal place", [dialog](AllPagesWorld& a) -> ui::TextBox& { return dialog(a).Text_QIXsaisie_Dec; },
                             0x11F, 1, "5", "-1", true, open(1, 10), apply});
            cases.push_back({kind, "Msg Period", [dialog](AllPagesWorld& a) -> ui::TextBox& { return dialog(a).Text_QIXsaisie_RecMSG; },
                             0x70, 2, "65536", "-1", true, open(2, 3), apply});
        }
        cases.push_back({1, "Virtual Rotary Min Value",
                         [dialog](AllPagesWorld& a) -> ui::TextBox& { return dialog(a).Text_QIXsaisie_MinMax(0); }, 0x11A, 1, "16", "-1",
                         true, open(1, 8), apply});
        cases.push_back({18, "LIN Rx ID", [page](AllPagesWorld& a) -> ui::TextBox& { return page(a).Text_LINidTx(0); }, 0x284, 1,
                         "0x100", "", false, [page](AllPagesWorld& a) { ASSERT_TRUE(page(a).TabStripVCU_Setup.userSelectTab(3)); }});
        struct Unit_Row {
            const char* field;
            ui::TextBox& (*box)(Form_VCU&);
            int cell;
            const char* above;
            const char* below;
        };
        for (const Unit_Row& r : {Unit_Row{"Set point (V)", [](Form_VCU& p) -> ui::TextBox& { return p.TextVCU_VsetPoint; }, 0x288, "99", "10.5"},
                                  Unit_Row{"Exc Max (A)", [](Form_VCU& p) -> ui::TextBox& { return p.TextVCU_ExcMax; }, 0x28A, "12.1", "-1"},
                                  Unit_Row{"PWM slowDown", [](Form_VCU& p) -> ui::TextBox& { return p.TextVCU_PWMslowDown; }, 0x290, "102", "-1"},
                                  Unit_Row{"Periode msg Vref", [](Form_VCU& p) -> ui::TextBox& { return p.Text_PeriodeCAN(3); }, 0x53, "2510", "-10"},
                                  Unit_Row{"Applicatif", [](Form_VCU& p) -> ui::TextBox& { return p.TextVCU_App; }, 0x20, "256", "-1"}})
            cases.push_back({16, r.field, [page, box = r.box](AllPagesWorld& a) -> ui::TextBox& { return box(page(a)); }, r.cell, 1,
                             r.above, r.below, true});
    }
    // ---- handlebar unit
    {
        // A timing rounded to whole 10 ms steps, and the ramp that keeps decimals.
        auto hnd = [](int i) {
            return [i](AllPagesWorld& a) -> ui::TextBox& {
                return a.w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD)->Field(i);
            };
        };
        cases.push_back({240, "STL Delay", hnd(0), 0x22, 1, "256", "-1", true});
        cases.push_back({240, "P2P Ramp", hnd(1), 0x23, 1, "127.5", "-0.5", true});
        cases.push_back({240, "P2P Periode", hnd(2), 0x24, 1, "128", "-1", true});
    }
    // ---- scooter control unit
    {
        auto scooter = [](AllPagesWorld& a) -> Form_ZODozav& { return *a.w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV); };
        // a word, a byte, a current in 2 mA steps, a drive-mode percentage stored doubled, a power in tens of watts
        cases.push_back({13, "Circonference", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_Circonf; },
                         0x40, 2, "65001", "99", true});
        cases.push_back({13, "Ratio", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_Demul; }, 0x42, 1,
                         "256", "-1", true});
        cases.push_back({13, "I max Motor Abs", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_ImaxMot; },
                         0x4A, 2, "130001", "-1", true});
        cases.push_back({13, "Drive Mode 1 Accel",
                         [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_AccelRate(0); }, 0x70, 1, "101",
                         "-1", true});
        cases.push_back({13, "Drive Mode 2 Power",
                         [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_MaxPWR(1); }, 0x82, 1, "2501",
                         "9", true});
        // written when confirmed: a gain, the odometer, the trip in tenths
        cases.push_back({13, "Prop", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_PID(0); }, 0x50, 1,
                         "231", "-1", true});
        cases.push_back({13, "Odometer", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_Odometre; },
                         0x60, 2, "65001", "-1", true});
        cases.push_back({13, "Trip", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_Trip; }, 0x62, 2,
                         "6501", "-1", true});
    }
    // ---- lambda controller
    {
        auto lambda = [](AllPagesWorld& a) -> Form_LSU49& { return *a.w.V().Pages.Get_As<Form_LSU49>(PAGE_LSU49); };
        // scaled words read with a comma (X1 on the richness scale, the stoichiometry), a word in mV read
        // with a comma, the fuel's H count x 10, a temperature, a byte, an unsigned and a signed word
        cases.push_back({14, "X1", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_VoutXY(0); }, 0x58, 2,
                         "5.001", "-0.001", true, {}, {}, false, true});
        cases.push_back({14, "Stoichiometry", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_Stoichiometrie; },
                         0x3E, 2, "160.01", "-0.01", true, {}, {}, false, true});
        cases.push_back({14, "Y1 (mV)", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_VoutXY(1); }, 0x5C,
                         2, "5001", "-1", true, {}, {}, false, true});
        cases.push_back({14, "H", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU49_HCO(1); }, 0x49, 1,
                         "25.1", "-0.1", true, {}, {}, false, true});
        cases.push_back({14, "T set", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_TsetPoint; }, 0x98, 2,
                         "901", "699", true});
        cases.push_back({14, "Delay (s)", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_DelayHeat; },
                         0x8C, 1, "256", "-1"});
        cases.push_back({14, "Pexh start bit", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_Bstart(1); },
                         0x211, 1, "256", "-1"});
        cases.push_back({14, "RPM Threshold", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_RPMthreshold; },
                         0x88, 2, "65536", "-1"});
        cases.push_back({14, "Pexh A", [=](AllPagesWorld& a) -> ui::TextBox& { return lambda(a).TextLSU_A(0); }, 0x213, 2,
                         "32768", "-32769"});
    }
    // ---- power distribution
    {
        auto dsx = [](AllPagesWorld& a) -> Form_DSX4810& { return *a.w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810); };
        auto output = [dsx](int n) { return [dsx, n](AllPagesWorld& a) { ASSERT_TRUE(dsx(a).MSFG_Output.userClickCell(n, 0)); }; };
        auto ain2 = [dsx](AllPagesWorld& a) { ASSERT_TRUE(dsx(a).MSFG_Input.userClickCell(2, 0)); };
        auto coef = [dsx](int i) { return [dsx, i](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_CoefLin(i); }; };
        // The canopy page's set-up: the module runs the variant; `tab` shows the field.
        auto variant = [dsx](int tab) {
            return [dsx, tab](AllPagesWorld& a) {
                a.dev.setUserName("ZUVIVU");
                a.readAll();
                ASSERT_TRUE(dsx(a).V12().Visible);
                dsx(a).V12().TabStrip_V12.userSelectTab(tab);
            };
        };
        cases.push_back({20, "Trip Level (A)", [dsx](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_TripLevel; },
                         0xE010, 1, "20.1", "0.9", true, output(3), {}, true});
        cases.push_back({20, "Rearm Slope", [dsx](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_RearmSlope; },
                         0xE012, 1, "101", "-1", true, output(3), {}, true});
        cases.push_back({20, "Inhib Time (ms)", [dsx](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_Tinhib; },
                         0xE0D6, 1, "2510", "-10", true, output(30), {}, true});
        cases.push_back({20, "Gain", coef(0), 0xE188, 2, "32768", "-32769", true, ain2, {}, true});
        cases.push_back({20, "Decimal place", coef(3), 0xE18E, 1, "4", "-1", true, ain2, {}, true});
        cases.push_back({20, "Averaging Period (ms)", coef(4), 0xE18F, 1, "2510", "-10", true, ain2, {}, true});
        cases.push_back({20, "Jack target max (mm)",
                         [dsx](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).V12().Text_DSX4810_V12_MemVerin(0); }, 0x38, 2,
                         "350.1", "-0.1", true, variant(1)});
        cases.push_back({20, "Flap steps open",
                         [dsx](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).V12().Text_DSX4810_V12_Step(0); }, 0x3E, 1, "256",
                         "-1", true, variant(4)});
        cases.push_back({20, "Seat memory position",
                         [dsx](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).V12().Text_DSX4810_V12_MemSiege; }, 0x32, 2,
                         "1001", "-1", true, variant(3)});
    }
    return cases;
}

std::vector<uint8_t> Cells(const AllPagesWorld& a, const Entry_Case& c) {
    std::vector<uint8_t> v;
    for (int i = 0; i < c.count; ++i) v.push_back(c.memory ? a.dev.mem(size_t(c.cell + i)) : a.dev.param(size_t(c.cell + i)));
    return v;
}

class TypedEntry : public ::testing::TestWithParam<Entry_Case> {};

TEST_P(TypedEntry, ABadTextNeverReachesTheDevice) {
    const Entry_Case& c = GetParam();
    std::vector<std::string> texts = {"abc", "", c.above};
    if (!c.comma_decimal) texts.push_back("1,5");  // on a comma field "1,5" is the number 1.5
    if (*c.below) texts.push_back(c.below);
    for (const std::string& text : texts) {
        SCOPED_TRACE("\"" + text + "\"");
        AllPagesWorld a(c.kind);
        a.select();
        a.readAll();
        if (c.prepare) c.prepare(a);
        ui::TextBox& box = c.box(a);
        const std::vector<uint8_t> before = Cells(a, c);
        a.w.msg.clear();
        box.userType(text);
        box.userEnter();
        a.w.run(2000);
        ASSERT_GE(a.w.msg.count(), 1u) << "nothing was said";
        const bool named = a.w.msg.last().text.find(c.field) != std::string::npos ||
                           a.w.msg.last().title.find(c.field) != std::string::npos;
        EXPECT_TRUE(named) << a.w.msg.last().text;
        const bool clamped = c.clamp && (text == c.above || text == c.below);
        if (!clamped) EXPECT_EQ(Cells(a, c), before) << "the device took a value at Enter";
        if (c.commit) c.commit(a);
        a.w.msg.clear();
        a.writeAll();
        if (!clamped) {
            EXPECT_EQ(Cells(a, c), before) << "Write All sent a value derived from the bad text";
        } else {
            EXPECT_NE(std::string(box.Text), text) << "the clamped value is not shown";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, TypedEntry, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Entry_Case>& i) {
                             std::string n = "kind" + std::to_string(i.param.kind) + "_";
                             for (const char* p = i.param.field; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TypedEntry);

}  // namespace
}  // namespace vrx::testing
