// Conditions a run can fail on (--fail-if): their syntax, the figures they
// test and the checks before any run that a count can support them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class ThresholdFigure { Min, P50, P90, P99, P999, Max, Mean, Stddev, Early, Average };

struct ThresholdFigureInfo {
    ThresholdFigure figure;
    const char* name; // as a condition names it
    bool duration; // a duration with its unit; else a count without one
    std::size_t fewestSleeps; // below this a row cannot support the figure
    const char* about; // for the help and the man page
};
std::span<const ThresholdFigureInfo> ThresholdFigures();
const ThresholdFigureInfo& FigureInfo(ThresholdFigure figure);

enum class Comparison { Above, AtLeast, Below, AtMost }; // > >= < <=

// One condition, such as "1ms:p99>1.2ms": a run fails when it holds.
struct Condition {
    std::optional<std::int64_t> requestNs; // one row only; else every row that can support it
    std::string mechanism; // one mechanism only; else every one measured
    std::optional<std::uint32_t> cpu; // --cpus: one CPU only ("cpu3"); else every one
    ThresholdFigure figure = ThresholdFigure::Max;
    Comparison comparison = Comparison::Above;
    std::int64_t limit = 0; // ns for a duration, else a count

    bool operator==(const Condition&) const = default;
};

// "p99>1.2ms,max>20ms": conditions separated by commas, each
// [SCOPE:]...FIGURE OP VALUE, a scope being a row's request with its unit
// ("1ms") or a mechanism's name, OP one of > >= < <=, a duration's VALUE
// with its unit (ns, us, ms, s) and exact to the nanosecond. False with the
// problem in one line (the condition in it not yet escaped).
bool ParseConditions(const std::string& text, std::vector<Condition>& conditions, std::string& problem);

// The condition as ParseConditions reads it back, in its canonical form.
std::string ConditionText(const Condition& condition);

// Whether `value` (ns for a duration, else a count) crosses the condition.
bool Crosses(const Condition& condition, double value);

// A row as it will be measured: its request and its sleeps over all runs.
struct PlannedRow {
    std::int64_t requestNs;
    std::int64_t sleeps;
};

// Whether the condition's scope takes in this mechanism's row.
bool Applies(const Condition& condition, const std::string& mechanism, std::int64_t requestNs,
    std::optional<std::uint32_t> cpu = std::nullopt);

// The usage problem of conditions against the measurement planned: a row
// or mechanism that will not be measured, a figure no row's count can
// support, the tick average where the random phase counts its gaps.
std::optional<std::string> ConditionsProblem(const std::vector<Condition>& conditions,
    const std::vector<PlannedRow>& rows, const std::vector<std::string>& mechanisms, bool gapsCounted);
