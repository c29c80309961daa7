// Each row's figures, per run and pooled, and what was read around its
// series.
#include "row_figures.h"

#include <algorithm>

namespace {

// The longest sleeps of `rows` (a row of each run, from 1), longest first;
// of equal ones the earliest.
std::vector<LongSleep> Longest(const std::vector<const RowResult*>& rows, std::size_t firstRun)
{
    std::vector<LongSleep> longest;
    for (std::size_t run = 0; run < rows.size(); ++run) {
        for (LongSleep sleep : rows[run]->detail->longest) {
            sleep.run = firstRun + run;
            longest.push_back(sleep);
        }
    }
    std::stable_sort(
        longest.begin(), longest.end(), [](const LongSleep& a, const LongSleep& b) { return a.ns > b.ns; });
    if (longest.size() > LongestShown) {
        longest.resize(LongestShown);
    }
    return longest;
}

// What the readings around the rows' series moved over them together,
// from zero: a counter missing or gone backwards around any series counts
// in none, and the CPU time also where no time passed over a series.
SeriesReadings MovedOver(const std::vector<const RowResult*>& rows)
{
    SeriesReadings over{{}, CpuTimes{}, ThreadWaits{}};
    for (const RowResult* row : rows) {
        SeriesReadings moved = ReadingsMoved(row->detail->before, row->detail->after);
        if (moved.cpu && !BusyShare({}, *moved.cpu)) {
            moved.cpu.reset();
        }
        AddReadings(over, moved);
    }
    return over;
}

// What was measured beside the rows' series: how busy the system was, and
// what may say why their sleeps were late: the thread's waits, the
// hypervisor's steal, a timer changed.
void ReadAroundSeries(const std::vector<const RowResult*>& rows, RowFigures& figures)
{
    figures.latenessNs = LatenessNs(figures.distribution, figures.requestNs);
    for (const RowResult* row : rows) {
        const auto& before = row->detail->before.timer.current100ns;
        const auto& after = row->detail->after.timer.current100ns;
        if (!figures.timerChanged100ns && before && after && *before != *after) {
            figures.timerChanged100ns = std::pair(*before, *after);
        }
    }
    std::size_t moved = 0;
    bool cpusKnown = !figures.longest.empty();
    for (const LongSleep& sleep : figures.longest) {
        cpusKnown = cpusKnown && sleep.cpu >= 0 && sleep.cpuBefore >= 0;
        moved += sleep.cpu != sleep.cpuBefore ? 1 : 0;
    }
    if (cpusKnown) {
        figures.longestMoved = moved;
    }
    const SeriesReadings over = MovedOver(rows);
    if (over.waits) {
        figures.waitedNs = over.waits->runDelayNs;
        figures.involuntarySwitches = over.waits->involuntarySwitches;
    }
    if (const std::optional<CpuTimes>& cpu = over.cpu; cpu && cpu->total > 0) {
        figures.systemBusy = BusyShare({}, *cpu);
        // Not counted is unknown, not none: a hypervisor may be there.
        if (cpu->stealCounted) {
            figures.stealShare = static_cast<double>(cpu->steal) / static_cast<double>(cpu->total);
        }
        // Read apart, so the process's share may pass the system's by a tick.
        figures.ownShare = std::min(1.0, static_cast<double>(cpu->own) / static_cast<double>(cpu->total));
    }
}

// The figures of `rows`' row `row` (one run's, or the rows of every run);
// `firstRun` is the number of the first one's run.
RowFigures FigureRow(const std::vector<const RowResult*>& rows, std::int64_t histogramWidthNs, std::size_t firstRun)
{
    RowFigures figures;
    figures.requestNs = rows.front()->requestNs;
    figures.timed = true;
    for (const RowResult* row : rows) {
        figures.sleeps += row->sleeps;
        figures.elapsedTicks += row->elapsedTicks;
        if (row->detail) {
            const RowDetail& detail = *row->detail;
            figures.fineElapsedNs += detail.fineElapsedNs;
            figures.pausedNs += detail.pausedNs;
            figures.seriesPerRun = std::max(figures.seriesPerRun, detail.series);
            SleepDistribution& distribution = figures.distribution;
            MergeTally(distribution.tally, detail.tally);
            figures.blockP50Sleeps = detail.blocks.p50Size;
            figures.blockP99Sleeps = detail.blocks.p99Size;
            figures.blockP50Ns.insert(figures.blockP50Ns.end(), detail.blocks.p50Ns.begin(), detail.blocks.p50Ns.end());
            figures.blockP99Ns.insert(figures.blockP99Ns.end(), detail.blocks.p99Ns.begin(), detail.blocks.p99Ns.end());
            distribution.exact = distribution.exact && detail.kept;
            if (distribution.exact) {
                distribution.sortedNs.insert(distribution.sortedNs.end(), detail.sleepNs.begin(), detail.sleepNs.end());
            }
        } else {
            figures.timed = false;
        }
    }
    if (!figures.timed || !figures.distribution.exact) {
        figures.distribution.sortedNs.clear();
        figures.distribution.sortedNs.shrink_to_fit();
    }
    if (!figures.timed) {
        return figures;
    }
    std::sort(figures.distribution.sortedNs.begin(), figures.distribution.sortedNs.end());
    figures.statistics = DescribeSleeps(figures.distribution, figures.requestNs);
    figures.p50 = PercentileInterval(figures.distribution, 50);
    figures.p99 = PercentileInterval(figures.distribution, 99);
    figures.histogram = MakeHistogram(figures.distribution, histogramWidthNs, HistogramBuckets);
    figures.longest = Longest(rows, firstRun);
    ReadAroundSeries(rows, figures);
    return figures;
}

} // namespace

std::int64_t HistogramWidthNs(const TimerState& timer)
{
    constexpr std::int64_t FixedBucketNs = 25000;
    if (timer.kind == TimerState::Kind::Interval && timer.current100ns && *timer.current100ns > 0) {
        return static_cast<std::int64_t>(*timer.current100ns) * 100;
    }
    return FixedBucketNs;
}

void FigureMechanism(MechanismResult& result, std::int64_t histogramWidthNs)
{
    if (result.runs.empty()) {
        return;
    }
    const std::size_t rows = result.runs.front().rows.size();
    for (std::size_t run = 0; run < result.runs.size(); ++run) {
        std::vector<RowFigures> figures;
        for (const RowResult& row : result.runs[run].rows) {
            figures.push_back(FigureRow({&row}, histogramWidthNs, run + 1));
        }
        result.perRun.push_back(std::move(figures));
    }
    for (std::size_t row = 0; row < rows; ++row) {
        std::vector<const RowResult*> all;
        for (const RunResult& run : result.runs) {
            // A run stopped early may lack the later rows.
            if (row < run.rows.size()) {
                all.push_back(&run.rows[row]);
            }
        }
        result.pooled.push_back(FigureRow(all, histogramWidthNs, 1));
    }
}

std::optional<double> InUseShare(const RowFigures& row)
{
    if (!row.systemBusy) {
        return std::nullopt;
    }
    return row.ownShare && *row.ownShare > *row.systemBusy ? row.ownShare : row.systemBusy;
}
