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

// Supplies the Linux table of sleeping ways, each row tying a name to a presence check, an open, a
// close and a sleep. The timerfd row's functions share one descriptor: opening makes it, each wait
// arms and reads it, closing releases it, so a wait needs an open before it. The other rows hold
// nothing between sleeps.
std::string Present()
{
    return {};
}

void Nothing()
{
}

// The fine clock is CLOCK_MONOTONIC in ns, so its readings are deadlines.
void SleepUntilDeadline(std::uint32_t milliseconds, std::int64_t fromTicks)
{
    const std::int64_t deadline = fromTicks + std::int64_t{milliseconds} * NanosecondsPerMs;
    const timespec until{
        static_cast<time_t>(deadline / NanosecondsPerSecond), static_cast<long>(deadline % NanosecondsPerSecond)};
    // The deadline is absolute, so a restart after a signal waits for the same moment and adds no
    // drift; one already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
}

int timer = -1;

void OpenTimer()
{
    timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0) {
        throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
    }
}

void CloseTimer()
{
    // Makes a close without an open, or a second close, do nothing.
    if (timer >= 0) {
        close(timer);
        timer = -1;
    }
}

void WaitForTimer(std::uint32_t milliseconds, std::int64_t)
{
    // The interval stays zero, so the timer fires once. 1500 ms becomes 1 s and 500,000,000 ns; a
    // request must be above zero, since a zero value disarms the timer.
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    due.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * NanosecondsPerMs;
    if (timerfd_settime(timer, 0, &due, nullptr) != 0) {
        throw std::runtime_error(std::string("timerfd_settime: ") + std::strerror(errno));
    }
    std::uint64_t expirations = 0;
    // A signal only restarts the read; the timer stays armed with its due time.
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
    {ClassicMechanism, "clock_nanosleep, relative", "a relative clock_nanosleep", Present, Nothing, Nothing, nullptr},
    {"deadline", "clock_nanosleep to an absolute deadline (TIMER_ABSTIME)", "an absolute deadline", Present, Nothing,
        Nothing, SleepUntilDeadline},
    {"timerfd", "timerfd_settime, then read", "a timerfd", TimerfdMissing, OpenTimer, CloseTimer, WaitForTimer},
};

} // namespace

std::span<const SleepMechanism> PlatformMechanisms()
{
    return Mechanisms;
}
