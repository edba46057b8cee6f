// The firmware window's buttons while a run goes on: "Load" and "Boot Update"
// are greyed from the start of a run, and every way back into the window
// ("Open", the toolbox's "Firmware Upgrade", the menu's "Open Firmware File")
// leaves the run as it stands. The device sees one run; once it has ended, the
// file opened again starts the next one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramWorld.h"
#include "tests/protocol/HexText.h"
#include "tools/devsim/FirmwareHex.h"

namespace vrx::testing {
namespace {

uint32_t Address_Of(const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; }

TEST(UpgradeButtons, NoRunStartsOnTopOfAnother) {
    struct Case {
        const char* name;
        bool boot;                // "Boot Update", else "Load"
        uint32_t first, end;      // the memory the run writes
        int held;                 // the state it is caught in
        size_t probes;            // boot probes (null frames) one run sends
    } cases[] = {
        {"Load", false, 0x1000, 0x2000, 2, 1},
        {"Boot Update", true, 0x7040, 0x7FC0, 31, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramWorld x("/ZEVADA");  // factory mode: the boot update is offered whatever the versions
        ProtCAN_VRX& fw = x.V().ProtCAN_VRX;
        devsim::SimDevice& krm = x.krm;
        // The power box's firmware with boot code (64 .. 4031) beside it.
        const std::filesystem::path hex = std::filesystem::temp_directory_path() /
                                          ("vrx_upgrade_buttons_" + std::to_string(::getpid()) + ".hex");
        {
            std::string text = devsim::Firmware_Hex(krm);
            std::string boot;
            for (uint16_t a = 0x40; a < 0xFC0; a += 16) {
                Bytes b;
                for (uint16_t k = 0; k < 16; ++k)
                    b.push_back(a + k == 0x50 || a + k == 0x51 ? krm.mem(a + k) : uint8_t((a + k) * 7 + 3));
                boot += Record(0, a, b) + "\r\n";
            }
            text.insert(text.find('\n') + 1, boot);
            std::ofstream(hex) << text;
        }
        auto open = [&] {
            x.w.files.push(hex.string());
            fw.OpenFile.userClick();
        };
        auto writes = [&](uint32_t address) {
            size_t n = 0;
            for (const TrameCAN& f : krm.requests())
                if (f.Data[0] == 1 && Address_Of(f) == address) ++n;
            return n;
        };
        auto run_writes = [&] {
            size_t n = 0;
            for (const TrameCAN& f : krm.requests())
                if (f.Data[0] == 1 && Address_Of(f) >= c.first && Address_Of(f) < c.end) ++n;
            return n;
        };
        auto start = [&] {
            if (c.boot) x.w.msg.push(ui::vbOK);
            return (c.boot ? fw.LoadBoot : fw.LoadDevice).userClick();
        };
        auto log = [&] { return std::string(fw.WStatus.Text); };

        ASSERT_TRUE(x.select(krm));
        ASSERT_TRUE(x.live_until(3000, [&] { return x.identified() && x.tb().ReadAll_.Enabled && !x.P().Transfer_Busy; }));
        x.live(1000);
        ASSERT_TRUE(x.tb().ButtonFirmware.userClick());
        open();
        ASSERT_TRUE(fw.LoadDevice.Enabled) << log();
        ASSERT_TRUE(fw.LoadBoot.Enabled) << log();
        ASSERT_TRUE(start());
        ASSERT_TRUE(x.live_until(20000, [&] { return x.P().FW_State == c.held && run_writes() >= 16; })) << log();

        // Mid-run: both greyed; every way back into the window leaves the run alone.
        EXPECT_FALSE(fw.LoadDevice.Enabled);
        EXPECT_FALSE(fw.LoadBoot.Enabled);
        const std::string runLog = log();
        const size_t dialogs = x.w.files.requests().size();
        open();
        EXPECT_NE(x.w.errorLog().find("Refused while the firmware upgrade runs: Open"), std::string::npos)
            << x.w.errorLog();
        EXPECT_EQ(x.w.files.requests().size(), dialogs) << "no file asked for";
        EXPECT_TRUE(x.tb().ButtonFirmware.userClick());
        x.V().MDIForm1.OpenFirmware.userClick();
        EXPECT_EQ(log(), runLog) << "the run's log stays";
        for (ui::CommandButton* b : {&fw.LoadDevice, &fw.LoadBoot}) {
            EXPECT_FALSE(b->Enabled) << b->Name;
            EXPECT_FALSE(b->userClick()) << b->Name;
        }
        EXPECT_TRUE(x.V().Upgrade.Running());
        EXPECT_EQ(x.P().FW_State, c.held);

        // One run reached the device: one boot probe, every block written once.
        ASSERT_TRUE(x.live_until(60000, [&] { return !x.V().Upgrade.Running(); })) << log();
        EXPECT_NE(log().find("- Process Terminated."), std::string::npos) << log();
        EXPECT_EQ(log().find("X "), std::string::npos) << log();
        EXPECT_EQ(krm.countRequests(8), c.probes);
        for (uint32_t a = c.first; a < c.end; a += 64) ASSERT_EQ(writes(a), 1u) << a;
        if (c.boot) {
            EXPECT_EQ(krm.swapBootCount(), 1u);
            for (int a = 64; a < 0xFC0; ++a) ASSERT_EQ(krm.mem(a), x.P().Img.Mem_Copy[a]) << a;
        } else {
            for (uint32_t a = c.first; a < c.end; ++a) ASSERT_EQ(krm.mem(a), x.P().Img.Mem_Copy[a]) << a;
        }

        // Ended: the file opened again offers both, and the same button starts the next run.
        ASSERT_TRUE(x.live_until(5000, [&] { return x.identified() && !x.P().Transfer_Busy; }));
        open();
        EXPECT_TRUE(fw.LoadDevice.Enabled) << log();
        EXPECT_TRUE(fw.LoadBoot.Enabled) << log();
        ASSERT_TRUE(start());
        EXPECT_TRUE(x.V().Upgrade.Running());
        EXPECT_TRUE(x.live_until(20000, [&] { return writes(c.first) == 2; })) << log();
        std::filesystem::remove(hex);
    }
}

}  // namespace
}  // namespace vrx::testing
