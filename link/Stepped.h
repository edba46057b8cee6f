#pragma once
// A piece of work written as one straight sequence that waits on the line
// (the adapter's set-up: ask, wait for the reply, ask again), run in steps by
// the program's timers so that the window never waits on it. The work runs on
// a stack of its own: where it would wait, it calls pause() and the step that
// ran it returns; the next step() goes on from there. Nothing runs on another
// thread: step() runs the work on the caller's thread until its next pause.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace vrx {

class Stepped {
public:
    explicit Stepped(std::function<void()> work, size_t stackBytes = 1 << 20);
    // The work must have ended (or never started): a paused one is finished
    // by its owner first (it makes the work return at its next wait).
    ~Stepped();
    Stepped(const Stepped&) = delete;
    Stepped& operator=(const Stepped&) = delete;

    // Runs the work until it pauses or ends; true once it has ended. An
    // exception the work threw comes out here.
    bool step();
    bool done() const { return done_; }
    // Inside the work: back to the step() that runs it.
    void pause();
    // The work running now (nullptr outside any).
    static Stepped* current();

private:
    struct Context;
    static void Entry(unsigned lo, unsigned hi);
    std::function<void()> work_;
    std::unique_ptr<char[]> stack_;
    size_t stackBytes_;
    std::unique_ptr<Context> ctx_;
    bool started_ = false;
    bool done_ = false;
    std::exception_ptr error_;
    Stepped* outer_ = nullptr;  // the work that was running when this one stepped
};

}  // namespace vrx
