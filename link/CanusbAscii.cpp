#include "link/CanusbAscii.h"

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

int hexValue(char c) { return HEX.v[static_cast<uint8_t>(c)]; }

bool parseHex(const char* p, size_t n, uint32_t& out) {
    uint32_t v = 0;
    int bad = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = hexValue(p[i]);
        bad |= d;  // a negative digit leaves the sign bit set
        v = v << 4 | uint32_t(d & 0xF);
    }
    out = v;
    return bad >= 0;
}

constexpr unsigned RATES[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
}  // namespace

std::string hex(uint32_t value, int digits) {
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
    s += char('0' + f.DLC);
    if (!remote)
        for (int i = 0; i < f.DLC; ++i) s += hex(f.Data[size_t(i)], 2);
    return s;
}

bool isFrameLine(std::string_view line) {
    return !line.empty() && (line[0] == 't' || line[0] == 'T' || line[0] == 'r' || line[0] == 'R');
}

std::optional<TrameCAN> decodeFrame(std::string_view line, std::optional<uint16_t>* stamp) {
    if (!isFrameLine(line)) return std::nullopt;
    const bool ext = line[0] == 'T' || line[0] == 'R';
    const bool remote = line[0] == 'r' || line[0] == 'R';
    const size_t idDigits = ext ? 8 : 3;
    if (line.size() < 1 + idDigits + 1) return std::nullopt;
    const char* p = line.data();
    TrameCAN f;
    if (!parseHex(p + 1, idDigits, f.ID)) return std::nullopt;
    if (ext ? f.ID > 0x1FFFFFFF : f.ID > 0x7FF) return std::nullopt;
    int len = hexValue(p[1 + idDigits]);
    if (len < 0 || len > 8) return std::nullopt;  // a length above 8 is not a CAN frame
    f.DLC = uint8_t(len);
    f.Flags = uint8_t((ext ? TrameCAN::EXTENDED : 0) | (remote ? TrameCAN::REMOTE : 0));
    size_t pos = 2 + idDigits;
    const size_t dataDigits = remote ? 0 : size_t(2 * len);
    const size_t rest = line.size() - pos;
    if (rest != dataDigits && rest != dataDigits + 4) return std::nullopt;
    int bad = 0;
    for (int i = 0; i < (remote ? 0 : len); ++i) {
        const int hi = hexValue(p[pos]), lo = hexValue(p[pos + 1]);
        bad |= hi | lo;
        f.Data[size_t(i)] = uint8_t((hi & 0xF) << 4 | (lo & 0xF));
        pos += 2;
    }
    if (bad < 0) return std::nullopt;
    if (rest == dataDigits + 4) {
        uint32_t t;
        if (!parseHex(p + pos, 4, t)) return std::nullopt;
        if (stamp) *stamp = uint16_t(t);
    } else if (stamp) {
        stamp->reset();
    }
    return f;
}

int bitrateIndex(unsigned kbit) {
    for (int i = 0; i < 9; ++i)
        if (RATES[i] == kbit) return i;
    return -1;
}

unsigned bitrateFromIndex(int index) { return index >= 0 && index < 9 ? RATES[index] : 0; }

}  // namespace vrx::canusb_ascii
