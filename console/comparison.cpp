// Mechanisms side by side.
#include "comparison.h"

#include "detail_report.h"
#include "sleep_statistics.h"
#include "units.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Pads by bytes, not by displayed columns. Text already at or past `width` comes back whole, and
// the size test keeps the unsigned subtraction from wrapping round to a huge count.
std::string Left(const std::string& text, std::size_t width)
{
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

// A release that runs however the measurement ends.
class Release {
public:
    explicit Release(const std::function<void()>& release) : release_(release) { }
    ~Release()
    {
        // Calling an empty std::function throws, and a throw out of a destructor ends the program,
        // so a setting without a release is passed over here.
        if (release_) {
            release_();
        }
    }
    // A copy would run the same release a second time.
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    // A reference, not a copy: the function given must outlive this object. In WhileHeld it
    // belongs to the caller's HeldSetting, which does.
    const std::function<void()>& release_;
};

// What one mechanism did in one row. `result` points into the caller's results vector, so a
// Figures is good only while that vector lives and keeps its elements in place.
struct Figures {
    const MechanismResult* result;
    std::uint32_t request;
    SleepStatistics statistics;
    std::optional<RankInterval> p50;
    std::optional<RankInterval> p99;
};

// Each measured mechanism's statistics for row `row`, over all its runs.
std::vector<Figures> RowFigures(const std::vector<MechanismResult>& results, std::size_t row)
{
    std::vector<Figures> figures;
    for (const MechanismResult& result : results) {
        // Mechanisms without figures for this row are left out, so an index into the returned
        // vector is not an index into `results`; go through `result` to get back to the mechanism.
        if (!result.missing.empty() || result.runs.empty() || row >= result.runs.front().rows.size()) {
            continue;
        }
        const std::uint32_t request = result.runs.front().rows[row].request;
        std::vector<std::int64_t> sleeps = PooledSleeps(result.runs, row);
        // One sorted vector serves the statistics and both intervals, so the sort has to come
        // before all three calls.
        std::sort(sleeps.begin(), sleeps.end());
        // The request is widened before it is multiplied: 5000 ms is 5,000,000,000 ns, more than
        // 32 bits hold.
        figures.push_back({&result, request, DescribeSleeps(sleeps, std::int64_t{request} * NanosecondsPerMs),
            PercentileInterval(sleeps, 50), PercentileInterval(sleeps, 99)});
    }
    return figures;
}

// The closest median to the request; a tie goes to the lower p99 (or max).
std::size_t Closest(const std::vector<Figures>& figures)
{
    // The index returned is usable only if `figures` has an element; JudgeRow returns before this
    // call when it has none.
    std::size_t best = 0;
    for (std::size_t index = 1; index < figures.size(); ++index) {
        const auto distance = [](const Figures& f) {
            // Early and late count alike: for a 1 ms request, a median of 0.95 ms (50,000 ns away)
            // beats one of 1.06 ms (60,000 ns away). The longest sleep stands in where there is no
            // median.
            return std::llabs(
                f.statistics.p50Ns.value_or(f.statistics.maxNs) - std::int64_t{f.request} * NanosecondsPerMs);
        };
        const auto tail = [](const Figures& f) { return f.statistics.p99Ns.value_or(f.statistics.maxNs); };
        // Both comparisons are strict, so on a full tie the mechanism measured earlier stays.
        if (distance(figures[index]) < distance(figures[best]) ||
            (distance(figures[index]) == distance(figures[best]) && tail(figures[index]) < tail(figures[best]))) {
            best = index;
        }
    }
    return best;
}

// Below this no difference counts, whatever the intervals: runs made one
// after another drift by about this much.
std::int64_t NoiseFloorNs(std::uint32_t request)
{
    // The two limits meet at 1 ms, where 1 % is 10,000 ns; a 15 ms request has a floor of 150,000
    // ns.
    return std::max<std::int64_t>(MeaningfulFloorNs, std::int64_t{request} * NanosecondsPerMs / 100);
}

// How far the interval lies from the request at least and at most.
RankInterval DistanceFrom(const RankInterval& interval, std::int64_t requestNs)
{
    if (interval.lowNs >= requestNs) {
        return {interval.lowNs - requestNs, interval.highNs - requestNs};
    }
    // Below the request the ends change places: for a request of 1,000,000 ns, the interval
    // 900,000 to 950,000 lies 50,000 to 100,000 away.
    if (interval.highNs <= requestNs) {
        return {requestNs - interval.highNs, requestNs - interval.lowNs};
    }
    // The interval holds the request, so the least distance is 0 and the longer side gives the
    // most: 990,000 to 1,030,000 around 1,000,000 gives 0 to 30,000.
    return {0, std::max(requestNs - interval.lowNs, interval.highNs - requestNs)};
}

// Whether `a`'s median is closer to the request than `b`'s beyond the noise.
bool MedianCloser(const Figures& a, const Figures& b)
{
    // Without both intervals nothing can be claimed; JudgeRow then takes the pair as not
    // different.
    if (!a.p50 || !b.p50) {
        return false;
    }
    const std::int64_t requestNs = std::int64_t{a.request} * NanosecondsPerMs;
    // The worst case of `a` is held against the best case of `b`. For 1 ms, if `a` reaches at most
    // 60,000 ns from the request, `b` must start more than 70,000 ns away.
    return DistanceFrom(*a.p50, requestNs).highNs + NoiseFloorNs(a.request) < DistanceFrom(*b.p50, requestNs).lowNs;
}

// Whether `a`'s p99 lies above `b`'s beyond the noise; never where the count
// cannot support a p99.
bool TailLonger(const Figures& a, const Figures& b)
{
    // The whole interval of `a` must clear that of `b` and the floor: at 1 ms, a lower end of
    // 1,300,000 ns is longer than an upper end of 1,280,000 ns, as 1,290,000 is still below it.
    return a.statistics.p99Ns && b.statistics.p99Ns && a.p99 && b.p99 &&
        a.p99->lowNs > b.p99->highNs + NoiseFloorNs(a.request);
}

} // namespace

