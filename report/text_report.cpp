// The text view.
#include "text_report.h"

#include "cpu_report.h"
#include "figure_text.h"
#include "number_text.h"
#include "units.h"
#include "utf8.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

constexpr std::size_t BarWidth = 40;

std::string Left(const std::string& text, std::size_t width)
{
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

// How the timer came to be as measured, in brackets.
std::string TimerSource(const ReportContext& context)
{
    if (context.raise) {
        switch (RaiseResult(context)) {
        case RaiseOutcome::Granted:
            return " (raised, granted)";
        case RaiseOutcome::AlreadyFinest:
            return " (raised; it was already at its finest)";
        case RaiseOutcome::NotGranted:
            return " (raised, not granted)";
        case RaiseOutcome::Unknown:
            return " (raised)";
        }
    }
    if (context.askedResolution100ns) {
        return " (--resolution asked " + IntervalText(*context.askedResolution100ns) + ", granted " +
            (context.grantedResolution100ns ? IntervalText(*context.grantedResolution100ns) : std::string("unknown")) +
            ")";
    }
    if (context.askedSlackNs) {
        return " (set by --slack " + std::to_string(*context.askedSlackNs) + ")";
    }
    return " (not raised)";
}

std::string HistogramText(const RowFigures& row)
{
    const SleepHistogram& histogram = row.histogram;
    const std::int64_t widthNs = histogram.widthNs;
    std::string text = RequestText(row.requestNs) + ": " + std::to_string(histogram.total) +
        (histogram.total == 1 ? " sleep" : " sleeps") + " in buckets of " + MsText(static_cast<double>(widthNs)) +
        " ms\n";
    std::size_t largest = histogram.overflow;
    for (const std::size_t count : histogram.counts) {
        largest = std::max(largest, count);
    }
    const auto line = [&](const std::string& label, std::size_t count) {
        std::size_t bar = largest == 0 ? 0 : (count * BarWidth + largest - 1) / largest;
        const double share =
            histogram.total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(histogram.total);
        text += "  " + RightAligned(label, 9) + "  " + std::string(bar, '#') + std::string(BarWidth - bar, ' ') + " " +
            RightAligned(std::to_string(count), 6) + " " + RightAligned(Fixed(share, 1), 5) + "%\n";
    };
    for (std::size_t bucket = 0; bucket < histogram.counts.size(); ++bucket) {
        line(MsText(static_cast<double>(histogram.firstStartNs + static_cast<std::int64_t>(bucket) * widthNs)),
            histogram.counts[bucket]);
    }
    if (histogram.overflow > 0 || histogram.counts.size() == HistogramBuckets) {
        const std::int64_t end = histogram.firstStartNs + static_cast<std::int64_t>(histogram.counts.size()) * widthNs;
        line(">=" + MsText(static_cast<double>(end)), histogram.overflow);
    }
    return text;
}

// "1.073 ms median"; a row of one sleep has no median, only that sleep.
std::string Median(const RowFigures& f)
{
    if (!f.statistics.p50Ns && f.statistics.count == 1) {
        return MsText(static_cast<double>(f.statistics.maxNs)) + " ms, its one sleep";
    }
    return MsText(static_cast<double>(f.statistics.p50Ns.value_or(f.statistics.maxNs))) + " ms median";
}

std::string Tail(const RowFigures& f)
{
    return f.statistics.p99Ns ? MsText(static_cast<double>(*f.statistics.p99Ns)) + " ms p99"
                              : MsText(static_cast<double>(f.statistics.maxNs)) + " ms at most";
}

// Why a comparison cannot tell, and what would let it: "4 and 4 blocks of
// 5, 5 a side needed: --runs 2".
std::string TooFewBlocks(const FigureComparison& change)
{
    const std::size_t perRun = change.nowBlocks / change.runs;
    const std::string more = perRun == 0
        ? "rows of " + std::to_string(static_cast<std::int64_t>(MinimumBlocks) * change.blockSleeps) + " sleeps"
        : "--runs " + std::to_string((MinimumBlocks + perRun - 1) / perRun);
    return std::to_string(change.thenBlocks) + " and " + std::to_string(change.nowBlocks) + " blocks of " +
        std::to_string(change.blockSleeps) + ", " + std::to_string(MinimumBlocks) + " a side needed: " + more;
}

// Several ways side by side: which is closest in the first row, and why
// where the platform documents a reason.
std::string ComparisonVerdict(const Result& result)
{
    if (result.verdicts.empty()) {
        return "No way of sleeping could be measured here.";
    }
    const RowVerdict& verdict = result.verdicts.front();
    const RowFigures& best = verdict.best->pooled.front();
    const std::string label = verdict.best->mechanism->label;
    const std::string waits = "For " + RequestText(best.requestNs) + " waits ";
    if (verdict.kind == RowVerdict::Kind::Alone) {
        return waits + label + " gives here: " + Median(best) + ", " + Tail(best) + ".";
    }
    // Beside the classic one, or the next best when it is the classic one.
    const MechanismResult* other = nullptr;
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (&mechanism != verdict.best && mechanism.missing.empty() &&
            (other == nullptr || std::string(mechanism.mechanism->name) == ClassicMechanism)) {
            other = &mechanism;
        }
    }
    const RowFigures& otherRow = other->pooled.front();
    const std::string otherLabel = other->mechanism->label;
    if (verdict.kind == RowVerdict::Kind::Mixed) {
        const RowFigures& shorter = verdict.lowerTail->pooled.front();
        return waits + label + " has the closest median (" + MsText(best.statistics.p50Ns) + " ms) but " +
            verdict.lowerTail->mechanism->label + " the shorter tail (" + Tail(shorter) + " against " + Tail(best) +
            ").";
    }
    if (verdict.kind == RowVerdict::Kind::CannotTell) {
        return waits + "the sleeps are too few to tell the ways of sleeping apart (" + TooFewBlocks(verdict.unsure) +
            "): " + label + " gives " + Median(best) + ", " + otherLabel + " " + Median(otherRow) + ".";
    }
    if (verdict.kind == RowVerdict::Kind::NoDifference) {
        return waits + "no way of sleeping is closer than the others beyond the noise: " + label + " gives " +
            Median(best) + ", " + otherLabel + " " + Median(otherRow) + ".";
    }
    std::string sentence = waits + label + " is closest here: " + Median(best) + ", " + Tail(best) + "; " + otherLabel +
        " gives " + Median(otherRow) + ", " + Tail(otherRow);
    // The reason, where the platform documents one.
    const TimerState& timer = MeasuredTimer(result.context);
    if (std::string(verdict.best->mechanism->name) == "timerfd" && timer.slackNs && *timer.slackNs > 1) {
        sentence +=
            "; a timerfd is not subject to the thread's timer slack (" + std::to_string(*timer.slackNs) + " ns here)";
    }
    return sentence + ".";
}

