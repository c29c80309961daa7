// The result as pictures, in one SVG document 800 px wide: for each request
// a histogram of its sleeps on a logarithmic count axis, their cumulative
// distribution with p50, p99 and p99.9 marked, and the sleeps in the order
// they came, in a strip for each way of sleeping on one scale (each mark
// a sleep, or the shortest and longest of its stretch, so spikes show
// however long the row; with --cpus a panel for each CPU); the ways
// measured, idle and loaded, and the CPUs each in its own colour. The
// figures are the result's own.
#pragma once

#include "result.h"

#include <string>

inline constexpr int PlotWidth = 800;

// A file of its own, with its XML declaration. `replayed` (a replay's
// sentence): the title names the file's sleeps, not the live clock and timer.
std::string PlotSvg(const Result& result, const std::string& replayed = {});

// The same picture as an element to put inside an HTML page.
std::string PlotSvgElement(const Result& result, const std::string& replayed = {});

// Whether the result has a sleep timed on the fine clock to draw.
bool Plottable(const Result& result);
