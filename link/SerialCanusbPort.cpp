#include "link/SerialCanusbPort.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vrx {

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t QUEUE_LIMIT = 100000;
// The most a read of a tty hands out at once, whatever is waiting.
constexpr size_t TTY_READ_MOST = 4095;
// A refused frame is sent again half a millisecond apart; it is given up once
// it was refused more than MAX_RETRIES times over GIVE_UP_AFTER at least (a
// transmit buffer full for a moment is ridden out, one that stays full is not).
constexpr int MAX_RETRIES = 20;
constexpr auto RETRY_GAP = std::chrono::microseconds(500);
constexpr auto GIVE_UP_AFTER = std::chrono::milliseconds(100);
// Ten bits a byte at 115200 baud: the slowest line an adapter of this kind
// speaks, in microseconds.
constexpr uint64_t BYTE_US = 87;
// Bytes read less than this later than the line could carry them came back to back.
constexpr auto LINE_PAUSE = std::chrono::milliseconds(5);
// Bytes read up to a receive tick later than the line could carry them may
// have come right behind the ones before.
constexpr auto LATE_READ = std::chrono::milliseconds(45);
// The markers: commands whose replies cannot be taken for a reply to anything else.
// "F" (the channel's status, "F" and two hex digits, while it is open) only
// regains step, when "V" and "N" are both out unanswered.
constexpr const char* MARKERS[3] = {"V", "N", "F"};
constexpr int STATUS_MARKER = 2;
// A status reply standing alone: "F" and two hex digits.
bool Status_Reply(std::string_view line) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return line.size() == 3 && line[0] == 'F' && hex(line[1]) && hex(line[2]);
}

// Bytes that hold a status reply somewhere ("F" and two hex digits).
bool Holds_Status(std::string_view bytes) {
    for (size_t at = 0; at + 3 <= bytes.size(); ++at)
        if (Status_Reply(bytes.substr(at, 3))) return true;
    return false;
}

// "1 frame", "3 frames".
std::string Frames(size_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

SerialCanusbPort::SerialCanusbPort(std::string path, std::chrono::milliseconds replyTimeout, std::unique_ptr<SerialLine> line)
    : configuredPath_(std::move(path)), timeout_(replyTimeout), line_(line ? std::move(line) : std::make_unique<TtyLine>()) {
    splitter_.keepTails(true);
}

int SerialCanusbPort::remainingMs(Steady::time_point deadline) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
    return left > 0 ? int(left) : 0;
}

SerialCanusbPort::~SerialCanusbPort() {
    cancelCheck();
    cancelSetUp();
    closeFd();
}

std::string SerialCanusbPort::defaultPath() {
    const char* env = std::getenv("VRX_CANUSB_TTY");
    return env && *env ? std::string(env) : std::string("/dev/ttyUSB0");
}

std::string SerialCanusbPort::deviceName() const {
    return configuredPath_.empty() ? defaultPath() : configuredPath_;
}

void SerialCanusbPort::fail(const std::string& what) { error_ = path_ + ": " + what; }

void SerialCanusbPort::closeFd() {
    line_->close();
    queue_.clear();
    splitter_.clear();
    inflight_.clear();
    refused_.clear();
    held_.clear();
    givenUp_.clear();
    givenUpReport_.clear();
    givenUpFrames_.clear();
    timedOut_ = false;
    markers_.clear();
    ghosts_.clear();
    heldAnsweredAt_ = {};
    lastMeasure_ = {};
    replies_.clear();
    noisy_ = bellInNoise_ = false;
    lines_.clear();
    commandOut_ = commandAnswered_ = false;
    lateAt_ = {};
    ghostLateAt_ = {};
    for (auto& t : unrepliedAt_) t = {};
    repliesOwed_ = false;
    lineLate_ = false;
    unansweredSince_ = {};
    unansweredMarkers_ = 0;
    secondUnansweredAt_ = {};
    refusedWindows_ = 0;
    refusedWindowFrames_ = 0;
    checkAfter_ = CHECK_AFTER;
    refusalChecked_ = false;
    refusingSince_ = {};
    openSeenAt_ = {};
    refusedWindowAt_ = {};
    judgedSinceRefused_ = 0;
    busySince_ = lateBusySince_ = lastRead_ = {};
    carriedUs_ = busyCarriedUs_ = lateBusyCarriedUs_ = 0;
}

int SerialCanusbPort::probe() { return line_->exists(deviceName()) ? 1 : 0; }

std::chrono::milliseconds SerialCanusbPort::SetupBudget(std::chrono::milliseconds replyTime) {
    return 2 * SETUP_TIME + 5 * std::clamp(replyTime, std::chrono::milliseconds(0), MAX_REPLY_TIME);
}

bool SerialCanusbPort::open(const PortSettings& settings) {
    path_ = deviceName();
    if (line_->isOpen()) {
        fail("already open");
        return false;
    }
    cancelCheck();  // (a check the line's loss ended: done with)
    // One set-up time for the whole open: SETUP_TIME until the markers measure
    // the adapter's reply time, then SetupBudget of it, from here.
    const auto start = now();
    setupBudget_ = SETUP_TIME;
    openDeadline_ = start + SETUP_TIME;
    openDamage_ = damage_;
    setupNoise_ = false;
    struct Done {
        Steady::time_point& deadline;
        ~Done() { deadline = {}; }
    } done{openDeadline_};
    // The form of the frame lines (time stamps or none) is the adapter's own
    // setting, kept across opens: what the port learnt of it holds until
    // another adapter may answer (another path, or this one pulled out).
    if (deviceLost_) formPath_.clear();
    // So are the stray replies its serial line added lately: a channel set up
    // again (another device selected) is the same line, and a reply it lost
    // right after may still have a stray one in its place.
    if (path_ != formPath_) strayAt_ = {};
    deviceLost_ = false;
    std::string why;
    if (!line_->open(path_, why)) {
        fail(why);
        closeFd();
        return false;
    }
    line_->flush();

    // Clear whatever half command the adapter holds, and forget what it says to that.
    if (!writeAll("\r\r\r")) {
        closeFd();
        return false;
    }
    const auto settle = now() + std::chrono::milliseconds(200);
    while (line_->isOpen() && now() < settle && pump(20) > 0) {
    }
    if (!line_->isOpen()) return false;
    splitter_.clear();
    queue_.clear();
    if (path_ != formPath_) {
        formBits_ = 0;
        formsSeen_ = 0;
        formPath_ = path_;
    }

    replies_.clear();
    heard_ = 0;
    window_ = MAX_IN_FLIGHT;
    replyTime_ = std::chrono::milliseconds(0);
    forgotAt_ = {};
    if (!learnMarkers()) {
        closeFd();
        return false;
    }
    std::string line;
    auto step = [&](const std::string& cmd) {
        switch (command(cmd, 0, line)) {
            case Reply::Ok: return true;
            case Reply::Bell: fail("adapter refused " + cmd); return false;
            default: return false;  // the reason is said
        }
    };

    if (!settings.serial.empty() && markerReply_[1].substr(1) != settings.serial) {
        fail("adapter serial number is not " + settings.serial);
        closeFd();
        return false;
    }
    const int rate = canusb_ascii::bitrateIndex(settings.bitrateKbit);
    if (rate < 0) {
        fail("bit rate " + std::to_string(settings.bitrateKbit) + " kbit/s not supported");
        closeFd();
        return false;
    }
    error_.clear();
    channelSetUp_ = {"S" + std::to_string(rate)};
    if (!(settings.acceptanceCode == 0 && settings.acceptanceMask == 0xFFFFFFFF)) {
        channelSetUp_.push_back("M" + canusb_ascii::hex(settings.acceptanceCode, 8));
        channelSetUp_.push_back("m" + canusb_ascii::hex(settings.acceptanceMask, 8));
    }
    for (const std::string& cmd : channelSetUp_)
        if (!step(cmd)) {
            closeFd();
            return false;
        }
    if (!openChannel()) {
        // "O" may have opened the channel after all: it is not left open behind
        // a failure. The adapter takes its commands in order, so a "C" written
        // now closes what "O" opened.
        if (line_->isOpen()) {
            // Asked once, its reply awaited for the reply time-out (beyond the
            // set-up time): the adapter has read it before the line closes.
            const std::string why = error_;
            openDeadline_ = {};
            std::string line;
            askOnce("C", 0, line);
            error_ = why;
        }
        closeFd();
        return false;
    }
    queue_.clear();
    error_.clear();
    return true;
}

