// The frames the module page sends by itself: the direct-drive frame every
// 100 ms, "Set Output On" with the half-bridge interlock, the force frames, and
// every case in which they must not go out. Asserted on the frames the bus
// carried and on the outputs of the simulated module.
#include <gtest/gtest.h>

#include <functional>

#include "DsxWorld.h"

namespace vrx::testing {
namespace {

using namespace dsx;
constexpr uint32_t DRIVE_ID = 0x18FF5007;  // what the simulated module 20/7 holds as Direct Cde
constexpr size_t DRIVEN = 1, FORCED_ON = 6, FORCED_OFF = 11;

struct Driving : DsxWorld {
    explicit Driving(const std::string& userName = "") {
        if (!userName.empty()) dev.setUserName(userName);
        connect();
    }
    void setOn(int n) {
        page().Press_Output(n);
        page().CheckDSX4810_SetOutputON.userClick();
    }
    // "Direct driveOutput" sits in the output panel: an output row shows it.
    void startDirect() {
        if (!page().Frame_DSX4810_OUTSetup.Visible) page().Press_Output(1);
        page().CheckDSX4810_CdeMSG.userClick();
    }
    std::vector<TrameCAN> drive() const { return frames(DRIVE_ID, true); }
};

TEST(DsxDrive, DirectDriveCarriesTheMasksToTheModule) {
    Driving x;
    ASSERT_TRUE(x.page().DriveId().has_value());
    EXPECT_EQ(x.page().DriveId()->ID, DRIVE_ID);
    x.setOn(3);    // byte 7 bit 2
    x.setOn(12);   // byte 6 bit 3
    x.setOn(35);   // byte 3 bit 2
    x.seen.clear();
    x.run(300);
    EXPECT_TRUE(x.drive().empty()) << "nothing before Direct driveOutput is ticked";
    x.startDirect();
    x.run(500);
    const auto sent = x.drive();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.back().Data, (std::array<uint8_t, 8>{0, 0, 0, 0x04, 0, 0, 0x08, 0x04}));
    EXPECT_EQ(sent.back().DLC, 8);
    EXPECT_EQ(x.simMasks(DRIVEN), (std::vector<uint8_t>{0x04, 0, 0, 0x08, 0x04}));
    x.run(300);
    EXPECT_EQ(x.page().MSFG_Output.cellBackColor(3, 4), 0x00FF00u) << "the module reports output 3 on";

