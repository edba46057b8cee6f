/*
 * Runs a form timer's tick handlers when its scheduler fires it, and tells the scheduler when
 * Enabled or Interval changes.
 */
#include "ui/Timer.h"

#include "ui/Form.h"

namespace vrx::ui {

Timer::Timer(Control& parent, std::string name, int index) : Control(ControlKind::Timer, parent, std::move(name), index) {
    Width.setNoEvent(420);
    Height.setNoEvent(420);
    form().registry().addTimer(this);
}

// Removes the registry entry the constructor added.
Timer::~Timer() { form().registry().removeTimer(this); }

bool Timer::running() const { return Enabled && Interval > 0 && form().Loaded(); }

void Timer::reschedule() {
    if (TimerScheduler* s = form().registry().scheduler()) s->update(*this);
}

bool Timer::acceptValue(PropId id, int& v) {
    if (id == PropId::Interval) return v >= 0;
    return true;
}

void Timer::onPropertySet(PropId id, Origin, bool changed) {
    if (changed && (id == PropId::Enabled || id == PropId::Interval)) reschedule();
}

bool Timer::fire() {
    // Checked before running(), so a nested tick counts as dropped even if a handler has stopped
    // the timer.
    if (inTick_) {
        ++dropped_;
        return false;
    }
    if (!running()) return false;
    // The guard clears inTick_ even when a handler throws.
    struct Guard {
        bool& b;
        ~Guard() { b = false; }
    } guard{inTick_};
    inTick_ = true;
    ++ticks_;
    tick_.raise();
    return true;
}

}  // namespace vrx::ui
