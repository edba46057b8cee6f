// The reset a Write All leaves due, and a Write All cut by a click on another
// device, through the user's path on the CANUSB serial line on virtual time.
#include <gtest/gtest.h>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

constexpr const char* REBOOT_QUESTION = "Device need powercycle. Do you want to reboot it?";
constexpr uint32_t ORANGE = 0x0080FF;

// Two power boxes behind the adapter: the first met (identified, read, its page
// painted), the other heard and shown in the tree.
struct TwoBoxes {
    SerialWorld s;
    devsim::SimDevice* other = nullptr;

    bool meet() {
        if (!s.meet()) return false;
        other = &s.line->sim().add(7, 2);
        other->setUserName("Other");
        other->emit(other->announcement());
        return s.until(5000, [&] { return s.W().node(*other) != nullptr; });
    }
    devsim::SimDevice& first() { return *s.krm; }
    // The reset frames the adapter carried to `d`.
    size_t resetsCarried(const devsim::SimDevice& d) {
        size_t n = 0;
        for (const auto& [cmd, carried] : s.line->transmits()) {
            if (!carried) continue;
            const auto f = canusb_ascii::decodeFrame(cmd);
            n += f && f->DLC == 8 && f->Data[0] == 2 && f->ID == 0x10000000u + d.address();
        }
        return n;
    }
    size_t questions() {
        size_t n = 0;
        for (const auto& c : s.W().msg.calls()) n += c.text == REBOOT_QUESTION;
        return n;
    }
    // Write All clicked and under way.
    bool startWriteAll() {
        s.tb().WriteAll_.userClick();
        return s.until(60000, [&] { return s.readWriteRunning(); }, 1);
    }
};

// After a Write All, a click on the other device asks whether to reboot the
// box written; OK resets that box once, on a line whose replies come late as
// on a clean one, and the other device not at all.
class RebootQuestion : public ::testing::TestWithParam<uint32_t> {};
TEST_P(RebootQuestion, OkResetsTheDeviceWrittenOnce) {
    TwoBoxes b;
    ASSERT_TRUE(b.meet()) << b.s.errors();
    if (GetParam() != 0) b.s.line->setFaults(One_Fault(Late_By(GetParam())));
    ASSERT_TRUE(b.startWriteAll());
    ASSERT_TRUE(b.s.until(600000, [&] { return b.s.ready(); })) << b.s.errors();
    ASSERT_EQ(b.s.tb().BoutonAsk4Reset.BackColor, ORANGE) << "the device written needs a reset";
    ASSERT_EQ(b.s.errors().find(" stopped"), std::string::npos) << b.s.errors();
    const size_t resets = b.first().resetCount();

    b.s.W().msg.push(ui::vbOK);
    ASSERT_TRUE(b.s.W().click(*b.other));
    ASSERT_EQ(b.questions(), 1u);
    EXPECT_EQ(b.s.P().Adresse_Module, b.other->address()) << "the device clicked is selected";
    // Reset once, and not again while the device clicked is identified and read.
    EXPECT_TRUE(b.s.until(30000, [&] { return b.first().resetCount() > resets; })) << b.s.errors();
    b.s.until(20000, [] { return false; });
    EXPECT_EQ(b.first().resetCount(), resets + 1) << b.s.errors();
    EXPECT_EQ(b.resetsCarried(b.first()), 1u);
    EXPECT_EQ(b.other->resetCount(), 0u) << "the reset goes to the device written, not to the one clicked";
    EXPECT_TRUE(b.s.P().Device_Identified()) << b.s.errors();
    EXPECT_EQ(b.s.errors().find("reset"), std::string::npos) << b.s.errors();
}
INSTANTIATE_TEST_SUITE_P(Virtual, RebootQuestion, ::testing::Values(0u, 100u, 300u, 1000u));

