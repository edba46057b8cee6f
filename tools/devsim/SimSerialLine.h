#pragma once
// A CANUSB adapter with simulated devices behind it, as a serial line on
// virtual time: the port writes its commands, the adapter answers at once and
// its replies reach the port when the line's faults (LineFaultSchedule) let
// them: late, dropped, damaged, with noise beside them; the adapter may refuse
// transmits, hang for a while or for good, or be pulled out. Time is the
// caller's: `now` gives it in microseconds and `waitUntil` lets it pass (a
// port waiting for bytes blocks the program as a real one does: no timer of the
// program runs meanwhile). The same schedule and the same program give the same
// run, byte for byte.
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/SerialLine.h"
#include "link/VirtualBus.h"
#include "tools/devsim/CanusbSerialEngine.h"
#include "tools/devsim/LineFaults.h"
#include "tools/devsim/SimBus.h"

namespace vrx::devsim {

class SimSerialLine final : public SerialLine {
public:
    struct Time {
        std::function<uint64_t()> now;            // microseconds
        std::function<void(uint64_t)> waitUntil;  // lets time pass up to then
    };
    // The adapter, its bus and the devices live as long as the line; the path is
    // what the port opens.
    explicit SimSerialLine(Time time, std::string path = "/dev/ttySIM0");
    ~SimSerialLine() override;

    bool open(const std::string& path, std::string& error) override;
    void close() override;
    bool isOpen() const override { return open_; }
    void flush() override;
    Result write(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) override;
    long read(char* buf, size_t size, std::chrono::microseconds wait, std::string& error) override;
    bool exists(const std::string& path) const override;
    TimePoint now() const override { return TimePoint(std::chrono::microseconds(time_.now())); }
    // A real descriptor (an eventfd) that is readable while bytes for the host
    // are due by the line's clock and not read yet, as a tty's is; -1 when the
    // system gave none. The line keeps account as bytes come due (at each
    // catchUp()) and as the host reads them; the descriptor is set to match
    // whenever it is looked at through readableNow().
    int readableFd() const override { return arrivalFd_; }
    // When the next byte on its way to the host comes due (microseconds on the
    // line's clock); UINT64_MAX when none is on its way. What the devices and
    // noise make later is not known before the line catches up to its time.
    uint64_t nextArrivalUs() const {
        if (open_ && hungUp_) return 0;  // a hang-up reads at once
        return open_ && !out_.empty() ? out_.front().due : UINT64_MAX;
    }
    // Catches up to now and says whether bytes are due and not read: the
    // descriptor's state, from the line's own account (no system call).
    bool arrivalsDue();
    // The same, with the descriptor set so and looked at with poll(), as an
    // event loop does.
    bool readableNow();

    VirtualBus& bus() { return bus_; }
    SimBus& sim() { return sim_; }
    CanusbSerialEngine& engine() { return engine_; }

    void setFaults(LineFaultSchedule s);
    const LineFaultSchedule& faults() const { return faults_; }
    // Devices send their live frames (on by default) and announce themselves
    // once a second when nobody talks to them (on).
    void setLive(bool on) { live_ = on; }
    // The most one read hands out (a tty: 4095 bytes); 0: all that is due.
    void setReadLimit(size_t bytes) { readLimit_ = bytes; }
    void setAnnounce(bool on) { announce_ = on; }

