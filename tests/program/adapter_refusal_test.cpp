// An adapter that refuses transmit commands (BEL, its transmit buffer full) or
// goes silent for a while, under an upgrade of the whole code area, Write All,
// Read All and the boot update's final swap. The whole program as it runs: the Qt host and its timers, the
// arrival watch on the adapter's descriptor, the real CANUSB serial backend, and
// the simulated adapter on a pseudo-terminal with a power box behind it.
// A hiccup (a short silence, a run of refusals) is ridden out by sending again
// and the transfer ends in success with every byte on the device (or in the
// program) right; a fault that never goes away (a block cut at the same frame
// on every try, every frame refused, an adapter silent for longer than the
// stall limit) ends the transfer within the stall limit of its last progress,
// with a failure that names the true cause, and nothing more is sent.
#include "PtyBench.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "link/CanusbAscii.h"
#include "link/SerialCanusbPort.h"
#include "pages/powerbox/Form_KRM.h"
#include "protocol/Fields.h"
#include "tests/protocol/HexText.h"
#include "tests/support/LogLines.h"
#include "tests/support/AllPages.h"
#include "tests/support/QtTestApp.h"
#include "tools/devsim/FirmwareHex.h"
#include "tools/devsim/PtyServer.h"
#include "ui/qt/QtHost.h"
#include "ui/qt/QtServices.h"

