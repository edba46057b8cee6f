#pragma once
// A SocketCAN raw socket on a CAN interface (PEAK, Skynam and InnoMaker adapters
// on Linux all show up as one). The interface's bit rate belongs to the system
// (ip link set can0 type can bitrate ...); open() does not change it.
// With echoOwnFrames the socket receives its own frames (CAN_RAW_RECV_OWN_MSGS),
// told apart from the bus's by MSG_CONFIRM. Error frames update status() and are
// not handed out as frames.
#include <string>

#include "link/CanPort.h"

namespace vrx {

class SocketCanPort final : public CanPort {
public:
    // name empty: $VRX_CAN_IF, else can0 (looked up at each open).
    explicit SocketCanPort(std::string interfaceName = {});
    ~SocketCanPort() override;

    bool open(const PortSettings& settings) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    SendStatus send(const TrameCAN& frame) override;
    bool receive(TrameCAN& frame, bool& ownEcho) override;
    std::optional<PortStatus> status() override;
    std::optional<std::string> version() override;
    void flushReceive() override;
    int probe() override;
    bool lost() const override { return lost_; }
    const std::string& lastError() const override { return error_; }
    std::string deviceName() const override;

    static std::string defaultInterface();

    // The socket's receive buffer asked for at open (the kernel caps it for an
    // unprivileged program at twice net.core.rmem_max, about 550 frames by default).
    static constexpr int RECEIVE_BUFFER_BYTES = 1 << 20;

private:
    std::string configured_;
    std::string name_;
    int fd_ = -1;
    std::string error_;
    PortStatus state_;
    bool lost_ = false;
    void Lose();
};

}  // namespace vrx
