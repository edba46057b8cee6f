// The channel editor window: its lists and their renames, the layout that follows
// the device kind and the tabs, the strategy types' layouts, help texts, tool tips
// and the close that only hides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelsWorld.h"

namespace vrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Copies the text of each item in list order, so a whole list can be compared with one matcher.
std::vector<std::string> Items(const ui::ListControl& list) {
    std::vector<std::string> v;
    for (const auto& item : list.items()) v.push_back(item.text);
    return v;
}

// Names of the controls of a container that are visible, in creation order.
std::vector<std::string> Shown(const ui::Form& f, const ui::Control& container) {
    // Walks every control of the form in creation order and keeps only the visible ones whose
    // container is the given one, each written as "Name(Index)" so control arrays can be told
    // apart.
    std::vector<std::string> v;
    for (const ui::Control* c : f.controls())
        if (c->container() == &container && c->Visible) v.push_back(c->Name + "(" + std::to_string(c->Index) + ")");
    return v;
}

// Writes the major number into image parameter 8 and the minor number into parameter 9, the two
// values the message-list rebuild reads to decide whether the extra item is offered.
void Firmware(ChannelsWorld& x, int major, int minor) {
    x.P().Img.Image_Param[8].Value = static_cast<uint8_t>(major);
    x.P().Img.Image_Param[9].Value = static_cast<uint8_t>(minor);
}

class EditorWindow : public ::testing::Test {
protected:
    // Declared before the reference below so the world exists when the reference binds to its
    // window.
    ChannelsWorld x;
    CANchannels& w = x.w;
};

TEST_F(EditorWindow, ListsAreBuiltWithTheirFixedItems) {
    EXPECT_EQ(w.Caption.get(), "CAN messages setup");
    // Tab 1 is the message page and tab 2 the channel page; tabs 3 to 8 are strategies 1 to 6.
    EXPECT_THAT(w.TabStrip_SETUP.Tabs.captions(),
                ElementsAre("Messages Filter", "Channels Setup", "Strategy 1", "Strategy 2", "Strategy 3", "Strategy 4",
                            "Strategy 5", "Strategy 6"));
    EXPECT_THAT(Items(w.Combo_StratType(5)), ElementsAre("Std", "PWM lin.", "Fuel Pump", "Flash", "True Table"));
    EXPECT_THAT(Items(w.Combo_Cond3(11)),
                ElementsAre("Equal", "Not equal", "Greater than", "Lower than", "Greater or equal", "Lower or equal",
                            "AND Mask is 1", "AND Mask is 0"));
    EXPECT_THAT(Items(w.Combo_OpLogique(0)), ElementsAre("No 2d Cond.", "AND", "OR", "NAND", "NOR", "XOR", "NXOR"));
    EXPECT_THAT(Items(w.Combo_OpLogique2(7)), ElementsAre("No 3rd Cond.", "AND", "OR", "NAND", "NOR", "XOR", "NXOR"));
    // One item per bit position, 0 to 15.
    EXPECT_EQ(w.ComboKRM_BitNb(1).ListCount(), 16);

    const std::vector<std::string> channels = Items(w.Combo_Ch2(4));
    // 48 codes: 13 CAN channels, the three special channels, 12 on/off timers, then internal,
    // analog, current, output-state and strategy-state codes; only the sampled indices below are
    // pinned.
    ASSERT_EQ(channels.size(), 48u);
    const std::pair<int, const char*> codes[] = {
        {0, "Ch1"},          {12, "Ch13"},         {13, "Rearm"},       {14, "IGN"},         {15, "KILL"},
        {16, "Ton OUT1"},    {17, "Toff OUT1"},    {26, "Ton OUT6"},    {27, "Toff OUT6"},   {28, "Intern. Vbat"},
        {29, "Intern. Temp"}, {30, "Blink/Flash"}, {31, "AIn1 mV"},     {32, "AIn2 mV"},     {33, "Oil P"},
        {34, "Fuel P"},      {35, "I Out 1"},      {40, "I Out 6"},     {41, "Out State 1"}, {46, "Out State 6"},
        {47, "Strat. State"},
    };
    for (const auto& [code, text] : codes) EXPECT_EQ(channels[static_cast<size_t>(code)], text) << code;
    // The special-channel list is exactly the first 16 codes, from Ch1 to KILL.
    EXPECT_EQ(Items(w.ComboKRM_SpecialCH(2)), std::vector<std::string>(channels.begin(), channels.begin() + 16));

    // The power-box page's lists are built here too.
    EXPECT_EQ(x.page.Combo_KeyPadNumMsg.ListCount(), 14);
    EXPECT_EQ(x.page.Combo_KeyPadNumMsg.List(13).str(), "Msg14");
    // 14 message names plus the closing "No Msg" at index 14.
    EXPECT_EQ(x.page.ComboKRM_Sleep.ListCount(), 15);
    EXPECT_EQ(x.page.ComboKRM_Sleep.List(14).str(), "No Msg");

    // Initial rows.
    EXPECT_EQ(w.ID_CANmsg(13).Text.get(), "0x1FFFFFFF");
    EXPECT_EQ(w.Name_CANmsg(13).Text.get(), "MSG14");
    EXPECT_EQ(w.Ch_Name(12).Text.get(), "Ch13");
    EXPECT_EQ(w.Ch_NumMsg(0).ListIndex, 0);
    EXPECT_EQ(w.Combo_StratType(3).ListIndex, 0);
    // Filling the lists at construction must not mark a row as holding a value, or Write All would
    // send defaults.
    EXPECT_FALSE(w.Holds_Value(w.Ch_NumMsg(0))) << "the window's own set-up holds no value Write All may send";
}

