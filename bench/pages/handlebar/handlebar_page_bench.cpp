// The handlebar unit's page has no live frames: only Refresh_Value, painting
// the name, bit rate, lock and the four timings from the parameter image.
#include <benchmark/benchmark.h>

#include "ShellWorld.h"
#include "pages/handlebar/Form_HNDqMOD.h"

namespace vrx::testing {
namespace {

void BM_Handlebar_Refresh_Value(benchmark::State& state) {
    ShellWorld w;
    Register_Handlebar_Page(w.V());
    auto& page = *w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD);
    Images& img = w.P().Img;
    uint8_t v = 0;
    for (auto _ : state) {
        for (int c : {0x16, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x22, 0x23, 0x24, 0x25, 0x38}) {
            img.Image_Param[static_cast<size_t>(c)].Value = c >= 0x18 && c < 0x20 ? 'A' : v;
            img.Image_Param[static_cast<size_t>(c)].Received = true;
        }
        ++v;
        w.P().AppState = 1;
        bool ReadFromFile = true;
        page.Refresh_Value_HNDqMOD(ReadFromFile);
    }
}
BENCHMARK(BM_Handlebar_Refresh_Value);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
