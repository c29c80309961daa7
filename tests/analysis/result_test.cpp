// The result as the program figures it, against the fake timing layer and
// a fake fine clock: the statistics of each row per run and pooled, the
// warnings that protect the reading, and the verdict of each row as data.
#include "figure_text.h"
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The timer as a fake platform reports it: what `timerNow` says at each call.
std::function<TimerState()> timerNow;
TimerState FakeTimer()
{
    return timerNow ? timerNow() : TimerState{};
}

using ResultTest = MeasuredResultTest;

TEST_F(ResultTest, EachRowIsFiguredPerRunAndOverAllRuns)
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

TEST_F(ResultTest, WarningsProtectTheReading)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool raise;
        std::string kind; // of exactly one warning
        std::string expected; // a part of its message
    };
    int readings = 0;
    const Case cases[] = {
        {"the timer changed during a row",
            [&] {
                timerNow = [&] {
                    TimerState state;
                    state.kind = TimerState::Kind::Slack;
                    state.slackNs = ++readings == 2 ? 1 : 50000; // the end of the first row
                    return state;
                };
            },
            false, "timer_changed", "1 ms row: the timer changed during the row, from slack 50000 ns to slack 1 ns"},
        {"the clocks disagree by more than a tick step",
            [] { Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1002000; }; },
            false, "clocks_disagree", "5 ms row: the fine clock and the tick counter disagree by 2.000 ms"},
        {"sleeps ended early",
            [] {
                int sleep = 0;
                Clock().fineSleepCost = [sleep](std::uint32_t request) mutable {
                    return std::int64_t{request} * 1000000 - (++sleep <= 3 ? 1000 : 0);
                };
            },
            false, "early_sleeps", "1 ms row: 3 of 1000 sleeps ended before their request (shortest 0.999 ms)"},
        {"a raise that did nothing", [] {}, true, "timer_not_finer", "the timer request did not make the timer finer"},
    };
    for (const Case& c : cases) {
        SetUp();
        timerNow = nullptr;
        readings = 0;
        c.arrange();
        context.raise = c.raise;
        if (c.raise) {
            context.timerRaised = context.timerBefore; // the slack stayed where it was
        }
        const Result result = MeasuredRuns(context, 1, FakeTimer);
        int matches = 0;
        std::string messages;
        for (const Warning& warning : result.warnings) {
            matches += warning.kind == c.kind && warning.message.find(c.expected) != std::string::npos ? 1 : 0;
            messages += warning.kind + ": " + warning.message + "\n";
        }
        EXPECT_EQ(matches, 1) << c.name << ":\n" << messages;
    }

    // The figures of a warning carry their units, and where it happened.
    SetUp();
    timerNow = nullptr;
    Clock().fineSleepCost = [](std::uint32_t request) {
        return std::int64_t{request} * 1000000 - (request == 5 ? 2000 : 0);
    };
    const Result early = MeasuredRuns(context, 1);
    ASSERT_EQ(early.warnings.size(), 1u);
    const std::vector<Figure>& figures = early.warnings[0].figures;
    ASSERT_EQ(figures.size(), 5u);
    EXPECT_EQ(figures[1].key + "_" + figures[1].unit, "request_ms");
    EXPECT_EQ(figures[1].text, "5") << "the request's exact digits";
    EXPECT_EQ(figures[2].key, "early");
    EXPECT_TRUE(figures[2].unit.empty()) << "a count has no unit";
    EXPECT_EQ(figures[2].whole, 200);
    EXPECT_EQ(figures[4].key + "_" + figures[4].unit, "shortest_ms");
    EXPECT_DOUBLE_EQ(figures[4].number, 4.998);

    // By mechanism, each row's warning names its mechanism.
    SetUp();
    fake_mechanisms::extraNs = -1000;
    const Result compared = MeasuredMechanisms(context, {&Classic, &Logged});
    ASSERT_EQ(compared.warnings.size(), 3u) << "the logging timer's three rows end early";
    EXPECT_EQ(compared.warnings[0].message.rfind("logged: 1 ms row: 1000 of 1000", 0), 0u)
        << compared.warnings[0].message;
    EXPECT_EQ(compared.warnings[0].figures.front().key, "mechanism");
    EXPECT_EQ(compared.warnings[0].figures.front().text, "logged");

    // And a clean run has none.
    SetUp();
    EXPECT_TRUE(MeasuredRuns(context).warnings.empty());
}

