// The result as people read it: the context before the runs, then after
// them the summary, the tables, the comparison and one verdict; every line
// within 80 columns.
#pragma once

#include "result.h"

#include <span>
#include <string>
#include <vector>

// The summary of a multi-run's tick averages, in the user's number format.
std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary);

// The context lines shown before the runs, each within 80 columns.
std::vector<std::string> DetailHeader(const ReportContext& context);

// The statistics table and, if asked, a histogram per row of one way of
// sleeping (ASCII but for the "–" of a missing percentile).
std::string DetailTables(const MechanismResult& result, const ReportContext& context, bool histograms);

// A row's cells of the statistics table, as the text, the page and the
// Markdown table show them: request, count, min, p50, p90, p99 (and p99.9
// with `p999`), max, mean, stddev, early; "–" for a missing figure.
std::vector<std::string> StatisticsCells(const RowFigures& row, bool p999);

// A table's columns as wide as `widths` asks, each widened to keep one
// space before its widest cell (a 1200 ms figure, a count of millions),
// then those that can give a space up do so until the table fits 80
// columns; the title line and each row, right-aligned.
std::string AlignedTable(std::span<std::size_t> widths, std::span<const char* const> titles,
    const std::vector<std::vector<std::string>>& rows);

// Mechanism by request: p50, p99, max, mean and early, the closest one per
// request marked where it is closest beyond the noise.
std::string ComparisonTable(const Result& result);

// The answer in one sentence, for the first row: how long the sleep lasts
// and at which timer setting, or which way of sleeping is closest.
std::string VerdictSentence(const Result& result);

// Each --fail-if condition on each row it was checked on, crossed or not,
// with the figure; empty without conditions. The page makes a table of the
// same rows under the same heading.
std::string ThresholdsText(const Result& result);
std::string ThresholdsHeading(const Result& result);
struct ThresholdRow {
    std::string request;
    std::string cpu; // "CPU 3" where every CPU measured at once, else empty
    std::string way; // where several ways were measured, else empty
    std::string figure; // "p99 1.130 ms"; empty where the row cannot support it
    std::string condition;
    std::string outcome; // "crosses", "does not cross", or why not checked
};
std::vector<ThresholdRow> ThresholdRows(const Result& result);

// Each row against the baseline: its p50 and p99 then and now, the change
// with its interval, and the verdict; the rows only one side has.
std::string BaselineText(const Result& result);

// Each loaded row against its idle twin (--load); empty without a load.
std::string LoadText(const Result& result);

// A comparison's rows (the load's, the baseline's) as the text writes each
// and the page makes a table of them: the row, its p50 and p99 then and
// now with the change, and the call; under their heading.
struct ComparedRow {
    std::string row; // "1 ms sleep-loaded"
    std::string p50; // "1.093 -> 1.088 ms (shift -0.005, p 0.42)", "–" where a side has none
    std::string p99;
    std::string call;
};
std::vector<ComparedRow> ComparedRowsOf(const BaselineComparison& comparison);
std::string LoadHeading(const Result& result);
std::string BaselineHeading(const Result& result);
// The rows only one side has, and what the comparison found (how many rows
// were called what; what --max-regression found), each a sentence of its
// own; with a baseline only.
std::vector<std::string> BaselineNotes(const Result& result);
std::vector<std::string> BaselineSummary(const Result& result);

// --watch: a row so far, in one line (without its line end) of at most
// `columns`: the sleeps, p50 and p99 (from the sleeps kept, else from the
// tally; each where the count supports it) and the longest with when it
// ended, each figure whole with its unit; where they do not all fit, whole
// figures are left out. `name` is the way of sleeping, where several are
// measured.
std::string LiveRowLine(const std::string& name, const RowProgress& progress, std::size_t columns = 80);

// The headings and sentences the text states and the HTML page too, each
// without its line end; a sentence is empty where it does not apply.
inline constexpr const char* MethodsNote = "(percentiles by nearest rank, standard deviation with n - 1)";
inline constexpr const char* LongestHeading = "The longest sleeps, when each ended and where it woke:";
inline constexpr const char* LateHeading = "Why the sleeps were late, from what was measured over each row:";
inline constexpr const char* ComparisonHeading =
    "Each way of sleeping, in ms (* closest to the request beyond the noise):";
// "Each sleep in ms by CLOCK_MONOTONIC over 3 runs:"
std::string TimedByHeading(const MechanismResult& result, const ReportContext& context);
std::string UntimedSentence(const ReportContext& context); // the system refused a fine clock
std::string StoppedSentence(const ReportContext& context); // Ctrl-C or a failing output ended the measurement
// Which rows were figured from their tally, and what that means for them.
std::string TalliedSentence(const std::vector<RowFigures>& rows);
// The timer while a run raised it or --resolution or --slack held it.
std::string HeldTimerSentence(const ReportContext& context);
// How a measurement ended early: "Stopped early by Ctrl-C", or with what
// stopped it.
std::string StoppedEarlyText(const ReportContext& context);
// What the text says of the measurement before its tables: the phase, the
// timer setting asked for, an early stop, the load, and with `busyBefore`
// how busy the system was just before.
std::vector<std::string> MeasurementNotes(const ReportContext& context, bool busyBefore);
// A share as a whole percentage: "12%".
std::string WholePercent(double share);

// What the text shows after the runs' lines, before the warnings.
struct TextRequest {
    bool detail = false; // the statistics tables
    bool histograms = false;
};
std::string TextAfterRuns(const Result& result, const TextRequest& request);
