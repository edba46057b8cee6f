#pragma once
// The LAWICEL CANUSB serial ASCII protocol: frame lines and the line splitter,
// shared by the serial backend and the simulator's adapter.
//   tIIILDD..   standard frame (3 hex digits of id, 1 digit of length, 2 per byte)
//   TIIIIIIIILDD..  extended frame;  r / R the same as remote requests (no data)
//   an optional 4-digit time stamp may follow the data (adapter time-stamping on)
//   "\r" acknowledges a command, "\a" (BEL) refuses it, "z\r" / "Z\r" acknowledge a transmit.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "link/TrameCAN.h"

namespace vrx::canusb_ascii {

constexpr char BEL = '\a';
constexpr char CR = '\r';
constexpr size_t MAX_LINE = 40;  // longest valid line is 31 characters

// The command line of a frame, without its "\r"; nothing when the frame cannot be
// expressed (DLC above 8, standard id above 0x7FF, extended id above 29 bits).
std::optional<std::string> encodeFrame(const TrameCAN& frame);

// A received frame line (without "\r"); nothing when malformed (bad digit, length
// above 8, wrong number of digits). stamp receives the adapter's time stamp when present.
std::optional<TrameCAN> decodeFrame(std::string_view line, std::optional<uint16_t>* stamp = nullptr);
// The same into frame; false (frame unspecified) when malformed.
bool decodeFrame(std::string_view line, TrameCAN& frame, std::optional<uint16_t>* stamp = nullptr);

bool isFrameLine(std::string_view line);

// "Sn" index of a bit rate in kbit/s (10 20 50 100 125 250 500 800 1000 -> 0..8); -1 otherwise.
int bitrateIndex(unsigned kbit);
unsigned bitrateFromIndex(int index);  // 0 when out of range

// Splits a byte stream into "\r"-terminated lines and BEL bytes. Partial lines
// are kept across feeds; a line longer than MAX_LINE is dropped whole, or, with
// keepTails(), handed on as its last MAX_LINE bytes (lineOverflowed() says so
// while it is handed on): noise run into the front of a line leaves the line
// at its end.
// Line feeds and stray NULs carry nothing in this protocol: they are skipped, also
// inside a line. onBell(alone) says whether the BEL stands alone, between two
// lines, as a refusal does; one inside a line is part of that line, and while
// that line is handed on, lineHadBell() says so.
class LineSplitter {
public:
    template <class OnLine, class OnBell>
    void feed(std::string_view bytes, OnLine&& onLine, OnBell&& onBell);
    void clear() {
        partial_.clear();
        overflow_ = false;
        bell_ = false;
    }
    bool hasPartial() const { return !partial_.empty(); }
    bool lineHadBell() const { return bell_; }
    // Overlong lines are handed on by their last MAX_LINE bytes.
    void keepTails(bool on) { keepTails_ = on; }
    bool lineOverflowed() const { return overflow_; }

private:
    // The bytes up to the next one that ends or interrupts a line.
    static size_t plainRun(const char* p, size_t n) {
        size_t i = 0;
        // Eight bytes at a time while none of them is special.
        constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
        auto anyZero = [](uint64_t v) { return (v - ONES) & ~v & HIGH; };
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (anyZero(x ^ (CR * ONES)) | anyZero(x ^ (BEL * ONES)) | anyZero(x ^ ('\n' * ONES)) | anyZero(x)) break;
        }
        while (i < n && !isSpecial(p[i])) ++i;
        return i;
    }
    static bool isSpecial(char c) { return c == CR || c == BEL || c == '\n' || c == '\0'; }
    void take(const char* p, size_t n) {
        if (overflow_ && !keepTails_) return;
        if (partial_.size() + n <= MAX_LINE) {
            partial_.append(p, n);
            return;
        }
        overflow_ = true;
        if (!keepTails_) {
            partial_.clear();
            return;
        }
        // The line's last MAX_LINE bytes.
        if (n >= MAX_LINE) {
            partial_.assign(p + n - MAX_LINE, MAX_LINE);
        } else {
            partial_.erase(0, partial_.size() + n - MAX_LINE);
            partial_.append(p, n);
        }
    }

    std::string partial_;
    bool overflow_ = false;
    bool keepTails_ = false;
    bool bell_ = false;  // the line being read has a BEL inside it
};

template <class OnLine, class OnBell>
void LineSplitter::feed(std::string_view bytes, OnLine&& onLine, OnBell&& onBell) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const size_t run = plainRun(p + i, n - i);
        const size_t end = i + run;
        if (end < n && p[end] == CR && partial_.empty() && !overflow_ && !bell_ && run <= MAX_LINE) {
            // A whole line within these bytes: handed on where it lies.
            onLine(std::string_view(p + i, run));
            i = end + 1;
            continue;
        }
        take(p + i, run);
        if (end == n) break;  // the rest of the line comes with the next bytes
        const char c = p[end];
        if (c == BEL) {
            const bool alone = partial_.empty() && !overflow_ && !bell_;
            if (!alone) bell_ = true;
            onBell(alone);
        } else if (c == CR) {
            if (!overflow_ || keepTails_) onLine(std::string_view(partial_));
            partial_.clear();
            overflow_ = false;
            bell_ = false;
        }
        i = end + 1;
    }
}

std::string hex(uint32_t value, int digits);

}  // namespace vrx::canusb_ascii
