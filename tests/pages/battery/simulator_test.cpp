// The simulated battery units on one bus: their fixed identifiers clash, so a
// unit falls quiet while the tool talks to another unit and speaks again once
// addressed; the charger board always speaks.
#include <gtest/gtest.h>

#include "tools/devsim/Live.h"

namespace vrx::devsim {
namespace {

TrameCAN Request_To(uint32_t address) {
    TrameCAN f;
    f.ID = 0x10000000u + address;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    return f;
}

bool Speaks(SimDevice& d) {
    std::vector<TrameCAN> out;
    Live_Frames(d, 1000, out);
    return !out.empty();
}

TEST(BatterySimulator, UnitsWithClashingIdentifiersTakeTurns) {
    SimDevice u12(12, 2), u17(17, 9), board(21, 10), box(7, 1);
    std::vector<TrameCAN> none;
    struct Case {
        SimDevice* addressed;
        bool u12, u17;
    } cases[] = {{nullptr, true, true}, {&u17, false, true}, {&box, false, true}, {&u12, true, false},
                 {&board, true, false}, {&u17, false, true}, {&board, true, false}};
    for (const Case& k : cases) {
        if (k.addressed)
            for (SimDevice* d : {&u12, &u17, &board}) Live_Foreign_Frame(*d, Request_To(k.addressed->address()), none);
        EXPECT_EQ(Speaks(u12), k.u12) << (k.addressed ? int(k.addressed->kind()) : 0);
        EXPECT_EQ(Speaks(u17), k.u17) << (k.addressed ? int(k.addressed->kind()) : 0);
        EXPECT_TRUE(Speaks(board));
    }
    EXPECT_TRUE(none.empty());
    // The kind-17 unit is quiet now; a standard frame is no request and wakes nothing.
    TrameCAN std11 = Request_To(u17.address());
    std11.Flags = 0;
    Live_Foreign_Frame(u17, std11, none);
    EXPECT_FALSE(Speaks(u17));
}

}  // namespace
}  // namespace vrx::devsim
