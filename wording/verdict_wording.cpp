// The verdicts in words, as every view says them: the closing sentence,
// each row's across the CPUs, and what a comparison or the conditions found.
#include "verdict_wording.h"

#include "figure_text.h"
#include "units.h"
#include "wording.h"

#include <algorithm>

namespace {

// How the timer came to be as measured, in brackets.
std::string TimerSource(const ReportContext& context)
{
    // The first setting found is the one named: a raise, then an asked resolution, then an asked
    // slack. When several are set, the later ones go unmentioned.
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
        // The granted interval may be absent even though one was asked for, and then reads
        // "unknown".
        return " (--resolution asked " + IntervalText(*context.askedResolution100ns) + ", granted " +
            (context.grantedResolution100ns ? IntervalText(*context.grantedResolution100ns) : std::string("unknown")) +
            ")";
    }
    if (context.askedSlackNs) {
        return " (set by --slack " + std::to_string(*context.askedSlackNs) + ")";
    }
    return " (not raised)";
}

// "1.073 ms median"; a row of one sleep has no median, only that sleep.
std::string Median(const RowFigures& f)
{
    // One sleep of 1,073,000 ns with no median gives "1.073 ms, its one sleep", so that a single
    // figure is not passed off as a median.
    if (!f.statistics.p50Ns && f.statistics.count == 1) {
        return MsText(static_cast<double>(f.statistics.maxNs)) + " ms, its one sleep";
    }
    return MsText(static_cast<double>(f.statistics.p50Ns.value_or(f.statistics.maxNs))) + " ms median";
}

// Without a p99 the longest sleep stands in, and the words change to "at most" so that the reader
// can tell which figure it is.
std::string Tail(const RowFigures& f)
{
    return f.statistics.p99Ns ? MsText(static_cast<double>(*f.statistics.p99Ns)) + " ms p99"
                              : MsText(static_cast<double>(f.statistics.maxNs)) + " ms at most";
}

