/*
 * Implements the CANUSB call set over one CanPort, where a single handle_ names the open adapter.
 * canusb_Open and the stepped canusb_OpenStart and canusb_OpenStep share Settings_Of to parse the
 * settings and Opened to stamp the open time and issue a new handle. Every other call first checks
 * its handle through owns(), which also needs the port to be open, so a port lost underneath makes
 * the handle stale. Reads skip the port's own echoes and stamp frames relative to openedAt_ when
 * the open flags ask for it.
 */
#include "link/LawicelApi.h"

#include <charconv>

namespace vrx {

LawicelApi::LawicelApi(std::unique_ptr<CanPort> port) : port_(std::move(port)) {}

int32_t LawicelApi::canusb_Open(std::string_view serial, std::string_view bitrate, uint32_t accCode,
                                uint32_t accMask, uint32_t flags) {
    PortSettings s;
    // The settings are parsed before the port is touched, so a bad bit rate leaves an adapter that
    // is already open as it was.
    if (!Settings_Of(serial, bitrate, accCode, accMask, s)) return CANUSB_ERR_PARAM;
    if (port_->isOpen()) {
        error_ = port_->deviceName() + ": already open";
        return CANUSB_ERR_OPEN;
    }
    if (!port_->open(s)) {
        error_ = port_->lastError();
        return CANUSB_ERR_OPEN;
    }
    // The flags are kept for canusb_Read, which looks at FLAG_TIMESTAMP.
    flags_ = flags;
    return Opened();
}

bool LawicelApi::Settings_Of(std::string_view serial, std::string_view bitrate, uint32_t accCode, uint32_t accMask,
                             PortSettings& s) {
    unsigned kbit = 0;
    // The whole text must be a number: "500" gives 500, while "500k" or an empty text fail.
    auto [end, ec] = std::from_chars(bitrate.data(), bitrate.data() + bitrate.size(), kbit);
    if (ec != std::errc() || end != bitrate.data() + bitrate.size()) {
        error_ = "bit rate \"" + std::string(bitrate) + "\" not understood";
        return false;
    }
    s.bitrateKbit = kbit;
    s.serial = std::string(serial);
    s.acceptanceCode = accCode;
    s.acceptanceMask = accMask;
    return true;
}

int32_t LawicelApi::Opened() {
    error_.clear();
    openedAt_ = std::chrono::steady_clock::now();
    // Handles cycle from 1 to 0x7FFF and never reach 0, so Handle_Valid holds for each one; the
    // first open gives 1.
    nextHandle_ = nextHandle_ >= 0x7FFF ? 1 : nextHandle_ + 1;
    handle_ = nextHandle_;
    return handle_;
}

int32_t LawicelApi::canusb_OpenStart(int32_t reopen, std::string_view serial, std::string_view bitrate,
                                     uint32_t accCode, uint32_t accMask, uint32_t flags, bool inPlace) {
    PortSettings s;
    if (!Settings_Of(serial, bitrate, accCode, accMask, s)) return CANUSB_ERR_PARAM;
    // A re-initialisation closes the adapter open under its handle first, in steps as well.
    const bool reopening = owns(reopen);
    // The old handle is cleared before the set-up starts, so owns() refuses it whatever the
    // outcome, and a failed re-initialisation leaves no handle.
    handle_ = 0;
    // A re-initialisation skips the already-open refusal because startSetUp is told to close the
    // adapter first.
    if (!reopening && port_->isOpen()) {
        error_ = port_->deviceName() + ": already open";
        return CANUSB_ERR_OPEN;
    }
    flags_ = flags;
    switch (port_->startSetUp(s, reopening, inPlace)) {
        case CanPort::SetUp::Running: return CANUSB_SETUP_RUNNING;
        case CanPort::SetUp::Opened: return Opened();
        case CanPort::SetUp::Failed: break;
    }
    error_ = port_->lastError();
    return CANUSB_ERR_OPEN;
}

int32_t LawicelApi::canusb_OpenStep() {
    // The caller repeats this while it returns CANUSB_SETUP_RUNNING; success goes through Opened
    // exactly as the one-call open does.
    switch (port_->stepSetUp()) {
        case CanPort::SetUp::Running: return CANUSB_SETUP_RUNNING;
        case CanPort::SetUp::Opened: return Opened();
        case CanPort::SetUp::Failed: break;
    }
    error_ = port_->lastError();
    return CANUSB_ERR_OPEN;
}

void LawicelApi::canusb_OpenCancel() { port_->cancelSetUp(); }

int32_t LawicelApi::canusb_Close(int32_t handle) {
    if (!owns(handle)) return CANUSB_ERR_NOT_OPEN;
    port_->close();
    handle_ = 0;
    return CANUSB_OK;
}

int32_t LawicelApi::canusb_Read(int32_t handle, TrameCAN& msg) {
    if (!owns(handle)) return CANUSB_ERR_NOT_OPEN;
    TrameCAN f;
    bool echo = false;
    // Echoes and overlong frames are skipped until one frame passes; an empty port gives
    // CANUSB_NO_MESSAGE.
    while (port_->receive(f, echo)) {
        if (echo || f.DLC > 8) continue;  // a length above 8 is no CAN frame: dropped
        f.TimeStamp = 0;
        if (flags_ & FLAG_TIMESTAMP) {
            // The time the frame was read off the adapter when the port keeps it
            // (one look at the clock for a whole read), else now.
            const auto& at = port_->receivedAt();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                (at ? *at : std::chrono::steady_clock::now()) - openedAt_)
                                .count();
            // A frame read 1234 ms after the open gets 1234; a difference of zero or less gives 0.
            f.TimeStamp = ms > 0 ? uint32_t(ms) : 0;
        }
        // The padding bytes are zeroed so the caller's copy carries nothing left over.
        f.Align[0] = f.Align[1] = 0;
        msg = f;
        return CANUSB_OK;
    }
    return CANUSB_NO_MESSAGE;
}