// Both markers' replies, each read twice alike: a line of noise that looks like
// one is not taken for it. A reply is the last five bytes of a line (noise may
// have run into its front). Each is asked three times a round, so that one
// reply lost or damaged leaves a pair. The questions go again once the
// adapter's lines for a whole round came, or it went quiet for the time-out,
// without two alike; a silent line is waited for, up to the set-up time, as
// its bytes wait for the adapter.
bool SerialCanusbPort::learnMarkers() {
    const auto start = now();
    // The open's set-up time; it grows once the markers' replies measure the adapter's reply time.
    auto deadline = inOpen() ? openDeadline_ : start + SETUP_TIME;
    constexpr size_t REPLY_SIZE = 5;  // "V1013", "Nxxxx"
    lines_.clear();
    markerReply_[0].clear();
    markerReply_[1].clear();
    commandOut_ = true;
    size_t rounds = 0;
    // The reply read most often, at least twice and more often than any other:
    // a damaged one read twice alike (the same byte changed the same way) is
    // outnumbered by the adapter's own as the rounds go on.
    auto found = [this](char head) {
        std::string one;
        std::vector<std::string> tails;
        for (const std::string& l : lines_)
            if (l.size() >= REPLY_SIZE && l[l.size() - REPLY_SIZE] == head) tails.push_back(l.substr(l.size() - REPLY_SIZE));
        std::ptrdiff_t most = 1, tie = 0;
        for (const std::string& t : tails) {
            const auto n = std::count(tails.begin(), tails.end(), t);
            if (n > most) {
                most = n;
                one = t;
            } else if (n == most && t != one) {
                tie = n;
            }
        }
        return tie == most ? std::string() : one;  // two read as often: unsure
    };
    auto count = [this](char head) {
        size_t n = 0;
        for (const std::string& l : lines_) n += l.size() >= REPLY_SIZE && l[l.size() - REPLY_SIZE] == head;
        return n;
    };
    constexpr size_t ASKED = 3;  // each question a round
    Clock::time_point firstRound{}, roundAt{}, firstHeard{}, lastCandidate{};
    size_t linesAtRound = 0;
    size_t candidates = 0;
    bool learned = false;
    // Nothing at all heard within the first set-up time: a slow adapter's
    // replies may still come. It is listened to a little longer, asked nothing
    // more: a first reply then, within LATE_SET_UP, measures its reply time,
    // and the set-up goes on within the set-up time that gives it; a later one
    // fails the set-up said late, and a silent adapter fails once the
    // listening is over, as before.
    bool listening = false;  // (and nothing of the markers heard yet)
    Clock::time_point heardLate{};  // the first bytes then
    while (line_->isOpen()) {
        if (now() >= deadline) {
            // (Or only the answers to the three CRs that cleared it, or a
            // line's first bytes: its first replies on their way.)
            const bool comingYet = lines_.empty() && replies_.size() <= 3 && !noisy_ && !bellInNoise_;
            if (listening || firstHeard != Clock::time_point{} || !inOpen() || rounds == 0 || !(heard_ == 0 || comingYet)) break;
            listening = true;
            deadline = now() + LATE_LISTEN;
        }
        const auto at = now();
        const bool answered = lines_.size() > linesAtRound;
        if (listening && firstHeard == Clock::time_point{}) {
            // (only listened to)
        } else if (rounds == 0 || (answered && lines_.size() - linesAtRound >= 2 * ASKED && at - roundAt > timeout_) ||
            (answered && at - std::max(roundAt, lastCandidate) > timeout_) ||
            (!answered && rounds == 1 && at - roundAt >= SETUP_TIME / 2) ||
            (!answered && firstHeard != Clock::time_point{} && at - roundAt > timeout_ + (firstHeard - firstRound))) {
            // The first questions; or the adapter answered (lines came, damaged
            // by noise or some lost): a round's worth (the rounds at least the
            // time-out apart, so that an adapter whose answers differ is not
            // asked until two happen to match), or then no reply of theirs for
            // the time-out. A silent adapter is asked again once, half the
            // set-up time on: its replies come when it can, but a lossy line
            // can lose all six (a second round sooner would only hold the
            // set-up of a slow adapter until its replies came). One that
            // answered an earlier round, its reply time known, whose replies
            // to this one did not come within the time-out beyond it: they
            // were lost, it is asked again.
            // The first round closes a channel left open by an earlier run
            // ("C": the adapter takes its commands in order, so the markers'
            // replies after it say it was taken; its CR or BEL answers nothing
            // asked here).
            if (!writeAll(rounds == 0 ? "V\rN\rV\rN\rV\rN\rC\r" : "V\rN\rV\rN\rV\rN\r")) break;
            ++rounds;
            roundAt = this->now();
            if (rounds == 1) firstRound = roundAt;
            linesAtRound = lines_.size();
        }
        pump(std::max(1, std::min(remainingMs(deadline), int(timeout_.count()))));
        if (listening && heardLate == Clock::time_point{} && heard_ > 0) heardLate = this->now();
        const size_t c = count('V') + count('N');
        if (c > candidates) {
            candidates = c;
            lastCandidate = this->now();
            if (firstHeard == Clock::time_point{}) {
                firstHeard = lastCandidate;
                // Heard only while listened to, later than a set-up rides out:
                // said late.
                if (listening && firstHeard - firstRound > LATE_SET_UP) break;
                listening = false;
                if (inOpen()) {
                    setupBudget_ = SetupBudget(std::chrono::duration_cast<std::chrono::milliseconds>(firstHeard - firstRound));
                    openDeadline_ = openDeadline_ - SETUP_TIME + setupBudget_;
                    deadline = openDeadline_;
                }
            }
        }
        if (!found('V').empty() && !found('N').empty()) {
            learned = true;
            break;
        }
    }
    if (!line_->isOpen()) {
        commandOut_ = false;
        return false;
    }
    if (learned) {
        const std::string v = found('V'), n = found('N');
        if (lines_.size() > count('V') + count('N') || bellInNoise_ || noisy_) setupNoise_ = true;
        // The adapter's reply time so far; then the replies of questions still on
        // their way are waited for, so that none is taken for a marker's later
        // (read as lines until then, so that they are counted).
        learnReplyTime(firstHeard - firstRound);
        // Up to the reply time-out from the last round's write (a line that
        // never goes quiet, noise, holds the set-up no longer than that), within
        // the open's set-up time: a reply still to come would be read as a
        // command's marker's. A round's last question is "N", and the adapter
        // answers in order: once every "N" is answered, a "V" still missing was
        // lost.
        const auto until = inOpen() ? std::min(roundAt + replyTimeout(), openDeadline_) : roundAt + replyTimeout();
        while (line_->isOpen() && count('N') < ASKED * rounds) {
            // Quiet for the time-out: the rest were lost. Bytes that end no line
            // yet (a reply on its way) are no quiet.
            if (now() >= until || pump(std::max(1, std::min(remainingMs(until), int(replyTimeout().count())))) == 0)
                break;
        }
        // Some may still come: the next command is not judged at once.
        if (count('V') < ASKED * rounds || count('N') < ASKED * rounds) forgotAt_ = now();
        // The first round's "C" is answered right behind the markers' replies.
        const auto tail = std::min(until, now() + std::chrono::milliseconds(20));
        while (line_->isOpen() && now() < tail && pump(std::max(1, remainingMs(tail))) > 0) {
        }
        markerReply_[0] = v;
        markerReply_[1] = n;
        commandOut_ = false;
        lines_.clear();
        replies_.clear();
        return line_->isOpen();
    }
    commandOut_ = false;
    // What the adapter did, as it did it: noise is blamed only where noise came.
    const bool v = !found('V').empty(), n = !found('N').empty();
    const size_t vs = count('V'), ns = count('N');
    const size_t other = lines_.size() - vs - ns;
    // A round's worth of BELs: more than the one "C" may have had.
    const bool bells = size_t(std::count(replies_.begin(), replies_.end(), canusb_ascii::BEL)) >= ASKED;
    // A "z" or "Z" answers no question asked here: a stray reply, noise.
    const bool strays = replies_.find_first_of("zZ") != std::string::npos;
    const bool noise = other > 0 || bellInNoise_ || noisy_ || strays;
    if (heard_ == 0 || listening) {
        // Nothing within the set-up time. A slow adapter's replies may still
        // come: listened for a little longer, they say it answers late, later
        // than its set-up time allows (a dead adapter stays silent).
        const auto until = now() + LATE_LISTEN;
        while (!listening && line_->isOpen() && heard_ == 0 && now() < until) pump(std::max(1, remainingMs(until)));
        if (heardLate == Clock::time_point{}) heardLate = now();
        if (heard_ > 0 && firstRound != Clock::time_point{})
            fail("the adapter answers " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(heardLate - firstRound).count()) +
                 " ms late: no answer to V within its set-up time (" + std::to_string(setupBudget_.count()) + " ms)");
        else
            fail("no answer from the adapter to V");
    } else if (!noise && vs == 0 && bells) {
        fail("adapter refused V");
    } else if (!noise && v && ns == 0 && bells) {
        fail("adapter refused N");
    } else if (!noise && vs >= 2 * ASKED && !v) {
        // Twice a round's worth, and no two alike: not a reply damaged now and then.
        fail("the adapter's answers to V differ each time");
    } else if (!noise && ns >= 2 * ASKED && !n) {
        fail("the adapter's serial number answers differ each time");
    } else if (noise) {
        fail(std::string("no sure answer from the adapter to ") + (v ? "N" : "V") + ": noise on its serial line");
    } else {
        fail(std::string("no answer from the adapter to ") + (v ? "N" : "V"));
    }
    return false;
}

// "O"; a reply that is unsure or missing, or a refusal, is checked with "F",
// which only an open channel answers with its status: "O" is not sent to a
// channel it opened.
bool SerialCanusbPort::openChannel() {
    const auto deadline = inOpen() ? openDeadline_ : now() + SETUP_TIME;
    std::string line;
    bool asked = false, unsure = false, lost = false;
    // The set-up time spent: the failure closes what "O" may have opened.
    auto spent = [&](Reply r) {
        unsure = unsure || r == Reply::Unsure || r == Reply::AmongNoise;
        if (asked) notAsked_ = false;  // "O" went, unanswered
        fail(r == Reply::Bell ? "adapter refused O"
             : unsure         ? "no sure answer from the adapter to O: noise on its serial line"
                              : noAnswer("O"));
        return false;
    };
    for (;;) {
        setupDeadline_ = deadline;
        if (lost) waitAskGap();  // its reply lost the last time: asked again at the line's pace
        const Reply r = askOnce("O", 0, line);
        lost = commandAnswered_ && (r == Reply::NoAnswer || r == Reply::Silent);
        if (r == Reply::Ok) return true;
        if (!line_->isOpen()) return false;
        if (remainingMs(deadline) <= 0) return spent(r);
        asked = true;
        unsure = unsure || r == Reply::Unsure || r == Reply::AmongNoise;
        const Reply open = command("F", 'F', line);
        if (open == Reply::Line) return true;
        // "F" unanswered too: the failure is the channel's opening, said as
        // "O"'s (its replies drowned in noise, as noise's).
        if (open == Reply::None) return spent(commandDrowned_ ? Reply::Unsure : Reply::Silent);
        if (open != Reply::Bell) return false;  // the reason is said
        if (r == Reply::Bell) {
            fail("adapter refused O");
            return false;
        }
        if (remainingMs(deadline) <= 0) return spent(Reply::Silent);
    }
}

void SerialCanusbPort::close() {
    // A check under way ends with the line ("C" written first).
    cancelCheck();
    if (!line_->isOpen()) return;
    drain();
    std::string line;
    command("C", 0, line);
    closeFd();
}

bool SerialCanusbPort::writeAll(const std::string& bytes) {
    std::string why;
    switch (line_->write(bytes, timeout_, why)) {
        case SerialLine::Result::Ok: return true;
        case SerialLine::Result::Stalled: fail("adapter does not take data"); return false;
        case SerialLine::Result::Lost: break;
    }
    fail(why);
    deviceLost_ = true;
    closeFd();
    return false;
}

std::chrono::milliseconds SerialCanusbPort::damagedMarkerWait() const {
    return std::min(replyTimeout(), std::max(2 * replyTime_, std::chrono::milliseconds(50)));
}

std::chrono::milliseconds SerialCanusbPort::replyTimeout() const {
    return std::clamp(2 * replyTime_, timeout_, std::max(timeout_, MAX_REPLY_TIME));
}

// The time a marker's reply took: a longer one is taken at once, a shorter one
// brings the estimate down by an eighth of the difference.
void SerialCanusbPort::learnReplyTime(Steady::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d);
    if (ms < std::chrono::milliseconds(0)) return;
    replyTime_ = ms > replyTime_ ? ms : (7 * replyTime_ + ms) / 8;
}

namespace {
// A line of a reply's length that differs from it in one byte at most.
bool One_Byte_Off(std::string_view line, const std::string& reply) {
    if (reply.empty() || line.size() != reply.size()) return false;
    size_t differ = 0;
    for (size_t i = 0; i < reply.size(); ++i) differ += line[i] != reply[i];
    return differ <= 1;
}
}  // namespace

namespace {
// The longest frame line: "T", 8 digits of identifier, the length, 16 digits of
// data and a 4-digit time stamp.
constexpr size_t LONGEST_FRAME = 30;
}  // namespace

bool SerialCanusbPort::queueFrame(std::string_view line) {
    if (queue_.size() >= QUEUE_LIMIT) return true;  // read, and no room for it
    Received& r = queue_.emplace_back();
    std::optional<uint16_t> stamp;
    if (canusb_ascii::decodeFrame(line, r.frame, &stamp) && sameForm(stamp.has_value())) {
        r.at = readAt_;
        ++busFrames_;
        return true;
    }
    queue_.pop_back();
    return false;
}

// The adapter sends every frame with a time stamp, or every frame without
// (its setting, kept across opens): a line of the form few of the last frame
// lines had is a frame line whose length digit noise changed (its data then
// read four digits long or short). Each frame line read counts, so that the
// form first seen does not hold if it was noise's.
bool SerialCanusbPort::sameForm(bool stamped) {
    const int seen = std::min(formsSeen_, FORM_WINDOW);
    const int withStamp = std::popcount(formBits_);
    const int same = stamped ? withStamp : seen - withStamp;
    formBits_ = (formBits_ << 1 | (stamped ? 1u : 0u)) & (FORM_WINDOW >= 32 ? ~0u : (1u << FORM_WINDOW) - 1);
    formsSeen_ = std::min(formsSeen_ + 1, FORM_WINDOW);
    return 2 * same >= seen;
}

