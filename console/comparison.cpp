// Mechanisms side by side.
#include "comparison.h"

#include "detail_report.h"
#include "sleep_statistics.h"

#include <cstdlib>
#include <optional>

namespace {

constexpr std::int64_t NanosecondsPerMs = 1000000;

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
        if (release_) {
            release_();
        }
    }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    const std::function<void()>& release_;
};

struct Figures {
    const MechanismResult* result;
    std::uint32_t request;
    SleepStatistics statistics;
};

// Each measured mechanism's statistics for row `row`, over all its runs.
std::vector<Figures> RowFigures(const std::vector<MechanismResult>& results, std::size_t row)
{
    std::vector<Figures> figures;
    for (const MechanismResult& result : results) {
        if (!result.missing.empty() || result.runs.empty() || row >= result.runs.front().rows.size()) {
            continue;
        }
        const std::uint32_t request = result.runs.front().rows[row].request;
        figures.push_back({&result, request,
            DescribeSleeps(PooledSleeps(result.runs, row), std::int64_t{request} * NanosecondsPerMs)});
    }
    return figures;
}

// The closest median to the request; a tie goes to the lower p99 (or max).
std::size_t Closest(const std::vector<Figures>& figures)
{
    std::size_t best = 0;
    for (std::size_t index = 1; index < figures.size(); ++index) {
        const auto distance = [](const Figures& f) {
            return std::llabs(
                f.statistics.p50Ns.value_or(f.statistics.maxNs) - std::int64_t{f.request} * NanosecondsPerMs);
        };
        const auto tail = [](const Figures& f) { return f.statistics.p99Ns.value_or(f.statistics.maxNs); };
        if (distance(figures[index]) < distance(figures[best]) ||
            (distance(figures[index]) == distance(figures[best]) && tail(figures[index]) < tail(figures[best]))) {
            best = index;
        }
    }
    return best;
}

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
            MechanismResult result{mechanism, mechanism->missing(), {}};
            if (result.missing.empty()) {
                if (starting) {
                    starting(*mechanism);
                }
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
    std::string text = "Each way of sleeping, in ms (* the median closest to the request):\n";
    text += "request  " + Left("mechanism", 17) + RightAligned("p50", 8) + RightAligned("p99", 9) +
        RightAligned("max", 9) + RightAligned("mean", 9) + RightAligned("early", 7) + "\n";
    for (std::size_t row = 0; row < RowCount(results); ++row) {
        const std::vector<Figures> figures = RowFigures(results, row);
        const std::size_t best = Closest(figures);
        for (std::size_t index = 0; index < figures.size(); ++index) {
            const SleepStatistics& s = figures[index].statistics;
            text += RightAligned(index == 0 ? std::to_string(figures[index].request) + " ms" : "", 7) + "  " +
                Left(figures[index].result->mechanism->name, 17) +
                RightAligned(s.p50Ns ? MsText(static_cast<double>(*s.p50Ns)) : MissingFigure, 8) +
                RightAligned(s.p99Ns ? MsText(static_cast<double>(*s.p99Ns)) : MissingFigure, 9) +
                RightAligned(MsText(static_cast<double>(s.maxNs)), 9) + RightAligned(MsText(s.meanNs), 9) +
                RightAligned(std::to_string(s.early), 7) + (index == best && figures.size() > 1 ? "  *" : "") + "\n";
        }
    }
    for (const MechanismResult& result : results) {
        if (!result.missing.empty()) {
            text += std::string(result.mechanism->name) + ": " + result.missing + "\n";
        }
    }
    return text;
}

std::string ComparisonVerdict(const std::vector<MechanismResult>& results)
{
    const std::vector<Figures> figures = RowFigures(results, 0);
    if (figures.empty()) {
        return "No way of sleeping could be measured here.";
    }
    const Figures& best = figures[Closest(figures)];
    const SleepStatistics& s = best.statistics;
    std::string verdict = "For " + std::to_string(best.request) + " ms waits " + best.result->mechanism->label +
        (figures.size() > 1 ? " is closest here: " : " gives here: ") +
        MsText(static_cast<double>(s.p50Ns.value_or(s.maxNs))) + " ms median, " +
        (s.p99Ns ? MsText(static_cast<double>(*s.p99Ns)) + " ms p99"
                 : MsText(static_cast<double>(s.maxNs)) + " ms at most");
    // Beside the classic one, or the next best when it is the classic one.
    const Figures* other = nullptr;
    for (const Figures& f : figures) {
        if (&f != &best && (other == nullptr || std::string(f.result->mechanism->name) == ClassicMechanism)) {
            other = &f;
        }
    }
    if (other != nullptr) {
        const SleepStatistics& o = other->statistics;
        verdict += "; " + std::string(other->result->mechanism->label) + " gives " +
            MsText(static_cast<double>(o.p50Ns.value_or(o.maxNs))) + " ms";
    }
    return verdict + ".";
}

std::string MechanismsJson(const std::vector<MechanismResult>& results, const ReportContext& context)
{
    std::string json = "[";
    for (std::size_t index = 0; index < results.size(); ++index) {
        const MechanismResult& result = results[index];
        json += (index ? ",\n    " : "\n    ") + std::string("{\"name\": ") + JsonString(result.mechanism->name) +
            ", \"description\": " + JsonString(result.mechanism->description) +
            ", \"available\": " + (result.missing.empty() ? "true" : "false") +
            ", \"reason\": " + (result.missing.empty() ? std::string("null") : JsonString(result.missing)) +
            ",\n      \"runs\": " +
            (result.missing.empty() ? RunsJson(result.runs, context, "      ") : std::string("null")) + "}";
    }
    return json + "\n  ]";
}
