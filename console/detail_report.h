// What --detail adds to the report: the timer's context, the per-sleep
// statistics and histograms of each row, the warnings that protect the
// reading, one verdict line, the samples as JSON and as CSV.
#pragma once

#include "recorded_runs.h"
#include "report.h"
#include "sleep_statistics.h"

#include <cstdint>
#include <string>
#include <vector>

// A figure in the text: milliseconds with three decimals; and the mark of a
// percentile the count cannot support, one column wide.
std::string MsText(double nanoseconds);
inline constexpr const char* MissingFigure = "–";
// A timer interval given in 100 ns units, as "0.500 ms".
std::string IntervalText(std::uint32_t hundredNs);
// Right-aligned in `width` columns, the missing figure's mark as one.
std::string RightAligned(const std::string& text, std::size_t width);

// The context lines shown before the runs, each within 80 columns.
std::vector<std::string> DetailHeader(const ReportContext& context);

// The statistics table and, if asked, a histogram per row, after the runs'
// lines (each line within 80 columns, ASCII but for the "–" of a missing
// percentile).
std::string DetailTables(const std::vector<RunResult>& runs, const ReportContext& context, bool histograms);

// Each a sentence without the program's name: those of the timer request
// (a raise that did nothing), those of each row, and both.
std::vector<Warning> TimerRequestWarnings(const ReportContext& context);
std::vector<Warning> RowWarnings(const std::vector<RunResult>& runs, const ReportContext& context);
std::vector<Warning> DetailWarnings(const std::vector<RunResult>& runs, const ReportContext& context);

// The answer in one line, for the first row.
std::string VerdictLine(const std::vector<RunResult>& runs, const ReportContext& context);

// Every sample as a CSV line under this header (run and index from 1),
// each line after `prefix`.
inline constexpr const char* SamplesCsvHeader = "run,request_ms,index,duration_ns";
std::string SamplesCsv(const std::vector<RunResult>& runs, const std::string& prefix = {});
