// The console twin's runs against the fake timing layer: what each run
// measured, the summary of several, the timer request they hold, every
// sleep timed, and each way of sleeping in turn with a setting held around
// them.
#include "fake_mechanisms.h"
#include "fake_timing.h"
#include "recorded_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class ConsoleRuns : public ::testing::Test {
protected:
    void SetUp() override { ResetFakeTiming(); }
};

TEST_F(ConsoleRuns, SummarizeEachRowsMedianMinimumAndMaximum)
{
    // Run r (0..4) makes every sleep last request + extra[r] ms.
    const std::uint32_t extra[] = {3, 1, 4, 1, 5};
    int sleepsSoFar = 0;
    Clock().sleepCost = [&](std::uint32_t request) {
        const int perRun = 1000 + 200 + 20;
        return request + extra[sleepsSoFar++ / perRun];
    };
    const std::vector<RunResult> runs = MeasureRuns(5, false, FakeTiming(), {});
    ASSERT_EQ(runs.size(), 5u);
    ASSERT_EQ(runs[2].rows.size(), 3u);
    EXPECT_EQ(runs[2].rows[0].elapsedTicks, 5000); // 1000 sleeps of 5 ms
    EXPECT_DOUBLE_EQ(runs[2].rows[0].average, 5.0);
    EXPECT_EQ(runs[2].lines[1], "  >1ms平均精度: 5");

    const std::vector<RowSummary> summary = Summarize(runs);
    ASSERT_EQ(summary.size(), 3u);
    const std::uint32_t requests[] = {1, 5, 50};
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(summary[row].requestNs, std::int64_t{requests[row]} * 1000000);
        EXPECT_DOUBLE_EQ(summary[row].median, requests[row] + 3.0); // of 1, 1, 3, 4, 5
        EXPECT_DOUBLE_EQ(summary[row].minimum, requests[row] + 1.0);
        EXPECT_DOUBLE_EQ(summary[row].maximum, requests[row] + 5.0);
    }
}

TEST_F(ConsoleRuns, AnEvenNumberOfRunsTakesTheMeanOfTheMiddleTwo)
{
    int run = 0;
    int sleeps = 0;
    Clock().sleepCost = [&](std::uint32_t request) {
        if (++sleeps > 1220 * (run + 1)) {
            ++run;
        }
        return request + static_cast<std::uint32_t>(run == 3 ? 10 : run); // 0, 1, 2, 10
    };
    const std::vector<RowSummary> summary = Summarize(MeasureRuns(4, false, FakeTiming(), {}));
    EXPECT_DOUBLE_EQ(summary[0].median, 2.5);
    EXPECT_DOUBLE_EQ(summary[0].minimum, 1.0);
    EXPECT_DOUBLE_EQ(summary[0].maximum, 11.0);
}

TEST_F(ConsoleRuns, EachRaisedRunHoldsOneRequestAndReportsItsStatus)
{
    int raised = 0;
    RunObserver observer;
    observer.raised = [&] { ++raised; };
    MeasureRuns(3, true, FakeTiming(), observer);
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 3);
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 3);
    ASSERT_TRUE(LastTimeBeginPeriodStatus().has_value());
    EXPECT_EQ(*LastTimeBeginPeriodStatus(), TimerNoError);

    // Withdrawn once only, whether the interrupt or the run comes first.
    WithdrawTimerRequestInProgress();
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 3);

    // A later set of runs that raises nothing reports no status of its own.
    MeasureRuns(1, false, FakeTiming(), observer);
    EXPECT_FALSE(LastTimeBeginPeriodStatus().has_value());
    EXPECT_EQ(raised, 3);
}

TEST_F(ConsoleRuns, EachRunKeepsItsOwnTickReadings)
{
    // Every sleep of the second run lasts a millisecond longer than its request.
    int sleeps = 0;
    Clock().sleepCost = [&](std::uint32_t request) { return request + (sleeps++ >= 1220 ? 1u : 0u); };
    const std::vector<RunResult> runs = MeasureRuns(2, false, FakeTiming(), {});
    ASSERT_EQ(runs.size(), 2u);
    const std::int32_t firstRun[] = {1000, 1000, 1000};
    const std::int32_t secondRun[] = {2000, 1200, 1020};
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(runs[0].rows[row].elapsedTicks, firstRun[row]) << row;
        EXPECT_EQ(runs[1].rows[row].elapsedTicks, secondRun[row]) << row;
        EXPECT_DOUBLE_EQ(runs[1].rows[row].average,
            static_cast<double>(secondRun[row]) / static_cast<double>(runs[1].rows[row].sleeps));
    }
}