namespace vrx::testing {
namespace {

using namespace pty_bench;


enum class Transfer { Upgrade, WriteAll, ReadAll };

// What the adapter does to the transfer, counted in transmit commands from
// the click that starts it.
struct Fault {
    const char* name;
    // Transmit commands refused by number (n counted from the click).
    std::function<bool(uint64_t)> (*refuse)(Transfer);
    // The frame the adapter refuses on every try (none: no such frame).
    std::function<bool(uint64_t, const TrameCAN&)> (*stuck)(Transfer);
    std::chrono::milliseconds silence;  // the adapter goes silent that long, mid-transfer
    bool announce;  // the device announces itself once a second while nothing is asked
    const char* cause;  // nullptr: the transfer ends in success; else words its failure says
    uint32_t stallMs;   // the stall limit for the case (0: the program's own)
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Where in each transfer a fault starts (transmit commands from its click):
// well into the upload of the code, into the settings, at the first reads.
uint64_t Fault_Start(Transfer t) { return t == Transfer::Upgrade ? 330 : t == Transfer::WriteAll ? 40 : 1; }

std::function<bool(uint64_t)> None(Transfer) { return {}; }
template <uint64_t LENGTH>
std::function<bool(uint64_t)> Run(Transfer t) {
    const uint64_t from = Fault_Start(t);
    return [=](uint64_t n) { return n >= from && n < from + LENGTH; };
}
std::function<bool(uint64_t)> Every_Other(Transfer t) {
    const uint64_t from = Fault_Start(t), length = t == Transfer::Upgrade ? 2000 : 400;
    return [=](uint64_t n) { return n >= from && n - from < length && (n - from) % 2 == 0; };
}
std::function<bool(uint64_t)> Five_Of_Sixteen(Transfer t) {
    const uint64_t from = Fault_Start(t), length = t == Transfer::Upgrade ? 2000 : 400;
    return [=](uint64_t n) { return n >= from && n - from < length && (n - from) % 16 >= 5; };
}
std::function<bool(uint64_t)> All_From(Transfer t) {
    const uint64_t from = Fault_Start(t);
    return [=](uint64_t n) { return n >= from; };
}
std::function<bool(uint64_t, const TrameCAN&)> Not_Stuck(Transfer) { return {}; }
// The fifth frame of every write block (a read is a block of one frame: the
// first read but one), on every try.
std::function<bool(uint64_t, const TrameCAN&)> Fifth_Of_Each_Block(Transfer t) {
    if (t == Transfer::ReadAll) return [](uint64_t n, const TrameCAN&) { return n == 1; };
    auto firstOf = std::make_shared<std::map<uint32_t, uint32_t>>();  // block end -> its first address
    return [firstOf](uint64_t, const TrameCAN& f) {
        if (f.DLC != 8 || f.Data[0] != 1) return false;
        const uint32_t address = uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3];
        const uint32_t end = address + (uint32_t(f.Data[4]) << 8 | f.Data[5]);
        const uint32_t first = firstOf->emplace(end, address).first->second;
        return address - first == 4;
    };
}

constexpr uint32_t SHORT_STALL_MS = 8000;
const char* const REFUSING = "kept refusing frames";

const Fault FAULTS[] = {
    {"TenInARow", Run<10>, Not_Stuck, 0ms, true, nullptr, 0},
    {"TwentyFiveInARow", Run<25>, Not_Stuck, 0ms, true, nullptr, 0},
    {"TwoHundredInARow", Run<200>, Not_Stuck, 0ms, true, nullptr, 0},
    {"EveryOtherFrame", Every_Other, Not_Stuck, 0ms, true, nullptr, 0},
    {"FiveOfEachSixteenTaken", Five_Of_Sixteen, Not_Stuck, 0ms, true, nullptr, 0},
    {"AdapterSilentFor400ms", None, Not_Stuck, 400ms, true, nullptr, 0},
    {"AdapterSilentFor3s", None, Not_Stuck, 3s, true, nullptr, 0},
    // The faults that do not go away; the stall limit is shortened to keep the
    // runs short, but for the silence longer than the program's own limit.
    {"FifthFrameOfEveryBlockRefusedOnEveryTry", None, Fifth_Of_Each_Block, 0ms, true, REFUSING, SHORT_STALL_MS},
    {"AllFromThenOnDeviceSilent", All_From, Not_Stuck, 0ms, false, REFUSING, SHORT_STALL_MS},
    {"AllFromThenOnDeviceAnnouncing", All_From, Not_Stuck, 0ms, true, REFUSING, SHORT_STALL_MS},
    {"AdapterSilentFor40s", None, Not_Stuck, 40s, true, "no answer from the CAN adapter Lawicel Std", 0},
};


class AdapterFaults : public ::testing::TestWithParam<std::tuple<Transfer, Fault>> {};

TEST_P(AdapterFaults, TransferEndsRightly) {
    const auto& [transfer, c] = GetParam();
    const bool fails = c.cause != nullptr;
    Bench b;
    if (c.stallMs) b.P().Stall_Limit_Ms = c.stallMs;
    b.meet();
    const std::string adapter = "Lawicel Std (" + b.tty + ")";
    const char* what = transfer == Transfer::Upgrade ? "Upgrade" : transfer == Transfer::WriteAll ? "Write All" : "Read All";

    // The file (upgrade), or the settings read (Write All puts them back over
    // what the box holds meanwhile; Read All must bring what it holds now).
    std::vector<uint8_t> file;
    std::filesystem::path hex;
    std::vector<uint8_t> read(devsim::SimDevice::PARAMS);
    for (size_t i = 0; i < read.size(); ++i) read[i] = b.P().Img.Image_Param[i].Value;
    if (transfer == Transfer::Upgrade) {
        hex = std::filesystem::temp_directory_path() /
              ("vrx_faults_" + std::to_string(::getpid()) + "_" + c.name + ".hex");
        std::ofstream(hex) << b.sim([&] { return devsim::Firmware_Hex(*b.krm, uint16_t(CODE_END)); });
        b.files.push(hex.string());
        b.V().MDIForm1.OpenFirmware.userClick();
        std::filesystem::remove(hex);
        ASSERT_TRUE(b.link().LoadDevice.Enabled) << b.log();
        file.assign(b.P().Img.Mem_Copy.begin() + CODE_START, b.P().Img.Mem_Copy.begin() + CODE_END);
    } else {
        b.sim([&] {
            for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) b.krm->setParam(i, uint8_t(b.krm->param(i) ^ 0x5A));
            return 0;
        });
    }
    const size_t before = b.server.received().size();
    const uint64_t silenceAt = Fault_Start(transfer);
    const auto silence = c.silence;
    b.sim([&] {
        auto refuse = c.refuse(transfer);
        b.server.engine().refuseTransmits([&b, refuse, silence, silenceAt](uint64_t n) {
            if (silence > 0ms && n == silenceAt) b.server.silentFor(silence);
            return refuse && refuse(n);
        });
        b.server.engine().refuseOnEveryTry(c.stuck(transfer));
        b.server.setAnnounce(c.announce);
        return 0;
    });
    const auto clicked = Steady::now();
    switch (transfer) {
        case Transfer::Upgrade: b.link().LoadDevice.userClick(); break;
        case Transfer::WriteAll: b.tb().WriteAll_.userClick(); break;
        case Transfer::ReadAll: b.tb().ReadAll_.userClick(); break;
    }
    auto running = [&] {
        if (transfer == Transfer::Upgrade) return b.V().Upgrade.Running();
        const ui::CommandButton& button = transfer == Transfer::WriteAll ? b.tb().WriteAll_ : b.tb().ReadAll_;
        return button.BackColor == COLOR_YELLOW || b.P().Transfer_Busy || b.P().File_Envoi_Level() != 0;
    };
    ASSERT_TRUE(running()) << std::string(b.tb().WorkInProgress_.Text) << "\n" << b.errors() << "\n"
                           << (b.msg.count() ? b.msg.last().text : std::string());
    // When the fault took hold: the first refusal, or the adapter gone silent.
    std::optional<Steady::time_point> faultAt;
    // The upgrade's bar never shows more code than reached the device.
    int overshoot = 0, highest = 0;
    auto last_look = Steady::now();
    auto watch = [&] {
        if (!faultAt && (b.server.silent() || b.refused() > 0)) faultAt = Steady::now();
        if (transfer != Transfer::Upgrade || Steady::now() - last_look < 100ms) return;
        last_look = Steady::now();
        const int bar = b.link().ProgressBar_Upgrade.Value;
        highest = std::max(highest, bar);
        const int reached = b.sim([&] {
            std::set<uint32_t> code;
            for (const TrameCAN& f : b.krm->requests())
                if (f.Data[0] == 1 && f.Data[1] == 0 && f.Data[2] * 256 + f.Data[3] >= int(CODE_START))
                    code.insert(uint32_t(f.Data[2] * 256 + f.Data[3]));
            return int(code.size());
        });
        overshoot = std::max(overshoot, bar - reached);
    };
    const uint32_t stall = b.P().Stall_Limit_Ms;
    const bool ended = b.until(std::chrono::milliseconds(stall) + 80s, [&] { return !running(); }, watch);
    ASSERT_TRUE(ended) << "still running: " << b.log() << "\n" << std::string(b.tb().WorkInProgress_.Text);
    const auto endedAt = Steady::now();
    ASSERT_TRUE(faultAt.has_value()) << "the fault never took hold";
    EXPECT_LE(overshoot, 0) << "the bar showed frames the device never got";
    const std::string log = b.log(), errors = b.errors(), status = b.tb().WorkInProgress_.Text;
    const std::vector<Write> sent = Writes_On_Line(b.server.received().substr(before));

