// The warnings of a measurement, each with its figures.
#include "warnings.h"

#include "figure_text.h"
#include "names.h"
#include "units.h"

#include <cmath>

namespace {

// Builds the warnings that concern the measurement as a whole. RaiseResult classifies the timer
// request, and the two outcomes tested here exclude each other, so at most one timer warning comes
// out; the slack check stands apart and may add a second. Any other outcome adds no timer warning.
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
        // An unknown answer counts as no here, so the sentence claims per-process requests only
        // where that is known.
        if (perProcess.value_or(false)) {
            warning += "; on this Windows a request counts for its own process only, so the system-wide interval "
                       "does not show whether this process benefits";
        }
        std::vector<Figure> figures = TimerFigures(before);
        // The optional itself is passed on, not the value_or(false) used for the sentence.
        figures.push_back(FlagFigure("per_process_requests", perProcess));
        warnings.push_back({"timer_already_finest", warning, figures});
    } else if (outcome == RaiseOutcome::NotGranted) {
        // Reads timerRaised without testing it, so this branch relies on NotGranted being returned
        // only when the timer was read after the request.
        std::string warning = "the timer request did not make the timer finer: its " +
            TimerSetting(*context.timerRaised) + " as before the run";
        // A smaller interval is a finer timer. With a coarsest of 156250 and a current of 10000,
        // both in units of 100 ns, the clause is added; with equal values, or either one unknown,
        // it is left out.
        if (interval && before.coarsest100ns && before.current100ns && *before.current100ns < *before.coarsest100ns) {
            warning += ", which was already finer than the default " + IntervalText(*before.coarsest100ns);
        }
        warnings.push_back({"timer_not_finer", warning, TimerFigures(*context.timerRaised)});
    }
    // Both readings must exist before they are compared; a slack that was not asked for, or could
    // not be read, gives no warning.
    if (context.askedSlackNs && context.timerHeld && context.timerHeld->slackNs &&
        *context.timerHeld->slackNs != *context.askedSlackNs) {
        warnings.push_back({"slack_not_as_asked",
            "--slack asked for " + std::to_string(*context.askedSlackNs) + " ns, but the thread has " +
                std::to_string(*context.timerHeld->slackNs) + " ns",
            {WholeFigure("asked_slack", "ns", static_cast<std::int64_t>(*context.askedSlackNs)),
                WholeFigure("timer_slack", "ns", static_cast<std::int64_t>(*context.timerHeld->slackNs))}});
    }
    return warnings;
}