void SerialCanusbPort::onLine(std::string_view line) {
    const bool belled = splitter_.lineHadBell();
    // Longer than any line the adapter sends: noise ran into it (its last bytes are kept).
    const bool overlong = splitter_.lineOverflowed();
    if (belled) {
        bellInNoise_ = noisy_ = true;
        ++damage_;
    }
    if (!overlong && canusb_ascii::isFrameLine(line) && queueFrame(line)) return;
    // Malformed (length above 8 included): read as noise below (a marker's reply
    // with noise run into its front may start like a frame).
    // A frame line with noise run into its front is that frame: the noise hid
    // no other line (a line has one end), and the device's answers carry their
    // own checksum. The frame's letter cannot lie inside another frame's digits,
    // so only one place of the line can start it. The noise is noise all the same.
    for (size_t at = line.size() > LONGEST_FRAME ? line.size() - LONGEST_FRAME : 1; at < line.size(); ++at)
        if (canusb_ascii::isFrameLine(line.substr(at)) && queueFrame(line.substr(at))) {
            noiseLine(line, belled);
            return;
        }
    if (!belled && !overlong) {
        if (line.empty()) return onReply(canusb_ascii::CR);
        if (line == "z" || line == "Z") return onReply(line[0]);
    }
    // A marker's reply, alone or with noise run into its front.
    for (int kind = 0; kind < 2; ++kind) {
        const std::string& m = markerReply_[kind];
        if (!m.empty() && line.size() >= m.size() && line.substr(line.size() - m.size()) == m) {
            if (!belled && !overlong && line.size() > m.size()) ++markerShaped_;
            const bool damaged = belled || overlong || line.size() > m.size();
            const bool answered = commandAnswered_;
            onMarker(kind, damaged);
            // While a command waits, such a line may hide its answer where it
            // is a clean reply that did not answer it (an earlier marker's,
            // come late), where a BEL is in it or it ran too long to tell, or
            // where its front holds a status (run into it, its CR lost). The
            // noise in front of a marker's reply hides nothing else.
            if (commandOut_ && !(commandAnswered_ && !answered) &&
                (!damaged || belled || overlong || Holds_Status(line.substr(0, line.size() - m.size()))))
                answerMayHide_ = true;
            return;
        }
    }
    // The status marker's reply standing alone (with noise in front it is noise:
    // its reply has no fixed text to tell it by).
    if (!belled && !overlong && Status_Reply(line) && (kindOut(STATUS_MARKER) || ghostOut(STATUS_MARKER))) {
        if (commandOut_) answerMayHide_ = true;  // (it may be the answer)
        return onMarker(STATUS_MARKER, false);
    }
    // A command's marker reply with one byte damaged: its window is judged at
    // the time-out by what came before it, as for one with noise in front.
    if (commandOut_ && !belled && !overlong)
        for (const Marker& m : markers_) {
            const std::string& r = markerReply_[m.kind];
            if (!m.command || m.givenUp || r.empty() || line.size() != r.size()) continue;
            size_t differ = 0;
            for (size_t i = 0; i < r.size(); ++i) differ += line[i] != r[i];
            if (differ <= 1) {
                commandMarkerDamaged_ = true;
                ++damagedMarkerReplies_;
                ++damage_;
                return;
            }
        }
    // A marker's reply with one byte damaged, while frames wait for it: it
    // closes its window all the same, unsure (its frames are given up with
    // their fate unknown, as at the time-out), and the port stays in step
    // instead of waiting the time-out out and asking a lone marker.
    if (!commandOut_ && !belled && !overlong) {
        int kind = -1;
        for (int k = 0; k < 2; ++k)
            if (One_Byte_Off(line, markerReply_[k])) kind = kind < 0 ? k : 2;  // like both: noise
        if (kind == 0 || kind == 1) return onMarker(kind, true);
    }
    noiseLine(line, belled);
}

void SerialCanusbPort::noiseLine(std::string_view line, bool belled) {
    // Noise on the serial line, or the line a command waits for.
    if (!commandOut_) {
        noisy_ = true;
        ++damage_;
    }
    if (commandOut_ && !belled) lines_.emplace_back(line);
}

void SerialCanusbPort::onBell(bool alone) {
    // A BEL inside a line is part of that line (noise); one between lines is a refusal.
    if (alone) onReply(canusb_ascii::BEL);
}

void SerialCanusbPort::onReply(char reply) {
    // A reply with nothing waiting answers nothing: a stray one, or a late one
    // of a window judged when a line like its marker's reply came with noise in
    // front (that line noise, its clean reply still to come). Replies of a window
    // given up are kept until its marker's reply closes them.
    if (!commandOut_ && inflight_.empty() &&
        std::all_of(markers_.begin(), markers_.end(), [](const Marker& m) { return m.answered; })) {
        const bool late = std::any_of(markers_.begin(), markers_.end(), [this](const Marker& m) {
            return now() <= forgetAt(m, forgetAfter());
        });
        if ((reply == 'z' || reply == 'Z') && !late) strayReply();
        // A refusal of a window a line made like its marker's reply closed.
        // (A refusal too: a window sent back refused, as far as its replies tell.)
        if (reply == canusb_ascii::BEL && late && !markers_.empty()) {
            ++lateRefusals_;
            refusedWindow(1);
        }
        return;
    }
    if (reply == canusb_ascii::CR && !commandOut_) {
        noisy_ = true;  // a CR answers no transmit: a reply damaged, or noise
        ++damage_;
        return;
    }
    // A reply refreshes no wait: a window's wait counts from its marker's write,
    // so stray replies never hide a marker's reply that does not come.
    replies_ += reply;
}

namespace {
bool Transmit_Reply(char c) { return c == 'z' || c == 'Z' || c == canusb_ascii::BEL; }
}  // namespace

size_t SerialCanusbPort::marked() const {
    size_t n = 0;
    for (const Marker& m : markers_) n += m.frames;
    return std::min(n, inflight_.size());
}

size_t SerialCanusbPort::unreplied() const {
    const size_t got = size_t(std::count_if(replies_.begin(), replies_.end(), Transmit_Reply));
    return inflight_.size() - std::min(got, marked());
}

bool SerialCanusbPort::outOfStep() const {
    // A marker answered with noise in front had its window judged: the line is
    // in step behind it (its clean reply, if that line was noise, only closes it).
    return std::any_of(markers_.begin(), markers_.end(), [](const Marker& m) { return m.givenUp && !m.answered; });
}

bool SerialCanusbPort::activeMarker() const {
    return std::any_of(markers_.begin(), markers_.end(), [](const Marker& m) { return !m.givenUp; });
}

SerialCanusbPort::Steady::time_point SerialCanusbPort::forgetAt(const Marker& m, Steady::duration after) const {
    // A line ending like a marker's reply with noise in front is most likely
    // its own reply, noise run into it: its clean one, if that line was noise,
    // comes within the line's reply time from its write.
    // (As late as the adapter's replies lately took, beyond the longest
    // time-out too: a reply that late, taken for a newer marker's, would put
    // every reply after it one window off.)
    if (m.answered)
        return m.at + std::min<Steady::duration>(after, std::max(damagedMarkerWait(), 2 * replyTime_));
    return m.at + after;
}

void SerialCanusbPort::forgetLostMarkers(Steady::duration after) {
    // With two kinds out (or the status marker first), a marker given up whose
    // reply has not come for twice the time-out (one answered with noise in
    // front: the line's reply time) is taken for lost: its kind is wanted again.
    while ((markers_.size() >= 2 || (!markers_.empty() && markers_.front().kind == STATUS_MARKER)) &&
           markers_.front().givenUp && now() > forgetAt(markers_.front(), after)) {
        // (One answered with noise in front most likely had its reply: no late
        // replies of its window are looked for.)
        if (!markers_.front().answered) forgotAt_ = now();
        // (No reply of its kind since it was written: the adapter may hold it
        // (the line silent all along, or no frame of the bus since), or answer
        // later than it is waited for (frames given up had their replies still
        // to come). One of its kind read since, whatever it was taken for, may
        // have been its own. Where every reply but the markers' came, the line
        // lost them.)
        const Marker& m = markers_.front();
        // Its clean reply still owed (whether a line with noise in front
        // answered it or none): as long as the adapter's replies lately came
        // that late, a clean reply of its kind is never surely a newer
        // marker's.
        if (!m.untaken) unrepliedAt_[m.kind] = m.at;
        // (While the port opens its channel is closed: no frame of the bus
        // comes to tell a held reply from a lost one.)
        const bool quiet = m.heard == heard_, held = m.busFrames == busFrames_ && !m.setUp;
        // One answered by a line with noise in front, where the line showed
        // itself slower than its reply time measured: that line may have been
        // noise made like its reply, its clean reply still to come, later than
        // it was kept. Any reply of its kind read since its write went to a
        // marker taken for lost, and may have been its own or not.
        if (m.answered && m.late && !m.untaken) {
            ghosts_.push_back({m.kind, m.at, quiet, held, true});
            if (ghosts_.size() > GHOSTS_KEPT) ghosts_.pop_front();
        } else if (!m.answered && m.markerReplies == markerReplies_[m.kind] && !m.untaken && (quiet || held || repliesOwed_)) {
            ghosts_.push_back({m.kind, m.at, quiet, held, false});
            if (ghosts_.size() > GHOSTS_KEPT) ghosts_.pop_front();
        }
        markers_.pop_front();
    }
}

bool SerialCanusbPort::kindOut(int kind) const {
    return std::any_of(markers_.begin(), markers_.end(), [kind](const Marker& m) { return m.kind == kind; });
}

std::chrono::milliseconds SerialCanusbPort::regainGap() const {
    // The first lone marker goes a reply time-out after the marker it follows
    // (given up then), the next two this gap apart: the first kind is free
    // again when the third's gap ends, as a marker given up may still be
    // answered that long (forgetAfter()). No gap between lone markers is longer.
    const auto forget = std::chrono::duration_cast<std::chrono::milliseconds>(forgetAfter());
    return std::max(replyTimeout(), (forget - replyTimeout()) / 2);
}

SerialCanusbPort::Steady::time_point SerialCanusbPort::waitStart() const {
    for (const Marker& m : markers_)
        if (!m.givenUp) return std::max(m.at, lastProgress_);
    return lastProgress_;
}

std::string SerialCanusbPort::lineTrouble() const {
    // A reply later than the longest time-out, lately: within four of the
    // longest time-outs, or of that reply's lateness (a line that late sends
    // again, and writes its next marker, only that far apart).
    if (!line_->isOpen() || lateAt_ == Steady::time_point{} ||
        now() - lateAt_ > std::max<Steady::duration>(4 * MAX_REPLY_TIME, 4 * lateBy_))
        return {};
    return "the adapter answers " + std::to_string(lateBy_.count()) + " ms late, beyond " +
           std::to_string(MAX_REPLY_TIME.count()) + " ms";
}

std::optional<bool> SerialCanusbPort::adapterSilent() const {
    if (!line_->isOpen()) return std::nullopt;
    // Three questions in a row without its clear word (a line that damages a
    // reply now and then, or makes noise like one, leaves one or two without),
    // the first beyond the longest its reply may still come: until then an
    // adapter turned slow may yet answer it (its frames are given up on the
    // reply time-out all the same), and its silence is not known.
    return unansweredSince_ != Steady::time_point{} && unansweredMarkers_ >= 3 &&
           now() - unansweredSince_ > forgetAfter() + awaitedLineTime();
}

bool SerialCanusbPort::adapterSilentBeyondLate() const {
    if (!adapterSilent().value_or(false)) return false;
    // A line like a marker's reply, damaged, came since: the adapter may be
    // answering, its replies damaged (late ones among them).
    if (damagedMarkerReplies_ != damagedMarkerRepliesSince_) return false;
    // (A late reply is its clear word: the silence began after the last one.)
    // The next question, too, unanswered for longer than its reply takes: a
    // reply lost now and then leaves one marker unanswered however long, and
    // the lone markers written after it are answered only that late.
    const auto late = std::max(lateBy_, ghostLate_);
    return now() - unansweredSince_ > std::max<Steady::duration>(forgetAfter(), 2 * late) + awaitedLineTime() &&
           now() - secondUnansweredAt_ > late + awaitedLineTime();
}

bool SerialCanusbPort::adapterMayYetAnswer() const {
    // A marker taken for lost is looked for that long (twice as long as it
    // is kept): a reply may still come so late.
    return adapterSilent().value_or(false) && now() - unansweredSince_ <= 2 * forgetAfter() + awaitedLineTime();
}

bool SerialCanusbPort::adapterDrowned() const {
    // Noise on its line within the longest a reply may still take: the
    // replies to its questions may have come hidden in the noise or damaged by
    // it, or (the noise just ended) still be on their way. Lines that end like
    // a marker's reply with bytes in front do not count: a hung adapter's line
    // shows them too (noise made so), and they answer nothing. A line quiet
    // that long while its questions wait is its silence.
    // Noise that damages replies lets some through, or leaves lines like them
    // (its bytes run into their front, a byte of them changed): questions
    // unanswered for longer than any lateness of its replies explains, and
    // not one line like a damaged reply since, the noise hid nothing: the
    // adapter is silent (hung), whatever noise its line carries.
    return adapterSilent().value_or(false) && noiseAt_ != Steady::time_point{} && now() - noiseAt_ <= forgetAfter() &&
           !adapterSilentBeyondLate();
}

SerialCanusbPort::Steady::duration SerialCanusbPort::forgetAfter() const {
    // A marker's reply may come as late as the longest reply time-out: its kind
    // is not written again before, so that a late reply is never taken for a
    // newer marker's. Where replies of markers taken for lost came lately, as
    // late as twice the latest of them took (up to twice that time).
    const Steady::duration kept = std::max<Steady::duration>(2 * replyTimeout(), 2 * MAX_REPLY_TIME);
    if (ghostLateAt_ == Steady::time_point{} ||
        now() - ghostLateAt_ > std::max<Steady::duration>(4 * MAX_REPLY_TIME, 4 * ghostLate_))
        return kept;
    return std::max<Steady::duration>(kept, std::min<Steady::duration>(2 * ghostLate_, 2 * kept));
}

