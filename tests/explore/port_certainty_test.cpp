// The serial port alone over the simulated adapter line, on virtual time: what
// it says of each frame agrees with what the adapter did. A frame it counts
// carried reached the bus, once; one it gave up unanswered may have or not;
// nothing reached the bus twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "link/SerialCanusbPort.h"
#include "tools/devsim/SimSerialLine.h"

namespace vrx::testing {
namespace {

struct Port_Case {
    const char* name;
    std::vector<devsim::LineFault> faults;
    // A steady delay: once learned (one window), no frame is given up, and more
    // than 16 frames go ahead a round trip (the whole run within this many ms).
    uint64_t steadyWithinMs = 0;
};

devsim::LineFault Fault(devsim::LineFault::Kind k, uint32_t ppm, uint32_t a = 0, uint32_t b = 0, uint64_t fromMs = 0,
                        uint64_t toMs = UINT64_MAX / 1000) {
    devsim::LineFault f{k};
    f.ppm = ppm;
    f.a = a;
    f.b = b;
    f.fromUs = fromMs * 1000;
    f.toUs = toMs == UINT64_MAX / 1000 ? UINT64_MAX : toMs * 1000;
    return f;
}

// The serial port alone on a simulated adapter line, on a clock of its own.
struct Port_On_Line {
    uint64_t now = 0;
    devsim::SimSerialLine* line = nullptr;  // owned by the port
    std::unique_ptr<SerialCanusbPort> port;
    Port_On_Line() {
        auto l = std::make_unique<devsim::SimSerialLine>(devsim::SimSerialLine::Time{
            [this] { return now; }, [this](uint64_t t) { now = std::max(now, t); }});
        line = l.get();
        line->setLive(false);
        line->setAnnounce(false);
        port = std::make_unique<SerialCanusbPort>("/dev/ttySIM0", std::chrono::milliseconds(250), std::move(l));
    }
    // A frame numbered in its first two data bytes.
    static TrameCAN Numbered(uint32_t i, uint8_t dlc = 2) {
        TrameCAN f;
        f.ID = 0x123;
        f.DLC = dlc;
        f.Data = {uint8_t(i >> 8), uint8_t(i), 0, 0, 0, 0, 0, 0};
        if (dlc == 4) f.Data[2] = 0xA5, f.Data[3] = 0x5A;
        return f;
    }
    // Reads what the adapter passed on (the port works its replies meanwhile).
    void drain() {
        TrameCAN r;
        bool echo;
        while (port->receive(r, echo)) {
        }
    }
    // The frames the port gave up since last asked (`onGivenUp` hears why).
    std::function<void(const std::string&, const std::vector<CanPort::GivenUpFrame>&)> onGivenUp;
    std::vector<CanPort::GivenUpFrame> givenUp() {
        std::string what;
        bool unanswered = false;
        std::vector<CanPort::GivenUpFrame> given;
        if (port->takeGivenUp(what, unanswered, given) && onGivenUp) onGivenUp(what, given);
        return given;
    }
    // What the port said of each frame it wrote, in order, from now on.
    std::vector<std::pair<std::string, SerialCanusbPort::Said>> said;
    std::vector<std::pair<std::string, SerialCanusbPort::Said>>& watchSaid() {
        port->watch = [this](uint64_t, const std::string& text, SerialCanusbPort::Said s, bool) {
            said.emplace_back(text, s);
        };
        return said;
    }
    // The sender's loop: it takes what was given up and lets the port work, a
    // millisecond a turn, until `done` or `ms` have passed.
    bool until(uint64_t ms, const std::function<bool()>& done) {
        for (const uint64_t end = now + ms * 1000; now < end && !done(); now += 1000) {
            givenUp();
            port->sendReady();
            drain();
        }
        return done();
    }
    // Frame `i` sent once the port takes it, and its fate settled, each within `ms`.
    bool sendSettled(uint32_t i, uint64_t ms) {
        if (!until(ms, [&] { return port->sendReady(); })) return false;
        if (port->send(Numbered(i)) != SendStatus::Sent) return false;
        const uint64_t number = port->lastSendNumber();
        return until(ms, [&] { return !port->sendPending(number); });
    }
    // Frames sent one after the other, each sent again once the port gives it up.
    struct Flow {
        std::map<uint64_t, uint32_t> byNumber;  // the port's number -> frame
        std::set<uint32_t> carried;             // frames the port settled as carried
        std::vector<uint32_t> toSend;           // frames given up, to go again first
        uint32_t next = 0;                      // the next new frame
    };
    // One turn of the sender: what was given up goes again before new frames,
    // as many as the port takes; returns how many it took.
    size_t send(Flow& f) {
        for (const auto& g : givenUp()) {
            auto it = f.byNumber.find(g.number);
            if (it != f.byNumber.end()) {
                f.toSend.push_back(it->second);
                f.byNumber.erase(it);
            }
        }
        size_t sent = 0;
        while (port->sendReady()) {
            const uint32_t i = f.toSend.empty() ? f.next++ : f.toSend.front();
            if (port->send(Numbered(i)) != SendStatus::Sent) break;
            ++sent;
            if (!f.toSend.empty() && f.toSend.front() == i) f.toSend.erase(f.toSend.begin());
            f.byNumber[port->lastSendNumber()] = i;
        }
        settled(f.byNumber, f.carried);
        return sent;
    }
    // Frames sent (by the port's number) that are no longer pending: carried.
    void settled(std::map<uint64_t, uint32_t>& byNumber, std::set<uint32_t>& carried) const {
        for (auto it = byNumber.begin(); it != byNumber.end();) {
            if (!port->sendPending(it->first)) {
                carried.insert(it->second);
                it = byNumber.erase(it);
            } else {
                ++it;
            }
        }
    }
    // How many times each numbered frame reached the bus.
    std::map<uint32_t, int> onBus() const {
        std::map<uint32_t, int> n;
        for (const TrameCAN& f : line->bus().history())
            if (f.ID == 0x123) ++n[uint32_t(f.Data[0]) << 8 | f.Data[1]];
        return n;
    }
};

class PortCertainty : public ::testing::TestWithParam<Port_Case> {};

TEST_P(PortCertainty, WhatThePortSaysOfEachFrameIsTrue) {
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    devsim::LineFaultSchedule s;
    s.seed = 11;
    for (devsim::LineFault f : GetParam().faults) {
        f.fromUs += now;
        if (f.toUs != UINT64_MAX) f.toUs += now;
        s.faults.push_back(f);
    }
    l.setFaults(s);

    // Frames numbered in their data; each is sent again until the port counts it
    // carried, as a sender does with what it is told was given up.
    constexpr uint32_t FRAMES = 600;
    std::map<uint64_t, uint32_t> byNumber;  // the port's number -> frame
    std::set<uint32_t> carried, toSend;
    for (uint32_t i = 0; i < FRAMES; ++i) toSend.insert(i);
    const uint64_t end = now + 600'000'000;
    while (now < end && (carried.size() < FRAMES)) {
        for (const auto& g : b.givenUp()) {
            auto it = byNumber.find(g.number);
            if (it != byNumber.end()) {
                toSend.insert(it->second);
                byNumber.erase(it);
            }
        }
        while (!toSend.empty() && port.sendReady()) {
            const uint32_t i = *toSend.begin();
            const SendStatus st = port.send(Port_On_Line::Numbered(i, 4));
            if (st != SendStatus::Sent) break;
            toSend.erase(toSend.begin());
            byNumber[port.lastSendNumber()] = i;
        }
        b.settled(byNumber, carried);
        b.drain();
        now += 1000;
    }
    EXPECT_EQ(carried.size(), FRAMES) << "every frame carried in the end";
    // What reached the bus.
    std::map<uint32_t, int> onBus = b.onBus();
    size_t missing = 0, twice = 0;
    for (uint32_t i : carried) missing += onBus[i] == 0;
    for (const auto& [i, n] : onBus) twice += n > 1;
    EXPECT_EQ(missing, 0u) << "frames counted carried that never reached the bus";
    // A frame given up unanswered (its fate unknown) and sent again by its
    // sender may reach the bus twice; the port itself never writes a frame again
    // that the adapter carried.
    EXPECT_LE(twice, port.unsure() + port.timedOut()) << "frames on the bus twice beyond those given up unanswered";
    if (GetParam().steadyWithinMs) {
        EXPECT_LE(port.timedOut(), SerialCanusbPort::MAX_IN_FLIGHT) << "frames given up once the delay was learned";
        EXPECT_EQ(port.unsure(), 0u);
        EXPECT_LT(now / 1000, GetParam().steadyWithinMs) << "the frames ahead did not grow past 16";
    }
    std::printf("refusals %zu unsure %zu timed out %zu twice %zu, %llu ms, window %zu\n", port.refusals(), port.unsure(),
                port.timedOut(), twice, (unsigned long long)(now / 1000), port.window());
}

inline std::string Port_Name(const ::testing::TestParamInfo<Port_Case>& i) { return i.param.name; }
using K = devsim::LineFault;
INSTANTIATE_TEST_SUITE_P(
    Virtual, PortCertainty,
    ::testing::Values(
        Port_Case{"RefusalsJitteringDelay", {Fault(K::Refuse, 111111, 0, 1), Fault(K::Delay, 0, 50, 550)}},
        Port_Case{"RefusalsDelayFromNoneTo2500ms", {Fault(K::Refuse, 111111, 0, 1), Fault(K::Delay, 0, 2500, 0, 200, 8000)}},
        Port_Case{"RefusalsAndMarkerNoiseAndStrays",
                  {Fault(K::Refuse, 111111, 0, 1), Fault(K::MarkerNoise, 0, 20), Fault(K::StrayReplies, 0, 50)}},
        Port_Case{"RefusalsAndLostMarkerReplies", {Fault(K::Refuse, 111111, 0, 1), Fault(K::DropMarkerReply, 100000)}},
        Port_Case{"RefusalsAndRunIntoNoise", {Fault(K::Refuse, 111111, 0, 3), Fault(K::RunInto, 100000)}},
        // A marker's reply with a byte damaged closes its window, unsure.
        Port_Case{"RefusalsAndDamagedReplies", {Fault(K::Refuse, 111111, 0, 3), Fault(K::Corrupt, 150000)}},
        // 600 frames 16 a round trip of 1.9 s would take 71 s.
        Port_Case{"SteadyDelay1900ms", {Fault(K::Delay, 0, 1900)}, 45000},
        Port_Case{"SteadyDelay1000ms", {Fault(K::Delay, 0, 1000)}, 25000},
        Port_Case{"SteadyDelay300ms", {Fault(K::Delay, 0, 300)}, 8000}),
    Port_Name);

// Frames that must go once (a reset, "SWAPBOOT"), one at a time as the sender
// puts them, while the line adds stray replies and loses some of the adapter's:
// a lost reply with a stray one in its place reads like a window in step, so
// the port never sends such a frame again on its reply alone. None reaches the
// bus twice; one counted carried reached it; one said refused did not.
TEST(PortCertainty, AFrameThatMustGoOnceGoesOnceUnderStrayAndLostReplies) {
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    devsim::LineFaultSchedule s;
    s.seed = 58618;
    // About one stray reply in the time a frame's reply takes.
    s.faults = {Fault(K::StrayReplies, 0, 100, 0, now / 1000), Fault(K::DropFrameReply, 150000, 0, 0, now / 1000),
                Fault(K::Delay, 0, 10, 0, now / 1000)};
    l.setFaults(s);

    constexpr uint32_t FRAMES = 400;
    std::map<uint32_t, int> said;  // frame -> 1 carried, 2 refused, 3 fate unknown
    for (uint32_t i = 0; i < FRAMES; ++i) {
        for (const uint64_t limit = now + 5'000'000; !port.sendReady() && now < limit; now += 1000) b.drain();
        ASSERT_EQ(port.send(Port_On_Line::Numbered(i)), SendStatus::Sent) << "frame " << i;
        const uint64_t number = port.lastSendNumber();
        port.sendOnce(number);
        for (const uint64_t end = now + 10'000'000; now < end && port.sendPending(number); now += 1000) {
            for (const auto& g : b.givenUp())
                if (g.number == number) said[i] = g.unanswered ? 3 : 2;
            b.drain();
        }
        ASSERT_FALSE(port.sendPending(number)) << "frame " << i << " still pending";
        if (!said.count(i)) said[i] = 1;
    }
    std::map<uint32_t, int> onBus = b.onBus();
    size_t twice = 0, carriedMissing = 0, refusedOnBus = 0, unknown = 0;
    for (const auto& [i, n] : onBus) twice += n > 1;
    for (const auto& [i, how] : said) {
        carriedMissing += how == 1 && onBus[i] == 0;
        refusedOnBus += how == 2 && onBus[i] > 0;
        unknown += how == 3;
    }
    EXPECT_EQ(twice, 0u) << "frames that must go once reached the bus twice";
    EXPECT_EQ(carriedMissing, 0u) << "frames counted carried that never reached the bus";
    EXPECT_EQ(refusedOnBus, 0u) << "frames said refused that reached the bus";
    std::printf("%zu of %u frames given up with their fate unknown\n", unknown, FRAMES);
}
// Frames sent one after the other, each sent again when given up, while lines
// of noise ending like a marker's reply (400 a second) come before the markers'
// own replies (150 ms late), and the adapter hangs for good: no frame written
// into the hang is counted carried, as none reached the bus. (A marker's clean
// reply that comes after such a line is never taken for a newer marker's of
// its kind, whose window would then get the replies of an older one.)
TEST(PortHang, NoFrameWrittenIntoAHangCountsCarriedUnderMarkerShapedNoise) {
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    devsim::LineFaultSchedule s;
    s.seed = 7;
    const uint64_t start = now / 1000;
    const uint64_t hangUs = (start + 6000) * 1000;
    s.faults = {Fault(K::MarkerNoise, 0, 400, 0, start), Fault(K::Delay, 0, 150, 0, start),
                Fault(K::Hang, 0, 0, 0, hangUs / 1000)};
    l.setFaults(s);

    Port_On_Line::Flow flow;
    const std::set<uint32_t>& carried = flow.carried;
    size_t intoHang = 0;  // frames sent once the adapter hung
    for (const uint64_t end = now + 20'000'000; now < end; now += 1000) {
        const size_t sent = b.send(flow);
        if (now >= hangUs) intoHang += sent;
        b.drain();
    }
    const std::map<uint32_t, int> onBus = b.onBus();
    size_t missing = 0;
    for (uint32_t i : carried) missing += !onBus.count(i);
    EXPECT_GT(intoHang, 100u) << "frames were sent into the hang";
    EXPECT_EQ(missing, 0u) << "frames counted carried that never reached the bus";
    std::printf("%zu frames on the bus, %zu counted carried, %zu sent into the hang, %zu unsure, %zu timed out\n",
                onBus.size(), carried.size(), intoHang, port.unsure(), port.timedOut());
}

// Frames sent one after the other while the adapter hangs for 30 s, holding
// what was written into it (frames, and the markers sent to regain step, each
// taken for lost a few seconds on), then answers it all in order and refuses
// runs of frames. A held marker's reply is never taken for a newer marker's of
// its kind, whose window would then read another window's replies: no copy
// said refused reached the bus, none said carried failed to.
TEST(PortHang, RepliesHeldThroughAHangAnswerTheirOwnMarkers) {
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    std::map<std::string, long> saidCarried, saidRefused;
    port.watch = [&](uint64_t, const std::string& text, SerialCanusbPort::Said said, bool) {
        if (said == SerialCanusbPort::Said::Carried) ++saidCarried[text];
        if (said == SerialCanusbPort::Said::Refused) ++saidRefused[text];
    };
    devsim::LineFaultSchedule s;
    s.seed = 3;
    const uint64_t start = now / 1000;
    s.faults = {Fault(K::Hang, 0, 0, 0, start + 1000, start + 31000), Fault(K::Refuse, 300000, 0, 8, start + 30300, start + 44000)};
    l.setFaults(s);
    Port_On_Line::Flow flow;
    const uint32_t& next = flow.next;
    for (const uint64_t end = now + 50'000'000; now < end; now += 1000) {
        b.send(flow);
        b.drain();
    }
    std::map<std::string, long> onBus, offBus;
    for (const auto& t : l.hostTransmits())
        ++(t.fate == devsim::SimSerialLine::Fate::Carried ? onBus : offBus)[t.cmd];
    size_t carriedMissing = 0, refusedOnBus = 0;
    for (const auto& [text, n] : saidCarried) carriedMissing += n > onBus[text];
    for (const auto& [text, n] : saidRefused) refusedOnBus += n > offBus[text];
    EXPECT_GT(next, 1000u) << "frames flowed after the hang";
    EXPECT_EQ(carriedMissing, 0u) << "frames counted carried that never reached the bus";
    EXPECT_EQ(refusedOnBus, 0u) << "frames said refused that reached the bus";
}


// Frames sent one after the other, each sent again when given up, on a line
// that loses markers' replies and damages replies, while the adapter hangs
// 16.5 s, then sends back what it held back to back. The adapter never
// answers late: the replies it held say nothing of its lateness (the port
// waiting as long for each lone marker would not regain step, and a stop
// would blame lateness for the hang). No frame said carried failed to reach
// the bus.
TEST(PortHang, RepliesHeldThroughAHangSayNothingOfLateness) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Port_On_Line b;
        uint64_t& now = b.now;
        devsim::SimSerialLine& l = *b.line;
        SerialCanusbPort& port = *b.port;
        ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
        std::map<std::string, long> saidCarried;
        port.watch = [&](uint64_t, const std::string& text, SerialCanusbPort::Said said, bool) {
            if (said == SerialCanusbPort::Said::Carried) ++saidCarried[text];
        };
        devsim::LineFaultSchedule s;
        s.seed = seed;
        const uint64_t start = now / 1000;
        s.faults = {Fault(K::DropMarkerReply, 300000, 0, 0, start), Fault(K::Corrupt, 150000, 0, 0, start),
                    Fault(K::Hang, 0, 0, 0, start + 8000, start + 24500)};
        l.setFaults(s);
        Port_On_Line::Flow flow;
        std::string saidLate;
        for (const uint64_t end = now + 60'000'000; now < end; now += 1000) {
            b.send(flow);
            b.drain();
            if (saidLate.empty()) saidLate = port.lineTrouble();
        }
        std::map<std::string, long> onBus;
        for (const auto& t : l.hostTransmits())
            if (t.fate == devsim::SimSerialLine::Fate::Carried) ++onBus[t.cmd];
        size_t carriedMissing = 0;
        for (const auto& [text, n] : saidCarried) carriedMissing += n > onBus[text];
        EXPECT_EQ(saidLate, "") << "replies held through the hang were taken for lateness";
        EXPECT_EQ(port.lateReplyCount(), 0u);
        EXPECT_EQ(carriedMissing, 0u) << "frames counted carried that never reached the bus";
    }
}

