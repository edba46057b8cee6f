/*
 * Encodes and decodes CANUSB ASCII frame lines and maps bit rates to their Sn indices. Hex digits
 * are read through a 256-entry table that gives -1 for non-digits. Extended ids and each run of
 * four data bytes are read eight digits at once by hex8, while shorter fields go through
 * parseHex's digit loop.
 */
#include "link/CanusbAscii.h"

#include <bit>
#include <cstring>

namespace vrx::canusb_ascii {

namespace {
constexpr char DIGITS[] = "0123456789ABCDEF";

// Value of each byte as a hex digit, -1 for anything else.
struct HexTable {
    int8_t v[256];
    constexpr HexTable() : v() {
        for (int c = 0; c < 256; ++c)
            v[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                              : -1);
    }
};
constexpr HexTable HEX{};

// The unsigned cast sends bytes above 0x7F to entries 128..255 rather than to a negative index.
int hexValue(char c) { return HEX.v[static_cast<uint8_t>(c)]; }

// Reads n digits, most significant first, without stopping at a bad one; up to 8 digits fit in
// out.
bool parseHex(const char* p, size_t n, uint32_t& out) {
    uint32_t v = 0;
    int bad = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = hexValue(p[i]);
        bad |= d;  // a negative digit leaves the sign bit set
        // The & 0xF keeps the shift defined for a bad digit, whose result the false return throws
        // away.
        v = v << 4 | uint32_t(d & 0xF);
    }
    out = v;
    return bad >= 0;
}

// The number eight hex digits at p spell, the eight bytes taken at once. False
// when one is no hex digit.
bool hex8(const char* p, uint32_t& out) {
    if constexpr (std::endian::native != std::endian::little) {
        return parseHex(p, 8, out);
    } else {
        constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
        uint64_t x;
        std::memcpy(&x, p, 8);
        // A byte with its top bit set is no digit, and excluding such bytes keeps the per-byte
        // sums below from carrying into the next byte.
        if (x & HIGH) return false;
        // Bytewise "at least c" for bytes below 0x80: no carry crosses a byte.
        auto atLeast = [](uint64_t v, unsigned c) { return (v + (0x80 - c) * ONES) & HIGH; };
        // '7' (0x37) plus 0x50 sets the top bit, and plus 0x46 does not, so it counts as a digit.
        const uint64_t digit = atLeast(x, '0') & ~atLeast(x, '9' + 1);
        const uint64_t folded = x | 0x20 * ONES;  // 'A'..'F' as 'a'..'f'
        const uint64_t letter = atLeast(folded, 'a') & ~atLeast(folded, 'f' + 1);
        // The two masks never share a byte, so only an input where every byte passed yields
        // exactly HIGH.
        if ((digit | letter) != HIGH) return false;
        // Letters have low nibble 1..6, so adding 9 gives 10..15, e.g. 'F' 0x46 gives 6 + 9 = 15.
        uint64_t v = (x & 0x0F * ONES) + (letter >> 7) * 9;  // one digit's value per byte
        // Each 16-bit lane now holds one byte: its first digit in the high nibble, its second in
        // the low.
        v = (v & 0x000F000F000F000Full) << 4 | (v >> 8 & 0x000F000F000F000Full);
        v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
        v = (v | v >> 16) & 0xFFFFFFFFull;  // the bytes in the order written, first lowest
        const auto b = static_cast<uint32_t>(v);
        // A byte swap makes the first-written byte the most significant, e.g. "12345678" goes from
        // 0x78563412 to 0x12345678.
        out = (b >> 24) | (b >> 8 & 0xFF00u) | (b << 8 & 0xFF0000u) | (b << 24);
        return true;
    }
}

// A rate's position in this list is its Sn index.
constexpr unsigned RATES[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
}  // namespace

std::string hex(uint32_t value, int digits) {
    // Digits are filled from the right and higher bits are dropped, e.g. hex(0x1AB, 2) gives "AB".
    std::string s(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) s[size_t(i)] = DIGITS[value & 0xF];
    return s;
}

std::optional<std::string> encodeFrame(const TrameCAN& f) {
    if (f.DLC > 8) return std::nullopt;
    const bool ext = f.extended();
    const bool remote = (f.Flags & TrameCAN::REMOTE) != 0;
    if (ext ? f.ID > 0x1FFFFFFF : f.ID > 0x7FF) return std::nullopt;
    std::string s;
    s += ext ? (remote ? 'R' : 'T') : (remote ? 'r' : 't');
    s += hex(f.ID, ext ? 8 : 3);
    // DLC is at most 8 here, so its decimal digit is also its hex digit.
    s += char('0' + f.DLC);
    if (!remote)
        for (int i = 0; i < f.DLC; ++i) s += hex(f.Data[size_t(i)], 2);
    return s;
}

bool isFrameLine(std::string_view line) {
    return !line.empty() && (line[0] == 't' || line[0] == 'T' || line[0] == 'r' || line[0] == 'R');
}

std::optional<TrameCAN> decodeFrame(std::string_view line, std::optional<uint16_t>* stamp) {
    TrameCAN f;
    if (!decodeFrame(line, f, stamp)) return std::nullopt;
    return f;
}

bool decodeFrame(std::string_view line, TrameCAN& f, std::optional<uint16_t>* stamp) {
    if (!isFrameLine(line)) return false;
    const bool ext = line[0] == 'T' || line[0] == 'R';
    const bool remote = line[0] == 'r' || line[0] == 'R';
    const size_t idDigits = ext ? 8 : 3;
    // The shortest line is the id plus its length digit, e.g. "t1230".
    if (line.size() < 1 + idDigits + 1) return false;
    const char* p = line.data();
    // Reset first, so flags and data bytes past DLC read as zero.
    f = TrameCAN{};
    if (ext) {
        if (!hex8(p + 1, f.ID)) return false;
    } else if (!parseHex(p + 1, idDigits, f.ID)) {
        return false;
    }
    if (ext ? f.ID > 0x1FFFFFFF : f.ID > 0x7FF) return false;
    int len = hexValue(p[1 + idDigits]);
    if (len < 0 || len > 8) return false;  // a length above 8 is not a CAN frame
    f.DLC = uint8_t(len);
    f.Flags = uint8_t((ext ? TrameCAN::EXTENDED : 0) | (remote ? TrameCAN::REMOTE : 0));
    size_t pos = 2 + idDigits;
    const size_t dataDigits = remote ? 0 : size_t(2 * len);
    const size_t rest = line.size() - pos;
    // The remainder must be exactly the data digits, or those plus a four-digit stamp; "t1232AABB"
    // leaves 4 = 2 * 2.
    if (rest != dataDigits && rest != dataDigits + 4) return false;
    const int bytes = remote ? 0 : len;
    int i = 0;
    for (; i + 4 <= bytes; i += 4, pos += 8) {
        uint32_t four;
        if (!hex8(p + pos, four)) return false;
        // hex8 returns the first byte as the most significant one.
        for (int k = 0; k < 4; ++k) f.Data[size_t(i + k)] = uint8_t(four >> (24 - 8 * k));
    }
    int bad = 0;
    for (; i < bytes; ++i, pos += 2) {
        const int hi = hexValue(p[pos]), lo = hexValue(p[pos + 1]);
        bad |= hi | lo;
        f.Data[size_t(i)] = uint8_t((hi & 0xF) << 4 | (lo & 0xF));
    }
    if (bad < 0) return false;
    if (rest == dataDigits + 4) {
        uint32_t t;
        if (!parseHex(p + pos, 4, t)) return false;
        if (stamp) *stamp = uint16_t(t);
    } else if (stamp) {
        // An absent stamp clears the caller's value, so an earlier frame's stamp does not remain.
        stamp->reset();
    }
    return true;
}

int bitrateIndex(unsigned kbit) {
    for (int i = 0; i < 9; ++i)
        if (RATES[i] == kbit) return i;
    return -1;
}

unsigned bitrateFromIndex(int index) { return index >= 0 && index < 9 ? RATES[index] : 0; }

}  // namespace vrx::canusb_ascii
