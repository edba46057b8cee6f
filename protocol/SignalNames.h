#pragma once
// Names of the signals an input module can put into the words of its CAN
// messages, by device kind, and the display of raw values with implied decimals.
#include <cstdint>
#include <string>

namespace vrx {

// Name of signal `number` (0..116) for the device selected (`deviceKind`) and
// the configuration shown (`fileDeviceKind`): kinds 18 and 19 take precedence;
// otherwise kind 3 wins over kind 1, and kind 1 over kind 2. Other kinds, and
// numbers above 116, give the empty text.
std::string Get_Signal_Name(uint8_t number, uint8_t deviceKind, uint8_t fileDeviceKind);

// A raw integer shown with 0..4 implied decimals ("#0.0" .. "#0.0000", "."
// as decimal point); 0 gives the plain number, 5 and above the empty text.
std::string Format_Decimals(double value, uint8_t decimals);

}  // namespace vrx