// Closest only beyond the runs' own noise, the tail weighed too.
TEST_F(ResultTest, EachRowsVerdictWeighsTheNoiseAndTheTail)
{
    for (const NoiseCase& test : NoiseCases()) {
        const Result result = MeasuredNoiseCase(test, context);
        ASSERT_EQ(result.verdicts.size(), 3u) << test.name;
        const RowVerdict& verdict = result.verdicts[0];
        EXPECT_EQ(verdict.kind, test.kind) << test.name;
        EXPECT_EQ(verdict.requestNs, 1000000);
        ASSERT_NE(verdict.best, nullptr);
        EXPECT_EQ(verdict.best->mechanism, test.best) << test.name;
        EXPECT_EQ(verdict.lowerTail ? verdict.lowerTail->mechanism : nullptr, test.lowerTail) << test.name;
        // The 50 ms row's 20 sleeps make 4 blocks of 5 a way: too few to tell.
        EXPECT_EQ(result.verdicts[2].kind, RowVerdict::Kind::CannotTell) << test.name;
        EXPECT_EQ(result.verdicts[2].unsure.nowBlocks, 4u);
    }

    // A mechanism this system lacks takes no part.
    SetUp();
    const Result alone = MeasuredMechanisms(context, {&Absent, &Logged});
    ASSERT_FALSE(alone.verdicts.empty());
    EXPECT_EQ(alone.verdicts[0].kind, RowVerdict::Kind::Alone);
    EXPECT_EQ(alone.verdicts[0].best->mechanism, &Logged);
    EXPECT_EQ(FirstMeasured(alone), &alone.mechanisms[1]);
}

// Each condition on every row and mechanism its scope takes in; a row whose
// count cannot support the figure is kept, unchecked, never passed.
TEST_F(ResultTest, ConditionsAreCheckedOnEveryRowTheyTakeIn)
{
    // 1 ms sleeps last 1.1 ms; the logging timer's every sleep 20 µs longer.
    Clock().fineSleepCost = [](std::uint32_t request) {
        return std::int64_t{request} * 1000000 + (request == 1 ? 100000 : 0);
    };
    fake_mechanisms::extraNs = 20000;
    std::vector<Condition> conditions;
    std::string problem;
    ASSERT_TRUE(ParseConditions("p99>1.05ms,5ms:logged:max>=5.02ms,average>1ms", conditions, problem)) << problem;
    const Result result = MakeResult(context,
        MeasureMechanisms({&Classic, &Logged}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}),
        true, {conditions, nullptr, std::nullopt});
    struct Expected {
        std::size_t condition;
        const char* mechanism;
        std::uint32_t request;
        std::optional<double> value;
        bool crossed;
    };
    const Expected expected[] = {
        {0, "sleep", 1, 1100000, true},
        {0, "sleep", 5, 5000000, true},
        {0, "sleep", 50, std::nullopt, false}, // 20 sleeps support no p99
        {0, "logged", 1, 1020000, false},
        {0, "logged", 5, 5020000, true},
        {0, "logged", 50, std::nullopt, false},
        {1, "logged", 5, 5020000, true},
        {2, "sleep", 1, 1000000, false}, // the tick counter moves 1 ms a sleep
        {2, "sleep", 5, 5000000, true},
        {2, "sleep", 50, 50000000, true},
        {2, "logged", 1, 1000000, false},
        {2, "logged", 5, 5000000, true},
        {2, "logged", 50, 50000000, true},
    };
    ASSERT_EQ(result.thresholds.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const ThresholdCheck& check = result.thresholds[index];
        const Expected& want = expected[index];
        EXPECT_EQ(check.condition, want.condition) << index;
        EXPECT_EQ(MechanismName(*check.mechanism), want.mechanism) << index;
        EXPECT_EQ(check.requestNs, std::int64_t{want.request} * 1000000) << index;
        EXPECT_EQ(check.value, want.value) << index;
        EXPECT_EQ(check.crossed, want.crossed) << index;
    }
    EXPECT_TRUE(ThresholdCrossed(result));

    // Nothing crossed: no failure.
    ResetFakeTiming();
    conditions.clear();
    ASSERT_TRUE(ParseConditions("max>3600s", conditions, problem));
    EXPECT_FALSE(ThresholdCrossed(MakeResult(context, {}, false, {conditions, nullptr, std::nullopt})));
}

// Each row against the same row of a baseline: worse, better or no
// meaningful difference by the two runs' intervals, a regression only
// beyond the noise and the fraction allowed, and the rows one side lacks.
TEST_F(ResultTest, EachRowIsComparedWithTheSameRowOfTheBaseline)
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
TEST_F(ResultTest, AMixedRowIsNamedSoAndEveryRowIsCounted)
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

