// Read All, Write All (after the settings changed behind the page) and a 4 KB
// upgrade, through the program's serial port over the simulated CANUSB line,
// under each kind of line fault from the moment the bus is met. The figures
// are virtual times (the runs are deterministic): counters read_ms, write_ms,
// upgrade_ms; each run also counts what the port gave up (given_up) and the
// transfers that did not end well (failed).
#include <benchmark/benchmark.h>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

using K = devsim::LineFault;
struct Fault_Class {
    const char* name;
    std::vector<devsim::LineFault> faults;
};
devsim::LineFault F(K::Kind k, uint32_t ppm, uint32_t a = 0, uint32_t b = 0) {
    devsim::LineFault f{k};
    f.ppm = ppm;
    f.a = a;
    f.b = b;
    return f;
}
const std::vector<Fault_Class>& Classes() {
    static const std::vector<Fault_Class> c = {
        {"clean", {}},
        {"late_300ms", {F(K::Delay, 0, 300)}},
        {"late_1s", {F(K::Delay, 0, 1000)}},
        {"late_50_to_600ms_jitter", {F(K::Delay, 0, 50, 550)}},
        {"frame_replies_dropped_5pc", {F(K::DropFrameReply, 50000)}},
        {"marker_replies_dropped_5pc", {F(K::DropMarkerReply, 50000)}},
        {"run_into_noise_10pc", {F(K::RunInto, 100000)}},
        {"stray_replies_100_per_s", {F(K::StrayReplies, 0, 100)}},
        {"noise_lines_100_per_s", {F(K::NoiseLines, 0, 100)}},
        {"bell_noise_100_per_s", {F(K::BellNoise, 0, 100)}},
        {"marker_noise_20_per_s", {F(K::MarkerNoise, 0, 20)}},
        {"corrupt_lines_5pc", {F(K::Corrupt, 50000)}},
        {"refusals_1_in_9", {F(K::Refuse, 111111, 0, 1)}},
        {"refusal_runs_of_8", {F(K::Refuse, 20000, 0, 8)}},
    };
    return c;
}

void BM_LineFault(benchmark::State& state) {
    const Fault_Class& c = Classes()[size_t(state.range(0))];
    state.SetLabel(c.name);
    double readMs = 0, writeMs = 0, upgradeMs = 0, givenUp = 0, failed = 0;
    for (auto _ : state) {
        SerialWorld s;
        if (!s.meet()) {
            state.SkipWithError("the bus was not met");
            return;
        }
        devsim::LineFaultSchedule f;
        f.seed = 5;
        for (devsim::LineFault x : c.faults) {
            x.fromUs = s.nowMs() * 1000;
            f.faults.push_back(x);
        }
        s.line->setFaults(f);
        auto run = [&](ui::CommandButton& b) {
            const uint64_t t0 = s.nowMs();
            b.userClick();
            s.until(60000, [&] { return s.readWriteRunning(); }, 1);
            if (!s.until(600000, [&] { return s.ready(); }) || s.errors().find(" stopped: ") != std::string::npos) ++failed;
            return double(s.nowMs() - t0);
        };
        for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x5A));
        readMs = run(s.tb().ReadAll_);
        // Let the page show what was read before Write All takes it.
        s.until(1000, [] { return false; });
        for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) s.krm->setParam(i, uint8_t(s.krm->param(i) ^ 0x11));
        writeMs = run(s.tb().WriteAll_);
        const std::vector<uint8_t> code = s.openFirmware(0x2000);
        const uint64_t t0 = s.nowMs();
        s.V().ProtCAN_VRX.LoadDevice.userClick();
        s.until(900000, [&] { return !s.V().Upgrade.Running(); });
        upgradeMs = double(s.nowMs() - t0);
        if (s.upgradeLog().find("- Process Terminated.") == std::string::npos || s.codeDiffers(code) != 0) ++failed;
        auto& port = dynamic_cast<SerialCanusbPort&>(s.V().Can.Lawicel.port());
        givenUp = double(port.unsure() + port.timedOut());
    }
    state.counters["read_ms"] = readMs;
    state.counters["write_ms"] = writeMs;
    state.counters["upgrade_ms"] = upgradeMs;
    state.counters["given_up"] = givenUp;
    state.counters["failed"] = failed;
}
BENCHMARK(BM_LineFault)->DenseRange(0, 13)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
