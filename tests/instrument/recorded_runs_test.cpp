// The console twin's runs against the fake timing layer: what each run
// measured, the summary of several, and the timer request they hold.
#include "fake_timing.h"
#include "recorded_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ConsoleRuns : public ::testing::Test {
protected:
    void SetUp() override { ResetFakeTiming(); }
};

TEST_F(ConsoleRuns, SummarizeEachRowsMedianMinimumAndMaximum)
{
    // Run r (0..4) makes every sleep last request + extra[r] ms.
    const std::uint32_t extra[] = {3, 1, 4, 1, 5};
    int sleepsSoFar = 0;
    Clock().sleepCost = [&](std::uint32_t request) {
        const int perRun = 1000 + 200 + 20;
        return request + extra[sleepsSoFar++ / perRun];
    };
    const std::vector<RunResult> runs = MeasureRuns(5, false, FakeTiming(), {});
    ASSERT_EQ(runs.size(), 5u);
    ASSERT_EQ(runs[2].rows.size(), 3u);
    EXPECT_EQ(runs[2].rows[0].elapsedTicks, 5000); // 1000 sleeps of 5 ms
    EXPECT_DOUBLE_EQ(runs[2].rows[0].average, 5.0);
    EXPECT_EQ(runs[2].lines[1], "  >1ms平均精度: 5");

    const std::vector<RowSummary> summary = Summarize(runs);
    ASSERT_EQ(summary.size(), 3u);
    const std::uint32_t requests[] = {1, 5, 50};
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(summary[row].request, requests[row]);
        EXPECT_DOUBLE_EQ(summary[row].median, requests[row] + 3.0); // of 1, 1, 3, 4, 5
        EXPECT_DOUBLE_EQ(summary[row].minimum, requests[row] + 1.0);
        EXPECT_DOUBLE_EQ(summary[row].maximum, requests[row] + 5.0);
    }
}

TEST_F(ConsoleRuns, AnEvenNumberOfRunsTakesTheMeanOfTheMiddleTwo)
{
    int run = 0;
    int sleeps = 0;
    Clock().sleepCost = [&](std::uint32_t request) {
        if (++sleeps > 1220 * (run + 1)) {
            ++run;
        }
        return request + static_cast<std::uint32_t>(run == 3 ? 10 : run); // 0, 1, 2, 10
    };
    const std::vector<RowSummary> summary = Summarize(MeasureRuns(4, false, FakeTiming(), {}));
    EXPECT_DOUBLE_EQ(summary[0].median, 2.5);
    EXPECT_DOUBLE_EQ(summary[0].minimum, 1.0);
    EXPECT_DOUBLE_EQ(summary[0].maximum, 11.0);
}

TEST_F(ConsoleRuns, EachRaisedRunHoldsOneRequestAndReportsItsStatus)
{
    int raised = 0;
    RunObserver observer;
    observer.raised = [&] { ++raised; };
    MeasureRuns(3, true, FakeTiming(), observer);
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 3);
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 3);
    ASSERT_TRUE(LastTimeBeginPeriodStatus().has_value());
    EXPECT_EQ(*LastTimeBeginPeriodStatus(), TimerNoError);

    // Withdrawn once only, whether the interrupt or the run comes first.
    WithdrawTimerRequestInProgress();
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 3);

    // A later set of runs that raises nothing reports no status of its own.
    MeasureRuns(1, false, FakeTiming(), observer);
    EXPECT_FALSE(LastTimeBeginPeriodStatus().has_value());
    EXPECT_EQ(raised, 3);
}

TEST_F(ConsoleRuns, EachRunKeepsItsOwnTickReadings)
{
    // Every sleep of the second run lasts a millisecond longer than its request.
    int sleeps = 0;
    Clock().sleepCost = [&](std::uint32_t request) { return request + (sleeps++ >= 1220 ? 1u : 0u); };
    const std::vector<RunResult> runs = MeasureRuns(2, false, FakeTiming(), {});
    ASSERT_EQ(runs.size(), 2u);
    const std::int32_t firstRun[] = {1000, 1000, 1000};
    const std::int32_t secondRun[] = {2000, 1200, 1020};
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(runs[0].rows[row].elapsedTicks, firstRun[row]) << row;
        EXPECT_EQ(runs[1].rows[row].elapsedTicks, secondRun[row]) << row;
        EXPECT_DOUBLE_EQ(runs[1].rows[row].average,
            static_cast<double>(secondRun[row]) / static_cast<double>(runs[1].rows[row].sleeps));
    }
}

} // namespace