TEST_F(ConsoleRuns, EverySleepIsTimedAndTheTickSeriesStaysTheClassicOne)
{
    // Each Sleep(n) lasts n ms + 30 µs on the fine clock and n ms on the ticks.
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 30000; };
    const DetailClocks clocks{FakeFine, nullptr};
    const std::vector<RunResult> runs = MeasureRuns(1, false, FakeTiming(), {}, &clocks);
    const std::vector<std::string> detailedLog = CallLog();

    ResetFakeTiming();
    MeasureRuns(1, false, FakeTiming(), {});
    EXPECT_EQ(detailedLog, CallLog()) << "the fine clock must add no timing call";

    ASSERT_EQ(runs.size(), 1u);
    for (const RowResult& row : runs[0].rows) {
        ASSERT_TRUE(row.detail.has_value());
        ASSERT_EQ(row.detail->sleepNs.size(), static_cast<std::size_t>(row.sleeps));
        for (const std::int64_t sleep : row.detail->sleepNs) {
            EXPECT_EQ(sleep, row.requestNs + 30000);
        }
        EXPECT_EQ(row.detail->fineElapsedNs, row.sleeps * (row.requestNs + 30000));
        EXPECT_EQ(row.elapsedTicks, 1000);
    }
}

class MechanismRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeTiming();
        fake_mechanisms::Reset();
    }

    std::vector<MechanismRuns> Measure(
        const std::vector<const SleepMechanism*>& mechanisms, const HeldSetting& held = {}, std::int64_t longestGap = 0)
    {
        return MeasureMechanisms(
            mechanisms, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr, nullptr, longestGap}, held, {});
    }
};

TEST_F(MechanismRunsTest, EachRowMakesItsTimerOutsideItsSeriesAndClosesIt)
{
    const std::vector<MechanismRuns> results = Measure({&Logged});
    std::vector<std::string> expected;
    for (const char* request : {"1", "5", "50"}) {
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
    EXPECT_EQ(results[0].runs[0].rows[0].elapsedTicks, 1000);
    EXPECT_EQ(results[0].runs[0].rows[0].detail->sleepNs.size(), 1000u);
}

TEST_F(MechanismRunsTest, TheSettingIsHeldOnceAroundEveryMechanismWhateverEnds)
{
    int made = 0;
    int released = 0;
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
    EXPECT_EQ(CallLog().front(), "hold");
    EXPECT_EQ(CallLog().back(), "release");

    // A timer that cannot be made mid-measurement: released all the same.
    ResetFakeTiming();
    fake_mechanisms::failOpen = true;
    EXPECT_THROW(Measure({&Classic, &Logged}, held), std::runtime_error);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(CountLogged("open"), 1);
    EXPECT_EQ(CountLogged("close"), 1) << "the failed row's timer is closed too";
}

TEST_F(MechanismRunsTest, AMechanismThisSystemLacksIsNotMeasured)
{
    const std::vector<MechanismRuns> results = Measure({&Classic, &Absent});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].missing, "not available on this system (too old)");
    EXPECT_TRUE(results[1].runs.empty());
    EXPECT_EQ(CountLogged("open"), 0);
}

TEST_F(MechanismRunsTest, AtRandomPhaseTheGapIsNotCountedInTheSleep)
{
    Clock().fineReadCost = 7; // the gap is waited out by reading the clock
    const std::vector<MechanismRuns> results = Measure({&Logged}, {}, 1000000);
    const RowDetail& detail = *results[0].runs[0].rows[0].detail;
    ASSERT_EQ(detail.sleepNs.size(), 1000u);
    for (const std::int64_t sleep : detail.sleepNs) {
        EXPECT_EQ(sleep, 1000000 + 7) << "a sleep is its own length and one clock reading";
    }
    // The series' span counts the gaps.
    EXPECT_GT(detail.fineElapsedNs, 1000 * (1000000 + 7));
}