TEST_F(EditorWindow, DirectDriveFollowsTheFirmwareInTheImage) {
    struct Case {
        int major, minor;
        int count;
    } cases[] = {{3, 5, 14}, {3, 6, 15}, {2, 99, 14}, {4, 0, 15}, {3, 5, 14}};
    for (const Case& k : cases) {
        Firmware(x, k.major, k.minor);
        // The rebuild gives the same count whether its flag is true or false.
        w.Actualise_Liste_des_Msg_CAN(true);
        EXPECT_EQ(w.Ch_NumMsg(9).ListCount(), k.count) << k.major << "." << k.minor;
        w.Actualise_Liste_des_Msg_CAN(false);
        EXPECT_EQ(w.Ch_NumMsg(9).ListCount(), k.count);
    }
    Firmware(x, 3, 6);
    w.Actualise_Liste_des_Msg_CAN(false);
    // The 15th item, index 14, is the one that appears from 3.6 on.
    EXPECT_EQ(w.Ch_NumMsg(0).List(14).str(), "DirectDRV");
}

TEST_F(EditorWindow, RenamesFollowTheNamesAndKeepSelectionsAndFixedItems) {
    Firmware(x, 3, 6);
    w.Actualise_Liste_des_Msg_CAN(true);
    // Connecting after the rebuild keeps the 15-item lists that the rename checks below rely on.
    x.connect();
    w.Ch_NumMsg(4).ListIndex = 2;
    x.page.Combo_KeyPadNumMsg.ListIndex = 2;
    w.Combo_Ch3(5).ListIndex = 1;

    // A message renamed renames it in every message list at once, sent or not.
    x.autoSend = false;
    x.reveal(w.Name_CANmsg(2));
    ASSERT_TRUE(w.Name_CANmsg(2).userType("Engine"));
    w.Name_CANmsg(2).userKeyPress(13);
    // All 16 channel rows share the renamed message at index 2.
    for (int c = 0; c < 16; ++c) EXPECT_EQ(w.Ch_NumMsg(c).List(2).str(), "Engine") << c;
    EXPECT_EQ(w.Ch_NumMsg(4).Text.get(), "Engine") << "the selection is kept";
    EXPECT_EQ(w.Ch_NumMsg(4).ListIndex, 2);
    // The fixed item at index 14 is not touched by the rename.
    EXPECT_EQ(w.Ch_NumMsg(4).List(14).str(), "DirectDRV");
    // The power-box page's two message lists follow the same rename; "No Msg" at 14 stays.
    EXPECT_EQ(x.page.Combo_KeyPadNumMsg.List(2).str(), "Engine");
    EXPECT_EQ(x.page.Combo_KeyPadNumMsg.ListIndex, 2);
    EXPECT_EQ(x.page.ComboKRM_Sleep.List(2).str(), "Engine");
    EXPECT_EQ(x.page.ComboKRM_Sleep.List(14).str(), "No Msg");

    // A channel renamed renames it in the special and condition lists.
    const std::vector<std::string> before = Items(w.Combo_Ch1(0));
    x.reveal(w.Ch_Name(1));
    ASSERT_TRUE(w.Ch_Name(1).userType("Gear"));
    w.Ch_Name(1).userKeyPress(13);
    // 12 strategy rows: each of the six strategies has an ON set and an OFF set.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(w.Combo_Ch1(k).List(1).str(), "Gear") << k;
        EXPECT_EQ(w.Combo_Ch3(k).List(1).str(), "Gear") << k;
    }
    EXPECT_EQ(w.Combo_Ch3(5).Text.get(), "Gear");
    EXPECT_EQ(w.ComboKRM_SpecialCH(0).List(1).str(), "Gear");
    const std::vector<std::string> after = Items(w.Combo_Ch1(0));
    // These codes are fixed timer, internal, current, output-state and strategy-state entries; a
    // channel rename must leave them as they were.
    for (int code : {16, 20, 27, 28, 29, 30, 35, 40, 41, 47}) EXPECT_EQ(after[code], before[code]) << code;
}

