// Start-up and shutdown of the program: command-line modes, the toolbox's
// load, the busy-wait calibration, the settings file, the order of the exit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // For example, the third TempDir made in process 4242 is "vrx_shell_4242_3" under the
        // system temp folder; the pid and the shared counter keep test processes and instances
        // apart, and the remove_all clears any folder left over from an earlier run.
        path_ = fs::temp_directory_path() / ("vrx_shell_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    // The stream is opened in binary so "\r\n" reaches the file unchanged; the temporary ofstream
    // is destroyed at the end of the statement, so the file is flushed and closed before the next
    // line reads it.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name, std::ios::binary) << text; }

private:
    fs::path path_;
    static inline int count_ = 0;
};

// Switches match as case-insensitive substrings anywhere in the line, so "x/zevadaY" still sets
// master mode. Shortened forms such as "/QMS" or "/V1" set nothing, and a backslash before "tw" is
// not a switch.
TEST(CommandLine, SwitchesAreFoundAnywhereInAnyCase) {
    struct Case {
        const char* line;
        bool master, qms7, tallwood, v12;
    } cases[] = {
        {"", false, false, false, false},
        {"/ZEVADA", true, false, false, false},
        {"x/zevadaY /qms7", true, true, false, false},  // inside a longer word, lower case
        {"/tw /V12", false, false, true, true},
        {"/QMS /ZEV /V1", false, false, false, false},
        {"C:\\dir\\tw.cfg /v12x", false, false, false, true},  // "\tw" is no switch, "/v12x" is
    };
    for (const Case& c : cases) {
        const auto m = MDIForm1::Parse_Command_Line(c.line);
        EXPECT_EQ(m.MasterMode, c.master) << c.line;
        EXPECT_EQ(m.QMS7_Option, c.qms7) << c.line;
        EXPECT_EQ(m.Tallwood_Mode, c.tallwood) << c.line;
        EXPECT_EQ(m.V12_Mode, c.v12) << c.line;
    }
}

// Factory mode with the data-acquisition option: the caption lists the option, then the mode, then
// the version. The DC/DC decoder is attached so every frame reaches that page.
TEST(StartUp, FactoryModeAndDataAcquisitionOption) {
    ShellWorld w("/zevada /qms7");
    Shell& V = w.V();
    EXPECT_TRUE(V.MDIForm1.MasterMode);
    EXPECT_TRUE(V.P.MasterMode);
    EXPECT_TRUE(V.P.QMS7_Option);
    EXPECT_FALSE(V.MDIForm1.Tallwood_Mode);
    EXPECT_EQ(std::string(V.MDIForm1.Caption), "VRX Doraviz [Option QMS7]  [Master Mode] V1.22.2");
    // The DC/DC page is loaded and sees every frame; the factory page and the link window show.
    ASSERT_NE(w.page(PAGE_DCDC), nullptr);
    EXPECT_TRUE(w.page(PAGE_DCDC)->Loaded());
    EXPECT_TRUE(static_cast<bool>(V.P.DCDC_Decoder));
    ASSERT_NE(V.Pages.Find(WINDOW_SUPERUSER), nullptr);
    EXPECT_TRUE(V.Pages.Find(WINDOW_SUPERUSER)->form().Visible);
    EXPECT_TRUE(V.ProtCAN_VRX.Visible);
    EXPECT_EQ(V.ProtCAN_VRX.Width, 14000);
}

