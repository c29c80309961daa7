// The measurement figured once: statistics, verdicts, warnings.
#include "result.h"

#include "figure_text.h"
#include "late_cause.h"
#include "units.h"
#include "warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

const char* VerdictKindName(RowVerdict::Kind kind)
{
    static constexpr const char* Names[] = {"alone", "closest", "no meaningful difference", "mixed", "cannot tell"};
    return Names[static_cast<int>(kind)];
}

const MechanismResult* FirstMeasured(const Result& result)
{
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (mechanism.missing.empty()) {
            return &mechanism;
        }
    }
    return nullptr;
}

namespace {

// Each measured mechanism with its figures of row `row`.
std::vector<const MechanismResult*> Measured(
    const std::vector<MechanismResult>& results, std::size_t row, std::optional<std::uint32_t> cpu = std::nullopt)
{
    std::vector<const MechanismResult*> measured;
    for (const MechanismResult& result : results) {
        if (result.missing.empty() && row < result.pooled.size() && result.pooled[row].timed &&
            (!cpu || result.cpu == cpu)) {
            measured.push_back(&result);
        }
    }
    return measured;
}

// The closest median to the request; a tie goes to the lower p99 (or max).
std::size_t Closest(const std::vector<const RowFigures*>& figures)
{
    const auto distance = [](const RowFigures& f) {
        return std::llabs(f.statistics.p50Ns.value_or(f.statistics.maxNs) - f.requestNs);
    };
    const auto tail = [](const RowFigures& f) { return f.statistics.p99Ns.value_or(f.statistics.maxNs); };
    std::size_t best = 0;
    for (std::size_t index = 1; index < figures.size(); ++index) {
        if (distance(*figures[index]) < distance(*figures[best]) ||
            (distance(*figures[index]) == distance(*figures[best]) && tail(*figures[index]) < tail(*figures[best]))) {
            best = index;
        }
    }
    return best;
}

// Each block's median as its distance from the request.
std::vector<std::int64_t> Distances(const RowFigures& row)
{
    std::vector<std::int64_t> distances;
    for (const std::int64_t ns : row.blockP50Ns) {
        distances.push_back(std::llabs(ns - row.requestNs));
    }
    return distances;
}

// `b`'s medians against `a`'s as distances from the request: worse where
// `b`'s lie farther beyond the noise, so `a` is closer.
FigureComparison MedianDistances(const MechanismResult& a, const MechanismResult& b, std::size_t row)
{
    const RowFigures& first = a.pooled[row];
    return CompareBlocks(Distances(first), Distances(b.pooled[row]), b.pooled[row].blockP50Sleeps, b.runs.size());
}

// The call on `medians` (MedianDistances of `a` against another): worse
// where `a` is the closer.
Change MedianCall(const FigureComparison& medians, const RowFigures& a, double alpha = ShiftTestAlpha)
{
    const std::optional<std::int64_t> distance = a.statistics.p50Ns
        ? std::optional<std::int64_t>(a.requestNs + std::llabs(*a.statistics.p50Ns - a.requestNs))
        : std::nullopt;
    return CallChange(medians, a.requestNs, distance, alpha);
}

// The figure of a row that stands for its tail: the p99, else the maximum.
std::int64_t TailNs(const RowFigures& row)
{
    return row.statistics.p99Ns.value_or(row.statistics.maxNs);
}

// The middle of the others' figures, as the drift the comparison allows is
// a share of how late they were.
std::int64_t MiddleOf(std::vector<std::int64_t> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[(figures.size() - 1) / 2];
}

// One CPU's row against all the others', each test's level shared among
// the CPUs.
CpuStanding StandAgainstRest(const std::vector<const MechanismResult*>& measured, std::size_t index, std::size_t row)
{
    const RowFigures& mine = measured[index]->pooled[row];
    std::vector<std::int64_t> restMedians;
    std::vector<std::int64_t> restMedianFigures;
    std::vector<std::int64_t> restTailFigures;
    std::vector<const SleepDistribution*> restSleeps;
    for (std::size_t other = 0; other < measured.size(); ++other) {
        if (other == index) {
            continue;
        }
        const RowFigures& theirs = measured[other]->pooled[row];
        const std::vector<std::int64_t> distances = Distances(theirs);
        restMedians.insert(restMedians.end(), distances.begin(), distances.end());
        restMedianFigures.push_back(theirs.requestNs +
            std::llabs(theirs.statistics.p50Ns.value_or(theirs.statistics.maxNs) - theirs.requestNs));
        restTailFigures.push_back(TailNs(theirs));
    }
    // The reference's sleeps are those of the other CPUs whose tail is no
    // longer than the middle one's: a few slow CPUs among them would hide
    // a tail as long as theirs.
    const std::int64_t middleTail = MiddleOf(restTailFigures);
    for (std::size_t other = 0; other < measured.size(); ++other) {
        if (other != index && TailNs(measured[other]->pooled[row]) <= middleTail) {
            restSleeps.push_back(&measured[other]->pooled[row].distribution);
        }
    }
    CpuStanding standing;
    standing.cpu = measured[index];
    const std::size_t runs = measured[index]->runs.size();
    const auto cpus = static_cast<double>(measured.size());
    standing.p50Change = CompareBlocks(restMedians, Distances(mine), mine.blockP50Sleeps, runs);
    // Measured in step, the CPUs share the machine's drift: no term for it.
    standing.p99Change = CompareTails(restSleeps, middleTail - mine.requestNs, mine, runs);
    standing.p50 = CallChange(standing.p50Change, mine.requestNs, MiddleOf(restMedianFigures), ShiftTestAlpha / cpus);
    standing.p99 = CallTail(standing.p99Change, TailAlpha / cpus);
    standing.worse = standing.p99 == Change::Worse || (standing.p50 == Change::Worse && standing.p99 != Change::Better);
    return standing;
}

// Whether `a`'s p99 is longer than `b`'s by the tail test; never where
// either has too few sleeps for a p99. The ways took turns in one
// measurement, so they share its drift.
bool TailLonger(const MechanismResult& a, const MechanismResult& b, std::size_t row)
{
    const SleepDistribution* const shorter[] = {&b.pooled[row].distribution};
    const FigureComparison change = CompareTails(shorter, a.pooled[row], a.runs.size());
    return CallTail(change, TailAlpha) == Change::Worse;
}

} // namespace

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

