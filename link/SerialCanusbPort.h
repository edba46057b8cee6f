#pragma once
// LAWICEL CANUSB on a serial tty, speaking the adapter's ASCII protocol.
// The tty is put in raw mode (cfmakeraw), without flow control, and read without
// blocking.
//
// The adapter's replies name nothing: it answers each transmit command with "z" /
// "Z" (carried) or BEL (refused), and each other command with CR, BEL or a line,
// in the order written. Noise on the serial line can add replies (a stray "z"),
// run into them (bytes with no CR of their own in front of a reply, which then
// reads as a line of noise) or hide a refusal inside a line; the adapter can
// answer later than the reply time-out. So a reply counts only where the port
// is sure which frame or command it answers:
// - Only a reply standing alone answers: a lone "z" or "Z" line, a BEL between two
//   lines. A BEL or "z" among other bytes of a line is noise.
// - Frames written are closed by a marker: a command whose reply cannot be
//   mistaken ("V" or "N", alternately, their replies learned when the port opens;
//   a line that ends with one is that reply, noise run into its front). When the
//   marker's reply comes, the replies read since the previous marker's answer
//   the frames written between the two markers. A window without noise and with
//   exactly one reply of the right kind for each frame: each frame is carried or
//   refused as its reply says; without noise, no refusal at all and a reply of
//   its kind for every frame (a stray one too many): all carried. Otherwise (any
//   noise in the window, a reply too many or too few) the frames are given up
//   with their fate unknown ("unanswered"). A refused frame is never taken for
//   carried, nor one carried for refused.
// - At most two markers are out, never two of one kind, so a marker's reply
//   always names the marker it answers: a late one (its frames given up on the
//   time-out) only closes its window, whose replies answer nothing; the reply of
//   the newer one says the older's was lost. While a marker given up is out,
//   frames wait for a lone marker's reply. A marker given up whose reply has not
//   come within twice the reply time-out is forgotten (lost) when its kind is
//   wanted again. With both kinds out and given up, the lone marker is the
//   channel's status ("F", its reply "F" and two hex digits standing alone),
//   and the lone markers after the first go regainGap() apart, so that a kind
//   is free again when its turn comes; once its questions went unanswered
//   for as long as a reply may still come, they go so, a frame waiting or
//   not, so that an adapter whose replies stopped keeps being asked. A line ending like a marker's reply with noise in front judges
//   its window unsure, but the marker stays out (answered) until its clean reply
//   comes (that line was noise) or could no longer come, so that reply is never
//   taken for a newer marker's of its kind. Where the line showed itself
//   slower than its reply time measured, such a marker taken for lost is
//   still looked for: a clean reply of its kind is its own or a newer
//   marker's, and that newer marker's window is unsure (out of step).
// - The reply time-out follows the adapter: the time its markers' replies take
//   is learned (a late one above all), and the time-out covers twice that,
//   between the one given and MAX_REPLY_TIME, shrinking back as replies come
//   fast again.
// - Commands are followed by a marker in the same way; a set-up command whose
//   reply is unsure or missing is asked again within the set-up time (the open:
//   one set-up time for all of its steps, SetupBudget; the channel state asked
//   with "F"), once the replies to its last asking are in or
//   could no longer come (one whose own reply was lost while its marker's
//   came, no sooner than askGap() after it); a marker's reply damaged, or noise made like one,
//   closes no command's window (it is judged at the time-out by what came). Only
//   a line that stays silent that long (or answers too late for it), or a
//   refusal, means failure, and a failed open closes the channel it may have
//   opened.
//
// Transmits never wait: up to MAX_IN_FLIGHT frames are written ahead of their
// replies. A frame sent while that many are in flight is kept, in order, and
// written as replies make room. A frame the adapter surely refused (its buffer
// full) is sent again, in order, before anything else, once the frames written
// before it are settled and half a millisecond has passed; nothing new goes out
// while a refusal waits for its marker. One it keeps refusing (more than 20 times
// over 100 ms at least) is given up with every frame taken after it and not yet
// written (nothing passes a frame given up): takeGivenUp() reports it once, and
// until then the next send reports Busy. Replies that stop coming for the
// time-out drop the frames in flight and those behind them the same way (reported
// as unanswered; until the report is taken the next send fails). The sender
// decides what to send again: the adapter keeps no frame it gave up. Commands,
// closing and flushing first wait for every frame in flight. Frames arriving
// meanwhile are queued; partial lines are kept across reads.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/CanPort.h"
#include "link/CanusbAscii.h"
#include "link/SerialLine.h"
#include "link/Stepped.h"

