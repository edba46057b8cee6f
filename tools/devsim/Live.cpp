/*
 * Sends each simulated device, by its kind number, to its family's handlers: the live frames it
 * broadcasts on a tick, and what it does with frames on the bus that are not its own requests.
 * Kinds outside the listed numbers do neither. Helpers read a CAN identifier kept in four bytes of
 * a device's parameters or memory, and decide whether a periodic message is due on a 100 ms tick.
 */
#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {

// The identifier of four stored bytes plus `add`, under the rule of Configured_Id
// (`sending`), or only refusing blank and zero identifiers (listening).
bool Stored_Id(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint32_t add, TrameCAN& frame, bool sending = true) {
    if (b0 == 0xFF && b1 == 0xFF && b2 == 0xFF && b3 == 0xFF) return false;
    const bool extended = (b0 & 0x80) != 0;
    // Extended takes 29 bits from the low five bits of b0 and three bytes. Standard takes the low
    // three bits of b2 and b3, so 00 00 01 23 gives 0x123.
    const uint32_t base = extended ? (uint32_t(b0 & 0x1F) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3)
                                   : (uint32_t(b2 & 7) << 8 | b3);
    const uint32_t id = base + add;
    // A base of 0 is refused before `add`. The width check catches sums such as 0x7FF + 1 = 0x800
    // on 11 bits.
    if (base == 0 || id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
    if (sending && extended) {
        // Only the top five bits of the 29 are compared, so the whole request or answer range is
        // refused.
        const uint32_t range = id & 0x1F000000;
        if (range == SimDevice::REQUEST_BASE || range == SimDevice::ANSWER_BASE) return false;
    } else if (sending && (id == SimDevice::FIXED_REQUEST_ID || id == SimDevice::STD_ANSWER_ID)) {
        return false;
    }
    frame.ID = id;
    frame.Flags = extended ? TrameCAN::EXTENDED : 0;
    return true;
}

}  // namespace

bool Configured_Id(const SimDevice& d, size_t at, uint32_t add, TrameCAN& frame) {
    return Stored_Id(d.param(at), d.param(at + 1), d.param(at + 2), d.param(at + 3), add, frame);
}

bool Listens_On(const SimDevice& d, size_t at, const TrameCAN& f, bool inMemory) {
    auto b = [&](size_t i) { return inMemory ? d.mem(at + i) : d.param(at + i); };
    TrameCAN own;
    // Listening skips the reserved-identifier rule, but the frame must match both the number and
    // the 11/29-bit format.
    return Stored_Id(b(0), b(1), b(2), b(3), 0, own, false) && f.ID == own.ID && f.extended() == own.extended();
}

bool Period_Due(uint16_t periodMs, uint64_t nowMs) {
    if (periodMs == 0) return false;
    // 250 ms gives 2 ticks, due when nowMs/100 is even. 150 ms and 50 ms give 1 and 0 ticks, so
    // they are due on every tick.
    const uint64_t ticks = periodMs / 100;
    return ticks <= 1 || (nowMs / 100) % ticks == 0;
}

void Live_Frames(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    switch (d.kind()) {
    case 7: case 8: case 9: case 15: case 22: Live_PowerBox(d, nowMs, out); break;
    case 12: case 17: case 21: Live_Battery(d, nowMs, out); break;
    case 1: case 2: case 3: case 18: case 19: Live_InputModule(d, nowMs, out); break;
    case 16: Live_Vcu(d, nowMs, out); break;
    case 13: Live_Scooter(d, nowMs, out); break;
    case 240: Live_Handlebar(d, nowMs, out); break;
    case 14: Live_Lambda(d, nowMs, out); break;
    case 20: Live_Distribution(d, nowMs, out); break;
    default: break;
    }
}

void Live_Foreign_Frame(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out) {
    switch (d.kind()) {
    case 7: case 8: case 9: case 15: case 22: Foreign_PowerBox(d, f, out); break;
    case 12: case 17: case 21: Foreign_Battery(d, f, out); break;
    case 1: case 2: case 3: case 18: case 19: Foreign_InputModule(d, f, out); break;
    case 16: Foreign_Vcu(d, f, out); break;
    case 13: Foreign_Scooter(d, f, out); break;
    case 240: Foreign_Handlebar(d, f, out); break;
    case 14: Foreign_Lambda(d, f, out); break;
    case 20: Foreign_Distribution(d, f, out); break;
    default: break;
    }
}

}  // namespace vrx::devsim
