// The text view.
#include "text_report.h"

#include "cpu_report.h"
#include "figure_text.h"
#include "number_text.h"
#include "tables.h"
#include "text_table.h"
#include "units.h"
#include "utf8.h"
#include "verdict_wording.h"
#include "wording.h"

#include <algorithm>
#include <cmath>

namespace {

// Renders a result as plain text for a terminal, each function returning a finished string or
// lines and printing nothing. TextAfterRuns assembles what follows the runs: the summary, the
// notes, then the detail tables or the CPU tables, and last the ways side by side. DetailTables
// does the same for one mechanism from the helpers in the unnamed namespace. The load's and
// baseline's comparisons, the thresholds and the live line are separate entries that return
// nothing when there is nothing to say. Blocks carry their own line ends, and whoever joins them
// puts the blank line between. The constant is the length in characters of a histogram's longest
// bar.
constexpr std::size_t BarWidth = 40;

// Text already as wide as the column comes back whole. The test is needed because the sizes are
// unsigned: subtracting a longer text's size would wrap to a huge count of spaces.
std::string Left(const std::string& text, std::size_t width)
{
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

std::string HistogramText(const RowFigures& row)
{
    const SleepHistogram& histogram = row.histogram;
    const std::int64_t widthNs = histogram.widthNs;
    std::string text = RequestText(row.requestNs) + ": " + std::to_string(histogram.total) +
        (histogram.total == 1 ? " sleep" : " sleeps") + " in buckets of " + MsText(static_cast<double>(widthNs)) +
        " ms\n";
    // The overflow counts towards the largest too. Otherwise its bar could outgrow BarWidth, and
    // the padding after it, an unsigned difference, would wrap.
    std::size_t largest = histogram.overflow;
    for (const std::size_t count : histogram.counts) {
        largest = std::max(largest, count);
    }
    const auto line = [&](const std::string& label, std::size_t count) {
        // The division rounds up, so a bucket with a single sleep still shows a mark. With a
        // largest count of 1000, a count of 1 gives (40 + 999) / 1000 = 1, a count of 500 gives
        // 20, and a count of 0 stays 0. The test for a largest of zero keeps an empty histogram
        // from dividing by it.
        std::size_t bar = largest == 0 ? 0 : (count * BarWidth + largest - 1) / largest;
        const double share =
            histogram.total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(histogram.total);
        text += "  " + RightAligned(label, 9) + "  " + std::string(bar, '#') + std::string(BarWidth - bar, ' ') + " " +
            RightAligned(std::to_string(count), 6) + " " + RightAligned(Fixed(share, 1), 5) + "%\n";
    };
    for (std::size_t bucket = 0; bucket < histogram.counts.size(); ++bucket) {
        // The label is where the bucket starts. With a first start of 1000000 ns and a width of
        // 100000 ns, bucket 3 is labelled with 1.3 ms.
        line(MsText(static_cast<double>(histogram.firstStartNs + static_cast<std::int64_t>(bucket) * widthNs)),
            histogram.counts[bucket]);
    }
    // The closing line appears when sleeps fell past the buckets, and also when the buckets are at
    // their full number, even with an overflow of 0. A shorter histogram without overflow ends at
    // its last bucket. The label is the end of that last bucket, one width past its start.
    if (histogram.overflow > 0 || histogram.counts.size() == HistogramBuckets) {
        const std::int64_t end = histogram.firstStartNs + static_cast<std::int64_t>(histogram.counts.size()) * widthNs;
        line(">=" + MsText(static_cast<double>(end)), histogram.overflow);
    }
    return text;
}

// The request column: "request" wide, or as wide as the widest request.
std::size_t RequestWidth(const std::vector<RowFigures>& rows)
{
    // Seven is the length of the word request, so the heading fits even above shorter requests or
    // no rows at all.
    std::size_t width = 7;
    for (const RowFigures& row : rows) {
        width = std::max(width, RequestText(row.requestNs).size());
    }
    return width;
}

// Each row's longest sleeps: when they ended and on which CPU.
std::string LongestTable(const MechanismResult& result)
{
    // The run column is added to the widths, the titles and each line under the same flag; the
    // three must keep equal length for the table to line up.
    const bool runs = result.runs.size() > 1;
    std::vector<std::size_t> widths{RequestWidth(result.pooled), 8, 11, 5};
    std::vector<const char*> titles{"request", "ms", "ended (s)", "CPU"};
    if (runs) {
        widths.push_back(5);
        titles.push_back("run");
    }
    std::vector<std::vector<std::string>> lines;
    for (const RowFigures& row : result.pooled) {
        for (const LongSleep& sleep : row.longest) {
            lines.push_back({RequestText(row.requestNs), MsText(static_cast<double>(sleep.ns)),
                Fixed(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond, 3),
                sleep.cpu >= 0 ? std::to_string(sleep.cpu) : MissingFigure});
            if (runs) {
                lines.back().push_back(std::to_string(sleep.run));
            }
        }
    }
    return std::string(LongestHeading) + "\n" + AlignedTable(widths, titles, lines);
}

// How much of the system's CPU time was in use during each row; nothing
// where the system does not tell.
std::string SystemBusyText(const MechanismResult& result)
{
    // Rows without a share are skipped, and the heading is put on only once some row had one. So a
    // system that tells nothing leaves no bare heading in the report.
    std::string text;
    std::string during;
    const std::size_t width = RequestWidth(result.pooled);
    for (const StatisticsRow& row : StatisticsRowsOf(result)) {
        if (InUseShare(*row.figures)) {
            during += RightAligned(row.cells[Stat::Request], width) + RightAligned(row.cells[Stat::Busy], 8) + "\n";
        }
    }
    if (!during.empty()) {
        text += std::string(text.empty() ? "\n" : "") + RightAligned("request", width) +
            "  system CPU in use during the row\n" + during;
    }
    return text;
}

// Each row's reading of why its sleeps were late.
std::string LateText(const MechanismResult& result)
{
    std::string text = "\n" + std::string(LateHeading) + "\n";
    for (const RowFigures& row : result.pooled) {
        text += Wrapped(RequestText(row.requestNs) + ": " + row.cause.message, 80, "    ");
    }
    return text;
}

// Each row of a comparison: its p50 and p99 then and now, the change with
// its interval, and the verdict.
std::string ComparedRows(const BaselineComparison& comparison)
{
    std::string text;
    for (const ComparedRow& row : ComparedRowsOf(comparison)) {
        text += Wrapped(row.row + ": p50 " + row.p50 + ", p99 " + row.p99 + ": " + row.call, 80, "    ");
    }
    return text;
}

} // namespace

// The user's number format is read once, so that all rows of the summary are written alike. The
// lines come without line ends; TextAfterRuns adds them.
std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary)
{
    const NumberFormat format = UserNumberFormat();
    std::vector<std::string> lines{"汇总 (" + std::to_string(runs) + "次):"};
    for (const RowSummary& row : summary) {
        lines.push_back("  >" + RequestMsText(row.requestNs) + "ms 中位数 " + FormatAverage(row.median, format) +
            " 最小 " + FormatAverage(row.minimum, format) + " 最大 " + FormatAverage(row.maximum, format));
    }
    return lines;
}

