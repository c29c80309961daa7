// Every sleep timed with the fine clock and taken into its row; the timer
// request and the stop, process-wide.
#include "recording.h"

#include "units.h"

#include <atomic>
#include <stdexcept>

namespace {

// Apart from the rest, process-wide: the Windows console's Ctrl-C handler
// reads them from another thread. The timer request standing, with the
// table to withdraw it through; the status of the last one made (-1: none).
std::atomic<const TimingCalls*> requestStands{nullptr};
std::atomic<std::int64_t> lastBeginStatus{-1};
// Set by a first Ctrl-C, from a signal handler or the console's thread.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void TellProgress(Recording& recording, const RowDetail& row, bool ended)
{
    if (recording.clocks.progress) {
        recording.lastProgress = recording.lastStamp;
        recording.clocks.progress(RowProgress{recording.run, recording.requestNs, row, ended});
    }
}

// Between two sleeps of a row of one's own: the sleeps held taken in, the
// live view told; the next sleep starts after it, and the row's spans
// leave it out.
void Pause(Recording& recording)
{
    const std::int64_t before = recording.lastStamp;
    TakeIn(recording);
    TellProgress(recording, *recording.row, false);
    Stamp(recording);
    recording.row->pausedNs += FineNanoseconds(recording.clocks.fine, before, recording.lastStamp);
}

// A gap of a random length below the longest, waited on the fine clock so
// that the next sleep starts at an arbitrary point of the timer's period.
void WaitRandomGap(Recording& recording)
{
    std::uint64_t& state = recording.random;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const auto gap = static_cast<std::int64_t>(state % static_cast<std::uint64_t>(recording.clocks.longestGapTicks));
    const std::int64_t until = recording.clocks.fine.now() + gap;
    while (recording.clocks.fine.now() < until) { }
}

} // namespace

Recording::Recording(const TimingCalls& timing, const RunObserver& observer, const DetailClocks& clocks, bool ownRows)
    : timing(timing), observer(observer), clocks(clocks), ownRows(ownRows)
{
    pending.resize(PendingSleeps);
    if (clocks.samples) {
        samples.resize(PendingSleeps);
    }
    // Any nonzero seed will do; the clock's reading differs run to run.
    random = static_cast<std::uint64_t>(clocks.fine.now()) | 1u;
}

std::int64_t Stamp(Recording& recording)
{
    recording.lastStamp = recording.clocks.fine.now();
    return recording.lastStamp;
}

void TakeIn(Recording& recording)
{
    const DetailClocks& clocks = recording.clocks;
    RowDetail& row = *recording.row;
    const std::int64_t requestNs = recording.requestNs;
    std::size_t block = 0;
    for (std::size_t at = 0; at < recording.pendingCount; ++at) {
        const PendingSleep& sleep = recording.pending[at];
        const std::int64_t ns = FineNanoseconds(clocks.fine, sleep.from, sleep.end);
        const std::int64_t ended = FineNanoseconds(clocks.fine, clocks.originTicks, sleep.end);
        const SleepSample sample{row.tally.count + 1, ns, ended, sleep.cpu};
        TakeInSleep(row, requestNs, sample, at == 0 ? recording.lastCpu : recording.pending[at - 1].cpu);
        if (clocks.samples) {
            recording.samples[block++] = sample;
        }
    }
    if (recording.pendingCount > 0) {
        recording.lastCpu = recording.pending[recording.pendingCount - 1].cpu;
    }
    recording.pendingCount = 0;
    if (block > 0) {
        clocks.samples(SampleBlock{recording.run, requestNs, std::span(recording.samples.data(), block),
            clocks.measuringCpu, clocks.mechanism});
    }
}

// The classic mechanism sleeps whole milliseconds through the run's own
// Sleep.
void SleepFor(Recording& recording, std::int64_t requestNs)
{
    const DetailClocks& clocks = recording.clocks;
    std::int64_t from = recording.lastStamp;
    if (clocks.longestGapTicks > 0) {
        WaitRandomGap(recording);
        from = Stamp(recording);
    }
    const SleepMechanism* mechanism = clocks.mechanism;
    if ((mechanism == nullptr || IsClassic(*mechanism)) && requestNs % NanosecondsPerMs == 0) {
        recording.timing.Sleep(static_cast<std::uint32_t>(requestNs / NanosecondsPerMs));
    } else if (mechanism != nullptr && mechanism->sleep != nullptr) {
        mechanism->sleep(requestNs, from);
    } else {
        throw std::logic_error("a request finer than its mechanism takes reached the run");
    }
    const std::int64_t end = Stamp(recording);
    recording.lastEnd = end;
    recording.pending[recording.pendingCount++] =
        PendingSleep{from, end, clocks.currentCpu != nullptr ? clocks.currentCpu() : -1};
    // The test run's rows fit the record whole, so their series never pause.
    if (recording.pendingCount == recording.pending.size() ||
        (recording.ownRows && clocks.progress && end - recording.lastProgress >= clocks.fine.ticksPerSecond)) {
        Pause(recording);
    }
}

void EndRow(Recording& recording, RowDetail& row)
{
    EndBlocks(row.blocks);
    TellProgress(recording, row, true);
}

std::int32_t PausedTicks(std::int64_t pausedNs)
{
    return static_cast<std::int32_t>((pausedNs + NanosecondsPerMs / 2) / NanosecondsPerMs);
}

bool Stopping(bool whole)
{
    return stopRequested && !whole;
}

std::uint32_t BeginTimerRequest(const TimingCalls& timing, const RunObserver& observer, std::uint32_t period)
{
    const std::uint32_t status = timing.timeBeginPeriod(period);
    lastBeginStatus = status;
    requestStands = &timing;
    if (observer.raised) {
        observer.raised();
    }
    return status;
}

std::uint32_t EndTimerRequest(const TimingCalls& timing, std::uint32_t period)
{
    if (requestStands.exchange(nullptr) == nullptr) {
        return TimerNoError;
    }
    return timing.timeEndPeriod(period);
}

void ForgetTimerStatus()
{
    lastBeginStatus = -1;
}

std::int64_t TimerStatus()
{
    return lastBeginStatus;
}

void RestoreTimerStatus(std::int64_t status)
{
    lastBeginStatus = status;
}

void WhileRaised(
    bool raise, const TimingCalls& timing, const RunObserver& observer, const std::function<void()>& series)
{
    if (raise) {
        BeginTimerRequest(timing, observer, RaisedTimerPeriod);
    }
    try {
        series();
    } catch (...) {
        if (raise) {
            EndTimerRequest(timing, RaisedTimerPeriod);
        }
        throw;
    }
    if (raise) {
        EndTimerRequest(timing, RaisedTimerPeriod);
    }
}

std::optional<std::uint32_t> LastTimeBeginPeriodStatus()
{
    const std::int64_t status = lastBeginStatus;
    return status < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(status));
}

void WithdrawTimerRequestInProgress()
{
    if (const TimingCalls* timing = requestStands.exchange(nullptr)) {
        timing->timeEndPeriod(RaisedTimerPeriod);
    }
}

void RequestStop()
{
    stopRequested = true;
}

bool StopRequested()
{
    return stopRequested;
}

void ClearStopRequest()
{
    stopRequested = false;
}
