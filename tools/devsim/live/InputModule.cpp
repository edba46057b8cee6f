// Live frames of the input modules (kinds 1, 2, 3, 18, 19): their twelve
// messages, 29-bit on type << 24 + address, or standard 18..29 for the module
// that talks on 11-bit identifiers. Values move slowly around plausible levels.
#include <cmath>

#include "tools/devsim/Live.h"

namespace vrx::devsim {

namespace {
const uint8_t TYPES[12] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};

void Put_Word(TrameCAN& f, int k, int value) {
    const auto v = static_cast<uint16_t>(value);
    f.Data[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(v >> 8);
    f.Data[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>(v);
}
}  // namespace

void Live_InputModule(SimDevice& d, uint64_t nowMs, std::vector<TrameCAN>& out) {
    const double t = static_cast<double>(nowMs) / 1000.0;
    const bool std11 = d.requestMode() == RequestMode::Std11;
    const uint64_t step = nowMs / 500;  // key states change twice a second
    // The large modules send digital-input states in messages 7 and 8 and
    // rotaries in 9; the small ones frequencies and duty cycles there.
    const bool large = d.kind() == 18 || d.kind() == 19;
    for (int n = 1; n <= 12; ++n) {
        TrameCAN f;
        f.ID = std11 ? static_cast<uint32_t>(17 + n) : (uint32_t{TYPES[n - 1]} << 24) + d.address();
        f.Flags = std11 ? 0 : TrameCAN::EXTENDED;
        f.DLC = 8;
        for (int k = 0; k < 4; ++k) {
            const int input = (n % 2 == 0 ? 4 : 0) + k;  // messages in pairs: inputs 1..4, then 5..8
            const double wave = std::sin(t / 4 + input);
            switch (n) {
            case 1: case 2: Put_Word(f, k, static_cast<int>(2500 + 1500 * wave)); break;          // mV
            case 3: case 4: Put_Word(f, k, static_cast<int>(200 + 150 * wave)); break;            // tenths
            case 5: case 6: Put_Word(f, k, static_cast<int>(1000 + 400 * wave)); break;           // ohm
            case 7: case 8: if (!large) Put_Word(f, k, static_cast<int>(500 + 200 * wave)); break;  // tenths of Hz
            case 9:
                if (!large) Put_Word(f, k, static_cast<int>(400 + 250 * wave));                      // tenths of %
                else if (k >= 2) Put_Word(f, k, k == 2 ? 4980 : 5010);                               // Vref1, Vref2
                break;
            case 12: if (k == 2) Put_Word(f, k, static_cast<int>(12600 + 200 * wave)); if (k == 3) Put_Word(f, k, 254); break;
            default: break;
            }
        }
        if (((n == 7 || n == 8) && large) || n == 10 || n == 11) {
            // One digital input after the other is pressed, with its toggle bit.
            for (int b = 0; b < 8; ++b) {
                const bool on = (step + static_cast<uint64_t>(n * 8 + b)) % 16 == 0;
                f.Data[static_cast<size_t>(b)] = static_cast<uint8_t>((on ? 0x05 : 0x00) | (((step / 16 + b) % 2) ? 0x08 : 0));
            }
        }
        if ((n == 9 && large) || n == 12) {
            for (int b = 0; b < 2; ++b) {
                const int hi = static_cast<int>((step / 4 + static_cast<uint64_t>(b)) % 16), lo = 15 - hi;
                f.Data[static_cast<size_t>(b)] = static_cast<uint8_t>(hi << 4 | lo);
            }
            if (n == 9) f.Data[2] = 0x37, f.Data[3] = 0x73;
        }
        out.push_back(f);
    }
}

void Foreign_InputModule(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
