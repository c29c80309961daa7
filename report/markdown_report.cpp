// The Markdown view: the statistics of every way of sleeping in one table.
#include "markdown_report.h"

#include "figure_text.h"

namespace {

// A cell's text: nothing in a figure or a name can end the cell early.
std::string Cell(const std::string& text)
{
    std::string cell;
    for (const char c : text) {
        if (c == '|' || c == '\\') {
            cell += '\\';
        }
        cell += c == '\n' ? ' ' : c;
    }
    return cell;
}

std::string Line(const std::vector<std::string>& cells)
{
    std::string line = "|";
    for (const std::string& cell : cells) {
        line += " " + Cell(cell) + " |";
    }
    return line + "\n";
}

} // namespace

std::string MarkdownTable(const Result& result)
{
    std::string table = Line({"request", "mechanism", "sleeps", "min ms", "p50 ms", "p90 ms", "p99 ms", "max ms",
        "mean ms", "stddev ms", "early"});
    // The request left, the figures right, as the text table aligns them.
    table += "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const MechanismResult& mechanism : result.mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            if (!row.timed) {
                continue;
            }
            const SleepStatistics& s = row.statistics;
            table += Line({RequestText(row.requestNs), MechanismName(mechanism), std::to_string(s.count),
                MsText(static_cast<double>(s.minNs)), MsText(s.p50Ns), MsText(s.p90Ns), MsText(s.p99Ns),
                MsText(static_cast<double>(s.maxNs)), MsText(s.meanNs),
                s.stddevNs ? MsText(*s.stddevNs) : MissingFigure, std::to_string(s.early)});
        }
    }
    return table;
}