// Several ways side by side: which is closest in the first row, and why
// where the platform documents a reason.
std::string ComparisonVerdict(const Result& result)
{
    if (result.verdicts.empty()) {
        return "No way of sleeping could be measured here.";
    }
    // Only the first request is put in words. Its index is 0 in the verdicts and in `pooled`
    // alike, so the ways named here need at least one pooled row.
    const RowVerdict& verdict = result.verdicts.front();
    const RowFigures& best = verdict.best->pooled.front();
    const std::string label = verdict.best->mechanism->label;
    const std::string waits = "For " + RequestText(best.requestNs) + " waits ";
    // This has to return before the search below: with a single measured way `other` would stay
    // null and be dereferenced.
    if (verdict.kind == RowVerdict::Kind::Alone) {
        return waits + label + " gives here: " + Median(best) + ", " + Tail(best) + ".";
    }
    // Beside the classic one, or the next best when it is the classic one.
    const MechanismResult* other = nullptr;
    // The first measured way other than the best is taken, then replaced if the classic one comes
    // later. With the best first, then B, then the classic, B is picked and gives way to the
    // classic; if the classic is the best, B stays.
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (&mechanism != verdict.best && mechanism.missing.empty() &&
            (other == nullptr || std::string(mechanism.mechanism->name) == ClassicMechanism)) {
            other = &mechanism;
        }
    }
    const RowFigures& otherRow = other->pooled.front();
    const std::string otherLabel = other->mechanism->label;
    // `lowerTail` is read for this kind alone. It names the way whose tail beats that of the way
    // with the closest median, so neither is called closest.
    if (verdict.kind == RowVerdict::Kind::Mixed) {
        const RowFigures& shorter = verdict.lowerTail->pooled.front();
        return waits + label + " has the closest median (" + MsText(best.statistics.p50Ns) + " ms) but " +
            verdict.lowerTail->mechanism->label + " the shorter tail (" + Tail(shorter) + " against " + Tail(best) +
            ").";
    }
    // Too few sleeps is kept apart from "no difference" below: here the test could not be made,
    // there it was made and found nothing beyond the noise.
    if (verdict.kind == RowVerdict::Kind::CannotTell) {
        return waits + "the sleeps are too few to tell the ways of sleeping apart (" + TooFewBlocks(verdict.unsure) +
            "): " + label + " gives " + Median(best) + ", " + otherLabel + " " + Median(otherRow) + ".";
    }
    if (verdict.kind == RowVerdict::Kind::NoDifference) {
        return waits + "no way of sleeping is closer than the others beyond the noise: " + label + " gives " +
            Median(best) + ", " + otherLabel + " " + Median(otherRow) + ".";
    }
    // What is left is the Closest kind, the only one that gets a reason added. A new kind needs
    // its own branch above, or it would be announced as closest.
    std::string sentence = waits + label + " is closest here: " + Median(best) + ", " + Tail(best) + "; " + otherLabel +
        " gives " + Median(otherRow) + ", " + Tail(otherRow);
    // The reason, where the platform documents one.
    const TimerState& timer = MeasuredTimer(result.context);
    // The slack is shown only when it was read and is above 1 ns, since otherwise there is next to
    // nothing for a timerfd to be spared.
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
    // An empty sentence means that nothing was measured; callers get it as it is.
    if (measured == nullptr || measured->pooled.empty()) {
        return {};
    }
    const ReportContext& context = result.context;
    const RowFigures& first = measured->pooled.front();
    // The platform is judged by the kind of timer state recorded, not by the build, so the wording
    // follows the result.
    const bool windows = context.timerBefore.kind == TimerState::Kind::Interval;
    // Named by what made it: the classic call, or the mechanism asked for.
    const std::string request = RequestMsText(first.requestNs);
    // On Windows a measured row of 1 ms is "Sleep(1)". A replayed one is "A 1 ms sleep", since the
    // samples do not show which call made them.
    std::string sleep = windows && !context.replayed ? "Sleep(" + request + ")" : "A " + request + " ms sleep";
    // `mechanism` may be null here, and the wording above then stands; the pointer is tested
    // before its name is read.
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
        // Rows that were not timed have no percentiles, so the average comes from the first row of
        // the first run instead of the pooled figures.
        verdict =
            sleep + " lasts " + Fixed(measured->runs.front().rows.front().average, 3) + " ms on average (tick counter)";
    }
    // A samples file keeps no timer.
    if (context.replayed) {
        return verdict + ".";
    }
    // From here on the sentence describes the timer, so the order of the pieces matters: the
    // setting, then how it came about in brackets, then the ", which" clauses that refer back to
    // it.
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

// What a comparison says over all its rows, as "of 6 compared rows: 2
// worse beyond the noise (…), 4 within the noise.": each call that holds a
// row with how many and their names, then the rows it could not compare.
std::string SummaryText(const ComparisonSummary& summary, const std::string& missingFrom)
{
    std::vector<std::string> parts;
    // The count is passed beside the names because rows within the noise are counted but not
    // named. A call that holds no row is left out, so no "0 worse" appears.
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
    // Rows that could not be compared get a sentence of their own, outside the "of N compared
    // rows" count.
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

} // namespace

namespace {

// Goes by the `worse` flag of a standing, not by its p50 and p99 changes: a CPU may have a changed
// figure without being named worse.
bool AnyWorse(const CpuVerdict& verdict)
{
    return std::any_of(
        verdict.cpus.begin(), verdict.cpus.end(), [](const CpuStanding& standing) { return standing.worse; });
}

// A figure of each CPU not named worse, lowest to highest.
std::string RangeText(const std::vector<std::int64_t>& figures)
{
    // The list must not be empty, as both iterators are dereferenced. CpuVerdictText keeps to
    // this: with no CPU worse the list holds every CPU, and otherwise it checks for an empty one
    // first.
    const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
    return *low == *high ? MsText(static_cast<double>(*low)) + " ms"
                         : MsText(static_cast<double>(*low)) + " to " + MsText(static_cast<double>(*high)) + " ms";
}

} // namespace

