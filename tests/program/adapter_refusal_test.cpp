// An adapter that refuses transmit commands (BEL, its transmit buffer full)
// under an upgrade and under Write All. The whole program as it runs: the Qt
// host and its timers, the arrival watch on the adapter's descriptor, the real
// CANUSB serial backend, and the simulated adapter on a pseudo-terminal with a
// power box behind it. Short runs of refusals may be ridden out by sending
// again; refusals that go on end the transfer with a failure naming the
// adapter. Either way it ends, never reports success over a byte the device
// does not hold, and the upgrade's bar never shows more than reached the device.
#include "ShellWorld.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "link/CanusbAscii.h"
#include "link/SerialCanusbPort.h"
#include "tests/support/AllPages.h"
#include "tests/support/QtTestApp.h"
#include "tools/devsim/FirmwareHex.h"
#include "tools/devsim/PtyServer.h"
#include "ui/qt/QtHost.h"
#include "ui/qt/QtServices.h"

namespace vrx::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr uint16_t SERIAL = 1;
constexpr uint32_t CODE_START = 0x1000, CODE_END = 0x2000;  // the code of devsim's firmware file

// A write request frame (command 1) as the program put it on the serial line.
struct Write {
    uint32_t address;
    uint8_t value;
};
std::vector<Write> Writes_On_Line(const std::string& line) {
    std::vector<Write> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find('\r', at);
        if (end == std::string::npos) break;
        const std::string_view cmd(line.data() + at, end - at);
        at = end + 1;
        if (cmd.empty() || cmd[0] != 'T') continue;
        auto f = canusb_ascii::decodeFrame(cmd);
        if (!f || f->DLC != 8 || f->Data[0] != 1) continue;
        out.push_back({uint32_t(f->Data[1]) << 16 | uint32_t(f->Data[2]) << 8 | f->Data[3], f->Data[6]});
    }
    return out;
}

// The program, its Qt host on real time, and the simulated adapter.
class Bench {
public:
    devsim::PtyServer server;
    devsim::SimDevice* krm = nullptr;
    std::string tty;
    ui::FormRegistry forms;
    std::unique_ptr<ui::QtHost> host;
    ui::ScriptedMsgBox msg;
    ui::ScriptedFileDialog files;
    ui::RecordingBeep beep;
    ui::SteadyClock clock;
    ui::QtDescriptorWatch fds;
    VirtualBus spare;  // the other adapters' channels: not used
    std::unique_ptr<Shell> shell;

    Bench() {
        App();
        std::string error;
        if (!server.open(error)) throw std::runtime_error(error);
        tty = server.slavePath();
        krm = &server.sim().add(7, SERIAL);
        krm->setUserName("Refusal");
        server.start();
        host = std::make_unique<ui::QtHost>(forms);
        host->setQuitOnMainUnload(false);
        AdapterBackends b = AdapterBackends::Virtual(spare);
        b.lawicel = std::make_unique<SerialCanusbPort>(tty, std::chrono::milliseconds(1000));
        shell = std::make_unique<Shell>(forms, ui::Services{&msg, &files, &beep, &clock, &fds}, std::move(b));
        Register_All_Pages(*shell);
        shell->Start();
    }
    ~Bench() {
        shell.reset();
        host.reset();
        server.stop();
    }

    Shell& V() { return *shell; }
    Protocol& P() { return shell->P; }
    Form_MainToolBox& tb() { return shell->Form_MainToolBox; }
    ProtCAN_VRX& link() { return shell->ProtCAN_VRX; }
    std::string log() { return link().WStatus.Text; }
    std::string errors() { return shell->Form_Erreur.Text_Erreur_.Text; }
    template <class F>
    auto sim(F&& f) {
        return server.locked(std::forward<F>(f));
    }

