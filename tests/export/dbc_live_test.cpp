// A DBC file written by "&Export to DBC" decodes the device's own frames to the
// values its page shows. For each case a simulated device holds a configuration;
// the user opens the bus, selects the device and presses Read All; the device
// sends its frames of one moment (its status frames, which the page shows, and
// the messages its configuration asks for, which the file describes); the user
// exports the file from the menu. canmatrix, a DBC library nobody here wrote,
// decodes the frames with the file, and every signal it finds must equal what the
// page shows for the same moment, to the page's precision.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <cstdio>
#include <sstream>

#include "channels/ShellChannelsHost.h"
#include "export/DbcExport.h"
#include "export/DbcPages.h"
#include "pages/lambda/Form_LSU49.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/vcu/Form_QIXsaisie.h"
#include "pages/vcu/Form_VCU.h"
#include "protocol/Fields.h"
#include "tests/export/DbcTools.h"
#include "tests/shell/ShellWorld.h"

namespace vrx {
namespace {

// A value the page shows and the step of its last digit.
struct Shown {
    double value = 0;
    double step = 1;
};
using Reader = std::function<Shown()>;
// "<message> <signal>" as the file names them -> where the page shows that value.
using Expected = std::map<std::string, Reader>;

Shown Text(const std::string& text, double step) { return {Leading_Number(text), step}; }

struct World {
    testing::ShellWorld w{Options()};
    devsim::SimDevice* dev = nullptr;

    static testing::ShellWorldOptions Options() {
        testing::ShellWorldOptions o;
        o.start = false;
        return o;
    }
    World() {
        Register_Channel_Editor(w.V());
        Register_Power_Box_Page(w.V());
        Register_Lambda_Page(w.V());
        Register_VCU_Page(w.V());
        Register_DBC_Export(w.V(), Dbc_Read_Pages);
        w.V().Start();
    }
    Form_KRM& krm() { return *w.V().Pages.Get_As<Form_KRM>(PAGE_KRM); }
    Form_VCU& vcu() { return *w.V().Pages.Get_As<Form_VCU>(PAGE_VCU); }
    Form_LSU49& lsu() { return *w.V().Pages.Get_As<Form_LSU49>(PAGE_LSU49); }

