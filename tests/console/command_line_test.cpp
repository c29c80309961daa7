// The console twin's command line: getopt_long's rules, the help text built
// from the option table, and the escaping of what it echoes.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace {

// A case's arguments as one line for failure messages.
std::string Shown(const std::vector<std::string>& arguments)
{
    std::string shown;
    for (const std::string& argument : arguments) {
        // A space follows every argument, so the messages can append "-> " straight after; no
        // arguments at all give an empty string.
        shown += argument + " ";
    }
    return shown;
}

// Each row is parsed on its own. An accepted row has all five of its settings compared, including
// those it did not give, so an option that disturbed another would show. A refused row must leave
// an explanation in `problem`.
TEST(ConsoleArguments, FollowGetoptLongRules)
{
    // The defaults are what a command line without options yields, so a refused row needs only its
    // words and `false`.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        bool raise = false;
        bool json = false;
        int runs = 1;
        bool help = false;
        bool version = false;
    };
    // The rows around a limit belong together: 1000 runs are taken and 1001 refused, and 0 and -3
    // are refused below. Prefixes work the same way: "--ru" can only be --runs, while "--r" fits
    // two options and is refused.
    const Case cases[] = {
        {{}, true, false, false, 1, false, false},
        {{"--raise", "--json"}, true, true, true, 1, false, false},
        {{"--runs", "7"}, true, false, false, 7, false, false},
        {{"--runs=1000"}, true, false, false, 1000, false, false},
        {{"--ra", "--j", "--ru=3"}, true, true, true, 3, false, false}, // unambiguous prefixes
        {{"--raise", "--"}, true, true, false, 1, false, false},
        {{"-h"}, true, false, false, 1, true, false},
        {{"-h", "--raise"}, true, true, false, 1, true, false},
        {{"-hh"}, false}, // short options are not bundled
        {{"--vers"}, true, false, false, 1, false, true},
        {{"--r"}, false}, // --raise or --runs
        {{"--runs"}, false}, // no value
        {{"--runs", "0"}, false},
        {{"--runs", "1001"}, false},
        {{"--runs=-3"}, false},
        {{"--runs=2x"}, false},
        {{"--json=yes"}, false},
        {{"--bogus"}, false},
        {{"-x"}, false},
        {{"extra"}, false},
        {{"--", "--raise"}, false}, // after "--" it is a stray word
        {{"-"}, false},
    };
    for (const Case& c : cases) {
        // Fresh for every row, so a flag set by one row cannot pass for the result of the next.
        Arguments parsed;
        std::string problem;
        const std::string shown = Shown(c.arguments);
        const bool ok = ParseArguments(c.arguments, parsed, problem);
        EXPECT_EQ(ok, c.ok) << shown << "-> " << problem;
        // The settings are compared only where the parse succeeded and was meant to. Where the two
        // disagree, the check above has already failed, and comparing the fields would only add
        // noise.
        if (ok && c.ok) {
            EXPECT_EQ(parsed.raise, c.raise) << shown;
            EXPECT_EQ(parsed.json, c.json) << shown;
            EXPECT_EQ(parsed.runs, c.runs) << shown;
            EXPECT_EQ(parsed.help, c.help) << shown;
            EXPECT_EQ(parsed.version, c.version) << shown;
        } else if (!ok) {
            EXPECT_FALSE(problem.empty()) << shown;
            // The problem must stay on one line, so a message may not carry a line break, not even
            // one taken from an argument.
            EXPECT_EQ(problem.find('\n'), std::string::npos) << shown;
        }
    }
}

