// Conditions of --fail-if: what is read and how it is written back, what is
// refused and why, and what is refused before any run against the rows and
// mechanisms planned.
#include "thresholds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each text is parsed, written back with ConditionText and joined by commas, then compared with
// the canonical form. That form is parsed once more and compared field by field, so a value that
// prints well but reads back differently still fails.
TEST(Thresholds, ConditionsAreReadExactlyAndWrittenBackCanonically)
{
    const struct {
        const char* text;
        // Scopes come out in the order CPU, row, mechanism, whatever order they were given in:
        // "timerfd:1ms" becomes "1ms:timerfd". Durations are rewritten too, 1200us as 1.2ms and
        // 0.999999999s as 999.999999ms. A null here marks a text that must be refused.
        const char* canonical; // each condition, comma-separated
        // In nanoseconds for a duration, a plain count for early. Only the first condition of a
        // list is checked against it.
        std::int64_t firstLimit;
    } cases[] = {
        {"p99>1.2ms", "p99>1.2ms", 1200000},
        {"1ms:p99>=1200us", "1ms:p99>=1.2ms", 1200000},
        {"timerfd:1ms:max<20ms", "1ms:timerfd:max<20ms", 20000000},
        {"1ms:cpu13:timerfd:p99>1.2ms", "cpu13:1ms:timerfd:p99>1.2ms", 1200000},
        {"5000us:mean<=5.05ms", "5ms:mean<=5.05ms", 5050000},
        {"stddev>150µs", "stddev>150us", 150000},
        {"min<0.999999999s", "min<999.999999ms", 999999999},
        {"early>0", "early>0", 0},
        {"average>1.016ms,max>3600s", "average>1.016ms,max>3600s", 1016000},
        {"p50>0ns", "p50>0ms", 0},
        {"1ms:p99.9>2ms", "1ms:p99.9>2ms", 2000000},
        {"p90>1.5ns0", nullptr, 0},
    };
    for (const auto& c : cases) {
        std::vector<Condition> conditions;
        std::string problem;
        const bool parsed = ParseConditions(c.text, conditions, problem);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        // Stops the test on a failed parse, because front() below needs at least one condition.
        ASSERT_TRUE(parsed) << c.text << ": " << problem;
        std::string canonical;
        for (const Condition& condition : conditions) {
            // Appended apart: GCC 12 warns falsely on "," + std::string&&.
            canonical += canonical.empty() ? "" : ",";
            canonical += ConditionText(condition);
        }
        EXPECT_EQ(canonical, c.canonical) << c.text;
        EXPECT_EQ(conditions.front().limit, c.firstLimit) << c.text;
        // What is written back reads back the same.
        std::vector<Condition> again;
        ASSERT_TRUE(ParseConditions(canonical, again, problem)) << canonical << ": " << problem;
        // The loop below indexes both lists by the same position, so it relies on equal sizes.
        ASSERT_EQ(again.size(), conditions.size());
        for (std::size_t index = 0; index < again.size(); ++index) {
            EXPECT_EQ(again[index].limit, conditions[index].limit) << canonical;
            EXPECT_EQ(again[index].requestNs, conditions[index].requestNs) << canonical;
            EXPECT_EQ(again[index].mechanism, conditions[index].mechanism) << canonical;
            EXPECT_EQ(again[index].figure, conditions[index].figure) << canonical;
            EXPECT_EQ(again[index].comparison, conditions[index].comparison) << canonical;
        }
    }
}

// Every text here must fail, give its own reason and leave the output list empty.
TEST(Thresholds, WhatIsNotAConditionIsRefusedWithItsReason)
{
    const struct {
        const char* text;
        // A fragment looked for anywhere in the message, so the wording around it may change
        // freely. The limits are tried just past their edge: 3600.000000001s is one nanosecond
        // over the hour, while 3600s is accepted in the test above. 99999999999999ms is about
        // 10^20 ns, more than a signed 64-bit count can hold, and must still be refused as too
        // long rather than wrap.
        const char* reason;
    } cases[] = {
        {"p99>1.2", "a duration with its unit"}, // units are required
        {"p99>1.2 ms", "a duration with its unit"},
        {"p99>1.5ns", "to the nanosecond"},
        {"mean>1.00000001ms", "to the nanosecond"}, // a digit past the unit's nanoseconds
        {"mean>1.0000000001s", "to the nanosecond"},
        {"p99>3600.000000001s", "at most 1 hour"},
        {"p99>99999999999999ms", "at most 1 hour"},
        {"early>1ms", "a count of sleeps, without a unit"},
        {"early>-1", "a count of sleeps"},
        {"p95>1ms", "a figure: min, p50, p90, p99, p99.9, max, mean, stddev, early, average"},
        {"p99.>1ms", "a figure: "},
        {"p99.99>1ms", "a figure: "},
        {"p99=1ms", "a comparison: >, >=, < or <="},
        {"p99>>1ms", "a duration"},
        {"0ms:p99>1ms", "a row is a request above zero"},
        {"1ms:5ms:p99>1ms", "each at most once"},
        {"a:b:c:d:p99>1ms", "at most a CPU, a row and a mechanism"},
        {"Timer:p99>1ms", "a scope is a CPU such as cpu3, a row such as 1ms or a mechanism's name"},
        {"cpu3:cpu4:p99>1ms", "each at most once"},
        {"cpu03:p99>1ms", "a scope is a CPU such as cpu3"},
        {"cpu12345:p99>1ms", "a scope is a CPU such as cpu3"},
        {"p99>1ms,", "invalid condition ''"},
        {"", "invalid condition ''"},
        {"p99>.5ms", "a duration"},
        {"p99>1.ms", "a duration"},
    };
    for (const auto& c : cases) {
        std::vector<Condition> conditions;
        std::string problem;
        EXPECT_FALSE(ParseConditions(c.text, conditions, problem)) << c.text;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << ": " << problem;
        // "p99>1ms," is the telling case: its first condition is valid, yet the empty one after
        // the comma must discard it as well.
        EXPECT_TRUE(conditions.empty()) << c.text << ": nothing is kept of a refused list";
    }
}

