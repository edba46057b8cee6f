#pragma once
// Scripted services and virtual time for tests (part of vrx_ui, no Qt).
//
//     VirtualClock clock;                 // GetTickCount/Micros move only when told (or Sleep)
//     VirtualTimers timers(clock);        // fires due timer ticks in time order on advance()
//     registry.setScheduler(&timers);
//     ScriptedMsgBox msg;                 // answers from a queue, vbOK when empty
//     msg.push(vbYes);
//     msg.whileOpen([&](const MsgBoxCall& c) { timers.advance(1000); });   // time passes in the box
//     timers.advance(500);
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Services.h"
#include "ui/Timer.h"

namespace vrx::ui {

struct MsgBoxCall {
    std::string text;
    int style = 0;
    std::string title;
    int answer = 0;
};

class ScriptedMsgBox : public MessageBoxService {
public:
    int MsgBox(const std::string& text, int style = vbOKOnly, const std::string& title = {}) override;
    // Queues the answer of the next box.
    void push(int answer) { answers_.push_back(answer); }
    // The answer when the queue is empty (vbOK unless changed).
    void setDefaultAnswer(int answer) { defaultAnswer_ = answer; }
    // Runs while each box is "open", before it returns its answer (may re-enter the model).
    void whileOpen(std::function<void(const MsgBoxCall&)> f) { whileOpen_ = std::move(f); }
    const std::vector<MsgBoxCall>& calls() const { return calls_; }
    size_t count() const { return calls_.size(); }
    const MsgBoxCall& last() const { return calls_.back(); }
    size_t pending() const { return answers_.size(); }
    void clear() { calls_.clear(); }

private:
    std::deque<int> answers_;
    int defaultAnswer_ = vbOK;
    std::function<void(const MsgBoxCall&)> whileOpen_;
    std::vector<MsgBoxCall> calls_;
};

class ScriptedFileDialog : public FileDialogService {
public:
    std::optional<std::string> ShowDialog(const FileDialogRequest& request) override;
    // Queues the result of the next dialog: a path, or std::nullopt for Cancel.
    void push(std::optional<std::string> result) { results_.push_back(std::move(result)); }
    // Every request seen; an empty queue answers Cancel.
    const std::vector<FileDialogRequest>& requests() const { return requests_; }
    const FileDialogRequest& last() const { return requests_.back(); }

private:
    std::deque<std::optional<std::string>> results_;
    std::vector<FileDialogRequest> requests_;
};

class RecordingBeep : public BeepService {
public:
    void MessageBeep(int type) override { beeps.push_back(type); }
    std::vector<int> beeps;
};

// Time stands still until a test advances it or the code sleeps.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(uint32_t startTickMs = 0) : startMs_(startTickMs) {}
    uint32_t GetTickCount() override;
    uint64_t Micros() override;
    void Sleep(uint32_t ms) override { micros_ += uint64_t(ms) * 1000; }
    void BusyWait(uint32_t us) override { micros_ += us; }
    // Moves the clock (no timer fires; see VirtualTimers::advance).
    void advanceMicros(uint64_t us) { micros_ += us; }
    void advanceMs(uint64_t ms) { micros_ += ms * 1000; }
    // Each Micros() call lets this much time pass first (for busy-waits); 0 by default.
    void setMicrosPerRead(uint64_t us) { perRead_ = us; }
    // Virtual milliseconds since the clock was made.
    uint64_t nowMs() const { return micros_ / 1000; }
    uint64_t nowMicros() const { return micros_; }

private:
    uint32_t startMs_;
    uint64_t micros_ = 0;
    uint64_t perRead_ = 0;
};

// Drives timers on a VirtualClock: advance(ms) fires every due tick in time order (ties in
// the order the timers started), moving the clock to each tick's time, then to the end.
// A handler may call advance() again (a scripted modal box letting time pass): the nested
// call fires the other timers; ticks of the timer whose handler is running are dropped.
class VirtualTimers : public TimerScheduler {
public:
    explicit VirtualTimers(VirtualClock& clock) : clock_(clock) {}
    ~VirtualTimers() override;
    void attach(Timer& t) override;
    void detach(Timer& t) override;
    void update(Timer& t) override;
    void advance(uint64_t ms);
    // Fires what is due at the current time without moving the clock.
    void runDue() { advance(0); }
    // Ticks fired so far, in order (timer name and index, virtual ms).
    struct Fired {
        std::string name;
        int index;
        uint64_t atMs;
    };
    const std::vector<Fired>& log() const { return log_; }
    // Off: ticks are not logged (a long timed run, whose log would keep growing).
    void keepLog(bool on) { keepLog_ = on; }
    VirtualClock& clock() { return clock_; }
    // What else wakes the event loop besides the timers (a descriptor turning
    // readable): `nextUs` says when it next may (UINT64_MAX: nothing awaited;
    // never before now), and advance() runs `fire` at that time, before any
    // tick due later, as often as it is due.
    struct Wakeup {
        std::function<uint64_t()> nextUs;
        std::function<void()> fire;
    };
    void setWakeup(Wakeup w) { wakeup_ = std::move(w); }

private:
    struct Slot {
        Timer* timer;
        bool scheduled = false;
        uint64_t due = 0;
        uint64_t seq = 0;
    };
    Slot* slot(Timer& t) { return static_cast<Slot*>(t.schedulerData); }
    VirtualClock& clock_;
    std::vector<Slot*> slots_;
    uint64_t seq_ = 0;
    std::vector<Fired> log_;
    bool keepLog_ = true;
    Wakeup wakeup_;
};

// Descriptor watches for tests: ready(fd) runs the watch's callback, as the event
// loop would when the descriptor turns readable.
class VirtualDescriptorWatch : public DescriptorWatchService {
public:
    void watch(int fd, std::function<void()> onReadable) override {
        if (fd < 0) return;
        watches_[fd] = std::move(onReadable);
        held_.erase(fd);
    }
    void unwatch(int fd) override {
        watches_.erase(fd);
        held_.erase(fd);
    }
    void setEnabled(int fd, bool on) override {
        if (!watches_.count(fd)) return;
        if (on)
            held_.erase(fd);
        else
            held_.insert(fd);
    }
    bool watching(int fd) const override { return watches_.count(fd) != 0; }
    bool held(int fd) const { return held_.count(fd) != 0; }
    // False when nothing watches fd or its watch is held.
    bool ready(int fd) {
        auto it = watches_.find(fd);
        if (it == watches_.end() || held_.count(fd)) return false;
        std::function<void()> f = it->second;  // the callback may unwatch itself
        ++readyCalls;
        f();
        return true;
    }
    uint64_t readyCalls = 0;

private:
    std::map<int, std::function<void()>> watches_;
    std::set<int> held_;
};

// Records every change notification (for tests of the model's notifications).
class RecordingObserver : public UiObserver {
public:
    struct Entry {
        Control* control;
        Change change;
    };
    void changed(Control& c, const Change& ch) override { entries.push_back({&c, ch}); }
    void destroyed(Control& c) override;
    size_t count(const Control& c, PropId id) const;
    std::vector<Entry> entries;
};

}  // namespace vrx::ui
