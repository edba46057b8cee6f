/*
 * Connects a Linux SocketCAN interface to simulated devices on an in-process VirtualBus. Frames
 * read from a raw CAN socket are sent into the bus port, where the devices answer. Frames the port
 * receives are queued in out_ and written back to the socket. step() is one round: it reopens a
 * missing socket at most every 100 ms, polls, reads, runs heartbeats and live frames, then
 * flushes. run() repeats step(1) until told to stop, and start() runs it on its own thread.
 */
#include "tools/devsim/SocketCanServer.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vrx::devsim {

namespace {
// steady_clock is monotonic, so the 100 ms retry interval is unaffected by changes to the wall
// clock.
uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

SocketCanServer::SocketCanServer(std::string interfaceName)
    : name_(std::move(interfaceName)), port_(bus_.makePort("devsim-socketcan")) {
    port_->open(PortSettings{});
}

// The thread is joined first so that it no longer uses fd_ when the socket is closed.
SocketCanServer::~SocketCanServer() {
    stop();
    closeSocket();
}

bool SocketCanServer::open(std::string& error) { return openSocket(error); }

bool SocketCanServer::openSocket(std::string& error) {
    closeSocket();
    // The attempt time is stamped even when the open fails, which spaces out the retries in
    // step().
    lastAttemptMs_ = NowMs();
    // IFNAMSIZ counts the terminating NUL, so a name of that length cannot fit; it is reported as
    // ENODEV, the same as an unknown interface.
    if (name_.empty() || name_.size() >= IFNAMSIZ) {
        error = name_ + ": " + std::strerror(ENODEV);
        return false;
    }
    const unsigned index = ::if_nametoindex(name_.c_str());
    if (index == 0) {
        error = name_ + ": " + std::strerror(ENODEV);
        return false;
    }
    // The socket is non-blocking, so readSocket() and flushOut() end on EAGAIN instead of blocking
    // while mutex_ is held.
    const int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) {
        error = name_ + ": " + std::strerror(errno);
        return false;
    }
    // Room for the bursts of a whole read answered at once.
    int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(index);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = name_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SocketCanServer::closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void SocketCanServer::readSocket() {
    // At most 4096 frames are read per round, which bounds the time spent holding the lock.
    for (int i = 0; i < 4096 && fd_ >= 0; ++i) {
        can_frame cf{};
        const ssize_t n = ::read(fd_, &cf, sizeof cf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENODEV) closeSocket();  // the interface is gone: look for it again later
            return;                              // EAGAIN, or ENETDOWN told once: the socket stays
        }
        // Short reads, error frames and lengths above 8 are skipped.
        if (n != ssize_t(sizeof cf) || (cf.can_id & CAN_ERR_FLAG) || cf.len > 8) continue;
        TrameCAN f;
        if (cf.can_id & CAN_EFF_FLAG) {
            f.ID = cf.can_id & CAN_EFF_MASK;
            f.Flags = TrameCAN::EXTENDED;
        } else {
            f.ID = cf.can_id & CAN_SFF_MASK;
        }
        if (cf.can_id & CAN_RTR_FLAG) f.Flags |= TrameCAN::REMOTE;
        f.DLC = cf.len;
        // All 8 data bytes are copied whatever the DLC.
        std::memcpy(f.Data.data(), cf.data, 8);
        port_->send(f);  // the devices answer from inside the delivery
    }
}

// The port is drained first; when out_ reaches OUTPUT_LIMIT, the oldest frame is dropped. Frames
// are then written in order until the socket pushes back.
void SocketCanServer::flushOut() {
    TrameCAN f;
    bool echo = false;
    while (port_->receive(f, echo)) {
        if (out_.size() >= OUTPUT_LIMIT) out_.pop_front();
        out_.push_back(f);
    }
    while (!out_.empty()) {
        if (fd_ < 0) {
            out_.clear();  // no interface: the frames are lost, as on a bus nobody listens to
            return;
        }
        const TrameCAN& t = out_.front();
        can_frame cf{};
        cf.can_id = t.extended() ? ((t.ID & CAN_EFF_MASK) | CAN_EFF_FLAG) : (t.ID & CAN_SFF_MASK);
        if (t.Flags & TrameCAN::REMOTE) cf.can_id |= CAN_RTR_FLAG;
        // The DLC is clamped to 8 to fit a classic can_frame.
        cf.len = t.DLC > 8 ? 8 : t.DLC;
        std::memcpy(cf.data, t.Data.data(), 8);
        const ssize_t n = ::write(fd_, &cf, sizeof cf);
        if (n == ssize_t(sizeof cf)) {
            out_.pop_front();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) return;  // next round
        if (n < 0 && errno == ENODEV) closeSocket();
        // ENODEV also closes the socket, so step() looks for the interface again.
        out_.clear();  // the interface is down: nothing goes out until it is up again
        return;
    }
}

void SocketCanServer::step(int timeoutMs) {
    bool waitOut = false;
    int fd = -1;
    {
        // The lock is released during poll() and held again for the read, timer and write work.
        std::lock_guard<std::mutex> g(mutex_);
        // Example: if an attempt at 1000 ms fails, the next one comes at 1100 ms or later.
        if (fd_ < 0 && NowMs() - lastAttemptMs_ >= 100) {
            std::string ignored;
            openSocket(ignored);
        }
        fd = fd_;
        waitOut = !out_.empty();
    }
    if (fd >= 0) {
        // POLLOUT is asked for only while frames wait, so an idle socket does not wake poll() at
        // once.
        pollfd p{fd, short(POLLIN | (waitOut ? POLLOUT : 0)), 0};
        ::poll(&p, 1, timeoutMs);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    }
    std::lock_guard<std::mutex> g(mutex_);
    readSocket();
    // Heartbeats and live frames are made only while an interface is open.
    if (fd_ >= 0) {
        const uint64_t now = NowMs();
        sim_.heartbeat(now);
        if (live_) sim_.live(now);
    }
    flushOut();
}

void SocketCanServer::run(const std::atomic<bool>& stop) {
    while (!stop.load()) step(1);
}

void SocketCanServer::start() {
    // stop_ is reset so that start() works again after a stop().
    stop_ = false;
    thread_ = std::thread([this] { run(stop_); });
}

void SocketCanServer::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace vrx::devsim
