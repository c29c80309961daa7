// Load threads on Linux: POSIX threads spinning on one flag.
#include "load.h"
#include "load_threads.h"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <vector>

namespace {

std::atomic<bool> spinning{false};
constexpr std::size_t LoadThreadStackBytes = 64 * 1024;
std::vector<pthread_t> running;

void* Spin(void*)
{
    // A new thread inherits its creator's nice value (per thread on Linux):
    // the load runs as an ordinary program's would, whatever the measuring
    // thread was raised to. Back to 0 from below is always allowed.
    [[maybe_unused]] const int ordinary = setpriority(PRIO_PROCESS, 0, 0);
    while (spinning.load(std::memory_order_relaxed)) { }
    return nullptr;
}

} // namespace

bool StartLoadThreads(std::uint32_t threads, const std::vector<std::uint32_t>& cpus, std::string& why)
{
    spinning = true;
    for (std::uint32_t index = 0; index < threads; ++index) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // Not the creator's policy: a SCHED_FIFO measuring thread could not
        // preempt load threads of its own priority, and the load would be
        // the kernel's real-time throttling rather than a busy system.
        const sched_param ordinary{};
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
        pthread_attr_setschedparam(&attributes, &ordinary);
        // A spin needs next to no stack; a small one keeps the threads within
        // a locked-memory limit (--lock-memory locks every future mapping).
        pthread_attr_setstacksize(&attributes, LoadThreadStackBytes);
        if (!cpus.empty()) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpus[index % cpus.size()], &one);
            pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
        }
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, Spin, nullptr);
        pthread_attr_destroy(&attributes);
        if (error != 0) {
            StopLoad();
            why = "cannot start load thread " + std::to_string(index + 1) + " of " + std::to_string(threads) + ": " +
                std::strerror(error);
            return false;
        }
        running.push_back(thread);
    }
    return true;
}

void StopLoad()
{
    spinning = false;
    for (const pthread_t thread : running) {
        pthread_join(thread, nullptr);
    }
    running.clear();
}
