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

    name.userType("Typed");
    a.w.tb().ReadAll_.userFocus();
    a.w.run(2000);
    EXPECT_EQ(Name_Of(a.dev), held) << "a locked device keeps its name";

    a.readAll();
    EXPECT_EQ(std::string(name.Text).substr(0, 6), "Pump-7");
    EXPECT_EQ(name.BackColor.get(), COLOR_FROM_DEVICE) << "still marked as edited";

    // Unlocked later, Write All gives the device back its own name.
    a.dev.setParam(22, 0xFF);
    a.readAll();
    a.dev.clearRequests();
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.writeAll();
    EXPECT_EQ(Name_Of(a.dev), held);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, LockedName,
                         ::testing::Values(1, 2, 3, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 240),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return "kind" + std::to_string(i.param); });

}  // namespace
}  // namespace vrx::testing
