// The pictures and the HTML page of results measured on the fake timing
// layer: a spike drawn where it came, runs one after another; the page's
// text escaped whatever a message holds, and the picture inline.
#include "html_report.h"
#include "markup.h"
#include "measured_result.h"
#include "plot_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

using PlotTest = MeasuredResultTest;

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
    // The spike is at the top of its axis, the rest near the bottom.
    EXPECT_NEAR(tallest->second, Attribute(frame, "y"), 8);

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

// Every CPU at once: each CPU's sleeps in a panel of its own, named, on the
// same scale, so that CPU 2's spikes stand where the others have none; the
// page names the CPU the verdict names.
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
    EXPECT_NE(page.find("<h2>Across the CPUs</h2>"), std::string::npos);
    EXPECT_NE(page.find("<li>1 ms: CPU 2 p99 "), std::string::npos) << page.substr(0, 3000);
    EXPECT_NE(page.find("<h3>CPU 1</h3>"), std::string::npos);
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
