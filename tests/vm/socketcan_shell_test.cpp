// The whole program headless through its SocketCAN backend on a real kernel's
// virtual CAN interface: the simulated devices answer on the interface (in this
// process on a thread of their own, or the devsim program), can-utils record and
// inject frames, iproute2 takes the interface down and deletes it.
#include <gtest/gtest.h>
#include <linux/can.h>
#include <linux/can/error.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/SerialCanusbPort.h"
#include "tests/link/AdapterTestSupport.h"
#include "tests/protocol/HexText.h"
#include "tests/shell/ShellWorld.h"
#include "tests/support/DevsimProcess.h"
#include "tests/vm/RecordingPort.h"
#include "tests/vm/VcanTools.h"
#include "tools/devsim/Live.h"
#include "tools/devsim/PtyServer.h"
#include "tools/devsim/SocketCanServer.h"

namespace vrx::testing {
namespace {

using vm::CanUtilsText;

const char* CableName(int cable) { return cable == CanAdapters::PEAK ? "Peak" : cable == CanAdapters::SKYNAM ? "Skynam" : "InnoMaker"; }

// The program over the host's adapters, each SocketCAN channel logged.
ShellWorldOptions HostAdapters(vm::PortLog& log, int cable, bool start = true) {
    ShellWorldOptions o;
    o.start = start;
    if (cable == CanAdapters::SKYNAM) o.CommandLine = "/ZEVADA";  // offered in factory mode only
    o.backends = [&log](VirtualBus&) {
        AdapterBackends b = AdapterBackends::Host();
        b.skynam = std::make_unique<vm::RecordingPort>(std::move(b.skynam), log);
        b.peak = std::make_unique<vm::RecordingPort>(std::move(b.peak), log);
        b.inno = std::make_unique<vm::RecordingPort>(std::move(b.inno), log);
        return b;
    };
    return o;
}

// Virtual time in receive ticks while the interface carries the frames in real time.
template <class F>
bool Until(ShellWorld& w, F done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) {
        w.run(40);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class vmSocketCanShell : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vm::InterfaceRestore()) << "no " << vm::Interface(); }
    void TearDown() override { vm::InterfaceRestore(); }
};

// A power box on the interface, served on a thread of this process; it answers
// and announces itself, and sends no live frames.
struct VcanDevice {
    devsim::SocketCanServer server{vm::Interface()};
    devsim::SimDevice* krm = nullptr;
    explicit VcanDevice(uint16_t serial) {
        std::string error;
        if (!server.open(error)) throw std::runtime_error(error);
        server.setLive(false);
        krm = &server.sim().add(7, serial);
        krm->setUserName("Vcan");
        for (int i = 0; i < 32; ++i) krm->setParam(0x20 + i, uint8_t(0x60 + i));
        server.start();
    }
    ~VcanDevice() { server.stop(); }
    template <class F>
    auto locked(F&& f) {
        return server.locked(std::forward<F>(f));
    }
};

// Opens the bus with that adapter, has the device speak once and waits until it
// is identified and read.
::testing::AssertionResult Meet(ShellWorld& w, int cable, VcanDevice& dev) {
    w.openBus(cable);
    if (!w.P().BusOpen) return ::testing::AssertionFailure() << "not open: " << std::string(w.tb().lblStatus.ToolTipText);
    dev.locked([&] { w.announce(*dev.krm); return 0; });
    Form_MainToolBox& tb = w.tb();
    if (!Until(w, [&] { return w.P().Device_Identified() && tb.ReadAll_.Enabled && tb.ReadAll_.BackColor == ui::colors::ButtonFace &&
                               w.P().Img.Image_Param[0x3F].Received; }, 5000))
        return ::testing::AssertionFailure() << "not met: " << std::string(tb.LabelDevice_.Caption) << ", identified "
                                             << w.P().Device_Identified() << ", Read All enabled " << bool(tb.ReadAll_.Enabled)
                                             << ", colour " << std::hex << uint32_t(tb.ReadAll_.BackColor) << ", last name byte read "
                                             << w.P().Img.Image_Param[0x3F].Received << ", " << std::string(tb.WorkInProgress_.Text);
    return ::testing::AssertionSuccess();
}