    // Runs the event loop until `done` holds or `limit` has passed; `each` runs
    // between the events.
    template <class F>
    bool until(std::chrono::milliseconds limit, F done, const std::function<void()>& each = {}) {
        const auto end = Steady::now() + limit;
        while (!done()) {
            if (Steady::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (each) each();
        }
        return true;
    }

    // Bus open; the box heard, selected by itself, identified and read.
    void meet() {
        tb().Combo_TypeCable.ListIndex = CanAdapters::LAWICEL;
        tb().cmdOpen.userClick();
        ASSERT_TRUE(P().BusOpen) << std::string(tb().lblStatus.ToolTipText);
        ASSERT_TRUE(until(20s, [&] {
            return P().Device_Identified() && tb().ReadAll_.Enabled && tb().ReadAll_.BackColor == ui::colors::ButtonFace &&
                   !P().Transfer_Busy && tb().WriteAll_.Enabled;
        })) << std::string(tb().LabelDevice_.Caption) << " / " << std::string(tb().WorkInProgress_.Text);
        until(500ms, [] { return false; });
    }
    // The adapter refuses from now on by `refuse`; the device announces itself or not.
    void refuse(std::function<bool(uint64_t)> pattern, bool announce) {
        sim([&] {
            server.engine().refuseTransmits(std::move(pattern));
            server.setAnnounce(announce);
            return 0;
        });
    }
    uint64_t refused() {
        return sim([&] { return server.engine().transmitsRefused(); });
    }
};

struct Pattern {
    const char* name;
    std::function<bool(uint64_t)> upgrade;    // counted from "Load"
    std::function<bool(uint64_t)> writeAll;   // counted from "Write All"
    bool announce;    // the device announces itself once a second while nothing is asked
    bool persistent;  // every frame refused from some point on: only a failure is right
};

void PrintTo(const Pattern& p, std::ostream* os) { *os << p.name; }

std::function<bool(uint64_t)> Run_Of(uint64_t from, uint64_t length) {
    return [=](uint64_t n) { return n >= from && n < from + length; };
}
// Over `length` transmit commands from `from`.
std::function<bool(uint64_t)> Every_Other(uint64_t from, uint64_t length) {
    return [=](uint64_t n) { return n >= from && n - from < length && (n - from) % 2 == 0; };
}
std::function<bool(uint64_t)> Five_Of_Sixteen(uint64_t from, uint64_t length) {
    return [=](uint64_t n) { return n >= from && n - from < length && (n - from) % 16 >= 5; };
}
std::function<bool(uint64_t)> From(uint64_t from) {
    return [=](uint64_t n) { return n >= from; };
}

const Pattern PATTERNS[] = {
    {"TenInARow", Run_Of(330, 10), Run_Of(40, 10), true, false},
    {"TwentyFiveInARow", Run_Of(330, 25), Run_Of(40, 25), true, false},
    {"EveryOtherFrame", Every_Other(330, 2000), Every_Other(40, 400), true, false},
    {"FiveOfEachSixteenTaken", Five_Of_Sixteen(330, 2000), Five_Of_Sixteen(40, 400), true, false},
    {"AllFromThenOnDeviceSilent", From(330), From(40), false, true},
    {"AllFromThenOnDeviceAnnouncing", From(330), From(40), true, true},
};

// A transfer ends within the 30 s stall limit of its last progress (the
// slowest pattern here takes some 15 s in all), and nothing more of it goes
// out afterwards.
constexpr auto END_LIMIT = 90s;

class AdapterRefusal : public ::testing::TestWithParam<Pattern> {};

TEST_P(AdapterRefusal, Upgrade) {
    const Pattern& c = GetParam();
    Bench b;
    b.meet();
    const std::filesystem::path hex = std::filesystem::temp_directory_path() /
                                      ("vrx_refusal_" + std::to_string(::getpid()) + "_" + c.name + ".hex");
    std::ofstream(hex) << b.sim([&] { return devsim::Firmware_Hex(*b.krm); });
    b.files.push(hex.string());
    b.V().MDIForm1.OpenFirmware.userClick();
    ASSERT_TRUE(b.link().LoadDevice.Enabled) << b.log();
    std::vector<uint8_t> file(b.P().Img.Mem_Copy.begin() + CODE_START, b.P().Img.Mem_Copy.begin() + CODE_END);

    b.refuse(c.upgrade, c.announce);
    b.link().LoadDevice.userClick();
    ASSERT_TRUE(b.V().Upgrade.Running());
    // The bar never shows more code than reached the device.
    int overshoot = 0, highest = 0;
    auto last_look = Steady::now();
    auto watch_bar = [&] {
        if (Steady::now() - last_look < 100ms) return;
        last_look = Steady::now();
        const int bar = b.link().ProgressBar_Upgrade.Value;
        highest = std::max(highest, bar);
        const int reached = b.sim([&] {
            std::set<uint32_t> code;
            for (const TrameCAN& f : b.krm->requests())
                if (f.Data[0] == 1 && f.Data[1] == 0 && f.Data[2] * 256 + f.Data[3] >= int(CODE_START))
                    code.insert(uint32_t(f.Data[2] * 256 + f.Data[3]));
            return int(code.size());
        });
        overshoot = std::max(overshoot, bar - reached);
    };
    const bool ended = b.until(END_LIMIT, [&] { return !b.V().Upgrade.Running(); }, watch_bar);
    std::filesystem::remove(hex);
    ASSERT_TRUE(ended) << "still running: " << b.log();
    EXPECT_GT(b.refused(), 0u) << "the adapter refused frames during the upgrade";
    EXPECT_LE(overshoot, 0) << "the bar showed frames the device never got";

    const std::string log = b.log();
    const bool success = log.find("- End of upgrade") != std::string::npos && log.find("X ") == std::string::npos;
    if (success) {
        EXPECT_FALSE(c.persistent) << "success although every frame was refused:\n" << log;
        const std::vector<uint8_t> device = b.sim([&] {
            std::vector<uint8_t> m;
            for (uint32_t a = CODE_START; a < CODE_END; ++a) m.push_back(b.krm->mem(a));
            return m;
        });
        size_t differ = 0;
        for (size_t i = 0; i < file.size(); ++i) differ += device[i] != file[i];
        EXPECT_EQ(differ, 0u) << "success over code bytes the device does not hold";
        EXPECT_GE(highest, 64) << "the bar followed the upload";
    } else {
        // A failure that names the adapter, in the upgrade log and the error log.
        const std::string adapter = "Lawicel Std (" + b.tty + ")";
        EXPECT_NE(log.find("Update aborted."), std::string::npos) << log;
        EXPECT_NE(log.find(adapter), std::string::npos) << log;
        EXPECT_NE(b.errors().find("X   Upgrade stopped: "), std::string::npos) << b.errors();
        EXPECT_NE(b.errors().find(adapter), std::string::npos) << b.errors();
        EXPECT_EQ(log.find("- End of upgrade"), std::string::npos) << log;
        EXPECT_EQ(b.P().File_Envoi_Level(), 0) << "the ring is emptied";
        EXPECT_NE(std::string(b.tb().WorkInProgress_.Text), "Reading all from device");
        EXPECT_FALSE(b.link().LoadDevice.Enabled);
        EXPECT_EQ(int(b.link().ProgressBar_Upgrade.Value), 0);
    }
    // Nothing more of it goes out.
    const size_t writes = Writes_On_Line(b.server.received()).size();
    b.until(1500ms, [] { return false; });
    EXPECT_EQ(Writes_On_Line(b.server.received()).size(), writes) << "writes went on after the end";
    b.tb().cmdOpen.userClick();
}

TEST_P(AdapterRefusal, WriteAll) {
    const Pattern& c = GetParam();
    Bench b;
    b.meet();
    // The box's settings move away from what was read: Write All puts back each
    // byte it writes, and a byte it loses stays different.
    b.sim([&] {
        for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) b.krm->setParam(i, uint8_t(b.krm->param(i) ^ 0x5A));
        return 0;
    });
    const size_t before = b.server.received().size();
    b.refuse(c.writeAll, c.announce);
    b.tb().WriteAll_.userClick();
    ASSERT_TRUE(b.tb().WriteAll_.BackColor == COLOR_YELLOW);
    const bool ended = b.until(END_LIMIT, [&] {
        return b.tb().WriteAll_.BackColor != COLOR_YELLOW && !b.P().Transfer_Busy && b.P().File_Envoi_Level() == 0;
    });
    ASSERT_TRUE(ended) << std::string(b.tb().WorkInProgress_.Text) << "\n" << b.errors();
    EXPECT_GT(b.refused(), 0u) << "the adapter refused frames during Write All";
    const std::vector<Write> sent = Writes_On_Line(b.server.received().substr(before));
    ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";

