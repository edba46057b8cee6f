// The adapter's set-up never holds the window: opening the bus and a device
// click set the CANUSB adapter up in steps on the window's timers, on a slow,
// refusing or silent adapter alike. Measured on virtual time: the window's
// receive timer keeps ticking, the toolbox says at once what goes on, and a
// second click meanwhile (bus button, tree) is refused with a word, never run
// afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

using devsim::LineFault;

// The longest wait between two ticks of the window's receive timer (40 ms)
// logged at or after `fromMs`; and how many ticks it had.
std::pair<uint64_t, size_t> Longest_Receive_Gap(SerialWorld& s, uint64_t fromMs, uint64_t toMs) {
    uint64_t last = fromMs, longest = 0;
    size_t ticks = 0;
    for (const auto& f : s.W().timers.log()) {
        if (f.name != "AskCANBufferTimer" || f.atMs < fromMs || f.atMs > toMs) continue;
        longest = std::max(longest, f.atMs - last);
        last = f.atMs;
        ++ticks;
    }
    return {std::max(longest, toMs - last), ticks};
}

// The commands the adapter got since `from` (frames left out).
size_t Commands_Since(SerialWorld& s, size_t from) {
    size_t n = 0;
    const auto& all = s.line->engine().commands();
    for (size_t i = from; i < all.size(); ++i) n += all[i].empty() || (all[i][0] != 'T' && all[i][0] != 't');
    return n;
}

// Runs the set-up under way to its end on the timers; 300 ms into it the bus
// button and the device's node are clicked, and both are refused with a word.
// The set-up's start and end (virtual ms).
struct SetUp_Run {
    uint64_t start = 0, end = 0;
};
void Click_Twice_Meanwhile(SerialWorld& s, SetUp_Run& r, const char* what) {
    ASSERT_TRUE(s.tb().SetUp_Running()) << what << ": the set-up goes on after the click";
    EXPECT_EQ(std::string(s.tb().WorkInProgress_.Text), Form_MainToolBox::SETUP_TEXT) << what;
    s.W().run(300);
    ASSERT_TRUE(s.tb().SetUp_Running()) << what;
    const bool open = s.P().BusOpen;
    s.tb().cmdOpen.userClick();
    EXPECT_NE(std::string(s.tb().WorkInProgress_.Text).find("the click was not taken"), std::string::npos) << what;
    EXPECT_TRUE(s.tb().SetUp_Running()) << what << ": the bus button cut the set-up";
    EXPECT_EQ(s.P().BusOpen, open) << what;
    s.tb().WorkInProgress_.Text = "";
    if (ui::Node* n = s.W().node(*s.krm)) {
        s.tb().tvwCANbus_.userClickNode(*n);
        EXPECT_NE(std::string(s.tb().WorkInProgress_.Text).find("the click was not taken"), std::string::npos) << what;
        EXPECT_TRUE(s.tb().SetUp_Running()) << what;
    }
    ASSERT_TRUE(s.until(20000, [&] { return !s.tb().SetUp_Running(); }, 1)) << what << ": the set-up never ended";
    r.end = s.nowMs();
    // Neither click runs now that it ended: the bus stays as it ended, and a
    // failed set-up is not followed by another.
    const size_t commands = s.line->engine().commands().size();
    const std::string ended = s.tb().cmdOpen.Caption;
    s.W().run(50);
    EXPECT_EQ(std::string(s.tb().cmdOpen.Caption), ended) << what;
    if (ended == "CAN is Closed") {
        EXPECT_FALSE(s.tb().SetUp_Running()) << what;
        EXPECT_EQ(Commands_Since(s, commands), 0u) << what << ": a refused click set the adapter up again";
    }
    const auto [gap, ticks] = Longest_Receive_Gap(s, r.start, r.end);
    EXPECT_LE(gap, 50u) << what << ": the window's timer waited that long during the set-up (" << r.end - r.start
                        << " ms, " << ticks << " ticks)";
}

struct Case {
    const char* name;
    std::function<void(SerialWorld&)> fault;  // from the second opening on
    bool opens;
    const char* said;  // the failure's words
};
class SetUpSteps : public ::testing::TestWithParam<Case> {};

