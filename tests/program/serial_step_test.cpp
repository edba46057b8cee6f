// Requests that go once (a reset, "SWAPBOOT") on the serial CANUSB adapter,
// with the whole program running: the adapter's replies name nothing, so a
// reply counts only where the port is sure which frame it answers. Noise on the
// line, and replies that come after their frames were given up, never send such
// a request twice, nor take one the adapter refused for carried.
#include "PtyBench.h"  // before any Qt header: the simulator's emit() is no Qt keyword

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "pages/powerbox/Form_KRM.h"
#include "tests/support/LogLines.h"

namespace vrx::testing {
namespace {

using namespace pty_bench;
using Noise = devsim::PtyServer::Noise;


size_t Count_Text(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

size_t Count_On_Line(const std::string& line, bool (*is)(const TrameCAN&)) {
    size_t n = 0;
    for (const TrameCAN& f : Frames_On_Line(line)) n += is(f);
    return n;
}


class NoiseOnce : public ::testing::TestWithParam<Noise_Case> {};

// Noise on the adapter's line from before the clicks: eight clicks on "Ask for reset" reset the device eight times, each
// reset written once; then a boot update swaps the boot once and ends well.
TEST_P(NoiseOnce, ResetsAndABootUpdateGoOnce) {
    Bench b;
    b.meet();
    b.server.setNoise(GetParam().kind, GetParam().rate);
    const uint64_t noiseFrom = b.server.noiseLines();
    const size_t resets = b.sim([&] { return b.krm->resetCount(); });
    const size_t before = b.server.received().size();
    constexpr size_t CLICKS = 8;
    for (size_t i = 1; i <= CLICKS; ++i) {
        // Each click on the device identified again after the last reset.
        ASSERT_TRUE(b.until(10s, [&] { return b.P().Device_Identified() && !b.P().Request_Held(); }))
            << "click " << i << ": " << b.errors();
        b.tb().BoutonAsk4Reset.userClick();
        // Under noise a request can wait seconds in the ring behind one whose answers were lost
        // (tens of seconds on a slow machine, under the sanitizers).
        b.until(45s, [&] { return b.sim([&] { return b.krm->resetCount(); }) >= resets + i; });
    }
    std::string line = b.quiet_line(before);
    EXPECT_EQ(b.sim([&] { return b.krm->resetCount(); }), resets + CLICKS) << b.errors();
    EXPECT_EQ(Count_On_Line(line, Is_Reset), CLICKS);
    // Whole lines of noise leave every reset's reply sure. Noise that runs into
    // the replies may not: the device's answer then says the reset left, or,
    // lost too, the error log names it; either way it went once (above).
    if (GetParam().kind != Noise::RunInto)
        EXPECT_EQ(Count_Text(b.errors(), "Not sure the device got the reset"), 0u) << b.errors();

    ASSERT_TRUE(b.until(10s, [&] { return b.P().Device_Identified() && !b.P().Request_Held(); })) << b.errors();
    b.open_boot_file();
    // The device's boot version lost in the noise: asked again, the file opened again.
    auto bootRead = [&] { return b.P().Img.Image_Memoire[0x50].Received && b.P().Img.Image_Memoire[0x51].Received; };
    for (int i = 0; i < 5 && !b.link().LoadBoot.Enabled && !bootRead(); ++i) {
        b.until(3s, bootRead);
        b.open_boot_file();
    }
    ASSERT_TRUE(b.link().LoadBoot.Enabled) << b.log();
    const size_t boot = b.server.received().size();
    ASSERT_TRUE(b.link().LoadBoot.userClick());
    ASSERT_TRUE(b.V().Upgrade.Running()) << b.log();
    ASSERT_TRUE(b.until(90s, [&] { return !b.V().Upgrade.Running(); })) << b.log();
    line = b.quiet_line(boot);
    EXPECT_GT(b.server.noiseLines() - noiseFrom, 2 * GetParam().rate) << "the noise flowed";
    b.server.setNoise(Noise::None);
    const std::string log = b.log();
    EXPECT_EQ(Count_On_Line(line, devsim::SimDevice::IsSwapBoot), 1u) << log;
    EXPECT_EQ(b.sim([&] { return b.krm->swapBootCount(); }), 1u) << log;
    // Noise that runs into the replies can also make a reply the adapter never
    // sent ("Z" in front of a CR): the reply to the swap, or to the reset after
    // it, is then not sure, and with the device's answer lost too the run says
    // so rather than ending well (the swap went once either way, above).
    if (GetParam().kind == Noise::RunInto && (log.find("X    Boot swap not confirmed: the CAN adapter") != std::string::npos ||
                                              log.find("X    Reset after the boot swap not confirmed: the CAN adapter") !=
                                                  std::string::npos))
        EXPECT_EQ(Newest_Line(log), "X   Boot update failed.") << log;
    else
        EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log << "\n" << b.errors();
    b.tb().cmdOpen.userClick();
}

// Each click on the device's node in the tree sets the adapter up again (closed
// and opened). Under the same noise, the bus stays open through every click,
// the adapter opens its channel each time, and the device is identified again.
TEST_P(NoiseOnce, DeviceClicksKeepTheBusOpen) {
    Bench b;
    b.meet();
    b.server.setNoise(GetParam().kind, GetParam().rate);
    auto opens = [&] {
        return b.sim([&] {
            size_t n = 0;
            for (const std::string& c : b.server.engine().commands()) n += c == "O";
            return n;
        });
    };
    const size_t before = opens();
    constexpr size_t CLICKS = 6;
    for (size_t i = 1; i <= CLICKS; ++i) {
        ui::Node* node = b.tb().tvwCANbus_.Nodes.Find("ID" + std::to_string(b.krm->address()));
        ASSERT_NE(node, nullptr) << "click " << i;
        ASSERT_TRUE(b.tb().tvwCANbus_.userClickNode(*node));
        ASSERT_TRUE(b.P().BusOpen) << "click " << i << ": " << std::string(b.tb().lblStatus.ToolTipText) << "\n" << b.errors();
        EXPECT_EQ(std::string(b.tb().cmdOpen.Caption), "CAN is Open");
        ASSERT_TRUE(b.until(20s, [&] { return b.P().Device_Identified(); })) << "click " << i;
        EXPECT_TRUE(b.sim([&] { return b.server.engine().channelOpen(); }));
    }
    EXPECT_GE(opens(), before + CLICKS);
    b.server.setNoise(Noise::None);
    EXPECT_EQ(b.errors().find("set-up"), std::string::npos) << b.errors();
    b.tb().cmdOpen.userClick();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoiseOnce, Noise_Kinds(), Noise_Name);

// An adapter whose replies come late: from its start, it carries every frame at
// once (the devices answer) but its replies to the frames and commands it reads
// come in order only later, after the port gave those frames up, at the latest
// 3 s on, or with the reply to the target: a reset or "SWAPBOOT", which it
// refuses the first time (its buffer full).
struct Late_Replies {
    std::unique_ptr<VirtualBus::Node> tap;
    bool (*target)(const TrameCAN&) = nullptr;
    bool (*start)(const TrameCAN&) = nullptr;  // the frame from which replies are late; none: at once
    bool late = false;
    std::string held;  // the replies held back, in order
    Steady::time_point since{};
    int targets = 0;  // the target's transmits the adapter read
    bool began = false;  // the start frame came

    static std::shared_ptr<Late_Replies> Install(Bench& b, bool (*target)(const TrameCAN&),
                                                 bool (*start)(const TrameCAN&) = nullptr) {
        auto h = std::make_shared<Late_Replies>();
        h->target = target;
        h->start = start;
        h->late = start == nullptr;
        h->since = Steady::now();
        b.sim([&] {
            h->tap = b.server.bus().attachNode([](const TrameCAN&) {});
            b.server.engine().replyOverride = [h](std::string_view line) -> std::optional<std::string> {
                const bool transmit = !line.empty() && (line[0] == 'T' || line[0] == 't');
                const std::optional<TrameCAN> f = transmit ? canusb_ascii::decodeFrame(line) : std::nullopt;
                if (f && h->target(*f) && h->targets++ == 0) {
                    // The late replies, then the target refused.
                    std::string out;
                    out.swap(h->held);
                    h->late = false;
                    return out + canusb_ascii::BEL;
                }
                if (!h->late && f && h->start && h->start(*f) && !h->began) {
                    h->late = h->began = true;
                    h->since = Steady::now();
                }
                if (!h->late) return std::nullopt;
                std::string reply;
                if (f) {
                    h->tap->transmit(*f);  // carried at once
                    reply = line[0] == 't' ? "z\r" : "Z\r";
                } else if (line == "V") {
                    reply = "V1013\r";
                } else if (line == "N") {
                    reply = "NVS01\r";
                } else {
                    reply = std::string(1, canusb_ascii::BEL);
                }
                h->held += reply;
                if (Steady::now() - h->since < 3s) return std::string();
                // The adapter catches up.
                std::string out;
                out.swap(h->held);
                h->late = false;
                return out;
            };
            return 0;
        });
        return h;
    }
};

// "Ask for reset" clicked while the power-box page drives its outputs (its own
// frame every 100 ms) and the adapter's replies come late: the reset reaches
// the device once, after the adapter refused it once, and nothing is said unsure.
TEST(LateReplies, ARefusedResetGoesAgainAndReachesTheDeviceOnce) {
    Bench b(250ms);
    b.meet();
    auto& page = *dynamic_cast<Form_KRM*>(b.V().Pages.Get(PAGE_KRM));
    ASSERT_TRUE(page.ID(2).userType("0x220"));
    page.ID(2).userKeyPress(13);
    b.until(500ms, [] { return false; });
    page.Check_SendTrameCAN().userClick();
    const size_t before = b.server.received().size();
    ASSERT_TRUE(b.until(3s, [&] { return b.server.received().find("\rt220", before) != std::string::npos; }))
        << "the page drives no output";
    const size_t resets = b.sim([&] { return b.krm->resetCount(); });
    auto hook = Late_Replies::Install(b, Is_Reset);
    b.until(600ms, [] { return false; });  // the drive frames are given up unanswered
    const size_t clicked = b.server.received().size();
    b.tb().BoutonAsk4Reset.userClick();
    ASSERT_TRUE(b.until(8s, [&] { return b.sim([&] { return b.krm->resetCount(); }) > resets; })) << b.errors();
    b.quiet_line(clicked);
    page.Check_SendTrameCAN().userClick();
    b.until(1500ms, [] { return false; });
    EXPECT_EQ(b.sim([&] { return b.krm->resetCount(); }), resets + 1) << "the device reset more than once";
    EXPECT_EQ(Count_On_Line(b.server.received().substr(clicked), Is_Reset), 2u) << "refused once, then carried";
    EXPECT_EQ(b.sim([&] { return hook->targets; }), 2);
    EXPECT_EQ(b.errors().find("Not sure"), std::string::npos) << b.errors();
    b.tb().cmdOpen.userClick();
}

// The same at the end of a boot update: from the boot read-back's first read
// on, the adapter's replies come late, and it refuses the first "SWAPBOOT". The
// swap goes again, the device swaps once, and the boot update ends well.
TEST(LateReplies, ARefusedSwapBootGoesAgainAndTheBootSwapsOnce) {
    Bench b(250ms);
    b.meet();
    b.open_boot_file();
    ASSERT_TRUE(b.link().LoadBoot.Enabled) << b.log();
    // The read-back's first read: 64 cells from 0x7040 (the boot staged from 0x7000 + 64).
    auto firstRead = [](const TrameCAN& f) { return f.Data[0] == 0 && f.Data[1] == 0 && f.Data[2] == 0x70 && f.Data[3] == 0x40; };
    auto hook = Late_Replies::Install(b, devsim::SimDevice::IsSwapBoot, firstRead);
    const size_t before = b.server.received().size();
    ASSERT_TRUE(b.link().LoadBoot.userClick());
    ASSERT_TRUE(b.V().Upgrade.Running()) << b.log();
    ASSERT_TRUE(b.until(90s, [&] { return !b.V().Upgrade.Running(); })) << b.log();
    const std::string line = b.quiet_line(before);
    const std::string log = b.log();
    ASSERT_TRUE(b.sim([&] { return hook->began; })) << "no read-back";
    EXPECT_EQ(b.sim([&] { return b.krm->swapBootCount(); }), 1u) << log;
    EXPECT_EQ(Count_On_Line(line, devsim::SimDevice::IsSwapBoot), 2u) << "refused once, then carried\n" << log;
    EXPECT_EQ(Newest_Line(log), "- Process Terminated.") << log << "\n" << b.errors();
    b.tb().cmdOpen.userClick();
}

// An adapter whose every byte reaches the program 300 ms late (past the port's
// 250 ms time-out; a slow USB bridge) while it carries each frame at once: the
// bus opens, the power box is identified and read whole (the Read All of its
// selection), and an upgrade ends right, slower. Longer delays are tried on
// virtual time (tests/explore).
class SlowAdapter : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(SlowAdapter, ReadAllAndAnUpgradeEndRight) {
    Bench b(250ms);
    b.server.setReplyDelay(GetParam());
    b.meet(30s + 60 * GetParam());
    // The Read All of the selection went through the slow adapter.
    const auto [cells, differ] = b.cells_differ();
    EXPECT_GT(cells, 32u) << "Read All read the box's settings";
    EXPECT_EQ(differ, 0u) << "cells read differ from what the device holds";
    // 1 KB of code: each round trip waits for the delay.
    b.upgrade_ends_well(0x1400, 120s);
    EXPECT_EQ(b.errors().find(" stopped: "), std::string::npos) << b.errors();
    b.server.setReplyDelay(0ms);
    b.tb().cmdOpen.userClick();
}

INSTANTIATE_TEST_SUITE_P(Late, SlowAdapter, ::testing::Values(300ms),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds>& i) {
                             return "By" + std::to_string(i.param.count()) + "ms";
                         });

// The adapter silent for half a second as the device's node is clicked (the
// click sets the adapter up again): the set-up rides it out, the bus stays
// open and the device is identified again.
TEST(SerialSetUp, ADeviceClickRidesOutAShortSilence) {
    Bench b;
    b.meet();
    const size_t identifications = b.sim([&] { return b.krm->countRequests(0); });
    b.server.silentFor(500ms);
    ui::Node* node = b.tb().tvwCANbus_.Nodes.Find("ID" + std::to_string(b.krm->address()));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(b.tb().tvwCANbus_.userClickNode(*node));
    ASSERT_TRUE(b.P().BusOpen) << std::string(b.tb().lblStatus.ToolTipText) << "\n" << b.errors();
    EXPECT_EQ(std::string(b.tb().cmdOpen.Caption), "CAN is Open");
    EXPECT_TRUE(b.sim([&] { return b.server.engine().channelOpen(); }));
    ASSERT_TRUE(b.until(10s, [&] { return b.P().Device_Identified(); }));
    EXPECT_GT(b.sim([&] { return b.krm->countRequests(0); }), identifications) << "the device was asked again";
    EXPECT_EQ(b.errors().find("set-up"), std::string::npos) << b.errors();
    b.tb().cmdOpen.userClick();
}

}  // namespace
}  // namespace vrx::testing
