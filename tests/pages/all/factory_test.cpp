// The factory page's "Auto Test" runs on the power box's page: started without
// it, the technician is told, and nothing starts.
#include <gtest/gtest.h>

#include "AllPagesWorld.h"
#include "shell/Form_SuperUser.h"

namespace vrx::testing {
namespace {

TEST(FactoryPage, AutoTestWithoutThePowerBoxPageIsRefusedWithAMessage) {
    AllPagesWorld a(12);  // a battery unit: the power box's page is not shown
    a.w.sim.add(7, 9);
    a.select();
    auto* su = dynamic_cast<Form_SuperUser*>(a.w.V().Pages.Get(WINDOW_SUPERUSER));
    ASSERT_NE(su, nullptr);
    su->Show();
    a.w.msg.clear();
    su->Command1().userClick();
    a.w.run(3000);
    ASSERT_EQ(a.w.msg.count(), 1u);
    EXPECT_NE(a.w.msg.last().text.find("Auto Test needs"), std::string::npos);
    EXPECT_FALSE(a.w.V().AutoTest_Active);
    EXPECT_NE(uint32_t(su->Command1().BackColor), 0x00FFFFu) << "the button shows a test running";
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {

// "Compare" reads the device: with the bus closed it is disabled, and a click
// that reaches it anyway starts nothing.
TEST(Toolbox, CompareNeedsAnOpenBusAndAnIdentifiedDevice) {
    AllPagesWorld a(2);
    EXPECT_FALSE(a.w.tb().ReadForCompare.Enabled);
    a.select();
    EXPECT_TRUE(a.w.tb().ReadForCompare.Enabled);
    a.w.tb().cmdOpen.userClick();  // closes the bus
    a.w.run(500);
    EXPECT_FALSE(a.w.tb().ReadForCompare.Enabled);
    a.w.msg.clear();
    a.dev.clearRequests();
    a.w.tb().ReadForCompare_Click();
    a.w.run(2000);
    EXPECT_EQ(a.w.msg.count(), 1u);
    EXPECT_NE(std::string(a.w.tb().ReadAll_.Caption), "Reading");
    EXPECT_FALSE(a.w.P().Compare_Pending);
    EXPECT_TRUE(a.dev.requests().empty());
}

}  // namespace
}  // namespace vrx::testing