// A machine that drifts from block to block, the same way then and now: no
// change, though each run's sleeps alone would say so; a tail that grew in
// every block: worse.
TEST_F(ResultTest, TheMachinesOwnDriftIsNoChangeAndARealOneIs)
{
    // Each block of 100 sleeps of 1 ms late by 50 µs and an offset of its
    // own, 0 to 40 µs; with `slowEvery`, every such sleep 2 ms later still.
    const auto measured = [&](std::uint32_t seed, int slowEvery) {
        ResetFakeTiming();
        Clock().fineSleepCost = [state = seed, made = 0, offset = std::int64_t{0}, slowEvery](
                                    std::uint32_t request) mutable {
            if (request != 1) {
                return std::int64_t{request} * 1000000;
            }
            if (made++ % 100 == 0) {
                state = state * 1103515245u + 12345u;
                offset = static_cast<std::int64_t>((state >> 8) % 40000);
            }
            const bool slow = slowEvery > 0 && made % slowEvery == 0;
            return 1050000 + offset + (slow ? 2000000 : 0);
        };
        std::vector<MechanismRuns> runs(1);
        runs[0].runs = MeasuredRuns(context).mechanisms[0].runs;
        return runs;
    };
    const Result thenResult = MakeResult(context, measured(1, 0), false);
    const Baseline then = BaselineOf(thenResult);
    const Result drifted = MakeResult(context, measured(2, 0), false, {{}, &then, 0.05});
    const BaselineCheck& row = drifted.baseline->checks.at(0);
    EXPECT_EQ(row.kind, BaselineCheck::Kind::NoDifference) << BaselineKindName(row.kind);
    EXPECT_FALSE(RegressionFound(drifted));
    // Each run's own 95 % intervals of its p50 lie apart: by its sleeps alone
    // the machine would have changed.
    const auto thenP50 = PercentileInterval(thenResult.mechanisms[0].pooled[0].distribution, 50);
    const auto nowP50 = drifted.mechanisms[0].pooled[0].p50;
    ASSERT_TRUE(thenP50 && nowP50);
    EXPECT_TRUE(nowP50->lowNs > thenP50->highNs || nowP50->highNs < thenP50->lowNs)
        << "then " << thenP50->lowNs << " to " << thenP50->highNs << ", now " << nowP50->lowNs << " to "
        << nowP50->highNs;

    const Result slower = MakeResult(context, measured(3, 50), false, {{}, &then, 0.05});
    const BaselineCheck& tail = slower.baseline->checks.at(0);
    EXPECT_EQ(tail.p99, Change::Worse);
    EXPECT_EQ(tail.kind, BaselineCheck::Kind::Worse) << BaselineKindName(tail.kind);
    EXPECT_TRUE(tail.regressed);
}

// A baseline of measurements made at different times counts how far they
// lay apart as noise: a p50 that moved against one of them by less than they
// moved among themselves is no change, and a tail twice as late as the
// longest of theirs is still worse.
TEST_F(ResultTest, ABaselineOfSeveralMeasurementsAllowsForTheirDrift)
{
    // Each 1 ms sleep late by `lateNs`; with `slowEvery`, every such one 2 ms later still.
    const auto measured = [&](std::int64_t lateNs, int slowEvery) {
        ResetFakeTiming();
        Clock().fineSleepCost = [lateNs, slowEvery, made = 0](std::uint32_t request) mutable {
            const bool slow = request == 1 && slowEvery > 0 && ++made % slowEvery == 0;
            return std::int64_t{request} * 1000000 + (request == 1 ? lateNs : 0) + (slow ? 2000000 : 0);
        };
        std::vector<MechanismRuns> runs(1);
        runs[0].runs = MeasuredRuns(context).mechanisms[0].runs;
        return runs;
    };
    Baseline one = BaselineOf(MakeResult(context, measured(50000, 0), false));
    one.measurements = 1;
    Baseline three = one;
    for (const std::int64_t lateNs : {110000, 80000}) {
        three = AddedTo(three, BaselineOf(MakeResult(context, measured(lateNs, 0), false)));
    }
    ASSERT_EQ(three.measurements, 3u);
    const Result againstOne = MakeResult(context, measured(90000, 0), false, {{}, &one, std::nullopt});
    const Result againstThree = MakeResult(context, measured(90000, 0), false, {{}, &three, std::nullopt});
    const BaselineCheck& single = againstOne.baseline->checks.at(0);
    const BaselineCheck& several = againstThree.baseline->checks.at(0);
    EXPECT_EQ(single.p50, Change::Worse) << "40 µs past one measurement's noise";
    EXPECT_EQ(several.measurements, 3u);
    EXPECT_EQ(several.medianDriftNs, 60000);
    EXPECT_EQ(several.p50, Change::None) << "within how far the three lay apart";
    EXPECT_EQ(several.then.count, 3000u) << "the three measurements' sleeps together";

    const Result slower = MakeResult(context, measured(90000, 50), false, {{}, &three, std::nullopt});
    const BaselineCheck& tail = slower.baseline->checks.at(0);
    ASSERT_TRUE(tail.p99Change.tail.has_value());
    EXPECT_EQ(tail.p99Change.tail->referenceCount, 3000u);
    EXPECT_EQ(tail.p99, Change::Worse);
}

