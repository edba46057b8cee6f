#include "link/CanusbAscii.h"

namespace vrx::canusb_ascii {

namespace {
constexpr char DIGITS[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parseHex(std::string_view s, uint32_t& out) {
    uint32_t v = 0;
    for (char c : s) {
        int d = hexValue(c);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    out = v;
    return true;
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
    TrameCAN f;
    if (!parseHex(line.substr(1, idDigits), f.ID)) return std::nullopt;
    if (ext ? f.ID > 0x1FFFFFFF : f.ID > 0x7FF) return std::nullopt;
    int len = hexValue(line[1 + idDigits]);
    if (len < 0 || len > 8) return std::nullopt;  // a length above 8 is not a CAN frame
    f.DLC = uint8_t(len);
    f.Flags = uint8_t((ext ? TrameCAN::EXTENDED : 0) | (remote ? TrameCAN::REMOTE : 0));
    size_t pos = 2 + idDigits;
    const size_t dataDigits = remote ? 0 : size_t(2 * len);
    const size_t rest = line.size() - pos;
    if (rest != dataDigits && rest != dataDigits + 4) return std::nullopt;
    for (int i = 0; i < (remote ? 0 : len); ++i) {
        uint32_t b;
        if (!parseHex(line.substr(pos, 2), b)) return std::nullopt;
        f.Data[size_t(i)] = uint8_t(b);
        pos += 2;
    }
    if (rest == dataDigits + 4) {
        uint32_t t;
        if (!parseHex(line.substr(pos, 4), t)) return std::nullopt;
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

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine,
                        const std::function<void()>& onBell) {
    for (char c : bytes) {
        if (c == BEL) {
            if (onBell) onBell();
        } else if (c == CR) {
            if (!overflow_ && onLine) onLine(partial_);
            partial_.clear();
            overflow_ = false;
        } else if (c == '\n' || c == '\0') {
            // line feeds and stray NULs carry nothing in this protocol
        } else if (!overflow_) {
            if (partial_.size() >= MAX_LINE) {
                overflow_ = true;
                partial_.clear();
            } else {
                partial_ += c;
            }
        }
    }
}

}  // namespace vrx::canusb_ascii
