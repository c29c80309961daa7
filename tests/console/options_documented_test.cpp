// Every option of the console twin's table is documented where users look:
// its man page and the options page the README links to (docs/options.md).
#include "command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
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
        EXPECT_NE(source.find(WithLimits(option.manText)), std::string::npos) << name << "'s text in the man page";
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

} // namespace