void SerialCanusbPort::giveUpMarkers() {
    for (Marker& m : markers_) {
        // No noise since its write (but lines made like a marker's reply)
        // that may have hidden its reply: the line answers later than its
        // reply time measured.
        if (!m.answered && !m.givenUp && (noiseAt_ == Steady::time_point{} || noiseAt_ < m.at)) m.late = lineLate_ = true;
        m.givenUp = true;
        m.frames = 0;
    }
}

bool SerialCanusbPort::ghostLive(const Ghost& g) const {
    if (g.quiet || g.held) return true;
    // One answered with noise in front: its clean reply no later than any
    // marker's may come.
    if (g.answered) return now() - g.at <= forgetAfter();
    const bool lately = lateAt_ != Steady::time_point{} &&
                        now() - lateAt_ <= std::max<Steady::duration>(4 * MAX_REPLY_TIME, 4 * lateBy_);
    return now() - g.at <= std::max<Steady::duration>(2 * forgetAfter(), lately ? 2 * lateBy_ : Steady::duration::zero());
}

bool SerialCanusbPort::lateReplyMayCome(Steady::time_point written) const {
    const bool lately = lateAt_ != Steady::time_point{} &&
                        now() - lateAt_ <= std::max<Steady::duration>(4 * MAX_REPLY_TIME, 4 * lateBy_);
    return lately && now() - written <= 2 * lateBy_;
}

void SerialCanusbPort::measureLate(int kind, Steady::time_point written) {
    if (lastMeasure_.at == now()) return;  // (this reply's: what was known before it is kept)
    lastMeasure_ = {now(), written, kind, carriedUs_, lateBy_, ghostLate_, lateAt_, ghostLateAt_, lateReplies_};
}

bool SerialCanusbPort::heldLately() const {
    if (heldAnsweredAt_ == Steady::time_point{}) return false;
    const auto carried = std::min<Steady::duration>(
        std::chrono::microseconds(carriedUs_ - std::min(carriedUs_, heldCarriedUs_)), MAX_REPLY_TIME);
    return now() - heldAnsweredAt_ <= replyTimeout() + carried;
}

bool SerialCanusbPort::heldBehind(int kind) {
    if (lastMeasure_.at == Steady::time_point{}) return false;
    const LateMeasure m = lastMeasure_;
    // Right behind it: within the reply time-out, and the line's time
    // carrying what came since (the bus's frames among the held replies).
    const auto since = now() - m.at;
    const auto carried = std::min<Steady::duration>(
        std::chrono::microseconds(carriedUs_ - std::min(carriedUs_, m.carriedUs)), MAX_REPLY_TIME);
    if (since > replyTimeout() + carried) {
        lastMeasure_ = {};
        return false;
    }
    // The marker this reply answers: the oldest of its kind taken for lost, or out.
    Steady::time_point written{};
    const auto g =
        std::find_if(ghosts_.begin(), ghosts_.end(), [this, kind](const Ghost& x) { return x.kind == kind && ghostLive(x); });
    if (g != ghosts_.end())
        written = g->at;
    else
        for (const Marker& x : markers_)
            if (x.kind == kind) {
                written = x.at;
                break;
            }
    // An adapter late by the same time answers markers as far apart as they
    // were written. One written far later (by more than the longest reply
    // time) come right behind, or one of the same kind (never written again
    // that soon): the adapter held both and sends them back to back, back
    // from a hang. The measure was of the hang, not of its lateness.
    const bool held = written != Steady::time_point{} ? written - m.written > since + MAX_REPLY_TIME : kind == m.kind;
    if (!held) return false;
    lateBy_ = m.lateBy;
    lateAt_ = m.lateAt;
    ghostLate_ = m.ghostLate;
    ghostLateAt_ = m.ghostLateAt;
    lateReplies_ = m.lateReplies;
    heldAnsweredAt_ = now();
    heldCarriedUs_ = carriedUs_;
    lastMeasure_ = {};
    return true;
}

bool SerialCanusbPort::answerGhost(int kind, bool damaged, bool& unsure) {
    // An adapter back from a hang answers what it held back to back: the
    // markers taken for lost written before the last reply it held, whose own
    // did not follow it within the reply time-out (and the line's time
    // carrying what came since: the bus's frames among the held replies),
    // were lost, not held (a reply of their kind now is a newer marker's).
    const auto carried = std::min<Steady::duration>(
        std::chrono::microseconds(carriedUs_ - std::min(carriedUs_, heldCarriedUs_)), MAX_REPLY_TIME);
    if (heldAnsweredAt_ != Steady::time_point{} && now() - heldAnsweredAt_ > replyTimeout() + carried) {
        const auto at = heldAnsweredAt_;
        ghosts_.erase(std::remove_if(ghosts_.begin(), ghosts_.end(), [at](const Ghost& g) { return g.at < at; }),
                      ghosts_.end());
        heldAnsweredAt_ = {};
    }
    const auto it =
        std::find_if(ghosts_.begin(), ghosts_.end(), [this, kind](const Ghost& g) { return g.kind == kind && ghostLive(g); });
    if (it == ghosts_.end()) return false;
    // One whose window a line with noise in front judged, a newer marker of
    // its kind out: a clean reply is the older one's, come late, or the
    // newer one's. Either way the older one has had its reply (the adapter
    // answers in order); the newer one's window is judged unsure, and the
    // newer one stays out, given up, as its own reply may still come.
    if (it->answered && kindOut(kind)) {
        if (!damaged) {
            ghosts_.erase(ghosts_.begin(), it + 1);
            unsure = true;
        }
        return false;
    }
    noisy_ = true;  // (what came with it is judged unsure all the same)
    ++damage_;
    // With noise in front it may be noise made like it: nothing is learned.
    if (damaged) return true;
    // The adapter's own word, later than its kind is waited for: it answers,
    // late (held in a hang, or a line slower than the longest time-out).
    const auto now = this->now();
    unansweredSince_ = {};
    unansweredMarkers_ = 0;
    // Later than any lateness of the line explains (twice as long as a marker
    // is kept, twice the latest its replies came): the adapter held it, hung,
    // and what it held with it comes right behind (each such reply behind the
    // one before).
    const auto took = now - it->at;
    const bool held = heldAnsweredAt_ != Steady::time_point{} || (took > 2 * forgetAfter() && took > 2 * lateBy_);
    if (held) {
        heldAnsweredAt_ = now;
        heldCarriedUs_ = carriedUs_;
        ++heldReplies_;  // (counted as damage above: its window is unsure, but no noise came)
    } else {
        measureLate(kind, it->at);
    }
    // Markers are kept longer for a while (forgetAfter()), whether this reply is
    // its own or, its own lost, a newer marker's.
    ghostLate_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->at);
    ghostLateAt_ = now;
    // How late, only where the line was silent since the marker's write: where
    // it carried other bytes, this reply may be the newer marker's of its kind,
    // the one taken for lost having had its reply lost. (A status reply never
    // says it: a piece of a broken line reads like it.)
    // (A reply the adapter held says nothing of how late it answers.)
    if (!held && it->quiet && kind != STATUS_MARKER && now - it->at > MAX_REPLY_TIME) {
        lateBy_ = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->at);
        lateAt_ = now;
        ++lateReplies_;
    }
    // The adapter answers in order: the markers taken for lost before it were
    // lost, and what came before it answers only what was written before it.
    ghosts_.erase(ghosts_.begin(), it + 1);
    replies_.clear();
    return true;
}

// A marker's reply: every reply to what was written before that marker has come.
void SerialCanusbPort::onMarker(int kind, bool damaged) {
    if (!damaged) ++markerReplies_[kind];
    if (damaged) ++damagedMarkerReplies_;
    // A clean reply: the one a marker of its kind taken for lost owed came
    // now, or never will (this one is a newer marker's, that one's lost).
    Steady::time_point owed{};
    if (!damaged) std::swap(owed, unrepliedAt_[kind]);
    owedLate_ = false;
    // The late reply of a marker taken for lost (an adapter back from a hang
    // answers what it held, in order): never taken for a newer marker's.
    const bool quiet = !noisy_;  // no noise in the window before this line
    // Right behind a reply that said how late the adapter answers, the reply
    // of a marker written far later: the adapter held both.
    const bool heldToo = !damaged && (heldBehind(kind) || heldLately());
    bool unsure = false;
    if (answerGhost(kind, damaged, unsure)) return;
    if (unsure) {
        // The adapter's own word, of one marker or the other: its window is
        // judged as by a line with noise in front (below).
        unansweredSince_ = {};
        unansweredMarkers_ = 0;
        damaged = true;
    }
    const auto now = this->now();
    size_t at = 0;
    while (at < markers_.size() && markers_[at].kind != kind) ++at;
    if (at == markers_.size()) {
        // The late reply of a marker taken for lost, or noise that ends like
        // one: the window under way cannot tell its replies from others.
        noisy_ = true;
        ++damage_;
        return;
    }
    // A marker of its kind written before this one was taken for lost
    // without its clean reply, which may still come, as late as the
    // adapter's replies lately came: this reply is that one's or this
    // one's. Judged as where an older marker's reply may be a newer one's
    // (above): this window is unsure (a refusal or a carried reply in front
    // of it may be an older frame's), and this marker stays out, given up,
    // its own reply maybe still to come.
    if (!damaged && !unsure && owed != Steady::time_point{} && owed < markers_[at].at && lateReplyMayCome(owed)) {
        // (No noise in its window: the adapter's lateness made it unsure.)
        owedLate_ = quiet;
        unsure = true;
        unansweredSince_ = {};
        unansweredMarkers_ = 0;
        damaged = true;
    }
    // A command's marker with noise run into its front, or a line of noise
    // made like it: it closes no command's window, as the command's own reply
    // may still be on its way; at the time-out the window is judged by what
    // came (the noise in front of a marker hides no reply before it).
    if (damaged && commandOut_ && markers_[at].command && !markers_[at].givenUp) {
        commandMarkerDamaged_ = true;
        ++damage_;
        return;
    }
    // A marker already answered with noise in front: this line is noise made
    // like its reply, or its own reply come with noise in front; the window
    // under way cannot tell which replies are its own.
    if (damaged && !unsure && markers_[at].answered) {
        noisy_ = true;
        ++damage_;
        return;
    }
    // (Noise that answers nothing refreshes no wait: a marker out whose reply
    // does not come is given up in its time, however much noise comes.)
    lastProgress_ = now;
    // A marker out before this one whose reply never came: its window and this
    // one's cannot be told apart (one answered with noise in front had its
    // window judged then).
    size_t n = 0;
    bool older = false;
    for (size_t i = 0; i <= at; ++i) {
        n += markers_[i].frames;
        if (i < at && !markers_[i].answered) older = true;
    }
    if (older || damaged) {
        noisy_ = true;
        ++damage_;
    }
    const Marker m = markers_[at];
    if (!damaged) {
        // The adapter's own word (noise made like it comes with bytes in front).
        unansweredSince_ = {};
        unansweredMarkers_ = 0;
        // The markers taken for lost were written before it, none of its kind: lost.
        ghosts_.clear();
        repliesOwed_ = false;
        lineLate_ = false;
    }
    if (damaged) {
        // Noise run into its reply, or a line of noise made like it: its window
        // (and any before it) is judged now, unsure, but the markers stay out,
        // answered, so that their clean replies, if this was noise and they
        // still come, close them and are never taken for a newer marker's.
        // (Fewer replies in front of it than its frames want, and no other
        // noise that may have hidden them: the line may be noise, its own
        // reply still to come behind theirs, however late.)
        const bool early = quiet && size_t(std::count_if(replies_.begin(), replies_.end(), Transmit_Reply)) < n;
        for (size_t i = 0; i <= at; ++i) {
            markers_[i].givenUp = true;
            if (!unsure) markers_[i].answered = true;
            if (early) markers_[i].late = true;
            markers_[i].frames = 0;
        }
        // The reply of an older marker of its kind, come late, may have closed
        // its window: its own may still come, as late. It stays out, given up
        // and not answered (out of step: the reply of a lone marker written
        // after it says it had its own).
        if (unsure) markers_[at].answered = false;
    }
    if (!damaged) {
        markers_.erase(markers_.begin(), markers_.begin() + long(at) + 1);
        // Only a reply standing alone teaches the reply time: noise made like
        // one comes at any time. (The line's time carrying what came in front
        // of it is part of it: a marker's reply comes behind its frames' answers.)
        learnReplyTime(now - m.at);
    }
    // The adapter's own delay: the line's time carrying the frames in front
    // of its reply is not the adapter answering late.
    const auto took = now - m.at - lineTime(m, true);
    // Only a reply standing alone says the adapter answers late: a line with
    // noise in front of it may be noise that ends like one. Nor does a status
    // reply: it has no fixed text, and a piece of a line a CR was put into
    // ("F" and two hex digits of a frame line's end) reads like it.
    if (!damaged && kind != STATUS_MARKER && took > MAX_REPLY_TIME && !heldToo) {
        measureLate(kind, m.at);
        lateBy_ = std::chrono::duration_cast<std::chrono::milliseconds>(took);
        lateAt_ = now;
        ++lateReplies_;
    }
    if (m.command && !m.givenUp) {
        // The command judges what came; a frame's reply among it was added by the line.
        if (std::any_of(replies_.begin(), replies_.end(), [](char c) { return c == 'z' || c == 'Z'; })) strayReply();
        commandAnswered_ = true;
        return;
    }
    n = std::min(n, inflight_.size());
    // A window of no frame, in step, that got a frame's reply: the line added it.
    if (n == 0 && !m.givenUp && at == 0 && !noisy_ &&
        std::any_of(replies_.begin(), replies_.end(), [](char c) { return c == 'z' || c == 'Z'; }))
        strayReply();
    if (n > 0 && !m.givenUp) settle(n, !damaged, now - m.at);
    // The clean reply of a marker whose window a line made like it closed:
    // refusals in front of it came for frames given up unsure.
    // (Refusals alone there, the adapter's own marker behind them: a window
    // sent back refused, as far as its replies tell.)
    if (!damaged && m.answered) {
        const auto bells = uint64_t(std::count(replies_.begin(), replies_.end(), canusb_ascii::BEL));
        lateRefusals_ += bells;
        if (bells > 0 && replies_.find_first_of("zZ") == std::string::npos) refusedWindow(bells);
    }
    // A line with noise in front judged the window, and more replies came in
    // front of it than the window has frames: its marker's own reply may
    // have been lost before it, and then those replies may hold those of
    // frames written after that marker. They go with the window's, so those
    // frames' windows cannot tell their own.
    if (damaged && size_t(std::count_if(replies_.begin(), replies_.end(), Transmit_Reply)) > n)
        for (InFlight& f : inflight_) f.replyMayBeGone = true;
    // A window given up, or a marker sent to regain step: what came answers nothing.
    replies_.clear();
    lines_.clear();
    noisy_ = bellInNoise_ = false;
}

