// What the instrument reads of the system it measures: its facts, its
// finest clock, its timer, and the timer setting held for a measurement.
// One file per platform.
#pragma once

#include "clocks.h"
#include "system_facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The system, its clocks and its timer.
SystemFacts ReadSystemFacts();
FineClock SystemFineClock();
TimerState ReadTimerState();
// How far the tick counter moves at once, in ms.
double TickStepMs();
// The wall clock in whole seconds since 1970 (UTC), for a report's time.
std::int64_t UnixSeconds();

// --resolution (Windows: NtSetTimerResolution) and --slack (Linux: the
// thread's timer slack), held for the whole measurement. False with the
// reason where this platform has no such setting or the system refuses it.
bool HoldTimerResolution(std::uint32_t hundredNs, std::uint32_t& granted100ns, std::string& why);
bool HoldTimerSlack(std::uint64_t nanoseconds, std::string& why);
// Undoes the setting held, at most once (Ctrl-C does so too).
void ReleaseTimerSetting();

// The CPU the calling thread runs on; -1 where the system cannot say.
std::int32_t CurrentCpu();
// The system's CPU time so far; null where it cannot be read.
std::optional<CpuTimes> ReadCpuTimes();
// One CPU's time so far, `own` the calling thread's (Linux: its line of
// /proc/stat); null where the system does not say (Windows).
std::optional<CpuTimes> ReadCpuTimesOf(std::uint32_t cpu);
// The calling thread's waits so far; null where the system does not count them.
std::optional<ThreadWaits> ReadThreadWaits();

// Linux: of the idle states cpuidle offers the CPUs under `cpuRoot`
// (/sys/devices/system/cpu), the slowest to leave that is not disabled;
// null where none is offered (no cpuidle driver, as on many VMs).
std::optional<IdleState> DeepestIdleState(const std::string& cpuRoot);

// Linux: the cpuset this process runs in, from /proc/self/cgroup's text and
// the cgroup file system mounted at `cgroupRoot` (/sys/fs/cgroup): its path
// and whether it keeps its CPUs apart (cgroup v2: an "isolated" partition;
// v1: no load balancing across them); null where neither version says.
struct Cpuset {
    std::string path;
    bool isolated = false;
    std::vector<std::uint32_t> cpus; // its effective CPUs; empty where unread
};
std::optional<Cpuset> CpusetOf(const std::string& procCgroup, const std::string& cgroupRoot);
