// A firmware file opened in the firmware window is what "Load" and "Boot Update"
// write, whatever the technician did between opening it and the click: a Write
// All, a Compare, a Read All, a click on the device, the device lost and met
// again, the bus closed and opened. Another device selected meanwhile greys
// both buttons, saying why. The oracle is the file itself, read here apart from
// the program, against the bytes the simulated power box holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ProgramWorld.h"
#include "tests/support/HexMemory.h"
#include "tools/devsim/FirmwareHex.h"

namespace vrx::testing {
namespace {

uint32_t Address_Of(const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; }

struct KeptFile : ProgramWorld {
    const bool boot;
    const std::string text;
    const std::array<uint8_t, 0x10000> file;
    const std::filesystem::path hex = std::filesystem::temp_directory_path() /
                                      ("vrx_firmware_kept_" + std::to_string(::getpid()) + ".hex");
    ProtCAN_VRX& fw;

    explicit KeptFile(bool bootUpdate)
        : boot(bootUpdate),
          text(bootUpdate ? devsim::Firmware_Hex_With_Boot(krm) : devsim::Firmware_Hex(krm)),
          file(Hex_Memory(text)),
          fw(V().ProtCAN_VRX) {
        std::ofstream(hex) << text;
    }
    ~KeptFile() { std::filesystem::remove(hex); }

