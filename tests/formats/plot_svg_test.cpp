// The pictures and the HTML page of results measured on the fake timing
// layer: a spike drawn where it came, runs one after another; the page's
// text escaped whatever a message holds, and the picture inline.
#include "html_report.h"
#include "markup.h"
#include "measured_result.h"
#include "plot_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text from `from` to the end of the element it opens (a <g>, with
// nested groups).
std::string GroupAt(const std::string& svg, std::size_t from)
{
    int depth = 0;
    for (std::size_t at = from; at < svg.size(); ++at) {
        if (svg.compare(at, 3, "<g ") == 0 || svg.compare(at, 3, "<g>") == 0) {
            ++depth;
        } else if (svg.compare(at, 4, "</g>") == 0 && --depth == 0) {
            return svg.substr(from, at + 4 - from);
        }
    }
    ADD_FAILURE() << "an unclosed group at " << from;
    return {};
}

double Attribute(const std::string& element, const std::string& name)
{
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << name << " in " << element.substr(0, 200);
        return 0;
    }
    return std::strtod(element.c_str() + at + name.size() + 3, nullptr);
}

// The strokes "Mx y Vy" of a path over time: (x, top y) for each column.
std::vector<std::pair<double, double>> Columns(const std::string& d)
{
    std::vector<std::pair<double, double>> columns;
    const char* at = d.c_str();
    while ((at = std::strchr(at, 'M')) != nullptr) {
        char* end = nullptr;
        const double x = std::strtod(at + 1, &end);
        const double low = std::strtod(end, &end);
        const double high = std::strtod(std::strchr(end, 'V') + 1, &end);
        columns.emplace_back(x, std::min(low, high));
        at = end;
    }
    return columns;
}

// The text of each <text> element in `svg` with its position and look.
struct Label {
    std::string text;
    double x;
    double y;
    std::string anchor;
    int size;
};

std::string TextAttribute(const std::string& element, const std::string& name)
{
    const std::size_t at = element.find(" " + name + "=\"");
    return at == std::string::npos
        ? std::string()
        : element.substr(at + name.size() + 3, element.find('"', at + name.size() + 3) - at - name.size() - 3);
}

std::vector<Label> LabelsIn(const std::string& svg)
{
    std::vector<Label> labels;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t close = svg.find('>', at);
        const std::string element = svg.substr(at, close - at);
        labels.push_back({svg.substr(close + 1, svg.find("</text>", close) - close - 1), Attribute(element, "x"),
            Attribute(element, "y"), TextAttribute(element, "text-anchor"),
            static_cast<int>(Attribute(element, "font-size"))});
    }
    return labels;
}

// A figure as an axis writes it, counts with k, M or G; NaN where the
// label is no figure.
double Figure(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return NAN;
    }
    const std::string suffix = end;
    return suffix.empty() ? value
        : suffix == "k"   ? value * 1e3
        : suffix == "M"   ? value * 1e6
        : suffix == "G"   ? value * 1e9
                          : NAN;
}

// Every value axis of every panel of `svg` as its labels, named for a
// failure: under each histogram and cumulative frame, left of it, and left
// of each strip; the lengths and counts on logarithmic axes.
struct Axis {
    std::string where;
    bool across; // the labels under the frame, else left of it
    bool logarithmic;
    double left, top, right, bottom;
    std::vector<Label> labels;
};

std::vector<Axis> ValueAxes(const std::string& svg)
{
    std::vector<Axis> axes;
    for (const char* kind : {"histogram", "cumulative", "strip"}) {
        const std::string opening = std::string("<g class=\"") + kind + "\"";
        for (std::size_t at = svg.find(opening); at != std::string::npos; at = svg.find(opening, at + 1)) {
            const std::string group = GroupAt(svg, at);
            const std::size_t rectAt = group.find("<rect ");
            const std::string rect = group.substr(rectAt, group.find("/>", rectAt) - rectAt);
            const double left = Attribute(rect, "x");
            const double top = Attribute(rect, "y");
            const double right = left + Attribute(rect, "width");
            const double bottom = top + Attribute(rect, "height");
            const std::string where = std::string(kind) + " at y " + std::to_string(top);
            Axis under{where + ", lengths under it", true, true, left, top, right, bottom, {}};
            Axis beside{
                where + ", figures left of it", false, std::string(kind) != "cumulative", left, top, right, bottom, {}};
            for (const Label& label : LabelsIn(group)) {
                if (label.size != 12 || std::isnan(Figure(label.text))) {
                    continue;
                }
                if (std::abs(label.y - (bottom + 17)) < 0.05) {
                    under.labels.push_back(label);
                } else if (label.anchor == "end" && std::abs(label.x - (left - 8)) < 0.05) {
                    beside.labels.push_back(label);
                }
            }
            if (std::string(kind) != "strip") {
                axes.push_back(under);
            }
            axes.push_back(beside);
        }
    }
    return axes;
}