// Rows of one's own: each row's timer made outside its series, the rows as
// given; the classic way sleeps whole milliseconds through the run's own
// Sleep and a finer request through its own call; each sleep's end and CPU
// kept; the raise withdrawn however the run ends.
TEST_F(MechanismRunsTest, RowsOfOnesOwnAreMadeAsGiven)
{
    const SleepRequest requests[] = {{500000, 3}, {2000000, 2}};
    DetailClocks clocks{FakeFine, nullptr};
    clocks.currentCpu = fake_mechanisms::CurrentCpu;
    Clock().fineNs = 40000;
    clocks.originTicks = 10000; // the measurement began 30 us before the first series
    fake_mechanisms::cpu = 5;
    std::vector<SleepSample> samples;
    std::vector<std::int64_t> blockRequests;
    clocks.samples = [&](const SampleBlock& block) {
        samples.insert(samples.end(), block.samples.begin(), block.samples.end());
        blockRequests.push_back(block.requestNs);
    };
    std::vector<MechanismRuns> results =
        MeasureMechanisms({&Logged, &Classic}, 1, true, FakeTiming(), {}, clocks, {}, {}, requests);
    // Rows this short are one turn each: the ways take them row by row,
    // under one raise. The fake log folds repeated Sleeps into one entry.
    const std::vector<std::string> expected = {"timeBeginPeriod(1)", "open", "GetTickCount", "wait(500000ns)",
        "wait(500000ns)", "wait(500000ns)", "GetTickCount", "close", "GetTickCount", "wait(500000ns)", "wait(500000ns)",
        "wait(500000ns)", "GetTickCount", "open", "GetTickCount", "wait(2)", "wait(2)", "GetTickCount", "close",
        "GetTickCount", "Sleep(2)*2", "GetTickCount", "timeEndPeriod(1)"};
    EXPECT_EQ(CallLog(), expected);

    ASSERT_EQ(results.size(), 2u);
    const std::vector<RowResult>& rows = results[0].runs.at(0).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].requestNs, 500000);
    EXPECT_EQ(rows[0].sleeps, 3);
    EXPECT_EQ(rows[1].requestNs, 2000000);
    EXPECT_EQ(rows[1].elapsedTicks, 4);
    EXPECT_EQ(rows[0].detail->sleepNs, (std::vector<std::int64_t>{500000, 500000, 500000}));
    // Each sleep as it was taken in: its index, when it ended, its CPU.
    ASSERT_EQ(samples.size(), 10u) << "the sleeps of both ways, each once";
    EXPECT_EQ(blockRequests, (std::vector<std::int64_t>{500000, 500000, 2000000, 2000000}));
    EXPECT_EQ(samples[2].index, 3u);
    EXPECT_EQ(samples[3].index, 1u) << "each row counts from 1";
    EXPECT_EQ(samples[0].endedNs, 530000);
    EXPECT_EQ(samples[2].endedNs, 1530000);
    EXPECT_EQ(samples[4].cpu, 5);
    EXPECT_EQ(samples[6].ns, 2000000);
    ASSERT_EQ(rows[0].detail->longest.size(), 3u);
    EXPECT_EQ(rows[0].detail->longest[0].index, 1u) << "of equal sleeps the earliest first";
    EXPECT_EQ(rows[0].detail->longest[2].endedNs, 1530000);
    EXPECT_EQ(rows[0].detail->longest[0].cpuBefore, 5) << "the first sleep's: where the series began";
    EXPECT_TRUE(results[1].runs.at(0).lines.empty()) << "no six lines for rows of one's own";

    // A timer that cannot be made: the raise is withdrawn all the same.
    ResetFakeTiming();
    fake_mechanisms::failOpen = true;
    EXPECT_THROW(MeasureMechanisms({&Logged}, 1, true, FakeTiming(), {}, clocks, {}, {}, requests), std::runtime_error);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 1);
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 1);
}

