// The JSON view.
#include "json_report.h"

#include "late_cause.h"
#include "verdict_wording.h"

#include "units.h"

#include <algorithm>
#include <cstdint>

namespace {

// A figure's call as scripts read it.
const char* ChangeName(Change call)
{
    // The call's number is the index, so these words must stand in the order of Change's
    // enumerators, and a call numbered past 3 would read beyond the array. CpusJson holds the same
    // four words in a table of its own; change both together.
    static constexpr const char* Calls[] = {"none", "worse", "better", "cannot tell"};
    return Calls[static_cast<int>(call)];
}

// One direction of the tail test: the length counted beyond, how many of
// each side's sleeps lay beyond it, whether the tested side's p99 lateness
// was twice the reference's, and the p-value.
Json TailJson(const std::optional<TailTest>& test)
{
    // Null says no test was made, which a script must be able to tell from a test that counted
    // nothing beyond the length.
    if (!test) {
        return Json{};
    }
    // The length is held in ns and written in ms: a beyondNs of 1500000 is 1.5 ms.
    return JsonObject({{"beyond_ms", JsonMs(static_cast<double>(test->beyondNs))},
        {"beyond", JsonInteger(static_cast<std::int64_t>(test->beyond))},
        {"sleeps", JsonInteger(static_cast<std::int64_t>(test->count))},
        {"reference_beyond", JsonInteger(static_cast<std::int64_t>(test->referenceBeyond))},
        {"reference_sleeps", JsonInteger(static_cast<std::int64_t>(test->referenceCount))},
        {"lateness_doubled", JsonBool(test->longer)}, {"p_value", JsonDouble(test->pValue)}});
}

// Figures as members: each under its name and unit ("apart_ms"), a group
// as an object of its members, an unknown one null.
JsonFields FigureFields(const std::vector<Figure>& figures)
{
    // One member comes out per figure, in the figures' order. ClockJson relies on that when it
    // pairs two timer readings by index, so skipping a figure here would shift its pairs.
    JsonFields fields;
    for (const Figure& figure : figures) {
        // It starts as null, and the Unknown case leaves it so: the member is still written, and a
        // script finds the key whether or not the figure is known.
        Json value;
        switch (figure.kind) {
        case Figure::Kind::Unknown:
            break;
        case Figure::Kind::Whole:
            value = JsonInteger(figure.whole);
            break;
        case Figure::Kind::Number:
            value = JsonDouble(figure.number);
            break;
        case Figure::Kind::Flag:
            value = JsonBool(figure.flag);
            break;
        case Figure::Kind::Decimal:
            // The digits are handed on as the text they are held in, without a turn through a
            // double that could round them.
            value = JsonDecimal(figure.text);
            break;
        case Figure::Kind::Name:
            value = JsonText(figure.text);
            break;
        case Figure::Kind::Group:
            // A group's figures go through this same function, so groups may hold groups, and the
            // names and units inside follow the same rule.
            value = JsonObject(FigureFields(figure.group));
            break;
        }
        // Without a unit the key stands alone, so that no name ends in a bare underscore.
        fields.push_back({figure.unit.empty() ? figure.key : figure.key + "_" + figure.unit, std::move(value)});
    }
    return fields;
}

// A run's row; with --cpus, of the CPU `cpu` (a script reading the top
// level's runs, which are the first CPU's, learns whose they are).
Json Row(
    const RowResult& row, const RowFigures& figures, const ReportContext& context, std::optional<std::uint32_t> cpu)
{
    // These are the sleeps of one run's row; PooledJson writes the same key for the sleeps of the
    // runs together.
    Json json = JsonObject({{"request_ms", JsonRequestMs(row.requestNs)}, {"sleeps", JsonInteger(row.sleeps)}});
    // Without --cpus the key is left out here, not written as null.
    if (cpu) {
        JsonAdd(json, "cpu", JsonInteger(*cpu));
    }
    // At random phase the tick span counts the gaps: named for what it is.
    if (context.gapsCounted) {
        // Elapsed and average keep their keys but are null, so a script that expects them fails to
        // find a figure instead of taking a span with gaps for time slept.
        JsonAdd(json, "elapsed_with_gaps_ms", JsonInteger(row.elapsedTicks));
        JsonAdd(json, "elapsed_ms", Json{});
        JsonAdd(json, "average_ms", Json{});
    } else {
        JsonAdd(json, "elapsed_ms", JsonInteger(row.elapsedTicks));
        JsonAdd(json, "average_ms", JsonDouble(row.average));
    }
    if (context.everySleepTimed) {
        // These figures are of a single run, so the row's own count serves as the sleeps per run.
        Json samples = SamplesJson(figures, context, row.sleeps);
        // SamplesJson gives null for a row that was not timed, and a null has no members to add
        // to, hence the check of the kind before the timer readings go in.
        if (row.detail && samples.kind == Json::Kind::Object) {
            JsonAdd(samples, "timer_before", JsonObject(FigureFields(TimerFigures(row.detail->before.timer))));
            JsonAdd(samples, "timer_after", JsonObject(FigureFields(TimerFigures(row.detail->after.timer))));
        }
        JsonAdd(json, "samples", samples);
    }
    return json;
}

// One object per run, in the order they were made, each with its "rows" and "lines". JsonDocument,
// MechanismsJson and CpusJson all write runs through here, so a change of shape shows in three
// places of the document.
Json RunsJson(const MechanismResult& result, const ReportContext& context)
{
    Json runs = JsonArray();
    for (std::size_t index = 0; index < result.runs.size(); ++index) {
        const RunResult& run = result.runs[index];
        Json lines = JsonArray();
        // The six lines are the tick averages: none where they count gaps.
        for (std::size_t line = 0; !context.gapsCounted && line < run.lines.size(); ++line) {
            // An item of an array has no name, hence the empty key, here and wherever a list is
            // filled.
            JsonAdd(lines, {}, JsonText(run.lines[line]));
        }
        Json rows = JsonArray();
        // The run's rows and the figures in perRun are matched by position alone: perRun needs an
        // entry for each run, and that entry one for each of the run's rows, since neither index
        // is checked.
        for (std::size_t row = 0; row < run.rows.size(); ++row) {
            JsonAdd(rows, {}, Row(run.rows[row], result.perRun[index][row], context, result.cpu));
        }
        JsonAdd(runs, {}, JsonObject({{"rows", std::move(rows)}, {"lines", std::move(lines)}}));
    }
    return runs;
}

// Each row over all the runs, as the text, the metrics and the pictures
// figure it: the same statistics, of every run's sleeps together.
Json PooledJson(const MechanismResult& result, const ReportContext& context)
{
    Json rows = JsonArray();
    // At least 1, because the sleeps are divided by it below, and a result with no runs would
    // otherwise divide by zero. Such a result is therefore written with "runs" 1.
    const auto runs = static_cast<std::int64_t>(std::max<std::size_t>(1, result.runs.size()));
    for (const RowFigures& row : result.pooled) {
        Json json = JsonObject({{"request_ms", JsonRequestMs(row.requestNs)}, {"sleeps", JsonInteger(row.sleeps)},
            {"runs", JsonInteger(runs)}});
        if (result.cpu) {
            JsonAdd(json, "cpu", JsonInteger(*result.cpu));
        }
        if (context.everySleepTimed) {
            // The row's sleeps are of all runs together, but the tick bound is figured from one
            // run's: 300 sleeps over 3 runs pass 100. The division is of whole numbers, so 301
            // over 3 passes 100 too.
            JsonAdd(json, "samples", SamplesJson(row, context, static_cast<std::int32_t>(row.sleeps / runs)));
        }
        JsonAdd(rows, {}, json);
    }
    return rows;
}

// Facts with a null are ones the system may not tell; "wine" is different and is left out
// altogether where there is none.
Json PlatformJson(const SystemFacts& facts)
{
    JsonFields fields{{"os", JsonText(facts.os)}, {"version", JsonText(facts.version)},
        {"architecture", JsonText(facts.architecture)}};
    if (facts.wine) {
        fields.push_back({"wine", JsonText(*facts.wine)});
    }
    fields.push_back({"cpus", JsonOrNull(facts.cpus, [](unsigned cpus) { return JsonInteger(cpus); })});
    fields.push_back({"usable_cpus", JsonOrNull(facts.usableCpus, [](unsigned cpus) { return JsonInteger(cpus); })});
    return JsonObject(fields);
}

// Which members are written depends on the system: some belong to Linux alone, others to the rest,
// and a script should look at the platform's "os" before it expects them. Within a system's own
// set an unknown fact is null.
Json ClockJson(const ReportContext& context)
{
    const SystemFacts& facts = context.facts;
    // The exact text of the system's name decides the choice, here and in CpusJson, so whatever
    // fills in the facts must spell it this way.
    const bool linux = facts.os == "Linux";
    JsonFields fields;
    if (facts.tickCounter) {
        fields.push_back({"tick_counter", JsonText(*facts.tickCounter)});
    }
    // On Linux the key is there even when the source is unknown; elsewhere it appears only when
    // there is a source to name.
    if (facts.clockSource || linux) {
        fields.push_back({"source", JsonOrNull(facts.clockSource, JsonText)});
    }
    // The timer's figures become members of the clock itself, not of an object inside it, so their
    // names must not clash with the other keys written here.
    const JsonFields before = FigureFields(TimerFigures(context.timerBefore));
    fields.insert(fields.end(), before.begin(), before.end());
    // The timer after a raise, under the same keys with "raised_" in front;
    // null where no run raised it.
    const JsonFields raised = context.timerRaised ? FigureFields(TimerFigures(*context.timerRaised)) : JsonFields{};
    // Pairs go by position and take the key from the first reading, not from the raised one. This
    // holds only while TimerFigures gives the same figures in the same order for both; where the
    // raised list is empty or shorter, the value is null.
    for (std::size_t index = 0; index < before.size(); ++index) {
        fields.push_back({"raised_" + before[index].first, index < raised.size() ? raised[index].second : Json{}});
    }
    // This status belongs to a Windows call, so on Linux the key is absent instead of null.
    if (!linux) {
        fields.push_back({"time_begin_period_status",
            JsonOrNull(context.beginStatus, [](std::uint32_t s) { return JsonInteger(s); })});
    }
    // What the runs' raise did, in the words scripts match.
    static constexpr const char* Outcomes[] = {"unknown", "granted", "already finest", "not granted"};
    // Null means no raise was asked for, while "unknown" is an outcome of one that was.
    // RaiseResult's number is the index into the words, so their order must follow its
    // enumerators.
    fields.push_back(
        {"raise_outcome", context.raise ? JsonText(Outcomes[static_cast<int>(RaiseResult(context))]) : Json{}});
    fields.push_back({"tick_step_ms", JsonDouble(context.tickStepMs)});
    // The clock's function pointer tells whether there is a fine clock; its name and frequency are
    // read only when there is one.
    fields.push_back({"fine_clock",
        context.fine.now != nullptr ? JsonObject({{"name", JsonText(context.fine.name)},
                                          {"frequency_hz", JsonInteger(context.fine.ticksPerSecond)}})
                                    : Json{}});
    // From here the two sets part: a key of the one system is not written on the other, not even
    // as null.
    if (linux) {
        fields.push_back({"resolution_ns", JsonOrNull(facts.clockResolutionNs, JsonInteger)});
        fields.push_back({"scheduling_policy", JsonOrNull(facts.schedulingPolicy, JsonText)});
        fields.push_back({"realtime_kernel", JsonOrNull(facts.realtimeKernel, JsonBool)});
        fields.push_back({"hypervisor", JsonOrNull(facts.hypervisor, JsonBool)});
        fields.push_back({"deepest_idle_state",
            facts.deepestIdle ? JsonObject({{"name", JsonText(facts.deepestIdle->name)},
                                    {"exit_latency_us", JsonInteger(facts.deepestIdle->exitLatencyUs)}})
                              : Json{}});
    } else {
        fields.push_back({"power_throttling_opt_out", JsonOrNull(facts.powerThrottlingOptOut, JsonText)});
        fields.push_back({"power_throttling_opt_out_honoured", JsonOrNull(facts.powerThrottlingHonoured, JsonBool)});
    }
    return JsonObject(fields);
}

// The six lines' figures; with --cpus, of the first CPU, each row saying so
// as every other row does.
Json SummaryJson(const std::vector<RowSummary>& summary, std::optional<std::uint32_t> cpu)
{
    // The overload taking RowSummary rows gives an array with an item per row; the one further
    // down, for a ComparisonSummary, gives a single object of counts. The argument's type picks
    // between them.
    Json rows = JsonArray();
    for (const RowSummary& row : summary) {
        Json json = JsonObject({{"request_ms", JsonRequestMs(row.requestNs)}, {"median_ms", JsonDouble(row.median)},
            {"min_ms", JsonDouble(row.minimum)}, {"max_ms", JsonDouble(row.maximum)}});
        if (cpu) {
            JsonAdd(json, "cpu", JsonInteger(*cpu));
        }
        JsonAdd(rows, {}, std::move(json));
    }
    return rows;
}

// A warning's figures are put beside its kind and message, so a script can read the numbers
// without taking the sentence apart.
Json WarningsJson(const std::vector<Warning>& warnings)
{
    Json list = JsonArray();
    for (const Warning& warning : warnings) {
        JsonFields fields{{"kind", JsonText(warning.kind)}, {"message", JsonText(warning.message)}};
        const JsonFields figures = FigureFields(warning.figures);
        // Since they share one object, no figure may come out under the name "kind" or "message".
        fields.insert(fields.end(), figures.begin(), figures.end());
        JsonAdd(list, {}, JsonObject(fields));
    }
    return list;
}

// Null for no result as well as for a result with no mechanism, so a caller can pass a pointer
// that may be empty, such as a verdict's shorter tail.
Json MechanismJson(const MechanismResult* result)
{
    return result != nullptr && result->mechanism != nullptr ? JsonText(result->mechanism->name) : Json{};
}

// A verdict's place in the list is also the index of its row in the best mechanism's pooled
// figures, so the verdicts must come in row order with none left out. Each needs a best mechanism
// too, as its figures are read without a check.
Json VerdictsJson(const std::vector<RowVerdict>& verdicts)
{
    Json list = JsonArray();
    for (std::size_t row = 0; row < verdicts.size(); ++row) {
        const RowVerdict& verdict = verdicts[row];
        // Only these two kinds name a winner. For the others "closest" is null while
        // "closest_median" still tells whose median came nearest, so a script reading "closest"
        // does not take an undecided row for a decided one.
        const bool named = verdict.kind == RowVerdict::Kind::Closest || verdict.kind == RowVerdict::Kind::Alone;
        Json json = JsonObject(
            {{"request_ms", JsonRequestMs(verdict.requestNs)}, {"verdict", JsonText(VerdictKindName(verdict.kind))},
                {"closest", named ? MechanismJson(verdict.best) : Json{}},
                {"closest_median", MechanismJson(verdict.best)}, {"shorter_tail", MechanismJson(verdict.lowerTail)},
                // The figures the sentence gives, of the closest median.
                {"p50_ms", JsonMs(verdict.best->pooled[row].statistics.p50Ns)},
                {"p99_ms", JsonMs(verdict.best->pooled[row].statistics.p99Ns)}});
        // With --cpus the ways are set side by side on the first CPU.
        if (verdict.best->cpu) {
            JsonAdd(json, "cpu", JsonInteger(*verdict.best->cpu));
        }
        JsonAdd(list, {}, std::move(json));
    }
    return list;
}

// Ways that could not be measured are listed too, with the reason and with null for runs and
// pooled, so that a script can tell a missing way from one it did not ask for.
Json MechanismsJson(const Result& result)
{
    Json list = JsonArray();
    for (const MechanismResult& mechanism : result.mechanisms) {
        // An empty reason is the mark of a measured way; there is no separate flag.
        const bool measured = mechanism.missing.empty();
        JsonAdd(list, {},
            JsonObject({{"name", JsonText(mechanism.mechanism->name)},
                {"description", JsonText(mechanism.mechanism->description)},
                {"cpu", JsonOrNull(mechanism.cpu, [](std::uint32_t cpu) { return JsonInteger(cpu); })},
                {"available", JsonBool(measured)}, {"reason", measured ? Json{} : JsonText(mechanism.missing)},
                {"runs", measured ? RunsJson(mechanism, result.context) : Json{}},
                {"pooled", measured ? PooledJson(mechanism, result.context) : Json{}}}));
    }
    return list;
}

// An empty list gives an empty array; a caller that wants null for it has to choose so itself, as
// CpusJson does for the siblings.
Json CpuListJson(const std::vector<std::uint32_t>& cpus)
{
    Json list = JsonArray();
    for (const std::uint32_t cpu : cpus) {
        JsonAdd(list, {}, JsonInteger(cpu));
    }
    return list;
}

// --cpus: every CPU measured, what the system says of it, its runs and rows;
// and each row's verdict across them.
Json CpusJson(const Result& result)
{
    const ReportContext& context = result.context;
    // No CPUs listed means --cpus was not given, and the whole member is null.
    if (context.cpus.empty()) {
        return {};
    }
    Json each = JsonArray();
    for (const MechanismResult& mechanism : result.mechanisms) {
        const std::uint32_t cpu = mechanism.cpu.value_or(0);
        // The facts are searched by CPU number, since their positions need not match those of the
        // results. There may be no entry for a CPU, and the iterator may then not be followed:
        // each use below asks `known` first.
        const auto described = std::find_if(context.facts.cpuFacts.begin(), context.facts.cpuFacts.end(),
            [&](const CpuFacts& facts) { return facts.cpu == cpu; });
        const bool known = described != context.facts.cpuFacts.end();
        // Null where the system does not say, of this CPU or at all.
        const auto optional = [&](std::optional<std::uint32_t> CpuFacts::*field) {
            // The pointer to member lets one lambda serve the package, the group and the
            // efficiency class. It gives null both when the CPU has no entry and when the entry
            // leaves the field empty.
            return known ? JsonOrNull((*described).*field, [](std::uint32_t v) { return JsonInteger(v); }) : Json{};
        };
        // The three isolation flags are plain yes or no with no value for unknown, so on other
        // systems they are written as null; a false there would claim something nobody looked up.
        const bool linux = context.facts.os == "Linux";
        JsonAdd(each, {},
            JsonObject({{"cpu", JsonInteger(cpu)},
                {"mechanism", mechanism.mechanism != nullptr ? JsonText(mechanism.mechanism->name) : Json{}},
                {"isolated", known && linux ? JsonBool(described->isolated) : Json{}},
                {"nohz_full", known && linux ? JsonBool(described->nohzFull) : Json{}},
                {"cpuset_isolated", known && linux ? JsonBool(described->cpusetIsolated) : Json{}},
                {"smt_siblings", known && !described->siblings.empty() ? CpuListJson(described->siblings) : Json{}},
                {"package", optional(&CpuFacts::package)}, {"processor_group", optional(&CpuFacts::group)},
                {"efficiency_class", optional(&CpuFacts::efficiencyClass)}, {"runs", RunsJson(mechanism, context)},
                {"pooled", PooledJson(mechanism, context)}}));
    }
    // In the order of Change's enumerators, as in ChangeName, and to be kept the same as the words
    // there.
    static constexpr const char* Changes[] = {"none", "worse", "better", "cannot tell"};
    Json verdicts = JsonArray();
    for (const CpuVerdict& verdict : result.cpuVerdicts) {
        Json standings = JsonArray();
        // Gathered while the standings are written, so the verdict can list the worse CPUs by
        // number and a script need not go through each standing.
        std::vector<std::uint32_t> worse;
        for (const CpuStanding& standing : verdict.cpus) {
            // The verdict's row picks the same row out of each CPU's pooled figures, so all the
            // CPUs compared must hold their rows in the same order.
            const SleepStatistics& statistics = standing.cpu->pooled[verdict.row].statistics;
            if (standing.worse) {
                worse.push_back(*standing.cpu->cpu);
            }
            JsonAdd(standings, {},
                JsonObject({{"cpu", JsonInteger(*standing.cpu->cpu)},
                    {"p50", JsonText(Changes[static_cast<int>(standing.p50)])},
                    {"p99", JsonText(Changes[static_cast<int>(standing.p99)])},
                    {"p99_tail", TailJson(standing.p99Change.tail)}, {"worse", JsonBool(standing.worse)},
                    {"p50_ms", JsonMs(statistics.p50Ns)}, {"p99_ms", JsonMs(statistics.p99Ns)}}));
        }
        // Both the judgement in words and the figures behind it go in: "reading" is the sentence
        // for people, "worse" and "cpus" are for scripts.
        JsonAdd(verdicts, {},
            JsonObject({{"request_ms", JsonRequestMs(verdict.requestNs)},
                {"mechanism", verdict.mechanism != nullptr ? JsonText(verdict.mechanism->name) : Json{}},
                {"worse", CpuListJson(worse)}, {"cpus", std::move(standings)},
                {"reading", JsonText(CpuVerdictText(verdict, context.facts))}}));
    }
    // Whose CPU time each row's shares (busy, steal, own) are of.
    return JsonObject({{"measured", CpuListJson(context.cpus)}, {"offline", CpuListJson(context.facts.offlineCpus)},
        {"cpuset", JsonOrNull(context.facts.cpuset, JsonText)},
        {"cpu_time_of", JsonText(context.cpuTimesPerCpu ? "cpu" : "system")}, {"each", std::move(each)},
        {"verdicts", std::move(verdicts)}});
}

Json ThresholdsJson(const Result& result)
{
    // Null for no conditions asked, which differs from an object with "crossed" false: that one
    // says limits were set and held, or could not be checked.
    if (result.conditions.empty()) {
        return {};
    }
    Json checks = JsonArray();
    for (const ThresholdCheck& check : result.thresholds) {
        // A check holds its condition as an index, so the conditions must keep the order they had
        // when the checks were made.
        const Condition& condition = result.conditions[check.condition];
        const ThresholdFigureInfo& info = FigureInfo(condition.figure);
        // As a double, since the limit goes either to JsonMs or to JsonDouble. The figure's kind
        // decides the name along with the unit: a duration's limit of 2000000 ns is written as
        // "limit_ms" 2, another figure's limit as "limit" unchanged.
        const double limit = static_cast<double>(condition.limit);
        // Where there was no value to check, the value is null and "checked" is false. A script
        // should read "checked" before it takes an uncrossed limit for one that was kept.
        JsonAdd(checks, {},
            JsonObject(
                {{"condition", JsonText(ConditionText(condition))}, {"request_ms", JsonRequestMs(check.requestNs)},
                    {"mechanism", JsonText(MechanismName(*check.mechanism))},
                    {"cpu", JsonOrNull(check.mechanism->cpu, [](std::uint32_t cpu) { return JsonInteger(cpu); })},
                    {"figure", JsonText(info.name)},
                    {info.duration ? "value_ms" : "value",
                        check.value ? (info.duration ? JsonMs(*check.value) : JsonDouble(*check.value)) : Json{}},
                    {"checked", JsonBool(check.value.has_value())}, {"sleeps", JsonInteger(check.sleeps)},
                    {info.duration ? "limit_ms" : "limit", info.duration ? JsonMs(limit) : JsonDouble(limit)},
                    {"crossed", JsonBool(check.crossed)}}));
    }
    // One answer over all the checks stands ahead of them, so a script that only wants pass or
    // fail need not walk the list.
    return JsonObject({{"crossed", JsonBool(ThresholdCrossed(result))}, {"checks", std::move(checks)}});
}

// Each row of a comparison: then, now, each figure's blocks compared, the
// verdict.
Json ComparedRowsJson(const BaselineComparison& comparison)
{
    // An interval is an array of two, low end then high end, in ms; null where none could be
    // given.
    const auto interval = [](const std::optional<RankInterval>& change) {
        return change
            ? JsonArray({JsonMs(static_cast<double>(change->lowNs)), JsonMs(static_cast<double>(change->highNs))})
            : Json{};
    };
    // Without a test the shift and the p-value are null, yet the numbers of blocks are still
    // written, so a reader can see how much there was to compare. The pair is then first, now
    // second.
    const auto blocks = [](const FigureComparison& change, Change call) {
        return JsonObject({{"shift_ms", change.test ? JsonMs(change.test->shiftNs) : Json{}},
            {"p_value", change.test ? JsonDouble(change.test->pValue) : Json{}},
            {"blocks",
                JsonArray({JsonInteger(static_cast<std::int64_t>(change.thenBlocks)),
                    JsonInteger(static_cast<std::int64_t>(change.nowBlocks))})},
            {"block_sleeps", JsonInteger(change.blockSleeps)}, {"call", JsonText(ChangeName(call))}});
    };
    // The p99 by the tail test both ways: now's tail against then's, and
    // then's against now's.
    const auto tails = [](const FigureComparison& change, Change call) {
        // Two one-sided tests, each with its own p-value and either of them null if not made; the
        // call is the one drawn from them and is passed in, as the comparison of the figure does
        // not hold it.
        return JsonObject({{"method", JsonText(TailMethod)}, {"longer", TailJson(change.tail)},
            {"shorter", TailJson(change.tailBack)}, {"call", JsonText(ChangeName(call))}});
    };
    Json rows = JsonArray();
    // The baseline and the load comparison are both written by this loop. "Then" is the side
    // compared against, "now" the side under test, in the one as in the other.
    for (const BaselineCheck& check : comparison.checks) {
        // Read without a check below, so a comparison may list only rows that have figures now;
        // rows found on one side alone belong in its onlyHere and onlyThere.
        const RowFigures* now = check.now;
        JsonAdd(rows, {},
            JsonObject({{"mechanism", JsonText(MechanismName(*check.mechanism))},
                {"cpu", JsonOrNull(check.mechanism->cpu, [](std::uint32_t cpu) { return JsonInteger(cpu); })},
                {"request_ms", JsonRequestMs(check.requestNs)}, {"then_p50_ms", JsonMs(check.then.p50Ns)},
                {"p50_ms", JsonMs(now->statistics.p50Ns)}, {"p50_change", blocks(check.p50Change, check.p50)},
                {"then_p99_ms", JsonMs(check.then.p99Ns)}, {"p99_ms", JsonMs(now->statistics.p99Ns)},
                {"p99_change", tails(check.p99Change, check.p99)}, {"mean_change_ms", JsonMs(check.meanChangeNs)},
                {"mean_change_interval_ms", interval(check.meanChange)},
                {"verdict", JsonText(BaselineKindName(check.kind))}, {"regressed", JsonBool(check.regressed)}}));
    }
    return rows;
}

// A comparison over all its rows: how many were called each way.
Json SummaryJson(const ComparisonSummary& summary)
{
    // The calls are kept as lists of rows and written as their lengths; rows with no difference
    // are held as a count to begin with. Which rows they were is to be read from the verdicts in
    // "rows".
    return JsonObject({{"compared", JsonInteger(static_cast<std::int64_t>(summary.compared))},
        {"worse", JsonInteger(static_cast<std::int64_t>(summary.worse.size()))},
        {"mixed", JsonInteger(static_cast<std::int64_t>(summary.mixed.size()))},
        {"cannot_tell", JsonInteger(static_cast<std::int64_t>(summary.cannotTell.size()))},
        {"better", JsonInteger(static_cast<std::int64_t>(summary.better.size()))},
        {"no_difference", JsonInteger(static_cast<std::int64_t>(summary.noDifference))},
        {"regressed", JsonInteger(static_cast<std::int64_t>(summary.regressed.size()))},
        {"not_compared", JsonInteger(static_cast<std::int64_t>(summary.notCompared.size()))}});
}

Json BaselineJson(const Result& result)
{
    if (!result.baseline) {
        return {};
    }
    const BaselineComparison& comparison = *result.baseline;
    const Json rows = ComparedRowsJson(comparison);
    // Rows without a partner are named, not dropped, so that a shrunken comparison is not mistaken
    // for a full one. "Here" is this run, hence "not_in_baseline"; "there" is the file, hence
    // "only_in_baseline".
    Json onlyHere = JsonArray();
    for (const std::string& row : comparison.onlyHere) {
        JsonAdd(onlyHere, {}, JsonText(row));
    }
    Json onlyThere = JsonArray();
    for (const std::string& row : comparison.onlyThere) {
        JsonAdd(onlyThere, {}, JsonText(row));
    }
    // The allowed regression is held as a fraction and written as a percentage: 0.25 becomes 25.
    // Null means no limit was asked for. "regressed" is the answer over the whole result, beside
    // each row's own.
    return JsonObject({{"version", JsonText(comparison.version)}, {"timer", JsonText(comparison.timer)},
        {"timer_now_differs", JsonOrNull(comparison.timerDiffers, JsonText)},
        {"max_regression_percent",
            JsonOrNull(comparison.maxRegression, [](double fraction) { return JsonDouble(fraction * 100); })},
        {"rows", rows}, {"not_in_baseline", onlyHere}, {"only_in_baseline", onlyThere},
        {"summary", SummaryJson(comparison.summary)}, {"regressed", JsonBool(RegressionFound(result))}});
}

Json ResolutionJson(const ReportContext& context)
{
    // Asked for in steps of 100 ns, so 5000 is 0.5 ms. What was granted is null where that is not
    // known. If a timer slack was asked for as well, this one is written and the slack is not.
    if (context.askedResolution100ns) {
        return JsonObject({{"requested_ms", JsonMilliseconds(*context.askedResolution100ns)},
            {"granted_ms", JsonOrNull(context.grantedResolution100ns, JsonMilliseconds)}});
    }
    if (context.askedSlackNs) {
        return JsonObject({{"requested_slack_ns", JsonInteger(static_cast<std::int64_t>(*context.askedSlackNs))}});
    }
    return {};
}

} // namespace