TEST_P(SetUpSteps, TheWindowRunsAndASecondClickIsRefused) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const std::string version = s.tb().lblVersion.Caption;
    ASSERT_FALSE(version.empty());
    s.tb().cmdOpen.userClick();  // closed
    ASSERT_FALSE(s.P().BusOpen);
    GetParam().fault(s);

    // The bus opened again on the faulty adapter.
    SetUp_Run open;
    open.start = s.nowMs();
    s.tb().cmdOpen.userClick();
    // Said at once; nothing of the earlier opening stays.
    EXPECT_EQ(std::string(s.tb().lblVersion.Caption), "");
    EXPECT_EQ(std::string(s.tb().LabelDevice_.Caption), "No Device Identified");
    Click_Twice_Meanwhile(s, open, "opening");
    EXPECT_GT(open.end - open.start, GetParam().opens ? 3000u : 1000u) << "the adapter was that slow";
    ASSERT_EQ(std::string(s.tb().cmdOpen.Caption), GetParam().opens ? "CAN is Open" : "CAN is Closed")
        << std::string(s.tb().lblStatus.ToolTipText);
    if (GetParam().opens) {
        EXPECT_TRUE(s.line->engine().channelOpen());
        // The device is met (selected by itself: the adapter set up again the
        // same way), then a click on it sets the adapter up again.
        ASSERT_TRUE(s.until(120000, [&] { return s.ready(); })) << s.errors();
        EXPECT_EQ(std::string(s.tb().lblVersion.Caption), version);
        SetUp_Run click;
        click.start = s.nowMs();
        ASSERT_TRUE(s.tb().tvwCANbus_.userClickNode(*s.W().node(*s.krm)));
        EXPECT_EQ(std::string(s.tb().LabelDevice_.Caption), "No Device Identified");
        EXPECT_EQ(std::string(s.tb().DeviceName.Text), "");
        Click_Twice_Meanwhile(s, click, "device click");
        EXPECT_TRUE(s.P().BusOpen) << s.errors();
        EXPECT_TRUE(s.line->engine().channelOpen());
        EXPECT_TRUE(s.until(60000, [&] { return s.P().Device_Identified(); })) << s.errors();
        EXPECT_EQ(s.errors().find("set-up failed"), std::string::npos) << s.errors();
    } else {
        const std::string said = std::string(s.tb().lblStatus.ToolTipText) + " / " + s.errors();
        EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
        EXPECT_EQ(std::string(s.tb().cmdOpen.Caption), "CAN is Closed");
        EXPECT_EQ(std::string(s.tb().lblVersion.Caption), "") << "an earlier opening's adapter";
        EXPECT_FALSE(s.line->engine().channelOpen()) << "no channel left open";
        // The adapter mended, the bus opens and the device is met.
        s.line->engine().replyOverride = nullptr;
        s.line->setFaults(devsim::LineFaultSchedule{});
        EXPECT_TRUE(s.meet()) << s.errors();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Virtual, SetUpSteps,
    ::testing::Values(
        Case{"Late1500ms", [](SerialWorld& s) { s.line->setFaults(One_Fault(Late_By(1500))); }, true, ""},
        Case{"RefusesN",
             [](SerialWorld& s) {
                 s.line->engine().replyOverride = [](std::string_view c) {
                     return c == "N" ? std::optional<std::string>("\a") : std::nullopt;
                 };
             },
             false, "adapter refused N"},
        Case{"Silent",
             [](SerialWorld& s) {
                 LineFault f{LineFault::Hang};
                 f.fromUs = s.nowMs() * 1000;
                 s.line->setFaults(One_Fault(f));
             },
             false, "no answer from the adapter to V"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The program closed while a device click's set-up closes the adapter to set
// it up again: the set-up stops there, opens nothing, and ends at once. (Had
// it opened the line again, its waits would run on a clock that no longer
// moves: a spin on the line is thrown, so that the test fails, not hangs.)
TEST(SetUpStopped, ClosingTheProgramDuringASelectionsSetUpOpensNothing) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    ASSERT_TRUE(s.tb().tvwCANbus_.userClickNode(*s.W().node(*s.krm)));
    ASSERT_TRUE(s.tb().SetUp_Running());
    ASSERT_TRUE(s.line->isOpen()) << "the set-up is still closing the adapter";
    s.line->onSpin = [] { throw std::runtime_error("the set-up spun on the line, its clock still"); };
    EXPECT_NO_THROW(s.V().MDIForm1.userClose());
    EXPECT_FALSE(s.tb().SetUp_Running());
    EXPECT_FALSE(s.line->isOpen()) << "the line was opened again behind the stopped set-up";
}

}  // namespace
}  // namespace vrx::testing
