// The live frames of every simulated kind over a long run: each call gives
// frames of at most 8 bytes, and the values that drift stay in their range on
// both sides of the drift (the sanitizer build checks the arithmetic too).
#include <gtest/gtest.h>

#include "tools/devsim/Live.h"

namespace vrx {
namespace {

using devsim::SimDevice;

TEST(devsimLive, EveryKindForThirtySeconds) {
    // Every kind number, so a kind given live frames later is run here too.
    size_t sending = 0;
    for (int k = 0; k <= 255; ++k) {
        const auto kind = static_cast<uint8_t>(k);
        SCOPED_TRACE(k);
        SimDevice d(kind, 1);
        d.setParam(0x41, 1);     // a power box with its regulator
        d.setParam(0x3A, 0x50);  // the lambda controller's own message, Intel order
        d.setParam(0x24, 0x00);
        d.setParam(0x27, 0x40);
        if (kind == 16) d.setParam(0x43, 0x50);  // the control unit's base identifier: 0x050
        int rpmMin = 0xFFFF, rpmMax = 0;
        size_t calls = 0;
        for (uint64_t now = 0; now <= 30000; now += 100) {
            std::vector<TrameCAN> out;
            devsim::Live_Frames(d, now, out);
            if (!out.empty()) ++calls;
            for (const TrameCAN& f : out) {
                ASSERT_LE(f.DLC, 8) << now;
                if (f.ID == (0x1Bu << 24) + d.address() && (kind == 7 || kind == 9 || kind == 15 || kind == 22 || kind == 8)) {
                    const int rpm = f.Data[0] << 8 | f.Data[1];
                    rpmMin = std::min(rpmMin, rpm);
                    rpmMax = std::max(rpmMax, rpm);
                }
            }
        }
        // A kind that sends live frames sends them at every call (the kind-240
        // unit and the kinds without live frames send none).
        if (calls != 0) {
            ++sending;
            EXPECT_EQ(calls, 301u) << "frames at every call";
        }
        if (kind == 7 || kind == 9 || kind == 15 || kind == 22 || kind == 8) {
            // 12.6 s into the run the drift turns negative: the speed goes below 2400.
            EXPECT_GE(rpmMin, 2200);
            EXPECT_LT(rpmMin, 2300);
            EXPECT_LE(rpmMax, 2600);
        }
    }
    EXPECT_GE(sending, 17u);
}

}  // namespace
}  // namespace vrx
