// What the pages send by themselves on the bus of "./run.sh --simulate /ZEVADA":
// a value the user typed out of range never rides in a frame, and the factory
// end-of-line test of the power box judges the box by what it really did.
#include <gtest/gtest.h>

#include <functional>

#include "ProgramWorld.h"
#include "pages/distribution/Form_DCDC_BL.h"
#include "pages/powerbox/Form_KRM.h"
#include "shell/Form_SuperUser.h"
#include "tools/devsim/Live.h"

namespace vrx::testing {
namespace {

// Factory mode, the power box selected, identified and read, its page shown; a
// node on the bus keeps every frame.
struct Factory : ProgramWorld {
    std::vector<TrameCAN> seen;
    std::unique_ptr<VirtualBus::Node> sniffer = w.bus.attachNode([this](const TrameCAN& f) { seen.push_back(f); });

    Factory() : ProgramWorld("/ZEVADA") {}
    void meet_box() {
        ASSERT_TRUE(select(krm));
        ASSERT_TRUE(live_until(5000, [&] { return identified() && tb().ReadAll_.Enabled && !P().Transfer_Busy; }));
        live(1000);
        ASSERT_TRUE(box().Visible);
    }
    Form_KRM& box() { return page<Form_KRM>(PAGE_KRM); }
    Form_DCDC_BL& dcdc() { return *V().Pages.Get_As<Form_DCDC_BL>(PAGE_DCDC); }
    Form_SuperUser& factory() { return *V().Pages.Get_As<Form_SuperUser>(WINDOW_SUPERUSER); }
    std::vector<TrameCAN> standard(uint32_t id) const {
        std::vector<TrameCAN> out;
        for (const TrameCAN& f : seen)
            if (!f.extended() && f.ID == id) out.push_back(f);
        return out;
    }
};

// Every field that feeds a frame a page sends by itself every tick: the DC/DC
// set-points (0x260, with "Send Messages" and "Run" ticked) and the output-drive
// PWM of the power box (its drive identifier 0x220, "Send Test Msg" ticked). The
// canopy page's frames carry no typed value (its set-up values go with Write
// All; its pause is refused out of range, see the canopy tests). A value in
// range is taken at Enter; one out of range is refused with the field and its
// range named, the field shows the value in force again, and no later frame
// carries anything but that value.
TEST(SelfSentFields, AnOutOfRangeValueIsRefusedAndNoLaterFrameCarriesIt) {
    struct Field {
        const char* name;
        std::function<ui::TextBox&(Factory&)> box;
        uint32_t id;
        const char* typed;                  // a value in range
        std::vector<size_t> at;             // the frame bytes that carry it
        std::vector<uint8_t> bytes;
        std::vector<const char*> refused;   // values out of range
    };
    auto pwm = [](int i) { return [i](Factory& x) -> ui::TextBox& { return x.box().PWM_Tst(i); }; };
    const Field fields[] = {
        {"V setting A", [](Factory& x) -> ui::TextBox& { return x.dcdc().Text1; }, 0x260, "48.5", {2, 3}, {0x01, 0xE5},
         {"99999", "3276.8", "-1"}},
        {"V setting B", [](Factory& x) -> ui::TextBox& { return x.dcdc().Text3; }, 0x260, "14", {4, 5}, {0x00, 0x8C},
         {"99999", "-0.5"}},
        {"I setting A", [](Factory& x) -> ui::TextBox& { return x.dcdc().Text2; }, 0x260, "20", {7}, {20}, {"256", "-1"}},
        {"I setting B", [](Factory& x) -> ui::TextBox& { return x.dcdc().Text4; }, 0x260, "30", {6}, {30}, {"300", "-3"}},
        {"Test PWM 1", pwm(0), 0x220, "40", {2}, {40}, {"256", "-1", "99999"}},
        {"Test PWM 4", pwm(3), 0x220, "0", {5}, {0}, {"1000", "-0.4"}},
        {"Test PWM 6", pwm(5), 0x220, "255", {7}, {255}, {"255.5", "300"}},
    };
    Factory x;
    x.meet_box();
    ASSERT_TRUE(x.box().Check_SendTrameCAN().userClick());
    ASSERT_TRUE(x.dcdc().CheckDCDC_Run.userClick());
    ASSERT_TRUE(x.dcdc().CheckDCDC_SendMSG.userClick());
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        auto carried = [&](const TrameCAN& frame) {
            std::vector<uint8_t> b;
            for (size_t i : f.at) b.push_back(frame.Data[i]);
            return b;
        };
        ui::TextBox& box = f.box(x);
        ASSERT_TRUE(box.userType(f.typed));
        ASSERT_TRUE(box.userEnter());
        x.live(300);
        x.seen.clear();
        for (const char* typed : f.refused) {
            SCOPED_TRACE(typed);
            x.w.msg.clear();
            ASSERT_TRUE(box.userType(typed));
            ASSERT_TRUE(box.userEnter());
            ASSERT_EQ(x.w.msg.count(), 1u);
            EXPECT_EQ(x.w.msg.last().title, f.name);
            EXPECT_EQ(x.w.msg.last().text.rfind("value out off range. must be between ", 0), 0u) << x.w.msg.last().text;
            EXPECT_NE(x.w.msg.last().text.find("It keeps its previous value."), std::string::npos) << x.w.msg.last().text;
            EXPECT_EQ(std::string(box.Text), f.typed);
            x.live(300);
        }
        const std::vector<TrameCAN> sent = x.standard(f.id);
        ASSERT_GE(sent.size(), 2 * f.refused.size()) << "the frames kept going out";
        for (const TrameCAN& frame : sent) EXPECT_EQ(carried(frame), f.bytes);
    }
}

// "Auto Test" of SUPER USER switches the box's outputs on one after the other,
// one a second, and checks each one's current and state: on a good box every
// output passes and the button turns green; on a box with a dead output the
// test stops there and the button turns red. Either way no output stays on.
TEST(AutoTest, GreenOnAGoodBoxRedAtTheDeadOutput) {
    struct Case {
        const char* name;
        uint8_t dead;                  // the box's dead outputs (bit i: output i+1)
        std::vector<uint8_t> switched; // D1 of each drive frame of the test, in order
        uint32_t colour;
    } cases[] = {
        {"good box", 0, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x00}, COLOR_GREEN},
        {"output 4 dead", 0x08, {0x01, 0x02, 0x04, 0x08, 0x00}, COLOR_RED},
        {"output 1 dead", 0x01, {0x01, 0x00}, COLOR_RED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Factory x;
        devsim::Set_Dead_Outputs(x.krm, c.dead);
        x.meet_box();
        Form_SuperUser& su = x.factory();
        ASSERT_TRUE(su.Visible);
        x.seen.clear();
        ASSERT_TRUE(su.Command1_.userClick());
        ASSERT_EQ(su.Command1_.BackColor, COLOR_YELLOW) << x.w.msg.count() << " message(s)";
        ASSERT_TRUE(x.live_until(12000, [&] { return su.Command1_.BackColor != COLOR_YELLOW; }));
        EXPECT_EQ(su.Command1_.BackColor, c.colour);

        std::vector<uint8_t> switched;
        for (const TrameCAN& f : x.standard(0x220)) switched.push_back(f.Data[1]);
        EXPECT_EQ(switched, c.switched);
        // What the box did from the test's first frame on: each output the test
        // switched on drew current, unless dead.
        size_t first = 0;
        while (first < x.seen.size() && !(x.seen[first].ID == 0x220 && !x.seen[first].extended())) ++first;
        for (int i = 0; i < 6; ++i) {
            bool drew = false;
            for (size_t k = first; k < x.seen.size(); ++k) {
                const TrameCAN& f = x.seen[k];
                drew |= f.extended() && f.ID == (0x1Du << 24 | x.krm.address()) && f.Data[size_t(i)] > 0;
            }
            const bool tested = i < int(c.switched.size()) - 1;
            EXPECT_EQ(drew, tested && !(c.dead >> i & 1)) << "output " << i + 1;
        }
        x.live(500);
        EXPECT_EQ(x.krm.liveState()[1], 0) << "no output stays on";
    }
}

}  // namespace
}  // namespace vrx::testing
