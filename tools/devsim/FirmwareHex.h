#pragma once
// A firmware file (Intel-HEX) for a simulated device, to try an upgrade with:
// the device's identification, its firmware minor version + 1, its own boot
// version (so no boot update is offered), and 4 KB of code from 0x1000 with its
// code range in parameters 16..19.
#include <cstdint>
#include <string>

#include "tools/devsim/SimDevice.h"

namespace vrx::devsim {

std::string Firmware_Hex(const SimDevice& d);
// The same with code from 0x1000 up to `codeEnd` (excluded, at most 0xFFFF).
std::string Firmware_Hex(const SimDevice& d, uint16_t codeEnd);
// The same with boot code over 64 .. 4031 and a boot version one newer than
// the device's, so that a boot update is offered.
std::string Firmware_Hex_With_Boot(const SimDevice& d);

}  // namespace vrx::devsim
