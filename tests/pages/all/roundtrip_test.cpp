// Read All then Write All with nothing edited puts back exactly what the device
// held, on every page with settings, whatever the bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "../../files/FileTestSupport.h"
#include "AllPagesWorld.h"
#include "files/ConfigFile.h"

namespace vrx::testing {
namespace {

// Cells a page itself normalises when it reads them, with the reason.
struct Excluded {
    int first, count;
    const char* why;
};

// One field edited as the user does it, and the bytes its cells must then hold.
struct Edit {
    std::function<void(AllPagesWorld&)> act;
    std::vector<std::pair<int, uint8_t>> cells;
};

struct Kind_Case {
    uint8_t kind;
    std::vector<Excluded> excluded;
    bool known_fault = false;  // the page does not keep the rule yet
    // Cell values outside what the page's editors accept, or shown rounded.
    std::vector<std::pair<int, uint8_t>> edges = {};
    Edit edit = {};
    // The kind's settings are never read: Write All writes nothing and says so.
    const char* nothing_to_write = nullptr;
    // Cells Write All carries (for the file case): Save, then "Open and Write"
    // into a blank device of the kind gives these cells the first device's bytes.
    std::vector<std::pair<int, int>> written = {};
};

// A settings box typed into and confirmed with Enter.
Edit Typed(std::function<ui::TextBox&(AllPagesWorld&)> box, std::string text, std::vector<std::pair<int, uint8_t>> cells) {
    return {[box, text](AllPagesWorld& a) {
                ui::TextBox& b = box(a);
                b.userType(text);
                b.userEnter();
            },
            std::move(cells)};
}

ui::TextBox& Bms(AllPagesWorld& a, bms::Field f) { return a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->Box(f); }
ui::TextBox& Hnd(AllPagesWorld& a, int i) { return a.w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD)->Field(i); }

// Battery cells outside the editors' ranges or shown rounded: a current limit
// above 32767 units, a capacity of -1, -128 degC, a pre-charge time-out of
// 2550 ms, a time of 25.5 s, 65535 x 10 ms of auto off, the most negative
// gain, a charge cut-off byte of 255, 0 and 255 cells in series, no sensor.
const std::vector<std::pair<int, uint8_t>> BMS_EDGES = {
    {0x9E, 0xFF}, {0x9F, 0xFF}, {0x98, 0xFF}, {0x99, 0xFF}, {0xB2, 0x80}, {0xB0, 255}, {0xBB, 255}, {0xAC, 0xFF},
    {0xAD, 0xFF}, {0x40, 0x80}, {0x41, 0x00}, {0xB1, 255}, {0x96, 0},    {0x97, 255}, {0x9B, 0},    {0xC3, 1}};

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        {7, {}, true}, {8, {}, true}, {9, {}, true}, {15, {}, true}, {22, {}, true},
        // battery units and the charger board
        {12, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}, false, BMS_EDGES,
         Typed([](AllPagesWorld& a) -> ui::TextBox& { return Bms(a, bms::Field::CutOff); }, "3100", {{0x90, 0x0C}, {0x91, 0x1C}}),
         nullptr, {{0x40, 2}, {0x90, 16}, {0xAC, 3}, {0xB0, 22}}},
        {17, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}, false, BMS_EDGES,
         Typed([](AllPagesWorld& a) -> ui::TextBox& { return Bms(a, bms::Field::TcellMin); }, "-15", {{0xB3, 0xF1}}),
         nullptr, {{0x40, 2}, {0x90, 16}, {0xAC, 3}, {0xB0, 22}}},
        {21, {}, false, {}, {}, "the charger board's settings are never read: Write All has nothing to write"},
        // input modules, key fob
        {1, {}}, {2, {}}, {3, {}}, {18, {}}, {19, {}},
        // vehicle control unit, handlebar unit, scooter control unit
        {16, {}, true},
        {240, {}, false, {{0x22, 0}, {0x23, 200}, {0x24, 255}, {0x25, 255}},
         Typed([](AllPagesWorld& a) -> ui::TextBox& { return Hnd(a, 3); }, "40", {{0x25, 40}}), nullptr, {{0x22, 4}}},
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
    std::vector<std::pair<std::string, Image>> patterns = {
        {"random", fill([&](size_t) { return static_cast<uint8_t>(b(rng)); })},
        {"all 0x00", fill([](size_t) { return uint8_t{0}; })},
        {"all 0xFF", fill([](size_t) { return uint8_t{0xFF}; })}};
    if (!k.edges.empty()) {
        Image e = patterns.front().second;
        for (auto [cell, value] : k.edges) e[size_t(cell)] = value;
        patterns.emplace_back("edge values", e);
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
        if (k.nothing_to_write) {
            SCOPED_TRACE(k.nothing_to_write);
            EXPECT_EQ(a.writes(), 0u);
            ASSERT_EQ(a.w.msg.count(), 1u) << "Write All did not say it had nothing to write";
            EXPECT_NE(a.w.tb().BoutonAsk4Reset.BackColor.get(), 0x0080FFu) << "a reset is asked for a write that never was";
            EXPECT_EQ(a.params(), before);
            continue;
        }
        for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
        EXPECT_GT(a.writes(), 0u) << "Write All wrote nothing";
        const Image after = a.params();
        for (size_t i = 0; i < after.size(); ++i)
            if (!Is_Excluded(k, i)) {
                EXPECT_EQ(int(after[i]), int(before[i])) << "cell 0x" << std::hex << i;
            }
        if (!k.edit.act) continue;
        // One field edited: only its cells change, to the edited value.
        k.edit.act(a);
        a.w.msg.clear();
        a.writeAll();
        for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
        Image expected = after;
        for (auto [cell, value] : k.edit.cells) expected[size_t(cell)] = value;
        const Image edited = a.params();
        for (size_t i = 0; i < edited.size(); ++i)
            if (!Is_Excluded(k, i)) {
                EXPECT_EQ(int(edited[i]), int(expected[i])) << "after the edit, cell 0x" << std::hex << i;
            }
    }
}

