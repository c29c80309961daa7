// The Prometheus view of results measured on the fake timing layer: each
// sleep's lateness in the fixed buckets, cumulative; early sleeps apart;
// labels escaped; the bounds' labels the same values as the bounds.
#include "measured_result.h"
#include "metrics_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using MetricsReportTest = MeasuredResultTest;

// The value of the series line that begins with `series` (the name and
// labels as written), or "" if there is none.
std::string Value(const std::string& text, const std::string& series)
{
    const std::size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + series.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

TEST_F(MetricsReportTest, EachSleepsLatenessInTheFixedBucketsEarlyOnesApart)
{
    // The 1 ms row's sleeps: 3 early by 1 µs, then late by 30 µs, 150 µs
    // (every tenth) and 2.5 ms (the last).
    int sleep = 0;
    Clock().fineSleepCost = [&](std::uint32_t request) {
        if (request != 1) {
            return std::int64_t{request} * 1000000 + 7000;
        }
        ++sleep;
        const std::int64_t late = sleep <= 3 ? -1000 : sleep == 1000 ? 2500000 : sleep % 10 == 0 ? 150000 : 30000;
        return 1000000 + late;
    };
    const std::string text = PrometheusMetrics(MeasuredRuns(context), 1797638400);
    const std::string bucket = "sleep_accuracy_lateness_seconds_bucket{mechanism=\"sleep\",request=\"0.001\",le=";
    // 997 on time: 898 at 30 µs, 99 at 150 µs... less the one at 2.5 ms.
    const struct {
        const char* le;
        const char* count;
    } cumulative[] = {{"2e-05", "0"}, {"5e-05", "897"}, {"0.0001", "897"}, {"0.0002", "996"}, {"0.002", "996"},
        {"0.005", "997"}, {"1", "997"}, {"+Inf", "997"}};
    for (const auto& c : cumulative) {
        EXPECT_EQ(Value(text, bucket + "\"" + c.le + "\"}"), c.count) << c.le << "\n" << text.substr(0, 3000);
    }
    EXPECT_EQ(Value(text, "sleep_accuracy_lateness_seconds_count{mechanism=\"sleep\",request=\"0.001\"}"), "997");
    // 897 × 30 µs + 99 × 150 µs + 2.5 ms, in seconds.
    EXPECT_NEAR(
        std::strtod(
            Value(text, "sleep_accuracy_lateness_seconds_sum{mechanism=\"sleep\",request=\"0.001\"}").c_str(), nullptr),
        897 * 30e-6 + 99 * 150e-6 + 2.5e-3, 1e-12);
    EXPECT_EQ(Value(text, "sleep_accuracy_early_sleeps{mechanism=\"sleep\",request=\"0.001\"}"), "3");
    EXPECT_EQ(Value(text, "sleep_accuracy_early_sleeps{mechanism=\"sleep\",request=\"0.05\"}"), "0");
    EXPECT_EQ(
        Value(text, "sleep_accuracy_lateness_seconds_bucket{mechanism=\"sleep\",request=\"0.05\",le=\"5e-06\"}"), "0");
    EXPECT_EQ(
        Value(text, "sleep_accuracy_lateness_seconds_bucket{mechanism=\"sleep\",request=\"0.05\",le=\"1e-05\"}"), "20");
    EXPECT_EQ(Value(text, "sleep_accuracy_last_measurement_timestamp_seconds"), "1797638400");
    // A stopped measurement says so in its own series; a whole one says 0.
    EXPECT_EQ(Value(text, "sleep_accuracy_stopped_early"), "0");
    Result stopped = MeasuredRuns(context);
    stopped.context.stoppedEarly = true;
    EXPECT_EQ(Value(PrometheusMetrics(stopped, 1797638400), "sleep_accuracy_stopped_early"), "1");
    // Each family once, and a final line feed.
    for (const char* family :
        {"lateness_seconds histogram", "early_sleeps gauge", "info gauge", "stopped_early gauge"}) {
        const std::string type = std::string("# TYPE sleep_accuracy_") + family + "\n";
        EXPECT_EQ(text.find(type), text.rfind(type)) << family;
        EXPECT_NE(text.find(type), std::string::npos) << family;
    }
    EXPECT_EQ(text.back(), '\n');
}

// A row too long to keep is tallied, yet its buckets and sum are exact: at
// 2.67 ms the tally's bucket of 2.768 to 2.772 ms holds sleeps late by 99
// µs and by 101 µs, on either side of the 100 µs bound.
TEST_F(MetricsReportTest, ATalliedRowsBucketsAndSumAreExact)
{
    const Result result = MeasuredOnCpus(context, {0},
        [](std::int32_t, int n) { return std::int64_t{n % 4 == 0 ? 101000 : 99000}; }, {{2670000, 60000}});
    ASSERT_FALSE(result.mechanisms.at(0).pooled.at(0).distribution.exact) << "the row is tallied";
    const std::string text = PrometheusMetrics(result, 1797638400);
    const std::string labels = "{mechanism=\"logged\",request=\"0.00267\",cpu=\"0\"";
    EXPECT_EQ(Value(text, "sleep_accuracy_lateness_seconds_bucket" + labels + ",le=\"0.0001\"}"), "45000")
        << text.substr(0, 3000);
    EXPECT_EQ(Value(text, "sleep_accuracy_lateness_seconds_bucket" + labels + ",le=\"0.0002\"}"), "60000");
    EXPECT_NEAR(std::strtod(Value(text, "sleep_accuracy_lateness_seconds_sum" + labels + "}").c_str(), nullptr),
        45000 * 99e-6 + 15000 * 101e-6, 1e-9);
}

TEST_F(MetricsReportTest, TheBoundsReadAsTheirLabelsSayAndLabelsAreEscaped)
{
    std::int64_t previous = 0;
    for (const LatenessBucket& bucket : LatenessBuckets()) {
        EXPECT_DOUBLE_EQ(std::strtod(bucket.le, nullptr) * 1e9, static_cast<double>(bucket.upperNs)) << bucket.le;
        EXPECT_GT(bucket.upperNs, previous) << bucket.le;
        previous = bucket.upperNs;
    }

    context.version = "1.0\"\\\n";
    context.facts.os = "Linux";
    const std::string text = PrometheusMetrics(MeasuredMechanisms(context, {&Logged, &Absent}), 0);
    EXPECT_NE(text.find("sleep_accuracy_info{version=\"1.0\\\"\\\\\\n\",os=\"Linux\","), std::string::npos) << text;
    EXPECT_NE(text.find("{mechanism=\"logged\",request=\"0.005\",le=\"+Inf\"} 200\n"), std::string::npos);
    EXPECT_EQ(text.find("mechanism=\"absent\""), std::string::npos) << "a mechanism not measured has no series";
}

} // namespace
