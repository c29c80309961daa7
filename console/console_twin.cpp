// The console twin of the window: one or more test runs, their six lines on
// stdout (or one JSON document), for terminals and scripts.
#include "console_twin.h"

#include "command_line.h"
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

// The timer's setting after a raise, under the keys it had before the runs
// with "raised_" in front; null where no run raised it.
JsonFields RaisedSetting(const JsonFields& before, const std::optional<JsonFields>& raised)
{
    JsonFields fields;
    for (std::size_t index = 0; index < before.size(); ++index) {
        fields.push_back({"raised_" + before[index].first,
            raised && index < raised->size() ? (*raised)[index].second : std::string("null")});
    }
    return fields;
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
    try {
        const JsonFields settingBefore = TimerSetting();
        std::optional<JsonFields> settingRaised;
        int run = 0;
        bool busy = false;
        RunObserver observer;
        observer.setBusy = [&](bool nowBusy) {
            busy = nowBusy;
            ShowBusy(busy);
        };
        observer.raised = [&] { settingRaised = TimerSetting(); };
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
        const std::vector<RunResult> runs = MeasureRuns(parsed.runs, parsed.raise, SystemTiming(), observer);
        if (parsed.json) {
            JsonFields clock = ClockFacts();
            clock.insert(clock.end(), settingBefore.begin(), settingBefore.end());
            const JsonFields raised = RaisedSetting(settingBefore, settingRaised);
            clock.insert(clock.end(), raised.begin(), raised.end());
            WriteOrThrow(FormatJson({ProgramName, SLEEP_ACCURACY_VERSION, PlatformFacts(), clock, parsed.raise, runs}));
        } else if (parsed.runs > 1) {
            std::string summary = "\n";
            for (const std::string& line : SummaryLines(parsed.runs, Summarize(runs))) {
                summary += line + "\n";
            }
            WriteOrThrow(summary);
        }
    } catch (const std::exception& error) {
        WriteErr(std::string(ProgramName) + ": " + error.what() + "\n");
        return 1;
    }
    return 0;
}
