// Mechanisms side by side against the fake timing layer: the order of each
// mechanism's calls, the setting held around them, the random phase, and
// the table and verdict made of them.
#include "comparison.h"
#include "fake_timing.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The clock that Measure hands over for timing single sleeps. It moves by what the fakes add to
// Clock().fineNs and by the cost set for a reading, so the tests can expect exact lengths instead
// of tolerances.
const FineClock FakeFine{FakeFineNow, 1000000000, "fake clock"};

// A mechanism that logs what it is asked and sleeps `extraNs` longer than
// its request on the fine clock (or what `extraFor` says for the n-th sleep).
std::int64_t extraNs = 0;
// When set, it is used in place of extraNs. It receives 1 for the first sleep and goes on counting
// through the rows, so sleep 1001 is the first of the 5 ms row.
std::function<std::int64_t(int)> extraFor;
// Advances only while extraFor is set.
int loggedSleeps = 0;
bool failOpen = false;
std::string missingReason;

// The call is logged before the throw, so a failed open still counts as one "open" in the log.
void LogOpen()
{
    CallLog().push_back("open");
    if (failOpen) {
        throw std::runtime_error("the timer cannot be made");
    }
}
void LogClose()
{
    CallLog().push_back("close");
}
// Moves both clocks, as a real sleep would. The tick counter gets the request alone and the extra
// goes to the fine clock only, so tick totals stay exact whatever the extra is.
void LogSleep(std::uint32_t milliseconds, std::int64_t)
{
    CallLog().push_back("wait(" + std::to_string(milliseconds) + ")");
    Clock().now += milliseconds;
    // The multiplication is done in 64 bits, since in 32 bits it would overflow from 4295 ms on.
    Clock().fineNs += std::int64_t{milliseconds} * 1000000 + (extraFor ? extraFor(++loggedSleeps) : extraNs);
}
// An empty reason means the mechanism can be used here; any other text is why it cannot.
std::string Present()
{
    return {};
}
std::string Missing()
{
    return missingReason;
}
void Nothing()
{
}

// It has no sleep function of its own: its sleeps go through the fake timing layer, so their
// length is set with Clock().fineSleepCost and not with extraNs.
const SleepMechanism Classic{ClassicMechanism, "the run's own Sleep", "Sleep", Present, Nothing, Nothing, nullptr};
const SleepMechanism Logged{"logged", "a logging timer", "the logging timer", Present, LogOpen, LogClose, LogSleep};
// Shares its functions with Logged, so the two sleep equally long and can only tie. The name is
// what differs, and the reason given in the last test depends on it.
const SleepMechanism Timerfd{"timerfd", "a timer file", "a timerfd", Present, LogOpen, LogClose, LogSleep};
// Its functions log like the others, so an attempt to open or sleep on it would be seen in the
// call log.
const SleepMechanism Absent{
    "absent", "a timer this system lacks", "the absent timer", Missing, LogOpen, LogClose, LogSleep};

class ComparisonTest : public ::testing::Test {
protected:
    // The settings above live at file level and outlast a test, so they are put back before each
    // one. One test also calls this by hand between its cases.
    void SetUp() override
    {
        ResetFakeTiming();
        extraNs = 0;
        extraFor = nullptr;
        loggedSleeps = 0;
        failOpen = false;
        missingReason = "not available on this system (too old)";
    }

    // One run of each mechanism. A longestGap of 0 leaves no gap between sleeps; a larger value
    // gives the random phase.
    std::vector<MechanismResult> Measure(
        const std::vector<const SleepMechanism*>& mechanisms, const HeldSetting& held = {}, std::int64_t longestGap = 0)
    {
        return MeasureMechanisms(
            mechanisms, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr, nullptr, longestGap}, held, {});
    }
};

