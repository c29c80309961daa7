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

// The smallest difference between two mechanisms that counts.
inline constexpr std::int64_t MeaningfulFloorNs = 10000;

// What one row of a comparison says. A mechanism is closest when its
// median's 95 % interval (PercentileInterval) lies wholly nearer the request
// than every other's, by more than 1 % of the request and at least 10 µs,
// and its p99's interval lies nowhere wholly above another's by as much.
// Where the medians do not differ so, there is no meaningful difference;
// where the closest median has the longer tail, the row is mixed.
struct RowVerdict {
    enum class Kind { Alone, Closest, NoDifference, Mixed } kind = Kind::Alone;
    std::uint32_t request = 0;
    const MechanismResult* best = nullptr; // the closest median, in any case
    const MechanismResult* lowerTail = nullptr; // Mixed: the shorter p99
};
RowVerdict JudgeRow(const std::vector<MechanismResult>& results, std::size_t row);

// Mechanism by request: p50, p99, max, mean and early, the closest one per
// request marked where it is closest beyond the noise; within 80 columns.
std::string ComparisonTable(const std::vector<MechanismResult>& results);

// "For 1 ms waits the waitable timer is closest here: ...; Sleep gives ...",
// or that no way is closer beyond the noise, with the reason where the
// platform documents one.
std::string ComparisonVerdict(const std::vector<MechanismResult>& results, const ReportContext& context);

// The verdict of every row as a JSON array.
std::string VerdictsJson(const std::vector<MechanismResult>& results);

// The "mechanisms" array: per mechanism its runs as the document's runs
// are written, or null with the reason.
std::string MechanismsJson(const std::vector<MechanismResult>& results, const ReportContext& context);
