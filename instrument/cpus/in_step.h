// Threads kept in step (--cpus): at each step every thread still taking part
// waits until all have come, and the last to come first makes what the step
// needs (the load on or off) for all of them, so that every CPU's series
// begins together and under the same conditions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

class InStep {
public:
    // One at a time in a process.
    explicit InStep(std::size_t threads);
    InStep(const InStep&) = delete;
    InStep& operator=(const InStep&) = delete;

    // Waits until every thread still in step has come to this step; the last
    // to come runs `reach` first, alone. What `reach` throws is thrown on
    // every thread, at this step and each later one.
    void Arrive(const std::function<void()>& reach);
    // This thread takes no more steps: the others no longer wait for it.
    void Leave() noexcept;

private:
    void Complete(); // the lock held

    std::size_t members_;
    std::size_t arrived_ = 0;
    std::uint64_t step_ = 0;
    const std::function<void()>* reach_ = nullptr; // the step's, while threads wait on it
    std::exception_ptr broken_;
};
