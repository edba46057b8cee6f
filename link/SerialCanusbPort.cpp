#include "link/SerialCanusbPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vrx {

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t QUEUE_LIMIT = 100000;
// A refused frame is sent again half a millisecond apart; it is given up once
// it was refused more than MAX_RETRIES times over GIVE_UP_AFTER at least (a
// transmit buffer full for a moment is ridden out, one that stays full is not).
constexpr int MAX_RETRIES = 20;
constexpr auto RETRY_GAP = std::chrono::microseconds(500);
constexpr auto GIVE_UP_AFTER = std::chrono::milliseconds(100);
// A set-up command whose reply is unsure (noise on the line) is asked again for so long.
constexpr auto SETUP_TIME = std::chrono::seconds(2);
// The markers: commands whose replies cannot be taken for a reply to anything else.
constexpr const char* MARKERS[2] = {"V", "N"};

// "1 frame", "3 frames".
std::string Frames(size_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}
}  // namespace

SerialCanusbPort::SerialCanusbPort(std::string path, std::chrono::milliseconds replyTimeout)
    : configuredPath_(std::move(path)), timeout_(replyTimeout) {}

SerialCanusbPort::~SerialCanusbPort() { closeFd(); }

std::string SerialCanusbPort::defaultPath() {
    const char* env = std::getenv("VRX_CANUSB_TTY");
    return env && *env ? std::string(env) : std::string("/dev/ttyUSB0");
}

std::string SerialCanusbPort::deviceName() const {
    return configuredPath_.empty() ? defaultPath() : configuredPath_;
}

void SerialCanusbPort::fail(const std::string& what) { error_ = path_ + ": " + what; }

void SerialCanusbPort::closeFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    queue_.clear();
    splitter_.clear();
    inflight_.clear();
    refused_.clear();
    held_.clear();
    givenUp_.clear();
    givenUpReport_.clear();
    givenUpFrames_.clear();
    timedOut_ = false;
    markerOut_ = false;
    marked_ = 0;
    outOfStep_ = false;
    replies_.clear();
    bellInNoise_ = false;
    lines_.clear();
    commandOut_ = false;
}

int SerialCanusbPort::probe() {
    struct stat st {};
    return ::stat(deviceName().c_str(), &st) == 0 && S_ISCHR(st.st_mode) ? 1 : 0;
}

bool SerialCanusbPort::open(const PortSettings& settings) {
    path_ = deviceName();
    if (fd_ >= 0) {
        fail("already open");
        return false;
    }
    deviceLost_ = false;
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        fail(std::strerror(errno));
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        fail(std::strerror(errno));
        closeFd();
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never block (O_NONBLOCK); with VMIN 1 an empty tty answers EAGAIN,
    // so that a read of 0 bytes only means the tty hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        fail(std::strerror(errno));
        closeFd();
        return false;
    }
    // USB serial bridges hold replies back for their latency timer unless asked not to.
    serial_struct ser{};
    if (::ioctl(fd_, TIOCGSERIAL, &ser) == 0) {
        ser.flags |= ASYNC_LOW_LATENCY;
        (void)::ioctl(fd_, TIOCSSERIAL, &ser);
    }
    ::tcflush(fd_, TCIOFLUSH);

    // Clear whatever half command the adapter holds, and forget what it says to that.
    if (!writeAll("\r\r\r")) {
        closeFd();
        return false;
    }
    const auto settle = Clock::now() + std::chrono::milliseconds(200);
    while (fd_ >= 0 && Clock::now() < settle && pump(20) > 0) {
    }
    if (fd_ < 0) return false;
    splitter_.clear();
    queue_.clear();

    replies_.clear();
    if (!learnMarkers()) {
        closeFd();
        return false;
    }
    std::string line;
    auto step = [&](const std::string& cmd) {
        switch (commandSure(cmd, 0, line)) {
            case Reply::Ok: return true;
            case Reply::Bell: fail("adapter refused " + cmd); return false;
            default: return false;  // the reason is said
        }
    };

    // Close a channel left open by an earlier run: "\r" or "\a" are both fine, silence is not.
    if (command("C", 0, line) == Reply::None) {
        closeFd();
        return false;
    }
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
    if (!step("S" + std::to_string(rate))) {
        closeFd();
        return false;
    }
    if (!(settings.acceptanceCode == 0 && settings.acceptanceMask == 0xFFFFFFFF)) {
        if (!step("M" + canusb_ascii::hex(settings.acceptanceCode, 8)) ||
            !step("m" + canusb_ascii::hex(settings.acceptanceMask, 8))) {
            closeFd();
            return false;
        }
    }
    if (!openChannel()) {
        closeFd();
        return false;
    }
    queue_.clear();
    error_.clear();
    return true;
}

