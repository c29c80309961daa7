// Every view renders every column of the statistics table: on a result of
// two ways on two CPUs (--cpus --compare), each row the table makes is in
// the text, the Markdown and the page once, with each column the table
// says the view shows and its request, way and CPU as a column or in the
// divider over it.
#include "html_report.h"
#include "markdown_report.h"
#include "measured_result.h"
#include "tables.h"
#include "text_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ViewsTest = MeasuredResultTest;

std::int64_t Jitter(std::int32_t cpu, int n)
{
    return 10000 * (cpu + 1) + static_cast<std::int64_t>((static_cast<std::uint32_t>(n) * 2654435761u) % 40000u);
}

// A line of a table as a view shows it: its cells, and the divider over it.
struct Shown {
    std::string divider;
    std::vector<std::string> cells;
};

// The text: "== way ==" divides; a line's cells are its words, a request's
// "1 ms" two of them.
std::vector<Shown> TextLines(const std::string& text)
{
    std::vector<Shown> lines;
    std::istringstream in(text);
    std::string divider;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 6 && line.rfind("== ", 0) == 0 && line.substr(line.size() - 3) == " ==") {
            divider = line.substr(3, line.size() - 6);
            continue;
        }
        Shown shown{divider, {}};
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            shown.cells.push_back(word);
        }
        lines.push_back(shown);
    }
    return lines;
}

std::vector<Shown> MarkdownLines(const std::string& text)
{
    std::vector<Shown> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 4 || line.rfind("| ", 0) != 0) {
            continue;
        }
        Shown shown;
        const std::string inner = line.substr(2, line.size() - 4);
        for (std::size_t start = 0;;) {
            const std::size_t end = inner.find(" | ", start);
            shown.cells.push_back(inner.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 3;
        }
        lines.push_back(shown);
    }
    return lines;
}

// The page: an <h3> divides; a row's cells are its <td>s.
std::vector<Shown> PageLines(const std::string& html)
{
    std::vector<Shown> lines;
    std::istringstream in(html);
    std::string divider;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("<h3>", 0) == 0 && line.size() > 9) {
            divider = line.substr(4, line.size() - 9);
            continue;
        }
        Shown shown{divider, {}};
        for (std::size_t at = line.find("<td"); at != std::string::npos; at = line.find("<td", at + 1)) {
            const std::size_t start = line.find('>', at) + 1;
            shown.cells.push_back(line.substr(start, line.find("</td>", start) - start));
        }
        lines.push_back(shown);
    }
    return lines;
}

// A text cell as words: "1 ms" is two.
std::vector<std::string> Words(const std::string& cell)
{
    std::vector<std::string> words;
    std::istringstream in(cell);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST_F(ViewsTest, EachViewRendersEveryColumnOfTheStatisticsTable)
{
    Result result = MeasuredOnCpus(context, {0, 2}, Jitter, {{1000000, 1000}, {50000000, 20}}, {&Logged, &Timerfd});
    // As a system that tells its CPU time would have it, a share for each row.
    for (MechanismResult& way : result.mechanisms) {
        for (RowFigures& row : way.pooled) {
            row.systemBusy = 0.25;
        }
    }
    const struct {
        const char* name;
        unsigned view;
        std::string shown;
        std::function<std::vector<Shown>(const std::string&)> lines;
        bool words; // its cells split at spaces
        // What stands in the divider over a row rather than in a column.
        std::vector<Stat::Column> dividers;
        // The columns the view leaves out, each for a reason the table
        // states (the page's alone, or a line per CPU's p90).
        std::vector<Stat::Column> leftOut;
    } views[] = {
        {"text", TextCpusView, TextAfterRuns(result, {true, false}), TextLines, true, {Stat::Way},
            {Stat::P90, Stat::P999, Stat::Busy}},
        {"Markdown", MarkdownView, MarkdownTable(result), MarkdownLines, false, {}, {Stat::P999, Stat::Busy}},
        {"page", PageView, HtmlReport(result), PageLines, false, {Stat::Way, Stat::Cpu}, {}},
    };
    const std::vector<StatisticsRow> rows = StatisticsRows(result);
    ASSERT_EQ(rows.size(), 8u);
    for (const auto& view : views) {
        const std::vector<Shown> lines = view.lines(view.shown);
        const std::vector<Stat::Column> columns = ColumnsOf(view.view, {});
        for (std::size_t column = 0; column < std::size(StatisticsColumns); ++column) {
            const bool shown = std::find(columns.begin(), columns.end(), column) != columns.end();
            const bool out = std::find(view.leftOut.begin(), view.leftOut.end(), column) != view.leftOut.end();
            EXPECT_NE(shown, out) << view.name << " " << StatisticsColumns[column].title
                                  << ": shown, or left out for a stated reason";
        }
        for (const StatisticsRow& row : rows) {
            std::vector<std::string> expected;
            for (const Stat::Column column : columns) {
                if (std::find(view.dividers.begin(), view.dividers.end(), column) != view.dividers.end()) {
                    continue;
                }
                for (const std::string& word : view.words ? Words(row.cells[column]) : std::vector{row.cells[column]}) {
                    expected.push_back(word);
                }
            }
            std::size_t found = 0;
            for (const Shown& line : lines) {
                if (line.cells != expected) {
                    continue;
                }
                // Under the divider that names what the columns do not.
                bool named = true;
                for (const Stat::Column column : view.dividers) {
                    const std::string name = column == Stat::Cpu ? "CPU " + row.cells[Stat::Cpu] : row.cells[column];
                    named = named && line.divider.find(name) != std::string::npos;
                }
                found += named ? 1 : 0;
            }
            EXPECT_EQ(found, 1u) << view.name << ": the " << row.cells[Stat::Request] << " " << row.cells[Stat::Way]
                                 << " row on CPU " << row.cells[Stat::Cpu] << "\n"
                                 << view.shown;
        }
    }
}

} // namespace
