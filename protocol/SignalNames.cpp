/*
 * Maps a signal number to its display name by device kind, and formats raw integers with implied
 * decimals. Get_Signal_Name picks one of three per-kind tables, and each table hands numbers above
 * 83 to the shared Common_Name. Format_Decimals scales the value by a power of ten before fixed
 * formatting.
 */
#include "protocol/SignalNames.h"

#include "protocol/Fields.h"

namespace vrx {

namespace {

// Joins prefix, number and suffix with no added spaces, e.g. ("Input", 1, " Lin") gives "Input1
// Lin".
std::string Numbered(const char* prefix, int n, const char* suffix = "") {
    return prefix + std::to_string(n) + suffix;
}

// Numbers 84..116, the same in every table.
std::string Common_Name(int n) {
    // Four words per message: n = 90 gives m = 6/4+1 = 2 and w = 6%4+1 = 3, so "Msg2_Wrd3"; 115
    // gives "Msg8_Wrd4".
    if (n >= 84 && n <= 115) {
        const int m = (n - 84) / 4 + 1, w = (n - 84) % 4 + 1;
        return "Msg" + std::to_string(m) + "_Wrd" + std::to_string(w);
    }
    // Numbers outside 84..116 give the empty text.
    return n == 116 ? "Empty" : "";
}

// Kinds 18 (7C20RAL) and 19 (RemTAG).
std::string Name_Kind18(int n) {
    if (n > 83) return Common_Name(n);
    if (n <= 7) return Numbered("ADC raw input", n + 1);
    if (n <= 15) return Numbered("ADC mV input", n - 7);
    if (n <= 23) return Numbered("Input", n - 15, " Lin");
    if (n <= 31) return Numbered("R Input", n - 23);
    if (n <= 39) {
        // Each number names a pair of inputs: n = 33 gives k = 3 and "DIN3/DIN4".
        const int k = 2 * (n - 32) + 1;
        return Numbered("DIN", k) + Numbered("/DIN", k + 1);
    }
    if (n == 40) return "Virt. Rot. 1/2/3/4";
    if (n == 41) return "Virt. Rot. 5/6/7/8";
    if (n <= 43) return "Not used";
    if (n <= 51) {
        const int k = 2 * (n - 44) + 1;
        return Numbered("ANDig", k) + Numbered("/ANDig", k + 1);
    }
    if (n == 52) return "AN V.Rot. 1/2/3/4";
    if (n == 53) return "AN V.Rot. 5/6/7/8";
    if (n == 54) return "DIN 1..16 state";
    if (n == 55) return "ANDIN 1..16 state";
    if (n == 56) return "Vref1";
    if (n == 57) return "Vref2";
    if (n == 58) return "Vbat";
    if (n <= 79) return "Not Used";
    // Numbers 80..83 become LINw1..LINw4.
    return Numbered("LINw", n - 79);
}

// Kind 2 (QIX Full); kind 1 (QIX Light) has no PWM inputs.
std::string Name_Kind2(int n, bool pwm) {
    if (n > 83) return Common_Name(n);
    if (n <= 3) return Numbered("ADC raw input", n + 1);
    if (n >= 8 && n <= 11) return Numbered("ADC mV input", n - 7);
    if (n >= 16 && n <= 19) return Numbered("Input", n - 15, " Lin");
    if (n >= 24 && n <= 27) return Numbered("R Input", n - 23);
    if (n >= 32 && n <= 35) return Numbered("Freq.raw Input", n - 31);
    if (n >= 36 && n <= 39) return Numbered("Freq.Lin. Input", n - 35);
    // Without pwm, 40..43 fall through to "Not Used".
    if (n >= 40 && n <= 43 && pwm) return Numbered("PWM Input", n - 39);
    if (n >= 44 && n <= 47) {
        const int k = 2 * (n - 44) + 1;
        return Numbered("ANDig", k) + Numbered("/ANDig", k + 1);
    }
    if (n == 52) return "AN V.Rot. 1/2/3/4";
    if (n == 55) return "RT state ANDIN 1..8";
    return "Not Used";
}

// Kind 3 (QIX Tck).
std::string Name_Kind3(int n) {
    if (n > 83) return Common_Name(n);
    if (n <= 3) return Numbered("ADC raw input", n + 1);
    if (n >= 8 && n <= 11) return Numbered("ADC mV input", n - 7);
    if (n >= 16 && n <= 19) return Numbered("TCK ", n - 15);
    if (n == 23) return "T COLD";
    if (n == 45) return "Not used";
    return "Not Used";
}

}  // namespace

std::string Get_Signal_Name(uint8_t number, uint8_t deviceKind, uint8_t fileDeviceKind) {
    const auto either = [&](uint8_t kind) { return deviceKind == kind || fileDeviceKind == kind; };
    const int n = number;
    // Kind 18 or 19 on either side returns at once, so no other kind is consulted.
    if (either(18) || either(19)) return Name_Kind18(n);
    std::string name;
    // The tests run in order and each match overwrites name, so the last matching kind wins; with
    // no match the result stays empty.
    if (either(2)) name = Name_Kind2(n, true);
    if (either(1)) name = Name_Kind2(n, false);
    if (either(3)) name = Name_Kind3(n);
    return name;
}

std::string Format_Decimals(double value, uint8_t decimals) {
    switch (decimals) {
    case 0: return Num_Text(value);
    // The value is divided by 10^decimals: 1234 with 2 decimals becomes 12.34, shown with two
    // places.
    case 1: return Format_Fixed(value / 10, 1);
    case 2: return Format_Fixed(value / 100, 2);
    case 3: return Format_Fixed(value / 1000, 3);
    case 4: return Format_Fixed(value / 10000, 4);
    default: return {};
    }
}

}  // namespace vrx
