// The ways of sleeping side by side: each mechanism through the same rows,
// a timer setting held around all of them, the comparison table and its
// verdict, and the mechanisms as JSON.
#pragma once

#include "mechanisms.h"
#include "recorded_runs.h"
#include "report.h"

#include <functional>
#include <string>
#include <vector>

struct MechanismResult {
    const SleepMechanism* mechanism;
    std::string missing; // why it was not measured; empty when it was
    std::vector<RunResult> runs;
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

// Each mechanism in order, `runs` runs with every sleep timed (`clocks`
// gives the fine clock, the timer reading and the phase; its mechanism is
// each of these in turn). A mechanism that this system lacks is not
// measured; `starting` is told of each one before its runs.
std::vector<MechanismResult> MeasureMechanisms(const std::vector<const SleepMechanism*>& mechanisms, int runs,
    bool raise, const TimingCalls& timing, const RunObserver& observer, DetailClocks clocks, const HeldSetting& held,
    const std::function<void(const SleepMechanism&)>& starting);

// Mechanism by request: p50, p99, max, mean and early, the closest median
// per request marked; within 80 columns.
std::string ComparisonTable(const std::vector<MechanismResult>& results);

// "For 1 ms waits the waitable timer is closest here: ...; Sleep gives ...".
std::string ComparisonVerdict(const std::vector<MechanismResult>& results);

// The "mechanisms" array: per mechanism its runs as the document's runs
// are written, or null with the reason.
std::string MechanismsJson(const std::vector<MechanismResult>& results, const ReportContext& context);
