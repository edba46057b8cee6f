/*
 * Turns devsim's line-fault command-line options into a LineOptions and puts them on a PtyServer.
 * The caller hands Parse_Line_Option each argument in turn with its index. The parser takes the
 * values that follow and moves the index past them, and it reports a bad value through `error`.
 * Once parsing is done, Apply_Line_Options sets the reply delay and jitter, and sets noise,
 * refusals and the silent spell only when each was asked for.
 */
#include "tools/devsim/LineOptions.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "tools/devsim/LineFaults.h"

namespace vrx::devsim {

const char LINE_OPTIONS_HELP[] =
    "line faults (--pty only; the adapter's serial line, as a slow USB bridge or a noisy cable):\n"
    "  --reply-delay MS   everything the adapter sends reaches the program MS ms late\n"
    "  --reply-jitter MS  and up to MS ms later still, at random (in order)\n"
    "  --noise KIND RATE  RATE a second of noise on the line; KIND: lines (printable\n"
    "                text), bytes (random bytes, BEL among them), replies (stray \"z\",\n"
    "                \"Z\", BEL), run-into (bursts of 1 to 6 bytes with no carriage\n"
    "                return of their own, running into the adapter's next line)\n"
    "  --refuse PERCENT   the adapter refuses that share of the frames to send (BEL,\n"
    "                as when its buffer is full)\n"
    "  --refuse-run N     refusals come in runs of 1 to N frames (default 1)\n"
    "  --silent-after S --silent-for S  the adapter answers nothing for --silent-for\n"
    "                seconds, --silent-after seconds after the program opened its channel\n"
    "  --seed N      the draws of jitter and refusals (default 1): the same seed, the\n"
    "                same faults\n";

// refuseRun and seed are left out: on their own they only shape refusals and jitter, which need
// refusePpm or jitter to exist.
bool LineOptions::any() const {
    return delay.count() > 0 || jitter.count() > 0 || noise != PtyServer::Noise::None || refusePpm > 0 ||
           silentFor.count() > 0;
}

namespace {
// The whole string must parse. Empty input, trailing characters, out-of-range results (errno) and
// NaN (every comparison with NaN is false) are rejected, and `out` keeps its value.
bool Number(const std::string& s, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || errno != 0 || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}
// Rounds half up, so 2.5 gives 3 ms. Every caller's range starts at 0, so v is never negative
// here.
std::chrono::milliseconds Ms(double v) { return std::chrono::milliseconds(static_cast<int64_t>(v + 0.5)); }
}  // namespace

bool Parse_Line_Option(const std::vector<std::string>& args, size_t& i, LineOptions& out, std::string& error) {
    const std::string& a = args[i];
    error.clear();
    // On success this takes args[i+1] and leaves i on it. On failure i stays put and `error` says
    // why, yet the option still counts as taken (the caller returns true).
    auto value = [&](double lo, double hi, double& v, const char* what) {
        if (i + 1 >= args.size() || !Number(args[i + 1], lo, hi, v)) {
            error = a + " needs " + what;
            return false;
        }
        ++i;
        return true;
    };
    double v = 0;
    if (a == "--reply-delay") {
        if (value(0, 600000, v, "a number of milliseconds 0..600000")) out.delay = Ms(v);
    } else if (a == "--reply-jitter") {
        if (value(0, 600000, v, "a number of milliseconds 0..600000")) out.jitter = Ms(v);
    } else if (a == "--noise") {
        static const std::pair<const char*, PtyServer::Noise> KINDS[] = {{"lines", PtyServer::Noise::PrintableLines},
                                                                          {"bytes", PtyServer::Noise::RandomBytes},
                                                                          {"replies", PtyServer::Noise::StrayReplies},
                                                                          {"run-into", PtyServer::Noise::RunInto}};
        const PtyServer::Noise* kind = nullptr;
        if (i + 1 < args.size())
            for (const auto& k : KINDS)
                if (args[i + 1] == k.first) kind = &k.second;
        // A missing or unknown kind is still a line option, so the result is true with `error` set
        // and i unmoved.
        if (!kind) {
            error = "--noise needs a kind: lines, bytes, replies or run-into";
            return true;
        }
        // Steps onto the kind so that `value` reads the rate after it. If the rate is bad, i is
        // left on the kind.
        ++i;
        if (value(1, 100000, v, "a kind and a rate 1..100000 a second")) {
            out.noise = *kind;
            out.noiseRate = unsigned(v);
        }
    } else if (a == "--refuse") {
        // Percent to per million: 2.5 gives 25000, and 100 gives 1,000,000, so every transmit is
        // refused.
        if (value(0, 100, v, "a share of the frames in percent, 0..100")) out.refusePpm = uint32_t(v * 10000 + 0.5);
    } else if (a == "--refuse-run") {
        if (value(1, 1000, v, "a number of frames 1..1000")) out.refuseRun = uint32_t(v);
    } else if (a == "--silent-after") {
        // Seconds to milliseconds: 1.5 gives 1500 ms.
        if (value(0, 86400, v, "a number of seconds")) out.silentAfter = Ms(v * 1000);
    } else if (a == "--silent-for") {
        if (value(0, 86400, v, "a number of seconds")) out.silentFor = Ms(v * 1000);
    } else if (a == "--seed") {
        // 2^53 is the largest bound below which every integer in a double is exact, so the cast to
        // uint64_t keeps the number typed.
        if (value(0, 9007199254740992.0, v, "a number")) out.seed = uint64_t(v);
    } else {
        return false;
    }
    return true;
}

void Apply_Line_Options(const LineOptions& o, PtyServer& server) {
    // Called even with no delay, so the seed reaches the server either way.
    server.setReplyDelay(o.delay, o.jitter, o.seed);
    if (o.noise != PtyServer::Noise::None) server.setNoise(o.noise, o.noiseRate);
    if (o.refusePpm > 0) {
        // Each transmit drawn in turn: a refusal starts a run of 1 to refuseRun.
        auto random = std::make_shared<SeededRandom>(o.seed ^ 0x5EEDu);
        // Shared so that every copy of the callback keeps the same random stream and the same
        // count of refusals left.
        auto left = std::make_shared<uint32_t>(0);
        const uint32_t ppm = o.refusePpm, run = std::max<uint32_t>(1, o.refuseRun);
        server.engine().refuseTransmits([random, left, ppm, run](uint64_t) {
            // Chance is drawn only when no run is pending. With run 3, a hit sets left to 1..3,
            // and this transmit spends one, so the run is 1 to 3 refusals including it.
            if (*left == 0 && random->chance(ppm)) *left = 1 + uint32_t(random->below(run));
            if (*left == 0) return false;
            --*left;
            return true;
        });
    }
    if (o.silentFor.count() > 0) server.silentAfterOpen(o.silentAfter, o.silentFor);
}

}  // namespace vrx::devsim
