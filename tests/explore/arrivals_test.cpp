// The receive path the installed program runs: the port's descriptor watched,
// its callback run as bytes arrive. The simulated line gives a real descriptor
// that turns readable when its bytes come due on virtual time and is drained
// once the port has read them; SerialWorld runs the program's callback then.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <string>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

bool Polls_Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// The line alone: the adapter's reply to "V" is on its way for the wire's
// time (and the delay), readable only once due, drained once read.
TEST(ArrivalReceive, TheLinesDescriptorIsReadableExactlyWhileBytesAreDue) {
    uint64_t now = 0;
    devsim::SimSerialLine line({[&] { return now; }, [&](uint64_t t) { now = std::max(now, t); }});
    line.setFaults(One_Fault(Late_By(20)));
    std::string error;
    ASSERT_TRUE(line.open("/dev/ttySIM0", error)) << error;
    const int fd = line.readableFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(line.readableNow());
    EXPECT_FALSE(Polls_Readable(fd));
    ASSERT_EQ(line.write("V\r", std::chrono::milliseconds(100), error), SerialLine::Result::Ok);
    const uint64_t due = line.nextArrivalUs();
    ASSERT_GE(due, now + 20000);
    ASSERT_NE(due, UINT64_MAX);
    now = due - 1;
    EXPECT_FALSE(line.readableNow());
    EXPECT_FALSE(Polls_Readable(fd));
    now = due;
    EXPECT_TRUE(line.readableNow());
    EXPECT_TRUE(Polls_Readable(fd));
    char buf[64];
    const long n = line.read(buf, sizeof buf, std::chrono::microseconds(0), error);
    EXPECT_EQ(std::string(buf, size_t(std::max(n, 0L))), "V1013\r");
    EXPECT_FALSE(line.readableNow());
    EXPECT_FALSE(Polls_Readable(fd));
    line.close();
    EXPECT_FALSE(Polls_Readable(fd));
}

// Through the user's path: the program watches the port's descriptor and
// receives on arrival, its 1 ms poll left off, and a Read All reads every cell
// as fast as the polled program does, on a clean line and on one 300 ms late.
// Were the callback not run as the bytes arrive, the answers would wait for the
// program's ticks (a clean Read All 6 % longer).
TEST(ArrivalReceive, ReadAllReceivesOnArrivalAsFastAsPolled) {
    for (uint32_t lateMs : {0u, 300u}) {
        SCOPED_TRACE("replies late by " + std::to_string(lateMs) + " ms");
        uint64_t took[2] = {};
        for (bool arrivals : {false, true}) {
            SerialWorld s(std::chrono::milliseconds(250), arrivals);
            ASSERT_TRUE(s.meet()) << s.errors();
            if (lateMs) s.line->setFaults(One_Fault(Late_By(lateMs)));
            const uint64_t calls = s.arrivalCalls();
            s.W().timers.keepLog(true);
            const size_t ticksFrom = s.W().timers.log().size();
            const uint64_t t0 = s.nowMs();
            s.tb().ReadAll_.userClick();
            ASSERT_TRUE(s.until(120000, [&] { return !s.readWriteRunning(); }, 1)) << s.errors();
            took[arrivals] = s.nowMs() - t0;
            const auto [cells, differ] = s.cellsDiffer();
            EXPECT_GT(cells, 900u);
            EXPECT_EQ(differ, 0u) << s.errors();
            EXPECT_EQ(s.P().Failure_Status, "") << s.errors();
            size_t fastTicks = 0;
            for (size_t i = ticksFrom; i < s.W().timers.log().size(); ++i) fastTicks += s.W().timers.log()[i].name == "FastRX";
            if (arrivals) {
                EXPECT_GT(s.arrivalCalls() - calls, 20u);
                // The 1 ms poll only paces the blocks: most of the work came on arrival.
                EXPECT_LT(fastTicks, took[1] / 4) << fastTicks;
            } else {
                EXPECT_EQ(s.arrivalCalls(), 0u);
            }
        }
        EXPECT_LE(took[1], took[0] + took[0] / 50) << "arrival " << took[1] << " ms, polled " << took[0] << " ms";
        std::printf("replies late by %u ms: Read All %llu ms on arrival, %llu ms polled\n", lateMs,
                    (unsigned long long)took[1], (unsigned long long)took[0]);
    }
}

}  // namespace
}  // namespace vrx::testing
