// The measuring thread's scheduling on Windows: its affinity, and the
// process's priority class with the thread's priority.
#include "scheduling.h"

#include "system_error.h"

#include <windows.h>

namespace {

// Zero can stand for unset, because SetThreadAffinityMask returns 0 only when it fails and
// otherwise the previous mask.
DWORD_PTR affinityBefore = 0; // 0: not pinned
DWORD classBefore = 0; // 0: not raised
// Means something only while classBefore is not 0; the two are saved together.
int threadPriorityBefore = THREAD_PRIORITY_NORMAL;

const char* ClassName(DWORD priorityClass)
{
    switch (priorityClass) {
    case REALTIME_PRIORITY_CLASS:
        return "REALTIME_PRIORITY_CLASS";
    case HIGH_PRIORITY_CLASS:
        return "HIGH_PRIORITY_CLASS";
    case NORMAL_PRIORITY_CLASS:
        return "NORMAL_PRIORITY_CLASS";
    default:
        return "another class";
    }
}

} // namespace

bool PinToCpu(std::uint32_t cpu, std::string& why)
{
    // The mask has one bit per CPU, 64 in a 64-bit build, and a shift by its full width or more
    // would be undefined.
    if (cpu >= 8 * sizeof(DWORD_PTR)) {
        why = "CPU " + std::to_string(cpu) + " is beyond what this program can pin to (CPUs 0 to " +
            std::to_string(8 * sizeof(DWORD_PTR) - 1) + ")";
        return false;
    }
    // The one call both pins and returns the mask to restore, so no separate read is needed.
    const DWORD_PTR before = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu);
    if (before == 0) {
        why = "CPU " + std::to_string(cpu) +
            " is not one this program may run on (SetThreadAffinityMask: " + SystemErrorText(GetLastError()) + ")";
        return false;
    }
    affinityBefore = before;
    return true;
}

bool RaisePriority(Priority priority, std::string& why)
{
    if (priority == Priority::Normal) {
        return true;
    }
    const DWORD wanted = priority == Priority::Realtime ? REALTIME_PRIORITY_CLASS : HIGH_PRIORITY_CLASS;
    const DWORD before = GetPriorityClass(GetCurrentProcess());
    // Read before anything changes, so that a later restore gets the thread's own earlier value.
    const int threadBefore = GetThreadPriority(GetCurrentThread());
    // If the current class cannot be read, the new one is not even tried, since there would be
    // nothing to go back to.
    if (before == 0 || !SetPriorityClass(GetCurrentProcess(), wanted)) {
        why = std::string("the priority class ") + ClassName(wanted) + " was refused (" +
            SystemErrorText(GetLastError()) + ")";
        return false;
    }
    // Without the privilege to raise the base priority, Windows grants the
    // high class in place of the realtime one and says nothing.
    const DWORD granted = GetPriorityClass(GetCurrentProcess());
    if (granted != wanted) {
        // The class Windows did grant is taken back as well, so that a refusal leaves the process
        // as it was.
        SetPriorityClass(GetCurrentProcess(), before);
        why = std::string("--priority realtime needs an administrator (the privilege to increase the scheduling "
                          "priority); Windows gave ") +
            ClassName(granted) + " instead";
        return false;
    }
    // The thread's priority counts within the process's class, so the class alone would not bring
    // the thread to the top of it.
    const int threadPriority = priority == Priority::Realtime ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_HIGHEST;
    if (!SetThreadPriority(GetCurrentThread(), threadPriority)) {
        // Read at once, because the SetPriorityClass call below may overwrite the last error.
        const DWORD error = GetLastError();
        SetPriorityClass(GetCurrentProcess(), before);
        why = "the thread priority was refused (" + SystemErrorText(error) + ")";
        return false;
    }
    // Saved only after both the class and the thread priority were accepted; the failures above
    // undo their own changes.
    classBefore = before;
    threadPriorityBefore = threadBefore;
    return true;
}

bool LockMemory(std::string& why)
{
    why = "this platform has no such setting"; // the command line refuses it first
    return false;
}

std::vector<std::uint32_t> UsableCpus()
{
    // The process's mask: pinning sets only the measuring thread's.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    std::vector<std::uint32_t> cpus;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (std::uint32_t cpu = 0; cpu < 8 * sizeof(DWORD_PTR); ++cpu) {
            // Bit n stands for CPU n: a mask of binary 1101 gives 0, 2 and 3.
            if (process & (DWORD_PTR{1} << cpu)) {
                cpus.push_back(cpu);
            }
        }
    }
    // Still empty if the mask could not be read.
    return cpus;
}

void RestoreScheduling()
{
    // Class and thread priority go back as a pair. The thread calls act on the caller, so this
    // belongs on the thread that was raised and pinned.
    if (classBefore != 0) {
        SetThreadPriority(GetCurrentThread(), threadPriorityBefore);
        SetPriorityClass(GetCurrentProcess(), classBefore);
        classBefore = 0;
    }
    if (affinityBefore != 0) {
        SetThreadAffinityMask(GetCurrentThread(), affinityBefore);
        // Back to unset, so that a second call skips this step.
        affinityBefore = 0;
    }
}

std::string PriorityDescription(Priority priority)
{
    switch (priority) {
    case Priority::High:
        return "HIGH_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST";
    case Priority::Realtime:
        return "REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL";
    case Priority::Normal:
        break;
    }
    return "as started";
}
