#include "link/SerialLine.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrx {

TtyLine::~TtyLine() { close(); }

bool TtyLine::open(const std::string& path, std::string& error) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        error = std::strerror(errno);
        close();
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
        error = std::strerror(errno);
        close();
        return false;
    }
    // USB serial bridges hold replies back for their latency timer unless asked not to.
    serial_struct ser{};
    if (::ioctl(fd_, TIOCGSERIAL, &ser) == 0) {
        ser.flags |= ASYNC_LOW_LATENCY;
        (void)::ioctl(fd_, TIOCSSERIAL, &ser);
    }
    return true;
}

void TtyLine::close() {
    if (fd_ < 0) return;
    // The last bytes written (a closing "C") reach the adapter before the line
    // closes: a non-blocking close would drop what the tty still holds. A line
    // that does not drain within 200 ms is closed all the same.
    for (int i = 0; i < 200; ++i) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        ::usleep(1000);
    }
    ::close(fd_);
    fd_ = -1;
}

void TtyLine::flush() {
    if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

SerialLine::Result TtyLine::write(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) {
    size_t done = 0;
    const auto deadline = now() + timeout;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
            pollfd p{fd_, POLLOUT, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return Result::Stalled;
            continue;
        }
        error = std::strerror(errno);
        return Result::Lost;
    }
    return Result::Ok;
}

long TtyLine::read(char* buf, size_t size, std::chrono::microseconds wait, std::string& error) {
    if (fd_ < 0) return 0;
    // A look that must not wait asks how many bytes the line holds first: a
    // poll or read of a tty that holds none waits until the kernel's worker has
    // moved what is on its way into the line (tens of milliseconds on a busy
    // machine), while the count never waits. A line that went away fails the
    // count, and the poll and read below say why.
    int held = 0;
    if (wait.count() <= 0 && ::ioctl(fd_, FIONREAD, &held) == 0 && held <= 0) return 0;
    pollfd p{fd_, POLLIN, 0};
    // Without a wait the read itself tells whether anything is there (the tty is
    // non-blocking): a poll first would cost a second system call per look.
    bool polled = false;
    if (wait.count() > 0) {
        const int ms = int(std::max<long long>(1, (wait.count() + 999) / 1000));
        if (::poll(&p, 1, ms) <= 0) return 0;
        polled = true;
    }
    for (;;) {
        ssize_t n = ::read(fd_, buf, size);
        if (n > 0) return long(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n == 0 && !polled) {
            // A hang-up (a tty that went away reads as empty); the poll tells.
            polled = true;
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR))) return 0;
            continue;
        }
        if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) return 0;  // nothing more for now
        // EIO or hang-up: the adapter went away.
        error = n < 0 ? std::strerror(errno) : "adapter disconnected";
        return -1;
    }
}

bool TtyLine::exists(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace vrx
