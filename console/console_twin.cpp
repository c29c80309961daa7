// The console twin of the window: one or more test runs, their six lines on
// stdout (or one JSON document), for terminals and scripts.
#include "console_twin.h"

#include "command_line.h"
#include "detail_report.h"
#include "host.h"
#include "recorded_runs.h"
#include "report.h"
#include "version.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// --help and --version fail like GNU tools when they cannot be written:
// with the ordinary failure status.
int PrintAndExit(const std::string& text)
{
    std::string why;
    if (!WriteOut(text, why)) {
        WriteErr(std::string(ProgramName) + ": write error: " + why + "\n");
        return 1;
    }
    return 0;
}

void WriteOrThrow(const std::string& text)
{
    std::string why;
    if (!WriteOut(text, why)) {
        throw std::runtime_error("cannot write to standard output: " + why);
    }
}

} // namespace

int RunConsoleTwin(const std::vector<std::string>& arguments)
{
    Arguments parsed;
    std::string problem;
    if (!ParseArguments(arguments, parsed, problem)) {
        WriteErr(
            std::string(ProgramName) + ": " + problem + "\nTry '" + ProgramName + " --help' for more information.\n");
        return 2;
    }
    if (parsed.help) {
        return PrintAndExit(UsageText());
    }
    if (parsed.version) {
        return PrintAndExit(std::string(ProgramName) + " " + SLEEP_ACCURACY_VERSION + "\n");
    }

    EndOnInterrupt();
    const bool timeEachSleep = parsed.detail || !parsed.samplesPath.empty();
    std::string why;
    if (!parsed.samplesPath.empty() && !BeginOutputFile(parsed.samplesPath, why)) {
        WriteErr(
            std::string(ProgramName) + ": cannot write '" + EscapeArgument(parsed.samplesPath) + "': " + why + "\n");
        return 1;
    }
    try {
        ReportContext context;
        context.program = ProgramName;
        context.version = SLEEP_ACCURACY_VERSION;
        context.raise = parsed.raise;
        context.detail = timeEachSleep;
        // Read before the runs, so that none of it falls inside a series.
        if (parsed.json || parsed.detail) {
            context.facts = ReadSystemFacts();
            context.fine = SystemFineClock();
            context.tickStepMs = TickStepMs();
            context.timerBefore = ReadTimerState();
        } else if (timeEachSleep) {
            context.fine = SystemFineClock();
        }
        if (parsed.detail && !parsed.json) {
            std::string header;
            for (const std::string& line : DetailHeader(context)) {
                header += line + "\n";
            }
            WriteOrThrow(header + "\n");
        }

        int run = 0;
        bool busy = false;
        RunObserver observer;
        observer.setBusy = [&](bool nowBusy) {
            busy = nowBusy;
            ShowBusy(busy);
        };
        observer.raised = [&] { context.timerRaised = ReadTimerState(); };
        if (!parsed.json) {
            observer.printLine = [&](const std::string& line) {
                // A blank line between runs when there are several.
                if (line == SleepProbes().front().header && run++ > 0) {
                    WriteOrThrow("\n");
                }
                WriteOrThrow(line + "\n"); // erases the busy notice first
                ShowBusy(busy);
            };
        }
        // Without a fine clock the runs are the classic ones; the report says so.
        const DetailClocks clocks{context.fine, ReadTimerState};
        const bool detailed = timeEachSleep && context.fine.now != nullptr;
        const std::vector<RunResult> runs =
            MeasureRuns(parsed.runs, parsed.raise, SystemTiming(), observer, detailed ? &clocks : nullptr);
        context.beginStatus = LastTimeBeginPeriodStatus();

        if (!parsed.samplesPath.empty()) {
            if (!detailed) {
                throw std::runtime_error(
                    "cannot time each sleep: the system refused a fine clock (" + std::string(context.fine.name) + ")");
            }
            if (!CommitOutputFile(SamplesCsv(runs), why)) {
                throw std::runtime_error("cannot write '" + EscapeArgument(parsed.samplesPath) + "': " + why);
            }
        }
        const std::vector<std::string> warnings =
            parsed.json || parsed.detail ? DetailWarnings(runs, context) : std::vector<std::string>{};
        if (parsed.json) {
            WriteOrThrow(FormatJson(context, runs, warnings));
            return 0;
        }
        std::string after;
        if (parsed.runs > 1) {
            after += "\n";
            for (const std::string& line : SummaryLines(parsed.runs, Summarize(runs))) {
                after += line + "\n";
            }
        }
        if (parsed.detail) {
            after += "\n" + DetailTables(runs, context, parsed.histogram);
        }
        WriteOrThrow(after);
        for (const std::string& warning : warnings) {
            WriteErr(std::string(ProgramName) + ": warning: " + warning + "\n");
        }
        if (parsed.detail) {
            WriteOrThrow("\n" + VerdictLine(runs, context) + "\n");
        }
    } catch (const std::exception& error) {
        AbandonOutputFile();
        WriteErr(std::string(ProgramName) + ": " + error.what() + "\n");
        return 1;
    }
    return 0;
}
