#include "tools/devsim/SimulatedBus.h"

namespace vrx::devsim {

const std::vector<Simulated_Member>& Simulated_Bus() {
    using T = Simulated_Member::Type;
    static const std::vector<Simulated_Member> bus = {
        {T::Device, 7, 1, "", 0, "power box"},
        {T::Device, 12, 2, "", 0, "battery"},
        {T::Device, 14, 3, "", 0, "lambda controller"},
        {T::Device, 2, 4, "", 0, "input modules"},
        {T::Device, 16, 5, "", 0, "vehicle control unit"},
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
        if (*m.name) d.setUserName(m.name);
        break;
    }
    case Simulated_Member::Type::Keypad: sim.addKeypad(m.node); break;
    case Simulated_Member::Type::Dcdc: sim.addDcdc(); break;
    }
}

void Add_Simulated_Bus(SimBus& sim) {
    for (const Simulated_Member& m : Simulated_Bus()) Add_Member(sim, m);
}

}  // namespace vrx::devsim
