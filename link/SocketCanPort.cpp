/*
 * Implements CanPort over a Linux SocketCAN raw socket. open resolves the interface (the
 * configured name, else VRX_CAN_IF, else can0) and binds a non-blocking socket that also receives
 * error frames. send and receive translate between TrameCAN and can_frame. Error frames are folded
 * into state_, which status() hands out and then clears of its one-shot events. An interface that
 * vanishes or goes down closes the socket and sets lost_.
 */
#include "link/SocketCanPort.h"

#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vrx {

SocketCanPort::SocketCanPort(std::string interfaceName) : configured_(std::move(interfaceName)) {}
SocketCanPort::~SocketCanPort() {
    if (fd_ >= 0) ::close(fd_);
}

// An empty VRX_CAN_IF counts as unset.
std::string SocketCanPort::defaultInterface() {
    const char* env = std::getenv("VRX_CAN_IF");
    return env && *env ? std::string(env) : std::string("can0");
}

std::string SocketCanPort::deviceName() const { return configured_.empty() ? defaultInterface() : configured_; }

// Returns 1 only when the name fits in IFNAMSIZ, terminator included, and the kernel knows the
// interface.
int SocketCanPort::probe() {
    const std::string n = deviceName();
    return n.size() < IFNAMSIZ && ::if_nametoindex(n.c_str()) != 0 ? 1 : 0;
}

bool SocketCanPort::open(const PortSettings& settings) {
    name_ = deviceName();
    // A second open without a close fails rather than reopening.
    if (fd_ >= 0) {
        error_ = name_ + ": already open";
        return false;
    }
    lost_ = false;
    if (name_.empty() || name_.size() >= IFNAMSIZ) {
        error_ = name_ + ": " + std::strerror(ENODEV);
        return false;
    }
    const unsigned index = ::if_nametoindex(name_.c_str());
    if (index == 0) {
        error_ = name_ + ": " + std::strerror(ENODEV);
        return false;
    }
    int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) {
        error_ = name_ + ": " + std::strerror(errno);
        return false;
    }
    int on = 1;
    if (settings.echoOwnFrames) ::setsockopt(fd, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on);
    // Room for more than a receive tick's frames of a saturated 1 Mbit/s bus (about
    // 300 in 40 ms): the default buffer holds fewer than 300 frames. Beyond the
    // system's limit only when allowed to (SO_RCVBUFFORCE); otherwise the limit.
    int room = RECEIVE_BUFFER_BYTES;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // Errors of these classes arrive as frames flagged CAN_ERR_FLAG, which receive folds into
    // state_ instead of returning them.
    can_err_mask_t errMask = CAN_ERR_CRTL | CAN_ERR_BUSOFF | CAN_ERR_BUSERROR | CAN_ERR_LOSTARB | CAN_ERR_PROT;
    ::setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errMask, sizeof errMask);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(index);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error_ = name_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // Clearing state_ keeps flags from an earlier socket from showing on this one.
    state_ = {};
    error_.clear();
    return true;
}

void SocketCanPort::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

SendStatus SocketCanPort::send(const TrameCAN& frame) {
    // A DLC above 8 is refused before anything reaches the socket.
    if (fd_ < 0 || frame.DLC > 8) return SendStatus::Failed;
    can_frame cf{};
    if (frame.extended()) {
        // The ID must fit 29 bits for extended frames and 11 bits for standard ones: 0x800 sent as
        // standard fails.
        if (frame.ID > CAN_EFF_MASK) return SendStatus::Failed;
        cf.can_id = frame.ID | CAN_EFF_FLAG;
    } else {
        if (frame.ID > CAN_SFF_MASK) return SendStatus::Failed;
        cf.can_id = frame.ID;
    }
    if (frame.Flags & TrameCAN::REMOTE) cf.can_id |= CAN_RTR_FLAG;
    cf.len = frame.DLC;
    // All 8 data bytes are copied whatever the DLC, and len alone tells how many count.
    std::memcpy(cf.data, frame.Data.data(), 8);
    for (;;) {
        ssize_t n = ::write(fd_, &cf, sizeof cf);
        if (n == ssize_t(sizeof cf)) return SendStatus::Sent;
        if (n < 0 && errno == EINTR) continue;
        // A full transmit queue, ENOBUFS included, is reported as Busy and also sets txFifoFull
        // for the next status().
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            state_.txFifoFull = true;
            return SendStatus::Busy;
        }
        error_ = name_ + ": " + std::strerror(errno);
        // Only these two errors drop the socket; any other failure leaves it open.
        if (errno == ENODEV || errno == ENETDOWN) Lose();
        return SendStatus::Failed;
    }
}

