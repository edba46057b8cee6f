#pragma once
// A whole program for tests: virtual bus with simulated devices, the shell over
// its adapter layer, scripted services on virtual time, and stand-in pages that
// honour what the shell relies on of a device page. Later page tests reuse it:
// register the real page over a stand-in with V().Pages.Register before start().
//
//     ShellWorld w;                      // started, no command-line switch
//     auto& a = w.sim.add(7, 5);         // a power box
//     w.openBus();  w.announce(a);  w.run(3000);
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/SerialCanusbPort.h"
#include "link/VirtualBus.h"
#include "shell/Shell.h"
#include "tools/devsim/SimBus.h"
#include "ui/Ui.h"
#include "ui/testing/Testing.h"

namespace vrx::testing {

// What every stand-in saw, in order ("ReadAll Form_KRM 7", "unload Form_KRM adapter open", ...).
using CallLog = std::vector<std::string>;

// A device page as the shell sees one: reads three areas (lock byte, user name,
// 32 setup bytes at 0xF00020), writes the setup bytes back, paints what was
// received, and has a timer of its own that sends nothing.
class StandInPage : public ui::Form, public DevicePage {
public:
    static constexpr uint32_t SETUP = 0xF00020;
    static constexpr int SETUP_SIZE = 32;

    StandInPage(Shell& v, const std::string& name, CallLog& log) : ui::Form(v.Forms, name), V(v), log_(log) {
        Caption = "Stand-in " + name;
        Move(3700, 0, 6000, 3000);
        Field.Move(120, 120, 4000, 315);
        Timer_Live.Interval = 100;
        Timer_Live.onTimer([this] { ++liveTicks; });
        onUnload([this] {
            log_.push_back("unload " + Name + (V.Can.Lawicel.port().isOpen() ? " adapter open" : " adapter closed"));
        });
    }

    ui::TextBox Field{*this, "Field"};
    ui::Timer Timer_Live{*this, "Timer_Live"};
    std::array<int, SETUP_SIZE> Setup{};  // the page's setup fields (-1 blank)
    int refreshes = 0, liveRefreshes = 0, frames = 0, liveTicks = 0;
    std::vector<uint8_t> kindsDecoded;

    ui::Form& form() override { return *this; }

    void ReadAll(uint8_t kind) override {
        log_.push_back("ReadAll " + Name + " " + std::to_string(kind));
        Protocol& P = V.P;
        if (!P.BusOpen) {
            V.Svc.msg->MsgBox("Bus not open", ui::vbOKOnly, "Cde not valid");
            return;
        }
        P.Send_Read(0xF00016, 1);
        P.Send_Read(0xF00018, 8);
        P.Send_Read(SETUP, SETUP_SIZE);
        V.CfgFileLoaded = false;
    }

    void WriteAll(uint8_t kind, bool& SaveFile) override {
        log_.push_back("WriteAll " + Name + " " + std::to_string(kind) + (SaveFile ? " file" : " bus"));
        Protocol& P = V.P;
        for (int i = 0; i < SETUP_SIZE; ++i) P.WriteBuffer(i + 1) = static_cast<uint8_t>(Setup[static_cast<size_t>(i)]);
        P.Send_Write(SETUP, SETUP_SIZE, P.WriteBuffer, SaveFile);
        if (!SaveFile) P.Send_Read(SETUP, SETUP_SIZE);
    }

    void Refresh_Value(uint8_t kind, bool& ReadFromFile) override {
        ++refreshes;
        Protocol& P = V.P;
        if (ReadFromFile)
            log_.push_back("Refresh " + Name + " " + std::to_string(kind) + " file, AppState " + std::to_string(P.AppState));
        for (int i = 0; i < SETUP_SIZE; ++i) {
            const Image_Cell& c = P.Img.Image_Param[0x20 + static_cast<size_t>(i)];
            if (c.Received) Setup[static_cast<size_t>(i)] = c.Value;
        }
        Field.Text = std::to_string(Setup[0]);
        Field.BackColor = P.Etat_Color(P.AppState);
        if (P.Img.Image_Param[22].Received) V.Form_MainToolBox.Set_Bouton_Lock();
        P.AppState = 0;
        P.Auto_WriteAll();
    }

