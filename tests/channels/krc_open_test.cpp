// An old power-box text file opened from the File menu of the whole program:
// its values reach the toolbox, the power-box page and the channel editor, in
// the file colour, and nothing is sent to the device.
#include <gtest/gtest.h>

#include <algorithm>

#include "../files/FileTestSupport.h"
#include "PowerBoxStandIn.h"
#include "channels/ShellChannelsHost.h"

namespace vrx::testing {
namespace {

// Copies a text box's text into a string so EXPECT_EQ prints it readably on failure.
std::string Text(const ui::TextBox& b) { return b.Text; }

// Every key once or more, then lines that must be skipped.
const char* const KRC_FILE =
    "[CAN]:500;0x100;0x101;0x102;0x103\r\n"
    "[REC]:100;200;300\r\n"
    "[TPWM]:50\r\n"
    "[OUT]:1;10;20;9;16;30;YES;yes;YES;NO;YES\r\n"
    "[OUT]:6;26;21;8;15;40;NO;YES;NO;YES;NO\r\n"
    "[NAMES]:Phare;Klaxon;Entr\xE9" "e;Ventil;Feux;Essuie\r\n"
    "[DNAME]:Banc\xE9\r\n"
    "[MODE]:3\r\n"
    "[KRMi]:1\r\n"
    "[SEL_STRAT]:1;0;1;0;1;5\r\n"
    "[MSG]:0;Moteur;0x18FF0001\r\n"
    "[MSG]:13;Dernier;0x7FF\r\n"
    "[CHANNELS]:0;Regime;1;YES;8;16;NO;1.5;2;3;YES\r\n"
    "[CHANNELS]:15;Fin;2;YES;4\r\n"
    "[STRAT]:1;2;0;4;3;9\r\n"
    "[ON/OFF]:0;1;2;100;1;2;3;200;2;3;1;5;10\r\n"
    "[IGN]:YES;NO;YES;NO;NO;NO\r\n"
    "[KILL]:NO;YES;NO;NO;NO;YES\r\n"
    "[KeyPad]:1;2\r\n"
    // skipped: numbers outside their arrays, an unknown line, a key in other letters
    "[OUT]:7;99;99;99;99;99\r\n"
    "[OUT]:0;99\r\n"
    "[MSG]:14;Trop;0x1\r\n"
    "[CHANNELS]:16;Trop\r\n"
    "[CHANNELS]:-1;Trop\r\n"
    "[ON/OFF]:12;1;1\r\n"
    "garbage;;;\r\n"
    "[mode]:1\r\n";

struct KrcBench {
    ShellWorld w;
    vrx::test::TempDir dir;
    // Initialized after w, because it is taken from w's simulator.
    devsim::SimDevice& dev = w.sim.add(7, 5);
    StandInPowerBox* krm = nullptr;
    CANchannels* ed = nullptr;

