// The keypad's node in the bus tree ("Keypad Idx: 0x15", made by its boot-up
// message) is no device: clicked after a device was selected, it opens the
// keypad's setup window and nothing else happens on the bus. No Read All starts,
// nobody is asked anything, and the toolbox no longer shows the previous
// device's name.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "tools/devsim/SimKeypad.h"

namespace vrx::testing {
namespace {

TEST(KeypadNode, ClickedAfterADeviceReadsAndAsksNothing) {
    struct Case {
        const char* name;
        bool alone;  // the device is the only one on the bus: selected by itself when the bus opens
        bool read;   // its Read All ended before the keypad's node is clicked
    } cases[] = {
        {"device clicked and read", false, true},
        {"device selected by itself and read", true, true},
        {"keypad clicked at once after the device", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramWorld x("", false);
        devsim::SimKeypad keypad{x.w.bus, 0x15};
        if (c.alone)
            for (devsim::SimDevice* d : x.devices())
                if (d != &x.lambda) d->silence();
        // Every request the program puts on the bus, whoever it addresses.
        size_t requests = 0;
        auto sniffer = x.w.bus.attachNode([&](const TrameCAN& f) {
            if (f.extended() ? (f.ID & 0x1F000000u) == 0x10000000u : f.ID == 0x10) ++requests;
        });
        x.w.openBus();
        x.live(2500);
        if (!c.alone) {
            ASSERT_TRUE(x.select(x.lambda));
        }
        ASSERT_EQ(x.tb().tvwCANbus_.SelectedItem.get(), x.w.node(x.lambda));
        if (c.read) {
            ASSERT_TRUE(x.live_until(5000, [&] {
                return x.identified() && x.tb().ReadAll_.Enabled && !x.P().Transfer_Busy;
            }));
            x.live(1000);
            ASSERT_NE(std::string(x.tb().DeviceName.Text).find_first_not_of(' '), std::string::npos)
                << "the device's name is shown";
        }
        keypad.bootUp();
        x.live(100);
        ui::Node* pad = x.w.node(0x715);
        ASSERT_NE(pad, nullptr);
        const size_t asked = requests, lambdaAsked = x.lambda.requests().size();

        ASSERT_TRUE(x.tb().tvwCANbus_.userClickNode(*pad));
        ShellWindow* window = x.V().Pages.Find(WINDOW_PKP2600);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->form().Visible) << "the keypad's setup window opens";
        bool yellow = false;
        for (int t = 0; t < 3000; ++t) {
            x.live(10);
            yellow = yellow || x.tb().ReadAll_.BackColor == COLOR_YELLOW || x.tb().WriteAll_.BackColor == COLOR_YELLOW;
        }
        EXPECT_FALSE(yellow) << "no transfer started in 30 s";
        EXPECT_EQ(std::string(x.tb().ReadAll_.Caption), "Read All");
        EXPECT_EQ(requests, asked) << "nothing asked of anybody";
        EXPECT_EQ(x.lambda.requests().size(), lambdaAsked);
        EXPECT_EQ(x.label(), "No Device Identified");
        EXPECT_EQ(std::string(x.tb().DeviceName.Text), "");
        EXPECT_EQ(std::string(x.tb().LabelBoot.Caption), "Boot:");
        EXPECT_EQ(x.wip().find("Timeout"), std::string::npos) << x.wip();
        EXPECT_EQ(x.P().Failure_Status, "");
        EXPECT_EQ(x.w.errorLog().find("Timeout"), std::string::npos) << x.w.errorLog();

        // The device clicked again is selected, identified and read as before.
        ASSERT_TRUE(x.select(x.lambda));
        EXPECT_TRUE(x.live_until(5000, [&] { return x.identified() && x.tb().ReadAll_.Enabled && !x.P().Transfer_Busy; }))
            << x.wip();
        EXPECT_GT(requests, asked);
    }
}

}  // namespace
}  // namespace vrx::testing