TEST_F(EditorWindow, AnalogCodesFollowTheKind) {
    struct Case {
        uint8_t kind, fileKind;
        std::vector<std::string> codes31to34;
    } cases[] = {
        {7, 0, {"Not available", "Not available", "Not available", "Not available"}},
        {0, 15, {"AIn1 mV", "AIn2 mV", "Oil P", "Fuel P"}},
        {22, 0, {"Not available", "Not available", "Not available", "Not available"}},
        {15, 0, {"AIn1 mV", "AIn2 mV", "Oil P", "Fuel P"}},
        {8, 0, {"AIn1 mV", "AIn2 mV", "Oil P", "Fuel P"}},  // kind 8 leaves them as they are
    };
    for (const Case& k : cases) {
        x.P().DeviceKind = k.kind;
        x.fileKind = k.fileKind;
        w.Actualise_Liste_Canaux_CAN(false);
        const std::vector<std::string> items = Items(w.Combo_Ch2(9));
        // Compares codes 31 to 34, the four slots that are either named or marked unavailable.
        EXPECT_EQ(std::vector<std::string>(items.begin() + 31, items.begin() + 35), k.codes31to34) << int(k.kind);
    }
    // The analog names are read at every rename.
    x.P().DeviceKind = 15;
    // The name typed in analog field 1 lands at code 34, replacing "Fuel P".
    x.page.TextKRM_AnalogName(1).Text = "Water T";
    w.Actualise_Liste_Canaux_CAN(false);
    EXPECT_EQ(w.Combo_Ch1(0).List(34).str(), "Water T");
}

