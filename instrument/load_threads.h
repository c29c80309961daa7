// What each platform gives the load (load.h): how many CPUs a thread can be
// pinned to, and the busy threads themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// CPUs 0 to this minus one can each take a pinned thread.
std::uint32_t PinnableCpus();

// Starts `threads` spinning threads, the n-th pinned to cpus[n % size] (none
// pinned for no CPUs). False with the reason, none left running, where one
// cannot be started.
bool StartLoadThreads(std::uint32_t threads, const std::vector<std::uint32_t>& cpus, std::string& why);