// Both markers' replies, each read twice alike: a line of noise that looks like
// one is not taken for it.
bool SerialCanusbPort::learnMarkers() {
    const auto deadline = Clock::now() + SETUP_TIME;
    for (;;) {
        lines_.clear();
        replies_.clear();
        commandOut_ = true;
        if (!writeAll("V\rN\rV\rN\r")) return false;
        auto twice = [this](char head) {
            std::string found;
            for (size_t i = 0; i < lines_.size(); ++i) {
                if (lines_[i].empty() || lines_[i][0] != head) continue;
                if (std::count(lines_.begin(), lines_.end(), lines_[i]) < 2) continue;
                if (!found.empty() && found != lines_[i]) return std::string();  // two pairs: unsure
                found = lines_[i];
            }
            return found;
        };
        const auto wait = Clock::now() + timeout_;
        while (fd_ >= 0 && (twice('V').empty() || twice('N').empty())) {
            const int left = remainingMs(wait);
            if (left <= 0) break;
            pump(left);
        }
        commandOut_ = false;
        if (fd_ < 0) return false;
        const std::string v = twice('V'), n = twice('N');
        if (!v.empty() && !n.empty()) {
            markerReply_[0] = v;
            markerReply_[1] = n;
            lines_.clear();
            replies_.clear();
            return true;
        }
        if (lines_.empty()) {
            fail(replies_.find(canusb_ascii::BEL) != std::string::npos ? "adapter refused V"
                                                                       : "no answer from the adapter to V");
            return false;
        }
        if (Clock::now() >= deadline) {
            fail("no sure answer from the adapter to V: noise on its serial line");
            return false;
        }
    }
}

// "O"; a reply that is unsure, or a refusal, is checked with "F", which only an
// open channel answers with its status: "O" is not sent to a channel it opened.
bool SerialCanusbPort::openChannel() {
    const auto deadline = Clock::now() + SETUP_TIME;
    std::string line;
    for (;;) {
        const Reply r = command("O", 0, line);
        if (r == Reply::Ok) return true;
        if (r == Reply::None) return false;
        const Reply open = commandSure("F", 'F', line);
        if (open == Reply::Line) return true;
        if (open != Reply::Bell) return false;
        if (r == Reply::Bell) {
            fail("adapter refused O");
            return false;
        }
        if (Clock::now() >= deadline) {
            fail("no sure answer from the adapter to O: noise on its serial line");
            return false;
        }
    }
}

void SerialCanusbPort::close() {
    if (fd_ < 0) return;
    drain();
    std::string line;
    command("C", 0, line);
    closeFd();
}

bool SerialCanusbPort::writeAll(const std::string& bytes) {
    size_t done = 0;
    const auto deadline = Clock::now() + timeout_;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0) {
                fail("adapter does not take data");
                return false;
            }
            continue;
        }
        fail(std::strerror(errno));
        deviceLost_ = true;
        closeFd();
        return false;
    }
    return true;
}

