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
#include "pages/distribution/Form_DSX4810.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/vcu/Form_QIXsaisie.h"

namespace vrx::testing {
namespace {

// Cells a page itself normalises when it reads them, with the reason.
struct Excluded {
    int first, count;
    const char* why;
};

// A byte of an "edge values" pattern: a parameter cell (identification and CAN
// settings cells included), or a memory byte.
struct Edge {
    int cell;
    uint8_t value;
    bool memory = false;
};
struct Edge_Pattern {
    const char* name;
    std::vector<Edge> bytes;
    bool over_random = false;  // set over the random pattern, not over the simulator's own bytes
};

using Image = std::vector<uint8_t>;

// One field edited through the page as the user does it: after Write All only
// that field's bytes differ on the device, and they hold `bytes`.
struct Edit {
    const char* field;
    std::function<void(AllPagesWorld&)> act;
    int cell;                    // first byte the field writes (a parameter cell, or memory with `memory`)
    std::vector<uint8_t> bytes;  // what it writes there (none: the act changes nothing)
    bool memory = false;
    // What it writes there, from the parameter cells the device held (a bit toggled); replaces `bytes`.
    std::function<std::vector<uint8_t>(const Image&)> from = {};
};

struct Kind_Case {
    uint8_t kind;
    std::vector<Excluded> excluded;
    std::vector<Edge_Pattern> edges = {};  // edge values the page must write back as read
    std::vector<Edit> edits = {};
    int mem_first = 0, mem_count = 0;      // memory the page writes back too: seeded and compared
    // The kind's settings are never read: Write All writes nothing and says so.
    const char* nothing_to_write = nullptr;
    // Parameter cells Write All is known to carry (first, count). The file case
    // (Save, then "Open and Write" into a blank device of the kind) runs for every
    // kind with settings: the blank device gets the first device's bytes in every
    // cell a Write All of the first device writes, these among them, and every
    // other cell of it is left alone.
    std::vector<std::pair<int, int>> written = {};
    bool edits_over_every_pattern = false;  // each edit over every pattern, not only the random one
};

// Bytes of a text at a cell, one per character.
std::vector<Edge> Text_At(int cell, const std::string& bytes, bool memory = false) {
    std::vector<Edge> out;
    for (size_t i = 0; i < bytes.size(); ++i) out.push_back({cell + int(i), uint8_t(bytes[i]), memory});
    return out;
}
std::vector<Edge> Join(std::initializer_list<std::vector<Edge>> parts) {
    std::vector<Edge> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- power boxes and the LED driver: fields edited as the technician does it
Form_KRM& Krm(AllPagesWorld& a) { return *dynamic_cast<Form_KRM*>(a.w.V().Pages.Get(PAGE_KRM)); }
void Krm_Type(AllPagesWorld& a, ui::TextBox& box, const std::string& text) {
    box.userType(text);
    box.userEnter();
    a.w.run(1000);
}
Edit Krm_Typed(const char* field, std::function<ui::TextBox&(Form_KRM&)> box, const char* text, int cell,
               std::vector<uint8_t> bytes) {
    return {field, [box, text](AllPagesWorld& a) { Krm_Type(a, box(Krm(a)), text); }, cell, std::move(bytes)};
}
// I2t 0 (what "0.5" stores), Iovl 0 and 250, inhibition 250 (2500 ms), Vmin 0, Vmax 250, a 400 ms
// PWM period (6), a 2000 ms message period, names holding an erased byte, the standard variant.
const std::vector<Edge_Pattern> KRM_EDGES = {
    {"edge values",
     {{0x90, 0}, {0x91, 0}, {0x92, 250}, {0x93, 0}, {0x94, 250}, {0x98, 250}, {0xA0, 250}, {0xA8, 250}, {0xB0, 250},
      {0xB8, 250}, {0x40, 6}, {0x30, 0x07}, {0x31, 0xD0}, {0x41, 0}, {0x1A, 0xFF}, {0x52, 0xFF}},
     true}};
// The channel editor, opened from the page on its "Channels Setup" tab.
CANchannels& Channels(AllPagesWorld& a) {
    Krm(a).StdAlone_Toolbox.userClick();
    a.w.msg.clear();  // "In slave mode, CAN channels are not received by the CPU"
    CANchannels& e = *Channel_Editor(a.w.V());
    e.TabStrip_SETUP.userSelectTab(2);
    return e;
}
const Edit KRM_CHANNEL_COEF = {"coefficient A of channel 4",
                               [](AllPagesWorld& a) { Krm_Type(a, Channels(a).Ch_CoefA(3), "-7"); }, 0x233, {0xFF, 0xF9}};
// A click that toggles `mask` in one parameter cell: it writes the cell the device held, so toggled.
Edit Krm_Toggle(const char* field, std::function<void(AllPagesWorld&)> click, int cell, uint8_t mask) {
    return {field,
            [click](AllPagesWorld& a) {
                click(a);
                a.w.run(1000);
            },
            cell, {}, false, [cell, mask](const Image& b) { return Image{uint8_t(b[size_t(cell)] ^ mask)}; }};
}
const Edit KRM_CHANNEL_INTEL =
    Krm_Toggle("Intel order of channel 3", [](AllPagesWorld& a) { Channels(a).Check_Intel(2).userClick(); }, 0x220, 0x10);
const Edit KRM_STRATEGY_KILL = Krm_Toggle("KILL of strategy 2",
                                          [](AllPagesWorld& a) {
                                              CANchannels& e = Channels(a);
                                              e.TabStrip_SETUP.userSelectTab(4);
                                              e.Check_KILL(1).userClick();
                                          },
                                          0x330, 0x02);
const Edit KRM_OPTION =
    Krm_Toggle("Auto Restart of output 1", [](AllPagesWorld& a) { Krm(a).AutoRearmCheck(0).userClick(); }, 0x95, 0x04);
const Edit KRM_MODE = {"mode",
                       [](AllPagesWorld& a) {
                           Krm(a).Combo_Mode_.userSelect(Krm(a).Combo_Mode_.ListIndex == 1 ? 2 : 1);
                           a.w.run(1000);
                       },
                       0x39, {}, false, [](const Image& b) { return Image{uint8_t(b[0x39] == 1 ? 2 : 1)}; }};
Kind_Case Krm_Case(uint8_t kind, std::vector<Edit> edits) {
    Kind_Case k{kind, {}, KRM_EDGES, std::move(edits)};
    k.edits_over_every_pattern = true;
    return k;
}

// ---- power distribution: fields edited as the technician does it
void Dsx_Type(AllPagesWorld& a, ui::TextBox& box, const std::string& text) {
    ASSERT_TRUE(box.userType(text)) << box.Name;
    ASSERT_TRUE(box.userEnter()) << box.Name;
}
Form_DSX4810& Dsx(AllPagesWorld& a) { return *a.w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810); }
void Dsx_Output(AllPagesWorld& a, int n) { ASSERT_TRUE(Dsx(a).MSFG_Output.userClickCell(n, 0)); }
const std::vector<Edit>& Dsx_Edits() {
    static const std::vector<Edit> edits = {
        {"trip level, output 3", [](AllPagesWorld& a) { Dsx_Output(a, 3); Dsx_Type(a, Dsx(a).Text_DSX4810_TripLevel, "12.5"); },
         0xE010, {125}, true},
        {"inhibit time, output 30", [](AllPagesWorld& a) { Dsx_Output(a, 30); Dsx_Type(a, Dsx(a).Text_DSX4810_Tinhib, "370"); },
         0xE0D6, {37}, true},
        {"gain, AIN2",
         [](AllPagesWorld& a) {
             ASSERT_TRUE(Dsx(a).MSFG_Input.userClickCell(2, 0));
             Dsx_Type(a, Dsx(a).Text_DSX4810_CoefLin(0), "-300");
         },
         0xE188, {0xFE, 0xD4}, true},
        {"panels opened, Enter in every untouched field",
         [](AllPagesWorld& a) {
             Form_DSX4810& p = Dsx(a);
             for (int n : {3, 20, 30}) {
                 Dsx_Output(a, n);
                 for (ui::TextBox* t : {&p.Text_DSX4810_TripLevel, &p.Text_DSX4810_RearmSlope, &p.Text_DSX4810_VbatMin,
                                        &p.Text_DSX4810_VbatMax, &p.Text_DSX4810_Tinhib})
                     if (t->Enabled) t->userEnter();
             }
             ASSERT_TRUE(p.MSFG_Input.userClickCell(4, 0));
             for (ui::TextBox* t : p.Text_DSX4810_CoefLin.elements()) t->userEnter();
             p.Text_DSX4810_InName.userEnter();
             a.w.tb().DeviceName.userEnter();
         },
         0, {}, true},
    };
    return edits;
}

// ---- input modules and vehicle control unit: fields edited as the technician does it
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
    a.w.run(1000);
}
const std::vector<Edit> INPUT_AVERAGING_250 = {{"averaging, input 1", Edit_Input_Averaging, 0x110, {0x00, 0xFA}}};

// The unit's set point typed: 12 V.
void Edit_Unit_SetPoint(AllPagesWorld& a) {
    ui::TextBox& box = Vcu_Page(a).TextVCU_VsetPoint;
    ASSERT_TRUE(box.userType("12"));
    ASSERT_TRUE(box.userEnter());
    a.w.run(1000);
}

// ---- battery units: fields edited as the technician does it
ui::TextBox& Bms_Box(AllPagesWorld& a, bms::Field f) { return a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->Box(f); }
void Bms_Type(AllPagesWorld& a, bms::Field f, const std::string& text) {
    ASSERT_TRUE(Bms_Box(a, f).userType(text));
    ASSERT_TRUE(Bms_Box(a, f).userEnter());
}
const std::vector<Edit> BMS_EDITS = {
    {"cut-off 3100 mV", [](AllPagesWorld& a) { Bms_Type(a, bms::Field::CutOff, "3100"); }, 0x90, {0x0C, 0x1C}},
    {"T cell min -15 degC", [](AllPagesWorld& a) { Bms_Type(a, bms::Field::TcellMin, "-15"); }, 0xB3, {0xF1}},
    {"Enter in the unchanged capacity and cells in parallel",
     [](AllPagesWorld& a) {
         Bms_Box(a, bms::Field::CellCap).userEnter();
         Bms_Box(a, bms::Field::NCellPara).userEnter();
     },
     0, {}},
};
// Cells outside the editors' ranges or shown rounded: a current limit above
// 32767 units, a capacity of -1, -128 degC, a pre-charge time-out of 2550 ms,
// a time of 25.5 s, 65535 x 10 ms of auto off, the most negative gain, a
// charge cut-off byte of 255, 0 and 255 cells in series and parallel, no sensor.
const std::vector<Edge_Pattern> BMS_EDGES = {
    {"edge values",
     {{0x9E, 0xFF}, {0x9F, 0xFF}, {0x98, 0xFF}, {0x99, 0xFF}, {0xB2, 0x80}, {0xB0, 255}, {0xBB, 255}, {0xAC, 0xFF},
      {0xAD, 0xFF}, {0x40, 0x80}, {0x41, 0x00}, {0xB1, 255}, {0x96, 0}, {0x97, 255}, {0x9B, 0}, {0xC3, 1}}},
    {"name outside ASCII", Text_At(24, "Akku-\xE9  ")}};
// What Write All carries: the gain, 0x90..0x9F, auto off and pre-charge
// threshold, 0xB0..0xC5 (not the coulomb counters unless edited, not 0xAF).
const std::vector<std::pair<int, int>> BMS_WRITTEN = {{0x40, 2}, {0x90, 16}, {0xAC, 3}, {0xB0, 22}};

// ---- handlebar unit: the P2P on-time typed (40 x 10 ms)
const std::vector<Edit> HND_EDITS = {
    {"P2P on-time 40",
     [](AllPagesWorld& a) {
         ui::TextBox& box = a.w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD)->Field(3);
         ASSERT_TRUE(box.userType("40"));
         ASSERT_TRUE(box.userEnter());
     },
     0x25, {40}},
};
// ---- scooter control unit and lambda controller: fields typed and confirmed
void Type_Enter(AllPagesWorld& a, ui::TextBox& box, const std::string& text) {
    ASSERT_TRUE(box.userType(text)) << box.Name;
    ASSERT_TRUE(box.userEnter()) << box.Name;
    a.w.run(1000);  // what a field writes when confirmed goes out before Write All
}
Form_ZODozav& Scooter(AllPagesWorld& a) { return *a.w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV); }
Form_LSU49& Lambda(AllPagesWorld& a) { return *a.w.V().Pages.Get_As<Form_LSU49>(PAGE_LSU49); }
const std::vector<Edit> SCOOTER_EDITS = {
    {"circumference", [](AllPagesWorld& a) { Type_Enter(a, Scooter(a).TextVCU_Circonf, "1234"); }, 0x40, {0x04, 0xD2}},
    {"drive mode 3 power", [](AllPagesWorld& a) { Type_Enter(a, Scooter(a).TextVCU_MaxPWR(2), "150"); }, 0x92, {15}},
    {"odometer, written when confirmed", [](AllPagesWorld& a) { Type_Enter(a, Scooter(a).TextVCU_Odometre, "500"); },
     0x60, {0x01, 0xF4}},
};
const std::vector<Edit> LAMBDA_EDITS = {
    {"temperature set point", [](AllPagesWorld& a) { Type_Enter(a, Lambda(a).TextLSU_TsetPoint, "800"); }, 0x98, {0x03, 0x20}},
    {"engine-speed threshold", [](AllPagesWorld& a) { Type_Enter(a, Lambda(a).TextLSU_RPMthreshold, "40000"); }, 0x88,
     {0x9C, 0x40}},
};

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        Krm_Case(7, {Krm_Typed("Iovl of output 3", [](Form_KRM& p) -> ui::TextBox& { return p.Iovl(2); }, "2.5", 0xA0, {25}),
                     KRM_OPTION}),
        Krm_Case(8, {Krm_Typed("name of output 2", [](Form_KRM& p) -> ui::TextBox& { return p.OutName(1); }, "Wiper", 0x58,
                               {'W', 'i', 'p', 'e', 'r', ' ', ' ', ' '})}),
        Krm_Case(9, {Krm_Typed("Vmax of output 4", [](Form_KRM& p) -> ui::TextBox& { return p.Vmax(3); }, "14.2", 0xAC, {142}),
                     KRM_OPTION, KRM_CHANNEL_COEF, KRM_CHANNEL_INTEL, KRM_STRATEGY_KILL}),
        Krm_Case(15, {Krm_Typed("period of message 2", [](Form_KRM& p) -> ui::TextBox& { return p.RecurrenceTX(1); }, "250",
                                0x32, {0x00, 0xFA}),
                      Krm_Typed("coefficient B of analog input 2",
                                [](Form_KRM& p) -> ui::TextBox& { return p.TextKRM_analogLin(5); }, "-3", 0xEC, {0xFF, 0xFD})}),
        Krm_Case(22, {Krm_Typed("PWM period", [](Form_KRM& p) -> ui::TextBox& { return p.Tpwm; }, "16", 0x40, {246}), KRM_MODE}),
        // battery units and the charger board
        {12, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}, BMS_EDGES, BMS_EDITS, 0, 0, nullptr,
         BMS_WRITTEN},
        {17, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}, BMS_EDGES, BMS_EDITS, 0, 0, nullptr,
         BMS_WRITTEN},
        {21, {}, {}, {}, 0, 0, "the charger board's settings are never read: Write All has nothing to write"},
        // input modules, key fob
        {1, {}, {}, INPUT_AVERAGING_250},
        {2, {}, {}, INPUT_AVERAGING_250},
        {3, {}, {}, INPUT_AVERAGING_250},
        {18, {}, {}, INPUT_AVERAGING_250},
        {19, {}, {}, INPUT_AVERAGING_250},
        // vehicle control unit, handlebar unit, scooter control unit
        {16, {},
         {{"edge values", {{0x288, 250}, {0x28A, 251}, {0x290, 200}, {0x50, 255}, {0x51, 255}, {0x52, 255}, {0x53, 255},
                           {0x54, 255}, {0x55, 255}, {0x56, 255}, {0x20, 255}, {0x39, 0xFC}}}},
         {{"set point", Edit_Unit_SetPoint, 0x288, {56}}}},
        {240, {},
         {{"edge values", {{0x22, 0}, {0x23, 200}, {0x24, 255}, {0x25, 255}}},
          {"bit rate erased, name outside ASCII", Join({{{0x38, 0xFF}}, Text_At(24, "Lenk\xE9   ")})}},
         HND_EDITS, 0, 0, nullptr, {{0x22, 4}}},
        {13, {},
         {{"drive modes, ratio, cell voltage and current beyond the editors' ranges; a name outside ASCII",
           // drive-mode power 0, speed limit 0, ImotMax 200, acceleration 201; ratio 0; VcellMin
           // and I max motor 0xFFFF; a trip of 6553.5; a Bluetooth name with bytes after its end
           Join({Text_At(0x70, std::string("\xC9\x32\0\0\x64\x07\xC8", 7)), {{0x42, 0}},
                 Text_At(0x44, "\xFF\xFF"), Text_At(0x4A, "\xFF\xFF"), Text_At(0x62, "\xFF\xFF"),
                 Text_At(0xE0, std::string("R4\xE9v\0A\xFF ", 8))})}},
         SCOOTER_EDITS, 0, 0, nullptr,
         // settings, option byte, drive modes, magnet pairs, Bluetooth name
         {{0x37, 1}, {0x40, 9}, {0x4A, 6}, {0x66, 1}, {0x70, 7}, {0x80, 7}, {0x90, 7}, {0x2B6, 1}, {0xE0, 20}}},
        // lambda controller
        {14, {},
         {{"set point, reference, X1, stoichiometry beyond the editors' ranges",
           // set point 650, reference 930, X1 6.000 on the richness scale, stoichiometry 170.00,
           // engine-speed threshold 65535, a failure output of 0xFFFF mV
           Join({Text_At(0x98, "\x02\x8A\x03\xA2"), {{0x4E, 0}}, Text_At(0x58, "\x17\x70"), Text_At(0x3E, "\x42\x68"),
                 Text_At(0x88, "\xFF\xFF"), Text_At(0x42, "\xFF\xFF")})}},
         LAMBDA_EDITS, 0, 0, nullptr,
         // identifiers, output, fuel, probe and heater settings, both channel records
         {{0x20, 12}, {0x2F, 1}, {0x3A, 6}, {0x40, 11}, {0x4C, 4}, {0x58, 12}, {0x88, 6}, {0x90, 6}, {0x98, 4},
          {0x100, 4}, {0x110, 4}, {0x200, 9}, {0x210, 9}}},
        // power distribution
        {20, {},
         {{"erased bit rate, blank name", Join({{{23, 0xFF}}, Text_At(24, "        ")})},
          {"bit rate code 7, name with an erased byte", Join({{{23, 7}}, Text_At(24, "Ab\xFF     ")})},
          {"name outside ASCII", Text_At(24, "Akku-\xE9  ")},
          {"variant, erased set-up and records",
           Join({Text_At(24, "ZUVIVU  "), Text_At(50, "\xFF\xFF"), Text_At(56, "\xFF\xFF\xFF\xFF"), Text_At(62, "\xFF\xFF"),
                 Text_At(0xE000, std::string(8, '\xFF'), true), Text_At(0xE008, std::string(8, '\0'), true),
                 Text_At(0xE100, "\x80\0\0\0", true)})},
          {"variant, set-up beyond the editors' ranges",
           Join({Text_At(24, "ZUVIVU  "), Text_At(50, "\x27\x10"), Text_At(56, "\x0D\xAD\x80\x00")})}},
         Dsx_Edits(), 0xE000, 0xD00},
    };
    return kinds;
}

