#pragma once
// One CAN channel as the vendor layers see it: open at a bit rate, send one
// frame, receive one frame, ask the state. Every vendor object works over one
// of these, chosen when it is built: the host's device (serial CANUSB, SocketCAN)
// for the program, the in-process virtual bus for tests and the simulator.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/TrameCAN.h"

namespace vrx {

enum class SendStatus {
    Sent,    // the adapter took the frame
    Busy,    // the adapter cannot take it now (transmit queue full); try again
    Failed,  // refused for good (channel closed, bad frame, device error)
};

// Adapter state, in the terms every vendor's status call reports.
struct PortStatus {
    bool rxFifoFull = false;
    bool txFifoFull = false;
    bool errorWarning = false;
    bool dataOverrun = false;
    bool errorPassive = false;
    bool arbitrationLost = false;
    bool busError = false;
    bool busOff = false;

    // The CANUSB status byte ("Fxx"): 0x01 RX FIFO full, 0x02 TX FIFO full, 0x04 error
    // warning, 0x08 data overrun, 0x20 error passive, 0x40 arbitration lost, 0x80 bus error.
    // Bus-off has no bit of its own there and shows as a bus error.
    uint8_t toCanusbFlags() const;
    static PortStatus fromCanusbFlags(uint8_t flags);
    friend bool operator==(const PortStatus&, const PortStatus&) = default;
};

struct PortSettings {
    unsigned bitrateKbit = 1000;       // 1000, 500, 250, 125 (and the other CANUSB rates)
    bool echoOwnFrames = false;        // deliver our own sent frames back, marked as echoes
    std::string serial;                // adapter serial number to insist on (empty: any)
    uint32_t acceptanceCode = 0;       // CANUSB acceptance filter (0 / 0xFFFFFFFF: all frames)
    uint32_t acceptanceMask = 0xFFFFFFFF;
};

class CanPort {
public:
    virtual ~CanPort() = default;