// With no settings file, every list keeps its first entry and no device is known, so the read,
// write and firmware commands stay disabled and the tree holds only its root node.
TEST(StartUp, PlainStartWithoutSettingsFile) {
    ShellWorld w;
    Shell& V = w.V();
    Form_MainToolBox& tb = w.tb();
    EXPECT_FALSE(V.MDIForm1.MasterMode);
    EXPECT_EQ(std::string(V.MDIForm1.Caption), "VRX DoravizV1.22.2");
    // The main window is sized from the toolbox: its height plus 500.
    EXPECT_EQ(V.MDIForm1.Height, tb.Height + 500);
    EXPECT_EQ(std::string(tb.Combo_TypeCable.Text), "Lawicel Std");
    EXPECT_EQ(std::string(tb.Baudrate(0).Text), "1000");
    EXPECT_TRUE(V.LastCfgDir.empty());
    EXPECT_TRUE(V.Fw.LastFwDir.empty());
    EXPECT_TRUE(V.AutoSend);
    EXPECT_FALSE(tb.Check_MainTbox_WrtIfNew.Visible);
    // A virtual clock does not move during the calibration: 1 ms is taken.
    EXPECT_EQ(V.P.CPU_Speed, 1000);
    EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "CPU speed: 1000 Tick/us");
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified");
    EXPECT_FALSE(tb.ReadAll_.Enabled);
    EXPECT_FALSE(tb.WriteAll_.Enabled);
    EXPECT_FALSE(V.MDIForm1.OpenFirmware.Enabled);
    EXPECT_EQ(tb.tvwCANbus_.Nodes.Count(), 1);
    // 0x7FFF is the module address while nothing is identified.
    EXPECT_EQ(V.P.Adresse_Module, 0x7FFFu);
    EXPECT_TRUE(tb.Timer1_.running());
    EXPECT_FALSE(tb.Timer2.running()) << "identification polling starts with the bus";
    EXPECT_TRUE(tb.Timer4.running());
    EXPECT_TRUE(V.ProtCAN_VRX.Loaded());
    EXPECT_FALSE(V.ProtCAN_VRX.Visible);
    EXPECT_EQ(V.Pages.Find(WINDOW_SUPERUSER), nullptr) << "no factory page outside factory mode";
    EXPECT_FALSE(V.Form_Erreur.Loaded());
    EXPECT_FALSE(V.Form_Help.Loaded());
}

// A clock whose tick count moves 4 ms at every read.
class SteppingClock : public ui::Clock {
public:
    // Each read returns a value 4 ms later than the last: 104, then 108, and so on. That makes
    // every measured interval 4 ms instead of the 1 ms a still virtual clock gives.
    uint32_t GetTickCount() override { return t_ += 4; }
    uint64_t Micros() override { return uint64_t(t_) * 1000; }
    void Sleep(uint32_t) override {}
    void BusyWait(uint32_t) override {}

private:
    uint32_t t_ = 100;
};

// The same calibration loop measured over 4 ms reports a quarter of the 1 ms figure: 1000 / 4 =
// 250 ticks per microsecond.
TEST(StartUp, CpuSpeedIsTheCalibratedLoop) {
    ui::FormRegistry forms;
    ui::ScriptedMsgBox msg;
    ui::ScriptedFileDialog files;
    ui::RecordingBeep beep;
    SteppingClock clock;
    VirtualBus bus;
    // The Shell is built by hand so the stepping clock can be passed in. The services point at
    // locals declared before V, so they are destroyed after it.
    Shell V(forms, ui::Services{&msg, &files, &beep, &clock}, AdapterBackends::Virtual(bus));
    V.Start();
    EXPECT_EQ(V.P.CPU_Speed, 250);
    EXPECT_EQ(std::string(V.Form_MainToolBox.WorkInProgress().Text), "CPU speed: 250 Tick/us");
}

