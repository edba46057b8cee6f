// The lambda page's costs: decoding one received frame, the live refresh of
// the dashboard, and the refresh of every setup control from the image.
#include <benchmark/benchmark.h>

#include "ShellWorld.h"
#include "pages/lambda/Form_LSU49.h"

namespace {

using vrx::testing::ShellWorld;

struct PageWorld {
    ShellWorld w;
    vrx::Form_LSU49* page = nullptr;
    PageWorld() {
        vrx::Register_Lambda_Page(w.V());
        page = w.V().Pages.Get_As<vrx::Form_LSU49>(vrx::PAGE_LSU49);
        w.P().Adresse_Module = 0x0E0003;
        w.P().DeviceKind = 14;
        page->Show();
    }
};

void BM_Decode_Dashboard(benchmark::State& state) {
    vrx::lambda::Live_Slots s;
    for (size_t i = 1; i <= 5; ++i)
        for (size_t b = 0; b < 8; ++b) s.MSG[i].Data[b] = static_cast<uint8_t>(i * 31 + b * 7);
    for (auto _ : state) benchmark::DoNotOptimize(vrx::lambda::Decode_Dashboard(s, 0, 0, false, 1));
}
BENCHMARK(BM_Decode_Dashboard);

// One received frame through the page's decoder (the receive tick's per-frame cost).
void BM_Decripte_Protocole_LSU49(benchmark::State& state) {
    PageWorld x;
    vrx::TrameCAN& f = x.w.P().RX_Frame;
    f.Flags = vrx::TrameCAN::EXTENDED;
    f.DLC = 8;
    uint32_t n = 0;
    for (auto _ : state) {
        f.ID = 0x19000000 + (n++ % 6) * 0x01000000 + 0x0E0003;  // five own frames and a foreign one
        x.page->Decripte_Protocole_LSU49();
    }
    benchmark::DoNotOptimize(x.page->Slots.MSG[1]);
}
BENCHMARK(BM_Decripte_Protocole_LSU49);

void BM_Refresh_Valeurs_Frame_LSU49(benchmark::State& state) {
    PageWorld x;
    uint8_t v = 0;
    for (auto _ : state) {
        for (size_t i = 1; i <= 5; ++i) x.page->Slots.MSG[i].Data[1] = ++v;  // values that move
        x.page->Refresh_Valeurs_Frame_LSU49();
    }
}
BENCHMARK(BM_Refresh_Valeurs_Frame_LSU49);

// Every group received: the whole page painted from the image.
void BM_Refresh_Value_LSU49_AllGroups(benchmark::State& state) {
    PageWorld x;
    vrx::Images& img = x.w.P().Img;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0x16; i < 0x220; ++i) img.Image_Param[static_cast<size_t>(i)].Received = true;
        state.ResumeTiming();
        bool fromFile = true;
        x.page->Refresh_Value_LSU49(fromFile);
    }
}
BENCHMARK(BM_Refresh_Value_LSU49_AllGroups);

// The 200 ms refresh when nothing new arrived: every group tested, none painted.
void BM_Refresh_Value_LSU49_Idle(benchmark::State& state) {
    PageWorld x;
    for (auto _ : state) {
        bool fromFile = true;
        x.page->Refresh_Value_LSU49(fromFile);
    }
}
BENCHMARK(BM_Refresh_Value_LSU49_Idle);

}  // namespace

BENCHMARK_MAIN();
