#include "tools/devsim/PtyServer.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vrx::devsim {

PtyServer::PtyServer() = default;

PtyServer::~PtyServer() {
    stop();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

bool PtyServer::open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slavePath_ = name;
    // Our own hold on the slave: the line stays up while hosts come and go.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = slavePath_ + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyServer::hangUp() {
    stop();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

void PtyServer::inject(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    out_ += bytes;
}

size_t PtyServer::pendingOut() {
    std::lock_guard<std::mutex> g(mutex_);
    return out_.size();
}

std::string PtyServer::received() {
    std::lock_guard<std::mutex> g(mutex_);
    return in_;
}

size_t PtyServer::pendingIn() {
    // Under the lock: a round that read bytes has taken them in by then.
    std::lock_guard<std::mutex> g(mutex_);
    int n = 0;
    if (master_ < 0 || ::ioctl(master_, FIONREAD, &n) != 0) return 0;
    return size_t(std::max(n, 0));
}

void PtyServer::flushOut() {
    if (out_.size() > OUTPUT_LIMIT) out_.erase(0, out_.size() - OUTPUT_LIMIT);  // nobody reads: drop the oldest
    while (!out_.empty()) {
        ssize_t n = ::write(master_, out_.data(), out_.size());
        if (n > 0) {
            out_.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: the host's side is full; try again next round
    }
}

void PtyServer::step(int timeoutMs) {
    if (master_ < 0) return;
    const auto quietLeft = silentUntil_.load() - std::chrono::steady_clock::now();
    if (quietLeft > std::chrono::nanoseconds(0)) {
        // Silent: the host's bytes wait on the line.
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(quietLeft, std::chrono::milliseconds(std::max(timeoutMs, 1))));
        return;
    }
    short events = POLLIN;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!out_.empty()) events |= POLLOUT;
    }
    // A paced frame due sooner is handed on at its time, as the adapter hands a
    // frame on once the bus carried it.
    std::chrono::nanoseconds wait = std::chrono::milliseconds(std::max(timeoutMs, 0));
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (auto due = engine_.nextBusFrameIn()) wait = std::min(wait, *due);
    }
    pollfd p{master_, events, 0};
    const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
    int r = ::ppoll(&p, 1, &ts, nullptr);
    std::lock_guard<std::mutex> g(mutex_);
    const size_t sentBefore = out_.size();
    // Noise comes when it comes: ahead of the replies to what the host wrote meanwhile.
    addNoise();
    if (r > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        for (int i = 0; i < 64; ++i) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                std::string_view bytes(buf, size_t(n));
                if (in_.size() > OUTPUT_LIMIT) in_.erase(0, in_.size() / 2);
                in_.append(bytes);
                out_ += engine_.feed(bytes);
                out_ += engine_.drainBus();  // answers right behind the "z" of their request
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
    }
    if (engine_.channelOpen() && !wasOpen_) {
        sim_.powerCycle();  // the bench comes up with the bus
        if (openedAt_ == std::chrono::steady_clock::time_point{}) openedAt_ = std::chrono::steady_clock::now();
    }
    wasOpen_ = engine_.channelOpen();
    if (silencePlanned_ && openedAt_ != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() >= openedAt_ + silentAfter_) {
        silencePlanned_ = false;
        silentUntil_ = std::chrono::steady_clock::now() + silentLength_;
    }
    if (engine_.channelOpen()) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        if (announce_) sim_.heartbeat(static_cast<uint64_t>(now.count()));
        if (live_) sim_.live(static_cast<uint64_t>(now.count()));
    }
    out_ += engine_.drainBus();  // frames the devices sent by themselves, paced frames
    runInto(sentBefore);
    if (delay_.count() > 0 || !late_.empty()) {
        // A slow bridge: what this round sent reaches the host later, in order.
        const auto now = std::chrono::steady_clock::now();
        if (out_.size() > sentBefore) {
            auto due = now + delay_ + std::chrono::microseconds(jitterDraw());
            if (!late_.empty() && due < late_.back().first) due = late_.back().first;  // in order
            late_.emplace_back(due, out_.substr(sentBefore));
            out_.resize(sentBefore);
        }
        while (!late_.empty() && late_.front().first <= now) {
            out_ += late_.front().second;
            late_.pop_front();
        }
    }
    flushOut();
}

