// Load threads on Linux: POSIX threads spinning on one flag.
#include "load.h"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

// One flag for all load threads, so a single store ends them together.
std::atomic<bool> spinning{false};
// Holds the threads created and not yet joined.
std::vector<pthread_t> running;

void* Spin(void*)
{
    // Relaxed order is enough: the flag guards no other data.
    while (spinning.load(std::memory_order_relaxed)) { }
    return nullptr;
}

// "0,2-15" for a list of CPUs in order.
std::string Ranges(const std::vector<int>& cpus)
{
    std::string text;
    // Each pass writes one run: for 0, 2, 3, 4 the first writes "0", the second starts at 2,
    // reaches 4 and adds ",2-4".
    for (std::size_t at = 0; at < cpus.size();) {
        std::size_t last = at;
        while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) {
            ++last;
        }
        text += (text.empty() ? "" : ",") + std::to_string(cpus[at]) +
            (last > at ? "-" + std::to_string(cpus[last]) : std::string());
        at = last + 1;
    }
    return text;
}

} // namespace

bool StartLoad(std::uint32_t threads, std::optional<std::uint32_t> avoidCpu, std::string& where, std::string& why)
{
    std::vector<int> cpus;
    if (avoidCpu) {
        // Every online CPU but the measuring one.
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (int cpu = 0; cpu < online && cpu < CPU_SETSIZE; ++cpu) {
            if (static_cast<std::uint32_t>(cpu) != *avoidCpu) {
                cpus.push_back(cpu);
            }
        }
        // Below, an empty list means unpinned, which would let the load onto the measuring CPU.
        if (cpus.empty()) {
            why = "--load needs a CPU besides CPU " + std::to_string(*avoidCpu) + ", which measures";
            return false;
        }
    }
    // Set before the first thread exists, since Spin returns as soon as it reads false.
    spinning = true;
    for (std::uint32_t index = 0; index < threads; ++index) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        if (!cpus.empty()) {
            cpu_set_t one;
            CPU_ZERO(&one);
            // With CPUs 0, 2 and 3, four threads go to 0, 2, 3 and 0 again.
            CPU_SET(cpus[index % cpus.size()], &one);
            pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
        }
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, Spin, nullptr);
        pthread_attr_destroy(&attributes);
        if (error != 0) {
            // Ends the threads already started; the failed one was never added to running, so it
            // is not joined.
            StopLoad();
            why = "cannot start load thread " + std::to_string(index + 1) + " of " + std::to_string(threads) + ": " +
                std::strerror(error);
            return false;
        }
        running.push_back(thread);
    }
    where = cpus.empty() ? "placed by the system" : "on CPUs " + Ranges(cpus);
    return true;
}

void StopLoad()
{
    // Must come before the joins, which would otherwise wait on threads that keep spinning.
    spinning = false;
    for (const pthread_t thread : running) {
        pthread_join(thread, nullptr);
    }
    running.clear();
}
