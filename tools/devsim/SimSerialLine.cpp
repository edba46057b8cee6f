#include "tools/devsim/SimSerialLine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vrx::devsim {

using canusb_ascii::BEL;
using canusb_ascii::CR;

namespace {
constexpr size_t TRACE_LIMIT = 400;
constexpr uint64_t BYTE_US = 87;
constexpr uint64_t NOISE_BACKLOG_US = 50000;
enum class LineKind { FrameReply, MarkerReply, CommandReply, Frame, Noise };
}  // namespace

SimSerialLine::SimSerialLine(Time time, std::string path) : time_(std::move(time)), path_(std::move(path)) {
    arrivalFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    engine_.refuseTransmits([this](uint64_t) {
        // A reset or boot swap the line's keyed fault has refused.
        if (refuseOnce_) {
            refuseOnce_ = false;
            return true;
        }
        // The adapter's buffer full: refusals come in runs.
        if (refuseRun_ > 0) {
            --refuseRun_;
            return true;
        }
        const uint64_t t = processedAt_;
        for (const LineFault& f : faults_.faults)
            if (f.kind == LineFault::Refuse && f.active(t) && random_.chance(f.ppm)) {
                refuseRun_ = f.b > 0 ? uint32_t(random_.below(f.b)) : 0;
                return true;
            }
        return false;
    });
}

SimSerialLine::~SimSerialLine() {
    if (arrivalFd_ >= 0) ::close(arrivalFd_);
}

void SimSerialLine::syncArrivals() {
    arrivalsDue_ = open_ && (hungUp_ || (!out_.empty() && out_.front().due <= time_.now()));
}

// The descriptor itself is set when it is looked at (readableNow()): a system
// call at every arrival would cost a run more than all its other work.
void SimSerialLine::signalArrivals() {
    if (arrivalFd_ < 0 || arrivalsDue_ == arrivalSignalled_) return;
    if (arrivalsDue_) {
        const uint64_t one = 1;
        if (::write(arrivalFd_, &one, sizeof one) != ssize_t(sizeof one)) return;
    } else {
        uint64_t count = 0;
        if (::read(arrivalFd_, &count, sizeof count) != ssize_t(sizeof count)) return;
    }
    arrivalSignalled_ = arrivalsDue_;
}

bool SimSerialLine::arrivalsDue() {
    if (open_) catchUp();
    syncArrivals();
    return arrivalsDue_;
}

