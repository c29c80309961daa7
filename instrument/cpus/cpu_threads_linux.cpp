// Pinned measuring threads on Linux: POSIX threads made with their affinity
// and, by default, the creator's policy, priority and timer slack.
#include "cpu_threads.h"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <vector>

namespace {

// What the threads wait on before they begin: all made, or one could not be.
enum Gate : int { Waiting, Go, Abandon };

struct Start {
    const std::function<void(std::size_t)>* work;
    std::atomic<int>* gate;
    std::size_t index;
};

void* Measure(void* argument)
{
    const Start& start = *static_cast<Start*>(argument);
    // Made one after another in microseconds; waiting yields the CPU.
    while (start.gate->load() == Waiting) {
        sched_yield();
    }
    if (start.gate->load() == Go) {
        (*start.work)(start.index);
    }
    return nullptr;
}

pthread_mutex_t shared = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t stepped = PTHREAD_COND_INITIALIZER;
std::uint64_t released = 0; // steps released so far, under the lock
constexpr std::size_t MeasuringStackBytes = 512 * 1024;

} // namespace

bool RunOnCpus(std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string& why)
{
    std::atomic<int> gate{Waiting};
    std::vector<Start> starts(cpus.size());
    std::vector<pthread_t> made;
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        starts[index] = Start{&work, &gate, index};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // Its rows live on the heap: a small stack keeps many threads within
        // a locked-memory limit (--lock-memory locks every future mapping).
        pthread_attr_setstacksize(&attributes, MeasuringStackBytes);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[index], &one);
        int error = cpus[index] < CPU_SETSIZE ? pthread_attr_setaffinity_np(&attributes, sizeof one, &one) : EINVAL;
        pthread_t thread;
        if (error == 0) {
            error = pthread_create(&thread, &attributes, Measure, &starts[index]);
        }
        pthread_attr_destroy(&attributes);
        if (error != 0) {
            why = "cannot start a measuring thread on CPU " + std::to_string(cpus[index]) + ": " + std::strerror(error);
            gate = Abandon;
            break;
        }
        made.push_back(thread);
    }
    if (gate == Waiting) {
        gate = Go;
    }
    for (const pthread_t thread : made) {
        pthread_join(thread, nullptr);
    }
    return gate == Go;
}

void LockShared()
{
    pthread_mutex_lock(&shared);
}

void UnlockShared()
{
    pthread_mutex_unlock(&shared);
}

void BeginSteps()
{
    pthread_mutex_lock(&shared);
    released = 0;
    pthread_mutex_unlock(&shared);
}

void AwaitStep(std::uint64_t step)
{
    while (released <= step) {
        pthread_cond_wait(&stepped, &shared);
    }
}

void ReleaseStep(std::uint64_t step)
{
    released = step + 1;
    pthread_cond_broadcast(&stepped);
}