// Several ways take turns of a p50 block each (a tenth of the row, at least
// five sleeps), so that drift falls on each alike; each way's row adds up
// its turns alone: its sleeps, tick and fine spans, blocks, and the CPU
// time that passed during its own turns.
TEST_F(MechanismRunsTest, WaysTakeTurnsBlockByBlock)
{
    static std::uint64_t busy = 0;
    busy = 0;
    DetailClocks clocks{FakeFine, nullptr};
    clocks.readCpuTimes = []() -> std::optional<CpuTimes> { return CpuTimes{busy, 1000000 + busy}; };
    // The timer file's sleeps run 1 us late and burn 7 units of CPU time
    // each; the logging timer's are on time and burn none.
    fake_mechanisms::extraFor = [](int) { return 0; };
    std::vector<std::string> turns;
    const SleepRequest requests[] = {{1000000, 20}, {2000000, 1000, 9000000}};
    const std::vector<MechanismRuns> results = MeasureMechanisms(
        {&Logged, &Timerfd}, 1, false, FakeTiming(), {}, clocks, {},
        [&](const SleepMechanism& mechanism) {
            turns.push_back(mechanism.name);
            fake_mechanisms::extraFor = [late = mechanism.name == std::string("timerfd")](int) {
                busy += late ? 7 : 0;
                return late ? 1000 : 0;
            };
        },
        requests);
    // The 20-sleep row in four turns each; the 9 ms duration row of 2 ms
    // sleeps (a block of 100) in one turn each, ended on time.
    std::vector<std::string> expected;
    for (int turn = 0; turn < 5; ++turn) {
        expected.push_back("logged");
        expected.push_back("timerfd");
    }
    EXPECT_EQ(turns, expected);
    int waits = 0;
    for (std::size_t at = 0; at < CallLog().size(); ++at) {
        if (CallLog()[at] == "wait(1)") {
            ++waits;
        } else if (CallLog()[at] == "GetTickCount" && at > 0 && CallLog()[at - 1] == "wait(1)") {
            EXPECT_EQ(waits, 5) << "a turn is a series of its own";
            waits = 0;
        }
    }
    ASSERT_EQ(results.size(), 2u);
    for (const MechanismRuns& way : results) {
        const bool late = way.mechanism == &Timerfd;
        ASSERT_EQ(way.runs.size(), 1u);
        const std::vector<RowResult>& rows = way.runs[0].rows;
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].sleeps, 20);
        EXPECT_EQ(rows[0].elapsedTicks, 20) << "the sum of its turns' tick spans";
        EXPECT_EQ(rows[0].detail->series, 4);
        EXPECT_EQ(rows[0].detail->fineElapsedNs, 20 * (1000000 + (late ? 1000 : 0)));
        EXPECT_EQ(rows[0].detail->blocks.p50Ns.size(), 4u);
        EXPECT_EQ(rows[0].detail->blocks.p50Ns.front(), 1000000 + (late ? 1000 : 0));
        ASSERT_TRUE(rows[0].detail->before.cpu && rows[0].detail->after.cpu);
        EXPECT_EQ(rows[0].detail->after.cpu->busy - rows[0].detail->before.cpu->busy, late ? 140u : 0u)
            << "only its own turns count";
        EXPECT_EQ(rows[1].sleeps, 5) << "9 ms of 2 ms sleeps reached after the fifth";
        EXPECT_EQ(rows[1].detail->sleepNs.size(), 5u);
    }

    // The test run's rows take turns too (blocks of 100, 20 and 5 sleeps),
    // and each way's six lines follow its run, the same lines as its rows
    // made whole give.
    ResetFakeTiming();
    RunObserver observer;
    std::vector<std::string> printed;
    observer.linesOf = [&](const SleepMechanism& mechanism) { printed.push_back(std::string("== ") + mechanism.name); };
    observer.printLine = [&](const std::string& line) { printed.push_back(line); };
    const std::vector<MechanismRuns> alone =
        MeasureMechanisms({&Logged}, 1, false, FakeTiming(), observer, DetailClocks{FakeFine, nullptr}, {}, {});
    ASSERT_EQ(alone[0].runs.size(), 1u);
    const std::vector<std::string> aloneLines = alone[0].runs[0].lines;
    ASSERT_EQ(aloneLines.size(), 6u);
    ResetFakeTiming();
    turns.clear();
    printed.clear();
    const std::vector<MechanismRuns> inTurns = MeasureMechanisms({&Logged, &Timerfd}, 2, false, FakeTiming(), observer,
        DetailClocks{FakeFine, nullptr}, {}, [&](const SleepMechanism& mechanism) { turns.push_back(mechanism.name); });
    ASSERT_EQ(turns.size(), 2u * 2u * (10u + 10u + 4u));
    for (std::size_t turn = 0; turn < turns.size(); ++turn) {
        EXPECT_EQ(turns[turn], turn % 2 == 0 ? "logged" : "timerfd") << "turn " << turn;
    }
    ASSERT_EQ(inTurns[0].runs.size(), 2u);
    ASSERT_EQ(inTurns[1].runs.size(), 2u);
    EXPECT_EQ(inTurns[0].runs[1].lines, aloneLines);
    const RowResult& first = inTurns[0].runs[1].rows[0];
    EXPECT_EQ(first.sleeps, 1000);
    EXPECT_EQ(first.elapsedTicks, 1000) << "the sum of its turns' tick spans";
    EXPECT_EQ(first.detail->series, 10);
    EXPECT_EQ(inTurns[1].runs[1].lines.size(), 6u);
    std::vector<std::string> heads;
    for (std::size_t run = 0; run < 2; ++run) {
        for (std::size_t way = 0; way < 2; ++way) {
            heads.push_back(way == 0 ? "== logged" : "== timerfd");
            const std::vector<std::string>& lines = inTurns[way].runs[run].lines;
            heads.insert(heads.end(), lines.begin(), lines.end());
        }
    }
    EXPECT_EQ(printed, heads) << "each way's lines under its name, after its run";
}

