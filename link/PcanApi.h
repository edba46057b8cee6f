#pragma once
// The PEAK PCAN-Basic call set the program uses (CAN_*), over a CanPort.
// One channel: the first USB channel (0x51). Results are 0 for success, else a
// code whose bits the toolbox decodes (status) or an error number of our own.
#include <cstdint>
#include <memory>
#include <string>

#include "link/CanPort.h"
#include "link/VendorRecords.h"

namespace vrx {

class PcanApi {
public:
    static constexpr uint16_t USB_CHANNEL_1 = 0x51;

    // Results and status bits.
    static constexpr uint32_t Ok = 0;
    static constexpr uint32_t TransmitFull = 0x1;       // "Transmit buffer full"
    static constexpr uint32_t RegOverrun = 0x2;         // "CAN reg over run"
    static constexpr uint32_t BusLight = 0x4;
    static constexpr uint32_t BusWarning = 0x8;         // error warning (bus heavy)
    static constexpr uint32_t BusOff = 0x10;
    static constexpr uint32_t ReceiveEmpty = 0x20;      // CAN_Read: nothing received
    static constexpr uint32_t ReceiveOverrun = 0x40;    // "RX buffer over run"
    static constexpr uint32_t TransmitQueueFull = 0x80; // "TX buffer full"
    static constexpr uint32_t HardwareInUse = 0x400;    // channel already initialised
    static constexpr uint32_t HardwareNotFound = 0x1400;
    static constexpr uint32_t IllegalParameter = 0x8000;
    static constexpr uint32_t SendFailed = 0x10000;
    static constexpr uint32_t BusPassive = 0x40000;
    static constexpr uint32_t NotInitialized = 0x4000000;  // "Channel not initialized"

    // Filter modes of CAN_FilterMessages (the MSGTYPE of the frames to let through).
    static constexpr uint8_t FILTER_STANDARD = 0, FILTER_EXTENDED = 2;

    explicit PcanApi(std::unique_ptr<CanPort> port);

    // btr0btr1: 0x0014 1000, 0x001C 500, 0x011C 250, 0x031C 125 kbit/s (and the other usual codes).
    uint32_t CAN_Initialize(uint16_t channel, uint16_t btr0btr1, uint8_t hwType = 0, uint32_t ioPort = 0,
                            uint16_t interrupt = 0);
    uint32_t CAN_Uninitialize(uint16_t channel);
    uint32_t CAN_Reset(uint16_t channel);   // empties the receive queue
    uint32_t CAN_GetStatus(uint16_t channel);
    uint32_t CAN_Read(uint16_t channel, PCAN_Msg& msg);         // 0 = a frame
    uint32_t CAN_Write(uint16_t channel, const PCAN_Msg& msg);  // 0 = the adapter took it
    // Lets through only frames of that kind (mode) whose identifier lies in from..to.
    uint32_t CAN_FilterMessages(uint16_t channel, uint32_t fromId, uint32_t toId, uint8_t mode);

    static unsigned BitrateOf(uint16_t btr0btr1);  // kbit/s, 0 when unknown

    const std::string& lastError() const { return error_; }
    CanPort& port() { return *port_; }

private:
    bool owns(uint16_t channel) const { return initialised_ && channel == USB_CHANNEL_1 && port_->isOpen(); }
    std::unique_ptr<CanPort> port_;
    bool initialised_ = false;
    bool filtered_ = false;
    uint32_t filterFrom_ = 0, filterTo_ = 0;
    uint8_t filterMode_ = 0;
    std::string error_;
};

}  // namespace vrx