TEST_F(EditorWindow, LayoutFollowsTheCurrentKindAndTheTabs) {
    // Created while no power box is selected: the reduced layout, messages and
    // channels side by side.
    x.P().DeviceKind = 16;
    w.Show_Editor();
    EXPECT_FALSE(w.TabStrip_SETUP.Visible);
    EXPECT_TRUE(w.Frame_MSG.Visible);
    EXPECT_TRUE(w.Frame_Channels.Visible);
    EXPECT_GE(w.Frame_Channels.Left, w.Frame_MSG.Left + w.Frame_MSG.Width);
    // The EXPECT_GE above gives a clearer message if the frames overlap; this one pins them edge
    // to edge.
    EXPECT_EQ(w.Frame_Channels.Left, w.Frame_MSG.Left + w.Frame_MSG.Width);  // right beside it
    EXPECT_FALSE(w.Frame_SpecialChannels.Visible);
    EXPECT_FALSE(w.Label_Special(1).Visible);
    for (int s = 0; s < 6; ++s) EXPECT_FALSE(w.Frame_Strategies(s).Visible);

    // A power box selected later gets the whole editor.
    x.P().DeviceKind = 9;
    // Selecting a device re-runs the layout for the new kind, so the window built in the reduced
    // layout now gets its tabs.
    w.Device_Selected();
    EXPECT_TRUE(w.Visible);
    EXPECT_TRUE(w.TabStrip_SETUP.Visible);
    EXPECT_TRUE(w.Frame_SpecialChannels.Visible);
    EXPECT_EQ(w.Label_Special(0).Caption.get(), "Force Rearm output channel");
    EXPECT_EQ(w.Label_Special(2).Caption.get(), "Kill channel (KILL)");
    struct Tab {
        int tab;
        bool msg, channels;
        int strategy;  // -1 none
    } tabs[] = {{2, false, true, -1}, {5, false, true, 2}, {8, false, true, 5}, {1, true, false, -1}, {3, false, true, 0}};
    for (const Tab& t : tabs) {
        ASSERT_TRUE(w.TabStrip_SETUP.userSelectTab(t.tab));
        EXPECT_EQ(w.Frame_MSG.Visible, t.msg) << t.tab;
        EXPECT_EQ(w.Frame_Channels.Visible, t.channels) << t.tab;
        for (int s = 0; s < 6; ++s) EXPECT_EQ(w.Frame_Strategies(s).Visible, s == t.strategy) << t.tab << " " << s;
    }
    // Strategy frames sit 20 units to the right of the channel frame.
    EXPECT_EQ(w.Frame_Strategies(0).Left, w.Frame_Channels.Left + w.Frame_Channels.Width + 20);
    // The window is the tab strip plus its left margin on both sides plus 100.
    EXPECT_EQ(w.Width, 2 * w.TabStrip_SETUP.Left + w.TabStrip_SETUP.Width + 100);
    EXPECT_EQ(x.help.Frame_HelpCANsetup.Width, w.TabStrip_SETUP.Width);
    // The help text is 200 narrower than the tab strip and its frame.
    EXPECT_EQ(x.help.Text_HelpCANsetup.Width, w.TabStrip_SETUP.Width - 200);

    // A file of a power box shown while the vehicle control unit is selected.
    x.P().DeviceKind = 16;
    x.fileKind = 22;
    // The file's kind wins over the selected device's, so a power-box file opened under kind 16
    // gets the full editor.
    w.Device_Selected();
    EXPECT_TRUE(w.TabStrip_SETUP.Visible);
    x.fileKind = 0;
    // Apply_Layout alone re-reads the kinds without a new selection; with the file kind cleared,
    // kind 16 falls back to the reduced layout.
    w.Apply_Layout();
    EXPECT_FALSE(w.TabStrip_SETUP.Visible);

    // A device of another kind: the editor hides.
    x.P().DeviceKind = 12;
    w.Device_Selected();
    EXPECT_FALSE(w.Visible);
}

