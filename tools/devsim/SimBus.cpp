/*
 * Keeps the simulated peers on one VirtualBus. Each SimDevice gets its own node, whose receive
 * callback passes every frame to the device's onFrame, transmits the answers, then adds the live
 * reactions to frames from others. Keypads and converters attach their own nodes in their
 * constructors. heartbeat() and live() are driven by the caller's clock and walk every entry, and
 * per-entry timestamps give each device its own period.
 */
#include "tools/devsim/SimBus.h"

#include "tools/devsim/Live.h"

namespace vrx::devsim {

SimBus::SimBus(VirtualBus& bus) : bus_(bus) {}

SimDevice& SimBus::add(SimDevice device) {
    auto e = std::make_unique<Entry>();
    e->device = std::make_unique<SimDevice>(std::move(device));
    Entry* raw = e.get();
    // Capturing the raw Entry pointer works because the Entry is heap-allocated and only its
    // unique_ptr moves into devices_, so its address survives growth of the vector.
    e->node = bus_.attachNode([raw](const TrameCAN& f) {
        for (const TrameCAN& a : raw->device->onFrame(f)) raw->node->transmit(a);
        // Answers to the device's own requests go out first; a silenced device gets no live
        // reactions to frames from others.
        if (raw->device->silent()) return;
        std::vector<TrameCAN> out;
        Live_Foreign_Frame(*raw->device, f, out);
        for (const TrameCAN& a : out) raw->node->transmit(a);
    });
    e->device->setSink([raw](const TrameCAN& f) { raw->node->transmit(f); });
    devices_.push_back(std::move(e));
    return *raw->device;
}

SimKeypad& SimBus::addKeypad(uint8_t node) {
    keypads_.push_back(std::make_unique<SimKeypad>(bus_, node));
    return *keypads_.back();
}

SimDcdc& SimBus::addDcdc() {
    dcdcs_.push_back(std::make_unique<SimDcdc>(bus_));
    return *dcdcs_.back();
}

void SimBus::powerCycle() {
    for (auto& k : keypads_) k->powerCycle();
}

SimDevice* SimBus::find(uint32_t address) {
    for (auto& e : devices_)
        if (e->device->address() == address) return e->device.get();
    return nullptr;
}

void SimBus::heartbeat(uint64_t nowMs, uint64_t periodMs) {
    for (auto& e : devices_) {
        const uint64_t seen = e->device->requestTotal();
        // Any request since the last call restarts the quiet period, so a device that keeps being
        // talked to never announces itself.
        if (seen != e->requestsSeen) {
            e->requestsSeen = seen;
            e->quietSinceMs = nowMs;
            continue;
        }
        // Example with period 1000: quiet since 5000, a call at 5500 skips, at 6000 it announces
        // and the quiet period restarts at 6000.
        if (nowMs - e->quietSinceMs < periodMs) continue;
        e->quietSinceMs = nowMs;
        if (!e->device->silent()) e->node->transmit(e->device->announcement());
    }
}

void SimBus::live(uint64_t nowMs, uint64_t periodMs) {
    for (auto& e : devices_) {
        // The first call always proceeds; the timestamp also moves for silent or boot-mode
        // devices, so they keep the period's rhythm when they resume.
        if (e->liveStarted && nowMs - e->lastLiveMs < periodMs) continue;
        e->liveStarted = true;
        e->lastLiveMs = nowMs;
        // A device in its boot loader runs no application: no live frames.
        if (e->device->silent() || e->device->bootMode()) continue;
        std::vector<TrameCAN> out;
        Live_Frames(*e->device, nowMs, out);
        for (const TrameCAN& f : out) e->node->transmit(f);
    }
    for (auto& k : keypads_) k->live(nowMs);
    for (auto& c : dcdcs_) c->live(nowMs);
}

void SimBus::setPacing(bool on, VirtualBus::Clock clock) { bus_.setPacing(on ? 1000 : 0, std::move(clock)); }

}  // namespace vrx::devsim