// Every argument is checked twice: escaped directly, and then inside the problem that the parser
// reports for it. The second check fails if a message echoes a value without escaping it.
TEST(ConsoleArguments, AreEchoedOnOneLineWithNothingRaw)
{
    struct Case {
        std::string argument;
        std::string shown;
    };
    // Bytes that are not valid UTF-8 are shown one by one as \x and two hex digits, while valid
    // text such as 中文 stays as it is. Only the offending byte is replaced: after \x1b the rest,
    // "[31mred", is kept. The C1 literal is written in two pieces because a hex escape in C++
    // takes every hex digit that follows, so the 2 of "2J" would otherwise be read as part of
    // \x9b.
    const Case cases[] = {
        {"plain", "plain"},
        {"two\nlines", "two\\nlines"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
        {"中文", "中文"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"\xe4\xb8", "\\xe4\\xb8"}, // a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"}, // an overlong slash
        {"\xc2\x9b"
         "2J",
            "\\xc2\\x9b2J"}, // a C1 control: the terminal's CSI
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"del\x7f", "del\\x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeArgument(c.argument), c.shown);
        Arguments parsed;
        std::string problem;
        // None of these arguments is a number, so --runs refuses each of them and has to quote it.
        // A row added here must not be a valid count of runs, or this assertion ends the test.
        ASSERT_FALSE(ParseArguments({"--runs", c.argument}, parsed, problem));
        EXPECT_NE(problem.find(c.shown), std::string::npos) << problem;
    }
    // A path keeps its backslashes as typed, and is otherwise escaped alike.
    EXPECT_EQ(ShownPath("C:\\Program Files\\a.csv"), "C:\\Program Files\\a.csv");
    EXPECT_EQ(ShownPath("two\nlines"), "two\\nlines");
    // A long one is its start, "…" and its length in characters, the
    // problem found in it whole.
    const std::string longest(160, 'y');
    // 160 characters is the longest argument shown whole. One more cuts it to its first 60 and the
    // count. The added 中 takes three bytes but counts as one character, so the 163 bytes below are
    // reported as 161 characters.
    EXPECT_EQ(EscapeArgument(longest), longest);
    EXPECT_EQ(EscapeArgument(longest + "中"), std::string(60, 'y') + "… (161 characters)");
    EXPECT_EQ(ShownPath(std::string(200, 'p')), std::string(60, 'p') + "… (200 characters)");
    Arguments parsed;
    std::string problem;
    // The value is 5003 characters long. The message has to shorten it and still say what is wrong
    // with it, hence both a limit on its size and a search for the reason.
    ASSERT_FALSE(ParseArguments({"--sleeps", std::string(5000, '1') + ":10"}, parsed, problem));
    EXPECT_LT(problem.size(), 400u) << problem;
    EXPECT_NE(problem.find("is not a row"), std::string::npos) << problem;
}

TEST(ConsoleArguments, MechanismsPhaseAndTimerSettings)
{
    // The optional fields tell an option that was not given from one given with a value: `nullopt`
    // is expected wherever the row does not set the resolution or the slack.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::vector<std::string> mechanisms = {};
        bool randomPhase = false;
        std::optional<std::uint32_t> resolution100ns = std::nullopt;
        std::optional<std::uint64_t> slackNs = std::nullopt;
    };
    // A resolution is typed in milliseconds and kept in steps of 100 ns, so 0.5 becomes 5000 and
    // 15.625 becomes 156250. 0.00001 ms is 10 ns, less than one step, and is refused. The slack is
    // kept in nanoseconds as typed, with 1 and 1000000000 both accepted and the numbers just
    // outside them refused.
    const Case cases[] = {
        {{"--mechanism", "sleep,waitable"}, true, {"sleep", "waitable"}},
        {{"--mech=deadline", "--mechanism=timerfd"}, true, {"timerfd"}}, // the last one given counts
        {{"--phase", "random"}, true, {}, true},
        {{"--phase=back-to-back"}, true, {}, false},
        {{"--resolution", "0.5"}, true, {}, false, 5000},
        {{"--resolution=1"}, true, {}, false, 10000},
        {{"--resolution=15.625"}, true, {}, false, 156250},
        {{"--resolution", ".5"}, true, {}, false, 5000},
        {{"--slack", "1"}, true, {}, false, std::nullopt, 1},
        {{"--slack=1000000000"}, true, {}, false, std::nullopt, 1000000000},
        {{"--mechanism", ""}, false},
        {{"--mechanism", "sleep,,waitable"}, false},
        {{"--mechanism", "sleep,"}, false},
        {{"--phase", "sideways"}, false},
        {{"--resolution", "0"}, false},
        {{"--resolution", "0.00001"}, false}, // finer than 100 ns
        {{"--resolution", "fast"}, false},
        {{"--resolution", "1."}, false},
        {{"--resolution", "-1"}, false},
        {{"--resolution", "101"}, false},
        {{"--slack", "0"}, false},
        {{"--slack", "1000000001"}, false},
        {{"--slack", "1e3"}, false},
    };
    for (const Case& c : cases) {
        Arguments parsed;
        std::string problem;
        const std::string shown = Shown(c.arguments);
        const bool ok = ParseArguments(c.arguments, parsed, problem);
        EXPECT_EQ(ok, c.ok) << shown << "-> " << problem;
        // In the refused rows the value is a word of its own and comes last, which is why `back()`
        // is the text to look for in quotes. A row written as --slack=0 would make the check look
        // for the whole word instead. An empty value must appear as ''.
        if (ok && c.ok) {
            EXPECT_EQ(parsed.mechanisms, c.mechanisms) << shown;
            EXPECT_EQ(parsed.randomPhase, c.randomPhase) << shown;
            EXPECT_EQ(parsed.resolution100ns, c.resolution100ns) << shown;
            EXPECT_EQ(parsed.slackNs, c.slackNs) << shown;
        } else if (!ok) {
            // The offending value is named.
            EXPECT_NE(problem.find("'" + c.arguments.back() + "'"), std::string::npos) << problem;
        }
    }
}

