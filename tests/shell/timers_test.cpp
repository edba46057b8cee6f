// The toolbox's timers: bus load, identification polling, node ageing.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

TEST(Timer1, BusLoadLabel) {
    struct Case {
        const char* commandLine;
        int baud;  // list index
        int32_t bits;
        const char* label;
    } cases[] = {
        {"", 0, 20000, "10% "},
        {"", 1, 20000, "20% "},
        {"", 0, 5000, "2% "},   // 2.5: half to even
        {"", 0, 7000, "4% "},   // 3.5
        {"/ZEVADA", 0, 20000, "10%  20000 bits  ring 0"},  // factory figures, each named
    };
    for (const Case& c : cases) {
        ShellWorld w(c.commandLine);
        w.tb().Baudrate(0).ListIndex = c.baud;
        w.openBus();
        w.P().Bus_Bits = c.bits;
        w.tb().Timer1_Timer();
        EXPECT_EQ(std::string(w.tb().Label21.Caption), c.label) << c.bits;
        EXPECT_EQ(w.P().Bus_Bits, 0);
        EXPECT_EQ(w.tb().Label1(1).Visible, std::string(c.commandLine).empty());
        // The load (with the longer factory text) and the message count each have
        // their own room, inside the toolbox (their fit is the screen tests').
        const ui::Label& load = w.tb().Label21;
        const ui::Label& count = w.tb().LabelReceivedMsg_;
        EXPECT_TRUE(load.Top + load.Height <= count.Top || count.Top + count.Height <= load.Top ||
                    load.Left + load.Width <= count.Left || count.Left + count.Width <= load.Left);
        EXPECT_GE(load.Width, 2000);
        for (const ui::Label* l : {&load, &count}) EXPECT_LE(l->Left + l->Width, w.tb().Width - 60) << l->Name;
    }
    ShellWorld closed;
    closed.V().Frame_Watchdog = 1000;
    closed.tb().Label21.Caption = "12% ";
    closed.run(200);
    EXPECT_EQ(std::string(closed.tb().Label21.Caption), "0");
    EXPECT_EQ(closed.V().Frame_Watchdog, 20);
}

TEST(Timer1, AutomaticReadAllAndPageRepaint) {
    struct Case {
        bool queued;      // a request waits in the send ring
        bool autoRead;    // a selection asked for the automatic Read All
        bool readStarts;
        bool repainted;
    } cases[] = {
        {false, true, true, true},  // the tick that starts the read repaints too
        {true, true, false, false},
        {false, false, false, true},
    };
    for (const Case& c : cases) {
        ShellWorld w;
        w.openBus();
        w.P().DeviceKind = 7;
        StandInPage* page = w.V().Page(7) ? w.page(PAGE_KRM) : nullptr;
        ASSERT_NE(page, nullptr);
        if (c.queued) {
            w.P().Send_Read(0xF00014, 1);
            w.P().Send_Read(0xF00015, 1);
        }
        ASSERT_EQ(w.P().File_Envoi_Empty(), !c.queued);
        w.V().Auto_ReadAll = c.autoRead;
        w.log.clear();
        const int refreshes = page->refreshes;
        w.tb().Timer1_Timer();
        const bool read = std::find(w.log.begin(), w.log.end(), "ReadAll Form_KRM 7") != w.log.end();
        EXPECT_EQ(read, c.readStarts) << c.queued << c.autoRead;
        EXPECT_EQ(page->refreshes > refreshes, c.repainted) << c.queued << c.autoRead;
        EXPECT_EQ(w.V().Auto_ReadAll, c.autoRead && !c.readStarts) << c.queued << c.autoRead;
    }
}

TEST(Timer2, IdentificationFillsTheLabelAndTheFactoryPage) {
    ShellWorld w("/ZEVADA");
    auto& left = w.sim.add(15, 5, true);  // the left unit: bit 7 of its serial's first byte
    auto* su = dynamic_cast<StandInFactoryPage*>(w.V().Pages.Find(WINDOW_SUPERUSER));
    ASSERT_NE(su, nullptr);
    su->AutoRefresh.Value = ui::vbChecked;
    w.openBus();
    w.announce(left);
    w.run(3000);
    EXPECT_EQ(std::string(w.tb().LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:5");
    EXPECT_EQ(std::string(su->HWmsb.Text), "1");
    EXPECT_EQ(std::string(su->HWlsb.Text), "0");
    EXPECT_EQ(std::string(su->TDev.Text), "15");
    EXPECT_EQ(std::string(su->SN.Text), "32773");
    EXPECT_TRUE(w.V().Dual_Left);
    EXPECT_FALSE(w.tb().Baudrate(1).Enabled);
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "Set_DiviseurCourant 15"), w.log.end());

    // With "Auto incrément" ticked the serial field is the operator's.
    su->AutoIncrement.Value = ui::vbChecked;
    su->SN.Text = "77";
    w.run(1000);
    EXPECT_EQ(std::string(su->SN.Text), "77");
}

