// The console twin of the window: one or more test runs, their six lines on
// stdout (or one JSON document), for terminals and scripts.
#include "console_twin.h"

#include "baseline_file.h"
#include "command_line.h"
#include "cpu_list.h"
#include "cpu_report.h"
#include "cpu_runs.h"
#include "exit_status.h"
#include "figure_text.h"
#include "html_report.h"
#include "input_file.h"
#include "json_report.h"
#include "load.h"
#include "metrics_report.h"
#include "output_file.h"
#include "plot_svg.h"
#include "recorded_runs.h"
#include "replay.h"
#include "request_list.h"
#include "result.h"
#include "samples_csv.h"
#include "sleep_probe.h"
#include "text_report.h"
#include "units.h"
#include "utf8.h"
#include "verdict_wording.h"
#include "version.h"
#include "wording.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The host of this run: the real terminal and system, or a test's fake.
const ConsoleHost* host = nullptr;

// How long the system's CPU use is watched before the measurement.
constexpr std::uint32_t BusyBeforeWaitMs = 50;

// --help and --version fail like GNU tools when they cannot be written:
// with the ordinary failure status.
int PrintAndExit(const std::string& text)
{
    std::string why;
    if (!host->writeOut(text, why)) {
        host->writeErr(std::string(ProgramName) + ": write error: " + why + "\n");
        return ExitFailure;
    }
    return ExitSuccess;
}

// With "-" (or /dev/stdout) for one of the output files that file is
// standard output, and the report goes to standard error.
bool reportOnStandardError = false;

void WriteOrThrow(const std::string& text)
{
    if (reportOnStandardError) {
        host->writeErr(text);
        return;
    }
    std::string why;
    if (!host->writeOut(text, why)) {
        throw std::runtime_error("cannot write to standard output: " + why);
    }
}

// An output file asked for: its option's row, the path given, the file
// once begun.
struct OutputAsked {
    const ConsoleOption* option;
    std::string path;
    OutputFile file;
};

// The output files asked for, in the option table's order (held where
// their addresses stay put).
std::deque<OutputAsked> OutputsAsked(const Arguments& parsed)
{
    std::deque<OutputAsked> outputs;
    for (const ConsoleOption& option : ConsoleOptions()) {
        if (const auto given = parsed.outputs.find(option.name); option.output.file && given != parsed.outputs.end()) {
            outputs.push_back({&option, given->second, {}});
        }
    }
    return outputs;
}

void AbandonOutputs(std::deque<OutputAsked>& outputs)
{
    for (OutputAsked& output : outputs) {
        AbandonOutputFile(output.file);
    }
}

// Two outputs into one file would lose one of them, however it is spelt.
std::optional<std::string> OutputsClash(const std::deque<OutputAsked>& outputs)
{
    for (std::size_t one = 0; one < outputs.size(); ++one) {
        for (std::size_t other = one + 1; other < outputs.size(); ++other) {
            if (SameOutputFile(outputs[one].file, outputs[other].file)) {
                const std::string same = outputs[one].path == outputs[other].path
                    ? "'" + ShownPath(outputs[one].path) + "'"
                    : "'" + ShownPath(outputs[one].path) + "' and '" + ShownPath(outputs[other].path) + "'";
                return std::string("--") + outputs[one].option->name + " and --" + outputs[other].option->name +
                    " name the same file (" + same + "); give each its own";
            }
        }
    }
    return std::nullopt;
}

// "only one of --samples, --metrics and --plot can be standard output",
// every output option named.
std::string OnlyOneOnStandardOutput()
{
    std::vector<std::string> names;
    for (const ConsoleOption& option : ConsoleOptions()) {
        if (option.output.file) {
            names.push_back(std::string("--") + option.name);
        }
    }
    return "only one of " + Listed(names) + " can be standard output";
}

int UsageError(const std::string& problem)
{
    host->writeErr(Wrapped(std::string(ProgramName) + ": " + problem, 80, "  ") + "Try '" + ProgramName +
        " --help' for more information.\n");
    return ExitUsage;
}

// The mechanisms asked for, in order; false with a usage problem for a name
// this platform does not know or this system does not have.
bool ChooseMechanisms(const Arguments& parsed, std::vector<const SleepMechanism*>& chosen, std::string& problem)
{
    if (parsed.compare) {
        for (const SleepMechanism& mechanism : host->mechanisms()) {
            chosen.push_back(&mechanism);
        }
        return true;
    }
    for (const std::string& name : parsed.mechanisms) {
        const SleepMechanism* found = nullptr;
        for (const SleepMechanism& mechanism : host->mechanisms()) {
            if (name == mechanism.name) {
                found = &mechanism;
            }
        }
        if (found == nullptr) {
            problem = "unknown mechanism '" + EscapeArgument(name) + "' on this platform (" + MechanismNames() + ")";
            return false;
        }
        const std::string missing = found->missing();
        if (!missing.empty()) {
            problem = "mechanism '" + name + "' is " + missing;
            return false;
        }
        if (std::find(chosen.begin(), chosen.end(), found) != chosen.end()) {
            problem = "mechanism '" + name + "' is named twice";
            return false;
        }
        chosen.push_back(found);
    }
    return true;
}

std::string CannotWrite(const std::string& path, const std::string& why)
{
    return "cannot write '" + ShownPath(path) + "': " + why;
}

// Told when an output is a FIFO that nobody reads yet: the wait is said,
// and Ctrl-C ends it.
void SayWaitingForReader(const std::string& path)
{
    host->writeErr(Wrapped(
        std::string(ProgramName) + ": waiting for a program to read '" + ShownPath(path) + "' (Ctrl-C ends the wait)",
        80, "  "));
}

// A usage problem of --resolution or --slack on this system, if any.
std::optional<std::string> TimerSettingProblem(const Arguments& parsed, const TimerState& timer)
{
    const bool slackPlatform = timer.kind == TimerState::Kind::Slack;
    if (std::optional<std::string> foreign =
            ForeignOptionProblem(parsed, slackPlatform ? OptionPlatform::Linux : OptionPlatform::Windows)) {
        return foreign;
    }
    if (parsed.resolution100ns) {
        if (timer.finest100ns && timer.coarsest100ns &&
            (*parsed.resolution100ns < *timer.finest100ns || *parsed.resolution100ns > *timer.coarsest100ns)) {
            return "resolution " + IntervalText(*parsed.resolution100ns) + " is outside what this system offers (" +
                IntervalText(*timer.finest100ns) + " to " + IntervalText(*timer.coarsest100ns) + ")";
        }
    }
    return std::nullopt;
}

// The loaded twin of each way of sleeping (--load): the same calls, named
// NAME + LoadedSuffix. Made anew by each run of the program; a deque keeps each
// name where the twins point.
std::deque<std::string> twinTexts;
std::vector<SleepMechanism> twins;

std::vector<const SleepMechanism*> LoadedTwins(const std::vector<const SleepMechanism*>& mechanisms)
{
    twinTexts.clear();
    twins.clear();
    for (const SleepMechanism* mechanism : mechanisms) {
        SleepMechanism twin = *mechanism;
        twinTexts.push_back(std::string(mechanism->name) + LoadedSuffix);
        twin.name = twinTexts.back().c_str();
        twinTexts.push_back(std::string(mechanism->description) + ", under load");
        twin.description = twinTexts.back().c_str();
        twins.push_back(twin);
    }
    std::vector<const SleepMechanism*> loaded;
    for (const SleepMechanism& twin : twins) {
        loaded.push_back(&twin);
    }
    return loaded;
}

// Stops the load threads however the loaded runs end.
struct LoadRunning {
    LoadRunning() = default;
    LoadRunning(const LoadRunning&) = delete;
    LoadRunning& operator=(const LoadRunning&) = delete;
    ~LoadRunning() { host->stopLoad(); }
};

// The rows each run makes: one's own, or the test run's.
std::vector<SleepRequest> PlannedRequests(const Arguments& parsed)
{
    return parsed.requests.empty() ? ProbeRequests() : parsed.requests;
}