void SerialCanusbPort::onLine(std::string_view line) {
    const bool belled = splitter_.lineHadBell();
    if (canusb_ascii::isFrameLine(line)) {
        if (belled && markerOut_) bellInNoise_ = true;
        // Malformed lines (length above 8 included) are dropped.
        if (queue_.size() >= QUEUE_LIMIT) return;
        Received& r = queue_.emplace_back();
        if (!canusb_ascii::decodeFrame(line, r.frame)) return queue_.pop_back();
        r.at = readAt_;
        return;
    }
    if (!belled) {
        if (line.empty()) return onReply(canusb_ascii::CR);
        if (line == "z" || line == "Z") return onReply(line[0]);
        if (markerOut_ && line == markerReply_[markerKind_]) return onMarker();
    }
    // Noise on the serial line, or the line a command waits for.
    if (belled && markerOut_) bellInNoise_ = true;
    if (commandOut_ && !belled) lines_.emplace_back(line);
}

void SerialCanusbPort::onBell(bool alone) {
    // A BEL inside a line is part of that line (noise); one between lines is a refusal.
    if (alone) onReply(canusb_ascii::BEL);
}

void SerialCanusbPort::onReply(char reply) {
    if (!commandOut_ && !markerOut_ && inflight_.empty()) {
        // A reply with nothing waiting: a stray one, or a late one of a frame
        // given up. What comes next may be out of step until a marker came back.
        outOfStep_ = true;
        return;
    }
    replies_ += reply;
    if (reply != canusb_ascii::CR) lastProgress_ = Clock::now();
}

namespace {
bool Transmit_Reply(char c) { return c == 'z' || c == 'Z' || c == canusb_ascii::BEL; }
}  // namespace

size_t SerialCanusbPort::unreplied() const {
    const size_t got = size_t(std::count_if(replies_.begin(), replies_.end(), Transmit_Reply));
    return inflight_.size() - std::min({got, marked_, inflight_.size()});
}

// The marker's reply: every reply to what was written before it has come.
void SerialCanusbPort::onMarker() {
    markerOut_ = false;
    lastProgress_ = Clock::now();
    if (commandOut_) return;  // the command judges what came
    outOfStep_ = false;
    const size_t n = std::min(marked_, inflight_.size());
    marked_ = 0;
    std::string got;
    for (char c : replies_)
        if (Transmit_Reply(c)) got += c;  // a CR answers no transmit: noise
    replies_.clear();
    const bool bellInNoise = bellInNoise_;
    bellInNoise_ = false;
    if (n == 0) return;  // a marker sent to regain step: what came before it answers nothing
    // One reply each, of the frame's own kind: each frame as its reply says.
    bool sure = got.size() == n;
    size_t standard = 0, extended = 0;
    for (size_t i = 0; i < n; ++i) {
        const char t = inflight_[i].text[0];
        const char carried = (t == 't' || t == 'r') ? 'z' : 'Z';
        (carried == 'z' ? standard : extended) += 1;
        if (sure && got[i] != carried && got[i] != canusb_ascii::BEL) sure = false;
    }
    // Otherwise, no refusal anywhere (none in a line of noise either) and a
    // reply of its kind for every frame: a stray reply too many, each carried.
    const bool allCarried = !sure && got.find(canusb_ascii::BEL) == std::string::npos && !bellInNoise &&
                            size_t(std::count(got.begin(), got.end(), 'z')) >= standard &&
                            size_t(std::count(got.begin(), got.end(), 'Z')) >= extended;
    size_t lost = 0;
    for (size_t i = 0; i < n; ++i) {
        InFlight f = std::move(inflight_.front());
        inflight_.pop_front();
        if (sure) {
            if (got[i] == canusb_ascii::BEL) onRefused(std::move(f));
            continue;
        }
        if (allCarried || f.dropped) continue;
        // Its fate is unknown: given up unanswered, the sender decides.
        giveUp(f, true);
        ++unsure_;
        ++lost;
    }
    if (lost > 0) {
        fail("no sure reply from the adapter to " + Frames(lost) + ": noise on its serial line");
        givenUpReport_ = error_;
        givenUpUnanswered_ = true;
    }
}

