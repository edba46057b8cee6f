/*
 * Implements the in-process bus. Endpoints register on construction, and each side clears its
 * pointer to the other when it goes away. transmit() feeds frames through a FIFO with a reentrancy
 * flag, and applies pacing and the lose, duplicate and oversize rules to each frame. It then hands
 * copies to each attached endpoint. A Port keeps the frames it is given with a ready time, and
 * receive() holds each frame back until the bus clock reaches that time.
 */
#include "link/VirtualBus.h"

#include <algorithm>

namespace vrx {

using std::chrono::nanoseconds;

// ---- endpoints

VirtualBus::Endpoint::Endpoint(VirtualBus& bus) : bus_(&bus) { bus.attach(this); }
VirtualBus::Endpoint::~Endpoint() {
    if (bus_) bus_->detach(this);
}

VirtualBus::VirtualBus() = default;
VirtualBus::~VirtualBus() {
    // Endpoints may outlive the bus. With bus_ null, a port's open() and send() fail and probe()
    // reports 0.
    for (Endpoint* e : endpoints_) e->bus_ = nullptr;
}

void VirtualBus::attach(Endpoint* e) { endpoints_.push_back(e); }
void VirtualBus::detach(Endpoint* e) {
    endpoints_.erase(std::remove(endpoints_.begin(), endpoints_.end(), e), endpoints_.end());
    // A frame still pending from the leaving endpoint is still delivered to the others. Its sender
    // becomes null, so no later comparison uses a stale pointer.
    for (auto& p : pending_)
        if (p.from == e) p.from = nullptr;
}

std::unique_ptr<VirtualBus::Port> VirtualBus::makePort(std::string name) {
    return std::make_unique<Port>(*this, std::move(name));
}

std::unique_ptr<VirtualBus::Node> VirtualBus::attachNode(std::function<void(const TrameCAN&)> onFrame) {
    return std::make_unique<Node>(*this, std::move(onFrame));
}

// ---- faults

bool VirtualBus::CountRule::take(const TrameCAN& f) {
    // The count is spent first, on any frame at all. Only then is the predicate asked. For
    // example, after loseFrames(2), the next two frames are lost whatever the predicate says.
    if (count > 0) {
        --count;
        return true;
    }
    return pred && pred(f);
}

void VirtualBus::refuseSends(unsigned count, SendStatus how) {
    refuse_.count = count;
    refuseHow_ = how;
}
void VirtualBus::refuseSendsIf(Predicate pred, SendStatus how) {
    refuse_.pred = std::move(pred);
    refusePredHow_ = how;
}
void VirtualBus::loseFrames(unsigned count) { lose_.count = count; }
void VirtualBus::loseFramesIf(Predicate pred) { lose_.pred = std::move(pred); }
void VirtualBus::duplicateFrames(unsigned count) { duplicate_.count = count; }
void VirtualBus::duplicateFramesIf(Predicate pred) { duplicate_.pred = std::move(pred); }
void VirtualBus::oversizeFrames(unsigned count, uint8_t dlc) {
    oversize_.count = count;
    oversizeDlc_ = dlc;
}
void VirtualBus::oversizeFramesIf(Predicate pred, uint8_t dlc) {
    oversize_.pred = std::move(pred);
    oversizeDlc_ = dlc;
}
void VirtualBus::clearFaults() {
    refuse_ = {};
    lose_ = {};
    duplicate_ = {};
    oversize_ = {};
}

SendStatus VirtualBus::admit(const TrameCAN& frame) {
    // Only Port::send consults this. Frames from a Node are never refused.
    if (refuse_.count > 0) {
        --refuse_.count;
        return refuseHow_;
    }
    if (refuse_.pred && refuse_.pred(frame)) return refusePredHow_;
    return SendStatus::Sent;
}

// ---- timing

void VirtualBus::setPacing(unsigned kbit, Clock clock) {
    paceKbit_ = kbit;
    clock_ = std::move(clock);
    // Clears the end time of the previous frame, so a new rate does not start behind frames paced
    // at the old one.
    busFreeAt_ = nanoseconds{0};
}

nanoseconds VirtualBus::now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

unsigned VirtualBus::frameBits(const TrameCAN& f) {
    // The DLC is capped at 8. A standard frame with DLC 8 counts 64+33+11 = 108 bits, and an
    // extended frame with DLC 0 counts 0+33+29 = 62 bits.
    return 8u * std::min<unsigned>(f.DLC, 8) + 33u + (f.extended() ? 29u : 11u);
}

// ---- delivery

void VirtualBus::transmit(const TrameCAN& frame, Endpoint* from) {
    pending_.push_back({frame, from});
    if (delivering_) return;  // a node answering from its callback: delivered in order below
    delivering_ = true;
    while (!pending_.empty()) {
        Pending p = pending_.front();
        pending_.pop_front();

        // The frame is recorded before the loss rule runs, which is why lost frames appear in the
        // history.
        history_.push_back(p.frame);
        while (history_.size() > historyLimit_) history_.pop_front();

        nanoseconds readyAt{0};
        if (paceKbit_ > 0) {
            nanoseconds start = std::max(now(), busFreeAt_);
            // Each frame starts at the later of now and the end of the previous frame. For
            // example, 108 bits at 500 kbit take 108·1,000,000/500 = 216,000 ns.
            readyAt = start + nanoseconds(uint64_t(frameBits(p.frame)) * 1000000ull / paceKbit_);
            busFreeAt_ = readyAt;
        }

        const bool lost = lose_.take(p.frame);
        // The duplicate and oversize rules are consulted only for frames that are not lost, so a
        // lost frame spends none of their counts.
        const int copies = lost ? 0 : (duplicate_.take(p.frame) ? 2 : 1);
        TrameCAN delivered = p.frame;
        if (copies > 0 && oversize_.take(p.frame)) delivered.DLC = oversizeDlc_;

        // Snapshot: a callback may attach or detach endpoints.
        std::vector<Endpoint*> targets = endpoints_;
        for (Endpoint* e : targets) {
            // Skips endpoints that an earlier callback in this pass detached.
            if (std::find(endpoints_.begin(), endpoints_.end(), e) == endpoints_.end()) continue;
            if (e == p.from) {
                // The sender never gets ordinary copies. Its echo carries the original frame, even
                // when the frame was lost or oversized for the others.
                if (e->wantsEcho()) e->deliver(p.frame, true, readyAt);
                continue;
            }
            if (!e->listening()) continue;
            for (int c = 0; c < copies; ++c) e->deliver(delivered, false, readyAt);
        }
    }
    delivering_ = false;
}

// ---- port

VirtualBus::Port::Port(VirtualBus& bus, std::string name) : Endpoint(bus), name_(std::move(name)) {}

bool VirtualBus::Port::open(const PortSettings& settings) {
    if (!bus_) {
        error_ = name_ + ": bus gone";
        return false;
    }
    if (bus_->adapterCount() <= 0) {
        error_ = name_ + ": No such device";
        return false;
    }
    // Each successful open starts clean: loss, overrun and queued frames from an earlier session
    // are dropped.
    settings_ = settings;
    open_ = true;
    lost_ = false;
    overrun_ = false;
    queue_.clear();
    error_.clear();
    return true;
}

void VirtualBus::Port::close() {
    open_ = false;
    queue_.clear();
}

void VirtualBus::Port::unplug() {
    if (!open_) return;
    close();
    lost_ = true;
    error_ = name_ + ": adapter disconnected";
}

SendStatus VirtualBus::Port::send(const TrameCAN& frame) {
    if (!open_ || !bus_) return SendStatus::Failed;
    if (frame.DLC > 8) return SendStatus::Failed;
    // These checks run before admit(), so refusal counts are not spent on frames that are invalid
    // anyway.
    if (frame.extended() ? frame.ID > 0x1FFFFFFF : frame.ID > 0x7FF) return SendStatus::Failed;
    SendStatus s = bus_->admit(frame);
    if (s != SendStatus::Sent) return s;
    bus_->transmit(frame, this);
    return SendStatus::Sent;
}

void VirtualBus::Port::deliver(const TrameCAN& frame, bool ownEcho, nanoseconds readyAt) {
    // When the queue is full the new frame is dropped. The overrun flag stays set in status()
    // until the next open().
    if (queue_.size() >= QUEUE_LIMIT) {
        overrun_ = true;
        return;
    }
    queue_.push_back({frame, ownEcho, readyAt});
}

bool VirtualBus::Port::receive(TrameCAN& frame, bool& ownEcho) {
    if (!open_ || queue_.empty()) return false;
    const Entry& e = queue_.front();
    // A readyAt of 0 means the frame was delivered without pacing. A head frame that is not yet
    // ready also holds back every frame behind it.
    if (e.readyAt.count() != 0 && bus_ && e.readyAt > bus_->now()) return false;
    frame = e.frame;
    ownEcho = e.echo;
    queue_.pop_front();
    return true;
}

std::optional<std::chrono::nanoseconds> VirtualBus::Port::nextReadyIn() const {
    if (!open_ || queue_.empty()) return std::nullopt;
    const auto at = queue_.front().readyAt;
    if (at.count() == 0 || !bus_) return std::chrono::nanoseconds(0);
    const auto now = bus_->now();
    return at > now ? at - now : std::chrono::nanoseconds(0);
}

std::optional<PortStatus> VirtualBus::Port::status() {
    if (!open_) return std::nullopt;
    PortStatus s = bus_ ? bus_->adapterStatus() : PortStatus{};
    if (overrun_) s.dataOverrun = true;
    if (queue_.size() >= QUEUE_LIMIT) s.rxFifoFull = true;
    return s;
}

std::optional<std::string> VirtualBus::Port::version() { return "virtual " + name_; }

int VirtualBus::Port::probe() { return bus_ ? bus_->adapterCount() : 0; }

// ---- node

VirtualBus::Node::Node(VirtualBus& bus, std::function<void(const TrameCAN&)> onFrame)
    : Endpoint(bus), onFrame_(std::move(onFrame)) {}

void VirtualBus::Node::transmit(const TrameCAN& frame) {
    // Goes straight to the bus, with neither the DLC and identifier checks nor admit().
    if (bus_) bus_->transmit(frame, this);
}

void VirtualBus::Node::deliver(const TrameCAN& frame, bool, nanoseconds) {
    // The echo flag and ready time are ignored. A Node never receives its own frames, because
    // wantsEcho stays false.
    if (onFrame_) onFrame_(frame);
}

}  // namespace vrx
