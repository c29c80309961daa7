// The Markdown view: the statistics of every way of sleeping in one table.
#include "markdown_report.h"

#include "text_report.h"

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
            // The text table's cells, the way named after the request.
            std::vector<std::string> cells = StatisticsCells(row, false);
            cells.insert(cells.begin() + 1, MechanismName(mechanism));
            table += Line(cells);
        }
    }
    return table;
}
