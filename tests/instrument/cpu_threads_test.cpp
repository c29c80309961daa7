// The measuring threads for real: one on each CPU asked, each pinned there
// before it begins and all running at once; a CPU this program may not use
// refused with no work done; and the lock that their shared writes take.
#include "cpu_threads.h"
#include "scheduling.h"
#include "system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CpuThreads, EachRunsPinnedToItsCpuAndAllAtOnce)
{
    std::vector<std::uint32_t> cpus = UsableCpus();
    ASSERT_FALSE(cpus.empty());
    cpus.resize(std::min<std::size_t>(cpus.size(), 4));
    std::vector<std::int32_t> seen(cpus.size(), -2);
    std::atomic<std::size_t> begun{0};
    std::atomic<bool> together{true};
    std::string why;
    const bool ran = RunOnCpus(
        cpus,
        [&](std::size_t index) {
            // Each waits for all the others to have begun: they run at once.
            ++begun;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (begun < cpus.size()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    together = false;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Where it wakes, after a few sleeps.
            for (int sleep = 0; sleep < 5; ++sleep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const std::int32_t cpu = CurrentCpu();
                seen[index] = seen[index] == -2 || seen[index] == cpu ? cpu : -3;
            }
        },
        why);
    ASSERT_TRUE(ran) << why;
    EXPECT_TRUE(together);
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        EXPECT_EQ(seen[index], static_cast<std::int32_t>(cpus[index])) << "thread " << index;
    }
}

TEST(CpuThreads, ACpuItMayNotUseIsRefusedWithNoWorkDone)
{
    std::vector<std::uint32_t> cpus = UsableCpus();
    ASSERT_FALSE(cpus.empty());
    cpus.push_back(cpus.back() + 1000); // beyond any this machine has
    std::atomic<int> worked{0};
    std::string why;
    EXPECT_FALSE(RunOnCpus(
        cpus, [&](std::size_t) { ++worked; }, why));
    EXPECT_EQ(worked, 0);
    const std::size_t named = why.find("CPU " + std::to_string(cpus.back()));
    ASSERT_NE(named, std::string::npos) << why;
    const std::size_t after = named + 4 + std::to_string(cpus.back()).size();
    EXPECT_TRUE(after == why.size() || why[after] == ':' || why[after] == ' ') << why;
}

TEST(CpuThreads, TheSharedLockKeepsTheirWritesWhole)
{
    std::vector<std::uint32_t> cpus = UsableCpus();
    cpus.resize(std::min<std::size_t>(cpus.size(), 4));
    long long total = 0; // not atomic: the lock alone guards it
    std::string why;
    ASSERT_TRUE(RunOnCpus(
        cpus,
        [&](std::size_t) {
            for (int step = 0; step < 20000; ++step) {
                LockShared();
                total = total + 1;
                UnlockShared();
            }
        },
        why))
        << why;
    EXPECT_EQ(total, 20000LL * static_cast<long long>(cpus.size()));
}

} // namespace
