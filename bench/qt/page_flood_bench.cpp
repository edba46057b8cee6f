// A device page shown by the Qt host (offscreen) under a flood of its device's live
// frames at the limit of a 1 Mbit/s bus (7,400 frames/s, 296 a 40 ms receive tick),
// against the same program without a renderer: the same frames through the receive
// tick, the page's decoder and its live refresh, with nothing painted.
//
// The program's 40 ms receive tick runs on virtual time; with the Qt host the event loop
// then runs for the rest of the 40 ms of real time, so the host mirrors and paints at
// the pace it does in the program.
//
// Counters (processor time of the whole process, per second of bus time):
//   model_pct       the headless program: receive, decoder, live refresh (% of a core)
//   shown_pct       the same with the page shown and painted by the Qt host
//   shown_idle_pct  the shown program with the bus silent (what the flood adds to)
//   ratio           what the flood adds with the page shown over what it adds headless,
//                   (shown - shown idle) / (model - model idle); goal at most 2
//   moving_*        the same with every value changing between two paints
#include <benchmark/benchmark.h>

#include "ShellWorld.h"  // before any Qt header: the simulator's emit() is no Qt keyword
#include "tests/support/AllPages.h"
#include "tools/devsim/Live.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QMainWindow>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "tests/support/QtShellWorld.h"

namespace vrx::testing {
namespace {

constexpr int FRAMES_PER_TICK = 296;  // 40 ms of a saturated 1 Mbit/s bus
constexpr int TICK_MS = 40;

double Cpu_Seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct PageCase {
    const char* page;
    uint8_t kind;
    const char* commandLine;
};

// The whole program with one device of the page's kind selected and its page shown.
struct Flood {
    ui::QtHost* host = nullptr;
    ShellWorld w;
    devsim::SimDevice& dev;
    std::unique_ptr<VirtualBus::Node> source;
    std::vector<TrameCAN> pending;
    uint64_t simMs = 100000;
    size_t next = 0;

    static ShellWorldOptions Options(const PageCase& c, bool qt, ui::QtHost*& host) {
        ShellWorldOptions o;
        o.CommandLine = c.commandLine;
        o.start = false;
        return qt ? With_Qt_Host(host, o) : o;
    }

    Flood(const PageCase& c, bool qt) : w(Options(c, qt, host)), dev(w.sim.add(c.kind, 3)) {
        Shell& v = w.V();
        Register_All_Pages(v);
        v.Start();
        w.bus.setHistoryLimit(1000);
        if (host) Show_Main_Window(*host, 1366, 768);
        w.sim.live(simMs);
        w.openBus();
        w.announce(dev);
        for (int i = 0; i < 40; ++i) {
            w.run(100);
            w.sim.live(simMs += 100);
            if (host) QApplication::processEvents();
        }
        if (ui::Node* n = w.node(dev); n && !w.V().Pages.Find(c.page)) w.tb().tvwCANbus_.userClickNode(*n);
        source = w.bus.attachNode([](const TrameCAN&) {});
    }

    ui::Form* page(const PageCase& c) {
        ShellWindow* p = w.V().Pages.Find(c.page);
        return p ? &p->form() : nullptr;
    }