uint64_t PtyServer::jitterDraw() {
    if (jitter_.count() <= 0) return 0;
    // splitmix64, as the line's fault schedules draw.
    uint64_t z = (jitterSeed_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z % (uint64_t(jitter_.count()) * 1000 + 1);
}

void PtyServer::addNoise() {
    if (noise_ == Noise::None || noiseRate_ == 0) return;
    const auto elapsed = std::chrono::steady_clock::now() - noiseSince_;
    const uint64_t due = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) * noiseRate_ / 1000000;
    auto next = [this] {  // a small linear congruential generator: the same noise every run
        noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
        return (noiseSeed_ >> 8) & 0xFFFF;
    };
    for (; noiseLines_ < due; ++noiseLines_, ++noiseTotal_) {
        switch (noise_) {
            case Noise::PrintableLines: {
                const unsigned n = 1 + next() % 40;
                for (unsigned i = 0; i < n; ++i) out_ += char(0x20 + next() % 95);
                break;
            }
            case Noise::RandomBytes: {
                const unsigned n = 1 + next() % 24;
                for (unsigned i = 0; i < n; ++i) {
                    char c = char(next() % 256);
                    if (c == '\r') c = canusb_ascii::BEL;
                    out_ += c;
                }
                break;
            }
            case Noise::StrayReplies: {
                static const char* const REPLIES[] = {"z", "Z", "\a"};
                out_ += REPLIES[next() % 3];
                break;
            }
            case Noise::RunInto: return;  // bursts go in front of what the adapter sends (runInto)
            case Noise::None: break;
        }
        out_ += '\r';
    }
}

void PtyServer::runInto(size_t from) {
    if (noise_ != Noise::RunInto || noiseRate_ == 0 || out_.size() <= from) return;
    const auto elapsed = std::chrono::steady_clock::now() - noiseSince_;
    const uint64_t due = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) * noiseRate_ / 1000000;
    // Bursts due while the adapter sent nothing ran into one another: they wait
    // for what it sends next as one.
    if (due > noiseLines_ + 1) {
        noiseTotal_ += due - noiseLines_ - 1;
        noiseLines_ = due - 1;
    }
    auto next = [this] {
        noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
        return (noiseSeed_ >> 8) & 0xFFFF;
    };
    // Where the lines this round sent begin: each burst lands in front of one of them.
    std::vector<size_t> starts{from};
    for (size_t i = from; i + 1 < out_.size(); ++i)
        if (out_[i] == canusb_ascii::CR || out_[i] == canusb_ascii::BEL) starts.push_back(i + 1);
    std::vector<std::pair<size_t, std::string>> bursts;
    for (; noiseLines_ < due; ++noiseLines_, ++noiseTotal_) {
        std::string burst;
        const unsigned n = 1 + next() % 6;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned r = next() % 16;
            burst += r == 0 ? canusb_ascii::CR : r == 1 ? canusb_ascii::BEL : char(next() % 256);
        }
        bursts.emplace_back(starts[next() % starts.size()], std::move(burst));
    }
    // From the last position back, so that the earlier ones stay where they were.
    std::sort(bursts.begin(), bursts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, burst] : bursts) out_.insert(at, burst);
}

void PtyServer::run(const std::atomic<bool>& stop) {
    // Paced answers become due between the host's writes: look every millisecond,
    // as an adapter hands them on when the bus carried them.
    while (!stop.load()) step(1);
}

void PtyServer::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(stop_); });
}

void PtyServer::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string Utf8ToCp1252(const std::string& utf8) {
    iconv_t cd = ::iconv_open("CP1252//TRANSLIT", "UTF-8");
    if (cd == iconv_t(-1)) return utf8;
    std::string out(utf8.size() + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (errno == EILSEQ || errno == EINVAL) {  // not convertible: a question mark, go on
                ++in;
                --inLeft;
                if (outLeft > 0) {
                    *o++ = '?';
                    --outLeft;
                }
                continue;
            }
            break;
        }
    }
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace vrx::devsim
