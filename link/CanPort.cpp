/*
 * Converts PortStatus to the CANUSB status byte and back; bit 0x10 is neither written nor read,
 * and the round trip loses bus-off, which goes out as bit 0x80 and comes back as a bus error.
 */
#include "link/CanPort.h"

namespace vrx {

uint8_t PortStatus::toCanusbFlags() const {
    uint8_t f = 0;
    if (rxFifoFull) f |= 0x01;
    if (txFifoFull) f |= 0x02;
    if (errorWarning) f |= 0x04;
    if (dataOverrun) f |= 0x08;
    if (errorPassive) f |= 0x20;
    if (arbitrationLost) f |= 0x40;
    if (busError || busOff) f |= 0x80;
    return f;
}

PortStatus PortStatus::fromCanusbFlags(uint8_t f) {
    PortStatus s;
    s.rxFifoFull = f & 0x01;
    s.txFifoFull = f & 0x02;
    s.errorWarning = f & 0x04;
    s.dataOverrun = f & 0x08;
    s.errorPassive = f & 0x20;
    s.arbitrationLost = f & 0x40;
    // Bit 0x80 always comes back as busError; busOff stays false.
    s.busError = f & 0x80;
    return s;
}

}  // namespace vrx
