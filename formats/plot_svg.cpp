// The SVG picture of a result: per request a histogram, the cumulative share and every sleep in order.
#include "plot_svg.h"

#include "figure_text.h"
#include "markup.h"
#include "units.h"
#include "utf8.h"
#include "wording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Okabe and Ito's colours, told apart by most colour-blind readers; past
// them the same colours again, dashed.
constexpr const char* Colours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
constexpr std::size_t ColourCount = sizeof Colours / sizeof Colours[0];

constexpr const char* Font = "font-family=\"sans-serif\"";
constexpr const char* StoppedFill = " fill=\"#A00000\""; // what a stop left out, in red
constexpr double HalfWidth = PlotWidth / 2.0;
constexpr double MarginLeft = 68;
constexpr double MarginRight = 14;
constexpr double PanelTop = 26; // the panel's title above its plot
constexpr double PanelPlotHeight = 200;
constexpr double TimePlotHeight = 160;
constexpr double StripHeight = 64; // each way's own, where there are more
constexpr double NamesRight = 40; // the cumulative marks' names, right of it
// The first and last sleep clear of the frame's sides, the shortest and
// longest of its top and bottom.
constexpr double SleepsInset = 4;
constexpr double CpuPlotHeight = 90; // each CPU's own, with --cpus
constexpr double PanelBottom = 44; // tick labels and the axis title
constexpr int HistogramBins = 60;
constexpr double LeastTickGap = 40; // px between tick labels

// One way of sleeping's row of one request.
struct Series {
    std::string name;
    std::size_t index = 0; // its colour
    const RowFigures* row = nullptr;
    std::vector<SleepTimeline> timelines; // one per run, in order
};

std::string Number(double value)
{
    // Tenths of a pixel: fine enough to print, short enough to read.
    std::string text = Fixed(std::round(value * 10) / 10, 1);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        text.resize(text.size() - 2);
    }
    return text == "-0" ? "0" : text;
}

// A length as an axis says it, in ms or (`unitNs` 1000) µs: as many
// decimals as it takes to write it exactly, so that two ticks never read
// alike; exactly to a millionth of itself, so that a tick below 1 never
// reads as 0.
std::string AxisLength(double ns, double unitNs)
{
    const double figure = ns / unitNs;
    int decimals = 0;
    for (double scaled = figure; decimals < 12 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10) {
        ++decimals;
    }
    return Fixed(figure, decimals);
}

// The unit of a request's lengths: µs where ms would take a label of six
// characters or more, wider than the room left of a strip: up to 0.1 ms,
// and from below 1 µs unless µs would then at its other end.
double LengthUnitNs(double lowNs, double highNs)
{
    return highNs < 100000 || (lowNs < 1000 && highNs < 1e8) ? 1000 : 1e6;
}

std::string LengthTitle(double unitNs)
{
    return unitNs < 1e6 ? "sleep, µs (log scale)" : "sleep, ms (log scale)";
}

// A count as the histogram's axis says it, short enough for its margin.
std::string CountText(double count)
{
    constexpr const char* Suffixes[] = {"", "k", "M", "G", "T"};
    std::size_t at = 0;
    while (count >= 10000 && at + 1 < sizeof Suffixes / sizeof Suffixes[0]) {
        count /= 1000;
        ++at;
    }
    return Fixed(count, 0) + Suffixes[at];
}

// A way's colour; past the colours, the same again.
const char* ColourOf(const Series& series)
{
    return Colours[series.index % ColourCount];
}

// A way's stroke, and its name for tools that read the picture; past the
// colours, dashed (a strip is named, so its marks need no dashes).
std::string Stroke(const Series& series)
{
    return "data-way=\"" + MarkupEscaped(series.name) + "\" stroke=\"" + ColourOf(series) + "\"" +
        (series.index >= ColourCount ? " stroke-dasharray=\"6 3\"" : "");
}

// A logarithmic axis between two positive figures.
struct LogScale {
    double low;
    double high;
    double from; // px at low
    double to; // px at high
    double unitNs = 1e6; // of the labels
    double at(double value) const
    {
        const double clamped = std::clamp(value, low, high);
        return from + (to - from) * std::log(clamped / low) / std::log(high / low);
    }
};

// Decades and powers of ten from the natural logarithm and products: the
// 32-bit Windows build would import log10 and pow from a C runtime that
// does not promise them on every version it runs on.
double Decades(double value)
{
    return std::log(value) / std::log(10.0);
}

// The power of ten at or below a positive value.
double PowerOfTenAtMost(double value)
{
    double power = 1;
    while (power * 10 <= value) {
        power *= 10;
    }
    while (power > value) {
        power /= 10;
    }
    return power;
}

// A step of 1, 2 or 5 times a power of ten near `span` / `count`.
double NiceStep(double span, double count)
{
    const double raw = span / count;
    const double power = PowerOfTenAtMost(raw);
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * power >= raw) {
            return multiple * power;
        }
    }
    return 10 * power;
}

// The 1-2-5 step after `step`.
double NextStep(double step)
{
    const double power = PowerOfTenAtMost(step * 1.000001);
    const double multiple = std::round(step / power);
    return (multiple < 2 ? 2 : multiple < 5 ? 5 : 10) * power;
}

