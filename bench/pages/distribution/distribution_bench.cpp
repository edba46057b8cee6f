// The module page's decoder, its Refresh_Value and its live refresh, on a
// page filled from a simulated module.
#include <benchmark/benchmark.h>

#include "DsxWorld.h"

namespace vrx::testing {
namespace {

DsxWorld& World() {
    static DsxWorld* x = [] {
        auto* w = new DsxWorld;
        w->dev.setUserName("ZUVIVU");
        w->connect();
        return w;
    }();
    return *x;
}

TrameCAN Frame(uint32_t address, uint8_t index, int16_t v) {
    TrameCAN f;
    f.ID = dsx::LIVE_BASE + address;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data = {index, uint8_t(uint16_t(v) >> 8), uint8_t(v), 0, 1, uint8_t(uint16_t(v) >> 8), uint8_t(v), 0};
    return f;
}

// One received frame through the page's decoder.
void BM_Decoder(benchmark::State& state) {
    DsxWorld& x = World();
    Form_DSX4810& p = x.page();
    int16_t v = 0;
    for (auto _ : state) {
        x.P().RX_Frame = Frame(x.dev.address(), uint8_t(v % 34), v);
        p.Decripte_Protocole(20);
        ++v;
    }
}
BENCHMARK(BM_Decoder);

// Refresh_Value after a Read All: every group received.
void BM_Refresh_Value(benchmark::State& state) {
    DsxWorld& x = World();
    Form_DSX4810& p = x.page();
    Images& img = x.P().Img;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 22; i < 64; ++i) img.Image_Param[size_t(i)].Received = true;
        x.P().AppState = 1;
        state.ResumeTiming();
        bool fromFile = false;
        p.Refresh_Value(20, fromFile);
    }
}
BENCHMARK(BM_Refresh_Value);

// The live refresh with every slot changed (the page's first paint) and with a
// typical tick's worth of frames.
void BM_Refresh_Live(benchmark::State& state) {
    DsxWorld& x = World();
    Form_DSX4810& p = x.page();
    const bool all = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (all)
            dsx::Reset_Live_Slots(p.LiveSlots);
        else
            for (uint8_t i = 0; i < 34; ++i) {
                x.P().RX_Frame = Frame(x.dev.address(), i, int16_t(state.iterations() & 0x3FF));
                p.Decripte_Protocole(20);
            }
        state.ResumeTiming();
        p.Refresh_Live(20);
    }
}
BENCHMARK(BM_Refresh_Live)->Arg(1)->Arg(0);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
