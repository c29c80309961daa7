// The console twin's command line, parsed with getopt_long's rules on every
// platform: long options may be abbreviated to any unambiguous prefix, take
// their value as "--runs=N" or "--runs N", and "--" ends the options.
#pragma once

#include <string>
#include <vector>

struct Arguments {
    bool raise = false;
    bool json = false;
    int runs = 1;
    bool help = false;
    bool version = false;
};

inline constexpr int MinRuns = 1;
inline constexpr int MaxRuns = 1000;

// Parses argv[1...] (UTF-8). On a usage error returns false with `problem`
// set to one line, in which the offending argument is already escaped.
bool ParseArguments(const std::vector<std::string>& arguments, Arguments& parsed, std::string& problem);

// An argument as it may be shown on a terminal: printable UTF-8 as is;
// control characters, backslashes and invalid UTF-8 as C escapes.
std::string EscapeArgument(const std::string& argument);
