// Busy threads beside the measurement (--load): each spins until stopped,
// so that the measured sleeps compete for the CPUs as they do on a loaded
// system. One file per platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Starts `threads` busy threads; with `avoidCpu` (the measuring thread's
// CPU, --cpu) they are pinned round-robin to the other CPUs this program may
// use, else placed by the system. False with the reason, nothing left
// running, where one cannot be started or pinned. `where` tells where they
// run: "CPUs 0,2-15" or "placed by the system".
bool StartLoad(std::uint32_t threads, std::optional<std::uint32_t> avoidCpu, std::string& where, std::string& why);
// Stops and joins every load thread; safe to call when none runs.
void StopLoad();
