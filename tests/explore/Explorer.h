#pragma once
// The seeded fault explorer: for one seed, the whole program on a CANUSB
// adapter line whose faults follow the seed's schedule, a piece of the user's
// work chosen by the seed, and what must hold whatever the line did:
// - the work ends (done) within a time that follows from the work and the line,
//   or stops saying why, and the cause it names is true;
// - the device holds what was asked (the edited values or the file's and
//   nothing else, one reset after the reboot question and none to a device
//   never written, nothing more of an upgrade stopped by the user, the
//   code byte for byte, one boot swap, one reset a click);
// - once the faults are over (every one, those for good ended), the link goes on:
//   a Read All reads every cell right;
// - what the port said of each frame matches what reached the bus; no span of a
//   transfer longer than the stall limit and slack passes without progress or a
//   stop said; each cause named held during the stall it reports; the page shows
//   no value of a cell never asked; nothing reaches the device while the bus is
//   closed; a seed that spins or runs too long ends the explorer with its replay.
// Everything runs on the program's virtual clock: the same seed, the same run.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SerialWorld.h"
#include "files/ConfigFile.h"
#include "protocol/Firmware.h"
#include "tests/support/HexMemory.h"
#include "tools/devsim/FirmwareHex.h"

namespace vrx::testing::explore {

// The user's work a seed runs under its faults.
enum class Work { ReadAll, WriteAll, Upgrade, BootUpdate, Resets, DeviceClicks, CloseMidRun, OpenBus };
inline constexpr int WORKS = 8;

inline const char* Name(Work w) {
    switch (w) {
        case Work::ReadAll: return "Read All";
        case Work::WriteAll: return "Write All of one edited value";
        case Work::Upgrade: return "upgrade";
        case Work::BootUpdate: return "boot update";
        case Work::Resets: return "resets";
        case Work::DeviceClicks: return "device clicks";
        case Work::CloseMidRun: return "bus closed during a Read All";
        case Work::OpenBus: return "bus opened and the device met";
    }
    return "?";
}

// The work by its short name ("read-all", "write-all", "upgrade", "boot-update",
// "resets", "device-clicks", "close-mid-run", "open-bus"); -1 when none is so named.
// Where the name stands among the short names; -1 when it is none of them.
template <size_t N>
int Index_Named(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return int(i);
    return -1;
}

inline int Work_Named(const std::string& name) {
    static const char* const NAMES[WORKS] = {"read-all", "write-all",     "upgrade",       "boot-update",
                                             "resets",   "device-clicks", "close-mid-run", "open-bus"};
    return Index_Named(NAMES, name);
}

// How a seed's work is done, beside the work itself (drawn apart, so that a
// seed's other draws stay what they were): a Write All of several edited
// values, one clicked the moment a Read All ends, one of a configuration file
// loaded, one cut by the bus closing; an upgrade whose firmware window is
// closed (stopping it, or not) or whose bus is closed midway; device clicks
// between two power boxes after a Write All, the reboot question answered.
enum class Variant { None, ManyEdits, AfterReadAll, ConfigFile, BusClosed, WindowYes, WindowNo, TwoDevices };
inline constexpr int VARIANTS = 8;

inline const char* Name(Variant v) {
    switch (v) {
        case Variant::None: return "";
        case Variant::ManyEdits: return "several values edited";
        case Variant::AfterReadAll: return "clicked the moment a Read All ends";
        case Variant::ConfigFile: return "of a configuration file loaded";
        case Variant::BusClosed: return "the bus closed midway";
        case Variant::WindowYes: return "the firmware window closed midway, Yes";
        case Variant::WindowNo: return "the firmware window closed midway, No";
        case Variant::TwoDevices: return "between two devices after a Write All, the reboot question answered";
    }
    return "?";
}

// The variant by its short name ("none", "many-edits", "after-read-all",
// "config-file", "bus-closed", "window-yes", "window-no", "two-devices"); -1 when none.
inline int Variant_Named(const std::string& name) {
    static const char* const NAMES[VARIANTS] = {"none",       "many-edits", "after-read-all", "config-file",
                                                "bus-closed", "window-yes", "window-no",      "two-devices"};
    return Index_Named(NAMES, name);
}

// The work with its variant, as a report names it.
inline std::string Work_Text(Work w, Variant v) {
    if (v == Variant::None) return Name(w);
    return std::string(w == Work::WriteAll ? "Write All" : Name(w)) + ", " + Name(v);
}

// The variant a seed draws for its work, from a stream of its own.
inline Variant Draw_Variant(uint64_t seed, Work w) {
    devsim::SeededRandom r(seed * 0x94D049BB133111EBull + 17);
    switch (w) {
        case Work::WriteAll: {
            static const Variant V[] = {Variant::None, Variant::ManyEdits, Variant::AfterReadAll, Variant::ConfigFile,
                                        Variant::BusClosed};
            return V[r.below(5)];
        }
        case Work::Upgrade: {
            static const Variant V[] = {Variant::None, Variant::WindowYes, Variant::WindowNo, Variant::BusClosed};
            return V[r.below(4)];
        }
        case Work::DeviceClicks: return r.below(2) ? Variant::TwoDevices : Variant::None;
        default: return Variant::None;
    }
}

// How a seed's schedule is drawn.
struct Options {
    bool fatal = true;                  // pulls and hangs for good among the faults
    uint64_t horizonUs = 60'000'000;    // the faults start and end within this much of the work's start
    bool clean = false;                 // no faults at all (the clean costs below are measured so)
    uint32_t delayOnlyMs = 0;           // only replies late by this much (the round trips below are measured so)
    uint64_t boundFactor = 1;           // the bound times this (to see whether a run that overran ends later)
    int work = -1;                      // the work to do whatever the seed says (a Work), or -1
    // A quarter of the seeds also draw a dangerous pair (stray replies with
    // lost or refused frames, in the same span), half of them a fault of
    // LineFaultSchedule::Extra_Fault; off, a seed runs as it did before those
    // were drawn (the seeds that once found a fault).
    bool pairs = true;
    // Runs as the faults start, before the work's first click: a fault planted
    // in the simulator that the explorer must catch (what it returns is kept
    // until the run ends).
    std::function<std::shared_ptr<void>(SerialWorld&)> plant;
    // The seed's variant of its work drawn (off: the work as it ran before
    // variants were drawn), or the variant to do whatever the seed says (a Variant).
    bool variants = true;
    int variant = -1;
    // How the program receives: -1 as the seed draws it (on arrival at the
    // port's descriptor, as the installed program does, in three seeds of
    // four; polled on its timers in the rest), 0 polled, 1 on arrival.
    int receive = -1;
};

// The seed's choices apart from its line faults.
struct Plan {
    uint64_t seed;
    Work work;
    int output;       // the power box output whose inhibition time Write All changes
    int clicks;       // resets or device clicks
    uint64_t closeMs; // how long after the Read All click the bus is closed
    // What the technician does, on a clean line, between opening the firmware
    // file and "Load" or "Boot Update" (drawn apart, so that the draws above
    // stay what they were for every seed).
    enum class Between { Nothing, WriteAll, DeviceClick } between;
    Variant variant = Variant::None;
    explicit Plan(uint64_t s) : seed(s) {
        devsim::SeededRandom r(s * 0x9E3779B97F4A7C15ull + 7);
        work = Work(r.below(WORKS));
        output = int(r.below(6));
        clicks = 1 + int(r.below(3));
        closeMs = 50 + r.below(3000);
        const uint64_t b = devsim::SeededRandom(s * 0xD1B54A32D192ED03ull + 11).below(4);
        between = b == 2 ? Between::WriteAll : b == 3 ? Between::DeviceClick : Between::Nothing;
        arrivals = devsim::SeededRandom(s * 0x94D049BB133111EBull + 13).below(4) != 0;
    }
    // The program receives on arrival at the port's descriptor (else polled on
    // its timers); drawn apart like `between`.
    bool arrivals = true;
};

// The code end of the firmware an upgrade loads: 1 KB, a few seconds on a clean line.
inline constexpr uint16_t CODE_END = 0x1400;
// The boot loader a boot update swaps in (the power box's code starts at 0x1000).
inline constexpr uint32_t BOOT_START = 64, BOOT_END = 0xFC0;

// What each work costs on a clean line: its time (virtual ms), its round
// trips, the times it waits for the device's answers before it goes on (how
// much a reply delay of 1 s lengthens it, in s), and the frames it hands the
// adapter; all measured, rounded up.
struct Cost {
    uint64_t ms;
    uint64_t roundTrips;
    uint64_t transmits;
};
inline Cost Clean_Cost(Work w, int clicks) {
    const uint64_t n = uint64_t(clicks);
    switch (w) {
        case Work::ReadAll:
        case Work::CloseMidRun: return {3000, 18, 20};
        case Work::WriteAll: return {6000, 130, 920};
        case Work::Upgrade: return {3500, 95, 1060};
        case Work::BootUpdate: return {25500, 350, 4050};
        case Work::Resets: return {n * 1000, n * 3, n * 2};
        case Work::DeviceClicks: return {n * 1000, n * 20, n * 15};
        case Work::OpenBus: return {5000, 40, 20};
    }
    return {60000, 1000, 5000};
}

// The longest the work may take on the seed's line before it must have ended
// or stopped saying why: twice its clean time; for each round trip, twice the
// worst reply delay, and where the line loses, damages, refuses or adds replies,
// the longest reply time-out of the serial port as well; for each frame the
// adapter may refuse (twice as many as its refusal rate and runs make on
// average), a round trip of its own, as a refused frame goes again alone once
// its marker's reply said so; every hang; and the stall limit (30 s) with slack.
// A variant's work on a clean line: its work's, and what it adds.
inline Cost Clean_Cost(Work w, int clicks, Variant v) {
    Cost c = Clean_Cost(w, clicks);
    switch (v) {
        case Variant::AfterReadAll: {
            const Cost r = Clean_Cost(Work::ReadAll, 1);
            c = {c.ms + r.ms, c.roundTrips + r.roundTrips, c.transmits + r.transmits};
            break;
        }
        case Variant::TwoDevices: {
            // A Write All, then a click on the other device and one back, `clicks` times, and a reset.
            const Cost wa = Clean_Cost(Work::WriteAll, 1);
            c = {wa.ms + 2 * c.ms + 1000, wa.roundTrips + 2 * c.roundTrips + 3, wa.transmits + 2 * c.transmits + 2};
            break;
        }
        default: break;
    }
    return c;
}

inline uint64_t Bound_Ms(const Cost& c, const devsim::LineFaultSchedule& s);
inline uint64_t Bound_Ms(Work w, int clicks, const devsim::LineFaultSchedule& s) {
    return Bound_Ms(Clean_Cost(w, clicks), s);
}
inline uint64_t Bound_Ms(const Cost& c, const devsim::LineFaultSchedule& s) {
    uint64_t delay = 0, hangs = 0, refusedPpm = 0, lostPpm = 0;
    bool lossy = false;
    for (const devsim::LineFault& f : s.faults) {
        // The share of the device's answers the line loses, at its densest.
        if (f.ppm < 1'000'000 &&
            (f.kind == devsim::LineFault::MalformedFrames || f.kind == devsim::LineFault::CorruptFrames ||
             f.kind == devsim::LineFault::DropFrames || f.kind == devsim::LineFault::BrokenCr ||
             f.kind == devsim::LineFault::RunInto))
            lostPpm = std::max<uint64_t>(lostPpm, f.ppm);
        switch (f.kind) {
            case devsim::LineFault::Delay: delay = std::max<uint64_t>(delay, f.a + f.b); break;
            case devsim::LineFault::Hang:
            case devsim::LineFault::HangClosed:
            case devsim::LineFault::WriteStall:
                if (f.toUs != UINT64_MAX) hangs += (f.toUs - f.fromUs) / 1000;
                break;
            case devsim::LineFault::Pull: break;
            case devsim::LineFault::Refuse:
                // A refusal starts a run of up to `b` refusals in a row (b - 1 more at most).
                refusedPpm += uint64_t(f.ppm) * (std::max<uint32_t>(f.b, 1) + 1);
                lossy = true;
                break;
            default: lossy = true; break;
        }
    }
    // A request whose answer is lost goes again: where a share p of the answers
    // is lost, each round trip is made 1 / (1 - p) times over (p counted up to a half).
    lostPpm = std::min<uint64_t>(lostPpm, 500'000);
    const uint64_t perTrip = (2 * delay + (lossy ? uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) : 0)) *
                             1'000'000 / (1'000'000 - lostPpm);
    const uint64_t refused = c.transmits * refusedPpm / 1'000'000;
    return 2 * c.ms + c.roundTrips * perTrip + refused * (2 * delay + 10) + hangs + 35000;
}

// What one refusal of the adapter may cost a run on top of that: the refused
// frame goes again alone once its marker's reply came, nothing new beside it
// (a round trip at the worst delay, for its write and for its copy's), and a
// frame refused 20 times running is given up to the sender, which sends it
// again after its resend gap (500 ms: 25 ms a refusal, and slack). The line's
// refusals come in runs counted in transmits, not in time, so their number,
// not the round trips of the work, says what they cost. Where the line also
// loses, damages or adds replies, each of those round trips costs what any
// other costs there: its marker's reply may be lost like any other's (the
// reply time-out, the sender's resend gap, and with the next marker's reply
// lost too, no marker to write for 4 s), so it is counted as Bound_Ms counts
// a round trip of the work, the longest reply time-out on top.
inline uint64_t Refusal_Cost_Ms(const devsim::LineFaultSchedule& s) {
    uint64_t delay = 0;
    bool lossy = false;
    for (const devsim::LineFault& f : s.faults) {
        switch (f.kind) {
            case devsim::LineFault::Delay: delay = std::max<uint64_t>(delay, f.a + f.b); break;
            case devsim::LineFault::Hang:
            case devsim::LineFault::HangClosed:
            case devsim::LineFault::WriteStall:
            case devsim::LineFault::Pull:
            case devsim::LineFault::Refuse: break;
            default: lossy = true; break;
        }
    }
    return 2 * delay + 30 + (lossy ? uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) : 0);
}

// Stray replies with lost or refused frames' replies in the same span, for a
// quarter of the seeds, from a stream of their own (the seed's other faults
// stay as drawn): a window where a stray reply stands in for a lost or
// refused one reads as in step, which the port must not take for sure.
inline void Add_Pair(devsim::LineFaultSchedule& s, uint64_t seed, uint64_t horizonUs) {
    devsim::SeededRandom r(seed * 0xD1B54A32D192ED03ull + 99);
    if (r.below(4) != 0) return;
    static const uint32_t RATES[] = {5, 20, 100};
    static const uint32_t PPM[] = {20000, 50000, 150000};
    devsim::LineFault stray{devsim::LineFault::StrayReplies};
    stray.fromUs = r.below(2) ? 0 : r.below(horizonUs / 2);
    stray.toUs = stray.fromUs + 1'000'000 + r.below(horizonUs / 3);
    stray.a = RATES[r.below(3)];
    devsim::LineFault other{r.below(2) ? devsim::LineFault::DropFrameReply : devsim::LineFault::Refuse};
    other.fromUs = stray.fromUs;
    other.toUs = stray.toUs;
    other.ppm = PPM[r.below(3)];
    if (other.kind == devsim::LineFault::Refuse) other.b = 1 + uint32_t(r.below(8));
    s.faults.push_back(stray);
    s.faults.push_back(other);
}

// For an eighth of the seeds, the device's answers lost on the line for 5 to
// 45 s (a stream of their own): a transfer that stalls meanwhile must say the
// device's silence, not the adapter's.
inline void Add_Device_Silence(devsim::LineFaultSchedule& s, uint64_t seed, uint64_t horizonUs) {
    devsim::SeededRandom r(seed * 0xA24BAED4963EE407ull + 5);
    if (r.below(8) != 0) return;
    devsim::LineFault f{devsim::LineFault::DropFrames};
    f.fromUs = r.below(horizonUs / 4);
    f.toUs = f.fromUs + 5'000'000 + r.below(40'000'000);
    f.ppm = 1'000'000;
    s.faults.push_back(f);
}

// For an eighth of the seeds (a stream of their own), the device's answers
// lost for longer than the stall limit while lines of noise come, 50 to 400 a
// second: the adapter answers every frame, its replies made unsure by the
// noise, so a transfer that stalls meanwhile must say the device's silence,
// never the adapter's.
inline void Add_Noisy_Silence(devsim::LineFaultSchedule& s, uint64_t seed, uint64_t horizonUs) {
    devsim::SeededRandom r(seed * 0xE7037ED1A0B428DBull + 23);
    if (r.below(8) != 0) return;
    static const devsim::LineFault::Kind NOISE[] = {devsim::LineFault::BellNoise, devsim::LineFault::NoiseLines,
                                                    devsim::LineFault::MarkerNoise};
    static const uint32_t RATES[] = {50, 100, 200, 400};
    devsim::LineFault silence{devsim::LineFault::DropFrames};
    silence.fromUs = r.below(horizonUs / 4);
    silence.toUs = silence.fromUs + 35'000'000 + r.below(15'000'000);
    silence.ppm = 1'000'000;
    devsim::LineFault noise{NOISE[r.below(3)]};
    noise.fromUs = silence.fromUs > 5'000'000 ? silence.fromUs - r.below(5'000'000) : 0;
    noise.toUs = silence.toUs;
    noise.a = RATES[r.below(4)];
    s.faults.push_back(silence);
    s.faults.push_back(noise);
}

