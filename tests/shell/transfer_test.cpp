// Read All, Write All, Compare: the dispatch to the pages by kind, the button
// states and the write lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

bool Logged(const CallLog& log, const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); }

TEST(Dispatch, EachKindReachesItsPage) {
    ShellWorld w;
    w.openBus();
    Form_MainToolBox& tb = w.tb();
    for (int k : {1, 2, 3, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 240}) {
        const auto kind = static_cast<uint8_t>(k);
        const std::string page = Page_Name_Of_Kind(kind);
        const std::string tail = page + " " + std::to_string(k);
        w.log.clear();
        w.P().DeviceKind = kind;
        w.V().FileDeviceKind = kind;
        tb.ReadAll_Click();
        tb.WriteAll_Click();
        w.P().DeviceKind = 0;  // the file's kind picks the page of a save
        tb.Init_BufferDataSave();
        w.P().DeviceKind = kind;
        EXPECT_TRUE(Logged(w.log, "ReadAll " + tail)) << k;
        EXPECT_TRUE(Logged(w.log, "WriteAll " + tail + " bus")) << k;
        EXPECT_TRUE(Logged(w.log, "WriteAll " + tail + " file")) << k;
        StandInPage* p = w.page(page.c_str());
        const int refreshes = p->refreshes, live = p->liveRefreshes;
        tb.Refresh_Form();
        EXPECT_EQ(p->refreshes, refreshes + 1) << k;
        EXPECT_EQ(p->liveRefreshes - live, Kind_Has_Live_Refresh(kind) ? 1 : 0) << k;
    }
    // The charger board and kind 0: no page reads or writes.
    for (uint8_t k : {uint8_t(21), uint8_t(0)}) {
        w.log.clear();
        w.P().DeviceKind = k;
        w.V().FileDeviceKind = k;
        tb.ReadAll_Click();
        tb.WriteAll_Click();
        tb.Init_BufferDataSave();
        EXPECT_TRUE(w.log.empty()) << int(k);
    }
}

// An identified device and its page, read once.
struct Session {
    ShellWorld w;
    devsim::SimDevice& dev;
    explicit Session(uint8_t kind, uint16_t serial = 5) : dev(w.sim.add(kind, serial)) {
        for (int i = 0; i < 32; ++i) dev.setParam(0x20 + i, static_cast<uint8_t>(0x40 + i));
        w.openBus();
        w.announce(dev);
        w.run(3000);
    }
};

// The charger board's settings are not read: Read All asks only for the name
// the toolbox shows.
TEST(ReadAll, ChargerBoardReadsOnlyItsNameAndTurnsGreyAgain) {
    Session s(21);
    Form_MainToolBox& tb = s.w.tb();
    ASSERT_TRUE(s.w.P().Device_Identified());
    s.dev.clearRequests();
    tb.ReadAll_.userClick();
    EXPECT_EQ(tb.ReadAll_.BackColor, 0x00FFFFu);
    s.w.run(600);
    std::vector<std::array<uint8_t, 5>> reads;  // address and count of each read but the identification poll's
    for (const TrameCAN& f : s.dev.requests())
        if (f.Data[0] == 0 && !(f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x14))
            reads.push_back({f.Data[1], f.Data[2], f.Data[3], f.Data[4], f.Data[5]});
    EXPECT_EQ(reads, (std::vector<std::array<uint8_t, 5>>{{0xF0, 0x00, 0x18, 0, 8}}));
    EXPECT_EQ(tb.ReadAll_.BackColor, ui::colors::ButtonFace);
    EXPECT_TRUE(tb.ReadAll_.Enabled);
}