// The first n frames in flight, by the replies read since the last marker's.
void SerialCanusbPort::settle(size_t n, bool answered, std::chrono::steady_clock::duration took) {
    ++judgedSinceRefused_;
    std::string got;
    for (char c : replies_)
        if (Transmit_Reply(c)) got += c;
    // More carried replies than frames.
    if (!noisy_ && size_t(std::count_if(got.begin(), got.end(), [](char c) { return c == 'z' || c == 'Z'; })) > n)
        strayReply();
    // A frame whose own reply may have gone with an older window's: no reply
    // of this window is surely its (nor, as replies come in order, any after).
    bool gone = false;
    for (size_t i = 0; i < n; ++i) gone = gone || inflight_[i].replyMayBeGone;
    // One reply each, of the frame's own kind, and no noise: each frame as its reply says.
    bool sure = !noisy_ && !gone && got.size() == n;
    size_t standard = 0, extended = 0;
    for (size_t i = 0; i < n; ++i) {
        const char t = inflight_[i].text[0];
        const char carried = (t == 't' || t == 'r') ? 'z' : 'Z';
        (carried == 'z' ? standard : extended) += 1;
        if (sure && got[i] != carried && got[i] != canusb_ascii::BEL) sure = false;
    }
    // Otherwise, no noise, no refusal anywhere and a reply of its kind for every
    // frame: a stray reply too many, each carried.
    const bool allCarried = !sure && !noisy_ && !gone && got.find(canusb_ascii::BEL) == std::string::npos &&
                            size_t(std::count(got.begin(), got.end(), 'z')) >= standard &&
                            size_t(std::count(got.begin(), got.end(), 'Z')) >= extended;
    // One reply for each frame and no noise, but a carried reply of the other
    // kind: a frame's reply was lost and the line added one in its place.
    if (!noisy_ && !gone && got.size() == n && !sure) strayReply();
    // A full window carried whole: the adapter keeps up, more may go ahead.
    if (sure && got.find(canusb_ascii::BEL) == std::string::npos && n + n >= window_)
        window_ = std::min(MAX_WINDOW, window_ + std::max<size_t>(1, n / 4));
    // While the line adds replies, one may stand for a frame's reply it lost
    // (a refusal's as well as a carried one's): no reply of the window is sure.
    // A frame that must go once is then not known carried nor refused, and is
    // given up for its sender to decide. Any other goes on as its reply says
    // (a refused one again: a copy too many does no harm; one taken for carried
    // is sent again by its sender when the device does not answer it), its
    // fate unknown.
    const bool strays = straysLately();
    const bool belled = got.find(canusb_ascii::BEL) != std::string::npos;
    // An adapter that answers later than the longest wait lately, its marker's
    // reply come far sooner than that: it may be the late reply of an older
    // marker of its kind, taken for lost (and the replies in front of it that
    // marker's frames'). A frame that must go once is not sure then either.
    const bool early = !lineTrouble().empty() && took + forgetAfter() / 2 < lateBy_;
    size_t lost = 0;
    for (size_t i = 0; i < n; ++i) {
        InFlight f = std::move(inflight_.front());
        inflight_.pop_front();
        if (f.once && (strays || early) && !f.dropped) {
            if (watch) watch(f.number, f.text, Said::Unknown, f.once);
            giveUp(f, true, answered, belled, true);
            ++unsure_;
            ++lost;
            continue;
        }
        if (sure) {
            if (got[i] == canusb_ascii::BEL)
                onRefused(std::move(f), !strays);
            else if (watch)
                watch(f.number, f.text, strays ? Said::Unknown : Said::Carried, f.once);
            continue;
        }
        if (watch) watch(f.number, f.text, allCarried && !strays ? Said::Carried : Said::Unknown, f.once);
        if (allCarried || f.dropped) continue;
        // Its fate is unknown: given up unanswered, the sender decides (its
        // marker's own reply came: noise on its line, not its silence).
        giveUp(f, true, answered, belled, true);
        ++unsure_;
        ++lost;
    }
    // A frame surely carried says the channel is open. A window with a
    // refusal standing alone among its replies, none surely carried and no
    // refusal sure (noise, stray replies), may be the adapter's channel
    // closed by itself: a few in a row start a check of it. (Sure refusals go
    // again, and one refused too often is given up once the channel is
    // checked. A BEL inside a line of noise is no refusal; one beside a
    // carried reply, on a line that adds none, is more likely noise than a
    // closed channel, which carries nothing.)
    // (A window carried whole, without noise or a refusal, says so while the
    // line adds replies too: a closed channel refuses every frame, and no
    // stray reply stands in for each refusal of a window.)
    const bool carriedWhole = !noisy_ && !belled && size_t(std::count(got.begin(), got.end(), 'z')) >= standard &&
                              size_t(std::count(got.begin(), got.end(), 'Z')) >= extended;
    const bool carried = carriedWhole || (!strays && sure && got.find_first_of("zZ") != std::string::npos);
    if (carried) {
        refusedWindows_ = 0;
        refusedWindowFrames_ = 0;
        checkAfter_ = CHECK_AFTER;
        refusalChecked_ = false;
        refusingSince_ = {};
    } else if (belled && (!sure || strays) && (strays || got.find_first_of("zZ") == std::string::npos)) {
        refusedWindow(n);
    }
    if (lost > 0 && owedLate_ && !lineTrouble().empty()) {
        fail(lineTrouble() + ": no sure reply to " + Frames(lost));
        givenUpReport_ = error_;
        givenUpUnanswered_ = true;
    } else if (lost > 0) {
        fail("no sure reply from the adapter to " + Frames(lost) + (strays && sure ? ": stray replies on its serial line" : ": noise on its serial line"));
        givenUpReport_ = error_;
        givenUpUnanswered_ = true;
    }
}

void SerialCanusbPort::refusedWindow(uint64_t frames) {
    const auto now = this->now();
    if (refusedWindowAt_ != Steady::time_point{} && now - refusedWindowAt_ > CHECK_GAP && judgedSinceRefused_ > 1) {
        refusedWindows_ = 0;
        refusedWindowFrames_ = 0;
        refusingSince_ = now;
    }
    if (refusingSince_ == Steady::time_point{}) refusingSince_ = now;
    refusedWindowAt_ = now;
    judgedSinceRefused_ = 0;
    ++refusedWindows_;
    refusedWindowFrames_ += frames;
}

size_t SerialCanusbPort::pump(int waitMs) {
    if (!line_->isOpen()) return 0;
    if (waitMs > 0 && Stepped::current() && (Stepped::current() == setUp_.get() || inCheck())) return pumpStepped(waitMs);
    // One large read takes what the line holds in one go: each read of a tty costs
    // the kernel far more than the bytes it copies.
    if (readBuf_.empty()) readBuf_.resize(READ_CHUNK);
    char* buf = readBuf_.data();
    size_t total = 0;
    auto wait = std::chrono::microseconds(std::chrono::milliseconds(std::max(waitMs, 0)));
    // Until the line is empty: a tty hands out a few KB a read, and bytes left
    // behind (a flood of noise) would hold every reply behind them. Bounded, so
    // that a line that never empties still leaves the program its turn.
    while (line_->isOpen() && total < READ_BUDGET) {
        std::string why;
        const long n = line_->read(buf, READ_CHUNK, wait, why);
        wait = std::chrono::microseconds(0);
        if (n == 0) break;
        if (n < 0) {
            // The adapter went away.
            fail(why);
            deviceLost_ = true;
            std::deque<Received> keep;
            keep.swap(queue_);
            closeFd();
            queue_.swap(keep);  // frames already read are still handed out
            break;
        }
        readAt_ = now();  // one look at the clock for every frame of the read
        total += size_t(n);
        heard_ += uint64_t(n);
        // The time the line took to carry these bytes; a pause longer than
        // that before them: the line was free, they start a busy stretch.
        const auto carried = std::chrono::microseconds(uint64_t(n) * BYTE_US);
        if (lastRead_ == Steady::time_point{} || readAt_ - lastRead_ > carried + LINE_PAUSE) {
            busySince_ = readAt_ - carried;
            busyCarriedUs_ = carriedUs_;
        }
        // Read a tick late (the receive tick, 40 ms): the same stretch, for
        // what is said of the adapter's own delay.
        if (lastRead_ == Steady::time_point{} || readAt_ - lastRead_ > carried + LATE_READ) {
            lateBusySince_ = readAt_ - carried;
            lateBusyCarriedUs_ = carriedUs_;
        }
        carriedUs_ += uint64_t(carried.count());
        lastRead_ = readAt_;
        splitter_.feed(
            std::string_view(buf, size_t(n)), [this](std::string_view l) { onLine(l); },
            [this](bool alone) { onBell(alone); });
        if (damage_ - markerShaped_ != noiseSeen_) {
            noiseSeen_ = damage_ - markerShaped_;
            noiseAt_ = readAt_;
        }
        // Fewer bytes than a tty hands out in one read: all there was.
        if (size_t(n) < TTY_READ_MOST) break;
    }
    return total;
}

