// The line's faults keyed to the frames that must go once (a reset, the boot
// swap): what the adapter does with such a frame and what reaches the host.
#include <gtest/gtest.h>

#include <string>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

// A reset to power box 7/1, and a read of one of its cells.
constexpr const char* RESET = "T10070001802000000000000FD";
constexpr const char* READ = "T10070001800F00014000100FA";

struct KeyedLine {
    uint64_t now = 0;
    devsim::SimSerialLine line{{[this] { return now; }, [this](uint64_t t) { now = std::max(now, t); }}};
    devsim::SimDevice& box = line.sim().add(7, KRM_SERIAL);
    std::string error;
    explicit KeyedLine(devsim::LineFault f) {
        line.setLive(false);
        line.setAnnounce(false);
        line.open("/dev/ttySIM0", error);
        write("S8\r");
        write("O\r");
        now += 100000;
        read();
        f.ppm = 1'000'000;
        line.setFaults(One_Fault(f));
    }
    SerialLine::Result write(const std::string& bytes, int timeoutMs = 1000) {
        return line.write(bytes, std::chrono::milliseconds(timeoutMs), error);
    }
    // What reached the host by now (the adapter's replies; the device's
    // answers are frame lines of their own and left out).
    std::string read() {
        std::string got;
        char buf[4096];
        for (long n; (n = line.read(buf, sizeof buf, std::chrono::microseconds(0), error)) > 0;) got.append(buf, size_t(n));
        std::string replies;
        size_t at = 0;
        while (at < got.size()) {
            size_t end = got.find_first_of("\r\a", at);
            if (end == std::string::npos) end = got.size() - 1;
            const std::string l = got.substr(at, end - at + 1);
            if (l[0] != 't' && l[0] != 'T') replies += l;
            at = end + 1;
        }
        return replies;
    }
};

devsim::LineFault Keyed(devsim::LineFault::Kind k, uint32_t b, uint32_t a = 0) {
    devsim::LineFault f{k};
    f.b = b;
    f.a = a;
    return f;
}

// A stray reply of the other word stands in for the reset's own: the frame
// refused reads as carried, the frame carried as refused; the host's record
// says the reply was lost. Frames that go many times are left alone.
TEST(OnceFaults, AStrayReplyStandsInForTheResetsOwn) {
    for (uint32_t b : {1u, 2u}) {
        SCOPED_TRACE(b == 1 ? "refused" : "carried");
        KeyedLine k(Keyed(devsim::LineFault::OnceStandIn, b));
        ASSERT_EQ(k.write(std::string(READ) + "\r"), SerialLine::Result::Ok);
        k.now += 50000;
        EXPECT_EQ(k.read(), "Z\r");
        const size_t resets = k.box.resetCount();
        ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
        k.now += 50000;
        EXPECT_EQ(k.read(), b == 1 ? "Z\r" : "\a");
        EXPECT_EQ(k.box.resetCount(), resets + (b == 1 ? 0 : 1));
        const auto& host = k.line.hostTransmits();
        ASSERT_EQ(host.size(), 2u);
        EXPECT_FALSE(host[0].replyDropped);
        EXPECT_TRUE(host[1].replyDropped);
        EXPECT_EQ(host[1].fate, b == 1 ? devsim::SimSerialLine::Fate::Refused : devsim::SimSerialLine::Fate::Carried);
    }
}

// Held as it comes, once: the adapter hangs (the reset reaches the device
// only when the hang ends), or its buffer is full (the write that holds it
// stalls); the hold joins the line's schedule. The next reset goes at once.
TEST(OnceFaults, TheFirstResetIsHeldAtItsVeryMoment) {
    {
        KeyedLine k(Keyed(devsim::LineFault::OnceHeld, 0, 800));
        const size_t resets = k.box.resetCount();
        ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
        k.now += 700000;
        EXPECT_EQ(k.read(), "");
        EXPECT_EQ(k.box.resetCount(), resets);
        EXPECT_TRUE(k.line.faults().has(devsim::LineFault::Hang));
        k.now += 200000;
        EXPECT_EQ(k.read(), "Z\r");
        EXPECT_EQ(k.box.resetCount(), resets + 1);
        ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
        k.now += 50000;
        EXPECT_EQ(k.read(), "Z\r");
        EXPECT_EQ(k.box.resetCount(), resets + 2);
    }
    {
        KeyedLine k(Keyed(devsim::LineFault::OnceHeld, 1, 800));
        const size_t resets = k.box.resetCount();
        EXPECT_EQ(k.write(std::string(RESET) + "\r", 200), SerialLine::Result::Stalled);
        EXPECT_EQ(k.line.hostTransmits().back().fate, devsim::SimSerialLine::Fate::Lost);
        EXPECT_TRUE(k.line.faults().has(devsim::LineFault::WriteStall));
        k.now += 1000000;
        ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
        k.now += 50000;
        EXPECT_EQ(k.read(), "Z\r");
        EXPECT_EQ(k.box.resetCount(), resets + 1);
    }
}

// A hold may skip the first such frames: the second reset is the one held,
// here with every transmit refused for 800 ms from it (the adapter's buffer
// full) while frames that go many times are refused alike; the reset sent
// again after that goes.
TEST(OnceFaults, ALaterResetRefusedForAWhile) {
    devsim::LineFault f = Keyed(devsim::LineFault::OnceHeld, 4, 800);
    f.skip = 1;
    KeyedLine k(f);
    const size_t resets = k.box.resetCount();
    ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
    k.now += 50000;
    EXPECT_EQ(k.read(), "Z\r");
    EXPECT_EQ(k.box.resetCount(), resets + 1);
    ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
    k.now += 50000;
    EXPECT_EQ(k.read(), "\a");
    ASSERT_EQ(k.write(std::string(READ) + "\r"), SerialLine::Result::Ok);
    k.now += 50000;
    EXPECT_EQ(k.read(), "\a");
    EXPECT_EQ(k.box.resetCount(), resets + 1);
    EXPECT_TRUE(k.line.faults().has(devsim::LineFault::Refuse));
    k.now += 800000;
    ASSERT_EQ(k.write(std::string(RESET) + "\r"), SerialLine::Result::Ok);
    k.now += 50000;
    EXPECT_EQ(k.read(), "Z\r");
    EXPECT_EQ(k.box.resetCount(), resets + 2);
    const auto& host = k.line.hostTransmits();
    ASSERT_EQ(host.size(), 4u);
    EXPECT_EQ(host[1].fate, devsim::SimSerialLine::Fate::Refused);
    EXPECT_EQ(host[3].fate, devsim::SimSerialLine::Fate::Carried);
}

}  // namespace
}  // namespace vrx::testing