// Frames sent one after the other, each sent again when given up, while the
// adapter answers at once; then its replies turn late, or it hangs. The port
// says the adapter silent only once its markers' replies could no longer come
// within the longest they are waited for: an adapter turned slow (its replies
// later than the time-out they were learned at, even later than the longest
// time-out) is never said silent; a hung one is, soon after that wait.
struct Silence_Case {
    const char* name;
    devsim::LineFault fault;  // from the moment the adapter turns
    bool silent;              // the port must say it silent
};
class PortSilence : public ::testing::TestWithParam<Silence_Case> {};
TEST_P(PortSilence, SaidSilentOnlyOnceItsRepliesCouldNoLongerCome) {
    Port_On_Line b;
    uint64_t& now = b.now;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    const uint64_t turnMs = now / 1000 + 2000;
    devsim::LineFaultSchedule s;
    s.seed = 9;
    s.faults = {GetParam().fault};
    s.faults[0].fromUs = turnMs * 1000;
    b.line->setFaults(s);
    Port_On_Line::Flow flow;
    const std::set<uint32_t>& carried = flow.carried;
    std::set<uint32_t> carriedBeforeTurn;
    uint64_t silentAt = 0;  // when the port first said the adapter silent (ms)
    for (const uint64_t end = now + 12'000'000; now < end; now += 1000) {
        b.send(flow);
        b.drain();
        if (now / 1000 < turnMs) carriedBeforeTurn = carried;
        if (!silentAt && port.adapterSilent().value_or(false)) silentAt = now / 1000;
    }
    ASSERT_GT(carriedBeforeTurn.size(), 50u) << "the adapter answered before it turned";
    const uint64_t wait = uint64_t(2 * SerialCanusbPort::MAX_REPLY_TIME.count());
    if (!GetParam().silent) {
        EXPECT_EQ(silentAt, 0u) << "said silent " << (silentAt - turnMs) << " ms after its replies turned late";
        // Its late replies still settle frames: the adapter answered all along.
        EXPECT_GT(carried.size(), carriedBeforeTurn.size());
    } else {
        ASSERT_NE(silentAt, 0u) << "a hung adapter never said silent";
        EXPECT_GT(silentAt, turnMs + wait) << "said silent before its replies could no longer come";
        EXPECT_LE(silentAt, turnMs + wait + 1000) << "a hung adapter said silent late";
    }
}
INSTANTIATE_TEST_SUITE_P(
    Virtual, PortSilence,
    ::testing::Values(Silence_Case{"TurnedLate1900ms", Fault(K::Delay, 0, 1900), false},
                      Silence_Case{"TurnedLate3000ms", Fault(K::Delay, 0, 3000, 500), false},
                      Silence_Case{"Hung", Fault(K::Hang, 0), true}),
    [](const ::testing::TestParamInfo<Silence_Case>& i) { return std::string(i.param.name); });