// Each SocketCAN adapter of the toolbox's list: the device is found and read,
// Read All and Write All run from their buttons, the device holds what was
// written; candump saw exactly the frames the program sent, in order, 29-bit.
TEST_F(vmSocketCanShell, EachAdapterReadsAndWritesADevice) {
    for (int cable : {CanAdapters::PEAK, CanAdapters::INNOMAKER, CanAdapters::SKYNAM}) {
        SCOPED_TRACE(CableName(cable));
        VcanDevice dev(uint16_t(10 + cable));
        devsim::SimDevice& krm = *dev.krm;
        vm::PortLog log;
        vm::Candump dump(vm::Scratch(std::string("shell_") + CableName(cable) + ".log"));
        ShellWorld w(HostAdapters(log, cable));
        Form_MainToolBox& tb = w.tb();
        ASSERT_EQ(std::string(tb.Combo_TypeCable.List(cable)), std::string(cable == CanAdapters::PEAK ? "Peak System"
                                                                         : cable == CanAdapters::SKYNAM ? "Lawicel Skynam"
                                                                                                        : "InnoMaker MS124"));
        ASSERT_TRUE(Meet(w, cable, dev));
        EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Open");
        const std::string serial = std::to_string(10 + cable);
        EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:" + serial);
        ASSERT_NE(w.node(krm), nullptr);
        EXPECT_EQ(std::string(w.node(krm)->Text), "KRM - SN: " + serial + " / Vcan    ");

        // Read All from its button: the page's areas arrive as the device holds them.
        dev.locked([&] {
            for (int i = 0; i < 32; ++i) krm.setParam(0x20 + i, uint8_t(0xA0 + i));
            return 0;
        });
        StandInPage* page = w.page(PAGE_KRM);
        ASSERT_NE(page, nullptr);
        tb.ReadAll_.userClick();
        ASSERT_TRUE(Until(w, [&] { return !w.P().Transfer_Busy && tb.ReadAll_.BackColor == ui::colors::ButtonFace &&
                                          page->Setup[31] == 0xA0 + 31; }, 3000));
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(w.P().Img.Image_Param[0x20 + size_t(i)].Value, 0xA0 + i) << i;
            EXPECT_EQ(page->Setup[size_t(i)], 0xA0 + i) << i;
        }

        // Write All of the page's fields, edited: the device holds them.
        for (int i = 0; i < 32; ++i) page->Setup[size_t(i)] = (i * 7 + cable) & 0xFF;
        tb.WriteAll_.userClick();
        ASSERT_TRUE(Until(w, [&] { return !w.P().Transfer_Busy && std::string(tb.WriteAll_.Caption) == "Write All"; }, 3000));
        dev.locked([&] {
            for (int i = 0; i < 32; ++i) EXPECT_EQ(krm.param(0x20 + size_t(i)), (i * 7 + cable) & 0xFF) << i;
            return 0;
        });
        EXPECT_FALSE(w.P().Img.Image_Param[0x20].Modified) << "read back as written";
        if (cable == CanAdapters::INNOMAKER)  // the last frames' echoes read before the bus closes
            EXPECT_TRUE(Until(w, [&] { return log.echoes.size() - log.echoesAtOpen >= log.sent.size() - log.sentAtOpen; },
                              20000))
                << "echoes " << log.echoes.size() - log.echoesAtOpen << " of " << log.sent.size() - log.sentAtOpen;
        tb.cmdOpen.userClick();
        EXPECT_FALSE(w.P().BusOpen);

        // What candump recorded of the program's frames, against the program's own log:
        // candump reads the interface on its own, so it is let record every frame
        // the program sent before it stops (the last ones may still wait in its socket).
        ASSERT_FALSE(log.sent.empty());
        std::vector<std::string> sent;
        for (const TrameCAN& f : log.sent) {
            EXPECT_TRUE(f.extended() && (f.ID >> 24) == 0x10) << CanUtilsText(f);
            sent.push_back(CanUtilsText(f));
        }
        auto programs = [](const std::vector<vm::DumpLine>& lines) {
            std::vector<std::string> out;
            for (const vm::DumpLine& l : lines)
                if (l.frame.rfind("10", 0) == 0 && l.extended()) out.push_back(l.frame);
            return out;
        };
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (programs(dump.recorded()).size() < sent.size() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::vector<std::string> recorded = programs(dump.lines());
        EXPECT_EQ(recorded, sent);
        // Those for the device reached it, every one (the last ones perhaps a moment later).
        std::vector<std::string> forDevice, reached;
        for (const TrameCAN& f : log.sent)
            if (f.ID == krm.requestId()) forDevice.push_back(CanUtilsText(f));
        for (int i = 0; i < 1000 && dev.locked([&] { return krm.requests().size(); }) < forDevice.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const TrameCAN& f : dev.locked([&] { return krm.requests(); })) reached.push_back(CanUtilsText(f));
        EXPECT_EQ(reached, forDevice);

        // InnoMaker reads each of its frames back, in order, and takes each as an echo,
        // never as a frame from the bus: since the channel was last opened (the
        // selection of the device opens it again, dropping what waited) every frame
        // sent came back so. The others never read their own frames.
        for (const TrameCAN& f : log.received) EXPECT_NE(f.ID >> 24, 0x10u) << "a request read as a bus frame";
        if (cable == CanAdapters::INNOMAKER) {
            ASSERT_GT(log.sent.size(), log.sentAtOpen + 32);
            std::vector<std::string> echoed, sentSinceOpen;
            for (size_t i = log.echoesAtOpen; i < log.echoes.size(); ++i) echoed.push_back(CanUtilsText(log.echoes[i]));
            for (size_t i = log.sentAtOpen; i < log.sent.size(); ++i) sentSinceOpen.push_back(CanUtilsText(log.sent[i]));
            EXPECT_EQ(echoed, sentSinceOpen) << "echoes " << log.echoes.size() << " (at open " << log.echoesAtOpen
                                             << "), sent " << log.sent.size() << " (at open " << log.sentAtOpen << ")";
        } else {
            EXPECT_TRUE(log.echoes.empty());
        }
    }
}