// Returns an empty text both for a CPU not described and for one with nothing to say, so callers
// test for empty before they add brackets.
std::string CpuFactsText(std::uint32_t cpu, const SystemFacts& facts)
{
    for (const CpuFacts& described : facts.cpuFacts) {
        if (described.cpu != cpu) {
            continue;
        }
        std::vector<std::string> said;
        if (described.isolated) {
            said.emplace_back("isolated");
        }
        if (described.nohzFull) {
            said.emplace_back("nohz_full");
        }
        if (described.cpusetIsolated) {
            said.emplace_back("an isolated cpuset");
        }
        // What all share sets none apart.
        const auto differ = [&](std::optional<std::uint32_t> CpuFacts::*field) {
            return std::any_of(facts.cpuFacts.begin(), facts.cpuFacts.end(),
                [&](const CpuFacts& other) { return other.*field != described.*field; });
        };
        // The field is tested first because it is dereferenced in the text: a CPU with no group
        // could differ from the rest and have nothing to print.
        if (described.group && differ(&CpuFacts::group)) {
            said.push_back("processor group " + std::to_string(*described.group));
        }
        if (described.efficiencyClass && differ(&CpuFacts::efficiencyClass)) {
            said.push_back("efficiency class " + std::to_string(*described.efficiencyClass));
        }
        std::string text;
        for (const std::string& fact : said) {
            text += (text.empty() ? "" : ", ") + fact;
        }
        return text;
    }
    return {};
}

// Returns a clause without a closing full stop, as CpusVerdictSentence puts it into a longer
// sentence. One figure, the p99 or the p50, is chosen for all CPUs, so that those named and the
// range they stand against can be compared.
std::string CpuVerdictText(const CpuVerdict& verdict, const SystemFacts& facts)
{
    bool canTell = false;
    bool tailTold = false; // some CPU's p99 could be compared
    bool tailWorse = false;
    for (const CpuStanding& standing : verdict.cpus) {
        // One figure that could be compared on one CPU is enough to go on; the "too few" answer
        // needs both figures of all CPUs to be untold.
        canTell = canTell || standing.p50 != Change::CannotTell || standing.p99 != Change::CannotTell;
        tailTold = tailTold || standing.p99 != Change::CannotTell;
        tailWorse = tailWorse || (standing.worse && standing.p99 == Change::Worse);
    }
    if (!canTell) {
        return "too few sleeps to compare the CPUs (each needs " + std::to_string(MinimumBlocks) + " blocks)";
    }
    const bool anyWorse = AnyWorse(verdict);
    // The figure that stands out or was compared: the p99, or the median
    // where only it stood out or could be compared.
    const bool tail = anyWorse ? tailWorse : tailTold;
    const auto figure = [&](const CpuStanding& standing) {
        const SleepStatistics& statistics = standing.cpu->pooled[verdict.row].statistics;
        // A percentile the row cannot support gives way to its longest sleep, so a CPU with few
        // sleeps still has a figure to sort and to show.
        return tail ? statistics.p99Ns.value_or(statistics.maxNs) : statistics.p50Ns.value_or(statistics.maxNs);
    };
    const std::string name = tail ? "p99" : "p50";
    std::vector<const CpuStanding*> worse;
    std::vector<std::int64_t> rest;
    for (const CpuStanding& standing : verdict.cpus) {
        if (standing.worse) {
            worse.push_back(&standing);
        } else {
            rest.push_back(figure(standing));
        }
    }
    // `rest` then holds all the CPUs, and its size is the number compared. The added note appears
    // when only medians could be compared, so that a quiet p50 is not read as a quiet tail.
    if (worse.empty()) {
        return "no CPU stands out (" + name + " " + RangeText(rest) +
            (rest.size() == 2 ? " on both" : " on all " + std::to_string(rest.size())) +
            (tailTold ? "" : "; too few sleeps to compare their p99") + ")";
    }
    // Longest first, and CPUs with equal figures keep the order of the verdict.
    std::stable_sort(worse.begin(), worse.end(),
        [&](const CpuStanding* a, const CpuStanding* b) { return figure(*a) > figure(*b); });
    std::vector<std::string> named;
    for (const CpuStanding* standing : worse) {
        // The CPU number is read unchecked, so standings must come from ways measured on a given
        // CPU.
        const std::string said = CpuFactsText(*standing->cpu->cpu, facts);
        named.push_back(CpuName(*standing->cpu) + (said.empty() ? "" : " (" + said + ")") + " " + name + " " +
            MsText(static_cast<double>(figure(*standing))) + " ms");
    }
    // When every CPU is worse there is no range to give, and RangeText could not take the empty
    // list.
    const std::string against = rest.empty()
        ? std::string("every CPU worse than the others")
        : "against " + RangeText(rest) + " on the other " + std::to_string(rest.size());
    return Listed(named) + " " + against + ", worse beyond the noise";
}