// An identification answer lost on the bus: the byte it carried is said not
// read ("?"), never shown as the blank the image holds (255), and once it is
// asked again and read the label shows the device's value.
TEST(Timer2, AnIdentificationByteNeverReadIsShownNotRead) {
    struct Case {
        const char* what;
        uint32_t address;  // the answer lost (0xF0xxxx a parameter cell, else memory)
        const char* device;  // the label while it is not read, then once read
        const char* boot;
        const char* deviceRead;
        const char* bootRead;
    } cases[] = {
        {"firmware build", 0xF0000C, "MiniKRM1 HW:1.4 FW:2.10.?   S/N:5", "Boot:  4. 3. 2", "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5",
         "Boot:  4. 3. 2"},
        {"hardware minor", 0xF0000B, "MiniKRM1 HW:1.? FW:2.10.7   S/N:5", "Boot:  4. 3. 2", "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5",
         "Boot:  4. 3. 2"},
        {"serial number", 0xF0000E, "MiniKRM1 HW:1.4 FW:2.10.7   S/N:?", "Boot:  4. 3. 2", "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5",
         "Boot:  4. 3. 2"},
        {"boot build", 0x000051, "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5", "Boot:  4. 3. ?", "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5",
         "Boot:  4. 3. 2"},
        {"boot version", 0x000050, "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5", "Boot:  ?. ?. 2", "MiniKRM1 HW:1.4 FW:2.10.7   S/N:5",
         "Boot:  4. 3. 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellWorld w;
        auto& dev = w.sim.add(7, 5);
        dev.setFirmware(2, 10, 7);
        dev.setHardware(1, 4);
        dev.setBootVersion(0x43, 2);
        // Its answers are lost until the label has shown the device (the Read
        // All of the selection asks it again at once).
        int lost = 0;
        bool shown = false;
        w.bus.loseFramesIf([&](const TrameCAN& f) {
            const uint32_t a = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
            return f.ID == dev.answerId() && a == c.address && !shown && ++lost > 0;
        });
        w.openBus();
        w.announce(dev);  // alone on the bus: selected without a click
        auto label = [&] { return std::string(w.tb().LabelDevice_.Caption); };
        for (int t = 0; t < 5000 && label() == "No Device Identified"; ++t) w.run(1);
        shown = true;
        ASSERT_GE(lost, 1) << "the answer was lost";
        EXPECT_EQ(label(), c.device);
        EXPECT_EQ(std::string(w.tb().LabelBoot.Caption), c.boot);
        EXPECT_EQ(label().find("255"), std::string::npos);
        // Asked again, and read.
        for (int t = 0; t < 10000 && (label() != c.deviceRead || std::string(w.tb().LabelBoot.Caption) != c.bootRead); ++t)
            w.run(1);
        EXPECT_EQ(label(), c.deviceRead);
        EXPECT_EQ(std::string(w.tb().LabelBoot.Caption), c.bootRead);
    }
}

TEST(Timer2, AKindReportedByTheDeviceClearsTheFileName) {
    ShellWorld w;
    auto& dev = w.sim.add(7, 5);
    w.openBus();
    w.announce(dev);
    w.run(3000);
    w.V().FileDeviceKind = 9;
    w.V().Config_FileName = "/cfg/unit.KRM_HP";
    w.run(600);
    EXPECT_EQ(w.V().Config_FileName, "");
    EXPECT_EQ(std::string(w.page(PAGE_KRM)->Caption), "KRM/LuxDim Dash ()");
}

// A block whose end-of-block answer is lost holds the ring until the
// identification timer gives up on the device and forces the next block out;
// the lost byte is asked again afterwards.
TEST(Timer2, LostEndOfBlockIsRecoveredByTheIdentificationTimeout) {
    ShellWorld w;
    auto& a = w.sim.add(7, 5);
    for (int i = 0x20; i < 0x40; ++i) a.setParam(i, static_cast<uint8_t>(i * 3));
    w.openBus();
    w.announce(a);
    w.run(4000);
    ASSERT_TRUE(w.P().Device_Identified());
    ASSERT_EQ(w.P().File_Envoi_Level(), 0);
    auto lost = [](const TrameCAN& f) { return f.Data[1] == 0xF0 && f.Data[3] == 0x2F; };
    a.dropAnswersIf(lost);
    w.P().Send_Read(0xF00020, 16);
    w.P().Send_Read(0xF00030, 4);
    w.run(100);
    ASSERT_TRUE(w.P().Wait_Answer) << "stalled on the lost answer";
    ASSERT_EQ(w.P().File_Envoi_Level(), 1);
    a.dropAnswersIf({});
    w.run(6000);
    EXPECT_TRUE(w.P().Img.Image_Param[0x33].Received) << "the next block went out";
    EXPECT_TRUE(w.P().Img.Image_Param[0x2F].Received) << "the lost byte was read again";
    EXPECT_EQ(w.P().Img.Image_Param[0x2F].Value, a.param(0x2F));
    EXPECT_TRUE(w.P().Device_Identified());
}

// A device that falls silent: once the status says why (a Read All that failed,
// or the identification time-out), it goes on saying it, in the failure colour,
// tick after tick (the identification time-out and the refresh of the idle ring
// never flip it back and forth), until the device answers again.
TEST(Timer2, TheStatusOfASilentDeviceStaysPut) {
    struct Case {
        const char* what;
        bool readAll;        // a Read All runs when the device falls silent
        const char* status;  // what the status box says, and goes on saying
    } cases[] = {
        {"a Read All fails", true, "Read All failed: no answer from the device"},
        {"an idle device times out", false, "Timeout from device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellWorld w;
        auto& dev = w.sim.add(7, 5);
        w.openBus();
        w.announce(dev);
        w.run(3000);
        Form_MainToolBox& tb = w.tb();
        ASSERT_TRUE(w.P().Device_Identified());
        ASSERT_FALSE(tb.ReadWrite_Running());
        w.P().Stall_Limit_Ms = 5000;
        dev.silence();
        if (c.readAll) ASSERT_TRUE(tb.ReadAll_.userClick());
        auto status = [&] { return std::string(tb.WorkInProgress_.Text); };
        for (int t = 0; t < 20000 && status() != c.status; ++t) w.run(1);
        ASSERT_EQ(status(), c.status);
        // Every millisecond for 10 s (twenty identification ticks, fifty load ticks).
        int changes = 0;
        std::string first;
        for (int t = 0; t < 10000; ++t) {
            w.run(1);
            if (status() != c.status || tb.WorkInProgress_.BackColor != COLOR_WIP_BUSY) {
                if (changes++ == 0) first = status() + " at " + std::to_string(t) + " ms";
            }
        }
        EXPECT_EQ(changes, 0) << "first: " << first;
        EXPECT_NE(w.errorLog().find("Timeout from device: "), std::string::npos) << w.errorLog();

        // The device answers again (alone on the bus, it is selected again): it is
        // identified, and the time-out is over.
        dev.revive();
        w.announce(dev);
        for (int t = 0; t < 10000 && !(w.P().Device_Identified() && status() != "Timeout from device"); ++t) w.run(1);
        EXPECT_TRUE(w.P().Device_Identified());
        EXPECT_NE(status(), "Timeout from device");
    }
}

TEST(Timer4, NoAgeingDuringATransferNorWithoutNodes) {
    ShellWorld w;
    w.openBus();
    // An empty tree: nothing to age, not even the records of the node slots.
    for (size_t i = 0; i < 8; ++i) w.P().Bus_Devices[i].Missed = 0;
    w.run(5000);
    EXPECT_EQ(w.tb().tvwCANbus_.Nodes.Count(), 1);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(w.P().Bus_Devices[i].Missed, 0) << i;

    auto& a = w.sim.add(7, 5);
    auto& b = w.sim.add(12, 2);
    w.announce(a);
    w.run(40);
    w.announce(b);
    w.run(40);
    ui::Node* nb = w.node(b);
    ASSERT_NE(nb, nullptr);
    w.P().Transfer_Busy = true;
    w.tb().Timer4_Timer();
    w.tb().Timer4_Timer();
    w.tb().Timer4_Timer();
    w.tb().Timer4_Timer();
    EXPECT_TRUE(nb->Checked);
    w.P().Transfer_Busy = false;
    for (int i = 0; i < 3; ++i) w.tb().Timer4_Timer();
    EXPECT_TRUE(nb->Checked);
    w.tb().Timer4_Timer();
    EXPECT_FALSE(nb->Checked);
    EXPECT_FALSE(nb->Bold);
    EXPECT_EQ(nb->BackColor, ui::colors::WindowBackground) << "only the selected node turns red";
}

}  // namespace
}  // namespace vrx::testing