// The README's simulated power box (devsim --socketcan, kind 7, serial 1) takes a
// whole upgrade of 64 KB of code through the firmware menu and the "Load" button;
// every byte of the file ends in its memory.
TEST_F(vmSocketCanShell, WholeUpgradeOfTheSimulatedPowerBox) {
    namespace fs = std::filesystem;
    const fs::path hex = vm::Scratch("upgrade64k.hex"), dumpFile = vm::Scratch("upgrade64k.dump");
    fs::remove(dumpFile);
    HexImage h;
    Bytes code(0xFFFF - 0x0100);
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 13 + (i >> 8));
    h.data(0x0100, code);
    h.data(0x50, {0x43, 0x02});  // the box's own boot version: no boot update
    h.select(HEX_AREA_PARAM);
    h.data(0, Bytes{'M', 'i', 'n', 'i', 'K', 'R', 'M', '1'});
    h.data(8, {2, 11});
    h.data(16, {0x01, 0x00, 0xFF, 0xFF});
    Bytes params(64 - 21);
    for (size_t i = 0; i < params.size(); ++i) params[i] = uint8_t(i + 1);
    h.data(0x40, params);
    h.write(hex);

    test::Devsim sim({"--socketcan", vm::Interface(), "--kind", "7", "--serial", "1", "--dump", dumpFile.string()});
    ASSERT_EQ(sim.FirstLine(std::chrono::milliseconds(10000)), vm::Interface());
    vm::PortLog log;
    ShellWorld w(HostAdapters(log, CanAdapters::PEAK));
    Form_MainToolBox& tb = w.tb();
    ProtCAN_VRX& link = w.V().ProtCAN_VRX;
    auto text = [&] { return std::string(link.WStatus.Text); };
    w.openBus(CanAdapters::PEAK);
    ASSERT_TRUE(w.P().BusOpen) << std::string(tb.lblStatus.ToolTipText);
    ASSERT_TRUE(Until(w, [&] { return w.P().Device_Identified() && w.V().MDIForm1.OpenFirmware.Enabled; }, 5000));
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "MiniKRM1 HW:1.0 FW:2.10.0   S/N:1");

    w.files.push(hex.string());
    w.V().MDIForm1.OpenFirmware.userClick();
    ASSERT_TRUE(link.Visible);
    ASSERT_TRUE(link.LoadDevice.Enabled) << text();
    const auto t0 = std::chrono::steady_clock::now();
    link.LoadDevice.userClick();
    ASSERT_TRUE(Until(w, [&] { return !link.FWTimer1.Enabled; }, 60000)) << text();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const char* line : {"- Device is in Boot mode", "- End of upgrade", "- Process Terminated."})
        EXPECT_NE(text().find(line), std::string::npos) << line << "\n" << text();
    EXPECT_EQ(text().find("X "), std::string::npos) << text();
    RecordProperty("upgrade_seconds", std::to_string(seconds));
    std::printf("[          ] whole upgrade over %s: %.1f s, %zu frames sent\n", vm::Interface().c_str(), seconds,
                log.sent.size());
    EXPECT_TRUE(Until(w, [&] { return std::string(tb.LabelDevice_.Caption).find("FW:2.11.0") != std::string::npos; }, 2000))
        << std::string(tb.LabelDevice_.Caption);
    tb.cmdOpen.userClick();

    // The device's memory and parameters, as devsim writes them on its way out.
    ASSERT_EQ(sim.Terminate(std::chrono::milliseconds(5000)), 0);
    std::ifstream in(dumpFile, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), devsim::SimDevice::PARAMS + devsim::SimDevice::MEMORY);
    const uint8_t* param = bytes.data();
    const uint8_t* mem = bytes.data() + devsim::SimDevice::PARAMS;
    size_t wrong = 0;
    for (size_t a = 0x0100; a < 0xFFFF; ++a)
        if (mem[a] != h.mem[a] && wrong++ < 10) ADD_FAILURE() << "memory 0x" << std::hex << a;
    EXPECT_EQ(wrong, 0u);
    for (size_t i = 0; i < params.size(); ++i) EXPECT_EQ(param[0x40 + i], params[i]) << "parameter " << 0x40 + i;
    EXPECT_EQ(param[9], 11);
}

