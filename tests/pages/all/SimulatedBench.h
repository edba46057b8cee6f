#pragma once
// The program, with every real page and in factory mode (/ZEVADA), against the
// bus of "run.sh --simulate" (tools/devsim/SimulatedBus) served on a
// pseudo-terminal and reached through the CANUSB serial backend. The program's
// clock follows the real one, on which the simulator runs.
//
//     SimulatedBench b;  b.w->openBus();  b.until([&] { return ...; }, 5);
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "AllPagesWorld.h"
#include "link/SerialCanusbPort.h"
#include "tools/devsim/PtyServer.h"
#include "tools/devsim/SimulatedBus.h"

namespace vrx::testing {

struct SimulatedBench {
    devsim::PtyServer server;
    std::unique_ptr<ShellWorld> w;

    // beforeShell: a renderer attached to the forms before the program exists.
    explicit SimulatedBench(std::function<std::shared_ptr<void>(ui::FormRegistry&)> beforeShell = {}) {
        std::string error;
        EXPECT_TRUE(server.open(error)) << error;
        devsim::Add_Simulated_Bus(server.sim());
        server.start();
        ShellWorldOptions o = Real_Pages("/ZEVADA");
        o.beforeShell = std::move(beforeShell);
        o.backends = [this](VirtualBus& bus) {
            AdapterBackends b = AdapterBackends::Virtual(bus);
            b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), std::chrono::milliseconds(1000));
            return b;
        };
        w = std::make_unique<ShellWorld>(o);
        Register_All_Pages(w->V());
        w->V().Start();
    }
    ~SimulatedBench() {
        w.reset();
        server.stop();
    }
    // The program's clock follows the real one, which the simulator runs on.
    template <class F>
    bool until(F done, double seconds) {
        using namespace std::chrono;
        const auto start = steady_clock::now(), end = start + milliseconds(int(seconds * 1000));
        auto last = start;
        while (!done() && steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(2));
            const auto now = steady_clock::now();
            const auto ms = duration_cast<milliseconds>(now - last).count();
            if (ms <= 0) continue;
            w->run(uint64_t(ms));
            last += milliseconds(ms);
        }
        return done();
    }
    template <class F>
    auto sim(F f) {
        return server.locked([&] { return f(server.sim()); });
    }
    // The device at address is selected, identified and read (the automatic Read All has ended).
    bool selected_and_read(uint32_t address, double seconds) {
        return until([&] {
            return w->P().Adresse_Module == address && w->P().Device_Identified() && !w->P().Transfer_Busy &&
                   !w->V().Auto_ReadAll && w->tb().ReadAll_.BackColor == ui::colors::ButtonFace && w->tb().ReadAll_.Enabled;
        }, seconds);
    }
    ui::Node* node(const std::string& key) { return w->tb().tvwCANbus_.Nodes.Find(key); }
    // Distinct texts a box shows over a while.
    std::set<std::string> texts(const ui::TextBox& box, double seconds) {
        std::set<std::string> seen;
        until([&] {
            seen.insert(box.Text);
            return false;
        }, seconds);
        return seen;
    }
};

}  // namespace vrx::testing