    const bool failed = b.errors().find("X   Write All stopped: ") != std::string::npos;
    if (!failed) {
        EXPECT_FALSE(c.persistent) << "Write All ended without a failure although every frame was refused";
        std::map<uint32_t, uint8_t> last;
        for (const Write& w : sent) last[w.address] = w.value;
        b.sim([&] {
            for (const auto& [address, value] : last)
                if ((address >> 16) == 0xF0) {
                    EXPECT_EQ(b.krm->param(address & 0xFFFF), value) << std::hex << address;
                }
            return 0;
        });
    } else {
        EXPECT_NE(b.errors().find("Lawicel Std (" + b.tty + ")"), std::string::npos) << b.errors();
        EXPECT_EQ(std::string(b.tb().WorkInProgress_.Text).rfind("Write All failed", 0), 0u)
            << std::string(b.tb().WorkInProgress_.Text);
        EXPECT_EQ(std::string(b.tb().WriteAll_.Caption), "Write All");
        EXPECT_TRUE(b.tb().ReadAll_.Enabled) << "the buttons come back";
    }
    const size_t writes = Writes_On_Line(b.server.received().substr(before)).size();
    b.until(1500ms, [] { return false; });
    EXPECT_EQ(Writes_On_Line(b.server.received().substr(before)).size(), writes) << "writes went on after the end";
    b.tb().cmdOpen.userClick();
}

INSTANTIATE_TEST_SUITE_P(Patterns, AdapterRefusal, ::testing::ValuesIn(PATTERNS),
                         [](const ::testing::TestParamInfo<Pattern>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vrx::testing