// --duration: each row sleeps for it, at most as many times as that time
// holds of its request and a tenth more (no sleep but an early one is
// shorter); a row without its count needs it. A usage problem, if any.
std::optional<std::string> PlanDuration(Arguments& parsed)
{
    if (!parsed.durationNs) {
        for (const SleepRequest& request : parsed.requests) {
            if (request.sleeps == 0) {
                return "the row " + RequestText(request.requestNs) +
                    " has no count: give REQUEST_MS:COUNT, or --duration for a time";
            }
        }
        return std::nullopt;
    }
    if (parsed.requests.empty()) {
        parsed.requests = ProbeRequests();
        for (SleepRequest& request : parsed.requests) {
            request.sleeps = 0;
        }
    }
    for (SleepRequest& request : parsed.requests) {
        if (request.sleeps > 0) {
            return "--sleeps gives the " + RequestText(request.requestNs) +
                " row a count and --duration a time; give one";
        }
        const std::int64_t fit = *parsed.durationNs / request.requestNs;
        const std::int64_t most = fit + fit / 10 + 1;
        if (most > MostRequestSleeps) {
            return "--duration could make up to " + std::to_string(most) + " sleeps of " +
                RequestText(request.requestNs) +
                " (as many as the time holds and a tenth more, for sleeps that end "
                "early); a row counts at most " +
                std::to_string(MostRequestSleeps);
        }
        request.sleeps = static_cast<std::int32_t>(most);
        request.durationNs = *parsed.durationNs;
    }
    return std::nullopt;
}

// The unit a mechanism's requests come in, in words.
std::string StepText(const SleepMechanism& mechanism)
{
    return mechanism.stepNs == NanosecondsPerMs ? "whole milliseconds"
        : mechanism.stepNs % 1000 == 0          ? "steps of " + std::to_string(mechanism.stepNs / 1000) + " us"
                                                : "steps of " + std::to_string(mechanism.stepNs) + " ns";
}

// --compare measures every way that takes each request asked: the others
// leave `ways` for `cannotTake`, each with why.
void LeaveOutWhatCannotTake(const Arguments& parsed, std::vector<const SleepMechanism*>& ways,
    std::vector<std::pair<const SleepMechanism*, std::string>>& cannotTake)
{
    std::vector<const SleepMechanism*> able;
    for (const SleepMechanism* mechanism : ways) {
        const auto finer = std::find_if(parsed.requests.begin(), parsed.requests.end(),
            [&](const SleepRequest& request) { return request.requestNs % mechanism->stepNs != 0; });
        if (!mechanism->missing().empty() || finer == parsed.requests.end()) {
            able.push_back(mechanism);
        } else {
            cannotTake.emplace_back(mechanism,
                "not measured: it takes " + StepText(*mechanism) + ", and --sleeps asks " +
                    RequestText(finer->requestNs));
        }
    }
    // None able: the usage error names the request and what takes it.
    if (std::any_of(able.begin(), able.end(), [](const SleepMechanism* way) { return way->missing().empty(); })) {
        ways = std::move(able);
    } else {
        cannotTake.clear();
    }
}

// A usage problem of --sleeps against the mechanisms measured, if any: a
// request finer than one of them takes, or more sleeps than are kept.
std::optional<std::string> RequestsProblem(
    const Arguments& parsed, const std::vector<const SleepMechanism*>& mechanisms)
{
    std::int64_t kept = 0;
    for (const SleepRequest& request : parsed.requests) {
        if (request.sleeps <= KeptSleepsPerRow) {
            kept += std::int64_t{request.sleeps} * parsed.runs;
        }
    }
    const std::int64_t measured = std::max<std::int64_t>(1, static_cast<std::int64_t>(mechanisms.size()));
    if (kept * measured > MostKeptSleeps) {
        return "--sleeps keeps " + std::to_string(kept * measured) +
            " sleeps over its rows, runs and mechanisms (a row of up to " + std::to_string(KeptSleepsPerRow) +
            " keeps each one), at most " + std::to_string(MostKeptSleeps);
    }
    for (const SleepRequest& request : parsed.requests) {
        for (const SleepMechanism* mechanism : mechanisms) {
            if (!mechanism->missing().empty() || request.requestNs % mechanism->stepNs == 0) {
                continue;
            }
            std::vector<std::string> able;
            for (const SleepMechanism& other : host->mechanisms()) {
                if (other.missing().empty() && request.requestNs % other.stepNs == 0) {
                    able.push_back(other.name);
                }
            }
            std::string problem = "the request " + RequestText(request.requestNs) + " is finer than " +
                mechanism->name + " takes (" + StepText(*mechanism) + ")";
            if (able.empty()) {
                return problem + "; no mechanism of this system takes it";
            }
            std::string names;
            for (const std::string& name : able) {
                names += (names.empty() ? "" : ",") + name;
            }
            return problem + "; " + Listed(able) + (able.size() == 1 ? " takes" : " take") + " it (--mechanism " +
                names + ")";
        }
    }
    return std::nullopt;
}

// A usage problem of the --fail-if conditions against the rows and
// mechanisms that will be measured, if any.
std::optional<std::string> ConditionsProblemOf(const Arguments& parsed,
    const std::vector<const SleepMechanism*>& mechanisms, const std::vector<std::uint32_t>& cpus)
{
    for (const Condition& condition : parsed.conditions) {
        if (condition.cpu && !std::binary_search(cpus.begin(), cpus.end(), *condition.cpu)) {
            return "condition '" + ConditionText(condition) + "': CPU " + std::to_string(*condition.cpu) +
                (cpus.empty() ? " is a scope of --cpus, which measures every CPU listed"
                              : " is not measured (--cpus measures " + CpuListText(cpus) + ")");
        }
    }
    std::vector<PlannedRow> rows;
    for (const SleepRequest& request : PlannedRequests(parsed)) {
        rows.push_back({request.requestNs, std::int64_t{request.sleeps} * parsed.runs});
    }
    // Only those this system has: one it lacks gives no figure to check.
    std::vector<std::string> names;
    for (const SleepMechanism* mechanism : mechanisms) {
        if (mechanism->missing().empty()) {
            names.push_back(mechanism->name);
        }
    }
    if (names.empty()) {
        names.push_back(ClassicMechanism);
    }
    return ConditionsProblem(parsed.conditions, rows, names, parsed.randomPhase);
}

// The CPUs the load goes on: those this program may use but the ones that
// measure (--cpu or --cpus), or none where the system places both. Read on
// the program's own thread, before any measuring thread is pinned.
std::vector<std::uint32_t> LoadCpus(const Arguments& parsed, const ReportContext& context)
{
    const std::vector<std::uint32_t> measuring = !context.cpus.empty() ? context.cpus
        : parsed.cpu                                                   ? std::vector<std::uint32_t>{*parsed.cpu}
                                                                       : std::vector<std::uint32_t>{};
    if (measuring.empty()) {
        return {};
    }
    const std::vector<std::uint32_t> usable = host->usableCpus();
    if (std::optional<std::string> none = NoCpuForLoad(measuring, usable)) {
        throw std::runtime_error(*none);
    }
    return FreeCpus(measuring, usable);
}

// How many busy threads --load starts: one on each CPU it goes on, or as
// many as asked.
std::uint32_t LoadThreadCount(const Arguments& parsed, const SystemFacts& facts, const std::vector<std::uint32_t>& on)
{
    if (*parsed.load != LoadAll) {
        return *parsed.load;
    }
    if (!on.empty()) {
        return static_cast<std::uint32_t>(on.size());
    }
    const unsigned cpus = facts.usableCpus.value_or(facts.cpus.value_or(1));
    return cpus > 1 ? cpus - 1 : 1;
}

// --cpu, --priority and --lock-memory, each made or the program ends.
void MakeScheduling(const Arguments& parsed, ReportContext& context)
{
    std::string why;
    if (parsed.cpu) {
        if (!host->pinToCpu(*parsed.cpu, why)) {
            throw std::runtime_error(why);
        }
        context.cpu = parsed.cpu;
    }
    if (parsed.priority != Priority::Normal) {
        if (!host->raisePriority(parsed.priority, why)) {
            throw std::runtime_error(why);
        }
        context.priority = host->priorityDescription(parsed.priority);
        context.realtimePolicy =
            parsed.priority == Priority::Realtime && context.timerBefore.kind == TimerState::Kind::Slack;
    }
    if (parsed.lockMemory) {
        if (!host->lockMemory(why)) {
            throw std::runtime_error(why);
        }
        context.memoryLocked = true;
        // Locked memory holds each load thread's stack too: they are started
        // once here, and stopped at once, so that a limit too low for them
        // ends the program before any run rather than after the idle one.
        if (parsed.load) {
            const std::vector<std::uint32_t> on = LoadCpus(parsed, context);
            const std::uint32_t threads = LoadThreadCount(parsed, host->readSystemFacts(), on);
            std::string where;
            const bool started = host->startLoad(threads, on, where, why);
            host->stopLoad();
            if (!started) {
                throw std::runtime_error(why +
                    ": with --lock-memory each load thread's stack is locked too; raise "
                    "the locked-memory limit (ulimit -l) or start fewer (--load N)");
            }
        }
    }
}

