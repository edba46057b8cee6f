/*
 * Turns numbers into locale-free decimal text and back, and reads and writes hexadecimal. Values
 * go through a digit string: To_Digits reads the scientific text of to_chars, Round_Digits rounds
 * that string, and Compose lays out its integer and fraction parts, so Num_Text and Format_Pattern
 * share one layout. The hexadecimal helpers feed Long_To_Hex, Check_CAN_ID and Parse_ID_Text, and
 * Parse_ID_Text reads the "0x" plus 3 or 8 digits that Check_CAN_ID writes.
 */
#include "protocol/Fields.h"

#include "protocol/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vrx {

namespace {

// A finite, non-negative number as decimal digits: value = 0.D1D2... x 10^IntLen,
// i.e. the first IntLen digits stand before the point (IntLen may be <= 0 or
// larger than the number of digits).
struct Decimal_Digits {
    // Its first digit is not zero unless the value is zero, which is held as "0" with IntLen 1.
    // Examples: 12.5 is "125" with IntLen 2, and 0.034 is "34" with IntLen -1.
    std::string Digits;
    int IntLen = 0;
};

// Digits of |v| from a scientific text written by to_chars ("1.2345e+01").
Decimal_Digits To_Digits(double v, int significant) {
    char buf[64];
    const double a = std::fabs(v);
    // A positive `significant` asks for that many significant digits; 0 asks for the shortest text
    // that reads back as the same double.
    std::to_chars_result r = significant > 0
        ? std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, significant - 1)
        : std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = s.find('e');
    Decimal_Digits d;
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') d.Digits += s[i];
    int exp = 0;
    std::string_view es = s.substr(e + 1);
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    // Example: "1.2345e+01" gives the digits "12345" and exponent 1, so IntLen 2, which is 12.345.
    d.IntLen = exp + 1;
    while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
    if (d.Digits == "0") d.IntLen = 1;
    return d;
}

// Rounds the digits half away from zero to `decimals` digits after the point.
void Round_Digits(Decimal_Digits& d, int decimals) {
    // `keep` is how many digits survive. For "12345" with IntLen 2 and one decimal, keep is 3; the
    // next digit '4' leaves "123", which is 12.3.
    const long keep = static_cast<long>(d.IntLen) + decimals;
    if (keep >= static_cast<long>(d.Digits.size())) return;
    // When keep is 0 the first digit still decides: 0.006 to 2 decimals ("6", IntLen -2) empties
    // the string, and the carry at 224 makes "1" with IntLen -1, which is 0.01.
    if (keep < 0) { d.Digits = "0"; d.IntLen = 1; return; }
    const bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9') d.Digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++d.Digits[static_cast<size_t>(i)];
        } else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.IntLen;
        }
    }
    // Reached when keep was 0 and the dropped digit was below '5'.
    if (d.Digits.empty()) { d.Digits = "0"; d.IntLen = 1; }
}

bool Is_Zero(const Decimal_Digits& d) {
    return d.Digits.find_first_not_of('0') == std::string::npos;
}

// Positional text of the digits: at least minInt integer digits, between
// minDec and maxDec decimals (trailing zeros beyond minDec dropped).
std::string Compose(bool negative, const Decimal_Digits& d, int minInt, int minDec, int maxDec) {
    const long n = static_cast<long>(d.Digits.size());
    std::string ip;
    // Positions past the digits are zeros, so "12" with IntLen 4 gives "1200"; leading zeros are
    // stripped next and then padded back up to minInt.
    for (long i = 0; i < d.IntLen; ++i) ip += i < n ? d.Digits[static_cast<size_t>(i)] : '0';
    const size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    while (static_cast<int>(ip.size()) < minInt) ip.insert(ip.begin(), '0');
    std::string fp;
    for (int i = 0; i < maxDec; ++i) {
        // `pos` is negative for values below 0.1: "34" with IntLen -1 gives "034" for three
        // decimals.
        const long pos = d.IntLen + i;
        fp += (pos >= 0 && pos < n) ? d.Digits[static_cast<size_t>(pos)] : '0';
    }
    while (static_cast<int>(fp.size()) > minDec && fp.back() == '0') fp.pop_back();
    // A value that rounded to zero carries no minus sign: -0.001 with "#0.00" gives "0.00".
    std::string out = negative && !Is_Zero(d) ? "-" : "";
    out += ip;
    if (!fp.empty()) out += "." + fp;
    // Only possible with minInt 0 and no decimals shown.
    if (ip.empty() && fp.empty()) out += "0";
    return out;
}

bool Is_Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