TEST_F(EditorWindow, StrategyTypesLayTheFrameOut) {
    x.P().DeviceKind = 7;
    w.Show_Editor();
    // Tab 4 shows strategy frame 1, which holds condition rows 2 and 3.
    w.TabStrip_SETUP.userSelectTab(4);  // strategy 2: sets 2 (ON) and 3 (OFF)
    const ui::Frame& f = w.Frame_Strategies(1);

    ASSERT_TRUE(w.Combo_StratType(1).userSelect(1));
    // With PWM lin. only the type list, the IGN and KILL boxes, the relabelled caption and one
    // channel list stay visible.
    EXPECT_THAT(Shown(w, f), ElementsAre("Combo_StratType(1)", "Check_IGN(1)", "Check_KILL(1)", "Label13(1)", "Combo_Ch1(2)"));
    EXPECT_EQ(w.Label13(1).Caption.get(), "PWM channel");

    ASSERT_TRUE(w.Combo_StratType(1).userSelect(2));  // Fuel Pump
    EXPECT_FALSE(w.Check_IGN(1).Visible);
    EXPECT_FALSE(w.Check_KILL(1).Visible);
    EXPECT_TRUE(w.Combo_Ch2(2).Visible);
    EXPECT_FALSE(w.Combo_Ch3(2).Visible);
    // Fuel Pump pulls the second channel up to 1680 and the delay to 2040, and hides the OFF row
    // entirely.
    EXPECT_EQ(w.Combo_Ch2(2).Top, 1680);
    EXPECT_EQ(w.Delai(2).Top, 2040);
    EXPECT_FALSE(w.Seuil1(3).Visible);

    ASSERT_TRUE(w.Combo_StratType(1).userSelect(4));  // True Table
    // True Table spaces rows 360 apart (1680, 2040, 2400) with the delay's label 30 below the
    // delay; the OFF row restarts at 4320.
    const std::pair<const ui::Control*, int> tops[] = {
        {&w.Combo_Ch2(2), 1680}, {&w.Seuil2(2), 1680}, {&w.Combo_Cond3(2), 2040}, {&w.Delai(2), 2400},
        {&w.Label17(2), 2430},   {&w.Combo_Ch2(3), 4320}, {&w.Seuil3(3), 4680},   {&w.Delai(3), 5040},
    };
    for (const auto& [c, top] : tops) {
        EXPECT_EQ(c->Top, top) << c->Name << c->Index;
        EXPECT_TRUE(c->Visible) << c->Name << c->Index;
    }
    EXPECT_TRUE(w.TrueTable(2).Visible);
    EXPECT_TRUE(w.TrueTable(3).Visible);
    // The logic operators are hidden because the true table replaces them.
    EXPECT_FALSE(w.Combo_OpLogique(2).Visible);
    EXPECT_FALSE(w.Combo_OpLogique2(3).Visible);

    ASSERT_TRUE(w.Combo_StratType(1).userSelect(3));  // Flash: three ON conditions, no OFF set
    // Flash puts the third channel where the delay sat under Fuel Pump, hides the OFF row and
    // brings IGN back.
    EXPECT_EQ(w.Combo_Ch3(2).Top, 2040);
    EXPECT_TRUE(w.Combo_Ch3(2).Visible);
    EXPECT_FALSE(w.Combo_Ch1(3).Visible);
    EXPECT_TRUE(w.Check_IGN(1).Visible);

    // Std: every field back in its standard place; values typed under other types survive.
    w.Seuil2(3).Text = "77";
    ASSERT_TRUE(w.Combo_StratType(1).userSelect(0));
    EXPECT_EQ(w.Label13(1).Caption.get(), "ON    if");
    // The standard places are 360 apart: in the OFF row, operator 4320, channel 2 4680, operator
    // 5040, channel 3 5400, delay 5760.
    const std::pair<const ui::Control*, int> std[] = {
        {&w.Combo_Ch2(2), 2040}, {&w.Combo_Ch3(2), 2760}, {&w.Delai(2), 3120}, {&w.Combo_Ch2(3), 4680},
        {&w.Combo_Ch3(3), 5400}, {&w.Delai(3), 5760},     {&w.Combo_OpLogique(3), 4320}, {&w.Combo_OpLogique2(3), 5040},
    };
    for (const auto& [c, top] : std) {
        EXPECT_EQ(c->Top, top) << c->Name << c->Index;
        EXPECT_TRUE(c->Visible) << c->Name << c->Index;
    }
    EXPECT_FALSE(w.TrueTable(2).Visible);
    EXPECT_EQ(w.Seuil2(3).Text.get(), "77");
}

