// The rows compared with a baseline's or their idle twins'.
#include "comparisons.h"

#include "figure_text.h"
#include "names.h"

#include <algorithm>
#include <cmath>

namespace {

// Several sides' sleeps as one: sorted where each kept them, else tallied.
SleepDistribution Pooled(std::span<const SleepDistribution* const> sides)
{
    SleepDistribution pooled;
    for (const SleepDistribution* side : sides) {
        // The tally is merged for every side, while the sorted list lasts only as long as all
        // sides so far are exact. Once one is not, `exact` stays false, later lists are not
        // appended, and those already gathered are cleared below, so that a partial list never
        // passes for the whole.
        MergeTally(pooled.tally, side->tally);
        pooled.exact = pooled.exact && side->exact;
        if (pooled.exact) {
            pooled.sortedNs.insert(pooled.sortedNs.end(), side->sortedNs.begin(), side->sortedNs.end());
        }
    }
    if (!pooled.exact) {
        pooled.sortedNs.clear();
    }
    // Sorted lists joined end to end are not sorted as a whole: 1, 5 and 2, 3 join as 1, 5, 2, 3.
    std::sort(pooled.sortedNs.begin(), pooled.sortedNs.end());
    return pooled;
}

// Every row of a comparison counted by its call, named "1 ms sleep".
ComparisonSummary Summarize(const BaselineComparison& comparison)
{
    ComparisonSummary summary;
    summary.compared = comparison.checks.size();
    for (const BaselineCheck& check : comparison.checks) {
        // Compare sets `mechanism` in each check it adds, so it is never null here.
        const std::string name = RequestText(check.requestNs) + " " + BaselineName(*check.mechanism);
        switch (check.kind) {
        case BaselineCheck::Kind::Worse:
            summary.worse.push_back(name);
            break;
        case BaselineCheck::Kind::Better:
            summary.better.push_back(name);
            break;
        case BaselineCheck::Kind::Mixed:
            summary.mixed.push_back(name);
            break;
        case BaselineCheck::Kind::CannotTell:
            summary.cannotTell.push_back(name);
            break;
        case BaselineCheck::Kind::NoDifference:
            ++summary.noDifference;
            break;
        }
        // Counted besides the kind, not instead of it: a regressed row is also among the worse or
        // the mixed.
        if (check.regressed) {
            summary.regressed.push_back(name);
        }
    }
    summary.notCompared = comparison.onlyHere;
    return summary;
}

// `tailAlpha`: the tail test's level, BaselineTailAlpha between runs made
// apart, TailAlpha within one measurement.
BaselineComparison Compare(const std::vector<MechanismResult>& mechanisms, const Baseline& baseline,
    std::optional<double> maxRegression, double tailAlpha)
{
    // Filled by position, so the values must keep the order in which BaselineComparison declares
    // its members.
    BaselineComparison comparison{
        baseline.version, baseline.timer, std::nullopt, baseline.measurements, maxRegression, {}, {}, {}, {}};
    std::vector<bool> matched(baseline.rows.size(), false);
    for (const MechanismResult& mechanism : mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            // Skipped before any match is marked: such a row is in neither `checks` nor
            // `onlyHere`, but a baseline row of its name and request then ends in `onlyThere`.
            if (!mechanism.missing.empty() || !row.timed) {
                continue;
            }
            const std::string name = BaselineName(mechanism);
            // The row in each of the baseline's measurements.
            std::vector<const SleepDistribution*> measurements;
            std::vector<std::int64_t> thenBlocks;
            std::vector<std::int64_t> thenMedians;
            // No stop at the first match: name and request together are the key, and a baseline of
            // several measurements can hold the row once in each.
            for (std::size_t index = 0; index < baseline.rows.size(); ++index) {
                const BaselineRow& then = baseline.rows[index];
                if (then.mechanism == name && then.requestNs == row.requestNs) {
                    matched[index] = true;
                    measurements.push_back(&then.sleeps);
                    thenBlocks.insert(thenBlocks.end(), then.blockP50Ns.begin(), then.blockP50Ns.end());
                    thenMedians.push_back(NearestRank(then.sleeps, 50).value_or(0));
                }
            }
            // Must come before the drift below, which dereferences what minmax_element finds and
            // would have nothing to point at.
            if (measurements.empty()) {
                comparison.onlyHere.push_back(RequestText(row.requestNs) + " " + name);
                continue;
            }
            BaselineCheck check;
            // `mechanism` and `now` point into the caller's `mechanisms`, which must outlive the
            // comparison and not be resized meanwhile.
            check.mechanism = &mechanism;
            check.now = &row;
            check.requestNs = row.requestNs;
            check.measurements = measurements.size();
            // The figures of `then` are of all the measurements' sleeps together, while the tail
            // comparison below is given each measurement by itself.
            check.then = DescribeSleeps(Pooled(measurements), row.requestNs);
            check.p50Change = CompareBlocks(thenBlocks, row.blockP50Ns, row.blockP50Sleeps, mechanism.runs.size());
            check.p99Change = CompareTails(measurements, row, mechanism.runs.size());
            // How far the measurements' medians lay apart: the drift a change
            // must pass.
            const auto [fewest, most] = std::minmax_element(thenMedians.begin(), thenMedians.end());
            // Medians of 1060000, 1090000 and 1070000 ns give a drift of 30000 ns; a single
            // measurement gives 0.
            check.medianDriftNs = *most - *fewest;
            check.meanChangeNs = row.statistics.meanNs - check.then.meanNs;
            if (row.statistics.stddevNs && check.then.stddevNs) {
                // Deviations of 3000 and 4000 ns over 100 sleeps each give 1.96 * sqrt(90000 +
                // 160000) = 980 ns, so a mean change of 2000 ns has the interval 1020 to 2980 ns.
                const double spread = 1.96 *
                    std::sqrt(*row.statistics.stddevNs * *row.statistics.stddevNs /
                            static_cast<double>(row.statistics.count) +
                        *check.then.stddevNs * *check.then.stddevNs / static_cast<double>(check.then.count));
                check.meanChange =
                    RankInterval{std::llround(check.meanChangeNs - spread), std::llround(check.meanChangeNs + spread)};
            }
            check.p50 = CallChange(check.p50Change, row.requestNs, check.then.p50Ns, ShiftTestAlpha,
                static_cast<double>(check.medianDriftNs));
            check.p99 = CallTail(check.p99Change, tailAlpha);
            const bool anyWorse = check.p50 == Change::Worse || check.p99 == Change::Worse;
            const bool anyBetter = check.p50 == Change::Better || check.p99 == Change::Better;
            const bool neither = check.p50 == Change::CannotTell && check.p99 == Change::CannotTell;
            // Mixed is tested first, as either of the next two tests would also take such a row. A
            // figure that cannot be told yields to the other one's call: worse beside it is worse,
            // no change beside it is no difference.
            check.kind = anyWorse && anyBetter ? BaselineCheck::Kind::Mixed
                : anyWorse                     ? BaselineCheck::Kind::Worse
                : anyBetter                    ? BaselineCheck::Kind::Better
                : neither                      ? BaselineCheck::Kind::CannotTell
                                               : BaselineCheck::Kind::NoDifference;
            // Worse beyond the noise and by more than the fraction allowed.
            const auto beyond = [&](Change change, const std::optional<std::int64_t>& nowNs,
                                    const std::optional<std::int64_t>& thenNs) {
                // With 0.1 allowed and 1100000 ns then, the limit is 110000 ns: 1250000 ns now is
                // beyond it, 1200000 ns is not. A figure missing on either side is never beyond.
                return change == Change::Worse && nowNs && thenNs &&
                    static_cast<double>(*nowNs - *thenNs) > *maxRegression * static_cast<double>(*thenNs);
            };
            // Tests `maxRegression` before `beyond` dereferences it; without a limit no row is
            // regressed.
            check.regressed = maxRegression &&
                (beyond(check.p50, row.statistics.p50Ns, check.then.p50Ns) ||
                    beyond(check.p99, row.statistics.p99Ns, check.then.p99Ns));
            comparison.checks.push_back(check);
        }
    }
    for (std::size_t index = 0; index < baseline.rows.size(); ++index) {
        if (!matched[index]) {
            comparison.onlyThere.push_back(
                RequestText(baseline.rows[index].requestNs) + " " + baseline.rows[index].mechanism);
        }
    }
    return comparison;
}

} // namespace

