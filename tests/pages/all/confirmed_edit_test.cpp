// A field the technician typed into and confirmed is an edit, whatever text it
// then shows: where a field's display rounds several stored values to one text,
// a typed value that shows as the painted text still goes through the field's
// entry conversion, and Write All sends its bytes. A field never typed into
// (even focused and confirmed with Enter) puts back the bytes it was read from.
#include <gtest/gtest.h>

#include <functional>

#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

using Box = std::function<ui::TextBox&(AllPagesWorld&)>;

// One rounded field of a page: it is read from `held`; every text of `typed`
// shows, once confirmed, as the painted text, and Write All then writes `edited`.
// `other` is a rounded field of the same page read from `other_held`, focused
// and confirmed without typing: Write All puts `other_held` back.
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
};

void PrintTo(const Rounded_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.field; }

std::vector<Rounded_Case> Cases() {
    auto scooter = [](AllPagesWorld& a) -> Form_ZODozav& { return *a.w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV); };
    auto bms = [](bms::Field f) -> Box {
        return [f](AllPagesWorld& a) -> ui::TextBox& { return a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->Box(f); };
    };
    auto vcu = [](AllPagesWorld& a) -> Form_VCU& { return *a.w.V().Pages.Get_As<Form_VCU>(PAGE_VCU); };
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
    };
}

std::vector<uint8_t> Cells(const AllPagesWorld& a, int cell, size_t count) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < count; ++i) v.push_back(a.dev.param(size_t(cell) + i));
    return v;
}

void Load(AllPagesWorld& a, int cell, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) a.dev.setParam(size_t(cell) + i, bytes[i]);
}

class ConfirmedEdit : public ::testing::TestWithParam<Rounded_Case> {};

TEST_P(ConfirmedEdit, ATypedValueShownAsThePaintedTextIsWritten) {
    const Rounded_Case& c = GetParam();
    for (const char* text : c.typed) {
        SCOPED_TRACE(std::string("typed \"") + text + "\"");
        AllPagesWorld a(c.kind);
        Load(a, c.cell, c.held);
        a.w.msg.setDefaultAnswer(ui::vbNo);
        a.select();
        ASSERT_EQ(Cells(a, c.cell, c.held.size()), c.held);
        ui::TextBox& box = c.box(a);
        const std::string painted = box.Text;
        a.w.msg.clear();
        ASSERT_TRUE(box.userType(text));
        ASSERT_TRUE(box.userEnter());
        a.w.run(1000);
        EXPECT_EQ(std::string(box.Text), painted) << "the case does not show the painted text again";
        a.writeAll();
        for (const ui::MsgBoxCall& m : a.w.msg.calls()) ADD_FAILURE() << "message: " << m.text;
        EXPECT_EQ(Cells(a, c.cell, c.edited.size()), c.edited) << "the edit did not reach the device";
    }
}

TEST_P(ConfirmedEdit, AFieldConfirmedWithoutTypingKeepsItsBytes) {
    const Rounded_Case& c = GetParam();
    AllPagesWorld a(c.kind);
    Load(a, c.other_cell, c.other_held);
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.select();
    ui::TextBox& box = c.other(a);
    const std::string painted = box.Text;
    a.w.msg.clear();
    ASSERT_TRUE(box.userEnter());  // focused, Enter, nothing typed
    ASSERT_TRUE(box.userBlur());
    a.w.run(1000);
    EXPECT_EQ(std::string(box.Text), painted);
    a.dev.clearRequests();
    a.writeAll();
    for (const ui::MsgBoxCall& m : a.w.msg.calls()) ADD_FAILURE() << "message: " << m.text;
    EXPECT_GT(a.writes(), 0u) << "Write All wrote nothing";
    EXPECT_EQ(Cells(a, c.other_cell, c.other_held.size()), c.other_held);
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
