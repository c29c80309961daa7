// The console twin's runs: the test run back to back, and what each run
// measured: the lines it printed and, per probe, the tick readings.
#pragma once

#include "clocks.h"
#include "mechanisms.h"
#include "row_detail.h"
#include "run.h"
#include "run_observer.h"
#include "timing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// `runs` runs with `timing`, each raising the timer when `raise` holds.
// Without `detail`, each is the window's own test run (Command1_Click). With
// it, the recorder makes the test run's rows itself, in the same timing
// calls and the same lines, every sleep timed with its fine clock as well and
// made by its mechanism. The series is timed with the tick counter either
// way: the fine clock is read once after each sleep (and after each random
// gap), the timer's state and the mechanism's timer are taken outside the
// series. With `requests`, each run is those rows rather than the test
// run's (it then needs `detail`) and prints no lines.
std::vector<RunResult> MeasureRuns(int runs, bool raise, const TimingCalls& timing, const RunObserver& observer,
    const DetailClocks* detail = nullptr, std::span<const SleepRequest> requests = {});

// Runs `measure` with the timer raised once for it when `raise` holds (the
// observer told as a run's raise tells it), withdrawn however it ends: for
// runs that do not raise it themselves (a thread per CPU, all at once).
// LastTimeBeginPeriodStatus is then this raise's.
void WhileTimerRaised(
    bool raise, const TimingCalls& timing, const RunObserver& observer, const std::function<void()>& measure);

// The test run's rows as requests.
std::vector<SleepRequest> ProbeRequests();

// Median, minimum and maximum of each row's averages over the runs.
std::vector<RowSummary> Summarize(const std::vector<RunResult>& runs);

// One way of sleeping's runs; `missing` says why it was not measured.
struct MechanismRuns {
    const SleepMechanism* mechanism = nullptr; // null: the test run's own Sleep
    std::string missing;
    std::vector<RunResult> runs;
    std::optional<std::uint32_t> cpu = {}; // the CPU its thread was pinned to, where every CPU measured at once
};

// A setting that holds for the whole measurement (--resolution, --slack):
// made once before the first mechanism, released once after the last,
// however the measurement ends. Either may be empty.
struct HeldSetting {
    std::function<void()> make;
    std::function<void()> release;
};

// Runs `measure` with the setting held: made before, released after,
// however `measure` ends.
void WhileHeld(const HeldSetting& held, const std::function<void()>& measure);

// Every mechanism, `runs` runs with every sleep timed (`clocks` gives the
// fine clock, the timer reading and the phase; its mechanism is each of
// these in turn), the mechanisms taking turns so that whatever the machine
// does meanwhile falls on each alike: each row made a p50 block of sleeps at
// a time, mechanism after mechanism, its tick and fine spans the sums of its
// turns; the raise made once a run for all. The test run's rows end with
// their run on a stop, and each mechanism's six lines follow the run. One
// mechanism alone makes its rows whole. A mechanism that this system lacks
// is not measured; `starting` is told of each one before each of its turns.
std::vector<MechanismRuns> MeasureMechanisms(const std::vector<const SleepMechanism*>& mechanisms, int runs, bool raise,
    const TimingCalls& timing, const RunObserver& observer, DetailClocks clocks, const HeldSetting& held,
    const std::function<void(const SleepMechanism&)>& starting, std::span<const SleepRequest> requests = {});
