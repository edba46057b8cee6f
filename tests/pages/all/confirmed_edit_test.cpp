// A field the technician typed into and confirmed is an edit, whatever text it
// then shows: where a field's display rounds several stored values to one text,
// a typed value that shows as the painted text still goes through the field's
// entry conversion, and Write All sends its bytes. A field never typed into
// (even focused and confirmed with Enter) puts back the bytes it was read from.
#include <gtest/gtest.h>

#include <functional>

#include "AllPagesWorld.h"
#include "pages/distribution/Form_V12.h"

namespace vrx::testing {
namespace {

using Box = std::function<ui::TextBox&(AllPagesWorld&)>;

// One rounded field of a page: it is read from `held`; every text of `typed`
// shows, once confirmed, as the painted text (or as `shown`), and Write All then
// writes `edited`; a field the page writes when confirmed (`at_once`) holds
// `edited` on the device before any Write All. `other` is a rounded field of the
// same page read from `other_held`, focused and confirmed without typing: Write
// All puts `other_held` back. `open` shows the fields once the device is read;
// `memory`: the cells are the device's memory, not its parameters.
struct Rounded_Case {
    uint8_t kind;
    const char* field;
    Box box;
    int cell;
    std::vector<uint8_t> held;
    std::vector<const char*> typed;
    std::vector<uint8_t> edited;
    Box other;
    int other_cell;
    std::vector<uint8_t> other_held;
    std::function<void(AllPagesWorld&)> open = {};
    bool memory = false;
    bool at_once = false;
    const char* shown = nullptr;
};

void PrintTo(const Rounded_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.field; }

std::vector<Rounded_Case> Cases() {
    auto scooter = [](AllPagesWorld& a) -> Form_ZODozav& { return *a.w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV); };
    auto bms = [](bms::Field f) -> Box {
        return [f](AllPagesWorld& a) -> ui::TextBox& { return a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->Box(f); };
    };
    auto vcu = [](AllPagesWorld& a) -> Form_VCU& { return *a.w.V().Pages.Get_As<Form_VCU>(PAGE_VCU); };
    auto krm = [](AllPagesWorld& a) -> Form_KRM& { return *a.w.V().Pages.Get_As<Form_KRM>(PAGE_KRM); };
    auto dsx = [](AllPagesWorld& a) -> Form_DSX4810& { return *a.w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810); };
    auto output3 = [dsx](AllPagesWorld& a) { ASSERT_TRUE(dsx(a).MSFG_Output.userClickCell(3, 0)); };
    // The canopy page: the module runs the variant; the jack targets' tab is shown.
    auto canopy = [dsx](AllPagesWorld& a) {
        a.dev.setUserName("ZUVIVU");
        a.readAll();
        ASSERT_TRUE(dsx(a).V12().Visible);
        dsx(a).V12().TabStrip_V12.userSelectTab(1);
    };
    return {
        // acceleration stored doubled, shown halved: 0x4D shows "38", as 0x4C does
        {13, "Drive Mode 1 Accel", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_AccelRate(0); }, 0x70,
         {0x4D}, {"37.5", "38", "38.4"}, {0x4C},
         [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_AccelRate(1); }, 0x80, {0x4F}},
        // auto off stored in 10 ms, shown in whole minutes: 6001 shows "1", as 6000 does
        {12, "Auto Off (mn)", bms(bms::Field::AutoPwrOff), 0xAC, {0x17, 0x71}, {"1", "1.00001"}, {0x17, 0x70},
         bms(bms::Field::AutoPwrOff), 0xAC, {0x17, 0x71}},
        // the excitation limit stored as 20 x A + 1, shown in tenths: 20 shows " 1", as 21 does
        {16, "Exc Max (A)", [=](AllPagesWorld& a) -> ui::TextBox& { return vcu(a).TextVCU_ExcMax; }, 0x28A, {20}, {" 1"}, {21},
         [=](AllPagesWorld& a) -> ui::TextBox& { return vcu(a).TextVCU_ExcMax; }, 0x28A, {20}},
        // the trip stored in tenths, shown "##0.0", typed as whole units and written when confirmed:
        // 1234 shows "123.4", which typed again is 123 km, stored 1230 and shown "123.0"
        {13, "Trip", [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_Trip; }, 0x62, {0x04, 0xD2},
         {"123.4"}, {0x04, 0xCE}, [=](AllPagesWorld& a) -> ui::TextBox& { return scooter(a).TextVCU_Trip; }, 0x62,
         {0x04, 0xD2}, {}, false, true, "123.0"},
        // the PWM period in timer steps of 1.6 ms, shown in whole ms and written when confirmed: 0xFE (3.2 ms)
        // shows " 3", which is one step, 0xFF, read back as " 2"
        {7, "PWM period", [=](AllPagesWorld& a) -> ui::TextBox& { return krm(a).Tpwm; }, 0x40, {0xFE}, {" 3"}, {0xFF},
         [=](AllPagesWorld& a) -> ui::TextBox& { return krm(a).I2t(0); }, 0x91, {5}, {}, false, true, " 2"},
        // the I2t threshold stored as v x v x 1000 / 256, shown as the rounded root and written when
        // confirmed: 5 shows " 1", which is 3
        {7, "Output 1 I2t", [=](AllPagesWorld& a) -> ui::TextBox& { return krm(a).I2t(0); }, 0x91, {5}, {" 1"}, {3},
         [=](AllPagesWorld& a) -> ui::TextBox& { return krm(a).Tpwm; }, 0x40, {0xFE}, {}, false, true},
        // an output's trip level in 0.1 A up to 20 A: every byte above 200 shows "20.0"
        {20, "Trip Level (A)", [=](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_TripLevel; }, 0xE010,
         {0xFF}, {"20.0", "20", "19.96"}, {200},
         [=](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_Tinhib; }, 0xE015, {0xFF}, output3, true},
        // an output's inhibit time in 10 ms up to 2500 ms: every byte above 250 shows "2500"
        {20, "Inhib Time (ms)", [=](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_Tinhib; }, 0xE015,
         {0xFF}, {"2500", "2498"}, {250},
         [=](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).Text_DSX4810_TripLevel; }, 0xE010, {0xFF}, output3, true},
        // the canopy's jack target in 0.1 mm up to 350 mm, typed as whole mm: 0xFFFF shows "350.0"
        {20, "Jack target max (mm)", [=](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).V12().Text_DSX4810_V12_MemVerin(0); },
         0x38, {0xFF, 0xFF}, {"350.0", "350", "349.96"}, {0x0D, 0xAC},
         [=](AllPagesWorld& a) -> ui::TextBox& { return dsx(a).V12().Text_DSX4810_V12_MemVerin(1); }, 0x3A, {0xFF, 0xFF},
         canopy},
    };
}

