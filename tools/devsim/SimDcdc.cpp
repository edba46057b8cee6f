/*
 * Simulates the converter's physics and its CAN frames. onFrame records the bench's 0x700 and
 * 0x260 commands into member state. step() advances voltages, currents and heat by the time since
 * the previous step. frames() calls step() and encodes the measured values, with noise, into five
 * standard frames. live() limits frames() to one broadcast per 100 ms and sends through the node
 * the constructor attached.
 */
#include "tools/devsim/SimDcdc.h"

#include <algorithm>
#include <cmath>

namespace vrx::devsim {

namespace {
constexpr uint64_t RUN_TIMEOUT_MS = 500;
constexpr double V_UNIT = 0.0245324;

TrameCAN Standard(uint32_t id, std::initializer_list<int> bytes) {
    TrameCAN f;
    f.ID = id;
    // DLC follows the list length, so callers pass at most eight bytes.
    f.DLC = uint8_t(bytes.size());
    size_t i = 0;
    for (int b : bytes) f.Data[i++] = uint8_t(b);
    return f;
}

// Rounds to the nearest integer before clamping, e.g. Clip(1223.6, 0, 4095) gives 1224.
int Clip(double v, int lo, int hi) { return std::clamp(int(std::lround(v)), lo, hi); }

// One side's 0x705/0x706 frame: voltages and current packed in 12 bits.
TrameCAN Side_Frame(uint32_t id, double volts, double ripple, double amps, double unbalance, uint8_t overloads) {
    // Current is offset by 500 A in 0.25 A steps: 10 A gives (10 + 500) / 0.25 = 2040.
    const int vavg = Clip(volts / V_UNIT, 0, 4095), vmax = Clip((volts + ripple) / V_UNIT, 0, 4095),
              vmin = Clip((volts - ripple) / V_UNIT, 0, 4095), iavg = Clip((amps + 500) / 0.25, 0, 4095);
    // Three 12-bit values share bytes 0..5: vmin's high nibble and vmax's low nibble fill byte 1,
    // vavg's high nibble and iavg's low nibble fill byte 4.
    return Standard(id, {vmin & 0xFF, (vmin >> 8 & 0x0F) | (vmax & 0x0F) << 4, vmax >> 4, vavg & 0xFF,
                         (vavg >> 8 & 0x0F) | (iavg & 0x0F) << 4, iavg >> 4, Clip(unbalance * 4, 0, 255), overloads});
}
}  // namespace

SimDcdc::SimDcdc(VirtualBus& bus) {
    port_ = bus.attachNode([this](const TrameCAN& f) { onFrame(f); });
}

void SimDcdc::onFrame(const TrameCAN& f) {
    if (f.extended()) return;
    if (f.ID == 0x700 && f.DLC >= 3) {
        received_.push_back(f);
        counter_ = f.Data[0];
        // Any other side value leaves the previously selected side in place.
        if (f.Data[2] == 1 || f.Data[2] == 2) side_ = f.Data[2];
    } else if (f.ID == 0x260 && f.DLC == 8) {
        received_.push_back(f);
        runCommanded_ = f.Data[0] == 1;
        if (runCommanded_) runSeen_ = true;
        setA_ = f.Data[2] << 8 | f.Data[3];
        setB_ = f.Data[4] << 8 | f.Data[5];
        limitB_ = f.Data[6];
        limitA_ = f.Data[7];
    }
}

void SimDcdc::step(uint64_t nowMs) {
    // onFrame has no clock, so a run frame's arrival is turned into a timestamp at the next step.
    if (runSeen_) {
        lastRunMs_ = nowMs;
        runSeen_ = false;
    }
    // Running needs the latest 0x260 to carry the run flag and a run frame stamped within 500 ms:
    // stamped at 1000, it runs through 1500 and stops at 1501 unless another arrives.
    running_ = runCommanded_ && nowMs - lastRunMs_ <= RUN_TIMEOUT_MS && lastRunMs_ != 0;
    const uint64_t elapsed = started_ ? nowMs - lastStepMs_ : 0;
    started_ = true;
    lastStepMs_ = nowMs;
    const double t = double(nowMs) / 1000.0;
    // k caps at 1, so a long gap between steps moves the state by at most one second's worth.
    const double k = std::min(1.0, double(elapsed) / 1000.0);  // share of a second gone by
    if (running_) {
        // Side B follows its set-point; the load it feeds takes what the limit allows.
        const double target = std::min(setB_ / 10.0, 60.0);
        // Side B slews at most 2 V per second toward the set-point, capped at 60 V: setB_ 130 aims
        // at 13.0 V, and from 12.6 V with k 0.1 it reaches 12.8 V.
        vB_ += std::clamp(target - vB_, -2.0 * k, 2.0 * k);
        const double load = 8.0 + 2.0 * std::sin(t / 3);
        iB_ = std::min(load, double(std::max(limitB_, 0)));
        // An overload counts once for each step that crosses a whole-second boundary while the
        // load exceeds the limit.
        if (load > limitB_ && (nowMs / 1000) != ((nowMs - elapsed) / 1000)) ++overloads_;
    } else {
        vB_ += (12.6 + 0.05 * std::sin(t / 4) - vB_) * k;  // the 12 V battery alone
        iB_ = 0.1 * std::sin(t / 2);
    }
    vA_ = 47.6 + 0.3 * std::sin(t / 10) - 0.02 * std::fabs(iB_);
    // Side A current is side B's power divided by side A's voltage and 0.94, with the opposite
    // sign.
    iA_ = running_ ? -iB_ * vB_ / vA_ / 0.94 : 0.1 * std::sin(t / 2.5);
    const double heat = running_ ? 2.0 * std::fabs(iB_) : 0.0;
    // Heat approaches its target as a first-order lag, closing 30 % of the gap per second elapsed.
    heat_ += (heat - heat_) * 0.3 * k;
    heat_ = std::max(0.0, heat_);
    ++life_;
}

// Measurement noise, -1..1 (a fixed pseudo-random sequence).
double SimDcdc::noise() {
    // A linear congruential generator with 32-bit wrap-around; bits 16..30 (0..32767) map to -1 up
    // to just under 1.
    noise_ = noise_ * 1103515245u + 12345u;
    return double((noise_ >> 16) & 0x7FFF) / 16383.5 - 1.0;
}

std::vector<TrameCAN> SimDcdc::frames(uint64_t nowMs) {
    // frames() advances the simulation itself, so calling it only to inspect still moves the state
    // and the life counter.
    step(nowMs);
    const double t = double(nowMs) / 1000.0;
    // What the converter measures: the state plus a little noise.
    const double vA = vA_ + 0.05 * noise(), vB = vB_ + 0.03 * noise(), iA = iA_ + 0.3 * noise(), iB = iB_ + 0.3 * noise();
    // Voltages go out in hundredths, currents in tenths with offsets 2500 (side B) and 1000 (side
    // A), so -5 A on side A becomes 950.
    const int va = Clip(vA * 100, 0, 0x7FFF), vb = Clip(vB * 100, 0, 0x7FFF);
    const int ib = Clip(iB * 10 + 2500, 0, 0x7FFF), ia = Clip(iA * 10 + 1000, 0, 0x7FFF);
    std::vector<TrameCAN> out;
    out.push_back(Standard(0x268, {va >> 8, va & 0xFF, vb >> 8, vb & 0xFF, ib >> 8, ib & 0xFF, ia >> 8, ia & 0xFF}));
    // life_ counts steps and wraps after 255, being a uint8_t.
    out.push_back(Standard(0x702, {running_ ? 1 : 0, counter_, side_, 0, 0, 0, overloads_ ? 1 : 0, life_}));
    auto temp = [&](double c) { return Clip(c + 40, 0, 255); };
    out.push_back(Standard(0x703, {0, temp(24 + heat_ + std::sin(t / 6)), temp(25 + heat_ * 1.2), temp(23 + heat_ * 0.8),
                                   temp(22 + 0.5 * std::sin(t / 9))}));
    out.push_back(Side_Frame(0x705, vA, 0.2, iA, std::fabs(iA) * 0.05, 0));
    out.push_back(Side_Frame(0x706, vB, 0.1, iB, std::fabs(iB) * 0.05, overloads_));
    return out;
}

void SimDcdc::live(uint64_t nowMs) {
    // The first call always broadcasts; later ones only once 100 ms have passed.
    if (liveStarted_ && nowMs - lastLiveMs_ < 100) return;
    liveStarted_ = true;
    lastLiveMs_ = nowMs;
    for (const TrameCAN& f : frames(nowMs)) port_->transmit(f);
}

}  // namespace vrx::devsim
