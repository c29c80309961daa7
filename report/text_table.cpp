// A table as the text lays it out: columns right-aligned within 80.
#include "text_table.h"

#include "figure_text.h"
#include "tables.h"
#include "utf8.h"

#include <algorithm>

namespace {

// A long request (16.666667 ms) widens the first column: the figures'
// columns then give up one of their two spaces, each where its cells keep
// one, until the table fits 80 columns.
void ShrinkToFit(std::span<std::size_t> widths, std::span<const char* const> titles,
    const std::vector<std::vector<std::string>>& rows)
{
    // The total covers every column, though only some of them may shrink.
    std::size_t total = 0;
    for (const std::size_t width : widths) {
        total += width;
    }
    // The first two columns and the last keep their widths. The others give up space from left to
    // right, and the loop stops once the total is 80 or less, so columns further right may stay
    // wide.
    for (std::size_t column = 2; column + 1 < widths.size() && total > 80; ++column) {
        std::size_t widest = Columns(titles[column]);
        for (const std::vector<std::string>& cells : rows) {
            widest = std::max(widest, Columns(cells[column]));
        }
        // The spare space goes all at once: a width of 9 over a widest cell of 5 becomes 6, and
        // the total drops by 3.
        if (widest + 1 < widths[column]) {
            total -= widths[column] - (widest + 1);
            widths[column] = widest + 1;
        }
    }
}

} // namespace

std::string AlignedTable(std::span<std::size_t> widths, std::span<const char* const> titles,
    const std::vector<std::vector<std::string>>& rows)
{
    for (const std::vector<std::string>& cells : rows) {
        // The first column is left as wide as asked. This has to come before the shrinking, which
        // needs the final total. The widths change in the caller's own storage.
        for (std::size_t column = 1; column < widths.size() && column < cells.size(); ++column) {
            widths[column] = std::max(widths[column], Columns(cells[column]) + 1);
        }
    }
    ShrinkToFit(widths, titles, rows);
    std::string text;
    for (std::size_t column = 0; column < widths.size(); ++column) {
        text += RightAligned(titles[column], widths[column]);
    }
    text += "\n";
    for (const std::vector<std::string>& cells : rows) {
        for (std::size_t column = 0; column < widths.size() && column < cells.size(); ++column) {
            text += RightAligned(cells[column], widths[column]);
        }
        text += "\n";
    }
    return text;
}

std::string StatisticsText(
    const std::vector<StatisticsRow>& rows, const std::vector<Stat::Column>& columns, std::size_t requestWidth)
{
    std::vector<std::size_t> widths;
    std::vector<const char*> titles;
    for (const Stat::Column column : columns) {
        widths.push_back(column == Stat::Request ? requestWidth : StatisticsColumns[column].textWidth);
        titles.push_back(StatisticsColumns[column].title);
    }
    // Cells are picked in the order of `columns`, so that position i in a line matches position i
    // in widths and titles. AlignedTable pairs them by position alone.
    std::vector<std::vector<std::string>> lines;
    for (const StatisticsRow& row : rows) {
        lines.emplace_back();
        for (const Stat::Column column : columns) {
            lines.back().push_back(row.cells[column]);
        }
    }
    return AlignedTable(widths, titles, lines);
}