// A click on the other device while the Write All runs ends it as closing the
// bus does: said in the status in the failure colour and in the error log,
// with what was not written. The box cut short is not offered a reboot, and
// nothing resets it unasked. A click on the tree's root meanwhile changes nothing.
TEST(RebootQuestion, ClickDuringWriteAllStopsItSaidAndResetsNothing) {
    TwoBoxes b;
    ASSERT_TRUE(b.meet()) << b.s.errors();
    b.s.line->setFaults(One_Fault(Late_By(300)));
    const size_t resets = b.first().resetCount();
    const uint64_t progress = b.s.P().Progress_Count;
    ASSERT_TRUE(b.startWriteAll());
    ASSERT_TRUE(b.s.until(60000, [&] { return b.s.P().Progress_Count > progress + 20; }, 1));
    ASSERT_EQ(b.s.tb().BoutonAsk4Reset.BackColor, ORANGE);

    // The root: no question over the running Write All, which goes on.
    ui::Node* root = b.s.tb().tvwCANbus_.Nodes.Find("BUS");
    ASSERT_NE(root, nullptr);
    b.s.tb().tvwCANbus_.userClickNode(*root);
    EXPECT_EQ(b.questions(), 0u);
    EXPECT_TRUE(b.s.readWriteRunning());
    EXPECT_EQ(b.s.tb().BoutonAsk4Reset.BackColor, ORANGE);
    b.s.tb().tvwCANbus_.SelectedItem = b.s.W().node(b.first());

    const size_t written = Writes_On_Serial_Line(b.s.line->received()).size();
    ASSERT_TRUE(b.s.W().click(*b.other));
    EXPECT_EQ(b.questions(), 0u) << "no reboot offered for a device whose Write All was cut short";
    const std::string status = b.s.tb().WorkInProgress_.Text;
    EXPECT_NE(status.find("Write All stopped: another device was selected"), std::string::npos) << status;
    EXPECT_NE(status.find(" not written, the first at HF"), std::string::npos) << status;
    EXPECT_EQ(b.s.tb().WorkInProgress_.BackColor, COLOR_WIP_BUSY);
    EXPECT_NE(b.s.errors().find("X   Write All stopped: another device was selected: "), std::string::npos)
        << b.s.errors();
    EXPECT_FALSE(b.s.tb().WriteAll_.BackColor == COLOR_YELLOW);

    // The device clicked is met; nothing more of the Write All is written, and
    // neither box is reset.
    EXPECT_TRUE(b.s.until(60000, [&] { return b.s.ready(); })) << b.s.errors();
    b.s.until(10000, [] { return false; });
    EXPECT_EQ(b.s.P().Adresse_Module, b.other->address());
    const auto writes = Writes_On_Serial_Line(b.s.line->received());
    size_t later = 0;
    for (size_t i = written; i < writes.size(); ++i) later += (writes[i].first >> 16) == 0xF0;
    EXPECT_EQ(later, 0u) << "nothing more of the Write All goes out";
    EXPECT_EQ(b.first().resetCount(), resets);
    EXPECT_EQ(b.resetsCarried(b.first()), 0u);
    EXPECT_EQ(b.other->resetCount(), 0u);
}


