#pragma once
// The power box's numbers without any window: current divisors and bar maxima
// per kind, the Read All plan, the filing of live frames into slots, what the
// live values look like (texts, colours), the output-drive frame and the
// conversions of the setting editors. Everything here is bytes in, texts or
// bytes out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/TrameCAN.h"

namespace vrx::krm {

constexpr int OUTPUTS = 6;

// ---- Kinds and current scaling ----

inline bool Is_Page_Kind(uint8_t k) { return k == 7 || k == 8 || k == 9 || k == 15 || k == 22; }

struct Current_Scale {
    std::array<double, OUTPUTS> Divisor{};
    std::array<int, OUTPUTS> BarMax{};
    bool BarsChange = true;  // false: the bars keep their maxima
};
// Divisors and current-bar maxima of a kind (the regulator variant changes output 6 of kind 7).
Current_Scale Scale_Of_Kind(uint8_t kind, bool regulator);

// ---- Read All ----

struct Read_Request {
    uint32_t Address;
    uint32_t Count;
    friend bool operator==(const Read_Request&, const Read_Request&) = default;
};
// The reads of a Read All, in order; the LED driver (either kind 8) has no channel areas.
std::vector<Read_Request> Read_All_Plan(uint8_t deviceKind, uint8_t fileKind);

// ---- Live frames ----

// Slot (1..8) a received frame goes to, 0 when it is none of the page's frames.
// `analogId` is the identifier typed for the analog frame.
int Slot_Of_Frame(uint32_t id, uint32_t adresseModule, uint32_t analogId);
// The frame types whose arrival reloads the watchdog: slots 1, 2, 3 and 8.
inline bool Slot_Reloads_Watchdog(int slot) { return slot == 1 || slot == 2 || slot == 3 || slot == 8; }

struct Output_Look {
    uint32_t Back = 0xFFFFFF;
    uint32_t Fore = 0;
};
// Current cell colours of one output from its bits.
Output_Look Output_Colour(bool on, bool tripped, bool openLoad, bool warning);

struct Total_Look {
    bool Shown = false;  // false: the total field is left alone (LED driver, unknown kinds)
    std::string Text;
    uint32_t Back = 0xFFFFFF;
};
Total_Look Total_Current(uint8_t kind, uint16_t count);

// "#0.0" of a value, "." whatever the locale.
std::string One_Decimal(double v);

// Run time as blank 1, " h ", blank 2, " mn ", blank 5.
std::string Run_Time_Text(uint32_t seconds);

// Battery current of the regulator frame: the big-endian word / 10, signed.
std::string Regulator_Current_Text(uint8_t high, uint8_t low);

// I2t bar tooltip: "I2t", then the integer percentage with a leading blank, then "%".
std::string I2t_Tooltip(int count, int barMax);

// ---- Output-drive frame ----

struct Drive_Input {
    std::string Id;                         // text of ID(2)
    int Mode = 0;                           // Combo_Mode index
    int Index = -1;                         // Combo_KRMindex index
    std::array<bool, OUTPUTS> On{};         // Check_On
    std::array<std::string, OUTPUTS> Pwm{}; // PWM_Tst texts
    std::array<bool, OUTPUTS> ResetPending{};
};
struct Drive_Output {
    TrameCAN Frame;
    std::array<bool, OUTPUTS> ResetSent{};  // the reset of this output went out in this frame
};
// The drive frame of one tick (no test running). Empty when the identifier is not valid
// (the caller checks it first) or modes 1/2 have no index. At most one pending reset goes
// out per frame, the lowest output first.
std::optional<Drive_Output> Build_Drive_Frame(const Drive_Input& in, uint32_t id);
// Identifier and flags of the drive frame from the ID(2) text.
TrameCAN Drive_Frame_Head(const std::string& idText, uint32_t id);

// The end-of-line test window of a kind (amperes); false for kinds without one.
bool Test_Current_Ok(uint8_t kind, double amperes);

// ---- Editor conversions ----

// A setting editor's rule: does the typed text pass, and what bytes go to the
// device. A text that is not a number as a whole ("", "abc", "1,5", "12V") never
// passes; a number outside the field's range is refused, except for the analog
// coefficients, which are brought to their 16-bit range (Clamped, the value to show
// in Shown).
struct Edit_Result {
    bool Accepted = false;
    bool Clamped = false;
    std::string Message;    // why it was refused or clamped (the field is not named)
    std::string Shown;      // a clamped value, as the field shows it
    std::vector<uint8_t> Bytes;
};
enum class Editor { Iovl, I2t, Inhibition, Vmin, Vmax, PWM0, Period, Tpwm, VbatTarget, IbatTarget, AnalogLin };
Edit_Result Apply_Editor(Editor e, const std::string& text, double divisor = 10);

// The range of an editor as its refusal message writes it (">0 and <9").
std::string Editor_Range(Editor e, double divisor = 10);

}  // namespace vrx::krm