int32_t LawicelApi::canusb_Write(int32_t handle, const TrameCAN& msg) {
    if (!owns(handle)) {
        if (port_->lost()) error_ = port_->lastError();  // refused with the cause
        return CANUSB_ERR_NOT_OPEN;
    }
    if (msg.DLC > 8) return CANUSB_ERR_PARAM;
    switch (port_->send(msg)) {
        case SendStatus::Sent: return CANUSB_OK;
        case SendStatus::Busy:
            error_ = port_->lastError();
            // A busy adapter is reported apart from a failure, so the caller may try the same
            // frame again.
            return CANUSB_ERR_TX_FULL;
        case SendStatus::Failed: break;
    }
    error_ = port_->lastError();
    return CANUSB_ERR_SEND;
}

int32_t LawicelApi::canusb_Flush(int32_t handle, uint32_t flags) {
    if (!owns(handle)) return CANUSB_ERR_NOT_OPEN;
    // Frames taken for sending still go out (they were reported sent); only the
    // receive side may be emptied.
    if (flags & FLUSH_EMPTY_INQUEUE) port_->flushReceive();
    return CANUSB_OK;
}

int32_t LawicelApi::canusb_Status(int32_t handle) {
    if (!owns(handle)) {
        if (port_->lost()) error_ = port_->lastError();
        return CANUSB_ERR_NOT_OPEN;
    }
    auto s = port_->status();
    // A status the port cannot give is reported as CANUSB_ERR_SEND, with the port's error kept.
    if (!s) {
        error_ = port_->lastError();
        return CANUSB_ERR_SEND;
    }
    return s->toCanusbFlags();
}

int32_t LawicelApi::canusb_VersionInfo(int32_t handle, std::string& info) {
    if (!owns(handle)) return CANUSB_ERR_NOT_OPEN;
    auto v = port_->version();
    if (!v) return CANUSB_ERR_SEND;
    // The version text is cut to 255 characters at most.
    info = v->substr(0, 255);
    return CANUSB_OK;
}

}  // namespace vrx
