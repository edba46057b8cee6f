// Opening and closing the bus from the toolbox with the four adapters, the
// adapter's status and version, the write-lock buttons.
#include <gtest/gtest.h>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

// Opens the bus through the default adapter, then identifies a device and closes the bus again.
// The close must undo both the open state and every trace of that device.
TEST(Bus, OpenAndCloseThroughLawicel) {
    ShellWorld w;
    Form_MainToolBox& tb = w.tb();
    // A device caption set before the bus is opened. The open must replace it, so a leftover
    // caption cannot pass for an identified device.
    tb.LabelDevice_.Caption = "MiniKRM1 HW:1.0 FW:2.10.0   S/N:5";  // left from an earlier session
    w.openBus();
    EXPECT_TRUE(w.P().BusOpen);
    EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Open");
    EXPECT_EQ(tb.cmdOpen.BackColor, 0x00FF00u);
    EXPECT_FALSE(tb.Combo_TypeCable.Enabled);
    EXPECT_FALSE(tb.Baudrate(0).Enabled);
    EXPECT_EQ(std::string(tb.lblVersion.Caption), "virtual virtual-canusb");
    EXPECT_EQ(std::string(tb.lblStatus.Caption), "Status = 0 - Ok");
    EXPECT_TRUE(tb.Timer2.running());
    EXPECT_EQ(tb.Timer2.Interval, 500);
    // 363 is the receive limit for list index 0 of Baudrate(0). ReceiveLimitFollowsTheBitRate
    // checks the other indices.
    EXPECT_EQ(w.P().RX_MaxPerTick, 363);
    // Right after the open and before any announcement, the tree holds a single node.
    EXPECT_EQ(tb.tvwCANbus_.Nodes.Count(), 1);
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified") << "no device of an earlier session";

    // Select and identify a device, then close: nothing of it counts any more.
    auto& dev = w.sim.add(7, 5);
    // Announce, then give the identification time. The ASSERT stops the test if no device was
    // identified, since the close checks below would otherwise pass on an empty selection.
    w.announce(dev);
    w.run(3000);
    ASSERT_TRUE(w.P().Device_Identified());
    // A second press on the same button closes the bus.
    tb.cmdOpen.userClick();
    EXPECT_FALSE(w.P().BusOpen);
    // The adapter's port itself must be closed, not only the BusOpen flag.
    EXPECT_FALSE(w.V().Can.Lawicel.port().isOpen());
    EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Closed");
    EXPECT_EQ(tb.cmdOpen.BackColor, 0x0000FFu);
    EXPECT_TRUE(tb.Combo_TypeCable.Enabled);
    // After the close, Baudrate(0) is editable again for the next open, while Baudrate(1) stays
    // disabled.
    EXPECT_TRUE(tb.Baudrate(0).Enabled);
    EXPECT_FALSE(tb.Baudrate(1).Enabled);
    EXPECT_FALSE(tb.ReadAll_.Enabled);
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    EXPECT_FALSE(w.V().MDIForm1.OpenFirmware.Enabled);
    // A DeviceKind of 0 means the closed bus keeps no selection.
    EXPECT_EQ(w.P().DeviceKind, 0);
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified");
    EXPECT_FALSE(w.P().Device_Identified());
}

// Each list index is opened, checked and closed again. The expected limits halve at each step with
// integer truncation: 363/2 = 181, 181/2 = 90, 90/2 = 45.
TEST(Bus, ReceiveLimitFollowsTheBitRate) {
    ShellWorld w;
    const int16_t expected[] = {363, 181, 90, 45};
    for (int i = 0; i < 4; ++i) {
        w.tb().Baudrate(0).ListIndex = i;
        w.openBus();
        EXPECT_EQ(w.P().RX_MaxPerTick, expected[i]) << i;
        // Closed before the next index, so each round opens from a closed bus.
        w.tb().cmdOpen.userClick();
    }
}

