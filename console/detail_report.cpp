// The --detail report: context, statistics, histograms, warnings, verdict,
// and the samples for scripts.
#include "detail_report.h"

#include "units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns finished runs and the context they were made in into report text, warnings and CSV; it
// measures nothing and prints nothing. Figures stay in nanoseconds or 100 ns units until small
// formatters give them fixed decimals, so tables, warnings and verdict word them alike. Sleeps
// from several runs are pooled by row index, with the first run deciding which rows exist, so the
// runs must hold the same requests in the same order. What a timer raise achieved is worked out
// once, from the readings before and during it, and both the warnings and the verdict follow that
// answer. No state is kept between calls.
constexpr std::size_t BarWidth = 40;

// Prints with a fixed number of decimals. A result longer than the 63 characters that fit is cut
// by snprintf, never written past the buffer.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Ms(double nanoseconds)
{
    return MsText(nanoseconds);
}

// A figure that could not be computed comes out as MissingFigure, which RightAligned knows how to
// pad.
std::string Ms(const std::optional<std::int64_t>& nanoseconds)
{
    return nanoseconds ? Ms(static_cast<double>(*nanoseconds)) : MissingFigure;
}

// Looks only at the first row of the first run and lets it stand for the rest, so a fine clock has
// to be there for all rows or for none.
bool HaveSamples(const std::vector<RunResult>& runs)
{
    return !runs.empty() && !runs.front().rows.empty() && runs.front().rows.front().detail.has_value();
}

// "interval 1.000 ms", "slack 50000 ns", or "unknown".
std::string TimerSetting(const TimerState& timer)
{
    if (timer.kind == TimerState::Kind::Slack) {
        return timer.slackNs ? "slack " + std::to_string(*timer.slackNs) + " ns" : "slack unknown";
    }
    return timer.current100ns ? "interval " + IntervalText(*timer.current100ns) : "interval unknown";
}

// What a run's raise did to the timer.
enum class RaiseOutcome {
    // Also the answer when no raise was asked for, which is why the warnings stay silent on it.
    Unknown, // a reading is missing
    Granted, // finer than before
    AlreadyFinest, // it was at the finest the system offers: nothing to gain
    NotGranted,
};

// Compares the reading taken before the run with the one taken while raised. For example, an
// interval of 156250 before and 10000 while raised is Granted; 5000 before, 5000 raised and a
// finest of 5000 is AlreadyFinest; 10000 in both with a finest of 5000 is NotGranted.
// AlreadyFinest and NotGranted are returned only when both readings exist, and
// TimerRequestWarnings relies on that.
RaiseOutcome RaiseResult(const ReportContext& context)
{
    if (!context.raise || !context.timerRaised) {
        return RaiseOutcome::Unknown;
    }
    const TimerState& before = context.timerBefore;
    const TimerState& raised = *context.timerRaised;
    if (before.kind == TimerState::Kind::Slack) {
        if (!before.slackNs || !raised.slackNs) {
            return RaiseOutcome::Unknown;
        }
        // Granted is tested first, so a slack that went down counts as granted whatever it started
        // from. With no gain, a starting slack of 1 ns or less left nothing to ask for.
        return *raised.slackNs < *before.slackNs ? RaiseOutcome::Granted
            : *before.slackNs <= 1               ? RaiseOutcome::AlreadyFinest
                                                 : RaiseOutcome::NotGranted;
    }
    if (!before.current100ns || !raised.current100ns) {
        return RaiseOutcome::Unknown;
    }
    if (*raised.current100ns < *before.current100ns) {
        return RaiseOutcome::Granted;
    }
    // Without a known finest interval there is no proof that the timer was at its limit, so the
    // answer falls to NotGranted.
    return before.finest100ns && *before.current100ns <= *before.finest100ns ? RaiseOutcome::AlreadyFinest
                                                                             : RaiseOutcome::NotGranted;
}