TEST(WriteAll, WritesThePageAndNeedsAReset) {
    Session s(7);
    Form_MainToolBox& tb = s.w.tb();
    StandInPage* page = s.w.page(PAGE_KRM);
    page->Setup[0] = 0x11;
    tb.WriteAll_.userClick();
    EXPECT_EQ(std::string(tb.WriteAll_.Caption), "Writing");
    EXPECT_EQ(tb.WriteAll_.BackColor, 0x00FFFFu);
    EXPECT_EQ(tb.BoutonAsk4Reset.BackColor, 0x0080FFu);
    EXPECT_TRUE(s.w.P().Compare_Pending);
    s.w.run(600);
    EXPECT_EQ(s.dev.param(0x20), 0x11);
    EXPECT_EQ(std::string(tb.WriteAll_.Caption), "Write All");
    EXPECT_TRUE(tb.WriteAll_.Enabled);
    EXPECT_FALSE(s.w.P().Img.Image_Param[0x20].Modified) << "read back as written";
    tb.BoutonAsk4Reset.userClick();
    s.w.run(100);
    EXPECT_EQ(s.dev.resetCount(), 1u);
    EXPECT_EQ(tb.BoutonAsk4Reset.BackColor, ui::colors::ButtonFace);
}

// An adapter that refuses every frame of Write All and Read All (each send
// answered "busy" at once), the device announcing itself once a second: the
// refused frames are sent again, in vain, and the announcements are no
// progress. 30 s without progress end it with a failure naming the adapter
// and its refusals; the buttons come back and nothing more of it is tried.
TEST(Transfers, RefusedByTheAdapterWhileTheDeviceAnnouncesItselfFailAfterThirtySeconds) {
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write ? "Write All" : "Read All");
        Session s(7);
        Form_MainToolBox& tb = s.w.tb();
        ASSERT_TRUE(s.w.P().Device_Identified());
        s.w.page(PAGE_KRM)->Setup[0] = 0x11;
        // The page's areas (the lock byte, the name, the setup bytes), not the keep-alive.
        auto transfer = [](const TrameCAN& f) { return f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] >= 0x16; };
        size_t tries = 0;
        s.w.bus.refuseSendsIf([&](const TrameCAN& f) { return transfer(f) && ++tries; }, SendStatus::Busy);
        s.dev.clearRequests();
        (write ? tb.WriteAll_ : tb.ReadAll_).userClick();
        ASSERT_EQ(std::string(tb.WorkInProgress_.Text), write ? "Writing all to device" : "Reading all from device");
        const uint64_t start = s.w.clock.nowMs();
        ui::CommandButton& button = write ? tb.WriteAll_ : tb.ReadAll_;
        for (int t = 0; t < 45 && button.BackColor == COLOR_YELLOW; ++t) {
            s.dev.emit(s.dev.announcement());
            s.w.run(1000);
        }
        const std::string what = write ? "Write All" : "Read All";
        EXPECT_TRUE(button.BackColor != COLOR_YELLOW) << "still " << std::string(button.Caption);
        EXPECT_GE(s.w.clock.nowMs() - start, 30000u);
        EXPECT_LE(s.w.clock.nowMs() - start, 32000u);
        EXPECT_GT(tries, 5u) << "the pump tried again at the announcements";
        EXPECT_NE(s.w.errorLog().find("X   " + what + " stopped: CAN adapter Lawicel Std"), std::string::npos)
            << s.w.errorLog();
        EXPECT_NE(s.w.errorLog().find(" kept refusing frames for 30 s: "), std::string::npos)
            << s.w.errorLog();
        EXPECT_NE(s.w.errorLog().find("not written, the first at HF000"), std::string::npos) << s.w.errorLog();
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), what + " failed: CAN adapter refuses frames");
        EXPECT_EQ(s.w.P().File_Envoi_Level(), 0);
        EXPECT_FALSE(s.w.P().Transfer_Busy);
        EXPECT_EQ(std::string(button.Caption), what);
        EXPECT_TRUE(tb.ReadAll_.Enabled);
        EXPECT_TRUE(std::none_of(s.dev.requests().begin(), s.dev.requests().end(), transfer));
        const size_t triesAtEnd = tries;
        s.dev.emit(s.dev.announcement());
        s.w.run(3000);
        EXPECT_EQ(tries, triesAtEnd) << "the transfer was tried again after its end";
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), what + " failed: CAN adapter refuses frames");
    }
}

