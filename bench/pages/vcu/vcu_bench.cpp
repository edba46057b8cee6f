// Form_VCU: the live decoders, the parameter painting and the live painting.
#include <benchmark/benchmark.h>

#include "VcuWorld.h"

namespace vrx::testing {
namespace {

struct Bench {
    VcuWorld x;
    explicit Bench(uint8_t kind) {
        x.P().DeviceKind = kind;
        x.w.V().FileDeviceKind = kind;
        x.P().Adresse_Module = uint32_t{kind} << 16 | 5;
        x.page().Select_Form(kind, false);
    }
    void receiveAll() {
        for (int i = 0x16; i < 0x290; ++i) {
            Image_Cell& c = x.P().Img.Image_Param[static_cast<size_t>(i)];
            c.Value = static_cast<uint8_t>(i * 7);
            c.Received = true;
        }
        for (int i = 0x808; i < 0x80A; ++i) x.P().Img.Image_Memoire[static_cast<size_t>(i)].Received = true;
    }
};

// One of the module's twelve messages, its data changing every frame.
void BM_Decripte_Protocole_QIX(benchmark::State& s) {
    Bench b(18);
    TrameCAN f;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    uint8_t k = 0;
    for (auto _ : s) {
        f.ID = (uint32_t{vcu::QIX_Message_Type(1 + k % 12)} << 24) + b.x.P().Adresse_Module;
        f.Data[0] = ++k;
        b.x.P().RX_Frame = f;
        b.x.page().Decripte_Protocole(18);
    }
}
BENCHMARK(BM_Decripte_Protocole_QIX);

// A refresh after a whole Read All: every field painted.
void BM_Refresh_Value_QIX_AllReceived(benchmark::State& s) {
    Bench b(18);
    bool fromFile = true;
    for (auto _ : s) {
        s.PauseTiming();
        b.receiveAll();
        s.ResumeTiming();
        b.x.page().Refresh_Value(18, fromFile);
    }
}
BENCHMARK(BM_Refresh_Value_QIX_AllReceived);

// The live refresh: all twelve messages changed since the last tick.
void BM_Refresh_Live_QIX(benchmark::State& s) {
    Bench b(18);
    bool fromFile = true;
    for (auto _ : s) {
        b.x.page().MSG_Changed.fill(true);
        b.x.page().Refresh_Value(18, fromFile);
    }
}
BENCHMARK(BM_Refresh_Live_QIX);

void BM_Decripte_Protocole_VCU(benchmark::State& s) {
    Bench b(16);
    TrameCAN f;
    f.DLC = 8;
    uint8_t k = 0;
    for (auto _ : s) {
        f.ID = k % 7;
        f.Data[0] = ++k;
        b.x.P().RX_Frame = f;
        b.x.page().Decripte_Protocole(16);
    }
}
BENCHMARK(BM_Decripte_Protocole_VCU);

void BM_Refresh_Value_VCU_AllReceived(benchmark::State& s) {
    Bench b(16);
    bool fromFile = true;
    for (auto _ : s) {
        s.PauseTiming();
        b.receiveAll();
        s.ResumeTiming();
        b.x.page().Refresh_Value(16, fromFile);
    }
}
BENCHMARK(BM_Refresh_Value_VCU_AllReceived);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
