#pragma once
// The whole program headless, every real page, its CANUSB adapter on a
// simulated serial line (SimSerialLine) that runs on the program's virtual
// clock: a power box behind the adapter, the line's faults from a schedule.
// A minute of a slow line takes milliseconds, and the same schedule gives the
// same run.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ShellWorld.h"
#include "link/SerialCanusbPort.h"
#include "pages/powerbox/Form_KRM.h"
#include "tests/support/AllPages.h"
#include "tools/devsim/FirmwareHex.h"
#include "tools/devsim/SimSerialLine.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vrx::testing {

inline constexpr uint16_t KRM_SERIAL = 1;

// Each extended frame the program put on the serial line ("T" commands), in order.
template <typename Fn>
void For_Frames_On_Serial_Line(const std::string& line, Fn&& fn) {
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find('\r', at);
        if (end == std::string::npos) break;
        const std::string_view cmd(line.data() + at, end - at);
        at = end + 1;
        if (cmd.empty() || cmd[0] != 'T') continue;
        if (auto f = canusb_ascii::decodeFrame(cmd)) fn(*f);
    }
}

class SerialWorld {
public:
    // The program's descriptor watches (a QSocketNotifier each in the installed
    // program), where it receives on arrival.
    ui::VirtualDescriptorWatch fds;
    std::unique_ptr<ShellWorld> world;
    devsim::SimSerialLine* line = nullptr;  // owned by the port
    devsim::SimDevice* krm = nullptr;
    // What the port said of each frame it wrote, in order (SerialCanusbPort::watch).
    struct PortSaid {
        uint64_t number;
        std::string text;
        SerialCanusbPort::Said said;
        bool once;
        uint64_t ms;
        bool strays;  // the port had seen the line add replies lately
    };
    std::vector<PortSaid> portSaid;
    // Called at each step of until() (the explorer's watch over the run).
    std::function<void()> onStep;

    // With `arrivals`, the program receives as the installed one does: it
    // watches the port's descriptor, and when the clock reaches a byte's
    // arrival the descriptor is readable and the watch's callback runs, from
    // the timers' loop, as the event loop runs a notifier; without, its
    // receive work is polled on its timers.
    explicit SerialWorld(std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(250), bool arrivals = false)
        : arrivals_(arrivals) {
        ShellWorldOptions o;
        o.standIns = false;
        o.start = false;
        o.setUpInPlace = false;  // the line runs on the world's clock: the set-up steps on its timers
        if (arrivals) o.fds = &fds;
        o.backends = [this, replyTimeout](VirtualBus& bus) {
            AdapterBackends b = AdapterBackends::Virtual(bus);
            auto l = std::make_unique<devsim::SimSerialLine>(devsim::SimSerialLine::Time{
                [this] { return world->clock.nowMicros(); },
                [this](uint64_t t) {
                    const uint64_t now = world->clock.nowMicros();
                    if (t > now) world->clock.advanceMicros(t - now);
                }});
            line = l.get();
            auto port = std::make_unique<SerialCanusbPort>("/dev/ttySIM0", replyTimeout, std::move(l));
            SerialCanusbPort* watched = port.get();
            port->watch = [this, watched](uint64_t number, const std::string& text, SerialCanusbPort::Said said, bool once) {
                portSaid.push_back({number, text, said, once, nowMs(), watched->straysLately()});
            };
            b.lawicel = std::move(port);
            return b;
        };
        world = std::make_unique<ShellWorld>(o);
        if (arrivals) world->timers.setWakeup({[this] { return nextWakeUs(); }, [this] { arrive(); }});
        krm = &line->sim().add(7, KRM_SERIAL);
        krm->setUserName("Explorer");
        Register_All_Pages(world->V());
        world->V().Start();
    }

    bool arrivals() const { return arrivals_; }
    // The watch's callbacks run so far (each a readable descriptor seen).
    uint64_t arrivalCalls() const { return fds.readyCalls; }

    ShellWorld& W() { return *world; }
    Shell& V() { return world->V(); }
    Protocol& P() { return world->P(); }
    Form_MainToolBox& tb() { return world->tb(); }
    Form_KRM& page() { return *dynamic_cast<Form_KRM*>(V().Pages.Get(PAGE_KRM)); }
    std::string errors() { return world->errorLog(); }
    uint64_t nowMs() const { return world->clock.nowMs(); }

    // Runs the program's timers until `done` holds or `limitMs` of virtual time has passed.
    bool until(uint64_t limitMs, const std::function<bool()>& done, uint64_t stepMs = 10) {
        const uint64_t end = nowMs() + limitMs;
        while (!done()) {
            if (nowMs() >= end) return false;
            world->run(stepMs);
            if (onStep) onStep();
        }
        return true;
    }

