// What the recorder keeps while it times every sleep, shared by its runs of
// whole rows, its ways in turns and the series they are made of; and the
// process-wide timer request and stop. For the recorder's own files.
#pragma once

#include "run_observer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A sleep timed but not yet taken in: its fine readings and the CPU it
// woke on.
struct PendingSleep {
    std::int64_t from;
    std::int64_t end;
    std::int32_t cpu;
};
// How many sleeps are held before they are taken in: enough for each test
// run row whole, so that its series never pauses.
inline constexpr std::size_t PendingSleeps = 8192;

// One measurement on its own thread (--cpus measures on several at once),
// alive as long as it is.
struct Recording {
    // `clocks` stays the caller's: ways taking turns change its mechanism
    // before each turn. Reads the fine clock once, for the random phase.
    Recording(const TimingCalls& timing, const RunObserver& observer, const DetailClocks& clocks, bool ownRows);
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const TimingCalls& timing;
    const RunObserver& observer;
    const DetailClocks& clocks;
    bool ownRows; // rows of one's own, whose series pause for the live view; the test run's never pause
    std::size_t run = 0; // from 1
    // The row of the series in progress, its request, and the sleeps not
    // yet taken into it (taken in as its series ends or when the record is
    // full).
    RowDetail* row = nullptr;
    std::int64_t requestNs = 0;
    std::vector<PendingSleep> pending;
    std::size_t pendingCount = 0;
    std::vector<SleepSample> samples; // a block for DetailClocks::samples
    std::int64_t lastStamp = 0; // the fine clock's last reading
    std::int64_t lastEnd = 0; // the last sleep's end
    std::int64_t lastProgress = 0; // when the live view was last told
    std::int32_t lastCpu = -1; // the CPU the last sleep taken in woke on
    std::uint64_t random = 0; // xorshift state for the random phase
};

// The fine clock read, and kept as the last reading.
std::int64_t Stamp(Recording& recording);
// One sleep of the row in progress timed with the fine clock, which is
// read once after it (and after its random gap); then the CPU it woke on.
// It may pause the series after it (the record full, or the live view
// due), which the row's spans leave out.
void SleepFor(Recording& recording, std::int64_t requestNs);
// The sleeps held, taken into the row in progress, and told as a block.
void TakeIn(Recording& recording);
// As a row ends: its blocks not full left out, the live view told.
void EndRow(Recording& recording, RowDetail& row);

// The pauses between a row's sleeps, to the nearest tick, which its tick
// span leaves out too.
std::int32_t PausedTicks(std::int64_t pausedNs);

// Whether a stop ends a row now: one that is to be made whole (the test
// run's) ends with its run instead.
bool Stopping(bool whole);

// The run's timer request (timeBeginPeriod of `period`): made with its
// status kept and the observer told, withdrawn at most once (an interrupt
// may have withdrawn it first).
std::uint32_t BeginTimerRequest(const TimingCalls& timing, const RunObserver& observer, std::uint32_t period);
std::uint32_t EndTimerRequest(const TimingCalls& timing, std::uint32_t period);
// Forgets the last status, for a new measurement; and what it is, to be
// put back (-1: none).
void ForgetTimerStatus();
std::int64_t TimerStatus();
void RestoreTimerStatus(std::int64_t status);
// Runs `series` with the timer raised when `raise` holds, the raise
// withdrawn however it ends.
void WhileRaised(
    bool raise, const TimingCalls& timing, const RunObserver& observer, const std::function<void()>& series);

// The console twin's side of the RunView a test run works through: the busy
// state and the lines go to the observer, the lines kept in the result.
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
