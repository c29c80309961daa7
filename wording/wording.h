// The sentences and headings every view of a result says alike, each
// without its line end; a sentence is empty where it does not apply. A
// view includes this, never another view's header.
#pragma once

#include "result.h"

#include <string>
#include <vector>

// The context lines shown before the runs, each within 80 columns.
std::vector<std::string> DetailHeader(const ReportContext& context);

inline constexpr const char* MethodsNote = "(percentiles by nearest rank, standard deviation with n - 1)";
inline constexpr const char* LongestHeading = "The longest sleeps, when each ended and where it woke:";
inline constexpr const char* LateHeading = "Why the sleeps were late, from what was measured over each row:";
inline constexpr const char* ComparisonHeading =
    "Each way of sleeping, in ms (* closest to the request beyond the noise):";
// "Each sleep in ms by CLOCK_MONOTONIC over 3 runs:"
std::string TimedByHeading(const MechanismResult& result, const ReportContext& context);
std::string UntimedSentence(const ReportContext& context); // the system refused a fine clock
std::string StoppedSentence(const ReportContext& context); // Ctrl-C or a failing output ended the measurement
// Which rows were figured from their tally, and what that means for them.
std::string TalliedSentence(const std::vector<RowFigures>& rows);
// The timer while a run raised it or --resolution or --slack held it.
std::string HeldTimerSentence(const ReportContext& context);
// How a measurement ended early: "Stopped early by Ctrl-C", or with what
// stopped it.
std::string StoppedEarlyText(const ReportContext& context);
// What the text says of the measurement before its tables: the phase, the
// timer setting asked for, an early stop, the load, and with `busyBefore`
// how busy the system was just before.
std::vector<std::string> MeasurementNotes(const ReportContext& context, bool busyBefore);
// A share as a whole percentage: "12%".
std::string WholePercent(double share);

// Why a comparison cannot tell, and what would let it: "4 and 4 blocks of
// 5, 5 a side needed: --runs 2".
std::string TooFewBlocks(const FigureComparison& change);
// A p-value as a person reads it: "0.42", "0.003", "<0.001".
std::string PValueText(double p);
// "2 busy threads" between `before` and `after`; nothing where their
// number is not known (a replay).
std::string LoadThreadsText(const ReportContext& context, const char* before, const char* after);
