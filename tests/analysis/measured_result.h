// Results measured on the fake timing layer and figured as the program
// figures them, for the tests of the result and of its views.
#pragma once

#include "cpu_runs.h"
#include "fake_mechanisms.h"
#include "fake_timing.h"
#include "result.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

// The test run's own Sleep, every sleep timed on the fake fine clock.
inline Result MeasuredRuns(const ReportContext& context, int runs = 1, TimerState (*readTimer)() = nullptr)
{
    DetailClocks clocks{FakeFine, readTimer};
    clocks.currentCpu = fake_mechanisms::CurrentCpu;
    std::vector<MechanismRuns> measured(1);
    measured[0].runs = MeasureRuns(runs, context.raise, FakeTiming(), {}, &clocks);
    return MakeResult(context, std::move(measured), false);
}

// Each of `mechanisms` in turn, one run each.
inline Result MeasuredMechanisms(const ReportContext& context, const std::vector<const SleepMechanism*>& mechanisms)
{
    return MakeResult(context,
        MeasureMechanisms(mechanisms, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}), true);
}

// Every CPU of `cpus` measured "at once" by the logging timer (or `ways`):
// the threads one after another on the calling thread, each sleep waking on
// its thread's CPU and the logging timer's late by what `lateOn` says for
// that CPU and the n-th of its sleeps; `requests` its rows.
inline bool OneAfterAnother(
    std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string&)
{
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        fake_mechanisms::cpu = static_cast<std::int32_t>(cpus[index]);
        work(index);
    }
    return true;
}
inline Result MeasuredOnCpus(ReportContext context, const std::vector<std::uint32_t>& cpus,
    const std::function<std::int64_t(std::int32_t cpu, int n)>& lateOn, std::vector<SleepRequest> requests,
    std::vector<const SleepMechanism*> ways = {&Logged})
{
    fake_mechanisms::extraFor = [lateOn](int n) { return lateOn(fake_mechanisms::cpu, n); };
    CpuMeasurement measurement;
    measurement.cpus = cpus;
    measurement.mechanisms = std::move(ways);
    measurement.timing = &FakeTiming();
    measurement.clocks = DetailClocks{FakeFine, nullptr};
    measurement.clocks.currentCpu = fake_mechanisms::CurrentCpu;
    measurement.requests = requests;
    measurement.runOnCpus = OneAfterAnother;
    measurement.atOnce = false;
    context.cpus = cpus;
    return MakeResult(context, MeasureOnCpus(measurement, {}, {}), true);
}

// Sleeps kept as a row keeps them, already sorted.
inline SleepDistribution KeptSleeps(std::vector<std::int64_t> sortedNs)
{
    SleepDistribution sleeps;
    for (const std::int64_t ns : sortedNs) {
        Tally(sleeps.tally, ns, 0);
    }
    sleeps.sortedNs = std::move(sortedNs);
    return sleeps;
}

// A context as the program makes it for a detailed run on Linux.
inline ReportContext DetailedContext()
{
    ReportContext context;
    context.fine = FakeFine;
    context.everySleepTimed = true;
    context.timerBefore.kind = TimerState::Kind::Slack;
    context.timerBefore.slackNs = 50000;
    return context;
}

// A test of a result or its views: the fake layer and mechanisms reset, and
// a detailed Linux context to change.
class MeasuredResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeTiming();
        fake_mechanisms::Reset();
        context = DetailedContext();
    }

    ReportContext context;
};

// The classic sleep and the logging timer side by side, their 1 ms rows
// apart by a little or a lot, their tails alike or not: what the verdict
// makes of them, as data and as the sentence people read.
struct NoiseCase {
    const char* name;
    std::function<std::int64_t(int)> logged; // the logging timer's extra per sleep
    std::int64_t classicExtraNs;
    RowVerdict::Kind kind;
    const SleepMechanism* best;
    const SleepMechanism* lowerTail;
    std::string sentence;
};

inline const std::vector<NoiseCase>& NoiseCases()
{
    static const std::vector<NoiseCase> cases = {
        {"identical", [](int) { return std::int64_t{50000}; }, 50000, RowVerdict::Kind::NoDifference, &Classic, nullptr,
            "For 1 ms waits no way of sleeping is closer than the others beyond the noise: Sleep gives 1.050 ms "
            "median, the logging timer 1.050 ms median."},
        {"a microsecond apart", [](int) { return std::int64_t{49000}; }, 50000, RowVerdict::Kind::NoDifference, &Logged,
            nullptr,
            "For 1 ms waits no way of sleeping is closer than the others beyond the noise: the logging timer gives "
            "1.049 ms median, Sleep 1.050 ms median."},
        {"closer by 45 us", [](int) { return std::int64_t{5000}; }, 50000, RowVerdict::Kind::Closest, &Logged, nullptr,
            "For 1 ms waits the logging timer is closest here: 1.005 ms median, 1.005 ms p99; Sleep gives 1.050 ms "
            "median, 1.050 ms p99."},
        {"the classic one closer by 45 us", [](int) { return std::int64_t{95000}; }, 50000, RowVerdict::Kind::Closest,
            &Classic, nullptr,
            "For 1 ms waits Sleep is closest here: 1.050 ms median, 1.050 ms p99; the logging timer gives 1.095 ms "
            "median, 1.095 ms p99."},
        // Each block of 100 of the logging timer's sleeps late by 20 µs and
        // an offset of its own (0 to 40 µs): closer by 20 µs over all its
        // sleeps, yet less than its blocks vary.
        {"closer by less than its blocks vary",
            [](int n) {
                static constexpr std::int64_t offsets[] = {0, 40, 10, 30, 20, 35, 5, 25, 15, 38};
                return 20000 + 1000 * offsets[((n - 1) / 100) % 10];
            },
            60000, RowVerdict::Kind::NoDifference, &Logged, nullptr,
            "For 1 ms waits no way of sleeping is closer than the others beyond the noise: the logging timer gives "
            "1.040 ms median, Sleep 1.060 ms median."},
        {"a closer median with a longer tail",
            [](int n) { return n % 50 == 0 ? std::int64_t{1350000} : std::int64_t{5000}; }, 100000,
            RowVerdict::Kind::Mixed, &Logged, &Classic,
            "For 1 ms waits the logging timer has the closest median (1.005 ms) but Sleep the shorter tail "
            "(1.100 ms p99 against 2.350 ms p99)."},
    };
    return cases;
}

// The case measured: the classic sleep first, then the logging timer.
inline Result MeasuredNoiseCase(const NoiseCase& test, const ReportContext& context)
{
    ResetFakeTiming();
    fake_mechanisms::Reset();
    fake_mechanisms::extraFor = test.logged;
    const std::int64_t classicExtraNs = test.classicExtraNs;
    Clock().fineSleepCost = [classicExtraNs](
                                std::uint32_t request) { return std::int64_t{request} * 1000000 + classicExtraNs; };
    return MeasuredMechanisms(context, {&Classic, &Logged});
}