    // Every byte the program wrote, in order.
    const std::string& received() const { return in_; }
    // The transmit commands the adapter took, in order, and whether it carried
    // (true) or refused (false) each.
    const std::vector<std::pair<std::string, bool>>& transmits() const { return transmits_; }
    // Each transmit command the host wrote, in order, and what became of it:
    // carried onto the bus (whatever the adapter answered), not (refused, or
    // dropped by the adapter), lost (the tty closed or
    // flushed before the adapter took it, or the write never taken: the
    // adapter pulled out, its buffer full) or still waiting for the adapter.
    enum class Fate { Waiting, Carried, Refused, Lost };
    struct HostTransmit {
        std::string cmd;
        Fate fate = Fate::Waiting;
        bool replyDropped = false;  // the line lost the adapter's reply to it
    };
    const std::vector<HostTransmit>& hostTransmits() const { return hostTransmits_; }
    // When the line made bytes that may read as a reply of the adapter's own
    // (a lone "z", "Z" or BEL: stray replies, noise with such bytes), in
    // microseconds of virtual time, in the order made.
    const std::vector<uint64_t>& madeReplies() const { return madeReplies_; }
    // When the line lost the adapter's reply to a marker or another command
    // (not a transmit's), in microseconds of virtual time, in order.
    const std::vector<uint64_t>& lostCommandReplies() const { return lostCommandReplies_; }
    // Called when the host reads or writes this many times without the
    // clock moving (a program spinning on the line); nothing by default.
    std::function<void()> onSpin;
    static constexpr uint64_t SPIN_LIMIT = 2'000'000;
    // What happened on the line, for a failing run's report (bounded).
    const std::deque<std::string>& trace() const { return trace_; }
    // Lets the adapter do what is due by now (the host's bytes, the devices'
    // frames) without reading anything.
    void catchUp();
    // Bytes of noise that reach the host at `dueUs` (virtual time), whatever
    // the adapter's lines on their way are due (a line of noise made to a
    // script: put among them in the order of their times).
    void noiseDueAt(uint64_t dueUs, std::string bytes);
    // Whether the transmit command `cmd` (without its CR) is a reset or
    // "SWAPBOOT" to a device: a frame that must go once.
    static bool Goes_Once(std::string_view cmd);
    // Frame lines from the bus damaged so far (LineFault::CorruptFrames, damageIf).
    size_t damagedFrames() const { return damagedFrames_; }
    // A frame line from the bus (without its CR) the predicate picks has a hex
    // digit of its data changed, as LineFault::CorruptFrames does.
    std::function<bool(std::string_view line)> damageIf;
    // Each frame line from the bus the line damaged (a digit of its data
    // changed, or made malformed), as it was before, without its CR, with
    // when (microseconds of virtual time): what the host lost.
    struct DamagedLine {
        uint64_t us;
        std::string line;
        bool malformed;  // no longer read as a frame (else: read, its checksum wrong)
    };
    const std::vector<DamagedLine>& damagedLines() const { return damagedLines_; }
    // Each frame line from the bus that the line left whole (nothing of it
    // dropped, changed, split or run into), without its CR, with when its last
    // byte reaches the host (microseconds of virtual time), in order.
    struct WholeLine {
        uint64_t dueUs;
        std::string line;
    };
    const std::vector<WholeLine>& wholeFrames() const { return wholeFrames_; }
    // The moments (virtual us) the adapter's channel opened ("O" taken while it
    // was closed): an adapter back from a hang with its channel closed carries
    // frames again from the first of them after the hang's end.
    const std::vector<uint64_t>& channelOpens() const { return channelOpens_; }

private:
    struct Out {
        uint64_t due;
        std::string bytes;
    };
    void process(uint64_t t);  // the host's bytes the adapter takes at t
    void emit(uint64_t t, std::string bytes, bool fromAdapter);  // through the line's faults
    void noiseUpTo(uint64_t t);
    void damageFrame(uint64_t t, std::string& line);
    uint64_t delayAt(uint64_t t);
    bool hungAt(uint64_t t) const;
    uint64_t hangEnd(uint64_t t) const;
    bool pulledAt(uint64_t t) const;
    uint32_t ppmOf(LineFault::Kind k, uint64_t t) const;
    // What the adapter's power and state go through by `t`: pulled out (it
    // comes back powered down), back from a hang with its channel closed.
    void adapterEvents(uint64_t t);
    std::set<std::pair<int, uint64_t>> eventsDone_;  // by kind and start: once, whatever schedule follows
    void breakCr(uint64_t t, std::string& line);  // LineFault::BrokenCr
    void malform(uint64_t t, std::string& line);  // LineFault::MalformedFrames
    void pushNoise(uint64_t at, std::string bytes, bool thick);  // noise made up to `at`
    void note(uint64_t t, const std::string& what);

