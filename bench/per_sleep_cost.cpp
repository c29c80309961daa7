// What timing one sleep costs the instrument beyond the sleep itself. A way
// of sleeping that returns at once is measured as the console twin measures
// a long row (each sleep taken in, tallied, its longest kept and its CSV line
// made), against a bare loop of the same call, clock reading and CPU reading.
// The two alternate; each round prints both, in ns per sleep, as one line of
// JSON for bench/run.py.
#include "recorded_runs.h"
#include "samples_csv.h"
#include "system.h"
#include "timing.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void NoSleep(std::int64_t, std::int64_t)
{
}
void Nothing()
{
}
std::string Present()
{
    return {};
}

const SleepMechanism Instant{"instant", "returns at once", "no sleep", Present, Nothing, Nothing, NoSleep, 1, false};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The instrument: one row of `sleeps`, the samples streamed as CSV text
// that is then dropped, as a file part would be written.
double Instrument(std::int32_t sleeps)
{
    DetailClocks clocks{};
    clocks.fine = SystemFineClock();
    clocks.currentCpu = CurrentCpu;
    std::string csv;
    std::size_t bytes = 0;
    clocks.samples = [&](const SampleBlock& block) {
        AppendSamplesCsv(csv, block);
        bytes += csv.size();
        csv.clear();
    };
    const SleepRequest request[] = {{1000, sleeps}};
    const auto started = std::chrono::steady_clock::now();
    const std::vector<MechanismRuns> measured =
        MeasureMechanisms({&Instant}, 1, false, SystemTiming(), {}, clocks, {}, {}, request);
    const double seconds = Seconds(started);
    if (measured.at(0).runs.at(0).rows.at(0).detail->tally.count != static_cast<std::uint64_t>(sleeps) || bytes == 0) {
        std::fputs("per-sleep-cost: the row was not measured whole\n", stderr);
        std::exit(1);
    }
    return seconds;
}

// The bare loop: the call, the fine clock and the CPU, nothing kept but a sum.
double Bare(std::int32_t sleeps)
{
    const FineClock fine = SystemFineClock();
    std::int64_t sum = 0;
    const auto started = std::chrono::steady_clock::now();
    std::int64_t from = fine.now();
    for (std::int32_t sleep = 0; sleep < sleeps; ++sleep) {
        Instant.sleep(1000, from);
        const std::int64_t end = fine.now();
        sum += end - from + CurrentCpu();
        from = end;
    }
    const double seconds = Seconds(started);
    if (sum == 0) {
        std::fputs("per-sleep-cost: the fine clock did not move\n", stderr);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
    constexpr std::int32_t Sleeps = 2000000; // a tallied row: past the sleeps a row keeps
    for (int round = 0; round < rounds; ++round) {
        double ours = 0;
        double bare = 0;
        if (round % 2 == 0) {
            ours = Instrument(Sleeps);
            bare = Bare(Sleeps);
        } else {
            bare = Bare(Sleeps);
            ours = Instrument(Sleeps);
        }
        std::printf("{\"ours_ns\": %.2f, \"bare_ns\": %.2f}\n", ours * 1e9 / Sleeps, bare * 1e9 / Sleeps);
    }
    return 0;
}
