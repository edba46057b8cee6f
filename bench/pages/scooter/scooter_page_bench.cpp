// The scooter control unit's page: its frame decoder alone, the decoder
// painting the page (the live refresh: this page paints as frames arrive), and
// Refresh_Value painting every setting from the parameter image.
#include <benchmark/benchmark.h>

#include "ShellWorld.h"
#include "pages/scooter/Form_ZODozav.h"

namespace vrx::testing {
namespace {

// Builds three fixed frames with consecutive identifiers; the array is value-initialized, so any
// field not set here starts at zero.
std::array<TrameCAN, 3> Frames() {
    std::array<TrameCAN, 3> f{};
    f[0].ID = 0x400;
    f[0].Data = {50, 45, 0xF0, 12, 0x0B, 0xB8, 0x01, 0xF4};
    f[1].ID = 0x401;
    f[1].Data = {0, 0, 2, 0x40, 0x68, 0xC1, 0, 0x05};
    f[2].ID = 0x402;
    f[2].Data = {0, 0x10, 25, 0, 50, 0x01, 0, 0};
    // Without this loop the DLC would stay zero from value-initialization; each frame carries all
    // eight bytes.
    for (TrameCAN& x : f) x.DLC = 8;
    return f;
}

void BM_Scooter_Decoder(benchmark::State& state) {
    const auto frames = Frames();
    size_t i = 0;
    for (auto _ : state) {
        // The frames are decoded in turn through i % 3, so each one costs the same share of the
        // run.
        scooter::Live_Update u = scooter::Decode_Scooter_Frame(frames[i++ % 3], 6, false);
        benchmark::DoNotOptimize(u);
    }
    // Each iteration decodes one frame, so items processed equals iterations.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Scooter_Decoder);

void BM_Scooter_Live_Refresh(benchmark::State& state) {
    ShellWorld w;
    Register_Scooter_Page(w.V());
    auto& page = *w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV);
    auto frames = Frames();
    w.P().Img.Image_Param[8].Value = 6;
    size_t i = 0;
    for (auto _ : state) {
        // Taken by copy so that the three template frames stay unchanged; bytes 0 and 5 then take
        // the counter, which wraps at 256.
        TrameCAN f = frames[i % 3];
        f.Data[0] = static_cast<uint8_t>(i);  // the texts change every time
        f.Data[5] = static_cast<uint8_t>(i);
        ++i;
        // The page decoder reads its input from RX_Frame, so the frame must be stored there before
        // the call.
        w.P().RX_Frame = f;
        page.Decripte_Protocole_ZODozav();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Scooter_Live_Refresh);

void BM_Scooter_Refresh_Value(benchmark::State& state) {
    ShellWorld w;
    Register_Scooter_Page(w.V());
    auto& page = *w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV);
    Images& img = w.P().Img;
    uint8_t v = 0;
    for (auto _ : state) {
        for (const scooter::Read_Area& a : scooter::READ_AREAS)
            for (int c = 0; c < a.Count; ++c) {
                // Area addresses are offset by 0xF00000 to index the image: address 0xF00010 with
                // c = 2 gives cell 0x12.
                Image_Cell& cell = img.Image_Param[a.Address - 0xF00000 + static_cast<uint32_t>(c)];
                cell.Value = v;
                cell.Received = true;
            }
        ++v;
        w.P().AppState = 1;
        bool ReadFromFile = true;
        page.Refresh_Value_ZODozav(ReadFromFile);
    }
}
BENCHMARK(BM_Scooter_Refresh_Value);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