    // Unticked by the user: sending stops, the masks stay.
    x.page().CheckDSX4810_CdeMSG.userClick();
    x.seen.clear();
    x.run(300);
    EXPECT_TRUE(x.drive().empty());
    EXPECT_TRUE(Mask_Has(x.page().DirectDriveMsg, 3));
}

TEST(DsxDrive, StopsAndClearsEveryMaskWhenTheModuleIsNoLongerTheTarget) {
    struct Case {
        const char* name;
        std::function<void(Driving&)> act;
    } cases[] = {
        {"page hidden", [](Driving& x) { x.page().Hide(); }},
        {"bus closed", [](Driving& x) { x.w.tb().cmdOpen.userClick(); }},
        {"another module selected",
         [](Driving& x) {
             auto& other = x.w.sim.add(20, 9);
             x.w.announce(other);
             x.run(200);
             x.w.click(other);
         }},
        {"firmware upgrade", [](Driving& x) { x.w.tb().ButtonFirmware.userClick(); }},
    };
    for (const Case& c : cases) {
        Driving x;
        x.setOn(4);
        x.page().Press_Output(6);
        x.page().Option_DSX4810_ForceState(1).userClick();  // forced on
        x.startDirect();
        x.run(300);
        ASSERT_FALSE(x.drive().empty()) << c.name;
        c.act(x);
        x.run(200);
        x.seen.clear();
        x.run(500);
        EXPECT_TRUE(x.drive().empty()) << c.name;
        EXPECT_EQ(x.page().CheckDSX4810_CdeMSG.Value, ui::vbUnchecked) << c.name;
        for (const TrameCAN* f : {&x.page().DirectDriveMsg, &x.page().ForceOnMsg, &x.page().ForceOffMsg})
            for (int b = 3; b <= 7; ++b) EXPECT_EQ(f->Data[size_t(b)], 0) << c.name << " byte " << b;
    }
}

TEST(DsxDrive, TheIdentifierMustComeFromThisModule) {
    {
        // A module whose table was never written: nothing can be driven.
        DsxWorld x;
        x.live = false;
        x.connect();
        EXPECT_FALSE(x.page().DriveId().has_value());
        x.page().Press_Output(1);
        x.seen.clear();  // before anything is tried: a force frame goes out at the click itself
        x.page().CheckDSX4810_CdeMSG.userClick();
        EXPECT_EQ(x.page().CheckDSX4810_CdeMSG.Value, ui::vbUnchecked);
        EXPECT_NE(x.w.errorLog().find("Direct Cde identifier not read"), std::string::npos);
        x.page().Option_DSX4810_ForceState(1).userClick();
        x.run(300);
        // Only the protocol's own requests and answers: no drive or force frame on any identifier.
        for (const TrameCAN& f : x.seen)
            EXPECT_TRUE(f.ID == x.dev.requestId() || f.ID == x.dev.answerId()) << "frame on 0x" << std::hex << f.ID;
        EXPECT_EQ(x.page().Option_DSX4810_ForceState(0).Value.get(), true) << "the refused force shows the state kept";
    }
    {
        // Selected again: the identifier counts only once read again.
        Driving x;
        x.page().Select_Form(20, false);
        x.seen.clear();
        x.startDirect();
        EXPECT_EQ(x.page().CheckDSX4810_CdeMSG.Value, ui::vbUnchecked);
        x.run(300);
        EXPECT_TRUE(x.drive().empty());
        x.w.tb().ReadAll_Click();
        x.run(1500);
        x.startDirect();
        EXPECT_EQ(x.page().CheckDSX4810_CdeMSG.Value, ui::vbChecked);
        x.seen.clear();
        x.run(300);
        EXPECT_FALSE(x.drive().empty());
    }
    {
        // An unsaved edit of "Direct Cde" is not what the module listens to.
        Driving x;
        x.page().TabStrip_DSX4810.userSelectTab(2);
        x.page().Press_CANID(1);
        ASSERT_TRUE(x.page().Text_DSX4810_CAN_ID.userType("0x123"));
        x.page().Text_DSX4810_CAN_ID.userKeyPress(13);
        EXPECT_EQ(x.page().MSFG_CANIDs.TextMatrix(1, 1), "0x123");
        x.page().TabStrip_DSX4810.userSelectTab(1);
        x.startDirect();
        x.seen.clear();
        x.run(300);
        EXPECT_FALSE(x.drive().empty());
        EXPECT_TRUE(x.frames(0x123, false).empty());

        // Written to the module and read back: now it is the module's.
        x.w.tb().WriteAll_.userClick();
        x.run(3000);
        EXPECT_EQ(x.dev.mem(0xE103), 0x23);
        x.seen.clear();
        x.run(300);
        EXPECT_TRUE(x.drive().empty());
        EXPECT_FALSE(x.frames(0x123, false).empty());
    }
}

TEST(DsxDrive, HalfBridgeInterlock) {
    Driving x;
    x.setOn(27);  // HB3/LS3
    x.setOn(19);  // HB3/HS19: refused
    EXPECT_EQ(x.page().CheckDSX4810_SetOutputON.Value, ui::vbUnchecked);
    EXPECT_NE(x.w.errorLog().find("High side can't be On because Low Side is already on"), std::string::npos);
    EXPECT_EQ(x.page().DirectDriveMsg.Data, (std::array<uint8_t, 8>{0, 0, 0, 0, 0x04, 0, 0, 0}));

    x.setOn(27);  // unticked again
    x.setOn(19);
    x.setOn(27);  // now the low side is refused
    EXPECT_NE(x.w.errorLog().find("Low side can't be On because High Side is already on"), std::string::npos);
    EXPECT_EQ(x.page().DirectDriveMsg.Data, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0x04, 0, 0}));

    // The same rule inside the force-on frame.
    x.page().Press_Output(20);
    x.page().Option_DSX4810_ForceState(1).userClick();
    x.page().Press_Output(28);
    x.page().Option_DSX4810_ForceState(1).userClick();
    EXPECT_NE(x.w.errorLog().find("Low side can't be 'On' because High Side is already on"), std::string::npos);
    EXPECT_FALSE(Mask_Has(x.page().ForceOnMsg, 28));
    EXPECT_TRUE(Mask_Has(x.page().ForceOnMsg, 20));
}

