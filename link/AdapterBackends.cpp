/*
 * Builds the four vendor channels either as host devices (a serial CANUSB port for LAWICEL and a
 * separate SocketCAN port each for Skynam, PEAK and InnoMaker) or as named ports on one
 * VirtualBus.
 */
#include "link/AdapterBackends.h"

#include "link/SerialCanusbPort.h"
#include "link/SocketCanPort.h"
#include "link/VirtualBus.h"

namespace vrx {

AdapterBackends AdapterBackends::Host() {
    AdapterBackends b;
    b.lawicel = std::make_unique<SerialCanusbPort>();
    b.skynam = std::make_unique<SocketCanPort>();
    b.peak = std::make_unique<SocketCanPort>();
    b.inno = std::make_unique<SocketCanPort>();
    return b;
}

AdapterBackends AdapterBackends::Virtual(VirtualBus& bus) {
    AdapterBackends b;
    b.lawicel = bus.makePort("virtual-canusb");
    b.skynam = bus.makePort("virtual-skynam");
    b.peak = bus.makePort("virtual-pcan");
    b.inno = bus.makePort("virtual-innomaker");
    return b;
}

}  // namespace vrx
