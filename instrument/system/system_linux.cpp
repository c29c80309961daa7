// What the instrument reads of Linux: the system's facts, CLOCK_MONOTONIC,
// and the thread's timer slack, held for --slack.
#include "system.h"

#include "cpu_list.h"
#include "scheduling.h"
#include "timer_slack_linux.h"
#include "units.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

std::string FirstWordOf(const std::string& path)
{
    std::string word;
    std::ifstream(path) >> word;
    return word;
}

// The "flags" line of /proc/cpuinfo names "hypervisor" when the CPU runs
// under one; null where the file says nothing of flags.
std::optional<bool> HypervisorFlag()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 5, "flags") == 0) {
            std::istringstream flags(line.substr(line.find(':') + 1));
            std::string flag;
            while (flags >> flag) {
                if (flag == "hypervisor") {
                    return true;
                }
            }
            return false;
        }
    }
    return std::nullopt;
}

std::string PolicyName(int policy)
{
    switch (policy) {
    case SCHED_OTHER:
        return "SCHED_OTHER";
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_RR:
        return "SCHED_RR";
    case SCHED_BATCH:
        return "SCHED_BATCH";
    case SCHED_IDLE:
        return "SCHED_IDLE";
    default:
        return "policy " + std::to_string(policy);
    }
}

std::int64_t MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec;
}

} // namespace

namespace {

// Beyond what any kernel numbers (its NR_CPUS is at most 8192).
constexpr std::uint32_t MostCpuNumber = 65535;

// A cpulist file's CPUs; none where it is absent or says "(null)".
std::vector<std::uint32_t> CpuListFile(const std::string& path)
{
    std::vector<std::uint32_t> cpus;
    const std::string text = FirstWordOf(path);
    if (!ParseCpuList(text, MostCpuNumber, cpus)) {
        cpus.clear();
    }
    return cpus;
}

// Isolation and topology of each CPU this program may use, from sysfs and
// the process's cpuset.
std::vector<CpuFacts> CpuFactsOf(const std::vector<std::uint32_t>& usable, const std::optional<Cpuset>& cpuset)
{
    const std::string root = "/sys/devices/system/cpu/";
    const std::vector<std::uint32_t> isolated = CpuListFile(root + "isolated");
    const std::vector<std::uint32_t> nohzFull = CpuListFile(root + "nohz_full");
    std::vector<CpuFacts> all;
    for (const std::uint32_t cpu : usable) {
        CpuFacts facts;
        facts.cpu = cpu;
        facts.isolated = std::binary_search(isolated.begin(), isolated.end(), cpu);
        facts.nohzFull = std::binary_search(nohzFull.begin(), nohzFull.end(), cpu);
        facts.cpusetIsolated = cpuset && cpuset->isolated &&
            (cpuset->cpus.empty() || std::binary_search(cpuset->cpus.begin(), cpuset->cpus.end(), cpu));
        const std::string topology = root + "cpu" + std::to_string(cpu) + "/topology/";
        facts.siblings = CpuListFile(topology + "thread_siblings_list");
        std::vector<std::uint32_t> package;
        if (ParseCpuList(FirstWordOf(topology + "physical_package_id"), MostCpuNumber, package) &&
            package.size() == 1) {
            facts.package = package.front();
        }
        all.push_back(std::move(facts));
    }
    return all;
}

} // namespace