// Frames injected with cansend reach the page as the same frames injected on the
// serial adapter's line do (the page's live frames, an 11-bit frame, a frame
// without data); an error frame reaches no page and shows in the adapter's status.
class RecordingPage : public StandInPage {
public:
    RecordingPage(Shell& v, CallLog& log, std::vector<TrameCAN>& seen) : StandInPage(v, PAGE_KRM, log), S(v), seen_(seen) {}
    void Decripte_Protocole(uint8_t kind) override {
        StandInPage::Decripte_Protocole(kind);
        if (S.P.RX_Frame.ID != 0x18000000u + address) seen_.push_back(S.P.RX_Frame);  // not the device's answers
    }
    uint32_t address = 0;

private:
    Shell& S;
    std::vector<TrameCAN>& seen_;
};

std::vector<TrameCAN> InjectedFrames() {
    devsim::SimDevice box(7, 1);
    std::vector<TrameCAN> frames;
    devsim::Live_Frames(box, 1000, frames);
    frames.push_back(test::Frame(0x123, false, {0x11, 0x22}));
    frames.push_back(test::Frame(0x0AB, false, {}));
    frames.push_back(test::Frame(0x19070002, true, {}));
    for (TrameCAN& f : frames) f.TimeStamp = 0;
    return frames;
}

