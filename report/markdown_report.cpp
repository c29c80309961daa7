// The Markdown view: the statistics of every way of sleeping in one table.
#include "markdown_report.h"

#include "tables.h"
#include "wording.h"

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
    // Each row named by all that tells it apart: its request, its way and,
    // with --cpus, its CPU.
    const bool byCpu = !result.context.cpus.empty();
    std::vector<std::string> titles{"request", "mechanism", "sleeps", "min ms", "p50 ms", "p90 ms", "p99 ms", "max ms",
        "mean ms", "stddev ms", "early"};
    std::string rule = "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    if (byCpu) {
        titles.insert(titles.begin() + 2, "CPU");
        rule = "|---|---|---:" + rule.substr(8);
    }
    // The request left, the figures right, as the text table aligns them. A
    // stopped run says so above it, so no reader takes the part for the whole.
    std::string table = result.context.stoppedEarly ? StoppedSentence(result.context) + "\n\n" : std::string();
    table += Line(titles) + rule;
    for (const MechanismResult& mechanism : result.mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            if (!row.timed) {
                continue;
            }
            // The text table's cells, the way named after the request.
            std::vector<std::string> cells = StatisticsCells(row, false);
            cells.insert(cells.begin() + 1, MechanismName(mechanism));
            if (byCpu) {
                cells.insert(cells.begin() + 2, mechanism.cpu ? std::to_string(*mechanism.cpu) : std::string("–"));
            }
            table += Line(cells);
        }
    }
    return table;
}
