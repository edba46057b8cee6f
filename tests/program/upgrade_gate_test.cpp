// While a device is upgraded nothing else talks on the bus: for every page that
// sends frames by itself, an upgrade started through the toolbox's "Firmware
// Upgrade" button and the firmware window's "Load" stops its frames at once,
// and what the user triggers on the page meanwhile is refused and said; once
// the upgrade has ended the page works again. A sniffer on the bus counts the
// frames; the simulated devices tell what reached them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ProgramWorld.h"
#include "pages/distribution/Form_DCDC_BL.h"
#include "pages/distribution/Form_V12.h"
#include "tools/devsim/FirmwareHex.h"
#include "tools/devsim/SimKeypad.h"

namespace vrx::testing {
namespace {

struct Upgrading : ProgramWorld {
    std::function<bool(const TrameCAN&)> watched = [](const TrameCAN&) { return false; };
    size_t count = 0;  // frames `watched` picked since the last reset
    std::unique_ptr<VirtualBus::Node> sniffer;
    std::filesystem::path hex = std::filesystem::temp_directory_path() /
                                ("vrx_upgrade_gate_" + std::to_string(::getpid()) + ".hex");

    explicit Upgrading(const std::string& commandLine = "") : ProgramWorld(commandLine) {
        sniffer = w.bus.attachNode([this](const TrameCAN& f) {
            if (watched(f)) ++count;
        });
    }
    ~Upgrading() { std::filesystem::remove(hex); }

    ProtCAN_VRX& link() { return V().ProtCAN_VRX; }
    std::string log() { return link().WStatus.Text; }

