// What the technician types into a settings field: a text that is no number,
// an empty box or a number out of range never becomes a device value silently,
// on any page. The field is refused with a message naming it, or clamped with
// the clamped value shown and said; Write All then sends no byte derived from
// the bad text.
#include <gtest/gtest.h>

#include <functional>

#include "AllPagesWorld.h"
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
};

void PrintTo(const Entry_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.field; }

// One row per field, at least one field of each conversion kind per page.
std::vector<Entry_Case> Cases() {
    std::vector<Entry_Case> cases;
    // ---- power boxes
    // ---- battery units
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
    // ---- scooter control unit
    // ---- lambda controller
    // ---- power distribution
    return cases;
}

std::vector<uint8_t> Cells(const AllPagesWorld& a, const Entry_Case& c) {
    std::vector<uint8_t> v;
    for (int i = 0; i < c.count; ++i) v.push_back(a.dev.param(size_t(c.cell + i)));
    return v;
}

class TypedEntry : public ::testing::TestWithParam<Entry_Case> {};

TEST_P(TypedEntry, ABadTextNeverReachesTheDevice) {
    const Entry_Case& c = GetParam();
    std::vector<std::string> texts = {"abc", "", "1,5", c.above};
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