// The multiples of `step` from `low` to `high`, either end included.
std::vector<double> Multiples(double step, double low, double high)
{
    std::vector<double> ticks;
    for (double k = std::ceil(low / step - 1e-9); k * step <= high * (1 + 1e-12); ++k) {
        ticks.push_back(k * step);
    }
    return ticks;
}

// The finest step a length's label up to `high` can show in five
// characters, the room left of a strip: three decimals below 10 (ms or µs),
// two below 100, one below 1000, else none; and no finer than 1 ns, as
// sleeps are whole ns.
double FinestStep(double high)
{
    const double unitNs = LengthUnitNs(high, high);
    double step = unitNs / 1000;
    for (double whole = high / unitNs; whole >= 10 && step < unitNs; whole /= 10) {
        step *= 10;
    }
    return std::max(1.0, step);
}

// The ticks a logarithmic axis may have, finer sets first, each of two
// ticks or more: multiples of a 1-2-5 step where it spans less than a
// decade, else the decades' 1, 2 and 5 multiples, then the decades alone.
std::vector<std::vector<double>> TickSets(double low, double high)
{
    std::vector<std::vector<double>> sets;
    if (high / low < 10) {
        for (double step = std::max(FinestStep(high), NiceStep(high - low, 5));; step = NextStep(step)) {
            std::vector<double> ticks = Multiples(step, low, high);
            if (ticks.size() < 2) {
                return sets;
            }
            sets.push_back(std::move(ticks));
        }
    }
    for (const std::vector<double>& multiples : {std::vector<double>{1, 2, 5}, std::vector<double>{1}}) {
        std::vector<double> ticks;
        for (double decade = PowerOfTenAtMost(low); decade <= high; decade *= 10) {
            for (const double multiple : multiples) {
                if (multiple * decade >= low && multiple * decade <= high) {
                    ticks.push_back(multiple * decade);
                }
            }
        }
        if (ticks.size() >= 2) {
            sets.push_back(std::move(ticks));
        }
    }
    return sets;
}

// The range of a request's lengths' axes, fitted to its sleeps: from the
// shortest to the longest, at least a thousandth of the longest wide and
// 2 ns (sleeps are whole ns); the request
// too where it lies no further from them than their own span on the log
// scale, so that they keep half the axis; a twentieth of that span beyond
// each end, so that no sleep lies on the frame; then widened to a step's
// multiples where no set of ticks has two a quarter of the axis apart, the
// room two labels need on the shortest strip.
std::pair<double, double> LengthRange(double shortest, double longest, double request)
{
    const double least = std::max(2.0, longest / 1000);
    double low = shortest;
    double high = longest;
    if (high - low < least) {
        low = (shortest + longest - least) / 2;
        high = low + least;
    }
    // A length of 0 cannot be on a log axis.
    if (low < 1) {
        high += 1 - low;
        low = 1;
    }
    const double span = high / low;
    if (request >= low / span && request <= high * span) {
        low = std::min(low, request);
        high = std::max(high, request);
    }
    const double margin = std::exp(std::log(high / low) / 20);
    low = std::max(1.0, low / margin);
    high *= margin;
    for (const std::vector<double>& ticks : TickSets(low, high)) {
        if (std::log(ticks.back() / ticks.front()) >= std::log(high / low) / 4) {
            return {low, high};
        }
    }
    const double step = std::max(FinestStep(high), NiceStep(high - low, 2));
    const double widenedLow = std::floor(low / step) * step;
    // From near 0 it would span decades, whose ticks always stand apart.
    if (widenedLow <= 0) {
        return {low, high};
    }
    return {widenedLow, std::ceil(high / step - 1e-9) * step};
}

// Where a label of `size` px would stand: wide enough for DejaVu Sans,
// the widest of the usual sans-serif faces.
struct Box {
    double left;
    double top;
    double right;
    double bottom;
};

Box TextBox(double x, double y, const std::string& text, const char* anchor, int size)
{
    const double width = 0.64 * size * static_cast<double>(text.size());
    const double left = anchor[0] == 'e' ? x - width : anchor[0] == 'm' ? x - width / 2 : x;
    return {left, y - 0.95 * size, left + width, y + 0.3 * size};
}

bool Overlap(const Box& a, const Box& b)
{
    return a.left < b.right + 2 && b.left < a.right + 2 && a.top < b.bottom && b.top < a.bottom;
}

// Labels placed in turn, each only where it meets none placed before: the
// first asked for wins.
struct Labels {
    std::vector<Box> placed;
    bool place(const Box& box)
    {
        for (const Box& other : placed) {
            if (Overlap(box, other)) {
                return false;
            }
        }
        placed.push_back(box);
        return true;
    }
};

std::string Text(
    double x, double y, const std::string& text, const char* anchor = "middle", int size = 12, const char* extra = "")
{
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\" font-size=\"" +
        std::to_string(size) + "\" " + Font + extra + ">" + MarkupEscaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& style)
{
    return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
        "\" " + style + "/>\n";
}

// A plot's frame: its title above, its axes' titles, the frame itself.
struct Frame {
    double left;
    double top;
    double right;
    double bottom;
};

// Opens the panel's group, named by its kind; the panel closes it.
std::string FrameRect(const Frame& frame)
{
    return "<rect x=\"" + Number(frame.left) + "\" y=\"" + Number(frame.top) + "\" width=\"" +
        Number(frame.right - frame.left) + "\" height=\"" + Number(frame.bottom - frame.top) +
        "\" fill=\"none\" stroke=\"#444\"/>\n";
}

