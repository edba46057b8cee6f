#pragma once
// The serial line's faults the devsim program takes on its command line, so
// that the program can be tried on a slow or noisy adapter without hardware:
// replies late (with jitter), noise beside them or running into them,
// transmits refused, an adapter silent for a while.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/devsim/PtyServer.h"

namespace vrx::devsim {

struct LineOptions {
    std::chrono::milliseconds delay{0};   // everything the adapter sends reaches the host this late
    std::chrono::milliseconds jitter{0};  // and up to this much later still (in order)
    PtyServer::Noise noise = PtyServer::Noise::None;
    unsigned noiseRate = 0;               // noise lines (or run-into bursts) a second
    uint32_t refusePpm = 0;               // transmits refused, per million
    uint32_t refuseRun = 1;               // refusals come in runs of 1 to this many
    std::chrono::milliseconds silentAfter{0}, silentFor{0};  // after the host first opens the channel
    uint64_t seed = 1;                    // the draws of jitter and refusals
    bool any() const;
};

// The help text of the line options, for devsim's usage.
extern const char LINE_OPTIONS_HELP[];

// Takes the option at args[i] when it is a line option, with its values
// (i then points at its last value): `error` is empty when it was taken
// right, else says why not. False: not a line option (nothing changed).
bool Parse_Line_Option(const std::vector<std::string>& args, size_t& i, LineOptions& out, std::string& error);

// Puts the faults on the simulator's line (before it runs).
void Apply_Line_Options(const LineOptions& o, PtyServer& server);

}  // namespace vrx::devsim
