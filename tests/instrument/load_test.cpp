// The load threads for real: they busy the system while they run, and none
// outlives StopLoad, whether all started or starting one was refused.
#include "clocks.h"
#include "cpu_list.h"
#include "load.h"
#include "scheduling.h"
#include "system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#ifdef __linux__
#include <algorithm>
#include <filesystem>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#endif

namespace {

#ifdef __linux__
// This process's threads, as the kernel lists them.
int Threads()
{
    int threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

// Waits up to a second for this process to list `count` threads: a joined
// thread may stay listed a moment while the kernel reaps it.
int ThreadsOnceReaped(int count)
{
    for (int wait = 0; wait < 100 && Threads() != count; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Threads();
}
#endif

#ifdef __linux__
// This process's thread ids.
std::vector<int> Tasks()
{
    std::vector<int> tasks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        tasks.push_back(std::stoi(task.path().filename().string()));
    }
    return tasks;
}

// The load is an ordinary program's, whatever the measuring thread was
// raised to: a SCHED_FIFO thread could not preempt load of its own policy
// and priority. Raising needs the privileges root has.
TEST(Load, ThreadsRunAsAnOrdinaryProgramsWhateverTheirStarter)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "raising a thread to SCHED_FIFO and nice -5 needs root";
    }
    const int threads = Threads();
    std::vector<int> policies;
    std::vector<int> nices;
    std::string why;
    bool started = false;
    std::thread raised([&] {
        const sched_param fifo{10};
        ASSERT_EQ(sched_setscheduler(0, SCHED_FIFO, &fifo), 0);
        ASSERT_EQ(setpriority(PRIO_PROCESS, 0, -5), 0);
        const std::vector<int> before = Tasks();
        std::string where;
        started = StartLoad(2, {}, where, why);
        // Each thread sets its nice value as it starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const int task : Tasks()) {
            if (std::find(before.begin(), before.end(), task) == before.end()) {
                policies.push_back(sched_getscheduler(task));
                nices.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(task)));
            }
        }
        StopLoad();
    });
    raised.join();
    // The next test counts this process's threads.
    EXPECT_EQ(ThreadsOnceReaped(threads), threads);
    ASSERT_TRUE(started) << why;
    EXPECT_EQ(policies, (std::vector<int>{SCHED_OTHER, SCHED_OTHER}));
    EXPECT_EQ(nices, (std::vector<int>{0, 0}));
}
#endif

TEST(Load, ThreadsBusyTheSystemAndEndWhenStopped)
{
#ifdef __linux__
    const int before = Threads();
#endif
    std::string where;
    std::string why;
    const std::optional<CpuTimes> idle = ReadCpuTimes();
    ASSERT_TRUE(StartLoad(2, {}, where, why)) << why;
    EXPECT_EQ(where, "placed by the system");
#ifdef __linux__
    EXPECT_EQ(Threads(), before + 2);
#endif
    // Two spinning threads keep at least a share of the system busy.
    const std::optional<CpuTimes> start = ReadCpuTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::optional<CpuTimes> end = ReadCpuTimes();
    StopLoad();
#ifdef __linux__
    EXPECT_EQ(ThreadsOnceReaped(before), before) << "a load thread outlived StopLoad";
#endif
    ASSERT_TRUE(idle && start && end);
    const std::optional<double> busy = BusyShare(*start, *end);
    ASSERT_TRUE(busy.has_value());
    const SystemFacts facts = ReadSystemFacts();
    ASSERT_TRUE(facts.cpus.has_value());
    // Sane bounds only: two of the CPUs, less what the clock's steps lose.
    EXPECT_GT(*busy, 1.0 / static_cast<double>(*facts.cpus)) << "the load did not show";
    StopLoad(); // again: nothing to stop
}

