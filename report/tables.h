// A result made tables once, in no format: each view renders them, giving
// only its rows, dividers and escaping.
#pragma once

#include "result.h"

#include <string>
#include <vector>

// A row's cells of the statistics table, as the text, the page and the
// Markdown table show them: request, count, min, p50, p90, p99 (and p99.9
// with `p999`), max, mean, stddev, early; "–" for a missing figure.
std::vector<std::string> StatisticsCells(const RowFigures& row, bool p999);

// Each --fail-if condition on each row it was checked on, crossed or not,
// with the figure.
struct ThresholdRow {
    std::string request;
    std::string cpu; // "CPU 3" where every CPU measured at once, else empty
    std::string way; // where several ways were measured, else empty
    std::string figure; // "p99 1.130 ms"; empty where the row cannot support it
    std::string condition;
    std::string outcome; // "crosses", "does not cross", or why not checked
};
std::vector<ThresholdRow> ThresholdRows(const Result& result);

// A comparison's rows (the load's, the baseline's): the row, its p50 and
// p99 then and now with the change, and the call.
struct ComparedRow {
    std::string row; // "1 ms sleep-loaded"
    std::string p50; // "1.093 -> 1.088 ms (shift -0.005, p 0.42)", "–" where a side has none
    std::string p99;
    std::string call;
};
std::vector<ComparedRow> ComparedRowsOf(const BaselineComparison& comparison);
