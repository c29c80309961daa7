// The Markdown view (--markdown): each way's statistics as one pipe table,
// as GitHub renders it, to paste into an issue or a pull request.
#pragma once

#include "result.h"

#include <string>

// A line for each row of each way measured, every sleep timed: its request,
// the way, the sleeps, the minimum, p50, p90, p99, maximum, mean and
// standard deviation in ms (three decimals, "–" where the count cannot
// support the figure) and the early sleeps.
std::string MarkdownTable(const Result& result);
