// The sentences and headings every view of a result says alike: the
// context, how a row was timed, a stop, a tally, the timer held.
#include "wording.h"

#include "figure_text.h"
#include "units.h"

#include <cmath>

// Turns a measurement's context and its rows into finished English text, returned as strings
// without line ends for the caller to place. The functions keep no state and read only their
// arguments, so they may be called in any order once the context is filled. DetailHeader and
// MeasurementNotes build lists in reading order and add a line only where its fields are set,
// while the others each word one phrase or sentence. The account of an early stop runs from
// MeasurementNotes through StoppedSentence to StoppedEarlyText, so its cause is worded in one
// place.
std::vector<std::string> DetailHeader(const ReportContext& context)
{
    const SystemFacts& facts = context.facts;
    std::string system = facts.os + " " + facts.version + " " + facts.architecture;
    if (facts.cpus) {
        system += ", " + std::to_string(*facts.cpus) + (*facts.cpus == 1 ? " CPU" : " CPUs");
        // Shown only when the program is held to fewer CPUs than the system has: 8 with 4 usable
        // reads "8 CPUs (this program may use 4)", while 8 of 8 adds nothing.
        if (facts.usableCpus && *facts.usableCpus < *facts.cpus) {
            system += " (this program may use " + std::to_string(*facts.usableCpus) + ")";
        }
    }
    // Three states: an unset value says nothing, which differs from a known "no hypervisor".
    if (facts.hypervisor) {
        system += *facts.hypervisor ? ", hypervisor present" : ", no hypervisor";
    }
    if (facts.wine) {
        system += ", Wine " + *facts.wine;
    }
    std::vector<std::string> lines{system};

    lines.push_back("Tick counter: " + facts.tickCounter.value_or("CLOCK_MONOTONIC in ms") + ", steps of up to " +
        Fixed(context.tickStepMs, 3) + " ms");
    // A null `now` stands for a refused clock, so its rate is printed only where there is a clock
    // to read.
    if (context.fine.now != nullptr) {
        lines.push_back("Each sleep timed with " + std::string(context.fine.name) + " (" +
            std::to_string(context.fine.ticksPerSecond) + " Hz)");
    } else {
        lines.push_back("Each sleep: not timed, the system refused a fine clock");
    }
    // One known value is enough for the line; the other then reads "unknown".
    if (facts.clockSource || facts.clockResolutionNs) {
        lines.push_back("Clock source " + facts.clockSource.value_or("unknown") + ", CLOCK_MONOTONIC resolution " +
            (facts.clockResolutionNs ? std::to_string(*facts.clockResolutionNs) + " ns" : std::string("unknown")));
    }

    const TimerState& timer = context.timerBefore;
    std::string timerLine = "Timer: " + TimerSetting(timer);
    // The bounds belong to an interval timer alone, and are given only as a pair.
    if (timer.kind == TimerState::Kind::Interval && timer.coarsest100ns && timer.finest100ns) {
        timerLine +=
            " (coarsest " + IntervalText(*timer.coarsest100ns) + ", finest " + IntervalText(*timer.finest100ns) + ")";
    }
    lines.push_back(timerLine);
    if (facts.deepestIdle) {
        lines.push_back("Slowest idle state a CPU may enter: " + facts.deepestIdle->name + ", up to " +
            std::to_string(facts.deepestIdle->exitLatencyUs) + " µs to leave by the kernel's figure");
    }
    if (facts.schedulingPolicy || facts.realtimeKernel) {
        lines.push_back("Scheduling " + facts.schedulingPolicy.value_or("unknown") +
            (facts.realtimeKernel ? (*facts.realtimeKernel ? ", real-time kernel" : ", not a real-time kernel")
                                  : std::string()));
    }
    if (!context.ownRequests.empty()) {
        std::string rows = "Rows asked for: ";
        for (std::size_t index = 0; index < context.ownRequests.size(); ++index) {
            const SleepRequest& request = context.ownRequests[index];
            rows += index == 0 ? "" : ", ";
            if (request.durationNs > 0) {
                rows += RequestText(request.requestNs) + " for " +
                    std::to_string(request.durationNs / NanosecondsPerSecond) + " s";
            } else {
                // The first row spells out the noun, in the singular for one sleep, and later rows
                // drop it: "100 sleeps of" one request, then "50 of" the next.
                rows += std::to_string(request.sleeps) +
                    (index > 0                    ? " of "
                            : request.sleeps == 1 ? " sleep of "
                                                  : " sleeps of ") +
                    RequestText(request.requestNs);
            }
        }
        lines.push_back(rows);
    }
    // Each part added below begins with ", ", so any of them may be missing without upsetting the
    // punctuation.
    std::string thread;
    if (context.cpu) {
        thread += ", on CPU " + std::to_string(*context.cpu);
    }
    if (!context.priority.empty()) {
        thread += ", " + context.priority;
        // Granted by Wine, the host's scheduler never hears of it.
        if (facts.wine) {
            thread += " (asked of Wine, which does not pass it to the host's thread)";
        }
    }
    if (context.memoryLocked) {
        thread += ", memory locked";
    }
    // Cutting one character removes the leading comma but keeps its space: ", on CPU 3, memory
    // locked" becomes "Measuring thread on CPU 3, memory locked".
    if (!thread.empty()) {
        lines.push_back("Measuring thread" + thread.substr(1));
    }
    // The field holds text to show as it is, except "unavailable", which is a marker put into
    // words here.
    if (facts.powerThrottlingOptOut) {
        lines.push_back("Power-throttling opt-out for the timer: " +
            (*facts.powerThrottlingOptOut == "unavailable" ? std::string("no such call (before Windows 8)")
                                                           : *facts.powerThrottlingOptOut));
        lines.push_back(facts.powerThrottlingHonoured.value_or(false)
                ? "  (Windows 11 and later honour it, as this version does)"
                : "  (only Windows 11 and later honour it; this version does not)");
    }
    return lines;
}

