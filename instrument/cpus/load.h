// Busy threads beside the measurement (--load): each spins until stopped,
// so that the measured sleeps compete for the CPUs as they do on a loaded
// system. One file per platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Starts `threads` busy threads, pinned round-robin to `onCpus`, or placed
// by the system where it is empty. False with the reason, nothing left
// running, where one cannot be started or pinned. `where` tells where they
// run: "on CPUs 0,2-15", "on CPU 14" or "placed by the system".
bool StartLoad(std::uint32_t threads, std::span<const std::uint32_t> onCpus, std::string& where, std::string& why);
// The CPUs of `usable` that do not measure (--cpu or --cpus): the load's.
std::vector<std::uint32_t> FreeCpus(std::span<const std::uint32_t> measuring, std::span<const std::uint32_t> usable);
// Why the load has no CPU beside those measuring, if so.
std::optional<std::string> NoCpuForLoad(
    std::span<const std::uint32_t> measuring, std::span<const std::uint32_t> usable);
// Stops and joins every load thread; safe to call when none runs.
void StopLoad();