const char* BaselineKindName(BaselineCheck::Kind kind)
{
    // Indexed by the enum's value, so the names must stay in the order of BaselineCheck::Kind.
    static constexpr const char* Names[] = {"better", "worse", "no meaningful difference", "mixed", "cannot tell"};
    return Names[static_cast<int>(kind)];
}

BaselineComparison CompareWithBaseline(const std::vector<MechanismResult>& mechanisms, const Baseline& baseline,
    std::optional<double> maxRegression, const TimerState& timerNow)
{
    BaselineComparison comparison = Compare(mechanisms, baseline, maxRegression, BaselineTailAlpha);
    comparison.summary = Summarize(comparison);
    const std::string now = TimerSetting(timerNow);
    const auto known = [](const std::string& timer) { return timer.find("unknown") == std::string::npos; };
    // The settings are compared as text, and one with "unknown" anywhere in it differs from
    // nothing.
    if (known(now) && known(baseline.timer) && now != baseline.timer) {
        comparison.timerDiffers = now;
    }
    return comparison;
}

BaselineComparison CompareLoaded(const std::vector<MechanismResult>& mechanisms)
{
    // The idle rows as the baseline of their loaded twins.
    Baseline idle;
    for (const MechanismResult& mechanism : mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            // An idle row that was not timed gives no baseline row, which leaves its loaded twin
            // without a match.
            if (!Loaded(mechanism) && mechanism.missing.empty() && row.timed) {
                // Named as the loaded twin will be, suffix included, since Compare pairs rows by
                // name and request alone. `measurement` stays 0, the idle rows being one
                // measurement.
                idle.rows.push_back({BaselineName(MechanismName(mechanism) + LoadedSuffix, mechanism.cpu),
                    row.requestNs, row.distribution, row.blockP50Ns, row.blockP99Ns});
            }
        }
    }
    BaselineComparison comparison = Compare(mechanisms, idle, std::nullopt, TailAlpha);
    // The idle rows themselves have no twin to meet.
    comparison.onlyHere.clear();
    comparison.summary = Summarize(comparison);
    return comparison;
}
