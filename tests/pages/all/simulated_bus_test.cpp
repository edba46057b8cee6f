// The program against the bus of "run.sh --simulate" (the simulator's table,
// tools/devsim/SimulatedBus), through the CANUSB serial backend on a
// pseudo-terminal, in factory mode (/ZEVADA) as the README says to reach every
// window: the keypad window, the DC/DC converter page and the canopy page show
// what the simulated keypad, converter and canopy module do, and what the user
// does there reaches them.
#include <gtest/gtest.h>

#include <cmath>


#include "SimulatedBench.h"
#include "pages/distribution/Form_DCDC_BL.h"
#include "pages/distribution/Form_V12.h"
#include "protocol/Fields.h"

namespace vrx::testing {
namespace {

TEST(SimulatedBusWindows, EveryMemberIsOnTheTreeAndTheWindowsShowAndDrive) {
    SimulatedBench b;
    ShellWorld& w = *b.w;
    w.openBus();
    ASSERT_TRUE(w.P().BusOpen) << std::string(w.tb().lblStatus.ToolTipText);

    // Every device of the table and the keypad make their node.
    ASSERT_TRUE(b.until([&] {
        for (const devsim::Simulated_Member& m : devsim::Simulated_Bus()) {
            if (m.type == devsim::Simulated_Member::Type::Device && !w.node(m.address())) return false;
            if (m.type == devsim::Simulated_Member::Type::Keypad && !b.node("ID" + std::to_string(0x700 + m.node)))
                return false;
        }
        return true;
    }, 20));
    EXPECT_EQ(std::string(b.node("ID1813")->Text), "Keypad Idx: 0x15");

    // The DC/DC page, open from the start in factory mode, shows the converter's values as they move.
    auto* dcdc = w.V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC);
    ASSERT_NE(dcdc, nullptr);
    EXPECT_TRUE(dcdc->Visible);
    // (Frames are not decoded while a transfer runs: the program is reading the device it selected.)
    EXPECT_GE(b.texts(dcdc->Text_Status(4), 3).size(), 5u) << "the converter's life counter";
    EXPECT_GE(b.texts(dcdc->TextDCDC_ValSideA(0), 3).size(), 2u);
    EXPECT_NE(std::string(dcdc->TextDCDC_Temp(0).Text), "");
    EXPECT_EQ(std::string(dcdc->Text_Status(0).Text), "0") << "not running";
    EXPECT_NEAR(Leading_Number(dcdc->TextDCDC_ValSideB(0).Text), 12.6, 0.5);
    // The user sets side B to 14 V and runs it: the converter takes it, and the page shows it.
    dcdc->Text3.userType("14");
    dcdc->Text3.userKeyPress(13);
    dcdc->CheckDCDC_Run.userClick();
    dcdc->CheckDCDC_SendMSG.userClick();
    ASSERT_TRUE(b.until([&] { return b.sim([](devsim::SimBus& s) { return s.dcdc(0).running(); }); }, 5));
    EXPECT_EQ(b.sim([](devsim::SimBus& s) { return s.dcdc(0).setPointB(); }), 140);
    EXPECT_TRUE(b.until([&] {
        return std::string(dcdc->Text_Status(0).Text) == "1" && std::abs(Leading_Number(dcdc->TextDCDC_ValSideB(0).Text) - 14) < 0.1;
    }, 5)) << std::string(dcdc->TextDCDC_ValSideB(0).Text);
    dcdc->CheckDCDC_SendMSG.userClick();
    EXPECT_TRUE(b.until([&] { return std::string(dcdc->Text_Status(0).Text) == "0"; }, 3)) << "stops without commands";