// One way of sleeping: how long its first row's sleep lasts, and at which
// timer setting.
std::string SingleVerdict(const Result& result)
{
    const MechanismResult* measured = FirstMeasured(result);
    if (measured == nullptr || measured->pooled.empty()) {
        return {};
    }
    const ReportContext& context = result.context;
    const RowFigures& first = measured->pooled.front();
    const bool windows = context.timerBefore.kind == TimerState::Kind::Interval;
    // Named by what made it: the classic call, or the mechanism asked for.
    const std::string request = RequestMsText(first.requestNs);
    std::string sleep = windows && !context.replayed ? "Sleep(" + request + ")" : "A " + request + " ms sleep";
    if (measured->mechanism != nullptr && std::string(measured->mechanism->name) != ClassicMechanism) {
        sleep = "A " + request + " ms wait on " + measured->mechanism->label;
    }
    std::string verdict;
    if (first.timed && first.statistics.count == 1) {
        verdict = sleep + " lasted " + MsText(static_cast<double>(first.statistics.maxNs)) + " ms, its one sleep";
    } else if (first.timed) {
        verdict = sleep + " lasts " + MsText(first.statistics.p50Ns) + " ms at the median and " +
            (first.statistics.p99Ns ? MsText(first.statistics.p99Ns) + " ms at p99"
                                    : "at most " + MsText(static_cast<double>(first.statistics.maxNs)) + " ms");
    } else {
        verdict =
            sleep + " lasts " + Fixed(measured->runs.front().rows.front().average, 3) + " ms on average (tick counter)";
    }
    // A samples file keeps no timer.
    if (context.replayed) {
        return verdict + ".";
    }
    const TimerState& timer = MeasuredTimer(context);
    verdict += windows
        ? "; the timer runs at " + (timer.current100ns ? IntervalText(*timer.current100ns) : "an unknown interval")
        : "; the timer slack is " + (timer.slackNs ? std::to_string(*timer.slackNs) + " ns" : "unknown");
    verdict += TimerSource(context);
    // Linux lets no slack delay a real-time thread's wake, whatever it reads.
    if (!windows && context.realtimePolicy && timer.slackNs && *timer.slackNs > 0) {
        verdict += ", which a SCHED_FIFO thread is not subject to";
    }
    // A timerfd's expiry takes no slack, whatever the thread's setting.
    if (!windows && measured->mechanism != nullptr && std::string(measured->mechanism->name) == "timerfd") {
        verdict += ", which a timerfd is not subject to";
    }
    return verdict + ".";
}

// The request column: "request" wide, or as wide as the widest request.
std::size_t RequestWidth(const std::vector<RowFigures>& rows)
{
    std::size_t width = 7;
    for (const RowFigures& row : rows) {
        width = std::max(width, RequestText(row.requestNs).size());
    }
    return width;
}