    void Refresh_Live(uint8_t) override { ++liveRefreshes; }
    void Decripte_Protocole(uint8_t kind) override {
        ++frames;
        kindsDecoded.push_back(kind);
    }
    void Set_DiviseurCourant(uint8_t& kind) override { log_.push_back("Set_DiviseurCourant " + std::to_string(kind)); }
    void Select_Form(uint8_t kind, bool dualLeft) override {
        log_.push_back("Select_Form " + Name + " " + std::to_string(kind) + (dualLeft ? " left" : ""));
    }
    void Firmware_Upgrade_Starts(uint8_t kind) override { log_.push_back("Firmware " + std::to_string(kind)); }

private:
    Shell& V;
    CallLog& log_;
};

class StandInFactoryPage : public ui::Form, public FactoryPage {
public:
    explicit StandInFactoryPage(Shell& v) : ui::Form(v.Forms, "Form_SuperUser") { Caption = "SUPER USER"; }
    ui::TextBox HWmsb{*this, "Texte_HWmsb"}, HWlsb{*this, "Texte_HWlsb"}, TDev{*this, "Texte_TDev"},
        SN{*this, "Texte_SN"};
    ui::CheckBox AutoRefresh{*this, "Check_AutoRefreshDevInfo"}, AutoIncrement{*this, "Check_AutoIncrement"},
        AutoSendSN{*this, "Check_AutoSendSN"};
    ui::CommandButton Cmd1{*this, "Command1"};
    ui::Form& form() override { return *this; }
    ui::TextBox& Texte_HWmsb() override { return HWmsb; }
    ui::TextBox& Texte_HWlsb() override { return HWlsb; }
    ui::TextBox& Texte_TDev() override { return TDev; }
    ui::TextBox& Texte_SN() override { return SN; }
    ui::CheckBox& Check_AutoRefreshDevInfo() override { return AutoRefresh; }
    ui::CheckBox& Check_AutoIncrement() override { return AutoIncrement; }
    ui::CheckBox& Check_AutoSendSN() override { return AutoSendSN; }
    ui::CommandButton& Command1() override { return Cmd1; }
    void Texte_SN_Validate(bool&) override {}
};

class StandInKeypad : public ui::Form, public KeypadWindow {
public:
    explicit StandInKeypad(Shell& v) : ui::Form(v.Forms, "Form_PKP2600") { Caption = "PKP2600"; }
    ui::TextBox Index{*this, "PKP2600_CANindex"};
    ui::Form& form() override { return *this; }
    ui::TextBox& PKP2600_CANindex() override { return Index; }
};

struct ShellWorldOptions {
    std::string CommandLine;
    std::filesystem::path App_Path;  // empty: no settings file
    bool start = true;
    bool standIns = true;
    // Runs on the registry before the shell exists (a renderer attaches here).
    std::function<std::shared_ptr<void>(ui::FormRegistry&)> beforeShell;
    // The adapters' channels; all four on the world's virtual bus when empty.
    std::function<AdapterBackends(VirtualBus&)> backends;
    // The serial adapter's set-up runs its steps in place, inside the click:
    // a real tty answers in real time, while this world's timers run on
    // virtual time. A world whose line runs on its clock steps it on its timers.
    bool setUpInPlace = true;
    // Descriptor watches for the program (the arrival-driven receive); none:
    // its receive work is polled on its timers.
    ui::DescriptorWatchService* fds = nullptr;
};

// The CANUSB adapter on the serial tty `tty` (a simulator's pseudo-terminal),
// the other three on the world's virtual bus.
inline std::function<AdapterBackends(VirtualBus&)> Serial_Backends(std::string tty) {
    return [tty](VirtualBus& bus) {
        AdapterBackends b = AdapterBackends::Virtual(bus);
        b.lawicel = std::make_unique<SerialCanusbPort>(tty, std::chrono::milliseconds(1000));
        return b;
    };
}

class ShellWorld {
    static ShellWorldOptions With_Command_Line(const std::string& line) {
        ShellWorldOptions o;
        o.CommandLine = line;
        return o;
    }

public:
    ui::VirtualClock clock;
    ui::VirtualTimers timers{clock};
    ui::ScriptedMsgBox msg;
    ui::ScriptedFileDialog files;
    ui::RecordingBeep beep;
    ui::FormRegistry forms;
    VirtualBus bus;
    devsim::SimBus sim{bus};
    CallLog log;
    std::shared_ptr<void> host;
    std::unique_ptr<Shell> shell;