    if (!fails) {
        EXPECT_EQ(errors.find(" stopped: "), std::string::npos) << errors;
        switch (transfer) {
            case Transfer::Upgrade: {
                EXPECT_NE(log.find("- End of upgrade"), std::string::npos) << log;
                EXPECT_EQ(log.find("X "), std::string::npos) << log;
                EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
                const std::vector<uint8_t> device = b.sim([&] {
                    std::vector<uint8_t> m;
                    for (uint32_t a = CODE_START; a < CODE_END; ++a) m.push_back(b.krm->mem(a));
                    return m;
                });
                size_t differ = 0;
                for (size_t i = 0; i < file.size(); ++i) differ += device[i] != file[i];
                EXPECT_EQ(differ, 0u) << "success over code bytes the device does not hold";
                EXPECT_GE(highest, 64) << "the bar followed the upload";
                break;
            }
            case Transfer::WriteAll: {
                ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";
                EXPECT_EQ(std::string(b.tb().WriteAll_.Caption), "Write All");
                size_t differ = 0;
                b.sim([&] {
                    for (const Write& w : sent)
                        if ((w.address >> 16) == 0xF0) differ += b.krm->param(w.address & 0xFFFF) != read[w.address & 0xFFFF];
                    return 0;
                });
                EXPECT_EQ(differ, 0u) << "settings on the device differ from the page written";
                break;
            }
            case Transfer::ReadAll: {
                EXPECT_EQ(std::string(b.tb().ReadAll_.Caption), "Read All");
                size_t cells = 0, differ = 0;
                b.sim([&] {
                    for (size_t i = 0x20; i < devsim::SimDevice::PARAMS; ++i) {
                        if (!b.P().Img.Image_Param[i].Received) continue;
                        ++cells;
                        differ += b.P().Img.Image_Param[i].Value != b.krm->param(i);
                    }
                    return 0;
                });
                EXPECT_GT(cells, 32u) << "Read All read the box's settings";
                EXPECT_EQ(differ, 0u) << "cells read differ from what the device holds";
                break;
            }
        }
    } else {
        // Within the stall limit of the fault and a few seconds (a busy machine
        // slows the run's steps), with a failure that names the true cause and
        // the adapter.
        EXPECT_LE(endedAt - *faultAt, std::chrono::milliseconds(stall) + 10s);
        EXPECT_GE(endedAt - clicked, std::chrono::milliseconds(stall) - 1s) << "ended before the stall limit";
        const std::string stopped = std::string("X   ") + what + " stopped: ";
        EXPECT_NE(errors.find(stopped), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.cause), std::string::npos) << errors;
        EXPECT_NE(errors.find(adapter), std::string::npos) << errors;
        EXPECT_NE(errors.find(" not written, the first at H"), std::string::npos) << errors;
        if (transfer == Transfer::Upgrade) {
            EXPECT_NE(log.find(c.cause), std::string::npos) << log;
            EXPECT_NE(log.find("X   The device may stay in its boot loader until the firmware is loaded again."), std::string::npos)
                << log;
            EXPECT_EQ(Newest_Line(log), "X   Upgrade failed.") << log;
            EXPECT_EQ(log.find("- End of upgrade"), std::string::npos) << log;
            EXPECT_EQ(log.find("- Process Terminated."), std::string::npos) << log;
            EXPECT_EQ(status, "Upgrade aborted");
            EXPECT_EQ(int(b.link().ProgressBar_Upgrade.Value), 0);
        } else {
            EXPECT_EQ(status.rfind(std::string(what) + " failed: ", 0), 0u) << status << "\n" << errors;
            EXPECT_EQ(std::string(b.tb().WriteAll_.Caption), "Write All");
            EXPECT_EQ(std::string(b.tb().ReadAll_.Caption), "Read All");
        }
        EXPECT_EQ(b.P().File_Envoi_Level(), 0) << "the ring is emptied";
    }
    // Nothing more of it goes out (an adapter still silent is waited for: what
    // it holds from before the end reaches the line when it wakes).
    // Frames written to it before the end cannot be taken back: they reach the
    // line once it reads again, then the line goes quiet (within a few seconds on
    // a busy machine).
    b.until(15s, [&] { return !b.server.silent(); });
    const std::string line = b.quiet_line(before);
    const size_t writes = Writes_On_Line(line).size();
    const size_t reads = Reads_On_Line(line);
    b.until(1500ms, [] { return false; });
    const std::string later = b.server.received().substr(before);
    EXPECT_EQ(Writes_On_Line(later).size(), writes) << "writes went on after the end";
    if (fails) {
        EXPECT_EQ(Reads_On_Line(later), reads) << "reads went on after the end";
    }
    b.tb().cmdOpen.userClick();
}