// Takes a mechanism that was measured: the reason for a missing one is not told here, and
// TextAfterRuns passes over those before calling. No rows give an empty string, and untimed sleeps
// give the one sentence that says so, as none of the tables below would have figures.
std::string DetailTables(const MechanismResult& result, const ReportContext& context, bool histograms)
{
    if (result.pooled.empty()) {
        return {};
    }
    if (!result.pooled.front().timed) {
        return UntimedSentence(context) + "\n";
    }
    const std::size_t runs = result.runs.size();
    std::string text = TimedByHeading(result, context) + "\n" + MethodsNote + "\n";
    // One width for the request column, worked out from all rows, is shared by the statistics and
    // the averages so that their columns stand under each other.
    const std::size_t width = RequestWidth(result.pooled);
    text += StatisticsText(StatisticsRowsOf(result), ColumnsOf(TextView, {Stat::Way, Stat::Cpu}), width);
    if (const std::string tallied = TalliedSentence(result.pooled); !tallied.empty()) {
        text += Wrapped(tallied);
    }

    // At random phase both averages count the gaps: left out.
    if (!context.gapsCounted) {
        text += "\n" + RightAligned("request", width) + "  tick average  fine average   tick bound\n";
        // Each run's ticks are off by up to a step, so the bound is per run.
        const std::int64_t runsCount = static_cast<std::int64_t>(runs);
        for (const RowFigures& row : result.pooled) {
            const double sleeps = static_cast<double>(row.sleeps);
            // The averages divide the pooled elapsed time by the pooled number of sleeps, over all
            // runs. For the bound the sleeps are first shared out among the runs: 300 sleeps in 3
            // runs ask for the bound of 100 sleeps.
            text += RightAligned(RequestText(row.requestNs), width) +
                RightAligned(Fixed(static_cast<double>(row.elapsedTicks) / sleeps, 3), 14) +
                RightAligned(MsText(static_cast<double>(row.fineElapsedNs) / sleeps), 14) +
                RightAligned("+/-" +
                        Fixed(TickBoundMs(context, static_cast<std::int32_t>(row.sleeps / runsCount), row.seriesPerRun),
                            3),
                    13) +
                "\n";
        }
    }

    text += "\n" + LongestTable(result);
    text += SystemBusyText(result);
    text += LateText(result);
    // The flag sits in the loop's condition, so without histograms the loop ends before its first
    // row.
    for (std::size_t row = 0; histograms && row < result.pooled.size(); ++row) {
        text += "\n" + HistogramText(result.pooled[row]);
    }
    if (const std::string held = HeldTimerSentence(context); !held.empty()) {
        text += "\n" + held + "\n";
    }
    return text;
}