    explicit ShellWorld(ShellWorldOptions o = {}) {
        if (o.beforeShell) host = o.beforeShell(forms);
        forms.setScheduler(&timers);
        shell = std::make_unique<Shell>(forms, ui::Services{&msg, &files, &beep, &clock, o.fds},
                                        o.backends ? o.backends(bus) : AdapterBackends::Virtual(bus),
                                        ShellOptions{o.CommandLine, o.App_Path});
        shell->Form_MainToolBox.SetUp_In_Place = o.setUpInPlace;
        if (o.standIns) registerStandIns();
        if (o.start) shell->Start();
    }
    explicit ShellWorld(const std::string& commandLine) : ShellWorld(With_Command_Line(commandLine)) {}
    ~ShellWorld() { shell.reset(); }

    Shell& V() { return *shell; }
    Form_MainToolBox& tb() { return shell->Form_MainToolBox; }
    Protocol& P() { return shell->P; }

    void registerStandIns() {
        for (const char* name : {PAGE_KRM, PAGE_DSX4810, PAGE_BMS, PAGE_ZODOZAV, PAGE_LSU49, PAGE_VCU, PAGE_HNDQMOD, PAGE_DCDC})
            shell->Pages.Register(name, [this, n = std::string(name)] {
                return std::make_unique<StandInPage>(*shell, n, log);
            });
        shell->Pages.Register(WINDOW_SUPERUSER, [this] { return std::make_unique<StandInFactoryPage>(*shell); });
        shell->Pages.Register(WINDOW_PKP2600, [this] { return std::make_unique<StandInKeypad>(*shell); });
    }

    StandInPage* page(const char* name) { return dynamic_cast<StandInPage*>(shell->Pages.Find(name)); }

    // Opens the bus from the toolbox with the adapter chosen in its list.
    void openBus(int cable = CanAdapters::LAWICEL) {
        tb().Combo_TypeCable.ListIndex = cable;
        tb().cmdOpen.userClick();
        awaitSetUp();
    }

    // A device makes itself heard once, as a device does on the bus (here: an
    // empty answer on its answer identifier).
    void announce(devsim::SimDevice& d) {
        TrameCAN f;
        f.ID = d.answerId();
        f.Flags = TrameCAN::EXTENDED;
        f.DLC = 8;
        f.Data = {0, 0, 0, 0, 0, 0, 0, 0xFF};
        d.emit(f);
    }

    void run(uint64_t ms) { timers.advance(ms); }

    ui::Node* node(uint32_t address) { return tb().tvwCANbus_.Nodes.Find("ID" + std::to_string(address)); }
    ui::Node* node(const devsim::SimDevice& d) { return node(d.address()); }

    // Selects a device the way the user does, and lets the adapter's set-up
    // it starts run out on the timers (within the longest set-up time).
    bool click(const devsim::SimDevice& d) {
        ui::Node* n = node(d);
        if (!n || !tb().tvwCANbus_.userClickNode(*n)) return false;
        awaitSetUp();
        return true;
    }
    // The adapter's set-up under way (the bus opening, a selection's) runs out on the timers.
    bool awaitSetUp(uint64_t limitMs = 60000) {
        for (uint64_t t = 0; tb().SetUp_Running(); ++t) {
            if (t >= limitMs) return false;
            run(1);
        }
        return true;
    }

    std::string errorLog() { return shell->Form_Erreur.Text_Erreur_.Text; }
};

}  // namespace vrx::testing