// An axis title left of a plot that reaches from `top` to `bottom`, upright.
std::string YTitle(double left, double top, double bottom, const std::string& title)
{
    return "<text x=\"0\" y=\"0\" transform=\"translate(" + Number(left - 56) + " " + Number((top + bottom) / 2) +
        ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\" " + Font + ">" + MarkupEscaped(title) + "</text>\n";
}

std::string FrameOf(const char* kind, const Frame& frame, const std::string& title, const std::string& xTitle,
    const std::string& yTitle)
{
    return std::string("<g class=\"") + kind + "\">\n" +
        Text(frame.left, frame.top - 10, title, "start", 13, " font-weight=\"bold\"") + FrameRect(frame) +
        Text((frame.left + frame.right) / 2, frame.bottom + 34, xTitle) +
        YTitle(frame.left, frame.top, frame.bottom, yTitle);
}

std::string YTick(const Frame& frame, double y, const std::string& label)
{
    return Line(frame.left - 5, y, frame.left, y, "stroke=\"#444\"") +
        Line(frame.left, y, frame.right, y, "stroke=\"#ddd\"") + Text(frame.left - 8, y + 4, label, "end");
}

// The ticks labelled on a lengths' axis, and whether the request is named:
// the finest set whose labels leave two or more with the request named
// first; else the request named only where the ticks leave it room (its
// dashed line still shows it).
struct Placed {
    std::vector<double> ticks;
    bool requestNamed = false;
};

Placed PlaceLengthLabels(const std::vector<std::vector<double>>& sets, const std::optional<Box>& request,
    const std::function<Box(double)>& boxOf)
{
    for (const bool requestFirst : {true, false}) {
        for (const std::vector<double>& ticks : sets) {
            Labels labels;
            if (requestFirst && request) {
                labels.place(*request);
            }
            Placed placed;
            for (const double tick : ticks) {
                if (labels.place(boxOf(tick))) {
                    placed.ticks.push_back(tick);
                }
            }
            if (placed.ticks.size() >= 2 || (!requestFirst && &ticks == &sets.back())) {
                placed.requestNamed = request && (requestFirst || labels.place(*request));
                return placed;
            }
        }
    }
    return {};
}

// No two ticks closer than `gap` px, the first kept.
std::vector<double> Spaced(const std::vector<double>& ticks, const LogScale& scale, double gap)
{
    std::vector<double> spaced;
    for (const double tick : ticks) {
        if (spaced.empty() || std::abs(scale.at(tick) - scale.at(spaced.back())) >= gap) {
            spaced.push_back(tick);
        }
    }
    return spaced;
}

// A label under a tick: centred, unless that would take it past the
// frame's side, where the y axis's own label stands.
const char* AnchorUnder(double x, const std::string& label, const Frame& frame)
{
    const double half = TextBox(0, 0, label, "middle", 12).right;
    return x - half < frame.left ? "start" : x + half > frame.right ? "end" : "middle";
}

// The lengths' axis under a plot: the request as a dashed grey line
// named on the axis, the figures where they leave it room.
std::string LengthTicks(const Frame& frame, const LogScale& scale, std::int64_t requestNs)
{
    std::string svg;
    const double request = static_cast<double>(requestNs);
    std::optional<Box> requestBox;
    if (request >= scale.low && request <= scale.high) {
        requestBox = TextBox(scale.at(request), frame.bottom + 17, "request", "middle", 11);
        svg += Line(scale.at(request), frame.top, scale.at(request), frame.bottom + 5,
            "stroke=\"#888\" stroke-dasharray=\"4 3\"");
    }
    std::vector<std::vector<double>> sets;
    for (const std::vector<double>& ticks : TickSets(scale.low, scale.high)) {
        sets.push_back(Spaced(ticks, scale, LeastTickGap));
    }
    const Placed placed = PlaceLengthLabels(sets, requestBox, [&](double tick) {
        const double x = scale.at(tick);
        const std::string label = AxisLength(tick, scale.unitNs);
        return TextBox(x, frame.bottom + 17, label, AnchorUnder(x, label, frame), 12);
    });
    if (placed.requestNamed) {
        svg += Text(scale.at(request), frame.bottom + 17, "request", "middle", 11, " fill=\"#555\"");
    }
    for (const double tick : placed.ticks) {
        const double x = scale.at(tick);
        const std::string label = AxisLength(tick, scale.unitNs);
        svg += Line(x, frame.bottom, x, frame.bottom + 5, "stroke=\"#444\"");
        svg += Line(x, frame.top, x, frame.bottom, "stroke=\"#ddd\"");
        svg += Text(x, frame.bottom + 17, label, AnchorUnder(x, label, frame));
    }
    return svg;
}

