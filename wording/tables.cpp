// A result made tables once, for every view to render.
#include "tables.h"

#include "figure_text.h"
#include "units.h"
#include "wording.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// The returned rows point into `way`, at the way itself and at its pooled figures, so the result
// must outlive them and its vectors must not change while they are in use.
std::vector<StatisticsRow> StatisticsRowsOf(const MechanismResult& way)
{
    std::vector<StatisticsRow> rows;
    for (const RowFigures& row : way.pooled) {
        const SleepStatistics& s = row.statistics;
        // The cells stand in the order of Stat::Column, one per entry of StatisticsColumns, so a
        // figure added here needs the same place in both. An absent CPU, deviation or share still
        // takes a cell, as MissingFigure, so that the later ones keep their index.
        rows.push_back({&way, &row,
            {RequestText(row.requestNs), MechanismName(way), way.cpu ? std::to_string(*way.cpu) : MissingFigure,
                std::to_string(s.count), MsText(static_cast<double>(s.minNs)), MsText(s.p50Ns), MsText(s.p90Ns),
                MsText(s.p99Ns), MsText(s.p999Ns), MsText(static_cast<double>(s.maxNs)), MsText(s.meanNs),
                s.stddevNs ? MsText(*s.stddevNs) : std::string(MissingFigure), std::to_string(s.early),
                InUseShare(row) ? WholePercent(*InUseShare(row)) : std::string(MissingFigure)}});
    }
    return rows;
}

