#pragma once
// The frame records of the four adapter libraries and the conversions between
// them and TrameCAN. Every converted TrameCAN has TimeStamp 0.
#include <array>
#include <cstdint>

#include "link/TrameCAN.h"

namespace vrx {

// PCAN-Basic message record: 16 bytes as passed.
struct PCAN_Msg {
    uint32_t ID = 0;
    uint8_t MSGTYPE = 0;    // 0 standard, 1 remote, 2 extended (3 = extended remote)
    uint8_t LEN = 0;
    std::array<uint8_t, 8> DATA{};
    uint8_t Pad[2]{};

    static constexpr uint8_t STANDARD = 0, REMOTE = 1, EXTENDED = 2;
    friend bool operator==(const PCAN_Msg&, const PCAN_Msg&) = default;
};
static_assert(sizeof(PCAN_Msg) == 16, "PCAN_Msg must stay 16 bytes");

// Skynam message record: 20 bytes.
struct Skynam_Msg {
    uint32_t ID = 0;
    uint32_t Extended = 0;  // 1 = 29-bit, 0 = 11-bit
    uint32_t DLC = 0;
    std::array<uint8_t, 8> Data{};
    friend bool operator==(const Skynam_Msg&, const Skynam_Msg&) = default;
};
static_assert(sizeof(Skynam_Msg) == 20, "Skynam_Msg must stay 20 bytes");

// InnoMaker USB2CAN frame: 24 bytes, little-endian.
//   0..3 echo id (0xFFFFFFFF = from the bus, else the transmit-context index of our own frame)
//   4..7 CAN id, bit 31 = extended;  8 DLC;  9 channel;  10 flags;  11 reserved
//   12..19 data;  20..23 time stamp (all 0 = nothing received)
struct Inno_Frame {
    std::array<uint8_t, 24> Bytes{};

    static constexpr uint32_t BUS_ECHO_ID = 0xFFFFFFFF;
    static constexpr uint32_t EXTENDED_BIT = 0x80000000;

    uint32_t echoId() const { return get32(0); }
    uint32_t canId() const { return get32(4); }
    uint8_t dlc() const { return Bytes[8]; }
    uint32_t timeStamp() const { return get32(20); }
    void setEchoId(uint32_t v) { put32(0, v); }
    void setCanId(uint32_t v) { put32(4, v); }
    void setTimeStamp(uint32_t v) { put32(20, v); }

    uint32_t get32(int at) const {
        return uint32_t(Bytes[at]) | uint32_t(Bytes[at + 1]) << 8 | uint32_t(Bytes[at + 2]) << 16 |
               uint32_t(Bytes[at + 3]) << 24;
    }
    void put32(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) Bytes[at + i] = uint8_t(v >> (8 * i));
    }
    friend bool operator==(const Inno_Frame&, const Inno_Frame&) = default;
};
static_assert(sizeof(Inno_Frame) == 24, "Inno_Frame must stay 24 bytes");

PCAN_Msg TrameCAN_To_PCAN(const TrameCAN& frame);
TrameCAN PCAN_To_TrameCAN(const PCAN_Msg& msg);
Skynam_Msg TrameCAN_To_Skynam(const TrameCAN& frame);
TrameCAN Skynam_To_TrameCAN(const Skynam_Msg& msg);

// The record the InnoMaker send takes: echo id = transmit-context index, identifier
// little-endian with bit 31 for a 29-bit frame, DLC, data; channel, flags and stamp 0.
Inno_Frame Inno_Tx_Frame(const TrameCAN& frame, uint32_t contextIndex);

}  // namespace vrx
