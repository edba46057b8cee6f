// What the user does while a device is upgraded: the upgrade is caught in its
// code-loading step (the device in its boot loader, the code going out block by
// block) and the user closes the bus, leaves the program, clicks another device
// in the tree or types a field on the power-box page. What counts is what reached
// the devices, the questions asked, the error log, the tree and the upgrade's log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProgramWorld.h"
#include "pages/powerbox/Form_KRM.h"
#include "tools/devsim/FirmwareHex.h"

namespace vrx::testing {
namespace {

uint32_t Address_Of(const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; }

// Counts the requests to bring a form to the front.
struct FrontWatch : ui::UiObserver {
    std::map<const ui::Control*, int> raised;
    void changed(ui::Control& c, const ui::Change& ch) override {
        if (ch.id == ui::PropId::ZOrder) ++raised[&c];
    }
};

// The power box selected, identified and read, then upgraded from the toolbox's
// "Firmware Upgrade" and the firmware window's "Load"; the world is left with
// part of the code sent. With `boot`, the file holds a newer boot loader and
// "Boot Update" runs instead: the world is left with part of it staged.
struct HeldUpgrade : ProgramWorld {
    const bool boot;
    std::filesystem::path hex = std::filesystem::temp_directory_path() /
                                ("vrx_upgrade_user_" + std::to_string(::getpid()) + ".hex");
    FrontWatch front;
    // The memory the run writes: the code, or the boot loader's staging area.
    const uint32_t first, end;

    explicit HeldUpgrade(bool bootUpdate = false)
        : boot(bootUpdate), first(bootUpdate ? 0x7040 : 0x1000), end(bootUpdate ? 0x7FC0 : 0x2000) {
        w.forms.setObserver(&front);
        std::ofstream(hex) << (boot ? devsim::Firmware_Hex_With_Boot(krm) : devsim::Firmware_Hex(krm));
        EXPECT_TRUE(select(krm));
        EXPECT_TRUE(live_until(3000, [&] { return identified() && tb().ReadAll_.Enabled && !P().Transfer_Busy; }));
        live(1000);
        tb().ButtonFirmware.userClick();
        w.files.push(hex.string());
        V().ProtCAN_VRX.OpenFile.userClick();
        if (boot) {
            EXPECT_TRUE(V().ProtCAN_VRX.LoadBoot.Enabled) << log();
            w.msg.push(ui::vbOK);  // its warning
            V().ProtCAN_VRX.LoadBoot.userClick();
            EXPECT_TRUE(live_until(20000, [&] { return P().FW_State == 31 && code_writes() >= 16; })) << log();
            EXPECT_FALSE(krm.bootMode());
        } else {
            V().ProtCAN_VRX.LoadDevice.userClick();
            // In the code-loading step: the device in its boot loader, part of the code sent.
            EXPECT_TRUE(live_until(20000, [&] { return P().FW_State == 2 && code_writes() >= 256; })) << log();
            EXPECT_TRUE(krm.bootMode());
        }
    }
    ~HeldUpgrade() {
        w.forms.setObserver(nullptr);
        std::filesystem::remove(hex);
    }

