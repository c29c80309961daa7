// The real Linux timing layer.
#include "recording_view.h"
#include "result_line.h"
#include "run.h"
#include "sleep_probe.h"
#include "timer_slack_linux.h"
#include "timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <sys/prctl.h>
#include <time.h>

namespace {

long TimerSlack()
{
    // prctl returns an int, so this reads only slacks up to 2^31 - 1 ns; larger ones go through
    // ReadTimerSlack.
    return prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
}

TEST(LinuxTiming, TickCountIsMonotonicMillisecondsModulo32Bits)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The milliseconds are computed in 64 bits and only then cut to 32, as the tick counter wraps
    // after about 49.7 days. An uptime of 5,000,000 s gives 5,000,000,000 ms and a tick of
    // 705,032,704.
    const auto expected = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
    const std::uint32_t tick = SystemTiming().GetTickCount();
    // The reference is read first, so the tick can only be equal or later. The 50 ms leave room
    // for the thread being held up between the two readings.
    EXPECT_LE(ElapsedTicks(expected, tick), 50);
    EXPECT_GE(ElapsedTicks(expected, tick), 0);
}

TEST(LinuxTiming, SleepLastsAtLeastTheRequest)
{
    const auto before = std::chrono::steady_clock::now();
    const std::uint32_t start = SystemTiming().GetTickCount();
    SystemTiming().Sleep(20);
    const std::int32_t ticks = ElapsedTicks(start, SystemTiming().GetTickCount());
    const auto elapsed = std::chrono::steady_clock::now() - before;
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
    EXPECT_GE(ticks, 19); // the tick counter's 1 ms granularity
    EXPECT_LT(ticks, 1000);
}

// An empty handler rather than SIG_IGN, because an ignored signal would not interrupt the sleep at
// all.
void IgnoreAlarm(int)
{
}

TEST(LinuxTiming, SleepResumesAfterASignal)
{
    struct sigaction action { };
    action.sa_handler = IgnoreAlarm; // no SA_RESTART: the sleep sees EINTR
    struct sigaction previous { };
    // The handler must stand before the timer is armed, as SIGALRM ends the process by default.
    // For the same reason the timer is deleted before the old action is put back.
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

    timer_t timer{};
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
    itimerspec fire{};
    fire.it_value.tv_nsec = 10'000'000; // 10 ms into the 60 ms sleep, then every 10 ms
    // The repeats tell resuming from restarting: a sleep that began its full 60 ms anew after each
    // signal would never finish, and one that gave up at the first would last about 10 ms.
    fire.it_interval.tv_nsec = 10'000'000;
    ASSERT_EQ(timer_settime(timer, 0, &fire, nullptr), 0);

    const auto before = std::chrono::steady_clock::now();
    SystemTiming().Sleep(60);
    const auto elapsed = std::chrono::steady_clock::now() - before;

    timer_delete(timer);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST(LinuxTiming, PeriodRequestsSetTheFinestSlackAndRestoreTheOldOne)
{
    const auto& timing = SystemTiming();
    // A starting slack that differs from the raised value of 1, so each check below can tell
    // raised from restored.
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 123456, 0, 0, 0), 0);

    EXPECT_EQ(timing.timeEndPeriod(1), TimerNoCanDo); // nothing to withdraw
    EXPECT_EQ(timing.timeBeginPeriod(0), TimerNoCanDo);
    EXPECT_EQ(TimerSlack(), 123456);

    EXPECT_EQ(timing.timeBeginPeriod(1), TimerNoError);
    EXPECT_EQ(TimerSlack(), 1);
    EXPECT_EQ(timing.timeBeginPeriod(1), TimerNoError); // nested, counted
    EXPECT_EQ(timing.timeEndPeriod(1), TimerNoError);
    // One of two requests is still open, so the slack stays raised; only the last end brings back
    // 123456.
    EXPECT_EQ(TimerSlack(), 1);
    // The refused call must leave the open request counted, which the successful end for period 1
    // after it shows.
    EXPECT_EQ(timing.timeEndPeriod(5), TimerNoCanDo); // no matching begin
    EXPECT_EQ(timing.timeEndPeriod(1), TimerNoError);
    EXPECT_EQ(TimerSlack(), 123456);
    EXPECT_EQ(timing.timeEndPeriod(1), TimerNoCanDo);
}

TEST(LinuxTiming, SlacksBeyondTheIntRangeAreRaisedAndRestoredWhole)
{
    // Around 2^31 and beyond 2^32 ns: no sleep is made while they stand.
    for (const unsigned long start : {3'000'000'000UL, 5'000'000'000UL, 2'147'483'648UL}) {
        ASSERT_EQ(prctl(PR_SET_TIMERSLACK, start, 0, 0, 0), 0);
        unsigned long slack = 0;
        // The value comes back through the argument, since these slacks do not fit the int that
        // prctl returns.
        ASSERT_TRUE(ReadTimerSlack(slack));
        EXPECT_EQ(slack, start);
        EXPECT_EQ(SystemTiming().timeBeginPeriod(1), TimerNoError) << start;
        ASSERT_TRUE(ReadTimerSlack(slack));
        EXPECT_EQ(slack, 1u) << start;
        EXPECT_EQ(SystemTiming().timeEndPeriod(1), TimerNoError) << start;
        ASSERT_TRUE(ReadTimerSlack(slack));
        EXPECT_EQ(slack, start);
    }
    // Slack belongs to the thread and would outlast this test: 5,000,000,000 ns left standing
    // would let a later sleep overrun by 5 s.
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 50000, 0, 0, 0), 0);
}

TEST(LinuxTiming, RaisedRunProbesAtTheFinestSlack)
{
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 50000, 0, 0, 0), 0);
    RecordingView view;
    view.checked = true;
    std::vector<long> slackAtYield;
    view.onPump = [&](int) { slackAtYield.push_back(TimerSlack()); };

    // No fake is passed, so the sleeps are real and the run takes about three seconds or more.
    Command1_Click(view);

    // Yield 1 comes before the raise; yields 2 and 3 fall between probes.
    EXPECT_EQ(slackAtYield, (std::vector<long>{50000, 1, 1}));
    EXPECT_EQ(TimerSlack(), 50000);

    ASSERT_EQ(view.lines.size(), 6u);
    for (std::size_t row = 0; row < 3; ++row) {
        const std::optional<double> read =
            ResultLineAverage(view.lines[2 * row + 1], std::to_string(SleepProbes()[row].request));
        ASSERT_TRUE(read) << view.lines[2 * row + 1];
        const double average = *read;
        const double request = SleepProbes()[row].request;
        EXPECT_GE(average, request - 1.0); // the tick counter may round one tick down
        EXPECT_LT(average, request + 50.0);
    }
}

} // namespace