// Counts on a logarithmic axis from 1 to a power of ten at or above the
// highest; a bin of none lies on the axis.
std::string Histogram(
    const std::vector<Series>& all, const LogScale& lengths, const Frame& frame, std::int64_t requestNs)
{
    std::vector<std::vector<std::uint64_t>> counts(all.size(), std::vector<std::uint64_t>(HistogramBins, 0));
    std::uint64_t highest = 1;
    const double logSpan = std::log(lengths.high / lengths.low);
    for (std::size_t at = 0; at < all.size(); ++at) {
        VisitSleeps(all[at].row->distribution, [&](std::int64_t ns, std::uint64_t count) {
            const double where = std::log(std::max(static_cast<double>(ns), lengths.low) / lengths.low) / logSpan;
            const auto bin = std::min<std::size_t>(HistogramBins - 1, static_cast<std::size_t>(where * HistogramBins));
            counts[at][bin] += count;
            highest = std::max(highest, counts[at][bin]);
        });
    }
    double top = 10;
    while (top < static_cast<double>(highest)) {
        top *= 10;
    }
    const LogScale countScale{1, top, frame.bottom, frame.top};
    std::string svg =
        FrameOf("histogram", frame, "How many sleeps took how long", LengthTitle(lengths.unitNs), "sleeps (log scale)");
    svg += LengthTicks(frame, lengths, requestNs);
    for (double decade = 1; decade <= top; decade *= 10) {
        svg += YTick(frame, countScale.at(decade), CountText(decade));
    }
    // Each way's bins as a step outline, so that overlaid ways stay visible.
    const double binWidth = (frame.right - frame.left) / HistogramBins;
    for (std::size_t at = 0; at < all.size(); ++at) {
        std::string path = "M" + Number(frame.left) + " " + Number(frame.bottom);
        for (int bin = 0; bin < HistogramBins; ++bin) {
            const std::uint64_t count = counts[at][static_cast<std::size_t>(bin)];
            // A bin of one sleep stands a little above the axis, so it shows.
            const double y =
                count == 0 ? frame.bottom : std::min(countScale.at(static_cast<double>(count)), frame.bottom - 3);
            path += " V" + Number(y) + " H" + Number(frame.left + binWidth * (bin + 1));
        }
        path += " V" + Number(frame.bottom);
        svg += "<path d=\"" + path + "\" fill=\"none\" stroke-width=\"1.5\" " + Stroke(all[at]) + "/>\n";
    }
    return svg + "</g>\n";
}

// The share of sleeps at most a length, on an axis spread towards the
// tail: a share q lies at -log10(1 - q), so 90 %, 99 % and 99.9 % stand a
// step apart. The last sleep's share of 1 lies at the top.
std::string Cumulative(
    const std::vector<Series>& all, const LogScale& lengths, const Frame& frame, std::int64_t requestNs)
{
    std::uint64_t most = 1;
    for (const Series& series : all) {
        most = std::max<std::uint64_t>(most, series.row->statistics.count);
    }
    double nines = 3; // p99.9 always has its place
    for (double sleeps = 1000; sleeps < static_cast<double>(most) && nines < 9; sleeps *= 10) {
        ++nines;
    }
    const auto shareY = [&](double share) {
        const double spread = share >= 1 ? nines : std::min(nines, -Decades(1 - share));
        return frame.bottom - (frame.bottom - frame.top) * spread / nines;
    };
    std::string svg = FrameOf(
        "cumulative", frame, "The share of sleeps at most so long", LengthTitle(lengths.unitNs), "sleeps at most, %");
    svg += LengthTicks(frame, lengths, requestNs);
    // The shares in percent, the tail's first; 0 where it leaves room.
    const struct {
        double share;
        const char* label;
    } shares[] = {
        {0.5, "50"}, {0.9, "90"}, {0.99, "99"}, {0.999, "99.9"}, {0.9999, "99.99"}, {0.99999, "99.999"}, {0, "0"}};
    Labels labels;
    for (const auto& tick : shares) {
        if ((tick.share == 0 || -Decades(1 - tick.share) <= nines + 1e-9) &&
            labels.place(TextBox(frame.left - 8, shareY(tick.share) + 4, tick.label, "end", 12))) {
            svg += YTick(frame, shareY(tick.share), tick.label);
        }
    }
    for (const Series& series : all) {
        const double total = static_cast<double>(series.row->statistics.count);
        double seen = 0;
        std::string path = "M" + Number(frame.left) + " " + Number(frame.bottom);
        double lastX = frame.left;
        std::optional<double> pendingY;
        VisitSleeps(series.row->distribution, [&](std::int64_t ns, std::uint64_t count) {
            const double x = lengths.at(static_cast<double>(ns));
            // One step a tenth of a pixel apart at least: the path stays
            // small for a million sleeps.
            if (x - lastX >= 0.1) {
                if (pendingY) {
                    path += " V" + Number(*pendingY);
                }
                path += " H" + Number(x);
                lastX = x;
            }
            seen += static_cast<double>(count);
            pendingY = shareY(seen / total);
        });
        if (pendingY) {
            path += " V" + Number(*pendingY);
        }
        path += " H" + Number(frame.right);
        svg += "<path d=\"" + path + "\" fill=\"none\" stroke-width=\"1.5\" " + Stroke(series) + "/>\n";
        // p50, p99 and p99.9 where the count supports them, as dots on
        // the curve: at the figure, at the share its rank stands for.
        const SleepStatistics& s = series.row->statistics;
        const struct {
            const std::optional<std::int64_t>& ns;
            double share;
            const char* name;
        } marks[] = {{s.p50Ns, 0.5, "p50"}, {s.p99Ns, 0.99, "p99"}, {s.p999Ns, 0.999, "p99.9"}};
        for (const auto& mark : marks) {
            if (mark.ns) {
                svg += "<circle cx=\"" + Number(lengths.at(static_cast<double>(*mark.ns))) + "\" cy=\"" +
                    Number(shareY(mark.share)) + "\" r=\"3.5\" fill=\"" + ColourOf(series) + "\" data-way=\"" +
                    MarkupEscaped(series.name) + "\" data-mark=\"" + mark.name + "\" data-ms=\"" +
                    MsText(static_cast<double>(*mark.ns)) + "\"/>\n";
            }
        }
    }
    // The marks named right of the frame, clear of the curves: those of a
    // figure some way has.
    const struct {
        std::optional<std::int64_t> SleepStatistics::*figure;
        double share;
        const char* label;
    } names[] = {{&SleepStatistics::p50Ns, 0.5, "p50"}, {&SleepStatistics::p99Ns, 0.99, "p99"},
        {&SleepStatistics::p999Ns, 0.999, "p99.9"}};
    for (const auto& name : names) {
        const bool marked = std::any_of(all.begin(), all.end(),
            [&](const Series& series) { return (series.row->statistics.*name.figure).has_value(); });
        if (marked) {
            svg += Text(frame.right + 5, shareY(name.share) + 4, name.label, "start", 11, " fill=\"#555\"");
        }
    }
    return svg + "</g>\n";
}

