// Each row against the same row of a baseline: the calls of its p50 and
// p99, the row's kind, a regression beyond the fraction allowed, the rows
// one side lacks, the timer set otherwise, the summary's counts, and the
// baseline a result keeps.
#include "figure_text.h"
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ComparisonsTest = MeasuredResultTest;

// Each row against the same row of a baseline: worse, better or no
// meaningful difference by the two runs' intervals, a regression only
// beyond the noise and the fraction allowed, and the rows one side lacks.
TEST_F(ComparisonsTest, EachRowIsComparedWithTheSameRowOfTheBaseline)
{
    // Now: 1 ms sleeps last 1.1 ms, 5 ms ones 5 ms, 50 ms ones 50 ms.
    const auto now = [&] {
        ResetFakeTiming();
        Clock().fineSleepCost = [](std::uint32_t request) {
            return std::int64_t{request} * 1000000 + (request == 1 ? 100000 : 0);
        };
        std::vector<MechanismRuns> measured(1);
        measured[0].runs = MeasuredRuns(context).mechanisms[0].runs;
        return measured;
    };
    Baseline baseline;
    baseline.version = "0.9.0";
    baseline.os = "Linux";
    baseline.phase = "back-to-back";
    baseline.timer = "slack 50000 ns";
    // Blocks as the rows would have made them: ten of each figure where the
    // row holds them (the 5 ms row has two of 100 sleeps for its p99).
    const auto blocks = [](std::size_t count, std::int64_t ns) { return std::vector<std::int64_t>(count, ns); };
    baseline.rows = {{"sleep", 1000000, KeptSleeps(std::vector<std::int64_t>(1000, 1000000)), blocks(10, 1000000),
                         blocks(10, 1000000)},
        {"sleep", 5000000, KeptSleeps(std::vector<std::int64_t>(200, 5500000)), blocks(10, 5500000),
            blocks(2, 5500000)},
        {"timerfd", 1000000, KeptSleeps({1000000}), {}, {}}};
    const struct {
        std::optional<double> maxRegression;
        bool regressed;
    } allowed[] = {{std::nullopt, false}, {0.05, true}, {0.2, false}};
    for (const auto& a : allowed) {
        const Result compared = MakeResult(context, now(), false, {{}, &baseline, a.maxRegression});
        ASSERT_TRUE(compared.baseline.has_value());
        const BaselineComparison& comparison = *compared.baseline;
        ASSERT_EQ(comparison.checks.size(), 2u);
        const BaselineCheck& first = comparison.checks[0];
        EXPECT_EQ(first.requestNs, 1000000);
        EXPECT_EQ(first.kind, BaselineCheck::Kind::Worse);
        ASSERT_TRUE(first.p50Change.test.has_value());
        EXPECT_DOUBLE_EQ(first.p50Change.test->shiftNs, 100000.0);
        EXPECT_LT(first.p50Change.test->pValue, ShiftTestAlpha);
        EXPECT_EQ(first.p50Change.thenBlocks, 10u);
        EXPECT_EQ(first.p50Change.nowBlocks, 10u);
        EXPECT_DOUBLE_EQ(first.meanChangeNs, 100000.0);
        // Both sides without spread: the mean's interval is the change itself.
        ASSERT_TRUE(first.meanChange.has_value());
        EXPECT_EQ(first.meanChange->lowNs, 100000);
        EXPECT_EQ(first.meanChange->highNs, 100000);
        EXPECT_EQ(first.regressed, a.regressed);
        EXPECT_EQ(RegressionFound(compared), a.regressed);
        EXPECT_EQ(comparison.checks[1].kind, BaselineCheck::Kind::Better);
        // Two p99 blocks a side, but 200 sleeps: the tail test tells.
        EXPECT_EQ(comparison.checks[1].p99, Change::Better);
        ASSERT_TRUE(comparison.checks[1].p99Change.tailBack.has_value());
        EXPECT_EQ(comparison.checks[1].p99Change.tailBack->beyond, 200u);
        EXPECT_FALSE(comparison.checks[1].regressed);
        EXPECT_EQ(comparison.onlyHere, std::vector<std::string>{"50 ms sleep"});
        EXPECT_EQ(comparison.onlyThere, std::vector<std::string>{"1 ms timerfd"});
    }

    // Within the noise floor (10 µs for 1 ms): no meaningful difference.
    baseline.rows = {{"sleep", 1000000, KeptSleeps(std::vector<std::int64_t>(1000, 1095000)), blocks(10, 1095000),
        blocks(10, 1095000)}};
    const Result close = MakeResult(context, now(), false, {{}, &baseline, 0.001});
    EXPECT_EQ(close.baseline->checks.at(0).kind, BaselineCheck::Kind::NoDifference);
    EXPECT_FALSE(RegressionFound(close));

    // A timer set otherwise then is named; the same one, or one not known
    // on either side (a replay), is not.
    const std::string timerNow = TimerSetting(MeasuredTimer(close.context));
    ASSERT_EQ(timerNow.find("unknown"), std::string::npos) << timerNow;
    const struct {
        const char* then;
        bool differs;
    } timers[] = {{"slack 1 ns", true}, {"interval 15.625 ms", true}, {"unknown (replayed)", false}};
    for (const auto& t : timers) {
        baseline.timer = t.then;
        const Result timed = MakeResult(context, now(), false, {{}, &baseline, std::nullopt});
        EXPECT_EQ(timed.baseline->timerDiffers, t.differs ? std::optional(timerNow) : std::nullopt) << t.then;
    }
    baseline.timer = timerNow;
    EXPECT_FALSE(MakeResult(context, now(), false, {{}, &baseline, std::nullopt}).baseline->timerDiffers);

    // What it keeps as a baseline is every timed row, sorted.
    const Baseline kept = BaselineOf(close);
    ASSERT_EQ(kept.rows.size(), 3u);
    EXPECT_EQ(kept.rows[0].mechanism, "sleep");
    EXPECT_EQ(kept.rows[0].sleeps.sortedNs.size(), 1000u);
    EXPECT_EQ(kept.rows[2].requestNs, 50000000);
    EXPECT_EQ(kept.timer, "slack 50000 ns");
}