// A threshold typed into the power-box page with "Write If Changed" on is
// written at once. The adapter refuses it long enough to give it up: it is sent
// again and reaches the device. Refused on every try, it is not written: the
// error log names the field (once the stall limit has passed), the field keeps
// the typed value in the colour of an edit, the device keeps its value, and
// nothing of it goes on being sent.
TEST(AdapterFaults, AWriteAtOnceGivenUpIsSentAgainOrSaidNotWritten) {
    for (const bool everyTry : {false, true}) {
        SCOPED_TRACE(everyTry ? "refused on every try" : "refused 60 times");
        Bench b;
        if (everyTry) b.P().Stall_Limit_Ms = 4000;  // the program's own limit otherwise
        b.meet();
        auto& page = *dynamic_cast<Form_KRM*>(b.V().Pages.Get(PAGE_KRM));
        ASSERT_EQ(b.tb().Check_MainTbox_WrtIfNew.Value, ui::vbChecked);
        constexpr uint32_t IOVL = 0x90;
        const uint8_t held = b.sim([&] { return b.krm->param(IOVL); });
        b.sim([&] {
            if (everyTry)
                b.server.engine().refuseOnEveryTry([](uint64_t, const TrameCAN& f) {
                    return f.Data[0] == 1 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == IOVL;
                });
            else  // the write's first 60 tries, whatever else goes before it
                b.server.engine().refuseFrames([tries = 0](const TrameCAN& f) mutable {
                    return f.Data[0] == 1 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == IOVL && tries++ < 60;
                });
            return 0;
        });
        const size_t before = b.server.received().size();
        const uint32_t deviceColour = page.Iovl(0).BackColor;
        const std::string typed = held == 8 ? "9" : "8";
        page.Iovl(0).userType(typed);
        page.Iovl(0).userKeyPress(13);
        auto written = [&] {
            size_t n = 0;
            for (const Write& w : Writes_On_Line(b.server.received().substr(before))) n += w.address == 0xF00000 + IOVL;
            return n;
        };
        const uint32_t editedColour = page.Iovl(0).BackColor;
        if (!everyTry) {
            ASSERT_TRUE(b.until(10s, [&] { return b.sim([&] { return b.krm->param(IOVL) != held; }); }))
                << "the write never reached the device: " << b.errors();
            EXPECT_GT(b.refused(), 20u) << "the adapter gave the write up at least once";
            EXPECT_GT(written(), 1u) << "sent again";
            EXPECT_EQ(b.errors().find("Not written"), std::string::npos) << b.errors();
            EXPECT_EQ(b.sim([&] { return b.krm->param(IOVL); }), b.P().Img.Image_Param[IOVL].Value);
        } else {
            ASSERT_TRUE(b.until(15s, [&] { return b.errors().find("X   Not written to the device: ") != std::string::npos; }))
                << b.errors();
            EXPECT_NE(b.errors().find("X   Not written to the device: Iovl(0) (HF00090): "), std::string::npos) << b.errors();
            EXPECT_NE(b.errors().find("CAN adapter Lawicel Std (" + b.tty + ") kept refusing frames"), std::string::npos)
                << b.errors();
            EXPECT_EQ(b.sim([&] { return b.krm->param(IOVL); }), held);
            // The field shows what was typed as not written: in the colour of an edit, never in the
            // colour of a value the device holds.
            EXPECT_EQ(std::string(page.Iovl(0).Text), typed);
            EXPECT_EQ(page.Iovl(0).BackColor, editedColour);
            EXPECT_NE(page.Iovl(0).BackColor, deviceColour);
            b.until(300ms, [] { return false; });  // what was on its way when it was given up reaches the line
            const size_t tries = written();
            b.until(2s, [] { return false; });
            EXPECT_EQ(written(), tries) << "sent again after it was given up";
        }
        b.tb().cmdOpen.userClick();
    }
}