// Widths are settled in a first pass over the lines and the text is built in a second, since one
// wide cell moves its whole column. A mechanism that could not be measured has its reason listed
// below the table.
std::string ComparisonTable(const Result& result)
{
    std::string text = std::string(ComparisonHeading) + "\n";
    const MechanismResult* measured = FirstMeasured(result);
    const std::size_t width = measured != nullptr ? RequestWidth(measured->pooled) : 7;
    // The request on its first line alone, the way left, the figures as
    // wide as their widest cell asks: a name past the column (a loaded
    // twin) or a figure of a thousand ms keeps a space before the next.
    const std::vector<WaysLine> lines = WaysLines(result);
    constexpr std::size_t Name = 1;
    constexpr std::size_t Figures = 2;
    constexpr std::size_t Mark = std::size(WaysColumns) - 1;
    std::vector<std::size_t> widths;
    for (const Column& column : WaysColumns) {
        widths.push_back(column.textWidth);
    }
    for (const WaysLine& line : lines) {
        for (std::size_t column = Name; column < Mark; ++column) {
            // The one added column is the space before the next cell: a cell 8 columns wide in a
            // column of 8 widens it to 9. Only the lines are measured here, not the titles, so
            // textWidth must leave room for those. The request and the mark are laid out apart
            // from these widths.
            widths[column] = std::max(widths[column], Columns(line.cells[column]) + 1);
        }
    }
    const auto lineText = [&](const std::vector<std::string>& cells, bool opens) {
        std::string shown =
            RightAligned(opens ? cells[0] : std::string(), width) + "  " + Left(cells[Name], widths[Name]);
        for (std::size_t column = Figures; column < Mark; ++column) {
            shown += RightAligned(cells[column], widths[column]);
        }
        // The mark comes last and is not padded; without one the line ends at its last figure
        // instead of in trailing spaces.
        return shown + (cells[Mark].empty() ? "" : "  " + cells[Mark]) + "\n";
    };
    std::vector<std::string> titles;
    for (const Column& column : WaysColumns) {
        titles.emplace_back(column.title);
    }
    text += lineText(titles, true);
    for (const WaysLine& line : lines) {
        text += lineText(line.cells, line.opens);
    }
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (!mechanism.missing.empty()) {
            text += MechanismName(mechanism) + ": " + mechanism.missing + "\n";
        }
    }
    return text;
}

// Where the row supports a figure, the figure leads and the outcome stands before the condition,
// so that it reads as a sentence: the figure, a colon, crosses, the condition. Without a figure
// the condition leads and the outcome tells why it was not checked.
std::string ThresholdsText(const Result& result)
{
    if (result.conditions.empty()) {
        return {};
    }
    std::string text = ThresholdsHeading(result) + "\n";
    for (const ThresholdRow& row : ThresholdRows(result)) {
        const std::string where = "  " + RightAligned(row.request, 6) + "  " + (row.cpu.empty() ? "" : row.cpu + "  ") +
            (row.way.empty() ? "" : row.way + "  ");
        text += where +
            (row.figure.empty() ? row.condition + " " + row.outcome
                                : row.figure + ": " + row.outcome + " " + row.condition) +
            "\n";
    }
    return text;
}