// Where the sleeps stand across: `most` places from `left` to `right`, the
// first and last kept clear of the frame.
struct SleepsAxis {
    double left;
    double right;
    std::uint64_t most;
    double width() const { return right - left - 2 * SleepsInset; }
    double room() const { return width() / static_cast<double>(most); } // px a sleep
    double at(double sleeps) const { return left + SleepsInset + width() * sleeps / static_cast<double>(most); }
};

// One way's sleeps in order in its strip. Where each sleep has room of its
// own, each is a round mark sized to that room, at the middle of its place;
// else each pixel column is the shortest and longest sleep that falls in it.
std::string StripMarks(const Series& series, const LogScale& lengthsY, const SleepsAxis& sleeps)
{
    const double width = sleeps.width();
    const double room = sleeps.room();
    std::string path;
    std::uint64_t before = 0;
    if (room >= 1) {
        for (const SleepTimeline& timeline : series.timelines) {
            for (const TimelineBin& bin : timeline.bins) {
                const double x = sleeps.at(static_cast<double>(before) + static_cast<double>(bin.sleeps) / 2);
                path += "M" + Number(x) + " " + Number(lengthsY.at(static_cast<double>(bin.shortestNs))) + " V" +
                    Number(lengthsY.at(static_cast<double>(bin.longestNs)));
                before += bin.sleeps;
            }
        }
        const double mark = std::clamp(room * 0.7, 2.0, 6.0);
        return path.empty()
            ? path
            : "<path d=\"" + path + "\" fill=\"none\" stroke-linecap=\"round\" stroke-width=\"" + Number(mark) +
                "\" data-way=\"" + MarkupEscaped(series.name) + "\" stroke=\"" + ColourOf(series) + "\"/>\n";
    }
    const auto columns = static_cast<std::size_t>(width);
    std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> column(columns);
    for (const SleepTimeline& timeline : series.timelines) {
        for (const TimelineBin& bin : timeline.bins) {
            const double middle = static_cast<double>(before) + static_cast<double>(bin.sleeps) / 2;
            const auto at =
                std::min(columns - 1, static_cast<std::size_t>(middle / static_cast<double>(sleeps.most) * width));
            auto& extremes = column[at];
            extremes = extremes
                ? std::pair{std::min(extremes->first, bin.shortestNs), std::max(extremes->second, bin.longestNs)}
                : std::pair{bin.shortestNs, bin.longestNs};
            before += bin.sleeps;
        }
    }
    for (std::size_t at = 0; at < columns; ++at) {
        if (column[at]) {
            // A column of one length still shows as a short stroke.
            const double low = lengthsY.at(static_cast<double>(column[at]->first)) + 1;
            const double high = lengthsY.at(static_cast<double>(column[at]->second)) - 1;
            path += "M" + Number(sleeps.left + SleepsInset + static_cast<double>(at) + 0.5) + " " + Number(low) + " V" +
                Number(high);
        }
    }
    return path.empty() ? path
                        : "<path d=\"" + path + "\" fill=\"none\" stroke-width=\"1\" data-way=\"" +
            MarkupEscaped(series.name) + "\" stroke=\"" + ColourOf(series) + "\"/>\n";
}

// The lengths' axis of a strip, left of it: the request named at its
// length, the figures where they leave it room.
std::string StripLengths(const LogScale& lengthsY, const Frame& frame, std::int64_t requestNs)
{
    std::string svg;
    const double request = static_cast<double>(requestNs);
    std::optional<Box> requestBox;
    if (request >= lengthsY.low && request <= lengthsY.high) {
        const double y = lengthsY.at(request);
        requestBox = TextBox(frame.left - 8, y + 4, "request", "end", 11);
        svg += Line(frame.left, y, frame.right, y, "stroke=\"#888\" stroke-dasharray=\"4 3\"") +
            Line(frame.left - 5, y, frame.left, y, "stroke=\"#444\"");
    }
    const Placed placed = PlaceLengthLabels(TickSets(lengthsY.low, lengthsY.high), requestBox, [&](double tick) {
        return TextBox(frame.left - 8, lengthsY.at(tick) + 4, AxisLength(tick, lengthsY.unitNs), "end", 12);
    });
    if (placed.requestNamed) {
        svg += Text(frame.left - 8, lengthsY.at(request) + 4, "request", "end", 11, " fill=\"#555\"");
    }
    for (const double tick : placed.ticks) {
        svg += YTick(frame, lengthsY.at(tick), AxisLength(tick, lengthsY.unitNs));
    }
    return svg;
}