// Each run's rows: the timer changed, the clocks disagree, sleeps ended early.
std::vector<Warning> RowWarnings(const MechanismResult& result, const ReportContext& context)
{
    std::vector<Warning> warnings;
    const std::vector<RunResult>& runs = result.runs;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        // The sentence names the run, counted from 1, only where there are several; the figures
        // from `where` carry the run number even for a single one.
        const std::string run = runs.size() > 1 ? "run " + std::to_string(index + 1) + ", " : "";
        for (std::size_t rowIndex = 0; rowIndex < runs[index].rows.size(); ++rowIndex) {
            const RowResult& row = runs[index].rows[rowIndex];
            // This skips every check below, including the busy and early ones, whose numbers come
            // from perRun and not from the detail.
            if (!row.detail) {
                continue;
            }
            const std::vector<Figure> where{WholeFigure("run", {}, static_cast<std::int64_t>(index) + 1),
                DecimalFigure("request", "ms", RequestMsText(row.requestNs))};
            // Takes the figures by value so that it can put the run and request in front of them;
            // each row warning thus starts with the same two figures.
            const auto with = [&](std::vector<Figure> figures) {
                figures.insert(figures.begin(), where.begin(), where.end());
                return figures;
            };
            const RowDetail& detail = *row.detail;
            if (!(detail.before.timer == detail.after.timer)) {
                warnings.push_back({"timer_changed",
                    run + RowName(row.requestNs) + ": the timer changed during the row, from " +
                        TimerSetting(detail.before.timer) + " to " + TimerSetting(detail.after.timer),
                    with({GroupFigure("timer_before", {}, TimerFigures(detail.before.timer)),
                        GroupFigure("timer_after", {}, TimerFigures(detail.after.timer))})});
            }
            // elapsedTicks is compared as milliseconds, so the fine clock's nanoseconds are
            // converted first. For example, 1015000000 ns against 1000 ticks is 15 ms apart:
            // within one series at a step of 15.625 ms, but too far at a step of 1 ms.
            const double fineMs = static_cast<double>(detail.fineElapsedNs) / static_cast<double>(NanosecondsPerMs);
            const double apart = std::fabs(fineMs - static_cast<double>(row.elapsedTicks));
            // Each series' tick span may be a step off; a row made in turns
            // adds up as many spans.
            const double allowed = context.tickStepMs * detail.series;
            if (apart > allowed) {
                const std::string steps = detail.series == 1
                    ? "over the series, more than one tick step (" + Fixed(context.tickStepMs, 3) + " ms)"
                    : "over its " + std::to_string(detail.series) + " series, more than one tick step each (" +
                        Fixed(context.tickStepMs, 3) + " ms)";
                warnings.push_back({"clocks_disagree",
                    run + RowName(row.requestNs) + ": the fine clock and the tick counter disagree by " +
                        Fixed(apart, 3) + " ms " + steps + "; one of the clocks is unreliable here",
                    with({NumberFigure("apart", "ms", apart), NumberFigure("tick_step", "ms", context.tickStepMs),
                        WholeFigure("series", {}, detail.series)})});
            }
            // perRun is indexed by the same run and row as runs, so both must keep the same shape.
            // An unread share gives no warning; one exactly at the threshold does.
            const std::optional<double> busy = result.perRun[index][rowIndex].systemBusy;
            if (busy && *busy >= BusySystemShare) {
                // The share belongs to one CPU only if the result is tied to a CPU and the times
                // were read per CPU. Otherwise it is worded as the whole system's, with the number
                // of CPUs where known.
                const bool own = result.cpu && context.cpuTimesPerCpu;
                const std::string cpus =
                    context.facts.cpus && !own ? " of " + std::to_string(*context.facts.cpus) + " CPUs" : "";
                warnings.push_back({"system_busy",
                    run + RowName(row.requestNs) + (own ? ": its CPU was busy, " : ": the system was busy, ") +
                        Fixed(100 * *busy, 0) + "% of its " + (own ? "time" : "CPU time") + cpus +
                        " in use during the row; a sleep may then wait for a CPU after its timer fires",
                    with({NumberFigure("system_busy", "share", *busy)})});
            }
            const SleepStatistics& statistics = result.perRun[index][rowIndex].statistics;
            // A single early sleep is enough. The shortest sleep is then the one furthest below
            // the request, since the row's sleeps share one request.
            if (statistics.early > 0) {
                warnings.push_back({"early_sleeps",
                    run + RowName(row.requestNs) + ": " + std::to_string(statistics.early) + " of " +
                        std::to_string(statistics.count) + " sleeps ended before their request (shortest " +
                        MsText(static_cast<double>(statistics.minNs)) + " ms)",
                    with({WholeFigure("early", {}, static_cast<std::int64_t>(statistics.early)),
                        WholeFigure("count", {}, static_cast<std::int64_t>(statistics.count)),
                        NumberFigure("shortest", "ms", static_cast<double>(statistics.minNs) / NanosecondsPerMs)})});
            }
        }
    }
    return warnings;
}

} // namespace

// Puts the measurement-wide warnings first, then those of each result in the order given, adding
// to each row warning the labels that RowWarnings leaves out.
std::vector<Warning> MeasurementWarnings(
    const ReportContext& context, const std::vector<MechanismResult>& mechanisms, bool byMechanism, bool severalWays)
{
    std::vector<Warning> warnings = TimerRequestWarnings(context);
    for (const MechanismResult& mechanism : mechanisms) {
        // Each warning is a copy, so it can be relabelled here and then moved into the list.
        for (Warning warning : RowWarnings(mechanism, context)) {
            // A result may have no mechanism, hence the null test. The mechanism's figure is added
            // even when only one way was measured; its name enters the sentence only when there
            // are several.
            if (byMechanism && mechanism.mechanism != nullptr) {
                if (severalWays) {
                    warning.message = std::string(mechanism.mechanism->name) + ": " + warning.message;
                }
                warning.figures.insert(warning.figures.begin(), NameFigure("mechanism", mechanism.mechanism->name));
            }
            // Runs after the mechanism's label, so the CPU ends up outermost: the sentence reads
            // CPU, mechanism, run, row, and the figures begin in the order cpu, mechanism, run,
            // request.
            if (mechanism.cpu) {
                warning.message = CpuName(mechanism) + ": " + warning.message;
                warning.figures.insert(warning.figures.begin(), WholeFigure("cpu", "", *mechanism.cpu));
            }
            warnings.push_back(std::move(warning));
        }
    }
    return warnings;
}