    // Opens the channel; false with lastError() naming the device on failure.
    virtual bool open(const PortSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The same set-up in steps, for a caller that never waits on the adapter
    // (the window): startSetUp() begins it (closing the open channel first
    // when `reopen`: a re-initialisation), stepSetUp() goes on with it; each
    // returns at once, Running until the set-up ended, then Opened or Failed
    // (lastError() says why). An opening (not `reopen`) also asks the
    // adapter's status, which the next status() gives without asking again.
    // `inPlace`: every step at once, waiting on the line as open() does.
    // Ports whose set-up takes no time do it all in startSetUp().
    enum class SetUp { Running, Opened, Failed };
    virtual SetUp startSetUp(const PortSettings& settings, bool reopen, bool inPlace = false) {
        (void)inPlace;
        if (reopen) close();
        return open(settings) ? SetUp::Opened : SetUp::Failed;
    }
    virtual SetUp stepSetUp() { return isOpen() ? SetUp::Opened : SetUp::Failed; }
    // A set-up under way ends now, failed, leaving no channel open.
    virtual void cancelSetUp() {}
    virtual bool setUpRunning() const { return false; }

    // One frame; DLC above 8 or a standard identifier above 0x7FF is Failed.
    virtual SendStatus send(const TrameCAN& frame) = 0;
    // At most one frame; false when nothing is waiting. ownEcho tells our own echoed frame.
    virtual bool receive(TrameCAN& frame, bool& ownEcho) = 0;
    // When the frame receive() gave last was read off the device; nothing when the
    // port does not keep it (the caller then takes the time of the hand-over).
    const std::optional<std::chrono::steady_clock::time_point>& receivedAt() const { return receivedAt_; }

    // Adapter state; nothing when the adapter could not be asked.
    virtual std::optional<PortStatus> status() = 0;
    // Adapter's version text, when it has one.
    virtual std::optional<std::string> version() { return std::nullopt; }
    // Drops every frame received and not read yet.
    virtual void flushReceive() = 0;
    // How many adapters of this kind are plugged in (0 = none).
    virtual int probe() = 0;

    // The adapter went away while open (unplugged, its device gone): the port is
    // closed and lastError() names the device and the cause. Cleared by the next open.
    virtual bool lost() const { return false; }
    // What the port knows of its line beyond silence, while it holds: the adapter
    // answering later than the port waits for ("the adapter answers 3000 ms late,
    // beyond 2000 ms"); empty when nothing is known.
    virtual std::string lineTrouble() const { return {}; }
    // Whether the adapter leaves its questions unanswered now: a question the
    // port put to it (a marker) has waited beyond the longest its reply may
    // still come with no clear word of the adapter's since (an adapter turned
    // slow meanwhile may yet answer). None: the port cannot tell.
    virtual std::optional<bool> adapterSilent() const { return std::nullopt; }
    // Its questions go unanswered (adapterSilent) while noise came on its line
    // lately: the noise may have hidden or damaged their replies, so its
    // silence is not sure. (Not where they went unanswered beyond any
    // lateness with nothing like a damaged reply meanwhile: the noise hid
    // nothing, the adapter is silent.)
    virtual bool adapterDrowned() const { return false; }
    // Its questions go unanswered (adapterSilent) for longer than any lateness
    // its replies showed could explain: twice the latest they came, at least
    // the longest its reply may come, and nothing like a damaged reply came
    // meanwhile. An adapter that answered late before is silent now, not late.
    virtual bool adapterSilentBeyondLate() const { return false; }
    // Its questions go unanswered (adapterSilent), but for no longer than a
    // reply given up may still come (an adapter turned late just now, whose
    // lateness no reply showed yet, may yet answer): its silence is not sure.
    virtual bool adapterMayYetAnswer() const { return false; }

    // The port would write a frame now rather than hold it back behind earlier
    // ones the adapter has not acknowledged yet (a sender that paces its frames
    // asks first, and tries again when the descriptor turns readable). Never waits.
    virtual bool sendReady() { return true; }

    // A descriptor that turns readable when a frame (or an adapter's answer) arrives,
    // for an event loop to watch; -1 when the port has none or is closed.
    virtual int readableFd() const { return -1; }

    // Frames the adapter took for sending and then gave up: true once for each
    // run of such frames, with `what` naming the device and the cause, and
    // `unanswered` set when the adapter stopped answering (rather than kept
    // refusing them). `frames` gets the number of each frame given up and
    // whether it was given up unanswered (written to the adapter, its fate
    // unknown) rather than refused or never written. Taking the report clears
    // it: the next send goes on. Ports that never give a frame up say false.
    struct GivenUpFrame {
        uint64_t number = 0;
        bool unanswered = false;
        // Given up unanswered although the adapter answered: noise on its line
        // made its replies unsure (no silence of the adapter).
        bool noise = false;
        // Its window held a refusal (a BEL standing alone) it could not be
        // matched to: the adapter may have refused it.
        bool bell = false;
        // Given up as the adapter kept refusing it, its refusals read while the
        // line added replies of its own (any of them may have stood in for
        // another reply): its fate is unknown, but the adapter refused it.
        bool refusing = false;
        // Given up unanswered on replies that came but could not be matched to
        // it (noise in its window, or noise made like its marker's reply), not
        // for want of any reply.
        bool judged = false;
    };
    virtual bool takeGivenUp(std::string& what, bool& unanswered, std::vector<GivenUpFrame>& frames) {
        (void)what;
        (void)frames;
        unanswered = false;
        return false;
    }
    // Forgets the frames taken and not yet written to the adapter (a transfer
    // that failed does not go on behind the sender's back).
    virtual void dropPendingSends() {}
    // Ports that follow each frame until the adapter acknowledged it number the
    // frames send() takes, 1, 2, ... in the order taken: the number of the frame
    // the last send() took (0: the port numbers none).
    virtual uint64_t lastSendNumber() const { return 0; }
    // The frame numbered `number` is taken and the adapter has not acknowledged
    // it yet (held, refused and waiting to go again, or written and
    // unanswered), or gave it up and takeGivenUp() has not reported it: until
    // then it may still turn out given up. Never waits. Ports that hand a frame
    // over for good when send() returns say false.
    virtual bool sendPending(uint64_t number) const {
        (void)number;
        return false;
    }
    // The frame numbered `number` is needed no more (its receiver answered it):
    // one the adapter refused is not sent again, nor reported given up.
    virtual void forgetSend(uint64_t number) { (void)number; }
    // The frame numbered `number` must go once (a reset, "SWAPBOOT"): the port
    // sends it again only when the adapter surely refused it, and gives it up
    // unanswered (its fate unknown) when it cannot be sure of its reply.
    virtual void sendOnce(uint64_t number) { (void)number; }

    // How long the adapter takes to answer what is written to it, as the port
    // measures it: a device's answer comes through the same line, no sooner.
    // Ports that do not measure it say 0.
    virtual std::chrono::milliseconds replyTime() const { return std::chrono::milliseconds(0); }
    // Events of damage on the adapter's line (bytes of noise, a reply lost or
    // run into) counted since the port opened: a device's answer may have been
    // lost with them although the frame was carried. Ports whose line cannot
    // be damaged say 0.
    virtual uint64_t damageCount() const { return 0; }
    // Frames the adapter refused so far (each sent again by the port).
    virtual uint64_t refusalCount() const { return 0; }
    // Refusals that came for frames already given up with their fate unknown,
    // a line of noise made like their marker's reply having closed their
    // window first: the adapter may have refused them.
    virtual uint64_t lateRefusalCount() const { return 0; }
    // Replies of the adapter later than its longest reply time-out, so far.
    virtual uint64_t lateReplyCount() const { return 0; }
    // Replies the adapter held through a hang and sent back late, so far:
    // counted among the damage (damageCount) as replies its window could not
    // match, but no noise on its line.
    virtual uint64_t heldReplyCount() const { return 0; }

    virtual const std::string& lastError() const = 0;
    // The host device this port stands for ("/dev/ttyUSB0", "can0", "virtual").
    virtual std::string deviceName() const = 0;

protected:
    std::optional<std::chrono::steady_clock::time_point> receivedAt_;  // set by receive() when known
};

}  // namespace vrx