// Takes a fraction, not a percentage: 0.12 gives "12%".
std::string WholePercent(double share)
{
    return Fixed(100 * share, 0) + "%";
}

std::string TalliedSentence(const std::vector<RowFigures>& rows)
{
    // Collects the requests of rows without an exact distribution; if it stays empty, as it also
    // does for no rows at all, there is no sentence.
    std::string names;
    for (const RowFigures& row : rows) {
        if (!row.distribution.exact) {
            names += (names.empty() ? "" : ", ") + RequestText(row.requestNs);
        }
    }
    if (names.empty()) {
        return {};
    }
    // A row is tallied by what it asked for: one stopped early may hold fewer.
    return "Tallied, not kept (more than " + std::to_string(KeptSleepsPerRow) + " sleeps asked of a run): " + names +
        ". Their percentiles are read from log-linear buckets, " + TallyPrecisionText +
        "; each bar of the histogram holds the buckets whose middle it holds, so it may gain or lose the sleeps of "
        "one bucket at each edge; count, min, max, mean, stddev, early, the lateness summed and the metrics' "
        "buckets are exact.";
}

std::string StoppedSentence(const ReportContext& context)
{
    return StoppedEarlyText(context) + ": what follows is of the sleeps made until then (the rows show how many).";
}

// Names the clock that was refused, so `fine.name` must be set even when the clock cannot be used.
std::string UntimedSentence(const ReportContext& context)
{
    return "Each sleep could not be timed: the system refused a fine clock (" + std::string(context.fine.name) + ").";
}

std::string TimedByHeading(const MechanismResult& result, const ReportContext& context)
{
    const std::size_t runs = result.runs.size();
    return "Each sleep in ms by " + std::string(context.fine.name) +
        (runs > 1 ? " over " + std::to_string(runs) + " runs" : std::string()) + ":";
}

std::string HeldTimerSentence(const ReportContext& context)
{
    // A raised timer is reported ahead of a held one, so when both are set only the raised setting
    // appears.
    if (context.timerRaised) {
        return "While raised: timer " + TimerSetting(*context.timerRaised);
    }
    if (context.timerHeld) {
        return std::string("While ") + (context.askedSlackNs ? "--slack" : "--resolution") + " held: timer " +
            TimerSetting(*context.timerHeld);
    }
    return {};
}

