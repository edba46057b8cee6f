// The battery history dump against a simulated battery unit.
#include <gtest/gtest.h>

#include "World.h"

namespace vrx::testing {
namespace {

// The battery page's history controls, as the dump reader sees them.
class StandInHistoryPage : public ui::Form, public HistoryPagePort {
public:
    // The form is registered as "Form_BMS" and each control under the name the dump reader looks
    // up.
    explicit StandInHistoryPage(ui::FormRegistry& r) : ui::Form(r, "Form_BMS") {}
    ui::CommandButton ReadStat{*this, "CommandBMS_ReadStat"};
    ui::TextBox Stat{*this, "TextBMS_Stat"};
    ui::ProgressBar Bar{*this, "ProgressBarBMS_ReadDump"};
    int refreshes = 0;
    ui::CommandButton& CommandBMS_ReadStat() override { return ReadStat; }
    ui::TextBox& TextBMS_Stat() override { return Stat; }
    ui::ProgressBar& ProgressBarBMS_ReadDump() override { return Bar; }
    // Counting calls lets the tests check that the history is handed over once per finished dump.
    void BMS_Refresh_History() override { ++refreshes; }
};

class Dump : public ::testing::Test {
protected:
    World w;
    StandInHistoryPage page{w.forms};
    devsim::SimDevice* bms = nullptr;
    void SetUp() override {
        // Each byte from 0x5800 to 0x59FF holds the low byte of its address, so the read-back can
        // be checked cell by cell.
        bms = &w.sim.add(17, 3);
        for (int a = 0x5800; a < 0x5A00; ++a) bms->setMem(a, static_cast<uint8_t>(a));
        w.openBus();
        w.select(0x110003);
        w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID1114115", "BMSN16 - SN: 3");
        w.P.HistoryPage = &page;
    }
    // Sets the dump range and state the reader uses on each 20 ms tick; the read button is
    // disabled as it would be while a dump runs.
    void start(int32_t end) {
        w.P.Dump_Address = 0x5800;
        w.P.Dump_End = end;
        w.P.Dump_Active = true;
        page.ReadStat.Enabled = false;
        w.link.TimerVRX_ReadDump.Enabled = true;
    }
};

// 0x5900 - 0x5800 is 256 bytes, four 64-byte blocks: before each read the bar shows 0, 25, 50 and
// the address in decimal with a leading space (22528 = 0x5800, then 64 more each tick).
TEST_F(Dump, ReadsOneBlockPerTickShowsProgressAndHandsOverOnce) {
    start(0x5900);  // four blocks
    std::vector<int> bars;
    std::vector<std::string> addresses;
    for (int tick = 0; tick < 4; ++tick) {
        w.timers.advance(20);
        if (tick < 3) {
            bars.push_back(page.Bar.Value);
            addresses.push_back(page.Stat.Text);
        }
    }
    EXPECT_EQ(bars, (std::vector<int>{0, 25, 50}));
    EXPECT_EQ(addresses, (std::vector<std::string>{" 22528", " 22592", " 22656"}));
    EXPECT_EQ(page.Bar.Value, 100);
    EXPECT_FALSE(w.P.Dump_Active);
    EXPECT_FALSE(w.link.TimerVRX_ReadDump.Enabled);
    EXPECT_TRUE(page.ReadStat.Enabled);
    EXPECT_EQ(page.refreshes, 1);
    // A further pump after the end must not hand the history over a second time.
    w.pump(20);
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_EQ(bms->countRequests(0), 4u) << "four 64-byte reads";
    for (int a = 0x5800; a < 0x5900; ++a) ASSERT_EQ(w.P.Img.Image_Memoire[a].Value, static_cast<uint8_t>(a)) << a;
}

TEST_F(Dump, EdgesOfTheRange) {
    // Even with end equal to start one block is read, so the address moves on by 64 to 0x5840.
    start(0x5800);  // an empty history still asks one block, without progress
    w.timers.advance(20);
    EXPECT_FALSE(w.P.Dump_Active);
    EXPECT_EQ(page.Bar.Value, 100);
    EXPECT_EQ(w.P.Dump_Address, 0x5840);

    page.ReadStat.Visible = false;  // hidden button: requests still go out, nothing shown but the end
    page.Stat.Text = "";
    start(0x5880);
    // 40 ms gives two ticks for the two blocks of 0x80 bytes.
    w.timers.advance(40);
    EXPECT_FALSE(w.P.Dump_Active);
    EXPECT_EQ(std::string(page.Stat.Text), "");
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_FALSE(page.ReadStat.Enabled);
}

}  // namespace
}  // namespace vrx::testing