// Whether the work sends frames that must go once: a reset, the boot swap.
inline bool Sends_Once(Work w, Variant v) {
    return w == Work::Upgrade || w == Work::BootUpdate || w == Work::Resets ||
           (w == Work::DeviceClicks && v == Variant::TwoDevices);
}

// For half of the seeds whose work sends frames that must go once (a stream
// of their own), faults keyed to those frames. Either stray replies on the
// line from before the click (3 to 6 s, or the lead the seed drew) to 1 to 3 s
// after it (true: the run then arms LineFault::OnceStandIn while the port
// keeps them in mind, so that a stray reply
// stands in for the very reply of a reset or a boot swap where the port knows
// the line adds replies), or the first such frame held as it comes (the
// adapter hung, its buffer full, its reply late or lost: LineFault::OnceHeld).
// The seed's other faults stay as drawn (shifted with the work when it now
// starts after the strays).
inline bool Add_Once_Faults(devsim::LineFaultSchedule& s, uint64_t seed, Work w, Variant v, uint64_t horizonUs) {
    if (!Sends_Once(w, v)) return false;
    devsim::SeededRandom r(seed * 0xC2B2AE3D27D4EB4Full + 31);
    if (r.below(2) != 0) return false;
    // (Seeds between two devices draw a hold only.)
    if (r.below(2) == 0 || w == Work::DeviceClicks) {
        devsim::LineFault held{devsim::LineFault::OnceHeld};
        held.ppm = 1'000'000;
        held.fromUs = s.leadUs;
        held.b = uint32_t(r.below(4));
        static const uint64_t SPAN[] = {6000, 3000, 2500, 1};  // hang, buffer full, late, lost
        held.a = uint32_t(100 + r.below(SPAN[held.b]));
        // For half of the boot updates the hold falls on the reset after the
        // swap instead (the adapter hung, the tty taking nothing, or every
        // transmit refused as it comes, while the device still answers): the
        // wait for the device's code counts from the moment it left.
        if (w == Work::BootUpdate && r.below(2) == 0) {
            static const uint32_t KINDS[] = {0, 1, 4, 4};
            held.skip = 1;
            held.b = KINDS[held.b];
            held.a = uint32_t(600 + r.below(held.b == 0 ? 5500 : held.b == 1 ? 2500 : 3500));
        }
        s.faults.push_back(held);
        return false;
    }
    if (s.leadUs == 0) {
        // Strays seen before the user's click (the resets' first one comes at once).
        s.leadUs = 3'000'000 + r.below(3'000'000);
        for (devsim::LineFault& f : s.faults) {
            f.fromUs += s.leadUs;
            if (f.toUs != UINT64_MAX) f.toUs += s.leadUs;
        }
    }
    // Until shortly after the click: the port keeps them in mind for a minute.
    static const uint32_t RATES[] = {2, 3, 5};
    devsim::LineFault stray{devsim::LineFault::StrayReplies};
    stray.fromUs = 0;
    stray.toUs = s.leadUs + 1'000'000 + r.below(2'000'000);
    stray.a = RATES[r.below(3)];
    s.faults.push_back(stray);
    return true;
}

// For a twentieth of the seeds (a stream of their own), the adapter's replies
// later than the port waits for (2.1 to 4 s, now and then jittered) from the
// work's start, across the device's answers lost for longer than the stall
// limit: a transfer that stalls meanwhile must say the adapter answers late,
// never that it is silent, nor that the device is.
inline void Add_Late_Stall(devsim::LineFaultSchedule& s, uint64_t seed) {
    devsim::SeededRandom r(seed * 0x8CB92BA72F3D8DD7ull + 29);
    if (r.below(20) != 0) return;
    devsim::LineFault silence{devsim::LineFault::DropFrames};
    silence.fromUs = s.leadUs + 500'000 + r.below(5'500'000);
    silence.toUs = silence.fromUs + 36'000'000 + r.below(14'000'000);
    silence.ppm = 1'000'000;
    devsim::LineFault late{devsim::LineFault::Delay};
    late.fromUs = 0;
    late.toUs = r.below(3) == 0 ? UINT64_MAX : silence.toUs + 2'000'000 + r.below(10'000'000);
    late.a = uint32_t(2100 + r.below(1900));
    late.b = r.below(2) ? uint32_t(r.below(500)) : 0;
    s.faults.push_back(silence);
    s.faults.push_back(late);
}

// For a sixth of the seeds (a stream of their own), the device's answers
// damaged on the line (a digit of their data changed: their checksum wrong)
// for 3 to 25 s, from the work's first seconds for half of them: each is lost
// to the program, which must ask again.
inline void Add_Damaged_Answers(devsim::LineFaultSchedule& s, uint64_t seed, uint64_t horizonUs) {
    devsim::SeededRandom r(seed * 0xC2B2AE3D27D4EB4Full + 37);
    if (r.below(6) != 0) return;
    static const uint32_t PPM[] = {5000, 20000, 50000, 150000};
    devsim::LineFault f{devsim::LineFault::CorruptFrames};
    f.fromUs = s.leadUs + (r.below(2) ? r.below(2'000'000) : r.below(horizonUs / 4));
    f.toUs = f.fromUs + 3'000'000 + r.below(22'000'000);
    f.ppm = PPM[r.below(4)];
    s.faults.push_back(f);
}