// A frame the adapter surely refused: it goes again, in order, before anything
// else; one refused too often is given up and reported.
void SerialCanusbPort::onRefused(InFlight f, bool sure) {
    // (Only a refusal the port is sure of counts: one that may have been a
    // stray reply says nothing of the adapter.)
    if (sure) ++refusals_;
    else if (f.refusals >= 2) ++refusedRunning_;
    if (watch) watch(f.number, f.text, sure ? Said::Refused : Said::Unknown, f.once);
    f.refusalUnsure = !sure;
    window_ = std::max(MAX_IN_FLIGHT, window_ / 2);
    lastProgress_ = now();
    if (f.dropped) return;  // its transfer ended: not sent again, not reported
    if (f.refusals == 0) f.firstRefused = lastProgress_;
    if (refusingSince_ == Steady::time_point{}) refusingSince_ = lastProgress_;
    // Refused too often, the adapter refusing frames for a while: before it
    // is given up, the channel is checked once (an adapter back from a hang
    // with its channel closed refuses every frame until it is opened again);
    // the frame goes again behind the check.
    const bool tooOften = ++f.refusals > MAX_RETRIES && lastProgress_ - f.firstRefused >= GIVE_UP_AFTER;
    if (tooOften && !refusalChecked_ && lastProgress_ - refusingSince_ >= REFUSING_CHECK && !inOpen() && !setUp_ &&
        !inCheck() && checkRested()) {
        refusalChecked_ = true;
        refusedWindows_ = std::max(refusedWindows_, checkAfter_);
    } else if (tooOften) {
        fail("adapter refused frame " + f.text);
        givenUp_ = f.text;
        givenUpReport_ = error_;
        givenUpUnanswered_ = false;
        // Nothing taken after it goes out ahead of it: the sender sends again
        // from the first frame its receiver did not confirm.
        giveUp(f, false);
        for (const InFlight& r : refused_) giveUp(r, false);
        for (const InFlight& h : held_) giveUp(h, false);
        refused_.clear();
        held_.clear();
        return;
    }
    // Half a millisecond from its last write: the adapter's refusal took at
    // least that long to come back, so it goes again as soon as it may.
    f.after = f.written + RETRY_GAP;
    // A frame refused again went alone, older than every frame refused behind
    // it: it stays first, so that frames reach the bus in the order taken.
    if (f.refusals > 1)
        refused_.push_front(std::move(f));
    else
        refused_.push_back(std::move(f));
}

void SerialCanusbPort::giveUp(const InFlight& f, bool unanswered, bool noise, bool bell, bool judged) {
    // Refused, but that refusal may have been a stray reply: its fate is unknown.
    const bool refusing = !unanswered && f.refusalUnsure;
    if (refusing) {
        if (watch) watch(f.number, f.text, Said::Unknown, f.once);
        unanswered = true;
    }
    if (watch && !unanswered) watch(f.number, f.text, Said::NotSent, f.once);
    if (!f.dropped) givenUpFrames_.push_back({f.number, unanswered, noise, bell, refusing, judged && unanswered});
}

bool SerialCanusbPort::takeGivenUp(std::string& what, bool& unanswered, std::vector<GivenUpFrame>& frames) {
    unanswered = false;
    frames.clear();
    if (line_->isOpen()) service();  // replies already there may give frames up
    if (givenUpReport_.empty()) return false;
    what = givenUpReport_;
    unanswered = givenUpUnanswered_;
    frames.swap(givenUpFrames_);  // empty in exchange
    givenUpReport_.clear();
    // The sender knows: what it sends next is taken again.
    givenUp_.clear();
    timedOut_ = false;
    return true;
}

void SerialCanusbPort::dropPendingSends() {
    for (InFlight& f : inflight_) f.dropped = true;
    held_.clear();
    refused_.clear();
    givenUp_.clear();
}

bool SerialCanusbPort::sendPending(uint64_t number) const {
    if (!line_->isOpen() || number == 0) return false;
    auto in = [number](const std::deque<InFlight>& q) {
        for (const InFlight& f : q)
            if (f.number == number) return !f.dropped;
        return false;
    };
    if (in(inflight_) || in(refused_) || in(held_)) return true;
    // Given up and not reported yet: the sender is still to hear of it.
    for (const GivenUpFrame& g : givenUpFrames_)
        if (g.number == number) return true;
    return false;
}

void SerialCanusbPort::forgetSend(uint64_t number) {
    if (number == 0) return;
    for (InFlight& f : inflight_)
        if (f.number == number) f.dropped = true;  // its reply still comes, and goes to it
    auto drop = [number](std::deque<InFlight>& q) {
        for (auto it = q.begin(); it != q.end();)
            it = it->number == number ? q.erase(it) : it + 1;
    };
    drop(refused_);
    drop(held_);
    for (auto it = givenUpFrames_.begin(); it != givenUpFrames_.end();)
        it = it->number == number ? givenUpFrames_.erase(it) : it + 1;
}

void SerialCanusbPort::sendOnce(uint64_t number) {
    for (std::deque<InFlight>* q : {&held_, &inflight_, &refused_})
        for (InFlight& f : *q)
            if (f.number == number) f.once = true;
}

void SerialCanusbPort::strayReply() {
    // Late replies of a window whose marker was taken for lost may still come,
    // with nothing out or into a newer window: they are the adapter's, not added.
    if (forgotAt_ != Steady::time_point{} && now() - forgotAt_ <= forgetAfter()) return;
    strayAt_ = now();
    // A set-up that fails after it says the noise that cost it questions.
    if (inOpen()) setupNoise_ = true;
}

bool SerialCanusbPort::straysLately() const {
    auto lately = [this](Steady::time_point t) { return t != Steady::time_point{} && now() - t < STRAY_MEMORY; };
    return lately(strayAt_);
}

bool SerialCanusbPort::service() {
    pump(0);
    return service_writes();
}

bool SerialCanusbPort::mayWriteNew() const {
    return !outOfStep() && mayTakeNew();
}

bool SerialCanusbPort::mayTakeNew() const {
    if (!refused_.empty()) return false;
    // Windows enough sent back refused: the channel is checked first, once
    // the frames written are settled (where a marker's kind is free for its
    // question: else frames go on meanwhile).
    if (checkDue() && !(kindOut(0) && kindOut(1))) return false;
    // A refusal waits for its marker: it may have to go again first.
    if (replies_.find(canusb_ascii::BEL) != std::string::npos) return false;
    // A frame sent again goes alone.
    for (const InFlight& f : inflight_)
        if (f.refusals > 0) return false;
    return true;
}

bool SerialCanusbPort::writeMarker(std::string& out, size_t frames, bool command) {
    forgetLostMarkers(forgetAfter());
    int kind = -1;
    if (!kindOut(0) && !kindOut(1)) {
        kind = nextMarker_;
    } else if (!kindOut(0) || !kindOut(1)) {
        kind = kindOut(0) ? 1 : 0;
    } else if (!command && frames == 0 && !inOpen() && !kindOut(STATUS_MARKER) && outOfStep() && !activeMarker()) {
        // Both out, given up: a lone marker regains step with the status, whose
        // reply names it as theirs name them (the channel is open: frames go).
        kind = STATUS_MARKER;
    }
    if (kind < 0) return false;
    if (kind != STATUS_MARKER) nextMarker_ = 1 - kind;
    if (unansweredSince_ == Steady::time_point{}) {
        unansweredSince_ = now();
        damagedMarkerRepliesSince_ = damagedMarkerReplies_;
    }
    if (++unansweredMarkers_ == 2) secondUnansweredAt_ = now();
    out += MARKERS[kind];
    out += '\r';
    markers_.push_back({kind, now(), frames, command, false});
    markers_.back().heard = heard_;
    markers_.back().late = lineLate_;
    markers_.back().markerReplies = markerReplies_[kind];
    markers_.back().busFrames = busFrames_;
    markers_.back().carriedUs = carriedUs_;
    markers_.back().setUp = inOpen();
    return true;
}

SerialCanusbPort::Steady::duration SerialCanusbPort::lineTime(const Marker& m, bool upToNow) const {
    if (lastRead_ == Steady::time_point{}) return Steady::duration::zero();
    if (upToNow && now() - lastRead_ > LINE_PAUSE) return Steady::duration::zero();
    const auto span = lastRead_ - std::max(upToNow ? lateBusySince_ : busySince_, m.at);
    // No longer than the line took to carry the bytes of that stretch read
    // since the marker's write: reads close together of a few bytes each (a
    // bus's frames now and then) hold a reply up hardly at all.
    const uint64_t from = std::max(upToNow ? lateBusyCarriedUs_ : busyCarriedUs_, m.carriedUs);
    const auto carried = std::chrono::microseconds(carriedUs_ - std::min(carriedUs_, from));
    const auto busy = std::min<Steady::duration>(span, carried);
    return std::clamp<Steady::duration>(busy, Steady::duration::zero(), MAX_REPLY_TIME);
}

SerialCanusbPort::Steady::duration SerialCanusbPort::awaitedLineTime() const {
    for (const Marker& m : markers_)
        if (!m.givenUp) return lineTime(m, false);
    return Steady::duration::zero();
}

bool SerialCanusbPort::service_writes(bool wantStep) {
    // The channel's check under way: frames wait for it (it runs a step).
    if (!inCheck() && stepCheck()) return line_->isOpen();
    if (!line_->isOpen()) return false;
    // Windows in a row sent back refused, unsure: once nothing written waits
    // for its reply, and a marker's kind is free for its question (it is not
    // held waiting for room), the channel is checked before more frames go.
    if (checkDue() && !commandOut_ && inflight_.empty() && !activeMarker() && !timedOut_ && givenUp_.empty() &&
        !(kindOut(0) && kindOut(1))) {
        checkCancelled_ = false;
        check_ = std::make_unique<Stepped>([this] { checkChannel(); });
        if (stepCheck()) return line_->isOpen();
        if (!line_->isOpen()) return false;
    }
    const auto now = this->now();
    // The wait allows the line time of the frames read in front of the reply.
    if ((activeMarker() || !inflight_.empty()) && now - waitStart() > replyTimeout() + awaitedLineTime()) {
        const bool frames = !inflight_.empty() || !refused_.empty() || !held_.empty();
        // Frames whose own replies have not come by now: the adapter is behind
        // them (late), or the line lost them.
        if (size_t(std::count_if(replies_.begin(), replies_.end(), Transmit_Reply)) < inflight_.size()) repliesOwed_ = true;
        // Their replies may still come: each marker's reply closes a window that answers nothing.
        giveUpMarkers();
        replies_.clear();
        noisy_ = bellInNoise_ = false;
        if (!frames) return true;
        const size_t n = inflight_.size() + refused_.size() + held_.size();
        if (const std::string late = lineTrouble(); !late.empty())
            fail(late + ": no answer in time to " + Frames(n));
        else
            fail("no answer from the adapter to " + Frames(n));
        givenUpReport_ = error_;  // taken for sent, never written: given up
        givenUpUnanswered_ = true;
        // Written and unanswered: their fate is unknown. Refused or never
        // written: they did not leave.
        for (const InFlight& f : inflight_) {
            if (watch) watch(f.number, f.text, Said::Unknown, f.once);
            giveUp(f, true);
        }
        timedOutFrames_ += inflight_.size();
        for (const InFlight& f : refused_) giveUp(f, false);
        for (const InFlight& f : held_) giveUp(f, false);
        inflight_.clear();
        refused_.clear();
        held_.clear();
        timedOut_ = true;
        return false;
    }
    // Nothing written waits for its reply (a marker given up may be out).
    const bool idle = !activeMarker() && inflight_.empty();
    std::string out;
    if (outOfStep()) {
        // A lone marker first: every reply before its own answers nothing.
        // The first goes at once; the next ones a marker gap apart, so that a
        // kind is free again for each (no marker kind is written while an
        // earlier one of its kind may still be answered).
        if (!activeMarker() && (framesWaiting() || wantStep) &&
            (loneAt_ == Steady::time_point{} || now - loneAt_ >= regainGap()) && writeMarker(out, 0, false))
            loneAt_ = now;
    } else if (inCheck()) {
        // The channel's check asks its questions alone.
    } else if (!refused_.empty()) {
        // A refused frame goes alone, once everything written before it is settled.
        if (idle && now >= refused_.front().after) {
            inflight_.push_back(std::move(refused_.front()));
            inflight_.back().written = now;
            refused_.pop_front();
            if (watch) watch(inflight_.back().number, inflight_.back().text, Said::Written, inflight_.back().once);
            out = inflight_.back().text + '\r';
        }
    } else if (mayWriteNew()) {
        while (!held_.empty() && unreplied() < window_) {
            out += held_.front().text;
            out += '\r';
            inflight_.push_back(std::move(held_.front()));
            inflight_.back().written = now;
            held_.pop_front();
            if (watch) watch(inflight_.back().number, inflight_.back().text, Said::Written, inflight_.back().once);
        }
    }
    if (!activeMarker() && inflight_.size() > marked()) writeMarker(out, inflight_.size() - marked(), false);
    if (!outOfStep()) loneAt_ = {};
    if (out.empty()) return true;
    if (idle) {
        // What came while nothing was out answers nothing written now.
        replies_.clear();
        noisy_ = bellInNoise_ = false;
    }
    if (!writeAll(out)) {
        if (line_->isOpen()) writeStalled(out);
        return false;
    }
    if (idle) lastProgress_ = now;
    return true;
}