TEST(Thresholds, EachComparisonCrossesWhereItHolds)
{
    std::vector<Condition> conditions;
    std::string problem;
    // The order of these four conditions is the order of the columns in the table below.
    ASSERT_TRUE(ParseConditions("max>2ms,max>=2ms,max<2ms,max<=2ms", conditions, problem)) << problem;
    const bool expected[3][4] = {
        {false, false, true, true}, // 1.999999 ms
        {false, true, false, true}, // 2 ms exactly
        {true, true, false, false}, // 2.000001 ms
    };
    // One nanosecond either side of the limit and the limit itself. Whole numbers of this size are
    // exact in a double, so the middle value tests true equality, where only >= and <= hold.
    const double values[] = {1999999, 2000000, 2000001};
    for (std::size_t value = 0; value < 3; ++value) {
        for (std::size_t condition = 0; condition < 4; ++condition) {
            EXPECT_EQ(Crosses(conditions[condition], values[value]), expected[value][condition])
                << ConditionText(conditions[condition]) << " at " << values[value];
        }
    }
}

// Conditions that parse well are held against the planned rows, mechanisms and phase, with nothing
// measured.
TEST(Thresholds, WhatTheMeasurementCannotAnswerIsAUsageErrorBeforeAnyRun)
{
    // Each row is its request in nanoseconds and its planned number of sleeps.
    const std::vector<PlannedRow> oneRun = {{1000000, 1000}, {5000000, 200}, {50000000, 20}};
    // Five times the sleeps of one run, which brings the 50 ms row from 20 to the 100 that p99
    // needs, and the 5 ms row from 200 to the 1000 that p99.9 needs.
    const std::vector<PlannedRow> fiveRuns = {{1000000, 5000}, {5000000, 1000}, {50000000, 100}};
    const std::vector<std::string> classic = {"sleep"};
    const struct {
        const char* conditions;
        // A reference to one of the two plans above, which therefore have to be declared before
        // the table and outlive it.
        const std::vector<PlannedRow>& rows;
        // Random phase rules out the average alone in these cases; p99 on the same rows is still
        // accepted.
        bool randomPhase;
        const char* problem; // nullptr: none
    } cases[] = {
        {"p99>1.2ms,max>20ms", oneRun, false, nullptr}, // p99 on the rows that support it
        {"50ms:p99>51ms", oneRun, false, "p99 needs at least 100 sleeps, and that row has 20"},
        {"50ms:p99>51ms", fiveRuns, false, nullptr},
        {"1ms:p99.9>2ms", oneRun, false, nullptr},
        {"5ms:p99.9>6ms", oneRun, false, "p99.9 needs at least 1000 sleeps, and that row has 200"},
        {"5ms:p99.9>6ms", fiveRuns, false, nullptr},
        {"7ms:max>8ms", oneRun, false, "no row of that request is measured (rows: 1ms, 5ms, 50ms)"},
        {"timerfd:max>2ms", oneRun, false, "mechanism 'timerfd' is not measured (name it with --mechanism"},
        {"sleep-loaded:max>2ms", oneRun, false,
            "'sleep-loaded' is not measured (a loaded twin is measured beside --load)"},
        {"sleep:max>2ms", oneRun, false, nullptr},
        {"average>1.1ms", oneRun, true, "the tick average counts the gaps"},
        {"p99>1.2ms", oneRun, true, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<Condition> conditions;
        std::string problem;
        // A parse failure would be a mistake in the table: the problems expected here come from
        // the plan, not from the syntax.
        ASSERT_TRUE(ParseConditions(c.conditions, conditions, problem)) << problem;
        const std::optional<std::string> found = ConditionsProblem(conditions, c.rows, classic, c.randomPhase);
        if (c.problem == nullptr) {
            EXPECT_FALSE(found.has_value()) << c.conditions << ": " << found.value_or("");
        } else {
            // Asserted, not just expected, since the next line dereferences it.
            ASSERT_TRUE(found.has_value()) << c.conditions;
            EXPECT_NE(found->find(c.problem), std::string::npos) << c.conditions << ": " << *found;
        }
    }
    // A figure no row can support at all.
    std::vector<Condition> conditions;
    std::string problem;
    ASSERT_TRUE(ParseConditions("p99>1ms", conditions, problem));
    // Without a row scope, one row with enough sleeps is sufficient, as in the first case above.
    // Here the only row has 20, short of 100, so the condition is refused and the message gives
    // the largest count planned.
    const std::optional<std::string> found = ConditionsProblem(conditions, {{50, 20}}, classic, false);
    ASSERT_TRUE(found.has_value());
    EXPECT_NE(found->find("no row has more than 20"), std::string::npos) << *found;
}

} // namespace
