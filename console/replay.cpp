// A measurement replayed from its samples file.
#include "replay.h"

#include "wording.h"

#include <algorithm>
#include <deque>
#include <map>

namespace {

// The replayed ways: named as the file names them, and sleeping never.
std::deque<std::string> wayNames;
std::deque<SleepMechanism> replayedWays;

std::string NothingMissing()
{
    return {};
}

void NothingHeld()
{
}

constexpr const char* ReplayedDescription = "as the samples file recorded it";

} // namespace

std::vector<const SleepMechanism*> ReplayedWays(const RecordedSamples& samples)
{
    wayNames.clear();
    replayedWays.clear();
    std::vector<const SleepMechanism*> ways;
    if (!samples.byMechanism) {
        return ways; // the test run's own Sleep
    }
    for (const RecordedRow& row : samples.rows) {
        if (std::find(wayNames.begin(), wayNames.end(), row.mechanism) != wayNames.end()) {
            continue;
        }
        wayNames.push_back(row.mechanism);
        // The classic one's name means a different call on each platform,
        // so no way takes this platform's description.
        const bool classic =
            row.mechanism == ClassicMechanism || row.mechanism == std::string(ClassicMechanism) + LoadedSuffix;
        replayedWays.push_back({wayNames.back().c_str(), ReplayedDescription, wayNames.back().c_str(), NothingMissing,
            NothingHeld, NothingHeld, nullptr, 1, classic});
        ways.push_back(&replayedWays.back());
    }
    return ways;
}

std::vector<MechanismRuns> ReplayedRuns(const RecordedSamples& samples, const std::vector<const SleepMechanism*>& ways)
{
    // Every row is planned for the most sleeps any run made of its request.
    std::map<std::int64_t, std::size_t> planned;
    std::vector<std::int32_t> cpus;
    for (const RecordedRow& row : samples.rows) {
        planned[row.requestNs] = std::max(planned[row.requestNs], row.sleeps.size());
        if (std::find(cpus.begin(), cpus.end(), row.threadCpu) == cpus.end()) {
            cpus.push_back(row.threadCpu);
        }
    }
    std::sort(cpus.begin(), cpus.end());
    // A thread measured its ways in turns where it had more than one.
    const bool turns = ways.size() > 1;
    std::vector<MechanismRuns> measured;
    const std::vector<const SleepMechanism*> each = ways.empty() ? std::vector<const SleepMechanism*>{nullptr} : ways;
    for (const std::int32_t cpu : cpus) {
        for (const SleepMechanism* way : each) {
            MechanismRuns runs{way, {}, {}};
            if (cpu >= 0) {
                runs.cpu = static_cast<std::uint32_t>(cpu);
            }
            for (const RecordedRow& row : samples.rows) {
                if (row.threadCpu != cpu || (way != nullptr && row.mechanism != way->name)) {
                    continue;
                }
                while (runs.runs.size() < row.run) {
                    runs.runs.emplace_back();
                }
                const auto most = static_cast<std::int32_t>(planned[row.requestNs]);
                const std::int64_t turnSleeps = BlocksFor(most).p50Size;
                RowDetail detail = RowDetailFor(most);
                std::int64_t sleptNs = 0;
                for (std::size_t at = 0; at < row.sleeps.size(); ++at) {
                    const bool seriesBegins = at == 0 || (turns && static_cast<std::int64_t>(at) % turnSleeps == 0);
                    // A pinned thread's series begins on its CPU; elsewhere
                    // the file cannot say where.
                    const std::int32_t before = seriesBegins ? row.threadCpu : row.sleeps[at - 1].cpu;
                    TakeInSleep(detail, row.requestNs, row.sleeps[at], before);
                    sleptNs += row.sleeps[at].ns;
                }
                EndBlocks(detail.blocks);
                const auto sleeps = static_cast<std::int64_t>(row.sleeps.size());
                detail.series = turns ? static_cast<std::int32_t>((sleeps + turnSleeps - 1) / turnSleeps) : 1;
                detail.fineElapsedNs = sleptNs;
                runs.runs[row.run - 1].rows.push_back(
                    {row.requestNs, static_cast<std::int32_t>(sleeps), 0, 0.0, std::move(detail)});
            }
            // A run with no row of this way (a measurement stopped early) is
            // not one of its runs.
            std::erase_if(runs.runs, [](const RunResult& run) { return run.rows.empty(); });
            if (!runs.runs.empty()) {
                measured.push_back(std::move(runs));
            }
        }
    }
    return measured;
}

