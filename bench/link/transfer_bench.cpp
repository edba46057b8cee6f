// Whole transfers against a simulated device paced like a real 1 Mbit/s bus, in
// real time, each reported as a ratio to the pure bus time of its frames: Read
// All of the 1024 parameter bytes, and a whole upgrade (64 KB of code and a
// 64-parameter file); in process on the virtual bus, and through the serial
// CANUSB backend on a pseudo-terminal. The program's event loop is played by a
// poll() loop: the 1 ms timer turns and the adapter's descriptor, watched as the
// Qt host watches it; every callback is one step, and the steps' lengths are
// reported (median, 99th percentile, longest), also with processes of load
// running beside it, with what stretched the long ones: the thread waiting in
// a call, or taken off the processor by the scheduler.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "HexText.h"
#include "World.h"
#include "link/SerialCanusbPort.h"
#include "protocol/Firmware.h"
#include "tools/devsim/PtyServer.h"

namespace vrx::testing {
namespace {

using Steady = std::chrono::steady_clock;
constexpr uint32_t KRM5 = 0x070005;

// Times this thread gave the processor up: waiting in a call (voluntary) or
// taken off it by the scheduler (involuntary).
struct Switches {
    long voluntary = 0, involuntary = 0;
};
Switches Thread_Switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw};
}

