#pragma once
// The whole program with the real power-box page and channel editor, and a
// simulated box on the bus.
//
//     KrmWorld x(7);            // a kind-7 box, serial 5, configured, identified, read
//     x.page().Iovl(0) ...      // the page
//     x.dev.param(0x90) ...     // what the box holds

#include <string>
#include <vector>

#include "ShellWorld.h"
#include "channels/ShellChannelsHost.h"
#include "pages/powerbox/Form_KRM.h"
#include "shell/Form_SuperUser.h"

namespace vrx::testing {

// A plausible configuration in the box's parameter memory.
inline void Configure_Box(devsim::SimDevice& d) {
    auto set = [&](size_t at, std::vector<uint8_t> bytes) {
        for (size_t k = 0; k < bytes.size(); ++k) d.setParam(at + k, bytes[k]);
    };
    d.setFirmware(3, 6, 0);
    d.setUserName("Front");
    set(0x20, {0x8C, 0xF0, 0x01, 0x10, 0x8C, 0xF0, 0x01, 0x11, 0x00, 0x00, 0x02, 0x20, 0x8C, 0xF0, 0x01, 0x12});
    set(0x30, {0x00, 0x64, 0x00, 0xC8, 0x01, 0xF4});
    set(0x38, {0x00, 0x00, 0x02});
    set(0x3C, {0x8C, 0xF0, 0x01, 0x13, 0xF6, 0x00, 0x8C, 0x64, 0, 0, 0, 0});  // Tpwm 0xF6 = 16 ms, no regulator
    for (size_t i = 0; i < 6; ++i) {
        const std::string name = "Out" + std::to_string(i + 1);
        for (size_t k = 0; k < 8; ++k) d.setParam(0x50 + 8 * i + k, k < name.size() ? uint8_t(name[k]) : uint8_t(' '));
        set(0x90 + 8 * i, {uint8_t(50 + i), 35, 30, 90, 160, 0x05, 100, uint8_t(i)});
    }
    set(0xD0, {'P', 'r', 'e', 's', 's', ' ', ' ', 0, 'T', 'e', 'm', 'p', ' ', ' ', ' ', 0});
    set(0xE0, {0x00, 0x0A, 0x00, 0x64, 0xFF, 0xF6, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    set(0xF0, {2, 3});
    d.setParam(0xFF, 14);
    // The channel editor's areas: message identifiers and names, channels, strategies.
    for (size_t m = 0; m < 14; ++m) {
        set(0x100 + 16 * m, {0x00, 0x00, 0x03, uint8_t(m), 0x00, uint8_t(m), 0xFF, 0xFF});
        set(0x108 + 16 * m, {'M', 's', 'g', uint8_t('A' + m), ' ', ' ', ' ', ' '});
    }
    set(0x1E0, {0, 0, 1, 2, 3, 4});
    for (size_t c = 0; c < 16; ++c)
        set(0x200 + 16 * c, {uint8_t(c % 14), 0, 8, 0, 1, 0, 1, 0, 0, 'C', 'h', uint8_t('a' + c), ' ', ' ', ' ', ' '});
    for (size_t k = 0; k < 12; ++k) set(0x300 + 16 * k, {0, 1, 0, 0, 10, 2, 1, 0, 5, 0, 3, 0, 0, 0, 0, 50});
    for (size_t k = 0x3C0; k < 0x400; ++k) d.setParam(k, 0);
    for (size_t k = 0x1F0; k < 0x1FF; ++k) d.setParam(k, 0);
}

struct KrmWorld {
    ShellWorld w;
    devsim::SimDevice& dev;

    explicit KrmWorld(uint8_t kind = 7, bool configure = true, bool identify = true, bool factory = false)
        : w(Options(factory)), dev(w.sim.add(kind, 5)) {
        if (factory) w.V().Pages.Register(WINDOW_SUPERUSER, [this] { return std::make_unique<Form_SuperUser>(w.V()); });
        Register_Channel_Editor(w.V());
        Register_Power_Box_Page(w.V());
        w.V().Start();
        if (configure) Configure_Box(dev);
        if (identify) {
            w.openBus();
            w.announce(dev);
            w.run(4000);  // identification, selection and the automatic Read All
        }
    }
    static ShellWorldOptions Options(bool factory) {
        ShellWorldOptions o;
        if (factory) o.CommandLine = "/ZEVADA";
        o.start = false;
        return o;
    }

    Shell& V() { return w.V(); }
    Protocol& P() { return w.P(); }
    Form_KRM& page() { return *dynamic_cast<Form_KRM*>(w.V().Pages.Get(PAGE_KRM)); }
    CANchannels& editor() { return *Channel_Editor(w.V()); }

    Form_SuperUser* factory() { return dynamic_cast<Form_SuperUser*>(w.V().Pages.Get(WINDOW_SUPERUSER)); }
    // Lets time pass with the box broadcasting its live frames.
    void live(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 50) {
            now += 50;
            w.sim.live(now);
            w.run(50);
        }
    }
    uint64_t now = 12566;
    // The simulated box's live state (tools/devsim/live/PowerBox.cpp), set up first.
    std::vector<uint8_t>& boxState() {
        if (dev.liveState().empty()) w.sim.live(now);
        return dev.liveState();
    }
    // Frames on the bus with this identifier, oldest first.
    std::vector<TrameCAN> onBus(uint32_t id) const {
        std::vector<TrameCAN> out;
        for (const TrameCAN& f : w.bus.history())
            if (f.ID == id) out.push_back(f);
        return out;
    }

    // Reads the device addresses the box was asked for, in order (command 0).
    std::vector<std::pair<uint32_t, int>> reads() const {
        std::vector<std::pair<uint32_t, int>> out;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == 0)
                out.emplace_back((uint32_t(f.Data[1]) << 16) | (uint32_t(f.Data[2]) << 8) | f.Data[3], f.Data[4] * 256 + f.Data[5]);
        return out;
    }
    // Write frames the box received as (address, byte).
    std::vector<std::pair<uint32_t, int>> writes() const {
        std::vector<std::pair<uint32_t, int>> out;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == 1) out.emplace_back((uint32_t(f.Data[1]) << 16) | (uint32_t(f.Data[2]) << 8) | f.Data[3], f.Data[6]);
        return out;
    }
    // The box's parameter bytes.
    std::vector<uint8_t> params(size_t at, size_t n) const {
        std::vector<uint8_t> v;
        for (size_t k = 0; k < n; ++k) v.push_back(dev.param(at + k));
        return v;
    }
    // Puts one frame into the page's decoder as the receive tick does.
    void frame(uint32_t id, std::array<uint8_t, 8> data) {
        P().RX_Frame = TrameCAN{};
        P().RX_Frame.ID = id;
        P().RX_Frame.Flags = TrameCAN::EXTENDED;
        P().RX_Frame.DLC = 8;
        P().RX_Frame.Data = data;
        page().Decripte_Protocole_KRM();
    }
};

}  // namespace vrx::testing
