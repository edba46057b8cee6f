// The output-drive message, I2t resets, forced outputs and the end-of-line test.
#include <gtest/gtest.h>

#include "KrmWorld.h"
#include "pages/powerbox/KrmLogic.h"

namespace vrx::testing {
namespace {

using Data = std::array<uint8_t, 8>;

// Each case feeds Build_Drive_Frame one page state and lists the frame it must give. In the first
// case the on flags for outputs 0 and 2 give byte 1 = 0x05, the pending reset of output 1 gives
// byte 0 = 0x02, and bytes 2 to 7 carry the six PWM texts. The "0x18000220" case expects flags
// 0x80, and the last two cases expect no frame at all.
TEST(KrmDrive, FrameBytesForEachMode) {
    struct Case {
        const char* id;
        int mode, index;
        std::array<bool, 6> on;
        std::array<bool, 6> reset;
        bool sent;
        uint8_t flags;
        Data data;
        // Index of the single output whose pending reset the frame must report as sent; the second
        // case has no pending reset, so byte 0 stays 0 and no output is marked.
        int resetSent;  // -1 none
    } cases[] = {
        {"0x220", 0, -1, {1, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, true, 0, {0x02, 0x05, 100, 100, 100, 100, 100, 100}, 1},
        {"0x220", 0, -1, {1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, true, 0, {0x00, 0x05, 100, 100, 100, 100, 100, 100}, -1},
        {"0x18000220", 1, 3, {1, 1, 0, 0, 0, 0}, {}, true, 0x80, {0, 0, 0, 0x03, 0, 0, 0, 0}, -1},
        {"0x220", 2, 0, {1, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0}, true, 0, {0xA8, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"0x220", 2, 0, {1, 0, 0, 0, 0, 1}, {}, true, 0, {0x21, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"0x220", 1, -1, {1, 0, 0, 0, 0, 0}, {}, false, 0, {}, -1},  // no index selected: nothing to send
        {"0x220", -1, 0, {1, 0, 0, 0, 0, 0}, {}, false, 0, {}, -1},  // no mode shown: nothing to send
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.id);
        krm::Drive_Input in;
        in.Id = c.id;
        in.Mode = c.mode;
        in.Index = c.index;
        in.On = c.on;
        in.ResetPending = c.reset;
        // Every PWM text is "100", so each mode-0 frame ends in six bytes of 100.
        in.Pwm.fill("100");
        // The identifier goes in twice: as the page's text in Id and as the number Hex_To_Long
        // makes of it, which the frame's ID must match.
        const auto out = krm::Build_Drive_Frame(in, Hex_To_Long(c.id));
        ASSERT_EQ(out.has_value(), c.sent);
        if (!out) continue;
        EXPECT_EQ(out->Frame.ID, Hex_To_Long(c.id));
        EXPECT_EQ(out->Frame.Flags, c.flags);
        EXPECT_EQ(out->Frame.DLC, 8);
        EXPECT_EQ(out->Frame.Data, c.data);
        // Exactly one output, or none for -1, may be flagged as having had its reset sent.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out->ResetSent[size_t(i)], i == c.resetSent);
    }
}

// A kind-7 box identified and read, with its page shown and the send check ticked, so the page
// emits drive messages while live() runs.
struct Driving : KrmWorld {
    explicit Driving(bool factory = false) : KrmWorld(7, true, true, factory) {
        page().Show();
        // The click toggles the check on; clicking it again, as the "unticked" case does, turns it
        // off.
        page().Check_SendTrameCAN_.userClick();
    }
};

TEST(KrmDrive, PendingResetsGoOutOnePerMessageAndReachTheBox) {
    Driving x;
    Form_KRM& p = x.page();
    // Byte 4 of the box's live state holds the tripped outputs; 0x0A sets bits 1 and 3.
    x.boxState()[4] = 0x0A;  // outputs 2 and 4 tripped
    // Two resets are queued, output 3 first, and each button is disabled while its reset waits.
    p.Reset_I2t(3).userClick();
    p.Reset_I2t(1).userClick();
    EXPECT_FALSE(p.Reset_I2t(1).Enabled.get());
    // Only frames sent from here on are counted.
    x.w.bus.clearHistory();
    x.live(100);
    std::vector<TrameCAN> sent = x.onBus(0x220);
    ASSERT_EQ(sent.size(), 1u);
    // In 100 ms one drive message goes out, carrying only output 1's bit although output 3 was
    // queued first: one reset per message.
    EXPECT_EQ(sent[0].Data[0], 0x02);
    EXPECT_TRUE(p.Reset_I2t(1).Enabled.get());
    EXPECT_FALSE(p.Reset_I2t(3).Enabled.get());  // still waiting for its own message
    x.live(200);
    sent = x.onBus(0x220);
    ASSERT_EQ(sent.size(), 3u);
    // The next message carries output 3's bit 0x08, and the third carries no reset bits.
    EXPECT_EQ(sent[1].Data[0], 0x08);
    EXPECT_EQ(sent[2].Data[0], 0x00);
    EXPECT_EQ(x.boxState()[4], 0x00);  // the box rearmed both outputs
}

// Each case spoils one condition on a fresh fixture; only the unspoiled one may put drive messages
// on the bus.
TEST(KrmDrive, NothingIsSentUnlessEverythingIsRight) {
    struct Case { const char* why; std::function<void(Driving&)> spoil; } cases[] = {
        {"valid", [](Driving&) {}},
        {"invalid identifier", [](Driving& x) { x.page().ID(2).Text = "0xZZ"; }},
        {"identifier too long for 11 bits", [](Driving& x) { x.page().ID(2).Text = "0x800"; }},
        {"unticked", [](Driving& x) { x.page().Check_SendTrameCAN_.userClick(); }},
        {"page hidden", [](Driving& x) { x.page().Hide(); }},
        {"bus closed", [](Driving& x) { x.w.tb().cmdOpen.userClick(); }},
        {"another device selected", [](Driving& x) {
             uint8_t k = 7;
             x.page().Select_Form(k, false);
         }},
        {"firmware upgrade starts", [](Driving& x) { x.w.tb().ButtonFirmware.userClick(); }},
        {"one-message mode without index", [](Driving& x) {
             // Mode 1 with no index is the state for which Build_Drive_Frame returns nothing.
             x.page().Combo_KRMindex.ListIndex = -1;
             x.page().Combo_Mode_.ListIndex = 1;
         }},
    };
    // A new Driving per case keeps one spoil from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Driving x;
        c.spoil(x);
        x.w.bus.clearHistory();
        x.live(300);
        // 0x800 is counted as well, so an identifier that overflows 11 bits cannot slip out under
        // another number; 300 ms yields three messages, one per 100 ms.
        const size_t frames = x.onBus(0x220).size() + x.onBus(0x800).size();
        if (std::string(c.why) == "valid") EXPECT_EQ(frames, 3u);
        else EXPECT_EQ(frames, 0u);
    }
}

TEST(KrmDrive, ATestPwmTheUserMistypedNeverReachesTheBox) {
    Driving x;
    Form_KRM& p = x.page();
    // PWM bytes start at byte 2 of the frame, so output n is at n + 2; -1 means no drive message
    // was sent.
    auto pwm_sent = [&](int output) {
        x.w.bus.clearHistory();
        x.live(100);
        const std::vector<TrameCAN> sent = x.onBus(0x220);
        return sent.empty() ? -1 : int(sent.back().Data[size_t(output + 2)]);
    };
    p.PWM_Tst(2).userType("40");
    p.PWM_Tst(2).userEnter();
    EXPECT_EQ(pwm_sent(2), 40);
    // Each text is refused: not a number, empty, a comma decimal, above 255, negative.
    for (const char* text : {"abc", "", "1,5", "256", "-1"}) {
        SCOPED_TRACE(text);
        x.w.msg.clear();
        p.PWM_Tst(2).userType(text);
        EXPECT_EQ(pwm_sent(2), 40) << "a text being typed is not sent";
        p.PWM_Tst(2).userEnter();
        // Enter raises one message titled with the 1-based output number, "Test PWM 3" for index
        // 2.
        ASSERT_EQ(x.w.msg.count(), 1u);
        EXPECT_EQ(x.w.msg.last().title, "Test PWM 3");
        // The refused text is replaced by the last accepted value.
        EXPECT_EQ(std::string(p.PWM_Tst(2).Text), "40");
        EXPECT_EQ(pwm_sent(2), 40);
    }
}

TEST(KrmDrive, ForcedOutputsAreWrittenOnlyByTheUser) {
    KrmWorld x(7);
    Form_KRM& p = x.page();
    p.Show();
    // Read All repaints the force combos; doing so must write nothing.
    x.dev.clearRequests();
    x.w.tb().ReadAll_.userClick();
    x.w.run(4000);
    EXPECT_TRUE(x.writes().empty());
    // The two choices land in separate RAM bytes, each as the output's bit: output 1 as 0x02 in
    // byte 0, output 4 as 0x10 in byte 1.
    p.Combo_ForceOUT(1).userSelect(2);
    p.Combo_ForceOUT(4).userSelect(1);
    x.w.run(600);
    EXPECT_EQ(x.dev.ram(0), 0x02);
    EXPECT_EQ(x.dev.ram(1), 0x10);
}

TEST(KrmDrive, EndOfLineTestPassesFailsAndResetsTheBox) {
    for (bool good : {true, false}) {
        SCOPED_TRACE(good);
        // Factory mode registers the super-user page that starts the end-of-line test.
        Driving x(true);
        Form_KRM& p = x.page();
        Form_SuperUser& su = *x.factory();
        // Bit 2 marks output 3 (1-based) as open.
        if (!good) x.boxState()[3] = 0x04;  // output 3 open: it shows blue
        // Live frames must arrive first so the page sees the box's state before the test starts.
        x.live(400);
        su.Texte_SN_.Text = "5";
        su.Check_AutoIncrement_.Value = ui::vbChecked;
        su.Check_AutoSendSN_.Value = ui::vbChecked;
        // Starts the test with serial 5, auto increment and automatic sending of the serial.
        su.Command1_.userClick();
        ASSERT_TRUE(x.V().AutoTest_Active);
        x.dev.clearRequests();
        x.w.bus.clearHistory();
        x.live(8000);
        EXPECT_FALSE(x.V().AutoTest_Active);
        // When the test ends, Timer3 is back at 100 ms.
        EXPECT_EQ(p.Timer3_.Interval, 100);
        std::vector<uint8_t> tested;
        // Byte 1 of each drive message is the on mask, so its sequence shows which output was lit
        // at each step.
        for (const TrameCAN& f : x.onBus(0x220)) tested.push_back(f.Data[1]);
        ASSERT_GE(tested.size(), 2u);
        if (good) {
            // A good box sees each of the six outputs lit alone in turn, then all off.
            EXPECT_EQ(std::vector<uint8_t>(tested.begin(), tested.begin() + 7),
                      (std::vector<uint8_t>{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x00}));
            EXPECT_EQ(su.Command1_.BackColor, COLOR_GREEN);
            // The serial moves to 6, shown as " 6", is written to parameter 0x0F, and the box is
            // reset.
            EXPECT_EQ(std::string(su.Texte_SN_.Text), " 6");
            EXPECT_EQ(x.dev.param(0x0F), 6);
            EXPECT_GE(x.dev.resetCount(), 1u);
        } else {
            // With output 3 open, the sequence stops after 0x04 and turns everything off; the
            // serial stays at 5 and the box is not reset.
            EXPECT_EQ(std::vector<uint8_t>(tested.begin(), tested.begin() + 4), (std::vector<uint8_t>{0x01, 0x02, 0x04, 0x00}));
            EXPECT_EQ(su.Command1_.BackColor, COLOR_RED);
            EXPECT_EQ(std::string(su.Texte_SN_.Text), "5");
            EXPECT_EQ(x.dev.resetCount(), 0u);
        }
    }
}

}  // namespace
}  // namespace vrx::testing
