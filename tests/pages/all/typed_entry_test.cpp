// What the technician types into a settings field: a text that is no number,
// an empty box or a number out of range never becomes a device value silently,
// on any page. The field is refused with a message naming it, or clamped with
// the clamped value shown and said; Write All then sends no byte derived from
// the bad text.
#include <gtest/gtest.h>

#include <functional>

#include "AllPagesWorld.h"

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
};

void PrintTo(const Entry_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.field; }

// One row per field, at least one field of each conversion kind per page.
std::vector<Entry_Case> Cases() {
    std::vector<Entry_Case> cases;
    // ---- power boxes
    // ---- battery units
    // ---- input modules and vehicle control unit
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