// Windows 10 2004 (build 19041) and later keep each process's timer request
// to itself; null where the version cannot be read.
std::optional<bool> PerProcessTimerRequests(const SystemFacts& facts)
{
    // "major.minor.build", read by hand: sscanf would bring imports that
    // Windows 2000's msvcrt lacks.
    unsigned numbers[3] = {0, 0, 0};
    // Index of the number being read. It stops at 2, so writes to the array stay inside its three
    // entries and a third dot makes the version unreadable.
    std::size_t part = 0;
    // Whether the current part has had a digit yet; it rejects empty parts such as "10..19041" and
    // a version that ends in a dot.
    bool digits = false;
    for (const char c : facts.version) {
        // The limit is checked before multiplying, so the largest value reached is 999999999,
        // which fits 32 bits. A tenth significant digit falls through to the null return instead
        // of wrapping round.
        if (c >= '0' && c <= '9' && numbers[part] < 100000000) {
            numbers[part] = numbers[part] * 10 + static_cast<unsigned>(c - '0');
            digits = true;
        } else if (c == '.' && digits && part < 2) {
            ++part;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    // All three parts must have been read, the last with at least one digit. Systems other than
    // Windows get null as well, which reaches the JSON as null, not as false.
    if (facts.os != "Windows" || part != 2 || !digits) {
        return std::nullopt;
    }
    // The minor number plays no part: "10.0.19041" gives true, "10.0.18363" and "6.1.7601" give
    // false.
    return numbers[0] > 10 || (numbers[0] == 10 && numbers[2] >= 19041);
}

// How the timer came to be as measured, in brackets.
std::string TimerSource(const ReportContext& context)
{
    // A raise takes precedence over --resolution, and that over --slack, so one source at most is
    // named.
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

std::string RowName(std::uint32_t request)
{
    return std::to_string(request) + " ms row";
}

// Draws one line per bucket: the bucket's lower edge, a bar, the count and its share. With no
// samples, both the bar and the share are set to zero rather than divided by zero.
std::string HistogramText(const std::vector<std::int64_t>& samples, std::uint32_t request, std::int64_t widthNs)
{
    const SleepHistogram histogram = MakeHistogram(samples, widthNs, HistogramBuckets);
    std::string text = std::to_string(request) + " ms: " + std::to_string(histogram.total) + " sleeps in buckets of " +
        Ms(static_cast<double>(widthNs)) + " ms\n";
    // The overflow count competes for the longest bar too. If it were left out, its bar could pass
    // BarWidth, and the padding computed as BarWidth - bar would wrap to a huge size.
    std::size_t largest = histogram.overflow;
    for (const std::size_t count : histogram.counts) {
        largest = std::max(largest, count);
    }
    const auto line = [&](const std::string& label, std::size_t count) {
        // Rounds up, so a bucket with even one sleep shows a mark: with a largest count of 1000, a
        // count of 1 gives (40 + 999) / 1000 = 1, and 1000 gives the full 40. Only an empty bucket
        // has no bar.
        std::size_t bar = largest == 0 ? 0 : (count * BarWidth + largest - 1) / largest;
        const double share =
            histogram.total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(histogram.total);
        text += "  " + RightAligned(label, 9) + "  " + std::string(bar, '#') + std::string(BarWidth - bar, ' ') + " " +
            RightAligned(std::to_string(count), 6) + " " + RightAligned(Fixed(share, 1), 5) + "%\n";
    };
    for (std::size_t bucket = 0; bucket < histogram.counts.size(); ++bucket) {
        // The label is where the bucket starts: with a first start of 1000000 ns and a width of
        // 500000 ns, bucket 3 is labelled 2.500.
        line(Ms(static_cast<double>(histogram.firstStartNs + static_cast<std::int64_t>(bucket) * widthNs)),
            histogram.counts[bucket]);
    }
    // The closing line also appears with a count of 0 once every bucket is in use, to show that
    // nothing lies beyond the last one. A shorter histogram with no overflow simply ends.
    if (histogram.overflow > 0 || histogram.counts.size() == HistogramBuckets) {
        const std::int64_t end = histogram.firstStartNs + static_cast<std::int64_t>(histogram.counts.size()) * widthNs;
        line(">=" + Ms(static_cast<double>(end)), histogram.overflow);
    }
    return text;
}

} // namespace

// Takes the system's 100 ns units: 156250 becomes "15.625 ms".
std::string IntervalText(std::uint32_t hundredNs)
{
    return Fixed(static_cast<double>(hundredNs) / HundredNsPerMs, 3) + " ms";
}

// Gives the number without its unit, so that table cells can use it; callers add " ms" where they
// need it.
std::string MsText(double nanoseconds)
{
    return Fixed(nanoseconds / static_cast<double>(NanosecondsPerMs), 3);
}

// Pads on the left and never cuts: text wider than the column is returned whole and pushes the
// line out. The width test comes before the subtraction because an unsigned difference below zero
// would wrap.
std::string RightAligned(const std::string& text, std::size_t width)
{
    // size() counts bytes, not columns, so MissingFigure is taken as one column wide whatever its
    // length in bytes.
    const std::size_t shown = text == MissingFigure ? 1 : text.size();
    return std::string(shown < width ? width - shown : 0, ' ') + text;
}

// Gives one string per line, without line ends. Facts the system did not supply mostly drop their
// line or phrase; the tick counter, the fine clock and the timer always get one.
std::vector<std::string> DetailHeader(const ReportContext& context)
{
    const SystemFacts& facts = context.facts;
    std::string system = facts.os + " " + facts.version + " " + facts.architecture;
    if (facts.cpus) {
        system += ", " + std::to_string(*facts.cpus) + (*facts.cpus == 1 ? " CPU" : " CPUs");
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
    // One known fact is enough for the line, and the other then reads "unknown".
    if (facts.clockSource || facts.clockResolutionNs) {
        lines.push_back("Clock source " + facts.clockSource.value_or("unknown") + ", CLOCK_MONOTONIC resolution " +
            (facts.clockResolutionNs ? std::to_string(*facts.clockResolutionNs) + " ns" : std::string("unknown")));
    }

    const TimerState& timer = context.timerBefore;
    std::string timerLine = "Timer: " + TimerSetting(timer);
    // The range is printed only when both ends are known, and a slack has no such range.
    if (timer.kind == TimerState::Kind::Interval && timer.coarsest100ns && timer.finest100ns) {
        timerLine +=
            " (coarsest " + IntervalText(*timer.coarsest100ns) + ", finest " + IntervalText(*timer.finest100ns) + ")";
    }
    lines.push_back(timerLine);
    if (facts.schedulingPolicy || facts.realtimeKernel) {
        lines.push_back("Scheduling " + facts.schedulingPolicy.value_or("unknown") +
            (facts.realtimeKernel ? (*facts.realtimeKernel ? ", real-time kernel" : ", not a real-time kernel")
                                  : std::string()));
    }
    if (facts.powerThrottlingOptOut) {
        lines.push_back("Power-throttling opt-out for the timer: " +
            (*facts.powerThrottlingOptOut == "unavailable" ? std::string("no such call (before Windows 8)")
                                                           : *facts.powerThrottlingOptOut) +
            "");
        lines.push_back(facts.powerThrottlingHonoured.value_or(false)
                ? "  (Windows 11 and later honour it, as this version does)"
                : "  (only Windows 11 and later honour it; this version does not)");
    }
    return lines;
}

// Builds the statistics table, then the averages, the histograms if asked for, and last the timer
// reading taken during the run. No runs give an empty string; runs without fine timing give a
// single sentence in place of the tables.
std::string DetailTables(const std::vector<RunResult>& runs, const ReportContext& context, bool histograms)
{
    if (runs.empty()) {
        return {};
    }
    if (!HaveSamples(runs)) {
        return "Each sleep could not be timed: the system refused a fine clock (" + std::string(context.fine.name) +
            ").\n";
    }
    // Later loops index every run by these rows and read each row's detail unchecked, so a run
    // with fewer rows or a row without detail must not get here.
    const std::vector<RowResult>& rows = runs.front().rows;
    std::string text = "Each sleep in ms by " + std::string(context.fine.name) +
        (runs.size() > 1 ? " over " + std::to_string(runs.size()) + " runs" : std::string()) +
        ":\n(percentiles by nearest rank, standard deviation with n - 1)\n";
    // Column widths, 77 in all, so a line fits an 80-column terminal. Widths, titles and cells are
    // matched by position, and the 10 in both loops has to change along with them.
    const std::size_t widths[] = {7, 7, 8, 8, 8, 8, 8, 8, 8, 7};
    const char* titles[] = {"request", "count", "min", "p50", "p90", "p99", "max", "mean", "stddev", "early"};
    std::string title;
    for (std::size_t column = 0; column < 10; ++column) {
        title += RightAligned(titles[column], widths[column]);
    }
    text += title + "\n";
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Percentiles are taken over the sleeps of all runs together, since percentiles of
        // separate runs cannot be averaged into a correct one.
        const std::vector<std::int64_t> samples = PooledSleeps(runs, row);
        const std::int64_t requestNs = static_cast<std::int64_t>(rows[row].request) * NanosecondsPerMs;
        const SleepStatistics statistics = DescribeSleeps(samples, requestNs);
        const std::string cells[] = {std::to_string(rows[row].request) + " ms", std::to_string(statistics.count),
            Ms(static_cast<double>(statistics.minNs)), Ms(statistics.p50Ns), Ms(statistics.p90Ns), Ms(statistics.p99Ns),
            Ms(static_cast<double>(statistics.maxNs)), Ms(statistics.meanNs),
            statistics.stddevNs ? Ms(*statistics.stddevNs) : MissingFigure, std::to_string(statistics.early)};
        std::string line;
        for (std::size_t column = 0; column < 10; ++column) {
            line += RightAligned(cells[column], widths[column]);
        }
        text += line + "\n";
    }

    // At random phase both averages count the gaps: left out.
    if (!context.gapsCounted) {
        text += "\nrequest  tick average  fine average   tick bound\n";
    }
    // Tests gapsCounted again so that the rows disappear together with their title.
    for (std::size_t row = 0; !context.gapsCounted && row < rows.size(); ++row) {
        std::int64_t ticks = 0;
        std::int64_t fineNs = 0;
        std::int64_t sleeps = 0;
        for (const RunResult& run : runs) {
            ticks += run.rows[row].elapsedTicks;
            fineNs += run.rows[row].detail->fineElapsedNs;
            sleeps += run.rows[row].sleeps;
        }
        // Divides the totals instead of averaging each run's average, so a run weighs by its
        // sleeps: 160 ticks over 10 sleeps and 600 over 40 give 760 / 50 = 15.2, not 15.5.
        const double tickAverage = static_cast<double>(ticks) / static_cast<double>(sleeps);
        const double fineAverage = static_cast<double>(fineNs) / static_cast<double>(sleeps);
        // The widths 7, 14, 14 and 13 repeat the spacing of the title text above; change both
        // together.
        text += RightAligned(std::to_string(rows[row].request) + " ms", 7) + RightAligned(Fixed(tickAverage, 3), 14) +
            RightAligned(Ms(fineAverage), 14) +
            RightAligned("+/-" + Fixed(TickBoundMs(context, rows[row].sleeps), 3), 13) + "\n";
    }

    if (histograms) {
        // One bucket width, taken from the timer as measured, serves every row, so the histograms
        // can be compared with each other.
        const std::int64_t width = HistogramWidthNs(MeasuredTimer(context));
        for (std::size_t row = 0; row < rows.size(); ++row) {
            text += "\n" + HistogramText(PooledSleeps(runs, row), rows[row].request, width);
        }
    }
    if (context.timerRaised) {
        text += "\nWhile raised: timer " + TimerSetting(*context.timerRaised) + "\n";
    } else if (context.timerHeld) {
        text += std::string("\nWhile ") + (context.askedSlackNs ? "--slack" : "--resolution") + " held: timer " +
            TimerSetting(*context.timerHeld) + "\n";
    }
    return text;
}

// Warnings about the timer as a whole come before those about single rows.
std::vector<Warning> DetailWarnings(const std::vector<RunResult>& runs, const ReportContext& context)
{
    std::vector<Warning> warnings = TimerRequestWarnings(context);
    const std::vector<Warning> rows = RowWarnings(runs, context);
    warnings.insert(warnings.end(), rows.begin(), rows.end());
    return warnings;
}

// Granted and Unknown add nothing: the first is what was asked for, the second proves nothing. The
// slack check at the end does not depend on the raise.
std::vector<Warning> TimerRequestWarnings(const ReportContext& context)
{
    std::vector<Warning> warnings;
    const RaiseOutcome outcome = RaiseResult(context);
    const TimerState& before = context.timerBefore;
    const bool interval = before.kind == TimerState::Kind::Interval;
    if (outcome == RaiseOutcome::AlreadyFinest) {
        const std::optional<bool> perProcess = PerProcessTimerRequests(context.facts);
        std::string warning = "the timer request could not make the timer finer: its " + TimerSetting(before) +
            " was already the finest this system offers";
        // An unreadable version counts as false here, so the remark is added only when the version
        // proves it; the JSON figure below keeps null apart from false.
        if (perProcess.value_or(false)) {
            warning += "; on this Windows a request counts for its own process only, so the system-wide interval "
                       "does not show whether this process benefits";
        }
        JsonFields figures = TimerJson(before);
        figures.push_back({"per_process_requests", perProcess ? (*perProcess ? "true" : "false") : "null"});
        warnings.push_back({"timer_already_finest", warning, figures});
    } else if (outcome == RaiseOutcome::NotGranted) {
        // timerRaised can be read without a test, because RaiseResult gives NotGranted only when
        // it is present.
        std::string warning = "the timer request did not make the timer finer: its " +
            TimerSetting(*context.timerRaised) + " as before the run";
        // Explains a request that seemed to do nothing: with 10000 before and a coarsest of
        // 156250, the text adds that the timer was already finer than the default 15.625 ms.
        if (interval && before.coarsest100ns && before.current100ns && *before.current100ns < *before.coarsest100ns) {
            warning += ", which was already finer than the default " + IntervalText(*before.coarsest100ns);
        }
        warnings.push_back({"timer_not_finer", warning, TimerJson(*context.timerRaised)});
    }
    // Compares what the thread reports with what was asked, since a call that succeeds may still
    // leave another value. Without a reading there is no warning.
    if (context.askedSlackNs && context.timerHeld && context.timerHeld->slackNs &&
        *context.timerHeld->slackNs != *context.askedSlackNs) {
        warnings.push_back({"slack_not_as_asked",
            "--slack asked for " + std::to_string(*context.askedSlackNs) + " ns, but the thread has " +
                std::to_string(*context.timerHeld->slackNs) + " ns",
            {{"asked_slack_ns", std::to_string(*context.askedSlackNs)},
                {"timer_slack_ns", std::to_string(*context.timerHeld->slackNs)}}});
    }
    return warnings;
}

// Checks every row of every run by itself, not pooled as in the tables, so a warning can name the
// run it belongs to. Rows without fine timing are passed over.
std::vector<Warning> RowWarnings(const std::vector<RunResult>& runs, const ReportContext& context)
{
    std::vector<Warning> warnings;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        // The text names the run only when there are several; the JSON fields always carry it, so
        // scripts see one shape.
        const std::string run = runs.size() > 1 ? "run " + std::to_string(index + 1) + ", " : "";
        for (const RowResult& row : runs[index].rows) {
            if (!row.detail) {
                continue;
            }
            const JsonFields where{{"run", std::to_string(index + 1)}, {"request_ms", std::to_string(row.request)}};
            // Puts the run and request in front of a warning's own figures. It takes them by value
            // because it changes the list it returns.
            const auto with = [&](JsonFields figures) {
                figures.insert(figures.begin(), where.begin(), where.end());
                return figures;
            };
            const RowDetail& detail = *row.detail;
            // Compares only the readings at the two ends of the row; a change that was undone in
            // between does not show.
            if (!(detail.timerBefore == detail.timerAfter)) {
                warnings.push_back({"timer_changed",
                    run + RowName(row.request) + ": the timer changed during the row, from " +
                        TimerSetting(detail.timerBefore) + " to " + TimerSetting(detail.timerAfter),
                    with({{"timer_before", TimerObjectJson(detail.timerBefore)},
                        {"timer_after", TimerObjectJson(detail.timerAfter)}})});
            }
            const double fineMs = static_cast<double>(detail.fineElapsedNs) / static_cast<double>(NanosecondsPerMs);
            const double apart = std::fabs(fineMs - static_cast<double>(row.elapsedTicks));
            // The tick counter moves in steps, so a difference of up to one step is expected. With
            // a step of 15.625 ms, 1000.4 ms against 1016 ticks is 15.6 apart and passes, while
            // 1000 against 1032 is 32 apart and warns.
            if (apart > context.tickStepMs) {
                warnings.push_back({"clocks_disagree",
                    run + RowName(row.request) + ": the fine clock and the tick counter disagree by " +
                        Fixed(apart, 3) + " ms over the series, more than one tick step (" +
                        Fixed(context.tickStepMs, 3) + " ms); one of the clocks is unreliable here",
                    with({{"apart_ms", JsonNumber(apart)}, {"tick_step_ms", JsonNumber(context.tickStepMs)}})});
            }
            const std::int64_t requestNs = static_cast<std::int64_t>(row.request) * NanosecondsPerMs;
            const SleepStatistics statistics = DescribeSleeps(detail.sleepNs, requestNs);
            if (statistics.early > 0) {
                warnings.push_back({"early_sleeps",
                    run + RowName(row.request) + ": " + std::to_string(statistics.early) + " of " +
                        std::to_string(statistics.count) + " sleeps ended before their request (shortest " +
                        Ms(static_cast<double>(statistics.minNs)) + " ms)",
                    with({{"early", std::to_string(statistics.early)}, {"count", std::to_string(statistics.count)},
                        {"shortest_ms", MsJson(static_cast<double>(statistics.minNs))}})});
            }
        }
    }
    return warnings;
}

// Sums up the first requested sleep only, in one sentence. It returns an empty string when there
// is no row to speak of.
std::string VerdictLine(const std::vector<RunResult>& runs, const ReportContext& context)
{
    if (runs.empty() || runs.front().rows.empty()) {
        return {};
    }
    const RowResult& first = runs.front().rows.front();
    // The kind of timer reading decides the wording: an interval gives "Sleep(1)" and the timer's
    // rate, a slack gives "A 1 ms sleep" and the slack.
    const bool windows = context.timerBefore.kind == TimerState::Kind::Interval;
    std::string sleep =
        windows ? "Sleep(" + std::to_string(first.request) + ")" : "A " + std::to_string(first.request) + " ms sleep";
    std::string verdict;
    if (HaveSamples(runs)) {
        const SleepStatistics statistics =
            DescribeSleeps(PooledSleeps(runs, 0), static_cast<std::int64_t>(first.request) * NanosecondsPerMs);
        verdict = sleep + " lasts " + Ms(statistics.p50Ns) + " ms at the median and " +
            (statistics.p99Ns ? Ms(statistics.p99Ns) + " ms at p99"
                              : "at most " + Ms(static_cast<double>(statistics.maxNs)) + " ms");
    } else {
        // Without fine timing only the tick counter's average is left, taken from the first run
        // alone.
        verdict = sleep + " lasts " + Fixed(first.average, 3) + " ms on average (tick counter)";
    }
    const TimerState& timer = MeasuredTimer(context);
    verdict += windows
        ? "; the timer runs at " + (timer.current100ns ? IntervalText(*timer.current100ns) : "an unknown interval")
        : "; the timer slack is " + (timer.slackNs ? std::to_string(*timer.slackNs) + " ns" : "unknown");
    return verdict + TimerSource(context) + ".";
}

// One line per sleep: run, request in ms, sleep number and length in whole nanoseconds, with runs
// and sleeps counted from 1. The prefix goes in front unchanged, so it must bring its own comma:
// "a," with run 1, request 5, third sleep of 5012345 ns gives "a,1,5,3,5012345". No title line is
// written, and rows without detail add nothing.
std::string SamplesCsv(const std::vector<RunResult>& runs, const std::string& prefix)
{
    std::string csv;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        for (const RowResult& row : runs[run].rows) {
            if (!row.detail) {
                continue;
            }
            for (std::size_t index = 0; index < row.detail->sleepNs.size(); ++index) {
                csv += prefix + std::to_string(run + 1) + "," + std::to_string(row.request) + "," +
                    std::to_string(index + 1) + "," + std::to_string(row.detail->sleepNs[index]) + "\n";
            }
        }
    }
    return csv;
}