// Each case sets how many adapters the virtual bus offers and then opens with one cable type. With
// zero adapters the toolbox must stay closed, the cable combo must stay enabled and no box may
// appear.
TEST(Bus, EachAdapterOpensOnlyWhenItReallyOpened) {
    struct Case {
        int cable;
        int adapters;  // plugged in
        bool open;
        const char* status;  // lblStatus after the press ("" : not asked)
    } cases[] = {
        {CanAdapters::LAWICEL, 1, true, "Status = 0 - Ok"},
        {CanAdapters::LAWICEL, 0, false, "Status = -4 - Error: virtual-canusb: No such device"},
        {CanAdapters::SKYNAM, 1, true, ""},
        {CanAdapters::SKYNAM, 0, false, ""},
        {CanAdapters::PEAK, 1, true, "Status = 0 - Ok"},
        {CanAdapters::PEAK, 0, false, "Status = 67108864 - Channel not initialized"},
        {CanAdapters::INNOMAKER, 1, true, ""},
        {CanAdapters::INNOMAKER, 0, false, ""},
    };
    for (const Case& c : cases) {
        // A new world for each case, so an open or failed bus from an earlier case cannot carry
        // over.
        ShellWorld w("/ZEVADA");  // the Skynam adapter is offered in factory mode only
        // Set before the open. A count of 0 leaves nothing for the open to find.
        w.bus.setAdapterCount(c.adapters);
        w.openBus(c.cable);
        Form_MainToolBox& tb = w.tb();
        EXPECT_EQ(w.P().BusOpen, c.open) << c.cable << "/" << c.adapters;
        EXPECT_EQ(std::string(tb.cmdOpen.Caption), c.open ? "CAN is Open" : "CAN is Closed") << c.cable;
        EXPECT_EQ(std::string(tb.lblStatus.Caption), c.status) << c.cable << "/" << c.adapters;
        EXPECT_EQ(tb.Combo_TypeCable.Enabled, !c.open);
        // This holds for the successful opens as well.
        EXPECT_EQ(w.msg.count(), 0u) << "a failed open shows no box";
        // Only the Peak adapter is checked for a channel text in Frame2's tooltip.
        if (c.cable == CanAdapters::PEAK) {
            EXPECT_EQ(std::string(tb.Frame2.ToolTipText), c.open ? "channel :1" : "no channel. Err:  5120");
        }
        if (!c.open) {
            // The caption alone may be empty for some adapters, so the failure reason is checked
            // in the tooltip.
            EXPECT_FALSE(std::string(tb.lblStatus.ToolTipText).empty()) << "the reason is kept";
        }
    }
}

