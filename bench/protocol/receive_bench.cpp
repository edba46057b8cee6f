// The receive path (adapter read -> RX_Frame -> routing -> answer decoder or page
// decoder), a parameter read against a simulated device paced like a real
// 1 Mbit/s bus, and the receive tick's throughput through the serial backend on
// a pseudo-terminal beside a raw read of the same terminal.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "World.h"
#include "link/SerialCanusbPort.h"
#include "tools/devsim/PtyServer.h"

namespace vrx::testing {
namespace {

// Real time, for the paced read: the program's 110 us pacing then really waits.
class SteadyClock : public ui::Clock {
public:
    uint32_t GetTickCount() override { return static_cast<uint32_t>(Micros() / 1000); }
    uint64_t Micros() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void BusyWait(uint32_t us) override {
        const uint64_t end = Micros() + us;
        while (Micros() < end) {
        }
    }
};

// Frames per second through one receive tick: a mix of answers of the selected
// device (stored into the parameter image) and frames of other identifiers
// (handed to the page decoder).
void BM_ReceivePath(benchmark::State& state) {
    World w;
    w.openBus();
    w.select(0x070005);
    auto peer = w.bus.attachNode([](const TrameCAN&) {});
    w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID458757", "KRM - SN: 5");  // the device is known
    uint64_t decoded = 0;
    w.P.PageDecoders[7] = [&] { decoded += w.P.RX_Frame.Data[0]; };
    constexpr int BATCH = 4096;
    w.P.RX_MaxPerTick = BATCH;

    TrameCAN answer;
    answer.ID = 0x18070005;
    answer.Flags = TrameCAN::EXTENDED;
    answer.DLC = 8;
    answer.Data = {0, 0xF0, 0x00, 0x40, 0x00, 0x01, 0x5A, 0};
    TrameCAN live;
    live.ID = 0x1D070005;
    live.Flags = TrameCAN::EXTENDED;
    live.DLC = 8;
    live.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    w.bus.setHistoryLimit(0);

    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < BATCH; ++i) {
            answer.Data[3] = static_cast<uint8_t>(0x40 + (i & 0x3F));
            peer->transmit((i & 1) ? live : answer);
        }
        state.ResumeTiming();
        w.P.AskCANBufferTimer_Timer();
    }
    benchmark::DoNotOptimize(decoded);
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * BATCH,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMicrosecond);

// 1024 parameter bytes read from a device whose answers are released at the pace
// of a 1 Mbit/s bus; wall time beside the pure bus time of the frames.
void BM_Read1024ParamsPaced(benchmark::State& state) {
    SteadyClock real;
    double busSeconds = 0;
    for (auto _ : state) {
        World w;
        w.P.Svc.clock = &real;
        w.sim.add(7, 5);
        w.sim.setPacing(true);
        w.openBus();
        w.select(0x070005);
        w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID458757", "KRM - SN: 5");
        w.P.Send_Read(0xF00000, 1024);
        // The receive tick runs every 40 ms, as in the program.
        while (!w.P.Img.Image_Param[1023].Received) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            w.P.AskCANBufferTimer_Timer();
        }
        busSeconds = (1 + 1024) * 126 / 1e6;
    }
    state.counters["bus_ms"] = busSeconds * 1000;
}
BENCHMARK(BM_Read1024ParamsPaced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Frames streamed into a pseudo-terminal as the CANUSB adapter's lines, as fast
// as the terminal takes them, read two ways in turn: by the whole receive tick
// through the serial backend (adapter read, frame record, routing, answer
// decoder, page decoder), woken when the tty turns readable as the program's
// descriptor watch wakes it; and by a raw read() of the same tty that only
// counts the lines. Each reports frames per second; the ratio is tick / raw.
class PtyStream {
public:
    static constexpr int FRAMES = 60000;
    static constexpr int CHUNK = 200;  // frames per write

    PtyStream() {
        std::string error;
        if (!server.open(error)) throw std::runtime_error(error);
        server.setLive(false);
        server.start();  // answers the adapter's open, then stops
        world = std::make_unique<World>([this](VirtualBus& bus) {
            AdapterBackends b = AdapterBackends::Virtual(bus);
            b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), std::chrono::milliseconds(1000));
            return b;
        });
        World& w = *world;
        w.openBus();
        server.stop();
        if (!LawicelApi::Handle_Valid(w.can.Handle_CANUSB)) throw std::runtime_error("adapter did not open");
        w.select(0x070005);
        w.toolbox.tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID458757", "KRM - SN: 5");
        w.P.RX_MaxPerTick = 363;  // 40 ms at 1 Mbit/s
        w.P.PageDecoders[7] = [this] { ++routed; };
        // Answers of the selected device and live frames of another identifier, alternately.
        for (int i = 0; i < CHUNK; ++i) {
            char line[40];
            if (i & 1)
                std::snprintf(line, sizeof line, "T1D0700058%02X02030405060708\r", i & 0xFF);
            else
                std::snprintf(line, sizeof line, "T18070005800F000%02X0001%02X00\r", 0x40 + (i & 0x3F), i & 0xFF);
            chunk += line;
        }
    }
    ~PtyStream() { server.stop(); }

    // Streams FRAMES frames while read_all() reads them; frames per second.
    template <class Read>
    double run(Read read_all) {
        std::atomic<bool> stop{false};
        const auto t0 = std::chrono::steady_clock::now();
        std::thread writer([&] {
            for (int sent = 0; sent < FRAMES && !stop; sent += CHUNK) {
                server.inject(chunk);
                while (server.pendingOut() > 0 && !stop) server.step(1);
            }
        });
        const bool ok = read_all();
        stop = true;
        writer.join();
        if (!ok) throw std::runtime_error("frames lost");
        return FRAMES / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    double tick() {
        routed = 0;
        World& w = *world;
        const int fd = w.can.Receive_Fd();
        return run([&] {
            bool capped = false;
            while (routed < FRAMES) {
                // A tick that hit its cap leaves frames already read off the tty:
                // the program's 1 ms timer takes them without waiting for the descriptor.
                pollfd p{fd, POLLIN, 0};
                if (!capped && ::poll(&p, 1, 1000) <= 0) return false;
                w.P.AskCANBufferTimer_Timer();
                capped = std::string(w.toolbox.LabelReceivedMsg_.Caption) == "Too much CANmsg";
            }
            return true;
        });
    }

    double raw() {
        const int fd = world->can.Receive_Fd();
        return run([&] {
            int64_t lines = 0;
            char buf[65536];
            while (lines < FRAMES) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 1000) <= 0) return false;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\r';
            }
            return true;
        });
    }

    devsim::PtyServer server;
    std::unique_ptr<World> world;
    std::string chunk;
    int64_t routed = 0;
};

void BM_ReceiveTickVsRawRead(benchmark::State& state) {
    PtyStream stream;
    double tickSum = 0, rawSum = 0;
    for (auto _ : state) {
        // In turns, so that both see the same moments of the machine's load.
        const double t = stream.tick();
        const double r = stream.raw();
        tickSum += t;
        rawSum += r;
        state.SetIterationTime(PtyStream::FRAMES / t);
    }
    state.counters["tick_frames_per_s"] = tickSum / static_cast<double>(state.iterations());
    state.counters["raw_frames_per_s"] = rawSum / static_cast<double>(state.iterations());
    state.counters["ratio"] = rawSum > 0 ? tickSum / rawSum : 0;
}
BENCHMARK(BM_ReceiveTickVsRawRead)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
