// The console twin's command line: getopt_long's rules over the option
// table, the help text and man page made from it, the rules between
// options, and arguments escaped for showing.
#include "command_line.h"

#include "exit_status.h"
#include "mechanisms.h"
#include "option_markup.h"
#include "request_list.h"
#include "units.h"
#include "utf8.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace {

// "-h" and the like: a short name alone (they are not bundled).
const ConsoleOption* ShortOption(const std::string& argument)
{
    // An argument of any other length, such as "-h5" or a lone "-", finds no row here and is left
    // to the caller's later checks. "--" is turned away by its second dash.
    if (argument.size() != 2 || argument[0] != '-' || argument[1] == '-') {
        return nullptr;
    }
    for (const ConsoleOption& option : ConsoleOptions()) {
        // A row whose shortName is '\0' has no short form and must not take part in the
        // comparison.
        if (option.shortName != '\0' && option.shortName == argument[1]) {
            return &option;
        }
    }
    return nullptr;
}

// "  -h, --help", "      --runs N": the left column of the help text.
std::string OptionColumn(const ConsoleOption& option)
{
    // The six spaces are as wide as "  -h, ", so the long names line up whether or not a row has a
    // short one.
    std::string column = option.shortName != '\0' ? std::string("  -") + option.shortName + ", " : "      ";
    column += std::string("--") + option.name;
    if (option.valueName != nullptr) {
        column += std::string(" ") + option.valueName;
    }
    return column;
}

// A name as the man page's source writes it: each "-" as "\-".
std::string Roff(const std::string& text)
{
    std::string roff;
    for (const char c : text) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return roff;
}

} // namespace

// Finds the first option, in table order, that was given but belongs to the other platform. An
// option counts as given when its writeBack puts at least one argument into an empty list, so a
// row's writeBack has to stay silent for an option left alone.
std::optional<std::string> ForeignOptionProblem(const Arguments& parsed, OptionPlatform here)
{
    for (const ConsoleOption& option : ConsoleOptions()) {
        if (option.platform == OptionPlatform::Both || option.platform == here) {
            continue;
        }
        std::vector<std::string> given;
        option.action.writeBack(option, parsed, given);
        if (!given.empty()) {
            return std::string("--") + option.name + " is for " +
                (option.platform == OptionPlatform::Linux ? "Linux" : "Windows") + "; " + option.elsewhere;
        }
    }
    return std::nullopt;
}

// Asks the row's writeBack for its arguments and looks only at whether there were any. WrittenBack
// makes the same calls, so what counts as given here is just what would be written there.
bool OptionGiven(const ConsoleOption& option, const Arguments& parsed)
{
    std::vector<std::string> given;
    option.action.writeBack(option, parsed, given);
    return !given.empty();
}

namespace {

// Where a rule's options all have a meaning (`here` Both: everywhere).
bool RuleHere(const ConsoleOption& option, const OptionRule& rule, OptionPlatform here)
{
    const auto meant = [here](const ConsoleOption& one) {
        return here == OptionPlatform::Both || one.platform == OptionPlatform::Both || one.platform == here;
    };
    // The rule is dropped as soon as one option it names belongs to the other platform. On
    // Windows, for instance, a rule tying a row for both platforms to a Linux one is not checked,
    // so its message cannot advise an option that has no use there.
    return meant(option) && meant(OptionOf(rule.with)) && (!rule.also || meant(OptionOf(*rule.also)));
}

// The usage problem of a rule that the options given break, if they do.
std::optional<std::string> BrokenRule(const ConsoleOption& option, const OptionRule& rule, const Arguments& parsed)
{
    const std::string name = std::string("--") + option.name;
    const bool with = OptionGiven(OptionOf(rule.with), parsed);
    const bool also = rule.also && OptionGiven(OptionOf(*rule.also), parsed);
    // The caller has already found `option` itself given, so only the partners are weighed here.
    // The `also` partner counts differently by kind: for Needs either partner is enough, for Tells
    // both must be given, and Both does not look at it. Both and Tells add rule.text to the
    // message unchecked, so such rows must have one; for Needs a missing text becomes " needs --"
    // and the partner's name.
    switch (rule.kind) {
    case RuleKind::None:
        break;
    case RuleKind::Both:
        if (with) {
            return name + " and --" + OptionOf(rule.with).name + " both " + rule.text + "; give one";
        }
        break;
    case RuleKind::Needs:
        if (!with && !also) {
            return name +
                (rule.text ? std::string(" ") + rule.text : " needs --" + std::string(OptionOf(rule.with).name));
        }
        break;
    case RuleKind::Tells:
        if (with && (!rule.also || also)) {
            return name + " " + rule.text;
        }
        break;
    }
    return std::nullopt;
}

} // namespace