double Thread_Cpu_Ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Every step of the event loop: its wall time in ms (with the scheduler's
// preemptions), this thread's processor time in it, and the times the thread
// waited in a call (a voluntary switch: a blocking read, write, poll or sleep)
// or was taken off the processor by the scheduler in it.
struct Steps {
    std::vector<double> wall, cpu;
    std::vector<long> waited, preempted;
    void clear() { *this = Steps{}; }
    void append(const Steps& o) {
        wall.insert(wall.end(), o.wall.begin(), o.wall.end());
        cpu.insert(cpu.end(), o.cpu.begin(), o.cpu.end());
        waited.insert(waited.end(), o.waited.begin(), o.waited.end());
        preempted.insert(preempted.end(), o.preempted.begin(), o.preempted.end());
    }
};

// Real time for the link core: its busy-waits and pauses really take their time.
class SteadyClock : public ui::Clock {
public:
    uint32_t GetTickCount() override { return static_cast<uint32_t>(Micros() / 1000); }
    uint64_t Micros() override {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch()).count());
    }
    void Sleep(uint32_t ms) override {
        longestWaitUs = std::max<uint64_t>(longestWaitUs, uint64_t(ms) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void BusyWait(uint32_t us) override {
        longestWaitUs = std::max<uint64_t>(longestWaitUs, us);
        const uint64_t end = Micros() + us;
        while (Micros() < end) {
        }
    }
    uint64_t longestWaitUs = 0;  // the longest single busy-wait or sleep asked for
};

// Where the simulated device lives: on the world's own bus (in process), or
// behind a pseudo-terminal that the world's CANUSB backend opens.
struct Bench {
    explicit Bench(bool pty) {
        if (pty) {
            server = std::make_unique<devsim::PtyServer>();
            std::string error;
            if (!server->open(error)) throw std::runtime_error(error);
            server->setLive(false);
            server->sim().setPacing(true);
        }
        world = std::make_unique<World>([this](VirtualBus& bus) {
            AdapterBackends b = AdapterBackends::Virtual(bus);
            if (server) b.lawicel = std::make_unique<SerialCanusbPort>(server->slavePath(), std::chrono::milliseconds(1000));
            return b;
        });
        World& w = *world;
        w.P.Svc.clock = &clock;
        w.timers.keepLog(false);
        devsim::SimBus& sim = server ? server->sim() : w.sim;
        dev = &sim.add(7, 5);
        dev->setIdentString("MiniKRM1");
        dev->reserveRequests(1 << 16);
        for (int i = 32; i < 1024; ++i) dev->setParam(static_cast<size_t>(i), static_cast<uint8_t>(i * 3));
        if (!server) w.sim.setPacing(true);
        bus().setHistoryLimit(1000000);
        if (server) server->start();
        w.openBus();
        if (!w.P.BusOpen) throw std::runtime_error("bus not open: " + w.can.lastError());
        w.select(KRM5);
        w.P.Device_IdentString = "MiniKRM1";
        w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID458757", "KRM - SN: 5");
        w.P.Send_Read(0xF00000, 32);
        w.P.Send_Read(0x000050, 2);
        run_until([&] { return w.P.Img.Image_Memoire[0x51].Received; }, 5.0);
    }
    ~Bench() {
        if (server) server->stop();
    }
    VirtualBus& bus() { return server ? server->bus() : world->bus; }

    // Runs the program's event loop in real time until done() or the limit;
    // returns the wall time in seconds. A timer turn each millisecond (as the
    // program's 1 ms timers) and a call back each time the watched descriptor
    // is readable: each is one step, timed.
    template <class F>
    double run_until(F done, double limitSeconds) {
        const auto t0 = Steady::now();
        uint64_t firedMs = 0;
        while (!done()) {
            const double s = std::chrono::duration<double>(Steady::now() - t0).count();
            if (s > limitSeconds) throw std::runtime_error("transfer did not end");
            const uint64_t ms = static_cast<uint64_t>(s * 1000);
            if (ms > firedMs) {
                step([&] { world->timers.advance(1); });
                ++firedMs;
                continue;
            }
            const int fd = world->can.Receive_Fd();
            const bool watched = fd >= 0 && world->fds.watching(fd) && !world->fds.held(fd);
            const auto nextTurn = t0 + std::chrono::microseconds((firedMs + 1) * 1000);
            if (!watched) {
                std::this_thread::sleep_until(std::min(nextTurn, Steady::now() + std::chrono::microseconds(100)));
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(nextTurn - Steady::now()).count();
            pollfd p{fd, POLLIN, 0};
            timespec ts{0, static_cast<long>(std::max<int64_t>(left, 0) * 1000)};
            const auto waitStart = Steady::now();
            const int ready = ::ppoll(&p, 1, &ts, nullptr);
            loopWaitOver.push_back(std::max(
                0.0, std::chrono::duration<double, std::milli>(Steady::now() - waitStart).count() - double(std::max<int64_t>(left, 0)) / 1000.0));
            if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                step([&] { world->fds.ready(fd); });
                ++arrivalSteps;
            }
        }
        return std::chrono::duration<double>(Steady::now() - t0).count();
    }
    template <class F>
    void step(F f) {
        const Switches swBefore = Thread_Switches();
        const auto before = Steady::now();
        const double cpuBefore = Thread_Cpu_Ms();
        f();
        const double ms = std::chrono::duration<double, std::milli>(Steady::now() - before).count();
        const double cpu = Thread_Cpu_Ms() - cpuBefore;
        const Switches swAfter = Thread_Switches();
        steps.cpu.push_back(cpu);
        steps.waited.push_back(swAfter.voluntary - swBefore.voluntary);
        steps.preempted.push_back(swAfter.involuntary - swBefore.involuntary);
        steps.wall.push_back(ms);
    }
    void reset_steps() {
        steps.clear();
        loopWaitOver.clear();
        arrivalSteps = 0;
        clock.longestWaitUs = 0;
    }
    Steps steps;
    // How long each wait of the loop for the descriptor lasted beyond its
    // time-out, in ms: the scheduler's lateness in waking the thread, and any
    // wait inside the poll itself.
    std::vector<double> loopWaitOver;
    uint64_t arrivalSteps = 0;  // steps run because the descriptor turned readable
    // Pure bus time of what went on the wire since the mark, in seconds.
    double bus_seconds(size_t from) {
        auto count = [&] {
            uint64_t bits = 0;
            const auto& h = bus().history();
            for (size_t i = from; i < h.size(); ++i) bits += VirtualBus::frameBits(h[i]);
            return bits;
        };
        return static_cast<double>(server ? server->locked(count) : count()) / 1e6;
    }
    size_t mark() {
        return server ? server->locked([&] { return bus().history().size(); }) : bus().history().size();
    }

    SteadyClock clock;
    std::unique_ptr<devsim::PtyServer> server;
    std::unique_ptr<World> world;
    std::unique_ptr<FirmwareFile> file;
    std::unique_ptr<FirmwareUpgrade> fw;
    devsim::SimDevice* dev = nullptr;
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// The steps' distribution, and what made the long ones long: the processor
// time of the longest step and its preemptions, the longest time off the
// processor in one step, and the steps in which the program waited in a call
// (none, when only the scheduler stretches steps).
void Report_Steps(benchmark::State& state, const Steps& s) {
    const std::vector<double>& steps = s.wall;
    const std::vector<double>& cpu = s.cpu;
    state.counters["cpu_p99_ms"] = Quantile(cpu, 0.99);
    state.counters["cpu_max_ms"] = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end());
    state.counters["steps"] = static_cast<double>(steps.size());
    state.counters["step_med_ms"] = Quantile(steps, 0.5);
    state.counters["step_p99_ms"] = Quantile(steps, 0.99);
    state.counters["step_p999_ms"] = Quantile(steps, 0.999);
    state.counters["step_max_ms"] = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    if (steps.empty()) return;
    const size_t longest = static_cast<size_t>(std::max_element(steps.begin(), steps.end()) - steps.begin());
    state.counters["longest_cpu_ms"] = cpu[longest];
    state.counters["longest_preempted"] = static_cast<double>(s.preempted[longest]);
    double offCpu = 0, waitedMax = 0;
    size_t waitedSteps = 0, preemptedSteps = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        offCpu = std::max(offCpu, steps[i] - cpu[i]);
        if (s.waited[i] > 0) {
            ++waitedSteps;
            waitedMax = std::max(waitedMax, steps[i]);
        }
        if (s.preempted[i] > 0) ++preemptedSteps;
    }
    state.counters["offcpu_max_ms"] = offCpu;
    state.counters["waited_steps"] = static_cast<double>(waitedSteps);
    state.counters["waited_max_ms"] = waitedMax;
    state.counters["preempted_steps"] = static_cast<double>(preemptedSteps);
}