TEST(DsxDrive, ForceFramesOffThenOnWithAccumulatedMasks) {
    Driving x;
    auto force = [&](int n, int option) {
        x.page().Press_Output(n);
        x.seen.clear();
        x.page().Option_DSX4810_ForceState(option).userClick();
        return x.drive();
    };
    auto sent = force(5, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Data, (std::array<uint8_t, 8>{2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent[1].Data, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0x10}));
    sent = force(9, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Data, (std::array<uint8_t, 8>{2, 0, 0, 0, 0, 0, 0x01, 0}));
    EXPECT_EQ(sent[1].Data, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0x10}));
    sent = force(5, 2);  // on, then off: only in the off mask
    EXPECT_EQ(sent[0].Data, (std::array<uint8_t, 8>{2, 0, 0, 0, 0, 0, 0x01, 0x10}));
    EXPECT_EQ(sent[1].Data, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(x.simMasks(FORCED_OFF), (std::vector<uint8_t>{0, 0, 0, 0x01, 0x10}));
    sent = force(5, 0);  // keep: in neither
    EXPECT_EQ(sent[0].Data, (std::array<uint8_t, 8>{2, 0, 0, 0, 0, 0, 0x01, 0}));
    EXPECT_EQ(sent[1].Data, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(x.simMasks(FORCED_ON), (std::vector<uint8_t>{0, 0, 0, 0, 0}));

    // The panel shows an output's state back without sending anything.
    x.seen.clear();
    x.page().Press_Output(9);
    EXPECT_TRUE(x.page().Option_DSX4810_ForceState(2).Value.get());
    EXPECT_TRUE(x.drive().empty());
}

TEST(DsxDrive, OnlyAnOutputRowSelectsWhatTheDriveControlsActOn) {
    Driving x;
    Form_DSX4810& p = x.page();
    EXPECT_FALSE(p.CheckDSX4810_SetOutputON.Enabled) << "no output selected yet";
    EXPECT_FALSE(p.Option_DSX4810_ForceState(1).Enabled);
    p.Press_Output(2);
    EXPECT_TRUE(p.CheckDSX4810_SetOutputON.Enabled);
    p.Press_Input(7);  // an input row does not change the output
    EXPECT_EQ(p.SelectedOutput, 2);
    p.Press_Output(0);  // the header
    EXPECT_FALSE(p.CheckDSX4810_SetOutputON.Enabled);
    EXPECT_FALSE(p.Frame_DSX4810_OUTSetup.Visible);
}

// Hold-to-run buttons of the canopy page: their bytes never outlive the hold.
TEST(CanopyHold, BytesClearOnReleaseFocusLossDeactivationHideAndDeadMan) {
    struct Case {
        const char* name;
        std::function<void(Driving&, ui::CommandButton&)> end;
        uint64_t after;  // ms of running after the end
    } cases[] = {
        {"release", [](Driving&, ui::CommandButton& b) { b.userMouseUp(); }, 0},
        {"focus loss", [](Driving&, ui::CommandButton& b) { b.raiseLostFocus(); }, 0},
        {"window deactivated", [](Driving& x, ui::CommandButton&) { x.page().userActivate(); }, 0},
        {"page hidden", [](Driving& x, ui::CommandButton&) { x.v12().Hide(); }, 200},
        {"release never seen", [](Driving&, ui::CommandButton&) {}, 1100},
    };
    for (const Case& c : cases) {
        Driving x("ZUVIVU");
        Form_V12& v = x.v12();
        ASSERT_TRUE(v.Visible) << c.name;
        v.userActivate();
        v.Command_DSX4810_V12_CtrlEnable.userClick();
        ASSERT_EQ(x.page().CheckDSX4810_CdeMSG.Value, ui::vbChecked) << c.name;
        ui::CommandButton& unlockDual = v.Command_Dsx4810_V12_Gache(7);
        unlockDual.userMouseDown();
        x.seen.clear();
        x.run(200);
        ASSERT_FALSE(x.drive().empty()) << c.name;
        EXPECT_EQ(x.drive().back().Data, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0x30})) << c.name;
        c.end(x, unlockDual);
        x.run(c.after);
        EXPECT_EQ(x.page().DirectDriveMsg.Data, (std::array<uint8_t, 8>{})) << c.name;
        x.run(200);
        EXPECT_EQ(x.simMasks(DRIVEN), (std::vector<uint8_t>{0, 0, 0, 0, 0})) << c.name;
    }
}

TEST(CanopyHold, ButtonBytesAndMirrorChoice) {
    struct Case {
        Hold_Group g;
        int index, mirror;
        std::array<uint8_t, 8> data;
    } cases[] = {
        {Hold_Group::Gache, 0, -1, {0, 0, 0, 0x80, 0, 0, 0x40, 0}},
        {Hold_Group::Gache, 4, -1, {0, 0, 0, 0x50, 0, 0, 0xA0, 0}},
        {Hold_Group::Gache, 8, -1, {0, 0, 0, 0, 0, 0, 0, 0x10}},
        {Hold_Group::Verin, 1, -1, {0, 0, 0, 0x0A, 0, 0, 0x05, 0}},
        {Hold_Group::Verin, 5, -1, {0, 0, 0, 0x01, 0, 0, 0x02, 0}},
        {Hold_Group::Retro, 2, 0, {0, 0, 0, 0, 0x20, 0x10, 0, 0}},
        {Hold_Group::Retro, 3, 1, {0, 0, 0, 0, 0x04, 0x02, 0, 0}},
        {Hold_Group::Retro, 0, -1, {}},  // no mirror chosen: nothing
    };
    for (const Case& c : cases) {
        const Hold_Bytes h = Hold_Bytes_Of(c.g, c.index, c.mirror);
        std::array<uint8_t, 8> data{};
        for (int i = 0; i < h.count; ++i) data[size_t(h.byte[i])] = h.value[i];
        EXPECT_EQ(data, c.data) << int(c.g) << " " << c.index;
    }
}

}  // namespace
}  // namespace vrx::testing
