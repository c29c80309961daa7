// The text of a measurement on every CPU at once.
#include "cpu_report.h"

#include "cpu_list.h"
#include "figure_text.h"
#include "tables.h"
#include "text_table.h"
#include "units.h"
#include "utf8.h"
#include "verdict_wording.h"
#include "wording.h"

#include <algorithm>

namespace {

// The request column: "request" wide, or as wide as the widest request.
std::size_t RequestWidth(const Result& result)
{
    // Taken over every result, even those the tables leave out, so the request column keeps one
    // width in both tables and for each way.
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
    // The pointers lead into result.mechanisms, so the list holds only while the result lives and
    // that vector is unchanged. Mechanisms are matched by address, not by name.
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
        // With results (CPU 0, A), (CPU 0, B), (CPU 1, A), (CPU 1, B) this gives A, B. If the
        // first result has no CPU set, nothing matches and the list is empty; front() is reached
        // only when there is a result.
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
    // Worked out once per CPU, then turned round so that the CPUs of one request stand together:
    // with two CPUs and two requests, request 1 on both CPUs, then request 2 on both.
    std::vector<std::vector<StatisticsRow>> byCpu;
    for (const MechanismResult* cpu : cpus) {
        byCpu.push_back(StatisticsRowsOf(*cpu));
    }
    std::vector<StatisticsRow> rows;
    // The first CPU sets the number of requests, so cpus must not be empty. A CPU with fewer rows
    // is passed over where it has none.
    for (std::size_t row = 0; row < cpus.front()->pooled.size(); ++row) {
        for (const std::vector<StatisticsRow>& cpu : byCpu) {
            if (row < cpu.size()) {
                rows.push_back(cpu[row]);
            }
        }
    }
    return StatisticsText(rows, ColumnsOf(TextCpusView, {Stat::Way}), RequestWidth(result));
}

// Per request, the longest sleeps of all the CPUs: which thread's, and where
// each woke.
std::string LongestTable(const Result& result, const std::vector<const MechanismResult*>& cpus)
{
    // Widths, titles and the cells of each line below share one column order and must change
    // together.
    std::size_t widths[] = {RequestWidth(result), 8, 11, 14, 9};
    const char* titles[] = {"request", "ms", "ended (s)", "thread's CPU", "woke on"};
    std::vector<std::vector<std::string>> lines;
    for (std::size_t row = 0; row < cpus.front()->pooled.size(); ++row) {
        // Each sleep is paired with its thread's CPU, because the sleep's own cpu field says where
        // it woke.
        std::vector<std::pair<LongSleep, std::uint32_t>> longest;
        for (const MechanismResult* cpu : cpus) {
            if (row < cpu->pooled.size()) {
                for (const LongSleep& sleep : cpu->pooled[row].longest) {
                    longest.emplace_back(sleep, *cpu->cpu);
                }
            }
        }
        // Stable, so sleeps of equal length stay in CPU order.
        std::stable_sort(
            longest.begin(), longest.end(), [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
        // The min keeps resize from padding a short list with empty sleeps. The cut comes after
        // merging, so one CPU may fill all the lines.
        longest.resize(std::min(longest.size(), LongestShown));
        // The first CPU's request labels the whole group: rows at the same index must stand for
        // the same request on each CPU.
        for (const auto& [sleep, cpu] : longest) {
            // Converted to double before dividing, so 2500000000 ns prints as 2.500 and not 2. A
            // negative cpu means the waking CPU is not known.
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

} // namespace

std::string CpuTables(const Result& result)
{
    const std::vector<const SleepMechanism*> ways = Ways(result);
    std::string text;
    if (!result.context.facts.offlineCpus.empty()) {
        text += Wrapped(CpusText(result.context.facts.offlineCpus) + " offline, left out.") + "\n";
    }
    // Counts the ways before any is skipped, so a heading still names the way when only one ends
    // up with tables.
    const bool several = ways.size() > 1;
    for (const SleepMechanism* way : ways) {
        const std::vector<const MechanismResult*> cpus = CpusOf(result, way);
        // The table helpers call cpus.front() unchecked, so this test must come first. A first CPU
        // without rows drops the way, whatever the others hold.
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