// Idle and loaded in turns, the machine drifting from turn to turn alike
// for both; beside the load long sleeps fill half the loaded blocks and
// leave the rest as they were. The blocks' own p99s tell little (the rank
// test holds nowhere near), but the sleeps beyond twice the idle tail's
// lateness are counted, and the p99 is called worse; without the long
// sleeps, nothing is. Against a baseline made apart, the same.
TEST_F(ResultTest, SpikesInAFewBlocksLengthenThePooledTailOfTurns)
{
    static constexpr std::int64_t offsets[] = {0, 40, 10, 30, 20, 35, 5, 25, 15, 38}; // µs, a turn each
    static const SleepMechanism LoggedLoaded{"logged-loaded", "a logging timer, under load", "the logging timer",
        fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1};
    const auto measured = [&](bool spikes) {
        ResetFakeTiming();
        fake_mechanisms::Reset();
        bool loaded = false;
        int turn = -1;
        int inTurn = 0;
        fake_mechanisms::extraFor = [&](int) {
            const bool spike = spikes && loaded && turn % 2 == 1 && inTurn++ < 20;
            return 50000 + 1000 * offsets[turn % 10] + (spike ? 2000000 : 0);
        };
        const SleepRequest rows[] = {{1000000, 1000}};
        return MeasureMechanisms(
            {&Logged, &LoggedLoaded}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {},
            [&](const SleepMechanism& mechanism) {
                loaded = &mechanism == &LoggedLoaded;
                turn += loaded ? 0 : 1;
                inTurn = 0;
            },
            rows);
    };
    context.loadThreads = 1;
    const Result spiked = MakeResult(context, measured(true), true);
    ASSERT_TRUE(spiked.load.has_value());
    const BaselineCheck& row = spiked.load->checks.at(0);
    EXPECT_EQ(row.now->seriesPerRun, 10);
    const std::vector<std::int64_t>& idleBlocks = spiked.mechanisms.at(0).pooled.at(0).blockP99Ns;
    const std::optional<ShiftTest> blocks = TestShift(idleBlocks, row.now->blockP99Ns);
    ASSERT_TRUE(blocks.has_value());
    EXPECT_GT(blocks->pValue, 0.1) << "the blocks' own p99s barely differ";
    ASSERT_TRUE(row.p99Change.tail.has_value());
    EXPECT_TRUE(row.p99Change.tail->longer);
    EXPECT_EQ(row.p99Change.tail->beyond, 100u) << "20 of each of five loaded turns";
    EXPECT_EQ(row.p99Change.tail->referenceBeyond, 0u);
    EXPECT_LT(row.p99Change.tail->pValue, 1e-9);
    EXPECT_EQ(row.p99, Change::Worse);
    EXPECT_EQ(row.kind, BaselineCheck::Kind::Worse) << BaselineKindName(row.kind);

    const Result alike = MakeResult(context, measured(false), true);
    EXPECT_EQ(alike.load->checks.at(0).p99, Change::None);

    context.loadThreads = 0;
    const Baseline then = BaselineOf(MakeResult(context, measured(false), true));
    const Result later = MakeResult(context, measured(true), true, {{}, &then, 0.05});
    const BaselineCheck& apart = later.baseline->checks.at(1);
    EXPECT_EQ(MechanismName(*apart.mechanism), "logged-loaded");
    EXPECT_EQ(apart.p99, Change::Worse);
}