std::vector<TrameCAN> Unstamped(std::vector<TrameCAN> v) {
    for (TrameCAN& f : v) f.TimeStamp = 0;
    return v;
}

std::string CanusbLine(const TrameCAN& f) {
    char head[16];
    std::snprintf(head, sizeof head, f.extended() ? "T%08X%u" : "t%03X%u", f.ID, unsigned(f.DLC));
    std::string s = head;
    for (int i = 0; i < f.DLC; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", f.Data[size_t(i)]);
        s += b;
    }
    return s + "\r";
}

TEST_F(vmSocketCanShell, InjectedFramesReachThePageAsOnTheSerialLine) {
    const std::vector<TrameCAN> frames = InjectedFrames();
    ASSERT_GE(frames.size(), 8u);

    // Over SocketCAN, with cansend.
    std::vector<TrameCAN> overCan;
    {
        VcanDevice dev(2);
        vm::PortLog log;
        ShellWorld w(HostAdapters(log, CanAdapters::PEAK, false));
        w.V().Pages.Register(PAGE_KRM, [&] {
            auto p = std::make_unique<RecordingPage>(w.V(), w.log, overCan);
            p->address = 0x070002;
            return p;
        });
        w.V().Start();
        ASSERT_TRUE(Meet(w, CanAdapters::PEAK, dev));
        overCan.clear();
        for (const TrameCAN& f : frames) ASSERT_TRUE(vm::Cansend(f)) << CanUtilsText(f);
        const uint8_t none[8] = {};
        ASSERT_TRUE(vm::Cansend(CanUtilsText(CAN_ERR_FLAG | CAN_ERR_BUSOFF, true, 8, none, false)));
        Until(w, [&] { return overCan.size() >= frames.size(); }, 1000);
        w.run(200);
        EXPECT_EQ(Unstamped(overCan), frames) << "the error frame reaches no page";
        w.tb().CmdGetStatus.userClick();
        EXPECT_EQ(std::string(w.tb().lblStatus.Caption), "Status = 16 - Bus off");
        EXPECT_TRUE(w.P().BusOpen);
    }

    // Over the CANUSB serial line, the same frames as the adapter's lines.
    std::vector<TrameCAN> overSerial;
    {
        devsim::PtyServer server;
        std::string error;
        ASSERT_TRUE(server.open(error)) << error;
        server.setLive(false);
        devsim::SimDevice& krm = server.sim().add(7, 2);
        server.start();
        ShellWorldOptions o;
        o.start = false;
        o.backends = [&server](VirtualBus& bus) {
            AdapterBackends b = AdapterBackends::Virtual(bus);
            b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), std::chrono::milliseconds(1000));
            return b;
        };
        ShellWorld w(o);
        w.V().Pages.Register(PAGE_KRM, [&] {
            auto p = std::make_unique<RecordingPage>(w.V(), w.log, overSerial);
            p->address = 0x070002;
            return p;
        });
        w.V().Start();
        w.openBus(CanAdapters::LAWICEL);
        ASSERT_TRUE(w.P().BusOpen);
        server.locked([&] { w.announce(krm); return 0; });
        ASSERT_TRUE(Until(w, [&] { return w.P().Device_Identified() && w.tb().ReadAll_.BackColor == ui::colors::ButtonFace &&
                                          w.P().Img.Image_Param[0x3F].Received; }, 1500));
        overSerial.clear();
        for (const TrameCAN& f : frames) server.inject(CanusbLine(f));
        Until(w, [&] { return overSerial.size() >= frames.size(); }, 1000);
        w.run(200);
        w.tb().cmdOpen.userClick();
        server.stop();
    }
    EXPECT_EQ(Unstamped(overSerial), Unstamped(overCan));
}

