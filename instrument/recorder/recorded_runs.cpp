// The console twin's runs, seen through a recorder of the timing layer.
#include "recorded_runs.h"

#include "sleep_probe.h"
#include "units.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// A full block's figure at `percent`, by nearest rank; the block emptied.
std::int64_t BlockFigure(std::vector<std::int64_t>& block, int percent)
{
    std::sort(block.begin(), block.end());
    const std::int64_t figure = NearestRank(block, percent).value_or(block.back());
    block.clear();
    return figure;
}

// One sleep into the blocks in progress.
void AddToBlocks(RowBlocks& blocks, std::int64_t ns)
{
    if (blocks.p50Size <= 0) {
        return;
    }
    blocks.filling50.push_back(ns);
    if (static_cast<std::int64_t>(blocks.filling50.size()) == blocks.p50Size) {
        blocks.p50Ns.push_back(BlockFigure(blocks.filling50, 50));
    }
    blocks.filling99.push_back(ns);
    if (static_cast<std::int64_t>(blocks.filling99.size()) == blocks.p99Size) {
        blocks.p99Ns.push_back(BlockFigure(blocks.filling99, 99));
    }
}

} // namespace

RowBlocks BlocksFor(std::int64_t sleeps)
{
    RowBlocks blocks;
    blocks.p50Size = std::clamp(sleeps / BlocksPerRow, BlockSleepsForP50, MostBlockSleeps);
    blocks.p99Size = std::clamp(sleeps / BlocksPerRow, BlockSleepsForP99, MostBlockSleeps);
    return blocks;
}

RowDetail RowDetailFor(std::int32_t sleeps)
{
    RowDetail detail;
    detail.kept = sleeps <= KeptSleepsPerRow;
    detail.blocks = BlocksFor(sleeps);
    if (detail.kept) {
        detail.sleepNs.reserve(static_cast<std::size_t>(sleeps));
    }
    return detail;
}

void TakeInSleep(RowDetail& row, std::int64_t requestNs, const SleepSample& sample, std::int32_t cpuBefore)
{
    const std::int64_t ns = sample.ns;
    Tally(row.tally, ns, requestNs);
    AddToBlocks(row.blocks, ns);
    if (row.kept) {
        row.sleepNs.push_back(ns);
    } else {
        AddToTimeline(row.timeline, ns);
    }
    if (row.longest.size() < LongestShown || ns > row.longest.back().ns) {
        const auto place = std::find_if(
            row.longest.begin(), row.longest.end(), [&](const LongSleep& longer) { return ns > longer.ns; });
        row.longest.insert(place, LongSleep{ns, 0, sample.index, sample.endedNs, sample.cpu, cpuBefore});
        if (row.longest.size() > LongestShown) {
            row.longest.pop_back();
        }
    }
}

void EndBlocks(RowBlocks& blocks)
{
    blocks.filling50 = {};
    blocks.filling99 = {};
}

