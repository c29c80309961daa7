// A result made tables once, in no format: each view renders them, giving
// only its rows, dividers and escaping.
#pragma once

#include "result.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// The views that render the tables, as a column says where it is shown.
enum ViewMask : unsigned {
    TextView = 1, // the console's tables of one way
    TextCpusView = 2, // the console's tables of every CPU at once, a line per CPU
    MarkdownView = 4,
    PageView = 8,
    EveryView = 15,
};

// A column of a table: its title (and, where the table stands alone, its
// title with its unit), whether it names the row rather than gives a
// figure (left-aligned), its width in the text, and the views that show
// it. A column that names the row is shown by every view, as a column or
// as a divider over its rows.
struct Column {
    const char* title;
    const char* longTitle;
    bool names;
    std::size_t textWidth;
    unsigned views;
};

// The statistics table: each row of each way measured, named by its
// request, its way (a loaded twin's with its suffix, "sleep-loaded") and
// its CPU (with --cpus), then its figures. The p99.9 and the share of CPU
// time in use are the page's: the text's 80 columns keep to p99 and give
// one way's shares a table of their own (every CPU's at once, none), and
// the Markdown keeps to the text's figures; a line per CPU leaves the p90
// out, so that its CPU column fits.
struct Stat {
    enum Column : std::size_t { Request, Way, Cpu, Count, Min, P50, P90, P99, P999, Max, Mean, Stddev, Early, Busy };
};
inline constexpr Column StatisticsColumns[] = {
    {"request", "request", true, 7, EveryView},
    {"mechanism", "mechanism", true, 0, EveryView},
    {"CPU", "CPU", false, 5, EveryView},
    {"count", "sleeps", false, 7, EveryView},
    {"min", "min ms", false, 8, EveryView},
    {"p50", "p50 ms", false, 8, EveryView},
    {"p90", "p90 ms", false, 8, TextView | MarkdownView | PageView},
    {"p99", "p99 ms", false, 8, EveryView},
    {"p99.9", "p99.9 ms", false, 8, PageView},
    {"max", "max ms", false, 8, EveryView},
    {"mean", "mean ms", false, 8, EveryView},
    {"stddev", "stddev ms", false, 8, EveryView},
    {"early", "early", false, 7, EveryView},
    {"system CPU in use", "system CPU in use", false, 0, PageView},
};
struct StatisticsRow {
    const MechanismResult* way;
    const RowFigures* figures;
    std::vector<std::string> cells; // one per column; "–" for a missing figure or CPU
};
// One way's rows, in the order measured.
std::vector<StatisticsRow> StatisticsRowsOf(const MechanismResult& way);
// Every way's, in the order measured.
std::vector<StatisticsRow> StatisticsRows(const Result& result);
// The columns `view` shows, in order, less those it shows as a divider.
std::vector<Stat::Column> ColumnsOf(unsigned view, std::initializer_list<Stat::Column> dividers);

// The ways side by side (--compare), a line per way per request: the
// request, the way, p50, p99, max, mean, early and a "*" on the way
// closest beyond the noise; `opens` where a request's lines begin.
struct WaysLine {
    std::vector<std::string> cells;
    bool opens;
};
inline constexpr Column WaysColumns[] = {
    {"request", "request", true, 7, EveryView},
    {"mechanism", "mechanism", true, 17, EveryView},
    {"p50", "p50", false, 8, EveryView},
    {"p99", "p99", false, 9, EveryView},
    {"max", "max", false, 9, EveryView},
    {"mean", "mean", false, 9, EveryView},
    {"early", "early", false, 7, EveryView},
    {"", "", false, 0, EveryView},
};
std::vector<WaysLine> WaysLines(const Result& result);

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