// The user closes the bus under Write All or Read All: the transfer stops with
// the bus and says so (the error log with what was not written, the status box
// in the failure colour), nothing of it is left under way or sent once the bus
// opens again, and an open the adapter refuses meanwhile names no transfer.
TEST(BusClose, UnderWriteAllOrReadAllStopsItAndSaysSo) {
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write ? "Write All" : "Read All");
        Session s(7);
        Form_MainToolBox& tb = s.w.tb();
        ASSERT_TRUE(s.w.P().Device_Identified());
        ASSERT_FALSE(tb.ReadWrite_Running()) << "the automatic Read All is over";
        s.w.page(PAGE_KRM)->Setup[0] = 0x11;
        ui::CommandButton& button = write ? tb.WriteAll_ : tb.ReadAll_;
        button.userClick();
        ASSERT_EQ(button.BackColor, COLOR_YELLOW);
        tb.cmdOpen.userClick();
        const std::string what = write ? "Write All" : "Read All";
        EXPECT_FALSE(s.w.P().BusOpen);
        EXPECT_NE(s.w.errorLog().find("X   " + what + " stopped: the CAN bus was closed by the user: "), std::string::npos)
            << s.w.errorLog();
        EXPECT_NE(s.w.errorLog().find("not written"), std::string::npos) << s.w.errorLog();
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), what + " stopped: CAN bus closed by the user");
        EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        EXPECT_FALSE(tb.ReadWrite_Running());
        EXPECT_EQ(std::string(button.Caption), what);
        EXPECT_EQ(s.w.P().File_Envoi_Level(), 0);

        s.w.bus.setAdapterCount(0);
        tb.cmdOpen.userClick();
        EXPECT_FALSE(s.w.P().BusOpen);
        EXPECT_NE(s.w.errorLog().find("X   CAN adapter set-up failed: Lawicel Std: virtual-canusb: "), std::string::npos)
            << s.w.errorLog();
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "CAN adapter set-up failed");

        s.w.bus.setAdapterCount(1);
        const uint64_t sent = s.dev.requestTotal();
        tb.cmdOpen.userClick();
        ASSERT_TRUE(s.w.P().BusOpen);
        s.w.run(3000);
        EXPECT_EQ(s.dev.requestTotal(), sent) << "nothing of the stopped transfer went out";
    }
}

// The user closes the bus while requests of a Read All or a Write All are
// still queued (the adapter refuses one of them, again and again): the error
// log names how many were not written and the first of them, the one the
// device never received.
TEST(BusClose, UnderReadAllOrWriteAllNamesWhatWasLeftQueued) {
    struct Case {
        bool write;
        uint32_t refused;  // the address whose frame the adapter refuses
        const char* left;
    } cases[] = {
        {false, 0xF00018, "2 requests not written, the first at HF00018"},  // the name and the setup bytes
        {true, 0xF00028, "2 requests not written, the first at HF00028"},   // the write from there and the read back
    };
    for (const Case& c : cases) {
        const std::string what = c.write ? "Write All" : "Read All";
        SCOPED_TRACE(what);
        Session s(7);
        Form_MainToolBox& tb = s.w.tb();
        ASSERT_TRUE(s.w.P().Device_Identified());
        ASSERT_FALSE(tb.ReadWrite_Running()) << "the automatic Read All is over";
        StandInPage* page = s.w.page(PAGE_KRM);
        for (int i = 0; i < StandInPage::SETUP_SIZE; ++i) page->Setup[size_t(i)] = 0x80 + i;
        auto at = [](const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; };
        const uint8_t command = c.write ? 1 : 0;
        size_t refusals = 0;
        s.w.bus.refuseSendsIf([&](const TrameCAN& f) { return f.Data[0] == command && at(f) == c.refused && ++refusals; },
                              SendStatus::Busy);
        s.dev.clearRequests();
        ui::CommandButton& button = c.write ? tb.WriteAll_ : tb.ReadAll_;
        button.userClick();
        for (int t = 0; t < 5000 && refusals < 3; ++t) s.w.run(1);
        ASSERT_GE(refusals, 3u) << "the refused request was tried again";
        ASSERT_EQ(button.BackColor, COLOR_YELLOW);
        tb.cmdOpen.userClick();
        EXPECT_FALSE(s.w.P().BusOpen);
        EXPECT_NE(s.w.errorLog().find("X   " + what + " stopped: the CAN bus was closed by the user: " + c.left),
                  std::string::npos)
            << s.w.errorLog();
        EXPECT_EQ(s.w.errorLog().find("the last request sent not written whole"), std::string::npos) << s.w.errorLog();
        // What reached the device: everything before the first address named, nothing from it on.
        const auto& got = s.dev.requests();
        EXPECT_TRUE(std::none_of(got.begin(), got.end(), [&](const TrameCAN& f) {
            return f.Data[0] == command && at(f) == c.refused;
        })) << "the first request named reached the device";
        if (c.write) {
            const size_t first = c.refused & 0xFF;
            for (size_t a = 0x20; a < first; ++a) EXPECT_EQ(s.dev.param(a), 0x80 + a - 0x20) << a;
            EXPECT_EQ(s.dev.param(first), 0x40 + first - 0x20);
        } else {
            EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const TrameCAN& f) { return f.Data[0] == 0 && at(f) == 0xF00016; }), 1);
            EXPECT_TRUE(std::none_of(got.begin(), got.end(), [&](const TrameCAN& f) { return f.Data[0] == 0 && at(f) == 0xF00020; }));
        }
        EXPECT_EQ(s.w.P().File_Envoi_Level(), 0);
        EXPECT_FALSE(tb.ReadWrite_Running());
    }
}