// "SWAPBOOT", the boot update's last command, on the serial adapter. Carried
// onto the bus, the device swaps its boot loader and answers, but the adapter
// goes silent before it acknowledges the transmit, for longer than its reply
// time-out: the program cannot know whether the command left, so it does not
// send it again (a second swap over a boot loader that may be running is the
// one thing it must not risk). It asks the device which boot loader it holds:
// the file's, so the run goes on (reset, the device runs its code) and ends well.
// Refused (BEL: it never left), a few times or so often that the adapter gives
// it up, it is sent again, reaches the device once, and the run ends well.

TEST(AdapterFaults, SwapBootGivenUpUnansweredIsNotSentAgainRefusedIsSentAgain) {
    struct Case {
        const char* name;
        bool silentOnceCarried;  // carried, then no acknowledgment: the adapter silent for 3 s
        bool answerHeard;        // the device's answer to it reaches the program
        int refusals;            // else refused this many times
        bool carried = true;     // silent: the frame reached the bus
    };
    const Case cases[] = {
        {"carried, its answer lost, then the adapter silent for 3 s", true, false, 0},
        // Never on the bus: the device keeps its boot loader, and the run says so.
        {"not carried, then the adapter silent for 3 s", true, false, 0, false},
        // The device's answer says it left, whatever the adapter says of it.
        {"carried and answered, then the adapter silent for 3 s", true, true, 0},
        {"refused 3 times", false, true, 3},
        // More than the serial backend's own 20 retries: it gives the frame up
        // (refused, not unanswered), and the program sends it again.
        {"refused 30 times", false, true, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.meet();

        b.open_boot_file();
        ASSERT_TRUE(b.link().LoadBoot.Enabled) << b.log();

        // The adapter's side of "SWAPBOOT" (under the server's lock, on its thread).
        struct Hook {
            std::unique_ptr<VirtualBus::Node> tap;  // the adapter's transmitter when it carries the frame itself
            int seen = 0;                           // "SWAPBOOT" transmit commands the adapter read
        };
        auto hook = std::make_shared<Hook>();
        b.sim([&] {
            hook->tap = b.server.bus().attachNode([](const TrameCAN&) {});
            b.server.engine().replyOverride = [hook, c, &b](std::string_view line) -> std::optional<std::string> {
                if (line.empty() || (line[0] != 'T' && line[0] != 't')) return std::nullopt;
                const std::optional<TrameCAN> f = canusb_ascii::decodeFrame(line);
                if (!f || !devsim::SimDevice::IsSwapBoot(*f)) return std::nullopt;
                const int n = hook->seen++;
                if (c.silentOnceCarried && n == 0) {
                    // The device takes it and answers (the answer lost on the
                    // bus, or heard); the adapter says nothing, not even its
                    // "Z", until its silence is over.
                    if (c.carried)
                        for (const TrameCAN& answer : b.krm->onFrame(*f))
                            if (c.answerHeard) hook->tap->transmit(answer);
                    b.server.silentFor(3s);
                    return std::string();
                }
                if (n < c.refusals) return std::string(1, canusb_ascii::BEL);
                return std::nullopt;
            };
            return 0;
        });

        const size_t before = b.server.received().size();
        ASSERT_TRUE(b.link().LoadBoot.userClick());  // its warning answered OK
        ASSERT_TRUE(b.V().Upgrade.Running()) << b.log();
        ASSERT_TRUE(b.until(120s, [&] { return !b.V().Upgrade.Running(); })) << b.log();
        // The run's word as it ends (the polling after it may put its own there
        // while the line is watched below: the adapter answered late meanwhile).
        const std::string status = b.tb().WorkInProgress_.Text;
        ASSERT_GE(b.sim([&] { return hook->seen; }), 1) << "no boot swap reached the adapter\n" << b.log();

        // The adapter awake again and the line quiet: what was written during
        // the silence has been taken up, and nothing more follows.
        ASSERT_TRUE(b.until(10s, [&] { return !b.server.silent(); }));
        b.quiet_line(before);
        b.until(1500ms, [] { return false; });
        const std::string line = b.server.received().substr(before);
        size_t swaps = 0;
        for (const TrameCAN& f : Frames_On_Line(line)) swaps += devsim::SimDevice::IsSwapBoot(f);
        const size_t swapped = b.sim([&] { return b.krm->swapBootCount(); });
        const std::string log = b.log(), errors = b.errors();

        EXPECT_EQ(swapped, c.carried ? 1u : 0u) << "the device swaps its boot loader once\n" << log;
        EXPECT_EQ(log.find("- End of upgrade"), std::string::npos) << log;
        if (c.silentOnceCarried) {
            EXPECT_EQ(swaps, 1u) << "sent again though it reached the device\n" << log;
        }
        if (!c.carried) {
            const std::vector<std::string> newest = Newest_Lines(log, 2);
            ASSERT_EQ(newest.size(), 2u) << log;
            EXPECT_EQ(newest[0], "X   Boot update failed.") << log;
            EXPECT_EQ(newest[1], "X    Boot swap not confirmed: the CAN adapter Lawicel Std (" + b.tty +
                                     ") gave it up unanswered; the device's boot version is still " +
                                     Version_Text(b.file_mem(0x50), uint8_t(b.file_mem(0x51) - 1)) +
                                     ": it keeps its old boot loader.")
                << log;
            EXPECT_EQ(log.find("The device may stay in its boot loader"), std::string::npos) << log;
            EXPECT_NE(errors.find("X   Boot update failed: Boot swap not confirmed: the CAN adapter Lawicel Std"),
                      std::string::npos)
                << errors;
            EXPECT_EQ(status, "Boot update failed");
        } else if (c.silentOnceCarried && !c.answerHeard) {
            EXPECT_NE(log.find("- Boot swap not confirmed by the CAN adapter. Asking the device which boot loader it holds."),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("- The device holds the new boot loader ("), std::string::npos) << log;
            EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
            EXPECT_EQ(log.find("X "), std::string::npos) << log;
            EXPECT_EQ(status, "Boot update done");
            const std::vector<uint8_t> boot = b.sim([&] {
                std::vector<uint8_t> held;
                for (int a = 64; a < 0xFC0; ++a) held.push_back(b.krm->mem(a));
                return held;
            });
            for (int a = 64; a < 0xFC0; ++a) ASSERT_EQ(boot[a - 64], b.file_mem(a)) << a;
        } else {
            if (!c.silentOnceCarried) {
                EXPECT_GT(swaps, 1u) << "refused, yet not sent again";
            }
            EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
            EXPECT_EQ(log.find("X "), std::string::npos) << log;
            EXPECT_EQ(errors.find(" stopped: "), std::string::npos) << errors;
        }
        b.tb().cmdOpen.userClick();
    }
}

// The upgrade's final reset, carried or not, then the adapter silent for 3 s
// before it acknowledges it: its fate unknown, it is not sent again. The device
// is asked whether it runs its code: reset, it does, and the run ends well;
// never reached, it is still in its boot loader, and the run says so.
TEST(AdapterFaults, FinalResetGivenUpUnansweredTheDeviceIsAsked) {
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "carried" : "never on the bus");
        Bench b;
        b.meet();
        const std::vector<uint8_t> code = b.open_firmware(0x2000);
        ASSERT_TRUE(b.link().LoadDevice.Enabled) << b.log();
        struct Hook {
            int seen = 0;  // resets the adapter read
        };
        auto hook = std::make_shared<Hook>();
        b.sim([&] {
            b.server.engine().replyOverride = [hook, carried, &b](std::string_view line) -> std::optional<std::string> {
                if (line.empty() || (line[0] != 'T' && line[0] != 't')) return std::nullopt;
                const std::optional<TrameCAN> f = canusb_ascii::decodeFrame(line);
                if (!f || !Is_Reset(*f) || hook->seen++ > 0) return std::nullopt;
                if (carried) (void)b.krm->onFrame(*f);  // its answer lost on the bus
                b.server.silentFor(3s);
                return std::string();
            };
            return 0;
        });
        const size_t resets = b.sim([&] { return b.krm->resetCount(); });
        ASSERT_TRUE(b.link().LoadDevice.userClick());
        ASSERT_TRUE(b.V().Upgrade.Running()) << b.log();
        ASSERT_TRUE(b.until(120s, [&] { return !b.V().Upgrade.Running(); })) << b.log();
        const std::string status = b.tb().WorkInProgress_.Text;  // the run's word as it ends
        ASSERT_TRUE(b.until(10s, [&] { return !b.server.silent(); }));
        const std::string log = b.log();
        // Up to the run's end, the final reset went once.
        EXPECT_EQ(b.sim([&] { return hook->seen; }), 1) << log;
        EXPECT_NE(log.find("- Final reset not confirmed by the CAN adapter. Asking the device whether it runs its code."),
                  std::string::npos)
            << log;
        const std::vector<uint8_t> held = b.sim([&] {
            std::vector<uint8_t> m;
            for (uint32_t a = CODE_START; a < 0x2000; ++a) m.push_back(b.krm->mem(a));
            return m;
        });
        EXPECT_EQ(held, code) << "the file's code, byte for byte";
        if (carried) {
            EXPECT_GE(b.sim([&] { return b.krm->resetCount(); }), resets + 1);
            EXPECT_NE(log.find("- The device runs its code."), std::string::npos) << log;
            EXPECT_NE(log.find("- End of upgrade"), std::string::npos) << log;
            EXPECT_EQ(log.find("X "), std::string::npos) << log;
            EXPECT_EQ(status, "Upgrade done");
        } else {
            EXPECT_NE(log.find("X    The device is still in its boot loader: the final reset did not reach it. Power it off "
                               "and on."),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("- End of upgrade"), std::string::npos) << log;
            EXPECT_NE(b.errors().find("X   Upgrade failed: The device is still in its boot loader"), std::string::npos)
                << b.errors();
            EXPECT_EQ(status, "Upgrade failed");
        }
        b.tb().cmdOpen.userClick();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AdapterFaults,
    ::testing::Combine(::testing::Values(Transfer::Upgrade, Transfer::WriteAll, Transfer::ReadAll), ::testing::ValuesIn(FAULTS)),
    [](const ::testing::TestParamInfo<std::tuple<Transfer, Fault>>& i) {
        const Transfer t = std::get<0>(i.param);
        return std::string(t == Transfer::Upgrade ? "Upgrade" : t == Transfer::WriteAll ? "WriteAll" : "ReadAll") + "_" +
               std::get<1>(i.param).name;
    });