std::string ReplaySentence(const std::string& shownPath)
{
    return "Replayed from '" + shownPath +
        "': every figure is of the sleeps it recorded; what only the live run read is not in it (the system, its "
        "clocks and timer, the tick counter's averages, the CPU time around each row, why the sleeps were late, "
        "the phase and a load's threads), and is not shown.";
}

void KeepWhatSleepsTell(Result& result)
{
    result.summary.clear();
    // Of the warnings, only the early sleeps are the sleeps' own: the rest
    // weigh them against the tick counter, the timer or the CPU time.
    std::erase_if(result.warnings, [](const Warning& warning) { return warning.kind != "early_sleeps"; });
    for (MechanismResult& mechanism : result.mechanisms) {
        for (RowFigures& row : mechanism.pooled) {
            row.cause = {};
        }
        for (std::vector<RowFigures>& rows : mechanism.perRun) {
            for (RowFigures& row : rows) {
                row.cause = {};
            }
        }
    }
}

namespace {

// Members a replay cannot know, wherever they stand: a row's tick and fine
// spans, the CPU time and timer around it, why its sleeps were late; what
// the system says of a CPU.
constexpr const char* UnknownAnywhere[] = {"elapsed_ms", "average_ms", "paused_ns", "fine_elapsed_ns",
    "fine_average_ms", "tick_average_ms", "tick_bound_ms", "system_busy_share", "late", "timer_before", "timer_after",
    "isolated", "nohz_full", "cpuset_isolated", "smt_siblings", "package", "cpuset", "efficiency_class",
    "processor_group", "offline", "cpu_time_of"};
// And those of the document itself.
constexpr const char* UnknownAtTop[] = {
    "platform", "clock", "raise", "stopped_early", "summary", "phase", "scheduling", "resolution"};

void Scrub(Json& value)
{
    for (std::size_t at = 0; at < value.items.size(); ++at) {
        if (value.kind == Json::Kind::Object &&
            std::find(std::begin(UnknownAnywhere), std::end(UnknownAnywhere), value.keys[at]) !=
                std::end(UnknownAnywhere)) {
            value.items[at] = Json{};
            continue;
        }
        Scrub(value.items[at]);
    }
}

Json* Member(Json& object, const std::string& key)
{
    for (std::size_t at = 0; at < object.keys.size(); ++at) {
        if (object.keys[at] == key) {
            return &object.items[at];
        }
    }
    return nullptr;
}

} // namespace

void ScrubReplayJson(Json& document, const std::string& path)
{
    Scrub(document);
    for (const char* key : UnknownAtTop) {
        if (Json* member = Member(document, key)) {
            *member = Json{};
        }
    }
    if (Json* load = Member(document, "load"); load != nullptr && load->kind == Json::Kind::Object) {
        for (const char* key : {"threads", "where"}) {
            if (Json* member = Member(*load, key)) {
                *member = Json{};
            }
        }
    }
    // Each run's lines are the six lines of its tick averages: none here.
    JsonAdd(document, "replay",
        JsonObject({{"file", JsonText(path)},
            {"unknown",
                JsonText(
                    "the system, its clocks and timer, the tick counter's averages, the CPU time around each "
                    "row, why the sleeps were late, the phase and a load's threads: only a live run reads them")}}));
}

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

std::string ReplayedTables(const std::string& text)
{
    std::string kept;
    bool skipping = false;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A block that only a live run fills, with the blank line before it.
        if (line.find("  tick average  fine average") != std::string::npos || line.rfind(LateHeading, 0) == 0) {
            skipping = true;
            if (kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\n\n") == 0) {
                kept.pop_back();
            }
            continue;
        }
        if (skipping && !line.empty()) {
            continue;
        }
        skipping = false;
        kept += line + "\n";
    }
    // "Each sleep in ms by CLOCK_MONOTONIC over 3 runs:": the live run's clock.
    ReplaceAll(kept, "Each sleep in ms by  ", "Each sleep in ms as recorded ");
    ReplaceAll(kept, "Each sleep in ms by :", "Each sleep in ms as recorded:");
    return kept;
}