TEST(ConsoleArguments, OwnRowsAndTheMeasuringThread)
{
    // An empty `requests` means that no rows of one's own were given. In a request the first
    // number is the sleep in nanoseconds and the second the count.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::vector<SleepRequest> requests = {};
        std::optional<std::uint32_t> cpu = std::nullopt;
        Priority priority = Priority::Normal;
        bool lockMemory = false;
    };
    // 0.5:2000 becomes 500000 ns and 2000 sleeps. A request without a count is stored with 0, and
    // that is why a typed count of 0 is refused: it could not be told from a missing one. The same
    // request twice is refused too. CPU numbers run from 0 to 4095.
    const Case cases[] = {
        {{"--sleeps", "0.5:2000,2.67:1000"}, true, {{500000, 2000}, {2670000, 1000}}},
        {{"--sleeps=1:10", "--sleeps=5:20"}, true, {{5000000, 20}}}, // the last one given counts
        {{"--cpu", "0"}, true, {}, 0},
        {{"--cpu=4095"}, true, {}, 4095},
        {{"--priority", "high"}, true, {}, std::nullopt, Priority::High},
        {{"--priority=realtime", "--lock-memory"}, true, {}, std::nullopt, Priority::Realtime, true},
        {{"--priority", "normal"}, true, {}, std::nullopt, Priority::Normal},
        {{"--sleeps", "2.67,16.67"}, true, {{2670000, 0}, {16670000, 0}}}, // counts left to --duration
        {{"--sleeps", ""}, false},
        {{"--sleeps", "1:0"}, false},
        {{"--sleeps", "1:1,1:1"}, false},
        {{"--cpu", "4096"}, false},
        {{"--cpu", "-1"}, false},
        {{"--cpu", "one"}, false},
        {{"--priority", "highest"}, false},
        {{"--priority", ""}, false},
        {{"--duration", "90"}, false},
        {{"--duration", "1.5h"}, false},
        {{"--duration", "0s"}, false},
        {{"--duration", "8d"}, false},
    };
    for (const Case& c : cases) {
        Arguments parsed;
        std::string problem;
        const std::string shown = Shown(c.arguments);
        const bool ok = ParseArguments(c.arguments, parsed, problem);
        EXPECT_EQ(ok, c.ok) << shown << "-> " << problem;
        if (ok && c.ok) {
            EXPECT_EQ(parsed.requests, c.requests) << shown;
            EXPECT_EQ(parsed.cpu, c.cpu) << shown;
            EXPECT_EQ(parsed.priority, c.priority) << shown;
            EXPECT_EQ(parsed.lockMemory, c.lockMemory) << shown;
        } else if (!ok) {
            // As in the table above, a refused row must end with the bare value, since that is
            // what is looked for in the message.
            EXPECT_NE(problem.find("'" + c.arguments.back() + "'"), std::string::npos) << problem;
        }
    }
}

