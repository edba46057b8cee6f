#pragma once
// A schedule of faults on a CANUSB adapter's serial line, over virtual time,
// made from a seed: the same seed gives the same schedule, and the line that
// follows it (SimSerialLine) gives the same run, byte for byte.
#include <cstdint>
#include <string>
#include <vector>

namespace vrx::devsim {

// splitmix64: small, fast, the same numbers on every machine.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    // True with probability per-million ppm.
    bool chance(uint32_t ppm) { return below(1000000) < ppm; }

private:
    uint64_t s_;
};

struct LineFault {
    enum Kind {
        Delay,         // replies late by `a` ms, plus up to `b` ms of jitter
        DropFrameReply,  // a transmit's reply ("z", "Z", BEL) lost, `ppm` of them
        DropMarkerReply, // a "V" / "N" reply lost
        DropCommandReply,  // any other command's reply lost (CR, BEL, "F..")
        RunInto,       // 1 to 6 random bytes with no CR of their own in front of a line, `ppm` of lines
        StrayReplies,  // lone "z", "Z" or BEL lines, `a` a second
        NoiseLines,    // printable lines, `a` a second
        BellNoise,     // random bytes with BELs among them, ended by CR, `a` a second
        MarkerNoise,   // lines of noise ending like a marker's reply, `a` a second
        Refuse,        // transmits refused (buffer full), `ppm` of them, in runs of up to `b`
        Hang,          // the adapter reads and answers nothing
        Pull,          // the adapter is pulled out at `from` (plugged back at `to`), and comes back powered down
        Corrupt,       // a byte of a reply changed, `ppm` of them (frames from the bus are left whole)
        // A hex digit of the data of a frame line from the bus changed into another,
        // `ppm` of them: the line still reads as a frame (its identifier and length
        // are left whole). Never drawn by FromSeed.
        CorruptFrames,
        // Frame lines from the bus lost, `ppm` of them: at 1,000,000 the device's
        // answers never reach the program. Never drawn by FromSeed.
        DropFrames,
        // Random binary bytes (NUL, BEL, CR, "z", 0x80..0xFF), `a` bytes a second,
        // as fast as they come whatever the line carries. Drawn by Extra_Fault.
        Flood,
        // Drawn by FromSeed from a stream of its own (Extra_Fault), so the
        // faults above stay as they were drawn for every seed:
        // A line's CR lost (the line runs into the next) or a CR put into a
        // line (it comes as two), `ppm` of the adapter's lines.
        BrokenCr,
        // Frame lines from the bus made malformed (a digit not hex, a length
        // digit its data do not match, data too long), `ppm` of them.
        MalformedFrames,
        // One line of `a` KB without an end, at `from`, as fast as it comes.
        LongLine,
        // The adapter's buffer full: the tty takes no byte from `from` to `to`.
        WriteStall,
        // The adapter hangs (as Hang) and comes back at `to` with its channel
        // closed: it answers commands, refuses every transmit until "O".
        HangClosed,
        // Keyed to the frames that must go once (a reset or "SWAPBOOT"), `ppm`
        // of them; never drawn by FromSeed (the explorer draws them):
        // The adapter's word on such a frame replaced by a stray reply: refused,
        // its BEL lost and a carried reply in its place, or carried, its reply
        // lost and a BEL in its place (`b`: 0 either, 1 refused, 2 carried).
        OnceStandIn,
        // Such a frame held at its very moment, once: the adapter hangs as it
        // comes (`b` 0) or the tty takes no byte of it (1), for `a` ms; its
        // reply late by `a` ms (2) or lost (3); every transmit refused (its
        // buffer full) for `a` ms from it (4). The hang, stall, delay or
        // refusals join the line's schedule as a fault of their own from that
        // moment. The first
        // `skip` such frames go as they come (a reset after a boot swap).
        OnceHeld,
    };
    Kind kind;
    uint64_t fromUs = 0, toUs = UINT64_MAX;
    uint32_t ppm = 0;
    uint32_t a = 0, b = 0;
    uint32_t skip = 0;  // OnceHeld: such frames let through before the hold
    // Noise lines (StrayReplies, NoiseLines, BellNoise, MarkerNoise,
    // MalformedFrames) as thick while the line is busy as while it is idle:
    // they come between the adapter's lines instead of being lost behind them.
    bool thick = false;
    bool active(uint64_t t) const { return t >= fromUs && t < toUs; }
};

struct LineFaultSchedule {
    uint64_t seed = 0;
    std::vector<LineFault> faults;
    // The faults starting at 0 began this long before the work (noise already
    // on the line when the user clicks); the work starts at leadUs.
    uint64_t leadUs = 0;
    // A schedule from a seed over `horizonUs` of virtual time: one to four
    // faults of any kind, starting and ending anywhere in it (some for good),
    // densities from rare to dense. Pulls and hangs for good are left out
    // unless `fatal`. `extra`: Extra_Fault as well (off, a seed draws what
    // it drew before those faults were added).
    static LineFaultSchedule FromSeed(uint64_t seed, uint64_t horizonUs, bool fatal = true, bool extra = true);
    // The faults FromSeed adds from a stream of their own for half of the
    // seeds (the adapter pulled and plugged back, back from a hang with its
    // channel closed, a write that stalls, broken CRs, malformed frame lines,
    // a line without an end, floods of binary bytes, delays from a continuous
    // range, noise thick inside bursts or begun before the work).
    static void Extra_Fault(LineFaultSchedule& s, uint64_t seed, uint64_t horizonUs, bool fatal);
    // Whether a fault of `kind` holds at some time.
    bool has(LineFault::Kind kind) const;
    // The last moment any fault holds (UINT64_MAX: one holds for good).
    uint64_t endUs() const;
    std::string describe() const;
};

const char* Name(LineFault::Kind k);

}  // namespace vrx::devsim