std::optional<Cpuset> CpusetOf(const std::string& procCgroup, const std::string& cgroupRoot)
{
    // "0::/path" (v2, unified) or "N:cpuset,...:/path" (v1, the cpuset
    // controller's own hierarchy, which a hybrid system uses for it).
    std::istringstream lines(procCgroup);
    std::optional<std::string> unified;
    std::optional<std::string> controller;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos || line.compare(second + 1, 1, "/") != 0) {
            continue;
        }
        const std::string path = line.substr(second + 1);
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (line.compare(0, first, "0") == 0 && second == first + 1) {
            unified = path;
        } else if (controllers.find(",cpuset,") != std::string::npos) {
            controller = path;
        }
    }
    const auto within = [&](const std::string& hierarchy, const std::string& path) {
        return cgroupRoot + hierarchy + (path == "/" ? "" : path) + "/";
    };
    Cpuset cpuset;
    if (controller) {
        const std::string folder = within("/cpuset", *controller);
        const std::string balanced = FirstWordOf(folder + "cpuset.sched_load_balance");
        if (balanced.empty()) {
            return std::nullopt;
        }
        cpuset.path = *controller;
        cpuset.isolated = balanced == "0";
        cpuset.cpus = CpuListFile(folder + "cpuset.effective_cpus");
        return cpuset;
    }
    if (unified) {
        const std::string folder = within("", *unified);
        const std::string partition = FirstWordOf(folder + "cpuset.cpus.partition");
        if (partition.empty() && FirstWordOf(folder + "cpuset.cpus.effective").empty()) {
            return std::nullopt;
        }
        cpuset.path = *unified;
        cpuset.isolated = partition == "isolated";
        cpuset.cpus = CpuListFile(folder + "cpuset.cpus.effective");
        return cpuset;
    }
    return std::nullopt;
}

SystemFacts ReadSystemFacts()
{
    utsname system{};
    uname(&system);
    SystemFacts facts;
    facts.os = "Linux";
    facts.version = system.release;
    facts.architecture = system.machine;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus > 0) {
        facts.cpus = static_cast<unsigned>(cpus);
    }
    std::ostringstream cgroups;
    cgroups << std::ifstream("/proc/self/cgroup").rdbuf();
    const std::optional<Cpuset> cpuset = CpusetOf(cgroups.str(), "/sys/fs/cgroup");
    if (cpuset) {
        facts.cpuset = cpuset->path;
    }
    if (const std::vector<std::uint32_t> usable = UsableCpus(); !usable.empty()) {
        facts.usableCpus = static_cast<unsigned>(usable.size());
        facts.cpuFacts = CpuFactsOf(usable, cpuset);
    }
    facts.offlineCpus = CpuListFile("/sys/devices/system/cpu/offline");
    const std::string source = FirstWordOf("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    if (!source.empty()) {
        facts.clockSource = source;
    }
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
        facts.clockResolutionNs =
            static_cast<std::int64_t>(resolution.tv_sec) * NanosecondsPerSecond + resolution.tv_nsec;
    }
    const int policy = sched_getscheduler(0);
    if (policy >= 0) {
        facts.schedulingPolicy = PolicyName(policy);
    }
    // Only PREEMPT_RT kernels have the file; it reads 1 there.
    facts.realtimeKernel = FirstWordOf("/sys/kernel/realtime") == "1";
    facts.hypervisor = HypervisorFlag();
    facts.deepestIdle = DeepestIdleState("/sys/devices/system/cpu");
    return facts;
}

FineClock SystemFineClock()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return {nullptr, 0, "CLOCK_MONOTONIC"};
    }
    return {MonotonicNow, NanosecondsPerSecond, "CLOCK_MONOTONIC"};
}

TimerState ReadTimerState()
{
    TimerState state;
    state.kind = TimerState::Kind::Slack;
    unsigned long slack = 0;
    if (ReadTimerSlack(slack)) {
        state.slackNs = slack;
    }
    return state;
}

// The tick counter is CLOCK_MONOTONIC in whole milliseconds.
double TickStepMs()
{
    return 1.0;
}

namespace {

std::optional<unsigned long> slackBeforeHold;

} // namespace

bool HoldTimerResolution(std::uint32_t, std::uint32_t&, std::string& why)
{
    why = "this platform has no such timer setting"; // the command line refuses it first
    return false;
}

bool HoldTimerSlack(std::uint64_t nanoseconds, std::string& why)
{
    unsigned long before = 0;
    if (!ReadTimerSlack(before)) {
        why = std::string("cannot read the timer slack: ") + std::strerror(errno);
        return false;
    }
    if (prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds), 0, 0, 0) != 0) {
        why = std::string("cannot set the timer slack: ") + std::strerror(errno);
        return false;
    }
    slackBeforeHold = before;
    return true;
}

// The slack is the thread's own and ends with it; restored all the same.
void ReleaseTimerSetting()
{
    if (slackBeforeHold) {
        prctl(PR_SET_TIMERSLACK, *slackBeforeHold, 0, 0, 0);
        slackBeforeHold.reset();
    }
}