// Reports one problem at a time, the first in table order. Rules hang on the option that carries
// them, so a row's rules are looked at only when that row's option was given.
std::optional<std::string> RulesProblem(const Arguments& parsed, OptionPlatform here)
{
    const bool replaying = OptionGiven(OptionOf(OptionId::Replay), parsed);
    for (const ConsoleOption& option : ConsoleOptions()) {
        if (!OptionGiven(option, parsed)) {
            continue;
        }
        // Comes before the row's own rules, so that a measuring option beside --replay gets this
        // answer and not one about its partners.
        if (option.measures && replaying) {
            return std::string("--") + option.name +
                " says how to measure, and --replay measures nothing: it reports the sleeps of its file";
        }
        for (const OptionRule& rule : option.rules) {
            // RuleKind::None marks an unused place in a row's rules; it is skipped before RuleHere
            // looks up the options the rule names.
            if (rule.kind == RuleKind::None || !RuleHere(option, rule, here)) {
                continue;
            }
            if (std::optional<std::string> problem = BrokenRule(option, rule, parsed)) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

// The paragraphs that rows share, each written once: "{Name}" in a row's
// text stands for it.
constexpr std::pair<const char*, const char*> SharedParagraphs[] = {
    {"{WrittenAsSamples}",
        "The file is written as\n"
        "**--samples**\n"
        "writes its file;\n"
        "{ToStandardOutput}"},
    {"{ToStandardOutput}",
        "**-**\n"
        "writes it to standard output and the report to standard error."},
};

// Fills a row's text in two passes, shared paragraphs and then limits, so a paragraph may itself
// contain a limit's placeholder. A name found in neither table stays in the text as it is.
std::string WithLimits(const std::string& text)
{
    // Each limit as the check that enforces it reads it, made once.
    static const std::pair<const char*, std::string> limits[] = {{"{MinRuns}", std::to_string(MinRuns)},
        {"{MaxRuns}", std::to_string(MaxRuns)},
        {"{LongestRequestMs}", std::to_string(LongestRequestNs / NanosecondsPerMs)},
        {"{MostRequestSleeps}", std::to_string(MostRequestSleeps)}, {"{MostRequests}", std::to_string(MostRequests)},
        {"{KeptSleepsPerRow}", std::to_string(KeptSleepsPerRow)}, {"{MostKeptSleeps}", std::to_string(MostKeptSleeps)},
        {"{MaxSlackNs}", std::to_string(MaxSlackNs)}, {"{MaxCpu}", std::to_string(MaxCpu)},
        {"{MaxLoadThreads}", std::to_string(MaxLoadThreads)}, {"{ExitSuccess}", std::to_string(ExitSuccess)},
        {"{ExitFailure}", std::to_string(ExitFailure)}, {"{ExitUsage}", std::to_string(ExitUsage)},
        {"{ExitGateFailed}", std::to_string(ExitGateFailed)}, {"{ExitInterrupted}", std::to_string(ExitInterrupted)}};
    std::string filled = text;
    for (const auto& [name, paragraph] : SharedParagraphs) {
        // The search resumes where the paragraph was put in, not after it. Paragraphs that use
        // others must stand before them in the table: {WrittenAsSamples} brings in
        // {ToStandardOutput}, which the next round fills. A paragraph containing its own name
        // would never finish.
        for (std::size_t at = filled.find(name); at != std::string::npos; at = filled.find(name, at)) {
            filled.replace(at, std::string(name).size(), paragraph);
        }
    }
    for (const auto& [name, value] : limits) {
        const std::string placeholder = name;
        // Here the search goes on behind the inserted value, since a number holds no further
        // placeholder.
        for (std::size_t at = filled.find(placeholder); at != std::string::npos;
             at = filled.find(placeholder, at + value.size())) {
            filled.replace(at, placeholder.size(), value);
        }
    }
    return filled;
}

// Each row becomes a .TP entry: a tag line, then its text. WithLimits has to run before
// MarkupRoff, because the shared paragraphs carry ** markup of their own that must be turned into
// roff too.
std::string ManPageOptions()
{
    std::string roff;
    for (const ConsoleOption& option : ConsoleOptions()) {
        const std::string name = Roff(std::string("--") + option.name);
        std::string tag;
        if (option.shortName != '\0') {
            // .BR sets its arguments in bold and roman by turns, so the names come out bold and
            // the comma between them roman.
            tag = ".BR " + Roff(std::string("-") + option.shortName) + " \", \" " + name;
        } else if (option.valueName == nullptr) {
            tag = ".B " + name;
        } else {
            // The value's punctuation in roman, as man pages set it.
            std::string value = option.valueName;
            // Replaces two characters, so a "[" in a value name must be followed by its comma.
            // "MS[,MS...]" becomes "MS\fR[,\fPMS...]"; \fP goes back to the italics that .BI gave
            // the value. The replacement is 8 characters long, and the search resumes behind it,
            // or it would find the same "[" again.
            for (std::size_t at = value.find('['); at != std::string::npos; at = value.find('[', at + 8)) {
                value.replace(at, 2, "\\fR[,\\fP");
            }
            // The text put in still contains "...]", so the search has to resume past it. No \fP
            // is needed where the bracket ends the value.
            for (std::size_t at = value.find("...]"); at != std::string::npos; at = value.find("...]", at + 8)) {
                value.replace(at, 4, "\\fR...]");
            }
            tag = ".BI " + name + " \" " + value + "\"";
        }
        roff += ".TP\n" + tag + "\n" + MarkupRoff(WithLimits(option.manText)) + "\n";
    }
    return roff;
}

std::string ManPageSynopsis()
{
    // Every option in brackets with its value in italics (its punctuation
    // roman, as man pages set it), then the lines that only tell of the
    // program: -h | --help | --version.
    std::string roff = ".nh\n.B sleep-accuracy-cli\n";
    // Collects the names of --help and --version for the second synopsis line. The quoted bars are
    // arguments of their own, so .BR sets the names bold and the bars roman.
    std::string alone;
    for (const ConsoleOption& option : ConsoleOptions()) {
        const std::string name = Roff(std::string("--") + option.name);
        if (option.id == OptionId::Help || option.id == OptionId::Version) {
            alone += (alone.empty() ? "" : " \" | \" ") +
                (option.shortName != '\0' ? Roff(std::string("-") + option.shortName) + " \" | \" " : "") + name;
            continue;
        }
        if (option.valueName == nullptr) {
            roff += ".RB [ " + name + " ]\n";
            continue;
        }
        // Runs of capitals in italics, the rest roman, alternately.
        std::vector<std::string> runs;
        for (const char c : std::string(option.valueName)) {
            // The number of runs tells the font: an odd count means the last one is italic, an
            // even count roman, matching the order in which .IR takes its arguments. A new run
            // starts when the character's font differs from that. "MS[,MS...]" gives "MS", "[,",
            // "MS" and "...]".
            const bool italic = (c >= 'A' && c <= 'Z') || c == '_';
            if (runs.empty() || (runs.size() % 2 == 1) != italic) {
                runs.emplace_back();
            }
            runs.back() += c;
        }
        // The closing bracket must land in a roman place. "N" is a single italic run, so an empty
        // one is added to take the "]", giving ".IR N ]".
        if (runs.size() % 2 == 1) {
            runs.emplace_back();
        }
        runs.back() += "]";
        std::string value;
        for (const std::string& run : runs) {
            value += " " + Roff(run);
        }
        roff += ".RB [ " + name + "\n.IR" + value + "\n";
    }
    // The .hy turns hyphenation on again after the .nh that opened the section.
    return roff + ".br\n.B sleep-accuracy-cli\n.BR " + alone + "\n.hy\n";
}

// Reads the platform's own list, not the table of a ConsoleHost, so the help text names these
// mechanisms whatever host the program runs on.
std::string MechanismNames()
{
    std::string names;
    for (const SleepMechanism& mechanism : PlatformMechanisms()) {
        names += (names.empty() ? "" : ", ") + std::string(mechanism.name);
    }
    return names;
}

std::string UsageText()
{
    // The synopsis, wrapped within 80 columns.
    std::string text = "Usage: sleep-accuracy-cli";
    // Where the current line begins in `text`, so that the difference from text.size() is the
    // columns already used.
    std::size_t lineStart = 0;
    for (const ConsoleOption& option : ConsoleOptions()) {
        if (option.id == OptionId::Help || option.id == OptionId::Version) {
            continue;
        }
        const std::string word = std::string(" [--") + option.name +
            (option.valueName ? std::string(" ") + option.valueName : std::string()) + "]";
        // Breaks before the word that would take the line past 79 columns. The new line is
        // indented by 25 spaces, the length of "Usage: sleep-accuracy-cli", and lineStart is set
        // back over them so that they count as used.
        if (text.size() - lineStart + word.size() > 79) {
            text += "\n                         ";
            lineStart = text.size() - 25;
        }
        text += word;
    }
    text += "\n"
            "Measures how long Sleep(1), Sleep(5) and Sleep(50) really last and prints\n"
            "the average length of one sleep for each, in milliseconds.\n"
            "\n";
    // The help starts after 22 columns, with at least two spaces before it: an option column of 20
    // characters still shares its line with the help, one of 21 stands alone.
    constexpr std::size_t HelpColumn = 22;
    for (const ConsoleOption& option : ConsoleOptions()) {
        std::string line = OptionColumn(option);
        // A long option column gets its help on the lines below.
        if (line.size() + 2 > HelpColumn) {
            text += line + "\n";
            line.clear();
        }
        std::string help = MarkupPlain(WithLimits(option.help));
        if (option.id == OptionId::Mechanism) {
            help += "\nhere: " + MechanismNames();
        }
        // With `<=`, an empty help still gets one pass, without which its option column would not
        // be printed. The last piece ends at help.size(), so start then becomes one more and the
        // loop ends.
        for (std::size_t start = 0; start <= help.size();) {
            const std::size_t end = std::min(help.find('\n', start), help.size());
            // Pads the option column on the first line, and on later ones the emptied string, to
            // the same 22 columns.
            line.resize(HelpColumn, ' ');
            text += line + help.substr(start, end - start) + "\n";
            line.clear();
            start = end + 1;
        }
    }
    text += WithLimits("\n"
                       "Exit status: {ExitSuccess} done, {ExitFailure} the run or its output failed, {ExitUsage} usage "
                       "error,\n"
                       "{ExitGateFailed} measured and a --fail-if condition held or --max-regression was\n"
                       "passed, {ExitInterrupted} interrupted.\n");
    return text;
}

namespace {

// Longer than this many characters, an argument is shown by its start.
constexpr std::size_t LongestShown = 160;
// Well below LongestShown, so that a cut saves room even with the note added: 160 characters are
// shown whole, 161 become 60 and the count.
constexpr std::size_t ShortenedTo = 60;

// Goes through the text byte by byte, copying whole UTF-8 sequences and writing control characters
// and stray bytes as escapes, so that showing an argument cannot move the cursor or break the
// line. Backslashes are doubled unless the caller keeps them, which tells a typed "\n" of two
// characters from a real line break.
std::string Escaped(const std::string& argument, bool keepBackslashes)
{
    std::string shown;
    for (std::size_t at = 0; at < argument.size();) {
        const auto byte = static_cast<unsigned char>(argument[at]);
        if (byte >= 0x80) {
            unsigned long code = 0;
            const std::size_t length = Utf8Sequence(argument, at, code);
            // C1 controls (U+0080..U+009F) act on terminals like escape sequences.
            if (length > 0 && !(code >= 0x80 && code <= 0x9F)) {
                // Copied whole and stepped over at once. A C1 control does not come here: for
                // U+0085, the bytes C2 85, the switch below writes \xc2 and moves on by one byte.
                shown.append(argument, at, length);
                at += length;
                continue;
            }
        }
        char escaped[8];
        switch (byte) {
        case '\n':
            shown += "\\n";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\\':
            shown += keepBackslashes ? "\\" : "\\\\";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                shown += escaped;
            } else {
                shown += static_cast<char>(byte);
            }
        }
        ++at;
    }
    return shown;
}

// Characters of UTF-8 text (a byte of an invalid sequence counts as one).
std::size_t Characters(const std::string& text)
{
    // Counts the bytes that are not of the form 10xxxxxx, which in UTF-8 only continue a
    // character.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The start of a long text, whole characters, "…" and how long it was.
std::string Shortened(const std::string& shown, const std::string& argument)
{
    // The limit applies to the escaped text, what the reader sees, while the count in the note is
    // that of the original. Fifty bytes of 0x01 escape to 200 characters, so 60 are shown,
    // followed by "… (50 characters)".
    if (Characters(shown) <= LongestShown) {
        return shown;
    }
    std::size_t end = 0;
    for (std::size_t characters = 0; characters < ShortenedTo && end < shown.size(); ++characters) {
        // Takes the first byte of a character, then its continuation bytes, so that the cut never
        // falls inside a sequence.
        ++end;
        while (end < shown.size() && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return shown.substr(0, end) + "… (" + std::to_string(Characters(argument)) + " characters)";
}

} // namespace

std::string EscapeArgument(const std::string& argument)
{
    return Shortened(Escaped(argument, false), argument);
}

// For text that must be shown in full: nothing is shortened, however long it is.
std::string EscapeText(const std::string& text)
{
    return Escaped(text, false);
}

// Keeps backslashes single, since doubling them would make a Windows path hard to read or copy.
std::string ShownPath(const std::string& path)
{
    return Shortened(Escaped(path, true), path);
}

// Takes the arguments from left to right and stops at the first problem, so on false `parsed` may
// already hold the options before it. Whether an option suits the platform or goes with the others
// is not looked at here; that is for ForeignOptionProblem and RulesProblem.
bool ParseArguments(const std::vector<std::string>& arguments, Arguments& parsed, std::string& problem)
{
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // "--" ends the options. The program takes no other arguments, so it is accepted only as
        // the last one.
        if (argument == "--") {
            if (index + 1 < arguments.size()) {
                problem = "unexpected argument " + QuotedArgument(arguments[index + 1]);
                return false;
            }
            return true;
        }
        if (const ConsoleOption* option = ShortOption(argument)) {
            std::string value;
            if (option->valueName != nullptr) {
                if (index + 1 >= arguments.size()) {
                    problem = std::string("option requires an argument -- '") + option->shortName + "'";
                    return false;
                }
                // The next argument is the value whatever it looks like, even one starting with
                // "-". Moving index on keeps it from being read as an option too.
                value = arguments[++index];
            }
            if (!option->action.apply(*option, value, parsed, problem)) {
                return false;
            }
            continue;
        }
        // What reaches this point was no known short option. A lone "-" or a plain word is an
        // unexpected argument; anything longer that starts with a dash, such as "-x" or "-abc", is
        // an unknown option.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            problem = argument.size() > 1 && argument[0] == '-' ? "unknown option " + QuotedArgument(argument)
                                                                : "unexpected argument " + QuotedArgument(argument);
            return false;
        }

        // Only the first "=" divides name from value, so a value may contain more of them. For
        // "--runs=5" it is at 6, and the four characters from 2 on give "runs".
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const ConsoleOption* match = nullptr;
        int prefixMatches = 0;
        for (const ConsoleOption& candidate : ConsoleOptions()) {
            const std::string full = candidate.name;
            // A full name wins over any prefix matches counted before it, so an option whose name
            // begins another's can still be given.
            if (full == name) {
                match = &candidate;
                prefixMatches = 1;
                break;
            }
            // A shortened name is accepted if it begins just one row's name. An empty one, as in
            // "--=5", begins them all and so is refused as ambiguous when the table has several
            // rows.
            if (full.compare(0, name.size(), name) == 0) {
                match = &candidate;
                ++prefixMatches;
            }
        }
        if (prefixMatches != 1) {
            problem = (prefixMatches == 0 ? "unknown option " : "ambiguous option ") +
                QuotedArgument(argument.substr(0, equals));
            return false;
        }

        std::string value;
        if (match->valueName != nullptr) {
            // "--name=" gives an empty value and does not reach for the next argument; whether
            // empty will do is left to the row's apply.
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (index + 1 < arguments.size()) {
                value = arguments[++index];
            } else {
                problem = std::string("option '--") + match->name + "' requires an argument";
                return false;
            }
        } else if (equals != std::string::npos) {
            problem = std::string("option '--") + match->name + "' doesn't allow an argument";
            return false;
        }

        if (!match->action.apply(*match, value, parsed, problem)) {
            return false;
        }
    }
    return true;
}

// The options come out in table order, not in the order they were typed.
std::vector<std::string> WrittenBack(const Arguments& parsed)
{
    std::vector<std::string> arguments;
    for (const ConsoleOption& option : ConsoleOptions()) {
        option.action.writeBack(option, parsed, arguments);
    }
    return arguments;
}

// A long argument is shortened inside the quotes, so its character count stands before the closing
// one.
std::string QuotedArgument(const std::string& argument)
{
    // Built by appending: GCC 12 warns falsely on "'" + std::string&&.
    std::string quoted(1, '\'');
    quoted += EscapeArgument(argument);
    quoted += '\'';
    return quoted;
}