size_t SerialCanusbPort::pump(int waitMs) {
    if (fd_ < 0) return 0;
    // A look that must not wait asks how many bytes the line holds first: a
    // poll or read of a tty that holds none waits until the kernel's worker has
    // moved what is on its way into the line (tens of milliseconds on a busy
    // machine), while the count never waits. A line that went away fails the
    // count, and the poll and read below say why.
    int held = 0;
    if (waitMs == 0 && ::ioctl(fd_, FIONREAD, &held) == 0 && held <= 0) return 0;
    pollfd p{fd_, POLLIN, 0};
    // Without a wait the read itself tells whether anything is there (the tty is
    // non-blocking): a poll first would cost a second system call per look.
    bool polled = false;
    if (waitMs > 0) {
        if (::poll(&p, 1, waitMs) <= 0) return 0;
        polled = true;
    }
    // One large read takes what the line holds in one go: each read of a tty costs
    // the kernel far more than the bytes it copies.
    if (readBuf_.empty()) readBuf_.resize(READ_CHUNK);
    char* buf = readBuf_.data();
    size_t total = 0;
    while (fd_ >= 0 && total < READ_CHUNK) {
        ssize_t n = ::read(fd_, buf, READ_CHUNK);
        if (n == 0 && !polled) {
            // A hang-up (a tty that went away reads as empty); the poll tells.
            polled = true;
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR))) break;
            continue;
        }
        if (n > 0) {
            readAt_ = Clock::now();  // one look at the clock for every frame of the read
            total += size_t(n);
            const bool emptied = size_t(n) < READ_CHUNK;
            splitter_.feed(
                std::string_view(buf, size_t(n)), [this](std::string_view l) { onLine(l); },
                [this](bool alone) { onBell(alone); });
            if (emptied && !(p.revents & (POLLHUP | POLLERR))) break;  // all there was
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) break;  // nothing more for now
        // EIO or hang-up: the adapter went away.
        fail(n < 0 ? std::strerror(errno) : "adapter disconnected");
        deviceLost_ = true;
        std::deque<Received> keep;
        keep.swap(queue_);
        closeFd();
        queue_.swap(keep);  // frames already read are still handed out
        break;
    }
    return total;
}