[[noreturn]] void FailWithoutFineClock(const ReportContext& context)
{
    throw std::runtime_error(
        "cannot time each sleep: the system refused a fine clock (" + std::string(context.fine.name) + ")");
}

// --samples, made as the sleeps are taken in and written a part at a time;
// standard output through the host, as every other answer.
struct SamplesStream {
    const std::string& path;
    OutputFile& file;
    std::string text;
    std::string failure; // why it could not be written, once it could not
};
// Written when a part reaches this much, so that the text held stays small
// (and a 10-second run holds about as much).
constexpr std::size_t SamplesPartBytes = 256 * 1024;

// A part that cannot be written stops the measurement after the sleep in
// progress (a test run after its run), so that what was measured still
// reaches the other outputs; the program then fails naming the file.
void WriteSamplesPart(SamplesStream& stream)
{
    std::string why;
    const bool written = IsStandardOutput(stream.file) ? host->writeOut(stream.text, why)
                                                       : AppendOutputFile(stream.file, stream.text, why);
    stream.text.clear();
    if (!written) {
        stream.failure = CannotWrite(stream.path, why);
        RequestStop();
    }
}

// What is to be measured, settled from the arguments and the system before
// any run.
struct Plan {
    std::vector<const SleepMechanism*> mechanisms; // empty: the test run's own Sleep
    std::vector<const SleepMechanism*> loaded; // their twins under --load
    std::vector<const SleepMechanism*> measuredWays; // both
    // --compare: the ways left out, as a request asked is finer than they
    // take, with why.
    std::vector<std::pair<const SleepMechanism*, std::string>> cannotTake;
    bool byMechanism = false;
    std::vector<std::uint32_t> cpus; // --cpus: measured at once, a thread each
    std::string cpusRefused; // why the system will not give them
    TimerState timerBefore;
    Baseline baseline; // --baseline, read and checked
    Baseline addTo; // --add-to-baseline: what its file holds, read and checked
};

// The timer setting held for the whole measurement (--resolution, --slack).
HeldSetting TimerSettingHeld(const Arguments& parsed, ReportContext& context)
{
    HeldSetting held;
    if (parsed.resolution100ns || parsed.slackNs) {
        held.make = [&] {
            std::uint32_t granted = 0;
            std::string why;
            const bool made = parsed.resolution100ns ? host->holdTimerResolution(*parsed.resolution100ns, granted, why)
                                                     : host->holdTimerSlack(*parsed.slackNs, why);
            if (!made) {
                throw std::runtime_error(why);
            }
            if (parsed.resolution100ns) {
                context.grantedResolution100ns = granted;
            }
            context.timerHeld = host->readTimerState();
        };
        held.release = host->releaseTimerSetting;
    }
    return held;
}

// What the lines shown during the runs keep between them.
struct LiveState {
    int run = 0; // the runs whose lines were shown under the way's heading
    bool busy = false;
    std::string watched; // the way being measured, for --watch
};

// The busy notice, the raise's reading and the six lines as they come.
RunObserver ObserverFor(const Arguments& parsed, ReportContext& context, LiveState& live)
{
    RunObserver observer;
    observer.setBusy = [&](bool nowBusy) {
        live.busy = nowBusy;
        host->showBusy(live.busy);
    };
    observer.raised = [&] { context.timerRaised = host->readTimerState(); };
    // At random phase the tick averages count the gaps: the six lines would
    // be wrong, so they are left out.
    if (StandardOutputView(parsed) == nullptr && !parsed.randomPhase) {
        observer.printLine = [&](const std::string& line) {
            // A blank line between runs when there are several.
            if (line == SleepProbes().front().header && live.run++ > 0) {
                WriteOrThrow("\n");
            }
            WriteOrThrow(line + "\n"); // erases the busy notice first
            host->showBusy(live.busy);
        };
    }
    return observer;
}

// The clocks of a measurement with every sleep timed, where it is one: the
// fine clock, the readings around each series, the system's use before it,
// the live line, the samples streamed, the random phase.
DetailClocks ClocksFor(
    const Arguments& parsed, const Plan& plan, ReportContext& context, LiveState& live, SamplesStream* samples)
{
    const bool several = plan.measuredWays.size() > 1;
    DetailClocks clocks{};
    clocks.fine = context.fine;
    clocks.readTimer = host->readTimerState;
    if (context.everySleepTimed && context.fine.now != nullptr) {
        clocks.currentCpu = host->currentCpu;
        clocks.readCpuTimes = host->readCpuTimes;
        clocks.readThreadWaits = host->readThreadWaits;
        // Every CPU at once: each thread reads its own CPU's time, where the
        // system tells it.
        if (!plan.cpus.empty() && host->readCpuTimesOf(plan.cpus.front())) {
            clocks.readCpuTimesOf = host->readCpuTimesOf;
            context.cpuTimesPerCpu = true;
        }
        // How busy the system was without us: over a short wait before the
        // first series (the system's CPU times move in steps of 10 ms).
        // Where the ways take turns, the first way's turns, idle, show it
        // beside the others' as they go: no wait; nor where every CPU
        // measures, and each row says how busy the system was.
        if (host->readCpuTimes != nullptr && !several && plan.cpus.empty()) {
            const std::optional<CpuTimes> before = host->readCpuTimes();
            host->timing().Sleep(BusyBeforeWaitMs);
            const std::optional<CpuTimes> after = host->readCpuTimes();
            if (before && after) {
                context.systemBusyBefore = BusyShare(*before, *after);
            }
        }
        clocks.originTicks = context.fine.now();
        // Each row's live line, rewritten in place and ended with the row,
        // where a person looks: the terminal the report goes to, else
        // standard error's; a pipe or a file gets the plain report.
        const bool onOut = !reportOnStandardError && host->terminalColumns(false) > 0;
        if (parsed.watch && (onOut || host->terminalColumns(true) > 0)) {
            clocks.progress = [onOut, several, &live](const RowProgress& progress) {
                // The width as it is now (a terminal may be resized), a
                // column short of it so the line never wraps; the rest of
                // the line blanked, which any console takes.
                const std::size_t width = std::max<std::size_t>(host->terminalColumns(!onOut), 2) - 1;
                const std::string line = LiveRowLine(several ? live.watched : std::string(), progress, width);
                const std::string text =
                    "\r" + line + std::string(width - Columns(line), ' ') + (progress.ended ? "\r" + line + "\n" : "");
                if (onOut) {
                    WriteOrThrow(text);
                } else {
                    host->writeErr(text);
                }
            };
        }
        if (samples != nullptr) {
            samples->text = SamplesCsvFirstLine(plan.byMechanism, !plan.cpus.empty());
            // A full block's lines beyond a part, so that the text never grows past it.
            samples->text.reserve(SamplesPartBytes + 8192 * 64);
            clocks.samples = [samples](const SampleBlock& block) {
                if (!samples->failure.empty()) {
                    return;
                }
                AppendSamplesCsv(samples->text, block);
                if (samples->text.size() >= SamplesPartBytes) {
                    WriteSamplesPart(*samples);
                }
            };
        }
    }
    if (parsed.randomPhase) {
        // At most one timer period: the interval asked for or reported, and
        // 1 ms where the timer has no period (Linux).
        const std::uint32_t period100ns =
            parsed.resolution100ns.value_or(context.timerBefore.current100ns.value_or(10000));
        clocks.longestGapTicks = LongestGapTicks(period100ns, context.fine.ticksPerSecond);
        context.longestGapTicks = clocks.longestGapTicks;
    }
    return clocks;
}