TEST(Compare, CellsThatDifferFromThePageEndModified) {
    Session s(7);
    StandInPage* page = s.w.page(PAGE_KRM);
    page->Setup[0] = 0x11;  // the device holds 0x40
    s.w.tb().ReadForCompare.userClick();
    s.w.run(600);
    const Images& img = s.w.P().Img;
    EXPECT_TRUE(img.Image_Param[0x20].Modified);
    EXPECT_FALSE(img.Image_Param[0x21].Modified);
    EXPECT_EQ(img.Image_Param[0x20].Value, 0x40);
    EXPECT_FALSE(s.w.P().Compare_Pending);
}

TEST(WriteAll, ArmedByOpenAndWriteRunsOnceFromTheRefresh) {
    Session s(7);
    s.w.log.clear();
    s.w.P().Img.Write_After_Open = true;
    s.w.run(400);
    EXPECT_EQ(std::count(s.w.log.begin(), s.w.log.end(), "WriteAll Form_KRM 7 bus"), 1);
    EXPECT_FALSE(s.w.P().Img.Write_After_Open);
}

TEST(WriteLock, ALockedDeviceCannotBeWrittenNorUpgraded) {
    ShellWorld w;
    auto& dev = w.sim.add(7, 5);
    dev.setParam(22, 0x00);
    w.openBus();
    w.announce(dev);
    w.run(3000);
    Form_MainToolBox& tb = w.tb();
    EXPECT_FALSE(tb.BoutonLock(0).Visible);
    EXPECT_TRUE(tb.BoutonLock(1).Visible);
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    EXPECT_FALSE(tb.ButtonFirmware.Enabled);
    EXPECT_FALSE(w.V().MDIForm1.OpenFirmware.Enabled);
    tb.SetWriteGris();
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    tb.ButtonFirmware_Click();
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().text, "Write memory must be unlocked for update firmware");
    EXPECT_EQ(w.msg.last().title, "Warning");
    EXPECT_FALSE(w.V().ProtCAN_VRX.Visible);
}