    KrcBench() {
        Register_Channel_Editor(w.V());
        krm = &Use_Power_Box_Stand_In(w);
        ed = Channel_Editor(w.V());
        w.openBus();
        w.announce(dev);
        w.run(3000);
        // Clears the requests from start-up and announcement, so countRequests later counts only
        // the file open.
        dev.clearRequests();
    }
    void open(const std::string& text) {
        const std::string path = (dir / "old.KRC").string();
        vrx::test::Write_All(path, text);
        // The path is queued before the click, so the File Open command receives it.
        w.files.push(path);
        w.V().MDIForm1.FileOpen.userClick();
    }
};

TEST(OldTextFile, EveryKeyReachesItsControlsAndNothingIsSent) {
    KrcBench b;
    Shell& V = b.w.V();
    StandInPowerBox& k = *b.krm;
    CANchannels& ed = *b.ed;
    ASSERT_TRUE(V.P.Device_Identified());
    // The file's sixth strategy type is 9, outside the 5-item list, so this preset value must
    // survive.
    ed.Combo_StratType(5).ListIndex = 2;  // a list value outside its list keeps this
    // The file has no line for message 12, so this text must survive.
    ed.Name_CANmsg(12).Text = "keep";
    b.w.log.clear();

    b.open(KRC_FILE);
    EXPECT_EQ(b.w.msg.count(), 0u);
    EXPECT_TRUE(V.CfgFileLoaded);
    EXPECT_EQ(V.Config_FileName, (b.dir / "old.KRC").string());
    EXPECT_EQ(std::string(k.Caption), "KRM/LuxDim Dash (" + V.Config_FileName + ")");
    // Kind 9 is decided by the 26 read for output 6's overload threshold.
    EXPECT_EQ(V.FileDeviceKind, 9) << "an overload threshold of 26 is the high-current box";
    EXPECT_EQ(V.P.AppState, 0);
    EXPECT_EQ(k.appStatesSeen, std::set<int>{2});
    std::vector<std::string> divisors;
    for (const std::string& line : b.w.log)
        if (line.rfind("Set_DiviseurCourant", 0) == 0) divisors.push_back(line);
    // The divisor is set for the device's kind 7 first, then twice for the file's kind 9.
    EXPECT_EQ(divisors, (std::vector<std::string>{"Set_DiviseurCourant 7", "Set_DiviseurCourant 9", "Set_DiviseurCourant 9"}));

    // Toolbox.
    EXPECT_EQ(std::string(b.w.tb().Baudrate(1).Text), "500");
    // The non-ASCII byte read from the file appears in the control as the two bytes shown.
    EXPECT_EQ(Text(b.w.tb().DeviceName), "Banc\xC3\xA9");

    // Power-box page.
    EXPECT_EQ(Text(k.ID(0)), "0x100");
    EXPECT_EQ(Text(k.ID(3)), "0x103");
    EXPECT_EQ(Text(k.RecurrenceTX(2)), "300");
    EXPECT_EQ(Text(k.Tpwm), "50");
    // Output numbers in the file start at 1, so "[OUT]:1" fills row 0 and "[OUT]:6" fills row 5.
    EXPECT_EQ(Text(k.Iovl(0)), "10");
    EXPECT_EQ(Text(k.I2t(0)), "20");
    EXPECT_EQ(Text(k.Vmin(0)), "9");
    EXPECT_EQ(Text(k.Vmax(0)), "16");
    EXPECT_EQ(Text(k.PWM0(0)), "30");
    EXPECT_EQ(k.VminCheck(0).Value, 1);
    EXPECT_EQ(k.VmaxCheck(0).Value, 0) << "\"yes\" is not \"YES\"";
    EXPECT_EQ(k.AutoRearmCheck(0).Value, 1);
    EXPECT_EQ(k.TOcanCheck(0).Value, 0);
    EXPECT_EQ(k.PermanentCheck(0).Value, 1);
    EXPECT_EQ(Text(k.Iovl(5)), "26");
    EXPECT_EQ(k.TOcanCheck(5).Value, 1);
    // Rows 1 to 4 get no line, and the lines for outputs 7 and 0 are skipped, so these stay empty.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(Text(k.Iovl(i)), "") << i;
    EXPECT_EQ(Text(k.OutName(2)), "Entr\xC3\xA9" "e");
    EXPECT_EQ(Text(k.OutName(5)), "Essuie");
    EXPECT_EQ(k.Combo_Mode_.ListIndex, 0) << "3 is no item of a 3-item list: item 0";
    EXPECT_EQ(k.Combo_KRMindex.ListIndex, 1);
    EXPECT_EQ(k.Combo_Drive(0).ListIndex, 1);
    EXPECT_EQ(k.Combo_Drive(5).ListIndex, 0);
    EXPECT_EQ(k.Combo_KeyPad.ListIndex, 1);
    EXPECT_EQ(k.Combo_KeyPadNumMsg_.ListIndex, 2);

    // Channel editor: messages, channels, strategies.
    EXPECT_EQ(Text(ed.Name_CANmsg(0)), "Moteur");
    EXPECT_EQ(Text(ed.ID_CANmsg(0)), "0x18FF0001");
    EXPECT_EQ(Text(ed.Name_CANmsg(13)), "Dernier");
    EXPECT_EQ(Text(ed.Name_CANmsg(12)), "keep");
    EXPECT_EQ(Text(ed.Ch_Name(0)), "Regime");
    EXPECT_EQ(ed.Ch_NumMsg(0).ListIndex, 1);
    EXPECT_EQ(ed.Check_Intel(0).Value, 1);
    EXPECT_EQ(Text(ed.Ch_BStart(0)), "8");
    EXPECT_EQ(Text(ed.Ch_BLength(0)), "16");
    EXPECT_EQ(ed.Check_Signed(0).Value, 0);
    EXPECT_EQ(Text(ed.Ch_CoefA(0)), "1.5");
    EXPECT_EQ(Text(ed.Ch_CoefB(0)), "2");
    EXPECT_EQ(Text(ed.Ch_CoefC(0)), "3");
    EXPECT_EQ(ed.Check_Toggle(0).Value, 1);
    // A channel line that ends after the start bit empties the rest.
    EXPECT_EQ(Text(ed.Ch_Name(15)), "Fin");
    // The fields read before the start bit are set; every field after it is emptied or cleared.
    EXPECT_EQ(ed.Ch_NumMsg(15).ListIndex, 2);
    EXPECT_EQ(Text(ed.Ch_BStart(15)), "4");
    EXPECT_EQ(Text(ed.Ch_BLength(15)), "");
    EXPECT_EQ(Text(ed.Ch_CoefC(15)), "");
    EXPECT_EQ(ed.Check_Toggle(15).Value, 0);
    EXPECT_EQ(ed.Combo_StratType(0).ListIndex, 1);
    EXPECT_EQ(ed.Combo_StratType(3).ListIndex, 4);
    EXPECT_EQ(ed.Combo_StratType(5).ListIndex, 2);
    // The ON/OFF line for row 0 fills, in order: channel 1, condition 1, value 1, operator,
    // channel 2, condition 2, value 2, second operator, channel 3, condition 3, value 3, delay.
    EXPECT_EQ(ed.Combo_Ch1(0).ListIndex, 1);
    EXPECT_EQ(ed.Combo_Cond1(0).ListIndex, 2);
    EXPECT_EQ(Text(ed.Seuil1(0)), "100");
    EXPECT_EQ(ed.Combo_OpLogique(0).ListIndex, 1);
    EXPECT_EQ(ed.Combo_Ch2(0).ListIndex, 2);
    EXPECT_EQ(ed.Combo_Cond2(0).ListIndex, 3);
    EXPECT_EQ(Text(ed.Seuil2(0)), "200");
    EXPECT_EQ(ed.Combo_OpLogique2(0).ListIndex, 2);
    EXPECT_EQ(ed.Combo_Ch3(0).ListIndex, 3);
    EXPECT_EQ(ed.Combo_Cond3(0).ListIndex, 1);
    EXPECT_EQ(Text(ed.Seuil3(0)), "5");
    EXPECT_EQ(Text(ed.Delai(0)), "10");
    EXPECT_EQ(ed.Check_IGN(2).Value, 1);
    EXPECT_EQ(ed.Check_KILL(5).Value, 1);
    EXPECT_EQ(ed.Check_KILL(0).Value, 0);
    // Shown as values from a file, held for Write All, not as the user's edits.
    for (const ui::Control* c : std::initializer_list<const ui::Control*>{&ed.Ch_Name(0), &ed.Seuil1(0), &ed.Combo_Ch1(0),
                                                                          &ed.Check_IGN(2), &ed.Ch_BLength(15)}) {
        // Etat_Color(2) is the colour for values read from a file.
        EXPECT_EQ(c->BackColor, V.P.Etat_Color(2)) << c->Name;
        EXPECT_TRUE(ed.Holds_Value(*c)) << c->Name;
        EXPECT_FALSE(ed.Edited(*c)) << c->Name;
    }
    // The message lists follow the names read.
    EXPECT_EQ(ed.Ch_NumMsg(3).List(0), "Moteur");

    // The device's own kind stays in the image; nothing went to it.
    b.w.run(2000);
    // Loading the file leaves parameter 13 and the device kind at the device's own 7, even though
    // the file reports kind 9.
    EXPECT_EQ(V.P.Img.Image_Param[13].Value, 7);
    EXPECT_EQ(V.P.DeviceKind, 7);
    // Request type 1 was never issued during the file open or the two seconds after it.
    EXPECT_EQ(b.dev.countRequests(1), 0u);
}

TEST(OldTextFile, OnlyTheToolboxNameChangesForANameOnlyFile) {
    KrcBench b;
    CANchannels& ed = *b.ed;
    const std::string rate = b.w.tb().Baudrate(1).Text;
    b.open("[DNAME]:Bench\r\n[CAN]:333\r\n");
    EXPECT_EQ(Text(b.w.tb().DeviceName), "Bench");
    // 333 is not an item of the rate list, so the rate read before opening stays.
    EXPECT_EQ(std::string(b.w.tb().Baudrate(1).Text), rate) << "a rate that is no item of the list is not taken";
    // With no output lines there is no threshold to judge by, so the file kind stays the device's
    // 7.
    EXPECT_EQ(b.w.V().FileDeviceKind, 7);
    EXPECT_FALSE(ed.Holds_Value(ed.Ch_Name(0)));
    EXPECT_EQ(b.krm->Combo_Mode_.ListIndex, 2);
}

TEST(EditorInTheProgram, SelectingADeviceOfAnotherKindHidesIt) {
    KrcBench b;
    // A second simulated device of kind 12, announced and given time to be identified before it is
    // clicked.
    devsim::SimDevice& bms = b.w.sim.add(12, 7);
    b.w.announce(bms);
    b.w.run(3000);
    (*b.ed).Show();
    ASSERT_TRUE((*b.ed).Visible);
    ASSERT_TRUE(b.w.click(bms));
    EXPECT_FALSE((*b.ed).Visible) << "a battery unit has no channel editor";
}

}  // namespace
}  // namespace vrx::testing