void PrintTo(const Kind_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

struct Pattern {
    std::string name;
    Image params;
    Image memory;  // the kind's memory range (mem_first, mem_count)
};

Image Memory(const AllPagesWorld& a, const Kind_Case& k) {
    Image m;
    for (int i = 0; i < k.mem_count; ++i) m.push_back(a.dev.mem(size_t(k.mem_first + i)));
    return m;
}

// The settings the device holds before the page reads them: identification
// cells 0..23 stay the simulator's own, except where an edge pattern sets them.
std::vector<Pattern> Patterns(const AllPagesWorld& a, const Kind_Case& k) {
    const Image base = a.params();
    const Image memBase = Memory(a, k);
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> b(0, 255);
    auto fill = [&](const char* name, auto byte) {
        Pattern p{name, base, memBase};
        for (size_t i = 24; i < p.params.size(); ++i) p.params[i] = byte(i);
        for (uint8_t& m : p.memory) m = byte(0);
        return p;
    };
    std::vector<Pattern> out = {fill("random", [&](size_t) { return static_cast<uint8_t>(b(rng)); }),
                                fill("all 0x00", [](size_t) { return uint8_t{0}; }),
                                fill("all 0xFF", [](size_t) { return uint8_t{0xFF}; })};
    const Pattern random = out.front();
    for (const Edge_Pattern& e : k.edges) {
        Pattern p = e.over_random ? random : Pattern{e.name, base, memBase};
        p.name = e.name;
        for (const Edge& x : e.bytes) {
            if (!x.memory) p.params.at(size_t(x.cell)) = x.value;
            else p.memory.at(size_t(x.cell - k.mem_first)) = x.value;
        }
        out.push_back(std::move(p));
    }
    return out;
}

void Load(AllPagesWorld& a, const Kind_Case& k, const Pattern& p) {
    for (size_t i = 0; i < p.params.size(); ++i) a.dev.setParam(i, p.params[i]);
    for (size_t i = 0; i < p.memory.size(); ++i) a.dev.setMem(size_t(k.mem_first) + i, p.memory[i]);
}

bool Is_Excluded(const Kind_Case& k, size_t cell) {
    for (const Excluded& e : k.excluded)
        if (cell >= size_t(e.first) && cell < size_t(e.first + e.count)) return true;
    return false;
}

// The device holds `params` in every cell the page does not normalise, and
// `memory` in the memory the page writes back.
void Expect_Device_Holds(const AllPagesWorld& a, const Kind_Case& k, const Image& params, const Image& memory) {
    const Image after = a.params();
    for (size_t i = 0; i < after.size(); ++i)
        if (!Is_Excluded(k, i)) {
            EXPECT_EQ(int(after[i]), int(params[i])) << "cell 0x" << std::hex << i;
        }
    const Image memAfter = Memory(a, k);
    for (size_t i = 0; i < memAfter.size(); ++i)
        EXPECT_EQ(int(memAfter[i]), int(memory[i])) << "memory 0x" << std::hex << k.mem_first + int(i);
}

class RoundTrip : public ::testing::TestWithParam<Kind_Case> {};

TEST_P(RoundTrip, ReadAllThenWriteAllLeavesTheDeviceByteIdentical) {
    const Kind_Case& k = GetParam();
    AllPagesWorld probe(k.kind);
    for (const Pattern& pattern : Patterns(probe, k)) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + pattern.name);
        AllPagesWorld a(k.kind);
        Load(a, k, pattern);
        a.w.msg.setDefaultAnswer(ui::vbNo);  // a question of Write All is answered "No"
        a.select();
        ASSERT_TRUE(a.w.P().Device_Identified());
        a.readAll();
        const Image before = a.params();
        const Image memBefore = Memory(a, k);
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
        Expect_Device_Holds(a, k, before, memBefore);
    }
}