// Replies of markers that come later than a marker given up is kept (the
// line turning up to 6 s late at once, with nothing measured before): the
// port reuses their kinds, and such a late reply, taken for the newer
// marker's, would put a window one reply off, an older frame's reply said of
// a newer one. The adapter refuses some frames; the bus is quiet.
TEST(PortLateMarkers, ARepliesLaterThanItsMarkerIsKeptIsNeverTakenForANewerOnes) {
    struct Case {
        const char* name;
        std::vector<devsim::LineFault> faults;  // in ms from the start
        bool busFrames;
    };
    const Case cases[] = {
        {"replies 0.8 s late turning 3 to 5.9 s late, the bus quiet",
         {Fault(K::Refuse, 50000, 0, 8), Fault(K::Delay, 0, 800, 125), Fault(K::Delay, 0, 3000, 2900, 10000, 35000)},
         false},
    };
    // Thirty schedules of each (the lateness of each reply drawn anew).
    for (const Case& c : cases) {
      for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
        Port_On_Line b;
        uint64_t& now = b.now;
        devsim::SimSerialLine& l = *b.line;
        if (c.busFrames) {
            l.sim().add(7, 1);
            l.setLive(true);
        }
        SerialCanusbPort& port = *b.port;
        ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
        auto& said = b.watchSaid();
        devsim::LineFaultSchedule s;
        s.seed = seed;
        const uint64_t start = now / 1000;
        for (devsim::LineFault f : c.faults) {
            f.fromUs += start * 1000;
            if (f.toUs != UINT64_MAX) f.toUs += start * 1000;
            s.faults.push_back(f);
        }
        l.setFaults(s);
        // A new frame every 200 ms, whatever became of the last.
        uint32_t next = 0;
        for (const uint64_t end = now + 50'000'000; now < end; now += 1000) {
            b.givenUp();
            if (now / 1000 % 200 == 0 && port.sendReady() && port.send(Port_On_Line::Numbered(next)) == SendStatus::Sent)
                ++next;
            b.drain();
        }
        // What became of each write of each frame (one refused goes again):
        // the port's word on a frame is of its last write.
        using Fate = devsim::SimSerialLine::Fate;
        std::map<std::string, std::vector<Fate>> fates;
        for (const auto& t : l.hostTransmits()) fates[t.cmd].push_back(t.fate);
        size_t carriedOff = 0, refusedOn = 0;
        std::map<std::string, size_t> writes;
        for (const auto& [text, what] : said) {
            if (what == SerialCanusbPort::Said::Written) {
                ++writes[text];
                continue;
            }
            const auto& f = fates[text];
            if (writes[text] == 0 || writes[text] > f.size()) continue;
            const Fate fate = f[writes[text] - 1];
            carriedOff += what == SerialCanusbPort::Said::Carried && fate != Fate::Carried;
            refusedOn += what == SerialCanusbPort::Said::Refused && fate == Fate::Carried;
        }
        EXPECT_GT(next, 40u) << "frames went all along";
        EXPECT_EQ(carriedOff, 0u) << "frames said carried that the adapter refused";
        EXPECT_EQ(refusedOn, 0u) << "frames said refused that the adapter carried";
      }
    }
}

