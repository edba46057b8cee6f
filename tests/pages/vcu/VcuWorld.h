#pragma once
// The program with the real Form_VCU over the shell's stand-ins, simulated
// devices on the virtual bus, and readers of what reached a device.
#include <string>
#include <vector>

#include "ShellWorld.h"
#include "pages/vcu/Form_QIXsaisie.h"
#include "pages/vcu/Form_VCU.h"
#include "pages/vcu/VcuLogic.h"

namespace vrx::testing {

// One write block as the device received it: its first address and its bytes.
struct Written {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    friend bool operator==(const Written&, const Written&) = default;
};

inline uint32_t Request_Address(const TrameCAN& f) {
    return uint32_t{f.Data[1]} << 16 | uint32_t{f.Data[2]} << 8 | f.Data[3];
}

// The read requests (command 0) a device received, in order.
inline std::vector<vcu::Read_Request> Reads(const devsim::SimDevice& d) {
    std::vector<vcu::Read_Request> out;
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 0) out.push_back({Request_Address(f), uint32_t{f.Data[4]} << 8 | f.Data[5]});
    return out;
}

// The write blocks (command 1) a device received, in order.
inline std::vector<Written> Writes(const devsim::SimDevice& d) {
    std::vector<Written> out;
    int left = 0;
    for (const TrameCAN& f : d.requests()) {
        if (f.Data[0] != 1) continue;
        if (left == 0) out.push_back({Request_Address(f), {}});
        out.back().bytes.push_back(f.Data[6]);
        left = f.Data[5] - 1;
    }
    return out;
}

struct VcuWorld {
    ShellWorld w;
    explicit VcuWorld(const std::string& commandLine = {}) : w(commandLine) { Register_VCU_Page(w.V()); }
    explicit VcuWorld(ShellWorldOptions o) : w(std::move(o)) { Register_VCU_Page(w.V()); }

    Form_VCU& page() { return *w.V().Pages.Get_As<Form_VCU>(PAGE_VCU); }
    Form_QIXsaisie& dialog() { return page().Saisie(); }
    Protocol& P() { return w.P(); }

    // Opens the bus; the device is found, selected, identified and read.
    void connect(devsim::SimDevice& d) {
        w.openBus();
        w.announce(d);
        w.run(3000);
    }

    // The page shows a configuration of `kind` without any device (as after a file open).
    void showFile(uint8_t kind) {
        P().DeviceKind = 0;
        w.V().FileDeviceKind = kind;
        P().AppState = 2;
        bool fromFile = true;
        page().Refresh_Value(kind, fromFile);
    }

    // Cells as a read or a file load leaves them.
    void received(int first, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            Image_Cell& c = P().Img.Image_Param.at(static_cast<size_t>(first) + i);
            c.Value = bytes[i];
            c.Received = true;
        }
    }
    uint8_t cell(int i) { return P().Img.Image_Param.at(static_cast<size_t>(i)).Value; }
    std::vector<uint8_t> cells(int first, int count) {
        std::vector<uint8_t> v;
        for (int i = 0; i < count; ++i) v.push_back(cell(first + i));
        return v;
    }
};

}  // namespace vrx::testing
