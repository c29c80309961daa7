// Every option of the console twin's table is documented where users look:
// its man page and the options page the README links to (docs/options.md).
#include "command_line.h"
#include "option_markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string ReadText(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether the text names the option whole: "--cpu" is not named by "--cpus"
// alone.
bool NamesOption(const std::string& text, const std::string& name)
{
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if (after == text.size() || !(std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '-')) {
            return true;
        }
    }
    return false;
}

TEST(ConsoleOptionsDocumented, AnOptionIsNamedWhole)
{
    struct Case {
        const char* text;
        const char* name;
        bool named;
    };
    const Case cases[] = {
        {"`--cpus LIST`", "--cpu", false},
        {"`--cpu N` and `--cpus LIST`", "--cpu", true},
        {"--cpu", "--cpu", true},
        {"`--baseline-x`", "--baseline", false},
        {"(`--runs=N`)", "--runs", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesOption(c.text, c.name), c.named) << c.name << " in " << c.text;
    }
}

#ifdef SLEEP_ACCURACY_MAN_PAGE
// The man page's source as it reads: groff writes a dash as "\-".
std::string Unescaped(std::string text)
{
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

// The tags of the man page's lists: each line after a ".TP".
std::vector<std::string> ManPageTags(const std::string& page)
{
    std::vector<std::string> tags;
    for (std::size_t at = page.find("\n.TP\n"); at != std::string::npos; at = page.find("\n.TP\n", at + 1)) {
        const std::size_t start = at + 5;
        tags.push_back(page.substr(start, page.find('\n', start) - start));
    }
    return tags;
}

// One section of the man page's source, from its heading to the next.
std::string Section(const std::string& page, const std::string& name)
{
    const std::size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool HasTag(const std::vector<std::string>& tags, const std::string& expected)
{
    for (const std::string& tag : tags) {
        // The option's whole name, not a longer option it begins.
        const std::size_t at = tag.find(expected);
        const std::size_t after = at + expected.size();
        if (at != std::string::npos && (after == tag.size() || tag[after] == ' ' || tag[after] == '"')) {
            return true;
        }
    }
    return false;
}
#endif

// The man page is built with its OPTIONS section from the table (on Linux,
// where it ships); the options page is written by hand.
TEST(ConsoleOptionsDocumented, InTheManPageAndTheOptionsPage)
{
    const std::string page = ReadText(SLEEP_ACCURACY_OPTIONS_PAGE);
    ASSERT_FALSE(page.empty()) << SLEEP_ACCURACY_OPTIONS_PAGE;
#ifdef SLEEP_ACCURACY_MAN_PAGE
    const std::string source = ReadText(SLEEP_ACCURACY_MAN_PAGE);
    const std::string manPage = Unescaped(source);
    const std::vector<std::string> tags = ManPageTags(manPage);
    ASSERT_FALSE(manPage.empty()) << SLEEP_ACCURACY_MAN_PAGE;
    EXPECT_EQ(manPage.find('@'), std::string::npos) << "a placeholder left unfilled";
#endif
    for (const ConsoleOption& option : ConsoleOptions()) {
        const std::string name = std::string("--") + option.name;
        EXPECT_TRUE(NamesOption(page, name)) << name << " in " << SLEEP_ACCURACY_OPTIONS_PAGE;
#ifdef SLEEP_ACCURACY_MAN_PAGE
        // As the tag of an entry of the man page's option list, with its text.
        EXPECT_TRUE(HasTag(tags, name)) << name << " in the man page";
        EXPECT_NE(source.find(MarkupRoff(WithLimits(option.manText))), std::string::npos)
            << name << "'s text in the man page";
#endif
        if (option.shortName != '\0') {
            const std::string shortName = std::string("-") + option.shortName;
#ifdef SLEEP_ACCURACY_MAN_PAGE
            EXPECT_TRUE(HasTag(tags, shortName + " \", \" " + name)) << shortName << " in the man page";
#endif
            EXPECT_NE(page.find("`" + shortName + "`"), std::string::npos)
                << shortName << " in " << SLEEP_ACCURACY_OPTIONS_PAGE;
        }
    }
}

#ifdef SLEEP_ACCURACY_MAN_PAGE
// The SYNOPSIS names every option of the table, in brackets with its value
// as the table names it; help and version on a line of their own.
TEST(ConsoleOptionsDocumented, InTheManPagesSynopsis)
{
    const std::string synopsis = Unescaped(Section(ReadText(SLEEP_ACCURACY_MAN_PAGE), "SYNOPSIS"));
    ASSERT_FALSE(synopsis.empty());
    const std::string second = "\n.br\n.B sleep-accuracy-cli\n.BR ";
    const std::size_t alone = synopsis.find(second);
    ASSERT_NE(alone, std::string::npos) << synopsis;
    const std::size_t from = alone + second.size();
    const std::string aloneLine = synopsis.substr(from, synopsis.find('\n', from) - from);
    for (const ConsoleOption& option : ConsoleOptions()) {
        const std::string name = std::string("--") + option.name;
        if (option.id == OptionId::Help || option.id == OptionId::Version) {
            EXPECT_NE((" " + aloneLine + " ").find(" " + name + " "), std::string::npos) << name << ": " << aloneLine;
            continue;
        }
        const std::string entry = ".RB [ " + name + (option.valueName == nullptr ? " ]\n" : "\n.IR ");
        const std::size_t at = synopsis.find(entry);
        ASSERT_NE(at, std::string::npos) << name << " in the SYNOPSIS:\n" << synopsis;
        EXPECT_LT(at, alone) << name;
        if (option.valueName != nullptr) {
            // Its value's words run together, less the bracket that closes it.
            const std::size_t from = at + entry.size();
            std::string value = synopsis.substr(from, synopsis.find('\n', from) - from);
            value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
            EXPECT_EQ(value, std::string(option.valueName) + "]") << name;
        }
    }
}

// THRESHOLDS shows each kind of scope a condition takes by an example the
// parser reads: a CPU, a row, a mechanism.
TEST(ConsoleOptionsDocumented, ThresholdsShowEveryScope)
{
    const std::string thresholds = Unescaped(Section(ReadText(SLEEP_ACCURACY_MAN_PAGE), "THRESHOLDS"));
    ASSERT_FALSE(thresholds.empty());
    bool cpu = false;
    bool row = false;
    bool mechanism = false;
    std::size_t examples = 0;
    for (std::size_t at = thresholds.find("\n.B"); at != std::string::npos; at = thresholds.find("\n.B", at + 1)) {
        const std::size_t start = thresholds.find(' ', at) + 1;
        const std::string word = thresholds.substr(start, thresholds.find_first_of(" \n", start) - start);
        // A condition begins with a scope or a figure; an operator alone is none.
        if (word.find_first_of("<>") == std::string::npos || !std::isalnum(static_cast<unsigned char>(word[0]))) {
            continue;
        }
        std::vector<Condition> conditions;
        std::string problem;
        ASSERT_TRUE(ParseConditions(word, conditions, problem)) << word << ": " << problem;
        ++examples;
        for (const Condition& condition : conditions) {
            cpu = cpu || condition.cpu.has_value();
            row = row || condition.requestNs.has_value();
            mechanism = mechanism || !condition.mechanism.empty();
        }
    }
    EXPECT_GE(examples, 3u) << thresholds;
    EXPECT_TRUE(cpu) << "no example scoped to a CPU:\n" << thresholds;
    EXPECT_TRUE(row) << "no example scoped to a row:\n" << thresholds;
    EXPECT_TRUE(mechanism) << "no example scoped to a mechanism:\n" << thresholds;
}
#endif

} // namespace

// The markup as roff and plain text: each line one line of the page's
// source, a font change at most once in it, names' dashes as minus signs.
TEST(ConsoleOptionsDocumented, MarkupMakesRoffAndPlainText)
{
    struct Case {
        const char* markup;
        const char* roff;
        const char* plain;
    };
    const Case cases[] = {
        {"Make", "Make", "Make"},
        {"**--detail**", ".B \\-\\-detail", "--detail"},
        {"**--detail**,", ".BR \\-\\-detail ,", "--detail,"},
        {"(**CLOCK_MONOTONIC**", ".RB ( CLOCK_MONOTONIC", "(CLOCK_MONOTONIC"},
        {"*FILE*,", ".IR FILE ,", "FILE,"},
        {"*REQUEST_MS:COUNT*", ".I REQUEST_MS:COUNT", "REQUEST_MS:COUNT"},
        {"**--sleeps 2.67,16.67**),", ".BR \"\\-\\-sleeps 2.67,16.67\" ),", "--sleeps 2.67,16.67),"},
        {"at nice -10, log-linear, 0,2-5", "at nice \\-10, log-linear, 0,2\\-5", "at nice -10, log-linear, 0,2-5"},
        {"1~ns within 0.5~µs", "1\\ ns within 0.5\\ \\(mcs", "1 ns within 0.5 µs"},
        {"one\n**two**\nthree", "one\n.B two\nthree", "one\ntwo\nthree"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkupProblem(c.markup), std::nullopt) << c.markup;
        EXPECT_EQ(MarkupRoff(c.markup), c.roff) << c.markup;
        EXPECT_EQ(MarkupPlain(c.markup), c.plain) << c.markup;
    }
    for (const char* wrong : {"**open", "*open", "**a** and **b**", "a **b** c", "**a***b*", "\\-\\-raw", ".B raw",
             "'quote first", "**a *b* c**"}) {
        EXPECT_NE(MarkupProblem(wrong), std::nullopt) << wrong;
        EXPECT_THROW(MarkupRoff(wrong), std::invalid_argument) << wrong;
    }
}

// Every row's help and man text is markup without a problem, every
// placeholder filled (a limit, or a paragraph the rows share).
TEST(ConsoleOptionsDocumented, EveryRowIsWellFormedMarkup)
{
    for (const ConsoleOption& option : ConsoleOptions()) {
        for (const char* text : {option.help, option.manText}) {
            const std::string filled = WithLimits(text);
            EXPECT_EQ(MarkupProblem(filled), std::nullopt) << option.name;
            EXPECT_EQ(filled.find('{'), std::string::npos) << option.name << ": a placeholder left: " << filled;
        }
    }
}