std::vector<StatisticsRow> StatisticsRows(const Result& result)
{
    std::vector<StatisticsRow> rows;
    for (const MechanismResult& way : result.mechanisms) {
        // The inner rows are a temporary that lives until this loop ends, so their cells can be
        // moved out. A way with no pooled rows adds nothing.
        for (StatisticsRow& row : StatisticsRowsOf(way)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// The index into StatisticsColumns is cast to Stat::Column, so the array and the enum must keep
// one order. For TextCpusView with Request and Way as dividers, the result runs Cpu, Count, Min,
// P50, P99, Max, Mean, Stddev, Early.
std::vector<Stat::Column> ColumnsOf(unsigned view, std::initializer_list<Stat::Column> dividers)
{
    std::vector<Stat::Column> columns;
    for (std::size_t column = 0; column < std::size(StatisticsColumns); ++column) {
        // The p90's mask is 1 + 4 + 8 = 13, and 13 & 2 is 0, which is how TextCpusView loses it.
        if ((StatisticsColumns[column].views & view) != 0 &&
            std::find(dividers.begin(), dividers.end(), column) == dividers.end()) {
            columns.push_back(static_cast<Stat::Column>(column));
        }
    }
    return columns;
}

std::vector<WaysLine> WaysLines(const Result& result)
{
    std::vector<WaysLine> lines;
    for (const RowVerdict& verdict : result.verdicts) {
        bool first = true;
        // A verdict's place in the vector is also the index of its row in a mechanism's `pooled`,
        // so both must be in the same order. The loop variable has to stay a reference: the
        // subtraction means nothing on a copy.
        const std::size_t row = static_cast<std::size_t>(&verdict - result.verdicts.data());
        for (const MechanismResult& mechanism : result.mechanisms) {
            // The size is tested before `pooled[row]` is read, as a mechanism may hold fewer rows
            // than there are verdicts.
            if (!mechanism.missing.empty() || row >= mechanism.pooled.size() || !mechanism.pooled[row].timed) {
                continue;
            }
            const SleepStatistics& s = mechanism.pooled[row].statistics;
            // The star goes by address, as `best` points at an element of result.mechanisms, and
            // only for the Closest kind: with the others `best` may be set without being a winner.
            lines.push_back(
                {{RequestText(verdict.requestNs), MechanismName(mechanism), MsText(s.p50Ns), MsText(s.p99Ns),
                     MsText(static_cast<double>(s.maxNs)), MsText(s.meanNs), std::to_string(s.early),
                     verdict.kind == RowVerdict::Kind::Closest && &mechanism == verdict.best ? "*" : ""},
                    first});
            // Cleared only once a line is added, so that `opens` falls on the first line shown
            // even when the first mechanisms were skipped.
            first = false;
        }
    }
    return lines;
}

std::vector<ThresholdRow> ThresholdRows(const Result& result)
{
    std::vector<ThresholdRow> rows;
    const bool several = SeveralWays(result);
    for (const ThresholdCheck& check : result.thresholds) {
        // `check.condition` is an index into result.conditions, not a pointer, so the two lists
        // must come from the same result.
        const Condition& condition = result.conditions[check.condition];
        const ThresholdFigureInfo& info = FigureInfo(condition.figure);
        ThresholdRow row{RequestText(check.requestNs), check.mechanism->cpu ? CpuName(*check.mechanism) : "",
            several ? MechanismName(*check.mechanism) : "", {}, ConditionText(condition), {}};
        // Without a value there is nothing to compare: the row keeps an empty figure, and its
        // outcome says how many sleeps there were and how many are needed.
        if (!check.value) {
            row.outcome = "not checked: " + std::to_string(check.sleeps) + " sleeps cannot support " + info.name +
                " (" + std::to_string(info.fewestSleeps) + " needed)";
            rows.push_back(row);
            continue;
        }
        // Three decimals, or six where three would read as the limit itself.
        const double figure = *check.value;
        // A figure that is not a duration is shown as a whole number, its fraction cut off.
        std::string value = std::to_string(static_cast<std::int64_t>(figure));
        if (info.duration) {
            value = MsText(figure);
            // With a limit of 1,500,000 ns, a figure of 1,500,400 would also read 1.500, so it is
            // written as 1.500400. One exactly at the limit keeps its three decimals.
            if (value == MsText(static_cast<double>(condition.limit)) &&
                figure != static_cast<double>(condition.limit)) {
                value = Fixed(figure / static_cast<double>(NanosecondsPerMs), 6);
            }
            value += " ms";
        }
        row.figure = std::string(info.name) + " " + value;
        row.outcome = check.crossed ? "crosses" : "does not cross";
        rows.push_back(row);
    }
    return rows;
}

std::vector<ComparedRow> ComparedRowsOf(const BaselineComparison& comparison)
{
    std::vector<ComparedRow> rows;
    // A sign only where the decimals shown hold one.
    const auto signedMs = [](std::int64_t ns) {
        const std::string ms = MsText(static_cast<double>(ns));
        // A shift of 400 ns reads 0.000, which has no character outside "0.", so it gets no plus;
        // 3,658,000 ns gives +3.658. A minus comes from MsText itself.
        return (ns > 0 && ms.find_first_not_of("0.") != std::string::npos ? "+" : "") + ms;
    };
    // "1.093 -> 1.088 ms (shift -0.005, p 0.42)", or why it cannot tell and
    // what would let it.
    const auto figure = [&](const std::optional<std::int64_t>& then, const std::optional<std::int64_t>& now,
                            const FigureComparison& change) {
        if (!then || !now) {
            return std::string("–");
        }
        const std::string figures = MsText(then) + " -> " + MsText(now) + " ms";
        if (!change.test) {
            return figures + " (cannot tell: " + TooFewBlocks(change) + ")";
        }
        return figures + " (shift " + signedMs(std::llround(change.test->shiftNs)) + ", p " +
            PValueText(change.test->pValue) + ")";
    };
    // "1.087 -> 4.745 ms (+3.658; 16 of 1000 beyond 2.873 ms, then 0 of
    // 1000, p <0.001)": the counts of the direction called, else of the
    // longer.
    const auto tail = [&](const std::optional<std::int64_t>& then, const std::optional<std::int64_t>& now,
                          const FigureComparison& change) {
        if (!then || !now) {
            return std::string("–");
        }
        const std::string figures = MsText(then) + " -> " + MsText(now) + " ms";
        if (!change.tail) {
            return figures + " (cannot tell: " + std::to_string(TailSleeps) + " sleeps a side needed)";
        }
        // The direction called better, else the other.
        const bool longer = !change.tailBack || !change.tailBack->longer || *now >= *then;
        const TailTest& test = longer ? *change.tail : *change.tailBack;
        // In `tailBack` the sides are swapped, the present run being its reference, so the counts
        // are swapped back here to keep "now" before "then".
        const std::uint64_t nowBeyond = longer ? test.beyond : test.referenceBeyond;
        const std::uint64_t nowCount = longer ? test.count : test.referenceCount;
        const std::uint64_t thenBeyond = longer ? test.referenceBeyond : test.beyond;
        const std::uint64_t thenCount = longer ? test.referenceCount : test.count;
        return figures + " (" + signedMs(*now - *then) + "; " + std::to_string(nowBeyond) + " of " +
            std::to_string(nowCount) + " beyond " + MsText(static_cast<double>(test.beyondNs)) + " ms, then " +
            std::to_string(thenBeyond) + " of " + std::to_string(thenCount) + ", p " + PValueText(test.pValue) + ")";
    };
    for (const BaselineCheck& check : comparison.checks) {
        // `now` is read without a test, so a check must hold a measured row; rows missing on one
        // side belong in the comparison's onlyHere and onlyThere.
        const RowFigures* now = check.now;
        ComparedRow row{RequestText(check.requestNs) + " " + BaselineName(*check.mechanism),
            figure(check.then.p50Ns, now->statistics.p50Ns, check.p50Change),
            tail(check.then.p99Ns, now->statistics.p99Ns, check.p99Change), BaselineKindName(check.kind)};
        std::string& line = row.call;
        if (check.kind == BaselineCheck::Kind::Mixed) {
            // Whatever is not Worse reads "better", which holds only for a Mixed row, where the
            // two figures went opposite ways.
            const auto called = [](Change change) { return change == Change::Worse ? "worse" : "better"; };
            line += std::string(" (p50 ") + called(check.p50) + ", p99 " + called(check.p99) + ")";
        }
        if (check.regressed) {
            // A regressed row implies that a limit was given, as it is read unchecked. The limit
            // is a fraction: 0.05 prints as 5.00 %.
            line += ", by more than --max-regression " + Fixed(*comparison.maxRegression * 100, 2) + " %";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
