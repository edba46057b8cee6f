#pragma once
// An adapter's channel that keeps a log of what the program sent through it and
// of the own-frame echoes it read back, and otherwise passes everything to the
// channel it wraps (the SocketCAN backend in these tests).
#include <memory>
#include <vector>

#include "link/CanPort.h"

namespace vrx::vm {

struct PortLog {
    std::vector<TrameCAN> sent;     // every frame the channel took, in order
    std::vector<TrameCAN> echoes;   // every own frame read back (or dropped by a flush), in order
    std::vector<TrameCAN> received; // frames from the bus read
    size_t attempts = 0;            // sends asked for, taken or not
    size_t sentAtOpen = 0, echoesAtOpen = 0;  // the logs' sizes at the last open
};

class RecordingPort final : public CanPort {
public:
    RecordingPort(std::unique_ptr<CanPort> inner, PortLog& log) : inner_(std::move(inner)), log_(log) {}
    bool open(const PortSettings& s) override {
        log_.sentAtOpen = log_.sent.size();
        log_.echoesAtOpen = log_.echoes.size();
        return inner_->open(s);
    }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    SendStatus send(const TrameCAN& f) override {
        ++log_.attempts;
        const SendStatus r = inner_->send(f);
        if (r == SendStatus::Sent) log_.sent.push_back(f);
        return r;
    }
    bool receive(TrameCAN& f, bool& ownEcho) override {
        if (!inner_->receive(f, ownEcho)) return false;
        if (ownEcho)
            log_.echoes.push_back(f);
        else
            log_.received.push_back(f);
        return true;
    }
    std::optional<PortStatus> status() override { return inner_->status(); }
    std::optional<std::string> version() override { return inner_->version(); }
    // Drops what waits as the backends do, one frame after the other, so that the
    // echoes dropped are logged too.
    void flushReceive() override {
        TrameCAN f;
        bool echo = false;
        for (int i = 0; i < 100000 && receive(f, echo); ++i) {
        }
    }
    int probe() override { return inner_->probe(); }
    bool lost() const override { return inner_->lost(); }
    const std::string& lastError() const override { return inner_->lastError(); }
    std::string deviceName() const override { return inner_->deviceName(); }

private:
    std::unique_ptr<CanPort> inner_;
    PortLog& log_;
};

}  // namespace vrx::vm
