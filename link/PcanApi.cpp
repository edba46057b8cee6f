/*
 * Implements the PCAN-Basic call set for the single channel USB_CHANNEL_1 over a CanPort.
 * CAN_Initialize turns the BTR0BTR1 code into a bit rate and opens the port; later calls go
 * through owns(), which needs initialised_, that channel and an open port. Reads turn TrameCAN
 * frames into PCAN_Msg, skipping echoes and applying the one identifier-range filter
 * CAN_FilterMessages sets, while writes convert the other way. Port status flags are ORed into one
 * result code.
 */
#include "link/PcanApi.h"

namespace vrx {

PcanApi::PcanApi(std::unique_ptr<CanPort> port) : port_(std::move(port)) {}

// An unknown code gives 0, which CAN_Initialize answers with IllegalParameter.
unsigned PcanApi::BitrateOf(uint16_t btr) {
    switch (btr) {
        case 0x0014: return 1000;
        case 0x0016: return 800;
        case 0x001C: return 500;
        case 0x011C: return 250;
        case 0x031C: return 125;
        case 0x432F: return 100;
        case 0x472F: return 50;
        case 0x532F: return 20;
        case 0x672F: return 10;
        default: return 0;
    }
}

// The hardware type, I/O port and interrupt arguments are accepted and not used.
uint32_t PcanApi::CAN_Initialize(uint16_t channel, uint16_t btr0btr1, uint8_t, uint32_t, uint16_t) {
    if (channel != USB_CHANNEL_1) {
        error_ = "PCAN channel " + std::to_string(channel) + " not present";
        return HardwareNotFound;
    }
    if (initialised_) {
        error_ = port_->deviceName() + ": already initialised";
        return HardwareInUse;
    }
    const unsigned kbit = BitrateOf(btr0btr1);
    if (kbit == 0) {
        error_ = "bit timing code " + std::to_string(btr0btr1) + " not supported";
        return IllegalParameter;
    }
    PortSettings s;
    s.bitrateKbit = kbit;
    if (!port_->open(s)) {
        error_ = port_->lastError();
        return HardwareNotFound;
    }
    error_.clear();
    initialised_ = true;
    // A new initialisation drops any earlier filter; only this call clears filtered_.
    filtered_ = false;
    return Ok;
}

uint32_t PcanApi::CAN_Uninitialize(uint16_t channel) {
    // A channel whose adapter went away is still released: it can be initialised again.
    if (!initialised_ || channel != USB_CHANNEL_1) return NotInitialized;
    port_->close();
    initialised_ = false;
    return Ok;
}

uint32_t PcanApi::CAN_Reset(uint16_t channel) {
    if (!owns(channel)) return NotInitialized;
    port_->flushReceive();
    return Ok;
}

uint32_t PcanApi::CAN_GetStatus(uint16_t channel) {
    if (!owns(channel)) return NotInitialized;
    auto s = port_->status();
    // A status the port cannot give is reported as NotInitialized.
    if (!s) return NotInitialized;
    // Flags combine, so error warning together with error passive gives 0x8 | 0x40000 = 0x40008.
    uint32_t r = Ok;
    if (s->txFifoFull) r |= TransmitQueueFull;
    if (s->dataOverrun) r |= RegOverrun;
    if (s->rxFifoFull) r |= ReceiveOverrun;
    if (s->errorWarning) r |= BusWarning;
    if (s->errorPassive) r |= BusPassive;
    if (s->busOff) r |= BusOff;
    return r;
}

uint32_t PcanApi::CAN_Read(uint16_t channel, PCAN_Msg& msg) {
    if (!owns(channel)) return NotInitialized;
    TrameCAN f;
    bool echo = false;
    while (port_->receive(f, echo)) {
        if (echo || f.DLC > 8) continue;  // a length above 8 is no CAN frame: dropped
        const uint8_t type = uint8_t((f.extended() ? PCAN_Msg::EXTENDED : 0) |
                                     ((f.Flags & TrameCAN::REMOTE) ? PCAN_Msg::REMOTE : 0));
        // Only the extended bit of the type is compared with the mode, and the range is inclusive.
        // A standard filter over 0x100 to 0x1FF passes standard 0x150, and drops both extended
        // 0x150 and standard 0x200.
        if (filtered_ && ((type & PCAN_Msg::EXTENDED) != (filterMode_ & PCAN_Msg::EXTENDED) ||
                          f.ID < filterFrom_ || f.ID > filterTo_))
            continue;
        msg = PCAN_Msg{};
        msg.ID = f.ID;
        msg.MSGTYPE = type;
        msg.LEN = f.DLC;
        msg.DATA = f.Data;
        return Ok;
    }
    return ReceiveEmpty;
}

uint32_t PcanApi::CAN_Write(uint16_t channel, const PCAN_Msg& msg) {
    if (!owns(channel)) return NotInitialized;
    // A MSGTYPE above 3 is refused; of the rest, only the extended and remote bits are translated.
    if (msg.LEN > 8 || msg.MSGTYPE > 3) return IllegalParameter;
    TrameCAN f;
    f.ID = msg.ID;
    f.Flags = uint8_t(((msg.MSGTYPE & PCAN_Msg::EXTENDED) ? TrameCAN::EXTENDED : 0) |
                      ((msg.MSGTYPE & PCAN_Msg::REMOTE) ? TrameCAN::REMOTE : 0));
    f.DLC = msg.LEN;
    f.Data = msg.DATA;
    switch (port_->send(f)) {
        case SendStatus::Sent: return Ok;
        case SendStatus::Busy: return TransmitQueueFull;
        case SendStatus::Failed: break;
    }
    error_ = port_->lastError();
    return SendFailed;
}

uint32_t PcanApi::CAN_FilterMessages(uint16_t channel, uint32_t fromId, uint32_t toId, uint8_t mode) {
    if (!owns(channel)) return NotInitialized;
    // A range with fromId above toId is refused; a valid call replaces any earlier filter.
    if (fromId > toId || (mode != FILTER_STANDARD && mode != FILTER_EXTENDED)) return IllegalParameter;
    filtered_ = true;
    filterFrom_ = fromId;
    filterTo_ = toId;
    filterMode_ = mode;
    return Ok;
}

}  // namespace vrx