// Each measured share of a row's lateness, largest first.
Json SharesJson(const std::vector<LateShare>& shares)
{
    // The order is the one the shares arrive in; nothing is sorted here, so whoever fills the list
    // must put the largest first.
    Json json = JsonArray();
    for (const LateShare& share : shares) {
        JsonAdd(json, {},
            JsonObject({{"kind", JsonText(LateKindName(share.kind))}, {"how", JsonText(LateKindHow(share.kind))},
                {"ms", JsonMs(share.ns)}}));
    }
    return json;
}

// Serves one run's row and a row pooled over the runs alike. `sleepsPerRun` is used for the tick
// bound alone; the averages use the row's own count. A row that was not timed gives null, which
// Row tests for before adding to it.
Json SamplesJson(const RowFigures& row, const ReportContext& context, std::int32_t sleepsPerRun)
{
    if (!row.timed) {
        return {};
    }
    const SleepStatistics& statistics = row.statistics;
    const SleepHistogram& histogram = row.histogram;
    Json buckets = JsonObject();
    // Only buckets that hold a sleep are written, which keeps a wide histogram short; a start that
    // is absent means zero.
    for (std::size_t bucket = 0; bucket < histogram.counts.size(); ++bucket) {
        if (histogram.counts[bucket] > 0) {
            // The key is the bucket's start in ns: with a first start of 1000000 and a width of
            // 50000, bucket 3 is "1150000". The index is made signed and 64 bits wide before it is
            // multiplied, so the product is figured in the type of the start.
            JsonAdd(buckets,
                std::to_string(histogram.firstStartNs + static_cast<std::int64_t>(bucket) * histogram.widthNs),
                JsonInteger(static_cast<std::int64_t>(histogram.counts[bucket])));
        }
    }
    // The least and the greatest are whole ns and are cast for JsonMs; the percentiles are passed
    // as they come. The standard deviation can be missing, as n - 1 leaves nothing to divide by
    // for a single sleep, and is then null.
    Json json = JsonObject({{"count", JsonInteger(static_cast<std::int64_t>(statistics.count))},
        {"min_ms", JsonMs(static_cast<double>(statistics.minNs))}, {"p50_ms", JsonMs(statistics.p50Ns)},
        {"p90_ms", JsonMs(statistics.p90Ns)}, {"p99_ms", JsonMs(statistics.p99Ns)},
        {"p99_9_ms", JsonMs(statistics.p999Ns)}, {"max_ms", JsonMs(static_cast<double>(statistics.maxNs))},
        {"mean_ms", JsonMs(statistics.meanNs)},
        {"stddev_ms", JsonOrNull(statistics.stddevNs, [](double ns) { return JsonMs(ns); })},
        {"stddev_method", JsonText("sample (n - 1)")},
        {"early", JsonInteger(static_cast<std::int64_t>(statistics.early))},
        {"percentile_method", JsonText(PercentileMethod)},
        // Past the sleeps a row keeps, its order statistics come from its tally.
        {"figured_from", JsonText(row.distribution.exact ? "every sleep" : "tally")},
        {"tally_precision", row.distribution.exact ? Json{} : JsonText(TallyPrecisionText)},
        {"paused_ns", JsonInteger(row.pausedNs)}});
    // Both branches write the same four keys, null where the span counts gaps, since dividing such
    // a span by the sleeps would give no average of a sleep. The span itself goes under a name
    // that says what it holds.
    if (context.gapsCounted) {
        JsonAdd(json, "fine_elapsed_with_gaps_ns", JsonInteger(row.fineElapsedNs));
        for (const char* key : {"fine_elapsed_ns", "fine_average_ms", "tick_average_ms", "tick_bound_ms"}) {
            JsonAdd(json, key, Json{});
        }
    } else {
        // A double, so that the averages keep their fractions: 3000000 ns over 2 sleeps is 1.5 ms,
        // and 31 ticks over 2 sleeps are 15.5.
        const double sleeps = static_cast<double>(row.sleeps);
        JsonAdd(json, "fine_elapsed_ns", JsonInteger(row.fineElapsedNs));
        JsonAdd(json, "fine_average_ms", JsonMs(static_cast<double>(row.fineElapsedNs) / sleeps));
        JsonAdd(json, "tick_average_ms", JsonDouble(static_cast<double>(row.elapsedTicks) / sleeps));
        JsonAdd(json, "tick_bound_ms", JsonDouble(TickBoundMs(context, sleepsPerRun, row.seriesPerRun)));
    }
    // Overflow has no start to be listed under, so it stands beside the counts; add it when
    // comparing their sum with "count".
    JsonAdd(json, "histogram",
        JsonObject({{"width_ns", JsonInteger(histogram.widthNs)}, {"counts_by_start_ns", buckets},
            {"overflow", JsonInteger(static_cast<std::int64_t>(histogram.overflow))}}));
    Json longest = JsonArray();
    // A negative CPU number means it is not known and is written as null. CPU 0 is a real one, so
    // the test is for 0 or more, not for more than 0.
    for (const LongSleep& sleep : row.longest) {
        JsonAdd(longest, {},
            JsonObject({{"ms", JsonMs(static_cast<double>(sleep.ns))},
                {"run", JsonInteger(static_cast<std::int64_t>(sleep.run))},
                {"index", JsonInteger(static_cast<std::int64_t>(sleep.index))},
                {"ended_s", JsonDouble(static_cast<double>(sleep.endedNs) / NanosecondsPerSecond)},
                {"cpu", sleep.cpu >= 0 ? JsonInteger(sleep.cpu) : Json{}},
                {"cpu_before", sleep.cpuBefore >= 0 ? JsonInteger(sleep.cpuBefore) : Json{}}}));
    }
    JsonAdd(json, "longest", longest);
    JsonAdd(json, "system_busy_share", JsonOrNull(row.systemBusy, JsonDouble));
    // What was measured about the lateness stands next to the conclusion drawn from it. A null is
    // a figure that could not be had, not a zero: null involuntary switches leave open whether
    // there were any.
    JsonAdd(json, "late",
        JsonObject({{"late_ms", JsonMs(row.latenessNs)},
            {"waited_for_cpu_ms",
                JsonOrNull(row.waitedNs, [](std::uint64_t ns) { return JsonMs(static_cast<double>(ns)); })},
            {"involuntary_switches",
                JsonOrNull(row.involuntarySwitches,
                    [](std::uint64_t switches) { return JsonInteger(static_cast<std::int64_t>(switches)); })},
            {"steal_share", JsonOrNull(row.stealShare, JsonDouble)},
            {"own_cpu_share", JsonOrNull(row.ownShare, JsonDouble)},
            {"timer_interval_changed_100ns",
                row.timerChanged100ns
                    ? JsonArray({JsonInteger(row.timerChanged100ns->first), JsonInteger(row.timerChanged100ns->second)})
                    : Json{}},
            {"longest_changed_cpu",
                JsonOrNull(
                    row.longestMoved, [](std::size_t moved) { return JsonInteger(static_cast<std::int64_t>(moved)); })},
            {"accounted_for", SharesJson(row.cause.shares)},
            {"unexplained_ms", row.timed ? JsonMs(row.cause.unexplainedNs) : Json{}},
            {"cause", JsonText(LateKindName(row.cause.kind))}, {"reading", JsonText(row.cause.message)}}));
    return json;
}