    // The user opens the bus, clicks the device in the tree and presses Read All.
    void Read_All() {
        w.openBus();
        w.announce(*dev);
        w.run(500);
        ASSERT_TRUE(w.click(*dev));
        w.run(4000);
        ASSERT_TRUE(w.P().Device_Identified());
        ASSERT_TRUE(w.tb().ReadAll_.userClick());
        w.run(6000);
    }
    // The device's frames of one moment, as the page receives and paints them.
    std::vector<TrameCAN> Frames_At(uint64_t nowMs) {
        w.bus.clearHistory();
        w.sim.live(nowMs);
        std::vector<TrameCAN> frames(w.bus.history().begin(), w.bus.history().end());
        w.run(300);
        return frames;
    }
    // "&Export to DBC" into `file`.
    void Export(const std::filesystem::path& file) {
        w.files.push(file.string());
        ASSERT_TRUE(w.V().MDIForm1.ExportDBC.Enabled);
        ASSERT_TRUE(w.V().MDIForm1.ExportDBC.userClick());
    }
};

void Put(devsim::SimDevice& d, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) d.setParam(at++, b);
}
void Put_Text(devsim::SimDevice& d, size_t at, size_t width, const std::string& text) {
    for (size_t k = 0; k < width; ++k) d.setParam(at + k, k < text.size() ? uint8_t(text[k]) : uint8_t(' '));
}

// ---- power boxes ----

struct Box_States {
    uint8_t on = 0x05, open = 0, tripped = 0, warning = 0, protect = 0;
};

void Configure_Box(devsim::SimDevice& d, const std::array<std::string, 6>& names, const Box_States& st,
                   bool regulator = false) {
    d.setFirmware(3, 6, 0);
    // Currents 0x0CF00110, states 0x0CF00111, drive 0x220, I2t 0x0CF00112, every 100 ms; analog 0x0CF00113.
    Put(d, 0x20, {0x8C, 0xF0, 0x01, 0x10, 0x8C, 0xF0, 0x01, 0x11, 0x00, 0x00, 0x02, 0x20, 0x8C, 0xF0, 0x01, 0x12});
    Put(d, 0x30, {0x00, 0x64, 0x00, 0x64, 0x00, 0x64});
    Put(d, 0x3C, {0x8C, 0xF0, 0x01, 0x13, 0xF6, uint8_t(regulator ? 1 : 0), 0x8C, 0x64});
    for (size_t i = 0; i < 6; ++i) {
        if (names[i] == "\xFF") for (size_t k = 0; k < 8; ++k) d.setParam(0x50 + 8 * i + k, 0xFF);
        else Put_Text(d, 0x50 + 8 * i, 8, names[i]);
        // I2t setting 35 (about 3 A2s); output 2 "always on".
        Put(d, 0x90 + 8 * i, {50, 35, 30, 90, 160, uint8_t(i == 1 ? 0x15 : 0x05), 100, uint8_t(i)});
    }
    Put_Text(d, 0xD0, 7, "Fuel lv");
    Put_Text(d, 0xD8, 7, "Oil");
    Put(d, 0xE0, {0x00, 0x0A, 0x00, 0x64, 0xFF, 0xF6, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    std::vector<uint8_t>& s = d.liveState();  // tools/devsim/live/PowerBox.cpp
    s.assign(10, 0);
    s[0] = 1;
    s[1] = st.on;
    s[2] = 124;  // 12.4 V
    s[3] = st.open;
    s[4] = st.tripped;
    s[5] = st.warning;
    s[6] = 35;
    s[9] = st.protect;
}

// The state byte of output i as the page shows it: on (green), open load (blue
// added), tripped (red), warning (yellow, over the rest), voltage protection (bold
// Vmin), "always on" (its check box), feedback (on with a current); the page
// shows no strategy state.
Shown Output_State(Form_KRM& p, int i) {
    const uint32_t c = p.Iout_A(i).BackColor;
    const bool on = c == 0x00FF00 || c == 0xFFFF00, tripped = c == 0x0000FF || c == 0xFF00FF;
    const bool open = c == 0xFF0000 || c == 0xFFFF00 || c == 0xFF00FF;
    int v = (on && Leading_Number(p.Iout_A(i).Text) > 0 ? 0x01 : 0) | (on ? 0x02 : 0) | (open ? 0x04 : 0) |
            (tripped ? 0x08 : 0) | (p.Vmin(i).FontBold ? 0x10 : 0) | (c == 0x00FFFF ? 0x20 : 0) |
            (p.PermanentCheck(i).Value == ui::vbChecked ? 0x40 : 0);
    return {double(v), 1};
}

Expected Box_Page(World& x, uint8_t kind, const std::array<std::string, 6>& dbcNames) {
    Form_KRM& p = x.krm();
    Expected e;
    for (int i = 0; i < 6; ++i) {
        const std::string& n = dbcNames[size_t(i)];
        e["Dev_Currents " + n + "_Current"] = [&p, i] { return Text(p.Iout_A(i).Text, 0.1); };
        e["Dev_States " + n + "_State"] = [&p, i] { return Output_State(p, i); };
        e["Dev_I2t " + n + "_I2t"] = [&p, i] { return Shown{double(p.ProgressBar_I2T(i).Value), 1}; };
    }
    e["Dev_Currents Total_Current"] = [&p] { return Text(p.Itotal.Text, 0.1); };
    e["Dev_States Vbat"] = [&p] { return Text(p.Vbat_.Text, 0.1); };
    e["Dev_States Tcpu"] = [&p] { return Text(p.Tpross.Text, 1); };
    if (kind == 15) {
        const char* const names[4] = {"Fuel_lv", "Fuel_lv_2", "Oil", "Oil_2"};
        for (int k = 0; k < 4; ++k) e[std::string("Dev_AIN ") + names[k]] = [&p, k] { return Text(p.TextKRM_Analog(k).Text, 1); };
    }
    return e;
}

// ---- input modules ----

struct Input {
    std::string name;
    uint8_t config = 0;    // bit 4: 1 Hz
    uint8_t decimals = 0;
};
struct Message {
    int row;               // 1..8
    uint32_t id;           // bit 31: 29-bit
    uint8_t config;        // DLC, bit 4 Intel, bit 5 sent when changed
    std::array<uint8_t, 4> words;
};

void Configure_Module(devsim::SimDevice& d, const std::vector<Input>& inputs, const std::vector<Message>& messages) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        const size_t R = 0x100 + 32 * i;
        Put_Text(d, R, 16, inputs[i].name);
        Put(d, R + 16, {0x00, 0x64, inputs[i].config, 0, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0F});
        d.setParam(R + 31, inputs[i].decimals);
    }
    for (int m = 1; m <= 8; ++m) d.setParam(0x70 + 2 * size_t(m - 1), 0), d.setParam(0x71 + 2 * size_t(m - 1), 0);
    for (const Message& m : messages) {
        const size_t k = size_t(m.row - 1);
        const bool ext = m.id & 0x80000000u;
        const uint32_t id = m.id & 0x1FFFFFFF;
        Put(d, 0x20 + 4 * k, {uint8_t(ext ? 0x80 | id >> 24 : 0), uint8_t(ext ? id >> 16 : 0), uint8_t(id >> 8), uint8_t(id)});
        d.setParam(0x48 + k, m.config);
        for (size_t w = 0; w < 4; ++w) d.setParam(0x50 + 4 * k + w, m.words[w]);
        Put(d, 0x70 + 2 * k, {0x00, 0x64});
    }
}

// Where the page shows a signal of an input module: the live grid (row = input,
// column by what the signal is) or one of the reference fields.
Reader Grid(World& x, int row, int col, double step) {
    return [&x, row, col, step] { return Text(x.vcu().MSFG_QIXData.TextMatrix(row, col), step); };
}
Reader Field(World& x, int item, double step) {
    return [&x, item, step] { return Text(x.vcu().TextVCU_VANA(item).Text, step); };
}

// ---- lambda controller ----

struct Lambda_Setup {
    bool intel;
    uint8_t word4;      // 0..6
    uint8_t typeAin;    // 0x8D: 0x81 exhaust pressure, 0x82 TCK2ANA, 0x84 generic
    uint8_t index;      // CAN index
    uint32_t id1, id2, id3;  // bit 31: 29-bit
};

void Configure_Lambda(devsim::SimDevice& d, const Lambda_Setup& s) {
    auto id = [&](size_t at, uint32_t v) {
        const bool ext = v & 0x80000000u;
        v &= 0x1FFFFFFF;
        Put(d, at, {uint8_t(ext ? 0x80 | v >> 24 : 0), uint8_t(ext ? v >> 16 : 0), uint8_t(v >> 8), uint8_t(v)});
    };
    id(0x20, s.id1);
    id(0x24, s.id2);
    id(0x28, 0x7F0);
    id(0x60, s.id3);
    d.setParam(0x2F, s.index);
    d.setParam(0x3A, uint8_t(s.word4 | (s.intel ? 0x10 : 0) | 0x60));  // ID 1 and ID 2 sent
    Put(d, 0x3E, {0x05, 0xB1});
    Put(d, 0x48, {10, 20, 0});
    Put(d, 0x4D, {128});
    d.setParam(0x8D, s.typeAin);
    Put(d, 0x90, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    Put(d, 0x98, {0x03, 0x0C, 0x03, 0x0C});
}

Expected Lambda_Page(World& x, const Lambda_Setup& s) {
    Form_LSU49& p = x.lsu();
    auto box = [&p](ui::TextBox& b, double step) -> Reader { return [&b, step] { return Text(b.Text, step); }; };
    // The four main boxes in a show mode: box 1 shows the learned "ID 2" message of this controller.
    auto shown_as = [&x, &p](int mode, double step) -> Reader {
        return [&x, &p, mode, step] {
            p.ComboLSU_ScaleMode.userSelect(mode);
            x.w.run(250);
            const Shown v = Text(p.TextLSU_Richesse.Text, step);
            p.ComboLSU_ScaleMode.userSelect(0);
            x.w.run(250);
            return v;
        };
    };
    const double inputStep = s.typeAin == 0x82 ? 0.1 : 1;
    Expected e;
    e["Dev_Miscellaneous Dev_Vbat"] = box(p.TextLSU_Vbat, 0.1);
    e["Dev_Miscellaneous Dev_Vheat"] = box(p.TextLSU_Vheat, 0.1);
    e["Dev_Miscellaneous Dev_Iheat"] = box(p.TextLSU_Iheat, 0.1);
    e["Dev_Miscellaneous Dev_Diag"] = [&p] {
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits |= (p.CheckLSU1(b).Value == ui::vbChecked ? 1 : 0) << b;
        return Shown{double(bits), 1};
    };
    e["Dev_Miscellaneous Dev_Tprobe"] = box(p.TextLSU_Tsonde, 1);
    const std::map<int, std::pair<const char*, Reader>> word4 = {
        {0, {"Vout", box(p.TextLSU_VoutApply, 1)}},   {1, {"Richness", box(p.TextLSU_Richesse, 0.001)}},
        {2, {"Lambda", box(p.TextLSU_Lambda, 0.001)}}, {3, {"O2", box(p.TextLSU_O2, 0.01)}},
        {4, {"AFR", box(p.TextLSU_AFR, 0.01)}},        {5, {"Ip", box(p.TextLSU_Ip, 0.001)}},
        {6, {"ElabVin", box(p.TextLSU_ExtInput, inputStep)}}};
    e[std::string("Dev_Miscellaneous Dev_") + word4.at(s.word4).first] = word4.at(s.word4).second;
    e["Dev_Rich_All_Scales Dev_Vout"] = box(p.TextLSU_VoutApply, 1);
    e["Dev_Rich_All_Scales Dev_Richnesse"] = shown_as(1, 0.001);
    e["Dev_Rich_All_Scales Dev_Lambda"] = shown_as(2, 0.001);
    e["Dev_Rich_All_Scales Dev_O2"] = shown_as(3, 0.01);
    const char* first = s.typeAin == 0x81 ? "Pexhaust" : s.typeAin == 0x82 ? "TCK" : "ElabVin";
    e[std::string("Dev_Level4_MSG Dev_") + first] = box(p.TextLSU_ExtInput, inputStep);
    e[s.typeAin == 0x81 ? "Dev_Level4_MSG Dev_Pexhaust_2" : "Dev_Level4_MSG Dev_Pexhaust"] = box(p.TextLSU_P3, 1);
    e["Dev_Level4_MSG Dev_Ip_Raw"] = box(p.TextLSU_IpRaw, 0.001);
    e["Dev_Level4_MSG Dev_IpRef"] = box(p.TextLSU_Ip, 0.001);
    return e;
}

// ---- the cases ----

struct Case {
    const char* name;
    uint8_t kind;
    uint64_t at;  // the moment of the frames, ms of the simulated device's clock
    std::function<void(devsim::SimDevice&)> configure;
    std::function<Expected(World&)> page;
    std::function<void(World&)> beforeFrames = {};
    std::function<void(World&)> afterFrames = {};  // what the user does before exporting
};

const std::array<std::string, 6> BOX_NAMES = {"Head", "Pump", "", "Fan", "Horn lt", "Wiper"};
const std::array<std::string, 6> BOX_DBC_NAMES = {"Head", "Pump", "Output3", "Fan", "Horn_lt", "Wiper"};

std::vector<Case> Cases() {
    std::vector<Case> c;
    auto box = [&](const char* name, uint8_t kind, Box_States st, std::array<std::string, 6> names,
                   std::array<std::string, 6> dbcNames, bool regulator = false) {
        c.push_back({name, kind, 12000,
                     [=](devsim::SimDevice& d) { Configure_Box(d, names, st, regulator); },
                     [=](World& x) { return Box_Page(x, kind, dbcNames); }});
    };
    box("Box7", 7, {}, BOX_NAMES, BOX_DBC_NAMES);
    box("Box7Regulator", 7, {0x21}, BOX_NAMES, BOX_DBC_NAMES, true);
    // Output 2 tripped, output 4 on with an open load, a warning on output 6, output 1 protected.
    box("Box9", 9, {0x0B, 0x08, 0x02, 0x20, 0x01}, BOX_NAMES, BOX_DBC_NAMES);
    box("Box15", 15, {0x3F, 0x04}, BOX_NAMES, BOX_DBC_NAMES);
    // Output 5's name was never written.
    box("Box22", 22, {0x11}, {"Head", "Pump", "Aux", "Fan", "\xFF", "Wiper"},
        {"Head", "Pump", "Aux", "Fan", "Output5", "Wiper"});

    auto module = [&](const char* name, uint8_t kind, std::vector<Input> inputs, std::vector<Message> messages,
                      std::function<Expected(World&)> page) {
        c.push_back({name, kind, 7300, [=](devsim::SimDevice& d) { Configure_Module(d, inputs, messages); }, page});
    };
    // Input 2 with one decimal, input 4 with two; input 3 counts 1 Hz, input 4 0.1 Hz;
    // input 4 reads a resistance above 32767 Ohm.
    module("QixLight", 1, {{"Brake"}, {"Throttle", 0, 1}, {"Speed", 0x10}, {"Level", 0, 2}},
           {{1, 0x181, 0x08, {8, 17, 34, 35}}, {2, 0x8CFF0001, 0x16, {27, 19, 38, 116}}},
           [](World& x) {
               return Expected{{"Dev_Msg1 Brake", Grid(x, 1, 1, 1)},       {"Dev_Msg1 Throttle", Grid(x, 2, 2, 0.1)},
                               {"Dev_Msg1 Speed", Grid(x, 3, 4, 1)},       {"Dev_Msg1 Level", Grid(x, 4, 4, 0.1)},
                               {"Dev_Msg2 Level", Grid(x, 4, 3, 1)},       {"Dev_Msg2 Level_2", Grid(x, 4, 2, 0.01)},
                               {"Dev_Msg2 Speed", Grid(x, 3, 5, 1)}};
           });
    module("QixFull", 2, {{"Pedal", 0, 2}, {"Wheel", 0x10}, {"Oil", 0, 1}, {"Fuel"}},
           {{3, 0x8CFF0003, 0x38, {40, 41, 16, 25}}, {5, 0x205, 0x08, {11, 32, 33, 18}}},
           [](World& x) {
               return Expected{{"Dev_Msg3 Pedal", Grid(x, 1, 6, 0.1)},     {"Dev_Msg3 Wheel", Grid(x, 2, 6, 0.1)},
                               {"Dev_Msg3 Pedal_2", Grid(x, 1, 2, 0.01)},  {"Dev_Msg3 Wheel_2", Grid(x, 2, 3, 1)},
                               {"Dev_Msg5 Fuel", Grid(x, 4, 1, 1)},        {"Dev_Msg5 Pedal", Grid(x, 1, 4, 0.1)},
                               {"Dev_Msg5 Wheel", Grid(x, 2, 4, 1)},       {"Dev_Msg5 Oil", Grid(x, 3, 2, 0.1)}};
           });
    // Thermocouples with one, two and no decimals (the page shows each in its
    // decimals), the cold junction in tenths of a degree, in both byte orders.
    module("QixTck", 3, {{"Exhaust", 0, 1}, {"Turbo", 0, 2}, {"Intake"}, {"Manifold"}},
           {{1, 0x8CFF0010, 0x08, {16, 17, 23, 10}}, {2, 0x3A0, 0x16, {19, 23, 18, 116}}},
           [](World& x) {
               return Expected{{"Dev_Msg1 Exhaust", Grid(x, 1, 2, 0.1)}, {"Dev_Msg1 Turbo", Grid(x, 2, 2, 0.01)},
                               {"Dev_Msg1 T_COLD", Field(x, 11, 0.1)},   {"Dev_Msg1 Intake", Grid(x, 3, 1, 1)},
                               {"Dev_Msg2 Manifold", Grid(x, 4, 2, 1)},  {"Dev_Msg2 T_COLD", Field(x, 11, 0.1)},
                               {"Dev_Msg2 Intake", Grid(x, 3, 2, 1)}};
           });
    // The user gives a thermocouple with no decimals one decimal in the input
    // editor while its frames stay the same: the page shows the value in tenths at
    // once, as the file then decodes it.
    c.push_back({"QixTckEdited", 3, 7300,
                 [](devsim::SimDevice& d) {
                     Configure_Module(d, {{"Exhaust"}, {"Turbo", 0, 1}, {"Intake"}, {"Manifold"}},
                                      {{1, 0x8CFF0011, 0x18, {16, 17, 23, 8}}});
                 },
                 [](World& x) {
                     return Expected{{"Dev_Msg1 Exhaust", Grid(x, 1, 2, 0.1)},
                                     {"Dev_Msg1 Turbo", Grid(x, 2, 2, 0.1)},
                                     {"Dev_Msg1 T_COLD", Field(x, 11, 0.1)},
                                     {"Dev_Msg1 Exhaust_2", Grid(x, 1, 1, 1)}};
                 },
                 {},
                 [](World& x) {
                     Form_VCU& p = x.vcu();
                     ASSERT_EQ(p.MSFG_SetupQIX.TextMatrix(1, 10), " 0");
                     const std::string before = p.MSFG_QIXData.TextMatrix(1, 2);
                     ASSERT_TRUE(p.MSFG_SetupQIX.userClickCell(1, 10));
                     Form_QIXsaisie& d = p.Saisie();
                     ASSERT_TRUE(d.Visible);
                     ASSERT_TRUE(d.Text_QIXsaisie_Dec.userType("1"));
                     ASSERT_TRUE(d.Command_QIXsaisie_Apply.userClick());
                     ASSERT_TRUE(d.Command_QIXsaisie_Close.userClick());
                     x.w.run(1000);
                     ASSERT_EQ(p.MSFG_SetupQIX.TextMatrix(1, 10), " 1");
                     EXPECT_EQ(Leading_Number(std::string(p.MSFG_QIXData.TextMatrix(1, 2))), Leading_Number(before) / 10);
                 }});
    module("Module18", 18, {{"A1"}, {"A2"}, {"A3"}, {"A4"}, {"Gear"}, {"Clutch", 0, 1}, {"Brake"}, {"Boost", 0, 2}},
           {{1, 0x8CFF0020, 0x18, {12, 21, 30, 58}}, {2, 0x321, 0x06, {56, 57, 23, 116}}},
           [](World& x) {
               return Expected{{"Dev_Msg1 Gear", Grid(x, 5, 1, 1)},  {"Dev_Msg1 Clutch", Grid(x, 6, 2, 0.1)},
                               {"Dev_Msg1 Brake", Grid(x, 7, 3, 1)}, {"Dev_Msg1 Vbat", Field(x, 10, 1)},
                               {"Dev_Msg2 Vref1", Field(x, 8, 1)},   {"Dev_Msg2 Vref2", Field(x, 9, 1)},
                               {"Dev_Msg2 Boost", Grid(x, 8, 2, 0.01)}};
           });
    // An unnamed input: its words are named after their labels.
    module("RemTag19", 19, {{"", 0, 1}},
           {{4, 0x300, 0x14, {8, 16, 116, 116}}},
           [](World& x) {
               return Expected{{"Dev_Msg4 ADC_mV_input1", Grid(x, 1, 1, 1)}, {"Dev_Msg4 Input1_Lin", Grid(x, 1, 2, 0.1)}};
           });

    auto lambda = [&](const char* name, uint64_t at, Lambda_Setup s) {
        c.push_back({name, 14, at, [=](devsim::SimDevice& d) { Configure_Lambda(d, s); },
                     [=](World& x) { return Lambda_Page(x, s); },
                     // Learns this controller's "ID 2" message for the show modes.
                     [](World& x) { ASSERT_TRUE(x.lsu().TextLSU_Richesse.userDblClick()); }});
    };
    // Rich (O2 below 0), Intel order, O2 in word 4, a TCK2ANA input.
    lambda("LambdaRich", 4700, {true, 3, 0x82, 2, 0x400, 0x410, 0x420});
    // Lean, Motorola order, the analog input in word 4.
    lambda("LambdaLean", 14100, {false, 6, 0x82, 5, 0x8CFF0100, 0x8CFF0200, 0x8CFF0300});
    // Warming, the pump current in word 4, exhaust pressure on the input.
    lambda("LambdaWarming", 2000, {false, 5, 0x81, 0, 0x500, 0x501, 0x502});
    return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DbcLive : public ::testing::TestWithParam<Case> {};

TEST_P(DbcLive, EveryDescribedSignalDecodesToWhatThePageShows) {
    const Case& c = GetParam();
    World x;
    x.dev = &x.w.sim.add(c.kind, 0x21);
    x.dev->setUserName("Dev");
    c.configure(*x.dev);
    x.Read_All();
    if (HasFatalFailure()) return;
    if (c.beforeFrames) c.beforeFrames(x);
    const std::vector<TrameCAN> frames = x.Frames_At(c.at);
    if (c.afterFrames) c.afterFrames(x);
    if (HasFatalFailure()) return;

    const std::filesystem::path dir = test::Dbc_Output_Dir();
    const std::filesystem::path dbc = dir / (std::string("live_") + c.name + ".dbc");
    const std::filesystem::path framesFile = dir / (std::string("live_") + c.name + ".frames");
    x.Export(dbc);
    EXPECT_EQ(x.w.msg.count(), 0u) << (x.w.msg.count() ? x.w.msg.last().text : "");
    {
        std::ofstream out(framesFile);
        for (const TrameCAN& f : frames) {
            char line[64];
            std::snprintf(line, sizeof line, "%X %d ", f.ID, f.extended() ? 1 : 0);
            out << line;
            for (int b = 0; b < f.DLC; ++b) {
                std::snprintf(line, sizeof line, "%02X", f.Data[size_t(b)]);
                out << line;
            }
            out << "\n";
        }
    }
    const std::string decoded = test::Run_Dbc_Script("decode_dbc.py", "'" + dbc.string() + "' '" + framesFile.string() + "'");

    Expected expected = c.page(x);
    std::set<std::string> seen;
    std::istringstream lines(decoded);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("N ", 0) == 0) continue;  // a frame the file does not describe
        ASSERT_NE(line.rfind("E ", 0), 0u) << line << "\n" << decoded;
        if (line.rfind("S ", 0) != 0) continue;  // what the library says besides
        std::istringstream in(line.substr(2));
        std::string message, signal, value;
        in >> message >> signal >> value;
        const std::string key = message + " " + signal;
        seen.insert(key);
        auto it = expected.find(key);
        if (it == expected.end()) {
            ADD_FAILURE() << "the file describes " << key << ", which the page does not show\n" << decoded;
            continue;
        }
        const Shown page = it->second();
        EXPECT_NEAR(std::stod(value), page.value, page.step / 2 + 1e-9) << key;
    }
    for (const auto& [key, reader] : expected)
        EXPECT_TRUE(seen.count(key)) << key << " was not decoded from the device's frames\n" << decoded;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DbcLive, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vrx
