#pragma once
// The LAWICEL CANUSB serial ASCII protocol: frame lines and the line splitter,
// shared by the serial backend and the simulator's adapter.
//   tIIILDD..   standard frame (3 hex digits of id, 1 digit of length, 2 per byte)
//   TIIIIIIIILDD..  extended frame;  r / R the same as remote requests (no data)
//   an optional 4-digit time stamp may follow the data (adapter time-stamping on)
//   "\r" acknowledges a command, "\a" (BEL) refuses it, "z\r" / "Z\r" acknowledge a transmit.
#include <cstdint>
#include <functional>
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

bool isFrameLine(std::string_view line);

// "Sn" index of a bit rate in kbit/s (10 20 50 100 125 250 500 800 1000 -> 0..8); -1 otherwise.
int bitrateIndex(unsigned kbit);
unsigned bitrateFromIndex(int index);  // 0 when out of range

// Splits a byte stream into "\r"-terminated lines and lone BEL bytes. Partial lines
// are kept across feeds; a line longer than MAX_LINE is dropped whole.
class LineSplitter {
public:
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine,
              const std::function<void()>& onBell);
    void clear() { partial_.clear(); overflow_ = false; }
    bool hasPartial() const { return !partial_.empty(); }

private:
    std::string partial_;
    bool overflow_ = false;
};

std::string hex(uint32_t value, int digits);

}  // namespace vrx::canusb_ascii
