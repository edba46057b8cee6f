// A name typed for a locked device: the device refuses it, and Read All puts
// back the name the device holds, no longer marked as edited, on every page.
#include <gtest/gtest.h>

#include "AllPagesWorld.h"
#include "protocol/Fields.h"

namespace vrx::testing {
namespace {

std::string Name_Of(const devsim::SimDevice& d) {
    std::string s;
    for (size_t i = 0x18; i < 0x20; ++i) s += static_cast<char>(d.param(i));
    return s;
}

class LockedName : public ::testing::TestWithParam<uint8_t> {};

TEST_P(LockedName, ReadAllPutsTheDevicesNameBack) {
    // How the technician leaves the typed name: Enter, then Read All later; or
    // straight to Read All (the name's validation and the read come together).
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Enter, then Read All" : "straight to Read All");
        AllPagesWorld a(GetParam());
        a.dev.setUserName("Pump-7");
        a.select();
        ui::TextBox& name = a.w.tb().DeviceName;
        ASSERT_EQ(std::string(name.Text).substr(0, 6), "Pump-7");
        const std::string held = Name_Of(a.dev);
        // The technician locks the unit with the toolbox's lock button.
        ASSERT_TRUE(a.w.tb().BoutonLock(0).Visible);
        a.w.tb().BoutonLock(0).userClick();
        a.w.run(1000);
        ASSERT_EQ(a.dev.param(22), 0x00);

        a.w.msg.setDefaultAnswer(ui::vbOK);
        a.dev.clearRequests();
        name.userType("Typed");
        if (enter) {
            name.userEnter();
            a.w.run(2000);
            EXPECT_EQ(name.BackColor.get(), COLOR_EDITED) << "typed, not written";
            EXPECT_EQ(a.dev.countRequests(1), 0u) << "a write the locked device must refuse";
            EXPECT_NE(a.w.msg.last().text.find("unlocked"), std::string::npos) << a.w.msg.last().text;
        }
        a.readAll();
        EXPECT_EQ(Name_Of(a.dev), held) << "a locked device keeps its name";
        EXPECT_EQ(std::string(name.Text).substr(0, 6), "Pump-7");
        EXPECT_EQ(name.BackColor.get(), COLOR_FROM_DEVICE) << "still marked as edited";
        EXPECT_EQ(a.w.tb().ReadAll_.BackColor.get(), ui::colors::ButtonFace) << "Read All did not end";

        // Unlocked later, Write All gives the device back its own name.
        a.dev.setParam(22, 0xFF);
        a.readAll();
        a.dev.clearRequests();
        a.w.msg.setDefaultAnswer(ui::vbNo);
        a.writeAll();
        EXPECT_EQ(Name_Of(a.dev), held);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, LockedName,
                         ::testing::Values(1, 2, 3, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 240),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "kind" + std::to_string(i.param); });

}  // namespace
}  // namespace vrx::testing