// Finds the closest median first, then tests that one mechanism against each other one. The
// pointers in the verdict lead into `results`, which must outlive it.
RowVerdict JudgeRow(const std::vector<MechanismResult>& results, std::size_t row)
{
    const std::vector<Figures> figures = RowFigures(results, row);
    RowVerdict verdict;
    // `best` stays null here, which is how VerdictsJson knows a row without figures.
    if (figures.empty()) {
        return verdict;
    }
    verdict.request = figures.front().request;
    const std::size_t best = Closest(figures);
    verdict.best = figures[best].result;
    if (figures.size() == 1) {
        verdict.kind = RowVerdict::Kind::Alone;
        return verdict;
    }
    verdict.kind = RowVerdict::Kind::Closest;
    for (std::size_t index = 0; index < figures.size(); ++index) {
        if (index == best) {
            continue;
        }
        // A longer tail outranks whatever the medians say and ends the search, so `lowerTail` is
        // the first mechanism in order with a shorter tail, not necessarily the shortest.
        if (TailLonger(figures[best], figures[index])) {
            verdict.kind = RowVerdict::Kind::Mixed;
            verdict.lowerTail = figures[index].result;
            return verdict;
        }
        // No return here: a later mechanism may still turn the row into Mixed.
        if (!MedianCloser(figures[best], figures[index]) && verdict.kind == RowVerdict::Kind::Closest) {
            verdict.kind = RowVerdict::Kind::NoDifference;
        }
    }
    return verdict;
}

namespace {

// The first run of the first measured mechanism sets the number of rows for the table and the
// JSON.
std::size_t RowCount(const std::vector<MechanismResult>& results)
{
    for (const MechanismResult& result : results) {
        if (result.missing.empty() && !result.runs.empty()) {
            return result.runs.front().rows.size();
        }
    }
    return 0;
}

} // namespace

void WhileHeld(const HeldSetting& held, const std::function<void()>& measure)
{
    if (held.make) {
        held.make();
    }
    // Built only after `make` has returned: if that throws, nothing is held and `release` does not
    // run. From here on it runs even if `measure` throws.
    const Release release(held.release);
    measure();
}

