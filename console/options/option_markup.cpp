// The options' markup made roff or plain text, and checked.
#include "option_markup.h"

#include <stdexcept>
#include <vector>

namespace {

// A run of one font within a line: 'R' roman, 'B' bold, 'I' italic.
struct Run {
    // Holds 'R', 'B' or 'I' as the literal letter, because MarkupRoff joins the letters into the
    // macro's name: a bold run followed by a roman one becomes ".BR".
    char font;
    std::string text;
};

// The runs of one line, or false with the problem.
bool RunsOf(const std::string& line, std::vector<Run>& runs, std::string& problem)
{
    runs.clear();
    char font = 'R';
    std::string text;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '\\') {
            problem = "a backslash (roff is made from the markup): " + line;
            return false;
        }
        if (line[at] != '*') {
            text += line[at];
            continue;
        }
        // Two asterisks mark bold and one italic, so a single "*" inside bold, or "**" inside
        // italic, differs from the open font and is refused below.
        const bool bold = at + 1 < line.size() && line[at + 1] == '*';
        const char mark = bold ? 'B' : 'I';
        if (font != 'R' && font != mark) {
            problem = "a font opened inside another: " + line;
            return false;
        }
        // The text so far belongs to the font in force before this mark. Skipping empty text lets
        // "**x**" give one bold run with no empty roman run before it.
        if (!text.empty()) {
            runs.push_back({font, text});
        }
        text.clear();
        font = font == 'R' ? mark : 'R';
        at += bold ? 1 : 0;
    }
    if (font != 'R') {
        problem = "a font left open: " + line;
        return false;
    }
    if (!text.empty()) {
        runs.push_back({font, text});
    }
    // Two neighbours of one font arise when a font is opened and closed around nothing: "a****b"
    // gives the roman runs "a" and "b".
    if (runs.size() > 2 || (runs.size() == 2 && runs[0].font == runs[1].font)) {
        problem = "more than one change of font in a line: " + line;
        return false;
    }
    if (runs.size() == 2 && runs[0].font != 'R' && runs[1].font != 'R') {
        problem = "two fonts but roman in a line: " + line;
        return false;
    }
    // Only a roman start needs this check, since a line that starts bold or italic goes out behind
    // a macro.
    if (!runs.empty() && runs.front().font == 'R' && !runs.front().text.empty() &&
        (runs.front().text[0] == '.' || runs.front().text[0] == '\'')) {
        problem = "a line that roff would read as a request: " + line;
        return false;
    }
    return true;
}

// A run's text in roff: in bold and italic (names, values) every "-" a
// minus; in roman a minus only before a digit, else a hyphen.
std::string RoffText(const Run& run)
{
    std::string roff;
    for (std::size_t at = 0; at < run.text.size(); ++at) {
        const char c = run.text[at];
        const bool digitNext = at + 1 < run.text.size() && run.text[at + 1] >= '0' && run.text[at + 1] <= '9';
        // In roman "nice -10" gets a minus while "back-to-back" keeps its hyphens.
        if (c == '-' && (run.font != 'R' || digitNext)) {
            roff += "\\-";
        } else if (c == '~') {
            roff += "\\ ";
        } else if (run.text.compare(at, 2, "\xC2\xB5") == 0) {
            roff += "\\(mc"; // µ
            ++at;
        } else {
            roff += c;
        }
    }
    return roff;
}

// An argument of a two-font macro: quoted where it holds a space.
std::string Argument(const Run& run)
{
    const std::string roff = RoffText(run);
    // Only a plain space calls for quotes; "~" has become an escaped space, which does not split
    // an argument.
    return run.text.find(' ') == std::string::npos ? roff : "\"" + roff + "\"";
}

template <typename Line>
void EachLine(const std::string& markup, Line line)
{
    // Running while start equals the size gives empty markup one empty line, and a final newline
    // an empty last line.
    for (std::size_t start = 0; start <= markup.size();) {
        const std::size_t end = std::min(markup.find('\n', start), markup.size());
        line(markup.substr(start, end - start), end == markup.size());
        start = end + 1;
    }
}

} // namespace

std::optional<std::string> MarkupProblem(const std::string& markup)
{
    // Keeps the first line's problem; the later lines are still visited but no longer checked.
    std::optional<std::string> found;
    EachLine(markup, [&](const std::string& line, bool) {
        std::vector<Run> runs;
        std::string problem;
        if (!found && !RunsOf(line, runs, problem)) {
            found = problem;
        }
    });
    return found;
}

std::string MarkupRoff(const std::string& markup)
{
    std::string roff;
    EachLine(markup, [&](const std::string& line, bool last) {
        std::vector<Run> runs;
        std::string problem;
        if (!RunsOf(line, runs, problem)) {
            throw std::invalid_argument(problem);
        }
        // "**--slack**" becomes ".B \-\-slack", and "**--slack**," becomes ".BR \-\-slack ,". A
        // line without runs adds only its newline.
        if (runs.size() == 1 && runs[0].font != 'R') {
            roff += std::string(".") + runs[0].font + " " + RoffText(runs[0]);
        } else if (runs.size() == 2) {
            roff += std::string(".") + runs[0].font + runs[1].font + " " + Argument(runs[0]) + " " + Argument(runs[1]);
        } else if (runs.size() == 1) {
            roff += RoffText(runs[0]);
        }
        roff += last ? "" : "\n";
    });
    return roff;
}

std::string MarkupPlain(const std::string& markup)
{
    std::string plain;
    // Nothing is checked here: each asterisk is dropped, whether or not it is paired.
    for (const char c : markup) {
        if (c != '*') {
            plain += c == '~' ? ' ' : c;
        }
    }
    return plain;
}