namespace {

struct PendingSleep {
    std::int64_t from;
    std::int64_t end;
    std::int32_t cpu;
};
// How many sleeps are held before they are taken in: enough for each test
// run row whole, so that its series never pauses.
constexpr std::size_t PendingSleeps = 8192;

// The run drives the same TimingCalls table the windows use, and that table
// holds the system functions themselves, so there is no context pointer to
// carry state: the recorder is a table of its own whose entries reach this
// one state object. Sleep is passed straight on, so the timed loop pays one
// extra call, not more.
struct Recording {
    const TimingCalls* timing = nullptr;
    const RunObserver* observer = nullptr;
    std::vector<std::uint32_t> ticks; // two readings per probe, sized before the run
    std::size_t tickCount = 0; // readings made, even past the size
    // --detail: the sleeps not yet taken in, each its fine readings and CPU,
    // taken in at each row's end or when the record is full; the rows of
    // the run in progress, each as its series begins.
    const DetailClocks* detail = nullptr;
    std::span<const SleepRequest> plan; // the rows, each its request and the most sleeps it makes
    std::int64_t requestNs = 0; // of the row in progress
    std::vector<PendingSleep> pending;
    std::size_t pendingCount = 0;
    std::vector<SleepSample> samples; // a block for DetailClocks::samples
    std::vector<RowDetail> rows;
    std::int64_t rowStart = 0;
    std::int64_t lastStamp = 0;
    std::int64_t lastEnd = 0; // the last sleep's end
    std::int64_t lastProgress = 0;
    std::int32_t lastCpu = -1; // the CPU the last sleep taken in woke on
    std::size_t run = 0; // from 1
    bool ownRows = false;
    std::uint64_t random = 0; // xorshift state for the random phase
};

// Each measuring thread records its own (--cpus measures on several at
// once), in a Recording that lives as long as its measurement.
thread_local Recording* recording = nullptr;

// Holds a thread's recording for one measurement, and gives back the one
// before it however the measurement ends.
class RecordingHeld {
public:
    RecordingHeld() : before_(recording) { recording = &state_; }
    ~RecordingHeld() { recording = before_; }
    RecordingHeld(const RecordingHeld&) = delete;
    RecordingHeld& operator=(const RecordingHeld&) = delete;

private:
    Recording state_;
    Recording* before_;
};

// Apart from the rest, process-wide: the Windows console's Ctrl-C handler
// reads them from another thread. The timer request standing, with the
// table to withdraw it through; the status of the last one made (-1: none).
std::atomic<const TimingCalls*> requestStands{nullptr};
std::atomic<std::int64_t> lastBeginStatus{-1};
// Set by a first Ctrl-C, from a signal handler or the console's thread.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void TIMING_CALL RecordedSleep(std::uint32_t milliseconds)
{
    recording->timing->Sleep(milliseconds);
}

std::uint32_t TIMING_CALL RecordedGetTickCount()
{
    const std::uint32_t reading = recording->timing->GetTickCount();
    if (recording->tickCount < recording->ticks.size()) {
        recording->ticks[recording->tickCount] = reading;
    }
    ++recording->tickCount;
    return reading;
}

std::uint32_t TIMING_CALL RecordedTimeBeginPeriod(std::uint32_t period)
{
    const std::uint32_t status = recording->timing->timeBeginPeriod(period);
    lastBeginStatus = status;
    requestStands = recording->timing;
    if (recording->observer->raised) {
        recording->observer->raised();
    }
    return status;
}

std::uint32_t TIMING_CALL RecordedTimeEndPeriod(std::uint32_t period)
{
    // An interrupt may already have withdrawn it.
    if (requestStands.exchange(nullptr) == nullptr) {
        return TimerNoError;
    }
    return recording->timing->timeEndPeriod(period);
}

constexpr TimingCalls Recorder{
    .Sleep = RecordedSleep,
    .GetTickCount = RecordedGetTickCount,
    .timeBeginPeriod = RecordedTimeBeginPeriod,
    .timeEndPeriod = RecordedTimeEndPeriod,
};

std::int64_t Stamp()
{
    recording->lastStamp = recording->detail->fine.now();
    return recording->lastStamp;
}

// What is read around a series, outside it: the timer and the CPU time.
void NoteTimer(TimerState& timer, std::optional<CpuTimes>& cpuTimes, std::optional<ThreadWaits>& waits)
{
    if (recording->detail->readTimer != nullptr) {
        timer = recording->detail->readTimer();
    }
    const DetailClocks& clocks = *recording->detail;
    if (clocks.measuringCpu >= 0 && clocks.readCpuTimesOf != nullptr) {
        cpuTimes = clocks.readCpuTimesOf(static_cast<std::uint32_t>(clocks.measuringCpu));
    } else if (clocks.readCpuTimes != nullptr) {
        cpuTimes = clocks.readCpuTimes();
    }
    if (recording->detail->readThreadWaits != nullptr) {
        waits = recording->detail->readThreadWaits();
    }
}

// The pauses between a row's sleeps, to the nearest tick, which its tick
// span leaves out too.
std::int32_t PausedTicks(std::int64_t pausedNs)
{
    return static_cast<std::int32_t>((pausedNs + NanosecondsPerMs / 2) / NanosecondsPerMs);
}

// The sleeps held, taken into the row in progress: its tally, its kept
// sleeps, its longest, and the samples' block.
void TakeIn()
{
    const DetailClocks& clocks = *recording->detail;
    RowDetail& row = recording->rows.back();
    const std::int64_t requestNs = recording->requestNs;
    std::size_t block = 0;
    for (std::size_t at = 0; at < recording->pendingCount; ++at) {
        const PendingSleep& sleep = recording->pending[at];
        const std::int64_t ns = FineNanoseconds(clocks.fine, sleep.from, sleep.end);
        const std::int64_t ended = FineNanoseconds(clocks.fine, clocks.originTicks, sleep.end);
        const SleepSample sample{row.tally.count + 1, ns, ended, sleep.cpu};
        TakeInSleep(row, requestNs, sample, at == 0 ? recording->lastCpu : recording->pending[at - 1].cpu);
        if (clocks.samples) {
            recording->samples[block++] = sample;
        }
    }
    if (recording->pendingCount > 0) {
        recording->lastCpu = recording->pending[recording->pendingCount - 1].cpu;
    }
    recording->pendingCount = 0;
    if (block > 0) {
        clocks.samples(SampleBlock{recording->run, requestNs, std::span(recording->samples.data(), block),
            clocks.measuringCpu, clocks.mechanism});
    }
}

void TellProgress(bool ended)
{
    if (recording->detail->progress) {
        recording->lastProgress = recording->lastStamp;
        recording->detail->progress(RowProgress{recording->run, recording->requestNs, recording->rows.back(), ended});
    }
}

// Between two sleeps of a row of one's own: the sleeps held taken in, the
// live view told; the next sleep starts after it, and the row's spans
// leave it out.
void Pause()
{
    const std::int64_t before = recording->lastStamp;
    TakeIn();
    TellProgress(false);
    Stamp();
    recording->rows.back().pausedNs += FineNanoseconds(recording->detail->fine, before, recording->lastStamp);
}

// A gap of a random length below the longest, waited on the fine clock so
// that the next sleep starts at an arbitrary point of the timer's period.
void WaitRandomGap()
{
    std::uint64_t& state = recording->random;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const auto gap = static_cast<std::int64_t>(state % static_cast<std::uint64_t>(recording->detail->longestGapTicks));
    const std::int64_t until = recording->detail->fine.now() + gap;
    while (recording->detail->fine.now() < until) { }
}

// One sleep timed with the fine clock, which is read once after it (and
// after its random gap); then the CPU it woke on. The classic mechanism
// sleeps whole milliseconds through the run's own Sleep.
void SleepFor(std::int64_t requestNs)
{
    const DetailClocks& detail = *recording->detail;
    std::int64_t from = recording->lastStamp;
    if (detail.longestGapTicks > 0) {
        WaitRandomGap();
        from = Stamp();
    }
    const SleepMechanism* mechanism = detail.mechanism;
    if ((mechanism == nullptr || IsClassic(*mechanism)) && requestNs % NanosecondsPerMs == 0) {
        recording->timing->Sleep(static_cast<std::uint32_t>(requestNs / NanosecondsPerMs));
    } else if (mechanism != nullptr && mechanism->sleep != nullptr) {
        mechanism->sleep(requestNs, from);
    } else {
        throw std::logic_error("a request finer than its mechanism takes reached the run");
    }
    const std::int64_t end = Stamp();
    recording->lastEnd = end;
    recording->pending[recording->pendingCount++] =
        PendingSleep{from, end, detail.currentCpu != nullptr ? detail.currentCpu() : -1};
    // The test run's rows fit the record whole, so their series never pause.
    if (recording->pendingCount == recording->pending.size() ||
        (recording->ownRows && detail.progress && end - recording->lastProgress >= detail.fine.ticksPerSecond)) {
        Pause();
    }
}

void TIMING_CALL DetailedSleep(std::uint32_t milliseconds)
{
    SleepFor(std::int64_t{milliseconds} * NanosecondsPerMs);
}

// A series begins or ends: a row's detail begins before its first tick
// reading, and takes in its last sleeps after its second.
std::uint32_t TIMING_CALL DetailedGetTickCount()
{
    const SleepMechanism* mechanism = recording->detail->mechanism;
    const std::size_t reading = recording->tickCount;
    const bool seriesStarts = reading % 2 == 0;
    if (seriesStarts) {
        const std::size_t row = reading / 2;
        if (row >= recording->plan.size()) {
            throw std::logic_error("a run read the tick counter past its rows");
        }
        if (recording->detail->seriesBegins) {
            recording->detail->seriesBegins(mechanism);
        }
        RowDetail detail = RowDetailFor(recording->plan[row].sleeps);
        NoteTimer(detail.timerBefore, detail.cpuBefore, detail.waitsBefore);
        recording->lastCpu = recording->detail->currentCpu != nullptr ? recording->detail->currentCpu() : -1;
        recording->rows.push_back(std::move(detail));
        recording->requestNs = recording->plan[row].requestNs;
        if (mechanism != nullptr) {
            mechanism->open();
        }
    }
    const std::uint32_t ticks = RecordedGetTickCount();
    if (seriesStarts) {
        recording->rowStart = Stamp();
        recording->lastEnd = recording->rowStart;
        recording->lastProgress = recording->rowStart;
    } else {
        TakeIn();
        if (mechanism != nullptr) {
            mechanism->close();
        }
        RowDetail& detail = recording->rows.back();
        EndBlocks(detail.blocks);
        detail.fineElapsedNs =
            FineNanoseconds(recording->detail->fine, recording->rowStart, recording->lastEnd) - detail.pausedNs;
        NoteTimer(detail.timerAfter, detail.cpuAfter, detail.waitsAfter);
        TellProgress(true);
    }
    return ticks;
}

constexpr TimingCalls DetailRecorder{
    .Sleep = DetailedSleep,
    .GetTickCount = DetailedGetTickCount,
    .timeBeginPeriod = RecordedTimeBeginPeriod,
    .timeEndPeriod = RecordedTimeEndPeriod,
};

class ConsoleView final : public RunView {
public:
    ConsoleView(bool raise, const RunObserver& observer, RunResult& result)
        : raise_(raise), observer_(observer), result_(result)
    {
    }

