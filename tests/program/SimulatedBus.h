#pragma once
// The devices of "./run.sh --simulate", read from run.sh itself: the one place
// the simulated bus is described. The program tests put exactly these devices on
// their virtual bus, and hand the same options to the devsim program, so a device
// added to run.sh is selected, identified and upgraded by the tests too.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/devsim/PtyServer.h"
#include "tools/devsim/SimBus.h"

#ifndef VRX_RUN_SH
#error "VRX_RUN_SH: the path of run.sh"
#endif

namespace vrx::testing {

struct Simulated_Bus {
    // devsim's device options as run.sh passes them, from the first --kind on
    // (a --firmware option and its file are left out: run.sh names its own file).
    std::vector<std::string> options;
    // Options run.sh passes that these tests do not turn into a device.
    std::vector<std::string> unknown;
};

// Reads run.sh's devsim command line (its continued lines joined).
inline Simulated_Bus Read_Simulated_Bus(const std::string& path = VRX_RUN_SH) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line, command, joined;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\\') {
            joined += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        joined += line;
        if (command.empty() && joined.find("devsim ") != std::string::npos && joined.find("--pty") != std::string::npos)
            command = joined;
        joined.clear();
    }
    Simulated_Bus bus;
    std::istringstream words(command);
    std::string w;
    bool devices = false;
    // Options that take a value, and options alone.
    auto withValue = [](const std::string& o) {
        return o == "--kind" || o == "--serial" || o == "--name" || o == "--ident";
    };
    auto alone = [](const std::string& o) {
        return o == "--11bit" || o == "--fixed-id" || o == "--left" || o == "--boot";
    };
    while (words >> w) {
        if (w[0] == '>' || w[0] == '&' || w[0] == '|') break;  // the command ends
        if (w == "--kind") devices = true;
        if (!devices) continue;
        if (w == "--firmware") {
            words >> w;
        } else if (withValue(w)) {
            std::string v;
            words >> v;
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            bus.options.push_back(w);
            bus.options.push_back(v);
        } else if (alone(w)) {
            bus.options.push_back(w);
        } else {
            bus.unknown.push_back(w);
        }
    }
    return bus;
}

// Adds the devices the options describe to `sim`, in their order, as the devsim
// program does.
inline std::vector<devsim::SimDevice*> Add_Devices(devsim::SimBus& sim, const std::vector<std::string>& options) {
    struct Wanted {
        int kind = -1, serial = 1;
        std::string name, ident;
        bool std11 = false, fixedId = false, left = false, boot = false;
    };
    std::vector<Wanted> wanted;
    for (size_t i = 0; i < options.size(); ++i) {
        const std::string& o = options[i];
        const std::string v = i + 1 < options.size() ? options[i + 1] : std::string();
        if (o == "--kind") {
            wanted.emplace_back();
            wanted.back().kind = std::stoi(v, nullptr, 0);
        }
        if (wanted.empty()) throw std::runtime_error(o + " before --kind");
        Wanted& d = wanted.back();
        if (o == "--serial") d.serial = std::stoi(v, nullptr, 0);
        if (o == "--name") d.name = v;
        if (o == "--ident") d.ident = v;
        if (o == "--11bit") d.std11 = true;
        if (o == "--fixed-id") d.fixedId = true;
        if (o == "--left") d.left = true;
        if (o == "--boot") d.boot = true;
        if (o == "--kind" || o == "--serial" || o == "--name" || o == "--ident") ++i;
    }
    std::vector<devsim::SimDevice*> added;
    for (const Wanted& s : wanted) {
        devsim::SimDevice d = (s.std11 && s.kind == 18)
                                  ? devsim::SimDevice::DataAcquisition()
                                  : devsim::SimDevice(static_cast<uint8_t>(s.kind), static_cast<uint16_t>(s.serial), s.left);
        if (s.std11) d.setRequestMode(devsim::RequestMode::Std11);
        else if (s.fixedId) d.setRequestMode(devsim::RequestMode::FixedId);
        if (!s.name.empty()) d.setUserName(devsim::Utf8ToCp1252(s.name));
        if (!s.ident.empty()) d.setIdentString(devsim::Utf8ToCp1252(s.ident));
        d.setBootMode(s.boot);
        added.push_back(&sim.add(std::move(d)));
    }
    return added;
}

}  // namespace vrx::testing
