// What each platform gives the load (load.h): the busy threads themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts `threads` spinning threads, the n-th pinned to cpus[n % size] (none
// pinned for no CPUs). False with the reason, none left running, where one
// cannot be started.
bool StartLoadThreads(std::uint32_t threads, const std::vector<std::uint32_t>& cpus, std::string& why);
