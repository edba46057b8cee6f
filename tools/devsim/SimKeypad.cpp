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

int SimKeypad::object(uint16_t index, uint8_t sub) const {
    auto it = objects_.find({index, sub});
    return it == objects_.end() ? -1 : it->second;
}

void SimKeypad::onFrame(const TrameCAN& f) {
    if (f.extended()) return;
    if (f.ID == 0x000 && f.DLC == 2 && (f.Data[1] == 0 || f.Data[1] == node_)) {
        received_.push_back(f);
        if (f.Data[0] == 0x01) operational_ = true;
        if (f.Data[0] == 0x81) {
            ++resets_;
            operational_ = false;
            bootUp();
        }
        return;
    }
    if (f.ID != 0x600u + node_ || f.DLC != 8) return;
    received_.push_back(f);
    if (f.Data[0] != 0x2F) return;  // only one-byte expedited downloads are simulated
    const uint16_t index = uint16_t(f.Data[1] | f.Data[2] << 8);
    objects_[{index, f.Data[3]}] = f.Data[4];
    TrameCAN a{};
    a.ID = 0x580u + node_;
    a.DLC = 8;
    a.Data = {0x60, f.Data[1], f.Data[2], f.Data[3], 0, 0, 0, 0};
    port_->transmit(a);
}

}  // namespace vrx::devsim