// Windows 10 2004 (build 19041) and later keep a timer request per process.
TEST(PerProcessTimerRequests, ReadFromTheVersion)
{
    const struct {
        const char* os;
        const char* version;
        std::optional<bool> perProcess;
    } cases[] = {
        {"Windows", "6.1.7601", false},
        {"Windows", "10.0.18363", false},
        {"Windows", "10.0.19041", true},
        {"Windows", "10.0.22631", true},
        {"Windows", "10.0", std::nullopt},
        {"Windows", "10..19041", std::nullopt},
        {"Linux", "10.0.19041", std::nullopt},
    };
    for (const auto& c : cases) {
        SystemFacts facts;
        facts.os = c.os;
        facts.version = c.version;
        EXPECT_EQ(PerProcessTimerRequests(facts), c.perProcess) << c.os << " " << c.version;
    }
}

} // namespace

namespace {

// A 1 ms row of 100 sleeps of 1.1 ms (10 ms late in all), as one run.
RowDetail LateRow()
{
    RowDetail detail;
    for (int sleep = 0; sleep < 100; ++sleep) {
        detail.sleepNs.push_back(1100000);
        Tally(detail.tally, 1100000, 1000000);
    }
    detail.fineElapsedNs = 110000000;
    return detail;
}

// The row figured as the program figures it, in `context`.
Result FiguredRow(RowDetail detail, const ReportContext& context)
{
    RunResult run;
    run.rows.push_back(RowResult{1000000, 100, 110, 1.1, std::move(detail)});
    std::vector<MechanismRuns> measured(1);
    measured[0].runs.push_back(std::move(run));
    return MakeResult(context, std::move(measured), false);
}

// Why a row's sleeps were late: each share measured beside its series with
// its figure, largest first, what is left unexplained, and the kind of the
// largest where it is no less than the rest. The row: 100 sleeps of 1 ms,
// each 0.1 ms late, over 110 ms.
TEST(LateCause, EachMeasuredShareLargestFirstAndWhatIsLeft)
{
    const struct Case {
        const char* name;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> waitsNs; // waited, before and after
        std::uint64_t switches;
        std::optional<CpuTimes> cpuAfter; // from all zero
        std::uint32_t timerAfter100ns; // before: 156250
        std::optional<std::uint64_t> slackNs; // none: Windows
        bool realtime;
        const char* kind;
        const char* reading;
        double unexplainedMs;
    } cases[] = {
        {"waiting for a CPU", std::pair(std::uint64_t{7}, std::uint64_t{20000007}), 3, std::nullopt, 156250, 50000,
            false, "waiting",
            "late by 10.000 ms in all: 20.000 ms waiting for a CPU while the thread could run (it was preempted 3 "
            "times), up to 5.000 ms from the timer slack (50000 ns a wake); together these can account for all of it",
            0},
        {"waiting, preempted once", std::pair(std::uint64_t{7}, std::uint64_t{20000007}), 1, std::nullopt, 156250,
            std::nullopt, false, "waiting",
            "late by 10.000 ms in all: 20.000 ms waiting for a CPU while the thread could run (it was preempted "
            "once); together these can account for all of it",
            0},
        // The slack is counted: 100 wakes of up to 50 µs each.
        {"the slack, the largest", std::pair(std::uint64_t{0}, std::uint64_t{1000000}), 0, std::nullopt, 156250, 50000,
            false, "slack",
            "late by 10.000 ms in all: up to 5.000 ms from the timer slack (50000 ns a wake), 1.000 ms waiting for a "
            "CPU while the thread could run; 4.000 ms left unexplained",
            4},
        // A slack above each sleep's lateness accounts for that lateness only.
        {"a slack above the lateness", std::nullopt, 0, std::nullopt, 156250, 200000, false, "slack",
            "late by 10.000 ms in all: up to 10.000 ms from the timer slack (200000 ns a wake); together these can "
            "account for all of it; no count of waits for a CPU on this system",
            0},
        {"a busy system where waits are not counted", std::nullopt, 0, CpuTimes{900, 1000, 0, 100}, 156250,
            std::nullopt, false, "busy",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "90 % of the system's CPU time in use over the row, 10 % by this program: the system was busy",
            10},
        {"a busy system, yet the thread hardly waited", std::pair(std::uint64_t{0}, std::uint64_t{100000}), 0,
            CpuTimes{900, 1000, 0, 100}, 156250, std::nullopt, false, "unexplained",
            "late by 10.000 ms in all: 0.100 ms waiting for a CPU while the thread could run; 9.900 ms left "
            "unexplained; 90 % of the system's CPU time in use over the row, 10 % by this program: the system was "
            "busy",
            9.9},
        // The kernel's tick sample missed the thread's short wakes: its own
        // exact time is the least that was in use, never more than the whole.
        {"this program's time above the tick sample", std::nullopt, 0, CpuTimes{20, 1000, 0, 90}, 156250, std::nullopt,
            false, "unexplained",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "at least 9 % of the system's CPU time in use over the row, by this program (the kernel's sampling at "
            "its ticks counted 2 %)",
            10},
        // Steal over the row's span: 10 % of its 110 ms.
        {"steal", std::nullopt, 0, CpuTimes{100, 1000, 100}, 156250, 50000, false, "steal",
            "late by 10.000 ms in all: about 11.000 ms while the hypervisor gave the CPU time elsewhere (10.0 % "
            "steal), up to 5.000 ms from the timer slack (50000 ns a wake); together these can account for all of "
            "it; no count of waits for a CPU on this system; 10 % of the system's CPU time in use over the row, 0 % "
            "by this program",
            0},
        // Windows counts no steal: it is not read as none.
        {"steal not counted", std::pair(std::uint64_t{0}, std::uint64_t{100000}), 0, CpuTimes{100, 1000, 0, 0, false},
            156250, std::nullopt, false, "unexplained",
            "late by 10.000 ms in all: 0.100 ms waiting for a CPU while the thread could run; 9.900 ms left "
            "unexplained; no count of steal on this system; 10 % of the system's CPU time in use over the row",
            9.9},
        {"the timer changed", std::nullopt, 0, std::nullopt, 10000, std::nullopt, false, "timer-changed",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "the timer interval changed during the row, from ",
            10},
        {"nothing counted, under SCHED_FIFO", std::nullopt, 0, std::nullopt, 156250, 50000, true, "unexplained",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system",
            10},
    };
    for (const Case& c : cases) {
        RowDetail detail = LateRow();
        if (c.waitsNs) {
            detail.waitsBefore = ThreadWaits{c.waitsNs->first, 1};
            detail.waitsAfter = ThreadWaits{c.waitsNs->second, 1 + c.switches};
        }
        if (c.cpuAfter) {
            detail.cpuBefore = CpuTimes{};
            detail.cpuBefore->stealCounted = c.cpuAfter->stealCounted;
            detail.cpuAfter = c.cpuAfter;
        }
        detail.timerBefore.kind = detail.timerAfter.kind = TimerState::Kind::Interval;
        detail.timerBefore.current100ns = 156250;
        detail.timerAfter.current100ns = c.timerAfter100ns;
        ReportContext context = DetailedContext();
        context.timerBefore.slackNs = c.slackNs;
        context.realtimePolicy = c.realtime;
        const Result result = FiguredRow(std::move(detail), context);
        const RowFigures& row = result.mechanisms.at(0).pooled.at(0);
        EXPECT_EQ(row.cause.kind, c.kind) << c.name;
        EXPECT_EQ(row.cause.message.substr(0, std::string(c.reading).size()), c.reading) << c.name;
        EXPECT_DOUBLE_EQ(row.latenessNs, 10000000.0) << c.name;
        EXPECT_NEAR(row.cause.unexplainedNs, c.unexplainedMs * 1e6, 0.5) << c.name;
        EXPECT_EQ(row.stealShare.has_value(), c.cpuAfter && c.cpuAfter->stealCounted) << c.name;
        for (std::size_t at = 1; at < row.cause.shares.size(); ++at) {
            EXPECT_GE(row.cause.shares[at - 1].ns, row.cause.shares[at].ns) << c.name << ": largest first";
        }
    }

    // What the system says beside the row: the slowest idle state, as a
    // share of at most its exit latency a wake (here above each sleep's
    // lateness), and the power-throttling opt-out where this version
    // honours it but refused it.
    const struct {
        std::optional<std::string> optOut;
        bool honoured;
        const char* ending;
    } facts[] = {
        {std::nullopt, false, "; together these can account for all of it"},
        {"refused (error 87)", true,
            "; together these can account for all of it; the opt-out of power throttling for the timer was refused "
            "(error 87)"},
        {"refused (error 87)", false, "; together these can account for all of it"},
        {"succeeded", true, "; together these can account for all of it"},
    };
    for (const auto& test : facts) {
        ReportContext context = DetailedContext();
        context.facts.deepestIdle = IdleState{"C6", 133};
        context.facts.powerThrottlingOptOut = test.optOut;
        context.facts.powerThrottlingHonoured = test.honoured;
        RowDetail detail = LateRow();
        detail.waitsBefore = ThreadWaits{0, 1};
        detail.waitsAfter = ThreadWaits{0, 1};
        const Result result = FiguredRow(std::move(detail), context);
        const LateCause& cause = result.mechanisms.at(0).pooled.at(0).cause;
        const std::string ending = test.ending;
        EXPECT_EQ(cause.message,
            "late by 10.000 ms in all: up to 10.000 ms leaving the slowest idle state, C6 (133 µs a wake, by the "
            "kernel's figure), up to 5.000 ms from the timer slack (50000 ns a wake)" +
                ending)
            << test.optOut.value_or("none");
        EXPECT_EQ(cause.kind, "idle-exit");
    }

    // Whether the longest sleeps woke on another CPU than the sleep before
    // them, where each of their CPUs is known.
    const struct {
        std::vector<std::pair<std::int32_t, std::int32_t>> cpus; // woke on, the one before
        std::optional<std::size_t> moved;
        const char* clause;
    } longest[] = {
        {{{3, 1}, {2, 2}, {4, 1}}, 2, "; 2 of the 3 longest woke on another CPU than the sleep before them"},
        {{{2, 2}}, 0, "; the 1 longest woke on the CPU of the sleep before them"},
        {{{3, 1}, {2, -1}}, std::nullopt, ""},
    };
    for (const auto& l : longest) {
        RowDetail detail;
        for (std::size_t sleep = 0; sleep < l.cpus.size(); ++sleep) {
            detail.sleepNs.push_back(1100000);
            Tally(detail.tally, 1100000, 1000000);
            detail.longest.push_back({1100000, 0, sleep + 1, 0, l.cpus[sleep].first, l.cpus[sleep].second});
        }
        RunResult run;
        run.rows.push_back(RowResult{1000000, static_cast<std::int32_t>(l.cpus.size()), 1, 1.1, std::move(detail)});
        std::vector<MechanismRuns> measured(1);
        measured[0].runs.push_back(std::move(run));
        const Result result = MakeResult(DetailedContext(), std::move(measured), false);
        const RowFigures& row = result.mechanisms.at(0).pooled.at(0);
        EXPECT_EQ(row.longestMoved, l.moved) << l.clause;
        const std::string clause = l.clause;
        if (clause.empty()) {
            EXPECT_EQ(row.cause.message.find(" longest "), std::string::npos) << row.cause.message;
        } else {
            EXPECT_EQ(row.cause.message.substr(row.cause.message.size() - clause.size()), clause);
        }
    }
}

// Every CPU at once: each CPU's row against the others', a CPU named where
// it is worse beyond the noise, and none where they differ only by it.
struct CpuCase {
    const char* name;
    std::vector<std::uint32_t> cpus;
    std::function<std::int64_t(std::int32_t cpu, int n)> lateOn;
    std::vector<std::uint32_t> worse;
};

// Sleeps late by 10 to 50 µs, spread as a hashed index spreads them.
std::int64_t Jitter(int n)
{
    return 10000 + static_cast<std::int64_t>((static_cast<std::uint32_t>(n) * 2654435761u) % 40000u);
}

// A way whose wake the timer slack does not delay (a timerfd) has no share
// of its lateness put down to the slack, whatever the thread's slack; a way
// that the slack delays has.
TEST_F(ResultTest, NoSlackIsCountedForAWayThatTheSlackDoesNotDelay)
{
    static const SleepMechanism SlackFree{"slack-free", "a timer the slack does not delay", "the free timer",
        fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1,
        false, true};
    fake_mechanisms::extraNs = 100000;
    const Result result = MeasuredMechanisms(context, {&Logged, &SlackFree});
    const auto hasSlack = [&](std::size_t way) {
        const std::vector<LateShare>& shares = result.mechanisms.at(way).pooled.at(0).cause.shares;
        return std::any_of(shares.begin(), shares.end(), [](const LateShare& share) { return share.kind == "slack"; });
    };
    ASSERT_TRUE(context.timerBefore.slackNs.has_value());
    EXPECT_TRUE(hasSlack(0)) << result.mechanisms.at(0).pooled.at(0).cause.message;
    EXPECT_FALSE(hasSlack(1)) << result.mechanisms.at(1).pooled.at(0).cause.message;
    EXPECT_EQ(result.mechanisms.at(1).pooled.at(0).cause.message.find("timer slack"), std::string::npos)
        << result.mechanisms.at(1).pooled.at(0).cause.message;
}

TEST_F(ResultTest, TheCpusAreComparedAndOnlyThoseWorseBeyondTheNoiseNamed)
{
    const std::vector<CpuCase> cases = {
        {"alike", {0, 1, 2, 3}, [](std::int32_t, int n) { return Jitter(n); }, {}},
        {"alike but for a few microseconds", {0, 1, 2, 3},
            [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 1 ? 3000 : 0); }, {}},
        {"one with a long tail", {0, 1, 2, 3},
            [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 2 && n % 20 == 0 ? 2000000 : 0); }, {2}},
        {"two later throughout", {0, 1, 4, 5, 6, 7},
            [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 4 || cpu == 7 ? 300000 : 0); }, {4, 7}},
    };
    for (const CpuCase& test : cases) {
        ResetFakeTiming();
        fake_mechanisms::Reset();
        const Result result = MeasuredOnCpus(context, test.cpus, test.lateOn, {{1000000, 1000}});
        ASSERT_EQ(result.mechanisms.size(), test.cpus.size()) << test.name;
        for (std::size_t index = 0; index < test.cpus.size(); ++index) {
            EXPECT_EQ(result.mechanisms[index].cpu, test.cpus[index]) << test.name;
            // Each thread's sleeps woke on its own CPU.
            for (const LongSleep& sleep : result.mechanisms[index].pooled.front().longest) {
                EXPECT_EQ(sleep.cpu, static_cast<std::int32_t>(test.cpus[index])) << test.name;
            }
        }
        ASSERT_EQ(result.cpuVerdicts.size(), 1u) << test.name;
        std::vector<std::uint32_t> named;
        for (const CpuStanding& standing : result.cpuVerdicts.front().cpus) {
            if (standing.worse) {
                named.push_back(*standing.cpu->cpu);
            }
        }
        EXPECT_EQ(named, test.worse) << test.name;
        // The ways' verdict stays that of one thread's ways: one here.
        ASSERT_EQ(result.verdicts.size(), 1u) << test.name;
        EXPECT_EQ(result.verdicts.front().kind, RowVerdict::Kind::Alone) << test.name;
    }
}