// A fine clock and a CPU reading that log each reading.
std::int64_t LoggedFineNow()
{
    CallLog().push_back("fine");
    return FakeFineNow();
}
std::int32_t LoggedCpu()
{
    CallLog().push_back("cpu");
    return 3;
}

struct SeriesSeen {
    int sleeps;
    bool rowEnds;
    bool operator==(const SeriesSeen&) const = default;
};

// The series in the log between the raise and its withdrawal, each as its
// sleeps and whether its row ended after it; a step out of shape fails the
// test where it stands.
std::vector<SeriesSeen> SeriesInLog()
{
    const std::vector<std::string>& log = CallLog();
    const std::vector<std::string> opens = {
        "series", "timer", "cpu times", "waits", "cpu", "open", "GetTickCount", "fine"};
    const std::vector<std::string> closes = {"GetTickCount", "samples", "close", "timer", "cpu times", "waits"};
    const auto expect = [&](std::size_t& at, const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            EXPECT_LT(at, log.size());
            EXPECT_EQ(at < log.size() ? log[at] : "(end)", step) << "at " << at;
            ++at;
        }
    };
    std::size_t at = 0;
    expect(at, {"fine", "timeBeginPeriod(1)"}); // the random phase's seed, then the raise
    std::vector<SeriesSeen> seen;
    while (at < log.size() && log[at] == "series" && !::testing::Test::HasFailure()) {
        expect(at, opens);
        int sleeps = 0;
        while (at + 2 < log.size() && log[at].rfind("wait(", 0) == 0 && log[at + 1] == "fine" && log[at + 2] == "cpu") {
            at += 3;
            ++sleeps;
        }
        expect(at, closes);
        const bool rowEnds = at < log.size() && log[at] == "row ends";
        at += rowEnds ? 1 : 0;
        seen.push_back({sleeps, rowEnds});
    }
    expect(at, {"timeEndPeriod(1)"});
    EXPECT_EQ(at, log.size());
    return seen;
}