// The interface taken down under a running Read All: the adapter is reported lost
// at once with the interface named, nothing is reported done, and the bus opens
// again once the interface is up. Then the interface deleted under the open bus:
// the same, and the bus opens again once it is back.
TEST_F(vmSocketCanShell, InterfaceDownOrDeletedIsALostAdapter) {
    for (int cable : {CanAdapters::PEAK, CanAdapters::INNOMAKER, CanAdapters::SKYNAM}) {
        SCOPED_TRACE(CableName(cable));
        VcanDevice dev(uint16_t(20 + cable));
        devsim::SimDevice& krm = *dev.krm;
        vm::PortLog log;
        ShellWorld w(HostAdapters(log, cable));
        Form_MainToolBox& tb = w.tb();
        const std::string iface = vm::Interface();
        // `status`: what the status box says (a Read All cut says so, never in the colour of work done).
        auto expect_lost = [&](const std::string& cause, const std::string& status) {
            const std::string why = iface + ": " + cause;
            EXPECT_FALSE(w.P().BusOpen);
            EXPECT_FALSE(w.P().Transfer_Busy);
            EXPECT_EQ(std::string(tb.cmdOpen.Caption), "CAN is Closed");
            EXPECT_EQ(std::string(tb.lblStatus.Caption), "Adapter lost: " + why);
            EXPECT_NE(w.errorLog().find("X   CAN adapter lost: " + why), std::string::npos) << w.errorLog();
            EXPECT_EQ(std::string(tb.WorkInProgress_.Text), status);
            EXPECT_EQ(uint32_t(tb.WorkInProgress_.BackColor), COLOR_WIP_BUSY) << "a lost adapter shown as work done";
            EXPECT_FALSE(tb.ReadAll_.Enabled);
        };

        ASSERT_TRUE(Meet(w, cable, dev));
        // Read All from its button: its first read is on its way when the interface goes down.
        const size_t before = dev.locked([&] { return krm.countRequests(0); });
        tb.ReadAll_.userClick();
        ASSERT_TRUE(w.P().Transfer_Busy);
        for (int i = 0; i < 2000 && dev.locked([&] { return krm.countRequests(0); }) == before; ++i) {
            w.run(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const size_t reads = dev.locked([&] { return krm.countRequests(0); }) - before;
        ASSERT_GT(reads, 0u);
        ASSERT_LT(reads, 3u) << "the Read All ended before the interface went down";
        ASSERT_TRUE(vm::InterfaceDown());
        w.run(40);
        expect_lost("Network is down", "Read All failed: CAN adapter lost");
        EXPECT_NE(w.errorLog().find("X   Read All stopped: CAN adapter lost: " + iface + ": Network is down: "),
                  std::string::npos)
            << w.errorLog();
        EXPECT_NE(tb.WorkInProgress_.BackColor, COLOR_WIP_DONE);
        const size_t attempts = log.attempts;
        w.run(1000);
        EXPECT_EQ(log.attempts, attempts) << "nothing more is sent to a lost adapter";
        EXPECT_EQ(std::string(tb.WorkInProgress_.Text), "Read All failed: CAN adapter lost");

        // Up again: the bus opens and the device is met again.
        ASSERT_TRUE(vm::InterfaceUp());
        ASSERT_TRUE(Meet(w, cable, dev));

        // Deleted under the open bus.
        ASSERT_TRUE(vm::InterfaceDelete());
        w.run(40);
        expect_lost("No such device", "CAN adapter lost");
        w.openBus(cable);
        EXPECT_FALSE(w.P().BusOpen) << "no interface, no bus";
        EXPECT_NE(std::string(tb.lblStatus.ToolTipText).find(iface), std::string::npos)
            << std::string(tb.lblStatus.ToolTipText);

        ASSERT_TRUE(vm::InterfaceRestore());
        ASSERT_TRUE(Meet(w, cable, dev));
        tb.cmdOpen.userClick();
    }
}

}  // namespace
}  // namespace vrx::testing