    bool readWriteRunning() {
        return tb().ReadAll_.BackColor == COLOR_YELLOW || tb().WriteAll_.BackColor == COLOR_YELLOW || P().Transfer_Busy ||
               P().File_Envoi_Level() != 0 || P().Awaiting_Confirmation();
    }
    bool ready() {
        return P().Device_Identified() && tb().ReadAll_.Enabled && tb().ReadAll_.BackColor == ui::colors::ButtonFace &&
               !P().Transfer_Busy && tb().WriteAll_.Enabled && !readWriteRunning() && !V().Auto_ReadAll;
    }
    // Opens the bus with the CANUSB adapter.
    bool openBus() {
        tb().Combo_TypeCable.ListIndex = CanAdapters::LAWICEL;
        tb().cmdOpen.userClick();
        world->awaitSetUp();
        return P().BusOpen;
    }
    // Bus open; the box heard, selected by itself, identified and read, its page painted.
    bool meet(uint64_t limitMs = 60000) {
        if (!openBus()) return false;
        return until(limitMs, [&] { return ready() && page().Holds_Value(page().Iovl(0)); });
    }
    // Opens from the Firmware menu a firmware for the power box with code from
    // 0x1000 up to codeEnd; the code bytes the file holds.
    std::vector<uint8_t> openFirmware(uint16_t codeEnd) {
        const std::filesystem::path hex =
            std::filesystem::temp_directory_path() / ("vrx_explore_fw_" + std::to_string(::getpid()) + ".hex");
        std::ofstream(hex) << devsim::Firmware_Hex(*krm, codeEnd);
        world->files.push(hex.string());
        V().MDIForm1.OpenFirmware.userClick();
        std::filesystem::remove(hex);
        return std::vector<uint8_t>(P().Img.Mem_Copy.begin() + 0x1000, P().Img.Mem_Copy.begin() + codeEnd);
    }
    // How many of those code bytes the device does not hold.
    size_t codeDiffers(const std::vector<uint8_t>& code) {
        size_t n = 0;
        for (size_t i = 0; i < code.size(); ++i) n += krm->mem(0x1000 + i) != code[i];
        return n;
    }
    std::string upgradeLog() { return V().ProtCAN_VRX.WStatus.Text; }
    // Settings cells the program asked the device for (read requests on the
    // line) that differ from what the device holds, and how many were asked.
    // A page marks the cells it painted as taken, so what was read is known
    // from the requests, not from the image's marks. With `device`, only the
    // requests to that device count, and its cells are the ones compared
    // (another power box on the bus, selected instead of the first).
    std::pair<size_t, size_t> cellsDiffer(const devsim::SimDevice* device = nullptr) {
        const devsim::SimDevice& held = device ? *device : *krm;
        std::vector<bool> asked(devsim::SimDevice::PARAMS);
        For_Frames_On_Serial_Line(line->received(), [&](const TrameCAN& f) {
            if (f.DLC != 8 || f.Data[0] != 0 || f.Data[1] != 0xF0) return;
            if (device && f.ID != 0x10000000u + device->address()) return;
            const size_t first = size_t(f.Data[2]) << 8 | f.Data[3];
            const size_t count = size_t(f.Data[4]) << 8 | f.Data[5];
            for (size_t i = first; i < first + count && i < asked.size(); ++i) asked[i] = true;
        });
        size_t cells = 0, differ = 0;
        for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) {
            if (!asked[i]) continue;
            const Image_Cell& c = P().Img.Image_Param[i];
            ++cells;
            differ += c.Pending || c.Value != held.param(i);
        }
        return {cells, differ};
    }

private:
    bool arrivals_ = false;
    // What the devices and the noise make is known only once the line has
    // caught up to its time: while the descriptor is watched, the line is
    // looked at this often (its own wait for bytes looks as often).
    static constexpr uint64_t LOOK_US = 5000;
    // Callbacks at one instant beyond this: the program spins on its descriptor.
    static constexpr uint64_t SPIN_CALLS = 100000;
    uint64_t callsAt_ = UINT64_MAX, callsThen_ = 0;
    uint64_t lookedEmptyAt_ = UINT64_MAX;

    int watchedFd() {
        const int fd = line->readableFd();
        return line->isOpen() && fd >= 0 && fds.watching(fd) && !fds.held(fd) ? fd : -1;
    }
    uint64_t nextWakeUs() {
        if (watchedFd() < 0) return UINT64_MAX;
        const uint64_t now = world->clock.nowMicros();
        if (now == callsAt_ && callsThen_ >= SPIN_CALLS) return UINT64_MAX;  // until the clock moves
        const uint64_t next = std::min(line->nextArrivalUs(), now + LOOK_US);
        if (next > now) return next;
        return lookedEmptyAt_ == now ? now + LOOK_US : now;
    }
    // Level-triggered, like a notifier: called again at once while the
    // descriptor stays readable and watched.
    void arrive() {
        const int fd = watchedFd();
        const uint64_t now = world->clock.nowMicros();
        if (fd < 0 || !line->arrivalsDue()) {
            lookedEmptyAt_ = now;
            return;
        }
        if (now != callsAt_) callsAt_ = now, callsThen_ = 0;
        if (++callsThen_ == SPIN_CALLS && line->onSpin) line->onSpin();
        fds.ready(fd);
    }
};

}  // namespace vrx::testing

namespace vrx::testing {
// A schedule of one fault, for named cases.
inline devsim::LineFaultSchedule One_Fault(devsim::LineFault f, uint64_t seed = 1) {
    devsim::LineFaultSchedule s;
    s.seed = seed;
    s.faults.push_back(f);
    return s;
}
inline devsim::LineFault Late_By(uint32_t ms, uint32_t jitterMs = 0) {
    devsim::LineFault f{devsim::LineFault::Delay};
    f.a = ms;
    f.b = jitterMs;
    return f;
}
}  // namespace vrx::testing

namespace vrx::testing {
// The write requests (command 1) the program put on the serial line: address and value.
inline std::vector<std::pair<uint32_t, uint8_t>> Writes_On_Serial_Line(const std::string& line) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    For_Frames_On_Serial_Line(line, [&](const TrameCAN& f) {
        if (f.DLC == 8 && f.Data[0] == 1)
            out.emplace_back(uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3], f.Data[6]);
    });
    return out;
}
}  // namespace vrx::testing
