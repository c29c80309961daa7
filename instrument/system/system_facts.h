// The facts about the system that a report states beside its figures. Each
// platform's host fills in what it has; the rest stays empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An idle state a CPU may enter, and how long the kernel says it takes to
// leave (cpuidle's "latency").
struct IdleState {
    std::string name;
    std::uint32_t exitLatencyUs = 0;
};

// What the system says of one CPU, where it says it.
struct CpuFacts {
    std::uint32_t cpu = 0;
    bool isolated = false; // Linux: isolcpus (/sys/devices/system/cpu/isolated)
    bool nohzFull = false; // Linux: nohz_full, no scheduler tick while one task runs
    bool cpusetIsolated = false; // Linux: in this process's cpuset, which keeps its CPUs apart
    std::vector<std::uint32_t> siblings = {}; // SMT threads of its core, itself among them; empty: unknown
    std::optional<std::uint32_t> package = {}; // Linux: physical_package_id
    std::optional<std::uint32_t> group = {}; // Windows: its processor group
    std::optional<std::uint32_t> efficiencyClass = {}; // Windows: higher is faster, where the system reports classes
};

struct SystemFacts {
    std::string os; // "Linux", "Windows"
    std::string version;
    std::string architecture;
    std::optional<std::string> wine; // Wine's version, where it runs
    std::optional<unsigned> cpus;
    // How many of them this program may run on: fewer under an affinity
    // (taskset, a container's cpuset, a job object).
    std::optional<unsigned> usableCpus;
    // Each CPU this program may use, where the system describes them; and
    // those offline (left out of any measurement).
    std::vector<CpuFacts> cpuFacts;
    std::vector<std::uint32_t> offlineCpus;
    std::optional<std::string> cpuset; // Linux: the cpuset this process runs in
    // Linux
    std::optional<std::string> clockSource;
    std::optional<std::int64_t> clockResolutionNs; // clock_getres(CLOCK_MONOTONIC)
    std::optional<std::string> schedulingPolicy;
    std::optional<bool> realtimeKernel;
    std::optional<bool> hypervisor; // the CPU says it runs under one
    std::optional<IdleState> deepestIdle; // the slowest to leave that any CPU may enter
    // Windows
    std::optional<std::string> tickCounter;
    // What the opt-out of power throttling for the timer resolution
    // returned: "succeeded", "refused (reason)", or "unavailable" where the
    // system lacks the call (before Windows 8); and whether this version
    // honours the opt-out (Windows 11, build 22000, and later).
    std::optional<std::string> powerThrottlingOptOut;
    std::optional<bool> powerThrottlingHonoured;
};
