// The end of a Read All as the technician sees it: once its buttons are back,
// the page shows what was read, so a Write All clicked at that very moment
// writes the device's own values back and reverts nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "AllPagesWorld.h"
#include "protocol/Fields.h"

namespace vrx::testing {
namespace {

struct End_Case {
    uint8_t kind;
    std::vector<int> normalised;  // cells the page itself normalises when it reads them
};

void PrintTo(const End_Case& c, std::ostream* os) { *os << "kind " << int(c.kind); }

class ReadAllEnd : public ::testing::TestWithParam<End_Case> {};

TEST_P(ReadAllEnd, WriteAllClickedAsTheButtonsReturnWritesWhatWasRead) {
    const End_Case& c = GetParam();
    AllPagesWorld a(c.kind);
    a.w.msg.setDefaultAnswer(ui::vbNo);  // a question of Write All is answered "No"
    a.select();
    ASSERT_TRUE(a.w.P().Device_Identified());
    Form_MainToolBox& tb = a.w.tb();
    auto buttons_back = [&] {
        return tb.ReadAll_.Enabled && tb.ReadAll_.BackColor != COLOR_YELLOW && tb.WriteAll_.Enabled &&
               tb.WriteAll_.BackColor != COLOR_YELLOW && !a.w.P().Transfer_Busy;
    };
    // Looks every millisecond until `done` holds, at most `ms`.
    auto until = [&](uint64_t ms, auto done) {
        for (uint64_t t = 0; t < ms && !done(); ++t) a.w.run(1);
        return done();
    };
    ASSERT_TRUE(until(10000, buttons_back)) << "the automatic Read All ended";
    a.w.run(1000);  // the page shows the device's first values

    // The device now holds other settings than the page shows (identification
    // cells 0..23 stay the device's own).
    std::mt19937 rng(20260611u + c.kind);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 24; i < PARAM_SIZE; ++i) {
        uint8_t v = static_cast<uint8_t>(byte(rng));
        if (v == a.dev.param(i)) v = static_cast<uint8_t>(v + 1);  // every cell differs from what the page shows
        a.dev.setParam(i, v);
    }
    const std::vector<uint8_t> held = a.params();

    ASSERT_TRUE(tb.ReadAll_.userClick());
    ASSERT_TRUE(until(30000, buttons_back)) << "the Read All ended";
    // The very moment the buttons are back: nothing has run in between.
    a.dev.clearRequests();
    ASSERT_TRUE(tb.WriteAll_.userClick());
    ASSERT_EQ(tb.WriteAll_.BackColor, COLOR_YELLOW) << "Write All started";
    ASSERT_TRUE(until(60000, buttons_back)) << "the Write All ended";

    EXPECT_GT(a.writes(), 0u) << "Write All wrote";
    const std::vector<uint8_t> after = a.params();
    int reverted = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (std::find(c.normalised.begin(), c.normalised.end(), int(i)) != c.normalised.end()) continue;
        if (after[i] != held[i] && reverted++ < 10)
            ADD_FAILURE() << "cell 0x" << std::hex << i << " holds " << int(after[i]) << ", read " << int(held[i]);
    }
    EXPECT_EQ(reverted, 0) << "cells the Write All changed";
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadAllEnd,
                         ::testing::Values(End_Case{7, {}}, End_Case{9, {}}, End_Case{12, {0xC3}}, End_Case{14, {}},
                                           End_Case{13, {}}, End_Case{16, {}}, End_Case{240, {}}, End_Case{20, {}}),
                         [](const ::testing::TestParamInfo<End_Case>& i) { return "kind" + std::to_string(i.param.kind); });

// A Read All on a slow line (the frames carried at 125 kbit/s, the adapter set
// to 1000 kbit/s): the toolbox's bus load is the bits the bus carried over the
// time that passed, so it never shows more than the line can carry (12.5 %),
// neither during the read, when its timer stands still, nor at its end.
TEST(BusLoad, AReadAllOnASlowLineShowsWhatTheLineCarried) {
    AllPagesWorld a(7);
    a.w.bus.setPacing(125, [&a] { return std::chrono::microseconds(a.w.clock.nowMicros()); });
    a.select(10000);
    ASSERT_TRUE(a.w.P().Device_Identified());
    Form_MainToolBox& tb = a.w.tb();
    ASSERT_EQ(std::string(tb.Baudrate(0).Text), "1000");
    auto load = [&] { return Leading_Number(std::string(tb.Label21.Caption)); };
    double highest = 0;
    auto ended = [&] { return tb.ReadAll_.BackColor != COLOR_YELLOW && !a.w.P().Transfer_Busy; };
    ASSERT_TRUE(tb.ReadAll_.userClick());
    ASSERT_FALSE(ended());
    for (int t = 0; t < 60000 && !ended(); ++t) {
        a.w.run(1);
        highest = std::max(highest, load());
    }
    ASSERT_TRUE(ended()) << "the Read All ended";
    // The first tick of the restarted timer shows what the bus carried during the read.
    for (int t = 0; t < 250; ++t) {
        a.w.run(1);
        highest = std::max(highest, load());
    }
    EXPECT_GT(load(), 3.0) << "the read kept the line busy";
    EXPECT_LE(highest, 13.0) << "the line carries 12.5 % of 1000 kbit/s at most";
}

}  // namespace
}  // namespace vrx::testing
