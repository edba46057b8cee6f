#include "link/SerialCanusbPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

    Reply kind;
    std::string line;
    auto step = [&](const std::string& cmd, const char* what) {
        if (!command(cmd, kind, line)) {
            if (error_.empty()) fail(std::string("no answer from the adapter to ") + what);
            return false;
        }
        if (kind != Reply::Ok) {
            fail(std::string("adapter refused ") + what);
            return false;
        }
        return true;
    };

    // Close a channel left open by an earlier run: "\r" or "\a" are both fine, silence is not.
    if (!command("C", kind, line)) {
        closeFd();
        return false;
    }
    if (!settings.serial.empty()) {
        if (!command("N", kind, line) || kind != Reply::Line || line.substr(1) != settings.serial) {
            fail("adapter serial number is not " + settings.serial);
            closeFd();
            return false;
        }
    }
    const int rate = canusb_ascii::bitrateIndex(settings.bitrateKbit);
    if (rate < 0) {
        fail("bit rate " + std::to_string(settings.bitrateKbit) + " kbit/s not supported");
        closeFd();
        return false;
    }
    error_.clear();
    const std::string rateCmd = "S" + std::to_string(rate);
    if (!step(rateCmd, rateCmd.c_str())) {
        closeFd();
        return false;
    }
    if (!(settings.acceptanceCode == 0 && settings.acceptanceMask == 0xFFFFFFFF)) {
        if (!step("M" + canusb_ascii::hex(settings.acceptanceCode, 8), "M") ||
            !step("m" + canusb_ascii::hex(settings.acceptanceMask, 8), "m")) {
            closeFd();
            return false;
        }
    }
    if (!step("O", "O")) {
        closeFd();
        return false;
    }
    queue_.clear();
    error_.clear();
    return true;
}

void SerialCanusbPort::close() {
    if (fd_ < 0) return;
    drain();
    Reply kind;
    std::string line;
    command("C", kind, line);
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
    if (canusb_ascii::isFrameLine(line)) {
        // Malformed lines (length above 8 included) are dropped.
        if (queue_.size() >= QUEUE_LIMIT) return;
        Received& r = queue_.emplace_back();
        if (!canusb_ascii::decodeFrame(line, r.frame)) return queue_.pop_back();
        r.at = readAt_;
        return;
    }
    if (!waiting_ && !inflight_.empty()) {
        // The reply to the oldest frame in flight; a refusal is a BEL. Any other
        // line is noise on the serial line, no reply to a frame.
        if (line != "z" && line != "Z") return;
        inflight_.pop_front();
        lastProgress_ = Clock::now();
        return;
    }
    if (!waiting_ || reply_ != Reply::None) return;  // a late reply to a command that timed out
    if (line.empty()) {
        reply_ = Reply::Ok;
    } else {
        reply_ = Reply::Line;
        replyLine_ = std::string(line);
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
                [this] {
                    if (!waiting_ && !inflight_.empty()) return onRefused();
                    if (waiting_ && reply_ == Reply::None) reply_ = Reply::Bell;
                });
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

// The oldest frame in flight was refused: it goes again, in order, before
// anything else; one refused too often is given up and reported.
void SerialCanusbPort::onRefused() {
    InFlight f = std::move(inflight_.front());
    inflight_.pop_front();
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

bool SerialCanusbPort::service_writes() {
    if (fd_ < 0) return false;
    const auto now = Clock::now();
    if (!inflight_.empty() && now - lastProgress_ > timeout_) {
        fail("no answer from the adapter to " + std::to_string(inflight_.size()) + " frames");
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
    // A refused frame goes alone, once the frames written before it are answered:
    // nothing passes it while it is being sent again.
    if (!refused_.empty()) {
        if (!inflight_.empty() || now < refused_.front().after) return true;
        InFlight f = std::move(refused_.front());
        refused_.pop_front();
        if (!writeAll(f.text + "\r")) return false;
        lastProgress_ = now;
        inflight_.push_back(std::move(f));
        return true;
    }
    if (!inflight_.empty() && inflight_.front().refusals > 0) return true;
    while (!held_.empty() && inflight_.size() < MAX_IN_FLIGHT) {
        if (!writeAll(held_.front().text + "\r")) return false;
        if (inflight_.empty()) lastProgress_ = now;
        inflight_.push_back(std::move(held_.front()));
        held_.pop_front();
    }
    return true;
}

bool SerialCanusbPort::drain() {
    while (fd_ >= 0 && (!inflight_.empty() || !held_.empty() || !refused_.empty())) {
        if (!service()) break;
        if (inflight_.empty() && held_.empty() && refused_.empty()) break;
        // A refused frame waits its half millisecond; replies, at most the time-out.
        const int wait = inflight_.empty() ? 1 : std::max(1, remainingMs(lastProgress_ + timeout_));
        pump(wait);
    }
    if (timedOut_) {
        timedOut_ = false;
        return false;
    }
    givenUp_.clear();
    return fd_ >= 0;
}

bool SerialCanusbPort::command(const std::string& cmd, Reply& kind, std::string& line) {
    kind = Reply::None;
    line.clear();
    if (fd_ < 0) return false;
    if (!drain()) return false;
    waiting_ = true;
    reply_ = Reply::None;
    replyLine_.clear();
    if (!writeAll(cmd + "\r")) {
        waiting_ = false;
        return false;
    }
    const auto deadline = Clock::now() + timeout_;
    while (reply_ == Reply::None && fd_ >= 0) {
        int left = remainingMs(deadline);
        if (left <= 0) break;
        pump(left);
    }
    waiting_ = false;
    kind = reply_;
    line = replyLine_;
    if (kind == Reply::None && fd_ >= 0) fail("no answer from the adapter to " + cmd);
    return kind != Reply::None;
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
    service();
    if (fd_ < 0 || timedOut_ || !givenUp_.empty()) return true;
    return held_.empty() && refused_.empty() && inflight_.size() < MAX_IN_FLIGHT &&
           !(!inflight_.empty() && inflight_.front().refusals > 0);
}

bool SerialCanusbPort::receive(TrameCAN& frame, bool& ownEcho) {
    if (queue_.empty()) pump(0);
    // Frames held or refused go as soon as replies make room.
    if (!waiting_ && (!held_.empty() || !refused_.empty())) service_writes();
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
    Reply kind;
    std::string line;
    if (!command("F", kind, line) || kind != Reply::Line || line.size() != 3 || line[0] != 'F')
        return std::nullopt;
    unsigned v = 0;
    for (char c : line.substr(1)) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + unsigned(d);
    }
    return PortStatus::fromCanusbFlags(uint8_t(v));
}

std::optional<std::string> SerialCanusbPort::version() {
    Reply kind;
    std::string line;
    if (!command("V", kind, line) || kind != Reply::Line || line.size() != 5 || line[0] != 'V')
        return std::nullopt;
    std::string text = "HW " + line.substr(1, 1) + "." + line.substr(2, 1) + " SW " + line.substr(3, 1) + "." +
                       line.substr(4, 1);
    if (command("N", kind, line) && kind == Reply::Line && line.size() > 1 && line[0] == 'N')
        text += " SN " + line.substr(1);
    return text;
}

}  // namespace vrx