// An axis reads: two labels or more, each its own text, in order of their
// figures along the axis, their ticks within the frame; on a logarithmic
// axis each where the first and last say it stands; and no two labels'
// boxes (as wide as DejaVu Sans draws them) meet, nor lengths and counts
// left of it the axis's title.
void ExpectReadable(const Axis& axis)
{
    SCOPED_TRACE(axis.where);
    ASSERT_GE(axis.labels.size(), 2u);
    std::set<std::string> texts;
    std::vector<std::pair<double, double>> ticks; // figure, px along the axis
    for (const Label& label : axis.labels) {
        EXPECT_TRUE(texts.insert(label.text).second) << "twice: " << label.text;
        // A label left of the frame stands 4 px below its tick.
        const double along = axis.across ? label.x : axis.bottom - (label.y - 4);
        EXPECT_GE(along, (axis.across ? axis.left : 0) - 0.05) << label.text;
        EXPECT_LE(along, (axis.across ? axis.right : axis.bottom - axis.top) + 0.05) << label.text;
        ticks.emplace_back(Figure(label.text), along);
    }
    std::sort(ticks.begin(), ticks.end());
    for (std::size_t at = 1; at < ticks.size(); ++at) {
        EXPECT_GT(ticks[at].second, ticks[at - 1].second) << ticks[at].first << " not past " << ticks[at - 1].first;
    }
    if (axis.logarithmic) {
        const auto& [firstValue, firstAt] = ticks.front();
        const auto& [lastValue, lastAt] = ticks.back();
        for (const auto& [value, at] : ticks) {
            EXPECT_NEAR(
                at, firstAt + (lastAt - firstAt) * std::log(value / firstValue) / std::log(lastValue / firstValue), 1.0)
                << value;
        }
    }
    for (std::size_t a = 0; a < axis.labels.size(); ++a) {
        for (std::size_t b = a + 1; b < axis.labels.size(); ++b) {
            const Label& one = axis.labels[a];
            const Label& other = axis.labels[b];
            const double oneWidth = 0.64 * 12 * static_cast<double>(one.text.size());
            const double otherWidth = 0.64 * 12 * static_cast<double>(other.text.size());
            const auto leftOf = [](const Label& label, double width) {
                return label.anchor == "end"   ? label.x - width
                    : label.anchor == "middle" ? label.x - width / 2
                                               : label.x;
            };
            const bool apart = leftOf(one, oneWidth) + oneWidth <= leftOf(other, otherWidth) ||
                leftOf(other, otherWidth) + otherWidth <= leftOf(one, oneWidth) || std::abs(one.y - other.y) >= 14;
            EXPECT_TRUE(apart) << one.text << " meets " << other.text;
        }
        // Lengths and counts left of the frame clear of the axis's title,
        // 56 px left of it (the shares are few and short).
        const Label& label = axis.labels[a];
        if (!axis.across && axis.logarithmic) {
            EXPECT_GE(label.x - 0.64 * 12 * static_cast<double>(label.text.size()), axis.left - 50)
                << label.text << " meets the axis's title";
        }
    }
}

using PlotTest = MeasuredResultTest;

