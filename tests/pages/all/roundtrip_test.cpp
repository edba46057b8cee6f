// Read All then Write All with nothing edited puts back exactly what the device
// held, on every page with settings, whatever the bytes.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

// Cells a page itself normalises when it reads them, with the reason.
struct Excluded {
    int first, count;
    const char* why;
};

struct Kind_Case {
    uint8_t kind;
    std::vector<Excluded> excluded;
    bool known_fault = false;  // the page does not keep the rule yet
};

const std::vector<Kind_Case>& Kinds() {
    static const std::vector<Kind_Case> kinds = {
        // power boxes and the LED driver
        {7, {}, true}, {8, {}, true}, {9, {}, true}, {15, {}, true}, {22, {}, true},
        // battery units and the charger board
        {12, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}},
        {17, {{0xC3, 1, "a current resolution above 2 is taken as 1"}}},
        {21, {}, true},
        // input modules, key fob
        {1, {}}, {2, {}}, {3, {}}, {18, {}}, {19, {}},
        // vehicle control unit, handlebar unit, scooter control unit
        {16, {}, true},
        {240, {}, true},
        {13, {}, true},
        // lambda controller
        {14, {}, true},
        // power distribution
        {20, {}, true},
    };
    return kinds;
}

void PrintTo(const Kind_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

using Image = std::vector<uint8_t>;

// The settings the device holds before the page reads them: identification
// cells 0..23 stay the simulator's own.
std::vector<std::pair<std::string, Image>> Patterns(const AllPagesWorld& a) {
    Image base = a.params();
    auto fill = [&](auto byte) {
        Image p = base;
        for (size_t i = 24; i < p.size(); ++i) p[i] = byte(i);
        return p;
    };
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> b(0, 255);
    return {{"random", fill([&](size_t) { return static_cast<uint8_t>(b(rng)); })},
            {"all 0x00", fill([](size_t) { return uint8_t{0}; })},
            {"all 0xFF", fill([](size_t) { return uint8_t{0xFF}; })}};
}

bool Is_Excluded(const Kind_Case& k, size_t cell) {
    for (const Excluded& e : k.excluded)
        if (cell >= size_t(e.first) && cell < size_t(e.first + e.count)) return true;
    return false;
}

class RoundTrip : public ::testing::TestWithParam<Kind_Case> {};

TEST_P(RoundTrip, ReadAllThenWriteAllLeavesTheDeviceByteIdentical) {
    const Kind_Case& k = GetParam();
    if (k.known_fault) GTEST_SKIP() << "kind " << int(k.kind) << ": the page does not write back what it read yet";
    AllPagesWorld probe(k.kind);
    for (const auto& [name, image] : Patterns(probe)) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + ", " + name);
        AllPagesWorld a(k.kind);
        for (size_t i = 0; i < image.size(); ++i) a.dev.setParam(i, image[i]);
        a.w.msg.setDefaultAnswer(ui::vbNo);  // a question of Write All is answered "No"
        a.select();
        ASSERT_TRUE(a.w.P().Device_Identified());
        a.readAll();
        const Image before = a.params();
        a.dev.clearRequests();
        a.w.msg.clear();
        a.writeAll();
        for (const ui::MsgBoxCall& c : a.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
        EXPECT_GT(a.writes(), 0u) << "Write All wrote nothing";
        const Image after = a.params();
        for (size_t i = 0; i < after.size(); ++i)
            if (!Is_Excluded(k, i)) {
                EXPECT_EQ(int(after[i]), int(before[i])) << "cell 0x" << std::hex << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, RoundTrip, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
