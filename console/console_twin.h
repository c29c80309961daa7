// The console twin itself, the same on every platform: the entry point of
// each platform's host file hands it the arguments.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* ProgramName = "sleep-accuracy-cli";

// Parses the arguments, makes the runs, writes their report; returns the
// exit status.
int RunConsoleTwin(const std::vector<std::string>& arguments);