// A silence of the adapter around the click of Read All or Write All, at a
// moment of the identification's 500 ms cycle (its keep-alive read of parameter
// 20 goes out on each tick while the send ring is empty), shorter than the stall
// limit. The identification time-out, which falls within the silence, never
// ends the transfer: when the program shows it over (button back, flags
// cleared), every cell it asked holds what the device holds (Read All), or
// every byte it queued is on the device (Write All); else the error log says
// it stopped, and why, and the status box does not show success.

// Keep-alive reads (command 0, one cell at 0xF00014) among the frames of the line.
size_t Keep_Alives_On_Line(const std::string& line) {
    size_t n = 0;
    for (const TrameCAN& f : Frames_On_Line(line))
        n += f.Data[0] == 0 && f.Data[1] == 0xF0 && f.Data[2] == 0 && f.Data[3] == 0x14 && f.Data[4] == 0 && f.Data[5] == 1;
    return n;
}

// The parameter bytes the send ring holds to write: cell -> byte.
std::map<uint32_t, uint8_t> Param_Writes_Queued(Protocol& P) {
    std::map<uint32_t, uint8_t> out;
    for (int i = P.Ring_Read; i != P.Ring_Write; i = (i + 1) % RING_SIZE) {
        const Bloc_Envoi block = P.File_Envoi[size_t(i)];
        for (int k = 1; k <= block.Count; ++k) {
            const TrameCAN& f = block.Trames[size_t(k)];
            if (f.Data[0] == 1 && f.Data[1] == 0xF0) out[uint32_t(f.Data[2]) << 8 | f.Data[3]] = f.Data[6];
        }
    }
    return out;
}

