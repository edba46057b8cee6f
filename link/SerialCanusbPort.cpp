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
#include <thread>

namespace vrx {

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t QUEUE_LIMIT = 100000;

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
    tio.c_cc[VMIN] = 0;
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
        if (auto f = canusb_ascii::decodeFrame(line); f && queue_.size() < QUEUE_LIMIT) queue_.push_back(*f);
        return;  // malformed lines (length above 8 included) are dropped
    }
    if (!waiting_ && !inflight_.empty()) {
        // The reply to the oldest frame in flight.
        InFlight f = std::move(inflight_.front());
        inflight_.pop_front();
        if (line != "z" && line != "Z") {
            ++refusals_;
            refused_.push_back(std::move(f));
        }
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
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, waitMs);
    if (r <= 0) return 0;
    char buf[4096];
    size_t total = 0;
    while (fd_ >= 0 && total < 65536) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            total += size_t(n);
            splitter_.feed(
                std::string_view(buf, size_t(n)), [this](std::string_view l) { onLine(l); },
                [this] {
                    if (!waiting_ && !inflight_.empty()) {
                        ++refusals_;
                        refused_.push_back(std::move(inflight_.front()));
                        inflight_.pop_front();
                        return;
                    }
                    if (waiting_ && reply_ == Reply::None) reply_ = Reply::Bell;
                });
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) break;  // nothing more for now
        // EIO or hang-up: the adapter went away.
        fail(n < 0 ? std::strerror(errno) : "adapter disconnected");
        deviceLost_ = true;
        std::deque<TrameCAN> keep;
        keep.swap(queue_);
        closeFd();
        queue_.swap(keep);  // frames already read are still handed out
        break;
    }
    return total;
}

bool SerialCanusbPort::drain() {
    const auto deadline = Clock::now() + timeout_;
    while (!inflight_.empty() && fd_ >= 0) {
        int left = remainingMs(deadline);
        if (left <= 0) {
            fail("no answer from the adapter to " + std::to_string(inflight_.size()) + " frames");
            inflight_.clear();
            return false;
        }
        pump(left);
    }
    return fd_ >= 0;
}

bool SerialCanusbPort::resend_refused() {
    if (refused_.empty()) return true;
    if (!drain()) return false;
    while (!refused_.empty()) {
        const std::string text = refused_.front().text;
        bool sent = false;
        for (int attempt = 0; attempt < 20 && !sent; ++attempt) {
            Reply kind;
            std::string line;
            if (!command(text, kind, line)) return false;
            sent = kind == Reply::Line && (line == "z" || line == "Z");
            if (!sent) std::this_thread::sleep_for(std::chrono::microseconds(500));  // its buffer is full
        }
        refused_.pop_front();
        if (!sent) {
            fail("adapter refused frame " + text);
            refused_.clear();
            return false;
        }
    }
    return true;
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
    pump(0);  // the replies already there
    if (!resend_refused()) return fd_ >= 0 ? SendStatus::Busy : SendStatus::Failed;
    const auto deadline = Clock::now() + timeout_;
    while (inflight_.size() >= MAX_IN_FLIGHT && fd_ >= 0) {
        int left = remainingMs(deadline);
        if (left <= 0) {
            fail("no answer from the adapter to " + std::to_string(inflight_.size()) + " frames");
            inflight_.clear();
            return SendStatus::Failed;
        }
        pump(left);
    }
    if (fd_ < 0 || !writeAll(*text + "\r")) return SendStatus::Failed;
    inflight_.push_back({*text});
    return SendStatus::Sent;
}

bool SerialCanusbPort::receive(TrameCAN& frame, bool& ownEcho) {
    if (queue_.empty()) pump(0);
    // A frame refused at the end of a burst goes again as soon as the line is read.
    if (!refused_.empty() && !waiting_) resend_refused();
    if (queue_.empty()) return false;
    frame = queue_.front();
    queue_.pop_front();
    ownEcho = false;
    return true;
}

void SerialCanusbPort::flushReceive() {
    drain();
    pump(0);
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
