// The HTML page: one self-contained report of a result, well-formed XML.
#include "html_report.h"

#include "figure_text.h"
#include "markup.h"
#include "plot_svg.h"
#include "tables.h"
#include "units.h"
#include "verdict_wording.h"
#include "wording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds the whole report as one string, top to bottom. Each helper below returns a finished
// fragment and HtmlReport joins them in page order; they share no state and write nothing out.
// Plain text enters through Element or Preformatted, which escape it, while finished fragments are
// appended as they stand. So markup must not be handed to Element as text, and plain text must not
// be appended bare. The style sheet here goes into the head unescaped: a less-than sign or an
// ampersand in it would stop the page from being well-formed XML.
constexpr const char* Style = R"(body { font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em;
  color: #111; background: white; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { padding: 0.15em 0.6em; text-align: right; border-bottom: 1px solid #e4e4e4; }
th { background: #f2f2f2; }
td.name, th.name { text-align: left; }
pre { background: #f7f7f7; padding: 0.6em; overflow-x: auto; }
.quiet { color: #555; font-size: 0.9em; }
.verdict { font-size: 1.1em; font-weight: bold; }
svg { max-width: 100%; height: auto; }
@media print { h2 { break-after: avoid; } svg { break-inside: avoid; } }
)";

std::string Escaped(const std::string& text)
{
    return MarkupEscaped(text);
}

// Only the text is escaped; the tag name and the attributes go in as given, so they have to be fit
// for markup already. The attributes bring their own leading space, without which they would run
// into the tag name.
std::string Element(const char* name, const std::string& text, const char* attributes = "")
{
    return std::string("<") + name + attributes + ">" + Escaped(text) + "</" + name + ">";
}

// The cell argument is the element's name, th or td. The first nameColumns cells get the class
// that the style sheet aligns left, and the rest stay right-aligned as figures. Cells are plain
// text, escaped here.
std::string Row(const std::vector<std::string>& cells, const char* cell, std::size_t nameColumns = 1)
{
    std::string html = "<tr>";
    for (std::size_t column = 0; column < cells.size(); ++column) {
        html += Element(cell, cells[column], column < nameColumns ? " class=\"name\"" : "");
    }
    return html + "</tr>\n";
}

// Preformatted text, as the text view says it: its tables keep their columns.
std::string Preformatted(const std::string& text)
{
    return text.empty() ? std::string() : "<pre>" + Escaped(text) + "</pre>\n";
}

// With --cpus a row's share of CPU time in use is its own CPU's, where
// the system tells each CPU's apart.
std::string StatisticsTable(const MechanismResult& mechanism, const ReportContext& context)
{
    // One row with a figure is enough to show the column of CPU time in use; with none the column
    // would be empty, so it is dropped.
    bool busy = false;
    for (const RowFigures& row : mechanism.pooled) {
        busy = busy || row.systemBusy.has_value();
    }
    // The column of time in use is kept out of this list and pushed last when wanted, because its
    // title is replaced below through titles.back(). Another column pushed after it would lose its
    // title instead.
    std::vector<Stat::Column> columns = ColumnsOf(PageView, {Stat::Way, Stat::Cpu, Stat::Busy});
    if (busy) {
        columns.push_back(Stat::Busy);
    }
    std::vector<std::string> titles;
    for (const Stat::Column column : columns) {
        titles.emplace_back(StatisticsColumns[column].title);
    }
    if (busy) {
        titles.back() =
            mechanism.cpu && context.cpuTimesPerCpu ? CpuName(mechanism) + "'s time in use" : "system CPU in use";
    }
    std::string html = "<table>\n" + Row(titles, "th");
    for (const StatisticsRow& row : StatisticsRowsOf(mechanism)) {
        std::vector<std::string> cells;
        for (const Stat::Column column : columns) {
            // The cells are picked by the same list of columns as the titles, which keeps each
            // figure under its heading when the list changes.
            cells.push_back(row.cells[column]);
        }
        html += Row(cells, "td");
    }
    html += "</table>\n";
    if (const std::string tallied = TalliedSentence(mechanism.pooled); !tallied.empty()) {
        html += Element("p", tallied, " class=\"quiet\"") + "\n";
    }
    return html;
}

// One table row per long sleep, with the request repeated on each, so a request with three long
// sleeps takes three rows. The run is told only where there was more than one, and the title and
// the cell for it hang on the same flag so that the rows keep the header's length.
std::string LongestTable(const MechanismResult& mechanism)
{
    const bool runs = mechanism.runs.size() > 1;
    std::vector<std::string> titles{"request", "ms", "ended (s)", "CPU", "CPU of the sleep before"};
    if (runs) {
        titles.push_back("run");
    }
    std::string html = "<table>\n" + Row(titles, "th");
    for (const RowFigures& row : mechanism.pooled) {
        for (const LongSleep& sleep : row.longest) {
            // CPU 0 is a real CPU and a negative number means unknown, hence the test for zero or
            // more. The time of ending is made a double before the division so that its fraction
            // survives: 2500000000 ns shows as 2.500 s.
            std::vector<std::string> cells{RequestText(row.requestNs), MsText(static_cast<double>(sleep.ns)),
                Fixed(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond, 3),
                sleep.cpu >= 0 ? std::to_string(sleep.cpu) : std::string(MissingFigure),
                sleep.cpuBefore >= 0 ? std::to_string(sleep.cpuBefore) : std::string(MissingFigure)};
            if (runs) {
                cells.push_back(std::to_string(sleep.run));
            }
            html += Row(cells, "td");
        }
    }
    return html + "</table>\n";
}

// A replay's (`replayed` its sentence) has the sleeps' figures alone.
std::string MechanismSection(const Result& result, const MechanismResult& mechanism, const std::string& replayed)
{
    // The heading is settled before the early returns, so a way that was not measured, or not
    // timed, is still named above the sentence that says so. A single way without a CPU of its own
    // needs no name.
    std::string html =
        SeveralWays(result) || mechanism.cpu ? Element("h3", WayName(result, mechanism)) + "\n" : std::string();
    if (!mechanism.missing.empty()) {
        return html + Element("p", "Not measured: " + mechanism.missing) + "\n";
    }
    // The test for no rows has to come first, as front() on an empty vector is undefined. The
    // first row answers for the others on whether the sleeps were timed.
    if (mechanism.pooled.empty() || !mechanism.pooled.front().timed) {
        return html + Element("p", UntimedSentence(result.context)) + "\n";
    }
    const std::string timedBy =
        replayed.empty() ? TimedByHeading(mechanism, result.context) : std::string("Each sleep in ms as recorded:");
    html += Element("p", timedBy + " " + MethodsNote) + "\n";
    html += StatisticsTable(mechanism, result.context);
    html += Element("p", LongestHeading) + "\n" + LongestTable(mechanism);
    // A replay ends here, before the list of causes is opened, so no unclosed list is left behind.
    if (!replayed.empty()) {
        return html;
    }
    html += Element("p", LateHeading) + "\n<ul>\n";
    for (const RowFigures& row : mechanism.pooled) {
        html += Element("li", RequestText(row.requestNs) + ": " + row.cause.message) + "\n";
    }
    return html + "</ul>\n";
}

// Gathers plain lines first and marks them up in one loop, so that a line added from another
// source is escaped and listed like the rest. HtmlReport calls this only for a live measurement; a
// replay shows its own sentence instead.
std::string ContextSection(const Result& result)
{
    const ReportContext& context = result.context;
    std::vector<std::string> lines = DetailHeader(context);
    if (const std::string held = HeldTimerSentence(context); !held.empty()) {
        lines.push_back(held);
    }
    for (const std::string& note : MeasurementNotes(context, true)) {
        lines.push_back(note);
    }
    std::string html = "<ul>\n";
    for (const std::string& line : lines) {
        html += Element("li", line) + "\n";
    }
    return html + "</ul>\n";
}

// A comparison (the load's, the baseline's) as a page says it: its heading
// a sentence, its rows a table, what it found in prose.
std::string ComparedSection(const std::string& heading, const BaselineComparison& comparison,
    const std::vector<std::string>& notes, const std::vector<std::string>& summary)
{
    std::string html = Element("p", heading) + "\n<table>\n" + Row({"row", "p50", "p99", "called"}, "th");
    for (const ComparedRow& row : ComparedRowsOf(comparison)) {
        html += Row({row.row, row.p50, row.p99, row.call}, "td");
    }
    html += "</table>\n";
    // The notes and the summary may be empty, as they are for the load's comparison, and then
    // nothing follows the table.
    for (const std::string& note : notes) {
        html += Element("p", note) + "\n";
    }
    for (const std::string& sentence : summary) {
        html += Element("p", sentence, " class=\"verdict\"") + "\n";
    }
    return html;
}

std::string ThresholdsSection(const Result& result)
{
    // The rows are looked through once before the header is written, since a single row with a CPU
    // or a way gives the whole table that column. Rows without one then hold an empty cell there,
    // so the columns still line up.
    const std::vector<ThresholdRow> rows = ThresholdRows(result);
    bool cpus = false;
    bool ways = false;
    for (const ThresholdRow& row : rows) {
        cpus = cpus || !row.cpu.empty();
        ways = ways || !row.way.empty();
    }
    std::vector<std::string> titles{"request"};
    if (cpus) {
        titles.emplace_back("CPU");
    }
    if (ways) {
        titles.emplace_back("mechanism");
    }
    for (const char* title : {"figure", "condition", ""}) {
        titles.emplace_back(title);
    }
    // The last three columns are the figure, the condition and the outcome, and what stands before
    // them are names to align left. With both CPU and mechanism shown there are six titles and so
    // three name columns; with neither there are four and one.
    std::string html = Element("p", ThresholdsHeading(result), " class=\"verdict\"") + "\n<table>\n" +
        Row(titles, "th", titles.size() - 3);
    for (const ThresholdRow& row : rows) {
        std::vector<std::string> cells{row.request};
        if (cpus) {
            cells.push_back(row.cpu);
        }
        if (ways) {
            cells.push_back(row.way);
        }
        for (const std::string& cell : {row.figure, row.condition, row.outcome}) {
            cells.push_back(cell);
        }
        html += Row(cells, "td", titles.size() - 3);
    }
    return html + "</table>\n";
}

std::string ComparisonSection(const Result& result)
{
    std::vector<std::string> titles;
    for (const Column& column : WaysColumns) {
        titles.emplace_back(column.title);
    }
    // The first two columns, the request and the way, are names; the figures follow. The titles
    // come from WaysColumns, so each line's cells must keep that table's order.
    std::string html = Element("p", ComparisonHeading) + "\n<table>\n" + Row(titles, "th", 2);
    for (const WaysLine& line : WaysLines(result)) {
        html += Row(line.cells, "td", 2);
    }
    return html + "</table>\n";
}

} // namespace

std::string HtmlReport(const Result& result, const std::string& replayed)
{
    const ReportContext& context = result.context;
    std::string html = "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
                       "<meta charset=\"utf-8\"/>\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n" +
        Element("title", "Sleep accuracy: " + context.program + " " + context.version) + "\n<style>\n" + Style +
        "</style>\n</head>\n<body>\n";
    html += Element("h1",
                replayed.empty() ? "How closely this system keeps short sleeps"
                                 : "How closely the recorded sleeps were kept") +
        "\n";
    html += Element("p", context.program + " " + context.version, " class=\"quiet\"") + "\n";
    // The whole choice is made in one expression: a replay never reaches ContextSection, so the
    // page does not describe this system as the one the sleeps were recorded on.
    html += replayed.empty() ? Element("h2", "The system and its timer") + "\n" + ContextSection(result)
                             : Element("h2", "Replayed") + "\n" + Element("p", replayed) + "\n";
    html += Element("h2", "Verdict") + "\n" + Element("p", VerdictSentence(result), " class=\"verdict\"") + "\n";
    if (result.load) {
        html += ComparedSection(LoadHeading(result), *result.load, {}, {});
    }
    if (!result.conditions.empty()) {
        html += ThresholdsSection(result);
    }
    if (result.baseline) {
        html +=
            ComparedSection(BaselineHeading(result), *result.baseline, BaselineNotes(result), BaselineSummary(result));
    }
    // Each row's verdict across the CPUs, where the verdict above does not
    // state the only one.
    if (CpuVerdictsListed(result)) {
        html += Element("h2", "Across the CPUs") + "\n<ul>\n";
        for (const CpuVerdict& verdict : result.cpuVerdicts) {
            // The way is named only where there are several, since otherwise the request alone
            // tells the lines apart.
            const std::string way = SeveralWays(result) ? " " + std::string(verdict.mechanism->name) : "";
            html += Element("li",
                        RequestText(verdict.requestNs) + way + ": " + CpuVerdictText(verdict, context.facts) + ".") +
                "\n";
        }
        html += "</ul>\n";
    }
    html += Element("h2", "Warnings") + "\n";
    if (result.warnings.empty()) {
        html += Element("p", "None.") + "\n";
    } else {
        html += "<ul>\n";
        for (const Warning& warning : result.warnings) {
            html += Element("li", warning.message) + "\n";
        }
        html += "</ul>\n";
    }
    html += Element("h2", "Each sleep") + "\n";
    for (const MechanismResult& mechanism : result.mechanisms) {
        html += MechanismSection(result, mechanism, replayed);
    }
    // Ways are set side by side only for a measurement that was not made on every CPU at once.
    if (SeveralWays(result) && context.cpus.empty()) {
        html += ComparisonSection(result);
    }
    if (Plottable(result)) {
        html += Element("h2", "Pictures") + "\n" + PlotSvgElement(result, replayed);
    }
    // The test run's own lines, as its window shows them.
    const MechanismResult* first = FirstMeasured(result);
    // The null test comes first because every later test but those on the context goes through the
    // pointer. The run's lines are shown only for the standard requests with the gaps left out,
    // and only if the first run kept lines.
    if (first != nullptr && context.ownRequests.empty() && !context.gapsCounted && !first->runs.empty() &&
        !first->runs.front().lines.empty()) {
        html += Element("h2", "The test run's lines") + "\n";
        // Each CPU's under its name, where every CPU measured at once.
        for (const MechanismResult& mechanism : result.mechanisms) {
            // The comparison is of addresses, so the loop must take each mechanism by reference: a
            // copy would never equal the first. Other mechanisms are passed over unless both they
            // and the first belong to a CPU.
            if (&mechanism != first && !(first->cpu && mechanism.cpu)) {
                continue;
            }
            std::string lines;
            for (std::size_t run = 0; run < mechanism.runs.size(); ++run) {
                for (const std::string& line : mechanism.runs[run].lines) {
                    lines += line + "\n";
                }
            }
            // A CPU keeps its heading even if it has no lines, as Preformatted then returns
            // nothing rather than an empty box.
            html += (mechanism.cpu ? Element("h3", CpuName(mechanism)) + "\n" : std::string()) + Preformatted(lines);
        }
    }
    return html + "</body>\n</html>\n";
}