// Whatever the sleeps, every value axis of every panel is readable: one
// way's row (a tall strip) and two ways' (short strips on one scale).
TEST_F(PlotTest, EveryValueAxisHasTwoLabelsInOrderWhateverTheSleeps)
{
    const struct {
        const char* name;
        std::int64_t requestNs;
        std::int32_t sleeps;
        std::function<std::int64_t(int n)> extra; // past the request
    } cases[] = {
        {"all equal", 2000000, 300, [](int) { return std::int64_t{63000}; }},
        {"2.061 to 2.066 ms", 2000000, 300, [](int n) { return std::int64_t{61000} + n % 6 * 1000; }},
        {"20 to 21.9 ms", 20000000, 15, [](int n) { return std::int64_t{n % 2 == 0 ? 1900000 : 30000}; }},
        {"one sleep", 20000000, 1, [](int) { return std::int64_t{400000}; }},
        {"a span of 1 ns", 2000000, 50, [](int n) { return std::int64_t{n % 2}; }},
        {"early, on time and a little late", 1000000, 40, [](int n) { return std::int64_t{n % 3 * 2000 - 2000}; }},
        {"a 1 ns request", 1, 30, [](int n) { return std::int64_t{n % 4}; }},
        {"a very wide span", 1000000, 200, [](int n) { return std::int64_t{n == 7 ? 5000000000 : 50000}; }},
        {"sleeps of 0 ns beside 1 ms", 1000000, 40, [](int n) { return std::int64_t{n % 4 == 0 ? -1000000 : 60000}; }},
        {"a minute, a tenth of a ms late", 60000000000, 3, [](int n) { return std::int64_t{n * 50000}; }},
        {"1 ns asked, 50 us kept", 1, 30, [](int n) { return std::int64_t{50000} + n % 5 * 1000; }},
        {"a tallied row", 2000000, static_cast<std::int32_t>(KeptSleepsPerRow) + 5,
            [](int n) { return std::int64_t{61000} + n % 6 * 1000; }},
    };
    for (const auto& test : cases) {
        for (const std::vector<const SleepMechanism*>& ways :
            {std::vector<const SleepMechanism*>{&Logged}, std::vector<const SleepMechanism*>{&Logged, &Timerfd}}) {
            SCOPED_TRACE(std::string(test.name) + ", " + std::to_string(ways.size()) + " ways");
            ResetFakeTiming();
            fake_mechanisms::Reset();
            fake_mechanisms::extraFor = test.extra;
            const SleepRequest rows[] = {{test.requestNs, test.sleeps}};
            const Result result = MakeResult(context,
                MeasureMechanisms(ways, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}, rows),
                true);
            const std::vector<Axis> axes = ValueAxes(PlotSvg(result));
            EXPECT_EQ(axes.size(), 4 + ways.size());
            for (const Axis& axis : axes) {
                ExpectReadable(axis);
            }
        }
    }
}

// The lengths at either end of a logarithmic axis, read from its first and
// last labels: at its frame's left and right, or bottom and top.
std::pair<double, double> AxisEnds(const Axis& axis)
{
    std::vector<std::pair<double, double>> ticks; // figure, px along the axis
    for (const Label& label : axis.labels) {
        ticks.emplace_back(Figure(label.text), axis.across ? label.x : axis.bottom - (label.y - 4));
    }
    std::sort(ticks.begin(), ticks.end());
    const auto& [firstValue, firstAt] = ticks.front();
    const auto& [lastValue, lastAt] = ticks.back();
    const auto at = [&](double px) {
        return firstValue * std::exp(std::log(lastValue / firstValue) * (px - firstAt) / (lastAt - firstAt));
    };
    return axis.across ? std::pair{at(axis.left), at(axis.right)} : std::pair{at(0), at(axis.bottom - axis.top)};
}

