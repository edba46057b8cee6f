// Signal names by device kind and raw values shown with implied decimals.
#include <gtest/gtest.h>

#include <string>

#include "protocol/SignalNames.h"

namespace vrx {
namespace {

// Each case names a signal number and two device kinds. The expectations show that kinds 18 and 19
// share one table, and kinds 1, 2 and 3 each have their own. Numbers 84 to 115 give the same
// message-word names whatever the kind, 116 gives "Empty", and anything higher gives an empty
// name. A kind with no table, such as 0 or 16, adds nothing, so {40, 2, 16} is named from kind 2
// alone.
TEST(SignalNames, TableChosenByKindWithItsPrecedence) {
    // n is an int so that 255 can be written plainly; the loop narrows it to uint8_t for the call.
    struct Case { int n; uint8_t device, file; const char* name; } cases[] = {
        // Kind 18/19 table.
        {0, 18, 0, "ADC raw input1"}, {7, 19, 0, "ADC raw input8"}, {15, 18, 0, "ADC mV input8"},
        {16, 18, 0, "Input1 Lin"}, {31, 18, 0, "R Input8"}, {32, 18, 0, "DIN1/DIN2"}, {39, 18, 0, "DIN15/DIN16"},
        {40, 18, 0, "Virt. Rot. 1/2/3/4"}, {41, 18, 0, "Virt. Rot. 5/6/7/8"}, {42, 18, 0, "Not used"},
        {44, 18, 0, "ANDig1/ANDig2"}, {51, 18, 0, "ANDig15/ANDig16"}, {53, 18, 0, "AN V.Rot. 5/6/7/8"},
        {54, 18, 0, "DIN 1..16 state"}, {55, 18, 0, "ANDIN 1..16 state"}, {56, 18, 0, "Vref1"},
        {58, 18, 0, "Vbat"}, {59, 18, 0, "Not Used"}, {79, 18, 0, "Not Used"}, {80, 18, 0, "LINw1"},
        {83, 18, 0, "LINw4"},
        // Kind 2, 1 and 3 tables.
        {3, 2, 0, "ADC raw input4"}, {4, 2, 0, "Not Used"}, {19, 2, 0, "Input4 Lin"}, {35, 2, 0, "Freq.raw Input4"},
        {36, 2, 0, "Freq.Lin. Input1"}, {40, 2, 0, "PWM Input1"}, {47, 2, 0, "ANDig7/ANDig8"},
        {48, 2, 0, "Not Used"}, {52, 2, 0, "AN V.Rot. 1/2/3/4"}, {55, 2, 0, "RT state ANDIN 1..8"},
        {40, 1, 0, "Not Used"}, {43, 0, 1, "Not Used"}, {52, 1, 0, "AN V.Rot. 1/2/3/4"},
        {52, 3, 0, "Not Used"}, {16, 3, 0, "TCK 1"}, {19, 3, 0, "TCK 4"}, {23, 3, 0, "T COLD"},
        {45, 3, 0, "Not used"}, {44, 3, 0, "Not Used"}, {9, 3, 0, "ADC mV input2"},
        // Either variable; 18/19 first, then kind 3 over 1 over 2.
        {40, 0, 18, "Virt. Rot. 1/2/3/4"}, {40, 2, 19, "Virt. Rot. 1/2/3/4"}, {40, 2, 1, "Not Used"},
        {40, 1, 2, "Not Used"}, {16, 1, 3, "TCK 1"}, {16, 3, 2, "TCK 1"}, {40, 2, 16, "PWM Input1"},
        // Common numbers.
        {84, 2, 0, "Msg1_Wrd1"}, {87, 3, 0, "Msg1_Wrd4"}, {88, 18, 0, "Msg2_Wrd1"}, {115, 1, 0, "Msg8_Wrd4"},
        {116, 18, 0, "Empty"}, {116, 3, 0, "Empty"}, {117, 2, 0, ""}, {255, 18, 0, ""},
        // No table.
        {0, 16, 0, ""}, {116, 16, 0, ""}, {40, 0, 0, ""},
    };
    // The failure message shows the number and both kinds, because the same number is named
    // differently under each kind pair.
    for (const Case& c : cases)
        EXPECT_EQ(Get_Signal_Name(static_cast<uint8_t>(c.n), c.device, c.file), c.name)
            << c.n << " kinds " << int(c.device) << "/" << int(c.file);
}

// Covers numbers 0 to 116 for every kind that has a table, with the second kind 0. ASSERT stops at
// the first gap, so one missing name does not flood the output.
TEST(SignalNames, EveryNumberOfATableHasAName) {
    for (uint8_t kind : {1, 2, 3, 18, 19})
        for (int n = 0; n <= 116; ++n)
            ASSERT_FALSE(Get_Signal_Name(static_cast<uint8_t>(n), kind, 0).empty()) << int(kind) << " " << n;
}

// v is a raw integer with d implied decimals: 1234 with 2 gives "12.34". Leading zeros fill short
// values (5 with 3 gives "0.005"), the sign is kept, and trailing zeros are kept (100 with 1 gives
// "10.0"). With d of 0 the value prints as it is, fraction included. Any d of 5 or more gives an
// empty string.
TEST(FormatDecimals, ImpliedDecimalsWithAPoint) {
    struct Case { double v; uint8_t d; const char* text; } cases[] = {
        {1234, 2, "12.34"}, {5, 3, "0.005"}, {-7, 1, "-0.7"}, {1234, 0, "1234"}, {-1234, 0, "-1234"},
        {0, 4, "0.0000"}, {-32768, 4, "-3.2768"}, {100, 1, "10.0"}, {1005, 2, "10.05"}, {12.5, 0, "12.5"},
        {15, 1, "1.5"}, {7, 5, ""}, {7, 6, ""}, {7, 255, ""},
    };
    // The message pairs the value with its decimal count.
    for (const Case& c : cases) EXPECT_EQ(Format_Decimals(c.v, c.d), c.text) << c.v << "/" << int(c.d);
}

}  // namespace
}  // namespace vrx