    // Selected, identified and read, its page painted.
    void meet(devsim::SimDevice& d) {
        ASSERT_TRUE(select(d));
        ASSERT_TRUE(live_until(3000, [&] { return identified() && tb().ReadAll_.Enabled && !P().Transfer_Busy; }));
        live(1000);
    }
    // "Firmware Upgrade" on the toolbox, the device's firmware file opened.
    void firmware_button(const devsim::SimDevice& d) {
        std::ofstream(hex) << devsim::Firmware_Hex(d);
        tb().ButtonFirmware.userClick();
        ASSERT_TRUE(link().Visible);
        w.files.push(hex.string());
        link().OpenFile.userClick();
        ASSERT_TRUE(link().LoadDevice.Enabled) << log();
    }
    void load() {
        link().LoadDevice.userClick();
        ASSERT_TRUE(V().Upgrade.Running());
    }
    void finish() {
        ASSERT_TRUE(live_until(60000, [&] { return !V().Upgrade.Running(); })) << log();
        EXPECT_NE(log().find("- Process Terminated."), std::string::npos) << log();
        EXPECT_EQ(log().find("X "), std::string::npos) << log();
        live(3000);  // identified again and read
    }
};

uint32_t Address_Of(const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; }
size_t Writes(const devsim::SimDevice& d, uint32_t address) {
    size_t n = 0;
    for (const TrameCAN& f : d.requests())
        if ((f.Data[0] == 1 || f.Data[0] == 5) && Address_Of(f) == address) ++n;
    return n;
}
bool Standard(const TrameCAN& f, uint32_t id) { return !f.extended() && f.ID == id; }

struct Case {
    const char* name;
    const char* commandLine;
    devsim::SimDevice& (*device)(Upgrading&);         // the device upgraded
    std::function<void(Upgrading&)> start;              // the page starts sending by itself (none: -)
    std::function<bool(Upgrading&, const TrameCAN&)> frames;  // its frames
    std::function<void(Upgrading&)> user;               // what the user triggers on the page
    std::function<size_t(Upgrading&)> reached;          // how much of it reached the bus or the device
    const char* refusal;                                // the error log's line when refused
};

TEST(UpgradeGate, EveryPageThatSendsByItselfStopsAndRefuses) {
    static auto krm = [](Upgrading& x) -> devsim::SimDevice& { return x.krm; };
    static auto dsx = [](Upgrading& x) -> devsim::SimDevice& { return x.dsx; };
    static auto scooter = [](Upgrading& x) -> devsim::SimDevice& { return x.scooter; };
    auto direct = [](Upgrading& x, const TrameCAN& f) { return f.extended() && f.ID == (0x18FF5000u | (x.dsx.address() & 0xFF)); };
    auto dsxPage = [](Upgrading& x) -> Form_DSX4810& { return x.page<Form_DSX4810>(PAGE_DSX4810); };
    auto krmPage = [](Upgrading& x) -> Form_KRM& { return x.page<Form_KRM>(PAGE_KRM); };
    const Case cases[] = {
        {"power-box output drive", "", krm,
         [&](Upgrading& x) {
             krmPage(x).Check_On(0).userClick();
             krmPage(x).Check_SendTrameCAN().userClick();
         },
         [](Upgrading&, const TrameCAN& f) { return Standard(f, 0x220); },
         [&](Upgrading& x) { krmPage(x).Check_SendTrameCAN().userClick(); },  // ticked again
         [](Upgrading& x) { return x.count; }, "Refused while the firmware upgrade runs: output-drive message"},
        {"distribution direct drive", "", dsx,
         [&](Upgrading& x) {
             dsxPage(x).Press_Output(3);
             dsxPage(x).CheckDSX4810_SetOutputON.userClick();
             dsxPage(x).CheckDSX4810_CdeMSG.userClick();
         },
         direct, [&](Upgrading& x) { dsxPage(x).CheckDSX4810_CdeMSG.userClick(); },  // ticked again
         [](Upgrading& x) { return x.count; }, "Refused while the firmware upgrade runs: direct drive"},
        {"canopy cycle and orders", "", dsx,
         [&](Upgrading& x) {
             Form_V12& v = dsxPage(x).V12();
             v.Command_DSX4810_V12_CtrlEnable.userClick();
             v.CheckV12_Automate.userClick();
         },
         [&](Upgrading& x, const TrameCAN& f) { return Standard(f, 0x70) || direct(x, f); },
         [&](Upgrading& x) { dsxPage(x).V12().Command_DSX4810_V12_CdeCANOPY(0).userClick(); },
         [](Upgrading& x) { return Writes(x.dsx, 0x100012); }, "Refused while the firmware upgrade runs: write of 0x100012"},
        {"scooter SW brake", "", scooter, {}, {},
         [](Upgrading& x) { x.page<Form_ZODozav>(PAGE_ZODOZAV).CheckVCU_Status(0).userMouseDown(); },
         [](Upgrading& x) { return Writes(x.scooter, 0xF00035); }, "Refused while the firmware upgrade runs: write of 0xF00035"},
        {"CANopen keypad actions", "", krm, {}, {},
         [](Upgrading& x) { x.V().Pages.Get_As<Form_PKP2600>(WINDOW_PKP2600)->CheckPKP2600_ActiveStartup.userClick(); },
         [](Upgrading& x) { return x.count; }, "Refused while the firmware upgrade runs: CANopen keypad command"},
        {"DC/DC set-points", "/ZEVADA", krm,
         [](Upgrading& x) { x.V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC)->CheckDCDC_SendMSG.userClick(); },
         [](Upgrading&, const TrameCAN& f) { return Standard(f, 0x700) || Standard(f, 0x260); },
         [](Upgrading& x) { x.V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC)->CheckDCDC_SendMSG.userClick(); },
         [](Upgrading& x) { return x.count; }, "Refused while the firmware upgrade runs: DC/DC set-points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Upgrading x(c.commandLine);
        devsim::SimKeypad keypad{x.w.bus, 0x15};
        x.krm.setParam(0x2A, 0x02);  // the box's output-drive identifier: 0x220
        x.krm.setParam(0x2B, 0x20);
        if (std::string(c.name) == "canopy cycle and orders") x.dsx.setUserName("ZUVIVU");
        devsim::SimDevice& target = c.device(x);
        x.meet(target);
        if (c.frames) x.watched = [&](const TrameCAN& f) { return c.frames(x, f); };
        else x.watched = [&](const TrameCAN& f) { return f.ID == 0x615 && !f.extended(); };  // keypad SDO
        if (c.start) {
            c.start(x);
            x.count = 0;
            x.live(500);
            ASSERT_GE(x.count, 4u) << "the page sends by itself";
        }

        // Before the upgrade the user's action gets through (a page sending by
        // itself was started by the user just now).
        size_t before = c.reached(x);
        if (!c.start) {
            c.user(x);
            x.live(300);
            ASSERT_GT(c.reached(x), before) << "the action reaches its target outside an upgrade";
        }

        // The toolbox's button stops every frame at once; "Load" starts the run.
        x.firmware_button(target);
        x.count = 0;
        x.live(300);
        EXPECT_EQ(x.count, 0u) << "frames after \"Firmware Upgrade\"";
        x.load();
        const size_t requestsBefore = target.requests().size();
        x.live(200);
        before = c.reached(x);
        const size_t logged = x.w.errorLog().size();
        c.user(x);
        x.live(500);
        EXPECT_EQ(c.reached(x), before) << "refused while the upgrade runs";
        EXPECT_NE(x.w.errorLog().find(c.refusal, logged), std::string::npos) << x.w.errorLog();
        for (size_t i = requestsBefore; i < target.requests().size(); ++i) {
            const TrameCAN& f = target.requests()[i];
            EXPECT_FALSE(f.Data[0] == 1 && Address_Of(f) >= 0x100000 && Address_Of(f) < 0x100100)
                << "a RAM write reached the device in its boot loader";
            EXPECT_FALSE(f.Data[0] == 1 && Address_Of(f) == 0xF00035);
        }
        x.finish();
        EXPECT_EQ(x.count, 0u) << "no frame of the page during the whole upgrade, nor after it by itself";

        // After the upgrade the page works again.
        before = c.reached(x);
        c.user(x);
        x.live(300);
        EXPECT_GT(c.reached(x), before) << "the action reaches its target again";
    }
}

}  // namespace
}  // namespace vrx::testing
