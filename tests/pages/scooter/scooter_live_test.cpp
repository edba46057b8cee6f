// The scooter control unit's live frames on its page: exact texts and boxes for
// each frame (both layouts of 0x401), the frames it ignores, the watchdog, the
// live values of another unit, and the "SW brake" switch.
#include <gtest/gtest.h>

#include <map>

#include "ScooterWorld.h"

namespace vrx::testing {
namespace {

using namespace scooter;

uint8_t Bits(ui::ControlArray<ui::CheckBox>& row) {
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
        if (row(i).Value == ui::vbChecked) b = uint8_t(b | (1 << i));
    return b;
}

void Set_Bits(ui::ControlArray<ui::CheckBox>& row, uint8_t b) {
    for (int i = 0; i < 8; ++i) row(i).Value = (b >> i) & 1 ? ui::vbChecked : ui::vbUnchecked;
}

TrameCAN Frame(uint32_t id, std::array<uint8_t, 8> data) {
    TrameCAN f;
    f.ID = id;
    f.DLC = 8;
    f.Data = data;
    return f;
}

struct Live_Case {
    const char* what;
    TrameCAN frame;
    uint8_t cell8;
    uint8_t preset;                          // every row's boxes before the frame
    std::map<Live_Text, std::string> texts;  // every other box keeps its design text
    std::map<Live_Row, uint8_t> rows;        // every other row keeps the preset
};

TEST(ScooterLive, EachFrameFillsItsBoxes) {
    const Live_Case cases[] = {
        {"0x400", Frame(0x400, {10, 200, 0x7F, 25, 0xFF, 0xFF, 0x01, 0x02}), 6, 0,
         {{TorqueReq, "10"}, {TorqueIN, "200"}, {TorqueOUT, "127"}, {Speed, "25"}, {VAccel, "65535"}, {VBrake, "258"}},
         {}},
        {"0x400 torque -128", Frame(0x400, {0, 0, 0x80, 0, 0, 0, 0, 0}), 6, 0,
         {{TorqueReq, "0"}, {TorqueIN, "0"}, {TorqueOUT, "-128"}, {Speed, "0"}, {VAccel, "0"}, {VBrake, "0"}},
         {}},
        {"0x400 torque -1", Frame(0x400, {0, 0, 0xFF, 0, 0x12, 0x34, 0, 0}), 6, 0,
         {{TorqueReq, "0"}, {TorqueIN, "0"}, {TorqueOUT, "-1"}, {Speed, "0"}, {VAccel, "4660"}, {VBrake, "0"}},
         {}},
        {"0x401 firmware 6", Frame(0x401, {1, 2, 3, 0x44, 0x81, 0x02, 0x10, 0x20}), 6, 0x5A,
         {{DriveMode, "3"}, {Status, "10000001/00000010"}, {DriveFLAG, "00010000/00100000"}},
         {{Row_Status, 0x02}, {Row_Status2, 0x81}, {Row_Status3, 0x44}, {Row_Drive, 0x20}}},
        {"0x401 before identification", Frame(0x401, {1, 2, 7, 0, 0, 0, 0, 0}), 0xFF, 0x5A,
         {{DriveMode, "7"}, {Status, "00000000/00000000"}, {DriveFLAG, "00000000/00000000"}},
         {{Row_Status, 0}, {Row_Status2, 0}, {Row_Status3, 0}, {Row_Drive, 0}}},
        {"0x401 firmware 5", Frame(0x401, {1, 2, 3, 0x44, 0x81, 0x02, 0x10, 0x20}), 5, 0x5A,
         {{VTouchL, "1"}, {VTouchR, "2"}, {LUX, "3"}, {DriveMode, "3"}, {Status, "10000001/00000010"},
          {DriveFLAG, "00010000/00100000"}},
         {{Row_Status, 0x02}, {Row_Drive, 0x20}}},
        {"0x402", Frame(0x402, {9, 0x42, 25, 9, 25, 0x81, 9, 9}), 6, 0,
         {{Power, "250"}, {PwrMax, "250"}}, {{Row_Derating, 0x42}, {Row_Diag, 0x81}}},
        {"0x402 charging", Frame(0x402, {0, 0, 3, 0, 25, 0, 0, 0}), 6, 0x04,
         {{Power, "30"}, {PwrMax, "25"}}, {{Row_Derating, 0}, {Row_Diag, 0}}},
        {"0x403", Frame(0x403, {1, 2, 3, 4, 5, 6, 7, 8}), 6, 0x33, {}, {}},
        {"0x3FF", Frame(0x3FF, {1, 2, 3, 4, 5, 6, 7, 8}), 6, 0x33, {}, {}},
    };
    for (const Live_Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scooter s;
        Form_ZODozav& p = s.page();
        for (int r = 0; r < LIVE_ROW_COUNT; ++r) Set_Bits(p.Row(Live_Row(r)), c.preset);
        s.w.P().Img.Image_Param[8].Value = c.cell8;
        s.w.V().Frame_Watchdog = 0;
        s.w.P().RX_Frame = c.frame;
        p.Decripte_Protocole_ZODozav();

        for (int t = 0; t < LIVE_TEXT_COUNT; ++t) {
            const auto it = c.texts.find(Live_Text(t));
            EXPECT_EQ(p.Live(Live_Text(t)).Text.get(), it != c.texts.end() ? it->second : LIVE_TEXTS[size_t(t)].Design)
                << LIVE_TEXTS[size_t(t)].Name;
        }
        for (int r = 0; r < LIVE_ROW_COUNT; ++r) {
            const auto it = c.rows.find(Live_Row(r));
            EXPECT_EQ(Bits(p.Row(Live_Row(r))), it != c.rows.end() ? it->second : c.preset) << LIVE_ROWS[size_t(r)].Name;
        }
        EXPECT_EQ(s.w.V().Frame_Watchdog, c.texts.empty() ? 0 : 20);
        EXPECT_EQ(p.TextVCU_VLight.Text.get(), "V Light");
    }
}

// Frames reach the page through the receive tick: the boxes show what the
// simulated unit sent; selecting another unit takes the first one's live
// values off the page.
TEST(ScooterLive, SimulatedUnitsOnTheBus) {
    Scooter s;
    devsim::SimDevice& other = s.w.sim.add(13, 9);
    s.start();
    Form_ZODozav& p = s.page();
    ASSERT_TRUE(s.w.P().Device_Identified());
    ASSERT_EQ(s.dev.param(8), 2);  // firmware 2: the old layout of 0x401
    // At 3 s the simulated unit sends (step 30 of its 100 ms ramps):
    // 0x400 {30, 25, 10, 7, 0x06, 0x4A, 0x01, 0xF8}, 0x401 {20, 27, 1, 0, 0x68, 0x40, 0, 0x05},
    // 0x402 {0, 0, 15, 0, 50, 0, 0, 0}.
    s.w.sim.live(3000);
    s.w.run(100);
    const std::map<Live_Text, std::string> shown = {
        {TorqueReq, "30"}, {TorqueIN, "25"}, {TorqueOUT, "10"}, {Speed, "7"}, {VAccel, "1610"}, {VBrake, "504"},
        {VTouchL, "20"},   {VTouchR, "27"},  {LUX, "1"},        {DriveMode, "1"},
        {Status, "01101000/01000000"},       {DriveFLAG, "00000000/00000101"},
        {Power, "150"},    {PwrMax, "500"},
    };
    for (const auto& [t, text] : shown) EXPECT_EQ(p.Live(t).Text.get(), text) << LIVE_TEXTS[size_t(t)].Name;
    EXPECT_EQ(Bits(p.CheckVCU_Status), 0x40);  // rear light
    EXPECT_EQ(Bits(p.CheckVCU_Drive), 0x05);   // coasting and kick-up enabled
    EXPECT_EQ(Bits(p.CheckVCU_Derating), 0x00);
    EXPECT_EQ(Bits(p.CheckVCU_Diag), 0x00);

    s.w.announce(other);
    s.w.run(500);
    ASSERT_TRUE(s.w.click(other));
    for (int t = 0; t < LIVE_TEXT_COUNT; ++t)
        EXPECT_EQ(p.Live(Live_Text(t)).Text.get(), LIVE_TEXTS[size_t(t)].Design) << LIVE_TEXTS[size_t(t)].Name;
    for (int r = 0; r < LIVE_ROW_COUNT; ++r) EXPECT_EQ(Bits(p.Row(Live_Row(r))), 0) << LIVE_ROWS[size_t(r)].Name;
}

// "SW brake": a mouse press writes the opposite of what the box shows to
// 0xF00035; keys, clicks without a press and the program's own changes send
// nothing, nor does a press on any other box.
TEST(ScooterLive, SwBrakeActsOnTheMousePressOnly) {
    Scooter s;
    s.start();
    Form_ZODozav& p = s.page();
    ASSERT_TRUE(s.w.P().Device_Identified());
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<Request> writes;
    } cases[] = {
        {"press, unchecked", [&] { p.CheckVCU_Status(0).userMouseDown(); }, {{1, 0xF00035, 1, 1}}},
        {"press, checked",
         [&] {
             p.CheckVCU_Status(0).Value = ui::vbChecked;
             p.CheckVCU_Status(0).userMouseDown();
         },
         {{1, 0xF00035, 1, 0}}},
        {"space bar", [&] { p.CheckVCU_Status(0).userKeyPress(' '); }, {}},
        {"click without a press", [&] { p.CheckVCU_Status(0).userClick(); }, {}},
        {"program", [&] { p.CheckVCU_Status(0).Value = ui::vbChecked; }, {}},
        {"another box", [&] { p.CheckVCU_Status(2).userMouseDown(); }, {}},
        {"another row", [&] { p.CheckVCU_Diag(0).userMouseDown(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.CheckVCU_Status(0).Value = ui::vbUnchecked;
        s.dev.clearRequests();
        c.act();
        s.w.run(300);
        EXPECT_EQ(Requests(s.dev, 1), c.writes);
        if (!c.writes.empty()) EXPECT_EQ(s.dev.param(0x35), c.writes[0].Value);
    }
}

}  // namespace
}  // namespace vrx::testing