    void SetCaption(const std::string& text) override
    {
        if (observer_.setBusy) {
            observer_.setBusy(text == BusyCaption);
        }
    }
    void SetStartEnabled(bool) override { }
    bool IsTimeBeginPeriodChecked() override { return raise_; }
    void ClearOutput() override { result_.lines.clear(); }
    void PrintLine(const std::string& text) override
    {
        result_.lines.push_back(text);
        if (observer_.printLine) {
            observer_.printLine(text);
        }
    }
    void PumpEvents() override { }

private:
    bool raise_;
    const RunObserver& observer_;
    RunResult& result_;
};

// A run of one's own rows, shaped as the test run is: busy, the raise, each
// row's series between two tick readings, the raise withdrawn (on a failure
// too). It prints no lines: the window's have no row for these requests.
// Runs `series` with the timer raised when `raise` holds, the raise
// withdrawn however it ends.
void WhileRaised(bool raise, const std::function<void()>& series)
{
    if (raise) {
        DetailRecorder.timeBeginPeriod(RaisedTimerPeriod);
    }
    try {
        series();
    } catch (...) {
        if (raise) {
            DetailRecorder.timeEndPeriod(RaisedTimerPeriod);
        }
        throw;
    }
    if (raise) {
        DetailRecorder.timeEndPeriod(RaisedTimerPeriod);
    }
}

void RunRequests(RunView& view, std::span<const SleepRequest> requests, bool raise)
{
    view.SetCaption(BusyCaption);
    WhileRaised(raise, [&] {
        for (const SleepRequest& request : requests) {
            if (stopRequested) {
                break;
            }
            DetailRecorder.GetTickCount();
            const std::int64_t start = recording->lastStamp;
            std::int32_t made = 0;
            // A stop ends the row after the sleep in progress, a duration
            // after the sleep that reaches it.
            while (made < request.sleeps && !stopRequested) {
                SleepFor(request.requestNs);
                ++made;
                if (request.durationNs > 0 &&
                    FineNanoseconds(recording->detail->fine, start, recording->lastEnd) >= request.durationNs) {
                    break;
                }
            }
            DetailRecorder.GetTickCount();
        }
    });
    view.SetCaption(IdleCaption);
}

} // namespace