// The load started before a loaded way's turn and stopped before an idle
// one's (LoadRunning stops it on every path).
void SwitchLoad(const Arguments& parsed, const Plan& plan, ReportContext& context, const std::vector<std::uint32_t>& on,
    bool& loadOn, const SleepMechanism* mechanism)
{
    const bool underLoad = std::find(plan.loaded.begin(), plan.loaded.end(), mechanism) != plan.loaded.end();
    if (underLoad && !loadOn) {
        const std::uint32_t threads = LoadThreadCount(parsed, context.facts, on);
        std::string why;
        if (!host->startLoad(threads, on, context.loadWhere, why)) {
            throw std::runtime_error(why);
        }
        context.loadThreads = threads;
    } else if (!underLoad && loadOn) {
        host->stopLoad();
    }
    loadOn = underLoad;
}

// Every way in turns, the load switched before each turn, each way's lines
// under its name where there are several.
std::vector<MechanismRuns> MeasureWays(const Arguments& parsed, const Plan& plan, ReportContext& context,
    RunObserver& observer, const DetailClocks& clocks, const HeldSetting& held, LiveState& live)
{
    const bool several = plan.measuredWays.size() > 1;
    bool headed = false;
    const LoadRunning running;
    bool loadOn = false;
    const std::vector<std::uint32_t> on = parsed.load ? LoadCpus(parsed, context) : std::vector<std::uint32_t>{};
    const auto starting = [&](const SleepMechanism& mechanism) {
        SwitchLoad(parsed, plan, context, on, loadOn, &mechanism);
        live.watched = mechanism.name;
    };
    // Each heads its six lines; at random phase and for rows of one's own
    // there are none.
    observer.linesOf = [&](const SleepMechanism& mechanism) {
        live.run = 0;
        if (several && StandardOutputView(parsed) == nullptr && !parsed.randomPhase && parsed.requests.empty()) {
            WriteOrThrow(
                std::string(headed ? "\n" : "") + "== " + mechanism.name + ": " + mechanism.description + " ==\n");
            headed = true;
        }
    };
    return MeasureMechanisms(plan.measuredWays, parsed.runs, parsed.raise, host->timing(), observer, clocks, held,
        starting, parsed.requests);
}

// Every CPU of --cpus at once, their series in step and the load (on the
// CPUs they leave free) switched once for all before each; then each CPU's
// six lines, under its name, as they could not be printed while the
// threads ran side by side.
std::vector<MechanismRuns> MeasureCpus(const Arguments& parsed, const Plan& plan, ReportContext& context,
    const RunObserver& observer, const DetailClocks& clocks, const HeldSetting& held)
{
    const LoadRunning running;
    bool loadOn = false;
    CpuMeasurement measurement;
    measurement.cpus = plan.cpus;
    measurement.mechanisms = plan.measuredWays;
    measurement.atOnce = host->cpusAtOnce;
    const std::vector<std::uint32_t> on = parsed.load ? LoadCpus(parsed, context) : std::vector<std::uint32_t>{};
    if (parsed.load) {
        measurement.seriesBegins = [&](const SleepMechanism* mechanism) {
            SwitchLoad(parsed, plan, context, on, loadOn, mechanism);
        };
    }
    measurement.runs = parsed.runs;
    measurement.raise = parsed.raise;
    measurement.timing = &host->timing();
    measurement.clocks = clocks;
    measurement.requests = parsed.requests;
    measurement.runOnCpus = host->runOnCpus;
    std::vector<MechanismRuns> measured;
    try {
        measured = MeasureOnCpus(measurement, observer, held);
    } catch (const std::runtime_error& error) {
        // Locked memory holds each thread's stack too.
        if (parsed.lockMemory && std::string(error.what()).find("cannot start a measuring thread") == 0) {
            throw std::runtime_error(std::string(error.what()) +
                ": with --lock-memory each measuring thread's stack is locked too; raise the locked-memory limit "
                "(ulimit -l) or list fewer CPUs");
        }
        throw;
    }
    if (observer.printLine && parsed.requests.empty()) {
        for (std::size_t index = 0; index < measured.size(); ++index) {
            const MechanismRuns& cpu = measured[index];
            if (!cpu.missing.empty()) {
                continue;
            }
            const std::string way = plan.measuredWays.size() > 1 ? ": " + std::string(cpu.mechanism->name) : "";
            std::string text =
                std::string(index > 0 ? "\n" : "") + "== CPU " + std::to_string(*cpu.cpu) + way + " ==\n";
            for (std::size_t run = 0; run < cpu.runs.size(); ++run) {
                text += run > 0 ? "\n" : "";
                for (const std::string& line : cpu.runs[run].lines) {
                    text += line + "\n";
                }
            }
            WriteOrThrow(text);
        }
    }
    return measured;
}

// The runs of every way of sleeping measured: by mechanism (several, or one
// at random phase), else the test run's own Sleep as the one.
std::vector<MechanismRuns> Measure(
    const Arguments& parsed, const Plan& plan, ReportContext& context, SamplesStream* samples)
{
    const HeldSetting held = TimerSettingHeld(parsed, context);
    LiveState live;
    RunObserver observer = ObserverFor(parsed, context, live);
    // Without a fine clock the runs are the classic ones; the report says so.
    const bool detailed = context.everySleepTimed && context.fine.now != nullptr;
    if ((plan.byMechanism || !plan.cpus.empty()) && !detailed) {
        FailWithoutFineClock(context);
    }
    const DetailClocks clocks = ClocksFor(parsed, plan, context, live, samples);
    std::vector<MechanismRuns> measured;
    if (!plan.cpus.empty()) {
        measured = MeasureCpus(parsed, plan, context, observer, clocks, held);
    } else if (plan.byMechanism) {
        measured = MeasureWays(parsed, plan, context, observer, clocks, held, live);
    } else {
        measured.emplace_back();
        WhileHeld(held, [&] {
            measured.back().runs =
                MeasureRuns(parsed.runs, parsed.raise, host->timing(), observer, detailed ? &clocks : nullptr);
        });
    }
    context.beginStatus = LastTimeBeginPeriodStatus();
    for (const auto& [mechanism, why] : plan.cannotTake) {
        measured.push_back({mechanism, why, {}});
    }
    return measured;
}

// An output file's contents, committed; standard output through the host,
// which also keeps the busy notice off it.
void WriteOutputFile(const std::string& path, OutputFile& file, const std::string& contents)
{
    std::string why;
    if (IsStandardOutput(file)) {
        AbandonOutputFile(file);
        if (!host->writeOut(contents, why)) {
            throw std::runtime_error(CannotWrite(path, why));
        }
        return;
    }
    if (!CommitOutputFile(file, contents, why)) {
        throw std::runtime_error(CannotWrite(path, why));
    }
}

// One output file written; the reason it could not be, else nothing.
std::optional<std::string> WriteOutputOrSay(OutputAsked& output, const std::string& contents)
{
    try {
        WriteOutputFile(output.path, output.file, contents);
    } catch (const std::runtime_error& error) {
        AbandonOutputFile(output.file);
        return std::string(error.what());
    }
    return std::nullopt;
}

// The outputs that failed, each said after the report: the status.
int SayFailedOutputs(const std::vector<std::string>& failures)
{
    for (const std::string& failure : failures) {
        host->writeErr(Wrapped(std::string(ProgramName) + ": " + failure, 80, "  "));
    }
    return failures.empty() ? ExitSuccess : ExitFailure;
}

// The text after the runs' lines; then, where each sleep was looked at,
// the warnings on stderr and the verdict. The plain run stays the six lines.
void WriteText(const Arguments& parsed, const Result& result)
{
    const bool tables = parsed.detail || !parsed.requests.empty();
    WriteOrThrow(TextAfterRuns(result, {tables, parsed.histogram}));
    if (result.byMechanism || parsed.detail || !result.context.cpus.empty()) {
        for (const Warning& warning : result.warnings) {
            host->writeErr(Wrapped(std::string(ProgramName) + ": warning: " + warning.message, 80, "  "));
        }
        WriteOrThrow("\n" + Wrapped(VerdictSentence(result)));
    }
    if (result.load) {
        WriteOrThrow("\n" + LoadText(result));
    }
    if (!result.conditions.empty()) {
        WriteOrThrow("\n" + ThresholdsText(result));
    }
    if (result.baseline) {
        WriteOrThrow("\n" + BaselineText(result));
    }
}