// The kinds with a field edit listed.
std::vector<Kind_Case> Edited_Kinds() {
    std::vector<Kind_Case> out;
    for (const Kind_Case& k : Kinds())
        if (!k.edits.empty()) out.push_back(k);
    return out;
}
class RoundTripEdit : public ::testing::TestWithParam<Kind_Case> {};

TEST_P(RoundTripEdit, OneFieldEditedChangesOnlyItsBytes) {
    const Kind_Case& k = GetParam();
    AllPagesWorld probe(k.kind);
    std::vector<Pattern> patterns = Patterns(probe, k);
    if (!k.edits_over_every_pattern) patterns.resize(1);  // the random one
    for (const Pattern& pattern : patterns) {
        for (const Edit& e : k.edits) {
            SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + pattern.name + ", " + e.field);
            AllPagesWorld a(k.kind);
            Load(a, k, pattern);
            a.w.msg.setDefaultAnswer(ui::vbNo);
            a.select();
            a.readAll();
            Image want = a.params();
            Image memWant = Memory(a, k);
            const std::vector<uint8_t> bytes = e.from ? e.from(want) : e.bytes;
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (e.memory) memWant.at(size_t(e.cell - k.mem_first) + i) = bytes[i];
                else want.at(size_t(e.cell) + i) = bytes[i];
            }
            a.w.msg.clear();
            e.act(a);
            a.writeAll();
            for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
            Expect_Device_Holds(a, k, want, memWant);
        }
    }
}