// The sleeps in the order they came, runs one after another: a strip for
// each way, all on the same scales, so that which way spiked shows; the
// strips' names above them where there is more than one. `y` is the
// panel's top and moves below it.
std::string OverTime(const std::vector<Series>& all, const LogScale& lengths, double left, double right, double& y,
    std::int64_t requestNs, double stripHeight, const std::string& title = "Each sleep in the order it came")
{
    std::uint64_t most = 1;
    std::size_t runs = 1;
    for (const Series& series : all) {
        most = std::max<std::uint64_t>(most, series.row->statistics.count);
        runs = std::max(runs, series.timelines.size());
    }
    const bool named = all.size() > 1;
    const SleepsAxis sleeps{left, right, most};
    std::string svg =
        "<g class=\"over-time\">\n" + Text(left, y + PanelTop - 10, title, "start", 13, " font-weight=\"bold\"");
    double top = y + PanelTop + (named ? 16 : 0);
    const double firstTop = top;
    for (const Series& series : all) {
        const Frame frame{left, top, right, top + stripHeight};
        svg += "<g class=\"strip\" data-way=\"" + MarkupEscaped(series.name) + "\">\n" + FrameRect(frame);
        if (named) {
            svg += Text(left, top - 5, series.name, "start", 12,
                (std::string(" font-weight=\"bold\" fill=\"") + ColourOf(series) + "\"").c_str());
        }
        const LogScale lengthsY{
            lengths.low, lengths.high, frame.bottom - SleepsInset, frame.top + SleepsInset, lengths.unitNs};
        svg += StripLengths(lengthsY, frame, requestNs);
        svg += StripMarks(series, lengthsY, sleeps);
        svg += "</g>\n";
        top = frame.bottom + (named ? 24 : 0);
    }
    const double bottom = top - (named ? 24 : 0);
    // The runs' boundaries across every strip, named under the last; the
    // first way's runs stand for all, which ask the same.
    Labels labels;
    std::string axis;
    if (!all.empty() && all.front().timelines.size() > 1) {
        std::uint64_t before = 0;
        for (std::size_t run = 0; run < all.front().timelines.size(); ++run) {
            if (run > 0) {
                const double x = sleeps.at(static_cast<double>(before));
                const std::string label = "run " + std::to_string(run + 1);
                labels.place(TextBox(x + 3, bottom + 17, label, "start", 11));
                axis += Line(x, firstTop, x, bottom + 5, "stroke=\"#bbb\" stroke-dasharray=\"2 3\"") +
                    Text(x + 3, bottom + 17, label, "start", 11, " fill=\"#555\"");
            }
            for (const TimelineBin& bin : all.front().timelines[run].bins) {
                before += bin.sleeps;
            }
        }
    }
    // Sleeps count from 1, as the samples' index does: sleep k spans the
    // k-th of `most` places, its tick at the middle; a label at the right
    // edge ends there rather than past the frame.
    const double step = most < 5 ? 1 : NiceStep(static_cast<double>(most), 8);
    for (double tick = step > 1 ? 0 : 1; tick <= static_cast<double>(most); tick += step) {
        const double sleep = std::max(tick, 1.0);
        const double x = sleeps.at(sleep - 0.5);
        const char* anchor = x > right - 20 ? "end" : x < left + 10 ? "start" : "middle";
        const double labelX = anchor[0] == 'e' ? right : x;
        const std::string label = Fixed(sleep, 0);
        if (labels.place(TextBox(labelX, bottom + 17, label, anchor, 12))) {
            axis += Line(x, bottom, x, bottom + 5, "stroke=\"#444\"") + Text(labelX, bottom + 17, label, anchor);
        }
    }
    svg += axis;
    svg += Text((left + right) / 2, bottom + 34,
        runs > 1 ? "sleep, counted from the first (runs one after another)" : "sleep, counted from the first");
    svg += YTitle(left, firstTop, bottom, LengthTitle(lengths.unitNs));
    y = bottom + PanelBottom;
    return svg + "</g>\n";
}

// Every CPU at once: a small panel of each CPU's sleeps in the order they
// came, two to a line, on the same scales, so that a CPU unlike the others
// stands out; `y` moves below them.
std::string CpuPanels(const std::vector<Series>& all, const LogScale& lengths, double& y, std::int64_t requestNs)
{
    std::string svg;
    double lineTop = y;
    for (std::size_t index = 0; index < all.size(); ++index) {
        const bool left = index % 2 == 0;
        if (left) {
            lineTop = y;
        }
        double top = lineTop;
        // In its colour, as the histogram and the cumulative plot draw it.
        const Series& one = all[index];
        const SleepStatistics& statistics = one.row->statistics;
        // Its name, and what figures fit half the width beside it, whole
        // (a p99 only where there is one); bold text is wider than TextBox's
        // regular, as wide as its next size up.
        const double from = left ? MarginLeft : HalfWidth + MarginLeft;
        const double to = left ? HalfWidth - MarginRight : PlotWidth - MarginRight;
        const std::string max = "max " + MsText(static_cast<double>(statistics.maxNs)) + " ms";
        std::string title = one.name;
        for (const std::string& figures :
            {(statistics.p99Ns ? "p99 " + MsText(statistics.p99Ns) + " ms, " : std::string()) + max, max}) {
            if (TextBox(from, 0, one.name + ": " + figures, "start", 14).right <= to) {
                title = one.name + ": " + figures;
                break;
            }
        }
        svg += OverTime({one}, lengths, from, to, top, requestNs, CpuPlotHeight, title);
        if (!left || index + 1 == all.size()) {
            y = top;
        }
    }
    return svg;
}

