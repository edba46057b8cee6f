// What the adapter says of a frame, and what the device answers, on the
// serial CANUSB adapter with the whole program running: noise on the adapter's
// line is ridden out; an adapter's word on one frame never sends another again;
// a value the device answers otherwise is the device's word.
#include "PtyBench.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/powerbox/Form_KRM.h"
#include "tests/support/LogLines.h"

namespace vrx::testing {
namespace {

using namespace pty_bench;
using Noise = devsim::PtyServer::Noise;


class LineNoise : public ::testing::TestWithParam<Noise_Case> {};

// Noise on the serial line beside the adapter's replies, or running into them,
// from before the click: the Read All completes within a few seconds, every
// cell it read equal to what the device holds, and nothing said stopped.
TEST_P(LineNoise, ReadAllCompletesWithEveryCellRight) {
    Bench b;
    b.meet();
    b.change_behind_page();
    b.server.setNoise(GetParam().kind, GetParam().rate);
    // Keep-alive reads go out into it first.
    ASSERT_TRUE(b.until(5s, [&] { return b.server.noiseLines() > GetParam().rate / 2; })) << "the noise flows";
    const uint64_t noiseBefore = b.server.noiseLines();
    b.tb().ReadAll_.userClick();
    ASSERT_EQ(b.tb().ReadAll_.BackColor, COLOR_YELLOW);
    const auto clicked = Steady::now();
    ASSERT_TRUE(b.until(30s, [&] { return !b.read_write_running(); }))
        << "still running: " << std::string(b.tb().WorkInProgress_.Text) << "\n" << b.errors();
    const auto took = Steady::now() - clicked;
    EXPECT_LT(took, 10s);
    EXPECT_GT(b.server.noiseLines(), noiseBefore) << "the noise flowed while it ran";
    b.server.setNoise(Noise::None);
    const auto [cells, differ] = b.cells_differ();
    EXPECT_GT(cells, 32u) << "Read All read the box's settings";
    EXPECT_EQ(differ, 0u) << "cells read differ from what the device holds";
    EXPECT_EQ(b.errors().find(" stopped: "), std::string::npos) << b.errors();
    EXPECT_NE(uint32_t(b.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY) << std::string(b.tb().WorkInProgress_.Text);
    b.tb().cmdOpen.userClick();
}

// Under the same noise, from before the clicks: a Write All puts the page's
// settings back over what the box holds meanwhile, and an upgrade of 12 KB of
// code ends well with every byte on the device; nothing is said stopped.
TEST_P(LineNoise, WriteAllAndAnUpgradeEndRight) {
    Bench b;
    b.meet();
    const std::vector<uint8_t> page = b.change_behind_page();
    b.server.setNoise(GetParam().kind, GetParam().rate);
    const size_t before = b.server.received().size();
    b.tb().WriteAll_.userClick();
    ASSERT_EQ(b.tb().WriteAll_.BackColor, COLOR_YELLOW) << (b.msg.count() ? b.msg.last().text : std::string());
    ASSERT_TRUE(b.until(60s, [&] { return !b.read_write_running(); }))
        << "still running: " << std::string(b.tb().WorkInProgress_.Text) << "\n" << b.errors();
    const std::vector<Write> sent = Writes_On_Line(b.server.received().substr(before));
    ASSERT_GT(sent.size(), 40u) << "Write All wrote the box's settings";
    const size_t differ = b.sim([&] {
        size_t n = 0;
        for (const Write& w : sent)
            if ((w.address >> 16) == 0xF0) n += b.krm->param(w.address & 0xFFFF) != page[w.address & 0xFFFF];
        return n;
    });
    EXPECT_EQ(differ, 0u) << "settings on the device differ from the page written";

    b.upgrade_ends_well(0x4000, 60s);
    b.server.setNoise(Noise::None);
    EXPECT_EQ(b.errors().find(" stopped: "), std::string::npos) << b.errors();
    b.tb().cmdOpen.userClick();
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineNoise, Noise_Kinds(), Noise_Name);

// The adapter's side of one command (under the server's lock, on its thread):
// it carries the command to the device (whose answer is lost on the bus) but
// holds its acknowledgement back until the next frame the program writes; that
// one it acknowledges in its place, and then it goes silent for 3 s, so that
// the next frame is given up unanswered.
struct Late_Acknowledgement {
    std::unique_ptr<VirtualBus::Node> tap;
    bool (*is)(const TrameCAN&) = nullptr;
    int seen = 0;         // the command's transmits the adapter read
    bool holding = false;  // its acknowledgement is held back
    bool silenced = false;
    std::optional<TrameCAN> next;  // the frame given up

    static std::shared_ptr<Late_Acknowledgement> Install(Bench& b, bool (*is)(const TrameCAN&)) {
        auto h = std::make_shared<Late_Acknowledgement>();
        h->is = is;
        b.sim([&] {
            h->tap = b.server.bus().attachNode([](const TrameCAN&) {});
            b.server.engine().replyOverride = [h, &b](std::string_view line) -> std::optional<std::string> {
                if (line.empty() || (line[0] != 'T' && line[0] != 't')) return std::nullopt;
                const std::optional<TrameCAN> f = canusb_ascii::decodeFrame(line);
                if (!f) return std::nullopt;
                if (h->is(*f)) {
                    ++h->seen;
                    if (h->silenced) return std::nullopt;
                    (void)b.krm->onFrame(*f);  // carried; its answer lost
                    h->holding = true;
                    return std::string();
                }
                if (!h->holding || h->silenced) return std::nullopt;
                h->holding = false;
                h->silenced = true;
                h->next = *f;
                b.server.silentFor(3s);
                return std::string("Z\r");  // the command's, late
            };
            return 0;
        });
        return h;
    }
};


// "Ask for reset" clicked while the power-box page drives its outputs (its own
// frame every 100 ms): the reset is carried, its answer lost on the bus, and
// acknowledged late, after the port's marker; the drive frame written after it
// is given up unanswered. The port cannot be sure of the reset: it is not sent
// again, the device is reset once, and the error log says the reset may not
// have reached the device.
TEST(AdapterAcknowledgement, ResetAcknowledgedLateGoesOnceAndIsSaidUnsure) {
    Bench b;
    b.meet();
    auto& page = *dynamic_cast<Form_KRM*>(b.V().Pages.Get(PAGE_KRM));
    // The identifier the box takes its output drive on (written at once).
    ASSERT_TRUE(page.ID(2).userType("0x220"));
    page.ID(2).userKeyPress(13);
    b.until(500ms, [] { return false; });
    page.Check_SendTrameCAN().userClick();
    ASSERT_EQ(page.Check_SendTrameCAN().Value, ui::vbChecked);
    const size_t before = b.server.received().size();
    ASSERT_TRUE(b.until(3s, [&] { return b.server.received().find("\rt220", before) != std::string::npos; }))
        << "the page drives no output";
    const size_t resets = b.sim([&] { return b.krm->resetCount(); });
    auto hook = Late_Acknowledgement::Install(b, Is_Reset);
    const size_t clicked = b.server.received().size();
    b.tb().BoutonAsk4Reset.userClick();
    ASSERT_TRUE(b.until(5s, [&] { return b.sim([&] { return hook->silenced; }); })) << "no frame after the reset";
    ASSERT_TRUE(b.until(10s, [&] { return !b.server.silent(); }));
    b.quiet_line(clicked);
    page.Check_SendTrameCAN().userClick();
    b.until(2s, [] { return false; });
    size_t sent = 0;
    for (const TrameCAN& f : Frames_On_Line(b.server.received().substr(clicked))) sent += Is_Reset(f);
    EXPECT_EQ(sent, 1u) << "the reset was sent again";
    EXPECT_EQ(b.sim([&] { return b.krm->resetCount(); }), resets + 1) << "the device reset more than once";
    EXPECT_EQ(b.sim([&] { return hook->seen; }), 1);
    EXPECT_NE(b.errors().find("X   Not sure the device got the reset: the CAN adapter Lawicel Std"),
              std::string::npos)
        << b.errors();
    EXPECT_NE(b.errors().find("(" + b.tty + ": no sure reply from the adapter to 1 frame: noise on its serial line)"),
              std::string::npos)
        << "the cause named\n" << b.errors();
    b.tb().cmdOpen.userClick();
}

// "SWAPBOOT", the boot update's last command, written while the adapter holds
// back the acknowledgements of earlier frames: the last read of the boot
// read-back, which it carried (the device answered every cell), and what came
// after it. With the swap, which it carries (its answer lost on the bus), it
// gives a BEL and the held acknowledgements at once: more replies than frames,
// one a refusal. The port cannot tell which frame each answers: the swap is
// not sent again, the device swaps once, and its boot version, asked, says the
// swap went through: the run goes on to its end.
TEST(AdapterAcknowledgement, SwapBootAmongRepliesOutOfStepGoesOnceAndTheDeviceIsAsked) {
    Bench b;
    b.meet();
    b.open_boot_file();
    ASSERT_TRUE(b.link().LoadBoot.Enabled) << b.log();
    struct Hook {
        std::unique_ptr<VirtualBus::Node> tap;
        bool readHeld = false;  // the read's acknowledgement is held back, and so those after it
        std::string after;      // the acknowledgements of the frames carried after it
        int readTries = 0;      // the read's transmits the adapter read
    };
    auto hook = std::make_shared<Hook>();
    // The read-back's last read: 64 cells from 0x7F80 (the staged boot ends at 0x7FC0).
    auto lastRead = [](const TrameCAN& f) { return f.Data[0] == 0 && f.Data[1] == 0 && f.Data[2] == 0x7F && f.Data[3] == 0x80; };
    b.sim([&] {
        hook->tap = b.server.bus().attachNode([](const TrameCAN&) {});
        b.server.engine().replyOverride = [hook, lastRead, &b](std::string_view line) -> std::optional<std::string> {
            if (line.empty() || (line[0] != 'T' && line[0] != 't')) return std::nullopt;
            const std::optional<TrameCAN> f = canusb_ascii::decodeFrame(line);
            if (!f) return std::nullopt;
            if (lastRead(*f)) {
                if (hook->readTries++ > 0) return std::string(1, canusb_ascii::BEL);
                for (const TrameCAN& answer : b.krm->onFrame(*f)) hook->tap->transmit(answer);
                hook->readHeld = true;
                return std::string();
            }
            if (!hook->readHeld) return std::nullopt;
            if (devsim::SimDevice::IsSwapBoot(*f)) {
                hook->readHeld = false;
                (void)b.krm->onFrame(*f);  // carried; its answer lost on the bus
                // The read refused, what came after it acknowledged in order, the swap last.
                return std::string(1, canusb_ascii::BEL) + hook->after + "Z\r";
            }
            hook->tap->transmit(*f);  // carried, its acknowledgement held back behind the read's
            hook->after += line[0] == 't' ? "z\r" : "Z\r";
            return std::string();
        };
        return 0;
    });
    const size_t before = b.server.received().size();
    ASSERT_TRUE(b.link().LoadBoot.userClick());  // its warning answered OK
    ASSERT_TRUE(b.V().Upgrade.Running()) << b.log();
    ASSERT_TRUE(b.until(90s, [&] { return !b.V().Upgrade.Running(); })) << b.log();
    b.quiet_line(before);
    b.until(1500ms, [] { return false; });
    size_t swaps = 0;
    for (const TrameCAN& f : Frames_On_Line(b.server.received().substr(before))) swaps += devsim::SimDevice::IsSwapBoot(f);
    const std::string log = b.log();
    EXPECT_EQ(swaps, 1u) << log;
    EXPECT_EQ(b.sim([&] { return b.krm->swapBootCount(); }), 1u) << log;
    EXPECT_NE(log.find("- The device holds the new boot loader ("), std::string::npos) << log;
    EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log;
    const std::vector<uint8_t> boot = b.sim([&] {
        std::vector<uint8_t> held;
        for (int a = 64; a < 0xFC0; ++a) held.push_back(b.krm->mem(a));
        return held;
    });
    for (int a = 64; a < 0xFC0; ++a) ASSERT_EQ(boot[a - 64], b.file_mem(a)) << a;
    EXPECT_NE(b.errors().find("X   Not sure the device got the boot swap"), std::string::npos) << b.errors();
    b.tb().cmdOpen.userClick();
}

// A threshold typed into the power-box page with "Write If Changed" on is
// written at once. The device keeps one bit of it clear and answers what it
// keeps: the byte goes once more, then the error log names the field, the value
// written and the value the device holds, at once (never "no answer").
TEST(DeviceWord, AWriteAtOnceHeldOtherwiseIsSaidAtOnce) {
    Bench b;
    constexpr uint32_t IOVL = 0x90;
    // 9 A is the byte 90 (0.1 A a unit); the device keeps its bit 0x02 clear: 88.
    b.sim([&] {
        b.krm->setParam(IOVL, 50);
        b.krm->keepBitsClear(0xF00000 + IOVL, 0x02);
        return 0;
    });
    b.meet();
    auto& page = *dynamic_cast<Form_KRM*>(b.V().Pages.Get(PAGE_KRM));
    ASSERT_EQ(b.tb().Check_MainTbox_WrtIfNew.Value, ui::vbChecked);
    const size_t from = b.server.received().size();
    const auto typedAt = Steady::now();
    ASSERT_TRUE(page.Iovl(0).userType("9"));
    page.Iovl(0).userKeyPress(13);
    ASSERT_TRUE(b.until(10s, [&] { return b.errors().find("X   Not written to the device: ") != std::string::npos; }))
        << b.errors();
    EXPECT_LT(Steady::now() - typedAt, 5s);
    EXPECT_NE(b.errors().find("X   Not written to the device: Iovl(0) (HF00090): written 90, the device holds 88"),
              std::string::npos)
        << b.errors();
    EXPECT_EQ(b.errors().find("no answer"), std::string::npos) << b.errors();
    b.until(2s, [] { return false; });
    size_t writes = 0;
    for (const Write& w : Writes_On_Line(b.server.received().substr(from))) writes += w.address == 0xF00000 + IOVL;
    EXPECT_EQ(writes, 2u) << "sent once more, then taken as the device's word";
    EXPECT_EQ(b.sim([&] { return b.krm->param(IOVL); }), 88);
    EXPECT_EQ(b.P().Img.Image_Param[IOVL].Value, 88) << "the image holds what the device holds";
    b.tb().cmdOpen.userClick();
}

}  // namespace
}  // namespace vrx::testing