// The whole call log is compared, so the order is fixed: the timer is opened before the first tick
// reading and closed after the second, which keeps both outside the measured span.
TEST_F(ComparisonTest, EachRowMakesItsTimerOutsideItsSeriesAndClosesIt)
{
    const std::vector<MechanismResult> results = Measure({&Logged});
    std::vector<std::string> expected;
    for (const char* request : {"1", "5", "50"}) {
        // Each row asks for one second in all: 1000 sleeps of 1 ms, 200 of 5 ms or 20 of 50 ms.
        const int sleeps = std::string(request) == "1" ? 1000 : std::string(request) == "5" ? 200 : 20;
        expected.push_back("open");
        expected.push_back("GetTickCount");
        for (int sleep = 0; sleep < sleeps; ++sleep) {
            expected.push_back("wait(" + std::string(request) + ")");
        }
        expected.push_back("GetTickCount");
        expected.push_back("close");
    }
    EXPECT_EQ(CallLog(), expected);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].runs.size(), 1u);
    // 1000 sleeps of 1 ms move the tick counter by 1000; opening and closing add nothing.
    EXPECT_EQ(results[0].runs[0].rows[0].elapsedTicks, 1000);
    EXPECT_EQ(results[0].runs[0].rows[0].detail->sleepNs.size(), 1000u);
}

TEST_F(ComparisonTest, TheSettingIsHeldOnceAroundEveryMechanismWhateverEnds)
{
    int made = 0;
    int released = 0;
    // The first function makes the setting and the second releases it. Both write to the call log
    // as well, so their place among the timer calls can be checked.
    const HeldSetting held{[&] {
                               ++made;
                               CallLog().push_back("hold");
                           },
        [&] {
            ++released;
            CallLog().push_back("release");
        }};
    Measure({&Classic, &Logged, &Absent}, held);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(released, 1);
    // First and last in the log, the setting encloses the timer calls of the mechanisms and not
    // just those of one.
    EXPECT_EQ(CallLog().front(), "hold");
    EXPECT_EQ(CallLog().back(), "release");

    // A timer that cannot be made mid-measurement: released all the same.
    ResetFakeTiming();
    failOpen = true;
    EXPECT_THROW(Measure({&Classic, &Logged}, held), std::runtime_error);
    // The counts run on from the first measurement, so 2 means once more each.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(CountLogged("open"), 1);
    EXPECT_EQ(CountLogged("close"), 1) << "the failed row's timer is closed too";
}

TEST_F(ComparisonTest, AMechanismThisSystemLacksIsNamedWithItsReason)
{
    const std::vector<MechanismResult> results = Measure({&Classic, &Absent});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].missing, "not available on this system (too old)");
    EXPECT_TRUE(results[1].runs.empty());
    // The reason is asked for first, and a mechanism that gives one is never opened.
    EXPECT_EQ(CountLogged("open"), 0);
    EXPECT_NE(ComparisonTable(results).find("absent: not available on this system (too old)\n"), std::string::npos);
    ReportContext context;
    context.everySleepTimed = true;
    const std::string json = MechanismsJson(results, context);
    // The runs are null and not an empty list, so a reader can tell a missing mechanism from one
    // with no results.
    EXPECT_NE(json.find("{\"name\": \"absent\", \"description\": \"a timer this system lacks\", \"available\": false, "
                        "\"reason\": \"not available on this system (too old)\",\n      \"runs\": null}"),
        std::string::npos)
        << json;
}

TEST_F(ComparisonTest, AtRandomPhaseTheGapIsNotCountedInTheSleep)
{
    Clock().fineReadCost = 7; // the gap is waited out by reading the clock
    // Gaps of up to 1000000 ns. They pass only because each reading costs 7 ns: at no cost the
    // fake clock would stand still and a gap would not end.
    const std::vector<MechanismResult> results = Measure({&Logged}, {}, 1000000);
    const RowDetail& detail = *results[0].runs[0].rows[0].detail;
    ASSERT_EQ(detail.sleepNs.size(), 1000u);
    for (const std::int64_t sleep : detail.sleepNs) {
        EXPECT_EQ(sleep, 1000000 + 7) << "a sleep is its own length and one clock reading";
    }
    // The series' span counts the gaps.
    EXPECT_GT(detail.fineElapsedNs, 1000 * (1000000 + 7));
}

