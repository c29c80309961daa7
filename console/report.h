// What the console twin writes once its runs are done: the summary of a
// multi-run for people, or one JSON document for scripts.
#pragma once

#include "recorded_runs.h"

#include <string>
#include <utility>
#include <vector>

// The summary below the runs' lines, in the user's number format.
std::vector<std::string> SummaryLines(int runs, const std::vector<RowSummary>& summary);

// A JSON string literal, and a number in plain C-locale form.
std::string JsonString(const std::string& utf8);
std::string JsonNumber(double value);

// Named JSON values (already written as JSON), in order.
using JsonFields = std::vector<std::pair<std::string, std::string>>;

struct JsonReport {
    std::string program;
    std::string version;
    JsonFields platform;
    JsonFields clock;
    bool raise = false;
    std::vector<RunResult> runs;
};

std::string FormatJson(const JsonReport& report);
