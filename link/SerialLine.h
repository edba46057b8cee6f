#pragma once
// The byte line and the clock a serial adapter port works over. The program's
// line is the host's tty (TtyLine); a test's is a simulated adapter on virtual
// time, so that a run of minutes on a slow line takes milliseconds and a seed
// replays it exactly. The port never looks at another clock than its line's.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vrx {

class SerialLine {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~SerialLine() = default;

    // Opens the device at `path` (raw, no flow control, reads never block);
    // false with `error` saying why.
    virtual bool open(const std::string& path, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Drops what the line holds both ways (the bytes of an earlier run).
    virtual void flush() {}

    enum class Result { Ok, Stalled, Lost };
    // Writes every byte: Ok; Stalled when the line took nothing more for
    // `timeout`; Lost (the device went away) with `error` saying why.
    virtual Result write(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) = 0;
    // Reads at most `size` bytes of what the line holds, waiting up to `wait`
    // for the first one: the count read (0: nothing came), or -1 when the
    // device went away (`error` says why).
    virtual long read(char* buf, size_t size, std::chrono::microseconds wait, std::string& error) = 0;

    // A descriptor that turns readable when bytes arrive; -1 when there is none.
    virtual int readableFd() const { return -1; }
    // Whether a device exists at `path` (an adapter plugged in).
    virtual bool exists(const std::string& path) const = 0;
    // The line's clock.
    virtual TimePoint now() const = 0;
};

// The host's serial tty.
class TtyLine final : public SerialLine {
public:
    ~TtyLine() override;
    bool open(const std::string& path, std::string& error) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    void flush() override;
    Result write(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) override;
    long read(char* buf, size_t size, std::chrono::microseconds wait, std::string& error) override;
    int readableFd() const override { return fd_; }
    bool exists(const std::string& path) const override;
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

private:
    int fd_ = -1;
};

}  // namespace vrx
