// The measurement figured once: each concern in turn, into one result.
#include "result.h"

#include "figure_text.h"
#include "late_cause.h"

#include <algorithm>

// Assembles the whole result of a measurement and answers simple questions about it. MakeResult
// first figures each mechanism on its own, then runs the steps that look across mechanisms:
// verdicts, warnings, conditions, load and baseline comparisons. The small queries read the
// finished result, though FirstMeasured and SeveralWays also serve while it is being built.
// BaselineOf turns a result back into rows that a later measurement can be compared with.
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
        // With several CPUs each way appears once per CPU, so only entries on the first entry's
        // CPU count: two ways on four CPUs make eight entries but two ways. Without CPUs every
        // entry matches.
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

Baseline BaselineOf(const Result& result)
{
    Baseline baseline;
    baseline.version = result.context.version;
    baseline.os = result.context.facts.os;
    baseline.phase = result.context.gapsCounted ? "random" : "back-to-back";
    baseline.timer = TimerSetting(MeasuredTimer(result.context));
    for (const MechanismResult& mechanism : result.mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            // A mechanism that could not be measured, or a row with a sleep series lacking detail,
            // has no distribution to keep.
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
    // With no earlier baseline the measurement is added to an empty one.
    return AddedTo(result.earlierBaseline != nullptr ? *result.earlierBaseline : Baseline{}, BaselineOf(result));
}

namespace {

// Each row's verdict across the ways of one thread (with --cpus, the first
// CPU's) and, with --cpus, across the CPUs.
void JudgeRows(Result& result)
{
    const MechanismResult* first = FirstMeasured(result);
    const bool byCpu = !result.context.cpus.empty();
    // The first measured mechanism sets how many rows are judged; if none was measured, nothing
    // is.
    for (std::size_t row = 0; first != nullptr && row < first->pooled.size(); ++row) {
        const RowVerdict verdict = JudgeRow(result.mechanisms, row, byCpu ? first->cpu : std::nullopt);
        if (verdict.best != nullptr) {
            result.verdicts.push_back(verdict);
        }
        // Each way the first CPU measured, across every CPU.
        for (const MechanismResult& way : result.mechanisms) {
            // Taking only the first CPU's entries visits each way once; JudgeCpus gets the full
            // list and finds the other CPUs by mechanism.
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
    // One bucket width, taken from the timer as measured, serves every mechanism and row.
    const std::int64_t histogramWidthNs = HistogramWidthNs(MeasuredTimer(context));
    for (MechanismRuns& runs : measured) {
        MechanismResult mechanism;
        mechanism.mechanism = runs.mechanism;
        mechanism.cpu = runs.cpu;
        mechanism.missing = std::move(runs.missing);
        mechanism.runs = std::move(runs.runs);
        FigureMechanism(mechanism, histogramWidthNs);
        // The causes are read for figured rows, so FigureMechanism has to fill them first.
        ReadCauses(mechanism, context);
        result.mechanisms.push_back(std::move(mechanism));
    }

    const MechanismResult* first = FirstMeasured(result);
    // When the gaps between sleeps are counted in a row's span, its averages do not describe one
    // sleep, so the summary stays empty.
    if (first != nullptr && !context.gapsCounted) {
        result.summary = Summarize(first->runs);
    }
    // Verdicts point into result.mechanisms, so judging waits until the last push_back, which
    // could move the elements.
    JudgeRows(result);

    result.warnings = MeasurementWarnings(context, result.mechanisms, byMechanism, SeveralWays(result));

    result.conditions = conditions;
    result.thresholds = CheckConditions(conditions, result.mechanisms);
    // A replay can hold loaded twins while its thread count is 0, so either sign is enough.
    if (context.loadThreads > 0 || context.loadedTwins) {
        result.load = CompareLoaded(result.mechanisms);
    }
    result.earlierBaseline = request.addTo;
    if (request.baseline != nullptr) {
        result.baseline = CompareWithBaseline(
            result.mechanisms, *request.baseline, request.maxRegression, MeasuredTimer(result.context));
    }
    return result;
}
