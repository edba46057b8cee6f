/*
 * Maps the WC_* call set onto one CanPort. WC_Init checks the name text and that the port finds a
 * device, and must succeed before WC_Open. WC_Open reads the bit rate from the open text and opens
 * the port again. WC_Read and WC_Write convert between Skynam_Msg and TrameCAN, and WC_Close ends
 * it all. A failing call leaves its reason in error_, and a successful Init or Open clears it.
 */
#include "link/SkynamApi.h"

#include <charconv>

namespace vrx {

SkynamApi::SkynamApi(std::unique_ptr<CanPort> port) : port_(std::move(port)) {}

// Characters are read as little-endian pairs, so the bytes 'C',0,'A',0,0,0 give "CA". With 65
// bytes and offset 0 the pairs start at 0..62, and byte 64 is never read. Only printable ASCII
// from 0x20 to 0x7E is accepted.
std::optional<std::string> SkynamApi::Text_Of(const Buffer& buf, size_t offset) {
    std::string s;
    for (size_t i = offset; i + 1 < buf.size(); i += 2) {
        const uint16_t c = uint16_t(buf[i] | buf[i + 1] << 8);
        if (c == 0) return s;
        if (c > 0x7E || c < 0x20) return std::nullopt;
        s += char(c);
    }
    return std::nullopt;  // no terminator inside the buffer
}

int32_t SkynamApi::WC_Init(const Buffer& name) {
    auto n = Text_Of(name);
    if (!n || n->empty()) {
        error_ = "adapter name missing";
        return WC_ERR_PARAM;
    }
    // A probe of zero or less counts as no device present.
    if (port_->probe() <= 0) {
        error_ = port_->deviceName() + ": No such device";
        return WC_ERR_OPEN;
    }
    name_ = *n;
    initialised_ = true;
    error_.clear();
    return WC_OK;
}

int32_t SkynamApi::WC_Open(const Buffer& openText) {
    if (!initialised_) return WC_ERR_NOT_INIT;
    auto t = Text_Of(openText);
    // Only the text after the first comma is the rate, so "CAN-USB,500000" gives "500000", which
    // is 500 kbit/s.
    const size_t comma = t ? t->find(',') : std::string::npos;
    if (comma == std::string::npos) {
        error_ = "open text without bit rate";
        return WC_ERR_PARAM;
    }
    const std::string rate = t->substr(comma + 1);
    unsigned long bps = 0;
    auto [end, ec] = std::from_chars(rate.data(), rate.data() + rate.size(), bps);
    // The rate must be all digits and a nonzero multiple of 1000: "125500" and "500000 " (trailing
    // space) are both refused.
    if (ec != std::errc() || end != rate.data() + rate.size() || bps == 0 || bps % 1000 != 0) {
        error_ = "bit rate \"" + rate + "\" not understood";
        return WC_ERR_PARAM;
    }
    // An already open port is closed first, so a second WC_Open reopens it at the new rate.
    if (port_->isOpen()) port_->close();
    PortSettings s;
    s.bitrateKbit = unsigned(bps / 1000);
    if (!port_->open(s)) {
        error_ = port_->lastError();
        return WC_ERR_OPEN;
    }
    error_.clear();
    return WC_OK;
}

int32_t SkynamApi::WC_Read(Skynam_Msg& msg) {
    if (!port_->isOpen()) return WC_ERR_NOT_OPEN;
    TrameCAN f;
    bool echo = false;
    // Own echoes and lengths above 8 are skipped and the loop reads on, so msg changes only when a
    // frame is returned.
    while (port_->receive(f, echo)) {
        if (echo || f.DLC > 8) continue;  // a length above 8 is no CAN frame: dropped
        msg = Skynam_Msg{};
        msg.ID = f.ID;
        msg.Extended = f.extended() ? 1 : 0;
        msg.DLC = f.DLC;
        msg.Data = f.Data;
        return WC_OK;
    }
    return WC_NO_MESSAGE;
}

int32_t SkynamApi::WC_Write(const Skynam_Msg& msg) {
    if (!port_->isOpen()) return WC_ERR_NOT_OPEN;
    // Extended must be exactly 0 or 1.
    if (msg.DLC > 8 || msg.Extended > 1) return WC_ERR_PARAM;
    TrameCAN f;
    f.ID = msg.ID;
    f.Flags = msg.Extended ? TrameCAN::EXTENDED : 0;
    f.DLC = uint8_t(msg.DLC);
    f.Data = msg.Data;
    switch (port_->send(f)) {
        case SendStatus::Sent: return WC_OK;
        case SendStatus::Busy: return WC_BUSY;
        case SendStatus::Failed: break;
    }
    error_ = port_->lastError();
    return WC_ERR_SEND;
}

// The name is not checked, and clearing initialised_ means WC_Init is needed again before the next
// WC_Open.
int32_t SkynamApi::WC_Close(const Buffer&) {
    port_->close();
    initialised_ = false;
    return WC_OK;
}

}  // namespace vrx
