// The lambda controller's live frames: capture, decoding into the dashboard,
// the show modes with learned display identifiers, and the settings that keep them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "LambdaWorld.h"

namespace vrx::testing {
namespace {

using lambda::Dashboard;
using lambda::Live_Slots;

// Frame holding eight data bytes, for decoder tests that look only at the data; the identifier is
// left as TrameCAN sets it.
TrameCAN Data(std::array<uint8_t, 8> d) {
    TrameCAN f;
    f.DLC = 8;
    f.Data = d;
    return f;
}

// Each case puts one frame in one slot and reads one field. Words are two bytes, high byte first:
// 0x03E8 is 1000 and shows as 1.000, 0x05B1 is 1457 and shows as 14.57, and word 4 is signed, so
// 0xFF9C is -100, "-1.00". The ground and Vs absolute words scale by 5000 / 4096, truncated: 2048
// gives 2500, 4095 gives 4998, 0x0970 = 2416 gives 2949.
TEST(LambdaDecode, EveryFieldOfTheFiveFrames) {
    struct Case {
        int slot;
        std::array<uint8_t, 8> data;
        std::function<std::string(const Dashboard&)> field;
        std::string expected;
        int typeAin = 0;
    } cases[] = {
        {1, {0x03, 0xE8, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.Main[0]; }, "1.000"},
        {1, {0, 0, 0x04, 0x4C, 0, 0, 0, 0}, [](auto& d) { return d.Main[1]; }, "1.100"},
        {1, {0, 0, 0, 0, 0x05, 0xB1, 0, 0}, [](auto& d) { return d.Main[2]; }, "14.57"},
        {1, {0, 0, 0, 0, 0, 0, 0xFF, 0x9C}, [](auto& d) { return d.Main[3]; }, "-1.00"},
        {1, {0, 0, 0, 0, 0, 0, 0x80, 0x00}, [](auto& d) { return d.Main[3]; }, "-327.68"},
        {2, {0x09, 0xC4, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.VoutRaw; }, " 2500"},
        {2, {0, 0, 0x09, 0xBF, 0, 0, 0, 0}, [](auto& d) { return d.VoutCorr; }, " 2495"},
        {2, {0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, [](auto& d) { return d.VoutApply; }, " 65535"},
        {2, {0, 0, 0, 0, 0, 0, 0x08, 0x00}, [](auto& d) { return d.Vgnd; }, " 2500"},
        {2, {0, 0, 0, 0, 0, 0, 0x0F, 0xFF}, [](auto& d) { return d.Vgnd; }, " 4998"},
        {3, {138, 0, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.Vbat; }, "13.8"},
        {3, {0, 85, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.Vheat; }, "8.5"},
        {3, {0, 0, 12, 0, 0, 0, 0, 0}, [](auto& d) { return d.Iheat; }, "1.2"},
        {3, {0, 0, 0, 0, 0x03, 0x0C, 0, 0}, [](auto& d) { return d.Tsonde; }, " 780"},
        {3, {0, 0, 0, 0, 0, 0, 0x09, 0x70}, [](auto& d) { return d.VsAbs; }, " 2949"},
        {3, {0, 0, 0, 0, 0, 0, 0x09, 0x70}, [](auto& d) { return d.Vs; }, " 2949"},  // virtual ground 0
        {4, {0xFB, 0x2E, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.IpRaw; }, "-1.234"},
        {4, {0, 0, 0x00, 0x6E, 0, 0, 0, 0}, [](auto& d) { return d.Ip; }, "0.110"},
        {4, {0x00, 0x05, 0x00, 0x6E, 0, 0, 0, 0}, [](auto& d) { return d.Correction; }, "0,0"},
        {4, {0xFF, 0xF6, 0x00, 0x6E, 0, 0, 0, 0}, [](auto& d) { return d.Correction; }, "0,0"},
        {4, {0x00, 0x64, 0x00, 0x6E, 0, 0, 0, 0}, [](auto& d) { return d.Correction; }, "10.0"},
        {4, {0xFF, 0x9C, 0xFF, 0x92, 0, 0, 0, 0}, [](auto& d) { return d.Correction; }, "10.0"},
        {4, {0, 0, 0, 0, 0x09, 0xC4, 0, 0}, [](auto& d) { return d.RPMvalue; }, " 2500"},
        {4, {0, 0, 0, 0, 0, 0, 0x03, 0xF5}, [](auto& d) { return d.P3; }, " 1013"},
        {5, {0x00, 0xFD, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.ExtInput; }, "253", 0},
        {5, {0x00, 0xFD, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.ExtInput; }, "25.3", 1},
        {5, {0xFF, 0xF6, 0, 0, 0, 0, 0, 0}, [](auto& d) { return d.ExtInput; }, "-1.0", 1},
        {5, {0, 0, 0, 0, 0, 0, 45, 0}, [](auto& d) { return d.HeatDutyTip; }, "45%"},
    };
    // Show mode and list selection 0, Motorola order and the case's input type; type 1 shows the
    // external input in tenths, so 253 becomes 25.3 and -10 becomes -1.0.
    for (const Case& c : cases) {
        Live_Slots s;
        s.MSG[static_cast<size_t>(c.slot)] = Data(c.data);
        const Dashboard d = lambda::Decode_Dashboard(s, 0, 0, false, c.typeAin);
        EXPECT_EQ(c.field(d), c.expected) << "slot " << c.slot << " expected " << c.expected;
    }
    // Vs is Vs absolute minus the virtual ground, both as shown.
    Live_Slots s;
    // The ground 2048 shows as 2500 and Vs absolute 2416 as 2949, so Vs is 2949 - 2500 = 449.
    s.MSG[2] = Data({0, 0, 0, 0, 0, 0, 0x08, 0x00});
    s.MSG[3] = Data({0, 0, 0, 0, 0, 0, 0x09, 0x70});
    EXPECT_EQ(lambda::Decode_Dashboard(s, 0, 0, false, 0).Vs, " 449");
}

// In show modes 1 to 3 the first two boxes come from display slots 1 and 2: mode 1 reads bytes
// 2-3, mode 2 bytes 4-5, mode 3 bytes 6-7 as a signed value in hundredths. Intel order swaps each
// pair: slot 2's bytes 0x03, 0x20 read as 0x2003, 8195, giving "8.195", and in Motorola order as
// 0x0320, 800, giving "0.800".
TEST(LambdaDecode, DisplayFramesByShowModeAndByteOrder) {
    Live_Slots s;
    s.MSG[1] = Data({0x03, 0xE8, 0x03, 0xE8, 0x05, 0xB1, 0, 100});
    s.Display_Slots[1] = Data({0, 0, 0xE8, 0x03, 0x4C, 0x04, 0x9C, 0xFF});  // Intel words
    s.Display_Slots[2] = Data({0, 0, 0x03, 0x20, 0x04, 0xB0, 0xFF, 0x9C});  // Motorola words
    struct Case {
        int mode;
        bool intel;
        std::array<std::string, 2> slots12;
    } cases[] = {
        {1, true, {"1.000", "8.195"}},   {1, false, {"59.395", "0.800"}},
        {2, true, {"1.100", "45.060"}},  {2, false, {"19.460", "1.200"}},
        {3, true, {"-1.00", "-253.45"}}, {3, false, {"-253.45", "-1.00"}},
    };
    for (const Case& c : cases) {
        const Dashboard d = lambda::Decode_Dashboard(s, c.mode, c.mode, c.intel, 0);
        EXPECT_EQ(d.Main[0], c.slots12[0]) << c.mode << c.intel;
        EXPECT_EQ(d.Main[1], c.slots12[1]) << c.mode << c.intel;
        // Slot 3 was never set, so box 3 decodes zeros, with two decimals in mode 3 and three
        // otherwise.
        EXPECT_EQ(d.Main[2], c.mode == 3 ? "0.00" : "0.000") << "a slot never received decodes zeros";
    }
    // Mode "All" paints from MSG1 only, whatever the display slots hold.
    const Dashboard all = lambda::Decode_Dashboard(s, 0, 0, true, 0);
    // MSG1's words 1000, 1000, 1457 and 100 give the four texts, the last in hundredths.
    EXPECT_EQ(all.Main, (std::array<std::string, 4>{"1.000", "1.000", "14.57", "1.00"}));
    // A show mode whose list has no selection paints none of the four boxes.
    const Dashboard none = lambda::Decode_Dashboard(s, 2, -1, false, 0);
    EXPECT_EQ(none.MainPainted, (std::array<bool, 4>{}));
}

// With device address a, own identifiers run from 0x19000000 + a for slot 1 to 0x1D000000 + a for
// slot 5, one 0x01000000 step per slot; 0x1E000000 + a and a neighbour's address are not captured.
// ids holds learned display identifiers at 1 to 4: 0x402 is learned twice and lands in the lower
// slot, 2, and ids[1] equals the own slot-1 identifier, yet that frame is still captured as Own.
TEST(LambdaCapture, OwnFramesFirstThenTheLowestLearnedSlot) {
    const uint32_t a = 0x0E0003;
    const std::array<int32_t, 5> ids{0, 0x19000000 + 0x0E0003, 0x402, 0x402, 0x500};
    struct Case {
        uint32_t id;
        lambda::Capture::Kind kind;
        int slot;
    } cases[] = {
        {0x19000000 + a, lambda::Capture::Own, 1}, {0x1D000000 + a, lambda::Capture::Own, 5},
        {0x402, lambda::Capture::Display, 2},     {0x500, lambda::Capture::Display, 4},
        {0x19000000 + a + 1, lambda::Capture::None, 0}, {0x1E000000 + a, lambda::Capture::None, 0},
    };
    for (const Case& c : cases) {
        const lambda::Capture got = lambda::Capture_Frame(c.id, a, ids);
        EXPECT_EQ(got.kind, c.kind) << std::hex << c.id;
        EXPECT_EQ(got.slot, c.slot) << std::hex << c.id;
    }
}

// The dashboard shows what the simulated controller sent. At its time 0 it
// sends a warming probe at richness 1: MSG1 {1000, 1000, 1457, 0}, MSG2 {2500,
// 2496, 2500, 2048}, MSG3 {138, 85, 12, 0x01, 780, 2416}, MSG4 {5, 5, 2500, 1013},
// MSG5 {250, 0, 0, 0} with a heater duty of 45 %.
TEST(LambdaLive, SimulatedControllerFillsTheDashboard) {
    // Setting the watchdog to 0 before the run lets the test see that the controller's own frames
    // reload it to 20; the tenths input type makes the external input of 250 show as 25.0.
    LambdaWorld x;
    ASSERT_EQ(x.page.ComboLSU_TypeAIN.ListIndex, 1);  // the seeded input type: TCK2ANA, in 0.1 degree
    x.V().Frame_Watchdog = 0;
    x.w.sim.live(0);
    x.w.run(300);
    Form_LSU49& p = x.page;
    EXPECT_EQ(x.V().Frame_Watchdog, 20) << "own frames reload the watchdog";
    const std::pair<ui::TextBox*, const char*> shown[] = {
        {&p.TextLSU_Richesse, "1.000"}, {&p.TextLSU_Lambda, "1.000"},  {&p.TextLSU_AFR, "14.57"},
        {&p.TextLSU_O2, "0.00"},        {&p.TextLSU_VoutRaw, " 2500"}, {&p.TextLSU_VoutCorr, " 2496"},
        {&p.TextLSU_VoutApply, " 2500"}, {&p.TextLSU_Vgnd, " 2500"},   {&p.TextLSU_Vbat, "13.8"},
        {&p.TextLSU_Vheat, "8.5"},      {&p.TextLSU_Iheat, "1.2"},     {&p.TextLSU_Tsonde, " 780"},
        {&p.TextLSU_VsAbs, " 2949"},    {&p.TextLSU_Vs, " 449"},       {&p.TextLSU_IpRaw, "0.005"},
        {&p.TextLSU_Ip, "0.005"},       {&p.TextLSU_Correction, "0,0"}, {&p.TextLSU_RPMvalue, " 2500"},
        {&p.TextLSU_P3, " 1013"},       {&p.TextLSU_ExtInput, "25.0"},
    };
    // From the frames above: Vs absolute 2416 scales to 2949 and the 2048 ground to 2500, leaving
    // 449; Ip 5 shows as 0.005 and O2 0 as 0.00.
    for (const auto& [box, text] : shown) EXPECT_EQ(std::string(box->Text), text) << box->Name;
    EXPECT_EQ(std::string(p.TextLSU_Vheat.ToolTipText), "45%");
    // Status byte 0x01 ticks only the first of the eight boxes; at time 3000 the controller
    // reports the probe warm and that box clears.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.CheckLSU1(i).Value, i == 0 ? ui::vbChecked : ui::vbUnchecked) << i;  // warming

    // Three seconds on the probe is warm.
    x.w.sim.live(3000);
    x.w.run(300);
    EXPECT_EQ(p.CheckLSU1(0).Value, ui::vbUnchecked);
}

// 0x1B000000 + a is the third own identifier, so the frame is copied at once into MSG[3], while
// the boxes only change on the next refresh tick, hence the 250 ms run. Status 0x81 sets bits 0
// and 7, each shown ticked on 0x0000FF with the others unticked on 0x00FF00; battery byte 120
// shows 12.0.
TEST(LambdaLive, PageCopiesFramesAndRepaintsOnEveryRefresh) {
    LambdaWorld x;
    const uint32_t a = x.dev.address();
    x.frame(0x1B000000 + a, {120, 90, 15, 0x81, 0x03, 0x0C, 0x09, 0x70});
    Form_LSU49& p = x.page;
    EXPECT_EQ(p.Slots.MSG[3].ID, 0x1B000000 + a);
    x.w.run(250);
    EXPECT_EQ(std::string(p.TextLSU_Vbat.Text), "12.0");
    for (int i = 0; i < 8; ++i) {
        const bool set = i == 0 || i == 7;
        EXPECT_EQ(p.CheckLSU1(i).Value, set ? ui::vbChecked : ui::vbUnchecked) << i;
        EXPECT_EQ(uint32_t(p.CheckLSU1(i).BackColor), set ? 0x0000FFu : 0x00FF00u) << i;
    }
    EXPECT_EQ(std::string(p.CheckLSU1(7).Caption), "Vs error");
    // Another device selected: its page shows nothing of this one's frames.
    auto& other = x.w.sim.add(14, 4);
    x.w.announce(other);
    x.w.run(1000);
    // Selecting another device clears the copied slots at once, and the next refresh paints zeros.
    ASSERT_TRUE(x.w.click(other));
    EXPECT_EQ(p.Slots.MSG[3].ID, 0u);
    x.w.run(300);
    EXPECT_EQ(std::string(p.TextLSU_Vbat.Text), "0.0");
}

// The learned identifier is ID 2's text 0x401 plus the CAN index 2, so 0x403, stored with the
// device's user name for the box double-clicked, the second one; the tooltip shows it in decimal,
// 1027.
TEST(LambdaShowMode, LearnedIdentifierShownInEachMode) {
    LambdaWorld x;
    Form_LSU49& p = x.page;
    ASSERT_EQ(std::string(p.TextLSU_ID(1).Text), "0x401");
    ASSERT_EQ(p.ComboLSU_CANindex.ListIndex, 2);
    ASSERT_TRUE(p.TextLSU_Lambda.userDblClick());
    EXPECT_EQ(x.V().Display_MsgID[2], 0x403);
    EXPECT_EQ(x.V().Display_Name[2], "Probe A");
    EXPECT_EQ(std::string(p.TextLSU_Lambda.ToolTipText), "1027");

    // Another controller's "ID 2" message: Vout, richness, lambda, O2 (Motorola: the page's Intel box is ticked).
    p.CheckLSU_Intel.Value = ui::vbUnchecked;
    // Read as Motorola words: 0x0384 = 900 in mode 1 gives 0.900, 0x0457 = 1111 in mode 2 gives
    // 1.111, and signed 0xFE70 = -400 in mode 3 gives -4.00. Captions name the mode's quantity,
    // the slot and the learned name.
    x.frame(0x403, {0x09, 0xC4, 0x03, 0x84, 0x04, 0x57, 0xFE, 0x70});
    EXPECT_EQ(p.Slots.Display_Slots[2].Data[2], 0x03);
    struct Case {
        int mode;
        const char* caption;
        const char* text;
    } cases[] = {{1, "Richness 2 Probe A", "0.900"}, {2, "Lambda 2 Probe A", "1.111"}, {3, "O2 2 Probe A", "-4.00"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(p.ComboLSU_ScaleMode.userSelect(c.mode));
        EXPECT_EQ(x.V().Show_Mode, c.mode);
        x.w.run(250);
        EXPECT_EQ(std::string(p.LabelLSU_Lambda.Caption), c.caption);
        EXPECT_EQ(std::string(p.TextLSU_Lambda.Text), c.text);
        EXPECT_EQ(std::string(p.TextLSU_Lambda.ToolTipText), "1027");
    }
    // Intel byte order: the display frame is read swapped, and the slot keeps it as received.
    p.CheckLSU_Intel.Value = ui::vbChecked;
    ASSERT_TRUE(p.ComboLSU_ScaleMode.userSelect(1));
    // In Intel order 0xE8, 0x03 reads as 1000; repeated ticks must keep showing 1.000 while the
    // slot's bytes stay as received, so the swap happens on reading and is never stored back into
    // the slot.
    x.frame(0x403, {0, 0, 0xE8, 0x03, 0, 0, 0, 0});
    for (int tick = 0; tick < 3; ++tick) {
        x.w.run(200);
        EXPECT_EQ(std::string(p.TextLSU_Lambda.Text), "1.000");
        EXPECT_EQ(p.Slots.Display_Slots[2].Data[2], 0xE8);
    }
    // Back in mode 0 the box shows its own quantity again, with the learning hint as tooltip.
    ASSERT_TRUE(p.ComboLSU_ScaleMode.userSelect(0));
    EXPECT_EQ(std::string(p.LabelLSU_Lambda.Caption), "Lambda");
    EXPECT_EQ(std::string(p.TextLSU_Lambda.ToolTipText), "Double click will learn the ID msg2");
}

TEST(LambdaShowMode, SimulatedControllerSendsItsLearnedMessage) {
    // The controller sends its "ID 2" message (enabled, Intel order) on 0x401 + CAN index 2.
    LambdaWorld x;
    Form_LSU49& p = x.page;
    // Double-clicking the richness box learns 0x403 into display slot 1; by controller time 12000
    // the simulated controller sends on it, and its word, read Intel-swapped, must equal the first
    // word of its own MSG1 divided by 1000.
    ASSERT_TRUE(p.TextLSU_Richesse.userDblClick());
    ASSERT_TRUE(p.ComboLSU_ScaleMode.userSelect(1));
    x.w.sim.live(12000);
    x.w.run(250);
    EXPECT_EQ(p.Slots.Display_Slots[1].ID, 0x403u);
    EXPECT_EQ(p.Slots.MSG[1].ID, 0x19000000u + x.dev.address());
    // Its richness word, read swapped, is the richness of its own first frame.
    const TrameCAN& own = p.Slots.MSG[1];
    EXPECT_EQ(std::string(p.TextLSU_Richesse.Text), Format_Pattern((own.Data[0] << 8 | own.Data[1]) / 1000.0, "0.000"));
    EXPECT_EQ(std::string(p.LabelLSU_Richesse.Caption), "Richness 1 Probe A");
}

TEST(LambdaShowMode, LearningNeedsAnIdentifierText) {
    LambdaWorld x;
    // "0x" holds no digits, so learning must leave the stored identifier, 77, as it was.
    x.page.TextLSU_ID(1).Text = "0x";
    x.V().Display_MsgID[1] = 77;
    x.page.TextLSU_Richesse.userDblClick();
    EXPECT_EQ(x.V().Display_MsgID[1], 77);
}

// Scratch folder named after the gtest seed and this object's address, so two instances get
// different folders; the destructor deletes it with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("lambda_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(LambdaSettings, ShowModeAndLearnedIdentifiersKeptAcrossRuns) {
    TempDir dir;
    {
        // The inner scope ends the first run, whose exit through the menu saves the settings,
        // before the file is read.
        ShellWorldOptions o;
        o.App_Path = dir.path;
        LambdaWorld x(Seeded_Lambda(), o);
        ASSERT_TRUE(x.page.TextLSU_O2.userDblClick());
        ASSERT_TRUE(x.page.ComboLSU_ScaleMode.userSelect(2));
        x.V().MDIForm1.PrgExit.userClick();
    }
    std::ifstream in(dir.path / "VRX_monitor.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The ini keeps one "[key]:value" line per setting, ended by CR LF; the O2 box is the fourth,
    // so its learned 0x403 is saved as IDrich4 = 1027 with its name in NomRich4.
    EXPECT_NE(text.str().find("[ShowMode]:2\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("[IDrich4]:1027\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("[NomRich4]:Probe A\r\n"), std::string::npos);

    // A second run on the same folder restores mode 2 and the learned name, so the fourth box's
    // caption reads "Lambda 4 Probe A".
    ShellWorldOptions o;
    o.App_Path = dir.path;
    LambdaWorld x(Seeded_Lambda(), o);
    EXPECT_EQ(x.page.ComboLSU_ScaleMode.ListIndex, 2);
    EXPECT_EQ(std::string(x.page.LabelLSU_O2.Caption), "Lambda 4 Probe A");
    EXPECT_EQ(std::string(x.page.TextLSU_O2.ToolTipText), "1027");
}

// A saved mode of 9 is outside the list, so the page falls back to mode 0, All, and the fourth box
// keeps its own caption "O2 %".
TEST(LambdaSettings, ShowModeOutsideTheListShowsAll) {
    TempDir dir;
    std::ofstream(dir.path / "VRX_monitor.ini", std::ios::binary) << "[ShowMode]:9\r\n";
    ShellWorldOptions o;
    o.App_Path = dir.path;
    LambdaWorld x(Seeded_Lambda(), o);
    EXPECT_EQ(x.page.ComboLSU_ScaleMode.ListIndex, 0);
    EXPECT_EQ(x.V().Show_Mode, 0);
    EXPECT_EQ(std::string(x.page.LabelLSU_O2.Caption), "O2 %");
}

}  // namespace
}  // namespace vrx::testing