namespace vrx {

class SerialCanusbPort final : public CanPort {
public:
    // path empty: $VRX_CANUSB_TTY, else /dev/ttyUSB0 (looked up at each open).
    // line: the byte line and clock to work over (the host's tty when none).
    explicit SerialCanusbPort(std::string path = {},
                              std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(250),
                              std::unique_ptr<SerialLine> line = nullptr);
    ~SerialCanusbPort() override;

    bool open(const PortSettings& settings) override;
    void close() override;
    // The set-up in steps (CanPort::startSetUp): the same open (and, for a
    // re-initialisation, close) runs on a stack of its own, and where it would
    // wait for the adapter it gives the caller back; each step looks at the
    // line once and goes on as far as what came allows.
    SetUp startSetUp(const PortSettings& settings, bool reopen, bool inPlace = false) override;
    SetUp stepSetUp() override;
    void cancelSetUp() override;
    bool setUpRunning() const override { return setUp_ != nullptr; }
    bool isOpen() const override { return line_->isOpen(); }
    int readableFd() const override { return line_->isOpen() ? line_->readableFd() : -1; }
    SendStatus send(const TrameCAN& frame) override;
    bool sendReady() override;
    bool receive(TrameCAN& frame, bool& ownEcho) override;
    std::optional<PortStatus> status() override;
    std::optional<std::string> version() override;
    void flushReceive() override;
    int probe() override;
    bool lost() const override { return deviceLost_; }
    std::string lineTrouble() const override;
    std::optional<bool> adapterSilent() const override;
    bool adapterDrowned() const override;
    bool adapterSilentBeyondLate() const override;
    bool adapterMayYetAnswer() const override;
    std::chrono::milliseconds replyTime() const override { return replyTime_; }
    uint64_t damageCount() const override { return damage_; }
    uint64_t refusalCount() const override { return refusals_ + refusedRunning_ + closedRefusals_; }
    uint64_t lateRefusalCount() const override { return lateRefusals_; }
    uint64_t lateReplyCount() const override { return lateReplies_; }
    uint64_t heldReplyCount() const override { return heldReplies_; }
    const std::string& lastError() const override { return error_; }
    std::string deviceName() const override;
    bool takeGivenUp(std::string& what, bool& unanswered, std::vector<GivenUpFrame>& frames) override;
    // Frames taken and not written are forgotten; frames written and not yet
    // acknowledged cannot be taken back, but one the adapter refuses is not sent again.
    void dropPendingSends() override;

    uint64_t lastSendNumber() const override { return taken_; }
    bool sendPending(uint64_t number) const override;
    void forgetSend(uint64_t number) override;
    void sendOnce(uint64_t number) override;

    static std::string defaultPath();

    // What the port says of each frame it writes, as it says it (a test watches
    // it against what reached the bus): written (each time), carried, refused
    // (it goes again), fate unknown (given up unanswered; or, while the line
    // adds replies of its own, gone on as its reply says: carried, or refused
    // and going again), or not sent (given up refused, or never written).
    // `once`: the frame must go once.
    enum class Said { Written, Carried, Refused, Unknown, NotSent };
    std::function<void(uint64_t number, const std::string& text, Said said, bool once)> watch;