TEST_F(EditorWindow, HelpTextsAndToolTipsAreTheSystemsOwn) {
    x.P().DeviceKind = 7;
    w.Show_Editor();
    w.TabStrip_SETUP.userSelectTab(3);
    // The help text starts as "Empty" before any control has focus.
    EXPECT_EQ(x.helpText(), "Empty");

    w.Combo_Ch1(0).userFocus();
    EXPECT_EQ(x.helpText(),
              "CAN channel and internal channel list.\r\n"
              "Tout_on/Tout_off are counter in 0,1s during what the corresponding output is On/Off.\r\n"
              "Flash/Blink is counter channel at 5Hz used for blinking function. AND mask with bit 0 make blink at 5Hz.\r\n"
              "AND mask with bit 1 make 2,5Hz blink. AND mask with several bit value can make acyclic blink. Ex: AND mask "
              "is 1 with 6 (B'00000110).");
    w.Seuil3(1).userFocus();
    EXPECT_EQ(x.helpText(),
              "Due to memory space, third condition value is only a signed byte.\r\nThe value must be between -128 to "
              "+127.\r\nTake care to reduce the final value enough during convertion");
    w.Seuil2(0).userFocus();
    EXPECT_EQ(x.helpText(),
              "Fisrt and second condition value are integer.\r\nThe value will be between -32768 to +32767 after "
              "convertion factor.");
    w.Delai(0).userFocus();
    EXPECT_EQ(x.helpText(),
              "Delay is 0,01s counter. The ON or Off condition must be stable during this delay to validate the logical "
              "result.\r\nEX: setting at '100' will delay of 1s the ON or OFF condition.");
    // Choosing a strategy type replaces the help with that type's text, even without a focus
    // change.
    w.Combo_StratType(0).userSelect(2);
    EXPECT_EQ(x.helpText(),
              "For FuelPump setup, you must select RPM channel as first channel and the engine ON condition (ex: RPM "
              "greater then 50).\r\nThen, you can also select another channel as Fuel Drain switch (ex: Fuel Drain > "
              "1).\r\nOperator doesn't work here. Is always considered as 'OR'\r\n'IGN' channel must be set to start "
              "pump.\r\n'KILL' channel is also active and must be also set with properly values\r\nLast, the delay set "
              "the timeout when Ign is ON and Engine is OFF (usualy set at 3s)");
    w.Combo_StratType(0).userSelect(1);
    EXPECT_EQ(x.helpText(),
              "Set the conditions to switch ON and switch OFF the strategy logic level\r\nLogical priority is as follow "
              ": (Cond1 . Cond2) . Cond3\r\nIf both conditions are true (ON & OFF), OFF overrun the ON and result is OFF");
    // Moving the mouse over a control is enough to change the help, not only focus.
    w.Check_Toggle(3).userMouseMove();
    EXPECT_EQ(x.helpText(),
              "Toggle work only if channel bit length is 1.\r\nEach bit change from 0 to 1 will toggle the value. '(xx)' "
              "show the real time value state.");

    struct Tip {
        const ui::Control& c;
        const char* text;
    } tips[] = {
        {w.Ch_Name(0), "Channel name (7 car max length)"},
        {w.Ch_NumMsg(3), "Select the CAN message where the channel is present"},
        {w.Ch_BStart(5), "Click to open the setup tool box for define the channel position in the message "},
        {w.Ch_BLength(5), "Click to open the setup tool box for define the channel position in the message "},
        {w.Check_Signed(2), "Check this box if CAN value is Sinteger."},
        {w.Ch_CoefC(2), "Divider (Sinteger)"},
        {w.Ch_DefVal(13), "Value in case of CAN failure (Timeout)"},
        {w.Ch_DefVal(14), "Value in case of CAN failure (Timeout). This should be \"0\" or \"1\""},
        {w.Ch_Value(0), "Value read from CAN"},
        {w.Seuil2(4), "Integer value (-32768 to 32767)"},
        {w.Seuil3(4), "Byte value (-128 to 127)"},
        {w.Delai(4), "Condition ON timer to enable strategy (in 0,01s resolution)"},
        {w.Delai(5), "Condition OFF timer to enable strategy (in 0,01s resolution)"},
        {w.Check_KILL(0), "If checked, output will be forced OFF if KILL channel =1"},
        {w.ComboKRM_BitNb(2), "Bit position"},
    };
    for (const Tip& t : tips) EXPECT_EQ(t.c.ToolTipText.get(), t.text) << t.c.Name << t.c.Index;
}

TEST_F(EditorWindow, ClosingHidesAndKeepsTheContentsUntilTheProgramEnds) {
    x.P().DeviceKind = 7;
    w.Show_Editor();
    w.Seuil1(0).Text = "123";
    // While the program is not exiting, the close is refused: the window only hides and stays
    // loaded.
    EXPECT_FALSE(w.userClose());
    EXPECT_FALSE(w.Visible);
    EXPECT_TRUE(w.Loaded());
    w.Show_Editor();
    // The typed value survives the hide because the window was never unloaded.
    EXPECT_EQ(w.Seuil1(0).Text.get(), "123");

    x.exiting = true;
    // Once the program is exiting, the same close is accepted and the window unloads.
    EXPECT_TRUE(w.userClose());
    EXPECT_FALSE(w.Loaded());
}

}  // namespace
}  // namespace vrx::testing
