// The result as people read it: the context before the runs, then after
// them the summary, the tables, the comparison and one verdict; every line
// within 80 columns. The console's view alone: the other views share its
// wording through wording.h and verdict_wording.h, its tables through
// tables.h.
#pragma once

#include "result.h"

#include <string>
#include <vector>

// The summary of a multi-run's tick averages, in the user's number format.
std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary);

// The statistics table and, if asked, a histogram per row of one way of
// sleeping (ASCII but for the "–" of a missing percentile).
std::string DetailTables(const MechanismResult& result, const ReportContext& context, bool histograms);

// Mechanism by request: p50, p99, max, mean and early, the closest one per
// request marked where it is closest beyond the noise.
std::string ComparisonTable(const Result& result);

// Each --fail-if condition on each row it was checked on, crossed or not,
// with the figure; empty without conditions.
std::string ThresholdsText(const Result& result);

// Each row against the baseline: its p50 and p99 then and now, the change
// with its interval, and the verdict; the rows only one side has.
std::string BaselineText(const Result& result);

// Each loaded row against its idle twin (--load); empty without a load.
std::string LoadText(const Result& result);

// --watch: a row so far, in one line (without its line end) of at most
// `columns`: the sleeps, p50 and p99 (from the sleeps kept, else from the
// tally; each where the count supports it) and the longest with when it
// ended, each figure whole with its unit; where they do not all fit, whole
// figures are left out. `name` is the way of sleeping, where several are
// measured.
std::string LiveRowLine(const std::string& name, const RowProgress& progress, std::size_t columns = 80);

// What the text shows after the runs' lines, before the warnings.
struct TextRequest {
    bool detail = false; // the statistics tables
    bool histograms = false;
};
std::string TextAfterRuns(const Result& result, const TextRequest& request);
