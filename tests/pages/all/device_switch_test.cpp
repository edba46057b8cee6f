// Another device of the same kind selected after the first was read: nothing of
// the first reaches the second, even when one of the second's read answers is
// lost (Write All refuses what it could not read, or writes the second's own).
#include <gtest/gtest.h>

#include <random>

#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

struct Switch_Case {
    uint8_t kind;
    bool known_fault = false;  // the page does not keep the rule yet
    int normalised = -1;       // a cell the page itself normalises when it reads it
    // Cells below 24 (identification, CAN settings) each device holds besides its seeded settings.
    std::vector<std::pair<int, uint8_t>> first = {}, second = {};
};

void PrintTo(const Switch_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

const std::vector<Switch_Case>& Kinds() {
    static const std::vector<Switch_Case> kinds = {
        // power boxes and the LED driver
        {7, false}, {8, false}, {9, false}, {15, false}, {22, false},
        // battery units
        {12, false, 0xC3}, {17, false, 0xC3},  // a current resolution above 2 is taken as 1
        {21, false},                           // the charger board: nothing is read, nothing written
        // input modules, key fob
        {1, false}, {2, false}, {3, false}, {18, false}, {19, false},
        // vehicle control unit
        {16, false},
        // handlebar unit
        {240, false},
        // scooter control unit
        {13, false},
        // lambda controller
        {14, false},
        // power distribution
        {20, false, -1, {{23, 1}}, {{23, 0xFF}}},  // 500 kbit/s, then an erased bit-rate cell
    };
    return kinds;
}

void Seed(devsim::SimDevice& d, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> b(0, 255);
    for (size_t i = 24; i < PARAM_SIZE; ++i) d.setParam(i, static_cast<uint8_t>(b(rng)));
}

class DeviceSwitch : public ::testing::TestWithParam<Switch_Case> {};

TEST_P(DeviceSwitch, TheSecondDeviceNeverReceivesAValueOfTheFirst) {
    const Switch_Case& k = GetParam();
    if (k.known_fault) GTEST_SKIP() << "kind " << int(k.kind) << ": the page keeps the previous device's values yet";
    for (unsigned lost : {1u, 7u, 40u}) {
        SCOPED_TRACE("read answer " + std::to_string(lost) + " of the second device lost");
        AllPagesWorld a(k.kind);
        devsim::SimDevice& second = a.w.sim.add(k.kind, 6);
        Seed(a.dev, 1);
        Seed(second, 2);
        for (auto [cell, value] : k.first) a.dev.setParam(size_t(cell), value);
        for (auto [cell, value] : k.second) second.setParam(size_t(cell), value);
        a.w.msg.setDefaultAnswer(ui::vbNo);
        a.select();
        a.readAll();
        a.w.announce(second);
        a.w.run(1500);
        std::vector<uint8_t> before;
        for (size_t i = 0; i < PARAM_SIZE; ++i) before.push_back(second.param(i));
        second.dropAnswer(lost);
        ASSERT_TRUE(a.w.click(second));
        a.w.run(6000);
        a.w.tb().ReadAll_.userClick();
        a.w.run(6000);
        a.w.tb().WriteAll_.userClick();
        a.w.run(8000);
        for (size_t i = 0; i < PARAM_SIZE; ++i) {
            if (int(i) == k.normalised) continue;
            EXPECT_EQ(int(second.param(i)), int(before[i])) << "cell 0x" << std::hex << i;
        }
        EXPECT_EQ(a.dev.countRequests(1), 0u) << "the first device was written";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, DeviceSwitch, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Switch_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
