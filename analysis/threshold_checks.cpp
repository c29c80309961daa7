// The conditions checked on the rows, each with the figure it tests.
#include "threshold_checks.h"

#include "names.h"
#include "units.h"

// Null comes back when the row has fewer sleeps than the figure's minimum, when a figure of the
// fine clock is asked of a row that was not timed, or when the statistics hold no such percentile.
// CheckConditions takes a null as nothing to test, so the condition does not count as crossed.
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
        // Ticks are in ms and are scaled to ns before the division: 1600 ticks over 100 sleeps
        // give 16000000 ns, or 16 ms. This figure does not need a timed row, and the count check
        // above keeps the divisor from being zero.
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

std::vector<ThresholdCheck> CheckConditions(
    const std::vector<Condition>& conditions, const std::vector<MechanismResult>& mechanisms)
{
    std::vector<ThresholdCheck> checks;
    for (std::size_t index = 0; index < conditions.size(); ++index) {
        for (const MechanismResult& mechanism : mechanisms) {
            for (const RowFigures& row : mechanism.pooled) {
                if (!mechanism.missing.empty() ||
                    !Applies(conditions[index], MechanismName(mechanism), row.requestNs, mechanism.cpu)) {
                    continue;
                }
                const std::optional<double> value = FigureValue(row, conditions[index].figure);
                // A row whose figure is null is still recorded, uncrossed, so a reader of the
                // checks can tell it from a row that was tested and held. The entry points into
                // `mechanisms`, so the caller's vector must outlive the checks and must not be
                // reallocated meanwhile.
                checks.push_back(
                    {index, &mechanism, row.requestNs, row.sleeps, value, value && Crosses(conditions[index], *value)});
            }
        }
    }
    return checks;
}
