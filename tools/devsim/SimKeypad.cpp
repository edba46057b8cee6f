/*
 * Simulates a CANopen keypad node on a VirtualBus. Bus frames reach onFrame, which applies NMT
 * commands and stores one-byte SDO downloads in objects_. live(), driven by the caller's clock,
 * handles the power-on delay, the heartbeat and the key-state TPDO. start() reads objects 0x2013
 * and 0x2012, so values written to them take effect only at the next power-on or NMT reset.
 */
#include "tools/devsim/SimKeypad.h"

namespace vrx::devsim {

SimKeypad::SimKeypad(VirtualBus& bus, uint8_t node) : node_(node) {
    port_ = bus.attachNode([this](const TrameCAN& f) { onFrame(f); });
}

void SimKeypad::bootUp() {
    TrameCAN f{};
    f.ID = 0x700u + node_;
    f.DLC = 1;
    port_->transmit(f);
}

void SimKeypad::start() {
    const int id = object(0x2013, 0);
    // object() gives -1 for an unwritten entry, so an unwritten or out-of-range ID keeps the
    // current node.
    if (id >= 1 && id <= 127) node_ = uint8_t(id);
    bootUp();
    state_ = object(0x2012, 0) == 0 ? PRE_OPERATIONAL : OPERATIONAL;
    powered_ = true;
}

int SimKeypad::object(uint16_t index, uint8_t sub) const {
    auto it = objects_.find({index, sub});
    return it == objects_.end() ? -1 : it->second;
}

uint16_t SimKeypad::Keys(uint64_t nowMs) {
    // Key k is pressed for the first 500 ms of each 1500 ms slot, and the keys cycle every 18 s.
    // For example, 3200 ms gives slot 2, remainder 200, so the result is bit 2 (key 3), while 3700
    // ms gives 0.
    const uint64_t period = nowMs / 1500;
    if (nowMs % 1500 >= 500) return 0;
    return uint16_t(1u << (period % 12));
}

void SimKeypad::live(uint64_t nowMs) {
    if (!powered_) {
        // Power on: the keypad needs a moment before its boot-up message.
        if (!powering_) powering_ = true, poweredAtMs_ = nowMs;
        if (nowMs - poweredAtMs_ < BOOT_DELAY_MS) return;
        powering_ = false;
        start();
        // Both timers restart at boot, so the first heartbeat and key frame come only after their
        // periods have elapsed.
        lastHeartbeatMs_ = lastKeysMs_ = nowMs;
        return;
    }
    if (nowMs - lastHeartbeatMs_ >= 1000) {
        lastHeartbeatMs_ = nowMs;
        TrameCAN h{};
        h.ID = 0x700u + node_;
        h.DLC = 1;
        h.Data[0] = state_;
        port_->transmit(h);
    }
    if (state_ == OPERATIONAL && nowMs - lastKeysMs_ >= 100) {
        lastKeysMs_ = nowMs;
        const uint16_t keys = Keys(nowMs);
        TrameCAN k{};
        k.ID = 0x180u + node_;
        k.DLC = 8;
        k.Data[0] = uint8_t(keys);
        k.Data[1] = uint8_t(keys >> 8);
        port_->transmit(k);
    }
}

void SimKeypad::onFrame(const TrameCAN& f) {
    if (f.extended()) return;
    // A node byte of 0 addresses every node.
    if (f.ID == 0x000 && f.DLC == 2 && (f.Data[1] == 0 || f.Data[1] == node_)) {
        received_.push_back(f);
        switch (f.Data[0]) {
        case 0x01: state_ = OPERATIONAL; break;
        case 0x02: state_ = STOPPED; break;
        case 0x80: state_ = PRE_OPERATIONAL; break;
        case 0x81:
        case 0x82:
            ++resets_;
            start();
            break;
        default: break;
        }
        return;
    }
    if (f.ID != 0x600u + node_ || f.DLC != 8) return;
    received_.push_back(f);
    if (f.Data[0] != 0x2F) return;  // only one-byte expedited downloads are simulated
    // The index is little-endian, and writing the same index:sub again replaces the stored byte.
    const uint16_t index = uint16_t(f.Data[1] | f.Data[2] << 8);
    objects_[{index, f.Data[3]}] = f.Data[4];
    TrameCAN a{};
    a.ID = 0x580u + node_;
    a.DLC = 8;
    a.Data = {0x60, f.Data[1], f.Data[2], f.Data[3], 0, 0, 0, 0};
    port_->transmit(a);
}

}  // namespace vrx::devsim
