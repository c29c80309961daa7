// What --detail reads besides the four timing calls: the platform's finest
// monotonic clock, to time every single sleep, and the timer's state.
#pragma once

#include <cstdint>
#include <optional>

struct FineClock {
    std::int64_t (*now)() = nullptr; // null where the platform refused one
    std::int64_t ticksPerSecond = 0;
    const char* name = "";
};

// Nanoseconds between two readings of `clock`, without overflow for any
// span a run can take.
std::int64_t FineNanoseconds(const FineClock& clock, std::int64_t start, std::int64_t end);

// The longest random gap before a sleep at random phase, in fine clock
// ticks: one timer period (in 100 ns units), at least one tick.
std::int64_t LongestGapTicks(std::uint32_t period100ns, std::int64_t ticksPerSecond);

// The system timer as the platform reports it; what it cannot tell is null.
struct TimerState {
    // What the platform's timer request changes: Windows' timer interval,
    // or the Linux thread's timer slack.
    enum class Kind { Interval, Slack } kind = Kind::Interval;
    // Windows: the timer interval (NtQueryTimerResolution), in 100 ns units.
    std::optional<std::uint32_t> coarsest100ns;
    std::optional<std::uint32_t> finest100ns;
    std::optional<std::uint32_t> current100ns;
    // Linux: the calling thread's timer slack.
    std::optional<std::uint64_t> slackNs;

    bool operator==(const TimerState&) const = default;
};

// The system's CPU time so far, over all its CPUs, in the system's own
// units: how much of it was busy, and how much passed in all.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
    std::uint64_t steal = 0; // of the busy time, what a hypervisor gave elsewhere (Linux)
    std::uint64_t own = 0; // of the busy time, this process's (its load threads among it)
    bool stealCounted = true; // false where the system counts no steal (Windows): then `steal` means nothing
};

// How long the calling thread has waited for a CPU while it could run, and
// how often one was taken from it, so far (Linux: schedstat's run delay and
// the involuntary context switches).
struct ThreadWaits {
    std::uint64_t runDelayNs = 0;
    std::uint64_t involuntarySwitches = 0;
};

// The share of the CPU time between two readings that was busy; null where
// no time passed or a reading went backwards.
std::optional<double> BusyShare(const CpuTimes& before, const CpuTimes& after);

// How far each counter moved from `before` to `after`; null where one went
// backwards.
std::optional<CpuTimes> CpuTimesMoved(const CpuTimes& before, const CpuTimes& after);
// Adds a movement to a sum of them.
void AddCpuTimes(CpuTimes& sum, const CpuTimes& moved);

// What is read around a series, outside it: the timer, the system's CPU
// time (or the measuring CPU's) and the thread's waits; each counter null
// where it cannot be read. A new reading around a series is a member here,
// its movement in ReadingsMoved and its sum in AddReadings.
struct SeriesReadings {
    TimerState timer;
    std::optional<CpuTimes> cpu;
    std::optional<ThreadWaits> waits;
};

// How far each counter moved from `before` to `after`, null where either
// reading is missing or it went backwards; the timer as `after` read it.
SeriesReadings ReadingsMoved(const SeriesReadings& before, const SeriesReadings& after);
// Adds a movement to a sum of them; a counter missing from either is
// missing from the sum. The timer is left as the sum had it.
void AddReadings(SeriesReadings& sum, const SeriesReadings& moved);