// A device that keeps one bit of a cell clear answers Write All with the value
// it keeps: that byte goes once more, then the value is the device's word. The
// other bytes are written, the Write All ends at once (never after a stall)
// failed, naming the cell with both values in the error log and the status, and
// the image holds what the device holds.
TEST(WriteAll, ACellTheDeviceHoldsOtherwiseIsSentOnceMoreThenSaid) {
    Session s(7);
    Form_MainToolBox& tb = s.w.tb();
    ASSERT_TRUE(s.w.P().Device_Identified());
    s.w.run(2000);  // its automatic Read All
    ASSERT_EQ(s.w.page("Form_KRM")->Setup[5], 0x45);
    for (int i = 0; i < 32; ++i) s.dev.setParam(0x20 + i, 0);  // changed behind the page
    s.dev.keepBitsClear(0xF00025, 0x04);                        // 0x45 (69) kept as 0x41 (65)
    s.dev.clearRequests();
    tb.WriteAll_.userClick();
    uint64_t ran = 0;
    while (ran < 40000 && (s.w.P().Transfer_Busy || tb.WriteAll_.BackColor == COLOR_YELLOW)) {
        s.w.run(100);
        ran += 100;
    }
    EXPECT_LT(ran, 3000u) << "ended by a stall: " << s.w.errorLog();
    size_t writes = 0;
    for (const TrameCAN& f : s.dev.requests())
        writes += f.Data[0] == 1 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x25;
    EXPECT_EQ(writes, 2u) << "sent once more, then taken as the device's word";
    for (int i = 0; i < 32; ++i) {
        if (i != 5) {
            EXPECT_EQ(s.dev.param(0x20 + i), 0x40 + i) << i;
        }
    }
    EXPECT_EQ(s.dev.param(0x25), 0x41);
    EXPECT_EQ(s.w.P().Img.Image_Param[0x25].Value, 0x41);
    const std::string held = "HF00025: written 69, the device holds 65";
    EXPECT_NE(s.w.errorLog().find("X   Write All: the device holds another value than written: " + held), std::string::npos)
        << s.w.errorLog();
    EXPECT_EQ(s.w.errorLog().find(" stopped: "), std::string::npos) << s.w.errorLog();
    EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "Write All failed: the device holds another value at " + held);
    EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_BUSY);
    EXPECT_EQ(std::string(tb.WriteAll_.Caption), "Write All");

    // The next Write All, the device taking every value, ends as work done.
    s.dev.keepBitsClear(0, 0);
    tb.WriteAll_.userClick();
    s.w.run(3000);
    EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_DONE) << std::string(tb.WorkInProgress_.Text);
}