// CPU lists as taskset takes them, each CPU once and in order, written back
// as the kernel's cpulist files write them.
TEST(ConsoleArguments, CpuLists)
{
    // `writtenBack` also says whether the list is accepted: `nullptr` marks a refusal. An empty
    // `cpus` alone does not, because "all" leaves it empty as well and is told apart by `allCpus`.
    const struct {
        const char* list;
        std::vector<std::uint32_t> cpus; // empty: refused, or all
        const char* writtenBack;
    } cases[] = {
        {"0", {0}, "--cpus=0"},
        {"3,1,2,2", {1, 2, 3}, "--cpus=1-3"},
        {"0-14:2,7", {0, 2, 4, 6, 7, 8, 10, 12, 14}, "--cpus=0,2,4,6-8,10,12,14"},
        {"4095", {4095}, "--cpus=4095"},
        {"all", {}, "--cpus=all"},
        {"", {}, nullptr},
        {"4096", {}, nullptr},
        {"3-1", {}, nullptr},
        {"1,,2", {}, nullptr},
        {"1-", {}, nullptr},
        {"-1", {}, nullptr},
        {"0-4:0", {}, nullptr},
        {"2:1", {}, nullptr},
        {"0-3:2:1", {}, nullptr},
        {"+1", {}, nullptr},
        {"00000001", {}, nullptr},
    };
    for (const auto& c : cases) {
        Arguments parsed;
        std::string problem;
        // Take "0-14:2,7": every second CPU from 0 to 14, and 7 added. Sorted, 6, 7 and 8 are now
        // neighbours, so they are written back as 6-8 while the others stay single. In "3,1,2,2"
        // the repeated 2 is dropped and the rest becomes 1-3.
        const bool ok = ParseArguments({"--cpus", c.list}, parsed, problem);
        EXPECT_EQ(ok, c.writtenBack != nullptr) << c.list << ": " << problem;
        if (!ok) {
            EXPECT_NE(problem.find("invalid CPU list '" + std::string(c.list) + "'"), std::string::npos) << problem;
            // A refused list has no CPUs to compare and nothing to write back.
            continue;
        }
        EXPECT_EQ(parsed.cpus, c.cpus) << c.list;
        EXPECT_EQ(parsed.allCpus, std::string(c.list) == "all") << c.list;
        EXPECT_EQ(WrittenBack(parsed), std::vector<std::string>{c.writtenBack}) << c.list;
    }
}

