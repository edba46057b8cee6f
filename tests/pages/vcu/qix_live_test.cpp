// Live messages of the input modules: frames in, grid texts, rotary and
// reference boxes, digital-input colours out.
#include <gtest/gtest.h>

#include <sstream>

#include "VcuWorld.h"

namespace vrx::testing {
namespace {

// What the page shows at a place: "Q r c" a cell of the live grid, "R i" a
// rotary box, "V i" a reference box, "D r" the five state colours of a
// digital-input row as letters (G Y R O B, "." for white).
std::string Shown(Form_VCU& p, const std::string& where) {
    std::istringstream in(where);
    char what = 0;
    int a = 0, b = 0;
    in >> what >> a >> b;
    switch (what) {
    case 'Q': return p.MSFG_QIXData.TextMatrix(a, b);
    case 'R': return p.TextVCU_VirtualRotary(a).Text;
    case 'V': return p.TextVCU_VANA(a).Text;
    case 'D': {
        std::string s;
        const char on[] = "GYROB";
        const uint32_t colours[] = {0x00FF00, 0x00FFFF, 0x0000FF, 0x0080FF, 0xFF0000};
        for (int c = 1; c <= 5; ++c) {
            const uint32_t col = p.MSFG_DIN.CellBackColor(a, c);
            s += col == colours[c - 1] ? on[c - 1] : col == 0xFFFFFF ? '.' : '?';
        }
        return s;
    }
    default: return "?";
    }
}

struct LiveCase {
    const char* name;
    uint8_t kind;
    bool mode11;
    bool extended;
    uint32_t id;  // 29-bit: the type byte (added to the module's address); 11-bit: the identifier
    std::array<uint8_t, 8> data;
    std::vector<std::pair<std::string, std::string>> expected;
};

class QixLive : public ::testing::TestWithParam<LiveCase> {};

TEST_P(QixLive, FrameReachesItsPlace) {
    const LiveCase& c = GetParam();
    VcuWorld x;
    Protocol& P = x.P();
    P.DeviceKind = c.kind;
    x.w.V().FileDeviceKind = c.kind;
    P.Adresse_Module = uint32_t{c.kind} << 16 | 5;
    P.Mode_11bit = c.mode11;
    Form_VCU& page = x.page();
    page.Select_Form(c.kind, false);
    P.Img.Image_Param[0x100 + 31].Value = 1;     // input 1: one decimal
    P.Img.Image_Param[0x100 + 18].Value = 0x10;  // input 1: 1 Hz resolution
    P.Img.Image_Param[0x120 + 18].Value = 0x00;
    P.Img.Image_Param[0x120 + 31].Value = 0;

    TrameCAN f;
    f.Flags = c.extended ? TrameCAN::EXTENDED : 0;
    f.ID = c.extended ? (c.id << 24) + P.Adresse_Module : c.id;
    f.DLC = 8;
    f.Data = c.data;
    P.RX_Frame = f;
    page.Decripte_Protocole(c.kind);
    EXPECT_EQ(P.RX_Frame, f);  // left as it came for the decoders after this one
    bool fromFile = true;
    page.Refresh_Value(c.kind, fromFile);
    for (const auto& [where, text] : c.expected) EXPECT_EQ(Shown(page, where), text) << where;
}

const std::array<uint8_t, 8> STATES{0x05, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x83, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Messages, QixLive,
    ::testing::Values(
        LiveCase{"Msg1Volts", 2, false, true, 0x11, {0x01, 0xF4, 0x03, 0xE8, 0, 0, 0xFF, 0xFF},
                 {{"Q 1 1", " 500"}, {"Q 2 1", " 1000"}, {"Q 3 1", " 0"}, {"Q 4 1", " 65535"}}},
        LiveCase{"Msg2SecondFour", 18, false, true, 0x12, {0, 10, 0, 20, 0, 30, 0, 40},
                 {{"Q 5 1", " 10"}, {"Q 8 1", " 40"}, {"Q 1 1", ""}}},
        LiveCase{"Msg3SignedWithDecimals", 2, false, true, 0x13, {0xFF, 0x38, 0x00, 0x64, 0, 0, 0, 0},
                 {{"Q 1 2", "-20.0"}, {"Q 2 2", "100"}}},
        LiveCase{"Msg7FrequencyByResolution", 2, false, true, 0x17, {0x04, 0xD2, 0x04, 0xD2, 0, 0, 0, 0},
                 {{"Q 1 4", " 1234"}, {"Q 2 4", "123.4"}}},
        LiveCase{"Msg7LargeModuleStates", 18, false, true, 0x17, STATES,
                 {{"D 1", "G...."}, {"D 2", ".Y..."}, {"D 3", "..R.."}, {"D 4", "...O."}, {"D 5", "....B"},
                  {"D 6", "GYROB"}, {"D 7", "G...."}, {"D 8", "....."}, {"Q 1 4", ""}}},
        LiveCase{"Msg8OnType19", 19, false, true, 0x19, STATES, {{"D 9", "G...."}, {"D 14", "GYROB"}}},
        LiveCase{"Msg9LargeRotariesAndRefs", 18, false, true, 0x1A, {0x12, 0x34, 0x56, 0x78, 0xFF, 0x38, 0x00, 0x64},
                 {{"R 0", "1"}, {"R 3", "4"}, {"R 7", "8"}, {"V 8", "-200"}, {"V 9", " 100"}}},
        LiveCase{"Msg9SmallPwm", 2, false, true, 0x1A, {0x00, 0x7B, 0, 0, 0, 0, 0, 0}, {{"Q 1 6", " 12.3"}, {"R 0", ""}}},
        LiveCase{"Msg10AnalogDigital", 1, false, true, 0x1B, STATES, {{"D 17", "G...."}, {"D 22", "GYROB"}}},
        LiveCase{"Msg11", 18, false, true, 0x1C, STATES, {{"D 25", "G...."}, {"D 32", "....."}, {"D 30", "GYROB"}}},
        LiveCase{"Msg12SmallModule", 1, false, true, 0x1D, {0xAB, 0xCD, 0x12, 0x34, 0x00, 0xC8, 0xFF, 0x97},
                 {{"R 8", "10"}, {"R 9", "11"}, {"R 11", "13"}, {"R 12", "#"}, {"R 15", "#"}, {"V 10", " 200"}, {"V 11", "-10.5"}}},
        LiveCase{"Msg12LargeModule", 18, false, true, 0x1D, {0xAB, 0xCD, 0x12, 0x34, 0x00, 0xC8, 0x00, 0x05},
                 {{"R 12", "1"}, {"R 15", "4"}, {"V 11", "0.5"}}},
        LiveCase{"Standard29In11BitMode", 18, true, false, 29, {0xAB, 0xCD, 0, 0, 0, 0, 0, 0}, {{"R 8", "10"}}},
        LiveCase{"StandardIgnoredOutside11Bit", 18, false, false, 29, {0xAB, 0xCD, 0, 0, 0, 0, 0, 0}, {{"R 8", ""}}},
        LiveCase{"AnswerIdentifierIsNoMessage", 2, false, true, 0x18, {0x01, 0xF4, 0, 0, 0, 0, 0, 0},
                 {{"Q 1 1", ""}, {"Q 1 4", ""}, {"D 17", "....."}}}),
    [](const ::testing::TestParamInfo<LiveCase>& i) { return std::string(i.param.name); });

// A message that repeats its data keeps the module alive; another device
// starts from blank slots, and its first frame is shown even when all zero.
TEST(QixLiveSlots, WatchdogAndDeviceChange) {
    VcuWorld x;
    Protocol& P = x.P();
    P.DeviceKind = 2;
    x.w.V().FileDeviceKind = 2;
    P.Adresse_Module = 0x20005;
    Form_VCU& page = x.page();
    page.Select_Form(2, false);
    TrameCAN f;
    f.Flags = TrameCAN::EXTENDED;
    f.ID = 0x11020005;
    f.DLC = 8;
    P.RX_Frame = f;
    bool fromFile = true;
    for (int i = 0; i < 2; ++i) {
        x.w.V().Frame_Watchdog = 3;
        page.Decripte_Protocole(2);
        EXPECT_EQ(x.w.V().Frame_Watchdog, 20) << i;
    }
    page.Refresh_Value(2, fromFile);
    EXPECT_EQ(page.MSFG_QIXData.TextMatrix(1, 1), " 0");

    page.Select_Form(2, false);  // another device of the same kind
    page.Refresh_Value(2, fromFile);
    EXPECT_EQ(page.MSFG_QIXData.TextMatrix(1, 1), "");
    x.w.V().Frame_Watchdog = 3;
    P.RX_Frame.ID = 0x11020006;  // not the selected module
    page.Decripte_Protocole(2);
    EXPECT_EQ(x.w.V().Frame_Watchdog, 3);
}

// A simulated module on the bus: its live messages reach the page through the
// receive tick, and the page shows the values of the last ones it sent.
TEST(QixLiveSlots, SimulatedModuleIsShownAlive) {
    VcuWorld x;
    auto& dev = x.w.sim.add(2, 4);
    for (int i = 1; i <= 4; ++i) dev.setParam(size_t(vcu::Input_Record(i) + 31), 0);  // no decimals
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    for (int t = 0; t < 10; ++t) {
        x.w.sim.live(3000 + 100 * static_cast<uint64_t>(t));
        x.w.run(100);
    }
    x.w.run(500);  // the page refresh paints what arrived last
    Form_VCU& page = x.page();
    auto last = [&](uint8_t type) -> const TrameCAN* {
        const auto& h = x.w.bus.history();
        for (auto it = h.rbegin(); it != h.rend(); ++it)
            if (it->extended() && it->ID == (uint32_t{type} << 24) + dev.address()) return &*it;
        return nullptr;
    };
    auto word = [](const TrameCAN& f, int k) { return f.Data[size_t(2 * k - 2)] * 256 + f.Data[size_t(2 * k - 1)]; };
    const TrameCAN* volts = last(0x11);
    const TrameCAN* linear = last(0x13);
    const TrameCAN* digital = last(0x1B);
    const TrameCAN* rotaries = last(0x1D);
    ASSERT_TRUE(volts && linear && digital && rotaries);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(std::string(page.MSFG_QIXData.TextMatrix(k, 1)), " " + std::to_string(word(*volts, k))) << "input " << k;
        EXPECT_EQ(std::string(page.MSFG_QIXData.TextMatrix(k, 2)), std::to_string(int16_t(word(*linear, k)))) << "input " << k;
    }
    // Analog-digital inputs 1..8 (rows 17..24): real time (0x05) green, toggle (0x08) yellow.
    for (int d = 0; d < 8; ++d) {
        const uint8_t b = digital->Data[size_t(d)];
        EXPECT_EQ(uint32_t(page.MSFG_DIN.CellBackColor(17 + d, 1)), (b & 0x05) ? 0x00FF00u : 0xFFFFFFu) << "AnDin " << d + 1;
        EXPECT_EQ(uint32_t(page.MSFG_DIN.CellBackColor(17 + d, 2)), (b & 0x08) ? 0x00FFFFu : 0xFFFFFFu) << "AnDin " << d + 1;
    }
    // Rotaries 8..11 from the nibbles of bytes 0 and 1; a small module has no rotaries 12..15.
    for (int r = 0; r < 4; ++r) {
        const uint8_t b = rotaries->Data[size_t(r / 2)];
        EXPECT_EQ(page.TextVCU_VirtualRotary(8 + r).Text.get(), std::to_string(r % 2 ? b & 15 : b >> 4)) << "rotary " << 8 + r;
    }
    EXPECT_EQ(page.TextVCU_VirtualRotary(12).Text.get(), "#");
    EXPECT_EQ(page.TextVCU_VANA(11).Text.get(), "25.4");  // word 4 = 254 tenths
}

}  // namespace
}  // namespace vrx::testing