TEST_F(ComparisonTest, TheClosestMedianIsMarkedAndNamedInTheVerdict)
{
    extraNs = 20000; // 1.02 ms for 1 ms, against the classic 1.95 ms
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 950000; };
    // The classic one last: the verdict sets the closest beside it, not
    // beside the first.
    const std::vector<MechanismResult> results = Measure({&Logged, &Timerfd, &Classic});
    const std::string table = ComparisonTable(results);
    // The figures are one request plus the extra: 1000000 + 20000 ns is 1.020 ms. With equal
    // sleeps the four columns agree.
    EXPECT_NE(table.find("   1 ms  logged              1.020    1.020    1.020    1.020      0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("         sleep               1.950    1.950    1.950    1.950      0\n"), std::string::npos)
        << table;
    // A star needs a single closest mechanism. Two share the best figure here, so neither gets
    // one, although Sleep is far behind both.
    EXPECT_EQ(table.find("  *"), std::string::npos) << "logged and timerfd are the same: " << table;
    EXPECT_EQ(ComparisonVerdict(results, ReportContext{}),
        "For 1 ms waits no way of sleeping is closer than the others beyond the noise: the logging timer gives "
        "1.020 ms median, Sleep 1.950 ms.");
}

// Closest only beyond the runs' own noise, the tail weighed too, and the
// reason given where the platform documents one.
TEST_F(ComparisonTest, AWinnerIsNamedOnlyBeyondTheNoise)
{
    struct Case {
        const char* name;
        // Gets the sleep's number, so a case can make some sleeps long and leave the median as it
        // is.
        std::function<std::int64_t(int)> logged; // the logging timer's extra per sleep
        std::int64_t classicExtraNs;
        std::string verdict;
        bool starred;
    };
    // In the last case every 50th sleep is 1.35 ms late: 20 of the 1000 in the 1 ms row, or 2%.
    // That leaves the median at 1.005 ms but lifts the p99 to 2.350 ms, past the 1.100 ms of
    // Sleep, so there is no winner. The second case shows that a difference of 1 us does not make
    // one either.
    const Case cases[] = {
        {"identical", [](int) { return std::int64_t{50000}; }, 50000,
            "For 1 ms waits no way of sleeping is closer than the others beyond the noise: Sleep gives 1.050 ms "
            "median, the logging timer 1.050 ms.",
            false},
        {"a microsecond apart", [](int) { return std::int64_t{49000}; }, 50000,
            "For 1 ms waits no way of sleeping is closer than the others beyond the noise: the logging timer gives "
            "1.049 ms median, Sleep 1.050 ms.",
            false},
        {"closer by 45 us", [](int) { return std::int64_t{5000}; }, 50000,
            "For 1 ms waits the logging timer is closest here: 1.005 ms median, 1.005 ms p99; Sleep gives 1.050 ms "
            "median, 1.050 ms p99.",
            true},
        {"a closer median with a longer tail",
            [](int n) { return n % 50 == 0 ? std::int64_t{1350000} : std::int64_t{5000}; }, 100000,
            "For 1 ms waits the logging timer has the closest median (1.005 ms) but Sleep the shorter tail "
            "(1.100 ms p99 against 2.350 ms p99).",
            false},
    };
    for (const Case& test : cases) {
        // Has to come before the settings below, since it clears extraFor and the sleep count.
        // Without it the 50th sleep would fall elsewhere in each case.
        SetUp();
        extraFor = test.logged;
        Clock().fineSleepCost = [&](std::uint32_t request) {
            return std::int64_t{request} * 1000000 + test.classicExtraNs;
        };
        const std::vector<MechanismResult> results = Measure({&Classic, &Logged});
        EXPECT_EQ(ComparisonVerdict(results, ReportContext{}), test.verdict) << test.name;
        const std::string table = ComparisonTable(results);
        // Only the 1 ms part is checked for a star, as the verdict is about that row. In the
        // long-tail case the 50 ms row has sleeps 1201 to 1220, none of them a multiple of 50, so
        // it has no late sleep and may be judged differently.
        const std::string firstRow = table.substr(0, table.find("   5 ms"));
        EXPECT_EQ(firstRow.find("  *") != std::string::npos, test.starred) << test.name << "\n" << table;
    }

    // A timerfd beats a slack-bound sleep: the reason is the slack.
    SetUp();
    // Sleep is 55 us late and the timerfd 5 us, a lead as clear as that of the starred case above.
    extraNs = 5000;
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 55000; };
    ReportContext context;
    context.timerBefore.kind = TimerState::Kind::Slack;
    // The slack quoted in the reason comes from this context, not from the measurement. The cases
    // above pass an empty context, and their verdicts end without a reason.
    context.timerBefore.slackNs = 50000;
    const std::string verdict = ComparisonVerdict(Measure({&Classic, &Timerfd}), context);
    EXPECT_NE(verdict.find("a timerfd is closest here"), std::string::npos) << verdict;
    EXPECT_NE(
        verdict.find("; a timerfd is not subject to the thread's timer slack (50000 ns here)."), std::string::npos)
        << verdict;
}

} // namespace
