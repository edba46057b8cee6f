#pragma once
// The seeded fault explorer: for one seed, the whole program on a CANUSB
// adapter line whose faults follow the seed's schedule, a piece of the user's
// work chosen by the seed, and what must hold whatever the line did:
// - the work ends (done) within a time that follows from the work and the line,
//   or stops saying why, and the cause it names is true;
// - the device holds what was asked (the edited value and nothing else, the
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SerialWorld.h"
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
inline int Work_Named(const std::string& name) {
    static const char* const NAMES[WORKS] = {"read-all", "write-all",     "upgrade",       "boot-update",
                                             "resets",   "device-clicks", "close-mid-run", "open-bus"};
    for (int i = 0; i < WORKS; ++i)
        if (name == NAMES[i]) return i;
    return -1;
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
    explicit Plan(uint64_t s) : seed(s) {
        devsim::SeededRandom r(s * 0x9E3779B97F4A7C15ull + 7);
        work = Work(r.below(WORKS));
        output = int(r.below(6));
        clicks = 1 + int(r.below(3));
        closeMs = 50 + r.below(3000);
        const uint64_t b = devsim::SeededRandom(s * 0xD1B54A32D192ED03ull + 11).below(4);
        between = b == 2 ? Between::WriteAll : b == 3 ? Between::DeviceClick : Between::Nothing;
    }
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
inline uint64_t Bound_Ms(Work w, int clicks, const devsim::LineFaultSchedule& s) {
    const Cost c = Clean_Cost(w, clicks);
    uint64_t delay = 0, hangs = 0, refusedPpm = 0;
    bool lossy = false;
    for (const devsim::LineFault& f : s.faults) {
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
    const uint64_t perTrip = 2 * delay + (lossy ? uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) : 0);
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

// One seed's run and what it found wrong (empty: nothing).
class SeedRun {
public:
    explicit SeedRun(uint64_t seed, Options o = {}) : plan_(seed), opt_(std::move(o)) {
        if (opt_.work >= 0 && opt_.work < WORKS) plan_.work = Work(opt_.work);
    }

    std::string go() {
        s_ = std::make_unique<SerialWorld>();
        s_->line->onSpin = [this] { hung("the program used the line " + std::to_string(devsim::SimSerialLine::SPIN_LIMIT) +
                                         " times without its clock moving (it spins)"); };
        s_->onStep = [this] { watchRun(); };
        realStart_ = std::chrono::steady_clock::now();
        V().AutoSend = false;  // an edit waits for Write All
        if (plan_.work != Work::OpenBus && !s_->meet()) return fail("the bus was not met on a clean line");
        switch (plan_.work) {
            case Work::ReadAll: readAll(); break;
            case Work::WriteAll: writeAll(); break;
            case Work::Upgrade: upgrade(); break;
            case Work::BootUpdate: bootUpdate(); break;
            case Work::Resets: resets(); break;
            case Work::DeviceClicks: deviceClicks(); break;
            case Work::CloseMidRun: closeMidRun(); break;
            case Work::OpenBus: openBus(); break;
        }
        workMs_ = s_->nowMs() - startMs_;
        workTransmits_ = s_->line->transmits().size() - transmitsFrom_;
        boundAtEndMs_ = boundMs();
        watchRun();
        checkStopCauses();
        checkShown();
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
    // How long the work took (virtual ms), and the transmits the adapter took meanwhile.
    uint64_t workMs() const { return workMs_; }
    size_t workTransmits() const { return workTransmits_; }

private:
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
    uint64_t progressMs_ = 0, longestGapMs_ = 0;
    size_t requestsLooked_ = 0;
    std::set<std::string> askedBefore_;  // the requests the device got in the work
    bool gapFlagged_ = false;
    bool closedSeen_ = false, closedFlagged_ = false;
    std::vector<bool> asked_ = std::vector<bool>(devsim::SimDevice::PARAMS);  // cells the program asked for
    size_t scanned_ = 0;  // the line's bytes looked at for them
    bool shownFlagged_ = false;
    uint64_t closedRequests_ = 0;
    std::chrono::steady_clock::time_point realStart_{};
    bool busClosedByUser_ = false;
    uint64_t closedAt_ = 0;  // the device's requests when the user closed the bus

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
        const uint64_t gap = s_->nowMs() - progressMs_;
        longestGapMs_ = std::max(longestGapMs_, gap);
        if (!gapFlagged_ && gap > gapLimitMs() && !stopped() && !fatalBy(s_->nowMs())) {
            gapFlagged_ = true;
            failures_.push_back("no progress for " + std::to_string(gap) + " ms (limit " + std::to_string(gapLimitMs()) +
                                " ms: the stall limit and slack), and nothing said; the device's last requests" +
                                lastRequests(8) + "; " + flags());
        }
    }
    // The stall limit, and slack: two of the worst reply delay and the port's longest reply time-out.
    uint64_t gapLimitMs() {
        uint64_t delay = 0;
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::Delay) delay = std::max<uint64_t>(delay, f.a + f.b);
        return STALL_LIMIT_MS + 4 * delay + uint64_t(SerialCanusbPort::MAX_REPLY_TIME.count()) + 3000;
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
        }
        if (opt_.clean || opt_.delayOnlyMs) {
            schedule_.faults.clear();
            schedule_.leadUs = 0;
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
        // Noise already on the line before the user's click.
        if (schedule_.leadUs) s_->until(schedule_.leadUs / 1000, [] { return false; });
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
        uint64_t bound = Bound_Ms(plan_.work, plan_.clicks, on) + schedule_.leadUs / 1000;
        // Each refusal the adapter made so far; at most three times the rest, so
        // that an adapter refusing for good cannot put the bound off for ever.
        const uint64_t refusals = s_->line->engine().transmitsRefused() - refusedFrom_;
        bound += std::min(3 * bound, refusals * Refusal_Cost_Ms(on));
        // A line said slower than the port's longest wait ("the adapter answers
        // N ms late, beyond 2000 ms") has each window given up at that wait and
        // its frames sent again after twice the reply time: twice the rest.
        if (s_->errors().find(" late, beyond ") != std::string::npos) bound *= 2;
        // A fault for good gives the stall limit, and slack, from its start.
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.toUs == UINT64_MAX && (f.kind == devsim::LineFault::Pull || f.kind == devsim::LineFault::Hang))
                bound = std::max(bound, f.fromUs / 1000 - startMs_ + 35000);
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
    uint64_t leftMs() const {
        const uint64_t end = startMs_ + boundMs();
        return end > s_->nowMs() ? end - s_->nowMs() : 0;
    }

    // A fault the program cannot ride out: the adapter pulled, or hung for good, by `ms`.
    bool fatalBy(uint64_t ms) const {
        for (const devsim::LineFault& f : schedule_.faults)
            if ((f.kind == devsim::LineFault::Pull || (f.kind == devsim::LineFault::Hang && f.toUs == UINT64_MAX)) &&
                f.fromUs < (ms + 1) * 1000)  // the clock in whole ms: a fault within that ms
                return true;
        // Back from a hang with its channel closed, the adapter carries nothing until the bus is opened again.
        for (const devsim::LineFault& f : schedule_.faults)
            if (f.kind == devsim::LineFault::HangClosed && f.fromUs < f.toUs && f.fromUs < (ms + 1) * 1000) return true;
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
    static bool Is_Noise(const devsim::LineFault& f) {
        switch (f.kind) {
            case devsim::LineFault::Delay:
            case devsim::LineFault::Refuse:
            case devsim::LineFault::Hang:
            case devsim::LineFault::HangClosed:
            case devsim::LineFault::WriteStall:
            case devsim::LineFault::Pull: return false;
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
                    return f.kind == devsim::LineFault::Hang || f.kind == devsim::LineFault::Pull ||
                           f.kind == devsim::LineFault::HangClosed || f.kind == devsim::LineFault::WriteStall ||
                           ((f.kind == devsim::LineFault::DropFrameReply || f.kind == devsim::LineFault::DropMarkerReply) &&
                            f.ppm >= 150000) ||
                           (f.kind == devsim::LineFault::Delay &&
                            f.a + f.b >= uint32_t(SerialCanusbPort::MAX_REPLY_TIME.count()));
                }))
                failures_.push_back("the adapter answered all along, but a stop blames its silence: " + l);
            if (Has(l, {"answers late", "no answer in time"}) &&
                !inStall(at, [](const devsim::LineFault& f) { return f.kind == devsim::LineFault::Delay; }))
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
        size_t h = 0;
        std::map<uint64_t, size_t> lastWrite;      // a frame's last write: its index in `host`
        std::map<uint64_t, size_t> carriedCopies;  // copies of a frame that reached the bus
        std::set<uint64_t> once;
        using Said = SerialCanusbPort::Said;
        using Fate = devsim::SimSerialLine::Fate;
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
        for (const SerialWorld::PortSaid& e : s_->portSaid) {
            if (e.once) once.insert(e.number);
            if (e.said == Said::Written) {
                // The host's writes in order; one the line did not take (pulled) has none.
                size_t k = h;
                while (k < host.size() && host[k].cmd != e.text && k < h + 4) ++k;
                if (k < host.size() && host[k].cmd == e.text) {
                    lastWrite[e.number] = k;
                    h = k + 1;
                    if (host[k].fate == Fate::Carried) ++carriedCopies[e.number];
                } else {
                    lastWrite.erase(e.number);
                }
                continue;
            }
            auto w = lastWrite.find(e.number);
            if (w == lastWrite.end()) {
                if (e.said == Said::Carried)
                    flag("the port said frame " + e.text + " (#" + std::to_string(e.number) + ", at " +
                         std::to_string(e.ms) + " ms) carried, but never wrote it to the adapter");
                continue;
            }
            const Fate fate = host[w->second].fate;
            if (e.said == Said::Carried && fate != Fate::Carried)
                flag("the port said frame " + e.text + " (#" + std::to_string(e.number) + ", at " + std::to_string(e.ms) +
                     " ms) carried, but the adapter " + fateName(fate));
            if ((e.said == Said::Refused || e.said == Said::NotSent) && fate == Fate::Carried)
                flag("the port said frame " + e.text + " (#" + std::to_string(e.number) + ", at " + std::to_string(e.ms) +
                     " ms) " + (e.said == Said::Refused ? "refused" : "not sent") + ", but the adapter carried it onto the bus");
        }
        for (uint64_t n : once)
            if (carriedCopies[n] > 1)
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
        return Has(line, {"CAN adapter lost", "no answer from the CAN adapter", "no answer from the adapter", "kept refusing frames",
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
    // Every cause said since the work began is true.
    void checkCauses() {
        bool adapter = false;
        std::string silent, word;
        for (const std::string& l : newLines()) {
            adapter = adapter || Names_Adapter(l);
            if (silent.empty() && Blames_Silent_Device(l)) silent = l;
            if (word.empty() && Blames_Device_Word(l)) word = l;
        }
        if (fatalBy(s_->nowMs()) && stopped() && !adapter)
            failures_.push_back("the adapter was pulled or hung for good, but no stop names it: " + newErrors());
        if (!silent.empty() && (fatalBy(seenAt(silent)) || !lineBlocksAnswers(seenAt(silent))))
            failures_.push_back("the device answered all along, but a stop blames its silence: " + silent);
        if (!word.empty())
            failures_.push_back("the device said nothing wrong, but the program took a word of it for one: " + word);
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
    bool settle(const char* what, const std::function<bool()>& busy) {
        // The bound grows with the adapter's refusals meanwhile.
        bool ended = false;
        watchProgress_ = true;
        progressMs_ = s_->nowMs();
        requestsLooked_ = krm().requests().size();
        do {
            ended = s_->until(leftMs(), [&] {
                if (krm().requestTotal() != requestsSeen_) {
                    requestsSeen_ = krm().requestTotal();
                    lastRequestMs_ = s_->nowMs();
                }
                return !busy();
            });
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

    void readAll() {
        startFaults();
        tb().ReadAll_.userClick();
        if (settle("Read All", [&] { return transferUnderWay(); })) {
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
        tb().WriteAll_.userClick();
        if (s_->W().msg.count() != boxes) {
            failures_.push_back("Write All refused: " + s_->W().msg.last().text);
            return;
        }
        const bool done = settle("Write All", [&] { return transferUnderWay(); });
        std::string changed;
        for (size_t i = 0; i < before.size(); ++i)
            if (i != cell && krm().param(i) != before[i])
                changed += " " + std::to_string(i) + ":" + std::to_string(before[i]) + "->" + std::to_string(krm().param(i));
        if (!changed.empty()) failures_.push_back("Write All changed cells nobody edited:" + changed);
        if (done && krm().param(cell) != want)
            failures_.push_back("Write All done, but the device holds " + std::to_string(krm().param(cell)) +
                                " where " + std::to_string(want) + " was typed");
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
            if (!untilBound([&] { return !busOpen() || (P().Device_Identified() && !P().Request_Held()); })) {
                if (!fatalBy(s_->nowMs()))
                    failures_.push_back("the device was not identified again for click " + std::to_string(i + 1));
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
        }
        return false;
    }
    // The adapter silent for a whole set-up time around `ms`: hung, or its
    // replies as late as that.
    bool hungAround(uint64_t ms) const {
        const uint64_t setUp = uint64_t(SerialCanusbPort::SETUP_TIME.count()) * 1000;
        for (const devsim::LineFault& f : schedule_.faults) {
            const uint64_t until = f.toUs == UINT64_MAX ? UINT64_MAX : f.toUs + setUp + 1'000'000;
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
        const bool running = s_->readWriteRunning();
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
            failures_.push_back("Read All cut by the bus closing, and the error log does not say so: " + newErrors());
        closedAt_ = krm().requestTotal();
        busClosedByUser_ = true;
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
            const uint64_t cut = std::max(end, s_->nowMs() * 1000);
            devsim::LineFaultSchedule ended = schedule_;
            for (devsim::LineFault& f : ended.faults) f.toUs = std::min(f.toUs, cut);
            s_->line->setFaults(ended);
            end = cut;
        }
        const uint64_t endMs = end / 1000 + 1000;
        if (s_->nowMs() < endMs) s_->until(endMs - s_->nowMs(), [] { return false; }, 100);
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
        const std::map<std::string, size_t> errorsAt = errorLines();
        if (busClosedByUser_ && krm().requestTotal() != closedAt_)
            failures_.push_back("the device got " + std::to_string(krm().requestTotal() - closedAt_) +
                                " requests while the bus was closed");
        s_->W().awaitSetUp();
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
        const size_t boxes = s_->W().msg.count();
        tb().ReadAll_.userClick();
        if (s_->W().msg.count() != boxes) {
            failures_.push_back("after the faults ended, Read All was refused: " + s_->W().msg.last().text);
            return;
        }
        const bool began = s_->readWriteRunning();
        const uint64_t requests = krm().requestTotal();
        if (!s_->until(45000, [&] { return !s_->readWriteRunning(); })) {
            failures_.push_back("after the faults ended, a Read All did not end within 45 s");
            return;
        }
        for (const std::string& l : linesSince(errorsAt))
            if (Is_Stop(l)) {
                failures_.push_back("after the faults ended, a Read All stopped: " + l);
                return;
            }
        const auto [cells, differ] = s_->cellsDiffer();
        if (cells == 0 || differ)
            failures_.push_back("after the faults ended, a Read All left " + std::to_string(differ) + " of " +
                                std::to_string(cells) + " cells received differing from the device (" +
                                (began ? "it ran" : "it never ran") + ", the device got " +
                                std::to_string(krm().requestTotal() - requests) + " requests meanwhile; kind " +
                                std::to_string(int(P().DeviceKind)) + ", device label \"" +
                                std::string(tb().LabelDevice_.Caption) + "\"; its last requests" + lastRequests(4) +
                                "; " + flags() + ")");
    }

    std::string report() {
        if (failures_.empty()) return {};
        std::ostringstream o;
        o << "seed " << plan_.seed << " (" << Name(plan_.work) << ", clicks " << plan_.clicks;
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
        o << "\n  line trace (tail):\n";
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
