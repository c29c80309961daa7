// Threads kept in step for real, on the measuring threads: no thread passes
// a step before every thread still in step has come to it, the step's work
// made once by the last to come and before any goes on; a thread that ends
// early holds no one back; and a step's failure ends every thread there.
#include "cpu_threads.h"
#include "in_step.h"
#include "scheduling.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Four threads, on the CPUs this program may use (the first again where it
// has fewer): they run at once all the same.
std::vector<std::uint32_t> FourCpus()
{
    std::vector<std::uint32_t> cpus = UsableCpus();
    cpus.resize(4, cpus.empty() ? 0 : cpus.front());
    return cpus;
}

// What happened, in order, under the threads' lock: "arrive T S", "reach S",
// "left T", "failed T S".
struct Events {
    std::vector<std::string> seen;
    void Add(const std::string& event)
    {
        const SharedHeld held;
        seen.push_back(event);
    }
};

// Each thread takes `steps(thread)` steps, marking its arrival at each.
void TakeSteps(InStep& inStep, Events& events, int (*steps)(std::size_t), const std::function<void(int)>& reach)
{
    const std::vector<std::uint32_t> cpus = FourCpus();
    std::string why;
    ASSERT_TRUE(RunOnCpus(
        cpus,
        [&](std::size_t thread) {
            const std::string name = std::to_string(thread);
            int step = 0;
            try {
                for (; step < steps(thread); ++step) {
                    events.Add("arrive " + name + " " + std::to_string(step));
                    inStep.Arrive([&, step] { reach(step); });
                }
            } catch (const std::runtime_error&) {
                events.Add("failed " + name + " " + std::to_string(step));
            }
            // Marked before it leaves: leaving may itself reach the step
            // the others wait at.
            events.Add("left " + name);
            inStep.Leave();
        },
        why))
        << why;
}

// Where each event stands in the order seen.
std::size_t At(const Events& events, const std::string& event)
{
    for (std::size_t index = 0; index < events.seen.size(); ++index) {
        if (events.seen[index] == event) {
            return index;
        }
    }
    ADD_FAILURE() << "never seen: " << event;
    return events.seen.size();
}

TEST(InStep, EachStepIsReachedOnceAllHaveComeAndBeforeAnyGoesOn)
{
    // Thread 3 ends after two steps; the others take six.
    InStep inStep(4);
    Events events;
    TakeSteps(
        inStep, events, [](std::size_t thread) { return thread == 3 ? 2 : 6; },
        [&](int step) { events.seen.push_back("reach " + std::to_string(step)); });
    for (int step = 0; step < 6; ++step) {
        const std::size_t reached = At(events, "reach " + std::to_string(step));
        for (std::size_t thread = 0; thread < 4; ++thread) {
            const std::string name = std::to_string(thread);
            if (thread == 3 && step >= 2) {
                EXPECT_LT(At(events, "left 3"), reached) << "step " << step << " waited for a thread that had ended";
                continue;
            }
            EXPECT_LT(At(events, "arrive " + name + " " + std::to_string(step)), reached) << "step " << step;
            if (!(thread == 3 && step == 1) && step + 1 < 6) {
                EXPECT_GT(At(events, "arrive " + name + " " + std::to_string(step + 1)), reached)
                    << "thread " << thread << " passed step " << step << " before it was reached";
            }
        }
    }
    int reaches = 0;
    for (const std::string& event : events.seen) {
        reaches += event.rfind("reach ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(reaches, 6);

    // Made again, the steps begin anew.
    InStep again(4);
    Events more;
    TakeSteps(
        again, more, [](std::size_t) { return 3; },
        [&](int step) { more.seen.push_back("reach " + std::to_string(step)); });
    for (std::size_t thread = 0; thread < 4; ++thread) {
        EXPECT_LT(At(more, "arrive " + std::to_string(thread) + " 2"), At(more, "reach 2"));
    }
}

TEST(InStep, AStepThatFailsEndsEveryThreadThere)
{
    InStep inStep(4);
    Events events;
    TakeSteps(
        inStep, events, [](std::size_t) { return 5; },
        [&](int step) {
            if (step == 2) {
                throw std::runtime_error("the load could not be started");
            }
        });
    for (std::size_t thread = 0; thread < 4; ++thread) {
        At(events, "failed " + std::to_string(thread) + " 2");
    }
}

} // namespace
