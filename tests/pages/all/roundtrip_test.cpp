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
    // The kind's settings are never read: Write All writes nothing and says so.
    const char* nothing_to_write = nullptr;
    // Cells Write All carries (first, count), for the file case: Save, then
    // "Open and Write" into a blank device of the kind gives them the first
    // device's bytes, and leaves every other cell of it alone.
    std::vector<std::pair<int, int>> written = {};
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

// ---- battery units
ui::TextBox& Bms_Box(AllPagesWorld& a, bms::Field f) { return a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->Box(f); }

// The cut-off typed: 3100 mV.
void Edit_Battery_CutOff(AllPagesWorld& a) {
    ui::TextBox& box = Bms_Box(a, bms::Field::CutOff);
    ASSERT_TRUE(box.userType("3100"));
    ASSERT_TRUE(box.userEnter());
}
// The minimum cell temperature typed: -15 degC.
void Edit_Battery_TcellMin(AllPagesWorld& a) {
    ui::TextBox& box = Bms_Box(a, bms::Field::TcellMin);
    ASSERT_TRUE(box.userType("-15"));
    ASSERT_TRUE(box.userEnter());
}

// Cells outside the editors' ranges or shown rounded: a current limit above
// 32767 units, a capacity of -1, -128 degC, a pre-charge time-out of 2550 ms,
// a time of 25.5 s, 65535 x 10 ms of auto off, the most negative gain, a
// charge cut-off byte of 255, 0 and 255 cells in series and parallel, no sensor.
const Cell_Bytes BMS_EDGES = {
    {0x9E, 0xFF}, {0x9F, 0xFF}, {0x98, 0xFF}, {0x99, 0xFF}, {0xB2, 0x80}, {0xB0, 255}, {0xBB, 255}, {0xAC, 0xFF},
    {0xAD, 0xFF}, {0x40, 0x80}, {0x41, 0x00}, {0xB1, 255}, {0x96, 0},    {0x97, 255}, {0x9B, 0},    {0xC3, 1}};
// What Write All carries: the gain, 0x90..0x9F, auto off and pre-charge
// threshold, 0xB0..0xC5 (not the coulomb counters unless edited, not 0xAF).
const std::vector<std::pair<int, int>> BMS_WRITTEN = {{0x40, 2}, {0x90, 16}, {0xAC, 3}, {0xB0, 22}};

// ---- handlebar unit
// The P2P on-time typed: 40 x 10 ms.
void Edit_Handlebar_TimeOn(AllPagesWorld& a) {
    ui::TextBox& box = a.w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD)->Field(3);
    ASSERT_TRUE(box.userType("40"));
    ASSERT_TRUE(box.userEnter());
}

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        {7, {}, true}, {8, {}, true}, {9, {}, true}, {15, {}, true}, {22, {}, true},
        // battery units and the charger board
        {12, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}, false, BMS_EDGES, Edit_Battery_CutOff,
         {{0x90, 0x0C}, {0x91, 0x1C}}, nullptr, BMS_WRITTEN},
        {17, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}, false, BMS_EDGES, Edit_Battery_TcellMin,
         {{0xB3, 0xF1}}, nullptr, BMS_WRITTEN},
        {21, {}, false, {}, {}, {}, "the charger board's settings are never read: Write All has nothing to write"},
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
        {240, {}, false, {{0x22, 0}, {0x23, 200}, {0x24, 255}, {0x25, 255}}, Edit_Handlebar_TimeOn, {{0x25, 40}},
         nullptr, {{0x22, 4}}},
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

// Saved, then opened and written into a blank device of the same kind.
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
    Image untouched;
    for (size_t i = 0; i < PARAM_SIZE; ++i) untouched.push_back(blank.param(i));
    a.w.msg.clear();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileOpenWrite.userClick();
    a.w.run(8000);
    for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
    EXPECT_EQ(a.dev.countRequests(1), 0u) << "the first device was written";
    for (size_t i = 0; i < PARAM_SIZE; ++i) {
        if (Is_Excluded(k, i)) continue;
        bool carried = false;
        for (auto [first, count] : k.written) carried = carried || (i >= size_t(first) && i < size_t(first + count));
        if (carried) EXPECT_EQ(int(blank.param(i)), int(image[i])) << "cell 0x" << std::hex << i;
        else EXPECT_EQ(int(blank.param(i)), int(untouched[i])) << "cell 0x" << std::hex << i << " is not written";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