// A load with checks takes the closing sentence first, so this must agree with the order of the
// branches in VerdictSentence.
bool VerdictIsAcrossCpus(const Result& result)
{
    return !result.cpuVerdicts.empty() && !(result.load && !result.load->checks.empty());
}

// A single verdict is left out of the list only when the closing sentence already tells it. One
// verdict without a load gives false; the same one beside a load, or two verdicts, gives true.
bool CpuVerdictsListed(const Result& result)
{
    return !result.cpuVerdicts.empty() && !(VerdictIsAcrossCpus(result) && result.cpuVerdicts.size() == 1);
}

// Needs at least one CPU verdict, which VerdictIsAcrossCpus has checked for VerdictSentence. One
// verdict is told with its figures; several are gathered by CPU, with only the names of the rows.
// The number of CPUs is taken from the first verdict.
std::string CpusVerdictSentence(const Result& result)
{
    const CpuVerdict& first = result.cpuVerdicts.front();
    const std::string across = "Across " + std::to_string(first.cpus.size()) + " CPUs at once";
    const bool several = SeveralWays(result);
    if (result.cpuVerdicts.size() == 1) {
        const std::string row = several ? "the " + RequestText(first.requestNs) + " " + first.mechanism->name + " row"
                                        : RequestText(first.requestNs) + " sleeps";
        return across + ", " + row + ": " + CpuVerdictText(first, result.context.facts) + ".";
    }
    // Each CPU named worse with its rows, in the order first named.
    std::vector<std::pair<const MechanismResult*, std::vector<std::string>>> named;
    std::vector<std::string> none;
    std::vector<std::string> tooFew;
    for (const CpuVerdict& verdict : result.cpuVerdicts) {
        const std::string row =
            RequestText(verdict.requestNs) + (several ? " " + std::string(verdict.mechanism->name) : "");
        bool canTell = false;
        bool anyWorse = false;
        for (const CpuStanding& standing : verdict.cpus) {
            canTell = canTell || standing.p50 != Change::CannotTell || standing.p99 != Change::CannotTell;
            if (!standing.worse) {
                continue;
            }
            anyWorse = true;
            // Matched by CPU number, not by address: with several ways the same CPU has a result
            // for each, and these must join in one entry. The vector, searched in order, also
            // keeps the order in which CPUs were first named.
            auto at = std::find_if(
                named.begin(), named.end(), [&](const auto& cpu) { return cpu.first->cpu == standing.cpu->cpu; });
            if (at == named.end()) {
                named.emplace_back(standing.cpu, std::vector<std::string>{});
                // Adding an element may move the vector's storage, so the iterator is taken anew.
                at = named.end() - 1;
            }
            at->second.push_back(row);
        }
        // A row with a worse CPU is already listed under that CPU. The others go to one of two
        // lists, so that a row too short to compare is not reported as one where no CPU stands
        // out.
        if (!anyWorse) {
            (canTell ? none : tooFew).push_back(row);
        }
    }
    const auto rows = [](const std::vector<std::string>& names) {
        return std::to_string(names.size()) + " (" + Listed(names) + ")";
    };
    std::vector<std::string> parts;
    // A row with two worse CPUs is counted under both, so the counts in the sentence may add up to
    // more than its number of rows.
    for (const auto& [cpu, worse] : named) {
        const std::string said = CpuFactsText(*cpu->cpu, result.context.facts);
        parts.push_back(
            CpuName(*cpu) + (said.empty() ? "" : " (" + said + ")") + " worse beyond the noise in " + rows(worse));
    }
    // Nothing was worse and nothing too short, so `none` holds all the rows, and their number says
    // enough without a list.
    if (parts.empty() && tooFew.empty()) {
        return across + ", no CPU stands out in any of the " + std::to_string(none.size()) + " rows.";
    }
    if (!none.empty()) {
        parts.push_back("no CPU stands out in " + rows(none));
    }
    if (!tooFew.empty()) {
        parts.push_back("too few sleeps to compare them in " + rows(tooFew));
    }
    return across + ", of " + std::to_string(result.cpuVerdicts.size()) + " rows: " + Listed(parts) + ".";
}