// The plan, or the usage problem that stops it before any run (the
// baseline's are BaselineProblem's); --duration is settled into the rows.
// --cpus: the CPUs settled (all those this program may use, or the list
// checked against them), and what it cannot be measured with.
std::optional<std::string> CpusProblem(const Arguments& parsed, Plan& plan)
{
    if (!parsed.allCpus && parsed.cpus.empty()) {
        return std::nullopt;
    }
    // A CPU the system will not give is its refusal, told as --cpu's is
    // once the measurement begins (status 1), not a usage error.
    const std::vector<std::uint32_t> usable = host->usableCpus();
    if (usable.empty()) {
        plan.cpusRefused = "--cpus: the CPUs this program may run on cannot be read";
    }
    for (const std::uint32_t cpu : parsed.cpus) {
        if (!usable.empty() && !std::binary_search(usable.begin(), usable.end(), cpu)) {
            plan.cpusRefused = "--cpus: CPU " + std::to_string(cpu) +
                " is not one this program may run on (it may use " + CpuListText(usable) + ")";
            break;
        }
    }
    plan.cpus = parsed.allCpus ? usable : parsed.cpus;
    if (plan.cpus.empty()) {
        plan.cpus = {0}; // refused above; a placeholder for the checks that follow
    }
    return std::nullopt;
}

std::optional<std::string> MakePlan(Arguments& parsed, Plan& plan)
{
    if (std::optional<std::string> problem = PlanDuration(parsed)) {
        return problem;
    }
    // The rules between the options, those of this platform's.
    plan.timerBefore = host->readTimerState();
    const bool slackPlatform = plan.timerBefore.kind == TimerState::Kind::Slack;
    if (std::optional<std::string> rules =
            RulesProblem(parsed, slackPlatform ? OptionPlatform::Linux : OptionPlatform::Windows)) {
        return rules;
    }
    std::string problem;
    if (!ChooseMechanisms(parsed, plan.mechanisms, problem)) {
        return problem;
    }
    // Through the mechanisms' path: one or more named, or one at random phase.
    plan.byMechanism =
        !plan.mechanisms.empty() || parsed.randomPhase || !parsed.requests.empty() || parsed.load.has_value();
    if (plan.mechanisms.empty() && plan.byMechanism) {
        plan.mechanisms.push_back(&host->mechanisms().front());
    }
    // Under --load each way is measured twice, idle and as its twin, in turns.
    if (parsed.load) {
        plan.loaded = LoadedTwins(plan.mechanisms);
    }
    plan.measuredWays = plan.mechanisms;
    plan.measuredWays.insert(plan.measuredWays.end(), plan.loaded.begin(), plan.loaded.end());
    if (parsed.compare) {
        LeaveOutWhatCannotTake(parsed, plan.measuredWays, plan.cannotTake);
    }
    if (std::optional<std::string> cpusProblem = CpusProblem(parsed, plan)) {
        return cpusProblem;
    }
    if (std::optional<std::string> settingProblem = TimerSettingProblem(parsed, plan.timerBefore)) {
        return settingProblem;
    }
    if (std::optional<std::string> requestsProblem = RequestsProblem(parsed, plan.measuredWays)) {
        return requestsProblem;
    }
    if (std::optional<std::string> conditionProblem = ConditionsProblemOf(parsed, plan.measuredWays, plan.cpus)) {
        return conditionProblem;
    }
    return std::nullopt;
}

// A FIFO is read as its writer writes it, which may not have begun: the
// wait is said, not silent.
void SayIfFifo(const std::string& path, const char* what)
{
    if (InputIsFifo(path)) {
        host->writeErr(Wrapped(std::string(ProgramName) + ": '" + ShownPath(path) + "' is a FIFO: reading " + what +
                " from it as it is written, until its writer closes it",
            80, "  "));
    }
}

// The baseline's file read and parsed: ExitSuccess with `parsed` false and
// `problem` set where it is not such a file, or the failure told.
int ReadBaselineFile(const std::string& path, Baseline& baseline, bool& parsed, std::string& problem)
{
    std::string text;
    std::string why;
    try {
        SayIfFifo(path, "the baseline");
        if (!ReadInputFile(path, 256 * 1024 * 1024, text, why)) {
            host->writeErr(
                Wrapped(std::string(ProgramName) + ": cannot read '" + ShownPath(path) + "': " + why, 80, "  "));
            return ExitFailure;
        }
        parsed = ParseBaseline(text, baseline, problem);
    } catch (const std::bad_alloc&) {
        host->writeErr(
            Wrapped(std::string(ProgramName) + ": not enough memory to read the baseline '" + ShownPath(path) + "'" +
                    (text.empty() ? std::string() : " (" + std::to_string(text.size() / (1024 * 1024)) + " MiB)") +
                    ": the system refused more (a memory limit, ulimit -v)",
                80, "  "));
        return ExitFailure;
    }
    return ExitSuccess;
}

// A way of sleeping with the CPU it was measured on, where every CPU was.
struct WayOnCpu {
    std::string way;
    std::optional<std::uint32_t> cpu;
};

// Why a baseline has no row in common with what is measured (`ours`, "this
// run measures" or "the replayed file holds"). Where they share a way, the
// CPUs differ, and it says so plainly, with how to compare (`live`: a run,
// which --cpus can change); else the ways differ.
std::string NoRowInCommon(const std::string& shown, const Baseline& baseline, const std::vector<WayOnCpu>& measured,
    const std::string& ours, bool live)
{
    std::vector<std::string> theirWays;
    std::vector<std::uint32_t> theirCpus;
    std::vector<std::string> rows;
    for (const BaselineRow& row : baseline.rows) {
        const std::size_t at = row.mechanism.find('@');
        const std::string way = row.mechanism.substr(0, at);
        std::uint32_t cpu = 0;
        if (at != std::string::npos && ParseCpuScope(row.mechanism.substr(at + 1), cpu) &&
            std::find(theirCpus.begin(), theirCpus.end(), cpu) == theirCpus.end()) {
            theirCpus.push_back(cpu);
        }
        if (std::find(theirWays.begin(), theirWays.end(), way) == theirWays.end()) {
            theirWays.push_back(way);
        }
        if (std::find(rows.begin(), rows.end(), row.mechanism) == rows.end()) {
            rows.push_back(row.mechanism);
        }
    }
    std::vector<std::string> shared;
    std::vector<std::uint32_t> ourCpus;
    for (const WayOnCpu& ourWay : measured) {
        if (std::find(theirWays.begin(), theirWays.end(), ourWay.way) != theirWays.end() &&
            std::find(shared.begin(), shared.end(), ourWay.way) == shared.end()) {
            shared.push_back(ourWay.way);
        }
        if (ourWay.cpu && std::find(ourCpus.begin(), ourCpus.end(), *ourWay.cpu) == ourCpus.end()) {
            ourCpus.push_back(*ourWay.cpu);
        }
    }
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : ", ") + name;
        }
        return EscapeText(text);
    };
    if (shared.empty()) {
        return shown + " has no mechanism " + ours + " (it has " + listed(rows) + ")";
    }
    std::sort(theirCpus.begin(), theirCpus.end());
    std::sort(ourCpus.begin(), ourCpus.end());
    const auto where = [](const std::vector<std::uint32_t>& cpus, bool atOnce) {
        return cpus.empty() ? std::string("on one thread")
                            : "on " + CpusText(cpus) + (atOnce ? " at once (--cpus)" : std::string());
    };
    // One side on one thread, or each on CPUs of its own.
    const bool oneThread = theirCpus.empty() || ourCpus.empty();
    const std::string how = !live ? std::string()
        : theirCpus.empty()       ? ": leave out --cpus to compare with it"
                                  : ": give --cpus " + CpuListText(theirCpus) + " to compare with it";
    return shown + " measured " + listed(shared) + " " + where(theirCpus, oneThread) + "; " + ours + " " +
        (shared.size() == 1 ? "it" : "them") + " " + where(ourCpus, oneThread) + how;
}

