// The power boxes: Read All then Write All with nothing edited puts back exactly what the device
// held, on every page with settings, whatever the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "AllPagesWorld.h"
#include "pages/powerbox/Form_KRM.h"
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
using Image = std::vector<uint8_t>;

// A further field edited as the technician does it (typing and Enter, a click),
// and what the device holds afterwards (from what it held before).
struct Edit {
    const char* what;
    std::function<void(AllPagesWorld&)> act;
    std::function<Image(const Image& before)> expected;
};
// Only `cells` change, to what `bytes` makes of what they held.
Edit Changes(const char* what, std::function<void(AllPagesWorld&)> act, int cell, int count,
             std::function<Image(const Image&)> bytes) {
    return {what, std::move(act), [cell, count, bytes](const Image& before) {
                Image e = before;
                const Image b = bytes(before);
                for (int k = 0; k < count; ++k) e[size_t(cell + k)] = b[size_t(k)];
                return e;
            }};
}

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
    std::vector<Edit> edits = {};  // further fields edited, one at a time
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

// ---- power boxes
Form_KRM& Krm(AllPagesWorld& a) { return *dynamic_cast<Form_KRM*>(a.w.V().Pages.Get(PAGE_KRM)); }
void Type(ui::TextBox& box, const std::string& text) {
    box.userType(text);
    box.userEnter();
}
Edit Typed(const char* what, std::function<ui::TextBox&(Form_KRM&)> box, const char* text, int cell, Image bytes) {
    return Changes(what, [box, text](AllPagesWorld& a) { Type(box(Krm(a)), text); }, cell, int(bytes.size()),
                   [bytes](const Image&) { return bytes; });
}
// I2t 0 (what "0.5" stores), Iovl 0 and 250, inhibition 250 (2500 ms), Vmin 0, Vmax 250, a 400 ms
// PWM period (6), a 2000 ms message period, names holding an erased byte, the standard variant.
const Cell_Bytes KRM_EDGES = {
    {0x90, 0}, {0x91, 0}, {0x92, 250}, {0x93, 0}, {0x94, 250}, {0x98, 250}, {0xA0, 250}, {0xA8, 250}, {0xB0, 250},
    {0xB8, 250}, {0x40, 6}, {0x30, 0x07}, {0x31, 0xD0}, {0x41, 0}, {0x1A, 0xFF}, {0x52, 0xFF}};
// The channel editor, opened from the page on its "Channels Setup" tab.
CANchannels& Channels(AllPagesWorld& a) {
    Krm(a).StdAlone_Toolbox.userClick();
    a.w.msg.clear();  // "In slave mode, CAN channels are not received by the CPU"
    CANchannels& e = *Channel_Editor(a.w.V());
    e.TabStrip_SETUP.userSelectTab(2);
    return e;
}
const Edit KRM_CHANNEL_COEF = Changes("coefficient A of channel 4", [](AllPagesWorld& a) { Type(Channels(a).Ch_CoefA(3), "-7"); },
                                      0x233, 2, [](const Image&) { return Image{0xFF, 0xF9}; });
const Edit KRM_CHANNEL_INTEL = Changes("Intel order of channel 3", [](AllPagesWorld& a) { Channels(a).Check_Intel(2).userClick(); },
                                       0x220, 1, [](const Image& b) { return Image{uint8_t(b[0x220] ^ 0x10)}; });
const Edit KRM_STRATEGY_KILL = Changes(
    "KILL of strategy 2",
    [](AllPagesWorld& a) {
        CANchannels& e = Channels(a);
        e.TabStrip_SETUP.userSelectTab(4);
        e.Check_KILL(1).userClick();
    },
    0x330, 1, [](const Image& b) { return Image{uint8_t(b[0x330] ^ 0x02)}; });
const Edit KRM_OPTION = Changes("Auto Restart of output 1", [](AllPagesWorld& a) { Krm(a).AutoRearmCheck(0).userClick(); }, 0x95,
                                1, [](const Image& b) { return Image{uint8_t(b[0x95] ^ 0x04)}; });
const Edit KRM_MODE = Changes(
    "mode", [](AllPagesWorld& a) { Krm(a).Combo_Mode_.userSelect(Krm(a).Combo_Mode_.ListIndex == 1 ? 2 : 1); }, 0x39, 1,
    [](const Image& b) { return Image{uint8_t(b[0x39] == 1 ? 2 : 1)}; });

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        {7, {}, false, KRM_EDGES, {}, {},
         {Typed("Iovl of output 3", [](Form_KRM& p) -> ui::TextBox& { return p.Iovl(2); }, "2.5", 0xA0, {25}), KRM_OPTION}},
        {8, {}, false, KRM_EDGES, {}, {},
         {Typed("name of output 2", [](Form_KRM& p) -> ui::TextBox& { return p.OutName(1); }, "Wiper", 0x58,
                {'W', 'i', 'p', 'e', 'r', ' ', ' ', ' '})}},
        {9, {}, false, KRM_EDGES, {}, {},
         {Typed("Vmax of output 4", [](Form_KRM& p) -> ui::TextBox& { return p.Vmax(3); }, "14.2", 0xAC, {142}), KRM_OPTION,
          KRM_CHANNEL_COEF, KRM_CHANNEL_INTEL, KRM_STRATEGY_KILL}},
        {15, {}, false, KRM_EDGES, {}, {},
         {Typed("period of message 2", [](Form_KRM& p) -> ui::TextBox& { return p.RecurrenceTX(1); }, "250", 0x32, {0x00, 0xFA}),
          Typed("coefficient B of analog input 2", [](Form_KRM& p) -> ui::TextBox& { return p.TextKRM_analogLin(5); }, "-3",
                0xEC, {0xFF, 0xFD})}},
        {22, {}, false, KRM_EDGES, {}, {},
         {Typed("PWM period", [](Form_KRM& p) -> ui::TextBox& { return p.Tpwm; }, "16", 0x40, {246}), KRM_MODE}},
    };
    return kinds;
}

void PrintTo(const Kind_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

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

class PowerBoxRoundTrip : public ::testing::TestWithParam<Kind_Case> {};

TEST_P(PowerBoxRoundTrip, ReadAllThenWriteAllLeavesTheDeviceByteIdentical) {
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
TEST_P(PowerBoxRoundTrip, OneFieldEditedChangesOnlyItsBytes) {
    const Kind_Case& k = GetParam();
    std::vector<Edit> edits = k.edits;
    if (k.edit) {
        const Cell_Bytes cells = k.edited;
        edits.push_back({"the row's edit", k.edit, [cells](const Image& before) {
                             Image e = before;
                             for (const auto& [cell, byte] : cells) e[size_t(cell)] = byte;
                             return e;
                         }});
    }
    if (k.known_fault || edits.empty()) GTEST_SKIP() << "kind " << int(k.kind) << ": no edit in the table yet";
    AllPagesWorld probe(k.kind);
    for (const auto& [name, image] : Patterns(probe, k))
        for (const Edit& e : edits) {
            SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + name + ", " + e.what);
            AllPagesWorld a(k.kind);
            for (size_t i = 0; i < image.size(); ++i) a.dev.setParam(i, image[i]);
            a.w.msg.setDefaultAnswer(ui::vbNo);
            a.select();
            ASSERT_TRUE(a.w.P().Device_Identified());
            const Image expected = e.expected(a.params());
            e.act(a);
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

INSTANTIATE_TEST_SUITE_P(PowerBoxes, PowerBoxRoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
