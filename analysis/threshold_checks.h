// The --fail-if conditions checked on the rows measured: each condition on
// every row and way its scope takes in, with the row's figure it tests.
#pragma once

#include "row_figures.h"
#include "thresholds.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One condition of --fail-if checked on one row of one way of sleeping.
struct ThresholdCheck {
    std::size_t condition = 0; // its index in the result's conditions
    const MechanismResult* mechanism = nullptr;
    std::int64_t requestNs = 0;
    std::int64_t sleeps = 0;
    // ns for a duration, else a count; null where the row's count cannot
    // support the figure (a condition on all rows skips those, said so).
    std::optional<double> value;
    bool crossed = false;
};

// A row's figure as a condition tests it: ns for a duration, else a count;
// null where the count cannot support it.
std::optional<double> FigureValue(const RowFigures& row, ThresholdFigure figure);

// Each condition on every row it applies to, in the order given, each way
// in turn.
std::vector<ThresholdCheck> CheckConditions(
    const std::vector<Condition>& conditions, const std::vector<MechanismResult>& mechanisms);
