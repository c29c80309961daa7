// The late cause of each row: its shares, and the reading in words.
#include "late_cause.h"

#include "figure_text.h"
#include "names.h"

#include <algorithm>
#include <cmath>

namespace {

// Where the longest sleeps woke, as a clause for the reading.
std::string MovedText(const RowFigures& row)
{
    if (!row.longestMoved) {
        return {};
    }
    const std::string longest = std::to_string(row.longest.size()) + " longest";
    return *row.longestMoved == 0 ? "; the " + longest + " woke on the CPU of the sleep before them"
                                  : "; " + std::to_string(*row.longestMoved) + " of the " + longest +
            " woke on another CPU than the sleep before them";
}

// What a reading says beside a row's own figures: the timer slack the
// thread had (where the platform has one), the timer interval where the
// way's wake waits for its tick, the slowest idle state to leave, the
// power-throttling opt-out where this version honours it but refused it,
// and whether load threads of this program ran beside the row.
struct CauseContext {
    // Whose time the row's shares are of: the system's, or with --cpus its
    // CPU's ("CPU 3's time").
    std::string timeOf = "the system's CPU time";
    std::string stealOf = "the CPU time";
    std::string busyOne = "the system"; // what was busy: the system, or with --cpus "the CPU"
    std::optional<std::uint64_t> slackNs;
    std::optional<std::uint32_t> interval100ns;
    std::optional<IdleState> deepestIdle;
    std::optional<std::string> optOutRefused;
    bool loaded = false;
};

std::string PercentText(double share)
{
    return Fixed(100.0 * share, 0) + " %";
}

// Of the row's lateness, how much a delay of at most `eachNs` a wake can
// account for, sleep by sleep.
double BoundedLatenessNs(const RowFigures& row, std::uint64_t eachNs)
{
    double ns = 0;
    VisitSleeps(row.distribution, [&](std::int64_t sleepNs, std::uint64_t count) {
        const double late = static_cast<double>(std::max<std::int64_t>(0, sleepNs - row.requestNs));
        ns += std::min(late, static_cast<double>(eachNs)) * static_cast<double>(count);
    });
    return ns;
}

// Each reason's share of the row's lateness from what was read around its
// series, null where it was not read or is none; and its sentence, given
// the share in ms.
std::optional<double> WaitingShare(const RowFigures& row, const CauseContext&)
{
    return row.waitedNs && *row.waitedNs > 0 ? std::optional(static_cast<double>(*row.waitedNs)) : std::nullopt;
}

std::string WaitingText(const std::string& ms, const RowFigures& row, const CauseContext&)
{
    const std::uint64_t switches = row.involuntarySwitches.value_or(0);
    return ms + " waiting for a CPU while the thread could run" +
        (switches == 1         ? std::string(" (it was preempted once)")
                : switches > 1 ? " (it was preempted " + std::to_string(switches) + " times)"
                               : std::string());
}

std::optional<double> SlackShare(const RowFigures& row, const CauseContext& context)
{
    return context.slackNs && *context.slackNs > 0 ? std::optional(BoundedLatenessNs(row, *context.slackNs))
                                                   : std::nullopt;
}

std::string SlackText(const std::string& ms, const RowFigures&, const CauseContext& context)
{
    return "up to " + ms + " from the timer slack (" + std::to_string(*context.slackNs) + " ns a wake)";
}

std::optional<double> TimerIntervalShare(const RowFigures& row, const CauseContext& context)
{
    return context.interval100ns && *context.interval100ns > 0
        ? std::optional(BoundedLatenessNs(row, std::uint64_t{*context.interval100ns} * 100))
        : std::nullopt;
}

std::string TimerIntervalText(const std::string& ms, const RowFigures&, const CauseContext& context)
{
    return "up to " + ms + " waiting for the timer's tick (" + IntervalText(*context.interval100ns) + " a wake)";
}

std::optional<double> IdleExitShare(const RowFigures& row, const CauseContext& context)
{
    return context.deepestIdle && context.deepestIdle->exitLatencyUs > 0
        ? std::optional(BoundedLatenessNs(row, std::uint64_t{context.deepestIdle->exitLatencyUs} * 1000))
        : std::nullopt;
}

std::string IdleExitText(const std::string& ms, const RowFigures&, const CauseContext& context)
{
    return "up to " + ms + " leaving the slowest idle state, " + context.deepestIdle->name + " (" +
        std::to_string(context.deepestIdle->exitLatencyUs) + " µs a wake, by the kernel's figure)";
}

// Time the CPU was away over the row's span, which delays a wake that falls
// in it.
std::optional<double> StealShare(const RowFigures& row, const CauseContext&)
{
    return row.stealShare && *row.stealShare > 0
        ? std::optional(std::round(*row.stealShare * static_cast<double>(row.fineElapsedNs)))
        : std::nullopt;
}

std::string StealText(const std::string& ms, const RowFigures& row, const CauseContext& context)
{
    return "about " + ms + " while the hypervisor gave " + context.stealOf + " elsewhere (" +
        Fixed(100.0 * *row.stealShare, 1) + " % steal)";
}

// A reason a row's sleeps were late: its kind and name (in the JSON and for
// scripts), how its figure is known, and where it is a share, its share
// and its sentence. A new reason is a row here and the reading that feeds
// it.
struct LateReason {
    LateKind kind;
    const char* name;
    const char* how;
    std::optional<double> (*share)(const RowFigures&, const CauseContext&);
    std::string (*sentence)(const std::string& ms, const RowFigures&, const CauseContext&);
};

// The shares in the order they are read, which orders equal ones.
constexpr LateReason Reasons[] = {
    {LateKind::Waiting, "waiting", "measured", WaitingShare, WaitingText},
    {LateKind::Slack, "slack", "at most", SlackShare, SlackText},
    {LateKind::TimerInterval, "timer-interval", "at most", TimerIntervalShare, TimerIntervalText},
    {LateKind::IdleExit, "idle-exit", "at most", IdleExitShare, IdleExitText},
    {LateKind::Steal, "steal", "about", StealShare, StealText},
    {LateKind::TimerChanged, "timer-changed", "", nullptr, nullptr},
    {LateKind::Busy, "busy", "", nullptr, nullptr},
    {LateKind::Unexplained, "unexplained", "", nullptr, nullptr},
};

// Row by row in the order of LateKind, so that a kind finds its row.
constexpr bool InKindOrder()
{
    std::size_t at = 0;
    for (const LateReason& reason : Reasons) {
        if (static_cast<std::size_t>(reason.kind) != at++) {
            return false;
        }
    }
    return at == static_cast<std::size_t>(LateKind::Unexplained) + 1;
}
static_assert(InKindOrder(), "a row for each kind, in the kinds' order");

const LateReason& ReasonOf(LateKind kind)
{
    return Reasons[static_cast<std::size_t>(kind)];
}

// Each measured share of the row's lateness, largest first.
std::vector<LateShare> SharesOf(const RowFigures& row, const CauseContext& context)
{
    std::vector<LateShare> shares;
    for (const LateReason& reason : Reasons) {
        if (reason.share == nullptr) {
            continue;
        }
        if (const std::optional<double> ns = reason.share(row, context)) {
            shares.push_back({reason.kind, *ns});
        }
    }
    std::stable_sort(shares.begin(), shares.end(), [](const LateShare& a, const LateShare& b) { return a.ns > b.ns; });
    return shares;
}

// A share in words, with its figure.
std::string ShareText(const LateShare& share, const RowFigures& row, const CauseContext& context)
{
    return ReasonOf(share.kind).sentence(MsText(share.ns) + " ms", row, context);
}

// The reading of what ReadAroundSeries found, in words: each share with
// its figure, what is left, then what else was seen.
LateCause Reading(const RowFigures& row, const CauseContext& context)
{
    LateCause cause;
    cause.shares = SharesOf(row, context);
    double accounted = 0;
    for (const LateShare& share : cause.shares) {
        accounted += share.ns;
    }
    cause.unexplainedNs = std::max(0.0, row.latenessNs - accounted);
    std::string text = "late by " + MsText(row.latenessNs) + " ms in all";
    if (cause.shares.empty()) {
        text += "; nothing measured accounts for it";
    } else {
        text += ":";
        for (std::size_t at = 0; at < cause.shares.size(); ++at) {
            text += (at == 0 ? " " : ", ") + ShareText(cause.shares[at], row, context);
        }
        text += cause.unexplainedNs > 0 ? "; " + MsText(cause.unexplainedNs) + " ms left unexplained"
                                        : "; together these can account for all of it";
    }
    // Not counted is unknown, not none.
    const bool noSteal = !row.stealShare && row.systemBusy;
    if (!row.waitedNs || noSteal) {
        text += std::string("; no count of ") +
            (!row.waitedNs && noSteal ? "waits for a CPU or of steal"
                    : noSteal         ? "steal"
                                      : "waits for a CPU") +
            " on this system";
    }
    const bool busy = row.systemBusy && *row.systemBusy >= BusySystemShare;
    if (row.systemBusy) {
        const std::string among = context.loaded ? " (its load threads among it)" : "";
        const std::string wasBusy = busy ? ": " + context.busyOne + " was busy" : "";
        // The kernel counts CPU time by sampling at its ticks, which a thread
        // that wakes briefly between them escapes; this program's own time is
        // exact. Where the sample reads less, this program's time is what is
        // known to have been in use.
        // Only where the figures shown differ: "at least 0 %" beside "0 %"
        // would say nothing.
        if (row.ownShare && *row.ownShare > *row.systemBusy &&
            PercentText(*row.ownShare) != PercentText(*row.systemBusy)) {
            text += "; at least " + PercentText(*row.ownShare) + " of " + context.timeOf +
                " in use over the row, by this program" + among + " (the kernel's sampling at its ticks counted " +
                PercentText(*row.systemBusy) + ")" + wasBusy;
        } else {
            text += "; " + PercentText(*row.systemBusy) + " of " + context.timeOf + " in use over the row" +
                (row.ownShare ? ", " + PercentText(*row.ownShare) + " by this program" + among : std::string()) +
                wasBusy;
        }
    }
    if (row.timerChanged100ns) {
        text += "; the timer interval changed during the row, from " + IntervalText(row.timerChanged100ns->first) +
            " to " + IntervalText(row.timerChanged100ns->second) + ", not by this program";
    }
    if (context.optOutRefused) {
        text += "; the opt-out of power throttling for the timer was " + *context.optOutRefused;
    }
    cause.message = std::move(text);
    if (row.timerChanged100ns) {
        cause.kind = LateKind::TimerChanged;
    } else if (!cause.shares.empty() && cause.shares.front().ns >= cause.unexplainedNs) {
        cause.kind = cause.shares.front().kind;
    } else if (!row.waitedNs && busy) {
        cause.kind = LateKind::Busy;
    } else {
        cause.kind = LateKind::Unexplained;
    }
    return cause;
}

// The reading, and where the longest sleeps woke.
LateCause ReadCause(const RowFigures& row, const CauseContext& context)
{
    LateCause cause = Reading(row, context);
    cause.message += MovedText(row);
    return cause;
}

// What the reading of `mechanism`'s rows says beside their figures. A
// SCHED_FIFO thread's wakes take no slack, whatever it reads, nor does a way
// whose expiry the slack does not delay (a timerfd); only a way whose wake
// waits for the timer's tick is bounded by its interval.
CauseContext CauseContextOf(const MechanismResult& mechanism, const ReportContext& context)
{
    CauseContext causeContext;
    const bool slackFree = mechanism.mechanism != nullptr && mechanism.mechanism->slackFree;
    causeContext.slackNs = context.realtimePolicy || slackFree ? std::nullopt : MeasuredTimer(context).slackNs;
    if (mechanism.mechanism != nullptr && mechanism.mechanism->intervalBound) {
        causeContext.interval100ns = MeasuredTimer(context).current100ns;
    }
    causeContext.deepestIdle = context.facts.deepestIdle;
    const std::optional<std::string>& optOut = context.facts.powerThrottlingOptOut;
    if (optOut && *optOut != "succeeded" && context.facts.powerThrottlingHonoured.value_or(false)) {
        causeContext.optOutRefused = *optOut;
    }
    causeContext.loaded = Loaded(mechanism);
    if (mechanism.cpu && context.cpuTimesPerCpu) {
        causeContext.timeOf = CpuName(mechanism) + "'s time";
        causeContext.stealOf = causeContext.timeOf;
        causeContext.busyOne = "the CPU";
    }
    return causeContext;
}

void ReadRows(std::vector<RowFigures>& rows, const CauseContext& context)
{
    for (RowFigures& row : rows) {
        if (row.timed) {
            row.cause = ReadCause(row, context);
        }
    }
}

} // namespace

void ReadCauses(MechanismResult& mechanism, const ReportContext& context)
{
    const CauseContext causeContext = CauseContextOf(mechanism, context);
    ReadRows(mechanism.pooled, causeContext);
    for (std::vector<RowFigures>& rows : mechanism.perRun) {
        ReadRows(rows, causeContext);
    }
}

const char* LateKindName(LateKind kind)
{
    return ReasonOf(kind).name;
}

const char* LateKindHow(LateKind kind)
{
    return ReasonOf(kind).how;
}
