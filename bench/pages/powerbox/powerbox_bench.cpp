// The power-box page: its live-frame decoder, its refresh from the images and
// its live refresh, in a whole program with a simulated box.
#include <benchmark/benchmark.h>

#include "KrmWorld.h"

namespace vrx::testing {
namespace {

// Frames per second through Decripte_Protocole_KRM: the seven status types, the
// analog frame and frames of other identifiers.
void BM_Decoder(benchmark::State& state) {
    KrmWorld x(15);
    Form_KRM& p = x.page();
    Protocol& P = x.P();
    std::vector<TrameCAN> frames;
    for (uint32_t type = 0x19; type <= 0x1F; ++type) {
        TrameCAN f;
        f.ID = (type << 24) + P.Adresse_Module;
        f.Flags = TrameCAN::EXTENDED;
        f.DLC = 8;
        frames.push_back(f);
    }
    TrameCAN analog;
    analog.ID = Hex_To_Long(std::string(p.ID(4).Text));
    frames.push_back(analog);
    TrameCAN other;
    other.ID = 0x18FF0001;
    frames.push_back(other);
    size_t n = 0;
    for (auto _ : state) {
        P.RX_Frame = frames[n++ % frames.size()];
        p.Decripte_Protocole_KRM();
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_Decoder);

// A full paint: every cell of the image received, as after a Read All or a file load.
void BM_Refresh_Value_Full(benchmark::State& state) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    Images& img = x.P().Img;
    for (auto _ : state) {
        state.PauseTiming();
        for (Image_Cell& c : img.Image_Param) c.Received = true;
        x.P().AppState = 1;
        state.ResumeTiming();
        bool fromFile = false;
        p.Refresh_Value_KRM(fromFile);
    }
}
BENCHMARK(BM_Refresh_Value_Full)->Unit(benchmark::kMicrosecond);

// The 200 ms refresh when nothing new has arrived.
void BM_Refresh_Value_Idle(benchmark::State& state) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    for (auto _ : state) {
        x.P().AppState = 1;
        bool fromFile = false;
        p.Refresh_Value_KRM(fromFile);
    }
}
BENCHMARK(BM_Refresh_Value_Idle)->Unit(benchmark::kMicrosecond);

// The live refresh with the channel editor shown and the regulator block visible.
void BM_Refresh_Live(benchmark::State& state) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    x.live(300);
    x.editor().Show_Editor();
    p.FrameKRM_Rodive.Visible = true;
    for (auto _ : state) {
        x.V().Frame_Watchdog = 20;
        p.Refresh_Valeurs_Frame_KRM();
    }
}
BENCHMARK(BM_Refresh_Live)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
