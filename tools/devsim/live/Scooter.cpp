#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {
// A value that climbs from lo to hi and back down, one step a period.
int Triangle(uint64_t step, int lo, int hi) {
    const int span = hi - lo;
    if (span <= 0) return lo;
    const int p = static_cast<int>(step % static_cast<uint64_t>(2 * span));
    return lo + (p <= span ? p : 2 * span - p);
}

TrameCAN Standard(uint32_t id, std::array<uint8_t, 8> data) {
    TrameCAN f;
    f.ID = id;
    f.Flags = 0;
    f.DLC = 8;
    f.Data = data;
    return f;
}
}  // namespace

// The scooter control unit (kind 13) broadcasts three standard frames:
// 0x400 torques, speed and the accelerator and brake sensors; 0x401 drive
// mode and status (touch and light sensors in the layout of firmware 5 and
// older); 0x402 derating, diagnosis and power. The "SW brake" setting
// (parameter 0x35) shows in bit 0 of the status byte.
void Live_Scooter(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    const uint64_t step = nowMs / 100;
    const int torque = Triangle(step, 0, 100);
    const int speed = torque / 4;
    const int accel = 800 + torque * 27;   // mV
    const int brake = 500 + Triangle(step / 7, 0, 40);
    const auto torqueOut = static_cast<int8_t>(torque - 20);
    out.push_back(Standard(0x400, {uint8_t(torque), uint8_t(torque > 5 ? torque - 5 : 0), uint8_t(torqueOut),
                                   uint8_t(speed), uint8_t(accel >> 8), uint8_t(accel), uint8_t(brake >> 8),
                                   uint8_t(brake)}));

    const uint8_t driveMode = uint8_t(1 + (step / 50) % 3);
    const bool heartbeat = (step / 5) % 2 == 0;
    uint8_t status = 0x40;                        // rear light
    if (d.param(0x35) != 0) status |= 0x01;       // SW brake
    if (brake > 530) status |= 0x80;              // brake light
    const uint8_t status2 = uint8_t(0x08 | 0x20 | (heartbeat ? 0x40 : 0));  // BMS and charger present
    const uint8_t status3 = speed > 20 ? 0x40 : 0x00;                        // speed limit near
    const uint8_t drive = uint8_t(0x01 | 0x04 | (torque == 0 ? 0x02 : 0));   // coasting and kick-up enabled
    if (d.param(8) >= 6)
        out.push_back(Standard(0x401, {0, 0, driveMode, status3, status2, status, 0, drive}));
    else
        out.push_back(Standard(0x401, {uint8_t(Triangle(step / 3, 10, 40)), uint8_t(Triangle(step / 3 + 7, 10, 40)),
                                       driveMode, 0, status2, status, 0, drive}));

    const uint8_t power = uint8_t(torque / 2);   // tens of watts
    const uint8_t derating = torque > 90 ? 0x10 : 0x00;
    out.push_back(Standard(0x402, {0, derating, power, 0, 50, 0, 0, 0}));
}

void Foreign_Scooter(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