// Each row's longest sleeps: when they ended and on which CPU.
std::string LongestTable(const MechanismResult& result)
{
    const bool runs = result.runs.size() > 1;
    std::vector<std::size_t> widths{RequestWidth(result.pooled), 8, 11, 5};
    std::vector<const char*> titles{"request", "ms", "ended (s)", "CPU"};
    if (runs) {
        widths.push_back(5);
        titles.push_back("run");
    }
    std::vector<std::vector<std::string>> lines;
    for (const RowFigures& row : result.pooled) {
        for (const LongSleep& sleep : row.longest) {
            lines.push_back({RequestText(row.requestNs), MsText(static_cast<double>(sleep.ns)),
                Fixed(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond, 3),
                sleep.cpu >= 0 ? std::to_string(sleep.cpu) : MissingFigure});
            if (runs) {
                lines.back().push_back(std::to_string(sleep.run));
            }
        }
    }
    return std::string(LongestHeading) + "\n" + AlignedTable(widths, titles, lines);
}

// How much of the system's CPU time was in use during each row; nothing
// where the system does not tell.
std::string SystemBusyText(const MechanismResult& result)
{
    std::string text;
    std::string during;
    const std::size_t width = RequestWidth(result.pooled);
    for (const RowFigures& row : result.pooled) {
        if (const std::optional<double> inUse = InUseShare(row)) {
            during += RightAligned(RequestText(row.requestNs), width) + RightAligned(WholePercent(*inUse), 8) + "\n";
        }
    }
    if (!during.empty()) {
        text += std::string(text.empty() ? "\n" : "") + RightAligned("request", width) +
            "  system CPU in use during the row\n" + during;
    }
    return text;
}

// Each row's reading of why its sleeps were late.
std::string LateText(const MechanismResult& result)
{
    std::string text = "\n" + std::string(LateHeading) + "\n";
    for (const RowFigures& row : result.pooled) {
        text += Wrapped(RequestText(row.requestNs) + ": " + row.cause.message, 80, "    ");
    }
    return text;
}

} // namespace

std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary)
{
    const NumberFormat format = UserNumberFormat();
    std::vector<std::string> lines{"汇总 (" + std::to_string(runs) + "次):"};
    for (const RowSummary& row : summary) {
        lines.push_back("  >" + RequestMsText(row.requestNs) + "ms 中位数 " + FormatAverage(row.median, format) +
            " 最小 " + FormatAverage(row.minimum, format) + " 最大 " + FormatAverage(row.maximum, format));
    }
    return lines;
}

std::vector<std::string> DetailHeader(const ReportContext& context)
{
    const SystemFacts& facts = context.facts;
    std::string system = facts.os + " " + facts.version + " " + facts.architecture;
    if (facts.cpus) {
        system += ", " + std::to_string(*facts.cpus) + (*facts.cpus == 1 ? " CPU" : " CPUs");
        if (facts.usableCpus && *facts.usableCpus < *facts.cpus) {
            system += " (this program may use " + std::to_string(*facts.usableCpus) + ")";
        }
    }
    if (facts.hypervisor) {
        system += *facts.hypervisor ? ", hypervisor present" : ", no hypervisor";
    }
    if (facts.wine) {
        system += ", Wine " + *facts.wine;
    }
    std::vector<std::string> lines{system};

    lines.push_back("Tick counter: " + facts.tickCounter.value_or("CLOCK_MONOTONIC in ms") + ", steps of up to " +
        Fixed(context.tickStepMs, 3) + " ms");
    if (context.fine.now != nullptr) {
        lines.push_back("Each sleep timed with " + std::string(context.fine.name) + " (" +
            std::to_string(context.fine.ticksPerSecond) + " Hz)");
    } else {
        lines.push_back("Each sleep: not timed, the system refused a fine clock");
    }
    if (facts.clockSource || facts.clockResolutionNs) {
        lines.push_back("Clock source " + facts.clockSource.value_or("unknown") + ", CLOCK_MONOTONIC resolution " +
            (facts.clockResolutionNs ? std::to_string(*facts.clockResolutionNs) + " ns" : std::string("unknown")));
    }

    const TimerState& timer = context.timerBefore;
    std::string timerLine = "Timer: " + TimerSetting(timer);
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
                rows += std::to_string(request.sleeps) +
                    (index > 0                    ? " of "
                            : request.sleeps == 1 ? " sleep of "
                                                  : " sleeps of ") +
                    RequestText(request.requestNs);
            }
        }
        lines.push_back(rows);
    }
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
    if (!thread.empty()) {
        lines.push_back("Measuring thread" + thread.substr(1));
    }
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

std::string WholePercent(double share)
{
    return Fixed(100 * share, 0) + "%";
}

std::string TalliedSentence(const std::vector<RowFigures>& rows)
{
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
    if (context.timerRaised) {
        return "While raised: timer " + TimerSetting(*context.timerRaised);
    }
    if (context.timerHeld) {
        return std::string("While ") + (context.askedSlackNs ? "--slack" : "--resolution") + " held: timer " +
            TimerSetting(*context.timerHeld);
    }
    return {};
}

std::string StoppedEarlyText(const ReportContext& context)
{
    return context.stopCause.empty() ? "Stopped early by Ctrl-C" : "Stopped early (" + context.stopCause + ")";
}