// Why the baseline cannot be compared with what the plan measures: not
// such a file (`why`), another system or phase, no mechanism in common.
std::optional<std::string> BaselineProblem(const Arguments& parsed, const std::string& path, const Baseline& baseline,
    bool isBaseline, const std::string& why, const Plan& plan)
{
    const std::string shown = "baseline '" + ShownPath(path) + "'";
    if (!isBaseline) {
        return shown + ": " + EscapeText(why);
    }
    const std::string os = host->readSystemFacts().os;
    if (baseline.os == ReplayedOs) {
        return shown +
            " was made by --replay, which cannot say on what platform or at what phase its sleeps were "
            "made: compare it with another replay (--replay FILE --baseline)";
    }
    if (baseline.os != os) {
        return shown + " was made on " + EscapeArgument(baseline.os) + "; this is " + os;
    }
    const std::string phase = parsed.randomPhase ? "random" : "back-to-back";
    if (baseline.phase != phase) {
        return shown + " was made at phase " + baseline.phase + "; give --phase " + baseline.phase +
            " to compare with it";
    }
    // At least one row in common, or there is nothing to compare.
    // As the rows are named: each way, on each CPU where every CPU is measured.
    std::vector<std::string> ways;
    for (const SleepMechanism* mechanism : plan.measuredWays) {
        if (mechanism->missing().empty()) {
            ways.emplace_back(mechanism->name);
        }
    }
    if (plan.mechanisms.empty()) {
        ways.emplace_back(ClassicMechanism);
    }
    std::vector<WayOnCpu> planned;
    for (const std::string& way : ways) {
        for (const std::uint32_t cpu : plan.cpus) {
            planned.push_back({way, cpu});
        }
        if (plan.cpus.empty()) {
            planned.push_back({way, std::nullopt});
        }
    }
    for (const BaselineRow& row : baseline.rows) {
        for (const WayOnCpu& way : planned) {
            if (BaselineName(way.way, way.cpu) == row.mechanism) {
                return std::nullopt;
            }
        }
    }
    return NoRowInCommon(shown, baseline, planned, "this run measures", true);
}

// The baseline compared with and the one added to (begun by
// --save-baseline), read into the plan and each checked by `problemOf`
// before any run: ExitSuccess, or the status of what was told.
int ReadBaselines(const Arguments& parsed, Plan& plan,
    const std::function<std::optional<std::string>(
        const std::string& path, const Baseline& baseline, bool isBaseline, const std::string& why)>& problemOf)
{
    const auto added = parsed.outputs.find("add-to-baseline");
    for (const auto& [path, baseline] : {std::pair{parsed.baselinePath, &plan.baseline},
             std::pair{added != parsed.outputs.end() ? added->second : std::string(), &plan.addTo}}) {
        if (path.empty()) {
            continue;
        }
        bool isBaseline = false;
        std::string why;
        if (const int status = ReadBaselineFile(path, *baseline, isBaseline, why); status != ExitSuccess) {
            return status;
        }
        if (const std::optional<std::string> problem = problemOf(path, *baseline, isBaseline, why)) {
            return UsageError(*problem);
        }
    }
    return ExitSuccess;
}

// An output that would replace a file the program reads (the --replay
// file, the --baseline one: only a baseline kept may take the place of the
// one it is compared with, a rolling baseline).
std::optional<std::string> OutputOverReadFile(const std::deque<OutputAsked>& outputs, const Arguments& parsed)
{
    for (const OutputAsked& output : outputs) {
        const std::string name = output.option->name;
        const bool keepsBaseline = name == "save-baseline" || name == "add-to-baseline";
        for (const auto& [read, option] : {std::pair{parsed.replayPath, "replay"},
                 std::pair{keepsBaseline ? std::string() : parsed.baselinePath, "baseline"}}) {
            if (!read.empty() && read != "-" && OutputIsFile(output.file, read)) {
                return "--" + name + " names the file --" + option + " reads ('" + ShownPath(read) +
                    "'), which it would replace; give it another";
            }
        }
    }
    return std::nullopt;
}

// The output files begun, each checked before any run: ExitSuccess, or the
// status of the failure or usage error told (the files then abandoned).
int BeginOutputs(std::deque<OutputAsked>& outputs, const Arguments& parsed)
{
    std::string why;
    for (OutputAsked& output : outputs) {
        if (!BeginOutputFile(output.path, output.option->output.inPlace, output.file, why, SayWaitingForReader)) {
            AbandonOutputs(outputs);
            host->writeErr(Wrapped(std::string(ProgramName) + ": " + CannotWrite(output.path, why), 80, "  "));
            return ExitFailure;
        }
    }
    if (const std::optional<std::string> clash = OutputsClash(outputs)) {
        AbandonOutputs(outputs);
        return UsageError(*clash);
    }
    if (const std::optional<std::string> over = OutputOverReadFile(outputs, parsed)) {
        AbandonOutputs(outputs);
        return UsageError(*over);
    }
    int onStandardOutput = 0;
    for (const OutputAsked& output : outputs) {
        onStandardOutput += IsStandardOutput(output.file) ? 1 : 0;
    }
    if (onStandardOutput > 1) {
        AbandonOutputs(outputs);
        return UsageError(OnlyOneOnStandardOutput());
    }
    reportOnStandardError = onStandardOutput == 1;
    return ExitSuccess;
}

// The context of the report, read before the runs so that none of it falls
// inside a series: the thread's scheduling made first, so that the
// system's facts show it (a refusal ends the program).
ReportContext ContextBefore(const Arguments& parsed, const Plan& plan, bool writesFile)
{
    ReportContext context;
    context.program = ProgramName;
    context.version = SLEEP_ACCURACY_VERSION;
    context.raise = parsed.raise;
    context.askedResolution100ns = parsed.resolution100ns;
    context.askedSlackNs = parsed.slackNs;
    context.gapsCounted = parsed.randomPhase;
    context.ownRequests = parsed.requests;
    context.runsAsked = parsed.runs;
    context.timerBefore = plan.timerBefore;
    if (!plan.cpusRefused.empty()) {
        throw std::runtime_error(plan.cpusRefused);
    }
    context.cpus = plan.cpus;
    MakeScheduling(parsed, context);
    context.everySleepTimed = parsed.detail || writesFile || !parsed.baselinePath.empty() || plan.byMechanism ||
        !parsed.conditions.empty() || !plan.cpus.empty();
    // The timer again, as a real-time policy changes the slack.
    context.timerBefore = parsed.priority == Priority::Normal ? plan.timerBefore : host->readTimerState();
    if (StandardOutputView(parsed) != nullptr || context.everySleepTimed) {
        context.facts = host->readSystemFacts();
        context.tickStepMs = host->tickStepMs();
    }
    if (context.everySleepTimed) {
        context.fine = host->fineClock();
    }
    // A condition is never passed for want of a figure.
    if (!parsed.conditions.empty() && context.fine.now == nullptr) {
        FailWithoutFineClock(context);
    }
    // The timer's context heads every answer that compares.
    if ((parsed.detail || plan.measuredWays.size() > 1 || !parsed.requests.empty() || !plan.cpus.empty()) &&
        StandardOutputView(parsed) == nullptr) {
        std::string header;
        for (const std::string& line : DetailHeader(context)) {
            header += Wrapped(line, 80, "  ");
        }
        // A blank line before the six lines; what follows in their place
        // brings its own.
        const bool lines = parsed.requests.empty() && !parsed.randomPhase;
        WriteOrThrow(header + (lines ? "\n" : ""));
    }
    return context;
}