// The load's CPUs are those the measurement leaves free, one CPU or many;
// where it leaves none, the reason names them.
TEST(Load, OnTheCpusTheMeasurementLeavesFree)
{
    const std::vector<std::uint32_t> usable{0, 1, 2, 3, 5};
    struct Case {
        std::vector<std::uint32_t> measuring;
        std::vector<std::uint32_t> free;
        const char* none;
    };
    const Case cases[] = {
        {{}, {0, 1, 2, 3, 5}, nullptr},
        {{2}, {0, 1, 3, 5}, nullptr},
        {{5, 0, 1}, {2, 3}, nullptr},
        {{0, 1, 2, 3, 5}, {}, "--load needs a CPU besides CPUs 0-3,5, which measure"},
        {{0, 1, 2, 3, 4, 5}, {}, "--load needs a CPU besides CPUs 0-5, which measure"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FreeCpus(test.measuring, usable), test.free) << CpuListText(test.measuring);
        EXPECT_EQ(NoCpuForLoad(test.measuring, usable).value_or("none"), test.none ? test.none : "none");
    }
    EXPECT_EQ(NoCpuForLoad(std::vector<std::uint32_t>{4}, std::vector<std::uint32_t>{4}),
        "--load needs a CPU besides CPU 4, which measures");

    // Where they run, as a sentence names one CPU or several.
    const struct {
        std::vector<std::uint32_t> cpus;
        const char* named;
    } lists[] = {{{14}, "CPU 14"}, {{0, 2, 3, 4, 15}, "CPUs 0,2-4,15"}, {{3, 4}, "CPUs 3-4"}};
    for (const auto& list : lists) {
        EXPECT_EQ(CpusText(list.cpus), list.named);
    }
    std::vector<std::uint32_t> mine = UsableCpus();
    ASSERT_FALSE(mine.empty());
    std::string where;
    std::string why;
    ASSERT_TRUE(StartLoad(2, std::vector<std::uint32_t>{mine.back()}, where, why)) << why;
    StopLoad();
    EXPECT_EQ(where, "on CPU " + std::to_string(mine.back()));
    const std::vector<std::uint32_t> measuring{mine.front()};
    const std::vector<std::uint32_t> free = FreeCpus(measuring, mine);
    if (free.size() < 2) {
        GTEST_SKIP() << "fewer than three CPUs: no two to load beside one";
    }
    ASSERT_TRUE(StartLoad(3, free, where, why)) << why;
    StopLoad();
    EXPECT_EQ(where, "on CPUs " + CpuListText(free));
}

#ifdef __linux__
std::vector<std::uint32_t> AffinityOf(int task)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<std::uint32_t> cpus;
    if (sched_getaffinity(task, sizeof set, &set) == 0) {
        for (std::uint32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// Started on two CPUs of many (as taskset or a container's cpuset leaves a
// program) and pinned to one of them, the program still counts the two, and
// the load goes on the other alone, not on CPUs it was never given.
TEST(Load, PinnedOnlyWithinTheCpusThisProgramMayUse)
{
    const std::vector<std::uint32_t> all = AffinityOf(0);
    if (all.size() < 3) {
        GTEST_SKIP() << "needs three CPUs to leave this program two of them";
    }
    const int threads = Threads();
    std::vector<std::uint32_t> given;
    std::vector<std::uint32_t> loadAffinity;
    std::optional<unsigned> counted;
    std::string where;
    std::string why;
    bool started = false;
    // A thread of its own, so that this one's affinity stays as it was.
    std::thread restricted([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(all[1], &two);
        CPU_SET(all[2], &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        ASSERT_TRUE(PinToCpu(all[1], why)) << why;
        given = UsableCpus();
        counted = ReadSystemFacts().usableCpus;
        const std::vector<int> before = Tasks();
        started = StartLoad(2, FreeCpus(std::vector<std::uint32_t>{all[1]}, given), where, why);
        for (const int task : Tasks()) {
            if (std::find(before.begin(), before.end(), task) == before.end()) {
                const std::vector<std::uint32_t> cpus = AffinityOf(task);
                loadAffinity.insert(loadAffinity.end(), cpus.begin(), cpus.end());
            }
        }
        StopLoad();
        RestoreScheduling();
    });
    restricted.join();
    // The next test counts this process's threads.
    EXPECT_EQ(ThreadsOnceReaped(threads), threads);
    EXPECT_EQ(given, (std::vector<std::uint32_t>{all[1], all[2]}));
    EXPECT_EQ(counted, 2u);
    ASSERT_TRUE(started) << why;
    EXPECT_EQ(where, "on CPU " + std::to_string(all[2]));
    EXPECT_EQ(loadAffinity, (std::vector<std::uint32_t>{all[2], all[2]}));
}
#endif

} // namespace
