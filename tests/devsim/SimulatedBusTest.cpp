// The simulated bus of "run.sh --simulate" in process: every member speaks, and
// the CANopen keypad, the DC/DC converter and the canopy module answer what is
// sent to them on the bus.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "link/VirtualBus.h"
#include "tests/link/AdapterTestSupport.h"
#include "tools/devsim/Live.h"
#include "tools/devsim/SimulatedBus.h"

namespace vrx {
namespace {

using devsim::Simulated_Member;
using test::Frame;
using test::Request;

struct SimulatedBusWorld {
    VirtualBus bus;
    devsim::SimBus sim{bus};
    std::vector<TrameCAN> seen;
    std::unique_ptr<VirtualBus::Node> sniffer = bus.attachNode([this](const TrameCAN& f) { seen.push_back(f); });
    std::unique_ptr<VirtualBus::Node> host = bus.attachNode([](const TrameCAN&) {});
    uint64_t now = 1000;

    SimulatedBusWorld() { devsim::Add_Simulated_Bus(sim); }
    void run(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 100, now += 100) sim.live(now);
    }
    // Frames on a standard identifier seen since the last clear.
    std::vector<TrameCAN> standard(uint32_t id) const {
        std::vector<TrameCAN> out;
        for (const TrameCAN& f : seen)
            if (!f.extended() && f.ID == id) out.push_back(f);
        return out;
    }
    void send(const TrameCAN& f) { host->transmit(f); }
};

// Every kind of the table sends its live frames (the handlebar unit has none),
// the keypad its boot-up, heartbeat and keys, the converter its five frames.
TEST(SimulatedBus, EveryMemberSpeaks) {
    SimulatedBusWorld x;
    std::set<uint8_t> kinds;
    size_t devices = 0, keypads = 0, dcdcs = 0;
    for (const Simulated_Member& m : devsim::Simulated_Bus()) {
        if (m.type == Simulated_Member::Type::Device) ++devices, kinds.insert(m.kind);
        keypads += m.type == Simulated_Member::Type::Keypad;
        dcdcs += m.type == Simulated_Member::Type::Dcdc;
    }
    ASSERT_EQ(x.sim.size(), devices);
    ASSERT_EQ(x.sim.keypads(), 1u);
    ASSERT_EQ(x.sim.dcdcs(), 1u);
    EXPECT_EQ(kinds, (std::set<uint8_t>{2, 7, 12, 13, 14, 16, 20, 240}));
    EXPECT_EQ(x.sim[0].kind(), 7) << "the power box first: --firmware after --simulated-bus is its";
    bool variant = false;
    for (size_t i = 0; i < x.sim.size(); ++i) variant |= x.sim[i].kind() == 20 && x.sim[i].userName() == "ZUVIVU  ";
    EXPECT_TRUE(variant) << "a module of the canopy variant";

    for (size_t i = 0; i < x.sim.size(); ++i) {
        devsim::SimDevice& d = x.sim[i];
        std::vector<TrameCAN> out;
        devsim::Live_Frames(d, 2000, out);
        if (d.kind() == 240) continue;
        EXPECT_FALSE(out.empty()) << "kind " << int(d.kind());
    }

    x.run(2500);
    const auto boot = x.standard(0x715);
    ASSERT_GE(boot.size(), 3u);
    EXPECT_EQ(boot[0].DLC, 1);
    EXPECT_EQ(boot[0].Data[0], 0x00) << "boot-up first";
    EXPECT_EQ(boot[1].Data[0], devsim::SimKeypad::OPERATIONAL) << "then its heartbeat";
    std::set<uint16_t> keys;
    for (const TrameCAN& f : x.standard(0x195)) keys.insert(uint16_t(f.Data[0] | f.Data[1] << 8));
    EXPECT_GE(keys.size(), 2u) << "key states that change";
    for (uint32_t id : {0x268u, 0x702u, 0x703u, 0x705u, 0x706u}) EXPECT_GE(x.standard(id).size(), 20u) << std::hex << id;
    const auto a = x.standard(0x268);
    EXPECT_NE(a.front().Data, a.back().Data) << "the converter's values move";
}

TEST(SimulatedBus, KeypadAnswersTakesItsSettingsAndANewNode) {
    SimulatedBusWorld x;
    devsim::SimKeypad& k = x.sim.keypad(0);
    x.run(400);
    ASSERT_EQ(x.standard(0x715).size(), 1u) << "booted up";
    x.seen.clear();
    x.send(Frame(0x615, false, {0x2F, 0x03, 0x20, 4, 8, 0, 0, 0}));  // backlight amber
    ASSERT_EQ(x.standard(0x595).size(), 1u);
    EXPECT_EQ(x.standard(0x595)[0].Data, (std::array<uint8_t, 8>{0x60, 0x03, 0x20, 4, 0, 0, 0, 0}));
    EXPECT_EQ(k.object(0x2003, 4), 8);

    // Not active at startup, a new node: the reset brings it up pre-operational on 0x20, keys silent.
    x.send(Frame(0x615, false, {0x2F, 0x12, 0x20, 0, 0, 0, 0, 0}));
    x.send(Frame(0x615, false, {0x2F, 0x13, 0x20, 0, 0x20, 0, 0, 0}));
    x.seen.clear();
    x.send(Frame(0x000, false, {0x81, 0x15}));
    EXPECT_EQ(k.node(), 0x20);
    ASSERT_EQ(x.standard(0x720).size(), 1u);
    EXPECT_EQ(x.standard(0x720)[0].Data[0], 0x00);
    x.run(1100);
    EXPECT_TRUE(x.standard(0x1A0).empty());
    EXPECT_EQ(x.standard(0x720).back().Data[0], devsim::SimKeypad::PRE_OPERATIONAL);
    x.send(Frame(0x000, false, {0x01, 0x20}));  // start
    x.run(200);
    EXPECT_FALSE(x.standard(0x1A0).empty());
    EXPECT_TRUE(x.standard(0x195).empty());

    // The adapter opens the bus again: the keypad starts again with its boot-up.
    x.sim.powerCycle();
    x.seen.clear();
    x.run(200);
    EXPECT_TRUE(x.standard(0x720).empty()) << "not booted yet";
    x.run(200);
    ASSERT_FALSE(x.standard(0x720).empty());
    EXPECT_EQ(x.standard(0x720)[0].Data[0], 0x00);
}

TEST(SimulatedBus, ConverterRunsWhileCommandedAndFollowsItsSetPoint) {
    SimulatedBusWorld x;
    devsim::SimDcdc& c = x.sim.dcdc(0);
    x.run(500);
    EXPECT_FALSE(c.running());
    EXPECT_NEAR(c.voltsB(), 12.6, 0.3);
    // The bench: 0x700 (counter 5, side A) and 0x260 (run, 48.0 V and 14.0 V, limits 20 A) every 100 ms.
    for (int i = 0; i < 30; ++i) {
        x.send(Frame(0x700, false, {uint8_t(5 + i), 1, 1}));
        x.send(Frame(0x260, false, {1, 0, 0x01, 0xE0, 0x00, 0x8C, 20, 20}));
        x.run(100);
    }
    EXPECT_TRUE(c.running());
    EXPECT_EQ(c.setPointB(), 140);
    EXPECT_NEAR(c.voltsB(), 14.0, 0.01);
    const TrameCAN status = x.standard(0x702).back();
    EXPECT_EQ(status.Data[0], 1);
    EXPECT_EQ(status.Data[1], 34) << "the last counter heard";
    EXPECT_EQ(status.Data[2], 1) << "side A selected";
    const TrameCAN b = x.standard(0x706).back();
    const int vavg = b.Data[3] + (b.Data[4] & 0x0F) * 256, iavg = (b.Data[4] >> 4) + b.Data[5] * 16;
    EXPECT_NEAR(vavg * 0.0245324, 14.0, 0.06);
    EXPECT_GT(iavg * 0.25 - 500, 5.0) << "it feeds its load";
    // The commands stop: the converter stops on its own.
    x.run(700);
    EXPECT_FALSE(c.running());
}

TEST(SimulatedBus, CanopyModuleFollowsItsOrders) {
    SimulatedBusWorld x;
    devsim::SimDevice* m = x.sim.find(0x140009);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->userName(), "ZUVIVU  ");
    auto order = [&](uint8_t o) { x.send(Request(m->requestId(), 1, 0x100012, 1, o)); };
    auto slot = [&](int s) {
        for (auto it = x.seen.rbegin(); it != x.seen.rend(); ++it)
            if (it->ID == 0x19000000u + m->address() && it->Data[0] == s / 3)
                return int16_t(it->Data[1 + 2 * (s % 3)] << 8 | it->Data[2 + 2 * (s % 3)]);
        return int16_t(-1);
    };
    x.run(200);
    EXPECT_EQ(slot(124), 0) << "closed, idle";
    EXPECT_EQ(slot(12), 100) << "jacks at their lower target, 10.0 mm";
    order(17);
    EXPECT_EQ(m->ram(0x12), 17);
    x.run(100);
    EXPECT_EQ(slot(124), 0x0100) << "open request";
    x.run(1000);
    EXPECT_EQ(slot(124), 0x0400) << "opening";
    const int16_t moving = slot(12);
    EXPECT_GT(moving, 100);
    EXPECT_LT(moving, 3000);
    x.run(4000);
    EXPECT_EQ(uint16_t(slot(124)), 0x8000) << "open, latches up";
    EXPECT_EQ(slot(12), 3000);
    EXPECT_LT(slot(13), 3000) << "the right jack a little behind";
    order(18);
    x.run(1500);
    EXPECT_EQ(slot(124), 0x0800) << "closing";
    x.run(4000);
    EXPECT_EQ(slot(124), 0) << "closed after the seal compression";

