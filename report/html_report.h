// The result as one self-contained HTML page to attach to a bug report:
// the system and its timer, the verdict and the warnings, the tables of
// every way of sleeping, why the sleeps were late, and the pictures inline.
// No script, no font or picture fetched: it opens from a file anywhere.
// Well-formed XML as well, so that XML tools can read it.
#pragma once

#include "result.h"

#include <string>

// `replayed`: the sentence of a replay (--replay), which stands in place of
// the system and its timer, and whose rows have no causes of lateness.
std::string HtmlReport(const Result& result, const std::string& replayed = {});