TEST(Firmware, ButtonOpensTheFirmwareWindowForAnIdentifiedDevice) {
    Session s(7);
    Form_MainToolBox& tb = s.w.tb();
    ProtCAN_VRX& link = s.w.V().ProtCAN_VRX;
    link.LoadDevice.Enabled = true;
    tb.ButtonFirmware.userClick();
    EXPECT_TRUE(link.Visible);
    EXPECT_FALSE(link.LoadDevice.Enabled);
    EXPECT_EQ(link.Top, tb.Height - link.Height - 500);
    EXPECT_EQ(std::string(link.WStatus.Text), "Boot version: " + Version_Text(0x43, 0x02) + "\r\n");
    EXPECT_TRUE(Logged(s.w.log, "Firmware 7")) << "the power box stops its periodic frames";
    EXPECT_EQ(s.w.msg.count(), 0u);

    ShellWorld closed;
    closed.tb().ButtonFirmware_Click();
    ASSERT_EQ(closed.msg.count(), 1u);
    EXPECT_EQ(closed.msg.last().text, "CAN bus must be open and device identified to allow firmware upgrade");
    EXPECT_EQ(closed.msg.last().title, "Invalid Conditions");
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {

// A device of a kind the program has no page for (known by its name bytes,
// its kind byte 5), selected after a power box that left the write lock open:
// Read All, Write All and Compare send it nothing and end at once, saying why
// in the error log and the status box; the reset button does not ask for a
// reset of a device nothing was written to.
TEST(NoPage, ReadAllWriteAllAndCompareSendNothingAndSaySo) {
    struct Case {
        const char* what;
        const char* verb;
    } cases[] = {{"Read All", "read"}, {"Write All", "write"}, {"Compare", "read"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellWorld w;
        Form_MainToolBox& tb = w.tb();
        auto& krm = w.sim.add(7, 5);
        w.openBus();
        w.announce(krm);
        w.run(3000);
        ASSERT_TRUE(tb.BoutonLock(0).Visible);
        auto& dev = w.sim.add(5, 3);
        dev.setIdentString("MiniKRM1");
        w.announce(dev);
        w.run(1000);
        ASSERT_TRUE(w.click(dev));
        w.run(3000);
        ASSERT_TRUE(w.P().Device_Identified());
        ASSERT_EQ(w.P().DeviceKind, 5);
        const std::string what = c.what == std::string("Compare") ? "Read All" : c.what;
        const std::string line = "X   " + what + " not done: nothing to " + c.verb +
                                 ": this program has no page for a device of type 5 (Unknow 3";
        // The Read All the selection started said it already, without taking the front.
        EXPECT_NE(w.errorLog().find("X   Read All not done: nothing to read: this program has no page for a device of type 5"),
                  std::string::npos)
            << w.errorLog();
        w.V().Form_Erreur.Text_Erreur_.Text = "";
        ui::CommandButton& button = c.what == std::string("Write All")  ? tb.WriteAll_
                                    : c.what == std::string("Read All") ? tb.ReadAll_
                                                                        : tb.ReadForCompare;
        ASSERT_TRUE(button.Enabled);
        dev.clearRequests();
        ASSERT_TRUE(button.userClick());
        // Ended at once: nothing under way, the buttons as they were.
        EXPECT_FALSE(tb.ReadWrite_Running());
        EXPECT_NE(tb.ReadAll_.BackColor, COLOR_YELLOW);
        EXPECT_NE(tb.WriteAll_.BackColor, COLOR_YELLOW);
        EXPECT_TRUE(tb.ReadAll_.Enabled);
        EXPECT_NE(uint32_t(tb.BoutonAsk4Reset.BackColor), 0x0080FFu) << "nothing was written: no reset is needed";
        EXPECT_NE(w.errorLog().find(line), std::string::npos) << w.errorLog();
        const std::string status = what + " not done: no page for a device of type 5";
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), status);
        EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        w.run(3000);
        // Said until the next transfer or selection; nothing but the keep-alive reached the device.
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), status);
        EXPECT_FALSE(w.P().Compare_Pending);
        for (const TrameCAN& f : dev.requests()) {
            const uint32_t at = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
            EXPECT_TRUE(f.Data[0] == 0 && at == 0xF00014 && f.Data[5] == 1)
                << "command " << int(f.Data[0]) << " at H" << std::hex << at;
        }
    }
}

// The adapter refuses every frame from the moment the user writes two values
// at once (the device name typed, then the memory locked). Each is said not
// written within one stall limit of that moment: the lock, queued behind the
// name and its read-back, waited all that time without getting through and
// gets no stall limit of its own after theirs. Once the adapter takes frames
// again, a Read All goes through.
TEST(WritesAtOnce, QueuedBehindOneRefusedForGoodAreSaidWithinOneStallLimit) {
    Session s(7);
    Form_MainToolBox& tb = s.w.tb();
    s.w.run(2000);  // its automatic Read All
    ASSERT_TRUE(s.w.P().Device_Identified());
    ASSERT_FALSE(tb.ReadWrite_Running());
    ASSERT_TRUE(tb.BoutonLock(0).Visible);
    size_t refused = 0;
    s.w.bus.refuseSendsIf([&](const TrameCAN&) { return ++refused; }, SendStatus::Busy);
    const uint64_t start = s.w.clock.nowMs();
    ASSERT_TRUE(tb.DeviceName.userType("XY"));
    tb.DeviceName.userKeyPress(13);
    ASSERT_TRUE(tb.BoutonLock(0).userClick());
    auto said = [&] {
        const std::string log = s.w.errorLog();
        return log.find("X   Not written to the device: ") != std::string::npos &&
               log.find("HF00016: ") != std::string::npos && log.find("HF00018..HF0001F") != std::string::npos;
    };
    while (!said() && s.w.clock.nowMs() - start < 120000) s.w.run(100);
    const uint64_t took = s.w.clock.nowMs() - start;
    EXPECT_TRUE(said()) << s.w.errorLog();
    EXPECT_GE(took, 30000u) << s.w.errorLog();
    EXPECT_LE(took, 31000u) << "each request got a stall limit of its own: " << s.w.errorLog();
    EXPECT_GT(refused, 10u) << "refused frames were tried again";
    EXPECT_EQ(s.dev.param(0x16), 0xFF) << "the memory stays unlocked";
    EXPECT_TRUE(tb.BoutonLock(0).Visible) << "the lock shows the device unlocked, as it is";
    EXPECT_FALSE(tb.BoutonLock(1).Visible);
    EXPECT_EQ(s.dev.userName(), "SIM-5   ");

    // Nothing of them is left to hold the ring: a Read All goes through.
    s.w.bus.refuseSendsIf(nullptr);
    s.w.run(1000);
    s.dev.setParam(0x20, 0x33);
    ASSERT_TRUE(tb.ReadAll_.userClick());
    for (int t = 0; t < 50 && tb.ReadAll_.BackColor == COLOR_YELLOW; ++t) s.w.run(100);
    EXPECT_NE(tb.ReadAll_.BackColor, COLOR_YELLOW);
    EXPECT_EQ(s.w.page(PAGE_KRM)->Setup[0], 0x33);
}

