#pragma once
// The simulator on a SocketCAN interface: a raw socket bound to the interface
// (vcan0 for tests, a real can0 for a bench) carries the simulated devices'
// frames. Frames the socket receives go onto a virtual bus holding the devices;
// whatever they send goes out on the socket.
// The interface may go down (frames are dropped until it is up again) or vanish
// (the socket is closed and the interface looked up again every 100 ms, so the
// devices answer again once it is back).
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/VirtualBus.h"
#include "tools/devsim/SimBus.h"

namespace vrx::devsim {

class SocketCanServer {
public:
    explicit SocketCanServer(std::string interfaceName);
    ~SocketCanServer();
    SocketCanServer(const SocketCanServer&) = delete;
    SocketCanServer& operator=(const SocketCanServer&) = delete;

    // Opens the socket on the interface; false with the reason in error.
    bool open(std::string& error);
    const std::string& interfaceName() const { return name_; }
    bool attached() const { return fd_ >= 0; }

    // One round: waits up to timeoutMs for frames, hands them to the devices,
    // sends their answers and live frames.
    void step(int timeoutMs);
    void run(const std::atomic<bool>& stop);
    // The same on a thread of its own (tests).
    void start();
    void stop();

    template <class F>
    auto locked(F&& f) {
        std::lock_guard<std::mutex> g(mutex_);
        return f();
    }
    VirtualBus& bus() { return bus_; }
    SimBus& sim() { return sim_; }
    void setLive(bool on) { live_ = on; }

    // Frames for the interface that could not be written yet are kept up to this many.
    static constexpr size_t OUTPUT_LIMIT = 100000;

private:
    bool openSocket(std::string& error);
    void closeSocket();
    void readSocket();
    void flushOut();
    std::string name_;
    VirtualBus bus_;
    SimBus sim_{bus_};
    std::unique_ptr<VirtualBus::Port> port_;
    int fd_ = -1;
    uint64_t lastAttemptMs_ = 0;
    std::deque<TrameCAN> out_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool live_ = true;
};

}  // namespace vrx::devsim