    // Frames written ahead of their acknowledgement (the adapter's transmit buffer).
    static constexpr size_t MAX_IN_FLIGHT = 16;
    // While the adapter refuses nothing, the frames written ahead may grow up to
    // this many, so that a slow bridge does not hold a transfer to 16 frames a
    // round trip; a refusal halves them again, down to MAX_IN_FLIGHT.
    static constexpr size_t MAX_WINDOW = 128;
    // Frames written ahead of their replies now.
    size_t window() const { return window_; }
    // The longest the reply time-out grows to, following a slow adapter.
    static constexpr std::chrono::milliseconds MAX_REPLY_TIME{2000};
    // How long a set-up command is asked again while its reply is unsure or
    // missing; a silent adapter fails the set-up after that long.
    static constexpr std::chrono::milliseconds SETUP_TIME{2000};
    // How long an open that heard nothing within its first set-up time (or,
    // at a later step, since that step was first asked) still listens before
    // it fails, to tell an adapter answering late (up to 3 s) from a silent one.
    static constexpr std::chrono::milliseconds LATE_LISTEN{1000};
    // An open whose markers' first reply came only while it listened so, at
    // most this long after they were asked (a line about 2 s late), goes on
    // with the reply time that reply measured; a later one fails, said late.
    static constexpr std::chrono::milliseconds LATE_SET_UP{2200};
    // The longest an open may hold its caller, one deadline for all of its
    // steps: twice SETUP_TIME (to ask again, where noise or a lost reply made an
    // answer unsure), three of the adapter's reply times as its markers
    // measured them (a set-up takes three round trips: the markers and "C",
    // the bit rate, "O"), and two more of them: on a slow line a lost reply
    // costs a step its reply time-out (two reply times) and a round of markers
    // asked again the time-out beyond a reply time, more than twice SETUP_TIME
    // holds for a few of them once replies take most of a second. The reply
    // time is taken at most at MAX_REPLY_TIME.
    static std::chrono::milliseconds SetupBudget(std::chrono::milliseconds replyTime);
    // The set-up time of the last open: SETUP_TIME until the adapter's markers
    // answered, then SetupBudget of the reply time they took.
    std::chrono::milliseconds setupBudget() const { return setupBudget_; }
    // How long a stray reply the line added keeps the reply of a frame that
    // must go once from being sure.
    static constexpr std::chrono::milliseconds STRAY_MEMORY{60000};
    // The reply time-out in force.
    std::chrono::milliseconds replyTimeout() const;
    // Out of step, lone markers go (to regain it) at least this far apart, but
    // the first: with three kinds, a kind is free again when its turn comes.
    std::chrono::milliseconds regainGap() const;
    // How long the rest of a window's replies may still take once its marker's
    // reply came damaged (or noise made like one came): twice the measured reply
    // time, at least 50 ms, at most the time-out.
    std::chrono::milliseconds damagedMarkerWait() const;
    // Refusals the port was sure of so far (each refused frame was sent again).
    size_t refusals() const { return refusals_; }
    // Frames given up so far because their replies were unsure.
    size_t unsure() const { return unsure_; }
    // Frames given up so far because no reply came within the time-out.
    size_t timedOut() const { return timedOutFrames_; }
    // Times the port found the adapter's channel closed by itself and opened it again.
    size_t channelReopened() const { return channelReopened_; }

private:
    // The set-up running in steps (none: the port waits in place).
    std::unique_ptr<Stepped> setUp_;
    bool setUpOpened_ = false;     // how it ended
    bool setUpCancelled_ = false;  // ended by cancelSetUp(): its waits return at once
    // The status an opening in steps asked, given by the next status().
    std::optional<std::optional<PortStatus>> setUpStatus_;
    // A wait of pump() inside the set-up's steps (or the channel's check): the
    // line looked at once a step.
    size_t pumpStepped(int waitMs);

