// The noise rule every comparison calls by: the machine's own drift from
// block to block and between measurements is no change, a real one is; a
// tail lengthened in a few blocks is seen in the sleeps pooled.
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <vector>

namespace {

using NoiseRuleTest = MeasuredResultTest;

// Every comparison calls its figures by the one Change of the noise rule.
static_assert(std::is_same_v<decltype(BaselineCheck::p50), Change> &&
    std::is_same_v<decltype(BaselineCheck::p99), Change> && std::is_same_v<decltype(CpuStanding::p50), Change> &&
    std::is_same_v<decltype(CpuStanding::p99), Change>);

// A machine that drifts from block to block, the same way then and now: no
// change, though each run's sleeps alone would say so; a tail that grew in
// every block: worse.
TEST_F(NoiseRuleTest, TheMachinesOwnDriftIsNoChangeAndARealOneIs)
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
TEST_F(NoiseRuleTest, ABaselineOfSeveralMeasurementsAllowsForTheirDrift)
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
TEST_F(NoiseRuleTest, SpikesInAFewBlocksLengthenThePooledTailOfTurns)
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

} // namespace