// The adapter's buffer took nothing more of a write for the reply time-out:
// some of its frames may have gone, some not. Each frame of it has its fate
// unknown (given up unanswered, the sender decides), and the markers written
// with it answer nothing sure: the port is out of step until one of them, or
// a lone marker after, answers (replies before that answer nothing).
void SerialCanusbPort::writeStalled(const std::string& out) {
    size_t frames = 0, marks = 0;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\r', at);
        if (end == std::string::npos) end = out.size();
        const std::string_view cmd(out.data() + at, end - at);
        const char c = cmd.empty() ? 0 : cmd[0];
        if (c == 't' || c == 'T' || c == 'r' || c == 'R')
            ++frames;
        else if (cmd.size() == 1)
            ++marks;
        at = end + 1;
    }
    // They are the last ones in flight and the last markers out.
    frames = std::min(frames, inflight_.size());
    for (size_t i = inflight_.size() - frames; i < inflight_.size(); ++i) {
        const InFlight& f = inflight_[i];
        if (watch) watch(f.number, f.text, Said::Unknown, f.once);
        giveUp(f, true);
    }
    inflight_.erase(inflight_.end() - long(frames), inflight_.end());
    for (size_t i = markers_.size() - std::min(marks, markers_.size()); i < markers_.size(); ++i) {
        markers_[i].givenUp = true;
        markers_[i].frames = 0;
    }
    // A later reply of its kind is a newer marker's, never this one's answered late.
    const size_t lastStart = out.size() >= 2 ? out.rfind('\r', out.size() - 2) : std::string::npos;
    const size_t lastSize = out.size() - 1 - (lastStart == std::string::npos ? 0 : lastStart + 1);
    if (marks > 0 && !markers_.empty() && !out.empty() && out.back() == '\r' && lastSize == 1)
        markers_.back().untaken = true;
    if (frames == 0) return;
    timedOutFrames_ += frames;
    givenUpReport_ = error_ + ": " + Frames(frames) + " not sure to have left";
    givenUpUnanswered_ = true;
}

bool SerialCanusbPort::drain() {
    while (line_->isOpen() && (!inflight_.empty() || framesWaiting() || activeMarker())) {
        if (!service()) break;
        if (inflight_.empty() && !framesWaiting() && !activeMarker()) break;
        // A refused frame waits its half millisecond; replies, at most the time-out.
        const int wait = (inflight_.empty() && !activeMarker())
                             ? 1
                             : std::max(1, remainingMs(waitStart() + replyTimeout() + awaitedLineTime()));
        pump(wait);
    }
    if (timedOut_) {
        timedOut_ = false;
        return false;
    }
    givenUp_.clear();
    return line_->isOpen();
}

SerialCanusbPort::Reply SerialCanusbPort::askOnce(const std::string& cmd, char lineHead, std::string& line) {
    line.clear();
    closedAmongNoise_ = closedBesideMarkerNoise_ = false;
    commandAnswered_ = commandMarkerDamaged_ = false;
    if (!line_->isOpen()) return Reply::Silent;
    if (!drain()) return Reply::Silent;
    // Room for its marker: both kinds out, the older is waited for until it is taken for lost.
    // A command is asked again within its set-up time: the room is made after
    // twice the time-out, as a frame's marker could not wait that long.
    const Steady::duration after = 2 * replyTimeout();
    askCut_ = notAsked_ = false;
    // The open's set-up time spent: nothing more is asked (nor waited for).
    if (setupSpent()) {
        notAsked_ = true;
        return Reply::Silent;
    }
    // (The status asked waits for the status marker's reply too: the two would read alike.)
    auto noRoom = [&] { return (kindOut(0) && kindOut(1)) || (cmd == "F" && kindOut(STATUS_MARKER)); };
    for (forgetLostMarkers(after); line_->isOpen() && noRoom(); forgetLostMarkers(after)) {
        if (setupSpent()) {
            notAsked_ = true;
            return Reply::Silent;
        }
        auto until = forgetAt(markers_.front(), after);
        if (inOpen()) until = std::min(until, openDeadline_);
        pump(std::max(1, remainingMs(until)));
    }
    if (!line_->isOpen()) return Reply::Silent;
    // A marker's reply with nothing before it says the command got no answer only
    // when no reply of an earlier marker can still come.
    // (A marker answered with noise in front counts once its clean reply would have come.)
    const bool inStep = std::all_of(markers_.begin(), markers_.end(),
                                    [this](const Marker& m) { return m.answered && now() > forgetAt(m, replyTimeout()); }) &&
                        now() - forgotAt_ > 2 * replyTimeout();
    replies_.clear();
    lines_.clear();
    noisy_ = bellInNoise_ = answerMayHide_ = false;
    commandOut_ = true;
    commandAnswered_ = commandMarkerDamaged_ = false;
    std::string out = cmd + '\r';
    const bool marked = writeMarker(out, 0, true);
    if (!writeAll(out)) {
        commandOut_ = false;
        // A write stalled: its marker is given up as a frame's would be (its
        // late reply closes a window that answers nothing: replies kept for it
        // are dropped then, never left to hold the frames behind them).
        if (marked && line_->isOpen() && !markers_.empty()) {
            markers_.back().givenUp = true;
            markers_.back().frames = 0;
            markers_.back().untaken = true;
        }
        return Reply::Silent;
    }
    const auto written = now();
    askedAt_ = written;
    const uint64_t heard = heard_;
    // Its marker's reply came damaged (or noise made like it) behind an answer
    // already sure: nothing more is waited for.
    auto sureBeforeDamaged = [&] {
        if (!commandMarkerDamaged_ || noisy_ || bellInNoise_) return false;
        if (lineHead == 0) return replies_ == std::string(1, canusb_ascii::CR) && lines_.empty();
        return replies_.empty() && lines_.size() == 1 && lines_[0][0] == lineHead;
    };
    while (!commandAnswered_ && line_->isOpen() && !sureBeforeDamaged()) {
        // The time-out in force: a late reply of an earlier marker may have taught a longer one.
        // A marker's reply come damaged is most likely its own, noise run into it:
        // its own clean one, if that was noise, comes within the reply time.
        auto end = commandMarkerDamaged_ ? written + damagedMarkerWait() : written + replyTimeout();
        // An adapter whose replies took the longest time-out or more (an open
        // that went on a line a little later than that) is waited for its own
        // reply time and the shortest time-out beyond it.
        if (inOpen() && !commandMarkerDamaged_ && replyTime_ >= replyTimeout())
            end = std::max<Steady::time_point>(end, written + replyTime_ + timeout_);
        // Never past the open's set-up time. Its reply not due by then (at the
        // adapter's measured reply time), the adapter answers too late for it.
        if (inOpen() && end > openDeadline_) {
            end = openDeadline_;
            askCut_ = written + replyTime_ >= openDeadline_;
        }
        const int left = remainingMs(end);
        if (left <= 0) break;
        pump(left);
    }
    if (commandAnswered_) askCut_ = false;
    commandOut_ = false;
    std::string replies;
    replies.swap(replies_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    const bool noisy = noisy_, bellInNoise = bellInNoise_;
    noisy_ = bellInNoise_ = false;
    if (noisy || bellInNoise || commandMarkerDamaged_ ||
        std::any_of(lines.begin(), lines.end(), [lineHead](const std::string& l) { return lineHead == 0 || l[0] != lineHead; }))
        setupNoise_ = true;
    if (!line_->isOpen()) return Reply::Silent;
    if (!commandAnswered_ && commandMarkerDamaged_) {
        // No clean reply of its marker within the line's reply time: the damaged
        // one was its own (noise run into it), and the marker is done with, so
        // that askings under noise do not pile up markers to wait out.
        for (auto it = markers_.begin(); it != markers_.end(); ++it)
            if (it->command && !it->givenUp) {
                markers_.erase(it);
                break;
            }
    }
    if (!commandAnswered_) {
        // Its replies may still come: its marker's reply closes a window that answers nothing.
        giveUpMarkers();
        askSilent_ = heard_ == heard;
        // Its marker's reply lost, but one CR alone came and nothing else: the
        // command was taken (a CR answers no other question asked since: the
        // set-up asks one command again and again, and waits out the replies
        // of the one before).
        if (!commandMarkerDamaged_ && lineHead == 0 && replies == std::string(1, canusb_ascii::CR) && lines.empty() &&
            !noisy && !bellInNoise)
            return Reply::Ok;
        // The same beside noise with no BEL in it (or, for a command answered
        // with a line, that one line and no CR or BEL): it may be noise too, so
        // it answers when the next asking gets the same.
        if (!commandMarkerDamaged_ && !bellInNoise) {
            if (lineHead == 0 && replies == std::string(1, canusb_ascii::CR)) return Reply::AmongNoise;
            if (lineHead != 0 && replies.empty() &&
                std::count_if(lines.begin(), lines.end(), [lineHead](const std::string& l) { return l[0] == lineHead; }) == 1) {
                line = *std::find_if(lines.begin(), lines.end(), [lineHead](const std::string& l) { return l[0] == lineHead; });
                return Reply::AmongNoise;
            }
        }
        if (!commandMarkerDamaged_) return Reply::Silent;
    }
    // Only CR and BEL answer a command ("z" and "Z" answer no frame here: noise).
    const auto acks = std::count_if(replies.begin(), replies.end(),
                                    [](char c) { return c == canusb_ascii::CR || c == canusb_ascii::BEL; });
    const bool bell = replies.find(canusb_ascii::BEL) != std::string::npos;
    if (acks == 0 && lines.empty() && !noisy) return inStep ? Reply::NoAnswer : Reply::Silent;
    // A refusal inside a line of noise may be the answer, and a lone BEL among
    // noise may be noise that ran in front of the answer and swallowed it.
    const bool noise = noisy || std::any_of(lines.begin(), lines.end(), [lineHead](const std::string& l) {
                           return lineHead == 0 || l[0] != lineHead;
                       });
    if (lineHead != 0) {
        std::vector<std::string> heads;
        for (const std::string& l : lines)
            if (l[0] == lineHead) heads.push_back(l);
        // The one line it answers, and no CR or BEL: the command's answer,
        // whatever noise came beside it (the adapter answers a command once:
        // a refusal hidden in noise would have come instead of that line).
        if (heads.size() == 1 && acks == 0) {
            line = heads[0];
            return Reply::Line;
        }
        // The status standing alone beside stray replies only (lone "z", "Z"
        // or BEL; no line of noise): its answer, as no stray reply makes a
        // line, and a refusal would have come instead of it.
        if (cmd == "F" && heads.size() == 1 && lines.size() == 1 && Status_Reply(heads[0]) && !noisy && !bellInNoise &&
            replies.find(canusb_ascii::CR) == std::string::npos) {
            line = heads[0];
            return Reply::Line;
        }
        // The status asked, its marker's own reply come: a BEL alone, and no
        // line that is, or ends like, a status reply (noise run into its
        // front). The BEL may be a stray reply, the status lost: the
        // channel's check asks again. (Where the line adds stray replies
        // lately, a BEL beside noise is no answer: a stray one, the status
        // swallowed by the noise. But for noise that hides no status: lines
        // made like the markers' replies, noise in front holding no status,
        // the marker answered in step. Beside them the BEL is taken all the
        // same, the check trusting it only while no earlier asking's marker
        // reply may still come.)
        const bool strays = straysLately() || replies.find_first_of("zZ") != std::string::npos;
        const bool hiding = answerMayHide_ || std::any_of(lines.begin(), lines.end(), [lineHead](const std::string& l) {
                                return l[0] != lineHead;
                            });
        closedBesideMarkerNoise_ = cmd == "F" && strays && noise && !hiding && inStep;
        closedAmongNoise_ = cmd == "F" && commandAnswered_ && !bellInNoise && bell && heads.empty() &&
                            (!(strays && noise) || closedBesideMarkerNoise_) &&
                            std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
                                return l.size() >= 3 && Status_Reply(std::string_view(l).substr(l.size() - 3));
                            });
        if (bellInNoise || (bell && noise)) return Reply::Unsure;
        if (heads.empty() && acks == 1 && bell) return Reply::Bell;
        // The status asked, its marker's own reply come, and no CR or BEL: one
        // line that ends like a status reply is most likely it, noise run into
        // its front (a closed channel's BEL would have come alone or inside a
        // line). That line may be noise all the same: it answers when the next
        // asking gets the same (under noise that never pauses, the status
        // never comes standing alone).
        if (cmd == "F" && commandAnswered_ && heads.empty() && acks == 0 && !noisy) {
            std::vector<std::string> tails;
            for (const std::string& l : lines)
                if (l.size() > 3 && Status_Reply(std::string_view(l).substr(l.size() - 3))) tails.push_back(l.substr(l.size() - 3));
            if (tails.size() == 1) {
                line = tails[0];
                return Reply::AmongNoise;
            }
        }
        return Reply::Unsure;
    }
    // So may a BEL where the line adds stray replies (a "z" or "Z" lately, or
    // among these replies): one of them, the command's own answer lost.
    const bool strays = straysLately() || replies.find_first_of("zZ") != std::string::npos;
    if (bellInNoise || (bell && (noise || strays))) return Reply::Unsure;
    // No CR or BEL alone, but one line of bytes without a BEL ended by a CR,
    // and no other noise: the CR answered, noise run into its front (a
    // refusal's BEL would have made it a line with a BEL, or come alone).
    if (acks == 0 && lines.size() == 1 && !noisy) return Reply::Ok;
    if (acks != 1) return Reply::Unsure;
    return bell ? Reply::Bell : Reply::Ok;
}