    // The channel's check, run in steps by the port's own calls (send,
    // receive, sendReady, ...) while frames wait: an adapter that keeps
    // sending frames back with a refusal among replies that cannot be sure
    // (noise, stray replies), or that refuses a frame too often, may have
    // closed its channel by itself (a firmware reset after a hang). "F"
    // tells: an open channel answers its status, a closed one BEL. Closed
    // (BEL twice in a row), the channel is set up and opened again as the
    // open did it (bit rate, acceptance, "O"); frames wait meanwhile and go
    // on behind it.
    std::unique_ptr<Stepped> check_;
    bool checkCancelled_ = false;
    // Windows in a row sent back with a refusal standing alone among their
    // replies, no frame surely carried and no refusal sure (a refusal come
    // behind the window's judging counts as one), and how many of them start
    // a check (doubled each time a check found the channel open, back to the
    // first when a frame is surely carried).
    int refusedWindows_ = 0;
    int checkAfter_ = CHECK_AFTER;
    static constexpr int CHECK_AFTER = 3;
    static constexpr int CHECK_AFTER_MOST = 48;
    uint64_t refusedWindowFrames_ = 0;  // the frames of those windows
    // When the last of them came: one that comes CHECK_GAP after the one
    // before, other windows judged meanwhile, starts a new run (refusals long
    // ago say nothing of now). With no other window judged between them (the
    // frames going seconds apart, each refused), the run goes on.
    std::chrono::steady_clock::time_point refusedWindowAt_{};
    uint64_t judgedSinceRefused_ = 0;  // windows judged since (its own among them)
    void refusedWindow(uint64_t frames);
    // A frame refused too often, where the adapter has refused frames for
    // REFUSING_CHECK with none surely carried (since refusingSince_: its
    // refusals, sure or not), is given up only once the channel was checked:
    // true once it was. (A buffer full refuses for a moment; a closed
    // channel, for good.)
    bool refusalChecked_ = false;
    std::chrono::steady_clock::time_point refusingSince_{};
    static constexpr std::chrono::milliseconds REFUSING_CHECK{3000};
    // The commands that set the channel up, as the last open wrote them.
    std::vector<std::string> channelSetUp_;
    // Frames of those windows when the check found the channel closed:
    // refusals of the adapter, counted as such.
    uint64_t closedRefusals_ = 0;
    // The last "F" asked got a BEL alone beside noise that hid no status reply.
    bool closedAmongNoise_ = false;
    // ... beside stray replies and lines made like the markers' replies (the
    // noise in front of them holding no status): a BEL that answers only
    // where no earlier asking's marker reply may still come.
    bool closedBesideMarkerNoise_ = false;
    size_t channelReopened_ = 0;
    void checkChannel();        // the check's work (on its own stack)
    bool stepCheck();           // outside it: runs it a step; true while it runs
    void cancelCheck();         // ends it at once (the line closes)
    void endStepped(std::unique_ptr<Stepped>& task);  // a stepped task ended at once, the line closed
    bool checking() const { return check_ != nullptr; }
    bool inCheck() const { return check_ && Stepped::current() == check_.get(); }
    // (The windows refused for REFUSING_CHECK at least: a buffer full refuses
    // for a moment, a closed channel for good.)
    bool checkDue() const {
        return !check_ && !setUp_ && !inOpen() && refusedWindows_ >= checkAfter_ && checkRested() &&
               refusingSince_ != std::chrono::steady_clock::time_point{} && line_->now() - refusingSince_ >= REFUSING_CHECK;
    }
    // A check that found the channel open (or could not tell) is not made
    // again for CHECK_GAP: its question waits for room among the markers,
    // and frames wait for it.
    static constexpr std::chrono::milliseconds CHECK_GAP{5000};
    std::chrono::steady_clock::time_point openSeenAt_{};
    bool checkRested() const {
        return openSeenAt_ == std::chrono::steady_clock::time_point{} || line_->now() - openSeenAt_ >= CHECK_GAP;
    }
    // Frames taken or refused wait to be written (while the channel's check
    // asks its questions, none goes).
    bool framesWaiting() const { return !inCheck() && (!held_.empty() || !refused_.empty()); }

