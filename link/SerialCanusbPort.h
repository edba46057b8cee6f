#pragma once
// LAWICEL CANUSB on a serial tty, speaking the adapter's ASCII protocol.
// The tty is put in raw mode (cfmakeraw), without flow control, and read without
// blocking. Commands wait for the adapter's "\r" (or "\a", refused) up to a time-out.
// Transmits never wait: up to MAX_IN_FLIGHT frames are written ahead of their
// "z\r" / "Z\r", and the adapter's replies are matched to them in order as they
// are read (by receive(), sendReady() or the next send): the adapter answers its
// transmit commands in order, so each frame taken is numbered and known
// acknowledged, refused or given up by itself. Only "z", "Z" and BEL answer a
// transmit command; any other line on the serial line (noise) answers nothing. A frame sent while that
// many are in flight is kept, in order, and written as replies make room. A frame
// the adapter refuses (its buffer full) is sent again, in order, before anything
// else, once the frames written before it are answered and half a millisecond
// has passed; one it keeps refusing (more than 20 times over 100 ms at least) is
// given up with every frame taken after it and not yet written (nothing passes
// a frame given up): takeGivenUp() reports it once, and until then the next
// send reports Busy. Replies that stop coming for the time-out drop the frames
// in flight and those behind them the same way (reported as unanswered; until
// the report is taken the next send fails). The sender decides what to send
// again: the adapter keeps no frame it gave up. Commands, closing and flushing first
// wait for every frame in flight. Frames arriving meanwhile are queued; partial
// lines are kept across reads.
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "link/CanPort.h"
#include "link/CanusbAscii.h"

namespace vrx {

class SerialCanusbPort final : public CanPort {
public:
    // path empty: $VRX_CANUSB_TTY, else /dev/ttyUSB0 (looked up at each open).
    explicit SerialCanusbPort(std::string path = {},
                              std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(250));
    ~SerialCanusbPort() override;

    bool open(const PortSettings& settings) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    int readableFd() const override { return fd_; }
    SendStatus send(const TrameCAN& frame) override;
    bool sendReady() override;
    bool receive(TrameCAN& frame, bool& ownEcho) override;
    std::optional<PortStatus> status() override;
    std::optional<std::string> version() override;
    void flushReceive() override;
    int probe() override;
    bool lost() const override { return deviceLost_; }
    const std::string& lastError() const override { return error_; }
    std::string deviceName() const override;
    bool takeGivenUp(std::string& what, bool& unanswered, std::vector<GivenUpFrame>& frames) override;
    // Frames taken and not written are forgotten; frames written and not yet
    // acknowledged cannot be taken back, but one the adapter refuses is not sent again.
    void dropPendingSends() override;

    uint64_t lastSendNumber() const override { return taken_; }
    bool sendPending(uint64_t number) const override;
    void forgetSend(uint64_t number) override;

    static std::string defaultPath();

    // Frames written ahead of their acknowledgement (the adapter's transmit buffer).
    static constexpr size_t MAX_IN_FLIGHT = 16;
    // Refusals seen so far (each refused frame was sent again).
    size_t refusals() const { return refusals_; }

private:
    enum class Reply { None, Ok, Bell, Line };
    bool command(const std::string& cmd, Reply& kind, std::string& line);  // sends, waits for one reply
    bool writeAll(const std::string& bytes);
    size_t pump(int waitMs);  // reads what is there (waiting up to waitMs for the first byte)
    void onLine(std::string_view line);
    void fail(const std::string& what);
    void closeFd();

    std::string configuredPath_;
    std::string path_;
    std::chrono::milliseconds timeout_;
    int fd_ = -1;
    std::string error_;
    canusb_ascii::LineSplitter splitter_;
    // Frames read and not handed out yet, each with the time of the read that brought it.
    struct Received {
        TrameCAN frame;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Received> queue_;
    std::chrono::steady_clock::time_point readAt_{};  // the read being split
    static constexpr size_t READ_CHUNK = 65536;
    std::vector<char> readBuf_;
    bool waiting_ = false;
    Reply reply_ = Reply::None;
    std::string replyLine_;
    bool deviceLost_ = false;

    using Steady = std::chrono::steady_clock;
    struct InFlight {
        std::string text;          // the frame's transmit command
        uint64_t number = 0;       // its number in the order taken
        int refusals = 0;          // times the adapter refused it so far
        bool dropped = false;      // its sender gave it up: a refusal ends it
        Steady::time_point firstRefused{};  // when the adapter first refused it
        Steady::time_point after{};  // a refused frame goes again no sooner
    };
    std::deque<InFlight> inflight_;  // written, not yet acknowledged, oldest first
    std::deque<InFlight> refused_;   // refused by the adapter, to be sent again in order
    std::deque<InFlight> held_;      // taken, waiting for room in the adapter's buffer
    Steady::time_point lastProgress_{};  // the last write or reply while frames are in flight
    std::string givenUp_;            // a frame the adapter kept refusing, reported by the next send
    std::string givenUpReport_;      // the same (or frames dropped unanswered), until takeGivenUp()
    bool givenUpUnanswered_ = false; // the report is of frames the adapter never answered
    std::vector<GivenUpFrame> givenUpFrames_;  // the frames of the report, by number
    uint64_t taken_ = 0;             // frames taken so far (the last one's number)
    void giveUp(const InFlight& f, bool unanswered);
    bool timedOut_ = false;          // replies stopped coming: the next send fails
    size_t refusals_ = 0;
    void onRefused();
    bool service();         // reads the replies there, writes what may go; never waits
    bool service_writes();  // the same without reading
    bool drain();           // waits until every frame taken is written and answered
};

}  // namespace vrx
