// The console twin of the window: one or more test runs, their six lines on
// stdout (or one JSON document), for terminals and scripts.
#include "arguments.h"
#include "host.h"
#include "measurement.h"
#include "report.h"
#include "version.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace {

// Starts the messages on standard error and goes into the version line and the JSON document.
// Usage spells the name out for itself, so a rename has to touch both.
constexpr const char* ProgramName = "sleep-accuracy-cli";

constexpr const char* Usage = "Usage: sleep-accuracy-cli [--raise] [--runs N] [--json]\n"
                              "Measures how long Sleep(1), Sleep(5) and Sleep(50) really last and prints\n"
                              "the average length of one sleep for each, in milliseconds.\n"
                              "\n"
                              "  --raise    ask for the finest timer resolution during each run\n"
                              "             (on Linux: the thread's timer slack set to 1 ns)\n"
                              "  --runs N   make N runs back to back (1 to 1000), then a summary of\n"
                              "             each row's median, minimum and maximum\n"
                              "  --json     one JSON document on stdout instead of the text\n"
                              "  --help     show this help and exit\n"
                              "  --version  show the version and exit\n"
                              "\n"
                              "Exit status: 0 done, 1 the run or its output failed, 2 usage error,\n"
                              "130 interrupted.\n";

// --help and --version fail like GNU tools when they cannot be written.
int PrintAndExit(const std::string& text)
{
    std::string why;
    if (!WriteOut(text, why)) {
        WriteErr(std::string(ProgramName) + ": write error: " + why + "\n");
        // A failed write here gives 2, while one during the runs gives 1.
        return 2;
    }
    return 0;
}

// Throws because printLine returns nothing: the exception is how a failed write inside that
// callback reaches the catch in RunConsoleTwin.
void WriteOrThrow(const std::string& text)
{
    std::string why;
    if (!WriteOut(text, why)) {
        throw std::runtime_error("cannot write to standard output: " + why);
    }
}

} // namespace

// Arguments are settled first, so a usage error, --help or --version returns before anything is
// measured. With both given, --help wins.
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
        return PrintAndExit(Usage);
    }
    if (parsed.version) {
        return PrintAndExit(std::string(ProgramName) + " " + SLEEP_ACCURACY_VERSION + "\n");
    }

    // Has to come before MeasureRuns, since a run may leave a timer request standing that the
    // Windows handler withdraws.
    EndOnInterrupt();
    try {
        // Called before the first run can ask for a finer timer; its counterpart NoteClockRaised
        // is called right after each such request.
        NoteClockBeforeRuns();
        int run = 0;
        bool busy = false;
        RunObserver observer;
        // The state is kept in `busy` as well as shown, because printing a line erases the notice
        // and printLine must know whether to put it back.
        observer.setBusy = [&](bool nowBusy) {
            busy = nowBusy;
            ShowBusy(busy);
        };
        observer.raised = NoteClockRaised;
        if (!parsed.json) {
            // With --json printLine stays empty, so standard output carries the document alone;
            // the lines are still collected in each RunResult.
            observer.printLine = [&](const std::string& line) {
                // A blank line between runs when there are several.
                if (line == SleepProbes().front().header && run++ > 0) {
                    // `run` counts header lines: the first tests 0 > 0 and adds nothing, the
                    // second tests 1 > 0 and gets the blank line. The && keeps other lines from
                    // being counted.
                    WriteOrThrow("\n");
                }
                WriteOrThrow(line + "\n"); // erases the busy notice first
                ShowBusy(busy);
            };
        }
        const std::vector<RunResult> runs = MeasureRuns(parsed.runs, parsed.raise, SystemTiming(), observer);
        if (parsed.json) {
            WriteOrThrow(
                FormatJson({ProgramName, SLEEP_ACCURACY_VERSION, PlatformFacts(), ClockFacts(), parsed.raise, runs}));
        } else if (parsed.runs > 1) {
            // Only for several runs: with one, median, minimum and maximum would be the same
            // number.
            std::string summary = "\n";
            for (const std::string& line : SummaryLines(parsed.runs, Summarize(runs))) {
                summary += line + "\n";
            }
            WriteOrThrow(summary);
        }
    } catch (const std::exception& error) {
        // Also reached when MeasureRuns finds a wrong number of tick readings. Lines already
        // printed stay on standard output.
        WriteErr(std::string(ProgramName) + ": " + error.what() + "\n");
        return 1;
    }
    return 0;
}
