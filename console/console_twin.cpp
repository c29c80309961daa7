// The console twin of the window: one or more test runs, their six lines on
// stdout (or one JSON document), for terminals and scripts.
#include "console_twin.h"

#include "baseline.h"
#include "command_line.h"
#include "figure_text.h"
#include "html_report.h"
#include "input_file.h"
#include "json_report.h"
#include "metrics_report.h"
#include "output_file.h"
#include "plot_svg.h"
#include "recorded_runs.h"
#include "request_list.h"
#include "result.h"
#include "samples_csv.h"
#include "sleep_probe.h"
#include "text_report.h"
#include "units.h"
#include "utf8.h"
#include "version.h"

#include <algorithm>
#include <deque>
#include <exception>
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
        return 1;
    }
    return 0;
}

// With "-" (or /dev/stdout) for one of the files (--samples, --metrics,
// --plot, --html, --save-baseline) that file is standard output, and the
// report goes to standard error.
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

int UsageError(const std::string& problem)
{
    host->writeErr(Wrapped(std::string(ProgramName) + ": " + problem, 80, "  ") + "Try '" + ProgramName +
        " --help' for more information.\n");
    return 2;
}

// The mechanisms asked for, in order; false with a usage problem for a name
// this platform does not know or this system does not have.
bool ChooseMechanisms(const Arguments& parsed, std::vector<const SleepMechanism*>& chosen, std::string& problem)
{
    if (parsed.compare && !parsed.mechanisms.empty()) {
        problem = "--compare and --mechanism both choose the mechanisms; give one";
        return false;
    }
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
    // --raise sets the same thing for each run: two requests, one measurement.
    if (parsed.raise && parsed.slackNs && slackPlatform) {
        return "--raise and --slack both set the timer slack; give one";
    }
    if (parsed.raise && parsed.resolution100ns && !slackPlatform) {
        return "--raise and --resolution both ask for a timer interval; give one";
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
std::vector<SleepRequest> Plan(const Arguments& parsed)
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
            const std::string step = mechanism->stepNs == NanosecondsPerMs ? "whole milliseconds"
                : mechanism->stepNs % 1000 == 0 ? "steps of " + std::to_string(mechanism->stepNs / 1000) + " us"
                                                : "steps of " + std::to_string(mechanism->stepNs) + " ns";
            std::string problem = "the request " + RequestText(request.requestNs) + " is finer than " +
                mechanism->name + " takes (" + step + ")";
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
std::optional<std::string> ConditionsProblemOf(
    const Arguments& parsed, const std::vector<const SleepMechanism*>& mechanisms)
{
    std::vector<PlannedRow> rows;
    for (const SleepRequest& request : Plan(parsed)) {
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

// How many busy threads --load starts: one beside each CPU this program
// may use but the one that measures, or as many as asked.
std::uint32_t LoadThreadCount(const Arguments& parsed, const SystemFacts& facts)
{
    const unsigned cpus = facts.usableCpus.value_or(facts.cpus.value_or(1));
    return *parsed.load != LoadAll ? *parsed.load : cpus > 1 ? cpus - 1 : 1;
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
            const std::uint32_t threads = LoadThreadCount(parsed, host->readSystemFacts());
            std::string where;
            const bool started = host->startLoad(threads, parsed.cpu, where, why);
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
    std::string mechanism; // the way being measured, by mechanism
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

// The runs of every way of sleeping measured: by mechanism (several, or one
// at random phase), else the test run's own Sleep as the one.
std::vector<MechanismRuns> Measure(const Arguments& parsed, const std::vector<const SleepMechanism*>& mechanisms,
    const std::vector<const SleepMechanism*>& loaded, bool byMechanism, ReportContext& context, SamplesStream* samples)
{
    // The timer setting held for the whole measurement.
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

    int run = 0;
    bool busy = false;
    RunObserver observer;
    observer.setBusy = [&](bool nowBusy) {
        busy = nowBusy;
        host->showBusy(busy);
    };
    observer.raised = [&] { context.timerRaised = host->readTimerState(); };
    // At random phase the tick averages count the gaps: the six lines would
    // be wrong, so they are left out.
    if (!parsed.json && !parsed.randomPhase) {
        observer.printLine = [&](const std::string& line) {
            // A blank line between runs when there are several.
            if (line == SleepProbes().front().header && run++ > 0) {
                WriteOrThrow("\n");
            }
            WriteOrThrow(line + "\n"); // erases the busy notice first
            host->showBusy(busy);
        };
    }
    std::string watched; // the way being measured, for --watch
    // Without a fine clock the runs are the classic ones; the report says so.
    DetailClocks clocks{};
    clocks.fine = context.fine;
    clocks.readTimer = host->readTimerState;
    const bool detailed = context.everySleepTimed && context.fine.now != nullptr;
    if (byMechanism && !detailed) {
        FailWithoutFineClock(context);
    }
    if (detailed) {
        clocks.currentCpu = host->currentCpu;
        clocks.readCpuTimes = host->readCpuTimes;
        clocks.readThreadWaits = host->readThreadWaits;
        // How busy the system was without us: over a short wait before the
        // first series (the system's CPU times move in steps of 10 ms).
        if (host->readCpuTimes != nullptr) {
            const std::optional<CpuTimes> before = host->readCpuTimes();
            host->timing().Sleep(BusyBeforeWaitMs);
            const std::optional<CpuTimes> after = host->readCpuTimes();
            if (before && after) {
                context.systemBusyBefore = BusyShare(*before, *after);
            }
        }
        clocks.originTicks = context.fine.now();
        // Each row's live line, rewritten in place and ended with the row;
        // only where the report goes to a terminal, so a pipe or a file
        // gets the plain report.
        if (parsed.watch && !reportOnStandardError && host->outIsTerminal()) {
            clocks.progress = [shown = std::size_t{0}, several = mechanisms.size() + loaded.size() > 1, &watched](
                                  const RowProgress& progress) mutable {
                const std::string line = LiveRowLine(several ? watched : std::string(), progress);
                std::string text = "\r" + line;
                if (line.size() < shown) {
                    text += std::string(shown - line.size(), ' ');
                }
                shown = progress.ended ? 0 : line.size();
                text += progress.ended ? "\n" : "";
                WriteOrThrow(text);
            };
        }
        if (samples != nullptr) {
            samples->text = SamplesCsvFirstLine(byMechanism);
            // A full block's lines beyond a part, so that the text never grows past it.
            samples->text.reserve(SamplesPartBytes + 8192 * 64);
            clocks.samples = [samples](const SampleBlock& block) {
                if (!samples->failure.empty()) {
                    return;
                }
                AppendSamplesCsv(samples->text, samples->mechanism, block);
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

    std::vector<MechanismRuns> measured;
    if (byMechanism) {
        const bool several = mechanisms.size() + loaded.size() > 1;
        bool headed = false;
        // The load runs during the loaded twins' turns alone: started before
        // each, stopped before each idle one, so that idle and loaded turns
        // alternate and drift falls on both.
        const LoadRunning running;
        bool loadOn = false;
        const auto starting = [&](const SleepMechanism& mechanism) {
            const bool underLoad = std::find(loaded.begin(), loaded.end(), &mechanism) != loaded.end();
            if (underLoad && !loadOn) {
                const std::uint32_t threads = LoadThreadCount(parsed, context.facts);
                std::string why;
                if (!host->startLoad(threads, parsed.cpu, context.loadWhere, why)) {
                    throw std::runtime_error(why);
                }
                context.loadThreads = threads;
            } else if (!underLoad && loadOn) {
                host->stopLoad();
            }
            loadOn = underLoad;
            watched = mechanism.name;
            if (samples != nullptr) {
                samples->mechanism = mechanism.name;
            }
        };
        // Each heads its six lines; at random phase and for rows of one's
        // own there are none.
        observer.linesOf = [&](const SleepMechanism& mechanism) {
            run = 0;
            if (several && !parsed.json && !parsed.randomPhase && parsed.requests.empty()) {
                WriteOrThrow(
                    std::string(headed ? "\n" : "") + "== " + mechanism.name + ": " + mechanism.description + " ==\n");
                headed = true;
            }
        };
        std::vector<const SleepMechanism*> ways = mechanisms;
        ways.insert(ways.end(), loaded.begin(), loaded.end());
        measured = MeasureMechanisms(
            ways, parsed.runs, parsed.raise, host->timing(), observer, clocks, held, starting, parsed.requests);
    } else {
        measured.emplace_back();
        WhileHeld(held, [&] {
            measured.back().runs =
                MeasureRuns(parsed.runs, parsed.raise, host->timing(), observer, detailed ? &clocks : nullptr);
        });
    }
    context.beginStatus = LastTimeBeginPeriodStatus();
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

// The text after the runs' lines; then, where each sleep was looked at,
// the warnings on stderr and the verdict. The plain run stays the six lines.
void WriteText(const Arguments& parsed, const Result& result)
{
    const bool tables = parsed.detail || !parsed.requests.empty();
    WriteOrThrow(TextAfterRuns(result, {tables, parsed.histogram}));
    if (result.byMechanism || parsed.detail) {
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
        return 1;
    }

    // Everything a usage error can come from is settled before any run.
    if (const std::optional<std::string> durationProblem = PlanDuration(parsed)) {
        return UsageError(*durationProblem);
    }
    if (parsed.watch && parsed.requests.empty()) {
        return UsageError("--watch shows rows of one's own (--sleeps or --duration); the test run prints its "
                          "lines as it goes");
    }
    std::vector<const SleepMechanism*> mechanisms;
    if (!ChooseMechanisms(parsed, mechanisms, problem)) {
        return UsageError(problem);
    }
    // Through the mechanisms' path: one or more named, or one at random phase.
    const bool byMechanism =
        !mechanisms.empty() || parsed.randomPhase || !parsed.requests.empty() || parsed.load.has_value();
    if (mechanisms.empty() && byMechanism) {
        mechanisms.push_back(&host->mechanisms().front());
    }
    // Under --load each way is measured twice, idle and as its twin, in turns.
    const std::vector<const SleepMechanism*> loaded =
        parsed.load ? LoadedTwins(mechanisms) : std::vector<const SleepMechanism*>{};
    std::vector<const SleepMechanism*> measuredWays = mechanisms;
    measuredWays.insert(measuredWays.end(), loaded.begin(), loaded.end());
    const TimerState timerBefore = host->readTimerState();
    if (const std::optional<std::string> settingProblem = TimerSettingProblem(parsed, timerBefore)) {
        return UsageError(*settingProblem);
    }
    if (const std::optional<std::string> requestsProblem = RequestsProblem(parsed, measuredWays)) {
        return UsageError(*requestsProblem);
    }
    if (const std::optional<std::string> conditionProblem = ConditionsProblemOf(parsed, measuredWays)) {
        return UsageError(*conditionProblem);
    }
    // The baseline is read and checked before any run.
    Baseline baseline;
    if (parsed.maxRegression && parsed.baselinePath.empty()) {
        return UsageError("--max-regression needs --baseline");
    }
    if (!parsed.baselinePath.empty()) {
        std::string text;
        std::string why;
        bool parsedBaseline = false;
        try {
            if (!ReadInputFile(parsed.baselinePath, 256 * 1024 * 1024, text, why)) {
                host->writeErr(
                    Wrapped(std::string(ProgramName) + ": cannot read '" + ShownPath(parsed.baselinePath) + "': " + why,
                        80, "  "));
                return 1;
            }
            parsedBaseline = ParseBaseline(text, baseline, why);
        } catch (const std::bad_alloc&) {
            host->writeErr(Wrapped(std::string(ProgramName) + ": not enough memory to read the baseline '" +
                    ShownPath(parsed.baselinePath) + "'" +
                    (text.empty() ? std::string() : " (" + std::to_string(text.size() / (1024 * 1024)) + " MiB)") +
                    ": the system refused more (a memory limit, ulimit -v)",
                80, "  "));
            return 1;
        }
        if (!parsedBaseline) {
            return UsageError("baseline '" + ShownPath(parsed.baselinePath) + "': " + EscapeText(why));
        }
        const std::string os = host->readSystemFacts().os;
        if (baseline.os != os) {
            return UsageError("baseline '" + ShownPath(parsed.baselinePath) + "' was made on " +
                EscapeArgument(baseline.os) + "; this is " + os);
        }
        const std::string phase = parsed.randomPhase ? "random" : "back-to-back";
        if (baseline.phase != phase) {
            return UsageError("baseline '" + ShownPath(parsed.baselinePath) + "' was made at phase " + baseline.phase +
                "; give --phase " + baseline.phase + " to compare with it");
        }
        // At least one row in common, or there is nothing to compare.
        bool common = false;
        std::vector<std::string> names;
        for (const BaselineRow& row : baseline.rows) {
            for (const SleepMechanism* mechanism : measuredWays) {
                common = common || (mechanism->missing().empty() && row.mechanism == mechanism->name);
            }
            common = common || (mechanisms.empty() && row.mechanism == ClassicMechanism);
            if (std::find(names.begin(), names.end(), row.mechanism) == names.end()) {
                names.push_back(row.mechanism);
            }
        }
        std::string rows;
        for (const std::string& name : names) {
            rows += (rows.empty() ? "" : ", ") + name;
        }
        if (!common) {
            return UsageError("baseline '" + ShownPath(parsed.baselinePath) +
                "' has no mechanism this run measures (it has " + EscapeText(rows) + ")");
        }
    }

    ClearStopRequest();
    // Until the files are begun every Ctrl-C ends the program, the wait for
    // a FIFO's reader among them.
    host->endOnInterrupt(false);
    std::string why;
    // The files asked for, each checked before any run. A file made as it
    // goes, or one that readers must never see half of, is only ever
    // replaced whole.
    OutputFile samples;
    OutputFile metrics;
    OutputFile plot;
    OutputFile html;
    OutputFile savedBaseline;
    const struct {
        const char* option;
        const std::string& path;
        InPlace inPlace;
        OutputFile& file;
    } files[] = {{"--samples", parsed.samplesPath, InPlace::Refused, samples},
        {"--metrics", parsed.metricsPath, InPlace::Refused, metrics},
        {"--plot", parsed.plotPath, InPlace::Allowed, plot}, {"--html", parsed.htmlPath, InPlace::Allowed, html},
        {"--save-baseline", parsed.saveBaselinePath, InPlace::Allowed, savedBaseline}};
    const auto abandonAll = [&] {
        for (const auto& output : files) {
            AbandonOutputFile(output.file);
        }
    };
    for (const auto& output : files) {
        if (!output.path.empty() &&
            !BeginOutputFile(output.path, output.inPlace, output.file, why, SayWaitingForReader)) {
            abandonAll();
            host->writeErr(Wrapped(std::string(ProgramName) + ": " + CannotWrite(output.path, why), 80, "  "));
            return 1;
        }
    }
    // Two outputs into one file would lose one of them, however it is spelt.
    for (std::size_t one = 0; one < std::size(files); ++one) {
        for (std::size_t other = one + 1; other < std::size(files); ++other) {
            if (SameOutputFile(files[one].file, files[other].file)) {
                abandonAll();
                const std::string same = files[one].path == files[other].path
                    ? "'" + ShownPath(files[one].path) + "'"
                    : "'" + ShownPath(files[one].path) + "' and '" + ShownPath(files[other].path) + "'";
                return UsageError(std::string(files[one].option) + " and " + files[other].option +
                    " name the same file (" + same + "); give each its own");
            }
        }
    }
    // Rows of one's own can run for hours: a first Ctrl-C stops them with a
    // report of what was measured.
    host->endOnInterrupt(!parsed.requests.empty());
    int onStandardOutput = 0;
    bool writesFile = false; // each needs every sleep timed
    for (const auto& output : files) {
        onStandardOutput += IsStandardOutput(output.file) ? 1 : 0;
        writesFile = writesFile || !output.path.empty();
    }
    if (onStandardOutput > 1) {
        abandonAll();
        return UsageError("only one of --samples, --metrics, --plot, --html and --save-baseline can be standard "
                          "output");
    }
    reportOnStandardError = onStandardOutput == 1;
    try {
        ReportContext context;
        context.program = ProgramName;
        context.version = SLEEP_ACCURACY_VERSION;
        context.raise = parsed.raise;
        context.askedResolution100ns = parsed.resolution100ns;
        context.askedSlackNs = parsed.slackNs;
        context.gapsCounted = parsed.randomPhase;
        context.ownRequests = parsed.requests;
        // The thread's scheduling, made before anything is read of the
        // system, so that its facts show it; a refusal ends the program.
        context.timerBefore = timerBefore;
        MakeScheduling(parsed, context);
        context.everySleepTimed =
            parsed.detail || writesFile || !parsed.baselinePath.empty() || byMechanism || !parsed.conditions.empty();
        // Read before the runs, so that none of it falls inside a series;
        // the timer again, as a real-time policy changes the slack.
        context.timerBefore = parsed.priority == Priority::Normal ? timerBefore : host->readTimerState();
        if (parsed.json || context.everySleepTimed) {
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
        if ((parsed.detail || measuredWays.size() > 1 || !parsed.requests.empty()) && !parsed.json) {
            std::string header;
            for (const std::string& line : DetailHeader(context)) {
                header += Wrapped(line, 80, "  ");
            }
            // A blank line before the six lines; what follows in their
            // place brings its own.
            const bool lines = parsed.requests.empty() && !parsed.randomPhase;
            WriteOrThrow(header + (lines ? "\n" : ""));
        }

        SamplesStream stream{parsed.samplesPath, samples, {}, {}, {}};
        std::vector<MechanismRuns> measured =
            Measure(parsed, mechanisms, loaded, byMechanism, context, parsed.samplesPath.empty() ? nullptr : &stream);
        host->restoreScheduling();
        context.stoppedEarly = StopRequested();
        if (!stream.failure.empty()) {
            context.stopCause = stream.failure;
        }
        const Result result = MakeResult(context, std::move(measured), byMechanism,
            {parsed.conditions, parsed.baselinePath.empty() ? nullptr : &baseline, parsed.maxRegression});
        const MechanismResult* first = FirstMeasured(result);
        if (writesFile && (first == nullptr || first->pooled.empty() || !first->pooled.front().timed)) {
            FailWithoutFineClock(result.context);
        }
        // Samples that could not be written are given up; the rest is
        // written of what was measured, and the program then fails.
        if (!stream.failure.empty()) {
            AbandonOutputFile(samples);
        } else if (!parsed.samplesPath.empty()) {
            WriteOutputFile(parsed.samplesPath, samples, stream.text);
        }
        if (!parsed.metricsPath.empty()) {
            WriteOutputFile(parsed.metricsPath, metrics, PrometheusMetrics(result, host->unixSeconds()));
        }
        if (!parsed.plotPath.empty()) {
            WriteOutputFile(parsed.plotPath, plot, PlotSvg(result));
        }
        if (!parsed.htmlPath.empty()) {
            WriteOutputFile(parsed.htmlPath, html, HtmlReport(result));
        }
        if (!parsed.saveBaselinePath.empty()) {
            WriteOutputFile(parsed.saveBaselinePath, savedBaseline, BaselineFileText(BaselineOf(result)));
        }
        if (parsed.json) {
            WriteOrThrow(WriteJson(JsonDocument(result)));
        } else {
            WriteText(parsed, result);
        }
        if (!stream.failure.empty()) {
            host->writeErr(Wrapped(std::string(ProgramName) + ": " + stream.failure, 80, "  "));
            return 1;
        }
        // What was measured is reported; the status says it was interrupted.
        if (result.context.stoppedEarly) {
            return 130;
        }
        if (ThresholdCrossed(result) || RegressionFound(result)) {
            return 3;
        }
    } catch (const std::bad_alloc&) {
        abandonAll();
        host->releaseTimerSetting();
        host->restoreScheduling();
        host->writeErr(Wrapped(std::string(ProgramName) +
                ": not enough memory to go on: the system refused more (a memory limit, ulimit -v); fewer or "
                "shorter rows (--sleeps, --duration, --runs) need less",
            80, "  "));
        return 1;
    } catch (const std::exception& error) {
        abandonAll();
        host->releaseTimerSetting();
        host->restoreScheduling();
        host->writeErr(Wrapped(std::string(ProgramName) + ": " + error.what(), 80, "  "));
        return 1;
    }
    return 0;
}
