// The program's start and memory against a minimal Qt 6 Widgets program, in one run:
// each probe is started as a process (offscreen), in turn, several times; the time from
// starting the process to its main window on the screen and the resident memory are
// compared by their medians.
//   start_ratio          program / minimal program, start to main window (goal <= 1.2)
//   to_main_ms           of which loading and linking the executable, up to main()
//   start_rss_ratio      resident memory with the main window shown
//   pages_rss_ratio      the program after every page was shown once and closed,
//                        against the minimal program (goal <= 1.5)
//   twin_start_ratio     the first screen as plain Qt widgets with no program behind
//                        it (twin_probe.cpp) against the minimal program: the part of
//                        start_ratio that is Qt making and painting those widgets
//   start_over_twin      the program against that twin: its own work around them
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

unsigned long long Now_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<unsigned long long>(t.tv_sec) * 1000000000ull + static_cast<unsigned long long>(t.tv_nsec);
}

struct Probe {
    double ms = -1, mainMs = -1;  // to the window, to main()
    long rss = -1, pagesRss = -1;
};

long Field(const std::string& out, const char* key) {
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + std::strlen(key));
}

Probe Run_Probe(const char* path, bool pages) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const unsigned long long t0 = Now_Ns();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (pages) setenv("VRX_PROBE_PAGES", "1", 1);
        else unsetenv("VRX_PROBE_PAGES");
        alarm(120);  // a probe that hangs ends
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Probe p;
    const size_t at = out.find("shown_ns=");
    if (at == std::string::npos) return p;
    const unsigned long long shown = std::strtoull(out.c_str() + at + 9, nullptr, 10);
    p.ms = double(shown - t0) / 1e6;
    const size_t m = out.find("main_ns=");
    if (m != std::string::npos) p.mainMs = double(std::strtoull(out.c_str() + m + 8, nullptr, 10) - t0) / 1e6;
    p.rss = Field(out, "rss_kb=");
    p.pagesRss = Field(out, "pages_rss_kb=");
    return p;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Start(benchmark::State& state) {
    const int runs = std::getenv("VRX_START_RUNS") ? std::atoi(std::getenv("VRX_START_RUNS")) : 9;
    std::vector<double> prog, mini, twin, progMain, miniMain, progRss, miniRss, pagesRss;
    for (auto _ : state) {
        Run_Probe(VRX_START_PROBE, false);  // warm the caches of both
        Run_Probe(VRX_MINIMAL_PROBE, false);
        Run_Probe(VRX_TWIN_PROBE, false);
        for (int i = 0; i < runs; ++i) {
            const Probe p = Run_Probe(VRX_START_PROBE, false);
            const Probe m = Run_Probe(VRX_MINIMAL_PROBE, false);
            const Probe q = Run_Probe(VRX_START_PROBE, true);
            const Probe t = Run_Probe(VRX_TWIN_PROBE, false);
            if (p.ms < 0 || m.ms < 0 || q.pagesRss < 0 || t.ms < 0) {
                state.SkipWithError("a probe did not show its window");
                return;
            }
            prog.push_back(p.ms);
            mini.push_back(m.ms);
            twin.push_back(t.ms);
            progMain.push_back(p.mainMs);
            miniMain.push_back(m.mainMs);
            progRss.push_back(double(p.rss));
            miniRss.push_back(double(m.rss));
            pagesRss.push_back(double(q.pagesRss));
        }
    }
    state.counters["start_ms"] = Median(prog);
    state.counters["minimal_start_ms"] = Median(mini);
    state.counters["start_ratio"] = Median(prog) / Median(mini);
    state.counters["twin_start_ms"] = Median(twin);
    state.counters["twin_start_ratio"] = Median(twin) / Median(mini);
    state.counters["start_over_twin"] = Median(prog) / Median(twin);
    state.counters["to_main_ms"] = Median(progMain);  // loading and linking the executable
    state.counters["minimal_to_main_ms"] = Median(miniMain);
    state.counters["start_rss_mib"] = Median(progRss) / 1024;
    state.counters["minimal_rss_mib"] = Median(miniRss) / 1024;
    state.counters["start_rss_ratio"] = Median(progRss) / Median(miniRss);
    state.counters["pages_rss_mib"] = Median(pagesRss) / 1024;
    state.counters["pages_rss_ratio"] = Median(pagesRss) / Median(miniRss);
}
BENCHMARK(BM_Start)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
