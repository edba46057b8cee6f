// After the bus is closed nothing looks live: the tree's devices are no longer
// ticked, bold or green, the adapter status and boot version are gone, and the
// page no longer shows its values in the "read from the device" colour.
#include <gtest/gtest.h>

#include <algorithm>

#include "AllPagesWorld.h"
#include "protocol/Fields.h"
#include "tools/devsim/SimulatedBus.h"

namespace vrx::testing {
namespace {

// Every control of a form whose back colour says "read from the device".
std::vector<std::string> Shown_As_Read(const ui::Form& f) {
    std::vector<std::string> names;
    for (const ui::Control* c : f.controls())
        if (c->BackColor == COLOR_FROM_DEVICE) names.push_back(c->Name);
    return names;
}

TEST(BusClosed, NothingShownStaysLive) {
    int pagesShowingRead = 0;
    // One device of every kind of "run.sh --simulate"'s bus.
    std::vector<uint8_t> kinds;
    for (const devsim::Simulated_Member& m : devsim::Simulated_Bus())
        if (m.type == devsim::Simulated_Member::Type::Device && std::find(kinds.begin(), kinds.end(), m.kind) == kinds.end())
            kinds.push_back(m.kind);
    for (uint8_t kind : kinds) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        AllPagesWorld a(kind);
        a.select();
        a.readAll();
        ASSERT_TRUE(a.w.P().Device_Identified());
        ui::Form& page = a.w.V().Page(kind)->form();
        const bool shownAsRead = !Shown_As_Read(page).empty();
        ui::Node* node = a.w.node(a.dev);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->Bold || node->Checked);
        a.w.tb().cmdOpen.userClick();  // closes the bus
        a.w.run(500);
        ASSERT_FALSE(a.w.P().BusOpen);
        EXPECT_FALSE(node->Bold);
        EXPECT_FALSE(node->Checked);
        EXPECT_NE(uint32_t(node->BackColor), 0x00FF00u);
        EXPECT_EQ(std::string(a.w.tb().LabelBoot.Caption), "");
        EXPECT_EQ(std::string(a.w.tb().lblStatus.Caption).find("Status = 0"), std::string::npos);
        if (!shownAsRead) continue;  // this page shows its values in no device colour
        ++pagesShowingRead;
        const std::vector<std::string> still = Shown_As_Read(page);
        EXPECT_TRUE(still.empty()) << still.size() << " controls still shown as read, first " << (still.empty() ? "" : still.front());
    }
    EXPECT_GE(pagesShowingRead, 3) << "too few pages showed values as read: the test proves little";
}

}  // namespace
}  // namespace vrx::testing
