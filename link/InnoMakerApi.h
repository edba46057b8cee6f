#pragma once
// The InnoMaker USB2CAN call set the program uses (VB_*), over a CanPort opened
// with its own frames echoed back. Objects (library, transmit-context set, device,
// transmit context) are non-zero numbers that each call checks.
// Transmit contexts: 10 of them; alloc gives a free index (255 when none is free),
// get turns an index into the context object that free releases. A sent frame comes
// back as an echo carrying the index it was sent with.
// Receive and send return at once: the time-out arguments are accepted and not waited.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "link/CanPort.h"
#include "link/VendorRecords.h"

namespace vrx {

class InnoMakerApi {
public:
    static constexpr int TX_CONTEXTS = 10;
    static constexpr int32_t NO_FREE_CONTEXT = 255;

    explicit InnoMakerApi(std::unique_ptr<CanPort> port);

    int32_t VB_CreateInnoMakerUsb2CanLib();  // the library object
    int32_t VB_CreateInnoMakerCan();         // the transmit-context set (kept in Inno_TxContext)
    int32_t VB_Setup(int32_t lib);           // 1 = ready
    int32_t VB_Setdown(int32_t lib);         // closes the device

    int32_t VB_ScanInnoMakerDevice(int32_t lib);
    int32_t VB_GetInnoMakerDeviceCount(int32_t lib);
    int32_t VB_GetInnoMakerDevice(int32_t lib, int32_t index);  // device object, 0 = none
    // bitrateMode: 15 1000, 12 500, 10 250, 8 125 kbit/s. 1 = the channel is open.
    int32_t VB_UrbSetupDevice(int32_t lib, int32_t device, int32_t canMode, int32_t bitrateMode);
    int32_t VB_UrbResetDevice(int32_t lib, int32_t device);
    int32_t VB_CloseInnoMakerDevice(int32_t lib, int32_t device);

    // One 24-byte Inno_Frame. 1 = the adapter took it / a frame was received, 0 = not.
    int32_t VB_SendInnoMakerDeviceBuf(int32_t lib, int32_t device, const uint8_t* buf, int32_t size,
                                      int32_t timeoutMs);
    int32_t VB_RecvInnoMakerDeviceBuf(int32_t lib, int32_t device, uint8_t* buf, int32_t size, int32_t timeoutMs);

    int32_t VB_Innomaker_reset_tx_content(int32_t lib, int32_t txSet);  // frees every context; 1 = done
    int32_t VB_Innomaker_alloc_tx_context(int32_t lib, int32_t txSet);  // index 0..9, 255 = none free
    int32_t VB_Innomaker_get_tx_context(int32_t lib, int32_t txSet, int32_t index);  // context, 0 = bad index
    int32_t VB_Innomaker_free_tx_context(int32_t lib, int32_t context);            // 1 = freed

    static unsigned BitrateOfMode(int32_t mode);  // kbit/s, 0 when unknown

    const std::string& lastError() const { return error_; }
    CanPort& port() { return *port_; }

    static constexpr int32_t LIB = 0x1B0, TX_SET = 0x2C0, DEVICE_BASE = 0x300, CONTEXT_BASE = 0x400;

private:
    bool device(int32_t lib, int32_t dev) const;
    std::unique_ptr<CanPort> port_;
    bool lib_ = false;
    bool txSet_ = false;
    int deviceCount_ = 0;
    std::array<bool, TX_CONTEXTS> used_{};
    std::deque<uint32_t> inFlight_;  // context indices of sent frames whose echo has not come back
    std::chrono::steady_clock::time_point openedAt_;
    std::string error_;
};

}  // namespace vrx