    // One receive tick's worth of the device's live frames. Paced: the device's values
    // move at its own pace (its frames of this moment, repeated up to the bus limit);
    // moving: every set of frames is the device's next one (values 10 times as fast as
    // the device moves them: every value shown changes between two paints).
    bool paced = true;
    // VRX_FLOOD_FRAMES overrides the frames a tick (for a profile of a lighter load).
    int framesPerTick = std::getenv("VRX_FLOOD_FRAMES") ? std::atoi(std::getenv("VRX_FLOOD_FRAMES")) : FRAMES_PER_TICK;
    void tick() {
        QElapsedTimer started;
        started.start();
        if (paced && framesPerTick > 0) {
            pending.clear();
            devsim::Live_Frames(dev, simMs += TICK_MS, pending);
            for (int i = 0; i < framesPerTick && !pending.empty(); ++i) source->transmit(pending[size_t(i) % pending.size()]);
        }
        for (int i = 0; i < framesPerTick && !paced; ++i) {
            if (next >= pending.size()) {
                pending.clear();
                next = 0;
                devsim::Live_Frames(dev, simMs += 100, pending);
                if (pending.empty()) break;
            }
            source->transmit(pending[next++]);
        }
        w.run(TICK_MS);
        // With the Qt host, the event loop runs (and paints) as in the program until the
        // next receive tick is due, 40 ms of real time after this one.
        if (host) {
            const qint64 left = TICK_MS - started.elapsed();
            QEventLoop idle;
            if (left > 0) {
                QTimer::singleShot(int(left), &idle, &QEventLoop::quit);
                idle.exec();
            } else {
                QApplication::processEvents();
            }
        }
    }
};

// Processor time a second of bus time costs each world under the same load, their
// ticks taken in turn (so a busy machine weighs on both alike), after a second of warm-up.
struct Pair {
    double model = 0, shown = 0;
};
Pair Flood_Cpu(Flood& model, Flood& shown, int seconds) {
    for (int i = 0; i < 1000 / TICK_MS; ++i) {
        model.tick();
        shown.tick();
    }
    Pair p;
    for (int i = 0; i < seconds * 1000 / TICK_MS; ++i) {
        const double t0 = Cpu_Seconds();
        model.tick();
        const double t1 = Cpu_Seconds();
        shown.tick();
        p.model += t1 - t0;
        p.shown += Cpu_Seconds() - t1;
    }
    p.model /= seconds;
    p.shown /= seconds;
    return p;
}

// Seconds of flood measured (VRX_FLOOD_SECONDS, default 5).
int Flood_Seconds() {
    const char* e = std::getenv("VRX_FLOOD_SECONDS");
    const int s = e ? std::atoi(e) : 0;
    return s > 0 ? s : 5;
}

void BM_Page_Flood(benchmark::State& state, PageCase c) {
    App();
    Pair paced, moving, idle;
    bool visible = false;
    for (auto _ : state) {
        Flood m(c, false), q(c, true);
        ui::Form* page = q.page(c);
        visible = page && page->Visible && q.host->windowFor(*page) && q.host->windowFor(*page)->isVisible();
        paced = Flood_Cpu(m, q, Flood_Seconds());
        m.paced = q.paced = false;
        moving = Flood_Cpu(m, q, Flood_Seconds());
        const int frames = m.framesPerTick;
        m.framesPerTick = q.framesPerTick = 0;
        idle = Flood_Cpu(m, q, Flood_Seconds());
        m.framesPerTick = q.framesPerTick = frames;
    }
    if (!visible) state.SkipWithError("the page is not shown");
    // What the flood adds with the page shown over what it adds headless.
    auto ratio = [&idle](const Pair& p) { return p.model > idle.model ? (p.shown - idle.shown) / (p.model - idle.model) : 0; };
    state.counters["model_pct"] = paced.model * 100;
    state.counters["shown_pct"] = paced.shown * 100;
    state.counters["shown_idle_pct"] = idle.shown * 100;
    state.counters["ratio"] = ratio(paced);
    state.counters["moving_model_pct"] = moving.model * 100;
    state.counters["moving_shown_pct"] = moving.shown * 100;
    state.counters["moving_ratio"] = ratio(moving);
}

BENCHMARK_CAPTURE(BM_Page_Flood, powerbox, PageCase{PAGE_KRM, 7, ""})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, battery_12, PageCase{PAGE_BMS, 12, "/ZEVADA"})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, battery_17, PageCase{PAGE_BMS, 17, "/ZEVADA"})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, lambda, PageCase{PAGE_LSU49, 14, ""})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, vcu, PageCase{PAGE_VCU, 16, ""})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, input_module, PageCase{PAGE_VCU, 18, ""})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, scooter, PageCase{PAGE_ZODOZAV, 13, ""})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page_Flood, distribution, PageCase{PAGE_DSX4810, 20, ""})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrx::testing

BENCHMARK_MAIN();