std::optional<CpuVerdict> JudgeCpus(
    const std::vector<MechanismResult>& results, std::size_t row, const SleepMechanism* mechanism)
{
    std::vector<const MechanismResult*> measured;
    for (const MechanismResult* result : Measured(results, row)) {
        if (result->cpu && result->mechanism == mechanism) {
            measured.push_back(result);
        }
    }
    if (measured.size() < 2) {
        return std::nullopt;
    }
    CpuVerdict verdict;
    verdict.mechanism = mechanism;
    verdict.row = row;
    verdict.requestNs = measured.front()->pooled[row].requestNs;
    for (std::size_t index = 0; index < measured.size(); ++index) {
        verdict.cpus.push_back(StandAgainstRest(measured, index, row));
    }
    return verdict;
}

RowVerdict JudgeRow(const std::vector<MechanismResult>& results, std::size_t row, std::optional<std::uint32_t> cpu)
{
    const std::vector<const MechanismResult*> measured = Measured(results, row, cpu);
    RowVerdict verdict;
    if (measured.empty()) {
        return verdict;
    }
    std::vector<const RowFigures*> figures;
    for (const MechanismResult* result : measured) {
        figures.push_back(&result->pooled[row]);
    }
    verdict.requestNs = figures.front()->requestNs;
    const std::size_t best = Closest(figures);
    verdict.best = measured[best];
    if (figures.size() == 1) {
        return verdict;
    }
    verdict.kind = RowVerdict::Kind::Closest;
    bool differs = true;
    for (std::size_t index = 0; index < figures.size(); ++index) {
        if (index == best) {
            continue;
        }
        if (TailLonger(*measured[best], *measured[index], row)) {
            verdict.kind = RowVerdict::Kind::Mixed;
            verdict.lowerTail = measured[index];
            return verdict;
        }
        const FigureComparison medians = MedianDistances(*measured[best], *measured[index], row);
        const Change median = MedianCall(medians, *figures[best]);
        if (median == Change::CannotTell) {
            if (verdict.kind == RowVerdict::Kind::Closest) {
                verdict.kind = RowVerdict::Kind::CannotTell;
                verdict.unsure = medians;
            }
        } else if (median != Change::Worse) {
            differs = false;
        }
    }
    if (!differs) {
        verdict.kind = RowVerdict::Kind::NoDifference;
    }
    return verdict;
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
