#pragma once
// The LAWICEL CANUSB call set the program uses (canusb_*), over a CanPort:
// the adapter's serial protocol on a tty for the program, the virtual bus in tests.
// One adapter at a time; handles are positive and change at every open.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/CanPort.h"
#include "link/TrameCAN.h"

namespace vrx {

class LawicelApi {
public:
    // Results. Open: a positive handle, or one of the negative codes.
    static constexpr int32_t CANUSB_OK = 1;
    static constexpr int32_t CANUSB_ERR_OPEN = -2;       // adapter missing, busy or silent
    static constexpr int32_t CANUSB_ERR_NOT_OPEN = -4;   // no adapter open under this handle
    static constexpr int32_t CANUSB_ERR_TX_FULL = -5;    // adapter did not take the frame now
    static constexpr int32_t CANUSB_ERR_PARAM = -6;      // bad bit rate text, bad frame
    static constexpr int32_t CANUSB_NO_MESSAGE = -7;     // nothing received
    static constexpr int32_t CANUSB_ERR_SEND = -9;       // adapter refused or did not acknowledge

    static constexpr uint32_t FLAG_TIMESTAMP = 0x1;       // open flag: stamp received frames (ms since the open, when read off the adapter)
    static constexpr uint32_t FLUSH_EMPTY_INQUEUE = 0x2;  // flush flag: also drop received frames

    explicit LawicelApi(std::unique_ptr<CanPort> port);

    // serial: empty for any adapter; bitrate: "1000", "500", "250", "125" (also "10" .. "800") kbit/s.
    int32_t canusb_Open(std::string_view serial, std::string_view bitrate, uint32_t accCode, uint32_t accMask,
                        uint32_t flags);
    int32_t canusb_Close(int32_t handle);
    // The same open in steps, for a window that never waits on the adapter:
    // canusb_OpenStart begins it (closing the adapter open under `reopen`
    // first, when it is one: a re-initialisation), canusb_OpenStep goes on
    // with it. Both return CANUSB_SETUP_RUNNING until it ended, then what
    // canusb_Open returns. `inPlace`: every step at once (waits as canusb_Open).
    static constexpr int32_t CANUSB_SETUP_RUNNING = -100;
    int32_t canusb_OpenStart(int32_t reopen, std::string_view serial, std::string_view bitrate, uint32_t accCode,
                             uint32_t accMask, uint32_t flags, bool inPlace = false);
    int32_t canusb_OpenStep();
    // The set-up under way ends, failed (the program closes meanwhile).
    void canusb_OpenCancel();
    bool canusb_OpenRunning() const { return port_->setUpRunning(); }
    int32_t canusb_Read(int32_t handle, TrameCAN& msg);         // 1 = a frame
    int32_t canusb_Write(int32_t handle, const TrameCAN& msg);  // 1 = the adapter took it
    int32_t canusb_Flush(int32_t handle, uint32_t flags);
    int32_t canusb_Status(int32_t handle);                      // the CANUSB status byte (0x01 .. 0x80)
    int32_t canusb_VersionInfo(int32_t handle, std::string& info);

    // A handle canusb_Open gives for an open adapter (0 and the negative codes are failures).
    static bool Handle_Valid(int32_t handle) { return handle > 0; }

    const std::string& lastError() const { return error_; }
    CanPort& port() { return *port_; }

private:
    int32_t Opened();  // a set-up ended well: the new handle
    // The port settings of an open; false (said in the error) for a bit rate that is no number.
    bool Settings_Of(std::string_view serial, std::string_view bitrate, uint32_t accCode, uint32_t accMask,
                     PortSettings& s);
    bool owns(int32_t handle) const { return handle > 0 && handle == handle_ && port_->isOpen(); }
    std::unique_ptr<CanPort> port_;
    int32_t handle_ = 0;
    int32_t nextHandle_ = 0;
    uint32_t flags_ = 0;
    std::chrono::steady_clock::time_point openedAt_;
    std::string error_;
};

}  // namespace vrx
