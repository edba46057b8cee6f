#pragma once
// The whole program with every real page, and one simulated device of a kind,
// selected and read the way the technician does it.
//
//     AllPagesWorld a(16);             // a vehicle control unit
//     a.dev.setParam(0x40, 7);         // before the page reads it
//     a.select();                      // tree click, identification, Read All
//     a.writeAll();                    // the toolbox's Write All
#include <string>
#include <vector>

#include "AllPages.h"
#include "ShellWorld.h"

namespace vrx::testing {

inline ShellWorldOptions Real_Pages(const std::string& commandLine) {
    ShellWorldOptions o;
    o.CommandLine = commandLine;
    o.standIns = false;
    o.start = false;
    return o;
}

struct AllPagesWorld {
    ShellWorld w;
    devsim::SimDevice& dev;

    explicit AllPagesWorld(uint8_t kind, uint16_t serial = 5, const std::string& commandLine = "/ZEVADA")
        : w(Real_Pages(commandLine)), dev(w.sim.add(kind, serial)) {
        Register_All_Pages(w.V());
        w.V().Start();
    }

    // The bus opens, the device makes itself heard, the technician clicks its
    // node; identification and the automatic Read All follow.
    void select(uint64_t ms = 6000) {
        w.openBus();
        w.announce(dev);
        w.run(1500);
        if (w.P().Adresse_Module != dev.address()) w.click(dev);
        w.run(ms);
    }

    void readAll(uint64_t ms = 6000) {
        w.tb().ReadAll_.userClick();
        w.run(ms);
    }
    void writeAll(uint64_t ms = 8000) {
        w.tb().WriteAll_.userClick();
        w.run(ms);
    }

    std::vector<uint8_t> params() const {
        std::vector<uint8_t> p;
        for (size_t i = 0; i < PARAM_SIZE; ++i) p.push_back(dev.param(i));
        return p;
    }
    // Write requests (command 1) the device received since the last clear.
    size_t writes() const { return dev.countRequests(1); }
};

}  // namespace vrx::testing