// What the port said of each write of each frame (`said`, in order) against
// what the adapter did with that write: writes said carried that did not
// reach the bus, and writes said refused that did.
std::pair<size_t, size_t> Said_Against_Bus(const std::vector<std::pair<std::string, SerialCanusbPort::Said>>& said,
                                           const devsim::SimSerialLine& l) {
    using Fate = devsim::SimSerialLine::Fate;
    std::map<std::string, std::vector<Fate>> fates;
    for (const auto& t : l.hostTransmits()) fates[t.cmd].push_back(t.fate);
    std::map<std::string, size_t> writes;
    size_t carriedOff = 0, refusedOn = 0;
    for (const auto& [text, what] : said) {
        if (what == SerialCanusbPort::Said::Written) {
            ++writes[text];
            continue;
        }
        const auto& f = fates[text];
        if (writes[text] == 0 || writes[text] > f.size()) continue;
        const Fate fate = f[writes[text] - 1];
        carriedOff += what == SerialCanusbPort::Said::Carried && fate != Fate::Carried;
        refusedOn += what == SerialCanusbPort::Said::Refused && fate == Fate::Carried;
    }
    return {carriedOff, refusedOn};
}

// What the port said of each frame matches what reached the bus, and the
// last frame (`when`) was said carried.
void Expect_Said_As_The_Bus_Saw(const std::vector<std::pair<std::string, SerialCanusbPort::Said>>& said,
                                const devsim::SimSerialLine& l, const std::string& when) {
    const auto [carriedOff, refusedOn] = Said_Against_Bus(said, l);
    EXPECT_EQ(carriedOff, 0u) << "frames said carried that the adapter refused";
    EXPECT_EQ(refusedOn, 0u) << "frames said refused that the adapter carried";
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().second, SerialCanusbPort::Said::Carried) << "the last frame, " << when;
}