// Each lengths' axis spans the row's sleeps and gives them most of its
// width, whatever the request: a 50 ms row a little late, a 1 ms row kept
// 15 ms by a coarse timer, and a spike of seconds; the request is drawn only
// where it lies among them; the same on every CPU's panels.
TEST_F(PlotTest, EachLengthsAxisFitsTheRowsSleeps)
{
    const struct {
        const char* name;
        std::int64_t requestNs;
        std::int32_t sleeps;
        std::function<std::int64_t(int n)> extra;
        bool requestDrawn;
    } cases[] = {
        {"50 ms, 70 to 180 us late", 50000000, 40, [](int n) { return std::int64_t{70000} + n % 12 * 10000; }, true},
        {"1 ms kept 15.6 to 16 ms", 1000000, 60, [](int n) { return std::int64_t{14600000} + n % 5 * 100000; }, false},
        {"1 ms with a spike of 5 s", 1000000, 200, [](int n) { return std::int64_t{n == 7 ? 5000000000 : 50000}; },
            true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ResetFakeTiming();
        fake_mechanisms::Reset();
        fake_mechanisms::extraFor = test.extra;
        const SleepRequest rows[] = {{test.requestNs, test.sleeps}};
        const Result result = MakeResult(context,
            MeasureMechanisms({&Logged}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}, rows),
            true);
        const SleepStatistics& sleeps = result.mechanisms[0].pooled[0].statistics;
        const double shortest = static_cast<double>(sleeps.minNs) / 1e6;
        const double longest = static_cast<double>(sleeps.maxNs) / 1e6;
        const std::string svg = PlotSvg(result);
        std::size_t lengthAxes = 0;
        for (const Axis& axis : ValueAxes(svg)) {
            if (!axis.logarithmic || (axis.where.find("histogram") == 0 && !axis.across)) {
                continue; // the shares and the counts
            }
            SCOPED_TRACE(axis.where);
            ++lengthAxes;
            ASSERT_GE(axis.labels.size(), 2u);
            const auto [low, high] = AxisEnds(axis);
            EXPECT_LE(low, shortest * (1 + 1e-9));
            EXPECT_GE(high, longest * (1 - 1e-9));
            EXPECT_GE(std::log(longest / shortest), 0.4 * std::log(high / low))
                << "the axis spans " << low << " to " << high << " ms for sleeps of " << shortest << " to " << longest;
        }
        EXPECT_EQ(lengthAxes, 3u);
        // The request's dashed line.
        EXPECT_EQ(svg.find("stroke-dasharray=\"4 3\"") != std::string::npos, test.requestDrawn);
    }
}

// Right of the cumulative plot, the names of the figures marked on it: only
// those the row has by the count's rule (p50 from 2 sleeps, p99 from 100,
// p99.9 from 1000), each where some way has it.
TEST_F(PlotTest, TheCumulativePanelNamesOnlyTheFiguresTheRowHas)
{
    const struct {
        std::int32_t sleeps;
        std::vector<std::string> named;
    } cases[] = {{1, {}}, {2, {"p50"}}, {99, {"p50"}}, {100, {"p50", "p99"}}, {999, {"p50", "p99"}},
        {1000, {"p50", "p99", "p99.9"}}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.sleeps) + " sleeps");
        ResetFakeTiming();
        fake_mechanisms::Reset();
        fake_mechanisms::extraFor = [](int n) { return std::int64_t{50000} + n % 7 * 1000; };
        const SleepRequest rows[] = {{1000000, test.sleeps}};
        const Result result = MakeResult(context,
            MeasureMechanisms({&Logged}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}, rows),
            true);
        const std::string svg = PlotSvg(result);
        const std::string cumulative = GroupAt(svg, svg.find("<g class=\"cumulative\""));
        const std::size_t rectAt = cumulative.find("<rect ");
        const std::string rect = cumulative.substr(rectAt, cumulative.find("/>", rectAt) - rectAt);
        const double right = Attribute(rect, "x") + Attribute(rect, "width");
        std::vector<std::string> named;
        for (const Label& label : LabelsIn(cumulative)) {
            if (std::abs(label.x - (right + 5)) < 0.05) {
                named.push_back(label.text);
            }
        }
        EXPECT_EQ(named, test.named);
        std::vector<std::string> marked;
        for (std::size_t at = cumulative.find("data-mark=\""); at != std::string::npos;
             at = cumulative.find("data-mark=\"", at + 1)) {
            marked.push_back(cumulative.substr(at + 11, cumulative.find('"', at + 11) - at - 11));
        }
        EXPECT_EQ(marked, test.named);
    }
}

