#pragma once
// The simulator behind a pseudo-terminal: the host opens the slave side as if it
// were a CANUSB adapter's serial port; the master side is answered by a
// CanusbSerialEngine whose CAN side is a virtual bus carrying simulated devices.
// The server keeps its own descriptor on the slave, so a host that closes the
// tty and opens it again finds it as before; replies the host does not read are
// kept up to a limit, then dropped.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "link/VirtualBus.h"
#include "tools/devsim/CanusbSerialEngine.h"
#include "tools/devsim/SimBus.h"

namespace vrx::devsim {

class PtyServer {
public:
    PtyServer();
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal (raw mode); false with the reason in error.
    bool open(std::string& error);
    const std::string& slavePath() const { return slavePath_; }

    // One round: waits up to timeoutMs for the host, answers, forwards bus frames.
    void step(int timeoutMs);
    // Rounds until stop becomes true.
    void run(const std::atomic<bool>& stop);
    // The same on a thread of its own (tests).
    void start();
    void stop();
    // The adapter is pulled out: the server stops and both sides of the
    // pseudo-terminal close, so the host's tty reports a hang-up. open() and
    // start() again make a new one (at a new path).
    void hangUp();

    // Access to the bus, devices and engine from another thread than the server's.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard<std::mutex> g(mutex_);
        return f();
    }
    VirtualBus& bus() { return bus_; }
    SimBus& sim() { return sim_; }
    CanusbSerialEngine& engine() { return engine_; }
    // Raw bytes for the host, as if the adapter had sent them.
    void inject(const std::string& bytes);
    // Bytes injected or answered that wait to be written to the host.
    size_t pendingOut();
    // Every byte the host wrote, in order (bounded).
    std::string received();
    // Bytes the host wrote that the server has not read yet.
    size_t pendingIn();

    // Live frames of the devices (on unless turned off, e.g. by "devsim --no-live").
    void setLive(bool on) { live_ = on; }
    // Devices nobody talks to announce themselves once a second (on), or stay
    // silent until asked (off).
    void setAnnounce(bool on) { announce_ = on; }

    // Fault injection: the adapter goes silent for `d` from now: it reads
    // nothing from the host, answers nothing and hands on no frame from the bus
    // (the host's bytes wait on the line); then it takes up what waits.
    void silentFor(std::chrono::milliseconds d) {
        silentUntil_ = std::chrono::steady_clock::now() + d;
    }
    bool silent() const { return std::chrono::steady_clock::now() < silentUntil_.load(); }

    // Fault injection: noise on the serial line beside the adapter's replies,
    // `linesPerSecond` lines of it, each ended by a carriage return (so that it
    // never runs into a reply): printable text, random bytes (BEL among them),
    // or stray replies ("z", "Z", BEL). RunInto: `linesPerSecond` bursts of 1 to
    // 6 random bytes (CR and BEL among them) with no carriage return of their
    // own, each in front of one of the lines the adapter sends (a reply, a
    // frame, a command's answer), which it runs into. None: off.
    enum class Noise { None, PrintableLines, RandomBytes, StrayReplies, RunInto };
    void setNoise(Noise kind, unsigned linesPerSecond = 10000) {
        std::lock_guard<std::mutex> g(mutex_);
        noise_ = kind;
        noiseRate_ = linesPerSecond;
        noiseSince_ = std::chrono::steady_clock::now();
        noiseLines_ = 0;
    }
    // Noise lines put on the line so far.
    uint64_t noiseLines() {
        std::lock_guard<std::mutex> g(mutex_);
        return noiseTotal_;
    }

    // Fault injection: everything the adapter sends (replies, answers, frames
    // from the bus) reaches the host `d` late, as through a slow USB bridge; the
    // adapter itself carries frames at once. Zero: off.
    // With a jitter, each part comes up to `jitter` later still, drawn from
    // `seed`, never before what was sent ahead of it.
    void setReplyDelay(std::chrono::milliseconds d, std::chrono::milliseconds jitter = std::chrono::milliseconds(0),
                       uint64_t seed = 1) {
        std::lock_guard<std::mutex> g(mutex_);
        delay_ = d;
        jitter_ = jitter;
        jitterSeed_ = seed;
    }
    // Fault injection: the adapter goes silent for `length` (as silentFor),
    // `after` the host first opened its channel.
    void silentAfterOpen(std::chrono::milliseconds after, std::chrono::milliseconds length) {
        std::lock_guard<std::mutex> g(mutex_);
        silentAfter_ = after;
        silentLength_ = length;
        silencePlanned_ = length.count() > 0;
    }

    static constexpr size_t OUTPUT_LIMIT = 4 << 20;

private:
    void flushOut();
    VirtualBus bus_;
    SimBus sim_{bus_};
    CanusbSerialEngine engine_{bus_};
    int master_ = -1, slave_ = -1;
    std::string slavePath_;
    std::string out_;
    std::string in_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool live_ = true;
    std::atomic<bool> announce_{true};
    bool wasOpen_ = false;
    std::atomic<std::chrono::steady_clock::time_point> silentUntil_{};
    Noise noise_ = Noise::None;
    unsigned noiseRate_ = 0;
    std::chrono::steady_clock::time_point noiseSince_{};
    uint64_t noiseLines_ = 0, noiseTotal_ = 0;
    uint32_t noiseSeed_ = 12345;
    void addNoise();  // under the lock
    void runInto(size_t from);  // the bursts due, into what this round sent from `from` on
    std::chrono::milliseconds delay_{0}, jitter_{0};
    uint64_t jitterSeed_ = 1;
    uint64_t jitterDraw();  // under the lock: 0 .. jitter_ in microseconds
    std::chrono::milliseconds silentAfter_{0}, silentLength_{0};
    bool silencePlanned_ = false;
    std::chrono::steady_clock::time_point openedAt_{};  // when the host first opened the channel
    // What the adapter sent, each part with the time it reaches the host (a delay set).
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> late_;
};

// Text from the command line (UTF-8) as the device stores it (Windows-1252).
std::string Utf8ToCp1252(const std::string& utf8);

}  // namespace vrx::devsim