// A frame and its marker written as the line turns slow (its replies 400 ms
// late) or the adapter hangs for 400 ms: the marker is given up, and a lone
// marker of the other kind goes to regain step. Then a line of noise ending
// like that lone marker's reply comes, before any reply: the port takes the
// two markers for answered, and writes the next frame behind a marker of the
// first one's kind. The first marker's clean reply, come late with its
// frame's in front of it, is never taken for the newer marker's: that window
// would be one reply off, the older frame's reply said of the newer frame.
// The adapter refuses one of the two frames. The line fast again, the next
// frames are said carried.
TEST(PortLateMarkers, AReplyLateBehindNoiseMadeLikeItIsNeverTakenForANewerMarkersOfItsKind) {
    struct Case {
        const char* name;
        K::Kind slow;       // the line's replies late (Delay) or the adapter hung (Hang)
        uint64_t refused;   // the adapter refuses the first frame (0) or the second (1)
    };
    const Case cases[] = {
        {"replies 400 ms late, the second frame refused", K::Delay, 1},
        {"replies 400 ms late, the first frame refused", K::Delay, 0},
        {"the adapter hung 400 ms, the second frame refused", K::Hang, 1},
        {"the adapter hung 400 ms, the first frame refused", K::Hang, 0},
    };
    // The simulated adapter's replies to the markers.
    auto reply = [](char marker) { return std::string(marker == 'V' ? "V1013" : "NVS01"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Port_On_Line b;
        uint64_t& now = b.now;
        devsim::SimSerialLine& l = *b.line;
        SerialCanusbPort& port = *b.port;
        ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
        auto& said = b.watchSaid();
        auto until = [&](uint64_t ms, const std::function<bool()>& done) { return b.until(ms, done); };
        auto sendSettled = [&](uint32_t i) { return b.sendSettled(i, 5000); };
        // The adapter's reply time learned on a fast line.
        for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

        const uint64_t from = now / 1000;
        devsim::LineFaultSchedule s;
        s.faults = {Fault(c.slow, 0, c.slow == K::Delay ? 400 : 0, 0, from, from + 400)};
        l.setFaults(s);
        l.engine().refuseTransmits([r = c.refused](uint64_t n) { return n == r; });
        const size_t mark = l.received().size();
        ASSERT_EQ(port.send(Port_On_Line::Numbered(100)), SendStatus::Sent);
        const uint64_t first = port.lastSendNumber();
        const std::string written = l.received().substr(mark);
        ASSERT_GE(written.size(), 2u);
        const char kind = written[written.size() - 2];
        ASSERT_TRUE(kind == 'V' || kind == 'N') << written;
        const char other = kind == 'V' ? 'N' : 'V';
        // Given up on the time-out; the lone marker of the other kind goes.
        ASSERT_TRUE(until(1000, [&] {
            return !port.sendPending(first) && l.received().find(std::string("\r") + other + "\r", mark) != std::string::npos;
        }));
        ASSERT_LT(now / 1000 + 20, from + 400) << "the noise comes before any reply";
        l.noiseDueAt(now + 20'000, "q7" + reply(other) + "\r");
        ASSERT_EQ(port.send(Port_On_Line::Numbered(101)), SendStatus::Sent);
        const uint64_t second = port.lastSendNumber();
        ASSERT_TRUE(until(5000, [&] { return !port.sendPending(second); }));
        // The line fast again.
        for (uint32_t i = 102; i < 106; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

        Expect_Said_As_The_Bus_Saw(said, l, "the line fast again");
    }
}

// The adapter's markers' replies all lost (its frames' answered): the port,
// out of step, writes its lone markers, the third the channel's status ("F").
// A frame line from the bus then comes with a CR put into it, its last piece
// "F" and two hex digits, read as that status's reply 2.5 s after its write.
// A status reply has no fixed text: such a piece says nothing of how late the
// adapter answers (none of its replies came late). The adapter answering
// again, the frames go on, each said as the bus saw it.
TEST(PortLateMarkers, APieceOfABrokenLineLikeAStatusReplyIsNoLateReply) {
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    auto& said = b.watchSaid();
    auto until = [&](uint64_t ms, const std::function<bool()>& done) { return b.until(ms, done); };
    auto sendSettled = [&](uint32_t i) { return b.sendSettled(i, 10000); };
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

    l.engine().replyOverride = [](std::string_view cmd) -> std::optional<std::string> {
        if (cmd == "V" || cmd == "N" || cmd == "F") return std::string();
        return std::nullopt;
    };
    const size_t mark = l.received().size();
    ASSERT_EQ(port.send(Port_On_Line::Numbered(100)), SendStatus::Sent);
    ASSERT_TRUE(until(10000, [&] { return l.received().find("\rF\r", mark) != std::string::npos; }))
        << "the status asked to regain step";
    const uint64_t statusAt = now;
    l.noiseDueAt(now + 2'500'000, "T18070001800F000140000F\rFFC\r");
    until(2600, [] { return false; });
    EXPECT_EQ(port.lateReplyCount(), 0u);
    EXPECT_EQ(port.lineTrouble(), "") << "at " << (now - statusAt) / 1000 << " ms from the status's write";

    l.engine().replyOverride = nullptr;
    for (uint32_t i = 101; i < 105; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;
    Expect_Said_As_The_Bus_Saw(said, l, "the adapter answering again");
    EXPECT_EQ(b.onBus()[104], 1);
}

// The line answers 2.5 s late (the port has measured it), then one reply,
// a refused frame's with its marker's behind it, comes 4.6 s late, and a
// line of noise ending like that marker's reply comes first: the port takes
// the marker for answered, and once it has been out as long as a marker is
// kept, writes the next frame behind a marker of its kind. The older
// frame's refusal and its marker's clean reply, come after it, are never
// said of the newer frame, which the adapter carried. The line fast again,
// the next frames are said carried.
TEST(PortLateMarkers, ARefusalComeLaterThanItsMarkerIsKeptIsNeverSaidOfANewerFrame) {
    auto reply = [](char marker) { return std::string(marker == 'V' ? "V1013" : "NVS01"); };
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    // A device on the bus sends its frames all along: the adapter is not hung.
    l.sim().add(7, 1);
    l.setLive(true);
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    auto& said = b.watchSaid();
    // What the port said when it gave each frame up, by its number.
    std::map<uint64_t, std::string> givenUpWhy;
    // The sender's loop: it takes what was given up and lets the port work, a millisecond a turn.
    b.onGivenUp = [&](const std::string& what, const std::vector<CanPort::GivenUpFrame>& given) {
        for (const auto& g : given) givenUpWhy[g.number] = what;
    };
    auto until = [&](uint64_t ms, const std::function<bool()>& done) { return b.until(ms, done); };
    auto sendSettled = [&](uint32_t i) { return b.sendSettled(i, 10000); };
    // What the port wrote from `mark` on: the marker behind the frame.
    auto markerOf = [&](size_t mark) {
        const std::string written = l.received().substr(mark);
        return written.size() >= 2 ? written[written.size() - 2] : '\0';
    };
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

    // The line turns 2.5 s late; the port measures it on a few frames.
    const uint64_t lateFrom = now / 1000;
    devsim::LineFaultSchedule s;
    s.faults = {Fault(K::Delay, 0, 2500, 0, lateFrom)};
    l.setFaults(s);
    for (uint32_t i = 10; i < 13; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;
    ASSERT_TRUE(until(6000, [&] { return !port.lineTrouble().empty() && now / 1000 > lateFrom + 8000; }))
        << "the port measured the line late";

    // Frame 100, refused, and its marker: their replies 4.6 s late, a line
    // of noise like the marker's reply 100 ms on.
    const uint64_t at = now / 1000;
    s.faults.push_back(Fault(K::Delay, 0, 4600, 0, at, at + 1));
    l.setFaults(s);
    l.engine().refuseTransmits([](uint64_t n) { return n == 0; });
    size_t mark = l.received().size();
    ASSERT_EQ(port.send(Port_On_Line::Numbered(100)), SendStatus::Sent);
    const char kind = markerOf(mark);
    ASSERT_TRUE(kind == 'V' || kind == 'N') << l.received().substr(mark);
    const char other = kind == 'V' ? 'N' : 'V';
    l.noiseDueAt(now + 100'000, "q7" + reply(kind) + "\r");
    // Frame 101 goes behind a marker of the other kind...
    ASSERT_TRUE(until(1000, [&] { return now / 1000 >= at + 1000; }));
    mark = l.received().size();
    ASSERT_EQ(port.send(Port_On_Line::Numbered(101)), SendStatus::Sent);
    ASSERT_EQ(markerOf(mark), other) << l.received().substr(mark);
    l.noiseDueAt(now + 100'000, "q7" + reply(other) + "\r");
    // ...and frame 102 behind one of the first kind, once the first marker
    // was out as long as a marker is kept, before its reply comes.
    ASSERT_TRUE(until(4000, [&] { return now / 1000 >= at + 4100; }));
    mark = l.received().size();
    ASSERT_EQ(port.send(Port_On_Line::Numbered(102)), SendStatus::Sent);
    const uint64_t newer = port.lastSendNumber();
    ASSERT_TRUE(until(400, [&] { return l.received().find(std::string(1, kind) + "\r", mark) != std::string::npos; }))
        << l.received().substr(mark);
    ASSERT_LT(now / 1000, at + 4600) << "the first marker's reply comes after the newer one's write";
    ASSERT_TRUE(until(10000, [&] { return !port.sendPending(newer); }));
    // Its fate unknown for the adapter's lateness: no noise came in its window.
    EXPECT_NE(givenUpWhy[newer].find("late"), std::string::npos) << givenUpWhy[newer];
    // The line fast again.
    s.faults = {};
    l.setFaults(s);
    for (uint32_t i = 200; i < 204; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

    Expect_Said_As_The_Bus_Saw(said, l, "the line fast again");
}

// A frame and its marker written, the marker's reply lost; a second frame
// goes behind them, alone, and the adapter carries it, its reply read. A
// line of noise ending like the lost marker's reply then judges the first
// window, the second frame's reply among what came in front of it, and a
// stray BEL comes right behind. The second frame's marker goes; its window
// holds that BEL alone: it is no refusal of that frame, whose own reply came
// before. Nothing the adapter carried is said refused (nor anything it
// refused carried), and the next frames are said carried.
TEST(PortLateMarkers, AStrayBelBehindNoiseThatJudgedAWindowIsNoRefusalOfTheFrameAfterIt) {
    auto reply = [](char marker) { return std::string(marker == 'V' ? "V1013" : "NVS01"); };
    Port_On_Line b;
    uint64_t& now = b.now;
    devsim::SimSerialLine& l = *b.line;
    SerialCanusbPort& port = *b.port;
    ASSERT_TRUE(port.open(PortSettings{})) << port.lastError();
    auto& said = b.watchSaid();
    auto until = [&](uint64_t ms, const std::function<bool()>& done) { return b.until(ms, done); };
    auto sendSettled = [&](uint32_t i) { return b.sendSettled(i, 5000); };
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

    // The next marker's reply lost.
    bool dropMarker = true;
    l.engine().replyOverride = [&](std::string_view cmd) -> std::optional<std::string> {
        if (dropMarker && (cmd == "V" || cmd == "N")) {
            dropMarker = false;
            return std::string();
        }
        return std::nullopt;
    };
    ASSERT_TRUE(until(5000, [&] { return port.sendReady(); }));
    size_t mark = l.received().size();
    ASSERT_EQ(port.send(Port_On_Line::Numbered(100)), SendStatus::Sent);
    const std::string written = l.received().substr(mark);
    ASSERT_GE(written.size(), 2u);
    const char kind = written[written.size() - 2];
    ASSERT_TRUE(kind == 'V' || kind == 'N') << written;
    // The second frame goes while that marker is out, without one of its own.
    now += 1000;
    ASSERT_TRUE(port.sendReady());
    mark = l.received().size();
    ASSERT_EQ(port.send(Port_On_Line::Numbered(101)), SendStatus::Sent);
    const uint64_t second = port.lastSendNumber();
    ASSERT_EQ(l.received().find_first_of("VN", mark), std::string::npos) << l.received().substr(mark);
    ASSERT_FALSE(dropMarker) << "the marker's reply was lost";
    // Carried, its reply on its way; then the noise and the stray BEL behind it.
    ASSERT_TRUE(until(20, [&] { return b.onBus()[101] == 1; }));
    l.noiseDueAt(now + 1000, "q7" + reply(kind) + "\r\a");
    ASSERT_TRUE(until(1000, [&] { return !port.sendPending(second); }));
    for (uint32_t i = 102; i < 106; ++i) ASSERT_TRUE(sendSettled(i)) << "frame " << i;

    EXPECT_EQ(b.onBus()[101], 1);
    Expect_Said_As_The_Bus_Saw(said, l, "after the rest");
}

// The adapter's set-up on a line whose replies come late (or are lost): the
// open holds its caller no longer than its set-up time, one deadline for every
// step (twice the time a question is asked again for, plus three of the reply
// times the markers measured, the three round trips a clean set-up takes, and
// two more for the lost replies a slow line makes wait); an open that succeeded really
// opened the channel, at the rate asked and after closing it first; one that
// failed left it closed and says what the adapter did.
struct SetUp_Case {
    const char* name;
    std::vector<devsim::LineFault> faults;
    uint32_t lateMs;    // the replies' steady delay
    bool opens;         // the open must succeed
    const char* said;   // on failure, in the port's error
    const char* lostOnce = "";  // a command whose first replies the adapter does not give
    int lostTimes = 1;          // how many of them
    // The markers' replies ("V" and "N", in the order asked) the adapter does not give.
    std::set<int> lostMarkers = {};
};
class PortSetUp : public ::testing::TestWithParam<SetUp_Case> {};
TEST_P(PortSetUp, EndsWithinItsSetUpTime) {
    Port_On_Line b;
    devsim::LineFaultSchedule s;
    s.seed = 5;
    s.faults = GetParam().faults;
    b.line->setFaults(s);
    const std::string lost = GetParam().lostOnce;
    b.line->engine().replyOverride = [lost, times = GetParam().lostTimes, n = 0, markers = GetParam().lostMarkers,
                                      asked = 0](std::string_view c) mutable -> std::optional<std::string> {
        if (!lost.empty() && c == lost && n++ < times) return std::string();
        if ((c == "V" || c == "N") && markers.count(asked++)) return std::string();
        return std::nullopt;
    };
    PortSettings settings;
    settings.bitrateKbit = 250;
    const uint64_t t0 = b.now;
    const bool opened = b.port->open(settings);
    const uint64_t took = (b.now - t0) / 1000;
    // The set-up time from what the line did (its delay, as the markers can
    // measure it, within the port's longest reply time), and the port's own.
    const uint64_t reply = std::min<uint64_t>(GetParam().lateMs + 5, SerialCanusbPort::MAX_REPLY_TIME.count());
    const uint64_t budget = 2 * SerialCanusbPort::SETUP_TIME.count() + 5 * reply;
    // An open that heard nothing within its set-up time (or, at a later step,
    // since that step was first asked) listens a little longer before it says
    // whether the adapter answers late or not at all.
    const std::string& error = b.port->lastError();
    const uint64_t listen = !opened && (error.find("to V") != std::string::npos ||
                                        error.find("no answer from the adapter") != std::string::npos)
                                ? uint64_t(SerialCanusbPort::LATE_LISTEN.count())
                                : 0;
    EXPECT_LE(took, budget + listen) << b.port->lastError();
    EXPECT_LE(took, uint64_t(b.port->setupBudget().count()) + listen) << b.port->lastError();
    std::printf("%s: %s after %llu ms (set-up time %lld ms)%s%s\n", GetParam().name, opened ? "opened" : "failed",
                (unsigned long long)took, (long long)b.port->setupBudget().count(), opened ? "" : ": ",
                opened ? "" : b.port->lastError().c_str());
    std::vector<std::string> cmds;
    for (const std::string& c : b.line->engine().commands())
        if (c.empty() || (c[0] != 'V' && c[0] != 'N')) cmds.push_back(c);
    auto first = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) - cmds.begin(); };
    if (GetParam().opens) {
        ASSERT_TRUE(opened) << b.port->lastError();
        EXPECT_TRUE(b.line->engine().channelOpen());
        EXPECT_EQ(b.line->engine().bitrateIndex(), canusb_ascii::bitrateIndex(250));
        const auto c = first("C"), rate = first("S" + std::to_string(canusb_ascii::bitrateIndex(250))), o = first("O");
        EXPECT_LT(c, rate) << "closed before the bit rate";
        EXPECT_LT(rate, o) << "the bit rate before the opening";
        EXPECT_LT(o, std::ptrdiff_t(cmds.size()));
    } else {
        EXPECT_FALSE(opened);
        EXPECT_NE(b.port->lastError().find(GetParam().said), std::string::npos) << b.port->lastError();
    }
    if (!opened) {
        // Whatever the line still brings, no channel is left open behind the failure.
        b.now += 10'000'000;
        EXPECT_FALSE(b.line->engine().channelOpen());
    }
}

devsim::LineFault Late(uint32_t ms) { return Fault(K::Delay, 0, ms); }
INSTANTIATE_TEST_SUITE_P(
    Virtual, PortSetUp,
    ::testing::Values(SetUp_Case{"Clean", {}, 0, true, ""}, SetUp_Case{"Late300ms", {Late(300)}, 300, true, ""},
                      SetUp_Case{"Late1000ms", {Late(1000)}, 1000, true, ""},
                      SetUp_Case{"Late1500ms", {Late(1500)}, 1500, true, ""},
                      SetUp_Case{"Late1900ms", {Late(1900)}, 1900, true, ""},
                      // Answers only at the end of the first set-up time (the first of
                      // them the ones to the CRs that cleared the adapter), or just after
                      // it, later than the longest reply time-out: listened to, the
                      // adapter goes on with its reply time; the channel opens.
                      SetUp_Case{"Late1995ms", {Late(1995)}, 1995, true, ""},
                      SetUp_Case{"Late2003ms", {Late(2003)}, 2003, true, ""},
                      SetUp_Case{"Late2150ms", {Late(2150)}, 2150, true, ""},
                      // Later than the port waits for any reply: no answer within the set-up
                      // time, said as the adapter answering late.
                      SetUp_Case{"Late2500ms", {Late(2500)}, 2500, false,
                                 "the adapter answers 24"},
                      SetUp_Case{"LostMarkerReplies", {Fault(K::DropMarkerReply, 300000)}, 0, true, ""},
                      SetUp_Case{"LostMarkerRepliesLate1000ms", {Fault(K::DropMarkerReply, 300000), Late(1000)}, 1000, true, ""},
                      // Two of the first round's three "N" replies lost, then the whole
                      // second round's: the adapter, heard, is asked again.
                      SetUp_Case{"ASecondRoundOfMarkerRepliesAllLost", {}, 0, true, "", "", 1, {1, 3, 6, 7, 8, 9, 10, 11}},
                      // A reply lost on a line this slow is asked again within the set-up time...
                      SetUp_Case{"LostBitRateReplyLate1900ms", {Late(1900)}, 1900, true, "", "S5"},
                      // ...lost again and again, too little of it is left: said as such.
                      SetUp_Case{"BitRateRepliesLostLate1900ms", {Late(1900)}, 1900, false, "the adapter answers 19", "S5", 5},
                      // Markers answered, then a hang: silence, not lateness.
                      SetUp_Case{"HungAfterTheMarkers", {Fault(K::Hang, 0, 0, 0, 30)}, 0, false, "no answer from the adapter to S5"}),
    [](const ::testing::TestParamInfo<SetUp_Case>& i) { return std::string(i.param.name); });

// The set-up under a flood of binary bytes (132 KB/s), "O"'s marker's reply
// lost: "O"'s answer unsure, the port asks the channel's status ("F") until it
// is sure. No line comes standing alone: every status comes with noise run
// into its front (bytes of the flood, and a few more here every time), its
// marker's reply behind it. Noise without a BEL: the same status twice in a
// row is the adapter's answer, the channel is open, and "O" is not sent to it
// again. A BEL in the noise in front of each status (a refusal may hide in
// it): no answer is sure, and the set-up fails naming the noise, never the
// adapter's silence, and leaves the adapter's channel closed.
struct Drowned_Case {
    const char* name;
    const char* status;  // the adapter's answer to "F", noise in front
    bool opens;
};
class PortSetUpAmongNoise : public ::testing::TestWithParam<Drowned_Case> {};
TEST_P(PortSetUpAmongNoise, OpensTheChannelOrSaysTheNoise) {
    const Drowned_Case& c = GetParam();
    Port_On_Line b;
    devsim::LineFaultSchedule s;
    s.seed = 3;
    s.faults = {Fault(K::Flood, 0, 131831)};
    b.line->setFaults(s);
    b.line->engine().replyOverride = [status = std::string(c.status), last = std::string(), lost = false](
                                         std::string_view cmd) mutable -> std::optional<std::string> {
        const bool afterO = last == "O";
        last = std::string(cmd);
        if (afterO && !lost && (cmd == "V" || cmd == "N")) {
            lost = true;
            return std::string();
        }
        if (cmd == "F") return status;
        return std::nullopt;
    };
    const bool opened = b.port->open(PortSettings{});
    const auto& cmds = b.line->engine().commands();
    ASSERT_GE(std::count(cmds.begin(), cmds.end(), "F"), 2) << "the status asked";
    if (c.opens) {
        ASSERT_TRUE(opened) << b.port->lastError();
        EXPECT_TRUE(b.line->engine().channelOpen());
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "O"), 1) << "\"O\" sent again to the channel it opened";
        return;
    }
    EXPECT_FALSE(opened);
    const std::string& error = b.port->lastError();
    EXPECT_NE(error.find("no sure answer from the adapter to O: noise on its serial line"), std::string::npos) << error;
    b.now += 10'000'000;
    EXPECT_FALSE(b.line->engine().channelOpen()) << "the channel left open behind the failure";
}
INSTANTIATE_TEST_SUITE_P(
    Virtual, PortSetUpAmongNoise,
    ::testing::Values(Drowned_Case{"EveryStatusWithNoiseInFront", "\x85\x91" "F00\r", true},
                      Drowned_Case{"EveryStatusWithABellInTheNoiseInFront", "\x85\a\x91" "F00\r", false}),
    [](const ::testing::TestParamInfo<Drowned_Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vrx::testing
