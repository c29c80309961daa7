// Every CPU at once on the fake timing layer, the threads made one after
// another: which CPU each measurement is, what its samples say, each series
// told before it, the raise
// and the setting made once around them all, and a failure on one thread
// that stops the rest and comes back.
#include "cpu_runs.h"
#include "fake_mechanisms.h"
#include "fake_timing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::uint32_t> started;
bool OneAfterAnother(std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string&)
{
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        started.push_back(cpus[index]);
        fake_mechanisms::cpu = static_cast<std::int32_t>(cpus[index]);
        CallLog().push_back("thread " + std::to_string(cpus[index]));
        work(index);
    }
    return true;
}
bool Refused(std::span<const std::uint32_t>, const std::function<void(std::size_t)>&, std::string& why)
{
    why = "cannot start a measuring thread on CPU 9";
    return false;
}

class CpuRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeTiming();
        fake_mechanisms::Reset();
        ClearStopRequest();
        started.clear();
        measurement = CpuMeasurement{};
        measurement.cpus = {4, 0, 7};
        measurement.timing = &FakeTiming();
        measurement.clocks = DetailClocks{FakeFine, nullptr};
        measurement.clocks.currentCpu = fake_mechanisms::CurrentCpu;
        measurement.runOnCpus = OneAfterAnother;
        measurement.atOnce = false;
    }
    void TearDown() override { ClearStopRequest(); }

    CpuMeasurement measurement;
    const std::vector<SleepRequest> requests{{1000000, 30}};
};

TEST_F(CpuRuns, EachCpuIsItsOwnMeasurementInTheListsOrder)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> told; // thread's CPU, each sleep's
    measurement.clocks.samples = [&](const SampleBlock& block) {
        for (const SleepSample& sample : block.samples) {
            told.emplace_back(block.measuringCpu, sample.cpu);
        }
    };
    measurement.mechanisms = {&Logged};
    measurement.requests = requests;
    measurement.raise = true;
    int made = 0;
    int released = 0;
    const HeldSetting held{[&] { ++made; }, [&] { ++released; }};
    int raised = 0;
    RunObserver observer;
    observer.raised = [&] { ++raised; };
    const std::vector<MechanismRuns> runs = MeasureOnCpus(measurement, observer, held);

    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(runs[index].cpu, measurement.cpus[index]);
        EXPECT_EQ(runs[index].mechanism, &Logged);
        ASSERT_EQ(runs[index].runs.size(), 1u);
        EXPECT_EQ(runs[index].runs.front().rows.front().sleeps, 30);
    }
    EXPECT_EQ(started, measurement.cpus);
    ASSERT_EQ(told.size(), 90u);
    for (const auto& [thread, woke] : told) {
        EXPECT_EQ(thread, woke);
    }
    // One raise and one setting around every thread, none inside.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 1);
    const std::vector<std::string>& log = CallLog();
    EXPECT_EQ(log.front(), "timeBeginPeriod(1)");
    EXPECT_EQ(log.back(), "timeEndPeriod(1)");
    ASSERT_TRUE(LastTimeBeginPeriodStatus().has_value()) << "the raise's, not a thread's";

    // Each thread's every series is told before it, with its way: two ways
    // take turns of a p50 block (5 of the 30 sleeps).
    SetUp();
    measurement.mechanisms = {&Logged, &Timerfd};
    measurement.requests = requests;
    std::vector<std::string> series;
    measurement.seriesBegins = [&](const SleepMechanism* way) {
        series.push_back(std::to_string(fake_mechanisms::cpu) + " " + way->name);
    };
    MeasureOnCpus(measurement, {}, {});
    std::vector<std::string> expected;
    for (const std::uint32_t cpu : measurement.cpus) {
        for (int turn = 0; turn < 6; ++turn) {
            expected.push_back(std::to_string(cpu) + " logged");
            expected.push_back(std::to_string(cpu) + " timerfd");
        }
    }
    EXPECT_EQ(series, expected);

    // The test run's own Sleep, without mechanisms: three test runs.
    SetUp();
    const std::vector<MechanismRuns> classic = MeasureOnCpus(measurement, {}, {});
    ASSERT_EQ(classic.size(), 3u);
    EXPECT_EQ(classic[1].mechanism, nullptr);
    EXPECT_EQ(classic[1].cpu, 0u);
    EXPECT_EQ(classic[1].runs.front().lines.size(), 6u);
}

TEST_F(CpuRuns, AFailureOnOneThreadStopsTheOthersAndComesBack)
{
    measurement.mechanisms = {&Logged};
    measurement.requests = requests;
    int sleeps = 0;
    fake_mechanisms::extraFor = [&](int) {
        if (++sleeps == 40 && fake_mechanisms::cpu == 0) {
            throw std::runtime_error("the timer failed");
        }
        return std::int64_t{0};
    };
    int released = 0;
    EXPECT_THROW(MeasureOnCpus(measurement, {}, {{}, [&] { ++released; }}), std::runtime_error);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(sleeps, 40) << "the thread after the failure made no sleep";

    SetUp();
    measurement.runOnCpus = Refused;
    try {
        MeasureOnCpus(measurement, {}, {});
        FAIL() << "measured without threads";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot start a measuring thread on CPU 9");
    }
}

} // namespace
