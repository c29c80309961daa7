// The tables a result makes once, from results measured on the fake timing
// layer: a statistics row for each way on each CPU and request, named by
// all that tells it apart and holding its own figures; the ways side by
// side with the closest marked; and the columns, of which those that name
// a row are every view's.
#include "figure_text.h"
#include "measured_result.h"
#include "tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TablesTest = MeasuredResultTest;

std::int64_t Jitter(std::int32_t cpu, int n)
{
    return 10000 * (cpu + 1) + static_cast<std::int64_t>((static_cast<std::uint32_t>(n) * 2654435761u) % 40000u);
}

TEST_F(TablesTest, EachWayOnEachCpuIsARowNamedByItsRequestWayAndCpu)
{
    const Result result =
        MeasuredOnCpus(context, {0, 2}, Jitter, {{1000000, 1000}, {50000000, 20}}, {&Logged, &Timerfd});
    const std::vector<StatisticsRow> rows = StatisticsRows(result);
    ASSERT_EQ(rows.size(), 2u * 2u * 2u) << "two ways on two CPUs, two requests each";
    std::set<std::tuple<std::string, std::string, std::string>> named;
    for (const StatisticsRow& row : rows) {
        ASSERT_EQ(row.cells.size(), std::size(StatisticsColumns));
        named.emplace(row.cells[Stat::Request], row.cells[Stat::Way], row.cells[Stat::Cpu]);
        // The row's own figures, whatever the order of the rows.
        EXPECT_EQ(row.cells[Stat::Request], RequestText(row.figures->requestNs));
        EXPECT_EQ(row.cells[Stat::Way], MechanismName(*row.way));
        EXPECT_EQ(row.cells[Stat::Cpu], std::to_string(*row.way->cpu));
        const SleepStatistics& s = row.figures->statistics;
        EXPECT_EQ(row.cells[Stat::Count], std::to_string(s.count));
        EXPECT_EQ(row.cells[Stat::P50], MsText(s.p50Ns));
        EXPECT_EQ(row.cells[Stat::P99], MsText(s.p99Ns));
        EXPECT_EQ(row.cells[Stat::Max], MsText(static_cast<double>(s.maxNs)));
        EXPECT_EQ(row.cells[Stat::Early], std::to_string(s.early));
        EXPECT_EQ(row.cells[Stat::Busy], MissingFigure) << "the fake system does not say";
    }
    EXPECT_EQ(named.size(), rows.size()) << "no two rows named alike";
    // Twenty sleeps cannot support a p99: shown as missing, not as a figure.
    for (const StatisticsRow& row : rows) {
        if (row.figures->requestNs == 50000000) {
            EXPECT_EQ(row.cells[Stat::P99], MissingFigure);
        }
    }
    // Without --cpus a row has no CPU to name.
    ResetFakeTiming();
    fake_mechanisms::Reset();
    const Result one = MeasuredMechanisms(context, {&Classic, &Logged});
    for (const StatisticsRow& row : StatisticsRows(one)) {
        EXPECT_EQ(row.cells[Stat::Cpu], MissingFigure);
    }
}

// What names a row is shown by every view, as a column or a divider; each
// column some view shows; the views' columns in the table's order.
TEST(Tables, EveryColumnThatNamesARowIsEveryViewsAndNoColumnIsNobodys)
{
    for (const Column& column : StatisticsColumns) {
        EXPECT_NE(column.views, 0u) << column.title;
        if (column.names) {
            EXPECT_EQ(column.views, unsigned{EveryView}) << column.title;
        }
    }
    EXPECT_EQ(StatisticsColumns[Stat::Cpu].views, unsigned{EveryView}) << "a CPU names the row too";
    for (const unsigned view :
        {unsigned{TextView}, unsigned{TextCpusView}, unsigned{MarkdownView}, unsigned{PageView}}) {
        const std::vector<Stat::Column> columns = ColumnsOf(view, {Stat::Way});
        for (std::size_t at = 1; at < columns.size(); ++at) {
            EXPECT_LT(columns[at - 1], columns[at]);
        }
        for (const Stat::Column column : columns) {
            EXPECT_NE(column, Stat::Way) << "a divider is not a column";
            EXPECT_NE(StatisticsColumns[column].views & view, 0u);
        }
    }
}

TEST_F(TablesTest, TheWaysSideBySideMarkTheClosestOnlyBeyondTheNoise)
{
    for (const NoiseCase& test : NoiseCases()) {
        const Result result = MeasuredNoiseCase(test, context);
        const std::vector<WaysLine> lines = WaysLines(result);
        ASSERT_EQ(lines.size(), 2u * result.verdicts.size()) << test.name << ": both ways on each row";
        for (std::size_t at = 0; at < lines.size(); ++at) {
            ASSERT_EQ(lines[at].cells.size(), std::size(WaysColumns)) << test.name;
            EXPECT_EQ(lines[at].opens, at % 2 == 0) << test.name << ": a request's lines open with its first";
            const RowVerdict& verdict = result.verdicts[at / 2];
            const bool best = lines[at].cells[1] == MechanismName(*verdict.best);
            EXPECT_EQ(lines[at].cells.back(), verdict.kind == RowVerdict::Kind::Closest && best ? "*" : "")
                << test.name << " " << lines[at].cells[0] << " " << lines[at].cells[1];
        }
    }
}

} // namespace
