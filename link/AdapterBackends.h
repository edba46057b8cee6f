#pragma once
// Which channel each vendor object talks through. The program takes the host's
// devices: the LAWICEL adapter's serial line ($VRX_CANUSB_TTY, default /dev/ttyUSB0)
// and SocketCAN for PEAK, Skynam and InnoMaker ($VRX_CAN_IF, default can0), both
// looked up when the adapter is opened. Tests and the simulator put all four on a
// VirtualBus instead.
#include <memory>

#include "link/CanPort.h"

namespace vrx {

class VirtualBus;

struct AdapterBackends {
    std::unique_ptr<CanPort> lawicel;
    std::unique_ptr<CanPort> skynam;
    std::unique_ptr<CanPort> peak;
    std::unique_ptr<CanPort> inno;

    static AdapterBackends Host();
    static AdapterBackends Virtual(VirtualBus& bus);
};

}  // namespace vrx