// Two ways on every CPU: each way compared across the CPUs apart, so that a
// CPU worse by one way only is named in that way's verdict alone.
TEST_F(ResultTest, EachWayIsComparedAcrossTheCpusApart)
{
    int classic = 0;
    Clock().fineSleepCost = [&classic](
                                std::uint32_t request) { return std::int64_t{request} * 1000000 + Jitter(++classic); };
    const auto tailOnTwo = [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 2 && n % 20 == 0 ? 2000000 : 0); };
    const Result result = MeasuredOnCpus(context, {0, 1, 2, 3}, tailOnTwo, {{1000000, 1000}}, {&Classic, &Logged});
    ASSERT_EQ(result.mechanisms.size(), 8u);
    ASSERT_EQ(result.cpuVerdicts.size(), 2u);
    EXPECT_EQ(result.cpuVerdicts[0].mechanism, &Classic);
    EXPECT_EQ(result.cpuVerdicts[1].mechanism, &Logged);
    for (const CpuVerdict& verdict : result.cpuVerdicts) {
        ASSERT_EQ(verdict.cpus.size(), 4u);
        std::vector<std::uint32_t> named;
        for (const CpuStanding& standing : verdict.cpus) {
            EXPECT_EQ(standing.cpu->mechanism, verdict.mechanism);
            if (standing.worse) {
                named.push_back(*standing.cpu->cpu);
            }
        }
        EXPECT_EQ(named, verdict.mechanism == &Logged ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
    }
}

TEST_F(ResultTest, ACpuAloneOrWithTooFewSleepsIsNotCalled)
{
    Result result = MeasuredOnCpus(context, {0, 1, 2}, [](std::int32_t, int n) { return Jitter(n); }, {{50000000, 20}});
    ASSERT_EQ(result.cpuVerdicts.size(), 1u);
    for (const CpuStanding& standing : result.cpuVerdicts.front().cpus) {
        EXPECT_EQ(standing.p50, Change::CannotTell);
        EXPECT_FALSE(standing.worse);
    }
    ResetFakeTiming();
    fake_mechanisms::Reset();
    result = MeasuredOnCpus(context, {5}, [](std::int32_t, int n) { return Jitter(n); }, {{1000000, 100}});
    EXPECT_TRUE(result.cpuVerdicts.empty());
}

} // namespace
