// A whole session against two simulated devices on the virtual bus, through
// the toolbox as the user drives it.
#include <gtest/gtest.h>

#include <algorithm>

#include "Scenario.h"
#include "protocol/Fields.h"

namespace vrx::testing {
namespace {

size_t Ticks_Of(const ui::VirtualTimers& timers, const std::string& name) {
    const auto& log = timers.log();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const auto& f) { return f.name == name; }));
}

TEST(EndToEnd, TwoDevicesFromOpeningToTimeout) {
    ShellWorld w;
    TwoDevices s(w);
    Form_MainToolBox& tb = w.tb();
    Protocol& P = w.P();

    // The only device heard is selected by itself, identified and read.
    s.first_device();
    ui::Node* krm = w.node(s.krm);
    ASSERT_NE(krm, nullptr);
    EXPECT_EQ(std::string(krm->Text), "KRM - SN: 5 / Bench 1 ") << "the Read All's name answers name the node";
    EXPECT_TRUE(krm->Checked);
    EXPECT_EQ(krm->BackColor, 0x00FF00u);
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:5");
    EXPECT_EQ(std::string(tb.LabelBoot.Caption), "Boot: " + Version_Text(0x43, 0x02));
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "ReadAll Form_KRM 7"), 1) << "one automatic Read All";
    EXPECT_TRUE(tb.ReadAll_.Enabled);
    EXPECT_TRUE(tb.WriteAll_.Enabled) << "the device's write lock is open";
    EXPECT_TRUE(w.page(PAGE_KRM)->Visible);
    EXPECT_EQ(std::string(w.page(PAGE_KRM)->Caption), "KRM/LuxDim Dash ()");
    for (int i = 0; i < 32; ++i) ASSERT_EQ(P.Img.Image_Param[0x20 + i].Value, 0x40 + i) << i;
    EXPECT_EQ(w.page(PAGE_KRM)->Setup[31], 0x5F) << "the page was painted from the images";
    EXPECT_GT(w.page(PAGE_KRM)->frames, 0);

    // A second device appears: its node carries its label and user name; the
    // selection stays where it was.
    s.second_device();
    ui::Node* bms = w.node(s.bms);
    ASSERT_NE(bms, nullptr);
    EXPECT_EQ(std::string(bms->Text), "ZADevav - SN: 2 / Pack B  ");
    EXPECT_TRUE(bms->Checked);
    EXPECT_EQ(tb.tvwCANbus_.Nodes.Find("BUS")->Children(), 2);
    EXPECT_EQ(P.DeviceKind, 7);

    // The user clicks the battery unit.
    s.pick_second();
    EXPECT_EQ(bms->BackColor, 0x00FF00u);
    EXPECT_EQ(krm->BackColor, 0xFFFFFFu);
    EXPECT_EQ(P.DeviceKind, 12);
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "BMS_MIVO HW:1.0 FW:2.10.0   S/N:2");
    EXPECT_FALSE(w.page(PAGE_KRM)->Visible);
    EXPECT_TRUE(w.page(PAGE_BMS)->Visible);
    EXPECT_TRUE(tb.ReadAll_.Enabled);

    // Read All by hand: yellow while it runs, grey again with the images filled.
    for (int i = 0; i < 32; ++i) s.bms.setParam(0x20 + i, static_cast<uint8_t>(0xA0 + i));
    tb.ReadAll_.userClick();
    EXPECT_EQ(std::string(tb.ReadAll_.Caption), "Reading");
    EXPECT_EQ(tb.ReadAll_.BackColor, 0x00FFFFu);
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "Reading all from device");
    w.run(500);
    EXPECT_EQ(std::string(tb.ReadAll_.Caption), "Read All");
    EXPECT_EQ(tb.ReadAll_.BackColor, ui::colors::ButtonFace);
    EXPECT_TRUE(tb.ReadAll_.Enabled);
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(P.Img.Image_Param[0x20 + i].Received) << i;
        ASSERT_EQ(P.Img.Image_Param[0x20 + i].Value, 0xA0 + i) << i;
    }
    const auto& decoded = w.page(PAGE_BMS)->kindsDecoded;
    EXPECT_FALSE(decoded.empty());
    EXPECT_TRUE(std::all_of(decoded.begin(), decoded.end(), [](uint8_t k) { return k == 12; }));

    // An error answer goes on top of the error log; beneath it, the Read All it
    // stopped (the error empties the send ring).
    w.V().Form_Erreur.Add_Text_Erreur("older line");
    s.bms.failAnswer(11);
    tb.ReadAll_.userClick();
    w.run(500);
    EXPECT_EQ(w.errorLog(), "Write Protect enable. \r\nRead All stopped by this error: 2 request(s) not sent\r\nolder line\r\n");
    EXPECT_EQ(w.beep.beeps, std::vector<int>{16});

    // The battery unit falls silent right after an answer: its node loses its
    // mark on the fourth Timer4 tick, red as it is no longer identified.
    const double acks = Leading_Number(tb.TB_debug_.Text);
    for (int guard = 0; guard < 200 && Leading_Number(tb.TB_debug_.Text) == acks; ++guard) w.run(10);
    s.bms.silence();
    const size_t before = Ticks_Of(w.timers, "Timer4");
    size_t ticks = 0;
    while (bms->Checked && ticks <= 4) {
        w.run(10);
        ticks = Ticks_Of(w.timers, "Timer4") - before;
    }
    EXPECT_EQ(ticks, 4u);
    EXPECT_FALSE(bms->Checked);
    EXPECT_FALSE(bms->Bold);
    EXPECT_EQ(bms->BackColor, 0x0000FFu);
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified");
    EXPECT_EQ(std::string(tb.ReadAll_.Caption), "Read");
    EXPECT_FALSE(tb.ReadAll_.Enabled);
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    EXPECT_FALSE(krm->Checked) << "the power box has not been heard since";
    EXPECT_EQ(krm->BackColor, 0xFFFFFFu);
    EXPECT_EQ(w.msg.count(), 0u) << "no box appeared";
}

}  // namespace
}  // namespace vrx::testing
