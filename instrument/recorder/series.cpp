// A series opened and closed, and added to its row.
#include "series.h"

#include "sleep_probe.h"

namespace {

SeriesReadings ReadAround(const DetailClocks& clocks)
{
    SeriesReadings around;
    if (clocks.readTimer != nullptr) {
        around.timer = clocks.readTimer();
    }
    if (clocks.measuringCpu >= 0 && clocks.readCpuTimesOf != nullptr) {
        around.cpu = clocks.readCpuTimesOf(static_cast<std::uint32_t>(clocks.measuringCpu));
    } else if (clocks.readCpuTimes != nullptr) {
        around.cpu = clocks.readCpuTimes();
    }
    if (clocks.readThreadWaits != nullptr) {
        around.waits = clocks.readThreadWaits();
    }
    return around;
}

// A series into its row: its fine span, its count, and what was read
// around it. A row's readings are from before its first series and, after,
// as if its counters had moved during its own series alone (where ways take
// turns, the other ways' turns left out); a row of one series keeps its two
// readings.
void AddSeries(
    RowDetail& row, const SeriesReadings& before, const SeriesReadings& after, std::int64_t fineNs, bool first)
{
    if (first) {
        row.series = 1;
        row.fineElapsedNs = fineNs;
        row.before = before;
        row.after = before;
    } else {
        ++row.series;
        row.fineElapsedNs += fineNs;
    }
    AddReadings(row.after, ReadingsMoved(before, after));
    row.after.timer = after.timer;
    // Where one series' readings are missing or go backwards, the row has none.
    if (!row.after.cpu) {
        row.before.cpu.reset();
    }
    if (!row.after.waits) {
        row.before.waits.reset();
    }
}

} // namespace

Series::WayOpen::~WayOpen()
{
    Close();
}

void Series::WayOpen::Close()
{
    if (way != nullptr) {
        const SleepMechanism* closing = way;
        way = nullptr;
        closing->close();
    }
}

Series::Series(Recording& recording, RowDetail& row, std::int64_t requestNs, bool rowBegins)
    : recording_(recording), row_(row), rowBegins_(rowBegins)
{
    const DetailClocks& clocks = recording.clocks;
    if (clocks.seriesBegins) {
        clocks.seriesBegins(clocks.mechanism);
    }
    before_ = ReadAround(clocks);
    // Where the series begins: the sleep before it may have been another way's.
    recording.lastCpu = clocks.currentCpu != nullptr ? clocks.currentCpu() : -1;
    if (clocks.mechanism != nullptr) {
        // A timer that fails as it is made is closed too.
        way_.way = clocks.mechanism;
        clocks.mechanism->open();
    }
    ticksBefore_ = recording.timing.GetTickCount();
    recording.row = &row;
    recording.requestNs = requestNs;
    pausedBefore_ = row.pausedNs;
    start_ = Stamp(recording);
    recording.lastEnd = start_;
    // Over a row's turns the live view is told about once a second, not at
    // each.
    if (rowBegins) {
        recording.lastProgress = start_;
    }
}

Series::~Series()
{
    recording_.row = nullptr;
}

std::int64_t Series::SpanNs() const
{
    return FineNanoseconds(recording_.clocks.fine, start_, recording_.lastEnd);
}

std::int64_t Series::FineNs() const
{
    return SpanNs() - (row_.pausedNs - pausedBefore_);
}

std::int32_t Series::Close()
{
    const std::uint32_t ticksAfter = recording_.timing.GetTickCount();
    TakeIn(recording_);
    way_.Close();
    const SeriesReadings after = ReadAround(recording_.clocks);
    AddSeries(row_, before_, after, FineNs(), rowBegins_);
    return ElapsedTicks(ticksBefore_, ticksAfter);
}
