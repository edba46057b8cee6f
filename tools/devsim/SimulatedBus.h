#pragma once
// The simulated bus of "run.sh --simulate" (devsim --simulated-bus): one device
// of every kind the program has a window for, in one table, so that the
// simulator, the tests and the README name the same bus.
#include <cstdint>
#include <vector>

#include "tools/devsim/SimBus.h"

namespace vrx::devsim {

struct Simulated_Member {
    enum class Type { Device, Keypad, Dcdc };
    Type type = Type::Device;
    uint8_t kind = 0;        // a device: its kind and serial number (address kind << 16 | serial)
    uint16_t serial = 0;
    const char* name = "";   // a device: its user name ("": the default "SIM-" + serial)
    uint8_t node = 0;        // a keypad: its CANopen node ID
    const char* window = ""; // the window that shows it
    // A device: the settings it holds besides the simulator's defaults (nullptr: none),
    // such as the identifiers it sends on and listens to; a device sends nothing on a
    // blank or zero identifier, and no two members share one that one of them listens on.
    void (*setup)(SimDevice&) = nullptr;

    // A device's address (its tree node is "ID" + the address in decimal).
    uint32_t address() const { return uint32_t(kind) << 16 | serial; }
};

// In the order they are put on the bus; the power box comes first.
const std::vector<Simulated_Member>& Simulated_Bus();

// The member put on a bus as the simulator does it.
void Add_Member(SimBus& sim, const Simulated_Member& m);
// Every member of Simulated_Bus().
void Add_Simulated_Bus(SimBus& sim);

}  // namespace vrx::devsim