std::string LiveRowLine(const std::string& name, const RowProgress& progress, std::size_t columns)
{
    const RowDetail& detail = progress.detail;
    // Kept sleeps give the report's own figures; a tallied row its buckets'.
    SleepDistribution sleeps;
    sleeps.exact = detail.kept;
    sleeps.tally = detail.tally;
    if (detail.kept) {
        // The sleeps are copied before sorting, since the progress is only lent and its sleeps
        // stay in the order they have there. That copy and sort is paid on each call for a row
        // that keeps its sleeps; a tallied row skips it.
        sleeps.sortedNs = detail.sleepNs;
        std::sort(sleeps.sortedNs.begin(), sleeps.sortedNs.end());
    }
    // "1 ms timerfd (run 2): ...", the row named as everywhere else; each
    // figure with its unit, and one its count cannot support left out.
    const std::string request = RequestText(progress.requestNs);
    const std::string way = name.empty() ? "" : " " + name;
    const std::string run = progress.run > 1 ? " (run " + std::to_string(progress.run) + ")" : "";
    const std::string count = ": " + std::to_string(detail.tally.count) + " sleeps";
    const auto percentile = [&](int percent) {
        const std::optional<std::int64_t> ns = NearestRank(sleeps, percent);
        return ns ? ", p" + std::to_string(percent) + " " + MsText(static_cast<double>(*ns)) + " ms" : std::string();
    };
    const std::string p50 = percentile(50);
    const std::string p99 = percentile(99);
    std::string longest;
    // The front of the list is taken as the longest, so the list must be in order with the longest
    // first.
    if (!detail.longest.empty()) {
        const LongSleep& sleep = detail.longest.front();
        longest = ", longest " + MsText(static_cast<double>(sleep.ns)) + " ms at " +
            Fixed(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond, 1) + " s";
    }
    // What fits, whole figures only: the longest sleep goes first, then the
    // way's name, the p50, the p99 (the tail a live line is watched for),
    // the count.
    for (const std::string& line :
        {request + way + run + count + p50 + p99 + longest, request + way + run + count + p50 + p99,
            request + run + count + p50 + p99, request + run + count + p99, request + run + count, request + run}) {
        if (Columns(line) <= columns) {
            return line;
        }
    }
    // Not even the request and the run fit: an empty line rather than one cut short.
    return {};
}

std::string LoadText(const Result& result)
{
    if (!result.load) {
        return {};
    }
    return Wrapped(LoadHeading(result)) + ComparedRows(*result.load);
}

std::string BaselineText(const Result& result)
{
    if (!result.baseline) {
        return {};
    }
    // The parts follow the order the page uses too: heading, rows, notes, summary. The notes are
    // indented where they wrap, the summary is not.
    std::string text = Wrapped(BaselineHeading(result)) + ComparedRows(*result.baseline);
    for (const std::string& note : BaselineNotes(result)) {
        text += Wrapped(note, 80, "    ");
    }
    for (const std::string& sentence : BaselineSummary(result)) {
        text += Wrapped(sentence);
    }
    return text;
}

std::string TextAfterRuns(const Result& result, const TextRequest& request)
{
    const ReportContext& context = result.context;
    const MechanismResult* measured = FirstMeasured(result);
    const bool several = SeveralWays(result);
    std::string after;
    // The summary is of the six lines' tick averages: none beside rows of one's own.
    if (measured != nullptr && measured->runs.size() > 1 && !several && !result.summary.empty() &&
        context.ownRequests.empty()) {
        after += "\n";
        for (const std::string& line : SummaryLines(static_cast<int>(measured->runs.size()), result.summary)) {
            after += line + "\n";
        }
    }
    for (const std::string& note : MeasurementNotes(context, request.detail)) {
        after += "\n" + Wrapped(note);
    }
    // The tables by CPU take the place of the tables by mechanism, and appear whether or not
    // detail was asked for.
    if (!context.cpus.empty()) {
        after += "\n" + CpuTables(result);
    } else if (request.detail) {
        for (const MechanismResult& mechanism : result.mechanisms) {
            if (!mechanism.missing.empty()) {
                continue;
            }
            // The heading with the way's name is needed only where several follow one another; the
            // histograms are passed on as the request has them.
            after += "\n" + (several ? "== " + std::string(mechanism.mechanism->name) + " ==\n" : std::string()) +
                DetailTables(mechanism, context, request.histograms);
        }
    }
    // The ways side by side are one thread's; across the CPUs each way is
    // compared CPU by CPU instead.
    if (several && context.cpus.empty()) {
        after += "\n" + ComparisonTable(result);
    }
    return after;
}