std::vector<MechanismResult> MeasureMechanisms(const std::vector<const SleepMechanism*>& mechanisms, int runs,
    bool raise, const TimingCalls& timing, const RunObserver& observer, DetailClocks clocks, const HeldSetting& held,
    const std::function<void(const SleepMechanism&)>& starting)
{
    std::vector<MechanismResult> results;
    WhileHeld(held, [&] {
        for (const SleepMechanism* mechanism : mechanisms) {
            // A mechanism that is missing still gets its entry, with the reason and no runs, so
            // the results match `mechanisms` one for one and in order.
            MechanismResult result{mechanism, mechanism->missing(), {}};
            if (result.missing.empty()) {
                if (starting) {
                    starting(*mechanism);
                }
                // `clocks` is this function's own copy, so changing its mechanism each turn leaves
                // the caller's untouched.
                clocks.mechanism = mechanism;
                result.runs = MeasureRuns(runs, raise, timing, observer, &clocks);
            }
            results.push_back(std::move(result));
        }
    });
    return results;
}

std::string ComparisonTable(const std::vector<MechanismResult>& results)
{
    std::string text = "Each way of sleeping, in ms (* closest to the request beyond the noise):\n";
    text += "request  " + Left("mechanism", 17) + RightAligned("p50", 8) + RightAligned("p99", 9) +
        RightAligned("max", 9) + RightAligned("mean", 9) + RightAligned("early", 7) + "\n";
    for (std::size_t row = 0; row < RowCount(results); ++row) {
        const std::vector<Figures> figures = RowFigures(results, row);
        // Judged from the same `results` as the figures, so the pointers can be compared below to
        // find the line to mark.
        const RowVerdict verdict = JudgeRow(results, row);
        for (std::size_t index = 0; index < figures.size(); ++index) {
            const SleepStatistics& s = figures[index].statistics;
            // The request is written only on the first line of its group; the others leave the
            // column blank.
            text += RightAligned(index == 0 ? std::to_string(figures[index].request) + " ms" : "", 7) + "  " +
                Left(figures[index].result->mechanism->name, 17) +
                RightAligned(s.p50Ns ? MsText(static_cast<double>(*s.p50Ns)) : MissingFigure, 8) +
                RightAligned(s.p99Ns ? MsText(static_cast<double>(*s.p99Ns)) : MissingFigure, 9) +
                RightAligned(MsText(static_cast<double>(s.maxNs)), 9) + RightAligned(MsText(s.meanNs), 9) +
                RightAligned(std::to_string(s.early), 7) +
                (verdict.kind == RowVerdict::Kind::Closest && figures[index].result == verdict.best ? "  *" : "") +
                "\n";
        }
    }
    for (const MechanismResult& result : results) {
        if (!result.missing.empty()) {
            text += std::string(result.mechanism->name) + ": " + result.missing + "\n";
        }
    }
    return text;
}