std::vector<uint8_t> Cells(const AllPagesWorld& a, const Rounded_Case& c, int cell, size_t count) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < count; ++i) v.push_back(c.memory ? a.dev.mem(size_t(cell) + i) : a.dev.param(size_t(cell) + i));
    return v;
}

void Load(AllPagesWorld& a, const Rounded_Case& c, int cell, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (c.memory) a.dev.setMem(size_t(cell) + i, bytes[i]);
        else a.dev.setParam(size_t(cell) + i, bytes[i]);
    }
}

// The device selected and read, the fields shown.
void Select(AllPagesWorld& a, const Rounded_Case& c) {
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.select();
    if (c.open) c.open(a);
}

class ConfirmedEdit : public ::testing::TestWithParam<Rounded_Case> {};

TEST_P(ConfirmedEdit, ATypedValueShownAsThePaintedTextIsWritten) {
    const Rounded_Case& c = GetParam();
    for (const char* text : c.typed) {
        SCOPED_TRACE(std::string("typed \"") + text + "\"");
        AllPagesWorld a(c.kind);
        Load(a, c, c.cell, c.held);
        Select(a, c);
        ASSERT_EQ(Cells(a, c, c.cell, c.held.size()), c.held);
        ui::TextBox& box = c.box(a);
        const std::string painted = box.Text;
        a.w.msg.clear();
        ASSERT_TRUE(box.userType(text));
        ASSERT_TRUE(box.userEnter());
        a.w.run(1000);
        EXPECT_EQ(std::string(box.Text), c.shown ? std::string(c.shown) : painted)
            << "the case does not show what it expects (painted \"" << painted << "\")";
        if (c.at_once) {
            EXPECT_EQ(Cells(a, c, c.cell, c.edited.size()), c.edited) << "not written when confirmed";
        }
        a.writeAll();
        for (const ui::MsgBoxCall& m : a.w.msg.calls()) ADD_FAILURE() << "message: " << m.text;
        EXPECT_EQ(Cells(a, c, c.cell, c.edited.size()), c.edited) << "the edit did not reach the device";
    }
}

TEST_P(ConfirmedEdit, AFieldConfirmedWithoutTypingKeepsItsBytes) {
    const Rounded_Case& c = GetParam();
    AllPagesWorld a(c.kind);
    Load(a, c, c.other_cell, c.other_held);
    Select(a, c);
    ASSERT_EQ(Cells(a, c, c.other_cell, c.other_held.size()), c.other_held);
    ui::TextBox& box = c.other(a);
    const std::string painted = box.Text;
    a.w.msg.clear();
    a.dev.clearRequests();
    ASSERT_TRUE(box.userEnter());  // focused, Enter, nothing typed
    ASSERT_TRUE(box.userBlur());
    a.w.run(1000);
    EXPECT_EQ(std::string(box.Text), painted);
    if (c.at_once) {
        EXPECT_EQ(a.writes(), 0u) << "written when confirmed without typing";
    }
    a.dev.clearRequests();
    a.writeAll();
    for (const ui::MsgBoxCall& m : a.w.msg.calls()) ADD_FAILURE() << "message: " << m.text;
    EXPECT_GT(a.writes(), 0u) << "Write All wrote nothing";
    EXPECT_EQ(Cells(a, c, c.other_cell, c.other_held.size()), c.other_held);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, ConfirmedEdit, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Rounded_Case>& i) {
                             std::string n = "kind" + std::to_string(i.param.kind) + "_";
                             for (const char* p = i.param.field; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

}  // namespace
}  // namespace vrx::testing
