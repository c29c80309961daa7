// How the measuring thread is scheduled (--cpu, --priority, --lock-memory):
// each made before the measurement, a refusal coming back with what the
// system needs; all undone together afterwards. One file per platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Priority { Normal, High, Realtime };

// Each false with the reason where the system refuses it; nothing is left
// half made.
bool PinToCpu(std::uint32_t cpu, std::string& why);
bool RaisePriority(Priority priority, std::string& why);
bool LockMemory(std::string& why);
// The CPUs this program may run on, in ascending order: all of them, or
// fewer under an affinity (taskset, a container's cpuset, a job object),
// whatever PinToCpu made of the measuring thread's. Empty where they cannot
// be read.
std::vector<std::uint32_t> UsableCpus();
// Undoes whatever was made, at most once.
void RestoreScheduling();
// What the priority is called on this platform, for a report:
// "SCHED_FIFO 80", "REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL".
std::string PriorityDescription(Priority priority);
