#pragma once
// The window timer. It ticks every Interval ms while Enabled is true, Interval is above 0
// and its form is loaded (a form is loaded by Load() or its first Show()).
// Setting Enabled or Interval restarts the count from the moment of the set; Interval 0 stops.
//
// A tick handler is never re-entered: while the handlers of a tick run (a modal message box
// inside them, say, that lets time pass), further ticks of the same timer are dropped, not
// queued. A handler may disable its own timer or change its interval.
//
// What makes time pass is the registry's TimerScheduler: the Qt host drives each timer with
// a QTimer; tests use VirtualTimers (ui/testing) and advance a virtual clock.
#include <cstdint>
#include <string>

#include "ui/Control.h"

namespace vrx::ui {

class Timer;

class TimerScheduler {
public:
    virtual ~TimerScheduler() = default;
    virtual void attach(Timer& t) = 0;
    virtual void detach(Timer& t) = 0;
    // The timer started, stopped or changed its interval: restart its count (t.running()).
    virtual void update(Timer& t) = 0;
};

class Timer : public Control {
public:
    Timer(Control& parent, std::string name, int index = -1);
    ~Timer() override;
    Prop<int> Interval{this, PropId::Interval, 0};  // ms; negative values are refused

    template <class F> void onTimer(F f) { tick_.add(std::move(f)); }
    // Whether the timer should tick now.
    bool running() const;
    // One tick: runs the handlers, unless a tick of this timer is already running (then the
    // tick is dropped and false returned).
    bool fire();
    bool inTick() const { return inTick_; }
    uint64_t ticks() const { return ticks_; }
    uint64_t dropped() const { return dropped_; }
    // Scheduler's private slot (the Qt host keeps its QTimer here, VirtualTimers its due time).
    void* schedulerData = nullptr;

    // Tells the scheduler that running() may have changed.
    void reschedule();

protected:
    bool acceptValue(PropId id, int& v) override;
    void onPropertySet(PropId id, Origin origin, bool changed) override;

private:
    Event<> tick_;
    bool inTick_ = false;
    uint64_t ticks_ = 0, dropped_ = 0;
};

}  // namespace vrx::ui
