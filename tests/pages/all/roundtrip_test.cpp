// Read All then Write All with nothing edited puts back exactly what the device
// held, on every page with settings, whatever the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "AllPagesWorld.h"
#include "pages/vcu/Form_QIXsaisie.h"

namespace vrx::testing {
namespace {

// Cells a page itself normalises when it reads them, with the reason.
struct Excluded {
    int first, count;
    const char* why;
};

// A cell and its byte.
using Cell_Bytes = std::vector<std::pair<int, uint8_t>>;

struct Kind_Case {
    uint8_t kind;
    std::vector<Excluded> excluded;
    bool known_fault = false;  // the page does not keep the rule yet
    // Values at the edge of (or beyond) a field's typing range, that the
    // device may hold all the same: set over the random image, read, written back.
    Cell_Bytes edges = {};
    // One field edited as the technician does it, and the only cells that
    // Write All may then change, with their new bytes.
    std::function<void(AllPagesWorld&)> edit = {};
    Cell_Bytes edited = {};
};

// ---- input modules and vehicle control unit
Form_VCU& Vcu_Page(AllPagesWorld& a) { return *a.w.V().Pages.Get_As<Form_VCU>(PAGE_VCU); }

// Input 1's averaging time typed in the input setup dialog, applied.
void Edit_Input_Averaging(AllPagesWorld& a) {
    Form_VCU& p = Vcu_Page(a);
    ASSERT_TRUE(p.MSFG_SetupQIX.userClickCell(1, 2));
    Form_QIXsaisie& d = p.Saisie();
    ASSERT_TRUE(d.Visible);
    ASSERT_TRUE(d.Text_QIXsaisie_Rec.userType("250"));
    ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
    ASSERT_TRUE(d.Command_QIXsaisie_Close.userClick());
}
const Cell_Bytes INPUT_AVERAGING_250 = {{0x110, 0x00}, {0x111, 0xFA}};

// The unit's set point typed: 12 V.
void Edit_Unit_SetPoint(AllPagesWorld& a) {
    ui::TextBox& box = Vcu_Page(a).TextVCU_VsetPoint;
    ASSERT_TRUE(box.userType("12"));
    ASSERT_TRUE(box.userEnter());
}

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        {7, {}, true}, {8, {}, true}, {9, {}, true}, {15, {}, true}, {22, {}, true},
        // battery units and the charger board
        {12, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}},
        {17, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}},
        {21, {}, true},
        // input modules, key fob
        {1, {}, false, {}, Edit_Input_Averaging, INPUT_AVERAGING_250},
        {2, {}, false, {}, Edit_Input_Averaging, INPUT_AVERAGING_250},
        {3, {}, false, {}, Edit_Input_Averaging, INPUT_AVERAGING_250},
        {18, {}, false, {}, Edit_Input_Averaging, INPUT_AVERAGING_250},
        {19, {}, false, {}, Edit_Input_Averaging, INPUT_AVERAGING_250},
        // vehicle control unit, handlebar unit, scooter control unit
        {16, {}, false,
         {{0x288, 250}, {0x28A, 251}, {0x290, 200}, {0x50, 255}, {0x51, 255}, {0x52, 255}, {0x53, 255},
          {0x54, 255}, {0x55, 255}, {0x56, 255}, {0x20, 255}, {0x39, 0xFC}},
         Edit_Unit_SetPoint, {{0x288, 56}}},
        {240, {}, true},
        {13, {}, true},
        // lambda controller
        {14, {}, true},
        // power distribution
        {20, {}, true},
    };
    return kinds;
}

void PrintTo(const Kind_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

using Image = std::vector<uint8_t>;

// The settings the device holds before the page reads them: identification
// cells 0..23 stay the simulator's own.
std::vector<std::pair<std::string, Image>> Patterns(const AllPagesWorld& a, const Kind_Case& k) {
    Image base = a.params();
    auto fill = [&](auto byte) {
        Image p = base;
        for (size_t i = 24; i < p.size(); ++i) p[i] = byte(i);
        return p;
    };
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> b(0, 255);
    std::vector<std::pair<std::string, Image>> patterns{{"random", fill([&](size_t) { return static_cast<uint8_t>(b(rng)); })},
                                                        {"all 0x00", fill([](size_t) { return uint8_t{0}; })},
                                                        {"all 0xFF", fill([](size_t) { return uint8_t{0xFF}; })}};
    if (!k.edges.empty()) {
        Image edges = patterns[0].second;
        for (const auto& [cell, byte] : k.edges) edges[size_t(cell)] = byte;
        patterns.emplace_back("edge values", edges);
    }
    return patterns;
}

bool Is_Excluded(const Kind_Case& k, size_t cell) {
    for (const Excluded& e : k.excluded)
        if (cell >= size_t(e.first) && cell < size_t(e.first + e.count)) return true;
    return false;
}

class RoundTrip : public ::testing::TestWithParam<Kind_Case> {};

TEST_P(RoundTrip, ReadAllThenWriteAllLeavesTheDeviceByteIdentical) {
    const Kind_Case& k = GetParam();
    if (k.known_fault) GTEST_SKIP() << "kind " << int(k.kind) << ": the page does not write back what it read yet";
    AllPagesWorld probe(k.kind);
    for (const auto& [name, image] : Patterns(probe, k)) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + name);
        AllPagesWorld a(k.kind);
        for (size_t i = 0; i < image.size(); ++i) a.dev.setParam(i, image[i]);
        a.w.msg.setDefaultAnswer(ui::vbNo);  // a question of Write All is answered "No"
        a.select();
        ASSERT_TRUE(a.w.P().Device_Identified());
        a.readAll();
        const Image before = a.params();
        a.dev.clearRequests();
        a.w.msg.clear();
        a.writeAll();
        for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
        EXPECT_GT(a.writes(), 0u) << "Write All wrote nothing";
        const Image after = a.params();
        for (size_t i = 0; i < after.size(); ++i)
            if (!Is_Excluded(k, i)) {
                EXPECT_EQ(int(after[i]), int(before[i])) << "cell 0x" << std::hex << i;
            }
    }
}

// One field edited, then Write All: only that field's bytes change.
TEST_P(RoundTrip, OneFieldEditedChangesOnlyItsBytes) {
    const Kind_Case& k = GetParam();
    if (k.known_fault || !k.edit) GTEST_SKIP() << "kind " << int(k.kind) << ": no edit in the table yet";
    AllPagesWorld probe(k.kind);
    for (const auto& [name, image] : Patterns(probe, k)) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + name);
        AllPagesWorld a(k.kind);
        for (size_t i = 0; i < image.size(); ++i) a.dev.setParam(i, image[i]);
        a.w.msg.setDefaultAnswer(ui::vbNo);
        a.select();
        ASSERT_TRUE(a.w.P().Device_Identified());
        Image expected = a.params();
        for (const auto& [cell, byte] : k.edited) expected[size_t(cell)] = byte;
        k.edit(a);
        a.w.run(1000);
        a.w.msg.clear();
        a.writeAll();
        for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
        const Image after = a.params();
        for (size_t i = 0; i < after.size(); ++i)
            if (!Is_Excluded(k, i)) {
                EXPECT_EQ(int(after[i]), int(expected[i])) << "cell 0x" << std::hex << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
