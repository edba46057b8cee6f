#pragma once
// An in-process CAN bus. Adapter ports (CanPort) and callback nodes (simulated
// devices) attach to it; a frame sent by one is delivered to every other one at
// once, and to its sender as an echo when that port asked for its own frames.
//
// Timing: delivery is synchronous. A node that answers from inside its callback
// queues its answers on the bus; they are delivered before the original send
// returns, so by the time a port's send() comes back every answer is waiting in
// the receiving ports' queues. With pacing on, frames still travel at once but a
// port hands a frame out only once the bus would have carried it (frame bits at
// the paced bit rate, one frame after the other).
//
// Fault injection for tests: refused sends, lost, duplicated and over-long
// (DLC > 8) frames, an adapter state and the number of adapters plugged in.
//
// Single-threaded: the bus, its ports and nodes belong to one thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/CanPort.h"

namespace vrx {

class VirtualBus {
public:
    using Predicate = std::function<bool(const TrameCAN&)>;
    using Clock = std::function<std::chrono::nanoseconds()>;

    VirtualBus();
    ~VirtualBus();
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    class Endpoint {
    public:
        virtual ~Endpoint();
        Endpoint(const Endpoint&) = delete;
        Endpoint& operator=(const Endpoint&) = delete;

    protected:
        explicit Endpoint(VirtualBus& bus);
        VirtualBus* bus_;

    private:
        friend class VirtualBus;
        virtual void deliver(const TrameCAN& frame, bool ownEcho, std::chrono::nanoseconds readyAt) = 0;
        virtual bool wantsEcho() const { return false; }
        virtual bool listening() const { return true; }
    };

    // An adapter's channel on this bus.
    class Port final : public Endpoint, public CanPort {
    public:
        explicit Port(VirtualBus& bus, std::string name = "virtual");
        bool open(const PortSettings& settings) override;
        void close() override;
        bool isOpen() const override { return open_; }
        SendStatus send(const TrameCAN& frame) override;
        bool receive(TrameCAN& frame, bool& ownEcho) override;
        std::optional<PortStatus> status() override;
        std::optional<std::string> version() override;
        void flushReceive() override { queue_.clear(); }
        int probe() override;
        const std::string& lastError() const override { return error_; }
        std::string deviceName() const override { return name_; }

        bool lost() const override { return lost_; }
        // The adapter is pulled out: the port closes and reports itself lost.
        void unplug();

        const PortSettings& settings() const { return settings_; }
        size_t pending() const { return queue_.size(); }
        // How long until the next frame may be read (0: now); nothing when none waits.
        std::optional<std::chrono::nanoseconds> nextReadyIn() const;
        // A stand-in descriptor number, for tests of code that watches a port's
        // descriptor (nothing is opened under it); -1 (the default): none.
        void setReadableFd(int fd) { fd_ = fd; }
        int readableFd() const override { return open_ ? fd_ : -1; }

        static constexpr size_t QUEUE_LIMIT = 100000;

    private:
        void deliver(const TrameCAN& frame, bool ownEcho, std::chrono::nanoseconds readyAt) override;
        bool wantsEcho() const override { return open_ && settings_.echoOwnFrames; }
        bool listening() const override { return open_; }

        struct Entry {
            TrameCAN frame;
            bool echo;
            std::chrono::nanoseconds readyAt;
        };
        std::string name_;
        std::string error_;
        PortSettings settings_;
        bool open_ = false;
        bool lost_ = false;
        bool overrun_ = false;
        int fd_ = -1;
        std::deque<Entry> queue_;
    };

    // A listener with its own transmitter: a simulated device or a test peer.
    class Node final : public Endpoint {
    public:
        Node(VirtualBus& bus, std::function<void(const TrameCAN&)> onFrame);
        void transmit(const TrameCAN& frame);

    private:
        void deliver(const TrameCAN& frame, bool ownEcho, std::chrono::nanoseconds readyAt) override;
        std::function<void(const TrameCAN&)> onFrame_;
    };

    std::unique_ptr<Port> makePort(std::string name = "virtual");
    std::unique_ptr<Node> attachNode(std::function<void(const TrameCAN&)> onFrame);

    // --- fault injection (each count-based fault applies to the next frames it sees)
    void refuseSends(unsigned count, SendStatus how = SendStatus::Failed);     // adapter sends only
    void refuseSendsIf(Predicate pred, SendStatus how = SendStatus::Failed);
    void loseFrames(unsigned count);                                           // nobody receives them
    void loseFramesIf(Predicate pred);
    void duplicateFrames(unsigned count);                                      // receivers get them twice
    void duplicateFramesIf(Predicate pred);
    void oversizeFrames(unsigned count, uint8_t dlc = 9);                      // delivered with DLC > 8
    void oversizeFramesIf(Predicate pred, uint8_t dlc = 9);
    void clearFaults();

    void setAdapterStatus(const PortStatus& s) { status_ = s; }
    const PortStatus& adapterStatus() const { return status_; }
    void setAdapterCount(int n) { adapterCount_ = n; }  // what a port's probe() reports; 0 fails open()
    int adapterCount() const { return adapterCount_; }

    // Pacing at a bit rate (0 = off); the clock defaults to the steady clock.
    void setPacing(unsigned kbit, Clock clock = {});
    std::chrono::nanoseconds now() const;

    // Every frame that went on the wire (refused sends excluded, lost frames included),
    // the most recent historyLimit of them.
    const std::deque<TrameCAN>& history() const { return history_; }
    void clearHistory() { history_.clear(); }
    void setHistoryLimit(size_t n) { historyLimit_ = n; }

    // Bits of one frame on the wire, as the bus-load count takes them.
    static unsigned frameBits(const TrameCAN& f);

private:
    friend class Endpoint;
    void attach(Endpoint* e);
    void detach(Endpoint* e);
    SendStatus admit(const TrameCAN& frame);  // refusal check for adapter sends
    void transmit(const TrameCAN& frame, Endpoint* from);

    struct CountRule {
        unsigned count = 0;
        Predicate pred;
        bool take(const TrameCAN& f);
    };
    std::vector<Endpoint*> endpoints_;
    struct Pending {
        TrameCAN frame;
        Endpoint* from;
    };
    std::deque<Pending> pending_;
    bool delivering_ = false;

    CountRule refuse_, lose_, duplicate_, oversize_;
    SendStatus refuseHow_ = SendStatus::Failed, refusePredHow_ = SendStatus::Failed;
    uint8_t oversizeDlc_ = 9;
    PortStatus status_;
    int adapterCount_ = 1;
    unsigned paceKbit_ = 0;
    Clock clock_;
    std::chrono::nanoseconds busFreeAt_{0};
    std::deque<TrameCAN> history_;
    size_t historyLimit_ = 100000;
};

}  // namespace vrx
