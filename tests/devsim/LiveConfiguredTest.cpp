// What a simulated input module sends besides its twelve live messages: the
// messages configured in its parameters, with their identifier, length, byte
// order, period and "sent only if changed" rule; and the stored identifiers
// on which no simulated device sends or listens.
#include <gtest/gtest.h>

#include <map>

#include "tools/devsim/Live.h"

namespace vrx {
namespace {

using devsim::SimDevice;

struct Configured {
    size_t row;  // 0..7
    std::array<uint8_t, 4> id;
    uint8_t config;
    std::array<uint8_t, 4> words;
    uint16_t period;
};

// The configured messages among the frames of one live tick, by identifier.
std::map<uint32_t, TrameCAN> Configured_Frames(SimDevice& d, uint64_t nowMs) {
    std::vector<TrameCAN> out;
    devsim::Live_Frames(d, nowMs, out);
    std::map<uint32_t, TrameCAN> m;
    for (const TrameCAN& f : out)
        if ((f.ID >> 24) < 0x11 || (f.ID >> 24) > 0x1D || (f.ID & 0xFFFFFF) != d.address()) m[f.ID] = f;
    return m;
}

TEST(devsimInputModule, ConfiguredMessagesFollowTheirSetup) {
    SimDevice d(18, 2);
    for (const Configured& c : {
             Configured{0, {0, 0, 0x03, 0x21}, 0x24, {56, 57, 116, 116}, 100},   // Vref1, Vref2, only if changed
             Configured{1, {0, 0, 0x03, 0x22}, 0x08, {56, 57, 58, 116}, 0},      // period 0: never
             Configured{2, {0x90, 0x07, 0x00, 0x02}, 0x08, {56, 0, 0, 0}, 100},  // a request identifier: never
             Configured{3, {0x8C, 0xFF, 0x00, 0x04}, 0x08, {58, 0, 116, 42}, 500},
             Configured{4, {0, 0, 0x03, 0x25}, 0x12, {56, 57, 58, 116}, 100},    // Intel, 2 bytes
         }) {
        for (size_t k = 0; k < 4; ++k) d.setParam(0x20 + 4 * c.row + k, c.id[k]);
        d.setParam(0x48 + c.row, c.config);
        for (size_t w = 0; w < 4; ++w) d.setParam(0x50 + 4 * c.row + w, c.words[w]);
        d.setParam(0x70 + 2 * c.row, uint8_t(c.period >> 8));
        d.setParam(0x71 + 2 * c.row, uint8_t(c.period));
    }
    std::map<uint32_t, TrameCAN> m = Configured_Frames(d, 1000);
    ASSERT_EQ(m.size(), 3u);
    const TrameCAN& a = m.at(0x321);
    EXPECT_FALSE(a.extended());
    EXPECT_EQ(a.DLC, 4);
    EXPECT_EQ(std::vector<uint8_t>(a.Data.begin(), a.Data.begin() + 4), (std::vector<uint8_t>{0x13, 0x74, 0x13, 0x92}));
    const TrameCAN& b = m.at(0x0CFF0004);
    EXPECT_TRUE(b.extended());
    EXPECT_EQ(b.DLC, 8);
    EXPECT_EQ(b.Data[4], 0xFF);  // "Empty" and "Not used" carry 0xFFFF
    EXPECT_EQ(b.Data[7], 0xFF);
    const TrameCAN& c = m.at(0x325);
    EXPECT_EQ(c.DLC, 2);
    EXPECT_EQ(c.Data[0], 0x74);  // 4980, least significant byte first
    EXPECT_EQ(c.Data[1], 0x13);

    // Unchanged references wait; the 500 ms message waits for its period.
    for (uint64_t t = 1100; t < 1900; t += 100) {
        m = Configured_Frames(d, t);
        EXPECT_EQ(m.count(0x321), 0u) << t;
        EXPECT_EQ(m.count(0x0CFF0004), t == 1500 ? 1u : 0u) << t;
        EXPECT_EQ(m.count(0x325), 1u) << t;
    }
    EXPECT_EQ(Configured_Frames(d, 2000).count(0x321), 1u) << "at least once a second";
}

// A device sends nothing on a blank or zero identifier, and takes nothing on
// one: the vehicle control unit's base (its seven live frames), the power box's
// output-drive identifier and the distribution module's "Direct Cde". A real
// identifier in the same place works (the control case of each row).
TEST(devsimIdentifiers, NothingSentOrTakenOnABlankOrZeroIdentifier) {
    auto frame = [](uint32_t id, bool extended, std::array<uint8_t, 8> data) {
        TrameCAN f;
        f.ID = id;
        f.Flags = extended ? TrameCAN::EXTENDED : 0;
        f.DLC = 8;
        f.Data = data;
        return f;
    };
    struct Stored {
        const char* name;
        std::array<uint8_t, 4> bytes;
        bool works;
    } stored[] = {
        {"blank", {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"zero, 11 bits", {0x00, 0x00, 0x00, 0x00}, false},
        {"zero, 29 bits", {0x80, 0x00, 0x00, 0x00}, false},
        {"0x220", {0x00, 0x00, 0x02, 0x20}, true},
    };
    const std::array<uint8_t, 8> allOn{0, 0x3F, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.name);
        // What the bus may carry: frames on zero, on the blank values, and on 0x220.
        const TrameCAN frames[] = {frame(0, false, allOn), frame(0, true, allOn), frame(0x7FF, false, allOn),
                                   frame(0x1FFFFFFF, true, allOn), frame(0x220, false, allOn)};

        SimDevice vcu(16, 5);
        for (size_t k = 0; k < 4; ++k) vcu.setParam(0x40 + k, s.bytes[k]);
        std::vector<TrameCAN> out;
        devsim::Live_Frames(vcu, 1000, out);
        ASSERT_EQ(out.size(), s.works ? 7u : 0u);
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].ID, 0x220 + i);
            EXPECT_FALSE(out[i].extended());
        }

        SimDevice box(7, 1);
        for (size_t k = 0; k < 4; ++k) box.setParam(0x28 + k, s.bytes[k]);
        devsim::Live_Frames(box, 1000, out);
        const uint8_t before = box.liveState()[1];
        ASSERT_NE(before, 0x3F);
        for (const TrameCAN& f : frames) devsim::Live_Foreign_Frame(box, f, out);
        EXPECT_EQ(box.liveState()[1], s.works ? 0x3F : before) << "the box's outputs";

        SimDevice module(20, 8);
        for (size_t k = 0; k < 4; ++k) module.setMem(0xE100 + k, s.bytes[k]);
        for (const TrameCAN& f : frames) devsim::Live_Foreign_Frame(module, f, out);
        const std::vector<uint8_t>& state = module.liveState();  // filled by the first frame it takes
        for (size_t i = 1; i <= 5; ++i)
            EXPECT_EQ(i < state.size() ? state[i] : 0, s.works ? 0xFF : 0) << "driven mask byte " << i;
    }
}

}  // namespace
}  // namespace vrx