    // What one command got: CR (Ok), BEL (Bell), or a line starting with
    // `lineHead` (Line, in `line`); Unsure when the replies before the marker's
    // were not exactly that; NoAnswer when the marker came back alone, the line in
    // step; Silent when the marker's reply did not come in time; None once asked
    // in vain for the set-up time (the reason is said).
    // AmongNoise: its marker's reply lost, one CR alone (or one line starting
    // with `lineHead`, in `line`) came beside noise with no BEL in it; or, the
    // status asked and its marker's reply come, no CR or BEL but one line
    // ending like a status reply (its status, in `line`); the same twice in a
    // row is the answer.
    enum class Reply { None, Ok, Bell, Line, Unsure, NoAnswer, Silent, AmongNoise };
    Reply askOnce(const std::string& cmd, char lineHead, std::string& line);
    // Asked again while the reply is unsure or missing, within the open's set-up
    // time (else for up to SETUP_TIME; commands that may be repeated); Ok, Bell,
    // Line or None.
    Reply command(const std::string& cmd, char lineHead, std::string& line);
    // The last command() asked in vain got replies, none of them sure: noise.
    bool commandDrowned_ = false;
    std::chrono::steady_clock::time_point askedAt_{};  // when the last set-up question was written
    bool askSilent_ = false;  // nothing at all came while the last question waited
    std::chrono::steady_clock::time_point setupDeadline_{};  // the command's set-up time ends
    // While the port opens: when its set-up time ends (every step keeps to it).
    std::chrono::steady_clock::time_point openDeadline_{};
    std::chrono::milliseconds setupBudget_{SETUP_TIME};
    uint64_t openDamage_ = 0;  // damage_ when the open began
    bool setupNoise_ = false;  // noise came while the port opened
    bool inOpen() const { return openDeadline_ != std::chrono::steady_clock::time_point{}; }
    bool setupSpent() const { return inOpen() && remainingMs(openDeadline_) <= 0; }
    // The last question's wait for its replies was cut short by the set-up time.
    bool askCut_ = false;
    bool notAsked_ = false;  // the set-up time ran out before the last question could go
    // Lets the replies to the last question come (longer after silences in a row).
    void waitOutAsk(int silences, bool markerDamaged);
    // A question asked again goes no sooner than this after the last asking.
    std::chrono::milliseconds askGap() const;
    void waitAskGap();  // up to then, never past the command's set-up time
    // The failure of a command no reply answered: silence, or the set-up time
    // spent while its reply could still come (the adapter answering late).
    std::string noAnswer(const std::string& cmd) const;
    bool learnMarkers();   // asks "V" and "N" twice each: the markers' replies
    bool openChannel();    // "O", made sure with "F" when its reply is unsure
    bool writeAll(const std::string& bytes);
    size_t pump(int waitMs);  // reads what is there (waiting up to waitMs for the first byte)
    void onLine(std::string_view line);
    void noiseLine(std::string_view line, bool belled);  // a line of noise (or one a command waits for)
    bool queueFrame(std::string_view line);  // a frame line read: false when malformed
    // Frame lines come with a time stamp or without, as the adapter is set:
    // the forms of the last FORM_WINDOW frame lines read (a bit set: stamped).
    uint32_t formBits_ = 0;
    int formsSeen_ = 0;
    std::string formPath_;  // the adapter they were learnt from
    static constexpr int FORM_WINDOW = 32;
    bool sameForm(bool stamped);  // a frame line of this form is taken
    void onBell(bool alone);
    void onReply(char reply);  // 'z', 'Z', BEL or CR, standing alone
    void onMarker(int kind, bool damaged);  // a marker's reply (noise run into its front: damaged)
    // The first n frames in flight, by the replies of their window; `answered`:
    // the marker's reply came standing alone (the adapter's own, not noise made
    // like it); `took`: how long after its write.
    void settle(size_t n, bool answered, std::chrono::steady_clock::duration took = {});
    void fail(const std::string& what);
    void closeFd();
    void learnReplyTime(std::chrono::steady_clock::duration d);

    std::string configuredPath_;
    std::string path_;
    std::chrono::milliseconds timeout_;   // the shortest reply time-out
    std::chrono::milliseconds replyTime_{0};  // the adapter's reply time, as learned
    std::unique_ptr<SerialLine> line_;
    std::chrono::steady_clock::time_point now() const { return line_->now(); }
    int remainingMs(std::chrono::steady_clock::time_point deadline) const;
    std::string error_;
    canusb_ascii::LineSplitter splitter_;
    // Frames read and not handed out yet, each with the time of the read that brought it.
    struct Received {
        TrameCAN frame;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Received> queue_;
    std::chrono::steady_clock::time_point readAt_{};  // the read being split
    static constexpr size_t READ_CHUNK = 65536;
    static constexpr size_t READ_BUDGET = 4 * READ_CHUNK;  // the most one look at the line reads
    std::vector<char> readBuf_;
    bool deviceLost_ = false;
    uint64_t heard_ = 0;  // bytes read since the port opened