double Leading_Number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && Is_Blank(text[i])) ++i;
    // The sign is noted before it is skipped; a sign followed by no digit still gives 0 at 282.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    size_t digits = i - intStart;
    // A plain whole number of up to 15 digits (the usual case: counters) is its digits.
    if (digits > 0 && digits <= 15 &&
        !(i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E'))) {
        int64_t v = 0;
        for (size_t k = intStart; k < i; ++k) v = v * 10 + (text[k] - '0');
        return negative ? -static_cast<double>(v) : static_cast<double>(v);
    }
    std::string num = negative ? "-" : "";
    num.append(text.substr(intStart, digits));
    // The fraction digits count as well, so a text starting with "." is not taken as 0 at 282.
    if (i < text.size() && text[i] == '.') {
        num += text[i++];
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') { num += text[i++]; ++digits; }
    }
    if (digits == 0) return 0.0;
    // An exponent is used only when it has digits: "3e" and "3e+" both read as 3.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string ex = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ex += text[j++];
        const size_t start = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ex += text[j++];
        if (j > start) num += ex;
    }
    double v = 0.0;
    const auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    // Example: "1e999" gives the largest double, and "1e-999" gives 0 with the sign of the text.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest representable end.
        const bool neg = !num.empty() && num[0] == '-';
        const size_t epos = num.find('e');
        const bool tiny = epos != std::string::npos && epos + 1 < num.size() && num[epos + 1] == '-';
        if (tiny) return neg ? -0.0 : 0.0;
        return neg ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
    }
    return v;
}

std::string Num_Text(double n) {
    if (!std::isfinite(n)) return "0";
    if (n == 0) return "0";
    // A whole number of up to 15 digits is its digits (the usual case: counters).
    if (std::fabs(n) < 1e15 && n == std::trunc(n)) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(n));
        return std::string(buf, r.ptr);
    }
    const Decimal_Digits d = To_Digits(n, 15);
    // All significant digits are shown, none rounded away: 0.1 gives fifteen significant digits
    // "100000000000000", trimmed to "1" with IntLen 0, so "0.1" and not its binary tail.
    return Compose(n < 0, d, 1, 0, std::max(0, static_cast<int>(d.Digits.size()) - d.IntLen));
}

std::string Str(double n) {
    const std::string t = Num_Text(n);
    return t[0] == '-' ? t : " " + t;
}

// Only '0' counts before the point and only '0' or '#' after it; every other character is ignored.
// Example: "#0.0#" gives 3.14159 as "3.14" and 2.5 as "2.5".
std::string Format_Pattern(double value, std::string_view pattern) {
    int minInt = 0, minDec = 0, maxDec = 0;
    const size_t point = pattern.find('.');
    const std::string_view ip = pattern.substr(0, point);
    for (char c : ip)
        if (c == '0') ++minInt;
    if (point != std::string_view::npos) {
        for (char c : pattern.substr(point + 1)) {
            if (c == '0') { ++minDec; ++maxDec; }
            else if (c == '#') ++maxDec;
        }
    }
    if (!std::isfinite(value)) value = 0;
    // Shortest digits mean rounding works on the decimal text the value reads as: 2.675 has the
    // digits "2675" and gives "2.68" with two decimals.
    Decimal_Digits d = value == 0 ? Decimal_Digits{"0", 1} : To_Digits(value, 0);
    Round_Digits(d, maxDec);
    return Compose(value < 0, d, minInt, minDec, maxDec);
}

std::string Format_Fixed(double value, int decimals) {
    if (decimals <= 0) return Format_Pattern(value, "#0");
    return Format_Pattern(value, "#0." + std::string(static_cast<size_t>(decimals), '0'));
}

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

