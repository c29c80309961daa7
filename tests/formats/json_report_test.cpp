// The JSON view of results measured on the fake timing layer: the
// histogram's buckets, the figures that count random-phase gaps named for
// what they are, the verdicts and a mechanism this system lacks.
#include "json_report.h"
#include "measured_result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The member `key` of an object; fails the test where there is none.
const Json& Member(const Json& object, const std::string& key)
{
    static const Json none;
    for (std::size_t index = 0; index < object.keys.size(); ++index) {
        if (object.keys[index] == key) {
            return object.items[index];
        }
    }
    ADD_FAILURE() << "no member " << key << " in " << WriteJson(object);
    return none;
}

using JsonReportTest = MeasuredResultTest;

// The histogram's buckets: the measured timer's interval where the platform
// has one, else 25 µs; each starts at a multiple of the width.
TEST_F(JsonReportTest, TheHistogramIsInTheTimersBuckets)
{
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 950000; };
    context.timerBefore = TimerState{};
    context.timerBefore.kind = TimerState::Kind::Interval;
    context.timerBefore.current100ns = 10000;
    Result result = MeasuredRuns(context);
    std::string json = WriteJson(SamplesJson(result.mechanisms[0].perRun[0][0], context, 1000));
    EXPECT_NE(
        json.find("\"width_ns\": 1000000,\n    \"counts_by_start_ns\": {\"1000000\": 1000},\n    \"overflow\": 0"),
        std::string::npos)
        << json;

    ResetFakeTiming();
    context = DetailedContext(); // Linux: the slack, no interval
    result = MeasuredRuns(context);
    json = WriteJson(SamplesJson(result.mechanisms[0].perRun[0][0], context, 1000));
    EXPECT_NE(json.find("\"width_ns\": 25000,\n    \"counts_by_start_ns\": {\"1000000\": 1000}"), std::string::npos)
        << json;
}

TEST_F(JsonReportTest, AtRandomPhaseWhatCountsTheGapsIsNamedSo)
{
    context.gapsCounted = true;
    const Json document = JsonDocument(MeasuredRuns(context));
    const Json& run = Member(document, "runs").items.at(0);
    EXPECT_TRUE(Member(run, "lines").items.empty()) << "the six lines are tick averages";
    const Json& row = Member(run, "rows").items.at(0);
    EXPECT_EQ(Member(row, "elapsed_with_gaps_ms").text, "1000");
    EXPECT_EQ(Member(row, "average_ms").kind, Json::Kind::Null);
    const Json& samples = Member(row, "samples");
    EXPECT_EQ(Member(samples, "p50_ms").text, "1");
    for (const char* key : {"fine_elapsed_ns", "fine_average_ms", "tick_average_ms", "tick_bound_ms"}) {
        EXPECT_EQ(Member(samples, key).kind, Json::Kind::Null) << key;
    }
    EXPECT_TRUE(Member(document, "summary").items.empty());
}

TEST_F(JsonReportTest, VerdictsAndAMechanismThisSystemLacks)
{
    fake_mechanisms::extraNs = 200000; // the classic sleep is closer by 0.2 ms
    const Json document = JsonDocument(MeasuredMechanisms(context, {&Classic, &Logged, &Absent}));
    EXPECT_EQ(Member(document, "phase").text, "back-to-back");
    const Json& mechanisms = Member(document, "mechanisms");
    ASSERT_EQ(mechanisms.items.size(), 3u);
    const Json& absent = mechanisms.items[2];
    EXPECT_EQ(Member(absent, "name").text, "absent");
    EXPECT_EQ(Member(absent, "available").text, "false");
    EXPECT_EQ(Member(absent, "reason").text, "not available on this system (too old)");
    EXPECT_EQ(Member(absent, "runs").kind, Json::Kind::Null);
    EXPECT_EQ(Member(Member(mechanisms.items[1], "runs").items.at(0), "rows").items.size(), 3u);

    const Json& verdicts = Member(document, "verdicts");
    ASSERT_EQ(verdicts.items.size(), 3u);
    EXPECT_EQ(WriteJson(verdicts.items[0]),
        "{\"request_ms\": 1, \"verdict\": \"closest\", \"closest\": \"sleep\", \"closest_median\": \"sleep\", "
        "\"shorter_tail\": null, \"p50_ms\": 1, \"p99_ms\": 1}\n");

    // One way alone has a verdict too, with no mechanism to name.
    ResetFakeTiming();
    const Json single = JsonDocument(MeasuredRuns(context));
    EXPECT_EQ(WriteJson(Member(single, "verdicts").items.at(0)),
        "{\"request_ms\": 1, \"verdict\": \"alone\", \"closest\": null, \"closest_median\": null, "
        "\"shorter_tail\": null, \"p50_ms\": 1, \"p99_ms\": 1}\n");
}

} // namespace
