#pragma once
// The whole program as it runs on a serial CANUSB adapter: the Qt host and its
// timers, the arrival watch on the adapter's descriptor, the real CANUSB serial
// backend, and the simulated adapter on a pseudo-terminal with a power box
// behind it; and readers of what the program put on the serial line.
#include "ShellWorld.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/CanusbAscii.h"
#include "link/SerialCanusbPort.h"
#include "pages/powerbox/Form_KRM.h"
#include "tests/protocol/HexText.h"
#include "tests/support/HexMemory.h"
#include "tests/support/LogLines.h"
#include "tests/support/AllPages.h"
#include "tests/support/QtTestApp.h"
#include "tools/devsim/FirmwareHex.h"
#include "tools/devsim/PtyServer.h"
#include "ui/qt/QtHost.h"
#include "ui/qt/QtServices.h"

namespace vrx::testing {
namespace pty_bench {
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

inline constexpr uint16_t SERIAL = 1;
inline constexpr uint32_t CODE_START = 0x1000, CODE_END = 0xFFFF;  // the code of the firmware file: the whole code area

// A write request frame (command 1) as the program put it on the serial line.
struct Write {
    uint32_t address;
    uint8_t value;
};
// The 8-byte extended frames the program put on the serial line ("T" commands), in order.
inline std::vector<TrameCAN> Frames_On_Line(const std::string& line) {
    std::vector<TrameCAN> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find('\r', at);
        if (end == std::string::npos) break;
        const std::string_view cmd(line.data() + at, end - at);
        at = end + 1;
        if (cmd.empty() || cmd[0] != 'T') continue;
        auto f = canusb_ascii::decodeFrame(cmd);
        if (f && f->DLC == 8) out.push_back(*f);
    }
    return out;
}

// Read requests (command 0) on the serial line, but the keep-alive's (parameter 20)
// and the identification's (16 cells from 0xF00000, then 2 from 0x000050): a
// selected device that stops answering is asked who it is again, whatever
// became of a transfer.
inline size_t Reads_On_Line(const std::string& line) {
    size_t n = 0;
    for (const TrameCAN& f : Frames_On_Line(line)) {
        if (f.Data[0] != 0) continue;
        const uint32_t address = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
        const int count = f.Data[4] * 256 + f.Data[5];
        const bool keepAlive = address == 0xF00014;
        const bool identification = (address == 0xF00000 && count == 16) || (address == 0x000050 && count == 2);
        n += !keepAlive && !identification;
    }
    return n;
}

inline std::vector<Write> Writes_On_Line(const std::string& line) {
    std::vector<Write> out;
    for (const TrameCAN& f : Frames_On_Line(line))
        if (f.Data[0] == 1) out.push_back({uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3], f.Data[6]});
    return out;
}

// The program, its Qt host on real time, and the simulated adapter.
// The power box's reset request.
inline bool Is_Reset(const TrameCAN& f) { return f.Data[0] == 2 && f.ID == 0x10000000u + (7u << 16 | SERIAL); }

