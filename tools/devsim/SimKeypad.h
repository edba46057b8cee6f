#pragma once
// A simulated CANopen keypad (12 keys) on a VirtualBus: announces itself with its
// boot-up message (0x700 + node, one byte 00), answers every SDO expedited
// download to its node with the download response (0x580 + node, 60 index sub),
// keeps the one-byte objects written, and obeys NMT start, stop, pre-operational
// and reset.
//
// With live() called regularly it also behaves as a powered keypad: the boot-up
// message 300 ms after its first call (and after powerCycle()), then its heartbeat
// every second (0x700 + node, one byte: 05 operational, 7F pre-operational,
// 04 stopped) and, while operational, its key states every 100 ms (TPDO1,
// 0x180 + node, 8 bytes: keys 1..8 in byte 0, keys 9..12 in byte 1; a key is
// pressed for half a second in turn). It starts operational unless object
// 0x2012 ("active at startup") was written 0; a reset takes the node ID written
// to object 0x2013.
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
    bool operational() const { return state_ == OPERATIONAL; }
    uint8_t nmtState() const { return state_; }  // as the heartbeat gives it
    // The byte last written to index:sub, or -1.
    int object(uint16_t index, uint8_t sub) const;
    const std::vector<TrameCAN>& received() const { return received_; }  // every frame addressed to it
    size_t resets() const { return resets_; }

    // Heartbeat and key states (call it regularly with the current time).
    void live(uint64_t nowMs);
    // Power off and on: live() sends the boot-up message BOOT_DELAY_MS later.
    void powerCycle() { powered_ = powering_ = false; }
    // The key states of a moment (bit k - 1: key k pressed).
    static uint16_t Keys(uint64_t nowMs);

    static constexpr uint64_t BOOT_DELAY_MS = 300;
    static constexpr uint8_t OPERATIONAL = 0x05, PRE_OPERATIONAL = 0x7F, STOPPED = 0x04;

private:
    void onFrame(const TrameCAN& f);
    void start();  // boot-up, then the state the start-up setting gives
    uint8_t node_;
    uint8_t state_ = PRE_OPERATIONAL;
    bool powered_ = false, powering_ = false;
    uint64_t poweredAtMs_ = 0;
    uint64_t lastHeartbeatMs_ = 0, lastKeysMs_ = 0;
    std::map<std::pair<uint16_t, uint8_t>, uint8_t> objects_;
    std::vector<TrameCAN> received_;
    size_t resets_ = 0;
    std::unique_ptr<VirtualBus::Node> port_;
};

}  // namespace vrx::devsim
