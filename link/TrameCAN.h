#pragma once
// The one frame record used for every frame sent and received: 20 bytes laid out
// like the LAWICEL driver's message record.
#include <array>
#include <cstdint>

namespace vrx {

struct TrameCAN {
    uint32_t ID = 0;          // 11- or 29-bit identifier
    uint32_t TimeStamp = 0;   // set on reception by the LAWICEL backend; 0 otherwise
    uint8_t Flags = 0;        // 0x80 = 29-bit identifier
    uint8_t DLC = 0;          // 0..8
    std::array<uint8_t, 8> Data{};
    uint8_t Align[2]{};       // always 0

    static constexpr uint8_t EXTENDED = 0x80;
    static constexpr uint8_t REMOTE = 0x40;   // remote request (LAWICEL record; never sent by the program)
    bool extended() const { return (Flags & EXTENDED) != 0; }
    friend bool operator==(const TrameCAN&, const TrameCAN&) = default;
};
static_assert(sizeof(TrameCAN) == 20, "TrameCAN must stay 20 bytes");

}  // namespace vrx