// The interface vanished or went down under the open socket.
void SocketCanPort::Lose() {
    lost_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SocketCanPort::receive(TrameCAN& frame, bool& ownEcho) {
    if (fd_ < 0) return false;
    // At most 256 datagrams per call, so a run of error frames cannot hold receive here. It
    // returns false when all of them were error frames.
    for (int guard = 0; guard < 256; ++guard) {
        can_frame cf{};
        iovec iov{&cf, sizeof cf};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENODEV || errno == ENETDOWN)) {
            error_ = name_ + ": " + std::strerror(errno);
            Lose();
            return false;
        }
        // EAGAIN or a short read means no frame is available now.
        if (n < ssize_t(sizeof cf)) return false;
        if (cf.can_id & CAN_ERR_FLAG) {
            if (cf.can_id & CAN_ERR_BUSOFF) state_.busOff = true;
            if (cf.can_id & CAN_ERR_LOSTARB) state_.arbitrationLost = true;
            if (cf.can_id & (CAN_ERR_BUSERROR | CAN_ERR_PROT)) state_.busError = true;
            if (cf.can_id & CAN_ERR_CRTL) {
                const uint8_t c = cf.data[1];
                if (c & CAN_ERR_CRTL_RX_OVERFLOW) state_.dataOverrun = true;
                if (c & CAN_ERR_CRTL_TX_OVERFLOW) state_.txFifoFull = true;
                if (c & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)) state_.errorWarning = true;
                if (c & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)) state_.errorPassive = true;
                // An error-active report clears the lasting states that earlier error frames set.
                if (c & CAN_ERR_CRTL_ACTIVE) state_.errorWarning = state_.errorPassive = state_.busOff = false;
            }
            continue;
        }
        frame = TrameCAN{};
        if (cf.can_id & CAN_EFF_FLAG) {
            frame.ID = cf.can_id & CAN_EFF_MASK;
            frame.Flags = TrameCAN::EXTENDED;
        } else {
            frame.ID = cf.can_id & CAN_SFF_MASK;
        }
        if (cf.can_id & CAN_RTR_FLAG) frame.Flags |= TrameCAN::REMOTE;
        frame.DLC = cf.len;
        std::memcpy(frame.Data.data(), cf.data, 8);
        // With CAN_RAW_RECV_OWN_MSGS on, MSG_CONFIRM marks a frame this socket sent itself.
        ownEcho = (msg.msg_flags & MSG_CONFIRM) != 0;
        return true;
    }
    return false;
}

std::optional<PortStatus> SocketCanPort::status() {
    if (fd_ < 0) return std::nullopt;
    PortStatus s = state_;
    // busOff, errorWarning and errorPassive persist until an error-active frame, while the other
    // four are reported once.
    state_.txFifoFull = state_.dataOverrun = state_.arbitrationLost = state_.busError = false;  // events, once
    return s;
}

std::optional<std::string> SocketCanPort::version() {
    if (fd_ < 0) return std::nullopt;
    return "SocketCAN " + name_;
}

// Discards queued frames until the first empty read, capped at 100000 frames.
void SocketCanPort::flushReceive() {
    TrameCAN f;
    bool echo;
    for (int i = 0; i < 100000 && receive(f, echo); ++i) {
    }
}

}  // namespace vrx