// A frame the adapter surely refused: it goes again, in order, before anything
// else; one refused too often is given up and reported.
void SerialCanusbPort::onRefused(InFlight f) {
    ++refusals_;
    lastProgress_ = Clock::now();
    if (f.dropped) return;  // its transfer ended: not sent again, not reported
    if (f.refusals == 0) f.firstRefused = lastProgress_;
    if (++f.refusals > MAX_RETRIES && lastProgress_ - f.firstRefused >= GIVE_UP_AFTER) {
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
    f.after = lastProgress_ + RETRY_GAP;
    // A frame refused again went alone, older than every frame refused behind
    // it: it stays first, so that frames reach the bus in the order taken.
    if (f.refusals > 1)
        refused_.push_front(std::move(f));
    else
        refused_.push_back(std::move(f));
}

void SerialCanusbPort::giveUp(const InFlight& f, bool unanswered) {
    if (!f.dropped) givenUpFrames_.push_back({f.number, unanswered});
}

bool SerialCanusbPort::takeGivenUp(std::string& what, bool& unanswered, std::vector<GivenUpFrame>& frames) {
    unanswered = false;
    frames.clear();
    if (fd_ >= 0) service();  // replies already there may give frames up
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
    if (fd_ < 0 || number == 0) return false;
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

bool SerialCanusbPort::service() {
    pump(0);
    return service_writes();
}

bool SerialCanusbPort::mayWriteNew() const {
    return !outOfStep_ && mayTakeNew();
}

bool SerialCanusbPort::mayTakeNew() const {
    if (!refused_.empty()) return false;
    // A refusal waits for its marker: it may have to go again first.
    if (replies_.find(canusb_ascii::BEL) != std::string::npos) return false;
    // A frame sent again goes alone.
    for (const InFlight& f : inflight_)
        if (f.refusals > 0) return false;
    return true;
}

void SerialCanusbPort::writeMarker(std::string& out) {
    markerKind_ = nextMarker_;
    nextMarker_ ^= 1;
    out += MARKERS[markerKind_];
    out += '\r';
    markerOut_ = true;
    marked_ = inflight_.size();
}

bool SerialCanusbPort::service_writes(bool wantStep) {
    if (fd_ < 0) return false;
    const auto now = Clock::now();
    if ((markerOut_ || !inflight_.empty()) && now - lastProgress_ > timeout_) {
        const bool frames = !inflight_.empty() || !refused_.empty() || !held_.empty();
        markerOut_ = false;
        marked_ = 0;
        replies_.clear();
        bellInNoise_ = false;
        outOfStep_ = true;  // their replies may still come
        if (!frames) return true;
        fail("no answer from the adapter to " + Frames(inflight_.size() + refused_.size() + held_.size()));
        givenUpReport_ = error_;  // taken for sent, never written: given up
        givenUpUnanswered_ = true;
        // Written and unanswered: their fate is unknown. Refused or never
        // written: they did not leave.
        for (const InFlight& f : inflight_) giveUp(f, true);
        for (const InFlight& f : refused_) giveUp(f, false);
        for (const InFlight& f : held_) giveUp(f, false);
        inflight_.clear();
        refused_.clear();
        held_.clear();
        timedOut_ = true;
        return false;
    }
    const bool idle = !markerOut_ && inflight_.empty();
    std::string out;
    if (outOfStep_) {
        // A lone marker first: every reply before its own answers nothing.
        if (!markerOut_ && (!held_.empty() || !refused_.empty() || wantStep)) writeMarker(out);
    } else if (!refused_.empty()) {
        // A refused frame goes alone, once everything written before it is settled.
        if (idle && now >= refused_.front().after) {
            inflight_.push_back(std::move(refused_.front()));
            refused_.pop_front();
            out = inflight_.back().text + '\r';
        }
    } else if (mayWriteNew()) {
        while (!held_.empty() && unreplied() < MAX_IN_FLIGHT) {
            out += held_.front().text;
            out += '\r';
            inflight_.push_back(std::move(held_.front()));
            held_.pop_front();
        }
    }
    if (!markerOut_ && !inflight_.empty()) writeMarker(out);
    if (out.empty()) return true;
    if (!writeAll(out)) return false;
    if (idle) lastProgress_ = now;
    return true;
}

bool SerialCanusbPort::drain() {
    while (fd_ >= 0 && (!inflight_.empty() || !held_.empty() || !refused_.empty() || markerOut_)) {
        if (!service()) break;
        if (inflight_.empty() && held_.empty() && refused_.empty() && !markerOut_) break;
        // A refused frame waits its half millisecond; replies, at most the time-out.
        const int wait = (inflight_.empty() && !markerOut_) ? 1 : std::max(1, remainingMs(lastProgress_ + timeout_));
        pump(wait);
    }
    if (timedOut_) {
        timedOut_ = false;
        return false;
    }
    givenUp_.clear();
    return fd_ >= 0;
}

SerialCanusbPort::Reply SerialCanusbPort::command(const std::string& cmd, char lineHead, std::string& line) {
    line.clear();
    if (fd_ < 0) return Reply::None;
    if (!drain()) return Reply::None;
    replies_.clear();
    lines_.clear();
    bellInNoise_ = false;
    commandOut_ = true;
    std::string out = cmd + '\r';
    writeMarker(out);
    if (!writeAll(out)) {
        commandOut_ = markerOut_ = false;
        return Reply::None;
    }
    const auto deadline = Clock::now() + timeout_;
    while (markerOut_ && fd_ >= 0) {
        const int left = remainingMs(deadline);
        if (left <= 0) break;
        pump(left);
    }
    commandOut_ = false;
    std::string replies;
    replies.swap(replies_);
    if (fd_ < 0) return Reply::None;
    if (markerOut_) {
        // Its replies may still come: the next frames wait for another marker.
        markerOut_ = false;
        outOfStep_ = true;
        fail("no answer from the adapter to " + cmd);
        return Reply::None;
    }
    outOfStep_ = false;
    // Only CR and BEL answer a command ("z" and "Z" answer no frame here: noise).
    const auto acks = std::count_if(replies.begin(), replies.end(),
                                    [](char c) { return c == canusb_ascii::CR || c == canusb_ascii::BEL; });
    const bool bell = replies.find(canusb_ascii::BEL) != std::string::npos;
    if (acks == 0 && lines_.empty() && !bellInNoise_) {
        // The marker answered and nothing else came: no reply lost in noise, none at all.
        fail("no answer from the adapter to " + cmd);
        return Reply::None;
    }
    if (lineHead != 0) {
        std::vector<std::string> heads;
        for (const std::string& l : lines_)
            if (l[0] == lineHead) heads.push_back(l);
        lines_.clear();
        if (heads.size() == 1 && acks == 0) {
            line = heads[0];
            return Reply::Line;
        }
        if (heads.empty() && acks == 1 && bell) return Reply::Bell;
        return Reply::Unsure;
    }
    lines_.clear();
    if (acks != 1) return Reply::Unsure;
    return bell ? Reply::Bell : Reply::Ok;
}

SerialCanusbPort::Reply SerialCanusbPort::commandSure(const std::string& cmd, char lineHead, std::string& line) {
    const auto deadline = Clock::now() + SETUP_TIME;
    for (;;) {
        const Reply r = command(cmd, lineHead, line);
        if (r != Reply::Unsure) return r;
        if (Clock::now() >= deadline) {
            fail("no sure answer from the adapter to " + cmd + ": noise on its serial line");
            return r;
        }
    }
}

SendStatus SerialCanusbPort::send(const TrameCAN& frame) {
    if (fd_ < 0) return SendStatus::Failed;
    auto text = canusb_ascii::encodeFrame(frame);
    if (!text) return SendStatus::Failed;
    service();  // the replies already there
    if (fd_ < 0) return SendStatus::Failed;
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
    return fd_ >= 0 ? SendStatus::Sent : SendStatus::Failed;
}

bool SerialCanusbPort::sendReady() {
    if (fd_ < 0) return true;  // the send says why
    pump(0);
    // Out of step, the marker that regains it goes now: its reply makes the line readable.
    service_writes(true);
    if (fd_ < 0 || timedOut_ || !givenUp_.empty()) return true;
    // Out of step, a frame taken now goes right behind that marker's reply.
    return held_.empty() && mayTakeNew() && unreplied() < MAX_IN_FLIGHT;
}

bool SerialCanusbPort::receive(TrameCAN& frame, bool& ownEcho) {
    if (queue_.empty()) pump(0);
    // Frames held or refused go as soon as replies make room; frames written
    // since the last marker get theirs.
    if (!commandOut_ && (!held_.empty() || !refused_.empty() || (!markerOut_ && !inflight_.empty())))
        service_writes();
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
    std::string line;
    if (commandSure("F", 'F', line) != Reply::Line || line.size() != 3) return std::nullopt;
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
    if (fd_ < 0 || v.size() != 5 || v[0] != 'V') return std::nullopt;
    std::string text = "HW " + v.substr(1, 1) + "." + v.substr(2, 1) + " SW " + v.substr(3, 1) + "." + v.substr(4, 1);
    if (n.size() > 1 && n[0] == 'N') text += " SN " + n.substr(1);
    return text;
}

}  // namespace vrx
