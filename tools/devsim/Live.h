#pragma once
// What simulated devices do besides answering requests: the live frames each kind
// broadcasts, and what a kind does with frames on the bus that are not requests
// for it (output drive, direct drive, CANopen keypad traffic).
//
// SimBus::live calls Live_Frames for every device that is not silenced, every
// 100 ms; SimBus hands every bus frame that is not one of the device's own
// requests to Live_Foreign_Frame. Each family of kinds has its file in live/,
// keeping whatever it needs between calls in SimDevice::liveState().
#include <cstdint>
#include <vector>

#include "link/TrameCAN.h"
#include "tools/devsim/SimDevice.h"

namespace vrx::devsim {

void Live_Frames(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);

// An identifier the device keeps in its parameters (4 bytes from `at`: bit 7 of the
// first byte set, 29 bits; clear, 11 bits in the last two bytes), plus `add`. False
// (nothing to send on) when the bytes are blank (all 0xFF), the identifier is 0,
// the sum passes the identifier's width, or it lies among the maker's request and
// answer identifiers (29-bit 0x10xxxxxx and 0x18xxxxxx, 11-bit 0x10 and 0x11).
// A device sends nothing on such an identifier.
bool Configured_Id(const SimDevice& d, size_t at, uint32_t add, TrameCAN& frame);
// Whether `f` is on the identifier the device keeps at `at` (parameters, or memory),
// in its format; never when that identifier is blank or zero.
bool Listens_On(const SimDevice& d, size_t at, const TrameCAN& f, bool inMemory = false);

// Whether a message with this period (ms, 0 = never sent) goes out on the live
// tick of `nowMs`: every tick up to 199 ms, else every period rounded down to
// whole ticks of 100 ms.
bool Period_Due(uint16_t periodMs, uint64_t nowMs);
void Live_Foreign_Frame(SimDevice& d, const TrameCAN& frame, std::vector<TrameCAN>& out);

// One pair per family (live/<family>.cpp).
void Live_PowerBox(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);      // 7, 8, 9, 15, 22
void Foreign_PowerBox(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
// Power-box outputs that stay dead when switched on (bit i: output i+1): no current,
// reported as an open load.
void Set_Dead_Outputs(SimDevice& d, uint8_t mask);
void Live_Battery(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);       // 12, 17, 21
void Foreign_Battery(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
void Live_InputModule(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);   // 1, 2, 3, 18, 19
void Foreign_InputModule(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
void Live_Vcu(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);           // 16
void Foreign_Vcu(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
void Live_Scooter(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);       // 13
void Foreign_Scooter(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
void Live_Handlebar(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);     // 240
void Foreign_Handlebar(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
void Live_Lambda(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);        // 14
void Foreign_Lambda(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);
void Live_Distribution(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out);  // 20
void Foreign_Distribution(SimDevice& d, const TrameCAN& f, std::vector<TrameCAN>& out);

}  // namespace vrx::devsim