std::string ComparisonVerdict(const std::vector<MechanismResult>& results, const ReportContext& context)
{
    // The sentence speaks for the first row only; the table and VerdictsJson go through the
    // others.
    const std::vector<Figures> figures = RowFigures(results, 0);
    if (figures.empty()) {
        return "No way of sleeping could be measured here.";
    }
    const RowVerdict verdict = JudgeRow(results, 0);
    // JudgeRow built its own figures, so the match is made by the address of the MechanismResult
    // both point to.
    const auto find = [&](const MechanismResult* result) -> const Figures& {
        for (const Figures& f : figures) {
            if (f.result == result) {
                return f;
            }
        }
        return figures.front();
    };
    const auto median = [](const Figures& f) {
        return MsText(static_cast<double>(f.statistics.p50Ns.value_or(f.statistics.maxNs))) + " ms";
    };
    const auto tail = [](const Figures& f) {
        return f.statistics.p99Ns ? MsText(static_cast<double>(*f.statistics.p99Ns)) + " ms p99"
                                  : MsText(static_cast<double>(f.statistics.maxNs)) + " ms at most";
    };
    const Figures& best = find(verdict.best);
    const std::string label = best.result->mechanism->label;
    const std::string waits = "For " + std::to_string(best.request) + " ms waits ";
    if (verdict.kind == RowVerdict::Kind::Alone) {
        return waits + label + " gives here: " + median(best) + " median, " + tail(best) + ".";
    }
    // Beside the classic one, or the next best when it is the classic one.
    const Figures* other = nullptr;
    // Takes the first mechanism that isn't the best, then gives way to the classic one if that
    // turns up. As Alone has already returned, at least two figures exist and `other` is set.
    for (const Figures& f : figures) {
        if (&f != &best && (other == nullptr || std::string(f.result->mechanism->name) == ClassicMechanism)) {
            other = &f;
        }
    }
    const std::string otherLabel = other->result->mechanism->label;
    if (verdict.kind == RowVerdict::Kind::Mixed) {
        const Figures& shorter = find(verdict.lowerTail);
        return waits + label + " has the closest median (" + median(best) + ") but " +
            shorter.result->mechanism->label + " the shorter tail (" + tail(shorter) + " against " + tail(best) + ").";
    }
    if (verdict.kind == RowVerdict::Kind::NoDifference) {
        return waits + "no way of sleeping is closer than the others beyond the noise: " + label + " gives " +
            median(best) + " median, " + otherLabel + " " + median(*other) + ".";
    }
    std::string sentence = waits + label + " is closest here: " + median(best) + " median, " + tail(best) + "; " +
        otherLabel + " gives " + median(*other) + " median, " + tail(*other);
    // The reason, where the platform documents one.
    const TimerState& timer = MeasuredTimer(context);
    // Added only when timerfd has won the row and the slack is known and above 1 ns. The
    // std::string makes the comparison one of text, not of pointers.
    if (std::string(best.result->mechanism->name) == "timerfd" && timer.slackNs && *timer.slackNs > 1) {
        sentence +=
            "; a timerfd is not subject to the thread's timer slack (" + std::to_string(*timer.slackNs) + " ns here)";
    }
    return sentence + ".";
}

std::string VerdictsJson(const std::vector<MechanismResult>& results)
{
    // Indexed by the value of RowVerdict::Kind, so the texts must keep the order of its
    // enumerators.
    static constexpr const char* Kinds[] = {"alone", "closest", "no meaningful difference", "mixed"};
    std::string json = "[";
    for (std::size_t row = 0; row < RowCount(results); ++row) {
        const RowVerdict verdict = JudgeRow(results, row);
        if (verdict.best == nullptr) {
            continue;
        }
        // "closest" is null unless the verdict is Closest or Alone, while "closest_median" names
        // the mechanism in any case, so a reader can tell a win from a mere lead.
        json += std::string(row ? ",\n    " : "\n    ") + "{\"request_ms\": " + std::to_string(verdict.request) +
            ", \"verdict\": " + JsonString(Kinds[static_cast<int>(verdict.kind)]) + ", \"closest\": " +
            (verdict.kind == RowVerdict::Kind::Closest || verdict.kind == RowVerdict::Kind::Alone
                    ? JsonString(verdict.best->mechanism->name)
                    : std::string("null")) +
            ", \"closest_median\": " + JsonString(verdict.best->mechanism->name) + ", \"shorter_tail\": " +
            (verdict.lowerTail ? JsonString(verdict.lowerTail->mechanism->name) : std::string("null")) + "}";
    }
    // More than the opening bracket means a row was written; otherwise the array closes at once as
    // "[]".
    return json + (json.size() > 1 ? "\n  ]" : "]");
}

std::string MechanismsJson(const std::vector<MechanismResult>& results, const ReportContext& context)
{
    std::string json = "[";
    for (std::size_t index = 0; index < results.size(); ++index) {
        const MechanismResult& result = results[index];
        // Mechanisms that were not measured are listed too, with "available" false, their reason,
        // and null for "runs" rather than an empty array.
        json += (index ? ",\n    " : "\n    ") + std::string("{\"name\": ") + JsonString(result.mechanism->name) +
            ", \"description\": " + JsonString(result.mechanism->description) +
            ", \"available\": " + (result.missing.empty() ? "true" : "false") +
            ", \"reason\": " + (result.missing.empty() ? std::string("null") : JsonString(result.missing)) +
            ",\n      \"runs\": " +
            (result.missing.empty() ? RunsJson(result.runs, context, "      ") : std::string("null")) + "}";
    }
    return json + "\n  ]";
}
