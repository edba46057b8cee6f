/*
 * Emulates the InnoMaker USB2CAN call set over one CanPort, with handles that are fixed numbers
 * checked against flags the create calls set. The expected order is to create the library, scan,
 * get a device, set it up (which opens the port with echoes on), then send and receive 24-byte
 * Inno_Frame buffers. Send records each frame's echo id in inFlight_, and receive hands each
 * echoed frame the oldest recorded id, so echoes are matched in send order. Transmit contexts are
 * the ten slots of used_.
 */
#include "link/InnoMakerApi.h"

#include <cstring>

namespace vrx {

InnoMakerApi::InnoMakerApi(std::unique_ptr<CanPort> port) : port_(std::move(port)) {}

// Maps a bit-rate mode to kbit/s, so mode 12 gives 500; any other mode gives 0, which
// VB_UrbSetupDevice refuses.
unsigned InnoMakerApi::BitrateOfMode(int32_t mode) {
    switch (mode) {
        case 15: return 1000;
        case 12: return 500;
        case 10: return 250;
        case 8: return 125;
        default: return 0;
    }
}

int32_t InnoMakerApi::VB_CreateInnoMakerUsb2CanLib() {
    // Re-creating the library closes an open port and forgets the scanned devices, so device
    // handles from before fail device() until the next scan.
    if (port_->isOpen()) port_->close();
    lib_ = true;
    deviceCount_ = 0;
    return LIB;
}

int32_t InnoMakerApi::VB_CreateInnoMakerCan() {
    txSet_ = true;
    used_.fill(false);
    return TX_SET;
}

int32_t InnoMakerApi::VB_Setup(int32_t lib) { return lib == LIB && lib_ ? 1 : 0; }

int32_t InnoMakerApi::VB_Setdown(int32_t lib) {
    if (lib != LIB || !lib_) return 0;
    port_->close();
    deviceCount_ = 0;
    return 1;
}

int32_t InnoMakerApi::VB_ScanInnoMakerDevice(int32_t lib) {
    if (lib != LIB || !lib_) return 0;
    deviceCount_ = port_->probe();
    // The scan itself returns 1 even when nothing was found; only the device count tells.
    if (deviceCount_ <= 0) error_ = port_->deviceName() + ": No such device";
    return 1;
}

int32_t InnoMakerApi::VB_GetInnoMakerDeviceCount(int32_t lib) {
    return lib == LIB && lib_ ? deviceCount_ : 0;
}

int32_t InnoMakerApi::VB_GetInnoMakerDevice(int32_t lib, int32_t index) {
    if (lib != LIB || !lib_ || index < 0 || index >= deviceCount_) return 0;
    // Index 0 gives DEVICE_BASE+1, so handles run from DEVICE_BASE+1 to DEVICE_BASE+count, which
    // is the range device() accepts.
    return DEVICE_BASE + index + 1;
}

bool InnoMakerApi::device(int32_t lib, int32_t dev) const {
    return lib == LIB && lib_ && dev > DEVICE_BASE && dev <= DEVICE_BASE + deviceCount_;
}

int32_t InnoMakerApi::VB_UrbSetupDevice(int32_t lib, int32_t dev, int32_t, int32_t bitrateMode) {
    if (!device(lib, dev)) return 0;
    const unsigned kbit = BitrateOfMode(bitrateMode);
    if (kbit == 0) {
        error_ = "bit rate mode " + std::to_string(bitrateMode) + " not supported";
        return 0;
    }
    // A second set-up, for example with another bit rate, closes the port and opens it again with
    // the new settings.
    if (port_->isOpen()) port_->close();
    PortSettings s;
    s.bitrateKbit = kbit;
    // Echoes are needed: receive returns each sent frame's echo carrying the context index it was
    // sent with.
    s.echoOwnFrames = true;
    if (!port_->open(s)) {
        error_ = port_->lastError();
        return 0;
    }
    error_.clear();
    // Ids recorded before the reopen can no longer be paired with echoes, so they are dropped.
    inFlight_.clear();
    openedAt_ = std::chrono::steady_clock::now();
    return 1;
}

int32_t InnoMakerApi::VB_UrbResetDevice(int32_t lib, int32_t dev) {
    if (!device(lib, dev)) return 0;
    port_->close();
    inFlight_.clear();
    return 1;
}

int32_t InnoMakerApi::VB_CloseInnoMakerDevice(int32_t lib, int32_t dev) {
    if (!device(lib, dev)) return 0;
    port_->close();
    return 1;
}

int32_t InnoMakerApi::VB_SendInnoMakerDeviceBuf(int32_t lib, int32_t dev, const uint8_t* buf, int32_t size,
                                                int32_t) {
    // The buffer must be exactly one Inno_Frame; a shorter or longer size is refused before any
    // byte is read.
    if (!device(lib, dev) || !buf || size != int32_t(sizeof(Inno_Frame)) || !port_->isOpen()) return 0;
    Inno_Frame r;
    std::memcpy(r.Bytes.data(), buf, r.Bytes.size());
    if (r.dlc() > 8) return 0;
    TrameCAN f;
    const uint32_t id = r.canId();
    f.Flags = (id & Inno_Frame::EXTENDED_BIT) ? TrameCAN::EXTENDED : 0;
    f.ID = id & ~Inno_Frame::EXTENDED_BIT;
    f.DLC = r.dlc();
    for (int i = 0; i < 8; ++i) f.Data[size_t(i)] = r.Bytes[size_t(12 + i)];
    if (port_->send(f) != SendStatus::Sent) {
        error_ = port_->lastError();
        return 0;
    }
    // The queue keeps at most 64 ids; beyond that the oldest are discarded first.
    inFlight_.push_back(r.echoId());
    while (inFlight_.size() > 64) inFlight_.pop_front();
    return 1;
}

int32_t InnoMakerApi::VB_RecvInnoMakerDeviceBuf(int32_t lib, int32_t dev, uint8_t* buf, int32_t size, int32_t) {
    if (!device(lib, dev) || !buf || size < int32_t(sizeof(Inno_Frame)) || !port_->isOpen()) return 0;
    TrameCAN f;
    bool echo = false;
    if (!port_->receive(f, echo)) return 0;
    Inno_Frame r;
    // A frame from the bus carries BUS_ECHO_ID; an echo with no recorded id gets 0.
    uint32_t echoId = Inno_Frame::BUS_ECHO_ID;
    if (echo) {
        echoId = 0;
        if (!inFlight_.empty()) {
            echoId = inFlight_.front();
            inFlight_.pop_front();
        }
    }
    r.setEchoId(echoId);
    r.setCanId(f.ID | (f.extended() ? Inno_Frame::EXTENDED_BIT : 0));
    r.Bytes[8] = f.DLC;
    for (int i = 0; i < 8; ++i) r.Bytes[size_t(12 + i)] = f.Data[size_t(i)];
    // The stamp counts microseconds since set-up in 32 bits, so it wraps after 2^32 µs, about 71.6
    // minutes.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - openedAt_);
    uint32_t stamp = uint32_t(us.count());
    r.setTimeStamp(stamp == 0 ? 1 : stamp);  // a zero stamp would read as "nothing received"
    std::memcpy(buf, r.Bytes.data(), r.Bytes.size());
    return 1;
}

int32_t InnoMakerApi::VB_Innomaker_reset_tx_content(int32_t lib, int32_t txSet) {
    if (lib != LIB || !lib_ || txSet != TX_SET || !txSet_) return 0;
    used_.fill(false);
    return 1;
}

int32_t InnoMakerApi::VB_Innomaker_alloc_tx_context(int32_t lib, int32_t txSet) {
    // NO_FREE_CONTEXT answers both a bad handle and a set whose ten slots are all taken.
    if (lib != LIB || !lib_ || txSet != TX_SET || !txSet_) return NO_FREE_CONTEXT;
    for (int i = 0; i < TX_CONTEXTS; ++i)
        if (!used_[size_t(i)]) {
            used_[size_t(i)] = true;
            return i;
        }
    return NO_FREE_CONTEXT;
}

int32_t InnoMakerApi::VB_Innomaker_get_tx_context(int32_t lib, int32_t txSet, int32_t index) {
    // Only the index range is checked here; whether the slot is allocated is checked when it is
    // freed.
    if (lib != LIB || !lib_ || txSet != TX_SET || index < 0 || index >= TX_CONTEXTS) return 0;
    return CONTEXT_BASE + index;
}

int32_t InnoMakerApi::VB_Innomaker_free_tx_context(int32_t lib, int32_t context) {
    // The handle CONTEXT_BASE+3 frees slot 3; a slot that is not in use returns 0, so a second
    // free of the same context is refused.
    const int32_t index = context - CONTEXT_BASE;
    if (lib != LIB || !lib_ || index < 0 || index >= TX_CONTEXTS || !used_[size_t(index)]) return 0;
    used_[size_t(index)] = false;
    return 1;
}

}  // namespace vrx