// The cause the error log gives for the transfer's end by its own rules (the
// stall limit, the adapter lost): "X   <what> stopped: <cause>"; nothing when
// it gives none.
std::optional<std::string> Stop_Cause(const std::string& errors, const std::string& what) {
    const std::string mark = "X   " + what + " stopped: ";
    const size_t at = errors.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + mark.size();
    return errors.substr(from, errors.find_first_of("\r\n", from) - from);
}

// When the adapter goes silent, counted from the keep-alive read seen on the
// line, and when the click comes: at once, or once the next tick's keep-alive
// read has been asked into the silence (it then waits for an answer that does
// not come while the transfer's first blocks queue behind it).
struct Moment {
    const char* name;
    std::chrono::milliseconds silentAfter;
    bool clickAfterNextKeepAlive;
};

const Moment MOMENTS[] = {
    {"SilentAt0ms", 0ms, false},
    {"SilentAt100ms", 100ms, false},
    {"SilentAt250ms", 250ms, false},
    {"SilentAt400ms", 400ms, false},
    {"SilentAt400msClickAfterTheNextKeepAlive", 400ms, true},
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

class AdapterFaultsAtTheClick : public ::testing::TestWithParam<std::tuple<Transfer, Moment>> {};

TEST_P(AdapterFaultsAtTheClick, SilenceAroundTheClickNeverCutsATransferUnsaid) {
    const auto& [transfer, m] = GetParam();
    const bool readAll = transfer == Transfer::ReadAll;
    const std::string what = readAll ? "Read All" : "Write All";
    Bench b;
    b.meet();
    const std::vector<uint8_t> page = b.change_behind_page();

    // The phase of the identification timer: a keep-alive read newly on the line.
    const size_t watched = b.server.received().size();
    ASSERT_TRUE(b.until(3s, [&] { return Keep_Alives_On_Line(b.server.received().substr(watched)) > 0; }))
        << "no keep-alive read on the line";
    b.until(m.silentAfter, [] { return false; });
    b.sim([&] {
        b.server.silentFor(5s);
        return 0;
    });
    if (m.clickAfterNextKeepAlive) {
        ASSERT_TRUE(b.until(2s, [&] { return b.P().Img.Image_Param[0x14].Pending; })) << "no keep-alive asked into the silence";
    }

    std::array<bool, PARAM_SIZE> pendingBefore{};
    for (size_t i = 0; i < pendingBefore.size(); ++i) pendingBefore[i] = b.P().Img.Image_Param[i].Pending;
    const size_t before = b.server.received().size();
    ui::CommandButton& button = readAll ? b.tb().ReadAll_ : b.tb().WriteAll_;
    button.userClick();
    ASSERT_TRUE(b.server.silent()) << "the click came after the silence";
    // Shown running: its button yellow, the transfer flags set.
    auto shown = [&] { return button.BackColor == COLOR_YELLOW && b.P().Transfer_Busy && b.P().ReadWrite_Flag; };
    ASSERT_TRUE(shown()) << std::string(b.tb().WorkInProgress_.Text) << "\n" << b.errors();

    // What the transfer asked: the cells its reads made pending, or the
    // parameter bytes its writes queued (with those already handed to the
    // adapter, from the line once it reads again).
    std::vector<size_t> asked;
    for (size_t i = 0; i < pendingBefore.size(); ++i)
        if (b.P().Img.Image_Param[i].Pending && !pendingBefore[i]) asked.push_back(i);
    const std::map<uint32_t, uint8_t> queued = Param_Writes_Queued(b.P());
    auto toWrite = [&] {
        std::map<uint32_t, uint8_t> all = queued;
        for (const Write& w : Writes_On_Line(b.server.received().substr(before)))
            if ((w.address >> 16) == 0xF0) all.emplace(w.address & 0xFFFF, w.value);
        return all;
    };
    if (readAll) {
        size_t changed = 0;
        for (size_t i : asked) changed += i >= 0x20;
        ASSERT_GT(changed, 32u) << "Read All asks the box's settings";
    } else {
        size_t changed = 0;
        for (const auto& [cell, value] : queued) changed += cell >= 0x20 && cell < page.size() && value == page[cell];
        ASSERT_GT(changed, 40u) << "Write All queues the page's settings";
    }
    // What of it the device does not hold (empty: none).
    auto missing = [&] {
        size_t n = 0, of = 0;
        std::ostringstream first;
        const std::map<uint32_t, uint8_t> writes = readAll ? std::map<uint32_t, uint8_t>() : toWrite();
        b.sim([&] {
            auto note = [&](bool absent, size_t cell) {
                ++of;
                if (absent && n++ == 0) first << std::hex << "0x" << cell;
            };
            if (readAll) {
                // What the device answered last, and the image (a page that
                // painted a cell marks it no longer received: its value stays).
                for (size_t i : asked) {
                    const Image_Cell& c = b.P().Img.Image_Param[i];
                    note(c.Pending || c.Value != b.krm->param(i) || b.P().Img.Param_Answered[i] != b.krm->param(i), i);
                }
            } else {
                for (const auto& [cell, value] : writes) note(b.krm->param(cell) != value, cell);
            }
            return 0;
        });
        return n == 0 ? std::string() : std::to_string(n) + " of " + std::to_string(of) + " cells, the first at " + first.str();
    };

    // The first moment the program shows the transfer over: what is missing
    // then, and whether the error log says it stopped.
    std::optional<std::string> missingWhenOver;
    bool saidWhenOver = false;
    auto watch = [&] {
        if (missingWhenOver || shown()) return;
        missingWhenOver = missing();
        saidWhenOver = Stop_Cause(b.errors(), what).has_value();
    };
    auto running = [&] {
        return button.BackColor == COLOR_YELLOW || b.P().Transfer_Busy || b.P().ReadWrite_Flag ||
               b.P().File_Envoi_Level() != 0 || b.P().Awaiting_Confirmation();
    };
    const bool ended = b.until(std::chrono::milliseconds(b.P().Stall_Limit_Ms) + 30s, [&] { return !running(); }, watch);
    ASSERT_TRUE(ended) << "still running: " << std::string(b.tb().WorkInProgress_.Text) << "\n" << b.errors();
    ASSERT_TRUE(missingWhenOver.has_value());

    const std::string errors = b.errors();
    const std::optional<std::string> cause = Stop_Cause(errors, what);
    EXPECT_TRUE(saidWhenOver || missingWhenOver->empty())
        << what << " shown over without a word, " << *missingWhenOver << " not on the device\n" << errors;
    const std::string left = missing();
    EXPECT_TRUE(cause || left.empty()) << what << " ended without a word, " << left << " not on the device\n" << errors;
    if (cause) {
        EXPECT_FALSE(cause->empty()) << errors;
        EXPECT_NE(b.tb().WorkInProgress_.BackColor, COLOR_WIP_DONE)
            << "success shown after " << what << " stopped: " << std::string(b.tb().WorkInProgress_.Text);
    }
    b.tb().cmdOpen.userClick();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, AdapterFaultsAtTheClick,
    ::testing::Combine(::testing::Values(Transfer::ReadAll, Transfer::WriteAll), ::testing::ValuesIn(MOMENTS)),
    [](const ::testing::TestParamInfo<std::tuple<Transfer, Moment>>& i) {
        return std::string(std::get<0>(i.param) == Transfer::ReadAll ? "ReadAll" : "WriteAll") + "_" +
               std::get<1>(i.param).name;
    });

}  // namespace
}  // namespace vrx::testing