void Report_Loop_Waits(benchmark::State& state, const std::vector<double>& over) {
    if (over.empty()) return;
    state.counters["late_wake_p99_ms"] = Quantile(over, 0.99);
    state.counters["late_wake_p999_ms"] = Quantile(over, 0.999);
    state.counters["late_wake_max_ms"] = *std::max_element(over.begin(), over.end());
}

void Report(benchmark::State& state, Bench& b, double wall, double bus) {
    state.SetIterationTime(wall);
    state.counters["bus_s"] = bus;
    state.counters["wall_s"] = wall;
    state.counters["ratio"] = bus > 0 ? wall / bus : 0;
    state.counters["max_wait_ms"] = static_cast<double>(b.clock.longestWaitUs) / 1000.0;
    state.counters["arrival_steps"] = static_cast<double>(b.arrivalSteps);
    Report_Steps(state, b.steps);
}

// Processes that keep a core each busy while they live (a loaded laptop).
class Load {
public:
    explicit Load(int n) {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile uint64_t x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// Read All of the parameter memory: the page's reads of 128 bytes each; the
// wall time and the pure bus time of its frames, in seconds.
std::pair<double, double> Run_ReadAll(Bench& b) {
    World& w = *b.world;
    const size_t from = b.mark();
    for (uint32_t a = 0; a < 1024; a += 128) w.P.Send_Read(0xF00000 + a, 128);
    const double wall = b.run_until(
        [&] { return w.P.Img.Image_Param[1023].Received && w.P.File_Envoi_Level() == 0 && !w.P.Wait_Answer; }, 30);
    return {wall, b.bus_seconds(from)};
}

// The firmware file of the upgrade: 64 KB of code (0x0100 .. 0xFFFF) and 64 parameters.
struct HexFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vrx_bench_fw_" + std::to_string(::getpid()) + ".hex");
    HexFile() {
        HexImage h;
        Bytes code(0xFFFF - 0x0100);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
        h.data(0x0100, code);
        h.select(HEX_AREA_PARAM);
        h.data(0, Bytes{'M', 'i', 'n', 'i', 'K', 'R', 'M', '1'});
        h.data(8, {2, 11});
        h.data(16, {0x01, 0x00, 0xFF, 0xFF});
        Bytes params(64 - 21);
        for (size_t i = 0; i < params.size(); ++i) params[i] = static_cast<uint8_t>(i + 1);
        h.data(0x40, params);  // with 0..20: 64 parameters
        h.write(path);
    }
    ~HexFile() { std::filesystem::remove(path); }
};

// The whole upgrade: boot probe, code, checksum, parameters, up to "- End of upgrade".
std::pair<double, double> Run_Upgrade(Bench& b, const HexFile& hex) {
    World& w = *b.world;
    // The upgrade's window lives on with the world, as in the program.
    b.file = std::make_unique<FirmwareFile>(w.P.Img, w.P.Svc, w.P.Last_Message);
    b.fw = std::make_unique<FirmwareUpgrade>(w.P, *b.file);
    FirmwareUpgrade& fw = *b.fw;
    w.files.push(hex.path.string());
    fw.OpenFile_Click();
    if (!w.link.LoadDevice.Enabled) throw std::runtime_error("file refused: " + std::string(w.link.WStatus.Text));
    auto boot = [&] { b.dev->setBootMode(true); };
    if (b.server) b.server->locked(boot); else boot();
    const size_t from = b.mark();
    fw.LoadDevice_Click();
    const double wall = b.run_until(
        [&] { return std::string(w.link.WStatus.Text).find("- End of upgrade") != std::string::npos; }, 120);
    return {wall, b.bus_seconds(from)};
}

void BM_ReadAll1024(benchmark::State& state) {
    double walls = 0, buses = 0, worst = 0;
    Steps steps;
    for (auto _ : state) {
        Bench b(state.range(0) != 0);
        b.reset_steps();
        const auto [wall, bus] = Run_ReadAll(b);
        Report(state, b, wall, bus);
        walls += wall;
        buses += bus;
        worst = std::max(worst, wall / bus);
        steps.append(b.steps);
    }
    // Over every run: the mean ratio, the worst run, every step.
    state.counters["ratio"] = walls / buses;
    state.counters["worst_ratio"] = worst;
    Report_Steps(state, steps);
}
BENCHMARK(BM_ReadAll1024)->ArgName("pty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_Upgrade64K(benchmark::State& state) {
    HexFile hex;
    for (auto _ : state) {
        Bench b(state.range(0) != 0);
        b.reset_steps();
        const auto [wall, bus] = Run_Upgrade(b, hex);
        Report(state, b, wall, bus);
    }
}
BENCHMARK(BM_Upgrade64K)->ArgName("pty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// How long one step of the event loop holds it, through the pseudo-terminal
// adapter, over a whole upgrade and a Read All, with `load` processes keeping
// cores busy beside the program: every step's length, as a distribution. The
// ratios of both transfers to their pure bus time come with it.
void BM_EventLoopSteps(benchmark::State& state) {
    HexFile hex;
    for (auto _ : state) {
        Load load(static_cast<int>(state.range(0)));
        Bench b(true);
        b.reset_steps();
        const auto [upWall, upBus] = Run_Upgrade(b, hex);
        // The upgrade finishes at its window's next tick (until then it refuses
        // every other request) with a few requests of its own; the Read All
        // starts once they are answered, as the user's click would. Their
        // steps count too.
        b.run_until([&] { return !b.fw->Running(); }, 5);
        World& w = *b.world;
        b.run_until([&] { return w.P.File_Envoi_Level() == 0 && !w.P.Wait_Answer; }, 10);
        const auto [raWall, raBus] = Run_ReadAll(b);
        state.SetIterationTime(upWall + raWall);
        state.counters["upgrade_ratio"] = upWall / upBus;
        state.counters["readall_ratio"] = raWall / raBus;
        state.counters["arrival_steps"] = static_cast<double>(b.arrivalSteps);
        Report_Steps(state, b.steps);
        Report_Loop_Waits(state, b.loopWaitOver);
    }
}
BENCHMARK(BM_EventLoopSteps)->ArgName("load")->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The floor the scheduler sets: steps that each do `work_us` of work (0.1 ms,
// or 1 ms as a send turn at most) and never wait in a call, separated by
// 0.2 ms pauses, for 10 s beside the same load. Whatever stretches these, or
// wakes the thread late from its pauses, is the machine, not the program.
void BM_SchedulerFloor(benchmark::State& state) {
    const int64_t workUs = state.range(1);
    for (auto _ : state) {
        Load load(static_cast<int>(state.range(0)));
        Bench b(true);
        b.reset_steps();
        const auto t0 = Steady::now();
        while (Steady::now() - t0 < std::chrono::seconds(10)) {
            b.step([workUs] {
                const auto end = Steady::now() + std::chrono::microseconds(workUs);
                while (Steady::now() < end) {
                }
            });
            const auto waitStart = Steady::now();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            b.loopWaitOver.push_back(
                std::max(0.0, std::chrono::duration<double, std::milli>(Steady::now() - waitStart).count() - 0.2));
        }
        Report_Loop_Waits(state, b.loopWaitOver);
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - t0).count());
        Report_Steps(state, b.steps);
    }
}
BENCHMARK(BM_SchedulerFloor)->ArgNames({"load", "work_us"})->Args({6, 100})->Args({6, 1000})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
