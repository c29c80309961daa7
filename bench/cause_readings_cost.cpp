// What reading why a sleep was late costs the sleeps themselves. The thread's
// waits, the system's and the process's CPU time and the timer are read
// around each row's series, never inside it; this measures real rows of
// 0.1 ms sleeps (the relative clock_nanosleep) with those readings and
// without them, alternating, and prints each round's p50 and mean per
// sleep of both sides, in ns, as one line of JSON for bench/run.py.
#include "mechanisms.h"
#include "recorded_runs.h"
#include "system.h"
#include "timing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t SleepsPerRow = 1000;
constexpr int Rows = 5; // the readings fall between rows, so several

struct Figures {
    double p50Ns;
    double meanNs;
};

Figures Measure(const SleepMechanism& sleep, bool readings)
{
    DetailClocks clocks{};
    clocks.fine = SystemFineClock();
    clocks.currentCpu = CurrentCpu;
    if (readings) {
        clocks.readTimer = ReadTimerState;
        clocks.readCpuTimes = ReadCpuTimes;
        clocks.readThreadWaits = ReadThreadWaits;
    }
    const std::vector<SleepRequest> requests(Rows, SleepRequest{100000, SleepsPerRow});
    const std::vector<MechanismRuns> measured =
        MeasureMechanisms({&sleep}, 1, false, SystemTiming(), {}, clocks, {}, {}, requests);
    std::vector<std::int64_t> all;
    for (const RowResult& row : measured.at(0).runs.at(0).rows) {
        all.insert(all.end(), row.detail->sleepNs.begin(), row.detail->sleepNs.end());
    }
    if (all.size() != static_cast<std::size_t>(Rows * SleepsPerRow)) {
        std::fputs("cause-readings-cost: a row was not measured whole\n", stderr);
        std::exit(1);
    }
    double sum = 0;
    for (const std::int64_t ns : all) {
        sum += static_cast<double>(ns);
    }
    std::sort(all.begin(), all.end());
    return {static_cast<double>(all[all.size() / 2 - 1]), sum / static_cast<double>(all.size())};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 12;
    const SleepMechanism* sleep = nullptr;
    for (const SleepMechanism& mechanism : PlatformMechanisms()) {
        if (!IsClassic(mechanism) && std::strcmp(mechanism.name, ClassicMechanism) == 0) {
            sleep = &mechanism;
        }
    }
    if (sleep == nullptr) {
        sleep = &PlatformMechanisms().front();
    }
    for (int round = 0; round < rounds; ++round) {
        Figures with{};
        Figures without{};
        if (round % 2 == 0) {
            with = Measure(*sleep, true);
            without = Measure(*sleep, false);
        } else {
            without = Measure(*sleep, false);
            with = Measure(*sleep, true);
        }
        std::printf("{\"with_p50_ns\": %.0f, \"without_p50_ns\": %.0f, \"with_mean_ns\": %.1f, "
                    "\"without_mean_ns\": %.1f}\n",
            with.p50Ns, without.p50Ns, with.meanNs, without.meanNs);
    }
    return 0;
}
