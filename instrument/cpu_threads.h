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

// One lock for what those threads share (a file written as they go).
void LockShared();
void UnlockShared();