// Puts the whole document together from a finished result and measures nothing itself. The members
// written first are the same for each kind of run; what an option adds follows, mostly as null
// where it was not asked for.
Json JsonDocument(const Result& result)
{
    const ReportContext& context = result.context;
    // The top level's runs, pooled rows and summary are of the first mechanism that could be
    // measured. There may be none, and the lists are then empty arrays, so a script can loop over
    // them without a check for null.
    const MechanismResult* first = FirstMeasured(result);
    Json document = JsonObject({{"format_version", JsonInteger(JsonFormatVersion)},
        {"program", JsonText(context.program)}, {"version", JsonText(context.version)},
        {"platform", PlatformJson(context.facts)}, {"clock", ClockJson(context)}, {"raise", JsonBool(context.raise)},
        {"detail", JsonBool(context.everySleepTimed)}, {"stopped_early", JsonBool(context.stoppedEarly)},
        {"runs", first != nullptr ? RunsJson(*first, context) : JsonArray()},
        {"pooled", first != nullptr ? PooledJson(*first, context) : JsonArray()},
        {"summary", SummaryJson(result.summary, first != nullptr ? first->cpu : std::nullopt)},
        {"warnings", WarningsJson(result.warnings)}});
    // "phase" and "mechanisms" are left out, not null, when the result is not laid out by
    // mechanism.
    if (result.byMechanism) {
        JsonAdd(document, "phase", JsonText(context.gapsCounted ? "random" : "back-to-back"));
        JsonAdd(document, "mechanisms", MechanismsJson(result));
    }
    Json requests = JsonArray();
    for (const SleepRequest& request : context.ownRequests) {
        // With a duration the count is a ceiling, and the changed key keeps a script from
        // expecting that many sleeps. The duration is written in seconds: 90000000000 ns is 90.
        // Without one, "duration_s" is null.
        JsonAdd(requests, {},
            JsonObject({{"request_ms", JsonRequestMs(request.requestNs)},
                // With a duration the count is the most the row makes.
                {request.durationNs > 0 ? "most_sleeps" : "sleeps", JsonInteger(request.sleeps)},
                {"duration_s",
                    request.durationNs > 0 ? JsonInteger(request.durationNs / NanosecondsPerSecond) : Json{}}}));
    }
    // Null tells that the user named no requests of their own, which an empty array would leave
    // unsaid.
    JsonAdd(document, "requests", context.ownRequests.empty() ? Json{} : requests);
    JsonAdd(document, "scheduling",
        JsonObject({{"cpu", JsonOrNull(context.cpu, [](std::uint32_t cpu) { return JsonInteger(cpu); })},
            {"priority", context.priority.empty() ? Json{} : JsonText(context.priority)},
            {"memory_locked", JsonBool(context.memoryLocked)},
            {"system_busy_before_share", JsonOrNull(context.systemBusyBefore, JsonDouble)}}));
    // Null only when there were neither load threads nor loaded twins. With twins alone the object
    // is there, its "threads" and "where" are null, and the rows compare the ways with and without
    // load.
    JsonAdd(document, "load",
        context.loadThreads == 0 && !context.loadedTwins
            ? Json{}
            : JsonObject({{"threads", context.loadThreads > 0 ? JsonInteger(context.loadThreads) : Json{}},
                  {"where", context.loadThreads > 0 ? JsonText(context.loadWhere) : Json{}},
                  {"rows", result.load ? ComparedRowsJson(*result.load) : JsonArray()},
                  {"summary", result.load ? SummaryJson(result.load->summary) : Json{}}}));
    // These keys are written in each document. Without anything to report the verdicts are an
    // empty array, while the builders of the other four give null, so a script has to allow for
    // both.
    JsonAdd(document, "verdicts", VerdictsJson(result.verdicts));
    JsonAdd(document, "cpus", CpusJson(result));
    JsonAdd(document, "resolution", ResolutionJson(context));
    JsonAdd(document, "thresholds", ThresholdsJson(result));
    JsonAdd(document, "baseline", BaselineJson(result));
    return document;
}