std::vector<std::string> MeasurementNotes(const ReportContext& context, bool busyBefore)
{
    std::vector<std::string> notes;
    if (context.gapsCounted) {
        notes.push_back("Phase: random, a gap of up to " +
            IntervalText(static_cast<std::uint32_t>(
                context.longestGapTicks * HundredNsPerSecond / context.fine.ticksPerSecond)) +
            " before each sleep (not counted; the six lines are left out, their tick averages would count it)");
    }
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
    if (busyBefore && context.systemBusyBefore) {
        notes.push_back(
            "System CPU time in use just before the measurement: " + WholePercent(*context.systemBusyBefore));
    }
    return notes;
}

std::vector<std::string> StatisticsCells(const RowFigures& row, bool p999)
{
    const SleepStatistics& s = row.statistics;
    std::vector<std::string> cells{RequestText(row.requestNs), std::to_string(s.count),
        MsText(static_cast<double>(s.minNs)), MsText(s.p50Ns), MsText(s.p90Ns), MsText(s.p99Ns)};
    if (p999) {
        cells.push_back(MsText(s.p999Ns));
    }
    for (std::string cell : {MsText(static_cast<double>(s.maxNs)), MsText(s.meanNs),
             s.stddevNs ? MsText(*s.stddevNs) : std::string(MissingFigure), std::to_string(s.early)}) {
        cells.push_back(std::move(cell));
    }
    return cells;
}

// A long request (16.666667 ms) widens the first column: the figures'
// columns then give up one of their two spaces, each where its cells keep
// one, until the table fits 80 columns.
void ShrinkToFit(std::span<std::size_t> widths, std::span<const char* const> titles,
    const std::vector<std::vector<std::string>>& rows)
{
    std::size_t total = 0;
    for (const std::size_t width : widths) {
        total += width;
    }
    for (std::size_t column = 2; column + 1 < widths.size() && total > 80; ++column) {
        std::size_t widest = Columns(titles[column]);
        for (const std::vector<std::string>& cells : rows) {
            widest = std::max(widest, Columns(cells[column]));
        }
        if (widest + 1 < widths[column]) {
            total -= widths[column] - (widest + 1);
            widths[column] = widest + 1;
        }
    }
}

std::string AlignedTable(std::span<std::size_t> widths, std::span<const char* const> titles,
    const std::vector<std::vector<std::string>>& rows)
{
    for (const std::vector<std::string>& cells : rows) {
        for (std::size_t column = 1; column < widths.size() && column < cells.size(); ++column) {
            widths[column] = std::max(widths[column], Columns(cells[column]) + 1);
        }
    }
    ShrinkToFit(widths, titles, rows);
    std::string text;
    for (std::size_t column = 0; column < widths.size(); ++column) {
        text += RightAligned(titles[column], widths[column]);
    }
    text += "\n";
    for (const std::vector<std::string>& cells : rows) {
        for (std::size_t column = 0; column < widths.size() && column < cells.size(); ++column) {
            text += RightAligned(cells[column], widths[column]);
        }
        text += "\n";
    }
    return text;
}

std::string DetailTables(const MechanismResult& result, const ReportContext& context, bool histograms)
{
    if (result.pooled.empty()) {
        return {};
    }
    if (!result.pooled.front().timed) {
        return UntimedSentence(context) + "\n";
    }
    const std::size_t runs = result.runs.size();
    std::string text = TimedByHeading(result, context) + "\n" + MethodsNote + "\n";
    const std::size_t width = RequestWidth(result.pooled);
    std::size_t widths[] = {width, 7, 8, 8, 8, 8, 8, 8, 8, 7};
    const char* titles[] = {"request", "count", "min", "p50", "p90", "p99", "max", "mean", "stddev", "early"};
    std::vector<std::vector<std::string>> rows;
    for (const RowFigures& row : result.pooled) {
        rows.push_back(StatisticsCells(row, false));
    }
    text += AlignedTable(widths, titles, rows);
    if (const std::string tallied = TalliedSentence(result.pooled); !tallied.empty()) {
        text += Wrapped(tallied);
    }

    // At random phase both averages count the gaps: left out.
    if (!context.gapsCounted) {
        text += "\n" + RightAligned("request", width) + "  tick average  fine average   tick bound\n";
        // Each run's ticks are off by up to a step, so the bound is per run.
        const std::int64_t runsCount = static_cast<std::int64_t>(runs);
        for (const RowFigures& row : result.pooled) {
            const double sleeps = static_cast<double>(row.sleeps);
            text += RightAligned(RequestText(row.requestNs), width) +
                RightAligned(Fixed(static_cast<double>(row.elapsedTicks) / sleeps, 3), 14) +
                RightAligned(MsText(static_cast<double>(row.fineElapsedNs) / sleeps), 14) +
                RightAligned("+/-" +
                        Fixed(TickBoundMs(context, static_cast<std::int32_t>(row.sleeps / runsCount), row.seriesPerRun),
                            3),
                    13) +
                "\n";
        }
    }

    text += "\n" + LongestTable(result);
    text += SystemBusyText(result);
    text += LateText(result);
    for (std::size_t row = 0; histograms && row < result.pooled.size(); ++row) {
        text += "\n" + HistogramText(result.pooled[row]);
    }
    if (const std::string held = HeldTimerSentence(context); !held.empty()) {
        text += "\n" + held + "\n";
    }
    return text;
}