// A seed's whole life, from its start to its teardown, within a budget of
// real time: past it, the process ends naming the seed and its replay (a loop
// no step of the run can see, a set-up stopped at teardown that never returns,
// would otherwise hang the explorer for good).
class SeedWatch {
public:
    SeedWatch(uint64_t seed, std::chrono::milliseconds budget)
        : thread_([this, seed, budget] {
              std::unique_lock lock(m_);
              if (cv_.wait_for(lock, budget, [this] { return over_; })) return;
              std::printf("FAIL seed %llu: the seed ran more than %lld ms of real time, its teardown included\n"
                          "  replay: scripts/explore.sh 1 %llu\n",
                          (unsigned long long)seed, (long long)budget.count(), (unsigned long long)seed);
              std::fflush(stdout);
              std::fprintf(stderr, "explorer: seed %llu hung past %lld ms of real time; replay: scripts/explore.sh 1 %llu\n",
                           (unsigned long long)seed, (long long)budget.count(), (unsigned long long)seed);
              std::_Exit(3);
          }) {}
    ~SeedWatch() {
        {
            std::lock_guard lock(m_);
            over_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    SeedWatch(const SeedWatch&) = delete;
    SeedWatch& operator=(const SeedWatch&) = delete;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool over_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// One seed's run and what it found wrong (empty: nothing).
class SeedRun {
public:
    explicit SeedRun(uint64_t seed, Options o = {})
        : watch_(seed, std::chrono::seconds(REAL_BUDGET_S + TEARDOWN_BUDGET_S)), plan_(seed), opt_(std::move(o)) {
        if (opt_.work >= 0 && opt_.work < WORKS) plan_.work = Work(opt_.work);
        if (opt_.variants) plan_.variant = Draw_Variant(seed, plan_.work);
        if (opt_.variant >= 0 && opt_.variant < VARIANTS) plan_.variant = Variant(opt_.variant);
        if (opt_.receive >= 0) plan_.arrivals = opt_.receive == 1;
    }

    std::string go() {
        s_ = std::make_unique<SerialWorld>(std::chrono::milliseconds(250), plan_.arrivals);
        s_->line->onSpin = [this] { hung("the program used the line " + std::to_string(devsim::SimSerialLine::SPIN_LIMIT) +
                                         " times without its clock moving (it spins)"); };
        s_->onStep = [this] { watchRun(); };
        realStart_ = std::chrono::steady_clock::now();
        V().AutoSend = false;  // an edit waits for Write All
        if (plan_.work != Work::OpenBus && !s_->meet()) return fail("the bus was not met on a clean line");
        switch (plan_.work) {
            case Work::ReadAll: readAll(); break;
            case Work::WriteAll: plan_.variant == Variant::None ? writeAll() : writeAllVariant(); break;
            case Work::Upgrade: plan_.variant == Variant::None ? upgrade() : upgradeCut(); break;
            case Work::BootUpdate: bootUpdate(); break;
            case Work::Resets: resets(); break;
            case Work::DeviceClicks: plan_.variant == Variant::TwoDevices ? twoDevices() : deviceClicks(); break;
            case Work::CloseMidRun: closeMidRun(); break;
            case Work::OpenBus: openBus(); break;
        }
        workOver_ = true;
        workMs_ = s_->nowMs() - startMs_;
        workTransmits_ = s_->line->transmits().size() - transmitsFrom_;
        boundAtEndMs_ = boundMs();
        watchRun();
        checkStopCauses();
        checkShown();
        checkVerdicts();
        if (failures_.empty()) recovery();
        checkHistory();
        // What the program does as it is torn down is no part of the run.
        s_->line->onSpin = nullptr;
        return report();
    }

    const devsim::LineFaultSchedule& schedule() const { return schedule_; }
    const Plan& plan() const { return plan_; }
    uint64_t virtualMs() const { return s_ ? s_->nowMs() : 0; }
    // Every byte the program wrote on the line.
    std::string lineBytes() const { return s_ ? s_->line->received() : std::string(); }
    // The times the program's descriptor watch was called back (0: it polled).
    uint64_t arrivalCalls() const { return s_ ? s_->arrivalCalls() : 0; }
    // How long the work took (virtual ms), and the transmits the adapter took meanwhile.
    uint64_t workMs() const { return workMs_; }
    size_t workTransmits() const { return workTransmits_; }

private:
    SeedWatch watch_;  // first: it watches the teardown of all that follows
    Plan plan_;
    Options opt_;
    std::unique_ptr<SerialWorld> s_;
    std::shared_ptr<void> planted_;
    devsim::LineFaultSchedule schedule_;
    uint64_t startMs_ = 0;   // the work's start: the faults' zero
    // The error log's lines at the work's start (the log grows at its end, and
    // a device's error answer goes on its top).
    std::map<std::string, size_t> errorsAtStart_;
    std::vector<std::string> failures_;
    size_t transmitsFrom_ = 0;
    uint64_t refusedFrom_ = 0;  // the adapter's refusals at the work's start
    uint64_t requestsFrom_ = 0, requestsSeen_ = 0, lastRequestMs_ = 0;
    uint64_t workMs_ = 0;
    size_t workTransmits_ = 0;
    uint64_t boundAtEndMs_ = 0;
    // The error log's lines since the work began, each with when it was first seen.
    std::vector<std::pair<std::string, uint64_t>> seen_;
    size_t logSize_ = 0;
    // Progress: the device asked for something it was not asked before in this work.
    bool watchProgress_ = false;
    // When the toolbox last said, outside a transfer, that the device timed out.
    uint64_t timedOutSaidMs_ = 0;
    uint64_t progressMs_ = 0, longestGapMs_ = 0;
    size_t requestsLooked_ = 0;
    std::set<std::string> askedBefore_;  // the requests the device got in the work
    std::set<std::string> answeredBefore_;  // its answers that reached the port whole
    size_t wholeLooked_ = 0;
    bool gapFlagged_ = false;
    bool closedSeen_ = false, closedFlagged_ = false;
    std::vector<bool> asked_ = std::vector<bool>(devsim::SimDevice::PARAMS);  // cells the program asked for
    size_t scanned_ = 0;  // the line's bytes looked at for them
    bool shownFlagged_ = false;
    uint64_t closedRequests_ = 0;
    std::chrono::steady_clock::time_point realStart_{};
    bool busClosedByUser_ = false;
    std::unique_ptr<devsim::SeededRandom> detail_;  // the variant's details
    uint64_t closedAt_ = 0;  // the device's requests when the user closed the bus
    // The run log's verdicts on the device's word after a reset that goes once
    // (the boot swap's, the upgrade's final one), each with when it was first seen.
    std::map<std::string, uint64_t> verdictsSeen_;
    // The device's own word planted for the run (keepBits): "H<address>: written W, the device holds H".
    std::string heldWord_;
    // An error answer of the device planted for a Read All or Write All
    // (armDeviceError): its text in the error log, the device's error answers
    // when it was armed, when it came (0: not yet) and whether a transfer was
    // under way then, and the line's longest delay (its answer comes that late).
    std::string errorWord_;
    uint64_t errorsSentFrom_ = 0, errorAtMs_ = 0, errorLateMs_ = 0;
    size_t errorRequestsAt_ = SIZE_MAX;  // the device's requests once the grace passed
    bool errorArmed_ = false, errorInRun_ = false, errorJudged_ = false;
    std::set<std::string> verdictsBefore_;  // in the run log before the work began
    size_t runLogSize_ = 0;
    // The boot swap's faults (addSwapFaults) are drawn once the device got the swap.
    size_t swapsAtStart_ = 0;
    bool swapFaultsDrawn_ = false;

    // Faults keyed to the frames that go once (Add_Once_Faults): a stand-in
    // for their replies armed while the port has seen stray replies lately (its
    // b drawn), and the work over (nothing more armed).
    bool standInDrawn_ = false, standInArmed_ = false, workOver_ = false;
    uint32_t standInMode_ = 0;
    // The upgrade said done ("- End of upgrade") so often before the work, and
    // the run log's size last looked at; the line's transmits at the work's start.
    size_t endsBefore_ = 0, endLogSize_ = 0, hostFrom_ = 0;
    // The device's requests as they reached it (stamped at the step that saw
    // them), and the answers the line damaged during a Read All or Write All
    // not yet asked again (watchResends).
    struct Ask {
        uint64_t ms;
        uint32_t first, count;
    };
    std::vector<Ask> asks_;
    uint64_t asksTotal_ = 0;
    struct Damaged {
        uint64_t ms;        // when the line damaged it
        uint32_t address;   // the cell it answered
        uint64_t stampMs;   // the step that saw it (its request's too)
        uint64_t burstMs;   // the line's time for the answers of its request, sent at once
    };
    std::vector<Damaged> damagedOpen_;
    size_t damagedLooked_ = 0;
    bool resendFlagged_ = false;

    Shell& V() { return s_->V(); }
    Protocol& P() { return s_->P(); }
    // The bus open, or closed only while a selection sets the adapter up again.
    bool busOpen() { return s_->P().BusOpen || s_->tb().Selection_SetUp_Running(); }
    Form_MainToolBox& tb() { return s_->tb(); }
    ProtCAN_VRX& link() { return V().ProtCAN_VRX; }
    devsim::SimDevice& krm() { return *s_->krm; }
    // What the error log holds that it did not hold at `base`, in its order.
    std::vector<std::string> linesSince(std::map<std::string, size_t> base) {
        std::vector<std::string> out;
        for (const std::string& l : Lines(s_->errors())) {
            auto it = base.find(l);
            if (it != base.end() && it->second > 0)
                --it->second;
            else
                out.push_back(l);
        }
        return out;
    }
    std::map<std::string, size_t> errorLines() {
        std::map<std::string, size_t> m;
        for (const std::string& l : Lines(s_->errors())) ++m[l];
        return m;
    }
    // The error log's lines since the work began.
    std::vector<std::string> newLines() { return linesSince(errorsAtStart_); }
    std::string newErrors() {
        std::string out;
        for (const std::string& l : newLines()) out += l + "\n";
        return out;
    }
    bool said(const std::string& text) { return newErrors().find(text) != std::string::npos; }

    // A fault found again by a later look (a work of several transfers) is reported once.
    void addOnce(const std::string& what) {
        if (std::find(failures_.begin(), failures_.end(), what) == failures_.end()) failures_.push_back(what);
    }
    std::string fail(const std::string& what) {
        failures_.push_back(what);
        return report();
    }

public:
    // The rule the program keeps: a transfer with no progress for 30 s ends
    // (the explorer's own figure, not the program's, which it checks).
    static constexpr uint64_t STALL_LIMIT_MS = 30000;
    // How long a seed may take in real time before it is taken for hung.
    static constexpr int REAL_BUDGET_S = 120;
    // And for the whole seed, its teardown included (SeedWatch).
    static constexpr int TEARDOWN_BUDGET_S = 30;
    // How long an adapter must have hung (or been gone) before a stop can name
    // it: no port tells a silence before its markers' replies fail to come for
    // twice its longest reply time-out (the third marker then goes unanswered),
    // and a second more. A hang that began closer to the stop than this did not
    // make the stall it reports.
    static constexpr uint64_t SEEN_SILENT_MS = 2 * uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) + 1000;
    // The latest the line's replies come (a delay of up to 3 s, and up to as
    // much jitter again), which a stop must call late, never silence.
    static constexpr uint64_t LATEST_REPLY_MS = 6000;
    // A hung adapter reads and answers nothing, as one turned that late does
    // until its first late reply comes: its silence tells a hang only once it
    // outlasts the latest reply, and the port's questions then go unanswered
    // for its longest reply time-out and a second more. A pulled adapter is
    // seen gone at once (its line closes): SEEN_SILENT_MS.
    static constexpr uint64_t SEEN_HUNG_MS = LATEST_REPLY_MS + uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) + 1000;
    // The longest span of the work without progress nor a stop said (virtual ms).
    uint64_t longestGapMs() const { return longestGapMs_; }
    // The bound the work had when it ended (virtual ms).
    uint64_t boundAtEndMs() const { return boundAtEndMs_; }

private:
    // A run that cannot end: it is reported with its replay command, and the
    // process ends (its stack cannot be unwound from inside the program).
    [[noreturn]] void hung(const std::string& what) {
        failures_.push_back(what);
        std::printf("FAIL seed %llu: %s\n%s  replay: scripts/explore.sh 1 %llu\n", (unsigned long long)plan_.seed,
                    what.c_str(), report().c_str(), (unsigned long long)plan_.seed);
        std::fflush(stdout);
        std::fprintf(stderr, "explorer: seed %llu hung: %s; replay: scripts/explore.sh 1 %llu\n",
                     (unsigned long long)plan_.seed, what.c_str(), (unsigned long long)plan_.seed);
        std::_Exit(3);
    }
    // At each step of the run: the error log's new lines with their time, the
    // device's progress, and the real time the seed has taken.
    void watchRun() {
        if (std::chrono::steady_clock::now() - realStart_ > std::chrono::seconds(REAL_BUDGET_S))
            hung("the seed ran more than " + std::to_string(REAL_BUDGET_S) + " s of real time (at " +
                 std::to_string(s_->nowMs()) + " ms virtual)");
        const std::string& log = s_->errors();
        if (log.size() != logSize_) {
            logSize_ = log.size();
            const std::vector<std::string> now = newLines();
            for (size_t i = seen_.size(); i < now.size(); ++i) seen_.emplace_back(now[i], s_->nowMs());
        }
        checkShown();
        watchVerdicts();
        watchOnceFaults();
        watchUpgradeEnd();
        watchResends();
        watchDeviceError();
        if (plan_.work == Work::BootUpdate && !swapFaultsDrawn_ && krm().swapBootCount() > swapsAtStart_) {
            swapFaultsDrawn_ = true;
            addSwapFaults();
        }
        // Nothing reaches the device while the bus is closed, however it closed
        // (a selection's set-up of the adapter, reopening it, leaves it open).
        if (!busOpen()) {
            if (!closedSeen_) {
                closedSeen_ = true;
                closedRequests_ = krm().requestTotal();
            } else if (krm().requestTotal() != closedRequests_ && !closedFlagged_) {
                closedFlagged_ = true;
                failures_.push_back("the device got " + std::to_string(krm().requestTotal() - closedRequests_) +
                                    " requests while the bus was closed (at " + std::to_string(s_->nowMs()) + " ms)");
            }
        } else {
            closedSeen_ = false;
        }
        if (!watchProgress_) return;
        const auto& r = krm().requests();
        for (; requestsLooked_ < r.size(); ++requestsLooked_) {
            const TrameCAN& f = r[requestsLooked_];
            std::string sig(reinterpret_cast<const char*>(f.Data.data()), 8);
            sig += std::to_string(f.ID);
            if (askedBefore_.insert(sig).second) progressMs_ = s_->nowMs();
        }
        // The device's answer that reached the port whole, new in the work:
        // confirmed data, progress when it arrived (a new request's answers
        // may come only with a copy, long after the request).
        const auto& whole = s_->line->wholeFrames();
        for (; wholeLooked_ < whole.size() && whole[wholeLooked_].dueUs <= s_->nowMs() * 1000; ++wholeLooked_) {
            const auto f = canusb_ascii::decodeFrame(whole[wholeLooked_].line);
            if (f && f->ID == krm().answerId() && answeredBefore_.insert(whole[wholeLooked_].line).second)
                progressMs_ = std::max<uint64_t>(progressMs_, whole[wholeLooked_].dueUs / 1000);
        }
        // A request whose answers the line lost whole (the device's frames
        // dropped, every one) is confirmed at the earliest when that ends: the
        // program's progress then was new to it.
        uint64_t from = progressMs_;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::DropFrames && f.ppm >= 1000000 && f.toUs != UINT64_MAX &&
                f.fromUs <= progressMs_ * 1000 && f.toUs >= progressMs_ * 1000 && f.toUs / 1000 <= s_->nowMs())
                from = std::max<uint64_t>(from, f.toUs / 1000);
        // Outside a Read All or Write All nothing ends the wait for a silent
        // device's identification: the toolbox saying that it timed out (its
        // status, once the error log named the time-out) is the program's word
        // meanwhile, and the stall counts from when it no longer says it or a
        // transfer begins.
        if (!tb().ReadWrite_Running() && !P().Transfer_Busy && !V().Upgrade.Running() &&
            Has(std::string(tb().WorkInProgress_.Text), {"Timeout from device", "CAN adapter answers late"}) &&
            said("Timeout from device: "))
            timedOutSaidMs_ = s_->nowMs();
        from = std::max(from, timedOutSaidMs_);
        const uint64_t gap = s_->nowMs() - from;
        longestGapMs_ = std::max(longestGapMs_, gap);
        if (!gapFlagged_ && gap > gapLimitMs() && !stopped() && !fatalBy(s_->nowMs())) {
            gapFlagged_ = true;
            failures_.push_back("no progress for " + std::to_string(gap) + " ms (limit " + std::to_string(gapLimitMs()) +
                                " ms: the stall limit and slack), and nothing said; the device's last requests" +
                                lastRequests(8) + "; " + flags());
        }
    }
    // An answer the line damaged during a Read All or Write All (its checksum
    // wrong) is lost, and the program saw damage on the line: once the block's
    // answers stop, the cell is asked again at the resend gap (500 ms, or twice
    // the reply time), not after the long silence (2 s) that a lost answer
    // with nothing seen waits for. Judged where the line did nothing else
    // around it that may hold a copy (otherFaultAround) and no other request
    // for the cell was answered meanwhile (no other copy's answer on its way).
    static constexpr uint64_t DAMAGE_RESEND_MS = 1500;
    void watchResends() {
        const uint64_t now = s_->nowMs();
        const auto& r = krm().requests();
        const uint64_t total = krm().requestTotal();
        const size_t fresh = size_t(std::min<uint64_t>(total - asksTotal_, r.size()));
        asksTotal_ = total;
        for (size_t i = r.size() - fresh; i < r.size(); ++i) {
            const TrameCAN& f = r[i];
            if (f.DLC != 8 || (f.Data[0] != 0 && f.Data[0] != 1 && f.Data[0] != 5)) continue;
            const uint32_t a = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
            const uint32_t n = f.Data[0] == 0 ? std::max<uint32_t>(1, uint32_t(f.Data[4]) << 8 | f.Data[5]) : 1;
            asks_.push_back({now, a, n});
        }
        const auto& d = s_->line->damagedLines();
        if (damagedLooked_ == d.size() && damagedOpen_.empty()) return;
        const bool on = watchProgress_ && s_->readWriteRunning() && busOpen() && !stopped();
        if (!on) {
            damagedLooked_ = d.size();
            damagedOpen_.clear();
            return;
        }
        for (; damagedLooked_ < d.size(); ++damagedLooked_) {
            if (d[damagedLooked_].malformed) continue;  // read as noise, counted as damage only where no command waits
            const auto f = canusb_ascii::decodeFrame(d[damagedLooked_].line);
            if (!f || f->DLC != 8 || f->ID != krm().answerId() || (f->Data[0] & 0x3F) != 0 || f->Data[1] != 0xF0) continue;
            const uint32_t a = uint32_t(f->Data[1]) << 16 | uint32_t(f->Data[2]) << 8 | f->Data[3];
            if (a == 0xF00014) continue;  // the keep-alive's cell, polled on its own
            // The identification read while an upgrade owns the ring is asked
            // again once it ends, not during it.
            if (V().Upgrade.Running() && a < 0xF00010) continue;
            // Its request's answers go on the line one behind the other (115200 baud, ten bits a byte).
            uint64_t count = 1;
            for (size_t i = asks_.size(); i > 0; --i)
                if (a >= asks_[i - 1].first && a < asks_[i - 1].first + asks_[i - 1].count) {
                    count = asks_[i - 1].count;
                    break;
                }
            const uint64_t burstMs = count * (d[damagedLooked_].line.size() + 1) * 87 / 1000;
            damagedOpen_.push_back({d[damagedLooked_].us / 1000, a, now, burstMs});
        }
        for (size_t k = 0; k < damagedOpen_.size();) {
            const Damaged& g = damagedOpen_[k];
            bool again = false;
            size_t before = 0;
            for (size_t i = asks_.size(); i > 0; --i) {
                const Ask& q = asks_[i - 1];
                if (q.ms + 3000 < g.ms) break;
                if (g.address < q.first || g.address >= q.first + q.count) continue;
                if (q.ms > g.stampMs)
                    again = true;
                else if (q.ms + q.count * 27 * 87 / 1000 + 3 * delayAround(g.ms) + 300 >= g.ms)
                    ++before;  // its answers may still be on their way
            }
            if (!again && now < g.ms + resendWaitMs(g)) {
                ++k;
                continue;
            }
            if (!again && !resendFlagged_ && before <= 1 && !otherFaultAround(g.ms, now)) {
                resendFlagged_ = true;
                std::ostringstream o;
                o << "an answer the line damaged at " << g.ms << " ms (cell H" << std::hex << std::uppercase
                  << g.address << std::dec << ") was not asked again within " << resendWaitMs(g)
                  << " ms; " << flags();
                failures_.push_back(o.str());
            }
            damagedOpen_.erase(damagedOpen_.begin() + long(k));
        }
    }
    // What else the line did around a damaged answer (from 3 s before it to
    // `toMs`) that may hold a copy sent again: the adapter hung, gone, its
    // buffer full or refusing, its line flooded, or its replies lost, damaged
    // or made up more than now and then (a copy then waits for its marker's
    // reply or a reply time-out). A shorter delay only lengthens the wait (resendWaitMs).
    // How long the port's reply time learnt on late replies takes to come down (an
    // eighth of the way a reply, its markers' replies a few a second).
    static constexpr uint64_t DELAY_MEMORY_MS = 15000;
    bool otherFaultAround(uint64_t fromMs, uint64_t toMs) const {
        for (const devsim::LineFault& f : schedule_.faults) {
            // Late replies leave the port's reply time learnt on them (and with it the
            // wait for a copy's answer) for a while after: the wait is then the
            // port's own judgement of the line, which this check does not hold to.
            if (f.kind == devsim::LineFault::Delay && f.a + f.b > 500 &&
                ActiveIn(f, fromMs > DELAY_MEMORY_MS ? fromMs - DELAY_MEMORY_MS : 0, toMs))
                return true;
            // A hang, a pull, a stalled write: the port regains step some seconds after.
            const bool lingers = f.kind == devsim::LineFault::Hang || f.kind == devsim::LineFault::Pull ||
                                 f.kind == devsim::LineFault::HangClosed || f.kind == devsim::LineFault::WriteStall;
            const uint64_t back = lingers ? 8000 : 3000;
            if (!ActiveIn(f, fromMs > back ? fromMs - back : 0, toMs)) continue;
            switch (f.kind) {
                case devsim::LineFault::CorruptFrames:
                case devsim::LineFault::DropFrames: break;
                // Replies as late as the port's longest wait or later: frames given up, their fates unknown.
                case devsim::LineFault::Delay:
                    if (f.a + f.b > 1500) return true;
                    break;
                case devsim::LineFault::StrayReplies:
                case devsim::LineFault::NoiseLines:
                case devsim::LineFault::BellNoise:
                case devsim::LineFault::MarkerNoise:
                    if (f.a > 5) return true;
                    break;
                case devsim::LineFault::DropFrameReply:
                case devsim::LineFault::DropMarkerReply:
                case devsim::LineFault::DropCommandReply:
                case devsim::LineFault::RunInto:
                case devsim::LineFault::Corrupt:
                case devsim::LineFault::BrokenCr:
                case devsim::LineFault::MalformedFrames:
                    if (f.ppm > 10000) return true;
                    break;
                default: return true;
            }
        }
        return false;
    }
    // How long a damaged answer may wait to be asked again: the line's time
    // for its request's answers (the last of them moves the block), the
    // resend gap (500 ms, or twice the reply time, which grows with that line
    // time and the line's delay), the delay for the answers and the copy, and slack.
    // And each reply of a marker (or of another command) the line lost from
    // 3 s before it until then: the port, out of step, holds the copy for a
    // lone marker's reply, the first lone marker going at the reply time-out,
    // the next ones (their replies lost too) a regain gap apart.
    uint64_t resendWaitMs(const Damaged& g) {
        const uint64_t base = DAMAGE_RESEND_MS + 3 * delayAround(g.ms) + 3 * g.burstMs;
        auto* port = dynamic_cast<SerialCanusbPort*>(&V().Can.Lawicel.port());
        if (!port) return base;
        const uint64_t timeout = uint64_t(port->replyTimeout().count());
        const uint64_t gap = std::max<uint64_t>(uint64_t(port->regainGap().count()), timeout);
        const auto& lost = s_->line->lostCommandReplies();
        const uint64_t fromUs = g.ms > 3000 ? (g.ms - 3000) * 1000 : 0;
        uint64_t wait = base;
        for (;;) {
            const uint64_t toUs = (g.ms + wait) * 1000 + 999;
            const uint64_t n = uint64_t(std::count_if(lost.begin(), lost.end(), [&](uint64_t t) { return t >= fromUs && t <= toUs; }));
            const uint64_t longer = base + (n == 0 ? 0 : timeout + (n - 1) * gap);
            if (longer == wait) return wait;
            wait = longer;
        }
    }
    // The worst reply delay around `ms` (from DELAY_MEMORY_MS before, as long as the
    // port's reply time learnt on it takes to come down, to 5 s after).
    uint64_t delayAround(uint64_t ms) const {
        uint64_t delay = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay && ActiveIn(f, ms > DELAY_MEMORY_MS ? ms - DELAY_MEMORY_MS : 0, ms + 5000))
                delay = std::max<uint64_t>(delay, f.a + f.b);
        return delay;
    }
    // The stall limit, and slack: two of the worst reply delay and the port's longest reply time-out.
    uint64_t gapLimitMs() {
        uint64_t delay = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay) delay = std::max<uint64_t>(delay, f.a + f.b);
        // The last new request's answer may be lost and its copy meet a run of
        // refusals: each refused transmit a round trip of its own.
        uint64_t refusalRun = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Refuse) refusalRun = std::max<uint64_t>(refusalRun, f.b);
        return STALL_LIMIT_MS + 4 * delay + uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) + 3000 +
               refusalRun * (2 * delay + 30);
    }

    // The faults from now on: the schedule drawn from the seed, shifted to start with the work.
    void startFaults() {
        startMs_ = s_->nowMs();
        errorsAtStart_ = errorLines();
        transmitsFrom_ = s_->line->transmits().size();
        refusedFrom_ = s_->line->engine().transmitsRefused();
        requestsFrom_ = requestsSeen_ = krm().requestTotal();
        lastRequestMs_ = s_->nowMs();
        schedule_ = devsim::LineFaultSchedule::FromSeed(plan_.seed, opt_.horizonUs, opt_.fatal, opt_.pairs);
        if (opt_.pairs) {
            Add_Pair(schedule_, plan_.seed, opt_.horizonUs);
            Add_Device_Silence(schedule_, plan_.seed, opt_.horizonUs);
            Add_Noisy_Silence(schedule_, plan_.seed, opt_.horizonUs);
            standInDrawn_ = Add_Once_Faults(schedule_, plan_.seed, plan_.work, plan_.variant, opt_.horizonUs);
            if (standInDrawn_) standInMode_ = uint32_t(devsim::SeededRandom(plan_.seed * 0x165667B19E3779F9ull + 3).below(3));
        }
        if (opt_.pairs) Add_Late_Stall(schedule_, plan_.seed);
        if (opt_.pairs) Add_Damaged_Answers(schedule_, plan_.seed, opt_.horizonUs);
        if (opt_.clean || opt_.delayOnlyMs) {
            schedule_.faults.clear();
            schedule_.leadUs = 0;
            standInDrawn_ = false;
        }
        if (opt_.delayOnlyMs) {
            devsim::LineFault d{devsim::LineFault::Delay};
            d.a = opt_.delayOnlyMs;
            schedule_.faults.push_back(d);
        }
        const uint64_t shift = startMs_ * 1000;
        for (devsim::LineFault& f : schedule_.faults) {
            f.fromUs += shift;
            if (f.toUs != UINT64_MAX) f.toUs += shift;
        }
        s_->line->setFaults(schedule_);
        if (opt_.plant) planted_ = opt_.plant(*s_);
        swapsAtStart_ = krm().swapBootCount();
        const std::string log = runLog();
        for (const Verdict& v : VERDICTS)
            if (log.find(v.text) != std::string::npos) verdictsBefore_.insert(v.text);
        runLogSize_ = log.size();
        endsBefore_ = Occurrences(log, UPGRADE_END);
        endLogSize_ = log.size();
        hostFrom_ = s_->line->hostTransmits().size();
        // Noise already on the line before the user's click.
        if (schedule_.leadUs) s_->until(schedule_.leadUs / 1000, [] { return false; });
    }

    // Faults drawn around the boot swap and its reset, for half of the boot
    // updates (a stream of their own), starting as the device gets "SWAPBOOT":
    // the reset that follows goes once, and what the program waits for after
    // it (the device's word on its mode) is where a wait counted from the wrong
    // moment, or a reset whose fate is unknown, shows. The seed's other faults
    // stay as drawn.
    void addSwapFaults() {
        // (a swap the adapter held through the work and carried after it draws nothing)
        if (!opt_.pairs || opt_.clean || opt_.delayOnlyMs || workOver_) return;
        devsim::SeededRandom r(plan_.seed * 0x9FB21C651E98DF25ull + 13);
        if (r.below(2) != 0) return;
        const uint64_t now = s_->nowMs() * 1000;
        devsim::LineFault f{devsim::LineFault::Refuse};
        f.fromUs = now;
        switch (r.below(4)) {
        case 0:  // the adapter's buffer full: every transmit refused for a while
            f.ppm = 1'000'000;
            f.b = 1 + uint32_t(r.below(20));
            f.toUs = now + 300'000 + r.below(4'000'000);
            break;
        case 1:  // replies late
            f.kind = devsim::LineFault::Delay;
            f.a = 300 + uint32_t(r.below(2200));
            f.b = uint32_t(r.below(300));
            f.toUs = now + 2'000'000 + r.below(10'000'000);
            break;
        case 2:  // the adapter hung
            f.kind = devsim::LineFault::Hang;
            f.toUs = now + 1'000'000 + r.below(8'000'000);
            break;
        default:  // the transmits' replies lost: their fate unknown
            f.kind = devsim::LineFault::DropFrameReply;
            f.ppm = 1'000'000;
            f.toUs = now + 300'000 + r.below(3'000'000);
            break;
        }
        schedule_.faults.push_back(f);
        if (r.below(3) == 0) {  // and the device's answers lost for a while
            devsim::LineFault d{devsim::LineFault::DropFrames};
            d.fromUs = now + r.below(2'000'000);
            d.toUs = d.fromUs + 2'000'000 + r.below(13'000'000);
            d.ppm = 1'000'000;
            schedule_.faults.push_back(d);
        }
        installFaults();
    }

    // The run log's lines that give the device's word after a reset that goes
    // once, and how long after that reset's write to the adapter each can come
    // at the earliest: the wait counts from the reset's leaving (its adapter's
    // word, the device's answer, or its giving up), never from its queuing;
    // answers in the first 500 ms may be from before it; a silence or a boot
    // loader's word is judged after 10 s.
    struct Verdict {
        const char* text;
        uint64_t afterMs;
    };
    static constexpr Verdict VERDICTS[] = {
        {"- The device runs its code.", FirmwareUpgrade::MODE_SETTLE_MS},
        {"X    After the boot swap the device came up in its boot loader", FirmwareUpgrade::MODE_WAIT_MS},
        {"X    The device is still in its boot loader: the final reset", FirmwareUpgrade::MODE_WAIT_MS},
        {"X    No answer from the device for 10 s after", FirmwareUpgrade::MODE_WAIT_MS},
        {"X    After the boot swap and its reset, no answer", FirmwareUpgrade::MODE_WAIT_MS},
        {"X    After the final reset, no answer", FirmwareUpgrade::MODE_WAIT_MS},
        {"X    Reset after the boot swap not confirmed", FirmwareUpgrade::MODE_WAIT_MS},
    };
    void watchVerdicts() {
        if (plan_.work != Work::Upgrade && plan_.work != Work::BootUpdate) return;
        const std::string log = runLog();
        if (log.size() == runLogSize_) return;
        runLogSize_ = log.size();
        for (const Verdict& v : VERDICTS)
            if (!verdictsBefore_.count(v.text) && !verdictsSeen_.count(v.text) && log.find(v.text) != std::string::npos)
                verdictsSeen_[v.text] = s_->nowMs();
    }
    // Each verdict came no earlier than its wait allows after the last write
    // of a frame that goes once (the reset it waits on) before it.
    void checkVerdicts() {
        for (const Verdict& v : VERDICTS) {
            auto seen = verdictsSeen_.find(v.text);
            if (seen == verdictsSeen_.end()) continue;
            const uint64_t at = seen->second;
            const SerialWorld::PortSaid* reset = nullptr;
            for (const SerialWorld::PortSaid& e : s_->portSaid)
                if (e.once && e.said == SerialCanusbPort::Said::Written && e.ms <= at) reset = &e;
            if (reset && at - reset->ms < v.afterMs)
                failures_.push_back("the run log said \"" + std::string(v.text) + "\" at " + std::to_string(at) +
                                    " ms, " + std::to_string(at - reset->ms) + " ms after the reset " + reset->text +
                                    " was written to the adapter (its wait: " + std::to_string(v.afterMs) + " ms)");
        }
    }
    // The faults the line itself added (a hold keyed to a frame that goes
    // once becomes a hang, a stall or a delay from its moment) join the
    // schedule every check reads; the stand-in for a once-only frame's reply
    // holds while the port has seen the line add replies lately, during the work.
    void watchOnceFaults() {
        const auto& added = s_->line->faults().faults;
        bool changed = false;
        for (size_t i = schedule_.faults.size(); i < added.size(); ++i) schedule_.faults.push_back(added[i]);
        if (standInDrawn_) {
            // The port keeps the line's strays in mind for a while from the
            // one it saw last (unless the tty is opened afresh): armed from the
            // moment it shows them, for that while less slack for a frame's
            // window to be judged, cut when it forgets them or the work ends.
            auto* port = dynamic_cast<SerialCanusbPort*>(&V().Can.Lawicel.port());
            const bool lately = !workOver_ && port && port->straysLately();
            const uint64_t now = s_->nowMs() * 1000;
            if (lately && !standInArmed_) {
                devsim::LineFault f{devsim::LineFault::OnceStandIn};
                f.fromUs = now;
                f.toUs = now + uint64_t(std::chrono::microseconds(SerialCanusbPort::STRAY_MEMORY).count()) - 10'000'000;
                f.ppm = 1'000'000;
                f.b = standInMode_;
                schedule_.faults.push_back(f);
                changed = true;
            }
            if (!lately && standInArmed_)
                for (devsim::LineFault& f : schedule_.faults)
                    if (f.kind == devsim::LineFault::OnceStandIn && f.toUs > now) {
                        f.toUs = std::max(now, f.fromUs + 1);
                        changed = true;
                    }
            standInArmed_ = lately;
        }
        if (changed) installFaults();
    }
    // The schedule as the line runs it: once the recovery has ended every
    // fault, whatever is drawn or added later ends there too (a fault for good
    // drawn again would undo the recovery).
    uint64_t faultsCutUs_ = UINT64_MAX;
    void installFaults() {
        devsim::LineFaultSchedule s = schedule_;
        for (devsim::LineFault& f : s.faults) f.toUs = std::min(f.toUs, faultsCutUs_);
        s_->line->setFaults(s);
    }
    static constexpr const char* UPGRADE_END = "- End of upgrade";
    static size_t Occurrences(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The upgrade said done only once its closing reset reached the device,
    // which then runs its code: checked at the moment the run log says so.
    void watchUpgradeEnd() {
        if (plan_.work != Work::Upgrade || workOver_) return;
        const std::string log = runLog();
        if (log.size() == endLogSize_) return;
        endLogSize_ = log.size();
        if (Occurrences(log, UPGRADE_END) <= endsBefore_) return;
        endsBefore_ = Occurrences(log, UPGRADE_END);
        const auto& host = s_->line->hostTransmits();
        bool reset = false;
        for (size_t i = hostFrom_; i < host.size(); ++i)
            reset = reset || (host[i].fate == devsim::SimSerialLine::Fate::Carried &&
                              devsim::SimSerialLine::Goes_Once(host[i].cmd));
        if (!reset || krm().bootMode())
            addOnce("the run log said \"" + std::string(UPGRADE_END) + "\" at " + std::to_string(s_->nowMs()) + " ms, " +
                    (reset ? "" : "before its closing reset reached the bus, ") +
                    (krm().bootMode() ? "the device still in its boot loader" : "the device running its code"));
    }
    // The faults that overlap the work so far: begun by now, not ended before
    // the work began (a fault yet to come has cost the work nothing).
    devsim::LineFaultSchedule overlapping() const {
        devsim::LineFaultSchedule o = schedule_;
        o.faults.clear();
        const uint64_t now = s_->nowMs() * 1000 + 999;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.fromUs <= now && (f.toUs == UINT64_MAX || f.toUs >= startMs_ * 1000)) o.faults.push_back(f);
        return o;
    }
    uint64_t boundMs() const {
        const devsim::LineFaultSchedule on = overlapping();
        uint64_t bound = Bound_Ms(Clean_Cost(plan_.work, plan_.clicks, plan_.variant), on) + schedule_.leadUs / 1000;
        // Each refusal the adapter made so far; at most three times the rest, so
        // that an adapter refusing for good cannot put the bound off for ever.
        const uint64_t refusals = s_->line->engine().transmitsRefused() - refusedFrom_;
        bound += std::min(3 * bound, refusals * Refusal_Cost_Ms(on));
        // A line said slower than the port's longest wait ("the adapter answers
        // N ms late, beyond 2000 ms") has each window given up at that wait and
        // its frames sent again after twice the reply time: twice the rest.
        if (s_->errors().find(" late, beyond ") != std::string::npos) bound *= 2;
        // A fault for good gives the stall limit, and slack, from its start, to
        // each transfer of the work that may stall on it in turn (a Write All
        // clicked as the Read All before it stopped; a selection's Read All after a Write All).
        // Each reset clicked may stall in turn, after a wait of the explorer's
        // own for the request the program's polling holds (`resets`): two each.
        const uint64_t stalls = plan_.work == Work::Resets ? 2 * uint64_t(plan_.clicks)
                                : plan_.variant == Variant::AfterReadAll || plan_.variant == Variant::TwoDevices ? 2 : 1;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.toUs == UINT64_MAX && (f.kind == devsim::LineFault::Pull || f.kind == devsim::LineFault::Hang))
                bound = std::max(bound, f.fromUs / 1000 - startMs_ + 35000 * stalls);
        // An adapter back from a hang with its channel closed refuses every
        // frame until the bus is opened again: a fault for good from its end.
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::HangClosed && f.fromUs < f.toUs && f.toUs / 1000 >= startMs_)
                bound = std::max(bound, f.toUs / 1000 - startMs_ + 35000 * stalls);
        // A work that waits for the device's word outside a transfer (its
        // identification before a click or after one, its meeting), where no
        // stall limit ends the wait: the time the line lost every answer of
        // the device since the work began, on top.
        if (plan_.work == Work::Resets || plan_.work == Work::DeviceClicks || plan_.work == Work::OpenBus)
            bound += answersLostMs(startMs_, s_->nowMs());
        return opt_.boundFactor * bound;
    }
    // Runs until `done` holds or the bound is reached; the bound grows as
    // faults begin meanwhile (a delay for good from the middle of the work).
    bool untilBound(const std::function<bool()>& done) {
        bool ended = false;
        do ended = s_->until(leftMs(), done);
        while (!ended && leftMs() > 0);
        return ended;
    }
    // The time from `fromMs` to `toMs` in which the line lost every answer of
    // the device (each frame from the bus dropped; spans merged, those for a
    // while only): nothing the device says can identify it meanwhile. Up to
    // an adapter pulled or hung for good, whose own bound holds from then.
    uint64_t answersLostMs(uint64_t fromMs, uint64_t toMs) const {
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Pull || f.kind == devsim::LineFault::HangClosed ||
                (f.kind == devsim::LineFault::Hang && f.toUs == UINT64_MAX))
                toMs = std::min(toMs, f.fromUs / 1000);
        std::vector<std::pair<uint64_t, uint64_t>> spans;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::DropFrames && f.ppm >= 1000000 && f.toUs != UINT64_MAX) {
                const uint64_t a = std::max(f.fromUs / 1000, fromMs), b = std::min(f.toUs / 1000, toMs);
                if (a < b) spans.emplace_back(a, b);
            }
        std::sort(spans.begin(), spans.end());
        uint64_t lost = 0, upTo = 0;
        for (const auto& [a, b] : spans) {
            const uint64_t from = std::max(a, upTo);
            if (b > from) lost += b - from;
            upTo = std::max(upTo, b);
        }
        return lost;
    }
    uint64_t leftMs() const {
        const uint64_t end = startMs_ + boundMs();
        return end > s_->nowMs() ? end - s_->nowMs() : 0;
    }

    // A fault the program cannot ride out: the adapter pulled, or hung for good, by `ms`.
    // The adapter pulled or hung for good long enough before a stop at `ms`
    // that the stop can tell it. One back from a hang with its channel closed
    // answers again, refusing every frame: told once its refusals came.
    bool fatalSeenAt(uint64_t ms) const {
        auto by = [](uint64_t us, uint64_t atMs) { return us < (atMs + 1) * 1000; };  // the clock in whole ms
        for (const devsim::LineFault& f : schedule_.faults) {
            if (f.kind == devsim::LineFault::Pull && by(f.fromUs, Before(ms, SEEN_SILENT_MS))) return true;
            if (f.kind == devsim::LineFault::Hang && f.toUs == UINT64_MAX && by(f.fromUs, Before(ms, SEEN_HUNG_MS)))
                return true;
            if (f.kind == devsim::LineFault::HangClosed && f.fromUs < f.toUs && !openedSince(f.toUs) &&
                (by(f.fromUs, Before(ms, SEEN_HUNG_MS)) || by(f.toUs, Before(ms, SEEN_SILENT_MS))))
                return true;
        }
        return false;
    }
    bool fatalBy(uint64_t ms) const {
        for (const devsim::LineFault& f : schedule_.faults)
            if ((f.kind == devsim::LineFault::Pull || (f.kind == devsim::LineFault::Hang && f.toUs == UINT64_MAX)) &&
                f.fromUs < (ms + 1) * 1000)  // the clock in whole ms: a fault within that ms
                return true;
        // Back from a hang with its channel closed, the adapter carries nothing until the bus is opened again
        // (a set-up under way across the hang, such as the bus opening, opens it once the hang ends: a hang that ended).
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::HangClosed && f.fromUs < f.toUs && f.fromUs < (ms + 1) * 1000 &&
                !openedSince(f.toUs))
                return true;
        return false;
    }
    // The adapter's channel opened again from `fromUs` (the end of a hang that
    // left it closed) up to now.
    bool openedSince(uint64_t fromUs) const {
        for (uint64_t t : s_->line->channelOpens())
            if (t >= fromUs) return true;
        return false;
    }
    // Whether a fault holds at some time from `fromMs` to `toMs` (the program's clock).
    // An adapter back from a hang with its channel closed refuses every frame
    // from then on, until the bus is opened again.
    static bool ActiveIn(const devsim::LineFault& f, uint64_t fromMs, uint64_t toMs) {
        const bool forGood = f.toUs == UINT64_MAX || (f.kind == devsim::LineFault::HangClosed && f.fromUs < f.toUs);
        return f.fromUs <= toMs * 1000 + 999 && (forGood || f.toUs >= fromMs * 1000);
    }
    // Some fault the predicate takes holds within the stall a stop at `ms` reports.
    bool inStall(uint64_t ms, const std::function<bool(const devsim::LineFault&)>& kind) {
        const uint64_t span = gapLimitMs();
        const uint64_t from = ms > span ? ms - span : 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (kind(f) && ActiveIn(f, from, ms)) return true;
        return false;
    }
    // Some fault the predicate takes holds near the end of that stall: long
    // enough before the stop that the program, asking again at its resend gap,
    // would have had its answer had the fault ended (8 s, four times the worst
    // reply delay and the port's longest reply time-out).
    bool inTail(uint64_t ms, const std::function<bool(const devsim::LineFault&)>& kind) {
        uint64_t delay = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay) delay = std::max<uint64_t>(delay, f.a + f.b);
        const uint64_t span = 8000 + 4 * delay + uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count());
        const uint64_t from = ms > span ? ms - span : 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (kind(f) && ActiveIn(f, from, ms)) return true;
        return false;
    }
    // When a line of the error log was first seen (now when it was not watched).
    uint64_t seenAt(const std::string& line) const {
        for (const auto& [l, t] : seen_)
            if (l == line) return t;
        return s_->nowMs();
    }
    // The line itself kept the device's answers from the program during the
    // stall a stop at `ms` reports: damage or bytes run into its lines, densely.
    bool lineBlocksAnswers(uint64_t ms) {
        return inTail(ms, [](const devsim::LineFault& f) {
            return (f.kind == devsim::LineFault::Corrupt || f.kind == devsim::LineFault::RunInto ||
                    f.kind == devsim::LineFault::CorruptFrames || f.kind == devsim::LineFault::DropFrames ||
                    f.kind == devsim::LineFault::BrokenCr || f.kind == devsim::LineFault::MalformedFrames) &&
                   f.ppm >= 150000;
        });
    }
    // Every reply of the adapter later than the port's longest wait, through
    // the whole stall a stop at `ms` reports, on a line that leaves most of its
    // markers' replies whole (the port then measures them late): a stall there
    // is the adapter answering late, whatever else was lost.
    bool lateAllStall(uint64_t ms) const {
        const uint64_t from = ms > STALL_LIMIT_MS ? ms - STALL_LIMIT_MS : 0;
        bool late = false;
        for (const devsim::LineFault& f : schedule_.faults) {
            if (!ActiveIn(f, from, ms)) continue;
            switch (f.kind) {
                case devsim::LineFault::Delay:
                    late = late || (f.a > uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) + 100 &&
                                    f.fromUs <= from * 1000 && (f.toUs == UINT64_MAX || f.toUs > ms * 1000));
                    break;
                // The adapter silent or gone, or its replies drowned.
                case devsim::LineFault::Hang:
                case devsim::LineFault::HangClosed:
                case devsim::LineFault::WriteStall:
                case devsim::LineFault::Pull:
                case devsim::LineFault::Flood:
                case devsim::LineFault::LongLine:
                case devsim::LineFault::MarkerNoise:
                // Lines of noise among them: the port may take none of them for sure.
                case devsim::LineFault::NoiseLines:
                case devsim::LineFault::BellNoise: return false;
                // Markers' replies damaged or lost densely.
                case devsim::LineFault::Corrupt:
                case devsim::LineFault::RunInto:
                case devsim::LineFault::BrokenCr:
                case devsim::LineFault::DropMarkerReply:
                    if (f.ppm >= 150000) return false;
                    break;
                default: break;
            }
        }
        return late;
    }
    static bool Is_Noise(const devsim::LineFault& f) {
        switch (f.kind) {
            case devsim::LineFault::Delay:
            case devsim::LineFault::Refuse:
            case devsim::LineFault::Hang:
            case devsim::LineFault::HangClosed:
            case devsim::LineFault::WriteStall:
            case devsim::LineFault::Pull:
            case devsim::LineFault::OnceHeld: return false;
            default: return true;
        }
    }
    // Each cause a stop names is checked against the faults that held during
    // the stall it reports (a set-up that failed is judged by busClosed()).
    void checkStopCauses() {
        std::vector<std::string> all = newLines();
        if (!P().Failure_Status.empty()) all.push_back(P().Failure_Status);
        for (const std::string& l : all) {
            if (!Is_Stop(l) || Has(l, {"set-up failed", "closed by the user"})) continue;
            const uint64_t at = seenAt(l);
            if (Has(l, {"no answer from the CAN adapter", "no answer from the adapter"}) &&
                !inStall(at, [](const devsim::LineFault& f) {
                    // Replies later than the port waits are the adapter answering late, said so, never its silence.
                    return f.kind == devsim::LineFault::Hang || f.kind == devsim::LineFault::Pull ||
                           f.kind == devsim::LineFault::HangClosed || f.kind == devsim::LineFault::WriteStall ||
                           ((f.kind == devsim::LineFault::DropFrameReply || f.kind == devsim::LineFault::DropMarkerReply) &&
                            f.ppm >= 150000);
                }))
                failures_.push_back("the adapter answered all along, but a stop blames its silence: " + l);
            // (An adapter back from a hang, its channel closed or not, answers
            // what was written into it late: its replies came that late.)
            if (Has(l, {"answers late", "no answer in time"}) &&
                !inStall(at, [](const devsim::LineFault& f) {
                    return f.kind == devsim::LineFault::Delay || f.kind == devsim::LineFault::Hang ||
                           f.kind == devsim::LineFault::HangClosed;
                }))
                failures_.push_back("no reply was late, but a stop says the adapter answers late: " + l);
            if (Has(l, {"kept refusing", "refuses frames"}) &&
                !inStall(at, [](const devsim::LineFault& f) {
                    return f.kind == devsim::LineFault::Refuse || f.kind == devsim::LineFault::HangClosed;
                }))
                failures_.push_back("the adapter refused nothing, but a stop says it refuses: " + l);
            if (Has(l, {"noise on its serial line", "stray replies"}) && !inStall(at, Is_Noise))
                failures_.push_back("the line had no noise, but a stop names noise: " + l);
            if (Has(l, {"CAN adapter lost"}) && !fatalBy(at))
                failures_.push_back("the adapter was never pulled, but a stop says it was lost: " + l);
        }
    }

    // What the page shows: no field of the power box's outputs shows a value
    // for a cell the program never asked the device for.
    void checkShown() {
        if (shownFlagged_) return;
        // The cells asked so far: the read requests the program wrote since the last look.
        const std::string& bytes = s_->line->received();
        const size_t end = bytes.rfind('\r');
        if (end != std::string::npos && end + 1 > scanned_) {
            For_Frames_On_Serial_Line(bytes.substr(scanned_, end + 1 - scanned_), [&](const TrameCAN& f) {
                if (f.DLC != 8 || f.Data[0] != 0 || f.Data[1] != 0xF0) return;
                const size_t first = size_t(f.Data[2]) << 8 | f.Data[3];
                const size_t count = size_t(f.Data[4]) << 8 | f.Data[5];
                for (size_t i = first; i < first + count && i < asked_.size(); ++i) asked_[i] = true;
            });
            scanned_ = end + 1;
        }
        const std::vector<bool>& asked = asked_;
        Form_KRM& page = s_->page();
        std::string shown;
        for (int i = 0; i < 6; ++i) {
            const size_t base = 0x90 + 8 * size_t(i);
            const std::pair<ui::TextBox*, size_t> fields[] = {{&page.Iovl(i), base},
                                                              {&page.I2t(i), base + 1},
                                                              {&page.TextPWB_Inhibition(i), base + 2},
                                                              {&page.Vmin(i), base + 3},
                                                              {&page.Vmax(i), base + 4}};
            for (const auto& [box, cell] : fields)
                if (!asked[cell] && page.Holds_Value(*box))
                    shown += " cell " + std::to_string(cell) + " as \"" + std::string(box->Text) + "\"";
        }
        if (!shown.empty()) {
            shownFlagged_ = true;
            failures_.push_back("the page shows values of cells never read (at " + std::to_string(s_->nowMs()) +
                                " ms):" + shown);
        }
    }

    // What the port said of each frame against what the adapter did with it:
    // none said carried that did not reach the bus, none said refused or not
    // sent that did; a frame that must go once reached the bus at most once.
    void checkHistory() {
        const auto& host = s_->line->hostTransmits();
        const auto& said = s_->portSaid;
        using Said = SerialCanusbPort::Said;
        using Fate = devsim::SimSerialLine::Fate;
        // Each event's write in `host` (the frame's last write before it; none: -1).
        std::vector<long> at(said.size(), -1);
        std::map<uint64_t, uint64_t> writtenMs;  // a frame's last write, by number
        std::vector<uint64_t> writeMs(said.size(), 0);
        std::map<uint64_t, size_t> carriedCopies;  // copies of a frame that reached the bus
        std::set<uint64_t> once;
        {
            size_t h = 0;
            std::map<uint64_t, size_t> lastWrite;
            for (size_t i = 0; i < said.size(); ++i) {
                const SerialWorld::PortSaid& e = said[i];
                if (e.once) once.insert(e.number);
                if (e.said == Said::Written) {
                    // The host's writes in order; one the line did not take (pulled) has none.
                    size_t k = h;
                    while (k < host.size() && host[k].cmd != e.text && k < h + 4) ++k;
                    if (k < host.size() && host[k].cmd == e.text) {
                        lastWrite[e.number] = k;
                        writtenMs[e.number] = e.ms;
                        h = k + 1;
                        if (host[k].fate == Fate::Carried) ++carriedCopies[e.number];
                    } else {
                        lastWrite.erase(e.number);
                    }
                    continue;
                }
                if (auto w = lastWrite.find(e.number); w != lastWrite.end()) {
                    at[i] = long(w->second);
                    writeMs[i] = writtenMs[e.number];
                }
            }
        }
        // The frames the port settled at once (one marker's window, or a few
        // settled in the same millisecond) whose replies it took in step. A
        // window holding a frame whose own reply the line lost, with a reply
        // the line made up on its way meanwhile, may read in step with that
        // reply standing in for the lost one, and each reply then taken for
        // the next frame's. Until the line shows it adds replies (a reply too
        // many, or of the wrong kind), no port can tell that from the
        // adapter's word; once it has, the port says such fates unknown.
        std::vector<uint64_t> made = s_->line->madeReplies();
        std::sort(made.begin(), made.end());
        std::vector<bool> excused(said.size(), false);
        for (size_t i = 0; i < said.size();) {
            size_t j = i;
            if (said[i].said == Said::Written) {
                ++i;
                continue;
            }
            bool lost = false;
            uint64_t first = UINT64_MAX;
            while (j < said.size() && said[j].said != Said::Written && said[j].ms == said[i].ms) {
                if (at[j] >= 0 && host[size_t(at[j])].replyDropped) lost = true;
                if (at[j] >= 0) first = std::min(first, writeMs[j]);
                ++j;
            }
            if (lost && first != UINT64_MAX) {
                // Its replies are those read since the marker's reply before
                // it, which came at most the port's longest reply wait before
                // its first write (frames were in flight meanwhile).
                const uint64_t from = (first > 3000 ? first - 3000 : 0) * 1000, to = (said[i].ms + 1) * 1000;
                const auto it = std::lower_bound(made.begin(), made.end(), from);
                if (it != made.end() && *it <= to)
                    for (size_t k = i; k < j; ++k) excused[k] = !said[k].strays;
            }
            i = j;
        }
        auto fateName = [](Fate f) {
            switch (f) {
                case Fate::Carried: return "carried it";
                case Fate::Refused: return "did not put it on the bus";
                case Fate::Lost: return "never took it (the tty closed)";
                case Fate::Waiting: return "had not taken it";
            }
            return "?";
        };
        size_t wrong = 0;
        auto flag = [&](const std::string& what) {
            if (++wrong <= 3) failures_.push_back(what);
        };
        // A frame that must go once sent again as its refusal was such a stand-in;
        // one given up after such a refusal before it went again (its write the same).
        std::set<uint64_t> sentAgainUnknowing;
        std::map<uint64_t, long> refusedUnknowing;
        for (size_t i = 0; i < said.size(); ++i) {
            const SerialWorld::PortSaid& e = said[i];
            if (excused[i] && e.said == Said::Refused) {
                sentAgainUnknowing.insert(e.number);
                refusedUnknowing[e.number] = at[i];
            }
            if (e.said == Said::NotSent && at[i] >= 0) {
                const auto r = refusedUnknowing.find(e.number);
                if (r != refusedUnknowing.end() && r->second == at[i]) continue;
            }
            if (e.said == Said::Written || excused[i]) continue;
            if (at[i] < 0) {
                if (e.said == Said::Carried)
                    flag("the port said frame " + e.text + " (#" + std::to_string(e.number) + ", at " +
                         std::to_string(e.ms) + " ms) carried, but never wrote it to the adapter");
                continue;
            }
            const Fate fate = host[size_t(at[i])].fate;
            if (e.said == Said::Carried && fate != Fate::Carried)
                flag("the port said frame " + e.text + " (#" + std::to_string(e.number) + ", at " + std::to_string(e.ms) +
                     " ms) carried, but the adapter " + fateName(fate));
            if ((e.said == Said::Refused || e.said == Said::NotSent) && fate == Fate::Carried)
                flag("the port said frame " + e.text + " (#" + std::to_string(e.number) + ", at " + std::to_string(e.ms) +
                     " ms) " + (e.said == Said::Refused ? "refused" : "not sent") + ", but the adapter carried it onto the bus");
        }
        for (uint64_t n : once)
            if (carriedCopies[n] > 1 && !sentAgainUnknowing.count(n))
                flag("a frame that must go once (#" + std::to_string(n) + ") reached the bus " +
                     std::to_string(carriedCopies[n]) + " times");
        if (wrong > 3) failures_.push_back("and " + std::to_string(wrong - 3) + " more frames said so");
    }

    // Whether the line holds one of the words, in any letter case.
    static bool Has(const std::string& line, std::initializer_list<const char*> words) {
        std::string low(line);
        for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const char* w : words) {
            std::string lw(w);
            for (char& c : lw) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (low.find(lw) != std::string::npos) return true;
        }
        return false;
    }
    // A line that ends a run, or drops a request, with its cause.
    static bool Is_Stop(const std::string& line) {
        return Has(line, {" stopped", " failed", "Not sent to the device", "aborted"});
    }
    static bool Names_Adapter(const std::string& line) {
        return Has(line, {"CAN adapter lost", "no answer from the CAN adapter", "no answer from the adapter",
                          "no sure reply from the CAN adapter", "kept refusing frames",
                          "no answer in time from the CAN adapter",
                          "refuses frames", "set-up failed"});
    }
    static bool Blames_Silent_Device(const std::string& line) {
        return Has(line, {"no answer from the device", "Device not in boot mode"});
    }
    // The device's own word: an error answer, a value it holds otherwise.
    static bool Blames_Device_Word(const std::string& line) {
        return Has(line, {"Device error", "by this error", "Verification failled", "Write error", "Unknow error code",
                          "holds "});
    }
    // The run stopped: a failure said in the status or the error log since the work began.
    bool stopped() {
        if (!P().Failure_Status.empty()) return true;
        for (const std::string& l : newLines())
            if (Is_Stop(l)) return true;
        return false;
    }
    static uint64_t Before(uint64_t ms, uint64_t span) { return ms > span ? ms - span : 0; }
    // When the last stop said since the work began was first seen (now when
    // only the status says it).
    uint64_t lastStopAt() {
        uint64_t at = 0;
        for (const std::string& l : newLines())
            if (Is_Stop(l)) at = std::max(at, seenAt(l));
        return at == 0 ? s_->nowMs() : at;
    }
    // Every cause said since the work began is true.
    void checkCauses() {
        bool adapter = false;
        std::string silent, word;
        for (const std::string& l : newLines()) {
            // A stop the user made is its own cause, whatever the line did meanwhile.
            adapter = adapter || Names_Adapter(l) || Has(l, {"closed by the user"});
            if (silent.empty() && Blames_Silent_Device(l)) silent = l;
            // A word of the device planted for the run is true where it names that word.
            if (word.empty() && Blames_Device_Word(l) && (heldWord_.empty() || l.find(heldWord_) == std::string::npos) &&
                !(errorAtMs_ && Has(l, {errorWord_.c_str(), "by this error", "Device error"})))
                word = l;
        }
        if (fatalSeenAt(lastStopAt()) && stopped() && !adapter)
            addOnce("the adapter was pulled or hung for good, but no stop names it: " + newErrors());
        if (!silent.empty() && (fatalSeenAt(seenAt(silent)) || !lineBlocksAnswers(seenAt(silent))))
            addOnce("the device answered all along, but a stop blames its silence: " + silent);
        if (!silent.empty() && lateAllStall(seenAt(silent)))
            addOnce("the adapter answered later than the port waits all through the stall, but a stop blames the "
                    "device's silence: " + silent);
        if (!word.empty())
            addOnce("the device said nothing wrong, but the program took a word of it for one: " + word +
                    (heldWord_.empty() ? "" : " (it said only " + heldWord_ + ")"));
    }

    // The program's transfer flags, for a report.
    std::string flags() {
        std::ostringstream o;
        o << "Read All " << (tb().ReadAll_.BackColor == COLOR_YELLOW ? "yellow" : "grey") << ", Write All "
          << (tb().WriteAll_.BackColor == COLOR_YELLOW ? "yellow" : "grey") << ", Transfer_Busy " << P().Transfer_Busy
          << ", ring " << P().File_Envoi_Level() << ", Ready_Next " << P().Ready_Next << ", Wait_Answer "
          << P().Wait_Answer << ", awaiting confirmation " << P().Awaiting_Confirmation() << ", request held "
          << P().Request_Held() << ", upgrade " << V().Upgrade.Running() << " FW_State " << int(P().FW_State)
          << ", done status \"" << P().Done_Status << "\", failure status \"" << P().Failure_Status << "\"";
        return o.str();
    }
    // The device's last requests ("W F00092=05", "R F00300 x64", "C2"), for a report.
    std::string lastRequests(size_t n) {
        const auto& r = krm().requests();
        auto address = [](const TrameCAN& f) { return uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]; };
        // The keep-alive's reads (one cell at 0xF00014) counted, not listed.
        auto keepAlive = [&](const TrameCAN& f) { return f.Data[0] == 0 && address(f) == 0xF00014 && f.Data[5] == 1; };
        size_t from = r.size(), shown = 0, keepAlives = 0;
        while (from > 0 && shown < n) {
            --from;
            if (keepAlive(r[from]))
                ++keepAlives;
            else
                ++shown;
        }
        std::ostringstream o;
        o << " (and " << keepAlives << " keep-alive reads):" << std::hex << std::uppercase;
        for (size_t i = from; i < r.size(); ++i) {
            const TrameCAN& f = r[i];
            if (keepAlive(f)) continue;
            const uint32_t a = address(f);
            if (f.Data[0] == 0)
                o << " R" << a << "x" << std::dec << (f.Data[4] * 256 + f.Data[5]) << std::hex;
            else if (f.Data[0] == 1)
                o << " W" << a << "=" << int(f.Data[6]);
            else
                o << " C" << int(f.Data[0]);
        }
        return o.str();
    }

    // Runs until the work is no longer under way (`busy` false); a run still
    // under way at the bound is a fault. True when it ended without a stop.
    bool settle(const char* what, const std::function<bool()>& busy, uint64_t stepMs = 10) {
        // The bound grows with the adapter's refusals meanwhile.
        bool ended = false;
        watchProgress_ = true;
        progressMs_ = s_->nowMs();
        requestsLooked_ = krm().requests().size();
        askedBefore_.clear();  // each transfer's progress its own (a Write All after a Read All reads again)
        answeredBefore_.clear();
        wholeLooked_ = s_->line->wholeFrames().size();
        do {
            ended = s_->until(leftMs(), [&] {
                if (krm().requestTotal() != requestsSeen_) {
                    requestsSeen_ = krm().requestTotal();
                    lastRequestMs_ = s_->nowMs();
                }
                return !busy();
            }, stepMs);
        } while (!ended && leftMs() > 0);
        watchProgress_ = false;
        if (!ended) {
            std::ostringstream o;
            o << what << " still under way after " << (s_->nowMs() - startMs_) << " ms (bound " << boundMs() << " ms)"
              << (stopped() ? ", though a stop was said" : ", nothing said") << "; the device got "
              << (krm().requestTotal() - requestsFrom_) << " requests, the last "
              << (s_->nowMs() - lastRequestMs_) << " ms ago; its last requests" << lastRequests(8) << "; " << flags();
            failures_.push_back(o.str());
            return false;
        }
        checkCauses();
        return !stopped();
    }

    // A Read All or Write All under way. Once it stopped saying why, its buttons
    // back, what the send ring still holds is the program's own polling (the
    // keep-alive, held by a silent adapter), no part of it.
    bool transferUnderWay() { return s_->readWriteRunning() && !(stopped() && !tb().ReadWrite_Running()); }

    // A button greyed when the user clicks it takes no click: no transfer
    // starts, and none is judged done (the polling the ring does meanwhile is
    // no part of it). Faults drawn before the click (noise on the line, the
    // device's answers lost) can grey it: the device timed out, its
    // identification asked again; the adapter pulled before it closes the
    // bus ("CAN adapter lost"). The toolbox then says why.
    bool greyedAtClick(bool taken, const char* what) {
        if (taken) return false;
        const std::string status = tb().WorkInProgress_.Text;
        bool pulled = false;
        for (const devsim::LineFault& f : schedule_.faults)
            pulled = pulled || (f.kind == devsim::LineFault::Pull && f.fromUs <= s_->nowMs() * 1000);
        if (!Has(status, {"Timeout from device", "answers late", "not identified"}) &&
            !(pulled && Has(status, {"CAN adapter lost"})))
            failures_.push_back(std::string(what) + " greyed at the click, and the status says no why: \"" + status + "\"");
        return true;
    }

    void readAll() {
        startFaults();
        armDeviceError(false);
        if (greyedAtClick(tb().ReadAll_.userClick(), "Read All")) return endDeviceError(false, "Read All");
        const bool done = settle("Read All", [&] { return transferUnderWay(); });
        endDeviceError(done, "Read All");
        if (done && !errorInRun_) {
            const auto [cells, differ] = s_->cellsDiffer();
            if (differ)
                failures_.push_back("Read All done, but " + std::to_string(differ) + " of " + std::to_string(cells) +
                                    " cells differ from the device");
        }
    }

    void writeAll() {
        Form_KRM& page = s_->page();
        const size_t cell = 0x92 + 8 * size_t(plan_.output);  // the output's inhibition time, in 10 ms
        const uint8_t was = krm().param(cell);
        const uint8_t want = uint8_t((was + 1 + plan_.seed % 200) % 250);
        ui::TextBox& box = page.TextPWB_Inhibition(plan_.output);
        box.userType(std::to_string(int(want) * 10));
        box.userKeyPress(13);
        std::vector<uint8_t> before(devsim::SimDevice::PARAMS);
        for (size_t i = 0; i < before.size(); ++i) before[i] = krm().param(i);
        const size_t boxes = s_->W().msg.count();
        startFaults();
        keepBits(cell, want);
        armDeviceError(true);
        const bool taken = tb().WriteAll_.userClick();
        if (s_->W().msg.count() != boxes) {
            failures_.push_back("Write All refused: " + s_->W().msg.last().text);
            return;
        }
        if (greyedAtClick(taken, "Write All")) return endDeviceError(false, "Write All");
        const bool done = settle("Write All", [&] { return transferUnderWay(); });
        endDeviceError(done, "Write All");
        std::string changed;
        for (size_t i = 0; i < before.size(); ++i)
            if (i != cell && krm().param(i) != before[i])
                changed += " " + std::to_string(i) + ":" + std::to_string(before[i]) + "->" + std::to_string(krm().param(i));
        if (!changed.empty()) failures_.push_back("Write All changed cells nobody edited:" + changed);
        if (done && krm().param(cell) != want)
            failures_.push_back("Write All done, but the device holds " + std::to_string(krm().param(cell)) +
                                " where " + std::to_string(want) + " was typed");
    }
    // For a quarter of the Write Alls (a stream of their own), the device
    // keeps a bit of the edited cell clear whatever is written to it: its
    // answer carries the value it holds, the program's word on the run must say
    // so (the value typed is not on the device), and that word is true.
    void keepBits(size_t cell, uint8_t want) {
        if (!opt_.pairs || opt_.clean || opt_.delayOnlyMs || want == 0) return;
        devsim::SeededRandom r(plan_.seed * 0x2545F4914F6CDD1Dull + 17);
        if (r.below(4) != 0) return;
        uint8_t mask = 0;
        for (uint64_t bit = r.below(8); !mask; bit = (bit + 1) % 8)
            if (want & (1u << bit)) mask = uint8_t(1u << bit);
        const uint32_t address = 0xF00000 + uint32_t(cell);
        krm().keepBitsClear(address, mask);
        std::ostringstream o;
        o << "H" << std::hex << std::uppercase << address << std::dec << ": written " << int(want)
          << ", the device holds " << int(want & ~mask);
        heldWord_ = o.str();
    }

    // For a tenth of the plain Read Alls and Write Alls (a stream of their own)
    // on a line that loses no frame from the bus, one answer of the device
    // during the run is an error (write protect or a write error for a Write
    // All, an address error for a Read All): the run must end at once, saying
    // the device's word (watchDeviceError), never done.
    void armDeviceError(bool write) {
        if (!opt_.pairs || opt_.clean || opt_.delayOnlyMs) return;
        devsim::SeededRandom r(plan_.seed * 0x9E3779B97F4A7C15ull + 43);
        if (r.below(10) != 0) return;
        using F = devsim::LineFault;
        uint64_t late = 0;
        for (const F& f : schedule_.faults) {
            switch (f.kind) {
                case F::DropFrames: case F::CorruptFrames: case F::MalformedFrames: case F::RunInto:
                case F::BrokenCr: case F::Flood: case F::LongLine: case F::Hang: case F::Pull: case F::HangClosed:
                case F::WriteStall: case F::OnceHeld: case F::OnceStandIn:
                    return;  // the answer may never reach the program
                case F::Delay: late = std::max<uint64_t>(late, uint64_t(f.a) + f.b); break;
                default: break;
            }
        }
        using D = devsim::SimDevice;
        const uint8_t code = write ? (r.below(2) ? D::WRITE_PROTECTED : D::WRITE_ERROR) : D::ADDRESS_ERROR;
        errorWord_ = code == D::WRITE_PROTECTED ? "Write Protect enable"
                     : code == D::WRITE_ERROR   ? "Write error at H"
                                                : "Adresse Error";
        errorLateMs_ = late;
        errorsSentFrom_ = krm().errorAnswersSent();
        krm().failAnswer(code, false, unsigned(1 + r.below(write ? 40 : 600)));
        errorArmed_ = true;
    }
    // The device's error answer came during the run: the run ends at once.
    // Once the line's delay and DEVICE_ERROR_GRACE_MS have passed (the answer
    // has reached the program, and what it wrote before is on the bus), the
    // device gets no more of the run's requests (the keep-alive's reads are
    // none of them); DEVICE_ERROR_MS after it, the run is over and the error
    // log says the device's word.
    static constexpr uint64_t DEVICE_ERROR_GRACE_MS = 1000, DEVICE_ERROR_MS = 3000;
    void watchDeviceError() {
        if (!errorArmed_ || errorJudged_) return;
        const uint64_t now = s_->nowMs();
        if (errorAtMs_ == 0) {
            if (krm().errorAnswersSent() == errorsSentFrom_) return;
            errorAtMs_ = now;
            errorInRun_ = transferUnderWay();
            if (!errorInRun_) errorJudged_ = true;
            return;
        }
        const auto& r = krm().requests();
        if (errorRequestsAt_ == SIZE_MAX) {
            if (now >= errorAtMs_ + errorLateMs_ + DEVICE_ERROR_GRACE_MS) errorRequestsAt_ = r.size();
            return;
        }
        if (now < errorAtMs_ + errorLateMs_ + DEVICE_ERROR_MS) return;
        errorJudged_ = true;
        size_t after = 0;
        for (size_t i = errorRequestsAt_; i < r.size(); ++i) {
            const TrameCAN& f = r[i];
            const uint32_t a = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
            if (!(f.Data[0] == 0 && a == 0xF00014 && f.Data[5] == 1)) ++after;
        }
        const bool said = newErrors().find(errorWord_) != std::string::npos;
        const bool over = !transferUnderWay();
        if (said && over && after == 0) return;
        std::string what = !said ? "the error log does not say it" : !over ? "the run still goes on" : "";
        if (after) what += std::string(what.empty() ? "" : ", and ") + "the device got " + std::to_string(after) +
                           " more of the run's requests";
        failures_.push_back("the device answered an error (\"" + errorWord_ + "\") at " + std::to_string(errorAtMs_) +
                            " ms, but " + what + " " + std::to_string(now - errorAtMs_) + " ms later;" +
                            lastRequests(6) + "; " + flags());
    }
    // The run over: an error answer that never came is given up (it would
    // fall on the recovery's reads); one that came in the run is judged, and
    // left the run not done.
    void endDeviceError(bool done, const char* what) {
        if (!errorArmed_) return;
        if (errorAtMs_ == 0) krm().cancelFailAnswers();
        watchDeviceError();
        if (errorInRun_ && !errorJudged_)
            s_->until(errorLateMs_ + DEVICE_ERROR_MS + 100, [&] { return errorJudged_; });
        if (errorInRun_ && done)
            failures_.push_back(std::string(what) + " ended done though the device answered an error (\"" +
                                errorWord_ + "\") at " + std::to_string(errorAtMs_) + " ms");
    }

    std::filesystem::path hexPath() const {
        return std::filesystem::temp_directory_path() /
               ("vrx_explore_" + std::to_string(::getpid()) + "_" + std::to_string(plan_.seed) + ".hex");
    }
    void openFile(const std::string& text) {
        const std::filesystem::path hex = hexPath();
        std::ofstream(hex) << text;
        s_->W().files.push(hex.string());
        V().MDIForm1.OpenFirmware.userClick();
        std::filesystem::remove(hex);
    }
    std::string runLog() { return link().WStatus.Text; }
    // "Load" or "Boot Update" refused at the click, the device not identified
    // then (its answers lost under the faults before it): no run to judge. The
    // refusal is said at once, on top of the run's log.
    bool refusedAtClick() {
        if (V().Upgrade.Running()) return false;
        const std::string log = runLog();
        const std::string top = log.substr(0, log.find('\n'));
        return top.rfind("X   ", 0) == 0 && top.find(" refused: ") != std::string::npos &&
               top.find("is not identified now") != std::string::npos;
    }

    // The file stays what "Load" writes whatever is done after it was opened:
    // a Write All (which fills the edit copies with the device's bytes) or a
    // click on the device (which blanks them).
    void betweenOpenAndLoad() {
        switch (plan_.between) {
        case Plan::Between::Nothing: return;
        case Plan::Between::WriteAll:
            tb().WriteAll_.userClick();
            if (!s_->until(30000, [&] { return !transferUnderWay(); }))
                failures_.push_back("the Write All between the file's opening and its load did not end on a clean line");
            return;
        case Plan::Between::DeviceClick:
            s_->W().click(krm());
            if (!s_->until(30000, [&] { return P().Device_Identified() && !transferUnderWay() && !P().Request_Held(); }))
                failures_.push_back("the device clicked between the file's opening and its load was not met on a clean line");
            return;
        }
    }

    void upgrade() {
        const std::string text = devsim::Firmware_Hex(krm(), CODE_END);
        openFile(text);
        const std::array<uint8_t, 0x10000> file = Hex_Memory(text);
        const std::vector<uint8_t> code(file.begin() + 0x1000, file.begin() + CODE_END);
        betweenOpenAndLoad();
        if (!link().LoadDevice.Enabled) {
            failures_.push_back("\"Load\" not offered on a clean line: " + runLog());
            return;
        }
        startFaults();
        link().LoadDevice.userClick();
        if (refusedAtClick()) return;
        if (!settle("upgrade", [&] { return V().Upgrade.Running(); })) return;
        if (krm().bootMode()) failures_.push_back("upgrade done, but the device is still in its boot loader");
        size_t differ = 0;
        for (size_t i = 0; i < code.size(); ++i) differ += krm().mem(0x1000 + i) != code[i];
        if (differ) failures_.push_back("upgrade done, but " + std::to_string(differ) + " code bytes differ on the device");
        if (runLog().find("- Process Terminated.") == std::string::npos)
            failures_.push_back("upgrade ended without a stop, yet its log does not say it ended well");
    }

    void bootUpdate() {
        const std::string text = devsim::Firmware_Hex_With_Boot(krm());
        openFile(text);
        betweenOpenAndLoad();
        if (!link().LoadBoot.Enabled) {
            failures_.push_back("\"Boot Update\" not offered on a clean line: " + runLog());
            return;
        }
        // The file's boot loader, as the device holds it once swapped in.
        const std::array<uint8_t, 0x10000> file = Hex_Memory(text);
        const std::vector<uint8_t> boot(file.begin() + BOOT_START, file.begin() + BOOT_END);
        const size_t swaps = krm().swapBootCount();
        startFaults();
        link().LoadBoot.userClick();
        if (refusedAtClick()) return;
        const bool done = settle("boot update", [&] { return V().Upgrade.Running(); });
        const size_t n = krm().swapBootCount() - swaps;
        if (n > 1) failures_.push_back("the boot swapped " + std::to_string(n) + " times");
        if (done && n != 1) failures_.push_back("boot update done, but the boot swapped " + std::to_string(n) + " times");
        if (done && krm().bootMode()) failures_.push_back("boot update done, but the device is in its boot loader");
        if (done && n == 1) {
            size_t differ = 0;
            for (size_t i = 0; i < boot.size(); ++i) differ += krm().mem(BOOT_START + i) != boot[i];
            if (differ)
                failures_.push_back("boot update done, but " + std::to_string(differ) +
                                    " bytes of the boot loader differ on the device");
        }
    }

    void resets() {
        startFaults();
        const size_t resets = krm().resetCount();
        int clicked = 0;
        // The clicks whose reset reached the device, or that were said not sent or not sure.
        auto known = [&] {
            return krm().resetCount() - resets + count("Not sent to the device: the reset") +
                   count("Not sure the device got the reset");
        };
        for (int i = 0; i < plan_.clicks; ++i) {
            // Each click on the device identified again after the last reset.
            auto ready = [&] { return !busOpen() || (P().Device_Identified() && !P().Request_Held()); };
            // On a line that fails for good the program's own polling may hold a
            // request for good (sent again, dropped at the stall limit, asked
            // again): the technician clicks anyway once the stall limit and
            // slack have passed, and the program must say what became of it.
            if (!s_->until(std::min<uint64_t>(35000, leftMs()), ready) && fatalBy(s_->nowMs()) && busOpen() &&
                leftMs() > 0) {
                tb().BoutonAsk4Reset.userClick();
                ++clicked;
                untilBound([&] { return !busOpen() || known() >= size_t(clicked); });
                continue;
            }
            if (!untilBound(ready)) {
                if (!fatalBy(s_->nowMs()))
                    failures_.push_back("the device was not identified again for click " + std::to_string(i + 1) + " (" +
                                        (P().Device_Identified() ? "identified, a request held" : "not identified") +
                                        "; its last requests" + lastRequests(8) + "; " + flags() + ")");
                break;
            }
            if (!busOpen()) break;
            tb().BoutonAsk4Reset.userClick();
            ++clicked;
            untilBound([&] { return !busOpen() || known() >= size_t(clicked); });
        }
        settle("resets", [&] { return busOpen() && known() < size_t(clicked); });
        const size_t n = krm().resetCount() - resets;
        const size_t notSent = count("Not sent to the device: the reset"), unsure = count("Not sure the device got the reset");
        if (n > size_t(clicked))
            failures_.push_back(std::to_string(clicked) + " clicks reset the device " + std::to_string(n) + " times");
        else if (n + notSent + unsure < size_t(clicked) && !fatalBy(s_->nowMs()))
            failures_.push_back(std::to_string(clicked) + " clicks reset the device " + std::to_string(n) +
                                " times, and nothing says why the others did not");
        if (notSent && n + notSent > size_t(clicked))
            failures_.push_back("a reset said not sent reached the device");
    }
    size_t count(const std::string& text) {
        const std::string e = newErrors();
        size_t n = 0;
        for (size_t at = e.find(text); at != std::string::npos; at = e.find(text, at + 1)) ++n;
        return n;
    }

    void deviceClicks() {
        startFaults();
        for (int i = 0; i < plan_.clicks; ++i) {
            if (!s_->W().click(krm())) {
                failures_.push_back("no node of the device to click (click " + std::to_string(i + 1) + ")");
                return;
            }
            if (busOpen() && !untilBound([&] { return !busOpen() || P().Device_Identified(); })) {
                if (fatalBy(s_->nowMs())) break;  // the causes said are checked below
                failures_.push_back("the device was not identified after click " + std::to_string(i + 1) + " within " +
                                    std::to_string(boundMs()) + " ms");
                return;
            }
            if (!busOpen()) {
                busClosed("click " + std::to_string(i + 1));
                break;
            }
        }
        checkCauses();
    }
    // The bus opened from the toolbox with the faults from the start: the
    // device met (identified, read, its page painted), or the bus closed with
    // a true cause.
    void openBus() {
        startFaults();
        s_->openBus();
        // Met, or the automatic Read All of the selection stopped saying why.
        auto met = [&] { return s_->ready() && s_->page().Holds_Value(s_->page().Iovl(0)); };
        if (busOpen() && !untilBound([&] { return !busOpen() || met() || (stopped() && !s_->readWriteRunning()); })) {
            if (!fatalBy(s_->nowMs()))
                failures_.push_back("the device was not met within " + std::to_string(boundMs()) + " ms of the bus opening: " +
                                    (P().Device_Identified() ? "identified" : "not identified") +
                                    (s_->readWriteRunning() ? ", a transfer under way" : "") +
                                    (V().Auto_ReadAll ? ", its automatic Read All due" : "") +
                                    (tb().ReadAll_.Enabled ? "" : ", Read All disabled") +
                                    (s_->page().Holds_Value(s_->page().Iovl(0)) ? "" : ", the page not painted") +
                                    "; kind " + std::to_string(int(P().DeviceKind)) + ", device label \"" +
                                    std::string(tb().LabelDevice_.Caption) + "\", " +
                                    std::to_string(s_->cellsDiffer().first) + " cells received; its last requests" +
                                    lastRequests(12) + "; " + flags());
        }
        if (!busOpen()) busClosed("the bus opening");
        checkCauses();
    }

    // The bus closed by itself: the cause is said, and true.
    void busClosed(const std::string& when) {
        const std::string e = newErrors();
        if (e.find("set-up failed") == std::string::npos && e.find("CAN adapter lost") == std::string::npos)
            failures_.push_back("the bus closed at " + when + " and nothing says why: " + e);
        else if (!fatalBy(s_->nowMs()) && !hungAround(s_->nowMs()) && !drownedAround(s_->nowMs(), e) &&
                 !spentAround(s_->nowMs(), e))
            failures_.push_back("the bus closed at " + when + " while the adapter answered: " + e);
    }
    // The set-up has one set-up time for all of its steps (twice SETUP_TIME
    // beside the three round trips a clean one takes): the line lost or damaged so
    // many of its replies within it that the waits they cost the port before
    // asking again (a reply time-out at least, twice the line's delay on a
    // slow line) fill that slack. A set-up that then failed at its set-up
    // time, saying so, did what it must.
    bool spentAround(uint64_t ms, const std::string& said) const {
        if (said.find("set-up time") == std::string::npos && said.find("noise on its serial line") == std::string::npos &&
            said.find("no answer from the adapter") == std::string::npos)
            return false;
        auto* port = dynamic_cast<SerialCanusbPort*>(&s_->V().Can.Lawicel.port());
        if (!port) return false;
        const uint64_t budget = uint64_t(port->setupBudget().count());
        uint64_t delay = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay && f.fromUs < (ms + 1) * 1000 && (f.toUs == UINT64_MAX || f.toUs / 1000 + budget >= ms))
                delay = std::max<uint64_t>(delay, f.a + f.b);
        uint64_t damaged = 0;
        for (const std::string& t : s_->line->trace()) {
            const uint64_t at = uint64_t(std::strtod(t.c_str(), nullptr));
            if (at + budget < ms || at > ms) continue;
            damaged += t.find("dropped reply") != std::string::npos || t.find("corrupted a line") != std::string::npos ||
                       t.find("noise ran into a line") != std::string::npos;
        }
        const uint64_t cost = std::max<uint64_t>(250, 2 * delay);
        // Its slack for asking again: SETUP_TIME while the markers are learned,
        // twice that for the whole open once they answered.
        const uint64_t setUp = uint64_t(SerialCanusbPort::SETUP_TIME.count());
        const uint64_t slack = budget <= setUp ? setUp : 2 * setUp;
        return damaged * cost >= slack;
    }
    // Noise so dense around `ms` that no command's reply could be sure within
    // the set-up time: a stray reply or a noise line in nearly every round trip
    // (at the line's delay), or marker-shaped noise many times a second. A
    // set-up that then fails says noise (or, under marker-shaped noise, may
    // take a reply of another command for its own).
    bool drownedAround(uint64_t ms, const std::string& said) const {
        // The set-up time the open had (its slack and its round trips).
        auto* port = dynamic_cast<SerialCanusbPort*>(&s_->V().Can.Lawicel.port());
        const uint64_t setUp =
            uint64_t(port ? port->setupBudget().count() : SerialCanusbPort::SETUP_TIME.count()) * 1000;
        uint64_t delayUs = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay && f.fromUs < (ms + 1) * 1000 && (f.toUs == UINT64_MAX || f.toUs + setUp >= ms * 1000))
                delayUs = std::max<uint64_t>(delayUs, 1000ull * (f.a + f.b));
        for (const devsim::LineFault& f : schedule_.faults) {
            const uint64_t until = f.toUs == UINT64_MAX ? UINT64_MAX : f.toUs + setUp;
            if (f.fromUs >= (ms + 1) * 1000 || until < ms * 1000) continue;
            if (f.kind == devsim::LineFault::MarkerNoise && f.a >= 100) return true;
            const bool lines = f.kind == devsim::LineFault::StrayReplies || f.kind == devsim::LineFault::NoiseLines ||
                               f.kind == devsim::LineFault::BellNoise || f.kind == devsim::LineFault::MarkerNoise;
            if (lines && said.find("noise on its serial line") != std::string::npos &&
                uint64_t(f.a) * (delayUs + 50'000) >= 1'000'000)
                return true;
            // A flood's CR, BEL and "z" (3 bytes in 132) end lines of noise or
            // stand for a command's reply: as thick, they drown it alike.
            if (f.kind == devsim::LineFault::Flood && said.find("noise on its serial line") != std::string::npos &&
                uint64_t(f.a) * 3 / 132 * (delayUs + 50'000) >= 1'000'000)
                return true;
        }
        return false;
    }
    // The adapter silent for a whole set-up time around `ms`: hung, or its
    // replies as late as that.
    bool hungAround(uint64_t ms) const {
        const uint64_t setUp = uint64_t(SerialCanusbPort::SETUP_TIME.count()) * 1000;
        for (const devsim::LineFault& f : schedule_.faults) {
            // A delay's replies written just before its end still come as
            // late as it made them: the adapter seems silent until then.
            const uint64_t reach = f.kind == devsim::LineFault::Delay ? 1000ull * (f.a + f.b) : 0;
            const uint64_t until = f.toUs == UINT64_MAX ? UINT64_MAX : f.toUs + reach + setUp + 1'000'000;
            if (f.fromUs >= (ms + 1) * 1000 || until < ms * 1000) continue;
            if (f.kind == devsim::LineFault::Hang || f.kind == devsim::LineFault::HangClosed ||
                f.kind == devsim::LineFault::WriteStall)
                return true;
            // Replies that take half the set-up time or more (within the 100 ms a
            // round of questions and its replies take on the line) leave no time
            // to ask again after a lost one.
            if (f.kind == devsim::LineFault::Delay && uint64_t(f.a + f.b) * 1000 * 2 + 100'000 >= setUp) return true;
        }
        return false;
    }

    void closeMidRun() {
        startFaults();
        tb().ReadAll_.userClick();
        s_->until(plan_.closeMs, [] { return false; });
        // A Read All under way as the toolbox shows it (its button, its flags):
        // one refused at the click (the device timed out under the faults
        // before it, Read All disabled) or over by now has nothing to stop,
        // whatever the send ring still holds (the identification asked again).
        const bool running = tb().ReadWrite_Running();
        const std::string flagsAtClose = flags();
        s_->W().awaitSetUp();  // the bus button refuses clicks while the adapter is set up
        s_->W().msg.setDefaultAnswer(ui::vbYes);
        if (busOpen()) tb().cmdOpen.userClick();
        s_->W().msg.setDefaultAnswer(ui::vbOK);
        if (busOpen()) {
            failures_.push_back("the bus stayed open after \"CAN is Open\" was clicked");
            return;
        }
        if (s_->readWriteRunning()) failures_.push_back("Read All still under way on the closed bus");
        if (running && !said("Read All stopped: the CAN bus was closed by the user") && !said("Read All stopped: CAN adapter"))
            failures_.push_back("Read All cut by the bus closing, and the error log does not say so: " + newErrors() +
                                " (as the bus closed: " + flagsAtClose + ")");
        closedAt_ = krm().requestTotal();
        busClosedByUser_ = true;
    }

    // ---- The variants of the work

    // The details of a variant (how many edits, which, when the cut comes), from a stream of their own.
    devsim::SeededRandom& detail() {
        if (!detail_) detail_ = std::make_unique<devsim::SeededRandom>(plan_.seed * 0xBF58476D1CE4E5B9ull + 23);
        return *detail_;
    }
    // A value to give a cell through a field of the power box's outputs, as typed there.
    struct Edit {
        size_t cell;
        uint8_t want;
        ui::TextBox* box;
        std::string text;
        bool typed = false;
    };
    // `n` edits of distinct cells: an output's inhibition time (typed in ms, held in
    // 10 ms), its highest voltage (typed in whole volts, held in 0.1 V) or its PWM at 0.
    std::vector<Edit> drawEdits(int n) {
        std::vector<Edit> out;
        std::set<size_t> cells;
        while (int(out.size()) < n) {
            const int output = int(detail().below(6)), field = int(detail().below(3));
            const size_t base = 0x90 + 8 * size_t(output);
            Edit e{};
            const uint8_t was = krm().param(base + (field == 0 ? 2 : field == 1 ? 4 : 6));
            if (field == 0) {
                e.cell = base + 2;
                e.want = uint8_t((was + 1 + detail().below(240)) % 250);
                e.box = &s_->page().TextPWB_Inhibition(output);
                e.text = std::to_string(int(e.want) * 10);
            } else if (field == 1) {
                uint8_t volts = uint8_t(1 + detail().below(24));
                if (volts * 10 == was) volts = volts == 24 ? 1 : volts + 1;
                e.cell = base + 4;
                e.want = uint8_t(volts * 10);
                e.box = &s_->page().Vmax(output);
                e.text = std::to_string(int(volts));
            } else {
                e.cell = base + 6;
                e.want = uint8_t((was + 1 + detail().below(255)) % 256);
                e.box = &s_->page().PWM0(output);
                e.text = std::to_string(int(e.want));
            }
            if (cells.insert(e.cell).second) out.push_back(e);
        }
        return out;
    }
    // Each edit typed on the page and confirmed with Enter, as the user does; an
    // edit the field did not take (a field not open to typing) asks nothing.
    void typeEdits(std::vector<Edit>& edits) {
        for (Edit& e : edits) {
            e.typed = e.box->userType(e.text);
            if (e.typed) e.box->userKeyPress(13);
        }
    }
    std::vector<uint8_t> deviceCells() {
        std::vector<uint8_t> v(devsim::SimDevice::PARAMS);
        for (size_t i = 0; i < v.size(); ++i) v[i] = krm().param(i);
        return v;
    }
    // What a Write All clicked with the line at `from` wrote and left: every
    // write it put on the line for a cell carries `expect`'s value (what was
    // read, or an edit); the device holds the edits where the Write All ended
    // done, and no cell nobody edited changed (where it did not, a cell edited
    // holds its old value or the new one).
    void checkWritten(size_t from, const std::vector<uint8_t>& before, const std::vector<uint8_t>& expect, bool done,
                      const char* what) {
        const std::string& bytes = s_->line->received();
        const size_t start = from == 0 ? 0 : bytes.find('\r', from - 1);
        std::string wrong;
        size_t nWrong = 0;
        if (start != std::string::npos)
            for (const auto& [address, value] : Writes_On_Serial_Line(bytes.substr(from == 0 ? 0 : start + 1))) {
                if ((address >> 16) != 0xF0 || (address & 0xFFFF) >= expect.size()) continue;
                const size_t cell = address & 0xFFFF;
                if (value != expect[cell] && ++nWrong <= 4)
                    wrong += " " + std::to_string(cell) + "=" + std::to_string(value) + " (want " +
                             std::to_string(expect[cell]) + ")";
            }
        if (nWrong)
            failures_.push_back(std::string(what) + " wrote " + std::to_string(nWrong) +
                                " values neither read nor edited:" + wrong);
        std::string changed, missed;
        for (size_t i = 0; i < before.size(); ++i) {
            const uint8_t now = krm().param(i);
            if (expect[i] == before[i] ? now != before[i] : now != before[i] && now != expect[i])
                changed += " " + std::to_string(i) + ":" + std::to_string(before[i]) + "->" + std::to_string(now);
            else if (done && now != expect[i])
                missed += " " + std::to_string(i) + ":" + std::to_string(now) + " (want " + std::to_string(expect[i]) + ")";
        }
        if (!changed.empty()) failures_.push_back(std::string(what) + " changed cells nobody edited:" + changed);
        if (!missed.empty()) failures_.push_back(std::string(what) + " done, but the device does not hold what was asked:" + missed);
    }
    // Closes the bus from the toolbox, answering a question Yes; the bus must be closed then.
    bool closeBusByUser() {
        s_->W().awaitSetUp();  // the bus button refuses clicks while the adapter is set up
        s_->W().msg.setDefaultAnswer(ui::vbYes);
        if (busOpen()) tb().cmdOpen.userClick();
        s_->W().msg.setDefaultAnswer(ui::vbOK);
        if (busOpen()) {
            failures_.push_back("the bus stayed open after \"CAN is Open\" was clicked");
            return false;
        }
        closedAt_ = krm().requestTotal();
        busClosedByUser_ = true;
        return true;
    }
    // The program's writes (and resets, erases, swaps: every request but a read)
    // to `d` put on the line from host transmit `from` on.
    size_t ordersTo(const devsim::SimDevice& d, size_t from) {
        const auto& host = s_->line->hostTransmits();
        size_t n = 0;
        for (size_t i = from; i < host.size(); ++i) {
            const auto f = canusb_ascii::decodeFrame(host[i].cmd);
            n += f && f->DLC >= 1 && f->Data[0] != 0 && f->ID == 0x10000000u + d.address();
        }
        return n;
    }

    void writeAllVariant() {
        std::vector<Edit> edits = drawEdits(plan_.variant == Variant::ManyEdits ? 2 + int(detail().below(4))
                                                                                  : 1 + int(detail().below(3)));
        const std::vector<uint8_t> before = deviceCells();
        std::vector<uint8_t> expect = before;
        bool viaOpenAndWrite = false;
        if (plan_.variant == Variant::ConfigFile) {
            // The device's own bytes with the edits, as a file saved of it and changed would hold.
            std::string file(before.begin(), before.end());
            for (const Edit& e : edits) file[e.cell] = char(e.want), expect[e.cell] = e.want;
            // Options bytes whose two bits no box shows differ from the device's:
            // the file's go, byte for byte.
            for (int k = 0, n = 1 + int(detail().below(2)); k < n; ++k) {
                const size_t cell = 0x95 + 8 * size_t(detail().below(6));
                file[cell] = char(uint8_t(file[cell]) ^ uint8_t(0x40 << detail().below(2)));
                expect[cell] = uint8_t(file[cell]);
            }
            const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                               ("vrx_explore_" + std::to_string(::getpid()) + "_" +
                                                std::to_string(plan_.seed) + "." + Get_Config_Extension(7));
            std::ofstream(path, std::ios::binary) << file;
            viaOpenAndWrite = detail().below(2) != 0;
            s_->W().files.push(path.string());
            const size_t boxes = s_->W().msg.count();
            if (viaOpenAndWrite) V().MDIForm1.FileOpenWrite.userClick();
            else V().MDIForm1.FileOpen.userClick();
            std::filesystem::remove(path);
            if (s_->W().msg.count() != boxes) {
                failures_.push_back("the configuration file was refused: " + s_->W().msg.last().text);
                return;
            }
            // A box of an output's options clicked over the file's values (its bit
            // changes, the two bits no box shows stay the file's).
            if (!viaOpenAndWrite) {
                const int output = int(detail().below(6));
                ui::CheckBox& box = s_->page().AutoRearmCheck(output);
                const int was = box.Value;
                box.userClick();
                if (box.Value != was) expect[0x95 + 8 * size_t(output)] ^= 0x04;
            }
        } else {
            typeEdits(edits);
            for (const Edit& e : edits)
                if (e.typed) expect[e.cell] = e.want;
        }
        const size_t boxes = s_->W().msg.count();
        startFaults();
        bool readDone = true;
        if (plan_.variant == Variant::AfterReadAll) {
            tb().ReadAll_.userClick();
            readDone = settle("Read All", [&] { return transferUnderWay(); }, 1);
            if (!failures_.empty()) return;
            // What the page shows now goes: an edit the Read All painted over is no edit.
            for (const Edit& e : edits)
                if (e.typed && std::string(e.box->Text) != e.text) expect[e.cell] = before[e.cell];
        }
        const size_t from = s_->line->received().size();
        const bool taken = viaOpenAndWrite || tb().WriteAll_.userClick();
        if (s_->W().msg.count() != boxes) {
            // Refused at once, said: only a page not read whole may be refused.
            if (readDone) failures_.push_back("Write All refused: " + s_->W().msg.last().text);
            checkWritten(from, before, expect, false, "a Write All refused");
            return;
        }
        if (greyedAtClick(taken, "Write All")) return checkWritten(from, before, expect, false, "Write All");
        bool done = false;
        if (plan_.variant == Variant::BusClosed) {
            watchProgress_ = true;
            progressMs_ = s_->nowMs();
            requestsLooked_ = krm().requests().size();
            s_->until(200 + detail().below(3000), [&] { return !transferUnderWay(); });
            watchProgress_ = false;
            const bool running = transferUnderWay();
            done = !running && !stopped();
            if (!closeBusByUser()) return;
            if (s_->readWriteRunning()) failures_.push_back("Write All still under way on the closed bus");
            if (running && !said("Write All stopped: the CAN bus was closed by the user") && !said("Write All stopped: CAN adapter"))
                failures_.push_back("Write All cut by the bus closing, and the error log does not say so: " + newErrors());
            checkCauses();
        } else {
            if (viaOpenAndWrite && !s_->until(leftMs(), [&] { return s_->readWriteRunning() || stopped(); }, 1))
                failures_.push_back("\"Open and Write\" wrote nothing within " + std::to_string(boundMs()) + " ms");
            done = settle("Write All", [&] { return transferUnderWay(); });
        }
        checkWritten(from, before, expect, done, "Write All");
    }

    // An upgrade cut midway: its firmware window closed (Yes: the run stops,
    // said, nothing more of it reaches the device; No: it goes on to its end,
    // done as any upgrade), or the bus closed (the run stops, said).
    void upgradeCut() {
        const std::string text = devsim::Firmware_Hex(krm(), CODE_END);
        openFile(text);
        const std::array<uint8_t, 0x10000> file = Hex_Memory(text);
        const std::vector<uint8_t> code(file.begin() + 0x1000, file.begin() + CODE_END);
        if (!link().LoadDevice.Enabled) {
            failures_.push_back("\"Load\" not offered on a clean line: " + runLog());
            return;
        }
        const size_t swaps = krm().swapBootCount();
        startFaults();
        link().LoadDevice.userClick();
        if (refusedAtClick()) return;
        watchProgress_ = true;
        progressMs_ = s_->nowMs();
        requestsLooked_ = krm().requests().size();
        s_->until(200 + detail().below(3000), [&] { return !V().Upgrade.Running(); });
        watchProgress_ = false;
        const bool running = V().Upgrade.Running();
        const size_t boxes = s_->W().msg.count();
        const size_t at = s_->line->hostTransmits().size();
        const char* why = "";
        switch (plan_.variant) {
            case Variant::WindowYes:
            case Variant::WindowNo:
                s_->W().msg.setDefaultAnswer(plan_.variant == Variant::WindowYes ? ui::vbYes : ui::vbNo);
                link().userClose();
                s_->W().msg.setDefaultAnswer(ui::vbOK);
                why = "the firmware window was closed by the user";
                break;
            default:
                if (!closeBusByUser()) return;
                why = "the CAN bus was closed by the user";
                break;
        }
        if (running && s_->W().msg.count() != boxes + 1)
            failures_.push_back(std::string("the upgrade under way was cut without asking (") +
                                std::to_string(s_->W().msg.count() - boxes) + " questions)");
        const bool goesOn = running && plan_.variant == Variant::WindowNo;
        if (running && !goesOn) {
            if (V().Upgrade.Running()) failures_.push_back("the upgrade goes on after the user stopped it");
            if (!said(std::string("Upgrade stopped: ") + why) && !said("Upgrade stopped: CAN adapter"))
                failures_.push_back(std::string("the upgrade stopped as ") + why + ", and the error log does not say so: " +
                                    newErrors());
            if (runLog().find("- Process Terminated.") != std::string::npos)
                failures_.push_back("the upgrade stopped by the user, but its log says it ended well");
            // Nothing more of the run: no write, erase, checksum question, reset nor swap.
            s_->until(5000, [] { return false; });
            if (const size_t n = ordersTo(krm(), at))
                failures_.push_back(std::to_string(n) + " requests of the stopped upgrade were written after the stop");
            if (krm().swapBootCount() != swaps) failures_.push_back("the upgrade stopped by the user swapped the boot");
            checkCauses();
            return;
        }
        if (goesOn && !link().Visible) failures_.push_back("the firmware window closed though the user answered No");
        if (!settle("upgrade", [&] { return V().Upgrade.Running(); })) return;
        if (krm().bootMode()) failures_.push_back("upgrade done, but the device is still in its boot loader");
        size_t differ = 0;
        for (size_t i = 0; i < code.size(); ++i) differ += krm().mem(0x1000 + i) != code[i];
        if (differ) failures_.push_back("upgrade done, but " + std::to_string(differ) + " code bytes differ on the device");
        if (runLog().find("- Process Terminated.") == std::string::npos)
            failures_.push_back("upgrade ended without a stop, yet its log does not say it ended well");
    }

    // Two power boxes: a Write All of the first, then clicks on the other and
    // back, the reboot question answered OK (or Cancel). Exactly one reset
    // reaches the box written (or one is said not sent or not sure; none after
    // Cancel), none the other; no write reaches the other, none the first after
    // its Write All.
    void twoDevices() {
        devsim::SimDevice& other = s_->line->sim().add(7, 2);
        other.setUserName("Other");
        other.emit(other.announcement());
        if (!s_->until(5000, [&] { return s_->W().node(other) != nullptr; })) {
            failures_.push_back("the second device was not shown in the tree on a clean line");
            return;
        }
        std::vector<Edit> edits = drawEdits(1 + int(detail().below(3)));
        typeEdits(edits);
        const std::vector<uint8_t> before = deviceCells();
        std::vector<uint8_t> expect = before;
        for (const Edit& e : edits)
            if (e.typed) expect[e.cell] = e.want;
        const size_t resets = krm().resetCount(), otherResets = other.resetCount();
        const size_t hostFrom = s_->line->hostTransmits().size();
        const size_t boxes = s_->W().msg.count();
        startFaults();
        const size_t from = s_->line->received().size();
        const bool taken = tb().WriteAll_.userClick();
        if (s_->W().msg.count() != boxes) {
            failures_.push_back("Write All refused: " + s_->W().msg.last().text);
            return;
        }
        // Greyed at the click (the device timed out under the faults): nothing
        // was written, nothing is done; the clicks between the devices go on.
        const bool done = !greyedAtClick(taken, "Write All") && settle("Write All", [&] { return transferUnderWay(); });
        checkWritten(from, before, expect, done, "Write All");
        const size_t afterWrite = s_->line->hostTransmits().size();
        size_t questions = 0;
        auto countQuestions = [&] {
            size_t n = 0;
            for (const auto& c : s_->W().msg.calls()) n += c.text == "Device need powercycle. Do you want to reboot it?";
            return n;
        };
        const size_t questionsBefore = countQuestions();
        // OK, or for a quarter of the seeds Cancel: no reset reaches either box then.
        const bool cancel = detail().below(4) == 0;
        s_->W().msg.setDefaultAnswer(cancel ? ui::vbCancel : ui::vbOK);
        for (int i = 0; i < 2 * plan_.clicks && busOpen(); ++i) {
            devsim::SimDevice& d = i % 2 == 0 ? other : krm();
            if (!s_->W().click(d)) {
                failures_.push_back("no node of device " + std::to_string(d.address()) + " to click");
                return;
            }
            if (busOpen() && !s_->until(leftMs(), [&] {
                    return !busOpen() || (P().Device_Identified() && P().Adresse_Module == d.address());
                })) {
                if (fatalBy(s_->nowMs())) break;
                failures_.push_back("the device clicked was not identified after click " + std::to_string(i + 1) +
                                    " within " + std::to_string(boundMs()) + " ms");
                return;
            }
        }
        // The device clicked last is met: its selection's Read All ends, or stops saying why.
        settle("the Read All of the device clicked", [&] { return busOpen() && transferUnderWay(); });
        s_->W().msg.setDefaultAnswer(ui::vbOK);
        questions = countQuestions() - questionsBefore;
        if (cancel) {
            if (done && questions == 0)
                failures_.push_back("a Write All done, then the other device clicked: the reboot question never asked");
            if (krm().resetCount() != resets) failures_.push_back("the reboot question answered Cancel, but the device written was reset");
            questions = 0;  // none agreed to
        }
        // The reset reached the device, or was said not sent or not sure (the box named).
        auto known = [&] {
            size_t said = 0;
            for (const std::string& l : newLines())
                said += (l.find("Not sent to the device") != std::string::npos ||
                         l.find("Not sure the device") != std::string::npos) &&
                        l.find("reset") != std::string::npos;
            return krm().resetCount() - resets + said;
        };
        if (questions > 0) settle("the reset asked", [&] { return busOpen() && known() < 1; });
        const size_t n = krm().resetCount() - resets;
        if (done && !cancel && questions != 1)
            failures_.push_back("a Write All done, then the other device clicked: the reboot question asked " +
                                std::to_string(questions) + " times");
        if (n > questions || n > 1)
            failures_.push_back("the reboot question answered " + std::to_string(questions) + " times reset the device " +
                                std::to_string(n) + " times");
        else if (questions > 0 && known() < 1 && !fatalBy(s_->nowMs()))
            failures_.push_back("the reboot question answered OK, but the device written was not reset, and nothing says why");
        if (other.resetCount() != otherResets) failures_.push_back("the device never written was reset");
        if (const size_t w = ordersTo(other, hostFrom))
            failures_.push_back(std::to_string(w) + " writes or resets were sent to the device never written");
        const auto& host = s_->line->hostTransmits();
        size_t late = 0;
        for (size_t i = afterWrite; i < host.size(); ++i) {
            const auto f = canusb_ascii::decodeFrame(host[i].cmd);
            late += f && f->DLC >= 1 && f->Data[0] == 1 && f->ID == 0x10000000u + krm().address();
        }
        if (late) failures_.push_back(std::to_string(late) + " writes reached the device written after its Write All");
        checkCauses();
    }

    // Once the faults are over, the link goes on: the bus opened again if it
    // closed, a Read All reads every cell right.
    void recovery() {
        // Every fault ends: one for good ends now (a pulled adapter plugged
        // back, a hung one back with the state it had).
        uint64_t end = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.toUs != UINT64_MAX) end = std::max(end, f.toUs);
        if (schedule_.endUs() == UINT64_MAX) {
            faultsCutUs_ = std::max(end, s_->nowMs() * 1000);
            installFaults();
            end = faultsCutUs_;
        }
        // Bytes the adapter sent late still come that much after a delay ended.
        uint64_t lateTail = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay) lateTail = std::max<uint64_t>(lateTail, uint64_t(f.a) + f.b);
        const uint64_t endMs = end / 1000 + 1000 + lateTail;
        if (s_->nowMs() < endMs) s_->until(endMs - s_->nowMs(), [] { return false; }, 100);
        // A set-up begun under the faults ends as they let it.
        s_->W().awaitSetUp();
        // The adapter came back from a hang with its channel closed: the
        // program said it refuses frames, and the technician opens the bus again.
        const bool reset = std::any_of(schedule_.faults.begin(), schedule_.faults.end(), [](const devsim::LineFault& f) {
            return f.kind == devsim::LineFault::HangClosed && f.fromUs < f.toUs;
        });
        if (reset && busOpen()) {
            s_->W().msg.setDefaultAnswer(ui::vbYes);
            tb().cmdOpen.userClick();
            s_->W().msg.setDefaultAnswer(ui::vbOK);
            s_->W().awaitSetUp();
        }
        std::map<std::string, size_t> errorsAt = errorLines();
        if (busClosedByUser_ && krm().requestTotal() != closedAt_)
            failures_.push_back("the device got " + std::to_string(krm().requestTotal() - closedAt_) +
                                " requests while the bus was closed");
        s_->W().awaitSetUp();
        // A configuration file still shown: the technician agrees to read the device over it.
        if (V().CfgFileLoaded) s_->W().msg.setDefaultAnswer(ui::vbYes);
        if (!busOpen() && !s_->openBus()) {
            failures_.push_back("after the faults ended, the bus did not open again: " +
                                std::string(tb().lblStatus.ToolTipText));
            return;
        }
        if (!s_->until(45000, [&] { return s_->ready(); })) {
            failures_.push_back(std::string("after the faults ended, the program was not ready for a Read All within 45 s: ") +
                                (busOpen() ? "bus open" : "bus closed") +
                                (P().Device_Identified() ? ", device identified" : ", device not identified") +
                                (s_->readWriteRunning() ? ", a transfer under way" : "") + "; device label \"" +
                                std::string(tb().LabelDevice_.Caption) + "\"");
            return;
        }
        s_->W().msg.setDefaultAnswer(ui::vbOK);
        // Two devices on the bus, the other one selected last (the faults cut
        // the clicks short): the technician clicks the device the run watches.
        if (P().Adresse_Module != krm().address()) {
            // (its node shown once it is heard again)
            s_->until(45000, [&] { return s_->W().node(krm()) != nullptr; });
            if (!s_->W().click(krm()) ||
                !s_->until(45000, [&] { return P().Device_Identified() && P().Adresse_Module == krm().address() && s_->ready(); })) {
                failures_.push_back("after the faults ended, the device clicked was not met within 45 s");
                return;
            }
        }
        // A transfer that ran on from the faulty time (a selection's Read All) said its end before this one.
        errorsAt = errorLines();
        const size_t boxes = s_->W().msg.count();
        tb().ReadAll_.userClick();
        if (s_->W().msg.count() != boxes) {
            failures_.push_back("after the faults ended, Read All was refused: " + s_->W().msg.last().text);
            return;
        }
        const bool began = s_->readWriteRunning();
        // The device read is the one selected: with a second power box on the
        // bus, the bus opened again selects the first that speaks, and the work
        // may have ended with the other one selected.
        devsim::SimDevice* read = s_->line->sim().find(P().Adresse_Module);
        if (!read) read = &krm();
        const uint64_t requests = read->requestTotal();
        if (!s_->until(45000, [&] { return !s_->readWriteRunning(); })) {
            failures_.push_back("after the faults ended, a Read All did not end within 45 s");
            return;
        }
        for (const std::string& l : linesSince(errorsAt))
            if (Is_Stop(l)) {
                failures_.push_back("after the faults ended, a Read All stopped: " + l);
                return;
            }
        const auto [cells, differ] = s_->cellsDiffer(read);
        if (cells == 0 || differ)
            failures_.push_back("after the faults ended, a Read All left " + std::to_string(differ) + " of " +
                                std::to_string(cells) + " cells received differing from the device (" +
                                (began ? "it ran" : "it never ran") + ", the device got " +
                                std::to_string(read->requestTotal() - requests) + " requests meanwhile; kind " +
                                std::to_string(int(P().DeviceKind)) + ", device label \"" +
                                std::string(tb().LabelDevice_.Caption) + "\"; its last requests" + lastRequests(4) +
                                "; " + flags() + ")");
    }

    std::string report() {
        if (failures_.empty()) return {};
        std::ostringstream o;
        o << "seed " << plan_.seed << " (" << Work_Text(plan_.work, plan_.variant) << ", clicks " << plan_.clicks
          << (plan_.arrivals ? ", received on arrival" : ", receive polled");
        if ((plan_.work == Work::Upgrade || plan_.work == Work::BootUpdate) && plan_.between != Plan::Between::Nothing)
            o << (plan_.between == Plan::Between::WriteAll ? ", a Write All" : ", a device click")
              << " between the file's opening and its load";
        o << ")\n";
        o << "  schedule: " << schedule_.describe() << " (from the work's start at " << startMs_ << " ms)\n";
        for (const std::string& f : failures_) o << "  FAULT: " << f << "\n";
        o << "  at " << s_->nowMs() << " ms virtual; status: " << std::string(tb().WorkInProgress_.Text) << "\n";
        const std::vector<std::string> e = newLines();
        o << "  error log since the work began (last lines):\n";
        for (size_t i = e.size() > 12 ? e.size() - 12 : 0; i < e.size(); ++i) o << "    " << e[i] << "\n";
        if (plan_.work == Work::Upgrade || plan_.work == Work::BootUpdate) o << "  run log (head):\n" << Head(runLog(), 8);
        // The adapter's last commands other than transmits (its set-up, markers, status).
        const std::vector<std::string>& cmds = s_->line->engine().commands();
        std::vector<std::string> set;
        for (size_t i = cmds.size(); i > 0 && set.size() < 24; --i) {
            const std::string& c = cmds[i - 1];
            if (c.empty() || (c[0] != 't' && c[0] != 'T' && c[0] != 'r' && c[0] != 'R')) set.push_back(c.empty() ? "CR" : c);
        }
        o << "  adapter commands but transmits (tail):";
        for (size_t i = set.size(); i > 0; --i) o << " " << set[i - 1];
        // What the port said of its last frames.
        static const char* const SAID[] = {"written", "carried", "refused", "fate unknown", "not sent"};
        const auto& said = s_->portSaid;
        o << "\n  what the port said (tail):\n";
        for (size_t i = said.size() > 12 ? said.size() - 12 : 0; i < said.size(); ++i)
            o << "    " << said[i].ms << " #" << said[i].number << " " << said[i].text << ": " << SAID[int(said[i].said)]
              << "\n";
        o << "  line trace (tail):\n";
        const auto& t = s_->line->trace();
        for (size_t i = t.size() > 30 ? t.size() - 30 : 0; i < t.size(); ++i) o << "    " << t[i] << "\n";
        return o.str();
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        std::string cur;
        for (char c : text) {
            if (c == '\n' || c == '\r') {
                if (!cur.empty()) out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) out.push_back(cur);
        return out;
    }
    static std::string Head(const std::string& text, size_t n) {
        const std::vector<std::string> l = Lines(text);
        std::string o;
        for (size_t i = 0; i < std::min(n, l.size()); ++i) o += "    " + l[i] + "\n";
        return o;
    }
};

}  // namespace vrx::testing::explore