// A spike in the second run's 1 ms row stands at its place after the first
// run's sleeps, as the tallest stroke.
TEST_F(PlotTest, ASpikeStandsWhereItCameRunsOneAfterAnother)
{
    int sleeps = 0;
    Clock().fineSleepCost = [&sleeps](std::uint32_t request) {
        ++sleeps;
        return std::int64_t{request} * 1000000 + (sleeps == 1220 + 337 ? 4000000 : 20000 + sleeps % 5 * 1000);
    };
    const Result result = MeasuredRuns(context, 2);
    const RowFigures& row = result.mechanisms[0].pooled[0];
    ASSERT_EQ(row.requestNs, 1000000);
    ASSERT_EQ(row.longest.front().ns, 5000000) << "the spike is the longest";
    ASSERT_EQ(row.longest.front().run, 2u);
    // At the middle of its place, the sleeps 4 px clear of the frame's sides.
    const double place = (static_cast<double>(1000 + row.longest.front().index) - 0.5) / 2000;

    const std::string svg = PlotSvg(result);
    const std::string request = GroupAt(svg, svg.find("<g class=\"request\" data-request-ms=\"1\""));
    const std::string overTime = GroupAt(request, request.find("<g class=\"over-time\""));
    const std::size_t frameAt = overTime.find("<rect ");
    const std::string frame = overTime.substr(frameAt, overTime.find("/>", frameAt) - frameAt);
    const std::size_t pathAt = overTime.find("<path d=\"");
    ASSERT_NE(pathAt, std::string::npos) << overTime;
    const std::vector<std::pair<double, double>> columns =
        Columns(overTime.substr(pathAt + 9, overTime.find('"', pathAt + 9) - pathAt - 9));
    ASSERT_GT(columns.size(), 100u);
    const auto tallest = std::min_element(
        columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_NEAR(tallest->first, Attribute(frame, "x") + 4 + (Attribute(frame, "width") - 8) * place, 1.0);
    EXPECT_NE(overTime.find(">run 2</text>"), std::string::npos) << "the second run marked";
    // The spike is at the top of its axis, but for the strip's inset of
    // 4 px and the axis's margin past the longest sleep.
    EXPECT_NEAR(tallest->second, Attribute(frame, "y"), 12);

    // The order axis counts sleeps from 1, as the samples' index does, and
    // its last label (2000) ends within the frame.
    std::vector<std::pair<std::string, double>> labels; // the order axis's: text and x
    const double bottom = Attribute(frame, "y") + Attribute(frame, "height");
    for (std::size_t at = overTime.find("<text "); at != std::string::npos; at = overTime.find("<text ", at + 1)) {
        const std::string text = overTime.substr(at, overTime.find("</text>", at) - at);
        // Under the frame and within it across (the lengths' labels stand left of it).
        if (Attribute(text, "y") > bottom && Attribute(text, "y") < bottom + 20 &&
            Attribute(text, "x") >= Attribute(frame, "x") && text.find(">run ") == std::string::npos) {
            labels.emplace_back(text.substr(text.find('>') + 1), Attribute(text, "x"));
        }
    }
    ASSERT_GE(labels.size(), 3u) << overTime;
    EXPECT_EQ(labels.front().first, "1");
    EXPECT_EQ(labels.back().first, "2000");
    EXPECT_NE(overTime.find("text-anchor=\"end\" font-size=\"12\" "), std::string::npos);
    EXPECT_LE(labels.back().second, Attribute(frame, "x") + Attribute(frame, "width") + 0.001);
}

// Every CPU at once: the request's histogram and shares of every CPU, then
// each CPU's sleeps in a panel of its own, named, on the same scale, so that
// CPU 2's spikes stand where the others have none; the page names the CPU
// the verdict names.
TEST_F(PlotTest, EachCpuHasAPanelOfItsOwnOnTheSameScale)
{
    const auto tailOnTwo = [](std::int32_t cpu, int n) {
        return std::int64_t{20000} + n % 7 * 1000 + (cpu == 2 && n % 20 == 0 ? 2000000 : 0);
    };
    const Result result = MeasuredOnCpus(context, {0, 1, 2}, tailOnTwo, {{1000000, 1000}});
    const std::string svg = PlotSvg(result);
    const std::string request = GroupAt(svg, svg.find("<g class=\"request\" data-request-ms=\"1\""));
    std::vector<std::string> panels;
    for (std::size_t at = request.find("<g class=\"over-time\""); at != std::string::npos;
         at = request.find("<g class=\"over-time\"", at + 1)) {
        panels.push_back(GroupAt(request, at));
    }
    ASSERT_EQ(panels.size(), 3u) << request.substr(0, 2000);
    // Above them the request's histogram and shares draw every CPU, each in
    // the colour the legend gives it.
    const std::string legend = svg.substr(0, svg.find("<g class=\"request\""));
    for (const char* kind : {"histogram", "cumulative"}) {
        const std::size_t at = request.find(std::string("<g class=\"") + kind + "\"");
        ASSERT_LT(at, request.find("<g class=\"over-time\"")) << kind;
        const std::string panel = GroupAt(request, at);
        std::set<std::string> colours;
        for (std::size_t cpu = 0; cpu < 3; ++cpu) {
            const std::string way = "data-way=\"CPU " + std::to_string(cpu) + "\" stroke=\"";
            const std::size_t wayAt = panel.find(way);
            ASSERT_NE(wayAt, std::string::npos) << kind << ", CPU " << cpu;
            const std::string colour = panel.substr(wayAt + way.size(), 7);
            colours.insert(colour);
            EXPECT_NE(legend.find(way + colour), std::string::npos) << "the legend's colour of CPU " << cpu;
        }
        EXPECT_EQ(colours.size(), 3u) << kind;
    }
    double tallest[3] = {};
    for (std::size_t cpu = 0; cpu < 3; ++cpu) {
        EXPECT_NE(panels[cpu].find(">CPU " + std::to_string(cpu) + ": p99 "), std::string::npos) << panels[cpu];
        const std::size_t frameAt = panels[cpu].find("<rect ");
        const std::string frame = panels[cpu].substr(frameAt, panels[cpu].find("/>", frameAt) - frameAt);
        const std::size_t pathAt = panels[cpu].find("<path d=\"");
        ASSERT_NE(pathAt, std::string::npos);
        const auto columns = Columns(panels[cpu].substr(pathAt + 9, panels[cpu].find('"', pathAt + 9) - pathAt - 9));
        ASSERT_FALSE(columns.empty());
        // How far below its frame's top the highest stroke reaches, in px.
        tallest[cpu] = std::min_element(columns.begin(), columns.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; })
                           ->second -
            Attribute(frame, "y");
    }
    EXPECT_LT(tallest[2], 8) << "CPU 2's spikes reach the top of the common scale";
    EXPECT_GT(tallest[0], 30);
    EXPECT_GT(tallest[1], 30);
    const std::string page = HtmlReport(result);
    // One row's verdict across the CPUs is the page's verdict, said once.
    EXPECT_EQ(page.find("<h2>Across the CPUs</h2>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"verdict\">Across 3 CPUs at once, 1 ms sleeps: CPU 2 p99 "), std::string::npos)
        << page.substr(0, 3000);
    EXPECT_NE(page.find("<h3>CPU 1</h3>"), std::string::npos);
}

