/*
 * Converts between field texts, numbers and the bytes of a write. The buffer writers clamp the
 * caller's value, write it back, and store it from byte 1 on, most significant byte first. The
 * hexadecimal and binary parsers first rewrite the caller's text: they drop a prefix, pad with
 * zeros and turn invalid digits into "0", and then take the rightmost digits through
 * Right_Hex_Value. The power-box scalings turn the leading number of a text into a byte with
 * Floor_Clamped, and back into text with the matching inverse formula.
 */
#include "protocol/Conversions.h"

#include "protocol/Text.h"

#include <algorithm>
#include <cmath>

#include "protocol/Fields.h"

namespace vrx {

namespace {

// v rounded down and kept inside lo..hi (a number outside never wraps).
int32_t Floor_Clamped(double v, int32_t lo, int32_t hi) {
    // A NaN gives lo, the same as a value below the range.
    if (std::isnan(v)) return lo;
    const double f = std::floor(v);
    // The comparisons are done in double, so a value outside int32_t never reaches the cast.
    if (f <= lo) return lo;
    if (f >= hi) return hi;
    return static_cast<int32_t>(f);
}

// The text after an optional "0x" prefix.
std::string Drop_0x(const std::string& text) {
    // The prefix is dropped only when both characters are present; "0X" counts as well.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

// Each character must be a hexadecimal digit; otherwise the text becomes "0".
void Validate_Hex(std::string& text) {
    for (char c : text) {
        // A negative Hex_Digit result marks a non-digit. An empty text passes through unchanged.
        if (Hex_Digit(c) < 0) {
            text = "0";
            return;
        }
    }
}

// Value of the rightmost `count` characters (fewer when the text is shorter).
uint32_t Right_Hex_Value(const std::string& text, size_t count) {
    // n never exceeds the text size, so the start of the substring cannot underflow, e.g. "12345"
    // with count 2 reads "45".
    const size_t n = std::min(count, text.size());
    return Hex_Digits_Value(std::string_view(text).substr(text.size() - n));
}

}  // namespace

// ---- Buffer writers ----

void Put_Byte_Buffer(Data_Buffer& buf, int32_t& value) {
    // The clamped value is written back into the caller's variable.
    value = std::clamp<int32_t>(value, 0, 255);
    buf(1) = static_cast<uint8_t>(value);
}

void Put_Int8_Buffer(Data_Buffer& buf, int32_t& value) {
    value = std::clamp<int32_t>(value, -128, 127);
    // A negative value is stored as its two's complement byte, e.g. -1 is stored as 255.
    buf(1) = static_cast<uint8_t>(value < 0 ? value + 256 : value);
}

void Put_UInt16_Buffer(Data_Buffer& buf, int32_t& value) {
    value = std::clamp<int32_t>(value, 0, 0xFFFF);
    // For example, 1000 is stored as bytes 3 and 232.
    buf(1) = static_cast<uint8_t>(value / 256);
    buf(2) = static_cast<uint8_t>(value % 256);
}

void Put_Int16_Buffer(Data_Buffer& buf, int32_t& value) {
    value = std::clamp<int32_t>(value, -32768, 32767);
    // For example, -2 becomes 0xFFFE, stored as 0xFF and 0xFE.
    const int32_t word = value < 0 ? value + 0x10000 : value;
    buf(1) = static_cast<uint8_t>(word / 256);
    buf(2) = static_cast<uint8_t>(word % 256);
}

void Put_Long_Buffer(Data_Buffer& buf, int32_t& value) {
    // Only negatives need clamping; int32_t cannot exceed 0x7FFFFFFF.
    if (value < 0) value = 0;
    const uint32_t v = static_cast<uint32_t>(value);
    buf(1) = static_cast<uint8_t>(v >> 24);
    buf(2) = static_cast<uint8_t>(v >> 16);
    buf(3) = static_cast<uint8_t>(v >> 8);
    buf(4) = static_cast<uint8_t>(v);
}

void Put_Text_Buffer(Data_Buffer& buf, const std::string& utf8) {
    const std::string text = Text_To_Device(utf8);
    // At most SIZE - 1 = 128 characters fit, into bytes 1..128.
    const int n = static_cast<int>(std::min<size_t>(text.size(), Data_Buffer::SIZE - 1));
    for (int i = 1; i <= n; ++i) buf(i) = static_cast<uint8_t>(text[static_cast<size_t>(i - 1)]);
    // Blanks are written only when the text is shorter than 8; bytes past a longer text keep their
    // old contents.
    for (int i = n + 1; i <= 8; ++i) buf(i) = 32;
}

// ---- Numbers and texts ----

int16_t Word_To_Int16(int32_t value) {
    // Only the low 16 bits count, e.g. 0x1FFFF gives 0xFFFF, read as -1.
    const int32_t w = value & 0xFFFF;
    return static_cast<int16_t>(w >= 0x8000 ? w - 0x10000 : w);
}

std::string Word_To_Int16_Text(int32_t& value) {
    value = Word_To_Int16(value);
    return Str(value);
}

std::string Word_To_Int16_Text(int32_t&& value) {
    // The rvalue overload copies into a local variable so it can reuse the overload that writes
    // the value back.
    int32_t v = value;
    return Word_To_Int16_Text(v);
}

std::string Byte_To_Int8_Text(int16_t& value) {
    // Only the low byte counts, e.g. 0x1FF gives 0xFF, read as -1.
    const int b = value & 0xFF;
    value = static_cast<int16_t>(b >= 128 ? b - 256 : b);
    return Str(value);
}

std::string Byte_To_Int8_Text(int16_t&& value) {
    int16_t v = value;
    return Byte_To_Int8_Text(v);
}

int32_t Bytes_To_Int16(uint8_t high, uint8_t low) {
    // For example, high 0x80 and low 0x00 give -32768.
    const int32_t w = high * 256 + low;
    return w >= 0x8000 ? w - 0x10000 : w;
}

std::string Long_To_Text(int32_t value) { return Num_Text(value); }

uint8_t Text_To_Byte(const std::string& text) {
    // A leading number of 300 gives 255, and 12.9 gives 12.
    return static_cast<uint8_t>(Floor_Clamped(Leading_Number(text), 0, 255));
}

std::string Byte_To_Text(uint8_t value) { return Str(value); }

uint8_t Hex2_To_Byte(std::string& text) {
    text = Drop_0x(text);
    // The prefix is dropped before padding, so an empty text becomes "0" and "F" becomes "0F".
    if (text.size() < 2) text = "0" + text;
    Validate_Hex(text);
    // Only the last two digits are used, e.g. "0x1AB" gives 0xAB.
    return static_cast<uint8_t>(Right_Hex_Value(text, 2));
}

uint8_t Hex2_To_Byte(std::string&& text) {
    std::string t = std::move(text);
    return Hex2_To_Byte(t);
}

int16_t Hex4_To_Int16(std::string& text) {
    // The first four characters are kept, not the last four. After padding, "12" becomes "000012",
    // read as 0x0012.
    if (text.size() > 4) text.resize(4);
    text = "0000" + text;
    Validate_Hex(text);
    const int32_t v = static_cast<int32_t>(Right_Hex_Value(text, 4));
    // Values above 0x7FFF are negative, e.g. "FFFF" gives -1.
    return static_cast<int16_t>(v > 0x7FFF ? v - 0x10000 : v);
}

int16_t Hex4_To_Int16(std::string&& text) {
    std::string t = std::move(text);
    return Hex4_To_Int16(t);
}

uint32_t Hex8_To_Long(std::string& text) {
    text = "0000000" + text;
    // Seven zeros and then the last eight characters, e.g. "ABC" becomes "00000ABC".
    text = text.substr(text.size() - 8);
    Validate_Hex(text);
    return Right_Hex_Value(text, 8);
}

uint32_t Hex8_To_Long(std::string&& text) {
    std::string t = std::move(text);
    return Hex8_To_Long(t);
}

uint8_t Bin8_To_Byte(std::string& text) {
    // Only the last eight characters are read, and any character other than '1' counts as 0.
    if (text.size() < 8) text = "00000000" + text;
    unsigned v = 0;
    for (size_t k = 0; k < 8; ++k)
        if (text[text.size() - 1 - k] == '1') v |= 1u << k;
    return static_cast<uint8_t>(v);
}

uint8_t Bin8_To_Byte(std::string&& text) {
    std::string t = std::move(text);
    return Bin8_To_Byte(t);
}

std::string Byte_To_Bin8(uint8_t value) {
    std::string s;
    // Each bit is inserted at the front, so bit 7 ends up leftmost, e.g. 5 gives "00000101".
    for (int k = 0; k < 8; ++k) s.insert(s.begin(), (value >> k) & 1 ? '1' : '0');
    return s;
}

std::string Output_State_Text(int selector, uint8_t kind, uint8_t high, uint8_t low) {
    if (selector != 1) return Str(Bytes_To_Int16(high, low));
    std::string state;
    if (kind == 1) {
        static const char* const texts[] = {"OFF (Off)", "OFF (On)", "ON (Off)", "ON (On)"};
        // For kind 1, low values 0..3 pick a text, e.g. low 2 gives "2 / ON (Off)".
        state = low < 4 ? texts[low] : "? (?)";
    } else {
        state = low == 0 ? "(Off)" : low == 1 ? "(On)" : "(?)";
    }
    return Str(low) + " / " + state;
}

TrameCAN Swap_Bytes_TrameCAN(const TrameCAN& frame) {
    TrameCAN copy = frame;
    // The pairs (0,1), (2,3), (4,5) and (6,7) are exchanged, which covers data bytes 0..7.
    for (size_t i = 0; i < 8; i += 2) std::swap(copy.Data[i], copy.Data[i + 1]);
    return copy;
}

// ---- Power-box output scalings ----

uint8_t Output_Options_To_Byte(const std::array<int, 6>& boxes) {
    uint8_t b = 0;
    // Box i sets bit i; any value other than 1 leaves the bit clear.
    for (int i = 0; i < 6; ++i)
        if (boxes[static_cast<size_t>(i)] == 1) b |= static_cast<uint8_t>(1u << i);
    return b;
}

Output_Options_View Byte_To_Output_Options(uint8_t options, uint8_t appState, bool valueModified) {
    Output_Options_View view;
    for (int i = 0; i < 6; ++i) view.Value[static_cast<size_t>(i)] = (options >> i) & 1;
    view.BackColor = Etat_Color(appState, valueModified);
    return view;
}

uint8_t I2t_Text_To_Byte(const std::string& text) {
    const int32_t v = Floor_Clamped(Leading_Number(text), 0, 8);
    // For example, 8 gives 64000 / 256 = 250 and 3 gives 9000 / 256 = 35.
    return static_cast<uint8_t>(v * v * 1000 / 256);
}

std::string I2t_Byte_To_Text(uint8_t value) {
    // Inverse of the above, rounded to a whole number, e.g. 35 gives sqrt(8.75), about 2.96, shown
    // as 3.
    return Str(std::nearbyint(std::sqrt(value * 256.0 / 1000.0)));
}

uint8_t Iovl_Text_To_Byte(const std::string& text, double factor) {
    // The product is rounded down and capped at 250.
    return static_cast<uint8_t>(Floor_Clamped(Leading_Number(text) * factor, 0, 250));
}

std::string Iovl_Byte_To_Text(uint8_t value, double factor) {
    return Str(value / factor);
}

uint8_t Tpwm_Text_To_Byte(std::string& text) {
    double v = Leading_Number(text);
    if (v > 400) {
        text = "400";
        v = 400;
    }
    // Timer steps of 1.6 ms taken on the decimal as typed: 4.8 ms is exactly three
    // steps (v / 1.6 in binary lands just below 3). At least one step, so the
    // reload value stays within 6..255.
    const int32_t x = Floor_Clamped(std::nearbyint(v * 1e6) * 5.0 / 8e6 + 1e-9, 1, 250);
    // For example, 4.8 ms gives x = 3 and the byte 253.
    return static_cast<uint8_t>(256 - x);
}

std::string Tpwm_Byte_To_Text(uint8_t value) {
    // The result is rounded to a whole number, so byte 253 (4.8 ms) shows as 5.
    return Str(std::nearbyint((256 - value) * 1.6));
}

uint8_t Volt_Text_To_Byte(const std::string& text) {
    // For example, 12.5 V gives 125; the inverses below divide by 10 again.
    return static_cast<uint8_t>(Floor_Clamped(Leading_Number(text) * 10, 0, 255));
}

std::string Vmin_Byte_To_Text(uint8_t value) { return Str(value / 10.0); }

std::string Vmax_Byte_To_Text(uint8_t value) { return Str(value / 10.0); }

}  // namespace vrx
