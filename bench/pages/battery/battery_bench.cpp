// The battery page: its frame decoders alone, a whole page refresh from the
// parameter image, and the live path (decode and paint the controls).
#include <benchmark/benchmark.h>

#include <vector>

#include "ShellWorld.h"
#include "pages/battery/Form_BMS.h"

namespace vrx::testing {
namespace {

std::vector<TrameCAN> Frames(std::initializer_list<uint32_t> ids) {
    std::vector<TrameCAN> v;
    uint8_t k = 1;
    for (uint32_t id : ids) {
        TrameCAN f;
        f.ID = id;
        f.DLC = 8;
        for (auto& b : f.Data) b = k++;
        v.push_back(f);
    }
    return v;
}

const std::vector<TrameCAN>& Unit12() {
    static const auto v = Frames({0x200, 0x201, 0x202, 0x300, 0x301, 0x302, 0x303, 0x305, 0x306, 0x308, 0x309,
                                  0x30A, 0x30C, 0x30D, 0x30E, 0x30F, 0x403, 0x555});
    return v;
}

void BM_Decoder_ZADevav(benchmark::State& state) {
    bms::Bms_Live live;
    bms::Bms_Live_Context c;
    c.kind = 12;
    c.firmware = 6;
    c.statLiveRefresh = true;
    const auto& frames = Unit12();
    for (auto _ : state)
        for (const TrameCAN& f : frames) benchmark::DoNotOptimize(bms::Decripte_Protocole_ZADevav(live, f, c));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}
BENCHMARK(BM_Decoder_ZADevav);

void BM_Decoder_BMSN16(benchmark::State& state) {
    bms::Bms_Live live;
    bms::Bms_Live_Context c;
    c.kind = 17;
    c.resolution = 1;
    c.tcellNb = 8;
    const auto frames = Frames({0x300, 0x301, 0x302, 0x303, 0x308, 0x309, 0x30A, 0x30C, 0x30D, 0x30E, 0x30F, 0x3A4});
    for (auto _ : state)
        for (const TrameCAN& f : frames) benchmark::DoNotOptimize(bms::Decripte_Protocole_BMSN16(live, f, c));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}
BENCHMARK(BM_Decoder_BMSN16);

// A page with a kind-12 unit identified and read.
struct Page {
    ShellWorld w{"/ZEVADA"};
    devsim::SimDevice& unit = w.sim.add(12, 2);
    Form_BMS* page = nullptr;
    Page() {
        Register_Battery_Page(w.V());
        w.sim.live(0);
        w.openBus();
        w.announce(unit);
        w.run(4000);
        page = dynamic_cast<Form_BMS*>(w.V().Pages.Find(PAGE_BMS));
    }
};

// Every field of the page repainted (all their cells received), as after a Read All.
void BM_Refresh_Value_BMS(benchmark::State& state) {
    Page p;
    Images& img = p.w.P().Img;
    for (auto _ : state) {
        for (int i = 0x90; i < 0xC6; ++i) img.Image_Param[size_t(i)].Received = true;
        for (int i = 0x60; i < 0x80; ++i) img.Image_Param[size_t(i)].Received = true;
        img.Image_Param[0x40].Received = img.Image_Param[0x41].Received = true;
        img.Image_Param[0xC3].Received = true;
        p.w.P().AppState = 1;
        p.page->Refresh_Value_BMS(false);
    }
}
BENCHMARK(BM_Refresh_Value_BMS);

// One received frame through the page: decoded and shown on its controls.
void BM_Live_Refresh(benchmark::State& state) {
    Page p;
    p.page->CommandeBMS_RefreshStat.userClick();
    const auto& frames = Unit12();
    for (auto _ : state)
        for (const TrameCAN& f : frames) {
            p.w.P().RX_Frame = f;
            p.page->Decripte_Protocole(12);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}
BENCHMARK(BM_Live_Refresh);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
