#pragma once
// A scooter control unit (kind 13) on the simulated bus with its page, and the
// requests the unit received, decoded.
#include <string>
#include <vector>

#include "ShellWorld.h"
#include "pages/scooter/Form_ZODozav.h"

namespace vrx::testing {

struct Request {
    uint8_t Command;
    uint32_t Address;
    int Count;  // read: bytes asked; write: frames left including this one
    uint8_t Value;
    friend bool operator==(const Request&, const Request&) = default;
};

// The requests of one command the device received, but for the code checksum
// the toolbox asks for twice a second.
inline std::vector<Request> Requests(const devsim::SimDevice& d, int command) {
    std::vector<Request> out;
    for (const TrameCAN& f : d.requests()) {
        if (f.Data[0] != command) continue;
        const bool poll = f.Data[1] == 0xF0 && f.Data[2] == 0x00 && f.Data[3] == 0x14;
        if (poll) continue;  // the toolbox's identification poll, twice a second
        out.push_back({f.Data[0], uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3],
                       f.Data[4] * 256 + f.Data[5], f.Data[6]});
    }
    return out;
}

struct Scooter {
    ShellWorld w;
    devsim::SimDevice& dev;
    explicit Scooter(const std::string& commandLine = "", uint16_t serial = 6)
        : w(commandLine), dev(w.sim.add(13, serial)) {
        Register_Scooter_Page(w.V());
    }
    Form_ZODozav& page() { return *w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV); }
    // The unit makes itself heard: alone on the bus, it is selected, identified and read.
    void start() {
        w.openBus();
        w.announce(dev);
        w.run(3000);
    }
};

}  // namespace vrx::testing