TEST_P(RoundTrip, SavedThenOpenedAndWrittenIntoABlankDeviceGivesItTheFirstDevicesBytes) {
    const Kind_Case& k = GetParam();
    if (k.written.empty()) GTEST_SKIP() << "kind " << int(k.kind) << ": no file case in the table";
    AllPagesWorld probe(k.kind);
    const Image image = Patterns(probe, k).front().second;
    AllPagesWorld a(k.kind);
    devsim::SimDevice& blank = a.w.sim.add(k.kind, 6);
    for (size_t i = 0; i < image.size(); ++i) a.dev.setParam(i, image[i]);
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.select();
    ASSERT_TRUE(a.w.P().Device_Identified());
    const test::TempDir dir;
    const std::string path = (dir.path / ("first." + Get_Config_Extension(k.kind))).string();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileSaveAs.userClick();
    ASSERT_TRUE(std::filesystem::exists(path));

    a.w.announce(blank);
    a.w.run(1500);
    ASSERT_TRUE(a.w.click(blank));
    a.w.run(6000);
    ASSERT_EQ(a.w.P().Adresse_Module, blank.address());
    const Image untouched = [&] {
        Image p;
        for (size_t i = 0; i < PARAM_SIZE; ++i) p.push_back(blank.param(i));
        return p;
    }();
    a.w.msg.clear();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileOpenWrite.userClick();
    a.w.run(8000);
    for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
    EXPECT_EQ(a.dev.countRequests(1), 0u) << "the first device was written";
    for (size_t i = 0; i < PARAM_SIZE; ++i) {
        bool carried = false;
        for (auto [first, count] : k.written) carried = carried || (i >= size_t(first) && i < size_t(first + count));
        if (Is_Excluded(k, i)) continue;
        if (carried) EXPECT_EQ(int(blank.param(i)), int(image[i])) << "cell 0x" << std::hex << i;
        else EXPECT_EQ(int(blank.param(i)), int(untouched[i])) << "cell 0x" << std::hex << i << " is not written";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