// The measurement and its report, every file written: the exit status.
int MeasureAndReport(const Arguments& parsed, const Plan& plan, std::deque<OutputAsked>& outputs)
{
    OutputAsked* streamed = nullptr; // the samples, made as the sleeps come
    for (OutputAsked& output : outputs) {
        streamed = output.option->output.render == nullptr ? &output : streamed;
    }
    ReportContext context = ContextBefore(parsed, plan, !outputs.empty());
    const std::string noPath;
    OutputFile noFile;
    SamplesStream stream{
        streamed != nullptr ? streamed->path : noPath, streamed != nullptr ? streamed->file : noFile, {}, {}};
    std::vector<MechanismRuns> measured = Measure(parsed, plan, context, streamed != nullptr ? &stream : nullptr);
    host->restoreScheduling();
    context.stoppedEarly = StopRequested();
    if (!stream.failure.empty()) {
        context.stopCause = stream.failure;
    }
    const Result result = MakeResult(context, std::move(measured), plan.byMechanism,
        {parsed.conditions, parsed.baselinePath.empty() ? nullptr : &plan.baseline, parsed.maxRegression,
            plan.addTo.rows.empty() ? nullptr : &plan.addTo});
    const MechanismResult* first = FirstMeasured(result);
    if (!outputs.empty() && (first == nullptr || first->pooled.empty() || !first->pooled.front().timed)) {
        FailWithoutFineClock(result.context);
    }
    // Samples that could not be written are given up; the rest is written
    // of what was measured, and the program then fails.
    // One that fails costs neither the others nor the report, and is said
    // after it.
    const std::int64_t unixSeconds = host->unixSeconds();
    std::vector<std::string> failures;
    for (OutputAsked& output : outputs) {
        std::optional<std::string> failure;
        if (&output != streamed) {
            failure = WriteOutputOrSay(output, output.option->output.render(result, unixSeconds));
        } else if (!stream.failure.empty()) {
            AbandonOutputFile(output.file);
        } else {
            failure = WriteOutputOrSay(output, stream.text);
        }
        if (failure) {
            failures.push_back(*failure);
        }
    }
    // The report on standard output: its option's view, else the text.
    if (const ConsoleOption* view = StandardOutputView(parsed)) {
        WriteOrThrow(view->output.render(result, unixSeconds));
    } else {
        WriteText(parsed, result);
    }
    if (!stream.failure.empty()) {
        failures.insert(failures.begin(), stream.failure);
    }
    if (!failures.empty()) {
        return SayFailedOutputs(failures);
    }
    // What was measured is reported; the status says it was interrupted.
    if (result.context.stoppedEarly) {
        return ExitInterrupted;
    }
    return ThresholdCrossed(result) || RegressionFound(result) ? ExitGateFailed : ExitSuccess;
}

// The rules between the options (those that say how to measure among
// them), then what a samples file cannot hold.
std::optional<std::string> ReplayProblem(const Arguments& parsed)
{
    if (std::optional<std::string> rules = RulesProblem(parsed, OptionPlatform::Both)) {
        return rules;
    }
    for (const Condition& condition : parsed.conditions) {
        if (condition.figure == ThresholdFigure::Average) {
            return "--fail-if '" + ConditionText(condition) +
                "': the tick average is not in a samples file, so a replay cannot check it";
        }
    }
    return std::nullopt;
}

// The rows a replay's conditions are checked against, and its ways' names.
std::optional<std::string> ReplayConditionsProblem(
    const Arguments& parsed, const std::vector<MechanismRuns>& measured, const std::vector<std::uint32_t>& cpus)
{
    std::vector<PlannedRow> rows;
    std::vector<std::string> names;
    for (const MechanismRuns& runs : measured) {
        const std::string name = runs.mechanism != nullptr ? runs.mechanism->name : ClassicMechanism;
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        // A row's sleeps over all runs, the fewest of any way's.
        for (const RunResult& run : runs.runs) {
            for (const RowResult& row : run.rows) {
                const auto same = std::find_if(rows.begin(), rows.end(),
                    [&](const PlannedRow& planned) { return planned.requestNs == row.requestNs; });
                if (same == rows.end()) {
                    rows.push_back({row.requestNs, 0});
                }
            }
        }
    }
    for (PlannedRow& row : rows) {
        std::int64_t fewest = -1;
        for (const MechanismRuns& runs : measured) {
            std::int64_t sleeps = 0;
            for (const RunResult& run : runs.runs) {
                for (const RowResult& made : run.rows) {
                    sleeps += made.requestNs == row.requestNs ? made.sleeps : 0;
                }
            }
            fewest = fewest < 0 ? sleeps : std::min(fewest, sleeps);
        }
        row.sleeps = fewest;
    }
    for (const Condition& condition : parsed.conditions) {
        if (condition.cpu && std::find(cpus.begin(), cpus.end(), *condition.cpu) == cpus.end()) {
            return "--fail-if '" + ConditionText(condition) + "': the file has no CPU " +
                std::to_string(*condition.cpu);
        }
    }
    return ConditionsProblem(parsed.conditions, rows, names, false);
}

// Whether a baseline has a row the replay has.
std::optional<std::string> ReplayBaselineProblem(const std::string& path, const Baseline& baseline, bool isBaseline,
    const std::string& why, const std::vector<MechanismRuns>& measured)
{
    const std::string shown = "baseline '" + ShownPath(path) + "'";
    if (!isBaseline) {
        return shown + ": " + EscapeText(why);
    }
    std::vector<WayOnCpu> replayed;
    for (const MechanismRuns& runs : measured) {
        replayed.push_back({runs.mechanism != nullptr ? runs.mechanism->name : ClassicMechanism, runs.cpu});
    }
    for (const BaselineRow& row : baseline.rows) {
        for (const WayOnCpu& way : replayed) {
            if (BaselineName(way.way, way.cpu) == row.mechanism) {
                return std::nullopt;
            }
        }
    }
    return NoRowInCommon(shown, baseline, replayed, "the replayed file holds", false);
}

// The report of a replay, as the text has it: what a replay is, the
// tables of what its sleeps tell, the verdict, the load, the conditions
// and the baseline.
void WriteReplayText(const Arguments& parsed, const Result& result, const std::string& sentence)
{
    std::string text = Wrapped(sentence);
    std::string tables;
    const bool several = SeveralWays(result);
    if (!result.context.cpus.empty()) {
        tables = "\n" + CpuTables(result);
    } else {
        for (const MechanismResult& mechanism : result.mechanisms) {
            tables += "\n" + (several ? "== " + std::string(mechanism.mechanism->name) + " ==\n" : std::string()) +
                DetailTables(mechanism, result.context, parsed.histogram);
        }
    }
    if (several && result.context.cpus.empty()) {
        tables += "\n" + ComparisonTable(result);
    }
    text += ReplayedTables(tables);
    WriteOrThrow(text);
    for (const Warning& warning : result.warnings) {
        host->writeErr(Wrapped(std::string(ProgramName) + ": warning: " + warning.message, 80, "  "));
    }
    std::string after = "\n" + Wrapped(VerdictSentence(result));
    if (result.load) {
        after += "\n" + LoadText(result);
    }
    if (!result.conditions.empty()) {
        after += "\n" + ThresholdsText(result);
    }
    if (result.baseline) {
        after += "\n" + BaselineText(result);
    }
    WriteOrThrow(after);
}

// A baseline of a replay: of a platform, phase and timer that the file does
// not say, so that only another replay is compared with it.
Baseline ReplayedBaseline(Baseline baseline)
{
    baseline.os = ReplayedOs;
    baseline.phase = ReplayedPhase;
    baseline.timer = "unknown (replayed)";
    return baseline;
}

// An output file of a replay: each view as the run's, but for what only a
// live run knows.
std::string ReplayedView(const ConsoleOption& option, const Result& result, const std::string& path)
{
    const std::string name = option.name;
    const std::string sentence = ReplaySentence(ShownPath(path));
    if (name == "json") {
        Json document = JsonDocument(result);
        ScrubReplayJson(document, path);
        return WriteJson(document);
    }
    if (name == "html") {
        return HtmlReport(result, sentence);
    }
    if (name == "plot") {
        return PlotSvg(result, sentence);
    }
    if (name == "metrics") {
        return PrometheusMetrics(result, 0, true);
    }
    if (name == "save-baseline") {
        return BaselineFileText(ReplayedBaseline(BaselineOf(result)));
    }
    if (name == "add-to-baseline") {
        return BaselineFileText(ReplayedBaseline(AddedBaselineOf(result)));
    }
    return option.output.render(result, 0);
}

// What a replay's load stands for: a load was there (its twins are in the
// file), of a number of threads the file does not hold; the texts that
// would name it are made without it.