void WhileTimerRaised(
    bool raise, const TimingCalls& timing, const RunObserver& observer, const std::function<void()>& measure)
{
    const RecordingHeld held;
    recording->timing = &timing;
    recording->observer = &observer;
    lastBeginStatus = -1;
    WhileRaised(raise, [&] {
        // The runs inside clear it for themselves.
        const std::int64_t status = lastBeginStatus;
        try {
            measure();
        } catch (...) {
            lastBeginStatus = status;
            throw;
        }
        lastBeginStatus = status;
    });
}

std::vector<SleepRequest> ProbeRequests()
{
    std::vector<SleepRequest> requests;
    for (const SleepProbe& probe : SleepProbes()) {
        requests.push_back({std::int64_t{probe.request} * NanosecondsPerMs, probe.sleeps});
    }
    return requests;
}

std::vector<RunResult> MeasureRuns(int runs, bool raise, const TimingCalls& timing, const RunObserver& observer,
    const DetailClocks* detail, std::span<const SleepRequest> requests)
{
    if (!requests.empty() && detail == nullptr) {
        throw std::logic_error("requests of one's own are measured with every sleep timed");
    }
    const std::vector<SleepRequest> probes = ProbeRequests();
    const std::span<const SleepRequest> plan = requests.empty() ? std::span<const SleepRequest>(probes) : requests;
    const RecordingHeld held;
    lastBeginStatus = -1;
    recording->timing = &timing;
    recording->observer = &observer;
    recording->ticks.assign(2 * plan.size(), 0);
    recording->detail = detail;
    recording->plan = plan;
    recording->ownRows = !requests.empty();
    if (detail != nullptr) {
        recording->pending.resize(PendingSleeps);
        if (detail->samples) {
            recording->samples.resize(PendingSleeps);
        }
        // Any nonzero seed will do; the clock's reading differs run to run.
        recording->random = static_cast<std::uint64_t>(detail->fine.now()) | 1u;
    }
    std::vector<RunResult> results;
    for (int run = 0; run < runs; ++run) {
        recording->tickCount = 0;
        recording->pendingCount = 0;
        recording->rows.clear();
        recording->run = static_cast<std::size_t>(run) + 1;
        RunResult result;
        ConsoleView view(raise, observer, result);
        try {
            if (requests.empty()) {
                Command1_Click(view, detail != nullptr ? DetailRecorder : Recorder);
            } else {
                RunRequests(view, requests, raise);
            }
        } catch (...) {
            // A failure inside a row leaves its timer open.
            if (detail != nullptr && detail->mechanism != nullptr) {
                detail->mechanism->close();
            }
            throw;
        }
        // Rows of one's own end early on a stop or a duration: each holds
        // the sleeps it made, and a row the run did not reach is left out.
        // The test run's rows are whole: a stop ends it after its run.
        const bool stopped = stopRequested;
        if (requests.empty() && recording->tickCount != recording->ticks.size()) {
            throw std::logic_error("a run did not read the tick counter twice per probe");
        }
        for (std::size_t row = 0; row < plan.size() && 2 * row + 1 < recording->tickCount; ++row) {
            // Rows of one's own are timed whole: their tally holds the sleeps they made.
            const std::int32_t sleeps =
                requests.empty() ? plan[row].sleeps : static_cast<std::int32_t>(recording->rows[row].tally.count);
            if (sleeps == 0) {
                break;
            }
            std::int32_t elapsed = ElapsedTicks(recording->ticks[2 * row], recording->ticks[2 * row + 1]);
            std::optional<RowDetail> rowDetail;
            if (detail != nullptr) {
                rowDetail = std::move(recording->rows[row]);
                if (rowDetail->tally.count != static_cast<std::uint64_t>(sleeps)) {
                    throw std::logic_error("a detailed run did not time every sleep");
                }
                // The pauses between sleeps leave the tick span too, to the
                // nearest tick.
                elapsed -= PausedTicks(rowDetail->pausedNs);
            }
            result.rows.push_back(
                {plan[row].requestNs, sleeps, elapsed, AverageSleep(elapsed, sleeps), std::move(rowDetail)});
        }
        if (!result.rows.empty()) {
            results.push_back(std::move(result));
        }
        if (stopped) {
            break;
        }
    }
    recording->observer = nullptr;
    return results;
}

