#pragma once
// The Skynam call set the program uses (WC_*), over a CanPort. The name and open
// texts come in 65-byte buffers as UTF-16LE, each ended by a 16-bit 0:
// WC_Init takes the adapter name ("CAN-USB"), WC_Open "CAN-USB,<bit/s>".
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/CanPort.h"
#include "link/VendorRecords.h"

namespace vrx {

class SkynamApi {
public:
    using Buffer = std::array<uint8_t, 65>;

    static constexpr int32_t WC_OK = 0;
    static constexpr int32_t WC_BUSY = -8;          // the adapter cannot take the frame now
    static constexpr int32_t WC_ERR_NOT_INIT = -1;
    static constexpr int32_t WC_ERR_OPEN = -2;
    static constexpr int32_t WC_ERR_PARAM = -3;
    static constexpr int32_t WC_ERR_NOT_OPEN = -4;
    static constexpr int32_t WC_ERR_SEND = -5;
    static constexpr int32_t WC_NO_MESSAGE = -6;

    explicit SkynamApi(std::unique_ptr<CanPort> port);

    int32_t WC_Init(const Buffer& name);
    int32_t WC_Open(const Buffer& openText);
    int32_t WC_Read(Skynam_Msg& msg);         // 0 = a frame
    int32_t WC_Write(const Skynam_Msg& msg);  // 0 = the adapter took it, -8 = busy
    int32_t WC_Close(const Buffer& name);

    // The UTF-16LE text at offset (ASCII characters only), up to its 16-bit 0 inside
    // the buffer; nothing when it has no end or holds other characters.
    static std::optional<std::string> Text_Of(const Buffer& buf, size_t offset = 0);

    const std::string& lastError() const { return error_; }
    CanPort& port() { return *port_; }

private:
    std::unique_ptr<CanPort> port_;
    bool initialised_ = false;
    std::string name_;
    std::string error_;
};

}  // namespace vrx
