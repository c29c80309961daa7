// The result of a measurement, computed once and shown by every view (text,
// JSON, metrics, SVG, HTML, baseline file): the pipeline that figures each
// concern in turn (each row's figures and why its sleeps were late, the
// verdicts, the warnings, the conditions, the comparisons) and the result
// that holds them, all as data. What it includes is the model the views read.
#pragma once

#include "baseline.h"
#include "comparisons.h"
#include "figure.h"
#include "names.h"
#include "noise_rule.h"
#include "recorded_runs.h"
#include "report_context.h"
#include "row_figures.h"
#include "threshold_checks.h"
#include "thresholds.h"
#include "verdicts.h"
#include "warnings.h"

#include <optional>
#include <string>
#include <vector>

// What the result is asked to hold besides the measurement.
struct ResultRequest {
    std::vector<Condition> conditions; // --fail-if
    const Baseline* baseline = nullptr; // --baseline
    std::optional<double> maxRegression; // --max-regression, a fraction
    const Baseline* addTo = nullptr; // --add-to-baseline: the measurements its file holds
};

// Move-only: the verdicts and checks point into its mechanisms.
struct Result {
    Result() = default;
    Result(Result&&) = default;
    Result& operator=(Result&&) = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    ReportContext context;
    // Measured by mechanism (named, or the classic one at random phase), or
    // the test run's own Sleep as the one entry.
    bool byMechanism = false;
    std::vector<MechanismResult> mechanisms;
    std::vector<RowSummary> summary; // the tick averages over the runs; none where they count gaps
    std::vector<RowVerdict> verdicts; // a row each, where a sleep was timed (--cpus: of the first CPU's ways)
    std::vector<CpuVerdict> cpuVerdicts; // --cpus: a row each (each way's in turn), across the CPUs
    std::vector<Warning> warnings;
    std::vector<Condition> conditions; // --fail-if, as given
    std::vector<ThresholdCheck> thresholds; // each condition on each row it applies to
    std::optional<BaselineComparison> baseline;
    // --load: each loaded row against the same way's idle row, as against a
    // baseline ("then" is idle, "now" loaded).
    std::optional<BaselineComparison> load;
    // --add-to-baseline: the measurements before this one, as the request
    // gave them (it outlives the result); null for none.
    const Baseline* earlierBaseline = nullptr;
};

// Whether any row is worse than the baseline by more than --max-regression.
bool RegressionFound(const Result& result);

// The result as a baseline to keep: every timed row of every mechanism;
// and as the newest measurement of the baseline it is added to.
Baseline BaselineOf(const Result& result);
Baseline AddedBaselineOf(const Result& result);

// Whether any condition was crossed.
bool ThresholdCrossed(const Result& result);

// The first way of sleeping that was measured: the runs a report's six
// lines and "runs" show; null if none was.
const MechanismResult* FirstMeasured(const Result& result);

// Figures the measurement once: the rows' statistics, the verdicts and the
// warnings.
Result MakeResult(const ReportContext& context, std::vector<MechanismRuns> measured, bool byMechanism,
    const ResultRequest& request = {});

// Whether several ways of sleeping were measured (on each CPU, with --cpus).
bool SeveralWays(const Result& result);

// A measured way as a picture or a page heads it: its mechanism's name, or
// with --cpus its CPU ("CPU 3"; "timerfd on CPU 3" where there are several
// ways).
std::string WayName(const Result& result, const MechanismResult& mechanism);
