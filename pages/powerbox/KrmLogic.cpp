/*
 * Computes the power box's page values without any window: per-kind current divisors and bar
 * maxima, the ordered list of reads for a Read All, which slot a received frame belongs to, cell
 * colours and texts of live values, the output-drive frame of one tick, and the check-and-convert
 * rule of each setting editor. Every function here is self-contained and keeps no state between
 * calls. Apply_Editor and Editor_Range share one switch of ranges, so a refusal message quotes the
 * same range the check uses.
 */
#include "pages/powerbox/KrmLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "protocol/Conversions.h"
#include "protocol/Fields.h"
#include "protocol/Sources.h"

namespace vrx::krm {

// Kind 7 with the regulator gives output 6 a divisor of 0.5 and a bar maximum of 300. Any kind not
// listed keeps zero bar maxima and clears BarsChange, so the bars keep their old maxima.
Current_Scale Scale_Of_Kind(uint8_t kind, bool regulator) {
    Current_Scale s;
    switch (kind) {
    case 7:
        s.Divisor = {10, 10, 10, 10, 10, 10};
        s.BarMax = {10, 10, 10, 10, 10, 10};
        if (regulator) {
            s.Divisor[5] = 0.5;
            s.BarMax[5] = 300;
        }
        break;
    case 9:
        s.Divisor = {1, 1, 1, 1, 1, 1};
        s.BarMax = {40, 80, 40, 40, 80, 40};
        break;
    case 15:
        s.Divisor = {1, 5, 5, 10, 10, 10};
        s.BarMax = {80, 40, 40, 15, 15, 15};
        break;
    case 22:
        s.Divisor = {5, 5, 5, 5, 5, 5};
        s.BarMax = {40, 40, 40, 40, 40, 40};
        break;
    default:
        s.Divisor = {10, 10, 10, 10, 10, 10};
        s.BarsChange = false;
        break;
    }
    return s;
}

std::vector<Read_Request> Read_All_Plan(uint8_t deviceKind, uint8_t fileKind) {
    // If either kind is 8, the three channel areas 0xF00100..0xF003BF are skipped: 11 reads
    // instead of 14. The last three reads always come after them.
    const bool led = deviceKind == 8 || fileKind == 8;
    std::vector<Read_Request> plan{
        {0xF00018, 8}, {0xF00016, 1}, {0xF00090, 48}, {0xF00020, 34}, {0xF00042, 6},
        {0xF00050, 48}, {0xF000D0, 36}, {0xF000F0, 16},
    };
    if (!led) {
        plan.push_back({0xF00100, 248});
        plan.push_back({0xF00200, 256});
        plan.push_back({0xF00300, 192});
    }
    plan.push_back({0xF003C0, 64});
    plan.push_back({0xF001F0, 15});
    plan.push_back({0x100000, 2});
    return plan;
}

// The identifier is the type in the top byte plus the module address. For example, type 0x1D gives
// index 4 and so slot 1, while type 0x19 gives slot 4. The typed frames are matched before
// analogId, so they win if the two identifiers are equal.
int Slot_Of_Frame(uint32_t id, uint32_t adresseModule, uint32_t analogId) {
    static constexpr int SLOT_OF_TYPE[7] = {4, 5, 6, 7, 1, 2, 3};  // types 0x19..0x1F
    for (uint32_t type = 0x19; type <= 0x1F; ++type)
        if (id == (type << 24) + adresseModule) return SLOT_OF_TYPE[type - 0x19];
    if (id == analogId) return 8;
    return 0;
}

// Open load adds 0xFF0000 to the back colour: on gives 0xFFFF00, tripped gives 0xFF00FF, and off
// gives 0xFF0000. Only that last value gets a 0xFFFFFF fore colour. A warning overrides everything
// else.
Output_Look Output_Colour(bool on, bool tripped, bool openLoad, bool warning) {
    Output_Look l;
    l.Back = on ? 0x00FF00u : 0xFFFFFFu;
    if (tripped) l.Back = 0x0000FF;
    if (openLoad) l.Back = l.Back == 0xFFFFFF ? 0xFF0000u : l.Back + 0xFF0000u;
    l.Fore = l.Back == 0xFF0000 ? 0xFFFFFFu : 0u;
    if (warning) {
        l.Back = 0x00FFFF;
        l.Fore = 0;
    }
    return l;
}

std::string One_Decimal(double v) { return Format_Fixed(v, 1); }

Total_Look Total_Current(uint8_t kind, uint16_t count) {
    Total_Look t;
    // The shown value is count / 10, except for kind 9, which shows the raw count. The red limit
    // is always compared with the raw count. For example, kind 7 with count 305 shows "30.5" on
    // 0x0000FF.
    double value = count / 10.0;
    int redAbove = 0;
    switch (kind) {
    case 7: redAbove = 300; break;
    case 9: value = count; redAbove = 150; break;
    case 15: redAbove = 1000; break;
    case 22: redAbove = 1200; break;
    // Kind 8 and unknown kinds return with Shown false, so the caller leaves the field alone.
    default: return t;
    }
    t.Shown = true;
    t.Text = One_Decimal(value);
    t.Back = count > redAbove ? 0x0000FFu : 0xFFFFFFu;
    return t;
}

std::string Run_Time_Text(uint32_t s) {
    // Example: 3725 s gives h = 1, m = 2 and sec = 5.
    const uint32_t h = s / 3600;
    const uint32_t m = (s - 3600 * h) / 60;
    const uint32_t sec = s - 3600 * h - 60 * m;
    return Str(h) + " h " + Str(m) + " mn " + Str(sec);
}

std::string Regulator_Current_Text(uint8_t high, uint8_t low) {
    double v = (high * 256 + low) / 10.0;
    // This reads the word as two's complement. For example, 0xFF,0xF6 gives 65526 / 10 = 6552.6,
    // which is above 3276.7, so the text is -1.0.
    if (v > 3276.7) v -= 6553.6;
    return One_Decimal(v);
}

std::string I2t_Tooltip(int count, int barMax) {
    // A zero or negative barMax gives 0 % instead of dividing by zero. For example, count 30 with
    // barMax 40 gives 75.
    const double pct = barMax > 0 ? std::floor(count * 100.0 / barMax) : 0;
    return "I2t" + Str(pct) + "%";
}

TrameCAN Drive_Frame_Head(const std::string& idText, uint32_t id) {
    TrameCAN f;
    f.ID = id;
    // An ID text longer than five characters marks the frame as extended.
    f.Flags = idText.size() > 5 ? TrameCAN::EXTENDED : 0;
    f.DLC = 8;
    return f;
}

std::optional<Drive_Output> Build_Drive_Frame(const Drive_Input& in, uint32_t id) {
    // No mode shown yet (page never painted): no way to know which bytes the box reads.
    if (in.Mode < 0 || in.Mode > 2) return std::nullopt;
    Drive_Output out;
    out.Frame = Drive_Frame_Head(in.Id, id);
    auto& d = out.Frame.Data;
    // Only the lowest pending reset is sent; the rest wait for later ticks, one output per frame.
    int reset = -1;  // one pending reset a frame, the lowest output first
    for (int i = 0; i < OUTPUTS; ++i)
        if (in.ResetPending[static_cast<size_t>(i)]) {
            reset = i;
            break;
        }
    // In mode 0, byte 0 holds the reset bit, byte 1 the on bits, and bytes 2..7 the PWM of each
    // output. The PWM is the leading number of its text, rounded and clamped to 0..255.
    if (in.Mode == 0) {
        for (int i = 0; i < OUTPUTS; ++i) {
            const double v = Leading_Number(in.Pwm[static_cast<size_t>(i)]);
            d[static_cast<size_t>(i + 2)] = static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
            if (in.On[static_cast<size_t>(i)]) d[1] |= static_cast<uint8_t>(1u << i);
        }
        if (reset >= 0) d[0] = static_cast<uint8_t>(1u << reset);
    } else {
        // In modes 1 and 2, all bits go into the single byte chosen by Index, so an index outside
        // 0..7 gives no frame.
        if (in.Index < 0 || in.Index > 7) return std::nullopt;
        uint8_t& b = d[static_cast<size_t>(in.Index)];
        for (int i = 0; i < OUTPUTS; ++i) {
            if (in.On[static_cast<size_t>(i)]) b |= static_cast<uint8_t>(1u << i);
            // A reset restarts the byte: the on bits of the outputs before it are left out.
            if (i == reset) b = static_cast<uint8_t>(0x80u + (1u << i));
        }
    }
    // This tells the caller which pending reset to clear.
    if (reset >= 0) out.ResetSent[static_cast<size_t>(reset)] = true;
    return out;
}

bool Test_Current_Ok(uint8_t kind, double a) {
    switch (kind) {
    // Kind 7 uses an open window; kinds 15 and 22 use a closed one.
    case 7: return a > 0.7 && a < 1.3;
    case 15:
    case 22: return a >= 4 && a <= 5.5;
    default: return false;
    }
}

namespace {
// A refusal keeps Accepted false and no bytes.
Edit_Result Refuse(std::string message) {
    Edit_Result r;
    r.Message = std::move(message);
    return r;
}
Edit_Result Bytes(std::vector<uint8_t> b) {
    Edit_Result r;
    r.Accepted = true;
    r.Bytes = std::move(b);
    return r;
}
uint8_t B(double v) { return static_cast<uint8_t>(v); }
const std::string OUT = "value out off range. must be ";
}  // namespace

std::string Editor_Range(Editor e, double d) {
    switch (e) {
    // With the default divisor of 10, the Iovl bound is 25.
    case Editor::Iovl: return ">0 and <" + Str(250 / d);
    case Editor::I2t: return ">0 and <9";
    case Editor::Inhibition: return ">=0 and <2500";
    case Editor::Vmin:
    case Editor::Vmax: return ">0 and <25";
    case Editor::PWM0: return ">0 and <255";
    case Editor::Period: return "<= 1000";
    case Editor::Tpwm: return ">0 and <400";
    case Editor::VbatTarget: return ">=10 and <15";
    case Editor::IbatTarget: return ">=0 and <12";
    case Editor::AnalogLin: return "between -32768 and 32767";
    }
    return {};
}

Edit_Result Apply_Editor(Editor e, const std::string& text, double d) {
    const std::optional<double> n = Typed_Number(text);
    if (!n) {
        // A text of only blanks or tabs is reported as "empty" instead of being quoted.
        const bool empty = text.find_first_not_of(" \t") == std::string::npos;
        return Refuse((empty ? std::string("empty") : "\"" + text + "\" is not a number") + ". must be " + Editor_Range(e, d));
    }
    const double v = *n;
    // Several editors check and convert the rounded value m, not v.
    const double m = std::nearbyint(v);
    const std::string& t = text;  // a number as a whole: the conversions read the same value
    switch (e) {
    case Editor::Iovl:
        if (!(v > 0 && v < 250 / d)) return Refuse(OUT + Editor_Range(e, d));
        return Bytes({Iovl_Text_To_Byte(t, d)});
    case Editor::I2t:
        if (!(v > 0 && v < 9)) return Refuse(OUT + Editor_Range(e));
        return Bytes({I2t_Text_To_Byte(t)});
    case Editor::Inhibition:
        // Inhibition is stored in tens, truncated. For example, 1234 gives byte 123.
        if (!(m >= 0 && m <= 2499)) return Refuse(OUT + Editor_Range(e));
        return Bytes({B(std::trunc(m / 10))});
    case Editor::Vmin:
    case Editor::Vmax:
        if (!(v > 0 && v < 25)) return Refuse(OUT + Editor_Range(e));
        return Bytes({Volt_Text_To_Byte(t)});
    case Editor::PWM0:
        if (!(v >= 0 && v <= 255)) return Refuse(OUT + Editor_Range(e));
        return Bytes({Text_To_Byte(t)});
    case Editor::Period:
        if (m > 1000) return Refuse(OUT + Editor_Range(e));
        if (m < 0) return Refuse(OUT + ">=0 and <= 1000");
        // Period is sent as two bytes, high first. For example, 1000 gives 3, 232.
        return Bytes({B(std::floor(m / 256)), B(std::fmod(m, 256))});
    case Editor::Tpwm: {
        if (!(v > 0 && v < 400)) return Refuse(OUT + Editor_Range(e));
        std::string typed = t;
        return Bytes({Tpwm_Text_To_Byte(typed)});
    }
    case Editor::VbatTarget:
        if (!(m >= 10 && m <= 14)) return Refuse(OUT + Editor_Range(e));
        // The target is sent in tenths of the rounded value. For example, 12.4 rounds to 12 and
        // gives byte 120.
        return Bytes({B(m * 10)});
    case Editor::IbatTarget:
        if (!(m >= 0 && m <= 11)) return Refuse(OUT + Editor_Range(e));
        return Bytes({B(m * 10)});
    case Editor::AnalogLin: {
        // An out-of-range coefficient is clamped, not refused, and the result stays Accepted. For
        // example, -40000 gives -32768, which is sent as 0x80, 0x00.
        const double c = std::clamp(m, -32768.0, 32767.0);
        const uint16_t w = static_cast<uint16_t>(static_cast<int32_t>(c) & 0xFFFF);
        Edit_Result r = Bytes({static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)});
        if (c != m) {
            r.Clamped = true;
            r.Shown = Format_Fixed(c, 0);
            r.Message = OUT + Editor_Range(e) + ": set to " + Format_Fixed(c, 0);
        }
        return r;
    }
    }
    // An Editor value outside the switch is refused with an empty message.
    return Refuse("");
}

}  // namespace vrx::krm