// The toolbox never shows the device selected before (or of an earlier
// opening) beside the one in work: not its name in the Name box, not its boot
// version under "No Device Identified", not its upgrade log in the firmware
// window; neither while the device clicked is read, nor once the bus closed
// (by the user, in the middle of a Write All), nor after an opening refused.
TEST(RebootQuestion, NoBoxShowsAnotherDevicesText) {
    TwoBoxes b;
    ASSERT_TRUE(b.meet()) << b.s.errors();
    Form_MainToolBox& tb = b.s.tb();
    auto name = [&] { return std::string(tb.DeviceName.Text); };
    ASSERT_NE(name().find("Explorer"), std::string::npos) << name();
    tb.ButtonFirmware.userClick();
    ASSERT_FALSE(std::string(b.s.V().ProtCAN_VRX.WStatus.Text).empty());
    b.s.line->setFaults(One_Fault(Late_By(300)));

    // Clicked, the other box is read slowly: every step shows none of the first's texts.
    ASSERT_TRUE(b.s.W().click(*b.other));
    EXPECT_EQ(std::string(b.s.V().ProtCAN_VRX.WStatus.Text), "") << "the firmware window's log was the first box's";
    std::string seen;
    auto look = [&] {
        if (name().find("Explorer") != std::string::npos) seen += "name \"" + name() + "\" at " + std::to_string(b.s.nowMs()) + "; ";
        if (std::string(tb.LabelDevice_.Caption) == "No Device Identified" && std::string(tb.LabelBoot.Caption) != "Boot:" &&
            std::string(tb.LabelBoot.Caption) != "")
            seen += "boot \"" + std::string(tb.LabelBoot.Caption) + "\" under no device; ";
    };
    look();
    EXPECT_TRUE(b.s.until(120000, [&] { look(); return b.s.ready(); }, 5)) << b.s.errors();
    EXPECT_EQ(seen, "");
    EXPECT_NE(name().find("Other"), std::string::npos) << name();

    // The bus closed in the middle of a Write All, then by the user, then an opening refused.
    ASSERT_TRUE(b.startWriteAll());
    tb.cmdOpen.userClick();
    ASSERT_FALSE(b.s.P().BusOpen);
    EXPECT_EQ(name(), "");
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified");
    ASSERT_TRUE(b.s.openBus());
    b.s.until(5000, [] { return false; });
    tb.cmdOpen.userClick();
    ASSERT_FALSE(b.s.P().BusOpen);
    EXPECT_EQ(name(), "");
    b.s.line->engine().replyOverride = [](std::string_view c) {
        return c == "O" ? std::optional<std::string>("\a") : std::nullopt;
    };
    EXPECT_FALSE(b.s.openBus());
    EXPECT_EQ(name(), "");
    EXPECT_EQ(std::string(tb.LabelDevice_.Caption), "No Device Identified");
}


// The adapter refuses every frame from the reboot question's OK on for longer
// than the stall limit: the reset is never sent, and the error log says so,
// naming the box it was for (another is selected by then); it is not sent
// once the adapter takes frames again.
TEST(RebootQuestion, AResetNeverSentIsSaidForTheDeviceItWasFor) {
    TwoBoxes b;
    ASSERT_TRUE(b.meet()) << b.s.errors();
    ASSERT_TRUE(b.startWriteAll());
    ASSERT_TRUE(b.s.until(600000, [&] { return b.s.ready(); })) << b.s.errors();
    ASSERT_EQ(b.s.tb().BoutonAsk4Reset.BackColor, ORANGE);
    const size_t resets = b.first().resetCount();
    devsim::LineFault refuse{devsim::LineFault::Refuse};
    refuse.ppm = 1000000;
    refuse.b = 1;
    refuse.fromUs = b.s.nowMs() * 1000;
    refuse.toUs = refuse.fromUs + 45'000'000;
    b.s.line->setFaults(One_Fault(refuse));

    b.s.W().msg.push(ui::vbOK);
    ASSERT_TRUE(b.s.W().click(*b.other));
    ASSERT_EQ(b.questions(), 1u);
    const std::string said = "X   Not sent to the device " + b.s.P().Device_Label(b.first().address()) + ": the reset: ";
    EXPECT_TRUE(b.s.until(40000, [&] { return b.s.errors().find(said) != std::string::npos; })) << b.s.errors();
    EXPECT_TRUE(b.s.until(60000, [&] { return b.s.P().Device_Identified(); })) << b.s.errors();
    b.s.until(20000, [] { return false; });
    EXPECT_EQ(b.first().resetCount(), resets);
    EXPECT_EQ(b.other->resetCount(), 0u);
}