// A stopped run's picture says so as the text does, and for each row it
// drew short of what was asked how many of how many sleeps were made (every
// way's, over the runs asked); a row not reached is named.
TEST_F(PlotTest, AStoppedRunSaysSoAndHowManySleepsOfHowManyWereMade)
{
    const std::string stopped = "Stopped early by Ctrl-C: what follows is of the sleeps made until then";
    const struct {
        const char* name;
        std::vector<const SleepMechanism*> ways;
        int runs;
        std::vector<SleepRequest> rows;
        int stopAt; // the sleep after which Ctrl-C comes; 0: none
        std::string cause;
        std::vector<std::string> said; // in order
        std::vector<std::string> unsaid;
    } cases[] = {
        {"a row not reached", {&Logged}, 1, {{1000000, 100}, {5000000, 20}}, 30, "",
            {stopped + "; not reached: 5 ms.", "1 ms asked for", "stopped early: 30 of 100 sleeps made"},
            {"5 ms asked for"}},
        {"a row made whole", {&Logged}, 1, {{5000000, 20}, {1000000, 100}}, 50, "",
            {stopped + ".", "5 ms asked for", "1 ms asked for", "stopped early: 30 of 100 sleeps made"},
            {"of 20 sleeps made"}},
        {"in the second run", {&Logged}, 2, {{1000000, 100}, {5000000, 20}}, 150, "",
            {stopped + ".", "1 ms asked for", "stopped early: 130 of 200 sleeps made", "5 ms asked for",
                "stopped early: 20 of 40 sleeps made"},
            {"not reached"}},
        // The ways take turns of a tenth of the row.
        {"ways in turns", {&Logged, &Timerfd}, 1, {{1000000, 100}}, 30, "",
            {stopped + ".", "1 ms asked for", "stopped early: 10 to 20 of 100 sleeps made by each"}, {}},
        {"a duration", {&Logged}, 1, {{1000000, 5000, 2000000000}}, 30, "",
            {stopped + ".", "1 ms asked for", "stopped early: 30 sleeps made of the 2 s asked"}, {}},
        {"a samples file that failed", {&Logged}, 1, {{1000000, 100}}, 30, "cannot write 'a.csv'",
            {"Stopped early (cannot write &#39;a.csv&#39;): what follows is of the sleeps made until then.",
                "stopped early: 30 of 100 sleeps made"},
            {}},
        // Nor a line in the stop's red, nor an empty one.
        {"not stopped", {&Logged}, 1, {{1000000, 100}}, 0, "", {"1 ms asked for"},
            {"Stopped", "stopped", "made", "#A00000", "\"></text>"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ResetFakeTiming();
        fake_mechanisms::Reset();
        ClearStopRequest();
        const int stopAt = test.stopAt;
        fake_mechanisms::extraFor = [stopAt](int n) {
            if (n == stopAt) {
                RequestStop();
            }
            return std::int64_t{50000};
        };
        ReportContext stoppedContext = context;
        stoppedContext.ownRequests = test.rows;
        stoppedContext.runsAsked = test.runs;
        std::vector<MechanismRuns> measured = MeasureMechanisms(
            test.ways, test.runs, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}, test.rows);
        stoppedContext.stoppedEarly = StopRequested();
        stoppedContext.stopCause = test.cause;
        ClearStopRequest();
        const std::string svg = PlotSvg(MakeResult(stoppedContext, std::move(measured), true));
        std::size_t from = 0;
        for (const std::string& text : test.said) {
            const std::size_t at = svg.find(">" + text + "</text>", from);
            EXPECT_NE(at, std::string::npos) << text << " after " << svg.substr(from, 300);
            from = at == std::string::npos ? from : at;
        }
        for (const std::string& text : test.unsaid) {
            EXPECT_EQ(svg.find(text), std::string::npos) << text;
        }
    }
}

// Whatever a message holds, it reaches the page as text; the picture is the
// one --plot writes, and the page fetches and runs nothing.
TEST_F(PlotTest, ThePageEscapesEveryMessageAndHoldsThePicture)
{
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {{"a < b & c > d", "a &lt; b &amp; c &gt; d"}, {"\"quoted\" 'too'", "&quot;quoted&quot; &#39;too&#39;"},
        {"</li><script>alert(1)</script>", "&lt;/li&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"µs – ünïcode", "µs – ünïcode"}};
    for (const auto& test : cases) {
        EXPECT_EQ(MarkupEscaped(test.text), test.escaped);
    }
    Result result = MeasuredRuns(context);
    for (const auto& test : cases) {
        result.warnings.push_back({"test", test.text, {}});
    }
    const std::string page = HtmlReport(result);
    for (const auto& test : cases) {
        EXPECT_NE(page.find("<li>" + std::string(test.escaped) + "</li>"), std::string::npos) << test.text;
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);
    for (const char* outward : {"src=", "href=", "url(", "@import"}) {
        EXPECT_EQ(page.find(outward), std::string::npos) << outward;
    }
    EXPECT_NE(page.find(PlotSvgElement(result)), std::string::npos);
    EXPECT_EQ(PlotSvg(result), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + PlotSvgElement(result));
}

} // namespace
