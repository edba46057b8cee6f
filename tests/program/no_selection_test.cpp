// The bus opens on several devices and a keypad, as "./run.sh --simulate" puts
// them: no device is selected by itself, so nobody is asked anything and nothing
// times out. A selected device that falls silent still does.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "tools/devsim/SimKeypad.h"

namespace vrx::testing {
namespace {

TEST(NoSelection, NoTimeoutUntilADeviceIsSelected) {
    ProgramWorld x("", false);
    devsim::SimKeypad keypad{x.w.bus, 0x15};
    size_t toNobody = 0;  // requests on the identifier of "no device selected"
    auto sniffer = x.w.bus.attachNode([&](const TrameCAN& f) {
        if (f.extended() && f.ID == 0x10000000u + 0x7FFF) ++toNobody;
    });
    x.w.openBus();
    keypad.bootUp();
    auto timed_out = [&] {
        return x.wip().find("Timeout") != std::string::npos || std::string(x.tb().ReadAll_.Caption) == "Read";
    };
    bool seen = false;
    x.live_until(10000, [&] {
        seen = seen || timed_out();
        return false;
    });
    ASSERT_GT(x.tb().tvwCANbus_.Nodes.Count(), 3) << "several devices heard";
    EXPECT_FALSE(seen) << x.wip();
    EXPECT_EQ(toNobody, 0u);
    EXPECT_EQ(x.w.errorLog().find("Timeout"), std::string::npos) << x.w.errorLog();

    // The keypad's node opens its window; a keypad has no identification to time out.
    ui::Node* pad = x.w.node(0x715);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(x.tb().tvwCANbus_.userClickNode(*pad));
    x.live_until(5000, [&] {
        seen = seen || timed_out();
        return false;
    });
    EXPECT_FALSE(seen) << x.wip();

    // A selected device that does not answer gets its time-out.
    ASSERT_TRUE(x.select(x.lambda));
    ASSERT_TRUE(x.live_until(3000, [&] { return x.identified(); }));
    x.lambda.silence();
    EXPECT_TRUE(x.live_until(5000, [&] { return x.wip() == "Timeout from device"; })) << x.wip();
}

}  // namespace
}  // namespace vrx::testing