    Time time_;
    std::string path_;
    VirtualBus bus_;
    SimBus sim_{bus_};
    CanusbSerialEngine engine_{bus_};
    LineFaultSchedule faults_;
    SeededRandom random_{1};
    bool open_ = false;
    // The adapter was pulled out while the line was open: as a tty whose USB
    // device went away, the line stays hung up (reads fail, writes are lost,
    // its descriptor readable) until it is closed, plugged back or not; a new
    // open of the plugged-back adapter works again.
    bool hungUp_ = false;
    uint64_t openedUs_ = 0;  // when the line was last opened
    bool live_ = true, announce_ = true;
    size_t readLimit_ = 0;
    bool wasOpen_ = false;
    std::string inbox_;          // the host's bytes the adapter has not taken yet
    std::deque<Out> out_;        // on their way to the host, in order
    uint64_t lastDue_ = 0;
    uint64_t wireDue_ = 0;       // the wire carries what it was given up to here (latency aside)
    uint64_t noiseAt_ = 0;       // noise lines are made up to here
    uint64_t processedAt_ = 0;
    std::string in_;
    std::vector<std::pair<std::string, bool>> transmits_;
    std::vector<HostTransmit> hostTransmits_;
    std::vector<uint64_t> madeReplies_;
    std::vector<uint64_t> lostCommandReplies_;
    // Noted when the bytes may read as a reply (wholeLine: a line of noise, CR and all).
    void madeReplyIf(uint64_t t, std::string_view bytes, bool wholeLine = false);
    size_t hostTaken_ = 0;       // the host's transmits the adapter took or lost so far
    std::string hostPartial_;    // a command the host has not ended yet
    void loseWaiting();          // the host's transmits not taken are gone with the tty
    // A write the tty did not take (pulled, or the adapter's buffer full for
    // good): its transmits are noted, lost, so that each write has its place.
    void loseWrite(std::string_view bytes);
    uint64_t spinAt_ = UINT64_MAX, spins_ = 0;
    void spinCheck();
    uint32_t refuseRun_ = 0;     // refusals left in the run under way
    size_t damagedFrames_ = 0;
    std::vector<DamagedLine> damagedLines_;
    std::vector<WholeLine> wholeFrames_;
    void emitFrame(uint64_t t, std::string line, const std::string& whole);  // notes it where whole
    std::vector<uint64_t> channelOpens_;
    void noteDamaged(uint64_t t, const std::string& line, bool malformed);
    std::deque<std::string> trace_;
    int arrivalFd_ = -1;
    bool arrivalsDue_ = false;       // bytes due and not read
    bool arrivalSignalled_ = false;  // the descriptor says so
    void syncArrivals();
    void signalArrivals();
    // The faults keyed to the frames that must go once (LineFault::OnceStandIn,
    // LineFault::OnceHeld).
    enum class OnceFate { Normal, StandInRefused, StandInCarried, ReplyLost };
    // What the adapter's word on the transmit `cmd` it takes at `t` becomes;
    // a hold as it comes is made a fault of the schedule (true: the adapter
    // hangs from `t`, the command waits on the line).
    OnceFate onceFate(uint64_t t, const std::string& cmd, bool& hangs);
    // A write holding such a frame: the tty takes none of it for a while.
    void onceStall(uint64_t t, std::string_view bytes);
    // The transmit whose fate was drawn last (its place among those taken), so
    // that one waiting out its own hang is not drawn again.
    uint64_t onceDrawnFor_ = UINT64_MAX;
    bool refuseOnce_ = false;  // the adapter refuses the transmit it takes next
    std::set<uint64_t> onceHeldDone_;  // the OnceHeld faults spent, by start
    // Frames that go once taken by the adapter, and written while a stall is
    // keyed to them, so far (OnceHeld's `skip`).
    uint32_t onceTaken_ = 0, onceWritten_ = 0;
};

}  // namespace vrx::devsim