// Each exit path gets a fresh world and its own folder. A device of kind 7 with serial 5 is
// announced and given 3 s, so its page is open with a live timer and the adapter port is open.
TEST(Shutdown, EveryPageStopsBeforeTheAdapterCloses) {
    struct Way {
        const char* name;
        std::function<void(Shell&)> exit;
    } ways[] = {
        {"Exit menu", [](Shell& V) { V.MDIForm1.PrgExit.userClick(); }},
        {"main window closed", [](Shell& V) { V.MDIForm1.userClose(); }},
    };
    for (const Way& way : ways) {
        TempDir dir;
        ShellWorldOptions o;
        o.App_Path = dir.path();
        ShellWorld w(o);
        auto& dev = w.sim.add(7, 5);
        w.openBus();
        w.announce(dev);
        w.run(3000);
        StandInPage* page = w.page(PAGE_KRM);
        ASSERT_NE(page, nullptr) << way.name;
        ASSERT_TRUE(page->Timer_Live.running()) << way.name;
        ASSERT_TRUE(w.V().Can.Lawicel.port().isOpen());

        way.exit(w.V());

        // The unload entry logged while the adapter was still open shows the page stopped first
        // and the adapter closed afterwards.
        EXPECT_NE(std::find(w.log.begin(), w.log.end(), "unload Form_KRM adapter open"), w.log.end()) << way.name;
        EXPECT_FALSE(page->Timer_Live.running()) << way.name;
        EXPECT_FALSE(w.V().Can.Lawicel.port().isOpen()) << way.name;
        EXPECT_FALSE(w.P().BusOpen);
        for (ui::Timer* t : w.forms.timers()) EXPECT_FALSE(t->running()) << way.name << ": " << t->Name;
        EXPECT_TRUE(w.V().ProgramExiting);
        EXPECT_FALSE(w.V().MDIForm1.Loaded());
        // The exit writes the settings file into App_Path, and does so without raising any message
        // box.
        EXPECT_TRUE(fs::exists(dir.path() / "VRX_monitor.ini")) << way.name;
        EXPECT_EQ(w.msg.count(), 0u);
    }
}

// Entries are "[KEY]:value" lines ending in CRLF. Values with commas and spaces are read whole, up
// to the line end.
TEST(Settings, AppliedAtLoadAndWrittenBackAtExit) {
    TempDir dir;
    dir.write("VRX_monitor.ini",
              "[BRATE]:2\r\n[TCABLE]:3\r\n[CFGPATH]:/data/cfg dir\r\n[FWPATH]:/fw\r\n[DBCPATH]:/dbc, out\r\n"
              "[CAPTION]:Bench\r\n[AutoSend]:YES\r\n[ShowMode]:7\r\n[IDrich2]:291\r\n[NomRich2]:Lambda, one\r\n"
              "[DRIVER:]Some driver\r\n[DATAcomment]:a, b\r\n");
    ShellWorldOptions o;
    o.App_Path = dir.path();
    ShellWorld w(o);
    Shell& V = w.V();
    Form_MainToolBox& tb = w.tb();
    // List index 2 shows "250", and cable index 3 is the InnoMaker entry.
    EXPECT_EQ(std::string(tb.Baudrate(0).Text), "250");
    EXPECT_EQ(std::string(tb.Combo_TypeCable.Text), "InnoMaker MS124");
    EXPECT_EQ(V.Can.TypeCable, CanAdapters::INNOMAKER);
    EXPECT_NE(V.Can.Inno_Lib, 0) << "choosing InnoMaker sets its library up";
    EXPECT_EQ(V.LastCfgDir, "/data/cfg dir");
    EXPECT_EQ(V.Fw.LastFwDir, "/fw");
    EXPECT_EQ(V.LastDbcDir, "/dbc, out");
    EXPECT_EQ(std::string(V.MDIForm1.Caption), "BenchV1.22.2");
    EXPECT_TRUE(V.AutoSend) << "every run starts with immediate sending";
    EXPECT_EQ(tb.Check_MainTbox_WrtIfNew.Value, ui::vbUnchecked);
    EXPECT_EQ(V.Show_Mode, 7);
    // The shell's display arrays are indexed from 1 while Settings is indexed from 0. So
    // "[IDrich2]" lands in Display_MsgID[2] here, and in Settings.Display_MsgID[1] when read back.
    EXPECT_EQ(V.Display_MsgID[2], 291);
    EXPECT_EQ(V.Display_Name[2], "Lambda, one");
    EXPECT_EQ(V.Driver_Text, "Some driver");
    EXPECT_EQ(V.DataComment_Text, "a, b");

    // These values are changed before the exit to prove the file is rewritten from the live state
    // rather than copied from the file loaded at start.
    V.Show_Mode = 9;
    V.Display_Name[4] = "Fourth";
    tb.Baudrate(0).ListIndex = 3;
    V.MDIForm1.PrgExit.userClick();

    Settings back;
    ASSERT_TRUE(Read_Ini_File(dir.path() / "VRX_monitor.ini", back, false));
    EXPECT_EQ(back.Baudrate, 3);
    EXPECT_EQ(back.Combo_TypeCable, 3);
    EXPECT_EQ(back.LastCfgDir, "/data/cfg dir");
    EXPECT_EQ(back.LastFwDir, "/fw");
    EXPECT_EQ(back.LastDbcDir, "/dbc, out");
    EXPECT_EQ(back.Show_Mode, 9);
    EXPECT_EQ(back.Display_MsgID[1], 291);
    EXPECT_EQ(back.Display_Name[1], "Lambda, one");
    EXPECT_EQ(back.Display_Name[3], "Fourth");
    EXPECT_EQ(back.Driver_Text, "Some driver");
    EXPECT_EQ(back.DataComment_Text, "a, b");
    std::ifstream in(dir.path() / "VRX_monitor.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[AutoSend]:YES\r\n"), std::string::npos);
    // The caption loaded from the file ("Bench") is not written back; the default caption is
    // written instead.
    EXPECT_NE(text.str().find("[CAPTION]:VRX Doraviz\r\n"), std::string::npos);
}