// The adapter is pulled out while a Read All runs: the bus shows closed with
// the device and the cause, the error log and the status say the Read All was
// cut (never the colour of work done), nothing more is sent, and it opens again
// once the adapter is back.
TEST(Bus, AdapterPulledOutUnderReadAll) {
    ShellWorld w;
    devsim::SimDevice& krm = w.sim.add(7, 5);
    w.openBus();
    w.announce(krm);
    w.run(4000);
    ASSERT_TRUE(w.P().Device_Identified());
    Form_MainToolBox& tb = w.tb();
    tb.ReadAll_.userClick();
    ASSERT_TRUE(w.P().Transfer_Busy);
    // A reference dynamic_cast throws std::bad_cast if the Lawicel port is not a VirtualBus::Port,
    // which fails the test instead of unplugging nothing.
    dynamic_cast<VirtualBus::Port&>(w.V().Can.Lawicel.port()).unplug();
    // A short run lets the shell notice the lost adapter while the Read All is still busy.
    w.run(40);
    EXPECT_FALSE(w.P().BusOpen);
    EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Closed");
    EXPECT_EQ(std::string(tb.lblStatus.Caption), "Adapter lost: virtual-canusb: adapter disconnected");
    EXPECT_NE(w.errorLog().find("X   Read All stopped: CAN adapter lost: virtual-canusb: adapter disconnected: "),
              std::string::npos)
        << w.errorLog();
    EXPECT_NE(w.errorLog().find(" not written, the first at HF0"), std::string::npos) << w.errorLog();
    EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "Read All failed: CAN adapter lost");
    // The failure must not be shown in the colour of work done.
    EXPECT_NE(tb.WorkInProgress_.BackColor, COLOR_WIP_DONE);
    EXPECT_FALSE(w.P().Transfer_Busy);
    EXPECT_EQ(tb.ReadAll_.BackColor, ui::colors::ButtonFace);
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified");
    // Frames already received by the device are counted. After a long run the total must be
    // unchanged.
    const uint64_t sent = krm.requestTotal();
    w.run(3000);
    EXPECT_EQ(krm.requestTotal(), sent) << "nothing is sent on a lost adapter";

    // openBus presses the open button again. On failure, the tooltip's reason is printed.
    w.openBus();  // plugged in again
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    EXPECT_EQ(std::string(tb.lblStatus.Caption), "Status = 0 - Ok");
    w.announce(krm);
    w.run(4000);
    EXPECT_TRUE(w.P().Device_Identified());

    // Pulled out again with nothing running: no work done either, the status
    // says so in the failure colour until the next selection.
    w.run(3000);
    // The earlier run(3000) lets any work started by the selection end, so this unplug hits an
    // idle shell.
    ASSERT_FALSE(w.P().Transfer_Busy);
    dynamic_cast<VirtualBus::Port&>(w.V().Can.Lawicel.port()).unplug();
    w.run(1000);
    EXPECT_FALSE(w.P().BusOpen);
    // Searches for a second "Read All stopped: CAN adapter lost" after the first "Read All
    // stopped" entry. npos means only the first cut was logged.
    EXPECT_EQ(w.errorLog().find("Read All stopped: CAN adapter lost", w.errorLog().find("Read All stopped") + 1),
              std::string::npos)
        << "no transfer was cut this time\n" << w.errorLog();
    EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "CAN adapter lost");
    // The colour is cast to uint32_t to match the type of COLOR_WIP_BUSY.
    EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_BUSY);
}

// Three open and close rounds with the Skynam adapter. Each reopen after a close must succeed.
TEST(Bus, SkynamReopensAfterAClose) {
    ShellWorld w("/ZEVADA");
    for (int round = 0; round < 3; ++round) {
        w.openBus(CanAdapters::SKYNAM);
        EXPECT_TRUE(w.P().BusOpen) << round;
        w.tb().cmdOpen.userClick();
        EXPECT_FALSE(w.P().BusOpen) << round;
    }
}

TEST(Bus, SkynamIsRefusedOutsideFactoryMode) {
    ShellWorld w;
    // Outside factory mode, selecting Skynam gives one Warning box, and both the combo and
    // TypeCable fall back to the first adapter.
    w.tb().Combo_TypeCable.userSelect(CanAdapters::SKYNAM);
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().title, "Warning");
    EXPECT_EQ(w.tb().Combo_TypeCable.ListIndex, 0);
    EXPECT_EQ(w.V().Can.TypeCable, CanAdapters::LAWICEL);
}

TEST(Bus, StatusTexts) {
    // Builds a PortStatus from the five flags, in the order the cases list them.
    auto status = [](bool warning, bool passive, bool rxFull, bool busOff, bool busError) {
        PortStatus s;
        s.errorWarning = warning;
        s.errorPassive = passive;
        s.rxFifoFull = rxFull;
        s.busOff = busOff;
        s.busError = busError;
        return s;
    };
    struct Case {
        int cable;
        PortStatus s;
        const char* text;
    } cases[] = {
        {CanAdapters::PEAK, status(true, false, false, false, false), "Status = 8 - Bus warning"},
        {CanAdapters::PEAK, status(false, false, false, true, false), "Status = 16 - Bus off"},
        {CanAdapters::PEAK, status(false, true, true, false, false), "Status = 262208 - RX buffer over run"},
        {CanAdapters::LAWICEL, status(true, false, false, false, false), "Status = 4 - Error Warning"},
        {CanAdapters::LAWICEL, status(false, false, true, false, true), "Status = 129 - Bus Error"},
    };
    for (const Case& c : cases) {
        ShellWorld w;
        w.openBus(c.cable);
        // The status is set after the open and read only by the CmdGetStatus press.
        w.bus.setAdapterStatus(c.s);
        w.tb().CmdGetStatus.userClick();
        EXPECT_EQ(std::string(w.tb().lblStatus.Caption), c.text);
    }
}