// A row's sleeps in order as bins: those it kept binned now, else the bins
// it made as it went.
SleepTimeline TimelineOf(const RowDetail& detail)
{
    if (!detail.kept) {
        return detail.timeline;
    }
    SleepTimeline timeline;
    for (const std::int64_t ns : detail.sleepNs) {
        AddToTimeline(timeline, ns);
    }
    return timeline;
}

// The ways measured for the row at `row`, with a timed sleep each.
// A way's row at `row` where it has a timed sleep to draw, else null.
const RowFigures* DrawnRow(const MechanismResult& mechanism, std::size_t row)
{
    if (!mechanism.missing.empty() || row >= mechanism.pooled.size() || !mechanism.pooled[row].timed ||
        mechanism.pooled[row].statistics.count == 0) {
        return nullptr;
    }
    return &mechanism.pooled[row];
}

std::vector<Series> SeriesOf(const Result& result, std::size_t row)
{
    std::vector<Series> all;
    std::size_t index = 0;
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (!mechanism.missing.empty()) {
            continue;
        }
        const std::size_t colour = index++;
        const RowFigures* drawn = DrawnRow(mechanism, row);
        if (drawn == nullptr) {
            continue;
        }
        Series series{WayName(result, mechanism), colour, drawn, {}};
        for (const RunResult& run : mechanism.runs) {
            if (row < run.rows.size() && run.rows[row].detail) {
                series.timelines.push_back(TimelineOf(*run.rows[row].detail));
            }
        }
        all.push_back(std::move(series));
    }
    return all;
}

// Every way's name in its colour, as many to a line as fit.
std::string Legend(const Result& result, double& y)
{
    std::string svg;
    double x = MarginLeft;
    std::size_t index = 0;
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (!mechanism.missing.empty()) {
            continue;
        }
        const Series series{WayName(result, mechanism), index++, nullptr, {}};
        const double width = 34 + 7.5 * static_cast<double>(series.name.size());
        if (x + width > PlotWidth - MarginRight && x > MarginLeft) {
            x = MarginLeft;
            y += 18;
        }
        svg += Line(x, y - 4, x + 24, y - 4, "stroke-width=\"3\" " + Stroke(series));
        svg += Text(x + 30, y, series.name, "start");
        x += width;
    }
    y += 10;
    return svg;
}

// What a stopped measurement asked of each row, in order: the rows of
// one's own, else the test run's; a replay's file does not say.
std::vector<SleepRequest> AskedRows(const ReportContext& context)
{
    if (!context.stoppedEarly || context.replayed) {
        return {};
    }
    return context.ownRequests.empty() ? ProbeRequests() : context.ownRequests;
}

// The fewest and the most sleeps the measured ways made of row `row`, over
// all runs: none where a way never reached it.
std::pair<std::uint64_t, std::uint64_t> MadeOfRow(const Result& result, std::size_t row)
{
    std::optional<std::pair<std::uint64_t, std::uint64_t>> made;
    for (const MechanismResult& mechanism : result.mechanisms) {
        if (!mechanism.missing.empty()) {
            continue;
        }
        const std::uint64_t count = row < mechanism.pooled.size() ? mechanism.pooled[row].statistics.count : 0;
        made = made ? std::pair{std::min(made->first, count), std::max(made->second, count)} : std::pair{count, count};
    }
    return made.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
}

// The picture's first word of a stop, as the text says it, with the rows
// never reached; empty where the measurement ran to its end.
std::string StoppedSentence(const Result& result)
{
    if (!result.context.stoppedEarly) {
        return {};
    }
    const std::vector<SleepRequest> asked = AskedRows(result.context);
    std::string unreached;
    for (std::size_t row = 0; row < asked.size(); ++row) {
        if (MadeOfRow(result, row).second == 0) {
            unreached += (unreached.empty() ? "" : ", ") + RequestText(asked[row].requestNs);
        }
    }
    return StoppedEarlyText(result.context) + ": what follows is of the sleeps made until then" +
        (unreached.empty() ? std::string() : "; not reached: " + unreached) + ".";
}

// Beside a stopped row's heading, how many of the sleeps asked of it (over
// the runs asked) each way made; empty where every way made it whole. A
// row of a duration is cut where the stop came in it, the last row the
// first way reached.
std::string StoppedRowText(const Result& result, std::size_t row)
{
    const std::vector<SleepRequest> asked = AskedRows(result.context);
    if (row >= asked.size()) {
        return {};
    }
    const auto [fewest, most] = MadeOfRow(result, row);
    const std::string made =
        fewest == most ? std::to_string(most) : std::to_string(fewest) + " to " + std::to_string(most);
    const std::string each = fewest == most ? "" : " by each";
    const std::int32_t runs = result.context.runsAsked;
    const SleepRequest& request = asked[row];
    if (request.durationNs > 0) {
        const MechanismResult* first = FirstMeasured(result);
        const bool cut = first != nullptr && !first->runs.empty() && first->runs.back().rows.size() == row + 1;
        const std::string seconds = std::to_string(request.durationNs / NanosecondsPerSecond) + " s";
        return cut ? "stopped early: " + made + " sleeps made" + each + " of " +
                (runs > 1 ? std::to_string(runs) + " runs of " + seconds : "the " + seconds) + " asked"
                   : std::string();
    }
    const std::uint64_t whole = static_cast<std::uint64_t>(request.sleeps) * static_cast<std::uint64_t>(runs);
    return fewest >= whole ? std::string()
                           : "stopped early: " + made + " of " + std::to_string(whole) + " sleeps made" + each;
}

