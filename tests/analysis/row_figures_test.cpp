// Each row's figures as the program figures them, against the fake timing
// layer and a fake fine clock: per run and pooled over all runs, sorted,
// with the histogram in the measured timer's buckets.
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using RowFiguresTest = MeasuredResultTest;

TEST_F(RowFiguresTest, EachRowIsFiguredPerRunAndOverAllRuns)
{
    // The first run's 1 ms sleeps last 1.1 ms, the second's 1.3 ms; the
    // other rows their request.
    int sleep = 0;
    Clock().fineSleepCost = [&](std::uint32_t request) {
        const bool firstRow = request == 1;
        const int index = sleep++;
        return firstRow ? (index < 1220 ? 1100000 : 1300000) : std::int64_t{request} * 1000000;
    };
    const Result result = MeasuredRuns(context, 2);
    ASSERT_EQ(result.mechanisms.size(), 1u);
    const MechanismResult& runs = result.mechanisms[0];
    ASSERT_EQ(runs.perRun.size(), 2u);
    EXPECT_EQ(*runs.perRun[0][0].statistics.p50Ns, 1100000);
    EXPECT_EQ(*runs.perRun[1][0].statistics.p50Ns, 1300000);
    const RowFigures& pooled = runs.pooled[0];
    EXPECT_EQ(pooled.statistics.count, 2000u);
    EXPECT_EQ(pooled.sleeps, 2000);
    EXPECT_EQ(pooled.statistics.minNs, 1100000);
    EXPECT_EQ(pooled.statistics.maxNs, 1300000);
    EXPECT_DOUBLE_EQ(pooled.statistics.meanNs, 1200000.0);
    EXPECT_EQ(pooled.fineElapsedNs, std::int64_t{1000} * 1100000 + std::int64_t{1000} * 1300000);
    EXPECT_TRUE(std::is_sorted(pooled.distribution.sortedNs.begin(), pooled.distribution.sortedNs.end()));
    // The histogram is in the measured timer's buckets (Linux: 25 µs).
    EXPECT_EQ(pooled.histogram.widthNs, 25000);
    EXPECT_EQ(pooled.histogram.total, 2000u);
    // The tick averages' summary of the two runs, and one verdict per row.
    ASSERT_EQ(result.summary.size(), 3u);
    ASSERT_EQ(result.verdicts.size(), 3u);
    EXPECT_EQ(result.verdicts[0].kind, RowVerdict::Kind::Alone);
    EXPECT_EQ(result.verdicts[0].best, &runs);

    // At random phase the tick averages count the gaps: no summary of them.
    ResetFakeTiming();
    context.gapsCounted = true;
    EXPECT_TRUE(MeasuredRuns(context, 2).summary.empty());
}

} // namespace
