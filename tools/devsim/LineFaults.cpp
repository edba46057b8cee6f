/*
 * Builds reproducible fault schedules for the simulated serial line from a seed. FromSeed draws
 * one to four faults, each with a kind, a window in microseconds and kind-specific values (ppm
 * density, a, b). Extra_Fault may append one more from a separately mixed generator and may push
 * the earlier faults later by a lead time. has, endUs and describe read the finished list;
 * describe prints it with the names from Name, so a seed's schedule can be read back.
 */
#include "tools/devsim/LineFaults.h"

#include <algorithm>
#include <sstream>

namespace vrx::devsim {

// Gives the short name describe prints; a value outside the listed kinds gets "?".
const char* Name(LineFault::Kind k) {
    switch (k) {
        case LineFault::Delay: return "delay";
        case LineFault::DropFrameReply: return "drop-frame-reply";
        case LineFault::DropMarkerReply: return "drop-marker-reply";
        case LineFault::DropCommandReply: return "drop-command-reply";
        case LineFault::RunInto: return "run-into";
        case LineFault::StrayReplies: return "stray-replies";
        case LineFault::NoiseLines: return "noise-lines";
        case LineFault::BellNoise: return "bell-noise";
        case LineFault::MarkerNoise: return "marker-noise";
        case LineFault::Refuse: return "refuse";
        case LineFault::Hang: return "hang";
        case LineFault::Pull: return "pull";
        case LineFault::Corrupt: return "corrupt";
        case LineFault::CorruptFrames: return "corrupt-frames";
        case LineFault::DropFrames: return "drop-frames";
        case LineFault::Flood: return "flood";
        case LineFault::BrokenCr: return "broken-cr";
        case LineFault::MalformedFrames: return "malformed-frames";
        case LineFault::LongLine: return "long-line";
        case LineFault::WriteStall: return "write-stall";
        case LineFault::HangClosed: return "hang-closed";
        case LineFault::OnceStandIn: return "once-stand-in";
        case LineFault::OnceHeld: return "once-held";
    }
    return "?";
}

LineFaultSchedule LineFaultSchedule::FromSeed(uint64_t seed, uint64_t horizonUs, bool fatal, bool extra) {
    LineFaultSchedule s;
    s.seed = seed;
    // The generator depends only on the seed, so the same seed always rebuilds the same schedule.
    SeededRandom r(seed * 0x2545F4914F6CDD1Dull + 1);
    const unsigned n = 1 + unsigned(r.below(4));
    // A density from rare to dense: parts per million of lines, or lines a second.
    auto ppm = [&] {
        static const uint32_t LEVELS[] = {2000, 10000, 50000, 150000, 300000};
        return LEVELS[r.below(5)];
    };
    auto rate = [&] {
        static const uint32_t LEVELS[] = {1, 5, 20, 100, 400};
        return LEVELS[r.below(5)];
    };
    for (unsigned i = 0; i < n; ++i) {
        // Kinds are drawn by number, 0..12 when fatal and 0..11 otherwise; without fatal a drawn
        // Pull becomes Corrupt, so an unplug only appears in fatal schedules.
        LineFault f{LineFault::Kind(r.below(fatal ? 13 : 12))};
        if (!fatal && f.kind == LineFault::Pull) f.kind = LineFault::Corrupt;
        // Anywhere in the run; a third of them hold to its end.
        f.fromUs = r.below(3) == 0 ? 0 : r.below(horizonUs);
        // Two times in three the window gets an end, 1 µs up to half the horizon after its start;
        // otherwise toUs keeps its constructed value.
        if (r.below(3) != 0) f.toUs = f.fromUs + 1 + r.below(horizonUs / 2);
        switch (f.kind) {
            case LineFault::Delay: {
                static const uint32_t MS[] = {20, 100, 300, 450, 600, 800, 1000, 1500, 1900, 2500, 3000};
                f.a = MS[r.below(11)];
                // Half the time a jitter b up to a is drawn; a of 300 gives b in 0..300.
                f.b = r.below(2) ? uint32_t(r.below(f.a + 1)) : 0;
                break;
            }
            case LineFault::StrayReplies:
            case LineFault::NoiseLines:
            case LineFault::BellNoise:
            case LineFault::MarkerNoise: f.a = rate(); break;
            case LineFault::Refuse:
                f.ppm = ppm();
                // b is 1 to 8, or one time in four 1 to 200.
                f.b = 1 + uint32_t(r.below(r.below(4) == 0 ? 200 : 8));
                break;
            case LineFault::Hang:
                // For a while (up to 40 s), or for good.
                if (fatal && r.below(4) == 0) {
                    f.toUs = UINT64_MAX;
                } else {
                    // Milliseconds times 1000: a draw of 499 from below(3000) gives a 500 ms hang,
                    // toUs = fromUs + 500000; the long branch reaches 40 s.
                    f.toUs = f.fromUs + 1000 * (1 + r.below(r.below(3) == 0 ? 40000 : 3000));
                }
                break;
            case LineFault::Pull: f.toUs = UINT64_MAX; break;
            default: f.ppm = ppm(); break;
        }
        s.faults.push_back(f);
    }
    // The extra fault's draws use their own generator, so the kinds and values above stay as
    // drawn, though their times may shift.
    if (extra) Extra_Fault(s, seed, horizonUs, fatal);
    return s;
}

void LineFaultSchedule::Extra_Fault(LineFaultSchedule& s, uint64_t seed, uint64_t horizonUs, bool fatal) {
    SeededRandom r(seed * 0xE7037ED1A0B428DBull + 17);
    if (r.below(2) != 0) return;
    LineFault f{LineFault::Kind(r.below(10))};
    static const LineFault::Kind KINDS[] = {LineFault::BrokenCr,   LineFault::MalformedFrames, LineFault::LongLine,
                                            LineFault::WriteStall, LineFault::HangClosed,      LineFault::Pull,
                                            LineFault::Flood,      LineFault::Delay,           LineFault::NoiseLines,
                                            LineFault::BellNoise};
    // The drawn number 0..9 only indexes KINDS; the fault's kind becomes that entry.
    f.kind = KINDS[size_t(f.kind)];
    f.fromUs = r.below(3) == 0 ? 0 : r.below(horizonUs);
    f.toUs = r.below(3) == 0 ? UINT64_MAX : f.fromUs + 1 + r.below(horizonUs / 2);
    switch (f.kind) {
        case LineFault::BrokenCr: f.ppm = uint32_t(1000 + r.below(200000)); break;
        case LineFault::MalformedFrames: f.ppm = uint32_t(1000 + r.below(300000)); break;
        case LineFault::LongLine:
            f.a = 200;
            f.toUs = f.fromUs + 1;
            break;
        case LineFault::WriteStall:
            // The buffer drains again within a moment, or after seconds.
            f.toUs = f.fromUs + 1000 * (1 + r.below(r.below(3) == 0 ? 20000 : 500));
            break;
        case LineFault::HangClosed: f.toUs = f.fromUs + 1000 * (1 + r.below(r.below(3) == 0 ? 20000 : 3000)); break;
        case LineFault::Pull:
            // Plugged back after a moment or after seconds.
            if (!fatal) {
                // Without fatal, the unplug becomes a write stall of 1 to 500 ms.
                f.kind = LineFault::WriteStall;
                f.toUs = f.fromUs + 1000 * (1 + r.below(500));
                break;
            }
            // A fatal pull lasts at least 50 ms: 50..1049 ms, or half the time up to 20049 ms.
            f.toUs = f.fromUs + 1000 * (50 + r.below(r.below(2) == 0 ? 20000 : 1000));
            break;
        case LineFault::Flood:
            // From about the line's own rate to a hundred times it.
            f.a = uint32_t(10000 + r.below(1000000));
            break;
        case LineFault::Delay:
            // Any delay up to 3 s, any jitter up to as much again (half the time none).
            f.a = uint32_t(r.below(3001));
            f.b = r.below(2) ? uint32_t(r.below(uint64_t(f.a) + 1)) : 0;
            break;
        default:
            // Reached for NoiseLines and BellNoise: a is 1 to 400 and the fault is marked thick.
            f.a = uint32_t(1 + r.below(400));
            f.thick = true;
            // Half of them on the line already when the user clicks.
            if (r.below(2) == 0) {
                f.fromUs = 0;
                s.leadUs = 500'000 + r.below(3'000'000);
            }
            break;
    }
    // With a lead, every fault drawn earlier moves later by it; a lead of 1200000 moves a fault at
    // 300 ms to 1500 ms. An end at UINT64_MAX stays, still meaning the run's end.
    if (s.leadUs)
        for (LineFault& g : s.faults) {
            g.fromUs += s.leadUs;
            if (g.toUs != UINT64_MAX) g.toUs += s.leadUs;
        }
    // The extra fault's start is not shifted, only a finite end, so one starting at 0 also covers
    // the lead.
    if (s.leadUs && f.toUs != UINT64_MAX) f.toUs += s.leadUs;
    s.faults.push_back(f);
}

bool LineFaultSchedule::has(LineFault::Kind kind) const {
    return std::any_of(faults.begin(), faults.end(), [kind](const LineFault& f) { return f.kind == kind; });
}

uint64_t LineFaultSchedule::endUs() const {
    uint64_t end = 0;
    // The latest end: UINT64_MAX when any fault runs to the end, 0 for an empty schedule.
    for (const LineFault& f : faults) end = std::max(end, f.toUs);
    return end;
}

std::string LineFaultSchedule::describe() const {
    std::ostringstream o;
    o << "seed " << seed << ":";
    if (leadUs) o << " (work from " << leadUs / 1000 << "ms)";
    for (const LineFault& f : faults) {
        // Times print in whole milliseconds by integer division, and zero values are left out.
        o << " " << Name(f.kind) << "[" << f.fromUs / 1000 << "ms..";
        if (f.toUs == UINT64_MAX)
            o << "end";
        else
            o << f.toUs / 1000 << "ms";
        o << "]";
        if (f.ppm) o << " ppm=" << f.ppm;
        if (f.a) o << " a=" << f.a;
        if (f.b) o << " b=" << f.b;
        if (f.thick) o << " thick";
        if (f.skip) o << " skip=" << f.skip;
    }
    return o.str();
}

}  // namespace vrx::devsim