    // The seat: forward while held, stop, reset, then to the memory position (500).
    order(49);
    x.run(1000);
    const int16_t forward = slot(123);
    EXPECT_GT(forward, 0);
    order(0);
    x.run(500);
    EXPECT_EQ(slot(123), forward);
    order(56);
    x.run(200);
    EXPECT_EQ(slot(123), 0);
    order(52);
    x.run(8000);
    EXPECT_EQ(slot(123), 500);
}

// The members behave as real devices: none sends on a blank or zero
// identifier, and none sends on an identifier another member listens on (the
// power box's output drive, the distribution modules' "Direct Cde", the
// keypad's SDO and NMT, the converter's commands); the vehicle control unit
// speaks on its own base.
TEST(SimulatedBus, NoMemberSendsOnABlankZeroOrListenedIdentifier) {
    SimulatedBusWorld x;
    x.run(3000);
    struct Listened {
        uint32_t id;
        bool extended;
    };
    std::vector<Listened> listened = {{0x615, false}, {0x000, false}, {0x700, false}, {0x260, false}};
    for (size_t i = 0; i < x.sim.size(); ++i) {
        devsim::SimDevice& d = x.sim[i];
        if (d.kind() == 7) {
            TrameCAN own;
            ASSERT_TRUE(devsim::Configured_Id(d, 0x28, 0, own)) << "the power box has an output-drive identifier";
            EXPECT_EQ(own.ID, 0x220u);
            listened.push_back({own.ID, own.extended()});
        }
        if (d.kind() == 20) {
            // "Direct Cde": 29-bit 0x18FF50 and the low byte of the address.
            listened.push_back({0x18FF5000 | (d.address() & 0xFF), true});
        }
    }
    ASSERT_FALSE(x.seen.empty());
    size_t vcu = 0;
    for (const TrameCAN& f : x.seen) {
        EXPECT_NE(f.ID, 0u) << (f.extended() ? "29-bit" : "11-bit");
        EXPECT_FALSE(f.extended() ? f.ID == 0x1FFFFFFF : f.ID == 0x7FF) << "blank";
        for (const Listened& l : listened)
            EXPECT_FALSE(f.ID == l.id && f.extended() == l.extended) << "on 0x" << std::hex << l.id;
        vcu += f.extended() && f.ID >= 0x0018FF00 && f.ID <= 0x0018FF06;
    }
    EXPECT_GE(vcu, 7u * 25) << "the control unit's seven frames every 100 ms";
}

}  // namespace
}  // namespace vrx