    std::string log() { return V().ProtCAN_VRX.WStatus.Text; }
    bool logHas(const std::string& s) { return log().find(s) != std::string::npos; }
    // The upgrade's log, newest line first, blank lines left out.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string text = log();
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            if (end > at) out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
    // Frames of the run's memory (code, or staged boot loader) that reached the power box.
    size_t code_writes() {
        size_t n = 0;
        for (const TrameCAN& f : krm.requests())
            if (f.Data[0] == 1 && Address_Of(f) >= first && Address_Of(f) < end) ++n;
        return n;
    }
    size_t writes_to(const devsim::SimDevice& d, uint32_t address, size_t from = 0) {
        size_t n = 0;
        for (size_t i = from; i < d.requests().size(); ++i)
            if (d.requests()[i].Data[0] == 1 && Address_Of(d.requests()[i]) == address) ++n;
        return n;
    }
    // Lets the run go to its end; the device holds the file's code, or has
    // swapped once to the file's boot loader.
    void finish() {
        ASSERT_TRUE(live_until(60000, [&] { return !V().Upgrade.Running(); })) << log();
        EXPECT_TRUE(logHas("- Process Terminated.")) << log();
        EXPECT_FALSE(logHas("X ")) << log();
        if (boot) {
            EXPECT_EQ(krm.swapBootCount(), 1u);
            for (int a = 64; a < 0xFC0; ++a) ASSERT_EQ(krm.mem(a), P().Img.Mem_Copy[a]) << a;
        } else {
            for (int a = 0x1000; a < 0x2000; ++a) ASSERT_EQ(krm.mem(a), P().Img.Mem_Copy[a]) << a;
        }
    }
    bool error_log_raised() { return front.raised[&V().Form_Erreur] > 0; }
};

// Closing the bus, "&Exit" and the main window's close box during the upgrade
// ask first. "No" changes nothing: the bus stays open and the upgrade ends as
// it would have. "Yes" stops it at once: nothing more reaches the device, the
// log says it was aborted and why, without the finish's lines, and nothing is
// left showing "Reading".
TEST(UpgradeUser, ClosingTheBusOrLeavingAsksFirst) {
    struct Case {
        const char* name;
        std::function<void(HeldUpgrade&)> act;
        const char* asked;  // what the question names
        const char* why;    // the log's reason
        bool leaves;        // the program ends on "Yes"
    } cases[] = {
        {"CAN is Open", [](HeldUpgrade& x) { x.tb().cmdOpen.userClick(); }, "Closing the CAN bus stops it",
         "the CAN bus was closed by the user.", false},
        {"File > Exit", [](HeldUpgrade& x) { x.V().MDIForm1.PrgExit.userClick(); }, "Leaving the program stops it",
         "the program was closed by the user.", true},
        {"main window closed", [](HeldUpgrade& x) { x.V().MDIForm1.userClose(); }, "Leaving the program stops it",
         "the program was closed by the user.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            HeldUpgrade x;
            x.w.msg.clear();
            x.w.msg.push(ui::vbNo);
            c.act(x);
            ASSERT_EQ(x.w.msg.count(), 1u);
            EXPECT_EQ(x.w.msg.last().title, "Upgrade running");
            EXPECT_NE(x.w.msg.last().text.find(c.asked), std::string::npos) << x.w.msg.last().text;
            EXPECT_NE(x.w.msg.last().text.find("boot loader"), std::string::npos) << x.w.msg.last().text;
            EXPECT_TRUE(x.P().BusOpen);
            EXPECT_EQ(std::string(x.tb().cmdOpen.Caption), "CAN is Open");
            EXPECT_TRUE(x.V().MDIForm1.Loaded());
            EXPECT_TRUE(x.V().Upgrade.Running());
            const size_t sent = x.code_writes();
            // The upgrade goes on to its end, and its end shows no time-out.
            bool pink = false;
            ASSERT_TRUE(x.live_until(60000, [&] {
                pink = pink || x.wip() == "Timeout write/read sequence";
                return !x.V().Upgrade.Running();
            }));
            EXPECT_GT(x.code_writes(), sent);
            x.finish();
            x.live_until(3000, [&] {
                pink = pink || x.wip() == "Timeout write/read sequence";
                return false;
            });
            EXPECT_FALSE(pink) << "a time-out shown after a sound upgrade";
            EXPECT_TRUE(x.identified());
        }
        {
            HeldUpgrade x;
            x.w.msg.push(ui::vbYes);
            const size_t boxes = x.w.msg.count();
            c.act(x);
            EXPECT_EQ(x.w.msg.count(), boxes + 1) << "asked once";
            EXPECT_FALSE(x.V().Upgrade.Running());
            const size_t reached = x.krm.requests().size();
            x.live(3000);
            EXPECT_EQ(x.krm.requests().size(), reached) << "nothing reached the device after Yes";
            const std::vector<std::string> lines = x.lines();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[0], "X   Upgrade failed.") << x.log();
            EXPECT_NE(lines[1].find("boot loader"), std::string::npos) << x.log();
            EXPECT_EQ(lines[2], std::string("X   Firmware upgrade aborted: ") + c.why) << x.log();
            // Said as a stop in the error log too, with what was not written.
            const std::string why(c.why, std::strlen(c.why) - 1);
            EXPECT_NE(x.w.errorLog().find("X   Upgrade stopped: " + why + ": "), std::string::npos) << x.w.errorLog();
            for (const char* success : {"- Read and reset device for finish update.", "- Process Terminated.",
                                        "- End of upgrade", "Device Timeout confirmation"})
                EXPECT_FALSE(x.logHas(success)) << success;
            EXPECT_NE(std::string(x.tb().ReadAll_.Caption), "Reading");
            EXPECT_EQ(x.wip(), "Upgrade aborted");
            EXPECT_FALSE(x.P().BusOpen);
            EXPECT_EQ(x.V().MDIForm1.Loaded(), !c.leaves);
            if (!c.leaves) EXPECT_EQ(std::string(x.tb().cmdOpen.Caption), "CAN is Closed");
        }
    }
}

// The firmware window's close box during an upgrade or a boot update asks
// first, as closing the bus does. "No": the window stays and the run goes on to
// its end, its progress kept and the status saying it runs; the toolbox's
// "Firmware Upgrade" or the menu's "Open Firmware File" leaves the window with
// its log (the menu's file is refused while the run goes on), and the run that
// ended well is said in the status, in the colour of work done, until the user
// starts a transfer. "Yes": the run stops at once as a stop by the user, said in
// its log, the error log and the status; nothing more reaches the device.
TEST(UpgradeUser, ClosingTheFirmwareWindowAsksFirst) {
    struct Case {
        const char* name;
        bool boot;
        int answer;
        ui::Control* (*shows)(HeldUpgrade&);  // what shows the window again
    } cases[] = {
        {"upgrade, No", false, ui::vbNo, [](HeldUpgrade& x) -> ui::Control* { return &x.tb().ButtonFirmware; }},
        {"upgrade, Yes", false, ui::vbYes, nullptr},
        {"boot update, No", true, ui::vbNo, [](HeldUpgrade& x) -> ui::Control* { return &x.V().MDIForm1.OpenFirmware; }},
        {"boot update, Yes", true, ui::vbYes, nullptr},
    };
    // One case; a fatal failure ends only its own case.
    auto check = [](const Case& c) {
        HeldUpgrade x(c.boot);
        ProtCAN_VRX& fw = x.V().ProtCAN_VRX;
        const std::string run = c.boot ? "Boot update" : "Upgrade";
        const std::string why = "the firmware window was closed by the user";
        ASSERT_TRUE(fw.Visible);
        const std::string before = x.log();
        const int progress = fw.ProgressBar_Upgrade.Value;
        ASSERT_GT(progress, 0);
        x.w.msg.clear();
        x.w.msg.push(c.answer);
        x.front.raised.clear();
        fw.userClose();

        EXPECT_EQ(x.w.msg.count(), 1u) << "asked once";
        for (const ui::MsgBoxCall& box : x.w.msg.calls()) {
            EXPECT_EQ(box.title, "Upgrade running");
            // Stopping is the choice that cannot be taken back: "No" is the default.
            EXPECT_EQ(box.style, ui::vbYesNo | ui::vbExclamation | ui::vbDefaultButton2);
            EXPECT_NE(box.text.find(c.boot ? "Stop the boot update?" : "Stop the upgrade?"), std::string::npos) << box.text;
            EXPECT_NE(box.text.find("Closing the firmware window stops it at once"), std::string::npos) << box.text;
            EXPECT_NE(box.text.find(c.boot ? "keeps its old boot loader" : "stays in its boot loader"), std::string::npos)
                << box.text;
        }
        EXPECT_EQ(bool(fw.Visible), c.answer == ui::vbNo) << "closed only when the run was stopped";
        EXPECT_TRUE(x.P().BusOpen);

        if (c.answer == ui::vbNo) {
            EXPECT_TRUE(x.V().Upgrade.Running());
            EXPECT_EQ(int(fw.ProgressBar_Upgrade.Value), progress);
            EXPECT_EQ(x.wip(), c.boot ? "Uploading Boot" : "Uploading Firmware");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
            const size_t sent = x.code_writes();
            ASSERT_TRUE(c.shows(x)->userClick());
            EXPECT_TRUE(fw.Visible);
            EXPECT_EQ(x.log(), before) << "the run's log stays";
            x.finish();
            EXPECT_GT(x.code_writes(), sent);
            EXPECT_FALSE(x.krm.bootMode()) << "out of its boot loader";
            EXPECT_EQ(x.w.errorLog().find(" stopped: "), std::string::npos) << x.w.errorLog();
            // Said in the status, also once the device has been read again.
            EXPECT_EQ(x.wip(), run + " done");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);
            x.live(3000);
            EXPECT_TRUE(x.identified());
            EXPECT_FALSE(x.P().Transfer_Busy);
            EXPECT_EQ(x.wip(), run + " done");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);
            // Until the user starts a transfer.
            ASSERT_TRUE(x.tb().ReadAll_.userClick());
            EXPECT_EQ(x.wip(), "Reading all from device");
            EXPECT_TRUE(x.live_until(5000, [&] { return !x.P().Transfer_Busy; }));
            x.live(500);
            EXPECT_EQ(x.wip(), "Nothing in buffer to send or not receiving from device");
        } else {
            EXPECT_FALSE(x.V().Upgrade.Running());
            // The bus stays open: the device is still asked its identification,
            // but nothing of the run (no write, no checksum question, reset or swap).
            const size_t reached = x.krm.requests().size();
            x.live(3000);
            size_t ofTheRun = 0;
            for (size_t i = reached; i < x.krm.requests().size(); ++i) ofTheRun += x.krm.requests()[i].Data[0] != 0;
            EXPECT_EQ(ofTheRun, 0u) << "requests of the run reached the device after Yes";
            size_t unwritten = 0;
            const uint32_t from = c.boot ? 0x7000 : 0;  // the boot loader is staged at 0x7000
            for (uint32_t a = x.first; a < x.end; ++a) unwritten += x.krm.mem(a) != x.P().Img.Mem_Copy[a - from];
            EXPECT_GT(unwritten, 0u) << "the run was cut";
            const std::vector<std::string> lines = x.lines();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[0], "X   " + run + " failed.") << x.log();
            EXPECT_TRUE(x.logHas(std::string(c.boot ? "X   Boot update aborted: " : "X   Firmware upgrade aborted: ") +
                                 why + "."))
                << x.log();
            const std::string stopped = "X   " + run + " stopped: " + why + ": ";
            for (const std::string& text : {x.log(), x.w.errorLog()}) {
                const size_t at = text.find(stopped);
                ASSERT_NE(at, std::string::npos) << text;
                EXPECT_NE(text.find(" not written, the first at H", at), std::string::npos) << text;
            }
            EXPECT_TRUE(x.error_log_raised());
            for (const char* success : {"- Read and reset device for finish update.", "- Process Terminated.",
                                        "- End of upgrade"})
                EXPECT_FALSE(x.logHas(success)) << success;
            EXPECT_EQ(x.wip(), run + " aborted");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
            EXPECT_EQ(int(fw.ProgressBar_Upgrade.Value), 0);
            EXPECT_EQ(x.krm.swapBootCount(), 0u);
            // As the question said: a firmware upgrade leaves the device in its boot loader.
            EXPECT_EQ(x.krm.bootMode(), !c.boot);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// The run ends while the question to stop it is up (a short run, a user slow to
// answer): "Yes" then stops nothing. The run stays one that ended well, in its
// log, the error log and the status. What was asked besides (the bus closed, the
// firmware window hidden) is done when it stops nothing either; while the Read
// All that follows the run goes on, the bus is not closed under it, and that is
// said at once.
TEST(UpgradeUser, AYesGivenAfterTheRunEndedStopsNothing) {
    struct Case {
        const char* name;
        bool boot;
        bool bus;         // the bus closed, else the firmware window
        bool readAllOn;   // the Read All after the run still runs at the answer
    } cases[] = {
        {"upgrade, CAN is Open, read", false, true, false},
        {"upgrade, CAN is Open, reading", false, true, true},
        {"upgrade, firmware window, reading", false, false, true},
        {"boot update, CAN is Open, read", true, true, false},
        {"boot update, firmware window, read", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldUpgrade x(c.boot);
        ProtCAN_VRX& fw = x.V().ProtCAN_VRX;
        const std::string run = c.boot ? "Boot update" : "Upgrade";
        x.w.msg.clear();
        x.w.msg.push(ui::vbYes);
        bool ended = false;
        x.w.msg.whileOpen([&](const ui::MsgBoxCall& box) {
            if (box.title != "Upgrade running" || ended) return;
            EXPECT_NE(box.text.find(c.boot ? "Stop the boot update?" : "Stop the upgrade?"), std::string::npos) << box.text;
            ended = x.live_until(60000, [&] {
                return !x.V().Upgrade.Running() && (c.readAllOn ? x.tb().ReadWrite_Running() : !x.tb().ReadWrite_Running());
            });
        });
        if (c.bus) x.tb().cmdOpen.userClick();
        else fw.userClose();
        x.w.msg.whileOpen({});
        ASSERT_TRUE(ended) << x.log();
        ASSERT_EQ(x.w.msg.count(), c.readAllOn ? 2u : 1u);
        if (c.readAllOn) {
            EXPECT_EQ(x.w.msg.last().text, std::string(c.boot ? "The boot update" : "The firmware upgrade") +
                                               " ended before the answer and a Read All runs: nothing was stopped.");
            EXPECT_TRUE(x.live_until(10000, [&] { return !x.tb().ReadWrite_Running(); })) << "the Read All goes to its end";
        }

        EXPECT_TRUE(x.logHas("- Process Terminated.")) << x.log();
        EXPECT_FALSE(x.logHas("aborted")) << x.log();
        EXPECT_EQ(x.w.errorLog().find(" stopped: "), std::string::npos) << x.w.errorLog();
        EXPECT_FALSE(x.krm.bootMode()) << "out of its boot loader";
        if (c.boot) EXPECT_EQ(x.krm.swapBootCount(), 1u);
        EXPECT_EQ(bool(fw.Visible), c.bus) << "the window hides when it was closed, and only then";
        const bool closed = c.bus && !c.readAllOn;
        EXPECT_EQ(x.P().BusOpen, !closed);
        EXPECT_EQ(std::string(x.tb().cmdOpen.Caption), closed ? "CAN is Closed" : "CAN is Open");
        if (!closed) {
            EXPECT_EQ(x.wip(), run + " done");
            EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_DONE);
        }
    }
}

// A click on another device during the upgrade is refused and said; the tree
// goes on naming the upgraded device, during the upgrade and after it, and the
// other device is asked nothing.
TEST(UpgradeUser, AnotherDeviceClickedInTheTreeIsRefused) {
    HeldUpgrade x;
    const size_t bmsBefore = x.bms.requests().size();
    ui::Node* bms = x.w.node(x.bms);
    ASSERT_NE(bms, nullptr);
    const std::string bmsText = bms->Text;
    x.front.raised.clear();
    EXPECT_TRUE(x.select(x.bms));
    EXPECT_EQ(x.tb().tvwCANbus_.SelectedItem.get(), x.w.node(x.krm)) << "the highlight stays on the upgraded device";
    EXPECT_EQ(x.P().Adresse_Module, x.krm.address());
    EXPECT_NE(x.w.errorLog().find("Refused while the firmware upgrade runs: selection of " + bmsText), std::string::npos)
        << x.w.errorLog();
    EXPECT_TRUE(x.error_log_raised());
    x.finish();
    x.live(3000);
    EXPECT_EQ(x.tb().tvwCANbus_.SelectedItem.get(), x.w.node(x.krm));
    EXPECT_EQ(x.label().rfind(x.krm.identString(), 0), 0u) << x.label();
    size_t asked = 0;
    for (size_t i = bmsBefore; i < x.bms.requests().size(); ++i)
        if (x.bms.requests()[i].Data[0] == 0 && Address_Of(x.bms.requests()[i]) == 0xF00000) ++asked;
    EXPECT_EQ(asked, 0u) << "the battery unit was never asked its identification";
}

// Power-box edits with "Write If Changed" during the upgrade (a threshold or a
// name typed and confirmed, an output option ticked): nothing reaches the device, the error
// log says so and comes forward, and the typed field shows its previous value.
// After the upgrade the same edit is written.
TEST(UpgradeUser, EditsDuringTheUpgradeAreRefusedAndSaid) {
    struct Case {
        const char* name;
        std::function<void(Form_KRM&)> edit;
        uint32_t address;
        const char* said;
        bool restored;  // the field shows its previous value again at once
    } cases[] = {
        {"Iovl typed",
         [](Form_KRM& p) {
             p.Iovl(0).userType("8");
             p.Iovl(0).userKeyPress(13);
         },
         0xF00090, "Refused while the firmware upgrade runs: Output 1 Iovl = 8", true},
        {"output name typed",
         [](Form_KRM& p) {
             p.OutName(0).userType("PUMP");
             p.OutName(0).userKeyPress(13);
         },
         0xF00050, "Refused while the firmware upgrade runs: Output 1 name (not written)", false},
        {"option ticked", [](Form_KRM& p) { p.VminCheck(0).userClick(); }, 0xF00095,
         "Refused while the firmware upgrade runs: Output 1 options (not written)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldUpgrade x;
        auto& page = x.page<Form_KRM>(PAGE_KRM);
        ASSERT_EQ(x.tb().Check_MainTbox_WrtIfNew.Value, ui::vbChecked);
        const std::string before = page.Iovl(0).Text;
        const uint8_t held = x.krm.param(c.address - 0xF00000);
        const size_t from = x.krm.requests().size();
        x.front.raised.clear();
        c.edit(page);
        EXPECT_NE(x.w.errorLog().find(c.said), std::string::npos) << x.w.errorLog();
        EXPECT_TRUE(x.error_log_raised());
        if (c.restored) EXPECT_EQ(std::string(page.Iovl(0).Text), before);
        x.finish();
        x.live(3000);
        EXPECT_EQ(x.writes_to(x.krm, c.address, from), 0u);
        EXPECT_EQ(x.krm.param(c.address - 0xF00000), held);

        c.edit(page);
        x.live(1000);
        EXPECT_EQ(x.writes_to(x.krm, c.address, from), 1u) << "written once the upgrade has ended";
        EXPECT_NE(x.krm.param(c.address - 0xF00000), held);
    }
}

}  // namespace
}  // namespace vrx::testing