    std::string log() { return fw.WStatus.Text; }
    bool idle() { return identified() && tb().ReadAll_.Enabled && tb().WriteAll_.Enabled && !P().Transfer_Busy; }
    bool meet(devsim::SimDevice& d) {
        return select(d) && live_until(5000, [&] { return idle(); });
    }
    void open() {
        ASSERT_TRUE(tb().ButtonFirmware.userClick());
        w.files.push(hex.string());
        ASSERT_TRUE(fw.OpenFile.userClick());
    }
    ui::CommandButton& button() { return boot ? fw.LoadBoot : fw.LoadDevice; }
    // Frames that wrote the run's memory (the code, or the boot's staging area).
    size_t run_writes() {
        const uint32_t first = boot ? 0x7040 : 0x1000, end = boot ? 0x7FC0 : 0x2000;
        size_t n = 0;
        for (const TrameCAN& f : krm.requests())
            if (f.Data[0] == 1 && Address_Of(f) >= first && Address_Of(f) < end) ++n;
        return n;
    }
    // The run ends done, and the power box holds the file's code (or runs the
    // file's boot loader, swapped once), byte for byte.
    void load_and_check() {
        if (boot) w.msg.push(ui::vbOK);  // its warning
        ASSERT_TRUE(button().userClick());
        ASSERT_TRUE(V().Upgrade.Running()) << log();
        ASSERT_TRUE(live_until(90000, [&] { return !V().Upgrade.Running(); })) << log();
        EXPECT_NE(log().find("- Process Terminated."), std::string::npos) << log();
        EXPECT_EQ(log().find("X "), std::string::npos) << log();
        EXPECT_EQ(wip(), boot ? "Boot update done" : "Upgrade done");
        if (boot) {
            EXPECT_EQ(krm.swapBootCount(), 1u);
            for (int a = 64; a < 0xFC0; ++a) ASSERT_EQ(krm.mem(a), file[a]) << a;
        } else {
            for (int a = 0x1000; a < 0x2000; ++a) ASSERT_EQ(krm.mem(a), file[a]) << a;
            EXPECT_EQ(krm.param(20), krm.codeChecksum());
            EXPECT_FALSE(krm.bootMode());
        }
    }
};

// What the technician does between opening the file and "Load".
struct Between {
    const char* name;
    std::function<void(KeptFile&)> act;
};

const Between BETWEEN[] = {
    {"Write All",
     [](KeptFile& x) {
         ASSERT_TRUE(x.tb().WriteAll_.userClick());
         ASSERT_TRUE(x.live_until(20000, [&] { return x.idle(); }));
     }},
    {"Compare",
     [](KeptFile& x) {
         ASSERT_TRUE(x.tb().ReadForCompare.userClick());
         ASSERT_TRUE(x.live_until(20000, [&] { return x.idle(); }));
     }},
    {"Read All",
     [](KeptFile& x) {
         ASSERT_TRUE(x.tb().ReadAll_.userClick());
         ASSERT_TRUE(x.live_until(20000, [&] { return x.idle(); }));
     }},
    {"a click on the same device", [](KeptFile& x) { ASSERT_TRUE(x.meet(x.krm)); }},
    {"the device silent 3 s and met again",
     [](KeptFile& x) {
         x.krm.silence();
         x.live(3000);
         x.krm.revive();
         ASSERT_TRUE(x.live_until(15000, [&] { return x.idle(); }));
     }},
    {"the bus closed and opened",
     [](KeptFile& x) {
         ASSERT_TRUE(x.tb().cmdOpen.userClick());
         ASSERT_FALSE(x.P().BusOpen);
         x.live(500);
         ASSERT_TRUE(x.tb().cmdOpen.userClick());
         ASSERT_TRUE(x.P().BusOpen);
         ASSERT_TRUE(x.live_until(15000, [&] { return x.idle(); }));
     }},
};

TEST(FirmwareKept, LoadWritesTheFileAsOpenedWhateverCameBetween) {
    for (const bool boot : {false, true}) {
        for (const Between& b : BETWEEN) {
            SCOPED_TRACE(std::string(boot ? "Boot Update after " : "Load after ") + b.name);
            KeptFile x(boot);
            ASSERT_TRUE(x.meet(x.krm));
            x.open();
            ASSERT_TRUE(x.button().Enabled) << x.log();
            EXPECT_NE(x.log().find("For: KRM - SN: "), std::string::npos) << x.log();
            b.act(x);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            ASSERT_TRUE(x.button().Enabled) << x.log();
            x.load_and_check();
        }
    }
}

// Another device selected after the file was opened: the file is not loaded
// into it, nor into the first device once clicked again (its checks were made
// for a selection since left); both buttons grey, the log says why, and
// nothing of the run reaches either device.
TEST(FirmwareKept, AnotherDeviceSelectedGreysLoadSayingWhy) {
    for (const bool boot : {false, true}) {
        SCOPED_TRACE(boot ? "Boot Update" : "Load");
        KeptFile x(boot);
        ASSERT_TRUE(x.meet(x.krm));
        x.open();
        ASSERT_TRUE(x.button().Enabled) << x.log();
        ASSERT_TRUE(x.meet(x.lambda));
        EXPECT_FALSE(x.fw.LoadDevice.Enabled);
        EXPECT_FALSE(x.fw.LoadBoot.Enabled);
        EXPECT_NE(x.log().find("X   Another device is selected: this firmware file was checked for KRM - SN: "),
                  std::string::npos)
            << x.log();
        ASSERT_TRUE(x.meet(x.krm));
        EXPECT_FALSE(x.button().userClick());
        x.live(2000);
        EXPECT_FALSE(x.V().Upgrade.Running());
        EXPECT_EQ(x.run_writes(), 0u);
        EXPECT_EQ(x.krm.countRequests(8), 0u) << "no boot probe";
        EXPECT_FALSE(x.krm.bootMode());
        // Opened again for the device selected, the file loads.
        x.open();
        x.load_and_check();
    }
}

// Cancelling the file dialog runs the checks again on the file opened before,
// as it was read: never on the device's bytes a Write All left in the edit
// copies. With no file opened before, nothing is offered.
TEST(FirmwareKept, CancelledDialogChecksTheFileOpenedBefore) {
    KeptFile x(false);
    ASSERT_TRUE(x.meet(x.krm));
    ASSERT_TRUE(x.tb().ButtonFirmware.userClick());
    x.w.files.push(std::nullopt);
    ASSERT_TRUE(x.fw.OpenFile.userClick());
    EXPECT_FALSE(x.fw.LoadDevice.Enabled);
    EXPECT_FALSE(x.fw.LoadBoot.Enabled);
    EXPECT_NE(x.log().find("X   No firmware file open."), std::string::npos) << x.log();

    x.open();
    ASSERT_TRUE(x.tb().WriteAll_.userClick());
    ASSERT_TRUE(x.live_until(20000, [&] { return x.idle(); }));
    x.w.files.push(std::nullopt);
    ASSERT_TRUE(x.fw.OpenFile.userClick());
    ASSERT_TRUE(x.fw.LoadDevice.Enabled) << x.log();
    EXPECT_NE(x.log().find("File:" + x.hex.string()), std::string::npos) << x.log();
    x.load_and_check();
}

}  // namespace
}  // namespace vrx::testing