// Both lists accept indices 0 to 3, so 9, -1 and 4 fall back to 0. "/TW" forces the baud index to
// 1 whatever the file says. Cable 1 is refused with one message unless "/ZEVADA" is given.
TEST(Settings, ListIndicesOutsideTheirListsAreIgnored) {
    struct Case {
        const char* file;
        const char* commandLine;
        int brate, tcable;
        size_t boxes;
    } cases[] = {
        {"[BRATE]:9\r\n[TCABLE]:-1\r\n", "", 0, 0, 0},
        {"[BRATE]:4\r\n[TCABLE]:4\r\n", "", 0, 0, 0},
        {"[BRATE]:3\r\n[TCABLE]:2\r\n", "", 3, 2, 0},
        {"[BRATE]:3\r\n", "/TW", 1, 0, 0},                 // the customer build always starts at 500
        {"[TCABLE]:1\r\n", "", 0, 0, 1},                   // Skynam refused outside factory mode
        {"[TCABLE]:1\r\n", "/ZEVADA", 0, 1, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("VRX_monitor.ini", c.file);
        ShellWorldOptions o;
        o.App_Path = dir.path();
        o.CommandLine = c.commandLine;
        ShellWorld w(o);
        EXPECT_EQ(w.tb().Baudrate(0).ListIndex, c.brate) << c.file << c.commandLine;
        EXPECT_EQ(w.tb().Combo_TypeCable.ListIndex, c.tcable) << c.file << c.commandLine;
        // The adapter type chosen for the bus always equals the list index, so a refused index
        // also leaves the adapter at 0.
        EXPECT_EQ(w.V().Can.TypeCable, c.tcable) << c.file << c.commandLine;
        ASSERT_EQ(w.msg.count(), c.boxes) << c.file << c.commandLine;
        if (c.boxes) {
            EXPECT_EQ(w.msg.last().text,
                      "Due to communication issues with this CAN interface, we have remove it for standard use.");
        }
    }
}

// App_Path names a folder that does not exist. The exit neither creates it nor reports an error,
// and the main window still unloads.
TEST(Settings, AFileThatCannotBeWrittenIsSkippedSilently) {
    TempDir dir;
    ShellWorldOptions o;
    o.App_Path = dir.path() / "no such folder";
    ShellWorld w(o);
    w.V().MDIForm1.PrgExit.userClick();
    EXPECT_FALSE(fs::exists(o.App_Path));
    EXPECT_EQ(w.msg.count(), 0u);
    EXPECT_FALSE(w.V().MDIForm1.Loaded());
}

}  // namespace
}  // namespace vrx::testing
