#pragma once
// A whole link world for tests: virtual bus with simulated devices, the adapter
// layer over it, the link core with a small stand-in toolbox and error log, and
// scripted services on virtual time.
#include <functional>
#include <memory>
#include <string>

#include "link/CanAdapters.h"
#include "link/VirtualBus.h"
#include "protocol/LinkWindow.h"
#include "protocol/Protocol.h"
#include "tools/devsim/SimBus.h"
#include "ui/Ui.h"
#include "ui/testing/Testing.h"

namespace vrx::testing {

// The toolbox controls the core paints, and a record of the toolbox methods it calls.
class StandInToolbox : public ui::Form, public ToolboxPort {
public:
    explicit StandInToolbox(ui::FormRegistry& r) : ui::Form(r, "Form_MainToolBox") {
        LabelDevice_.Caption = "No Device Identified";
        Shape_BootMode_.FillColor = COLOR_GREEN;
        BufferBar_.Max = 2000;
        Timer1_.Interval = 200;
        ReadAll_.BackColor = COLOR_BUTTON_FACE;
        WriteAll_.BackColor = COLOR_BUTTON_FACE;
    }
    ui::TextBox WorkInProgress_{*this, "WorkInProgress"};
    ui::ProgressBar BufferBar_{*this, "BufferBar"};
    ui::Shape Shape_BootMode_{*this, "Shape_BootMode"};
    ui::Label Label18_{*this, "Label18"};
    ui::Label LabelDevice_{*this, "LabelDevice"};
    ui::Label LabelReceivedMsg_{*this, "LabelReceivedMsg"};
    ui::TextBox TB_debug_{*this, "TB_debug"};
    ui::TreeView tvwCANbus_{*this, "tvwCANbus"};
    ui::CheckBox CheckMainTB_ExtFilter_{*this, "CheckMainTB_ExtFilter"};
    ui::CommandButton ReadAll_{*this, "ReadAll"};
    ui::CommandButton WriteAll_{*this, "WriteAll"};
    ui::Timer Timer1_{*this, "Timer1"};

    int readGris = 0, writeGris = 0, writeAllClicks = 0, readAllClicks = 0;
    bool locked = false;  // the device shown write-locked
    std::vector<std::string> clickedKeys;

    ui::TextBox& WorkInProgress() override { return WorkInProgress_; }
    ui::ProgressBar& BufferBar() override { return BufferBar_; }
    ui::Shape& Shape_BootMode() override { return Shape_BootMode_; }
    ui::Label& Label18() override { return Label18_; }
    ui::Label& LabelDevice() override { return LabelDevice_; }
    ui::Label& LabelReceivedMsg() override { return LabelReceivedMsg_; }
    ui::TextBox& TB_debug() override { return TB_debug_; }
    ui::TreeView& tvwCANbus() override { return tvwCANbus_; }
    ui::CheckBox& CheckMainTB_ExtFilter() override { return CheckMainTB_ExtFilter_; }
    ui::CommandButton& ReadAll() override { return ReadAll_; }
    ui::CommandButton& WriteAll() override { return WriteAll_; }
    ui::Timer& Timer1() override { return Timer1_; }
    bool Write_Locked() override { return locked; }
    void SetWriteGris() override { ++writeGris; WriteAll_.BackColor = COLOR_BUTTON_FACE; }
    void SetReadGris() override { ++readGris; ReadAll_.BackColor = COLOR_BUTTON_FACE; }
    void WriteAll_Click() override { ++writeAllClicks; }
    void ReadAll_Click() override { ++readAllClicks; }
    void tvwCANbus_NodeClick(ui::Node& node) override { clickedKeys.push_back(node.Key); }
};

class StandInErrorLog : public ui::Form, public ErrorLogPort {
public:
    explicit StandInErrorLog(ui::FormRegistry& r) : ui::Form(r, "Form_Erreur") {}
    ui::TextBox Text_Erreur_{*this, "Text_Erreur"};
    int fronts = 0;
    ui::TextBox& Text_Erreur() override { return Text_Erreur_; }
    void BringToFront() override { ++fronts; }
    void Add_Text_Erreur(const std::string& line) override {
        Text_Erreur_.Text = std::string(Text_Erreur_.Text) + line + "\r\n";
    }
};

struct World {
    ui::VirtualClock clock;
    ui::VirtualTimers timers{clock};
    ui::ScriptedMsgBox msg;
    ui::ScriptedFileDialog files;
    ui::RecordingBeep beep;
    ui::VirtualDescriptorWatch fds;
    ui::FormRegistry forms;
    VirtualBus bus;
    devsim::SimBus sim{bus};
    CanAdapters can;
    StandInToolbox toolbox{forms};
    StandInErrorLog errors{forms};
    ProtCAN_VRX link{forms};
    Protocol P{can, ui::Services{&msg, &files, &beep, &clock, &fds}, toolbox, errors, link};

    // backends: the adapters' channels; all four on the world's virtual bus when empty.
    explicit World(const std::function<AdapterBackends(VirtualBus&)>& backends = {})
        : can(backends ? backends(bus) : AdapterBackends::Virtual(bus)) {
        forms.setScheduler(&timers);
        toolbox.Load();
        link.Load();
        toolbox.tvwCANbus_.Nodes.Add("", ui::tvwLast, "BUS", "BUS");
    }

    // Opens the LAWICEL adapter on the virtual bus, as the toolbox does.
    void openBus() {
        can.TypeCable = CanAdapters::LAWICEL;
        can.Handle_CANUSB = can.Lawicel.canusb_Open("", "1000", 0, 0xFFFFFFFF, 1);
        P.BusOpen = true;
    }

    // Selects a device the way a click on its node does, for the link core's part.
    void select(uint32_t address, bool identified = true) {
        P.Adresse_Module = address;
        P.DeviceKind = static_cast<uint8_t>(address >> 16);
        if (identified) toolbox.LabelDevice_.Caption = "Device";
    }

    // Runs receive ticks (40 ms each) until nothing more arrives, at most n ticks.
    void pump(int n = 50) { timers.advance(40ull * n); }

    std::string errorLog() const { return errors.Text_Erreur_.Text; }
};

}  // namespace vrx::testing
