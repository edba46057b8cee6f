#pragma once
// A simulated two-sided DC/DC converter on a VirtualBus, speaking its own fixed
// 11-bit frames. Side A is the 48 V battery side, side B the 12 V side.
//
// Every 100 ms (live) it broadcasts:
//   0x268  D0-D1 V side A x100, D2-D3 V side B x100, D4-D5 I side B x10 + 2500,
//          D6-D7 I side A x10 + 1000 (most significant byte first)
//   0x702  status: D0 running (0/1), D1 the counter of the last 0x700 heard,
//          D2 the side it selected (1 A, 2 B; 0 none yet), D6 faults, D7 life counter
//   0x703  D0 = 0, D1..D4 four temperatures + 40 (degrees Celsius)
//   0x705  side A, 0x706 side B: V min (12 bits, D0 + D1 low nibble), V max
//          (D1 high nibble + D2 x 16), V avg (D3 + D4 low nibble), I avg (D4 high
//          nibble + D5 x 16), in 0.0245324 V and 0.25 A - 500 A; D6 I unbalance
//          x4, D7 overload count.
// It takes the test bench's commands: 0x700 (counter, side) and 0x260 (D0 run,
// D2-D3 V set-point A x10, D4-D5 V set-point B x10, D6 I limit B, D7 I limit A).
// Values carry a little measurement noise. It runs while 0x260 frames with the run flag keep coming (within 500 ms):
// side B then follows its set-point within the current limit, and warms up.
#include <cstdint>
#include <memory>
#include <vector>

#include "link/VirtualBus.h"

namespace vrx::devsim {

class SimDcdc {
public:
    explicit SimDcdc(VirtualBus& bus);
    SimDcdc(const SimDcdc&) = delete;
    SimDcdc& operator=(const SimDcdc&) = delete;

    // The broadcast of one 100 ms period (call it regularly with the current time).
    void live(uint64_t nowMs);
    // The frames of a moment, without sending them.
    std::vector<TrameCAN> frames(uint64_t nowMs);

    bool running() const { return running_; }
    double voltsA() const { return vA_; }
    double voltsB() const { return vB_; }
    const std::vector<TrameCAN>& received() const { return received_; }  // every 0x700 and 0x260 heard
    int setPointA() const { return setA_; }  // tenths of a volt, as last commanded
    int setPointB() const { return setB_; }

private:
    void onFrame(const TrameCAN& f);
    void step(uint64_t nowMs);
    double noise();
    uint32_t noise_ = 1;
    std::unique_ptr<VirtualBus::Node> port_;
    std::vector<TrameCAN> received_;
    bool running_ = false;
    bool runCommanded_ = false;
    uint64_t lastRunMs_ = 0, lastStepMs_ = 0, lastLiveMs_ = 0;
    bool started_ = false, liveStarted_ = false;
    bool runSeen_ = false;  // a run command arrived since the last step
    int setA_ = 470, setB_ = 130, limitA_ = 1, limitB_ = 1;
    uint8_t counter_ = 0, side_ = 0, life_ = 0, overloads_ = 0;
    double vA_ = 47.6, vB_ = 12.6, iA_ = 0, iB_ = 0, heat_ = 0;
};

}  // namespace vrx::devsim