// The line added stray replies a moment before the click on the other device
// (the adapter set up again for it, the same serial line); then the reset's
// own reply is lost with a stray refusal in its place: the reset reached the
// device, but its reply reads like a refusal a stray one may stand for. It is
// not written again: the device written is reset once, and where it gives no
// answer of its own the error log says the reset's fate is not sure.
TEST(RebootQuestion, AResetWhoseRefusalAStrayMayStandForGoesOnceAfterTheSelection) {
    TwoBoxes b;
    ASSERT_TRUE(b.meet()) << b.s.errors();
    ASSERT_TRUE(b.startWriteAll());
    ASSERT_TRUE(b.s.until(600000, [&] { return b.s.ready(); })) << b.s.errors();
    ASSERT_EQ(b.s.tb().BoutonAsk4Reset.BackColor, ORANGE);
    const size_t resets = b.first().resetCount();
    const size_t said = b.s.portSaid.size();
    devsim::LineFault strays{devsim::LineFault::StrayReplies};
    strays.a = 20;  // a second
    strays.fromUs = b.s.nowMs() * 1000;
    b.s.line->setFaults(One_Fault(strays));
    // Until the port took note of them (what it says of a frame written after).
    ASSERT_TRUE(b.s.until(30000, [&] { return b.s.portSaid.size() > said && b.s.portSaid.back().strays; }));
    devsim::LineFault standIn{devsim::LineFault::OnceStandIn};
    standIn.ppm = 1'000'000;
    standIn.b = 2;  // carried, its reply lost and a BEL in its place
    standIn.fromUs = b.s.nowMs() * 1000;
    b.s.line->setFaults(One_Fault(standIn));

    b.s.W().msg.push(ui::vbOK);
    ASSERT_TRUE(b.s.W().click(*b.other));
    ASSERT_EQ(b.questions(), 1u);
    EXPECT_TRUE(b.s.until(30000, [&] { return b.first().resetCount() > resets; })) << b.s.errors();
    EXPECT_TRUE(b.s.until(60000, [&] { return b.s.ready() && b.s.P().Adresse_Module == b.other->address(); }))
        << b.s.errors();
    b.s.until(20000, [] { return false; });
    EXPECT_EQ(b.resetsCarried(b.first()), 1u) << "the reset was written again";
    EXPECT_EQ(b.first().resetCount(), resets + 1) << b.s.errors();
    EXPECT_EQ(b.other->resetCount(), 0u);
    const std::string unsure = "X   Not sure the device " + b.s.P().Device_Label(b.first().address()) + " got the reset: ";
    EXPECT_NE(b.s.errors().find(unsure), std::string::npos) << b.s.errors();
}

// "Reset Device" clicked while the device's answers are lost on the line (the
// keep-alive's answer awaited, the reset queued behind it), then a click on
// the device's node before the reset left: the selection empties the ring,
// but the reset the user asked still reaches the device, once.
TEST(ResetClicked, IsNotDroppedByASelectionBeforeItLeft) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << s.errors();
    const size_t resets = s.krm->resetCount();
    devsim::LineFault lost{devsim::LineFault::DropFrames};
    lost.ppm = 1000000;
    lost.fromUs = s.nowMs() * 1000;
    lost.toUs = lost.fromUs + 1'500'000;
    s.line->setFaults(One_Fault(lost));
    // A request of the program's own out, its answer lost: what is asked now waits behind it.
    ASSERT_TRUE(s.until(3000, [&] { return s.P().Wait_Answer && s.P().File_Envoi_Empty(); }, 1));
    s.tb().BoutonAsk4Reset.userClick();
    ASSERT_TRUE(s.P().Reset_Queued()) << "the reset left at once: nothing to show";
    ASSERT_TRUE(s.W().click(*s.krm));
    EXPECT_TRUE(s.until(20000, [&] { return s.krm->resetCount() > resets; })) << s.errors();
    s.until(10000, [] { return false; });
    EXPECT_EQ(s.krm->resetCount(), resets + 1) << s.errors();
}

}  // namespace
}  // namespace vrx::testing