bool SimSerialLine::readableNow() {
    arrivalsDue();
    signalArrivals();
    if (arrivalFd_ < 0 || !arrivalSignalled_) return false;
    pollfd p{arrivalFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

void SimSerialLine::setFaults(LineFaultSchedule s) {
    faults_ = std::move(s);
    random_ = SeededRandom(faults_.seed ^ 0xA5A5A5A5DEADBEEFull);
}

void SimSerialLine::noiseDueAt(uint64_t dueUs, std::string bytes) {
    madeReplyIf(dueUs, bytes, !bytes.empty() && bytes.back() == CR);
    note(dueUs, "noise due: " + std::to_string(bytes.size()) + " bytes");
    auto it = std::find_if(out_.begin(), out_.end(), [dueUs](const Out& o) { return o.due > dueUs; });
    out_.insert(it, Out{dueUs, std::move(bytes)});
    syncArrivals();
}

void SimSerialLine::note(uint64_t t, const std::string& what) {
    if (trace_.size() >= TRACE_LIMIT) trace_.pop_front();
    trace_.push_back(std::to_string(t / 1000) + "." + std::to_string(t % 1000 / 100) + " " + what);
}

bool SimSerialLine::pulledAt(uint64_t t) const {
    for (const LineFault& f : faults_.faults)
        if (f.kind == LineFault::Pull && f.active(t)) return true;  // plugged back at its end
    return false;
}

bool SimSerialLine::hungAt(uint64_t t) const {
    for (const LineFault& f : faults_.faults)
        if ((f.kind == LineFault::Hang || f.kind == LineFault::HangClosed) && f.active(t)) return true;
    return false;
}

uint64_t SimSerialLine::hangEnd(uint64_t t) const {
    uint64_t end = t;
    for (bool moved = true; moved;) {
        moved = false;
        for (const LineFault& f : faults_.faults)
            if ((f.kind == LineFault::Hang || f.kind == LineFault::HangClosed) && f.active(end)) {
                end = f.toUs;
                moved = true;
            }
    }
    return end;
}

void SimSerialLine::adapterEvents(uint64_t t) {
    for (const LineFault& f : faults_.faults) {
        // (a fault cut before its start never happened)
        const bool pull = f.kind == LineFault::Pull && f.fromUs <= t && f.fromUs < f.toUs;
        const bool closed = f.kind == LineFault::HangClosed && f.toUs <= t && f.fromUs < f.toUs;
        if ((!pull && !closed) || !eventsDone_.insert({int(f.kind), f.fromUs}).second) continue;
        if (pull) {
            engine_.powerDown();
            hungUp_ = hungUp_ || (open_ && f.fromUs >= openedUs_);  // (pulled while this open held the line)
            note(t, "adapter pulled out: it comes back powered down");
        } else {
            engine_.closeChannel();
            note(t, "adapter back from its hang with its channel closed");
        }
    }
}

// A line's CR lost (it runs into the next line) or one put into it (it
// comes as two lines). Draws nothing while the fault is off.
void SimSerialLine::breakCr(uint64_t t, std::string& line) {
    const uint32_t p = ppmOf(LineFault::BrokenCr, t);
    if (p == 0 || line.size() < 2 || !random_.chance(p)) return;
    if (line.back() == CR && random_.below(2) == 0) {
        line.pop_back();
        note(t, "a line's CR lost");
    } else {
        line.insert(size_t(1 + random_.below(line.size() - 1)), 1, CR);
        note(t, "a CR put into a line");
    }
}

// A frame line from the bus made malformed: a digit that is no hex digit, a
// length digit its data do not match, or data too long. Draws nothing while
// the fault is off.
void SimSerialLine::malform(uint64_t t, std::string& line) {
    const uint32_t p = ppmOf(LineFault::MalformedFrames, t);
    if (p == 0 || line.size() < 7 || (line[0] != 't' && line[0] != 'T') || !random_.chance(p)) return;
    static const char HEX[] = "0123456789ABCDEF";
    const size_t at = line[0] == 'T' ? 9 : 4;  // the length digit
    const size_t end = line.back() == CR ? line.size() - 1 : line.size();
    if (at >= end) return;
    noteDamaged(t, line, true);
    switch (random_.below(3)) {
        case 0:  // no hex digit (nor a frame's letter)
            line[1 + random_.below(end - 1)] = char('G' + random_.below(11));
            break;
        case 1: {  // another length
            const unsigned length = unsigned(line[at] - '0');
            line[at] = HEX[(length + 1 + random_.below(8)) % 9];
            break;
        }
        default:  // data too long
            for (unsigned k = 1 + 2 * unsigned(random_.below(3)); k > 0; --k) line.insert(end, 1, HEX[random_.below(16)]);
            break;
    }
    note(t, "a frame line malformed: " + line.substr(0, line.size() - 1));
}

void SimSerialLine::pushNoise(uint64_t at, std::string bytes, bool thick) {
    // Between the adapter's lines still on their way, as thick as on an idle line.
    if (thick && wireDue_ > at + NOISE_BACKLOG_US) {
        auto it = std::find_if(out_.begin(), out_.end(), [at](const Out& o) { return o.due > at; });
        out_.insert(it, Out{at, std::move(bytes)});
        return;
    }
    emit(at, std::move(bytes), false);
}

uint32_t SimSerialLine::ppmOf(LineFault::Kind k, uint64_t t) const {
    uint32_t p = 0;
    for (const LineFault& f : faults_.faults)
        if (f.kind == k && f.active(t)) p = std::max(p, f.ppm);
    return p;
}

uint64_t SimSerialLine::delayAt(uint64_t t) {
    uint64_t d = 0;
    for (const LineFault& f : faults_.faults)
        if (f.kind == LineFault::Delay && f.active(t)) d = std::max<uint64_t>(d, 1000ull * (f.a + (f.b ? random_.below(f.b + 1) : 0)));
    return d;
}

bool SimSerialLine::exists(const std::string& path) const { return path == path_ && !pulledAt(time_.now()); }

bool SimSerialLine::open(const std::string& path, std::string& error) {
    if (path != path_ || pulledAt(time_.now())) {
        error = "No such file or directory";
        return false;
    }
    // What the adapter sent while nobody held the line open is gone.
    const uint64_t t = time_.now();
    out_.clear();
    lastDue_ = wireDue_ = t;
    noiseAt_ = std::max(noiseAt_, t);
    open_ = true;
    openedUs_ = t;
    hungUp_ = false;
    syncArrivals();
    return true;
}

void SimSerialLine::loseWaiting() {
    for (; hostTaken_ < hostTransmits_.size(); ++hostTaken_) hostTransmits_[hostTaken_].fate = Fate::Lost;
    hostPartial_.clear();
}

void SimSerialLine::spinCheck() {
    const uint64_t t = time_.now();
    if (t != spinAt_) {
        spinAt_ = t;
        spins_ = 0;
        return;
    }
    if (++spins_ == SPIN_LIMIT && onSpin) onSpin();
}

void SimSerialLine::close() {
    // The adapter takes what it can by now; what it has not taken (it hangs)
    // goes with the tty, as does what it sent that was not read.
    if (open_) catchUp();
    inbox_.clear();
    loseWaiting();
    open_ = false;
    hungUp_ = false;
    out_.clear();
    syncArrivals();
}

void SimSerialLine::flush() {
    catchUp();
    // What reached the host's side is dropped, and what the host wrote that
    // the adapter has not taken; what is still on its way comes.
    inbox_.clear();
    loseWaiting();
    const uint64_t t = time_.now();
    while (!out_.empty() && out_.front().due <= t) out_.pop_front();
    syncArrivals();
}

void SimSerialLine::loseWrite(std::string_view bytes) {
    std::string cmd = hostPartial_;
    for (char c : bytes) {
        if (c != CR) {
            cmd += c;
            continue;
        }
        if (!cmd.empty() && (cmd[0] == 't' || cmd[0] == 'T' || cmd[0] == 'r' || cmd[0] == 'R'))
            hostTransmits_.push_back({cmd, Fate::Lost});
        cmd.clear();
    }
}

SerialLine::Result SimSerialLine::write(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) {
    uint64_t t = time_.now();
    if (!open_) {
        error = "not open";
        loseWrite(bytes);
        return Result::Lost;
    }
    if (pulledAt(t) || hungUp_) {
        error = "Input/output error";
        loseWrite(bytes);
        return Result::Lost;
    }
    spinCheck();
    onceStall(t, bytes);
    // The adapter's buffer full: the tty takes nothing until it drains, and
    // the write waits for it up to its time-out.
    for (const LineFault& f : faults_.faults) {
        if (f.kind != LineFault::WriteStall || !f.active(t)) continue;
        const uint64_t until = t + uint64_t(std::max<int64_t>(0, timeout.count())) * 1000;
        if (f.toUs > until) {
            time_.waitUntil(until);
            catchUp();
            // The transmits of the write never reached the adapter.
            loseWrite(bytes);
            note(time_.now(), "a write stalled: " + std::to_string(bytes.size()) + " bytes not taken");
            error = "Resource temporarily unavailable";
            return Result::Stalled;
        }
        time_.waitUntil(f.toUs);
        note(t, "a write waited " + std::to_string((f.toUs - t) / 1000) + " ms for the adapter's buffer");
        t = time_.now();
    }
    catchUp();
    if (pulledAt(t) || hungUp_) {
        error = "Input/output error";
        loseWrite(bytes);
        return Result::Lost;
    }
    in_.append(bytes);
    inbox_.append(bytes);
    for (char c : bytes) {
        if (c != CR) {
            hostPartial_ += c;
            continue;
        }
        const char h = hostPartial_.empty() ? 0 : hostPartial_[0];
        if (h == 't' || h == 'T' || h == 'r' || h == 'R') hostTransmits_.push_back({hostPartial_});
        hostPartial_.clear();
    }
    process(t);
    return Result::Ok;
}

void SimSerialLine::emit(uint64_t t, std::string bytes, bool) {
    // 115200 baud: ten bits a byte on the wire.
    const uint64_t due = std::max(lastDue_ + BYTE_US * bytes.size(), t + delayAt(t));
    wireDue_ = std::max(wireDue_, t) + BYTE_US * bytes.size();
    lastDue_ = due;
    out_.push_back({due, std::move(bytes)});
}

void SimSerialLine::emitFrame(uint64_t t, std::string line, const std::string& whole) {
    const bool kept = line == whole && !whole.empty() && whole.back() == CR;
    emit(t, std::move(line), true);
    if (kept) wholeFrames_.push_back({out_.back().due, whole.substr(0, whole.size() - 1)});
}

void SimSerialLine::process(uint64_t t) {
    adapterEvents(t);
    if (inbox_.empty()) return;
    if (hungAt(t)) return;  // the host's bytes wait on the line
    processedAt_ = t;
    size_t at = 0;
    for (;;) {
        size_t end = inbox_.find(CR, at);
        if (end == std::string::npos) break;
        const std::string cmd = inbox_.substr(at, end - at);
        bool hangs = false;
        const OnceFate once = onceFate(t, cmd, hangs);
        if (hangs) break;  // the adapter hangs as it comes: it waits on the line
        at = end + 1;
        const bool wasOpen = engine_.channelOpen();
        const uint64_t carriedBefore = engine_.framesCarried();
        refuseOnce_ = once == OnceFate::StandInRefused;
        std::string reply = engine_.feed(cmd + CR);
        refuseOnce_ = false;
        if (engine_.channelOpen() && !wasOpen) {
            sim_.powerCycle();  // the bench comes up with the bus
            channelOpens_.push_back(t);
        }
        LineKind kind = LineKind::CommandReply;
        const char head = cmd.empty() ? 0 : cmd[0];
        if (head == 't' || head == 'T' || head == 'r' || head == 'R') {
            kind = LineKind::FrameReply;
            transmits_.emplace_back(cmd, !reply.empty() && reply[0] != BEL);
            // (skipping those of a stalled write, which never came)
            while (hostTaken_ < hostTransmits_.size() && hostTransmits_[hostTaken_].fate == Fate::Lost) ++hostTaken_;
            if (hostTaken_ < hostTransmits_.size())
                hostTransmits_[hostTaken_++].fate =
                    engine_.framesCarried() != carriedBefore ? Fate::Carried : Fate::Refused;
        } else if (cmd == "V" || cmd == "N") {
            kind = LineKind::MarkerReply;
        }
        // The reply, then the devices' answers right behind it.
        auto send = [&](std::string line, LineKind k) {
            if (line.empty()) return;
            const LineFault::Kind drop = k == LineKind::FrameReply    ? LineFault::DropFrameReply
                                         : k == LineKind::MarkerReply ? LineFault::DropMarkerReply
                                                                      : LineFault::DropCommandReply;
            if (k != LineKind::Frame && random_.chance(ppmOf(drop, t))) {
                note(t, "dropped reply to " + cmd);
                if (k == LineKind::FrameReply && hostTaken_ > 0) hostTransmits_[hostTaken_ - 1].replyDropped = true;
                if (k != LineKind::FrameReply) lostCommandReplies_.push_back(t);
                return;
            }
            // A damaged reply or marker's reply reads as noise. A frame line
            // damaged into another valid frame is left out: the adapter's line
            // carries no check of its own, and no program could tell it.
            if (random_.chance(ppmOf(LineFault::Corrupt, t)) && line.size() > 1 && k != LineKind::Frame) {
                line[random_.below(line.size() - 1)] = char('!' + random_.below(90));
                note(t, "corrupted a line");
            }
            const std::string whole = line;
            if (k == LineKind::Frame) {
                if (const uint32_t p = ppmOf(LineFault::DropFrames, t); p && random_.chance(p)) return;
                damageFrame(t, line);
                malform(t, line);
            }
            if (random_.chance(ppmOf(LineFault::RunInto, t))) {
                std::string burst;
                const unsigned n = 1 + unsigned(random_.below(6));
                for (unsigned i = 0; i < n; ++i) {
                    const unsigned r = unsigned(random_.below(16));
                    burst += r == 0 ? CR : r == 1 ? BEL : char(random_.below(256));
                }
                madeReplyIf(t, burst);
                line.insert(0, burst);
                note(t, "noise ran into a line");
            }
            breakCr(t, line);
            if (k == LineKind::Frame)
                emitFrame(t, std::move(line), whole);
            else
                emit(t, std::move(line), true);
        };
        if (once != OnceFate::Normal && kind == LineKind::FrameReply) {
            // Its reply lost; a stray reply of the other word in its place.
            if (hostTaken_ > 0) hostTransmits_[hostTaken_ - 1].replyDropped = true;
            const bool carried = !reply.empty() && reply[0] != BEL;
            std::string stray;
            if (once != OnceFate::ReplyLost)
                stray = carried ? std::string(1, BEL) : std::string(1, head == 't' || head == 'r' ? 'z' : 'Z') + CR;
            note(t, "reply to " + cmd + (stray.empty() ? " lost" : carried ? " lost, a stray BEL in its place"
                                                                           : " (refused) lost, a stray carried reply in its place"));
            if (!stray.empty()) {
                madeReplies_.push_back(t);
                emit(t, std::move(stray), false);
            }
        } else {
            send(reply, kind);
        }
        std::string frames = engine_.drainBus();
        for (size_t f = 0; f < frames.size();) {
            size_t e = frames.find(CR, f);
            if (e == std::string::npos) e = frames.size() - 1;
            send(frames.substr(f, e - f + 1), LineKind::Frame);
            f = e + 1;
        }
    }
    inbox_.erase(0, at);
}

void SimSerialLine::madeReplyIf(uint64_t t, std::string_view bytes, bool wholeLine) {
    // Bytes run into a line or flooding it: a BEL anywhere may stand alone
    // between two lines, a "z" or "Z" may be a line of its own once a CR of the
    // noise ends it. A whole line of noise: a lone "z" or "Z", or a BEL first.
    const bool may = wholeLine ? bytes == "z\r" || bytes == "Z\r" || (!bytes.empty() && bytes[0] == BEL)
                               : bytes.find_first_of("\azZ") != std::string_view::npos;
    if (may) madeReplies_.push_back(t);
}

void SimSerialLine::noiseUpTo(uint64_t t) {
    if (t <= noiseAt_) return;
    if (!open_) {
        // Noise on a line nobody holds open reaches nobody.
        noiseAt_ = t;
        return;
    }
    for (const LineFault& f : faults_.faults) {
        if (f.a == 0) continue;
        if (f.kind == LineFault::Flood) {
            const uint64_t from = std::max(noiseAt_, f.fromUs), to = std::min(t, f.toUs);
            if (to <= from) continue;
            const uint64_t n = to * f.a / 1000000 - from * f.a / 1000000;
            std::string bytes(n, '\0');
            for (char& c : bytes) {
                const unsigned r = unsigned(random_.below(132));
                c = r == 0 ? '\0' : r == 1 ? BEL : r == 2 ? CR : r == 3 ? 'z' : char(0x80 + (r - 4));
            }
            // Faster than the line's own bytes: it comes as it is made.
            madeReplyIf(to, bytes);
            if (!bytes.empty()) out_.push_back({to, std::move(bytes)});
            continue;
        }
        if (f.kind == LineFault::LongLine) {
            if (f.fromUs < noiseAt_ || f.fromUs >= t) continue;
            std::string bytes(size_t(f.a) * 1000, '\0');
            for (char& c : bytes) c = char(0x20 + random_.below(95));
            note(f.fromUs, "a line of " + std::to_string(f.a) + " KB without an end");
            out_.push_back({f.fromUs, std::move(bytes)});
            continue;
        }
        if (f.kind != LineFault::StrayReplies && f.kind != LineFault::NoiseLines && f.kind != LineFault::BellNoise &&
            f.kind != LineFault::MarkerNoise)
            continue;
        const uint64_t from = std::max(noiseAt_, f.fromUs), to = std::min(t, f.toUs);
        if (to <= from) continue;
        const uint64_t n = to * f.a / 1000000 - from * f.a / 1000000;
        for (uint64_t i = 0; i < n; ++i) {
            std::string line;
            switch (f.kind) {
                case LineFault::StrayReplies: {
                    static const char* const R[] = {"z\r", "Z\r", "\a"};
                    line = R[random_.below(3)];
                    break;
                }
                case LineFault::NoiseLines: {
                    const unsigned len = 1 + unsigned(random_.below(40));
                    for (unsigned k = 0; k < len; ++k) line += char(0x20 + random_.below(95));
                    line += CR;
                    break;
                }
                case LineFault::BellNoise: {
                    const unsigned len = 1 + unsigned(random_.below(24));
                    for (unsigned k = 0; k < len; ++k) {
                        char c = char(random_.below(256));
                        if (c == CR) c = BEL;
                        line += c;
                    }
                    line += CR;
                    break;
                }
                default: {
                    const unsigned len = 1 + unsigned(random_.below(4));
                    for (unsigned k = 0; k < len; ++k) line += char(0x21 + random_.below(90));
                    line += random_.below(2) ? "V1013" : "NVS01";
                    line += CR;
                    break;
                }
            }
            // Noise does not queue up behind what the line carries: a line
            // already busy for a while (its bytes due later than that) loses
            // it, but for thick noise, which comes between its lines.
            if (wireDue_ > to + NOISE_BACKLOG_US && !f.thick) continue;
            madeReplyIf(to, line, true);
            pushNoise(to, std::move(line), f.thick);
        }
    }
    noiseAt_ = t;
}

void SimSerialLine::catchUp() {
    const uint64_t t = time_.now();
    adapterEvents(t);
    if (!inbox_.empty() && !hungAt(t)) {
        // Bytes that waited out a hang are taken when it ended.
        const uint64_t at = std::max(processedAt_, t);
        process(at);
    }
    noiseUpTo(t);
    if (engine_.channelOpen() && !hungAt(t) && !pulledAt(t)) {
        processedAt_ = std::max(processedAt_, t);
        const uint64_t ms = t / 1000;
        if (announce_) sim_.heartbeat(ms);
        if (live_) sim_.live(ms);
        std::string frames = engine_.drainBus();
        for (size_t f = 0; open_ && f < frames.size();) {
            size_t e = frames.find(CR, f);
            if (e == std::string::npos) e = frames.size() - 1;
            std::string line = frames.substr(f, e - f + 1);
            f = e + 1;
            if (const uint32_t p = ppmOf(LineFault::DropFrames, t); p && random_.chance(p)) continue;
            const std::string whole = line;
            damageFrame(t, line);
            malform(t, line);
            breakCr(t, line);
            emitFrame(t, std::move(line), whole);
        }
    }
    syncArrivals();
}

void SimSerialLine::noteDamaged(uint64_t t, const std::string& line, bool malformed) {
    damagedLines_.push_back({t, line.back() == CR ? line.substr(0, line.size() - 1) : line, malformed});
}

// Noise that changes a hex digit of a frame's data into another leaves a line
// that still reads as a frame: nothing on the adapter's line tells it. Draws
// nothing while the fault is off, so other schedules run as before.
void SimSerialLine::damageFrame(uint64_t t, std::string& line) {
    const bool picked = damageIf && !line.empty() && damageIf(std::string_view(line).substr(0, line.size() - 1));
    const uint32_t ppm = ppmOf(LineFault::CorruptFrames, t);
    if ((ppm == 0 && !picked) || line.empty() || (line[0] != 't' && line[0] != 'T') || !(picked || random_.chance(ppm))) return;
    const size_t idDigits = line[0] == 'T' ? 8 : 3;
    if (line.size() < 2 + idDigits) return;
    const char length = line[1 + idDigits];
    if (length < '1' || length > '8') return;
    const size_t at = 2 + idDigits + size_t(random_.below(2 * uint64_t(length - '0')));
    if (at >= line.size()) return;
    static const char HEX[] = "0123456789ABCDEF";
    const char was = char(std::toupper(static_cast<unsigned char>(line[at])));
    char digit = was;
    while (digit == was) digit = HEX[random_.below(16)];
    noteDamaged(t, line, false);
    line[at] = digit;
    ++damagedFrames_;
    note(t, "damaged a frame: " + line.substr(0, line.size() - 1));
}

long SimSerialLine::read(char* buf, size_t size, std::chrono::microseconds wait, std::string& error) {
    spinCheck();
    if (!open_) return 0;
    catchUp();
    if (pulledAt(time_.now()) || hungUp_) {
        error = "adapter disconnected";
        return -1;
    }
    const uint64_t deadline = time_.now() + uint64_t(std::max<int64_t>(0, wait.count()));
    while (out_.empty() || out_.front().due > time_.now()) {
        const uint64_t t = time_.now();
        if (t >= deadline) return 0;
        uint64_t next = deadline;
        if (!out_.empty()) next = std::min(next, out_.front().due);
        // The devices' frames, noise and the end of a hang come meanwhile: look every 5 ms.
        next = std::min(next, t + 5000);
        time_.waitUntil(next);
        catchUp();
        if (pulledAt(time_.now()) || hungUp_) {
            error = "adapter disconnected";
            return -1;
        }
    }
    const uint64_t t = time_.now();
    size_t n = 0;
    if (readLimit_ > 0) size = std::min(size, readLimit_);
    while (!out_.empty() && out_.front().due <= t && n < size) {
        Out& o = out_.front();
        const size_t take = std::min(size - n, o.bytes.size());
        std::memcpy(buf + n, o.bytes.data(), take);
        n += take;
        if (take == o.bytes.size())
            out_.pop_front();
        else
            o.bytes.erase(0, take);
    }
    syncArrivals();
    return long(n);
}

}  // namespace vrx::devsim

namespace vrx::devsim {

bool SimSerialLine::Goes_Once(std::string_view cmd) {
    if (cmd.empty() || (cmd[0] != 't' && cmd[0] != 'T')) return false;
    const auto f = canusb_ascii::decodeFrame(cmd);
    if (!f || f->DLC != 8) return false;
    if (SimDevice::IsSwapBoot(*f)) return true;
    return f->Data[0] == 2 && std::all_of(f->Data.begin() + 1, f->Data.begin() + 7, [](uint8_t b) { return b == 0; });
}

SimSerialLine::OnceFate SimSerialLine::onceFate(uint64_t t, const std::string& cmd, bool& hangs) {
    hangs = false;
    // Draws nothing unless such a fault holds and the command is such a frame.
    bool keyed = false;
    for (const LineFault& f : faults_.faults)
        keyed = keyed || ((f.kind == LineFault::OnceStandIn || f.kind == LineFault::OnceHeld) && f.active(t));
    if (!keyed || !Goes_Once(cmd) || onceDrawnFor_ == transmits_.size()) return OnceFate::Normal;
    onceDrawnFor_ = transmits_.size();
    const uint32_t index = onceTaken_++;
    for (const LineFault& f : faults_.faults) {
        if (f.kind != LineFault::OnceHeld || !f.active(t) || f.b == 1 || index < f.skip ||
            onceHeldDone_.count(f.fromUs) || !random_.chance(f.ppm))
            continue;
        onceHeldDone_.insert(f.fromUs);
        if (f.b == 3) return OnceFate::ReplyLost;
        if (f.b == 4) {
            LineFault refused{LineFault::Refuse};
            refused.fromUs = t;
            refused.toUs = t + 1000ull * std::max<uint32_t>(f.a, 1);
            refused.ppm = 1'000'000;
            note(t, "every transmit refused for " + std::to_string(f.a) + " ms as " + cmd + " comes");
            faults_.faults.push_back(refused);  // (`f` may move: not used after)
            return OnceFate::Normal;
        }
        LineFault held{f.b == 0 ? LineFault::Hang : LineFault::Delay};
        held.fromUs = t;
        held.toUs = t + 1000ull * std::max<uint32_t>(f.a, 1) * (f.b == 0 ? 1 : 3);
        if (f.b == 2) held.a = f.a;
        note(t, std::string(f.b == 0 ? "the adapter hangs " : "replies late by ") + std::to_string(f.a) + " ms as " +
                    cmd + " comes");
        hangs = f.b == 0;  // (before the push, which may move `f`)
        faults_.faults.push_back(held);
        return OnceFate::Normal;
    }
    for (const LineFault& f : faults_.faults) {
        if (f.kind != LineFault::OnceStandIn || !f.active(t) || !random_.chance(f.ppm)) continue;
        const bool refused = f.b == 1 || (f.b == 0 && random_.below(2) == 0);
        return refused ? OnceFate::StandInRefused : OnceFate::StandInCarried;
    }
    return OnceFate::Normal;
}

void SimSerialLine::onceStall(uint64_t t, std::string_view bytes) {
    bool held = false;
    for (const LineFault& f : faults_.faults) held = held || (f.kind == LineFault::OnceHeld && f.b == 1 && f.active(t));
    if (!held) return;
    bool once = false;
    for (size_t at = 0, end; !once && (end = bytes.find(CR, at)) != std::string_view::npos; at = end + 1)
        once = Goes_Once(bytes.substr(at, end - at));
    if (!once) return;
    const uint32_t index = onceWritten_++;
    for (const LineFault& f : faults_.faults) {
        if (f.kind != LineFault::OnceHeld || f.b != 1 || !f.active(t) || index < f.skip ||
            onceHeldDone_.count(f.fromUs) || !random_.chance(f.ppm))
            continue;
        onceHeldDone_.insert(f.fromUs);
        LineFault stall{LineFault::WriteStall};
        stall.fromUs = t;
        stall.toUs = t + 1000ull * std::max<uint32_t>(f.a, 1);
        note(t, "the adapter's buffer full for " + std::to_string(f.a) + " ms as a reset or boot swap is written");
        faults_.faults.push_back(stall);
        return;
    }
}

}  // namespace vrx::devsim
