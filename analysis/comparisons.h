// The comparisons of rows measured now with the same rows measured before:
// a baseline's (--baseline), or the idle twins' of the loaded rows (--load).
// Each figure is called by the noise rule, each row worse, better, mixed, no
// meaningful difference or cannot tell, and the calls are counted.
#pragma once

#include "baseline.h"
#include "clocks.h"
#include "noise_rule.h"
#include "row_figures.h"
#include "sleep_statistics.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One row of this run against the same row of a baseline (or a loaded row
// against its idle twin), by the noise rule (noise_rule.h).
struct BaselineCheck {
    const MechanismResult* mechanism = nullptr;
    const RowFigures* now = nullptr; // the row of this run, in the mechanism's pooled rows
    std::int64_t requestNs = 0;
    SleepStatistics then; // the baseline's, its measurements' sleeps together
    std::size_t measurements = 1; // of the baseline that hold the row
    // How far those measurements' medians lay apart: the drift a p50's
    // shift must pass besides the rest of the noise.
    std::int64_t medianDriftNs = 0;
    FigureComparison p50Change;
    FigureComparison p99Change;
    double meanChangeNs = 0;
    // Its 95 % interval by the two runs' standard deviations (Welch's);
    // null where either side has fewer than two sleeps.
    std::optional<RankInterval> meanChange;
    enum class Kind { Better, Worse, NoDifference, Mixed, CannotTell } kind = Kind::NoDifference;
    // Each figure's own call.
    Change p50 = Change::None;
    Change p99 = Change::None;
    // A figure worse (in a worse or mixed row) by more than --max-regression
    // of the baseline's figure.
    bool regressed = false;
};

// What a comparison says over all its rows, for the summaries: how many
// were compared and called each way, and each such row's name ("1 ms
// sleep"); the rows that could not be compared.
struct ComparisonSummary {
    std::vector<std::string> worse;
    std::vector<std::string> better;
    std::vector<std::string> mixed;
    std::vector<std::string> cannotTell;
    std::vector<std::string> regressed;
    std::size_t compared = 0;
    std::size_t noDifference = 0;
    std::vector<std::string> notCompared; // measured now, absent from the other side
};

struct BaselineComparison {
    std::string version; // of the program that made the baseline
    std::string timer;
    // This run's timer where it and the baseline's are known and differ
    // ("slack 200000 ns"): a difference may then come from the setting.
    std::optional<std::string> timerDiffers;
    std::size_t measurements = 1; // the baseline's
    std::optional<double> maxRegression; // a fraction, such as 0.1
    std::vector<BaselineCheck> checks;
    std::vector<std::string> onlyHere; // rows measured now that the baseline lacks ("1 ms timerfd")
    std::vector<std::string> onlyThere; // and the other way round
    ComparisonSummary summary;
};

// The name of the verdict of a row against the baseline, for scripts.
const char* BaselineKindName(BaselineCheck::Kind kind);

// Each timed row of `mechanisms` against the same row of `baseline` (the
// tail test at BaselineTailAlpha, as the runs were made apart), a row worse
// beyond the noise by more than `maxRegression` of the baseline's figure
// regressed; `timerNow` the timer this run had, named where the baseline's
// was set otherwise.
BaselineComparison CompareWithBaseline(const std::vector<MechanismResult>& mechanisms, const Baseline& baseline,
    std::optional<double> maxRegression, const TimerState& timerNow);

// --load: each loaded row of `mechanisms` against the same way's idle row,
// as against a baseline ("then" is idle, "now" loaded), the tail test at
// TailAlpha as the twins took turns in one measurement.
BaselineComparison CompareLoaded(const std::vector<MechanismResult>& mechanisms);
