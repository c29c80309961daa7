// Threads kept in step, on the measuring threads' one lock.
#include "in_step.h"

#include "cpu_threads.h"

// Keeps a group of threads in step under one shared lock: arrivals are counted, and the one that
// fills the count runs the step's function and then releases the rest.
InStep::InStep(std::size_t threads) : members_(threads)
{
    BeginSteps();
}

void InStep::Complete()
{
    try {
        if (reach_ != nullptr && *reach_ && !broken_) {
            (*reach_)();
        }
    } catch (...) {
        broken_ = std::current_exception();
    }
    reach_ = nullptr;
    arrived_ = 0;
    ReleaseStep(step_++);
}

void InStep::Arrive(const std::function<void()>& reach)
{
    const SharedHeld held;
    if (broken_) {
        std::rethrow_exception(broken_);
    }
    // Noted before Complete can advance it, so that a waiter names the step it joined.
    const std::uint64_t step = step_;
    reach_ = &reach;
    if (++arrived_ >= members_) {
        Complete();
    } else {
        AwaitStep(step);
    }
    if (broken_) {
        std::rethrow_exception(broken_);
    }
}

void InStep::Leave() noexcept
{
    const SharedHeld held;
    if (members_ > 0) {
        --members_;
    }
    // The rest were waiting only for this one.
    if (arrived_ > 0 && arrived_ >= members_) {
        // reach_ points into a caller still waiting in Arrive, so it is valid here.
        Complete();
    }
}