    using Steady = std::chrono::steady_clock;
    struct InFlight {
        std::string text;          // the frame's transmit command
        uint64_t number = 0;       // its number in the order taken
        int refusals = 0;          // times the adapter refused it so far
        bool dropped = false;      // its sender gave it up: a refusal ends it
        bool refusalUnsure = false;  // its last refusal may have been a stray reply standing in for its own
        bool once = false;         // it must go once: a reply that may be a stray one settles nothing
        // Replies read while it was out were dropped with an older window judged
        // unsure: its own may have been among them, so what its window gets
        // may be another's (a stray reply) and says nothing sure of it.
        bool replyMayBeGone = false;
        Steady::time_point firstRefused{};  // when the adapter first refused it
        Steady::time_point written{};  // when it was last written
        Steady::time_point after{};  // a refused frame goes again no sooner
    };
    std::deque<InFlight> inflight_;  // written, not yet settled, oldest first
    std::deque<InFlight> refused_;   // surely refused by the adapter, to be sent again in order
    std::deque<InFlight> held_;      // taken, waiting for room in the adapter's buffer

    // Markers: "V" and "N", their replies learned at open ("F" has none fixed).
    std::string markerReply_[3];
    int nextMarker_ = 0;
    struct Marker {
        int kind = 0;
        Steady::time_point at{};  // when it was written
        size_t frames = 0;        // the oldest frames in flight its reply settles
        bool command = false;     // it follows a command, which judges its window
        bool givenUp = false;     // its reply did not come in time: its window answers nothing
        // A line ending like its reply came with noise in front, and judged its
        // window (given up as well). That line may have been noise made like
        // it: its clean reply may still come, and is never taken for a newer
        // marker's of its kind.
        bool answered = false;
        // Its clean reply may come later than the line's reply time measured:
        // it was out when a marker's reply did not come by the time-out (no
        // noise that may have hidden it), or written since; or the line ending
        // like its reply came before its frames' replies.
        bool late = false;
        uint64_t heard = 0;  // bytes read before it was written
        uint64_t markerReplies = 0;  // markerReplies_ of its kind when it was written
        uint64_t busFrames = 0;      // busFrames_ when it was written
        // The last of a write the adapter's full buffer never took whole: its
        // CR never reached the adapter, so no reply of its own can come.
        bool untaken = false;
        uint64_t carriedUs = 0;  // carriedUs_ when it was written
        bool setUp = false;      // written while the port opened (its channel closed)
    };
    // Bytes that come back to back, as fast as the line carries them (a queue
    // of answers draining in front of the replies written after them): since
    // when, and the last read.
    Steady::time_point busySince_{}, lastRead_{};
    Steady::time_point lateBusySince_{};  // the same, reads up to a receive tick late taken as back to back
    // The line's time carrying every byte read so far (microseconds), and its
    // count where each stretch above began: a stretch of reads close together
    // that carried few bytes (frames of the bus now and then) kept no reply waiting.
    uint64_t carriedUs_ = 0, busyCarriedUs_ = 0, lateBusyCarriedUs_ = 0;
    // How long the line was busy carrying bytes back to back, in its last
    // such stretch, since marker m was written: a reply due meanwhile waited
    // behind them (at most MAX_REPLY_TIME). upToNow: only a stretch that lasts
    // until now (the reply read now waited behind it).
    Steady::duration lineTime(const Marker& m, bool upToNow) const;
    // The same for the first marker whose reply is awaited (none: zero).
    Steady::duration awaitedLineTime() const;
    std::deque<Marker> markers_;  // out, oldest first: at most three, of different kinds
    bool kindOut(int kind) const;  // a marker of that kind is out
    Steady::time_point loneAt_{};  // the last lone marker written to regain step
    bool outOfStep() const;       // a marker given up (not answered) is out
    bool activeMarker() const;    // a marker not given up is out
    // When a marker given up may be taken for lost: `after` its write, or, one
    // answered with noise in front, once its clean reply would have come.
    Steady::time_point forgetAt(const Marker& m, Steady::duration after) const;
    void forgetLostMarkers(Steady::duration after);  // drops the older marker, given up, by then, when both are out
    Steady::duration forgetAfter() const;  // how long a marker given up may still be answered
    Steady::time_point waitStart() const;  // what the reply time-out counts from
    std::chrono::milliseconds lateBy_{0};  // the last reply later than MAX_REPLY_TIME: how late
    Steady::time_point lateAt_{};          // and when it came
    // The last reply a marker taken for lost got: how long after its write, and when.
    std::chrono::milliseconds ghostLate_{0};
    Steady::time_point ghostLateAt_{};
    // The last reply that said how late the adapter answers, and what was
    // known of its lateness before: a reply of a marker written far later
    // coming right behind it says the adapter held both (hung), and that
    // reply said nothing of its lateness.
    struct LateMeasure {
        Steady::time_point at{};       // when it came (none: no measure to take back)
        Steady::time_point written{};  // its marker's write
        int kind = 0;
        uint64_t carriedUs = 0;        // carriedUs_ then
        std::chrono::milliseconds lateBy{0}, ghostLate{0};
        Steady::time_point lateAt{}, ghostLateAt{};
        uint64_t lateReplies = 0;
    };
    LateMeasure lastMeasure_;
    void measureLate(int kind, Steady::time_point written);  // before a reply sets how late
    bool heldBehind(int kind);  // a clean reply come right behind the last measure, the adapter having held both
    bool heldLately() const;    // right behind the last reply the adapter held
    void giveUpMarkers();         // their replies did not come in time
    // Since the adapter's last clear word (a marker's reply standing alone):
    // when the first marker was written (none: every one answered).
    Steady::time_point unansweredSince_{};
    size_t unansweredMarkers_ = 0;  // markers written since (a reply damaged now and then is no silence)
    Steady::time_point secondUnansweredAt_{};  // and when the second of them was written
    // Lines taken for a marker's reply damaged (noise in front, a byte off,
    // or noise made like one) so far, and their count when that first
    // marker was written.
    uint64_t damagedMarkerReplies_ = 0, damagedMarkerRepliesSince_ = 0;
    // When noise (damage_) last came on the line, other than lines that end
    // like a marker's reply with bytes in front (markerShaped_ of the damage).
    uint64_t noiseSeen_ = 0, markerShaped_ = 0;
    Steady::time_point noiseAt_{};
    Steady::time_point forgotAt_{};  // when a marker was last taken for lost
    // Markers taken for lost (not answered) while no reply of their kind came
    // since their write, oldest first, by kind: an adapter that held them (hung)
    // or answers later than a marker is kept still answers them, in order,
    // before anything written after them. A reply of a kind one of them has is
    // the oldest such one's; one of a newer marker says those before it were lost.
    // Also markers answered by a line with noise in front, taken for lost while
    // the line was late (Ghost::answered).
    struct Ghost {
        int kind;
        Steady::time_point at;  // its write
        bool quiet;  // nothing at all came from the line between its write and its loss
        bool held;   // no frame from the bus came meanwhile: the adapter may have been hung
        // Its window was judged when a line ending like its reply came with
        // noise in front, and it was taken for lost once the line's reply time
        // passed, the line late (Marker::late): that line may have been noise,
        // its clean reply still to come. A clean reply of its kind, a newer
        // marker of its kind out, is its own or the newer one's: the newer
        // one's window is unsure, and the newer one stays out, given up.
        bool answered;
    };
    // Frame lines from the bus read since the port opened.
    uint64_t busFrames_ = 0;
    // Since the last marker's reply that answered a marker out: frames were
    // given up on a time-out before their own replies came.
    bool repliesOwed_ = false;
    // A marker's reply did not come by the time-out (no noise that may have
    // hidden it), and no marker out got its clean reply since: the reply time
    // measured is no bound of the line's; markers written meanwhile are late.
    bool lineLate_ = false;
    // Markers' replies standing alone read so far, by kind (whichever marker
    // each was taken for).
    uint64_t markerReplies_[3] = {0, 0, 0};
    std::deque<Ghost> ghosts_;
    // When the last reply of a marker taken for lost came that the adapter
    // held (later than any lateness of its line explains): the ones written
    // before it that were held come right behind it. (And carriedUs_ then.)
    Steady::time_point heldAnsweredAt_{};
    uint64_t heldCarriedUs_ = 0;
    static constexpr size_t GHOSTS_KEPT = 64;
    // One taken for lost while frames of the bus kept coming (the adapter was
    // not hung: its reply may have been lost, not held) is looked for only as
    // long as a late reply may still come: twice as long as a marker is kept,
    // or twice the lateness the adapter's replies lately showed, if longer.
    bool ghostLive(const Ghost& g) const;
    bool ghostOut(int kind) const {
        return std::any_of(ghosts_.begin(), ghosts_.end(), [this, kind](const Ghost& g) { return g.kind == kind && ghostLive(g); });
    }
    // A marker's reply that answers a marker taken for lost: true when it was one.
    // unsure: the reply may be such a marker's or the newer one's of its kind
    // out (one answered with noise in front): the newer one's window is unsure.
    bool answerGhost(int kind, bool damaged, bool& unsure);
    // By kind: the write of the newest marker taken for lost before its
    // clean reply came (none: no reply owed); the next clean reply of its
    // kind clears it.
    Steady::time_point unrepliedAt_[3] = {};
    // The window being judged is unsure only for such a reply that may be
    // owed (no noise in it): its frames are given up for the adapter's
    // lateness.
    bool owedLate_ = false;
    // The adapter answered later than the longest time-out lately: a reply
    // to what was written then may still come (as late as twice that).
    bool lateReplyMayCome(Steady::time_point written) const;
    // What came since the last marker's reply: stand-alone replies, in order, and
    // whether noise came (a line of noise, a BEL inside a line, a marker's reply
    // with noise run into it, or a marker's reply lost).
    std::string replies_;
    bool noisy_ = false;
    bool bellInNoise_ = false;        // a BEL inside a line came
    std::vector<std::string> lines_;  // other lines, while a command waits
    bool commandOut_ = false;         // a command waits for its marker
    bool commandAnswered_ = false;    // its marker's reply came
    bool commandMarkerDamaged_ = false;  // its marker's reply came damaged (or noise like it)
    // While it waits: a line made like a marker's reply came that may hide its
    // answer (the reply of an earlier marker, late; its front may hold the
    // answer, run into it; a BEL in it, or too long to tell).
    bool answerMayHide_ = false;