// A row whose p50 got better while its p99 got worse is mixed, both named,
// and a regression where the worse figure passes the limit; the summary
// counts every row, and names those the baseline lacks.
TEST_F(ComparisonsTest, AMixedRowIsNamedSoAndEveryRowIsCounted)
{
    ResetFakeTiming();
    // Now: a 1 ms sleep lasts 1.0 ms but one in 25 lasts 3 ms; 5 ms ones 5 ms.
    Clock().fineSleepCost = [made = 0](std::uint32_t request) mutable {
        const bool slow = request == 1 && ++made % 25 == 0;
        return std::int64_t{request} * 1000000 + (slow ? 2000000 : 0);
    };
    std::vector<MechanismRuns> measured(1);
    measured[0].runs = MeasuredRuns(context).mechanisms[0].runs;
    Baseline baseline;
    baseline.version = "0.9.0";
    baseline.os = "Linux";
    baseline.phase = "back-to-back";
    baseline.timer = "slack 50000 ns";
    // Then: every 1 ms sleep 1.1 ms, every 5 ms one 5.5 ms; no 50 ms row.
    baseline.rows = {{"sleep", 1000000, KeptSleeps(std::vector<std::int64_t>(1000, 1100000)),
                         std::vector<std::int64_t>(10, 1100000), std::vector<std::int64_t>(10, 1100000)},
        {"sleep", 5000000, KeptSleeps(std::vector<std::int64_t>(200, 5500000)), std::vector<std::int64_t>(10, 5500000),
            std::vector<std::int64_t>(2, 5500000)}};
    const Result compared = MakeResult(context, std::move(measured), false, {{}, &baseline, 0.1});
    ASSERT_TRUE(compared.baseline.has_value());
    const BaselineComparison& comparison = *compared.baseline;
    ASSERT_EQ(comparison.checks.size(), 2u);
    const BaselineCheck& mixed = comparison.checks[0];
    EXPECT_EQ(mixed.kind, BaselineCheck::Kind::Mixed);
    EXPECT_EQ(mixed.p50, Change::Better);
    EXPECT_EQ(mixed.p99, Change::Worse);
    EXPECT_TRUE(mixed.regressed) << "its p99 tripled";
    EXPECT_EQ(comparison.checks[1].kind, BaselineCheck::Kind::Better);
    EXPECT_TRUE(RegressionFound(compared));
    const ComparisonSummary& summary = comparison.summary;
    EXPECT_EQ(summary.compared, 2u);
    EXPECT_EQ(summary.mixed, std::vector<std::string>{"1 ms sleep"});
    EXPECT_EQ(summary.better, std::vector<std::string>{"5 ms sleep"});
    EXPECT_TRUE(summary.worse.empty());
    EXPECT_EQ(summary.noDifference, 0u);
    EXPECT_EQ(summary.regressed, std::vector<std::string>{"1 ms sleep"});
    EXPECT_EQ(summary.notCompared, std::vector<std::string>{"50 ms sleep"});
}

} // namespace
