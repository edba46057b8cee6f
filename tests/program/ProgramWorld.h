#pragma once
// The whole program headless with every real page, on the virtual bus with the
// devices that "./run.sh --simulate" puts there, broadcasting their live frames
// and announcing themselves as the simulator program does.
//
//     ProgramWorld x;                 // bus open, every device heard
//     x.select(x.lambda);  x.live(2000);
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ShellWorld.h"
#include "tools/devsim/SimulatedBus.h"
#include "tests/support/AllPages.h"

namespace vrx::testing {

struct ProgramWorld {
    ShellWorld w;
    // Every device of "./run.sh --simulate", in its order (its one table,
    // tools/devsim/SimulatedBus.cpp); its keypad and converter are left out.
    std::vector<devsim::SimDevice*> bus;
    // The first of each kind the tests name.
    devsim::SimDevice& krm;
    devsim::SimDevice& bms;
    devsim::SimDevice& lambda;
    devsim::SimDevice& qix;
    devsim::SimDevice& vcu;
    devsim::SimDevice& scooter;
    devsim::SimDevice& handlebar;
    devsim::SimDevice& dsx;
    uint64_t now = 0;  // the simulator's time, in step with the program's clock

    explicit ProgramWorld(const std::string& commandLine = "", bool open = true)
        : w(Options(commandLine)),
          bus(Add_Devices(w.sim)),
          krm(Of_Kind(7)),
          bms(Of_Kind(12)),
          lambda(Of_Kind(14)),
          qix(Of_Kind(2)),
          vcu(Of_Kind(16)),
          scooter(Of_Kind(13)),
          handlebar(Of_Kind(240)),
          dsx(Of_Kind(20)) {
        // Answers reach the program at the pace of a 1 Mbit/s bus, as through an adapter.
        w.bus.setPacing(1000, [this] { return std::chrono::microseconds(w.clock.nowMicros()); });
        Register_All_Pages(w.V());
        w.V().Start();
        if (open) {
            w.openBus();
            live(2500);  // every device announced itself and has its node
        }
    }
    static ShellWorldOptions Options(const std::string& commandLine) {
        ShellWorldOptions o;
        o.CommandLine = commandLine;
        o.start = false;
        o.standIns = false;
        return o;
    }

    Shell& V() { return w.V(); }
    Protocol& P() { return w.P(); }
    Form_MainToolBox& tb() { return w.tb(); }
    std::vector<devsim::SimDevice*> devices() { return bus; }
    static std::vector<devsim::SimDevice*> Add_Devices(devsim::SimBus& sim) {
        std::vector<devsim::SimDevice*> added;
        for (const devsim::Simulated_Member& m : devsim::Simulated_Bus())
            if (m.type == devsim::Simulated_Member::Type::Device) {
                devsim::Add_Member(sim, m);
                added.push_back(sim.find(m.address()));
            }
        return added;
    }
    devsim::SimDevice& Of_Kind(uint8_t kind) {
        for (devsim::SimDevice* d : bus)
            if (d->kind() == kind) return *d;
        throw std::runtime_error("no device of kind " + std::to_string(kind) + " in run.sh --simulate");
    }

    // Lets time pass in 10 ms steps, the devices sending their live frames every
    // 100 ms and announcing themselves after a second without a request.
    void live(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 10) {
            now += 10;
            w.sim.live(now);
            w.sim.heartbeat(now);
            w.run(10);
        }
    }
    // Lets time pass, looking every millisecond, until `done` holds or `ms` have
    // passed; true when it holds.
    template <class F>
    bool live_until(uint64_t ms, F done) {
        for (uint64_t t = 0; t < ms && !done(); ++t) {
            ++now;
            w.sim.live(now);
            w.sim.heartbeat(now);
            w.run(1);
        }
        return done();
    }

    // Clicks the device's node as the user does; false when it has no node.
    bool select(const devsim::SimDevice& d) { return w.click(d); }
    template <class T>
    T& page(const char* name) { return *dynamic_cast<T*>(w.V().Pages.Get(name)); }
    bool identified() { return P().Device_Identified(); }
    std::string label() { return tb().LabelDevice_.Caption; }
    std::string wip() { return tb().WorkInProgress_.Text; }
};

}  // namespace vrx::testing
