#pragma once
// The LAWICEL CANUSB adapter as the host sees it on its serial line: commands in,
// replies and received frames out. Its CAN side is a port on a VirtualBus.
//   Sn / sxxxx  bit rate (closed only)     O / L  open (L: listen only)    C  close
//   t T r R     transmit (open): "z\r" / "Z\r", or BEL when refused
//   F  status "Fxx\r" (open)   V  "V1013\r"   N  "Nxxxx\r"   M / m  acceptance (closed)
//   Z0 / Z1  time stamps off / on   X, Q, P, A and an empty line: "\r"
// Anything else, or a command in the wrong state, gets BEL.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/CanusbAscii.h"
#include "link/VirtualBus.h"

namespace vrx::devsim {

class CanusbSerialEngine {
public:
    explicit CanusbSerialEngine(VirtualBus& bus, std::string serial = "VS01");

    // Bytes from the host; returns the adapter's replies.
    std::string feed(std::string_view bytes);
    // Frames the adapter received from the bus, as lines, while the channel is open.
    std::string drainBus();
    // How long until the next frame from the bus is due (a paced bus hands frames
    // on at their bus time); nothing when none waits.
    std::optional<std::chrono::nanoseconds> nextBusFrameIn() const {
        return open_ ? port_->nextReadyIn() : std::nullopt;
    }

    bool channelOpen() const { return open_; }
    // The adapter loses its power (pulled out): back, its channel is closed
    // and its settings are the ones it starts with; a command half written is gone.
    void powerDown();
    // The adapter's channel closes by itself (a firmware reset after a hang):
    // it answers commands and refuses every transmit until "O".
    void closeChannel();
    int bitrateIndex() const { return rate_; }
    PortStatus status;  // what "F" reports
    // Test hook: a reply to give instead of the normal one (nothing: normal handling).
    std::function<std::optional<std::string>(std::string_view command)> replyOverride;
    // Fault injection: the adapter refuses transmit commands (t T r R) by a
    // pattern, answering BEL as when its transmit buffer is full: `refuse(n)` is
    // asked for the n-th transmit command (0 = the first) since the pattern was
    // set. An empty pattern takes every frame.
    void refuseTransmits(std::function<bool(uint64_t n)> refuse) {
        refuse_ = std::move(refuse);
        transmits_ = 0;
    }
    // Fault injection: frames the adapter refuses on every try. `pick(n, frame)`
    // is asked for each transmit command not refused yet (n counted as above);
    // a frame it picks is refused, and so is the same transmit command whenever
    // it comes again. An empty pick refuses nothing more (those picked stay).
    void refuseOnEveryTry(std::function<bool(uint64_t n, const TrameCAN& frame)> pick) {
        pickStuck_ = std::move(pick);
        transmits_ = 0;
    }
    // Fault injection: `refuse(frame)` is asked for each transmit command that
    // comes to be carried; a frame it answers true for is refused (BEL).
    void refuseFrames(std::function<bool(const TrameCAN& frame)> refuse) { refuseFrame_ = std::move(refuse); }
    // Transmit commands refused by the pattern so far.
    uint64_t transmitsRefused() const { return refused_; }
    // Frames put on the bus so far (whatever the adapter answered).
    uint64_t framesCarried() const { return carried_; }
    // The command lines received, most recent last (bounded).
    const std::vector<std::string>& commands() const { return commands_; }
    static constexpr size_t COMMAND_LOG_LIMIT = 100000;

private:
    std::string handle(std::string_view cmd);
    VirtualBus& bus_;
    std::unique_ptr<VirtualBus::Port> port_;
    canusb_ascii::LineSplitter splitter_;
    std::string serial_;
    bool open_ = false;
    bool listenOnly_ = false;
    bool stamps_ = false;
    int rate_ = 8;
    std::vector<std::string> commands_;
    std::function<bool(uint64_t)> refuse_;
    std::function<bool(uint64_t, const TrameCAN&)> pickStuck_;
    std::function<bool(const TrameCAN&)> refuseFrame_;
    std::set<std::string> stuck_;
    uint64_t transmits_ = 0, refused_ = 0, carried_ = 0;
};

}  // namespace vrx::devsim