std::string LoadHeading(const Result& result)
{
    // Loaded minus idle makes a positive shift a longer sleep beside the load. The brackets are
    // handed to LoadThreadsText rather than written here, so that they belong to its text.
    return "Beside the load" + LoadThreadsText(result.context, " (", ")") +
        " against idle; a shift is loaded minus idle, " + ShiftsAre + ":";
}

// Requires a baseline, which is dereferenced unchecked here and in the two functions below.
std::string BaselineHeading(const Result& result)
{
    const BaselineComparison& comparison = *result.baseline;
    const std::size_t measurements = comparison.measurements;
    // The bracket opened before "made by" closes only after ShiftsAre, in the last piece. The part
    // on drift is added from two measurements on, as one has no spread to count as noise.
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
    // `timerDiffers` is both the flag and the text: when set, it holds the present run's setting
    // for the sentence.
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

// The first sentence is there for any baseline, the second only when a regression limit was given.
std::vector<std::string> BaselineSummary(const Result& result)
{
    const BaselineComparison& comparison = *result.baseline;
    std::vector<std::string> sentences{"Against the baseline, " + SummaryText(comparison.summary, "the baseline")};
    if (comparison.maxRegression) {
        const ComparisonSummary& summary = comparison.summary;
        // A row whose p50 and p99 both cannot tell is compared, not checked.
        std::size_t checked = summary.compared;
        for (const BaselineCheck& check : comparison.checks) {
            // With 6 rows compared and one untold in both figures, `checked` is 5, and the text
            // reads "the 5 rows it could check of 6 compared". The count is unsigned, so each such
            // check must also be part of `compared`, or it would wrap.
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
        // This list is wider than what was subtracted above: a row with only its p99 untold still
        // counts as checked, by its p50, and is named here with "(p99)".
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

std::string ThresholdsHeading(const Result& result)
{
    std::size_t crossed = 0;
    std::size_t checks = 0;
    for (const ThresholdCheck& check : result.thresholds) {
        crossed += check.crossed ? 1 : 0;
        // Only checks that had a figure count. Of three, one without a figure and one crossed, the
        // heading says "1 of 2 checks crossed (exit status 3)"; with none crossed no status is
        // given.
        checks += check.value ? 1 : 0;
    }
    // A stop's status is the stop's, whatever was crossed.
    const std::string status = result.context.stoppedEarly ? " (stopped early: exit status 130)" : " (exit status 3)";
    return "Thresholds: " + (crossed == 0 ? std::string("none") : std::to_string(crossed)) + " of " +
        std::to_string(checks) + (checks == 1 ? " check" : " checks") + " crossed" + (crossed > 0 ? status : "");
}

std::string VerdictSentence(const Result& result)
{
    // Beside a load, the answer is what the load did to every row, each
    // loaded row against its idle twin.
    if (result.load && !result.load->checks.empty()) {
        // A thread count of 0 cannot be worded as a number of threads, so the load is then named
        // without one.
        return "Beside " +
            (result.context.loadThreads > 0 ? LoadThreadsText(result.context, "", "") : std::string("the load")) +
            ", against idle, " + SummaryText(result.load->summary, "the idle run");
    }
    // On every CPU at once, the answer is how they compare.
    if (VerdictIsAcrossCpus(result)) {
        return CpusVerdictSentence(result);
    }
    // Both conditions are needed: without `byMechanism`, or with a single way, the sentence
    // describes the first measured way alone.
    return result.byMechanism && SeveralWays(result) ? ComparisonVerdict(result) : SingleVerdict(result);
}
