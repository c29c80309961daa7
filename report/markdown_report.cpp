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
    // with --cpus, its CPU; each column titled with its unit, the names
    // left and the figures right, as the text table aligns them.
    const bool byCpu = !result.context.cpus.empty();
    const std::vector<Stat::Column> columns =
        byCpu ? ColumnsOf(MarkdownView, {}) : ColumnsOf(MarkdownView, {Stat::Cpu});
    std::vector<std::string> titles;
    std::string rule = "|";
    for (const Stat::Column column : columns) {
        titles.emplace_back(StatisticsColumns[column].longTitle);
        rule += StatisticsColumns[column].names ? "---|" : "---:|";
    }
    // A stopped run says so above it, so no reader takes the part for the
    // whole.
    std::string table = result.context.stoppedEarly ? StoppedSentence(result.context) + "\n\n" : std::string();
    table += Line(titles) + rule + "\n";
    for (const StatisticsRow& row : StatisticsRows(result)) {
        if (!row.figures->timed) {
            continue;
        }
        std::vector<std::string> cells;
        for (const Stat::Column column : columns) {
            cells.push_back(row.cells[column]);
        }
        table += Line(cells);
    }
    return table;
}