// The table of options is the source here: each of its rows is looked up in the help, parsed with
// its own example and written back. An option added to the table is thus tested without a change
// to this test, provided that it has an example if it takes a value.
TEST(ConsoleArguments, HelpShowsEveryOptionOfTheTableWithinEightyColumns)
{
    const std::string usage = UsageText();
    for (const ConsoleOption& option : ConsoleOptions()) {
        const std::string name = std::string("--") + option.name;
        EXPECT_NE(usage.find(name), std::string::npos) << name;
        // '\0' stands for no short name. Where there is one, the help must show both together, in
        // the form "-h, --help".
        if (option.shortName != '\0') {
            EXPECT_NE(usage.find(std::string("-") + option.shortName + ", " + name), std::string::npos) << name;
        }
        // Every option the help shows is one the parser takes.
        Arguments parsed;
        std::string problem;
        std::vector<std::string> arguments{name};
        if (option.valueName != nullptr) {
            // Checked before use, because building a string from a null pointer is undefined.
            ASSERT_NE(option.example, nullptr) << name;
            arguments.push_back(option.example);
        }
        EXPECT_TRUE(ParseArguments(arguments, parsed, problem)) << name << ": " << problem;
        // And its row writes back what it took in.
        Arguments again;
        // The words written back may differ from those typed, so the two parsed results are
        // compared and not the words themselves.
        const std::vector<std::string> written = WrittenBack(parsed);
        EXPECT_TRUE(ParseArguments(written, again, problem)) << name << ": " << problem;
        EXPECT_TRUE(again == parsed) << name << " written back as " << ::testing::PrintToString(written);
    }
    // Every limit a text names is filled in from its constant.
    for (const std::string& text : {usage, ManPageOptions()}) {
        // A brace left in the text is a placeholder that was not filled in. The excerpt after <<
        // is evaluated only when the check fails; with no brace found, `substr` would throw.
        EXPECT_EQ(text.find('{'), std::string::npos) << text.substr(text.find('{'), 40);
    }
    std::size_t start = 0;
    while (start < usage.size()) {
        // Every line, the last one included, has to end with a newline. The width is counted in
        // bytes, which equals columns as long as the help is plain ASCII.
        const std::size_t end = usage.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends without a newline";
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        // Steps past the newline; starting on it again would find the same one forever.
        start = end + 1;
    }
}

} // namespace

// The rules between options are told from their rows: the first broken in
// the table's order, a rule with an option of the other platform left to
// that option's own problem, and beside --replay every option that says
// how to measure.
TEST(ConsoleArguments, RulesBetweenOptionsAreToldFromTheirRows)
{
    // `here` is the platform the rules are judged for, so one machine can test the rules of both.
    struct Case {
        std::vector<std::string> arguments;
        OptionPlatform here;
        const char* problem; // nullptr: none broken
    };
    // The same words can be judged differently: --raise with --slack conflicts on Linux and passes
    // on Windows, and --raise with --resolution the other way round.
    const Case cases[] = {
        {{"--compare", "--mechanism", "sleep"}, OptionPlatform::Linux,
            "--compare and --mechanism both choose the mechanisms; give one"},
        {{"--raise", "--slack", "5"}, OptionPlatform::Linux, "--raise and --slack both set the timer slack; give one"},
        {{"--raise", "--slack", "5"}, OptionPlatform::Windows, nullptr},
        {{"--raise", "--resolution", "1"}, OptionPlatform::Windows,
            "--raise and --resolution both ask for a timer interval; give one"},
        {{"--raise", "--resolution", "1"}, OptionPlatform::Linux, nullptr},
        {{"--cpu", "1", "--cpus", "0"}, OptionPlatform::Linux, "--cpus and --cpu both say where to measure; give one"},
        {{"--watch"}, OptionPlatform::Linux,
            "--watch shows rows of one's own (--sleeps or --duration); the test run prints its lines as it goes"},
        {{"--watch", "--sleeps", "1:10"}, OptionPlatform::Linux, nullptr},
        {{"--watch", "--sleeps", "1:10", "--cpus", "0"}, OptionPlatform::Linux,
            "--watch follows one thread's rows; --cpus measures on several at once"},
        {{"--duration", "1m", "--cpus", "0"}, OptionPlatform::Linux, nullptr},
        {{"--duration", "1m", "--cpus", "0", "--load", "1"}, OptionPlatform::Linux,
            "--duration ends each CPU's rows at its own time, and under --load the CPUs take their idle and loaded "
            "turns in step; give the rows' counts (--sleeps MS:COUNT)"},
        {{"--max-regression", "5%"}, OptionPlatform::Linux, "--max-regression needs --baseline"},
        {{"--max-regression", "5%", "--baseline", "b"}, OptionPlatform::Linux, nullptr},
        {{"--replay", "f", "--phase", "random"}, OptionPlatform::Both,
            "--phase says how to measure, and --replay measures nothing: it reports the sleeps of its file"},
        {{"--replay", "f", "--compare", "--mechanism", "sleep"}, OptionPlatform::Both,
            "--mechanism says how to measure, and --replay measures nothing: it reports the sleeps of its file"},
        {{"--replay", "f", "--samples", "s"}, OptionPlatform::Both,
            "--samples says how to measure, and --replay measures nothing: it reports the sleeps of its file"},
        {{"--replay", "f", "--json", "--detail", "--html", "h"}, OptionPlatform::Both, nullptr},
        // The first broken in the table's order.
        {{"--cpus", "0", "--cpu", "1", "--compare", "--mechanism", "sleep"}, OptionPlatform::Linux,
            "--compare and --mechanism both choose the mechanisms; give one"},
    };
    for (const Case& c : cases) {
        Arguments parsed;
        std::string problem;
        // Options that conflict still parse. The parser judges each option by itself, and
        // `RulesProblem` then judges the parsed result as a whole.
        ASSERT_TRUE(ParseArguments(c.arguments, parsed, problem)) << problem;
        const std::optional<std::string> broken = RulesProblem(parsed, c.here);
        // "(none)" stands in on both sides, so a missing problem and an expected `nullptr` compare
        // as equal text.
        EXPECT_EQ(broken.value_or("(none)"), c.problem != nullptr ? c.problem : "(none)") << c.arguments.front();
    }
}

