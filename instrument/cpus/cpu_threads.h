// Measuring threads, one pinned to each CPU of a list (--cpus). One file per
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// Runs work(n) on a thread of its own pinned to cpus[n], for every n at
// once: every thread is made and pinned before any begins, each at the
// calling thread's priority, and this returns when all have ended. False
// with the reason, no work run, where a thread cannot be made or pinned.
// `work` must not throw.
bool RunOnCpus(std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string& why);

// One lock for what those threads share (a file written as they go, the
// steps they keep in step by).
void LockShared();
void UnlockShared();
// Steps numbered from 0, one after another, for one set of threads at a
// time: BeginSteps before the threads, then AwaitStep, called with the lock
// held, lets it go until ReleaseStep(step) has been called (with the lock
// held) and takes it again before it returns.
void BeginSteps();
void AwaitStep(std::uint64_t step);
void ReleaseStep(std::uint64_t step);

// The lock held for a scope.
class SharedHeld {
public:
    SharedHeld() { LockShared(); }
    ~SharedHeld() { UnlockShared(); }
    SharedHeld(const SharedHeld&) = delete;
    SharedHeld& operator=(const SharedHeld&) = delete;
};