TEST(Bus, AnAdapterThatFailsOnSelectionClosesTheBus) {
    ShellWorld w;
    auto& dev = w.sim.add(7, 5);
    w.openBus();
    // With the adapter count at 0 after a good open, the work started by the announcement fails
    // and must close the bus.
    w.bus.setAdapterCount(0);  // unplugged: the re-initialisation of the selection fails
    w.announce(dev);
    w.run(1000);
    Form_MainToolBox& tb = w.tb();
    EXPECT_FALSE(w.P().BusOpen);
    EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Closed");
    EXPECT_EQ(tb.cmdOpen.BackColor, 0x0000FFu);
    EXPECT_TRUE(tb.Combo_TypeCable.Enabled);
    EXPECT_NE(std::string(tb.lblStatus.Caption), "Status = 0 - Ok");
    // Command 0 was sent exactly once.
    EXPECT_EQ(dev.countRequests(0), 1u) << "only the user-name read went out, no identification";
    EXPECT_FALSE(w.V().Auto_ReadAll);

    // Plugged in again, the next press opens it; the exit closes nothing twice.
    w.bus.setAdapterCount(1);
    // Once the adapter is back, one press on the open button is enough.
    tb.cmdOpen.userClick();
    EXPECT_TRUE(w.P().BusOpen);
    // Exiting with the bus open must leave the port closed and raise no box.
    w.V().MDIForm1.PrgExit.userClick();
    EXPECT_FALSE(w.V().Can.Lawicel.port().isOpen());
    EXPECT_EQ(w.msg.count(), 0u);
}

TEST(WriteLock, ButtonsWriteTheLockByte) {
    ShellWorld w;
    Form_MainToolBox& tb = w.tb();
    // Bus closed: a message, nothing sent, nothing changed.
    tb.BoutonLock(0).userClick();
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().text, "Bus not open");
    EXPECT_EQ(w.msg.last().title, "Cde not valid");
    EXPECT_TRUE(w.bus.history().empty());
    EXPECT_TRUE(tb.BoutonLock(0).Visible);
    EXPECT_FALSE(tb.BoutonLock(1).Visible);

    auto& dev = w.sim.add(7, 5);
    w.openBus();
    w.announce(dev);
    w.run(3000);
    // BoutonLock(0) writes 0x00 to parameter 22. The pair of buttons then swaps, and the write
    // controls are disabled.
    tb.BoutonLock(0).userClick();
    w.run(200);
    EXPECT_EQ(dev.param(22), 0x00);
    EXPECT_FALSE(tb.BoutonLock(0).Visible);
    EXPECT_TRUE(tb.BoutonLock(1).Visible);
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    EXPECT_FALSE(tb.ButtonFirmware.Enabled);
    EXPECT_FALSE(w.V().MDIForm1.OpenFirmware.Enabled);
    // BoutonLock(1) writes 0xFF back, which restores the buttons and the write controls.
    tb.BoutonLock(1).userClick();
    w.run(200);
    EXPECT_EQ(dev.param(22), 0xFF);
    EXPECT_TRUE(tb.BoutonLock(0).Visible);
    EXPECT_TRUE(tb.WriteAll_.Enabled);
    EXPECT_TRUE(tb.ButtonFirmware.Enabled);
    EXPECT_TRUE(w.V().MDIForm1.OpenFirmware.Enabled);
    // Each of the two presses is one command 5 request.
    EXPECT_EQ(dev.countRequests(5), 2u) << "protected writes";
}

}  // namespace
}  // namespace vrx::testing