// Each rule's options are rows of the table, and every option its text
// names is one too.
TEST(ConsoleArguments, EveryRuleNamesOptionsOfTheTable)
{
    // The table keeps its names without the leading dashes, so a name has to be passed without
    // them.
    const auto isOption = [](const std::string& name) {
        for (const ConsoleOption& option : ConsoleOptions()) {
            if (name == option.name) {
                return true;
            }
        }
        return false;
    };
    for (const ConsoleOption& option : ConsoleOptions()) {
        for (const OptionRule& rule : option.rules) {
            // An entry of this kind holds no rule, so its other fields are not looked at.
            if (rule.kind == RuleKind::None) {
                continue;
            }
            // A rule that names its own option would make that option conflict with itself or need
            // itself.
            EXPECT_NE(rule.with, option.id) << option.name;
            const std::string text = rule.text != nullptr ? rule.text : "";
            // Takes each "--" in the text and reads the letters, digits and hyphens after it.
            // "--max-regression needs --baseline" gives "max-regression" and "baseline", and both
            // must be in the table. A misspelt or renamed option in a message fails here.
            for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
                std::size_t end = at + 2;
                // The cast is needed because `isalnum` is undefined for negative values, which a
                // plain `char` can hold.
                while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
                    ++end;
                }
                EXPECT_TRUE(isOption(text.substr(at + 2, end - at - 2))) << option.name << ": " << text;
            }
        }
    }
}

// The report on standard output is a row's view where one is given
// (--json), else the text; it never names a file, so it is no output file.
TEST(ConsoleArguments, TheReportOnStandardOutputIsARowsView)
{
    Arguments parsed;
    std::string problem;
    ASSERT_TRUE(ParseArguments({"--detail"}, parsed, problem)) << problem;
    // `nullptr` means that the plain text report goes to standard output; --detail changes that
    // text but is no view of its own.
    EXPECT_EQ(StandardOutputView(parsed), nullptr);
    // --html is given a file, so it does not compete with --json for standard output.
    ASSERT_TRUE(ParseArguments({"--json", "--html", "h.html"}, parsed, problem)) << problem;
    const ConsoleOption* view = StandardOutputView(parsed);
    // Ends the test here if there is no view, since the next lines read through the pointer.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->id, OptionId::Json);
    EXPECT_FALSE(view->output.file);
}
