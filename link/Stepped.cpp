/*
 * Runs a piece of work on a stack of its own with the ucontext calls, so that it can stop partway
 * and go on later from the same point. step() switches from the caller into the work, and pause()
 * switches back. Entry is the first frame on the work's stack. The thread_local Running and each
 * object's outer_ together track which work is current, so a work may step another one. When the
 * address sanitizer is built in, every switch is announced to it.
 */
#include "link/Stepped.h"

#include <cstdint>
#include <stdexcept>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#define VRX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRX_ASAN 1
#endif
#endif
#ifdef VRX_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace vrx {

namespace {
// The work now running on this thread. step() keeps the previous value in outer_ and puts it back
// afterwards, so stepping one work from inside another restores the outer one.
thread_local Stepped* Running = nullptr;
}

struct Stepped::Context {
    ucontext_t caller{};
    ucontext_t work{};
    // The address sanitizer follows each switch of stacks.
    void* fakeStack = nullptr;
    const void* callerBottom = nullptr;
    size_t callerSize = 0;
};

Stepped::Stepped(std::function<void()> work, size_t stackBytes)
    : work_(std::move(work)), stack_(new char[stackBytes]), stackBytes_(stackBytes), ctx_(std::make_unique<Context>()) {}

Stepped::~Stepped() = default;

Stepped* Stepped::current() { return Running; }

void Stepped::Entry(unsigned lo, unsigned hi) {
    // makecontext passes its arguments as ints, so step() splits the object's address into two
    // 32-bit halves and they are joined again here.
    auto* self = reinterpret_cast<Stepped*>((uintptr_t(hi) << 32) | uintptr_t(lo));
#ifdef VRX_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &self->ctx_->callerBottom, &self->ctx_->callerSize);
#endif
    try {
        self->work_();
    } catch (...) {
        // The exception is caught here because nothing sits below Entry on this stack. step()
        // rethrows it on the caller's side.
        self->error_ = std::current_exception();
    }
    self->done_ = true;
#ifdef VRX_ASAN
    // The work's stack is left for good: its fake frames go with it.
    __sanitizer_start_switch_fiber(nullptr, self->ctx_->callerBottom, self->ctx_->callerSize);
#endif
    // With uc_link null, returning from Entry would end the thread. The last act is therefore a
    // switch back, and this context is never resumed.
    swapcontext(&self->ctx_->work, &self->ctx_->caller);
}

bool Stepped::step() {
    if (done_) return true;
    if (!started_) {
        started_ = true;
        // Only the first step builds the context, on the owned stack. Later steps resume wherever
        // pause() left it.
        getcontext(&ctx_->work);
        ctx_->work.uc_stack.ss_sp = stack_.get();
        ctx_->work.uc_stack.ss_size = stackBytes_;
        ctx_->work.uc_link = nullptr;
        const auto p = uintptr_t(this);
        makecontext(&ctx_->work, reinterpret_cast<void (*)()>(&Stepped::Entry), 2, unsigned(p & 0xFFFFFFFFu),
                    unsigned(p >> 32));
    }
    outer_ = Running;
    Running = this;
#ifdef VRX_ASAN
    __sanitizer_start_switch_fiber(&ctx_->fakeStack, stack_.get(), stackBytes_);
#endif
    swapcontext(&ctx_->caller, &ctx_->work);
#ifdef VRX_ASAN
    __sanitizer_finish_switch_fiber(ctx_->fakeStack, nullptr, nullptr);
#endif
    Running = outer_;
    // error_ is cleared before it is rethrown. A later step() then finds done_ set and returns
    // true without throwing again.
    if (error_) {
        auto e = error_;
        error_ = nullptr;
        std::rethrow_exception(e);
    }
    return done_;
}

void Stepped::pause() {
    if (Running != this || done_) throw std::logic_error("Stepped::pause outside its work");
#ifdef VRX_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, ctx_->callerBottom, ctx_->callerSize);
#endif
    swapcontext(&ctx_->work, &ctx_->caller);
#ifdef VRX_ASAN
    __sanitizer_finish_switch_fiber(fake, &ctx_->callerBottom, &ctx_->callerSize);
#endif
}

}  // namespace vrx
