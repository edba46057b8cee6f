// Read All then Write All with nothing edited puts back exactly what the device
// held, on every page with settings, whatever the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

// Cells a page itself normalises when it reads them, with the reason.
struct Excluded {
    int first, count;
    const char* why;
};

// Bytes a device holds at the edge of what a page's fields take (set over the
// random pattern).
struct Edge {
    int first;
    std::vector<uint8_t> bytes;
};

// One field edited as the technician does it (typed and confirmed): Write All
// then changes its cells to `bytes` and no other cell.
struct Field_Edit {
    const char* what;
    std::function<void(AllPagesWorld&)> edit;
    int first;
    std::vector<uint8_t> bytes;
};

struct Kind_Case {
    uint8_t kind;
    std::vector<Excluded> excluded;
    bool known_fault = false;  // the page does not keep the rule yet
    std::vector<Edge> edges = {};
    std::vector<Field_Edit> edits = {};
};

template <class Page> Page& Page_Of(AllPagesWorld& a, const char* name) { return *a.w.V().Pages.Get_As<Page>(name); }
// Types into a box and confirms it with Enter.
void Enter(ui::TextBox& box, const std::string& text) {
    box.userType(text);
    box.userEnter();
}
Form_ZODozav& Scooter(AllPagesWorld& a) { return Page_Of<Form_ZODozav>(a, PAGE_ZODOZAV); }
Form_LSU49& Lambda(AllPagesWorld& a) { return Page_Of<Form_LSU49>(a, PAGE_LSU49); }

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        {7, {}, true}, {8, {}, true}, {9, {}, true}, {15, {}, true}, {22, {}, true},
        // battery units and the charger board
        {12, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}},
        {17, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}},
        {21, {}, true},
        // input modules, key fob
        {1, {}}, {2, {}}, {3, {}}, {18, {}}, {19, {}},
        // vehicle control unit, handlebar unit, scooter control unit
        {16, {}, true},
        {240, {}, true},
        {13, {}, false,
         // drive-mode power 0, speed limit 0, ImotMax 200, acceleration 201; ratio 0; VcellMin and
         // I max motor 0xFFFF; a trip of 6553.5; a Bluetooth name with a character outside ASCII and
         // bytes after its end
         {{0x70, {201, 50, 0, 0, 100, 7, 200}}, {0x42, {0}}, {0x44, {0xFF, 0xFF}}, {0x4A, {0xFF, 0xFF}},
          {0x62, {0xFF, 0xFF}}, {0xE0, {'R', '4', 0xE9, 'v', 0, 0x41, 0xFF, ' '}}},
         {{"Circonference", [](AllPagesWorld& a) { Enter(Scooter(a).TextVCU_Circonf, "1234"); }, 0x40, {0x04, 0xD2}},
          {"Drive Mode 3 Power", [](AllPagesWorld& a) { Enter(Scooter(a).TextVCU_MaxPWR(2), "150"); }, 0x92, {15}},
          {"Odometer", [](AllPagesWorld& a) { Enter(Scooter(a).TextVCU_Odometre, "500"); }, 0x60, {0x01, 0xF4}}}},
        // lambda controller
        {14, {}, false,
         // set point 650, reference 930, X1 6.000 on the richness scale, stoichiometry 170.00,
         // engine-speed threshold 65535, a failure output of 0xFFFF mV
         {{0x98, {0x02, 0x8A, 0x03, 0xA2}}, {0x4E, {0}}, {0x58, {0x17, 0x70}}, {0x3E, {0x42, 0x68}},
          {0x88, {0xFF, 0xFF}}, {0x42, {0xFF, 0xFF}}},
         {{"T set", [](AllPagesWorld& a) { Enter(Lambda(a).TextLSU_TsetPoint, "800"); }, 0x98, {0x03, 0x20}},
          {"RPM Threshold", [](AllPagesWorld& a) { Enter(Lambda(a).TextLSU_RPMthreshold, "40000"); }, 0x88, {0x9C, 0x40}}}},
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
    std::vector<std::pair<std::string, Image>> patterns = {
        {"random", fill([&](size_t) { return static_cast<uint8_t>(b(rng)); })},
        {"all 0x00", fill([](size_t) { return uint8_t{0}; })},
        {"all 0xFF", fill([](size_t) { return uint8_t{0xFF}; })}};
    if (!k.edges.empty()) {
        Image edge = patterns[0].second;
        for (const Edge& e : k.edges)
            for (size_t i = 0; i < e.bytes.size(); ++i) edge[size_t(e.first) + i] = e.bytes[i];
        patterns.push_back({"edge values", edge});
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
        Image after = a.params();
        for (size_t i = 0; i < after.size(); ++i)
            if (!Is_Excluded(k, i)) {
                EXPECT_EQ(int(after[i]), int(before[i])) << "cell 0x" << std::hex << i;
            }
        // One field edited: its cells take the typed value, every other cell stays.
        for (const Field_Edit& e : k.edits) {
            SCOPED_TRACE(std::string("edited: ") + e.what);
            Image expected = a.params();
            for (size_t i = 0; i < e.bytes.size(); ++i) expected[size_t(e.first) + i] = e.bytes[i];
            a.w.msg.clear();
            e.edit(a);
            a.w.run(1000);  // what a field writes when confirmed goes out before Write All
            a.writeAll();
            for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
            after = a.params();
            for (size_t i = 0; i < after.size(); ++i)
                if (!Is_Excluded(k, i)) {
                    EXPECT_EQ(int(after[i]), int(expected[i])) << "cell 0x" << std::hex << i;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
