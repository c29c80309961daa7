// The Linux ways of sleeping: a relative clock_nanosleep (the classic),
// absolute deadlines as cyclictest sleeps, and a timerfd read as event loops
// wait.
#include "mechanisms.h"

#include "units.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

std::string Present()
{
    return {};
}

void Nothing()
{
}

timespec Timespec(std::int64_t nanoseconds)
{
    return {
        static_cast<time_t>(nanoseconds / NanosecondsPerSecond), static_cast<long>(nanoseconds % NanosecondsPerSecond)};
}

// The classic one for a request finer than a millisecond: the same relative
// sleep, resumed with what is left when a signal cuts it short.
void SleepRelative(std::int64_t requestNs, std::int64_t)
{
    timespec remaining = Timespec(requestNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) { }
}

// The fine clock is CLOCK_MONOTONIC in ns, so its readings are deadlines.
void SleepUntilDeadline(std::int64_t requestNs, std::int64_t fromTicks)
{
    const std::int64_t deadline = fromTicks + requestNs;
    const timespec until = Timespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
}

thread_local int timer = -1; // each measuring thread its own (--cpus)

void OpenTimer()
{
    timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0) {
        throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
    }
}

void CloseTimer()
{
    if (timer >= 0) {
        close(timer);
        timer = -1;
    }
}

void WaitForTimer(std::int64_t requestNs, std::int64_t)
{
    itimerspec due{};
    due.it_value = Timespec(requestNs);
    if (timerfd_settime(timer, 0, &due, nullptr) != 0) {
        throw std::runtime_error(std::string("timerfd_settime: ") + std::strerror(errno));
    }
    std::uint64_t expirations = 0;
    while (read(timer, &expirations, sizeof expirations) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("read from a timerfd: ") + std::strerror(errno));
        }
    }
}

std::string TimerfdMissing()
{
    const int probe = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (probe < 0) {
        return std::string("not available on this system (timerfd_create: ") + std::strerror(errno) + ")";
    }
    close(probe);
    return {};
}

constexpr SleepMechanism Mechanisms[] = {
    {ClassicMechanism, "clock_nanosleep, relative", "a relative clock_nanosleep", Present, Nothing, Nothing,
        SleepRelative, 1, true},
    {"deadline", "clock_nanosleep to an absolute deadline (TIMER_ABSTIME)", "an absolute deadline", Present, Nothing,
        Nothing, SleepUntilDeadline, 1},
    {"timerfd", "timerfd_settime, then read", "a timerfd", TimerfdMissing, OpenTimer, CloseTimer, WaitForTimer, 1,
        false, true},
};

} // namespace

std::span<const SleepMechanism> PlatformMechanisms()
{
    return Mechanisms;
}
