// Runs the seeded fault explorer over any range of seeds:
//     explore_seeds COUNT [FIRST] [--quiet] [--first-failure]
// (or VRX_EXPLORE_COUNT / VRX_EXPLORE_FIRST). Prints each failing seed with what
// went wrong and the command that replays it, and exits non-zero naming them.
// VRX_EXPLORE_NONFATAL=1 leaves pulls and hangs for good out of the schedules;
// VRX_EXPLORE_WORK=name does that work whatever the seed says (the same
// schedule); VRX_EXPLORE_VARIANT=name does that variant of the work
// ("many-edits", "window-yes", ..., "none"); VRX_EXPLORE_CLEAN=1 and VRX_EXPLORE_DELAY_ONLY=ms replace the
// faults by none or by a constant reply delay; VRX_EXPLORE_BOUND_TIMES=n
// stretches the bound; VRX_EXPLORE_RECEIVE=polled or arrival has the program
// receive so whatever the seed draws.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Explorer.h"

namespace {
uint64_t Number(const char* text, uint64_t fallback) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end) {
        std::fprintf(stderr, "not a number: %s\n", text);
        std::exit(2);
    }
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace vrx::testing::explore;
    std::vector<const char*> args;
    bool quiet = false, stopAtFirst = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (std::strcmp(argv[i], "--first-failure") == 0)
            stopAtFirst = true;
        else
            args.push_back(argv[i]);
    }
    const uint64_t count = Number(args.size() > 0 ? args[0] : std::getenv("VRX_EXPLORE_COUNT"), 100);
    const uint64_t first = Number(args.size() > 1 ? args[1] : std::getenv("VRX_EXPLORE_FIRST"), 1);
    Options o;
    const char* nonFatal = std::getenv("VRX_EXPLORE_NONFATAL");
    o.fatal = !(nonFatal && std::strcmp(nonFatal, "1") == 0);
    const char* clean = std::getenv("VRX_EXPLORE_CLEAN");
    o.clean = clean && std::strcmp(clean, "1") == 0;
    o.delayOnlyMs = uint32_t(Number(std::getenv("VRX_EXPLORE_DELAY_ONLY"), 0));
    o.boundFactor = std::max<uint64_t>(1, Number(std::getenv("VRX_EXPLORE_BOUND_TIMES"), 1));
    if (const char* receive = std::getenv("VRX_EXPLORE_RECEIVE"); receive && *receive) {
        if (std::strcmp(receive, "polled") != 0 && std::strcmp(receive, "arrival") != 0) {
            std::fprintf(stderr, "VRX_EXPLORE_RECEIVE is polled or arrival, not %s\n", receive);
            return 2;
        }
        o.receive = std::strcmp(receive, "arrival") == 0 ? 1 : 0;
    }
    if (const char* work = std::getenv("VRX_EXPLORE_WORK"); work && *work) {
        o.work = Work_Named(work);
        if (o.work < 0) {
            std::fprintf(stderr, "no such work: %s\n", work);
            return 2;
        }
    }

    if (const char* variant = std::getenv("VRX_EXPLORE_VARIANT"); variant && *variant) {
        o.variant = Variant_Named(variant);
        if (o.variant < 0) {
            std::fprintf(stderr, "no such variant: %s\n", variant);
            return 2;
        }
    }

    std::vector<uint64_t> failed;
    std::vector<double> used;  // how much of its bound each work took
    const auto began = std::chrono::steady_clock::now();
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const auto t0 = std::chrono::steady_clock::now();
        SeedRun run(seed, o);
        const std::string report = run.go();
        if (run.boundAtEndMs() > 0) used.push_back(double(run.workMs()) / double(run.boundAtEndMs()));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        if (!quiet || !report.empty())
            std::printf("%s seed %llu: %s, work %llu ms with %zu transmits, %llu s virtual in all, %lld ms real\n",
                        report.empty() ? "ok  " : "FAIL", (unsigned long long)seed,
                        Work_Text(run.plan().work, run.plan().variant).c_str(),
                        (unsigned long long)run.workMs(), run.workTransmits(),
                        (unsigned long long)(run.virtualMs() / 1000), (long long)ms);
        if (!report.empty()) {
            std::string env;
            for (const char* name : {"VRX_EXPLORE_NONFATAL", "VRX_EXPLORE_CLEAN", "VRX_EXPLORE_DELAY_ONLY",
                                     "VRX_EXPLORE_WORK", "VRX_EXPLORE_VARIANT", "VRX_EXPLORE_BOUND_TIMES",
                                     "VRX_EXPLORE_RECEIVE"})
                if (const char* v = std::getenv(name); v && *v) env += std::string(name) + "=" + v + " ";
            std::printf("%s  replay: %sscripts/explore.sh 1 %llu\n", report.c_str(), env.c_str(), (unsigned long long)seed);
            failed.push_back(seed);
        }
        std::fflush(stdout);
        if (stopAtFirst && !failed.empty()) break;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%llu seeds from %llu in %.1f s (%.1f seeds a second), %zu failed", (unsigned long long)count,
                (unsigned long long)first, secs, secs > 0 ? double(count) / secs : 0.0, failed.size());
    for (size_t i = 0; i < failed.size(); ++i) std::printf("%s%llu", i ? " " : ": ", (unsigned long long)failed[i]);
    std::printf("\n");
    if (!used.empty()) {
        std::sort(used.begin(), used.end());
        std::printf("share of the bound the works took: median %.1f %%, 90th percentile %.1f %%, most %.1f %%\n",
                    100 * used[used.size() / 2], 100 * used[used.size() * 9 / 10], 100 * used.back());
    }
    return failed.empty() ? 0 : 1;
}