// The adapter takes the first frames of a Read All or a Write All, then
// refuses every frame: the device's confirmations of those first frames are
// the run's last progress, and the run stops one stall limit after them,
// whatever requests (the rest of the run, the keep-alive queued behind it)
// wait or are tried meanwhile.
TEST(Transfers, StopOneStallLimitAfterTheirLastProgress) {
    struct Case {
        bool write;
        size_t taken;  // frames of the run the adapter takes before refusing all
    } cases[] = {{false, 1}, {false, 2}, {true, 10}, {true, 32}};
    for (const Case& c : cases) {
        const std::string what = c.write ? "Write All" : "Read All";
        SCOPED_TRACE(what + " " + std::to_string(c.taken));
        Session s(7);
        Form_MainToolBox& tb = s.w.tb();
        s.w.run(2000);  // its automatic Read All
        ASSERT_FALSE(tb.ReadWrite_Running());
        for (int i = 0; i < StandInPage::SETUP_SIZE; ++i) s.w.page(PAGE_KRM)->Setup[size_t(i)] = 0x80 + i;
        size_t taken = 0;
        s.w.bus.refuseSendsIf([&](const TrameCAN&) { return ++taken > c.taken; }, SendStatus::Busy);
        ui::CommandButton& button = c.write ? tb.WriteAll_ : tb.ReadAll_;
        const uint64_t click = s.w.clock.nowMs();
        ASSERT_TRUE(button.userClick());
        uint64_t progress = s.w.P().Progress_Count, lastProgressMs = click;
        while (button.BackColor == COLOR_YELLOW && s.w.clock.nowMs() - click < 100000) {
            s.w.run(10);
            if (s.w.P().Progress_Count != progress) {
                progress = s.w.P().Progress_Count;
                lastProgressMs = s.w.clock.nowMs();
            }
        }
        EXPECT_GT(lastProgressMs, click) << "the frames taken were confirmed";
        const uint64_t stalled = s.w.clock.nowMs() - lastProgressMs;
        EXPECT_GE(stalled, 30000u);
        EXPECT_LE(stalled, 30600u) << "a second stall limit after the last progress";
        EXPECT_NE(s.w.errorLog().find("X   " + what + " stopped: CAN adapter Lawicel Std (virtual-canusb) kept refusing frames for 30 s"),
                  std::string::npos)
            << s.w.errorLog();
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), what + " failed: CAN adapter refuses frames");
        if (c.write)
            for (size_t a = 0; a < StandInPage::SETUP_SIZE; ++a)
                EXPECT_EQ(s.dev.param(0x20 + a), a < c.taken ? 0x80 + a : 0x40 + a) << a;
    }
}

}  // namespace
}  // namespace vrx::testing