// The samples file read and its runs made again, its ways and CPUs in the
// plan: ExitSuccess, or the status of what was told.
int ReadReplay(const Arguments& parsed, Plan& plan, std::vector<MechanismRuns>& measured)
{
    std::string text;
    std::string why;
    RecordedSamples samples;
    try {
        SayIfFifo(parsed.replayPath, "the samples");
        if (!ReadInputFile(parsed.replayPath, 1024 * 1024 * 1024, text, why)) {
            host->writeErr(Wrapped(
                std::string(ProgramName) + ": cannot read '" + ShownPath(parsed.replayPath) + "': " + why, 80, "  "));
            return ExitFailure;
        }
        if (!ParseSamplesCsv(text, samples, why)) {
            return UsageError("samples file '" + ShownPath(parsed.replayPath) + "': " + EscapeText(why));
        }
        text = {};
        plan.measuredWays = ReplayedWays(samples);
        measured = ReplayedRuns(samples, plan.measuredWays);
        samples = {};
    } catch (const std::bad_alloc&) {
        host->writeErr(Wrapped(std::string(ProgramName) + ": not enough memory to replay '" +
                ShownPath(parsed.replayPath) + "': the system refused more (a memory limit, ulimit -v)",
            80, "  "));
        return ExitFailure;
    }
    for (const MechanismRuns& runs : measured) {
        if (runs.cpu && std::find(plan.cpus.begin(), plan.cpus.end(), *runs.cpu) == plan.cpus.end()) {
            plan.cpus.push_back(*runs.cpu);
        }
    }
    return ExitSuccess;
}

// The context of a replay's report: every sleep timed, what a live run
// reads left out, and the twins of a load compared with their idle ways,
// as the measurement that made them did.
ReportContext ReplayContext(const Plan& plan)
{
    ReportContext context;
    context.program = ProgramName;
    context.version = SLEEP_ACCURACY_VERSION;
    context.everySleepTimed = true;
    context.replayed = true;
    context.cpus = plan.cpus;
    for (const SleepMechanism* way : plan.measuredWays) {
        const std::string name = way->name;
        if (IsLoadedName(name)) {
            const std::string idle = name.substr(0, name.size() - std::string(LoadedSuffix).size());
            for (const SleepMechanism* other : plan.measuredWays) {
                context.loadedTwins = context.loadedTwins || idle == other->name;
            }
        }
    }
    return context;
}

// --replay: the file read and checked, its runs made again, and reported
// as its measurement would be; the exit status.
int ReplayAndReport(const Arguments& parsed)
{
    if (const std::optional<std::string> problem = ReplayProblem(parsed)) {
        return UsageError(*problem);
    }
    std::vector<MechanismRuns> measured;
    Plan plan;
    if (const int status = ReadReplay(parsed, plan, measured); status != ExitSuccess) {
        return status;
    }
    if (const std::optional<std::string> problem = ReplayConditionsProblem(parsed, measured, plan.cpus)) {
        return UsageError(*problem);
    }
    const auto problemOf = [&](const std::string& path, const Baseline& baseline, bool isBaseline,
                               const std::string& why) -> std::optional<std::string> {
        if (std::optional<std::string> problem = ReplayBaselineProblem(path, baseline, isBaseline, why, measured)) {
            return problem;
        }
        // A replay cannot say on what platform and at what phase its sleeps
        // were made, so it adds only to a baseline of replays.
        if (&baseline == &plan.addTo && plan.addTo.os != ReplayedOs) {
            return "baseline '" + ShownPath(path) + "' holds live measurements, made on " +
                EscapeArgument(plan.addTo.os) + " at phase " + plan.addTo.phase +
                ", and a replay cannot say where or how its sleeps were made: --add-to-baseline adds a replay "
                "only to a baseline of replays (begun by --replay FILE --save-baseline)";
        }
        return std::nullopt;
    };
    if (const int status = ReadBaselines(parsed, plan, problemOf); status != ExitSuccess) {
        return status;
    }
    std::deque<OutputAsked> outputs = OutputsAsked(parsed);
    host->endOnInterrupt(false);
    if (const int status = BeginOutputs(outputs, parsed); status != ExitSuccess) {
        return status;
    }
    try {
        Result result = MakeResult(ReplayContext(plan), std::move(measured), !plan.measuredWays.empty(),
            {parsed.conditions, parsed.baselinePath.empty() ? nullptr : &plan.baseline, parsed.maxRegression,
                plan.addTo.rows.empty() ? nullptr : &plan.addTo});
        KeepWhatSleepsTell(result);
        const std::string sentence = ReplaySentence(ShownPath(parsed.replayPath));
        std::vector<std::string> failures;
        for (OutputAsked& output : outputs) {
            if (std::optional<std::string> failure =
                    WriteOutputOrSay(output, ReplayedView(*output.option, result, parsed.replayPath))) {
                failures.push_back(*failure);
            }
        }
        if (const ConsoleOption* view = StandardOutputView(parsed)) {
            WriteOrThrow(ReplayedView(*view, result, parsed.replayPath));
        } else {
            WriteReplayText(parsed, result, sentence);
        }
        if (!failures.empty()) {
            return SayFailedOutputs(failures);
        }
        return ThresholdCrossed(result) || RegressionFound(result) ? ExitGateFailed : ExitSuccess;
    } catch (const std::bad_alloc&) {
        AbandonOutputs(outputs);
        host->writeErr(Wrapped(std::string(ProgramName) + ": not enough memory to report the replay of '" +
                ShownPath(parsed.replayPath) + "': the system refused more (a memory limit, ulimit -v)",
            80, "  "));
        return ExitFailure;
    } catch (const std::exception& error) {
        AbandonOutputs(outputs);
        host->writeErr(Wrapped(std::string(ProgramName) + ": " + error.what(), 80, "  "));
        return ExitFailure;
    }
}

} // namespace

int RunConsoleTwin(const std::vector<std::string>& arguments, const ConsoleHost& system)
{
    host = &system;
    reportOnStandardError = false;
    Arguments parsed;
    std::string problem;
    if (!ParseArguments(arguments, parsed, problem)) {
        return UsageError(problem);
    }
    if (parsed.help) {
        return PrintAndExit(UsageText());
    }
    if (parsed.version) {
        return PrintAndExit(std::string(ProgramName) + " " + SLEEP_ACCURACY_VERSION + "\n");
    }
    // Every answer goes there, the report or a file named "-".
    if (!host->outIsOpen()) {
        host->writeErr(std::string(ProgramName) + ": standard output is closed: nothing measured could be shown\n");
        return ExitFailure;
    }
    if (!parsed.replayPath.empty()) {
        return ReplayAndReport(parsed);
    }
    // Everything a usage error can come from is settled before any run.
    Plan plan;
    if (const std::optional<std::string> planProblem = MakePlan(parsed, plan)) {
        return UsageError(*planProblem);
    }
    const auto problemOf = [&](const std::string& path, const Baseline& baseline, bool isBaseline,
                               const std::string& why) {
        return BaselineProblem(parsed, path, baseline, isBaseline, why, plan);
    };
    if (const int status = ReadBaselines(parsed, plan, problemOf); status != ExitSuccess) {
        return status;
    }
    ClearStopRequest();
    // Until the files are begun every Ctrl-C ends the program, the wait for
    // a FIFO's reader among them. A file made as it goes, or one that
    // readers must never see half of, is only ever replaced whole.
    host->endOnInterrupt(false);
    std::deque<OutputAsked> outputs = OutputsAsked(parsed);
    if (const int status = BeginOutputs(outputs, parsed); status != ExitSuccess) {
        return status;
    }
    // Rows of one's own can run for hours: a first Ctrl-C stops them with a
    // report of what was measured.
    host->endOnInterrupt(!parsed.requests.empty());
    try {
        return MeasureAndReport(parsed, plan, outputs);
    } catch (const std::bad_alloc&) {
        AbandonOutputs(outputs);
        host->releaseTimerSetting();
        host->restoreScheduling();
        // With its memory locked every allocation counts against the
        // locked-memory limit, the one a user meets first.
        const std::string limit = parsed.lockMemory
            ? "with --lock-memory all of it is locked: the locked-memory limit, ulimit -l"
            : "a memory limit, ulimit -v";
        host->writeErr(Wrapped(std::string(ProgramName) + ": not enough memory to go on: the system refused more (" +
                limit + "); fewer or shorter rows (--sleeps, --duration, --runs)" +
                (parsed.cpus.empty() && !parsed.allCpus ? "" : " or fewer CPUs (--cpus)") + " need less",
            80, "  "));
        return ExitFailure;
    } catch (const std::exception& error) {
        AbandonOutputs(outputs);
        host->releaseTimerSetting();
        host->restoreScheduling();
        host->writeErr(Wrapped(std::string(ProgramName) + ": " + error.what(), 80, "  "));
        return ExitFailure;
    }
}
