// The console twin's command line: getopt_long's rules, and arguments
// escaped for showing.
#include "arguments.h"

#include <cstdio>

namespace {

// Reads the words of a command line into an Arguments and turns raw argument bytes into text for a
// terminal. ParseArguments walks the words from left to right, finds each long option in a fixed
// table by its exact name or a unique prefix, and stores the effect straight into the caller's
// struct, so what came before a bad word stays set when it returns false. Words from the user
// reach an error message only through Quoted, which rests on EscapeArgument and its UTF-8 check.
enum class Option { Raise, Json, Runs, Help, Version };

struct LongOption {
    const char* name;
    Option option;
    bool takesValue;
};

// A new row may make a working abbreviation ambiguous: --ru finds runs here, while --r already
// fits both raise and runs.
constexpr LongOption LongOptions[] = {
    {"raise", Option::Raise, false},
    {"json", Option::Json, false},
    {"runs", Option::Runs, true},
    {"help", Option::Help, false},
    {"version", Option::Version, false},
};

std::string Quoted(const std::string& argument)
{
    // Built by appending: GCC 12 warns falsely on "'" + std::string&&.
    std::string quoted(1, '\'');
    quoted += EscapeArgument(argument);
    quoted += '\'';
    return quoted;
}

// The length of the UTF-8 sequence starting at `text[at]`, or 0 if invalid.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned long minimum = 0;
    unsigned long code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads above 0xF4 only code
    // points past U+10FFFF, so both are turned down, as are lone continuation bytes. The minimum
    // is the smallest code point that needs this length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t index = at + 1; index < at + length; ++index) {
        if ((byte(index) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(index) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C1 controls (U+0080..U+009F) act on terminals like escape sequences.
    const bool control = code >= 0x80 && code <= 0x9F;
    // The minimum catches overlong forms that the lead byte lets through: E0 80 AF decodes to
    // 0x2F, below 0x800, so the result is 0 and the caller escapes the bytes.
    return code < minimum || code > 0x10FFFF || surrogate || control ? 0 : length;
}

bool ParseRuns(const std::string& value, int& runs)
{
    // Four digits are enough for MaxRuns and keep the number below 10000, so the int cannot
    // overflow. Leading zeros pass: 0012 is 12.
    if (value.empty() || value.size() > 4) {
        return false;
    }
    int number = 0;
    for (const char digit : value) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        number = number * 10 + (digit - '0');
    }
    if (number < MinRuns || number > MaxRuns) {
        return false;
    }
    runs = number;
    return true;
}

} // namespace

std::string EscapeArgument(const std::string& argument)
{
    std::string shown;
    for (std::size_t at = 0; at < argument.size();) {
        const auto byte = static_cast<unsigned char>(argument[at]);
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(argument, at);
            if (length > 0) {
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
            shown += "\\\\";
            break;
        default:
            // A byte from 0x80 up gets here only when no accepted sequence starts at it. It is
            // escaped alone and the scan goes on at the next byte, so a broken lead does not
            // swallow the text after it.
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

bool ParseArguments(const std::vector<std::string>& arguments, Arguments& parsed, std::string& problem)
{
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            if (index + 1 < arguments.size()) {
                problem = "unexpected argument " + Quoted(arguments[index + 1]);
                return false;
            }
            return true;
        }
        if (argument == "-h") {
            parsed.help = true;
            continue;
        }
        // An empty word or a lone - counts as a stray argument, -x as an unknown option.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            problem = argument.size() > 1 && argument[0] == '-' ? "unknown option " + Quoted(argument)
                                                                : "unexpected argument " + Quoted(argument);
            return false;
        }

        const std::size_t equals = argument.find('=');
        // In --runs=5 the = is at 6, so the name is the 4 characters from 2.
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const LongOption* match = nullptr;
        int prefixMatches = 0;
        for (const LongOption& candidate : LongOptions) {
            const std::string full = candidate.name;
            if (full == name) {
                match = &candidate;
                prefixMatches = 1;
                break;
            }
            if (full.compare(0, name.size(), name) == 0) {
                match = &candidate;
                ++prefixMatches;
            }
        }
        if (prefixMatches != 1) {
            problem =
                (prefixMatches == 0 ? "unknown option " : "ambiguous option ") + Quoted(argument.substr(0, equals));
            return false;
        }

        std::string value;
        if (match->takesValue) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (index + 1 < arguments.size()) {
                // The next word is taken whatever it looks like, so --runs --json fails on the
                // value '--json', not on a missing one.
                value = arguments[++index];
            } else {
                problem = std::string("option '--") + match->name + "' requires an argument";
                return false;
            }
        } else if (equals != std::string::npos) {
            problem = std::string("option '--") + match->name + "' doesn't allow an argument";
            return false;
        }

        switch (match->option) {
        case Option::Raise:
            parsed.raise = true;
            break;
        case Option::Json:
            parsed.json = true;
            break;
        case Option::Help:
            parsed.help = true;
            break;
        case Option::Version:
            parsed.version = true;
            break;
        case Option::Runs:
            // The empty value of --runs= is refused here. A repeated --runs replaces the earlier
            // number.
            if (!ParseRuns(value, parsed.runs)) {
                problem = "invalid number of runs " + Quoted(value) + " (from " + std::to_string(MinRuns) + " to " +
                    std::to_string(MaxRuns) + ")";
                return false;
            }
            break;
        }
    }
    return true;
}