uint32_t Hex_Digits_Value(std::string_view text) {
    uint32_t v = 0;
    for (char c : text) {
        const int d = Hex_Digit(c);
        // A character that is not a digit still shifts by four bits; past 8 digits the high digits
        // are shifted out.
        v = (v << 4) | static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    return v;
}

uint32_t Hex_To_Long(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return Hex_Digits_Value(text);
}

uint8_t Hex_To_Byte(std::string_view text) {
    return static_cast<uint8_t>(Hex_Digits_Value(text) & 0xFF);
}

std::string Long_To_Hex(int32_t& value, int digits) {
    if (value < 0) value = 0x7FFF0000;
    const uint32_t v = static_cast<uint32_t>(value);
    // Example: with 3 digits the mask is 0xFFF, so 0x1234 gives "234" and leaves 0x1000 in the
    // variable.
    const uint32_t mask = digits >= 8 ? 0xFFFFFFFFu : digits <= 0 ? 0u : ((1u << (4 * digits)) - 1u);
    std::string out;
    for (int k = digits - 1; k >= 0; --k) {
        // Digits beyond the eighth have no bits to show and are written as '0'.
        const uint32_t d = k < 8 ? (v >> (4 * k)) & 0xF : 0;
        out += static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    }
    value = static_cast<int32_t>(v & ~mask);
    return out;
}

std::string Long_To_Hex(int32_t&& value, int digits) {
    // Lets a temporary be passed; the part that could not be written is dropped.
    int32_t v = value;
    return Long_To_Hex(v, digits);
}

bool Check_CAN_ID(const std::string& text, std::string& normalised, ui::MessageBoxService& msg) {
    size_t first = 0, last = text.size();
    while (first < last && Is_Blank(text[first])) ++first;
    while (last > first && Is_Blank(text[last - 1])) --last;
    std::string t = text.substr(first, last - first);
    // Only a lower-case prefix is taken: "0X1F" gets "0x" added, and its 'X' is then refused as
    // invalid.
    if (t.rfind("0x", 0) != 0) t = "0x" + t;
    std::string digits = t.substr(2);
    for (char c : digits) {
        if (Hex_Digit(c) < 0) {
            msg.MsgBox("Invalid caracter", ui::vbCritical, "error");
            return false;
        }
    }
    // Only the last 8 digits are kept.
    if (digits.size() > 8) digits = digits.substr(digits.size() - 8);
    // Up to 3 digits is an 11-bit identifier, 4 to 8 digits a 29-bit one: "1234" gives
    // "0x00001234". An empty text gives "0x000".
    if (digits.size() > 3) {
        if (digits.size() == 8 && digits[0] != '0' && digits[0] != '1') {
            msg.MsgBox("ID 29bit to high. No more than 0x1FFFFFFF", ui::vbCritical, "error");
            digits = "1FFFFFFF";
        }
        normalised = "0x" + Long_To_Hex(static_cast<int32_t>(Hex_Digits_Value(digits)), 8);
    } else {
        uint32_t v = Hex_Digits_Value(digits);
        // Example: "800" is 2048, reported and clamped to "0x7FF".
        if (v >= 2048) {
            msg.MsgBox("ID 11bit to high. No more than 0x7FF", ui::vbCritical, "error");
            v = 2047;
        }
        normalised = "0x" + Long_To_Hex(static_cast<int32_t>(v), 3);
    }
    return true;
}

namespace {
// Text of at most two characters from a position, empty past the end.
std::string_view Pair(std::string_view s, size_t pos) {
    return pos < s.size() ? s.substr(pos, 2) : std::string_view();
}
}  // namespace

Data_Buffer Parse_ID_Text(const std::string& text) {
    std::string_view digits(text);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    Data_Buffer out;
    // Example: "0x7FF" puts 0x07 in byte 3 and 0xFF in byte 4; "0x00001234" gives 0x80, 0x00, 0x12
    // and 0x34.
    if (digits.size() == 3) {
        out(3) = Hex_To_Byte(digits.substr(0, 1));
        out(4) = Hex_To_Byte(digits.substr(1));
    } else {
        out(1) = static_cast<uint8_t>(Hex_To_Byte(Pair(digits, 0)) | 0x80);
        out(2) = Hex_To_Byte(Pair(digits, 2));
        out(3) = Hex_To_Byte(Pair(digits, 4));
        // Byte 4 takes the last two digits, wherever the text ends.
        out(4) = Hex_To_Byte(digits.size() >= 2 ? digits.substr(digits.size() - 2) : digits);
    }
    return out;
}

uint32_t Etat_Color(uint8_t state, bool valueModified) {
    // A modified value wins over any state; states above 4 give colour 0.
    if (valueModified) return COLOR_MODIFIED;
    switch (state) {
    case 0: return COLOR_EDITED;
    case 1: return COLOR_FROM_DEVICE;
    case 2: return COLOR_FROM_FILE;
    case 3: return COLOR_IDLE;
    case 4: return COLOR_WHITE;
    default: return 0;
    }
}

std::string Version_Text(uint8_t major, uint8_t minor) {
    return Str(major / 16) + "." + Str(major % 16) + "." + Str(minor);
}

std::string Device_UserName(const Images& img) {
    std::string s;
    // Each cell gives the low byte of its value as one character.
    for (int i = 24; i <= 31; ++i) s += static_cast<char>(img.Image_Param[static_cast<size_t>(i)].Value);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return Device_To_Text(s);
}

}  // namespace vrx
