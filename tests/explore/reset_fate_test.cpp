// "Reset Device" clicked on a line that leaves the reset's fate open: every
// click either resets the device or is said not sure (or not sent) in the
// error log, and no reset goes twice, through the user's path on the CANUSB
// serial line on virtual time.
#include <gtest/gtest.h>

#include <optional>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

struct Resets {
    SerialWorld s;
    size_t before = 0;
    bool meet() {
        if (!s.meet()) return false;
        before = s.krm->resetCount();
        return true;
    }
    size_t count(const std::string& text) {
        const std::string e = s.errors();
        size_t n = 0;
        for (size_t at = e.find(text); at != std::string::npos; at = e.find(text, at + 1)) ++n;
        return n;
    }
    size_t unsure() { return count("X   Not sure the device got the reset: the CAN adapter"); }
    size_t resets() { return s.krm->resetCount() - before; }
    // The reset frames the program wrote on the serial line.
    size_t written() {
        size_t n = 0;
        For_Frames_On_Serial_Line(s.line->received(), [&](const TrameCAN& f) { n += f.DLC == 8 && f.Data[0] == 2; });
        return n;
    }
    // What the port last said of the reset frame.
    std::optional<SerialCanusbPort::Said> resetSaid() {
        std::optional<SerialCanusbPort::Said> said;
        for (const SerialWorld::PortSaid& p : s.portSaid) {
            const auto f = canusb_ascii::decodeFrame(p.text);
            if (f && f->DLC == 8 && f->Data[0] == 2) said = p.said;
        }
        return said;
    }
};

// The device's node clicked while a reset is held by the adapter without a
// word on it (hung as the reset comes): the selection empties the ring, and
// the reset, which may or may not reach the device, is said not sure at once
// and not sent again. The device is met again once the adapter is back.
TEST(ResetFate, ASelectionWhileTheResetIsHeldSaysItNotSure) {
    Resets r;
    ASSERT_TRUE(r.meet()) << r.s.errors();
    devsim::LineFault held{devsim::LineFault::OnceHeld};
    held.ppm = 1'000'000;
    held.fromUs = r.s.nowMs() * 1000;
    held.b = 0;  // the adapter hangs as the reset comes
    held.a = 1500;
    r.s.line->setFaults(One_Fault(held));
    r.s.tb().BoutonAsk4Reset.userClick();
    ASSERT_TRUE(r.s.until(5000, [&] { return r.resetSaid() == SerialCanusbPort::Said::Written; }, 1));
    ASSERT_TRUE(r.s.W().click(*r.s.krm));
    EXPECT_EQ(r.unsure(), 1u) << r.s.errors();
    EXPECT_TRUE(r.s.until(60000, [&] { return r.s.ready(); })) << r.s.errors();
    EXPECT_EQ(r.written(), 1u) << "the reset was sent again";
    EXPECT_LE(r.resets(), 1u);
    EXPECT_EQ(r.unsure(), 1u) << r.s.errors();
}

// The device's node clicked while a reset the adapter refused waits to go
// again (every transmit refused for a while as it comes): it never left, so
// it goes once the adapter is set up for the selection, and the device is
// reset once.
TEST(ResetFate, ASelectionWhileTheResetWaitsToGoAgainSendsItAfter) {
    Resets r;
    ASSERT_TRUE(r.meet()) << r.s.errors();
    devsim::LineFault held{devsim::LineFault::OnceHeld};
    held.ppm = 1'000'000;
    held.fromUs = r.s.nowMs() * 1000;
    held.b = 4;  // every transmit refused from the reset on
    held.a = 600;
    r.s.line->setFaults(One_Fault(held));
    r.s.tb().BoutonAsk4Reset.userClick();
    // Refused until the port gave it up to the program, which sends it again later.
    ASSERT_TRUE(r.s.until(5000, [&] { return r.resetSaid() == SerialCanusbPort::Said::NotSent; }, 1));
    ASSERT_EQ(r.resets(), 0u);
    ASSERT_TRUE(r.s.W().click(*r.s.krm));
    EXPECT_TRUE(r.s.until(60000, [&] { return r.resets() > 0; })) << r.s.errors();
    EXPECT_TRUE(r.s.until(60000, [&] { return r.s.ready(); })) << r.s.errors();
    EXPECT_EQ(r.resets(), 1u) << r.s.errors();
    EXPECT_EQ(r.unsure(), 0u) << r.s.errors();
}

// An adapter answering about 4 s late (later than the longest wait, so that
// a marker's reply comes after its kind went out again), that hangs as the
// first reset comes and is back with its channel closed: every click on
// "Reset Device" resets the device or is said not sure. A reply of an older
// marker, come late, never counts the second reset carried.
TEST(ResetFate, EveryResetOnAnAdapterLaterThanItsLongestWaitIsSaid) {
    Resets r;
    ASSERT_TRUE(r.meet()) << r.s.errors();
    const uint64_t now = r.s.nowMs() * 1000;
    devsim::LineFaultSchedule s;
    s.seed = 1;
    devsim::LineFault late = Late_By(3856, 369);
    late.fromUs = now;
    late.toUs = now + 60'000'000;
    devsim::LineFault hang{devsim::LineFault::HangClosed};
    hang.fromUs = now + 5'600'000;
    hang.toUs = now + 18'600'000;
    s.faults = {late, hang};
    r.s.line->setFaults(s);
    r.s.until(5600, [] { return false; });
    for (size_t click = 1; click <= 2; ++click) {
        r.s.tb().BoutonAsk4Reset.userClick();
        EXPECT_TRUE(r.s.until(120000, [&] { return r.resets() + r.unsure() >= click; })) << "click " << click << "\n"
                                                                                          << r.s.errors();
    }
    EXPECT_LE(r.resets(), 2u);
}

}  // namespace
}  // namespace vrx::testing
