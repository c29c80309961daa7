// The text of a measurement on every CPU at once.
#include "cpu_report.h"

#include "cpu_list.h"
#include "figure_text.h"
#include "text_report.h"
#include "units.h"
#include "utf8.h"

#include <algorithm>

namespace {

// The request column: "request" wide, or as wide as the widest request.
std::size_t RequestWidth(const Result& result)
{
    std::size_t width = 7;
    for (const MechanismResult& cpu : result.mechanisms) {
        for (const RowFigures& row : cpu.pooled) {
            width = std::max(width, RequestText(row.requestNs).size());
        }
    }
    return width;
}

// The CPUs that measured `mechanism`, each with its rows.
std::vector<const MechanismResult*> CpusOf(const Result& result, const SleepMechanism* mechanism)
{
    std::vector<const MechanismResult*> cpus;
    for (const MechanismResult& cpu : result.mechanisms) {
        if (cpu.cpu && cpu.missing.empty() && cpu.mechanism == mechanism) {
            cpus.push_back(&cpu);
        }
    }
    return cpus;
}

// The ways each CPU measured, in order: the first CPU's.
std::vector<const SleepMechanism*> Ways(const Result& result)
{
    std::vector<const SleepMechanism*> ways;
    for (const MechanismResult& way : result.mechanisms) {
        if (way.cpu && way.cpu == result.mechanisms.front().cpu) {
            ways.push_back(way.mechanism);
        }
    }
    return ways;
}

// Per request, a line per CPU: the statistics table less its p90, so that a
// CPU column fits in 80 columns.
std::string StatisticsTable(const Result& result, const std::vector<const MechanismResult*>& cpus)
{
    const std::size_t width = RequestWidth(result);
    std::size_t widths[] = {width, 5, 7, 8, 8, 8, 8, 8, 8, 7};
    const char* titles[] = {"request", "CPU", "count", "min", "p50", "p99", "max", "mean", "stddev", "early"};
    std::vector<std::vector<std::string>> lines;
    const std::size_t rows = cpus.front()->pooled.size();
    for (std::size_t row = 0; row < rows; ++row) {
        for (const MechanismResult* cpu : cpus) {
            if (row >= cpu->pooled.size()) {
                continue;
            }
            std::vector<std::string> cells = StatisticsCells(cpu->pooled[row], false);
            cells.erase(cells.begin() + 4); // p90
            cells.insert(cells.begin() + 1, std::to_string(*cpu->cpu));
            lines.push_back(std::move(cells));
        }
    }
    return AlignedTable(widths, titles, lines);
}

// Per request, the longest sleeps of all the CPUs: which thread's, and where
// each woke.
std::string LongestTable(const Result& result, const std::vector<const MechanismResult*>& cpus)
{
    std::size_t widths[] = {RequestWidth(result), 8, 11, 14, 9};
    const char* titles[] = {"request", "ms", "ended (s)", "thread's CPU", "woke on"};
    std::vector<std::vector<std::string>> lines;
    for (std::size_t row = 0; row < cpus.front()->pooled.size(); ++row) {
        std::vector<std::pair<LongSleep, std::uint32_t>> longest;
        for (const MechanismResult* cpu : cpus) {
            if (row < cpu->pooled.size()) {
                for (const LongSleep& sleep : cpu->pooled[row].longest) {
                    longest.emplace_back(sleep, *cpu->cpu);
                }
            }
        }
        std::stable_sort(
            longest.begin(), longest.end(), [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
        longest.resize(std::min(longest.size(), LongestShown));
        for (const auto& [sleep, cpu] : longest) {
            lines.push_back({RequestText(cpus.front()->pooled[row].requestNs), MsText(static_cast<double>(sleep.ns)),
                Fixed(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond, 3), std::to_string(cpu),
                sleep.cpu >= 0 ? std::to_string(sleep.cpu) : MissingFigure});
        }
    }
    return std::string(LongestHeading) + "\n" + AlignedTable(widths, titles, lines);
}

// One way's tables: a line per CPU per request, the longest sleeps, why
// each CPU's were late.
std::string WayTables(const Result& result, const std::vector<const MechanismResult*>& cpus)
{
    std::string text = TimedByHeading(*cpus.front(), result.context) + "\n" + MethodsNote + "\n";
    text += StatisticsTable(result, cpus);
    text += "\n" + LongestTable(result, cpus);
    text += "\n" + std::string(LateHeading) + "\n";
    for (std::size_t row = 0; row < cpus.front()->pooled.size(); ++row) {
        for (const MechanismResult* cpu : cpus) {
            if (row < cpu->pooled.size()) {
                text += Wrapped(RequestText(cpu->pooled[row].requestNs) + " on " + CpuName(*cpu) + ": " +
                        cpu->pooled[row].cause.message,
                    80, "    ");
            }
        }
    }
    return text;
}

bool AnyWorse(const CpuVerdict& verdict)
{
    return std::any_of(
        verdict.cpus.begin(), verdict.cpus.end(), [](const CpuStanding& standing) { return standing.worse; });
}

// A figure of each CPU not named worse, lowest to highest.
std::string RangeText(const std::vector<std::int64_t>& figures)
{
    const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
    return *low == *high ? MsText(static_cast<double>(*low)) + " ms"
                         : MsText(static_cast<double>(*low)) + " to " + MsText(static_cast<double>(*high)) + " ms";
}

} // namespace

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

std::string CpuVerdictText(const CpuVerdict& verdict, const SystemFacts& facts)
{
    bool canTell = false;
    bool tailTold = false; // some CPU's p99 could be compared
    bool tailWorse = false;
    for (const CpuStanding& standing : verdict.cpus) {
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
    if (worse.empty()) {
        return "no CPU stands out (" + name + " " + RangeText(rest) +
            (rest.size() == 2 ? " on both" : " on all " + std::to_string(rest.size())) +
            (tailTold ? "" : "; too few sleeps to compare their p99") + ")";
    }
    std::stable_sort(worse.begin(), worse.end(),
        [&](const CpuStanding* a, const CpuStanding* b) { return figure(*a) > figure(*b); });
    std::vector<std::string> named;
    for (const CpuStanding* standing : worse) {
        const std::string said = CpuFactsText(*standing->cpu->cpu, facts);
        named.push_back(CpuName(*standing->cpu) + (said.empty() ? "" : " (" + said + ")") + " " + name + " " +
            MsText(static_cast<double>(figure(*standing))) + " ms");
    }
    const std::string against = rest.empty()
        ? std::string("every CPU worse than the others")
        : "against " + RangeText(rest) + " on the other " + std::to_string(rest.size());
    return Listed(named) + " " + against + ", worse beyond the noise";
}

std::string CpuTables(const Result& result)
{
    const std::vector<const SleepMechanism*> ways = Ways(result);
    std::string text;
    if (!result.context.facts.offlineCpus.empty()) {
        text += Wrapped(CpusText(result.context.facts.offlineCpus) + " offline, left out.") + "\n";
    }
    const bool several = ways.size() > 1;
    for (const SleepMechanism* way : ways) {
        const std::vector<const MechanismResult*> cpus = CpusOf(result, way);
        if (cpus.empty() || cpus.front()->pooled.empty()) {
            continue;
        }
        text += several ? "\n== " + std::string(way->name) + " ==\n" : std::string();
        text += WayTables(result, cpus);
    }
    if (CpuVerdictsListed(result)) {
        text += "\nAcross the CPUs, beyond the noise (p50 by blocks, p99 by sleeps beyond):\n";
        for (const CpuVerdict& verdict : result.cpuVerdicts) {
            text +=
                Wrapped(RequestText(verdict.requestNs) + (several ? " " + std::string(verdict.mechanism->name) : "") +
                        ": " + CpuVerdictText(verdict, result.context.facts) + ".",
                    80, "    ");
        }
    }
    return text;
}

bool VerdictIsAcrossCpus(const Result& result)
{
    return !result.cpuVerdicts.empty() && !(result.load && !result.load->checks.empty());
}

bool CpuVerdictsListed(const Result& result)
{
    return !result.cpuVerdicts.empty() && !(VerdictIsAcrossCpus(result) && result.cpuVerdicts.size() == 1);
}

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
            auto at = std::find_if(
                named.begin(), named.end(), [&](const auto& cpu) { return cpu.first->cpu == standing.cpu->cpu; });
            if (at == named.end()) {
                named.emplace_back(standing.cpu, std::vector<std::string>{});
                at = named.end() - 1;
            }
            at->second.push_back(row);
        }
        if (!anyWorse) {
            (canTell ? none : tooFew).push_back(row);
        }
    }
    const auto rows = [](const std::vector<std::string>& names) {
        return std::to_string(names.size()) + " (" + Listed(names) + ")";
    };
    std::vector<std::string> parts;
    for (const auto& [cpu, worse] : named) {
        const std::string said = CpuFactsText(*cpu->cpu, result.context.facts);
        parts.push_back(
            CpuName(*cpu) + (said.empty() ? "" : " (" + said + ")") + " worse beyond the noise in " + rows(worse));
    }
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