    Steady::time_point lastProgress_{};  // the last write or reply while frames are in flight
    std::string givenUp_;            // a frame the adapter kept refusing, reported by the next send
    std::string givenUpReport_;      // the same (or frames dropped unanswered), until takeGivenUp()
    bool givenUpUnanswered_ = false; // the report is of frames the adapter never answered
    std::vector<GivenUpFrame> givenUpFrames_;  // the frames of the report, by number
    uint64_t taken_ = 0;             // frames taken so far (the last one's number)
    void giveUp(const InFlight& f, bool unanswered, bool noise = false, bool bell = false, bool judged = false);
    bool timedOut_ = false;          // replies stopped coming: the next send fails
    size_t refusals_ = 0;
    uint64_t lateRefusals_ = 0;
    uint64_t lateReplies_ = 0;
    // Refusals not sure each (the line adds replies), but the third or later
    // in a row of one frame: a stray reply standing in for a lost one that
    // often running is no line's doing, the adapter refuses.
    size_t refusedRunning_ = 0;
    size_t unsure_ = 0;
    size_t timedOutFrames_ = 0;
    size_t window_ = MAX_IN_FLIGHT;
    uint64_t damage_ = 0;  // noise, damaged or lost replies seen on the line
    uint64_t heldReplies_ = 0;  // of them, clean replies the adapter held through a hang
    // The line adds replies of its own (a stray "z" or "Z", and BELs with
    // them): when it last showed one. A frame's reply lost meanwhile and a stray
    // one in its place read as a window in step, so the reply of a frame that
    // must go once is not sure while the line does so. (Noise that runs into
    // replies adds lone BELs too, but loses no reply without a trace.)
    Steady::time_point strayAt_{};
    void strayReply();
public:
    // The line added replies of its own lately: no window's replies are sure.
    bool straysLately() const;

private:
    // sure: its refusal cannot be a stray reply standing in for its own (it goes again all the same).
    void onRefused(InFlight f, bool sure = true);
    // Frames written whose replies have not come yet (the adapter's buffer).
    size_t unreplied() const;
    size_t marked() const;     // frames in flight a marker out settles
    bool mayWriteNew() const;  // new frames may be written now
    bool mayTakeNew() const;   // the same, but for a marker on its way to regain step
    // Appends the next marker (of the kind not out); false when two are out.
    bool writeMarker(std::string& out, size_t frames, bool command);
    bool service();         // reads the replies there, writes what may go; never waits
    // The same without reading; wantStep: out of step, the marker that regains it
    // goes even with nothing to send.
    bool service_writes(bool wantStep = false);
    bool drain();           // waits until every frame taken is written and settled
    void writeStalled(const std::string& out);  // a write the adapter did not take
};

}  // namespace vrx