std::string ComparisonTable(const Result& result)
{
    std::string text = std::string(ComparisonHeading) + "\n";
    const MechanismResult* measured = FirstMeasured(result);
    const std::size_t width = measured != nullptr ? RequestWidth(measured->pooled) : 7;
    // Each line's request, way, figures and mark, then the columns as wide
    // as their widest cell asks: a name past the column (a loaded twin) or a
    // figure of a thousand ms keeps a space before the next.
    struct Line {
        std::string request;
        std::string name;
        std::vector<std::string> figures;
        bool closest;
    };
    std::vector<Line> lines;
    std::size_t nameWidth = 17;
    std::vector<std::size_t> widths{8, 9, 9, 9, 7};
    for (const RowVerdict& verdict : result.verdicts) {
        bool first = true;
        const std::size_t row = static_cast<std::size_t>(&verdict - result.verdicts.data());
        for (const MechanismResult& mechanism : result.mechanisms) {
            if (!mechanism.missing.empty() || row >= mechanism.pooled.size() || !mechanism.pooled[row].timed) {
                continue;
            }
            const SleepStatistics& s = mechanism.pooled[row].statistics;
            lines.push_back({first ? RequestText(verdict.requestNs) : "", mechanism.mechanism->name,
                {MsText(s.p50Ns), MsText(s.p99Ns), MsText(static_cast<double>(s.maxNs)), MsText(s.meanNs),
                    std::to_string(s.early)},
                verdict.kind == RowVerdict::Kind::Closest && &mechanism == verdict.best});
            nameWidth = std::max(nameWidth, Columns(lines.back().name) + 1);
            for (std::size_t column = 0; column < widths.size(); ++column) {
                widths[column] = std::max(widths[column], Columns(lines.back().figures[column]) + 1);
            }
            first = false;
        }
    }
    const char* const titles[] = {"p50", "p99", "max", "mean", "early"};
    text += RightAligned("request", width) + "  " + Left("mechanism", nameWidth);
    for (std::size_t column = 0; column < widths.size(); ++column) {
        text += RightAligned(titles[column], widths[column]);
    }
    text += "\n";
    for (const Line& line : lines) {
        text += RightAligned(line.request, width) + "  " + Left(line.name, nameWidth);
        for (std::size_t column = 0; column < widths.size(); ++column) {
            text += RightAligned(line.figures[column], widths[column]);
        }
        text += std::string(line.closest ? "  *" : "") + "\n";
    }
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (!mechanism.missing.empty()) {
            text += std::string(mechanism.mechanism->name) + ": " + mechanism.missing + "\n";
        }
    }
    return text;
}

std::string ThresholdsHeading(const Result& result)
{
    std::size_t crossed = 0;
    std::size_t checks = 0;
    for (const ThresholdCheck& check : result.thresholds) {
        crossed += check.crossed ? 1 : 0;
        checks += check.value ? 1 : 0;
    }
    // A stop's status is the stop's, whatever was crossed.
    const std::string status = result.context.stoppedEarly ? " (stopped early: exit status 130)" : " (exit status 3)";
    return "Thresholds: " + (crossed == 0 ? std::string("none") : std::to_string(crossed)) + " of " +
        std::to_string(checks) + (checks == 1 ? " check" : " checks") + " crossed" + (crossed > 0 ? status : "");
}

std::vector<ThresholdRow> ThresholdRows(const Result& result)
{
    std::vector<ThresholdRow> rows;
    const bool several = SeveralWays(result);
    for (const ThresholdCheck& check : result.thresholds) {
        const Condition& condition = result.conditions[check.condition];
        const ThresholdFigureInfo& info = FigureInfo(condition.figure);
        ThresholdRow row{RequestText(check.requestNs), check.mechanism->cpu ? CpuName(*check.mechanism) : "",
            several ? MechanismName(*check.mechanism) : "", {}, ConditionText(condition), {}};
        if (!check.value) {
            row.outcome = "not checked: " + std::to_string(check.sleeps) + " sleeps cannot support " + info.name +
                " (" + std::to_string(info.fewestSleeps) + " needed)";
            rows.push_back(row);
            continue;
        }
        // Three decimals, or six where three would read as the limit itself.
        const double figure = *check.value;
        std::string value = std::to_string(static_cast<std::int64_t>(figure));
        if (info.duration) {
            value = MsText(figure);
            if (value == MsText(static_cast<double>(condition.limit)) &&
                figure != static_cast<double>(condition.limit)) {
                value = Fixed(figure / static_cast<double>(NanosecondsPerMs), 6);
            }
            value += " ms";
        }
        row.figure = std::string(info.name) + " " + value;
        row.outcome = check.crossed ? "crosses" : "does not cross";
        rows.push_back(row);
    }
    return rows;
}