std::vector<RowSummary> Summarize(const std::vector<RunResult>& runs)
{
    std::vector<RowSummary> summary;
    if (runs.empty()) {
        return summary;
    }
    for (std::size_t row = 0; row < runs.front().rows.size(); ++row) {
        std::vector<double> averages;
        for (const RunResult& run : runs) {
            // A run stopped early may lack the later rows.
            if (row < run.rows.size()) {
                averages.push_back(run.rows[row].average);
            }
        }
        std::sort(averages.begin(), averages.end());
        const std::size_t middle = averages.size() / 2;
        const double median =
            averages.size() % 2 == 1 ? averages[middle] : (averages[middle - 1] + averages[middle]) / 2.0;
        summary.push_back({runs.front().rows[row].requestNs, median, averages.front(), averages.back()});
    }
    return summary;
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

namespace {

// A release that runs however the measurement ends.
class Release {
public:
    explicit Release(const std::function<void()>& release) : release_(release) { }
    ~Release()
    {
        if (release_) {
            release_();
        }
    }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    const std::function<void()>& release_;
};

} // namespace

void WhileHeld(const HeldSetting& held, const std::function<void()>& measure)
{
    if (held.make) {
        held.make();
    }
    const Release release(held.release);
    measure();
}

namespace {

// One way's row of one's own while the ways take turns: its detail held
// between its turns, and what its turns added up to.
struct TurnRow {
    RowDetail detail;
    std::int32_t sleeps = 0;
    std::int64_t fineNs = 0; // the turns' spans, pauses left out
    std::int32_t ticks = 0; // the turns' tick spans
    bool begun = false;
    bool done = false;
    bool cpuRead = true; // every turn read the CPU time; else none counts
    bool waitsRead = true;
};

// The counters' movement over one turn, added to the row's: the row's after
// reading stands for its before reading and every turn's movement since.
void AddTurn(std::optional<CpuTimes>& row, bool& read, const std::optional<CpuTimes>& before,
    const std::optional<CpuTimes>& after)
{
    const std::optional<CpuTimes> moved =
        read && row && before && after ? CpuTimesMoved(*before, *after) : std::nullopt;
    read = moved.has_value();
    if (!read) {
        row.reset();
        return;
    }
    AddCpuTimes(*row, *moved);
}

void AddTurn(std::optional<ThreadWaits>& row, bool& read, const std::optional<ThreadWaits>& before,
    const std::optional<ThreadWaits>& after)
{
    read = read && row && before && after && after->runDelayNs >= before->runDelayNs &&
        after->involuntarySwitches >= before->involuntarySwitches;
    if (!read) {
        row.reset();
        return;
    }
    row->runDelayNs += after->runDelayNs - before->runDelayNs;
    row->involuntarySwitches += after->involuntarySwitches - before->involuntarySwitches;
}

// Whether a stop ends a row now: one that is to be made whole ends with its
// run instead.
bool Stopping(bool whole)
{
    return stopRequested && !whole;
}

// One turn of a row: up to `turnSleeps` of its sleeps, a series of its own
// between two tick readings, its mechanism's timer made and closed outside
// it, as a whole row's is. A `whole` row is not ended by a stop.
void TakeTurn(TurnRow& row, const SleepRequest& request, std::int64_t turnSleeps, bool whole)
{
    const DetailClocks& clocks = *recording->detail;
    const SleepMechanism* mechanism = clocks.mechanism;
    if (clocks.seriesBegins) {
        clocks.seriesBegins(mechanism);
    }
    TimerState timer;
    std::optional<CpuTimes> cpuBefore;
    std::optional<ThreadWaits> waitsBefore;
    NoteTimer(timer, cpuBefore, waitsBefore);
    if (!row.begun) {
        row.detail.timerBefore = timer;
        row.detail.cpuBefore = cpuBefore;
        row.detail.cpuAfter = cpuBefore;
        row.detail.waitsBefore = waitsBefore;
        row.detail.waitsAfter = waitsBefore;
    }
    recording->rows.clear();
    recording->rows.push_back(std::move(row.detail));
    recording->requestNs = request.requestNs;
    // Where this turn's series begins: the sleep before it was another way's.
    recording->lastCpu = clocks.currentCpu != nullptr ? clocks.currentCpu() : -1;
    try {
        if (mechanism != nullptr) {
            mechanism->open();
        }
        const std::uint32_t ticksBefore = recording->timing->GetTickCount();
        const std::int64_t pausedBefore = recording->rows.back().pausedNs;
        // The live view is told about once a second over the turns, not at
        // each.
        recording->rowStart = Stamp();
        recording->lastEnd = recording->rowStart;
        if (!row.begun) {
            recording->lastProgress = recording->rowStart;
        }
        // The turn so far on the fine clock, its pauses left out.
        const auto turnNs = [&] {
            return FineNanoseconds(clocks.fine, recording->rowStart, recording->lastEnd) -
                (recording->rows.back().pausedNs - pausedBefore);
        };
        for (std::int64_t made = 0; made < turnSleeps && row.sleeps < request.sleeps && !Stopping(whole); ++made) {
            SleepFor(request.requestNs);
            ++row.sleeps;
            if (request.durationNs > 0 && row.fineNs + turnNs() >= request.durationNs) {
                row.done = true;
                break;
            }
        }
        const std::uint32_t ticksAfter = recording->timing->GetTickCount();
        TakeIn();
        if (mechanism != nullptr) {
            mechanism->close();
        }
        RowDetail& detail = recording->rows.back();
        row.fineNs += turnNs();
        row.ticks += ElapsedTicks(ticksBefore, ticksAfter);
        detail.fineElapsedNs = row.fineNs;
        detail.series = row.begun ? detail.series + 1 : 1;
    } catch (...) {
        // A failure inside a turn leaves its timer open.
        if (mechanism != nullptr) {
            mechanism->close();
        }
        throw;
    }
    RowDetail& detail = recording->rows.back();
    std::optional<CpuTimes> cpuAfter;
    std::optional<ThreadWaits> waitsAfter;
    NoteTimer(detail.timerAfter, cpuAfter, waitsAfter);
    AddTurn(detail.cpuAfter, row.cpuRead, cpuBefore, cpuAfter);
    AddTurn(detail.waitsAfter, row.waitsRead, waitsBefore, waitsAfter);
    if (!row.cpuRead) {
        detail.cpuBefore.reset();
    }
    if (!row.waitsRead) {
        detail.waitsBefore.reset();
    }
    row.begun = true;
    row.done = row.done || row.sleeps >= request.sleeps || Stopping(whole);
    if (row.done) {
        EndBlocks(detail.blocks);
        TellProgress(true);
    }
    row.detail = std::move(detail);
    recording->rows.clear();
}

// Several ways in turns: each row made a block of sleeps at a time (a block
// for the p50), way after way, so that whatever the machine does meanwhile
// falls on every way alike. The raise is made once a run for all of them;
// `turning` is told of each turn before it. Without requests of one's own
// these are the test run's rows: a stop ends them after their run, and each
// way's six lines come after it, from its rows' tick spans summed over the
// turns.
std::vector<std::vector<RunResult>> MeasureInTurns(const std::vector<const SleepMechanism*>& ways, int runs, bool raise,
    const TimingCalls& timing, const RunObserver& observer, const DetailClocks& clocks,
    const std::function<void(std::size_t way)>& turning, std::span<const SleepRequest> requests)
{
    const std::vector<SleepRequest> probes = ProbeRequests();
    const bool testRun = requests.empty();
    const std::span<const SleepRequest> plan = testRun ? std::span<const SleepRequest>(probes) : requests;
    DetailClocks turn = clocks;
    const RecordingHeld held;
    lastBeginStatus = -1;
    recording->timing = &timing;
    recording->observer = &observer;
    recording->detail = &turn;
    recording->plan = plan;
    recording->ownRows = !testRun;
    recording->pending.resize(PendingSleeps);
    if (clocks.samples) {
        recording->samples.resize(PendingSleeps);
    }
    recording->random = static_cast<std::uint64_t>(clocks.fine.now()) | 1u;
    std::vector<std::vector<RunResult>> results(ways.size());
    for (int run = 0; run < runs && !stopRequested; ++run) {
        recording->run = static_cast<std::size_t>(run) + 1;
        RunResult noLines;
        ConsoleView view(raise, observer, noLines);
        view.SetCaption(BusyCaption);
        std::vector<std::vector<RowResult>> made(ways.size());
        WhileRaised(raise, [&] {
            for (const SleepRequest& request : plan) {
                if (Stopping(testRun)) {
                    break;
                }
                const std::int64_t turnSleeps = BlocksFor(request.sleeps).p50Size;
                std::vector<TurnRow> rows(ways.size());
                for (TurnRow& row : rows) {
                    row.detail = RowDetailFor(request.sleeps);
                }
                for (bool more = true; more && !Stopping(testRun);) {
                    more = false;
                    for (std::size_t way = 0; way < ways.size() && !Stopping(testRun); ++way) {
                        if (rows[way].done) {
                            continue;
                        }
                        if (turning) {
                            turning(way);
                        }
                        turn.mechanism = ways[way];
                        TakeTurn(rows[way], request, turnSleeps, testRun);
                        more = more || !rows[way].done;
                    }
                }
                for (std::size_t way = 0; way < ways.size(); ++way) {
                    TurnRow& row = rows[way];
                    if (row.sleeps == 0) {
                        continue;
                    }
                    const std::int32_t elapsed = row.ticks - PausedTicks(row.detail.pausedNs);
                    made[way].push_back({request.requestNs, row.sleeps, elapsed, AverageSleep(elapsed, row.sleeps),
                        std::move(row.detail)});
                }
            }
        });
        view.SetCaption(IdleCaption);
        for (std::size_t way = 0; way < ways.size(); ++way) {
            if (made[way].empty()) {
                continue;
            }
            RunResult result{{}, std::move(made[way])};
            if (testRun) {
                if (observer.linesOf) {
                    observer.linesOf(*ways[way]);
                }
                ConsoleView lines(raise, observer, result);
                const std::span<const SleepProbe> probes = SleepProbes();
                for (std::size_t row = 0; row < result.rows.size(); ++row) {
                    lines.PrintLine(probes[row].header);
                    lines.PrintLine(ResultLine(probes[row], result.rows[row].average));
                }
            }
            results[way].push_back(std::move(result));
        }
    }
    recording->observer = nullptr;
    return results;
}

} // namespace

std::vector<MechanismRuns> MeasureMechanisms(const std::vector<const SleepMechanism*>& mechanisms, int runs, bool raise,
    const TimingCalls& timing, const RunObserver& observer, DetailClocks clocks, const HeldSetting& held,
    const std::function<void(const SleepMechanism&)>& starting, std::span<const SleepRequest> requests)
{
    std::vector<MechanismRuns> results;
    std::vector<const SleepMechanism*> ways; // those this system has, in order
    std::vector<std::size_t> wayResult;
    for (const SleepMechanism* mechanism : mechanisms) {
        results.push_back({mechanism, mechanism->missing(), {}});
        if (results.back().missing.empty()) {
            ways.push_back(mechanism);
            wayResult.push_back(results.size() - 1);
        }
    }
    WhileHeld(held, [&] {
        // One way alone has nothing to alternate with: its rows are whole.
        if (ways.size() > 1) {
            std::vector<std::vector<RunResult>> measured = MeasureInTurns(
                ways, runs, raise, timing, observer, clocks,
                [&](std::size_t way) {
                    if (starting) {
                        starting(*ways[way]);
                    }
                },
                requests);
            for (std::size_t way = 0; way < ways.size(); ++way) {
                results[wayResult[way]].runs = std::move(measured[way]);
            }
            return;
        }
        for (std::size_t way = 0; way < ways.size(); ++way) {
            if (starting) {
                starting(*ways[way]);
            }
            if (observer.linesOf) {
                observer.linesOf(*ways[way]);
            }
            clocks.mechanism = ways[way];
            results[wayResult[way]].runs = MeasureRuns(runs, raise, timing, observer, &clocks, requests);
        }
    });
    for (MechanismRuns& result : results) {
        if (result.missing.empty() && result.runs.empty() && stopRequested) {
            result.missing = "not measured: the measurement was stopped early";
        }
    }
    return results;
}