// Every series is opened and closed alike, whether it is a test run's row,
// a row of one's own or one way's turn: told that it begins, the readings
// around it, the way's timer and the CPU it begins on outside the two tick
// readings; between them each sleep, its fine reading and its CPU, nothing
// else; after the second, the sleeps told, the timer closed, the readings
// again, and the live view told as the row ends. The raise is outside every
// series; a failure inside one closes its timer before the raise is
// withdrawn.
TEST_F(MechanismRunsTest, EverySeriesIsOpenedAndClosedAlikeWhateverItBelongsTo)
{
    DetailClocks clocks{FineClock{LoggedFineNow, 1000000000, "logged clock"}, [] {
                            CallLog().push_back("timer");
                            return TimerState{};
                        }};
    clocks.currentCpu = LoggedCpu;
    clocks.readCpuTimes = []() -> std::optional<CpuTimes> {
        CallLog().push_back("cpu times");
        return CpuTimes{};
    };
    clocks.readThreadWaits = []() -> std::optional<ThreadWaits> {
        CallLog().push_back("waits");
        return ThreadWaits{};
    };
    clocks.seriesBegins = [](const SleepMechanism*) { CallLog().push_back("series"); };
    clocks.samples = [](const SampleBlock&) { CallLog().push_back("samples"); };
    clocks.progress = [](const RowProgress& progress) {
        CallLog().push_back(progress.ended ? "row ends" : "progress");
    };
    const std::vector<SleepRequest> ownRows = {{1000000, 3}, {2000000, 2}};
    const std::vector<SleepRequest> turnRow = {{1000000, 10}}; // two turns of five a way
    const struct {
        const char* path;
        std::vector<const SleepMechanism*> ways;
        std::span<const SleepRequest> requests;
        std::vector<SeriesSeen> series;
    } cases[] = {
        {"the test run's rows", {&Logged}, {}, {{1000, true}, {200, true}, {20, true}}},
        {"rows of one's own", {&Logged}, ownRows, {{3, true}, {2, true}}},
        {"ways in turns", {&Logged, &Timerfd}, turnRow, {{5, false}, {5, false}, {5, true}, {5, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ResetFakeTiming();
        MeasureMechanisms(c.ways, 1, true, FakeTiming(), {}, clocks, {}, {}, c.requests);
        EXPECT_EQ(SeriesInLog(), c.series);

        // A sleep that fails: its series' timer is closed, then the raise
        // withdrawn.
        ResetFakeTiming();
        fake_mechanisms::Reset();
        fake_mechanisms::extraFor = [](int sleep) -> std::int64_t {
            if (sleep == 2) {
                throw std::runtime_error("the timer failed");
            }
            return 0;
        };
        EXPECT_THROW(
            MeasureMechanisms(c.ways, 1, true, FakeTiming(), {}, clocks, {}, {}, c.requests), std::runtime_error);
        fake_mechanisms::Reset();
        const std::vector<std::string> ending(
            CallLog().end() - std::min<std::ptrdiff_t>(3, std::ssize(CallLog())), CallLog().end());
        EXPECT_EQ(ending, (std::vector<std::string>{"wait(1)", "close", "timeEndPeriod(1)"}));
        EXPECT_EQ(CountLogged("open"), CountLogged("close"));
    }
}

// Around each series, outside it, the system's CPU time is read.
TEST_F(MechanismRunsTest, TheSystemsCpuTimeIsReadAroundEachSeries)
{
    static std::uint64_t busy = 0;
    busy = 0;
    DetailClocks clocks{FakeFine, nullptr};
    clocks.readCpuTimes = []() -> std::optional<CpuTimes> {
        CallLog().push_back("cpu times");
        busy += 30;
        return CpuTimes{busy, 4 * busy};
    };
    const SleepRequest requests[] = {{1000000, 2}};
    const std::vector<MechanismRuns> results =
        MeasureMechanisms({&Logged}, 1, false, FakeTiming(), {}, clocks, {}, {}, requests);
    const std::vector<std::string> expected = {
        "cpu times", "open", "GetTickCount", "wait(1)", "wait(1)", "GetTickCount", "close", "cpu times"};
    EXPECT_EQ(CallLog(), expected);
    const RowDetail& detail = *results[0].runs[0].rows[0].detail;
    ASSERT_TRUE(detail.before.cpu && detail.after.cpu);
    EXPECT_EQ(BusyShare(*detail.before.cpu, *detail.after.cpu), 0.25);
}

} // namespace