std::string ThresholdsText(const Result& result)
{
    if (result.conditions.empty()) {
        return {};
    }
    std::string text = ThresholdsHeading(result) + "\n";
    for (const ThresholdRow& row : ThresholdRows(result)) {
        const std::string where = "  " + RightAligned(row.request, 6) + "  " + (row.cpu.empty() ? "" : row.cpu + "  ") +
            (row.way.empty() ? "" : row.way + "  ");
        text += where +
            (row.figure.empty() ? row.condition + " " + row.outcome
                                : row.figure + ": " + row.outcome + " " + row.condition) +
            "\n";
    }
    return text;
}

namespace {

// A p-value as a person reads it: "0.42", "0.003", "<0.001".
std::string PValueText(double p)
{
    return p < 0.001 ? "<0.001" : p < 0.01 ? Fixed(p, 3) : Fixed(p, 2);
}

} // namespace

std::vector<ComparedRow> ComparedRowsOf(const BaselineComparison& comparison)
{
    std::vector<ComparedRow> rows;
    // A sign only where the decimals shown hold one.
    const auto signedMs = [](std::int64_t ns) {
        const std::string ms = MsText(static_cast<double>(ns));
        return (ns > 0 && ms.find_first_not_of("0.") != std::string::npos ? "+" : "") + ms;
    };
    // "1.093 -> 1.088 ms (shift -0.005, p 0.42)", or why it cannot tell and
    // what would let it.
    const auto figure = [&](const std::optional<std::int64_t>& then, const std::optional<std::int64_t>& now,
                            const FigureComparison& change) {
        if (!then || !now) {
            return std::string("–");
        }
        const std::string figures = MsText(then) + " -> " + MsText(now) + " ms";
        if (!change.test) {
            return figures + " (cannot tell: " + TooFewBlocks(change) + ")";
        }
        return figures + " (shift " + signedMs(std::llround(change.test->shiftNs)) + ", p " +
            PValueText(change.test->pValue) + ")";
    };
    // "1.087 -> 4.745 ms (+3.658; 16 of 1000 beyond 2.873 ms, then 0 of
    // 1000, p <0.001)": the counts of the direction called, else of the
    // longer.
    const auto tail = [&](const std::optional<std::int64_t>& then, const std::optional<std::int64_t>& now,
                          const FigureComparison& change) {
        if (!then || !now) {
            return std::string("–");
        }
        const std::string figures = MsText(then) + " -> " + MsText(now) + " ms";
        if (!change.tail) {
            return figures + " (cannot tell: " + std::to_string(TailSleeps) + " sleeps a side needed)";
        }
        // The direction called better, else the other.
        const bool longer = !change.tailBack || !change.tailBack->longer || *now >= *then;
        const TailTest& test = longer ? *change.tail : *change.tailBack;
        const std::uint64_t nowBeyond = longer ? test.beyond : test.referenceBeyond;
        const std::uint64_t nowCount = longer ? test.count : test.referenceCount;
        const std::uint64_t thenBeyond = longer ? test.referenceBeyond : test.beyond;
        const std::uint64_t thenCount = longer ? test.referenceCount : test.count;
        return figures + " (" + signedMs(*now - *then) + "; " + std::to_string(nowBeyond) + " of " +
            std::to_string(nowCount) + " beyond " + MsText(static_cast<double>(test.beyondNs)) + " ms, then " +
            std::to_string(thenBeyond) + " of " + std::to_string(thenCount) + ", p " + PValueText(test.pValue) + ")";
    };
    for (const BaselineCheck& check : comparison.checks) {
        const RowFigures* now = check.now;
        ComparedRow row{RequestText(check.requestNs) + " " + BaselineName(*check.mechanism),
            figure(check.then.p50Ns, now->statistics.p50Ns, check.p50Change),
            tail(check.then.p99Ns, now->statistics.p99Ns, check.p99Change), BaselineKindName(check.kind)};
        std::string& line = row.call;
        if (check.kind == BaselineCheck::Kind::Mixed) {
            const auto called = [](Change change) { return change == Change::Worse ? "worse" : "better"; };
            line += std::string(" (p50 ") + called(check.p50) + ", p99 " + called(check.p99) + ")";
        }
        if (check.regressed) {
            line += ", by more than --max-regression " + Fixed(*comparison.maxRegression * 100, 2) + " %";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// Each row of a comparison: its p50 and p99 then and now, the change with
// its interval, and the verdict.
std::string ComparedRows(const BaselineComparison& comparison)
{
    std::string text;
    for (const ComparedRow& row : ComparedRowsOf(comparison)) {
        text += Wrapped(row.row + ": p50 " + row.p50 + ", p99 " + row.p99 + ": " + row.call, 80, "    ");
    }
    return text;
}

} // namespace

std::string LiveRowLine(const std::string& name, const RowProgress& progress, std::size_t columns)
{
    const RowDetail& detail = progress.detail;
    // Kept sleeps give the report's own figures; a tallied row its buckets'.
    SleepDistribution sleeps;
    sleeps.exact = detail.kept;
    sleeps.tally = detail.tally;
    if (detail.kept) {
        sleeps.sortedNs = detail.sleepNs;
        std::sort(sleeps.sortedNs.begin(), sleeps.sortedNs.end());
    }
    // "1 ms timerfd (run 2): ...", the row named as everywhere else; each
    // figure with its unit, and one its count cannot support left out.
    const std::string request = RequestText(progress.requestNs);
    const std::string way = name.empty() ? "" : " " + name;
    const std::string run = progress.run > 1 ? " (run " + std::to_string(progress.run) + ")" : "";
    const std::string count = ": " + std::to_string(detail.tally.count) + " sleeps";
    const auto percentile = [&](int percent) {
        const std::optional<std::int64_t> ns = NearestRank(sleeps, percent);
        return ns ? ", p" + std::to_string(percent) + " " + MsText(static_cast<double>(*ns)) + " ms" : std::string();
    };
    const std::string p50 = percentile(50);
    const std::string p99 = percentile(99);
    std::string longest;
    if (!detail.longest.empty()) {
        const LongSleep& sleep = detail.longest.front();
        longest = ", longest " + MsText(static_cast<double>(sleep.ns)) + " ms at " +
            Fixed(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond, 1) + " s";
    }
    // What fits, whole figures only: the longest sleep goes first, then the
    // way's name, the p50, the p99 (the tail a live line is watched for),
    // the count.
    for (const std::string& line :
        {request + way + run + count + p50 + p99 + longest, request + way + run + count + p50 + p99,
            request + run + count + p50 + p99, request + run + count + p99, request + run + count, request + run}) {
        if (Columns(line) <= columns) {
            return line;
        }
    }
    return {};
}

// What a comparison says over all its rows, as "of 6 compared rows: 2
// worse beyond the noise (…), 4 within the noise.": each call that holds a
// row with how many and their names, then the rows it could not compare.
std::string SummaryText(const ComparisonSummary& summary, const std::string& missingFrom)
{
    std::vector<std::string> parts;
    const auto part = [&](std::size_t count, const char* what, const std::vector<std::string>& names) {
        if (count > 0) {
            parts.push_back(std::to_string(count) + " " + what + (names.empty() ? "" : " (" + Listed(names) + ")"));
        }
    };
    part(summary.worse.size(), "worse beyond the noise", summary.worse);
    part(summary.mixed.size(), "mixed", summary.mixed);
    part(summary.better.size(), "better beyond the noise", summary.better);
    part(summary.noDifference, "within the noise", {});
    part(summary.cannotTell.size(), "that cannot tell", summary.cannotTell);
    std::string text = "of " + std::to_string(summary.compared) + " compared row" + (summary.compared == 1 ? "" : "s") +
        (parts.empty() ? "" : ": " + Listed(parts)) + ".";
    if (!summary.notCompared.empty()) {
        text += " " + std::to_string(summary.notCompared.size()) + " not compared, as " + missingFrom + " lacks " +
            (summary.notCompared.size() == 1 ? "it" : "them") + " (" + Listed(summary.notCompared) + ").";
    }
    return text;
}

// How a comparison's shifts were found, for its heading.
constexpr const char* ShiftsAre =
    "a p50's block by block with the rank test's p, a p99's beside how many sleeps of each side lay beyond a "
    "length (past the request twice the reference's p99 lateness, or half the other's where that is more), with "
    "Fisher's exact test's p";

// "2 busy threads" between `before` and `after`; nothing where their
// number is not known (a replay).
std::string LoadThreadsText(const ReportContext& context, const char* before, const char* after)
{
    const std::uint32_t threads = context.loadThreads;
    return threads == 0 ? std::string()
                        : before + std::to_string(threads) + " busy thread" + (threads == 1 ? "" : "s") + after;
}

std::string LoadHeading(const Result& result)
{
    return "Beside the load" + LoadThreadsText(result.context, " (", ")") +
        " against idle; a shift is loaded minus idle, " + ShiftsAre + ":";
}

std::string BaselineHeading(const Result& result)
{
    const BaselineComparison& comparison = *result.baseline;
    const std::size_t measurements = comparison.measurements;
    return "Against the baseline (made by version " + comparison.version + ", timer " + comparison.timer +
        (measurements > 1 ? ", of " + std::to_string(measurements) +
                    " measurements, whose drift counts as noise: a p50 must move by more than their medians lay "
                    "apart, and a p99's reference lateness is the longest of theirs"
                          : std::string()) +
        "; a shift is now minus then, " + ShiftsAre + "):";
}

std::vector<std::string> BaselineNotes(const Result& result)
{
    const BaselineComparison& comparison = *result.baseline;
    std::vector<std::string> notes;
    if (comparison.timerDiffers) {
        notes.push_back("The baseline was made with the timer at " + comparison.timer + ", this run with " +
            *comparison.timerDiffers + ": a difference may come from that setting, not the system");
    }
    for (const std::string& row : comparison.onlyHere) {
        notes.push_back(row + ": not in the baseline, not compared");
    }
    for (const std::string& row : comparison.onlyThere) {
        notes.push_back(row + ": only in the baseline, not measured now");
    }
    return notes;
}

std::string LoadText(const Result& result)
{
    if (!result.load) {
        return {};
    }
    return Wrapped(LoadHeading(result)) + ComparedRows(*result.load);
}

std::vector<std::string> BaselineSummary(const Result& result)
{
    const BaselineComparison& comparison = *result.baseline;
    std::vector<std::string> sentences{"Against the baseline, " + SummaryText(comparison.summary, "the baseline")};
    if (comparison.maxRegression) {
        const ComparisonSummary& summary = comparison.summary;
        // A row whose p50 and p99 both cannot tell is compared, not checked.
        std::size_t checked = summary.compared;
        for (const BaselineCheck& check : comparison.checks) {
            checked -= check.p50 == Change::CannotTell && check.p99 == Change::CannotTell ? 1 : 0;
        }
        const std::string rows = checked == summary.compared
            ? std::to_string(summary.compared) + " compared row" + (summary.compared == 1 ? "" : "s")
            : "the " + std::to_string(checked) + " row" + (checked == 1 ? "" : "s") + " it could check of " +
                std::to_string(summary.compared) + " compared";
        std::string line = "--max-regression " + Fixed(*comparison.maxRegression * 100, 2) +
            " %: " + (summary.regressed.empty() ? "none" : std::to_string(summary.regressed.size())) + " of " + rows +
            " regressed beyond it" + (summary.regressed.empty() ? "" : " (" + Listed(summary.regressed) + ")");
        if (!summary.notCompared.empty()) {
            line +=
                "; " + std::to_string(summary.notCompared.size()) + " could not be checked, not being in the baseline";
        }
        // A figure that cannot tell is not checked against the limit either.
        std::vector<std::string> unchecked;
        for (const BaselineCheck& check : comparison.checks) {
            const bool p50 = check.p50 == Change::CannotTell;
            const bool p99 = check.p99 == Change::CannotTell;
            if (p50 || p99) {
                unchecked.push_back(RequestText(check.requestNs) + " " + BaselineName(*check.mechanism) + " (" +
                    (p50 && p99   ? "p50 and p99"
                            : p50 ? "p50"
                                  : "p99") +
                    ")");
            }
        }
        if (!unchecked.empty()) {
            line += "; not checked, as they cannot tell: " + Listed(unchecked);
        }
        sentences.push_back(line + ".");
    }
    return sentences;
}

std::string BaselineText(const Result& result)
{
    if (!result.baseline) {
        return {};
    }
    std::string text = Wrapped(BaselineHeading(result)) + ComparedRows(*result.baseline);
    for (const std::string& note : BaselineNotes(result)) {
        text += Wrapped(note, 80, "    ");
    }
    for (const std::string& sentence : BaselineSummary(result)) {
        text += Wrapped(sentence);
    }
    return text;
}

std::string VerdictSentence(const Result& result)
{
    // Beside a load, the answer is what the load did to every row, each
    // loaded row against its idle twin.
    if (result.load && !result.load->checks.empty()) {
        return "Beside " +
            (result.context.loadThreads > 0 ? LoadThreadsText(result.context, "", "") : std::string("the load")) +
            ", against idle, " + SummaryText(result.load->summary, "the idle run");
    }
    // On every CPU at once, the answer is how they compare.
    if (VerdictIsAcrossCpus(result)) {
        return CpusVerdictSentence(result);
    }
    return result.byMechanism && SeveralWays(result) ? ComparisonVerdict(result) : SingleVerdict(result);
}

std::string TextAfterRuns(const Result& result, const TextRequest& request)
{
    const ReportContext& context = result.context;
    const MechanismResult* measured = FirstMeasured(result);
    const bool several = SeveralWays(result);
    std::string after;
    // The summary is of the six lines' tick averages: none beside rows of one's own.
    if (measured != nullptr && measured->runs.size() > 1 && !several && !result.summary.empty() &&
        context.ownRequests.empty()) {
        after += "\n";
        for (const std::string& line : SummaryLines(static_cast<int>(measured->runs.size()), result.summary)) {
            after += line + "\n";
        }
    }
    for (const std::string& note : MeasurementNotes(context, request.detail)) {
        after += "\n" + Wrapped(note);
    }
    if (!context.cpus.empty()) {
        after += "\n" + CpuTables(result);
    } else if (request.detail) {
        for (const MechanismResult& mechanism : result.mechanisms) {
            if (!mechanism.missing.empty()) {
                continue;
            }
            after += "\n" + (several ? "== " + std::string(mechanism.mechanism->name) + " ==\n" : std::string()) +
                DetailTables(mechanism, context, request.histograms);
        }
    }
    // The ways side by side are one thread's; across the CPUs each way is
    // compared CPU by CPU instead.
    if (several && context.cpus.empty()) {
        after += "\n" + ComparisonTable(result);
    }
    return after;
}
