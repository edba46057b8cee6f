/*
 * Builds the fixed table of simulated members and puts them on a SimBus. Simulated_Bus() holds one
 * entry per member, and Add_Member() turns an entry into a device, a keypad or a DCDC. Some
 * devices also get extra settings from a small setup function.
 */
#include "tools/devsim/SimulatedBus.h"

namespace vrx::devsim {

namespace {

// Writes the bytes in order into consecutive parameters, starting at `at`.
void Put(SimDevice& d, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) d.setParam(at++, b);
}

// The power box takes its output-drive message on 0x220 (11 bits).
void Power_Box_Setup(SimDevice& d) { Put(d, 0x28, {0x00, 0x00, 0x02, 0x20}); }

// The vehicle control unit broadcasts on 0x0018FF00..0x0018FF06 (29 bits).
void Vcu_Setup(SimDevice& d) { Put(d, 0x40, {0x80, 0x18, 0xFF, 0x00}); }

}  // namespace

const std::vector<Simulated_Member>& Simulated_Bus() {
    using T = Simulated_Member::Type;
    // A function-local static, so it is built once on the first call, and every caller gets a
    // reference to the same vector. Device addresses follow kind << 16 | serial; for example, the
    // power box is 7 << 16 | 1 = 458753.
    static const std::vector<Simulated_Member> bus = {
        {T::Device, 7, 1, "", 0, "power box", Power_Box_Setup},
        {T::Device, 12, 2, "", 0, "battery"},
        {T::Device, 14, 3, "", 0, "lambda controller"},
        {T::Device, 2, 4, "", 0, "input modules"},
        {T::Device, 16, 5, "", 0, "vehicle control unit", Vcu_Setup},
        {T::Device, 13, 6, "", 0, "scooter control unit"},
        {T::Device, 240, 7, "", 0, "handlebar unit"},
        {T::Device, 20, 8, "", 0, "power distribution"},
        {T::Device, 20, 9, "ZUVIVU", 0, "power distribution, canopy variant"},
        {T::Keypad, 0, 0, "", 0x15, "PKP2600 startup setting"},
        {T::Dcdc, 0, 0, "", 0, "DCDC (factory mode)"},
    };
    return bus;
}

void Add_Member(SimBus& sim, const Simulated_Member& m) {
    switch (m.type) {
    case Simulated_Member::Type::Device: {
        SimDevice& d = sim.add(m.kind, m.serial);
        // A name with a non-empty first character replaces the default; "" keeps "SIM-" plus the
        // serial.
        if (*m.name) d.setUserName(m.name);
        if (m.setup) m.setup(d);
        break;
    }
    // Keypad and DCDC entries use only their node or nothing, ignoring kind and serial.
    case Simulated_Member::Type::Keypad: sim.addKeypad(m.node); break;
    case Simulated_Member::Type::Dcdc: sim.addDcdc(); break;
    }
}

void Add_Simulated_Bus(SimBus& sim) {
    for (const Simulated_Member& m : Simulated_Bus()) Add_Member(sim, m);
}

}  // namespace vrx::devsim
