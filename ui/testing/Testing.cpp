/*
 * Test doubles for the UI services. The scripted message box and file dialog answer from queues
 * and record each call. VirtualClock moves only when told. VirtualTimers keeps one heap Slot per
 * attached Timer, reached through Timer::schedulerData, and advance fires due wakeups and ticks in
 * time order while stepping the clock. RecordingObserver keeps and filters change entries.
 */
#include "ui/testing/Testing.h"

#include <algorithm>

#include "ui/Form.h"

namespace vrx::ui {

int ScriptedMsgBox::MsgBox(const std::string& text, int style, const std::string& title) {
    int answer = defaultAnswer_;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    calls_.push_back({text, style, title, answer});
    if (whileOpen_) {
        MsgBoxCall call = calls_.back();  // the vector may grow while the box is open
        whileOpen_(call);
    }
    return answer;
}

std::optional<std::string> ScriptedFileDialog::ShowDialog(const FileDialogRequest& request) {
    requests_.push_back(request);
    if (results_.empty()) return std::nullopt;
    auto r = std::move(results_.front());
    results_.pop_front();
    return r;
}

// Start plus elapsed milliseconds, cut to 32 bits so it wraps like a tick count: a start of
// 4294967295 plus 1 ms reads 0.
uint32_t VirtualClock::GetTickCount() { return static_cast<uint32_t>(startMs_ + micros_ / 1000); }

uint64_t VirtualClock::Micros() {
    // Advancing before returning lets a busy-wait that polls Micros eventually see time pass.
    micros_ += perRead_;
    return micros_;
}

VirtualTimers::~VirtualTimers() {
    for (Slot* s : slots_) {
        // Cleared so a timer outliving the scheduler no longer points at a freed slot.
        s->timer->schedulerData = nullptr;
        delete s;
    }
}

void VirtualTimers::attach(Timer& t) {
    if (slot(t)) return;
    auto* s = new Slot{&t};
    t.schedulerData = s;
    slots_.push_back(s);
    update(t);
}

void VirtualTimers::detach(Timer& t) {
    Slot* s = slot(t);
    if (!s) return;
    slots_.erase(std::remove(slots_.begin(), slots_.end(), s), slots_.end());
    t.schedulerData = nullptr;
    delete s;
}

void VirtualTimers::update(Timer& t) {
    Slot* s = slot(t);
    if (!s) return;
    if (t.running()) {
        s->scheduled = true;
        // seq grows with each start, so ticks due at the same time fire in the order their timers
        // started.
        s->due = clock_.nowMs() + static_cast<uint64_t>(t.Interval());
        s->seq = ++seq_;
    } else {
        s->scheduled = false;
    }
}

void VirtualTimers::advance(uint64_t ms) {
    const uint64_t targetUs = clock_.nowMicros() + ms * 1000;
    for (;;) {
        Slot* next = nullptr;
        for (Slot* s : slots_)
            if (s->scheduled && s->due * 1000 <= targetUs &&
                (!next || s->due < next->due || (s->due == next->due && s->seq < next->seq)))
                next = s;
        if (wakeup_.nextUs) {
            const uint64_t w = wakeup_.nextUs();
            // A wakeup goes first only if strictly earlier than the next tick; continue rescans
            // because its callback may change the timers.
            if (w <= targetUs && (!next || w < next->due * 1000)) {
                if (clock_.nowMicros() < w) clock_.advanceMicros(w - clock_.nowMicros());
                wakeup_.fire();
                continue;
            }
        }
        if (!next) break;
        // The clock only moves forward, since a nested advance may already have passed this time.
        if (clock_.nowMicros() < next->due * 1000) clock_.advanceMicros(next->due * 1000 - clock_.nowMicros());
        Timer& t = *next->timer;
        // The next tick is counted from this one; a late tick (the clock was moved past
        // several periods) fires once, like a window timer.
        const uint64_t now = clock_.nowMs();
        const uint64_t iv = static_cast<uint64_t>(t.Interval());
        // Interval 100, due 200, now 450: 300 is not past 450, so the next tick is due at 550.
        next->due = next->due + iv > now ? next->due + iv : now + iv;
        if (keepLog_ && !t.inTick() && t.running()) log_.push_back(Fired{t.Name, t.Index, now});
        t.fire();  // dropped while a tick of the same timer runs
    }
    // Ends at the target even when nothing fired.
    if (clock_.nowMicros() < targetUs) clock_.advanceMicros(targetUs - clock_.nowMicros());
}

void RecordingObserver::destroyed(Control& c) {
    // Entries pointing at the destroyed control are dropped so none dangle.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.control == &c; }), entries.end());
}

size_t RecordingObserver::count(const Control& c, PropId id) const {
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.control == &c && e.change.id == id; }));
}

}  // namespace vrx::ui