std::int64_t UnixSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
}

std::int32_t CurrentCpu()
{
    return sched_getcpu();
}

namespace {

// The line of /proc/stat named `name` ("cpu" for the system, "cpu3" for one
// CPU): the time spent in each state, in clock ticks; waiting for I/O counts
// as idle, the hypervisor's steal as busy (the CPU was not ours to run on).
// As its own time, what getrusage says of `who` (the process, or the
// calling thread), in the same ticks.
std::optional<CpuTimes> StatLine(const std::string& name, int who)
{
    std::FILE* stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) {
        return std::nullopt;
    }
    char line[512];
    std::optional<CpuTimes> found;
    while (!found && std::fgets(line, sizeof line, stat) != nullptr) {
        if (std::strncmp(line, name.c_str(), name.size()) != 0 || line[name.size()] != ' ') {
            continue;
        }
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::sscanf(line + name.size(), "%llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                &iowait, &irq, &softirq, &steal) < 4) {
            break;
        }
        CpuTimes times;
        times.busy = user + nice + system + irq + softirq + steal;
        times.total = times.busy + idle + iowait;
        times.steal = steal;
        found = times;
    }
    std::fclose(stat);
    struct rusage usage { };
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (found && getrusage(who, &usage) == 0 && ticksPerSecond > 0) {
        const auto us = [](const timeval& time) {
            return static_cast<std::uint64_t>(time.tv_sec) * 1000000 + static_cast<std::uint64_t>(time.tv_usec);
        };
        found->own = (us(usage.ru_utime) + us(usage.ru_stime)) * static_cast<std::uint64_t>(ticksPerSecond) / 1000000;
    }
    return found;
}

} // namespace

std::optional<CpuTimes> ReadCpuTimes()
{
    return StatLine("cpu", RUSAGE_SELF);
}

// On its CPU the measuring thread's own time is this program's.
std::optional<CpuTimes> ReadCpuTimesOf(std::uint32_t cpu)
{
    return StatLine("cpu" + std::to_string(cpu), RUSAGE_THREAD);
}

std::optional<ThreadWaits> ReadThreadWaits()
{
    // "time on a CPU, time waiting for one, timeslices" in ns; kept by
    // the scheduler whether or not schedstats are enabled.
    std::FILE* schedstat = std::fopen("/proc/thread-self/schedstat", "re");
    if (schedstat == nullptr) {
        return std::nullopt;
    }
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(schedstat, "%llu %llu", &onCpu, &waiting);
    std::fclose(schedstat);
    struct rusage usage { };
    if (read != 2 || getrusage(RUSAGE_THREAD, &usage) != 0) {
        return std::nullopt;
    }
    return ThreadWaits{waiting, static_cast<std::uint64_t>(usage.ru_nivcsw)};
}

std::optional<IdleState> DeepestIdleState(const std::string& cpuRoot)
{
    std::optional<IdleState> deepest;
    DIR* cpus = opendir(cpuRoot.c_str());
    if (cpus == nullptr) {
        return deepest;
    }
    while (const dirent* entry = readdir(cpus)) {
        const std::string cpu = entry->d_name;
        if (cpu.size() < 4 || cpu.compare(0, 3, "cpu") != 0 ||
            cpu.find_first_not_of("0123456789", 3) != std::string::npos) {
            continue;
        }
        for (int state = 0;; ++state) {
            const std::string folder = cpuRoot + "/" + cpu + "/cpuidle/state" + std::to_string(state) + "/";
            std::ifstream latencyFile(folder + "latency");
            unsigned long long latency = 0;
            if (!(latencyFile >> latency)) {
                break;
            }
            // A state disabled by the user (or the kernel) is never entered.
            int disabled = 0;
            std::ifstream(folder + "disable") >> disabled;
            std::string name;
            std::getline(std::ifstream(folder + "name"), name);
            if (disabled == 0 && latency <= UINT32_MAX && (!deepest || latency > deepest->exitLatencyUs)) {
                deepest = IdleState{
                    name.empty() ? "state" + std::to_string(state) : name, static_cast<std::uint32_t>(latency)};
            }
        }
    }
    closedir(cpus);
    return deepest;
}
