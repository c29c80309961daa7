// The Prometheus view.
#include "metrics_report.h"

#include "json.h"
#include "units.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// 1-2-5 steps from 5 µs to 1 s of lateness: fine where a good system's
// sleeps end, coarse where only a busy one's do. Never changed once
// published: a fleet's histograms add up only on the same bounds. They are
// the bounds a tally counts by (LatenessBoundsNs), so a tallied row's
// buckets are exact too.
constexpr LatenessBucket Buckets[] = {
    {5000, "5e-06"},
    {10000, "1e-05"},
    {20000, "2e-05"},
    {50000, "5e-05"},
    {100000, "0.0001"},
    {200000, "0.0002"},
    {500000, "0.0005"},
    {1000000, "0.001"},
    {2000000, "0.002"},
    {5000000, "0.005"},
    {10000000, "0.01"},
    {20000000, "0.02"},
    {50000000, "0.05"},
    {100000000, "0.1"},
    {200000000, "0.2"},
    {500000000, "0.5"},
    {1000000000, "1"},
};

// A label value as the format wants it: backslash, quote and line feed
// escaped.
std::string LabelValue(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

constexpr bool SameBounds()
{
    if (std::size(Buckets) != LatenessBounds) {
        return false;
    }
    for (std::size_t bound = 0; bound < LatenessBounds; ++bound) {
        if (Buckets[bound].upperNs != LatenessBoundsNs[bound]) {
            return false;
        }
    }
    return true;
}
static_assert(SameBounds(), "the metrics' buckets are the tally's lateness bounds");

std::string Seconds(double nanoseconds)
{
    return JsonNumber(nanoseconds / static_cast<double>(NanosecondsPerSecond));
}

std::string TimerLabel(const TimerState& timer)
{
    if (timer.kind == TimerState::Kind::Slack) {
        return timer.slackNs ? "slack " + std::to_string(*timer.slackNs) + " ns" : "unknown";
    }
    return timer.current100ns
        ? "interval " + JsonNumber(static_cast<double>(*timer.current100ns) / HundredNsPerMs) + " ms"
        : "unknown";
}

void Family(std::string& text, const std::string& name, const char* type, const char* help)
{
    text += "# HELP " + std::string(MetricsPrefix) + name + " " + help + "\n";
    text += "# TYPE " + std::string(MetricsPrefix) + name + " " + type + "\n";
}

} // namespace

std::span<const LatenessBucket> LatenessBuckets()
{
    return Buckets;
}

std::string PrometheusMetrics(const Result& result, std::int64_t unixSeconds, bool replayed)
{
    const ReportContext& context = result.context;
    std::string text;
    struct Series {
        std::string labels;
        const RowFigures* row;
    };
    std::vector<Series> series;
    for (const MechanismResult& mechanism : result.mechanisms) {
        for (const RowFigures& row : mechanism.pooled) {
            if (mechanism.missing.empty() && row.timed) {
                // Measured on every CPU at once: which one, so that a query
                // reads one CPU or sums them.
                const std::string cpu = mechanism.cpu ? ",cpu=\"" + std::to_string(*mechanism.cpu) + "\"" : "";
                series.push_back({"mechanism=\"" + LabelValue(MechanismName(mechanism)) + "\",request=\"" +
                        Seconds(static_cast<double>(row.requestNs)) + "\"" + cpu,
                    &row});
            }
        }
    }

    Family(text, "lateness_seconds", "histogram",
        "How long after its request each sleep of the last measurement ended; sleeps that ended early are in "
        "sleep_accuracy_early_sleeps instead.");
    for (const Series& one : series) {
        const std::int64_t requestNs = one.row->requestNs;
        const SleepDistribution& distribution = one.row->distribution;
        // Exact, where the buckets count by their figures: a long request's
        // bucket may reach past its first bound, so none falls below it.
        const std::uint64_t early = one.row->statistics.early;
        std::vector<std::uint64_t> late(std::size(Buckets), 0); // at or below each bound, not early
        if (distribution.exact) {
            std::vector<std::int64_t> boundsNs;
            for (const LatenessBucket& bucket : Buckets) {
                boundsNs.push_back(requestNs + bucket.upperNs);
            }
            const std::vector<std::uint64_t> atMost = SleepsAtMost(distribution, boundsNs);
            for (std::size_t bucket = 0; bucket < late.size(); ++bucket) {
                late[bucket] = std::max(atMost[bucket], early) - early;
            }
        } else {
            // The tally counted each sleep by these bounds as it came.
            std::uint64_t sum = 0;
            for (std::size_t bucket = 0; bucket < late.size(); ++bucket) {
                sum += distribution.tally.lateAtMost[bucket];
                late[bucket] = sum;
            }
        }
        const std::string name = std::string(MetricsPrefix) + "lateness_seconds";
        for (std::size_t bucket = 0; bucket < std::size(Buckets); ++bucket) {
            text += name + "_bucket{" + one.labels + ",le=\"" + Buckets[bucket].le + "\"} " +
                std::to_string(late[bucket]) + "\n";
        }
        const std::uint64_t onTime = SleepCount(distribution) - early;
        text += name + "_bucket{" + one.labels + ",le=\"+Inf\"} " + std::to_string(onTime) + "\n";
        text += name + "_sum{" + one.labels + "} " + Seconds(one.row->latenessNs) + "\n";
        text += name + "_count{" + one.labels + "} " + std::to_string(onTime) + "\n";
    }

    Family(text, "early_sleeps", "gauge", "Sleeps of the last measurement that ended before their request.");
    for (const Series& one : series) {
        text += std::string(MetricsPrefix) + "early_sleeps{" + one.labels + "} " +
            std::to_string(one.row->statistics.early) + "\n";
    }

    if (replayed) {
        Family(text, "info", "gauge", "The replayed measurement's context: the version that replayed it.");
        text +=
            std::string(MetricsPrefix) + "info{version=\"" + LabelValue(context.version) + "\",replayed=\"true\"} 1\n";
        return text;
    }
    Family(text, "info", "gauge",
        "The last measurement's context: program version, platform, the timer as measured, whether it was raised.");
    text += std::string(MetricsPrefix) + "info{version=\"" + LabelValue(context.version) + "\",os=\"" +
        LabelValue(context.facts.os) + "\",os_version=\"" + LabelValue(context.facts.version) + "\",timer=\"" +
        LabelValue(TimerLabel(MeasuredTimer(context))) + "\",raise=\"" + (context.raise ? "true" : "false") +
        "\",phase=\"" + (context.gapsCounted ? "random" : "back-to-back") + "\"} 1\n";

    // Its own series, so that a query or an alert may leave a part out
    // without the info series changing its labels.
    Family(text, "stopped_early", "gauge",
        "1 where the last measurement was stopped (by Ctrl-C, or as an output failed) before it made every sleep "
        "asked: its histograms then hold the sleeps made until then.");
    text += std::string(MetricsPrefix) + "stopped_early " + (context.stoppedEarly ? "1" : "0") + "\n";

    Family(text, "last_measurement_timestamp_seconds", "gauge", "When the last measurement ended, in Unix time.");
    text += std::string(MetricsPrefix) + "last_measurement_timestamp_seconds " + std::to_string(unixSeconds) + "\n";
    return text;
}
