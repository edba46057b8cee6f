// Every device of "./run.sh --simulate" clicked while the adapter refuses its
// re-initialisation, with every real page: the bus closes and says so, the
// device's page is shown with nothing asked of the device, and once the
// adapter is back "CAN is Closed" opens the bus and a click identifies it.
#include <gtest/gtest.h>

#include "ProgramWorld.h"

namespace vrx::testing {
namespace {

TEST(ProgramBusSetUp, EveryDeviceClickedOnARefusedReInitialisation) {
    ProgramWorld x;
    ASSERT_GE(x.devices().size(), 8u);
    size_t namesShown = 0;
    for (devsim::SimDevice* d : x.devices()) {
        SCOPED_TRACE(std::to_string(d->kind()) + " at " + std::to_string(d->address()));
        ASSERT_TRUE(x.P().BusOpen);
        ASSERT_NE(x.w.node(*d), nullptr);
        x.w.bus.setAdapterCount(0);  // the adapter no longer opens
        const uint64_t asked = d->requestTotal();
        // The device read before (the previous turn's) still named in the toolbox.
        const std::string before = x.tb().DeviceName.Text;
        namesShown += !before.empty();
        ASSERT_TRUE(x.select(*d));
        // Nothing of another device stays shown as if it were this one's.
        EXPECT_EQ(std::string(x.tb().DeviceName.Text), "") << "the name box still shows \"" << before << "\"";
        EXPECT_EQ(x.label(), "No Device Identified");
        EXPECT_EQ(std::string(x.tb().LabelBoot.Caption).find("Boot: "), std::string::npos) << std::string(x.tb().LabelBoot.Caption);
        EXPECT_FALSE(x.P().BusOpen);
        EXPECT_EQ(std::string(x.tb().cmdOpen.Caption), "CAN is Closed");
        EXPECT_EQ(x.wip(), "CAN adapter set-up failed");
        EXPECT_EQ(uint32_t(x.tb().WorkInProgress_.BackColor), COLOR_WIP_BUSY);
        EXPECT_NE(x.w.errorLog().find("X   CAN adapter set-up failed: Lawicel Std: virtual-canusb: "), std::string::npos)
            << x.w.errorLog();
        ShellWindow* page = x.V().Pages.Find(Page_Name_Of_Kind(d->kind()));
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->form().Visible) << "the device's page is shown";
        x.live(2000);
        EXPECT_EQ(d->requestTotal(), asked) << "nothing asked on the closed bus";
        EXPECT_EQ(x.wip(), "CAN adapter set-up failed");

        x.w.bus.setAdapterCount(1);
        x.tb().cmdOpen.userClick();
        ASSERT_TRUE(x.P().BusOpen) << std::string(x.tb().lblStatus.ToolTipText);
        x.live(2500);  // every device heard again
        ASSERT_TRUE(x.select(*d));
        EXPECT_TRUE(x.live_until(5000, [&] { return x.identified(); })) << x.label() << " / " << x.wip();
        EXPECT_GT(d->requestTotal(), asked);
        // Read: its name is shown (the next turn's click must not leave it there).
        x.live_until(5000, [&] { return !x.P().Transfer_Busy && !std::string(x.tb().DeviceName.Text).empty(); });
    }
    EXPECT_GE(namesShown, x.devices().size() - 2) << "names shown before the clicks";
}

}  // namespace
}  // namespace vrx::testing