std::string SerialCanusbPort::noAnswer(const std::string& cmd) const {
    // Noise, where it came, cost the set-up questions asked again.
    const std::string noise = setupNoise_ || damage_ != openDamage_ ? ", noise on its serial line" : "";
    const std::string budget = std::to_string(setupBudget_.count()) + " ms";
    // The set-up time ran out while the last question's reply could still
    // come, on an adapter slower than the shortest reply time-out: it answers,
    // later than its set-up time allows. (A fast one is silent.)
    if (inOpen() && askCut_ && replyTime_ > timeout_)
        return "the adapter answers " + std::to_string(replyTime_.count()) + " ms late: no answer to " + cmd +
               " within its set-up time (" + budget + ")" + noise;
    // Or before its reply was due: noise made the questions before it go
    // again until the set-up time was spent, not the adapter's silence.
    if (inOpen() && askCut_ && !noise.empty())
        return "its set-up time (" + budget + ") ran out before the answer to " + cmd + " could come" + noise;
    // Or before it could be asked at all (questions asked again spent it).
    if (inOpen() && notAsked_) return "its set-up time (" + budget + ") ran out before " + cmd + " could be asked" + noise;
    return "no answer from the adapter to " + cmd;
}

void SerialCanusbPort::waitOutAsk(int silences, bool markerDamaged) {
    // Up to the reply time-out from the last question's write (twice that
    // after each silence in a row; its replies' time when its marker's reply
    // came damaged), whatever comes meanwhile (it answers nothing asked now),
    // and never past the set-up time.
    auto until = markerDamaged ? askedAt_ + damagedMarkerWait() : askedAt_ + replyTimeout() * (1 << std::min(silences, 4));
    // While the port opens, the longer waits after silences leave one more
    // question its whole reply time within the set-up time (a late reply of
    // the same question answers it alike).
    if (inOpen() && silences > 0)
        until = std::min(until, std::max(askedAt_ + replyTimeout(), openDeadline_ - replyTimeout()));
    if (setupDeadline_ != Steady::time_point{}) until = std::min(until, setupDeadline_);
    while (line_->isOpen() && now() < until) pump(std::max(1, remainingMs(until)));
}

std::chrono::milliseconds SerialCanusbPort::askGap() const {
    // The shortest reply time-out; a slower adapter's own reply time (its
    // marker's reply took that long already: no more is waited then).
    return std::max(timeout_, replyTime_);
}

void SerialCanusbPort::waitAskGap() {
    auto until = askedAt_ + askGap();
    if (setupDeadline_ != Steady::time_point{}) until = std::min(until, setupDeadline_);
    while (line_->isOpen() && now() < until) pump(std::max(1, remainingMs(until)));
}

SerialCanusbPort::Reply SerialCanusbPort::command(const std::string& cmd, char lineHead, std::string& line) {
    // Within the open's set-up time while the port opens.
    const auto deadline = inOpen() ? openDeadline_ : now() + SETUP_TIME;
    setupDeadline_ = deadline;
    bool unsure = false;  // replies came, but none sure
    commandDrowned_ = false;
    // A refusal counts when the adapter says it twice in a row: one BEL may be a
    // late reply to an earlier command whose own marker's reply was lost. "C"
    // and "F" are refused by a closed channel as their answer.
    const bool confirm = cmd != "C" && cmd != "F";
    bool refusedOnce = false;
    // The last asking got one answer beside noise, its marker's reply lost: that answer.
    std::optional<std::string> amongNoise;
    int silences = 0;  // askings in a row whose marker's reply did not come
    // The last asking's marker's reply came alone: its own reply was lost.
    // (Askings made unsure by noise go again at once: the next may fall
    // between the noise's bursts.)
    bool lost = false;
    // The askings in a row the line stayed silent for: since when, and what it had carried then.
    Steady::time_point silentSince{};
    uint64_t silentHeard = 0;
    for (bool again = false;; again = true) {
        // Asked again: the replies still on their way to the last asking come
        // before the question goes again, so that none is read as its answer
        // (a window its own marker's reply closed has all of its replies in);
        // after a silence, twice as long each time (a slow adapter's late
        // reply teaches its time, a hung one is not buried in questions).
        if (again && !commandAnswered_) waitOutAsk(silences, commandMarkerDamaged_);
        // Its marker's reply came and its own did not: asked again at the
        // line's pace, not as fast as the markers' replies come back.
        else if (again && lost) waitAskGap();
        const uint64_t heardBefore = heard_;
        const Reply r = askOnce(cmd, lineHead, line);
        lost = commandAnswered_ && (r == Reply::NoAnswer || r == Reply::Silent);
        silences = r == Reply::Silent && askSilent_ ? silences + 1 : 0;
        if (silences == 1) {
            silentSince = askedAt_;
            silentHeard = heardBefore;
        }
        if (!line_->isOpen()) return Reply::None;
        // "C" needs only to reach the adapter: its marker's reply says it did
        // (the adapter takes its commands in order), whatever came before it.
        if (cmd == "C" && (commandAnswered_ || commandMarkerDamaged_)) return Reply::Ok;
        switch (r) {
            case Reply::Ok:
            case Reply::Line: return r;
            case Reply::Bell:
                if (!confirm || refusedOnce) return r;
                refusedOnce = true;
                continue;
            // The marker's reply came alone: the command's own reply was lost
            // on the line (an adapter answers every command), asked again.
            case Reply::NoAnswer: break;
            case Reply::Unsure: unsure = true; break;
            // Twice in a row the same answer beside noise: the adapter's.
            case Reply::AmongNoise:
                if (amongNoise == line) return lineHead == 0 ? Reply::Ok : Reply::Line;
                unsure = true;
                break;
            default: break;
        }
        refusedOnce = false;
        amongNoise.reset();
        if (r == Reply::AmongNoise) amongNoise = line;
        if (remainingMs(deadline) <= 0) {
            if (again) notAsked_ = false;  // asked before, unanswered
            // The line silent since the first of the last askings, their
            // replies due within the set-up time at the adapter's reply time:
            // an adapter turned slow (its replies held seconds late) answers
            // them yet. Listened for a little longer, as for the markers, its
            // lateness is said rather than a silence it did not keep. (One
            // whose reply was not due yet is said late as it is.)
            if (!unsure && !askCut_ && inOpen() && silences > 0 && heard_ == silentHeard) {
                const auto until = now() + LATE_LISTEN;
                while (line_->isOpen() && heard_ == silentHeard && now() < until) pump(std::max(1, remainingMs(until)));
                if (!line_->isOpen()) return Reply::None;
                if (heard_ != silentHeard) {
                    fail("the adapter answers " +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now() - silentSince).count()) +
                         " ms late: no answer to " + cmd + " within its set-up time (" +
                         std::to_string(setupBudget_.count()) + " ms)");
                    return Reply::None;
                }
            }
            commandDrowned_ = unsure;
            fail(unsure ? "no sure answer from the adapter to " + cmd + ": noise on its serial line" : noAnswer(cmd));
            return Reply::None;
        }
    }
}

SendStatus SerialCanusbPort::send(const TrameCAN& frame) {
    if (!line_->isOpen()) return SendStatus::Failed;
    auto text = canusb_ascii::encodeFrame(frame);
    if (!text) return SendStatus::Failed;
    service();  // the replies already there
    if (!line_->isOpen()) return SendStatus::Failed;
    if (timedOut_) {
        timedOut_ = false;
        return SendStatus::Failed;
    }
    if (!givenUp_.empty()) {
        givenUp_.clear();
        return SendStatus::Busy;
    }
    if (held_.size() >= QUEUE_LIMIT) {
        fail("adapter does not take frames");
        return SendStatus::Busy;
    }
    held_.push_back({*text, ++taken_});
    service_writes();  // at once when there is room
    return line_->isOpen() ? SendStatus::Sent : SendStatus::Failed;
}

bool SerialCanusbPort::sendReady() {
    if (!line_->isOpen()) return true;  // the send says why
    pump(0);
    // Out of step, the marker that regains it goes now: its reply makes the line readable.
    service_writes(true);
    if (!line_->isOpen() || timedOut_ || !givenUp_.empty()) return true;
    if (checking()) return false;  // frames wait for the channel's check
    // Out of step, a frame taken now goes right behind that marker's reply.
    return held_.empty() && mayTakeNew() && unreplied() < window_;
}

bool SerialCanusbPort::receive(TrameCAN& frame, bool& ownEcho) {
    if (queue_.empty()) pump(0);
    // Frames held or refused go as soon as replies make room; frames written
    // since the last marker get theirs. Out of step while its questions have
    // gone unanswered for as long as a reply may still come, the lone markers
    // that regain it go at their pace whether or not a frame waits: the
    // adapter is asked as long as its replies do not come, so that its
    // silence is known (a sender that sends again only now and then would
    // leave it asked too seldom to tell).
    const bool regain = outOfStep() && !setUp_ && unansweredSince_ != Steady::time_point{} &&
                        now() - unansweredSince_ > forgetAfter();
    if (checking() ||
        (!commandOut_ && (!held_.empty() || !refused_.empty() || (!activeMarker() && !inflight_.empty()) || regain)))
        service_writes(regain);
    if (queue_.empty()) return false;
    frame = queue_.front().frame;
    receivedAt_ = queue_.front().at;
    queue_.pop_front();
    ownEcho = false;
    return true;
}

void SerialCanusbPort::flushReceive() {
    // Replies to frames in flight are still matched as they come; nothing waits.
    service();
    queue_.clear();
}

std::optional<PortStatus> SerialCanusbPort::status() {
    if (setUpStatus_) {
        const auto s = *setUpStatus_;
        setUpStatus_.reset();
        return s;
    }
    // The channel's check under way is let end first (its questions and
    // this one would read alike).
    while (!inCheck() && stepCheck()) pump(1);
    if (!line_->isOpen()) return std::nullopt;
    std::string line;
    if (command("F", 'F', line) != Reply::Line || line.size() != 3) return std::nullopt;
    unsigned v = 0;
    for (char c : line.substr(1)) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + unsigned(d);
    }
    return PortStatus::fromCanusbFlags(uint8_t(v));
}

// What the adapter said to "V" and "N" when the port opened.
std::optional<std::string> SerialCanusbPort::version() {
    const std::string& v = markerReply_[0];
    const std::string& n = markerReply_[1];
    if (!line_->isOpen() || v.size() != 5 || v[0] != 'V') return std::nullopt;
    std::string text = "HW " + v.substr(1, 1) + "." + v.substr(2, 1) + " SW " + v.substr(3, 1) + "." + v.substr(4, 1);
    if (n.size() > 1 && n[0] == 'N') text += " SN " + n.substr(1);
    return text;
}

}  // namespace vrx
