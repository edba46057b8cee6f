#pragma once
// The channel editor in a whole link world: a simulated power box on the virtual
// bus, the link core, a stand-in for what the shell gives the editor (help window,
// the power-box page's lists and analog names, the two dialogs, the shared flags),
// and helpers to read what reached the device.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "World.h"
#include "channels/CANchannels.h"
#include "channels/ChannelsHost.h"
#include "channels/ChannelsTransfer.h"

namespace vrx::testing {

class StandInHelp : public ui::Form {
public:
    explicit StandInHelp(ui::FormRegistry& r) : ui::Form(r, "Form_Help") {
        Frame_HelpCANsetup.Move(0, 0, 9495, 1935);
        Text_HelpCANsetup.Move(120, 240, 9255, 1575);
        Text_HelpCANsetup.Text = "Empty";
    }
    ui::Frame Frame_HelpCANsetup{*this, "Frame_HelpCANsetup"};
    ui::TextBox Text_HelpCANsetup{Frame_HelpCANsetup, "Text_HelpCANsetup"};
};

// The power-box page's controls the editor reads or builds.
class StandInPowerBoxPage : public ui::Form {
public:
    explicit StandInPowerBoxPage(ui::FormRegistry& r) : ui::Form(r, "Form_KRM") {
        TextKRM_AnalogName.add(0).Text = "Oil P";
        TextKRM_AnalogName.add(1).Text = "Fuel P";
        Combo_KeyPadNumMsg.Style = 2;
        ComboKRM_Sleep.Style = 2;
    }
    ui::ControlArray<ui::TextBox> TextKRM_AnalogName{*this, "TextKRM_AnalogName"};
    ui::ComboBox Combo_KeyPadNumMsg{*this, "Combo_KeyPadNumMsg"};
    ui::ComboBox ComboKRM_Sleep{*this, "ComboKRM_Sleep"};
};

// One frame of a write or read request that reached the device.
struct Access {
    uint32_t address;
    int value;  // the byte written, or the byte count of a read
    friend bool operator==(const Access&, const Access&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << std::hex << "{0x" << a.address << ", 0x" << a.value << "}" << std::dec;
}

struct ChannelsWorld : World, ChannelsHost {
    static constexpr uint32_t KRM5 = 0x070005;

    bool autoSend = true;
    uint8_t fileKind = 0;
    bool exiting = false;
    bool pageExists = true;
    StandInHelp help{forms};
    StandInPowerBoxPage page{forms};
    StartLength_Exchange bits;
    CANStartLength bitsDialog{forms, msg, bits};
    TrueTable_Exchange table;
    Check_TrueTable_Bit tableDialog{forms, table};
    // What the user does while a dialog is shown modally.
    std::function<void(ui::Form&)> onModal = [](ui::Form& f) { f.Unload(); };
    devsim::SimDevice& dev = sim.add(7, 5);
    CANchannels w{forms, *this};

    ChannelsWorld() {
        forms.setModalRunner([this](ui::Form& f) { onModal(f); });
        dev.setEnforceWriteLock(false);
        dev.setFirmware(3, 6, 0);
    }

    // ChannelsHost
    Protocol& P() override { return World::P; }
    bool AutoSend() override { return autoSend; }
    uint8_t FileDeviceKind() override { return fileKind; }
    bool ProgramExiting() override { return exiting; }
    ui::Frame* HelpFrame() override { return &help.Frame_HelpCANsetup; }
    ui::TextBox* HelpText() override { return &help.Text_HelpCANsetup; }
    std::string AnalogName(int i) override { return pageExists ? page.TextKRM_AnalogName(i).Text() : ""; }
    ui::ComboBox* KeyPadNumMsg() override { return pageExists ? &page.Combo_KeyPadNumMsg : nullptr; }
    ui::ComboBox* SleepMsg() override { return pageExists ? &page.ComboKRM_Sleep : nullptr; }
    CANStartLength& BitsDialog() override { return bitsDialog; }
    StartLength_Exchange& BitsExchange() override { return bits; }
    Check_TrueTable_Bit& TrueTableDialog() override { return tableDialog; }
    TrueTable_Exchange& TrueTableExchange() override { return table; }

    // The power box on the bus, identified and selected, the editor shown; what the
    // device saw so far is forgotten.
    void connect(uint32_t address = KRM5) {
        openBus();
        select(address);
        P().Send_Read(0xF00000, 16);
        pump(5);
        dev.clearRequests();
        w.Show_Editor();
    }

    // Selects the tab that shows the control, as the user would before using it.
    void reveal(const ui::Control& c) {
        for (const ui::Control* p = c.container(); p; p = p->container()) {
            if (p == &w.Frame_MSG) w.TabStrip_SETUP.userSelectTab(1);
            if (p == &w.Frame_Channels) w.TabStrip_SETUP.userSelectTab(2);
            for (int s = 0; s < STRATEGY_COUNT; ++s)
                if (p == &w.Frame_Strategies(s)) w.TabStrip_SETUP.userSelectTab(s + 3);
        }
    }

    std::string helpText() const { return help.Text_HelpCANsetup.Text; }

    // Write frames (address, byte) and read requests (address, count) the device got.
    std::vector<Access> writes() const { return accesses(1); }
    std::vector<Access> reads() const { return accesses(0); }
    std::vector<Access> accesses(uint8_t command) const {
        std::vector<Access> out;
        for (const TrameCAN& f : dev.requests()) {
            if (f.Data[0] != command) continue;
            const uint32_t address = (uint32_t(f.Data[1]) << 16) | (uint32_t(f.Data[2]) << 8) | f.Data[3];
            out.push_back({address, command == 1 ? f.Data[6] : (f.Data[4] << 8) | f.Data[5]});
        }
        return out;
    }

    // Parameter cells as a Read All or a file load leaves them.
    void received(uint32_t address, std::initializer_list<int> bytes) {
        size_t i = address - 0xF00000;
        for (int b : bytes) {
            Image_Cell& c = P().Img.Image_Param[i++];
            c.Value = static_cast<uint8_t>(b);
            c.Received = true;
        }
    }
};

}  // namespace vrx::testing