    // The keypad: its node opens its window; settings reach it; a new node and a reset bring it back on the new node.
    ASSERT_TRUE(w.tb().tvwCANbus_.userClickNode(*b.node("ID1813")));
    auto* keypad = w.V().Pages.Get_As<Form_PKP2600>(WINDOW_PKP2600);
    ASSERT_NE(keypad, nullptr);
    ASSERT_TRUE(keypad->Visible);
    EXPECT_EQ(std::string(keypad->PKP2600_CANindex().Text), "0x15");
    keypad->ComboPKP2600_BckLColor.userSelect(3);  // "Blue"
    EXPECT_TRUE(b.until([&] { return b.sim([](devsim::SimBus& s) { return s.keypad(0).object(0x2003, 4); }) == 3; }, 3));
    w.msg.push(ui::vbYes);
    keypad->Combo_PKP_Index.userSelect(0x20);
    EXPECT_TRUE(b.until([&] { return b.sim([](devsim::SimBus& s) { return s.keypad(0).object(0x2013, 0); }) == 0x20; }, 3));
    w.msg.push(ui::vbNo);  // only this keypad
    keypad->CommandPKP2600_Reset.userClick();
    ASSERT_TRUE(b.until([&] { return b.node("ID1824") != nullptr; }, 5));
    EXPECT_EQ(std::string(b.node("ID1824")->Text), "Keypad Idx: 0x20");
    EXPECT_EQ(w.P().PKP2600NodeID, 0x20);
    EXPECT_EQ(b.sim([](devsim::SimBus& s) { return s.keypad(0).resets(); }), 1u);
    ASSERT_TRUE(w.tb().tvwCANbus_.userClickNode(*b.node("ID1824")));
    EXPECT_EQ(std::string(keypad->PKP2600_CANindex().Text), "0x20");

    // The canopy module: its node shows the module page and the canopy page; "Open" moves the canopy.
    const uint32_t canopy = 0x140009;
    ui::Node* module = w.node(canopy);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(w.tb().tvwCANbus_.userClickNode(*module));
    auto* page = w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(b.selected_and_read(canopy, 20) && page->ProjetV12) << std::hex << w.P().Adresse_Module << " identified " << w.P().Device_Identified() << " busy " << w.P().Transfer_Busy
            << " variant " << page->ProjetV12 << " read " << uint32_t(w.tb().ReadAll_.BackColor) << " "
            << std::string(w.tb().LabelDevice_.Caption) << " name [" << Device_UserName(w.P().Img) << "] reads "
            << b.sim([&](devsim::SimBus& s) { return s.find(canopy)->countRequests(0); }) << "\n" << w.errorLog()
            << std::string(w.V().ProtCAN_VRX.WStatus.Text);
    Form_V12& v = page->V12();
    ASSERT_TRUE(v.Visible);
    // The jack's upper target as the module holds it (tenths of a millimetre), not the form's own "300".
    const int target = b.sim([&](devsim::SimBus& s) { return s.find(canopy)->param(56) * 256 + s.find(canopy)->param(57); });
    EXPECT_EQ(std::string(v.Text_DSX4810_V12_MemVerin(0).Text), Format_Fixed(target / 10.0, 1)) << "the module's setup, read";
    // The jack's position from the module's live frames (a slow machine paints the page before the first one).
    b.until([&] {
        const std::string t = v.Text_DSX4810_V12_PosVerin(0).Text;
        return !t.empty() && std::abs(Leading_Number(t) - 9.6) < 0.5;
    }, 5);
    const double closed = Leading_Number(v.Text_DSX4810_V12_PosVerin(0).Text);
    EXPECT_NEAR(closed, 9.6, 0.5) << "the right jack, at its lower target";
    v.Command_DSX4810_V12_CdeCANOPY(0).userClick();
    EXPECT_TRUE(b.until([&] { return b.sim([&](devsim::SimBus& s) { return s.find(canopy)->ram(0x12); }) == 17; }, 3));
    EXPECT_TRUE(b.until([&] { return v.Check_DSX4810_V12_CanopyState(2).Value == ui::vbChecked; }, 3)) << "Opening";
    EXPECT_TRUE(b.until([&] { return Leading_Number(v.Text_DSX4810_V12_PosVerin(0).Text) > closed + 20; }, 4)) << "jacks rising";
    EXPECT_TRUE(b.until([&] {
        return v.Check_DSX4810_V12_CanopyState(7).Value == ui::vbChecked && v.Check_DSX4810_V12_CanopyState(2).Value != ui::vbChecked;
    }, 6)) << "open, latches up";
    EXPECT_GT(Leading_Number(v.Text_DSX4810_V12_PosVerin(1).Text), 290);
    // The seat goes to its memory position.
    v.TabStrip_V12.userSelectTab(3);
    const std::string seat = v.Label_DSX4810_V12_PosSiege.Caption;
    v.Command_DSX4810_V12_Siege(3).userClick();
    EXPECT_TRUE(b.until([&] { return std::string(v.Label_DSX4810_V12_PosSiege.Caption) != seat; }, 3)) << seat;
    EXPECT_TRUE(b.until([&] { return std::string(v.Label_DSX4810_V12_PosSiege.Caption) == "500"; }, 10));

    w.tb().cmdOpen.userClick();
    EXPECT_FALSE(w.P().BusOpen);
}

}  // namespace
}  // namespace vrx::testing