// The kinds whose settings are read and written.
std::vector<Kind_Case> Kinds_With_Settings() {
    std::vector<Kind_Case> out;
    for (const Kind_Case& k : Kinds())
        if (!k.nothing_to_write) out.push_back(k);
    return out;
}
class RoundTripFile : public ::testing::TestWithParam<Kind_Case> {};

// Parameter cells written (command 1) to a device since its requests were cleared.
std::set<size_t> Written_Cells(const devsim::SimDevice& d) {
    std::set<size_t> cells;
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 1 && f.Data[1] == 0xF0) cells.insert(size_t(f.Data[2]) << 8 | f.Data[3]);
    return cells;
}

// Saved, then opened and written into a blank device of the same kind.
TEST_P(RoundTripFile, SavedThenOpenedAndWrittenIntoABlankDeviceGivesItTheFirstDevicesBytes) {
    const Kind_Case& k = GetParam();
    AllPagesWorld probe(k.kind);
    const Image image = Patterns(probe, k).front().params;
    AllPagesWorld a(k.kind);
    devsim::SimDevice& blank = a.w.sim.add(k.kind, 6);
    for (size_t i = 0; i < image.size(); ++i) a.dev.setParam(i, image[i]);
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.select();
    ASSERT_TRUE(a.w.P().Device_Identified());
    // The cells a Write All of the first device carries (it writes back what it read).
    a.dev.clearRequests();
    a.writeAll();
    const std::set<size_t> carried = Written_Cells(a.dev);
    ASSERT_FALSE(carried.empty()) << "Write All wrote nothing";
    for (auto [first, count] : k.written)
        for (int i = first; i < first + count; ++i) EXPECT_TRUE(carried.count(size_t(i))) << "cell 0x" << std::hex << i;
    a.w.msg.clear();
    const test::TempDir dir;
    const std::string path = (dir.path / ("first." + Get_Config_Extension(k.kind))).string();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileSaveAs.userClick();
    for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
    ASSERT_TRUE(std::filesystem::exists(path));

    a.w.announce(blank);
    a.w.run(1500);
    ASSERT_TRUE(a.w.click(blank));
    a.w.run(6000);
    ASSERT_EQ(a.w.P().Adresse_Module, blank.address());
    Image untouched;
    for (size_t i = 0; i < PARAM_SIZE; ++i) untouched.push_back(blank.param(i));
    a.dev.clearRequests();
    blank.clearRequests();
    a.w.msg.clear();
    a.w.files.push(path);
    a.w.V().MDIForm1.FileOpenWrite.userClick();
    a.w.run(8000);
    for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
    EXPECT_EQ(a.dev.countRequests(1), 0u) << "the first device was written";
    for (const TrameCAN& f : blank.requests()) {
        if (f.Data[0] != 1 || f.Data[1] != 0xF0) continue;
        const size_t cell = size_t(f.Data[2]) << 8 | f.Data[3];
        if (Is_Excluded(k, cell)) continue;
        EXPECT_EQ(int(f.Data[6]), int(image.at(cell))) << "written to cell 0x" << std::hex << cell;
    }
    for (size_t i = 0; i < PARAM_SIZE; ++i) {
        if (Is_Excluded(k, i)) continue;
        if (carried.count(i)) EXPECT_EQ(int(blank.param(i)), int(image[i])) << "cell 0x" << std::hex << i;
        else EXPECT_EQ(int(blank.param(i)), int(untouched[i])) << "cell 0x" << std::hex << i << " is not written";
    }
}

std::string Kind_Name(const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); }
INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip, ::testing::ValuesIn(Kinds()), Kind_Name);
INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTripEdit, ::testing::ValuesIn(Edited_Kinds()), Kind_Name);
INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTripFile, ::testing::ValuesIn(Kinds_With_Settings()), Kind_Name);

}  // namespace
}  // namespace vrx::testing
