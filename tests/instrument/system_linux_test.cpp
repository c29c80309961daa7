// What the instrument reads of Linux's sysfs, from a tree laid out as the
// kernel lays it out, and one CPU's time from /proc/stat.
#include "scheduling.h"
#include "system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class IdleStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/idle-states-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // A state of a CPU; an empty name or disable is not written.
    void State(const std::string& cpu, int state, const std::string& name, const std::string& latency,
        const std::string& disable = "0")
    {
        const std::filesystem::path folder = root / cpu / "cpuidle" / ("state" + std::to_string(state));
        std::filesystem::create_directories(folder);
        if (!name.empty()) {
            std::ofstream(folder / "name") << name << "\n";
        }
        std::ofstream(folder / "latency") << latency << "\n";
        if (!disable.empty()) {
            std::ofstream(folder / "disable") << disable << "\n";
        }
    }

    std::filesystem::path root;
};

TEST_F(IdleStates, TheSlowestToLeaveThatACpuMayEnter)
{
    EXPECT_FALSE(DeepestIdleState(root / "missing")) << "no folder";
    std::filesystem::create_directories(root / "cpu0");
    EXPECT_FALSE(DeepestIdleState(root)) << "no cpuidle driver";

    State("cpu0", 0, "POLL", "0");
    State("cpu0", 1, "C1", "2");
    State("cpu0", 2, "C6", "133", "1"); // disabled: never entered
    State("cpu0", 3, "C3", "80");
    std::optional<IdleState> deepest = DeepestIdleState(root);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->name, "C3");
    EXPECT_EQ(deepest->exitLatencyUs, 80u);

    // Not CPUs: their states do not count.
    State("cpuidle", 0, "X", "900");
    State("cpu1x", 0, "X", "900");
    // A state past a gap in the numbering is not one the kernel lists.
    State("cpu0", 5, "C10", "900");
    deepest = DeepestIdleState(root);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->name, "C3");

    // Another CPU's slower state, without a name or a disable file.
    State("cpu12", 0, "", "200", "");
    deepest = DeepestIdleState(root);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->name, "state0");
    EXPECT_EQ(deepest->exitLatencyUs, 200u);

    // A latency that is no number ends that CPU's list.
    State("cpu13", 0, "C8", "many");
    State("cpu13", 1, "C9", "500");
    EXPECT_EQ(DeepestIdleState(root)->exitLatencyUs, 200u);
}

} // namespace

namespace {

// One CPU's line of /proc/stat: its time moves while a thread spins on it,
// and a CPU the system does not have reads as nothing.
TEST(CpuTimesOf, ACpusOwnTimeAndNoneForACpuItLacks)
{
    const std::vector<std::uint32_t> cpus = UsableCpus();
    ASSERT_FALSE(cpus.empty());
    std::string why;
    ASSERT_TRUE(PinToCpu(cpus.front(), why)) << why;
    const std::optional<CpuTimes> before = ReadCpuTimesOf(cpus.front());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < until) { }
    const std::optional<CpuTimes> after = ReadCpuTimesOf(cpus.front());
    RestoreScheduling();
    ASSERT_TRUE(before && after);
    EXPECT_GE(after->total, before->total);
    EXPECT_GE(after->busy, before->busy + 2) << "60 ms of spinning is at least two ticks of 10 ms";
    EXPECT_GE(after->own, before->own + 2) << "and they were the thread's own";
    EXPECT_LE(after->busy, after->total);
    EXPECT_FALSE(ReadCpuTimesOf(99999).has_value());
}

} // namespace

namespace {

// The cpuset of a process, from its /proc/self/cgroup and a cgroup tree
// laid out as each version mounts it: v1's own cpuset hierarchy (as a
// hybrid system keeps it) with load balancing off or on, a v2 partition
// isolated or a member, the root cgroup, and a tree that says nothing.
TEST(Cpuset, ThePathAndWhetherItKeepsItsCpusApart)
{
    char made[] = "/tmp/cgroups-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::filesystem::path root = made;
    const auto write = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text << "\n";
    };
    write("cpuset/rt/cpuset.sched_load_balance", "0");
    write("cpuset/rt/cpuset.effective_cpus", "2-3");
    write("cpuset/cpuset.sched_load_balance", "1");
    write("cpuset/cpuset.effective_cpus", "0-7");
    write("iso.slice/cpuset.cpus.partition", "isolated");
    write("iso.slice/cpuset.cpus.effective", "4,6");
    write("app.slice/cpuset.cpus.partition", "member");
    write("app.slice/cpuset.cpus.effective", "0-7");
    struct Case {
        const char* cgroup;
        const char* path; // null: none read
        bool isolated;
        std::vector<std::uint32_t> cpus;
    };
    const Case cases[] = {
        {"12:pids:/\n3:cpuset:/rt\n0::/user.slice\n", "/rt", true, {2, 3}},
        {"3:cpuset:/\n1:cpu,cpuacct:/\n0::/\n", "/", false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"0::/iso.slice\n", "/iso.slice", true, {4, 6}},
        {"0::/app.slice\n", "/app.slice", false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"0::/gone.slice\n", nullptr, false, {}},
        {"", nullptr, false, {}},
        {"garbage\n3:cpuset\n", nullptr, false, {}},
    };
    for (const Case& test : cases) {
        const std::optional<Cpuset> cpuset = CpusetOf(test.cgroup, root.string());
        ASSERT_EQ(cpuset.has_value(), test.path != nullptr) << test.cgroup;
        if (cpuset) {
            EXPECT_EQ(cpuset->path, test.path) << test.cgroup;
            EXPECT_EQ(cpuset->isolated, test.isolated) << test.cgroup;
            EXPECT_EQ(cpuset->cpus, test.cpus) << test.cgroup;
        }
    }
    std::filesystem::remove_all(root);
}

} // namespace
