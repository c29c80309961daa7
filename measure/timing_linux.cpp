// Linux equivalents of the Windows timing calls.
#include "timing.h"

#include "timer_slack_linux.h"

#include <cerrno>
#include <ctime>
#include <map>
#include <sys/prctl.h>

namespace {

void TIMING_CALL LinuxSleep(std::uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A relative sleep, resumed with what is left when a signal cuts it short.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) { }
}

std::uint32_t TIMING_CALL LinuxGetTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(milliseconds); // wraps like the Windows counter
}

// The thread's timer slack is how late the kernel may wake a sleeper; the
// finest slack is the Linux counterpart of a 1 ms timer resolution request.
constexpr unsigned long FinestTimerSlackNs = 1;

std::map<std::uint32_t, std::uint32_t> activeRequests; // period -> count
unsigned long slackBeforeRequests = 0;

std::uint32_t TIMING_CALL LinuxTimeBeginPeriod(std::uint32_t period)
{
    if (period == 0) {
        return TimerNoCanDo;
    }
    if (activeRequests.empty()) {
        unsigned long current = 0;
        if (!ReadTimerSlack(current) || prctl(PR_SET_TIMERSLACK, FinestTimerSlackNs, 0, 0, 0) != 0) {
            return TimerNoCanDo;
        }
        slackBeforeRequests = current;
    }
    ++activeRequests[period];
    return TimerNoError;
}

std::uint32_t TIMING_CALL LinuxTimeEndPeriod(std::uint32_t period)
{
    const auto request = activeRequests.find(period);
    if (request == activeRequests.end()) {
        return TimerNoCanDo;
    }
    if (--request->second == 0) {
        activeRequests.erase(request);
    }
    if (activeRequests.empty()) {
        prctl(PR_SET_TIMERSLACK, slackBeforeRequests, 0, 0, 0);
    }
    return TimerNoError;
}

constexpr TimingCalls LinuxTiming{
    .Sleep = LinuxSleep,
    .GetTickCount = LinuxGetTickCount,
    .timeBeginPeriod = LinuxTimeBeginPeriod,
    .timeEndPeriod = LinuxTimeEndPeriod,
};

} // namespace

const TimingCalls& SystemTiming()
{
    return LinuxTiming;
}
