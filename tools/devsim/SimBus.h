#pragma once
// Simulated devices as peers on a VirtualBus. Each device listens through its own
// node; its answers go on the bus from inside the request's delivery, so they sit
// in the program's adapter queue when its send returns (see VirtualBus for the
// timing model). With pacing on, the program's adapter hands them out only at the
// pace of a 1 Mbit/s bus.
#include <memory>
#include <vector>

#include "link/VirtualBus.h"
#include "tools/devsim/SimDcdc.h"
#include "tools/devsim/SimDevice.h"
#include "tools/devsim/SimKeypad.h"

namespace vrx::devsim {

class SimBus {
public:
    explicit SimBus(VirtualBus& bus);
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    SimDevice& add(SimDevice device);
    SimDevice& add(uint8_t kind, uint16_t serial, bool left = false) { return add(SimDevice(kind, serial, left)); }
    SimDevice* find(uint32_t address);
    size_t size() const { return devices_.size(); }
    SimDevice& operator[](size_t i) { return *devices_.at(i)->device; }

    // Peers that speak their own protocols: CANopen keypads and DC/DC converters.
    SimKeypad& addKeypad(uint8_t node);
    SimDcdc& addDcdc();
    size_t keypads() const { return keypads_.size(); }
    SimKeypad& keypad(size_t i) { return *keypads_.at(i); }
    size_t dcdcs() const { return dcdcs_.size(); }
    SimDcdc& dcdc(size_t i) { return *dcdcs_.at(i); }
    // The bench is switched off and on (the adapter opened the bus): each keypad
    // starts again with its boot-up message at the next live().
    void powerCycle();

    void setPacing(bool on, VirtualBus::Clock clock = {});
    // Every device that received no request for a whole period announces itself
    // (SimDevice::announcement), so a host that only listens finds it and keeps
    // seeing it. Call it regularly with the current time.
    void heartbeat(uint64_t nowMs, uint64_t periodMs = 1000);
    // Every device that is not silenced sends its kind's live frames (Live.h) when
    // a period has passed since its last ones; so do the keypads and converters.
    // Call it regularly with the current time.
    void live(uint64_t nowMs, uint64_t periodMs = 100);
    VirtualBus& bus() { return bus_; }

private:
    struct Entry {
        std::unique_ptr<SimDevice> device;
        std::unique_ptr<VirtualBus::Node> node;
        uint64_t requestsSeen = 0;  // requestTotal() at the last heartbeat
        uint64_t quietSinceMs = 0;
        uint64_t lastLiveMs = 0;
        bool liveStarted = false;
    };
    VirtualBus& bus_;
    std::vector<std::unique_ptr<Entry>> devices_;
    std::vector<std::unique_ptr<SimKeypad>> keypads_;
    std::vector<std::unique_ptr<SimDcdc>> dcdcs_;
};

}  // namespace vrx::devsim
