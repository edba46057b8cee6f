#pragma once
// A simulated CANopen keypad on a VirtualBus: announces itself with its boot-up
// message (0x700 + node, one byte 00), answers every SDO expedited download to
// its node with the download response (0x580 + node, 60 index sub), keeps the
// one-byte objects written, and obeys NMT start and reset.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "link/VirtualBus.h"

namespace vrx::devsim {

class SimKeypad {
public:
    SimKeypad(VirtualBus& bus, uint8_t node);
    SimKeypad(const SimKeypad&) = delete;
    SimKeypad& operator=(const SimKeypad&) = delete;

    uint8_t node() const { return node_; }
    void bootUp();  // puts the boot-up message on the bus
    bool operational() const { return operational_; }
    // The byte last written to index:sub, or -1.
    int object(uint16_t index, uint8_t sub) const;
    const std::vector<TrameCAN>& received() const { return received_; }  // every frame addressed to it
    size_t resets() const { return resets_; }

private:
    void onFrame(const TrameCAN& f);
    uint8_t node_;
    bool operational_ = false;
    std::map<std::pair<uint16_t, uint8_t>, uint8_t> objects_;
    std::vector<TrameCAN> received_;
    size_t resets_ = 0;
    std::unique_ptr<VirtualBus::Node> port_;
};

}  // namespace vrx::devsim
