// The baseline file (--save-baseline, --baseline): a plain text file whose
// reader refuses anything it did not write, with the line and reason.
#pragma once

#include "baseline.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Format 1 had rows of sleeps alone, format 2 tallied rows as well; format
// 3 keeps each row's blocks, which a comparison needs, so the older ones
// are refused with how to make the file again; format 4 may hold several
// measurements (format 3 is read as one).
inline constexpr int BaselineFormatVersion = 4;

// The file: a first line naming it and its format, "key value" lines, then
// for each measurement "measurement K" (from 1, in order) and its rows: per
// row "row MECHANISM REQUEST_MS COUNT" and its COUNT sleeps in ns, one a
// line, ascending, or "tally MECHANISM REQUEST_MS COUNT" and per bucket of
// the tally its figure and how many sleeps it holds ("NS N"), ascending;
// then "blocks p50 N" and N block figures in ns, one a line, and likewise
// "blocks p99 N"; a final "end". Lines end in LF (read: LF or CR LF).
std::string BaselineFileText(const Baseline& baseline);

// False with "line N: reason" (or the reason alone) for anything that is not
// such a file: truncated, reordered, hand-edited, another format version.
bool ParseBaseline(const std::string& text, Baseline& baseline, std::string& problem);

// Limits a file may not pass, so that a hostile one cannot exhaust memory.
inline constexpr std::size_t MostBaselineRows = 64;
inline constexpr std::size_t MostBaselineSleeps = 10000000; // lines of sleeps, over all rows
inline constexpr std::int64_t MostTalliedSleeps = 1000000000000; // a tallied row's count
inline constexpr std::size_t MostBaselineBlocks = 1000000; // a row's blocks of one figure