std::string Picture(const Result& result, const std::string& replayed)
{
    const MechanismResult* first = FirstMeasured(result);
    std::string body;
    double y = 24;
    // A replay's clock and timer were the live run's, which its file does not hold.
    body += Text(MarginLeft, y,
        replayed.empty() ? "Each sleep by " + std::string(result.context.fine.name) + ", timer " +
                TimerSetting(MeasuredTimer(result.context))
                         : std::string("Each sleep as its samples file recorded it"),
        "start", 15, " font-weight=\"bold\"");
    y += 18;
    body += Text(MarginLeft, y, result.context.program + " " + result.context.version, "start", 11, " fill=\"#555\"");
    // A stop said first, so that no one takes the part for the whole; a
    // whole run has no line for it.
    const std::string sentence = StoppedSentence(result);
    const std::string stopped = sentence.empty() ? sentence : Wrapped(sentence, 90);
    for (std::size_t at = 0; at < stopped.size();) {
        const std::size_t end = stopped.find('\n', at);
        y += 16;
        body += Text(MarginLeft, y, stopped.substr(at, end - at), "start", 12, StoppedFill);
        at = end + 1;
    }
    y += 24;
    body += Legend(result, y);
    for (std::size_t row = 0; first != nullptr && row < first->pooled.size(); ++row) {
        const std::vector<Series> all = SeriesOf(result, row);
        if (all.empty()) {
            continue;
        }
        const std::int64_t requestNs = all.front().row->requestNs;
        double shortest = static_cast<double>(all.front().row->statistics.minNs);
        double longest = shortest;
        for (const Series& series : all) {
            shortest = std::min(shortest, static_cast<double>(series.row->statistics.minNs));
            longest = std::max(longest, static_cast<double>(series.row->statistics.maxNs));
        }
        const auto [low, high] = LengthRange(shortest, longest, static_cast<double>(requestNs));
        // The scale of every lengths' axis of the request; each sets its own px.
        const LogScale lengths{low, high, 0, 1, LengthUnitNs(low, high)};
        y += 14;
        body += "<g class=\"request\" data-request-ms=\"" + RequestMsText(requestNs) + "\">\n" +
            Text(MarginLeft - 50, y, RequestText(requestNs) + " asked for", "start", 14, " font-weight=\"bold\"");
        if (const std::string made = StoppedRowText(result, row); !made.empty()) {
            // Bold is as wide as regular a size up.
            const Box heading = TextBox(MarginLeft - 50, y, RequestText(requestNs) + " asked for", "start", 15);
            body += Text(heading.right + 10, y, made, "start", 12, StoppedFill);
        }
        y += 8;
        const Frame histogram{MarginLeft, y + PanelTop, HalfWidth - MarginRight, y + PanelTop + PanelPlotHeight};
        const Frame cumulative{
            HalfWidth + MarginLeft, y + PanelTop, PlotWidth - NamesRight, y + PanelTop + PanelPlotHeight};
        body +=
            Histogram(all, LogScale{low, high, histogram.left, histogram.right, lengths.unitNs}, histogram, requestNs);
        body += Cumulative(
            all, LogScale{low, high, cumulative.left, cumulative.right, lengths.unitNs}, cumulative, requestNs);
        y = histogram.bottom + PanelBottom;
        // Every CPU's sleeps in order in a panel of its own, where there are
        // too many for strips one above another.
        body += result.context.cpus.empty() ? OverTime(all, lengths, MarginLeft, PlotWidth - MarginRight, y, requestNs,
                                                  all.size() > 1 ? StripHeight : TimePlotHeight)
                                            : CpuPanels(all, lengths, y, requestNs);
        body += "</g>\n";
    }
    const std::string height = Number(y + 10);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(PlotWidth) + "\" height=\"" + height +
        "\" viewBox=\"0 0 " + std::to_string(PlotWidth) + " " + height +
        "\" role=\"img\">\n<title>Sleep accuracy: each sleep by way of sleeping</title>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" +
        body + "</svg>\n";
}

} // namespace

bool Plottable(const Result& result)
{
    // Only whether a row would be drawn: its sleeps are binned when it is.
    const MechanismResult* first = FirstMeasured(result);
    for (std::size_t row = 0; first != nullptr && row < first->pooled.size(); ++row) {
        for (const MechanismResult& mechanism : result.mechanisms) {
            if (DrawnRow(mechanism, row) != nullptr) {
                return true;
            }
        }
    }
    return false;
}

std::string PlotSvg(const Result& result, const std::string& replayed)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Picture(result, replayed);
}

std::string PlotSvgElement(const Result& result, const std::string& replayed)
{
    return Picture(result, replayed);
}