// The kinds of noise the simulated adapter puts on its serial line, as test cases:
// whole lines of noise beside the replies, and bursts that run into them, at a
// high rate (about one line in ten that the adapter sends in a transfer damaged) and a low one.
struct Noise_Case {
    const char* name;
    devsim::PtyServer::Noise kind;
    unsigned rate = 12000;  // lines or bursts a second
};
inline void PrintTo(const Noise_Case& c, std::ostream* os) { *os << c.name; }
inline auto Noise_Kinds() {
    using Noise = devsim::PtyServer::Noise;
    return ::testing::Values(Noise_Case{"PrintableLines", Noise::PrintableLines},
                             Noise_Case{"RandomBytesWithBel", Noise::RandomBytes},
                             Noise_Case{"StrayAcknowledgements", Noise::StrayReplies},
                             Noise_Case{"RunIntoRepliesOften", Noise::RunInto, 250},
                             Noise_Case{"RunIntoRepliesSeldom", Noise::RunInto, 50});
}
inline std::string Noise_Name(const ::testing::TestParamInfo<Noise_Case>& i) { return i.param.name; }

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

    // replyTimeout: how long the serial port waits for the adapter's replies
    // (the program's own is 250 ms).
    explicit Bench(std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(1000)) {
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
        b.lawicel = std::make_unique<SerialCanusbPort>(tty, replyTimeout);
        shell = std::make_unique<Shell>(forms, ui::Services{&msg, &files, &beep, &clock, &fds}, std::move(b));
        Register_All_Pages(*shell);
        // The set-up's steps inside the click, as its tests read the bus open right after it.
        shell->Form_MainToolBox.SetUp_In_Place = true;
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

    // Bus open; the box heard, selected by itself, identified and read, within
    // `limit` (a slow line takes longer).
    void meet(std::chrono::milliseconds limit = 30s) {
        tb().Combo_TypeCable.ListIndex = CanAdapters::LAWICEL;
        tb().cmdOpen.userClick();
        ASSERT_TRUE(P().BusOpen) << std::string(tb().lblStatus.ToolTipText);
        auto ready = [&] {
            return P().Device_Identified() && tb().ReadAll_.Enabled && tb().ReadAll_.BackColor == ui::colors::ButtonFace &&
                   !P().Transfer_Busy && tb().WriteAll_.Enabled;
        };
        // The automatic Read All of the selection has started and ended, and the
        // page shows what it read.
        auto& page = *dynamic_cast<Form_KRM*>(V().Pages.Get(PAGE_KRM));
        ASSERT_TRUE(until(limit, [&] {
            return !V().Auto_ReadAll && ready() && !read_write_running() && page.Holds_Value(page.Iovl(0)) &&
                   page.Holds_Value(page.Combo_Drive(5));
        })) << std::string(tb().LabelDevice_.Caption) << " / " << std::string(tb().WorkInProgress_.Text);
    }
    // Opens from the Firmware menu the power box's firmware with boot code
    // (64 .. 4031) of a newer boot version: "Boot Update" is offered.
    // The memory of the firmware file opened last, read apart from the program.
    uint8_t file_mem(int address) const { return fileMem_[static_cast<size_t>(address)]; }
    std::array<uint8_t, 0x10000> fileMem_{};
    void open_boot_file() {
        const std::filesystem::path hex =
            std::filesystem::temp_directory_path() / ("vrx_bench_boot_" + std::to_string(::getpid()) + ".hex");
        {
            const std::string text = sim([&] { return devsim::Firmware_Hex_With_Boot(*krm); });
            std::ofstream(hex) << text;
            fileMem_ = Hex_Memory(text);
        }
        files.push(hex.string());
        V().MDIForm1.OpenFirmware.userClick();
        std::filesystem::remove(hex);
    }
    // Opens from the Firmware menu a firmware for the power box with code from
    // 0x1000 up to codeEnd; the code bytes the file holds.
    std::vector<uint8_t> open_firmware(uint16_t codeEnd) {
        const std::filesystem::path hex =
            std::filesystem::temp_directory_path() / ("vrx_bench_fw_" + std::to_string(::getpid()) + ".hex");
        const std::string text = sim([&] { return devsim::Firmware_Hex(*krm, codeEnd); });
        std::ofstream(hex) << text;
        fileMem_ = Hex_Memory(text);
        files.push(hex.string());
        V().MDIForm1.OpenFirmware.userClick();
        std::filesystem::remove(hex);
        return std::vector<uint8_t>(fileMem_.begin() + CODE_START, fileMem_.begin() + codeEnd);
    }
    // The settings change behind the page (Read All must bring the change,
    // Write All must put the page's back); what the page held.
    std::vector<uint8_t> change_behind_page() {
        std::vector<uint8_t> page(devsim::SimDevice::PARAMS);
        for (size_t i = 0; i < page.size(); ++i) page[i] = P().Img.Image_Param[i].Value;
        sim([&] {
            for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) krm->setParam(i, uint8_t(krm->param(i) ^ 0x5A));
            return 0;
        });
        return page;
    }
    // An upgrade of the code from 0x1000 up to codeEnd, from the Firmware menu and
    // "Load": it ends well within `limit`, every code byte on the device.
    void upgrade_ends_well(uint16_t codeEnd, std::chrono::seconds limit) {
        const std::vector<uint8_t> code = open_firmware(codeEnd);
        ASSERT_TRUE(link().LoadDevice.Enabled) << log();
        link().LoadDevice.userClick();
        ASSERT_TRUE(V().Upgrade.Running()) << log();
        ASSERT_TRUE(until(limit, [&] { return !V().Upgrade.Running(); })) << log();
        EXPECT_EQ(Newest_Line(log()), "- Process Terminated.") << log() << "\n" << errors();
        EXPECT_EQ(code_differs(code), 0u) << "success over code bytes the device does not hold";
    }
    // How many of those code bytes the device does not hold.
    size_t code_differs(const std::vector<uint8_t>& code) {
        return sim([&] {
            size_t n = 0;
            for (size_t i = 0; i < code.size(); ++i) n += krm->mem(CODE_START + i) != code[i];
            return n;
        });
    }
    // Settings cells received that differ from what the device holds (and how many were received).
    std::pair<size_t, size_t> cells_differ() {
        return sim([&] {
            size_t cells = 0, differ = 0;
            for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) {
                const Image_Cell& c = P().Img.Image_Param[i];
                if (!c.Received) continue;
                ++cells;
                differ += c.Pending || c.Value != krm->param(i);
            }
            return std::make_pair(cells, differ);
        });
    }
    // Read All or Write All under way.
    bool read_write_running() {
        return tb().ReadAll_.BackColor == COLOR_YELLOW || tb().WriteAll_.BackColor == COLOR_YELLOW || P().Transfer_Busy ||
               P().File_Envoi_Level() != 0 || P().Awaiting_Confirmation();
    }
    uint64_t refused() {
        return sim([&] { return server.engine().transmitsRefused(); });
    }
    // What the program wrote on the line since `from`, once the line has gone
    // quiet (within about 5 s): frames written before can still reach it when
    // the adapter reads again.
    std::string quiet_line(size_t from) {
        std::string line = server.received().substr(from);
        for (int i = 0; i < 10; ++i) {
            until(500ms, [] { return false; });
            std::string now = server.received().substr(from);
            const bool quiet = now.size() == line.size();
            line = std::move(now);
            if (quiet) break;
        }
        return line;
    }
};
}  // namespace pty_bench
}  // namespace vrx::testing
