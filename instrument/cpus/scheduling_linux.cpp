// The measuring thread's scheduling on Linux: its affinity, its nice value
// or SCHED_FIFO, and mlockall. Each call of these acts on the calling
// thread alone (pid 0).
#include "scheduling.h"

#include "cpu_list.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A lower nice value means a larger share of the CPU.
constexpr int HighNice = -10;
constexpr int RealtimePriority = 80; // as cyclictest is commonly run; below the kernel's own at 99

// What RestoreScheduling puts back. Each is filled only after its change has succeeded, so an
// empty one means there is nothing to undo.
std::optional<cpu_set_t> affinityBefore;
std::optional<int> niceBefore;
std::optional<int> policyBefore;
// Means something only while policyBefore is set.
sched_param parameterBefore{};
bool memoryLocked = false;

std::string Reason(int error)
{
    return std::strerror(error);
}

std::vector<std::uint32_t> CpusOf(const cpu_set_t& set)
{
    std::vector<std::uint32_t> cpus;
    // Walks the set from its lowest number up, which is what makes the list ascending.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(static_cast<std::uint32_t>(cpu));
        }
    }
    return cpus;
}

// The CPUs of a set, as a list.
std::string CpuList(const cpu_set_t& set)
{
    return CpuListText(CpusOf(set));
}

} // namespace

bool PinToCpu(std::uint32_t cpu, std::string& why)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    if (sched_getaffinity(0, sizeof before, &before) != 0) {
        why = "cannot read the CPUs this program may run on: " + Reason(errno);
        return false;
    }
    // The size test comes first, so that CPU_ISSET is asked only about a number the set can hold.
    if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &before)) {
        why = "CPU " + std::to_string(cpu) + " is not one this program may run on (it may use " + CpuList(before) + ")";
        return false;
    }
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    if (sched_setaffinity(0, sizeof only, &only) != 0) {
        why = "cannot pin the measuring thread to CPU " + std::to_string(cpu) + ": " + Reason(errno);
        return false;
    }
    // Kept only once the pin holds. UsableCpus also reads it, to answer with the CPUs from before
    // the pin.
    affinityBefore = before;
    return true;
}

// What a refusal lacks: the capability or the limit. Root without the
// capability (a container, a bounding set that drops it) is told so, not
// to run as root.
std::string WhatItNeeds(const std::string& capability, const std::string& limit)
{
    if (geteuid() == 0) {
        return "it needs " + capability +
            ", which this process lacks though it runs as root (a container or a "
            "bounding set drops it), or " +
            limit + "; grant " + capability + " or raise the limit in /etc/security/limits.conf";
    }
    return "it needs " + capability + " or " + limit +
        "; run it as root or raise the limit in /etc/security/limits.conf";
}

bool RaisePriority(Priority priority, std::string& why)
{
    if (priority == Priority::High) {
        // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from
        // it.
        errno = 0;
        const int before = getpriority(PRIO_PROCESS, 0);
        if (before == -1 && errno != 0) {
            why = "cannot read the priority: " + Reason(errno);
            return false;
        }
        if (setpriority(PRIO_PROCESS, 0, HighNice) != 0) {
            // The nice limit counts as 20 minus the nice value, so nice -10 needs a limit of 20 +
            // 10 = 30.
            why = "--priority high (nice " + std::to_string(HighNice) + ") was refused (" + Reason(errno) + "): " +
                WhatItNeeds(
                    "CAP_SYS_NICE", "a nice limit of at least " + std::to_string(20 - HighNice) + " (ulimit -e)");
            return false;
        }
        niceBefore = before;
    } else if (priority == Priority::Realtime) {
        // Policy and parameter are both read before the change, because sched_setscheduler needs
        // the two together to go back.
        const int policy = sched_getscheduler(0);
        sched_param parameter{};
        if (policy < 0 || sched_getparam(0, &parameter) != 0) {
            why = "cannot read the scheduling policy: " + Reason(errno);
            return false;
        }
        const sched_param realtime{RealtimePriority};
        if (sched_setscheduler(0, SCHED_FIFO, &realtime) != 0) {
            why = "--priority realtime (SCHED_FIFO " + std::to_string(RealtimePriority) + ") was refused (" +
                Reason(errno) + "): " +
                WhatItNeeds("CAP_SYS_NICE",
                    "a real-time priority limit of at least " + std::to_string(RealtimePriority) + " (ulimit -r)");
            return false;
        }
        // Setting policyBefore is what tells RestoreScheduling that parameterBefore is filled too.
        policyBefore = policy;
        parameterBefore = parameter;
    }
    // Normal comes straight here: nothing changed, nothing to restore.
    return true;
}

bool LockMemory(std::string& why)
{
    // MCL_CURRENT covers the pages mapped now, MCL_FUTURE those mapped later, such as the stacks
    // of threads started afterwards.
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        why = "--lock-memory (mlockall) was refused (" + Reason(errno) +
            "): " + WhatItNeeds("CAP_IPC_LOCK", "a locked-memory limit (ulimit -l) above what the program uses");
        return false;
    }
    memoryLocked = true;
    return true;
}

std::vector<std::uint32_t> UsableCpus()
{
    // Once pinned, the thread's own mask holds a single CPU, so the saved mask answers instead.
    if (affinityBefore) {
        return CpusOf(*affinityBefore);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CpusOf(set) : std::vector<std::uint32_t>{};
}

// Call it on the thread that made the changes: pid 0 means the caller, so another thread would
// have its own scheduling altered. Each record is cleared once used, which makes a second call do
// nothing.
void RestoreScheduling()
{
    if (memoryLocked) {
        munlockall();
        memoryLocked = false;
    }
    if (policyBefore) {
        sched_setscheduler(0, *policyBefore, &parameterBefore);
        policyBefore.reset();
    }
    if (niceBefore) {
        setpriority(PRIO_PROCESS, 0, *niceBefore);
        niceBefore.reset();
    }
    if (affinityBefore) {
        sched_setaffinity(0, sizeof *affinityBefore, &*affinityBefore);
        affinityBefore.reset();
    }
}

std::string PriorityDescription(Priority priority)
{
    switch (priority) {
    case Priority::High:
        return "nice " + std::to_string(HighNice);
    case Priority::Realtime:
        return "SCHED_FIFO " + std::to_string(RealtimePriority);
    case Priority::Normal:
        break;
    }
    // Reached for Normal, which RaisePriority leaves untouched.
    return "as started";
}
