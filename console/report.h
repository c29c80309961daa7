// What the console twin writes once its runs are done: the summary of a
// multi-run for people, or one JSON document for scripts.
#pragma once

#include "clocks.h"
#include "recorded_runs.h"
#include "system_facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The summary below the runs' lines, in the user's number format.
std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary);

// A JSON string literal, and a number in plain C-locale form.
std::string JsonString(const std::string& utf8);
std::string JsonNumber(double value);
// Nanoseconds as a JSON number of milliseconds.
std::string MsJson(double nanoseconds);

// A timer interval in 100 ns units as milliseconds, in the same form.
std::string JsonMilliseconds(std::uint32_t hundredNs);

// Named JSON values (already written as JSON), in order.
using JsonFields = std::vector<std::pair<std::string, std::string>>;

// A warning as data: its kind (a stable name for scripts), the sentence
// people read, and its figures as JSON fields (a unit in every key).
struct Warning {
    std::string kind;
    std::string message;
    JsonFields figures;
};

// The version of the JSON document's layout; raised when a field changes
// meaning or form.
inline constexpr int JsonFormatVersion = 2;

// What a report states besides the runs: the system, its clocks, the timer
// before the runs and while a run held it raised.
struct ReportContext {
    std::string program;
    std::string version;
    SystemFacts facts;
    FineClock fine; // its name and rate; `now` null where it was refused
    double tickStepMs = 1; // how far the tick counter moves at once
    TimerState timerBefore;
    std::optional<TimerState> timerRaised;
    std::optional<std::uint32_t> beginStatus; // of the last timeBeginPeriod
    bool raise = false;
    bool everySleepTimed = false; // --detail, --samples or mechanisms: each sleep on the fine clock
    // --resolution or --slack: what was asked, what the system answered
    // (Windows: the interval NtSetTimerResolution reports), and the timer as
    // read while the setting was held.
    std::optional<std::uint32_t> askedResolution100ns;
    std::optional<std::uint32_t> grantedResolution100ns;
    std::optional<std::uint64_t> askedSlackNs;
    std::optional<TimerState> timerHeld;
    // At random phase a row's span counts the gaps between its sleeps, so
    // the figures made of it (the tick and fine averages, the six lines) do
    // not describe one sleep and are left out.
    bool gapsCounted = false;
};

// The timer's state as JSON fields: Windows' interval or Linux' slack; and
// as one JSON object of them.
JsonFields TimerJson(const TimerState& timer);
std::string TimerObjectJson(const TimerState& timer);

// The timer as the measurement had it: raised by a run, held by
// --resolution or --slack, or as it was.
const TimerState& MeasuredTimer(const ReportContext& context);

// The tick counter's quantisation bound on a row's average: one tick step
// over the count.
inline double TickBoundMs(const ReportContext& context, std::int32_t sleeps)
{
    return context.tickStepMs / static_cast<double>(sleeps);
}

// The row's per-sleep statistics as a JSON object; null without samples.
std::string SamplesJson(const RowResult& row, const ReportContext& context, const std::string& indent);

// Runs as a JSON array: each run's rows (with their per-sleep statistics
// when each sleep was timed) and lines; `indent` is the array's own.
std::string RunsJson(const std::vector<RunResult>& runs, const ReportContext& context, const std::string& indent);

// One JSON document: the context, the runs, the summary over them, the
// warnings, and `more` at the end.
std::string FormatJson(const ReportContext& context, const std::vector<RunResult>& runs,
    const std::vector<Warning>& warnings, const JsonFields& more = {});
