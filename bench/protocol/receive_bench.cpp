// The receive path (adapter read -> RX_Frame -> routing -> answer decoder or page
// decoder), and a parameter read against a simulated device paced like a real
// 1 Mbit/s bus.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "World.h"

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

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
