// The --fail-if conditions checked on the rows measured: every row and way
// a condition's scope takes in, with the figure it tests.
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ThresholdChecksTest = MeasuredResultTest;

// Each condition on every row and mechanism its scope takes in; a row whose
// count cannot support the figure is kept, unchecked, never passed.
TEST_F(ThresholdChecksTest, ConditionsAreCheckedOnEveryRowTheyTakeIn)
{
    // 1 ms sleeps last 1.1 ms; the logging timer's every sleep 20 µs longer.
    Clock().fineSleepCost = [](std::uint32_t request) {
        return std::int64_t{request} * 1000000 + (request == 1 ? 100000 : 0);
    };
    fake_mechanisms::extraNs = 20000;
    std::vector<Condition> conditions;
    std::string problem;
    ASSERT_TRUE(ParseConditions("p99>1.05ms,5ms:logged:max>=5.02ms,average>1ms", conditions, problem)) << problem;
    const Result result = MakeResult(context,
        MeasureMechanisms({&Classic, &Logged}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}),
        true, {conditions, nullptr, std::nullopt});
    struct Expected {
        std::size_t condition;
        const char* mechanism;
        std::uint32_t request;
        std::optional<double> value;
        bool crossed;
    };
    const Expected expected[] = {
        {0, "sleep", 1, 1100000, true},
        {0, "sleep", 5, 5000000, true},
        {0, "sleep", 50, std::nullopt, false}, // 20 sleeps support no p99
        {0, "logged", 1, 1020000, false},
        {0, "logged", 5, 5020000, true},
        {0, "logged", 50, std::nullopt, false},
        {1, "logged", 5, 5020000, true},
        {2, "sleep", 1, 1000000, false}, // the tick counter moves 1 ms a sleep
        {2, "sleep", 5, 5000000, true},
        {2, "sleep", 50, 50000000, true},
        {2, "logged", 1, 1000000, false},
        {2, "logged", 5, 5000000, true},
        {2, "logged", 50, 50000000, true},
    };
    ASSERT_EQ(result.thresholds.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const ThresholdCheck& check = result.thresholds[index];
        const Expected& want = expected[index];
        EXPECT_EQ(check.condition, want.condition) << index;
        EXPECT_EQ(MechanismName(*check.mechanism), want.mechanism) << index;
        EXPECT_EQ(check.requestNs, std::int64_t{want.request} * 1000000) << index;
        EXPECT_EQ(check.value, want.value) << index;
        EXPECT_EQ(check.crossed, want.crossed) << index;
    }
    EXPECT_TRUE(ThresholdCrossed(result));

    // Nothing crossed: no failure.
    ResetFakeTiming();
    conditions.clear();
    ASSERT_TRUE(ParseConditions("max>3600s", conditions, problem));
    EXPECT_FALSE(ThresholdCrossed(MakeResult(context, {}, false, {conditions, nullptr, std::nullopt})));
}

} // namespace