// An empty cause means the user pressed Ctrl-C; any other stop has to fill `stopCause` to be
// named.
std::string StoppedEarlyText(const ReportContext& context)
{
    return context.stopCause.empty() ? "Stopped early by Ctrl-C" : "Stopped early (" + context.stopCause + ")";
}

std::vector<std::string> MeasurementNotes(const ReportContext& context, bool busyBefore)
{
    std::vector<std::string> notes;
    if (context.gapsCounted) {
        // Converts clock ticks to units of 100 ns, multiplying before dividing so that a gap
        // shorter than a second is not cut to zero. With a 1 GHz clock, 500,000 ticks become 5,000
        // units, or 0.5 ms. The rate must not be zero, and the 32-bit result can hold about 429
        // seconds.
        notes.push_back("Phase: random, a gap of up to " +
            IntervalText(static_cast<std::uint32_t>(
                context.longestGapTicks * HundredNsPerSecond / context.fine.ticksPerSecond)) +
            " before each sleep (not counted; the six lines are left out, their tick averages would count it)");
    }
    // One timer line at most: a requested interval takes precedence over a requested slack.
    if (context.askedResolution100ns) {
        notes.push_back("Timer interval asked for " + IntervalText(*context.askedResolution100ns) + ", granted " +
            (context.grantedResolution100ns ? IntervalText(*context.grantedResolution100ns) : std::string("unknown")));
    } else if (context.askedSlackNs) {
        notes.push_back("Timer slack " + std::to_string(*context.askedSlackNs) + " ns for the measurement");
    }
    if (context.stoppedEarly) {
        notes.push_back(StoppedSentence(context));
    }
    if (context.loadThreads > 0) {
        notes.push_back("Load: " + std::to_string(context.loadThreads) + " busy thread" +
            (context.loadThreads == 1 ? "" : "s") + ", " + context.loadWhere +
            ", beside the runs marked -loaded (the others idle)");
    }
    // Needs both the caller's wish and a known figure; the flag alone adds nothing.
    if (busyBefore && context.systemBusyBefore) {
        notes.push_back(
            "System CPU time in use just before the measurement: " + WholePercent(*context.systemBusyBefore));
    }
    return notes;
}

// Why a comparison cannot tell, and what would let it: "4 and 4 blocks of
// 5, 5 a side needed: --runs 2".
std::string TooFewBlocks(const FigureComparison& change)
{
    // Whole blocks each run gave on the current side, rounded down; `runs` must not be zero. Fewer
    // blocks than runs gives 0, and the advice then turns to longer rows, since more runs of that
    // length would add no whole block and the division below would be by zero.
    const std::size_t perRun = change.nowBlocks / change.runs;
    const std::string more = perRun == 0
        ? "rows of " + std::to_string(static_cast<std::int64_t>(MinimumBlocks) * change.blockSleeps) + " sleeps"
        : "--runs " + std::to_string((MinimumBlocks + perRun - 1) / perRun);
    return std::to_string(change.thenBlocks) + " and " + std::to_string(change.nowBlocks) + " blocks of " +
        std::to_string(change.blockSleeps) + ", " + std::to_string(MinimumBlocks) + " a side needed: " + more;
}

// A p-value as a person reads it: "0.42", "0.003", "<0.001".
std::string PValueText(double p)
{
    // Small values get a third decimal so that 0.003 does not read "0.00", and below 0.001 a bound
    // replaces the figure, as 0.0004 would otherwise read "0.000".
    return p < 0.001 ? "<0.001" : p < 0.01 ? Fixed(p, 3) : Fixed(p, 2);
}

// "2 busy threads" between `before` and `after`; nothing where their
// number is not known (a replay).
std::string LoadThreadsText(const ReportContext& context, const char* before, const char* after)
{
    const std::uint32_t threads = context.loadThreads;
    // With no thread count, `before` and `after` are dropped too, so a caller can append the
    // result without leaving stray punctuation.
    return threads == 0 ? std::string()
                        : before + std::to_string(threads) + " busy thread" + (threads == 1 ? "" : "s") + after;
}
