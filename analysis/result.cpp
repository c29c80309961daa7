// The measurement figured once: statistics, verdicts, warnings.
#include "result.h"

#include "figure_text.h"
#include "late_cause.h"
#include "units.h"
#include "warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

const MechanismResult* FirstMeasured(const Result& result)
{
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (mechanism.missing.empty()) {
            return &mechanism;
        }
    }
    return nullptr;
}

bool SeveralWays(const Result& result)
{
    std::size_t ways = 0;
    for (const MechanismResult& mechanism : result.mechanisms) {
        ways += mechanism.cpu == result.mechanisms.front().cpu ? 1 : 0;
    }
    return ways > 1;
}

std::string WayName(const Result& result, const MechanismResult& mechanism)
{
    if (!mechanism.cpu) {
        return MechanismName(mechanism);
    }
    return SeveralWays(result) ? MechanismName(mechanism) + " on " + CpuName(mechanism) : CpuName(mechanism);
}

std::optional<double> FigureValue(const RowFigures& row, ThresholdFigure figure)
{
    if (row.sleeps < static_cast<std::int64_t>(FigureInfo(figure).fewestSleeps)) {
        return std::nullopt;
    }
    const auto ns = [](const std::optional<std::int64_t>& value) {
        return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
    };
    const SleepStatistics& s = row.statistics;
    switch (figure) {
    case ThresholdFigure::Average:
        return static_cast<double>(row.elapsedTicks) * static_cast<double>(NanosecondsPerMs) /
            static_cast<double>(row.sleeps);
    case ThresholdFigure::Min:
        return row.timed ? std::optional<double>(static_cast<double>(s.minNs)) : std::nullopt;
    case ThresholdFigure::Max:
        return row.timed ? std::optional<double>(static_cast<double>(s.maxNs)) : std::nullopt;
    case ThresholdFigure::Mean:
        return row.timed ? std::optional<double>(s.meanNs) : std::nullopt;
    case ThresholdFigure::Early:
        return row.timed ? std::optional<double>(static_cast<double>(s.early)) : std::nullopt;
    case ThresholdFigure::P50:
        return ns(s.p50Ns);
    case ThresholdFigure::P90:
        return ns(s.p90Ns);
    case ThresholdFigure::P99:
        return ns(s.p99Ns);
    case ThresholdFigure::P999:
        return ns(s.p999Ns);
    case ThresholdFigure::Stddev:
        return s.stddevNs;
    }
    return std::nullopt;
}

bool ThresholdCrossed(const Result& result)
{
    return std::any_of(
        result.thresholds.begin(), result.thresholds.end(), [](const ThresholdCheck& check) { return check.crossed; });
}

bool RegressionFound(const Result& result)
{
    return result.baseline &&
        std::any_of(result.baseline->checks.begin(), result.baseline->checks.end(),
            [](const BaselineCheck& check) { return check.regressed; });
}

const char* BaselineKindName(BaselineCheck::Kind kind)
{
    static constexpr const char* Names[] = {"better", "worse", "no meaningful difference", "mixed", "cannot tell"};
    return Names[static_cast<int>(kind)];
}

Baseline BaselineOf(const Result& result)
{
    Baseline baseline;
    baseline.version = result.context.version;
    baseline.os = result.context.facts.os;
    baseline.phase = result.context.gapsCounted ? "random" : "back-to-back";
    baseline.timer = TimerSetting(MeasuredTimer(result.context));
    for (const MechanismResult& mechanism : result.mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            if (mechanism.missing.empty() && row.timed) {
                baseline.rows.push_back(
                    {BaselineName(mechanism), row.requestNs, row.distribution, row.blockP50Ns, row.blockP99Ns});
            }
        }
    }
    return baseline;
}

Baseline AddedBaselineOf(const Result& result)
{
    return AddedTo(result.earlierBaseline != nullptr ? *result.earlierBaseline : Baseline{}, BaselineOf(result));
}

