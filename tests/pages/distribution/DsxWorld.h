#pragma once
// The whole program with the real power-distribution pages and one simulated
// module on the bus; a node on the bus keeps every frame that passes.
//
//     DsxWorld x;          // module 20/7 on the bus, nothing open yet
//     x.connect();         // bus open, module identified and read
//     x.page().Press_Output(3);
#include <memory>
#include <vector>

#include "ShellWorld.h"
#include "pages/distribution/Form_DSX4810.h"
#include "pages/distribution/Form_V12.h"

namespace vrx::testing {

inline ShellWorldOptions Not_Started(const std::string& commandLine,
                                     std::function<std::shared_ptr<void>(ui::FormRegistry&)> beforeShell = {}) {
    ShellWorldOptions o;
    o.CommandLine = commandLine;
    o.start = false;
    o.beforeShell = std::move(beforeShell);
    return o;
}

struct DsxWorld {
    ShellWorld w;
    devsim::SimDevice& dev;
    std::vector<TrameCAN> seen;  // every frame on the bus, from anyone
    std::unique_ptr<VirtualBus::Node> sniffer;
    uint64_t nowMs = 0;
    bool live = true;  // the module sends its live frames

    // beforeShell: a renderer attached to the forms before the program exists.
    explicit DsxWorld(const std::string& commandLine = "",
                      std::function<std::shared_ptr<void>(ui::FormRegistry&)> beforeShell = {})
        : w(Not_Started(commandLine, std::move(beforeShell))), dev(w.sim.add(20, 7)) {
        Register_Distribution_Pages(w.V());
        w.V().Start();
        sniffer = w.bus.attachNode([this](const TrameCAN& f) { seen.push_back(f); });
    }

    Protocol& P() { return w.P(); }
    Form_DSX4810& page() { return *w.V().Pages.Get_As<Form_DSX4810>(PAGE_DSX4810); }
    Form_V12& v12() { return page().V12(); }

    // Bus open, the module heard, selected, identified and read (twice).
    void connect() {
        w.openBus();
        w.announce(dev);
        run(4000);
    }
    // Time passes with the module's live frames every 100 ms.
    void run(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 100) {
            if (live) w.sim.live(nowMs);
            w.run(100);
            nowMs += 100;
        }
    }
    // Frames on an identifier (with its format) seen since the last clear.
    std::vector<TrameCAN> frames(uint32_t id, bool extended) const {
        std::vector<TrameCAN> out;
        for (const TrameCAN& f : seen)
            if (f.ID == id && f.extended() == extended) out.push_back(f);
        return out;
    }
    // Requests of one command to one address the module received.
    size_t requests(uint8_t command, uint32_t address) const {
        size_t n = 0;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == command && (uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]) == address) ++n;
        return n;
    }
    // The simulated module's outputs as its drive frames left them: driven, forced on, forced off (bytes 3..7).
    std::vector<uint8_t> simMasks(size_t base) { return {dev.liveState().begin() + long(base), dev.liveState().begin() + long(base) + 5}; }
};

}  // namespace vrx::testing
