// Every CPU at once: the same measurement on a pinned thread per CPU.
#include "cpu_runs.h"

#include "cpu_threads.h"
#include "in_step.h"

#include <exception>
#include <stdexcept>
#include <string>

// Measures on one thread per listed CPU and joins the results in list order. Each thread writes
// only its own slot of the results and failures, which are read after runOnCpus returns. The held
// setting is outermost, then the busy state, then the raise, then the threads. What a thread
// throws is kept and rethrown here.
std::vector<MechanismRuns> MeasureOnCpus(
    const CpuMeasurement& measurement, const RunObserver& observer, const HeldSetting& held)
{
    const std::size_t count = measurement.cpus.size();
    std::vector<std::vector<MechanismRuns>> measured(count);
    std::vector<std::exception_ptr> failed(count);
    const RunObserver quiet; // the threads print and show nothing
    InStep steps(count);
    const auto work = [&](std::size_t index) {
        // However it ends, the others wait for this thread no more.
        struct Leaving {
            InStep& steps;
            ~Leaving() { steps.Leave(); }
        } leaving{steps};
        try {
            DetailClocks clocks = measurement.clocks;
            clocks.measuringCpu = static_cast<std::int32_t>(measurement.cpus[index]);
            clocks.seriesBegins = [&](const SleepMechanism* way) {
                const std::function<void()> reach = [&] {
                    if (measurement.seriesBegins) {
                        measurement.seriesBegins(way);
                    }
                };
                // Threads run one after another would wait here for some that have not begun, so
                // each then makes the call itself.
                if (measurement.atOnce) {
                    steps.Arrive(reach);
                } else {
                    reach();
                }
            };
            if (measurement.clocks.samples) {
                clocks.samples = [&told = measurement.clocks.samples](const SampleBlock& block) {
                    // Held while the block is told, so that the threads' blocks reach the one
                    // receiver in turn.
                    const SharedHeld shared;
                    told(block);
                };
            }
            if (measurement.mechanisms.empty()) {
                // No raise is asked for here, because the one around all the threads already
                // covers them.
                measured[index].push_back(
                    {nullptr, {}, MeasureRuns(measurement.runs, false, *measurement.timing, quiet, &clocks)});
            } else {
                measured[index] = MeasureMechanisms(measurement.mechanisms, measurement.runs, false,
                    *measurement.timing, quiet, clocks, {}, {}, measurement.requests);
            }
        } catch (...) {
            // An exception must not leave the thread. The stop is requested before Leaving's
            // destructor releases the others, so they find it set when they go on.
            failed[index] = std::current_exception();
            RequestStop();
        }
    };
    std::string why;
    bool started = false;
    WhileHeld(held, [&] {
        const auto busy = [&](bool now) {
            if (observer.setBusy) {
                observer.setBusy(now);
            }
        };
        busy(true);
        try {
            WhileTimerRaised(measurement.raise, *measurement.timing, observer,
                [&] { started = measurement.runOnCpus(measurement.cpus, work, why); });
        } catch (...) {
            busy(false);
            throw;
        }
        busy(false);
    });
    if (!started) {
        throw std::runtime_error(why);
    }
    // The first failure in list order wins, and no partial results are returned.
    for (const std::exception_ptr& failure : failed) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    std::vector<MechanismRuns> all;
    for (std::size_t index = 0; index < count; ++index) {
        // CPUs 0 and 2 with two ways each give the order 0, 0, 2, 2.
        for (MechanismRuns& runs : measured[index]) {
            runs.cpu = measurement.cpus[index];
            all.push_back(std::move(runs));
        }
    }
    return all;
}