namespace {

// Several sides' sleeps as one: sorted where each kept them, else tallied.
SleepDistribution Pooled(std::span<const SleepDistribution* const> sides)
{
    SleepDistribution pooled;
    for (const SleepDistribution* side : sides) {
        MergeTally(pooled.tally, side->tally);
        pooled.exact = pooled.exact && side->exact;
        if (pooled.exact) {
            pooled.sortedNs.insert(pooled.sortedNs.end(), side->sortedNs.begin(), side->sortedNs.end());
        }
    }
    if (!pooled.exact) {
        pooled.sortedNs.clear();
    }
    std::sort(pooled.sortedNs.begin(), pooled.sortedNs.end());
    return pooled;
}

// Every row of a comparison counted by its call, named "1 ms sleep".
ComparisonSummary Summarize(const BaselineComparison& comparison)
{
    ComparisonSummary summary;
    summary.compared = comparison.checks.size();
    for (const BaselineCheck& check : comparison.checks) {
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
    BaselineComparison comparison{
        baseline.version, baseline.timer, std::nullopt, baseline.measurements, maxRegression, {}, {}, {}, {}};
    std::vector<bool> matched(baseline.rows.size(), false);
    for (const MechanismResult& mechanism : mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            if (!mechanism.missing.empty() || !row.timed) {
                continue;
            }
            const std::string name = BaselineName(mechanism);
            // The row in each of the baseline's measurements.
            std::vector<const SleepDistribution*> measurements;
            std::vector<std::int64_t> thenBlocks;
            std::vector<std::int64_t> thenMedians;
            for (std::size_t index = 0; index < baseline.rows.size(); ++index) {
                const BaselineRow& then = baseline.rows[index];
                if (then.mechanism == name && then.requestNs == row.requestNs) {
                    matched[index] = true;
                    measurements.push_back(&then.sleeps);
                    thenBlocks.insert(thenBlocks.end(), then.blockP50Ns.begin(), then.blockP50Ns.end());
                    thenMedians.push_back(NearestRank(then.sleeps, 50).value_or(0));
                }
            }
            if (measurements.empty()) {
                comparison.onlyHere.push_back(RequestText(row.requestNs) + " " + name);
                continue;
            }
            BaselineCheck check;
            check.mechanism = &mechanism;
            check.now = &row;
            check.requestNs = row.requestNs;
            check.measurements = measurements.size();
            check.then = DescribeSleeps(Pooled(measurements), row.requestNs);
            check.p50Change = CompareBlocks(thenBlocks, row.blockP50Ns, row.blockP50Sleeps, mechanism.runs.size());
            check.p99Change = CompareTails(measurements, row, mechanism.runs.size());
            // How far the measurements' medians lay apart: the drift a change
            // must pass.
            const auto [fewest, most] = std::minmax_element(thenMedians.begin(), thenMedians.end());
            check.medianDriftNs = *most - *fewest;
            check.meanChangeNs = row.statistics.meanNs - check.then.meanNs;
            if (row.statistics.stddevNs && check.then.stddevNs) {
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
            check.kind = anyWorse && anyBetter ? BaselineCheck::Kind::Mixed
                : anyWorse                     ? BaselineCheck::Kind::Worse
                : anyBetter                    ? BaselineCheck::Kind::Better
                : neither                      ? BaselineCheck::Kind::CannotTell
                                               : BaselineCheck::Kind::NoDifference;
            // Worse beyond the noise and by more than the fraction allowed.
            const auto beyond = [&](Change change, const std::optional<std::int64_t>& nowNs,
                                    const std::optional<std::int64_t>& thenNs) {
                return change == Change::Worse && nowNs && thenNs &&
                    static_cast<double>(*nowNs - *thenNs) > *maxRegression * static_cast<double>(*thenNs);
            };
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

namespace {

// Each row's verdict across the ways of one thread (with --cpus, the first
// CPU's) and, with --cpus, across the CPUs.
void JudgeRows(Result& result)
{
    const MechanismResult* first = FirstMeasured(result);
    const bool byCpu = !result.context.cpus.empty();
    for (std::size_t row = 0; first != nullptr && row < first->pooled.size(); ++row) {
        const RowVerdict verdict = JudgeRow(result.mechanisms, row, byCpu ? first->cpu : std::nullopt);
        if (verdict.best != nullptr) {
            result.verdicts.push_back(verdict);
        }
        // Each way the first CPU measured, across every CPU.
        for (const MechanismResult& way : result.mechanisms) {
            if (!byCpu || way.cpu != first->cpu) {
                continue;
            }
            if (std::optional<CpuVerdict> cpus = JudgeCpus(result.mechanisms, row, way.mechanism)) {
                result.cpuVerdicts.push_back(std::move(*cpus));
            }
        }
    }
}

} // namespace

Result MakeResult(
    const ReportContext& context, std::vector<MechanismRuns> measured, bool byMechanism, const ResultRequest& request)
{
    const std::vector<Condition>& conditions = request.conditions;
    Result result;
    result.context = context;
    result.byMechanism = byMechanism;
    const std::int64_t histogramWidthNs = HistogramWidthNs(MeasuredTimer(context));
    for (MechanismRuns& runs : measured) {
        MechanismResult mechanism;
        mechanism.mechanism = runs.mechanism;
        mechanism.cpu = runs.cpu;
        mechanism.missing = std::move(runs.missing);
        mechanism.runs = std::move(runs.runs);
        FigureMechanism(mechanism, histogramWidthNs);
        ReadCauses(mechanism, context);
        result.mechanisms.push_back(std::move(mechanism));
    }

    const MechanismResult* first = FirstMeasured(result);
    if (first != nullptr && !context.gapsCounted) {
        result.summary = Summarize(first->runs);
    }
    JudgeRows(result);

    result.warnings = MeasurementWarnings(context, result.mechanisms, byMechanism, SeveralWays(result));

    // Each condition on every row it applies to, in the order given.
    result.conditions = conditions;
    for (std::size_t index = 0; index < conditions.size(); ++index) {
        for (const MechanismResult& mechanism : result.mechanisms) {
            for (const RowFigures& row : mechanism.pooled) {
                if (!mechanism.missing.empty() ||
                    !Applies(conditions[index], MechanismName(mechanism), row.requestNs, mechanism.cpu)) {
                    continue;
                }
                const std::optional<double> value = FigureValue(row, conditions[index].figure);
                result.thresholds.push_back(
                    {index, &mechanism, row.requestNs, row.sleeps, value, value && Crosses(conditions[index], *value)});
            }
        }
    }
    if (context.loadThreads > 0 || context.loadedTwins) {
        // The idle rows as the baseline of their loaded twins.
        Baseline idle;
        for (const MechanismResult& mechanism : result.mechanisms) {
            for (const RowFigures& row : mechanism.pooled) {
                if (!Loaded(mechanism) && mechanism.missing.empty() && row.timed) {
                    idle.rows.push_back({BaselineName(MechanismName(mechanism) + LoadedSuffix, mechanism.cpu),
                        row.requestNs, row.distribution, row.blockP50Ns, row.blockP99Ns});
                }
            }
        }
        result.load = Compare(result.mechanisms, idle, std::nullopt, TailAlpha);
        // The idle rows themselves have no twin to meet.
        result.load->onlyHere.clear();
        result.load->summary = Summarize(*result.load);
    }
    result.earlierBaseline = request.addTo;
    if (request.baseline != nullptr) {
        result.baseline = Compare(result.mechanisms, *request.baseline, request.maxRegression, BaselineTailAlpha);
        result.baseline->summary = Summarize(*result.baseline);
        const std::string now = TimerSetting(MeasuredTimer(result.context));
        const auto known = [](const std::string& timer) { return timer.find("unknown") == std::string::npos; };
        if (known(now) && known(request.baseline->timer) && now != request.baseline->timer) {
            result.baseline->timerDiffers = now;
        }
    }
    return result;
}
