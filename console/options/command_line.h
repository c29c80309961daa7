// The console twin's command line: every option defined once, in one table
// that the parser and the help text are built from; getopt_long's rules on
// every platform: long options may be abbreviated to any unambiguous prefix,
// take their value as "--runs=N" or "--runs N", and "--" ends the options.
#pragma once

#include "output_file.h"
#include "recorded_runs.h"
#include "result.h"
#include "scheduling.h"
#include "thresholds.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct Arguments {
    bool raise = false;
    bool json = false;
    int runs = 1;
    std::vector<SleepRequest> requests; // --sleeps; empty: the test run's three rows
    std::optional<std::int64_t> durationNs; // --duration
    bool watch = false; // a live line per row, on a terminal
    bool detail = false;
    bool histogram = true;
    // The output files asked for: each option's name ("metrics") and the
    // path given.
    std::map<std::string, std::string> outputs;
    std::vector<std::string> mechanisms; // as named; empty: the classic one
    bool compare = false; // every mechanism this system has
    bool randomPhase = false;
    std::optional<std::uint32_t> resolution100ns; // --resolution, in 100 ns
    std::optional<std::uint64_t> slackNs; // --slack
    std::optional<std::uint32_t> cpu; // --cpu
    std::vector<std::uint32_t> cpus; // --cpus, ascending, each once
    bool allCpus = false; // --cpus all
    Priority priority = Priority::Normal;
    bool lockMemory = false;
    std::optional<std::uint32_t> load; // --load: busy threads, LoadAll for one per other CPU
    std::vector<Condition> conditions; // --fail-if, every one given
    std::string baselinePath; // empty: none
    std::optional<double> maxRegression; // --max-regression, a fraction
    std::string replayPath; // --replay: a samples file to report instead of measuring; empty: none
    bool help = false;
    bool version = false;

    bool operator==(const Arguments&) const = default;
};

inline constexpr int MinRuns = 1;
inline constexpr int MaxRuns = 1000;
inline constexpr std::uint64_t MaxSlackNs = 1000000000; // a second
inline constexpr std::uint32_t MaxResolution100ns = 1000000; // 100 ms
inline constexpr std::uint32_t MaxCpu = 4095;
inline constexpr std::uint32_t LoadAll = 0;
inline constexpr std::uint32_t MaxLoadThreads = 1024;

enum class OptionId {
    Raise,
    Runs,
    Sleeps,
    Duration,
    Watch,
    Json,
    Detail,
    NoHistogram,
    Output, // an output file's option: its row's view says which
    Mechanism,
    Compare,
    Phase,
    Resolution,
    Slack,
    Cpu,
    Cpus,
    Priority,
    LockMemory,
    Load,
    FailIf,
    Baseline,
    MaxRegression,
    Replay,
    Help,
    Version
};

// Where an option has a meaning; elsewhere it is a usage error that says so.
enum class OptionPlatform { Both, Linux, Windows };

// What an output's option writes: a file it names, or the report on
// standard output in place of the text (file false, render set).
struct OutputView {
    bool file = false; // the option names an output file
    // Whether the file may be rewritten in place where its folder takes no
    // new name; never one made as it goes or one a collector reads.
    InPlace inPlace = InPlace::Allowed;
    // The output's text, from the result and the time it was made (seconds
    // since 1970); null for the one made as the sleeps come (--samples).
    std::string (*render)(const Result& result, std::int64_t unixSeconds) = nullptr;
};

// A rule between options, in the row of the option its message names first.
enum class RuleKind {
    None,
    Both, // not with `with`: "--a and --b both <text>; give one"
    Needs, // only with `with` or `also`: "--a needs --b", or "--a <text>"
    Tells, // not with `with` (and `also` beside it, where set): "--a <text>"
};
struct OptionRule {
    RuleKind kind = RuleKind::None;
    OptionId with = OptionId::Help;
    std::optional<OptionId> also;
    const char* text = nullptr;
};

struct ConsoleOption;
// How an option is taken in and written back.
struct OptionAction {
    // Takes the option in: its value ("" for one without) into `parsed`, or
    // false with the problem in one line, the value in it escaped.
    bool (*apply)(const ConsoleOption& option, const std::string& value, Arguments& parsed, std::string& problem);
    // The option as it would be given for what `parsed` holds
    // ("--runs=3"); nothing where that is its default.
    void (*writeBack)(const ConsoleOption& option, const Arguments& parsed, std::vector<std::string>& arguments);
};

struct ConsoleOption {
    OptionId id;
    const char* name; // the long name, without "--"
    char shortName; // '\0' for none
    const char* valueName; // nullptr for an option without a value
    const char* example; // a value it takes, for the documentation's checks
    OptionPlatform platform;
    // Its help and man text in the options' markup (option_markup.h), with
    // "{Name}" for a limit or a paragraph that rows share.
    const char* help; // one line or more, each at most 56 columns
    const char* manText; // the man page's entry below its tag
    const char* elsewhere; // on the other platform, what to use instead
    OptionAction action;
    OutputView output;
    // Whether it says how to measure: beside --replay, which measures
    // nothing, a usage error.
    bool measures = false;
    OptionRule rules[2] = {};
};

// The options in the order the help text lists them.
std::span<const ConsoleOption> ConsoleOptions();
// The row of an option.
const ConsoleOption& OptionOf(OptionId id);
// The option given whose view is the report on standard output (--json),
// or null where that is the text.
const ConsoleOption* StandardOutputView(const Arguments& parsed);

// This platform's mechanism names, as --mechanism takes them: "a, b, c".
std::string MechanismNames();

// The usage problem of an option given on a platform it is not for, if any
// (`here`: Linux or Windows): one whose row writes it back.
std::optional<std::string> ForeignOptionProblem(const Arguments& parsed, OptionPlatform here);

// Whether the option is given in `parsed`: its row writes it back.
bool OptionGiven(const ConsoleOption& option, const Arguments& parsed);

// The first rule between the options given that they break, in the
// table's order, as its usage problem; a rule with an option not for
// `here` is left to ForeignOptionProblem (Both: every rule counts).
std::optional<std::string> RulesProblem(const Arguments& parsed, OptionPlatform here);

// An option's text with its limits filled in from the constants that
// enforce them: "{MaxRuns}" becomes "1000".
std::string WithLimits(const std::string& text);

// The man page's OPTIONS section, in roff, built from the table.
std::string ManPageOptions();
// The man page's SYNOPSIS, in roff, built from the table: every option.
std::string ManPageSynopsis();

// The whole --help text, built from the table.
std::string UsageText();

// Parses argv[1...] (UTF-8). On a usage error returns false with `problem`
// set to one line, in which the offending argument is already escaped.
bool ParseArguments(const std::vector<std::string>& arguments, Arguments& parsed, std::string& problem);

// What `parsed` holds as a command line of full option names, each
// "--name=value" or "--name", in the table's order: it parses back to the
// same.
std::vector<std::string> WrittenBack(const Arguments& parsed);

// An argument as it may be shown on a terminal: printable UTF-8 as is;
// control characters, backslashes and invalid UTF-8 as C escapes. One
// longer than a message can hold is shortened to its start, "…" and its
// length.
std::string EscapeArgument(const std::string& argument);
// An argument as a message quotes it: 'EscapeArgument(argument)'.
std::string QuotedArgument(const std::string& argument);
// Text made of arguments (a problem found in one) escaped as EscapeArgument
// does, but whole.
std::string EscapeText(const std::string& text);
// A path as the user typed it (backslashes as they are, as Windows paths
// have them), otherwise shown as EscapeArgument shows an argument.
std::string ShownPath(const std::string& path);
