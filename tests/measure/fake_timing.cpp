// The fake timing layer: an instant clock and one shared call log.
#include "fake_timing.h"

#include <algorithm>

namespace {

// Consecutive identical sleeps share one entry, "Sleep(1)*1000".
std::uint32_t repeatedRequest = 0;
// Zero means that no series of sleeps is open, so the next sleep starts an entry of its own
// whatever its request.
int repeatedSleeps = 0;

void TIMING_CALL FakeSleep(std::uint32_t request)
{
    auto& log = CallLog();
    const std::string name = "Sleep(" + std::to_string(request) + ")";
    // The last entry must itself be this sleep. Any other call logged in between closes the
    // series, so Sleep(1), PumpEvents, Sleep(1) leaves two "Sleep(1)*1" entries around the pump.
    if (repeatedSleeps > 0 && repeatedRequest == request && !log.empty() && log.back().rfind(name + "*", 0) == 0) {
        ++repeatedSleeps;
        log.back() = name + "*" + std::to_string(repeatedSleeps);
    } else {
        repeatedRequest = request;
        repeatedSleeps = 1;
        log.push_back(name + "*1");
    }
    const std::uint32_t ticks = Clock().sleepCost ? Clock().sleepCost(request) : request;
    Clock().now += ticks;
    // Without a fineSleepCost the fine clock follows the ticks charged, not the request: 16 ticks
    // add 16,000,000 ns. The cast comes first, as a 32-bit product would wrap from 4295 ticks on.
    Clock().fineNs += Clock().fineSleepCost ? Clock().fineSleepCost(request) : std::int64_t{ticks} * 1000000;
}

std::uint32_t TIMING_CALL FakeGetTickCount()
{
    CallLog().push_back("GetTickCount");
    // Taken before the hook runs, so a hook that moves the clock changes later readings but not
    // this one.
    const std::uint32_t reading = Clock().now;
    if (Clock().onTick) {
        Clock().onTick(reading);
    }
    return reading;
}

std::uint32_t TIMING_CALL FakeTimeBeginPeriod(std::uint32_t period)
{
    // Logged before the hook, so the entry stands even when the hook throws.
    CallLog().push_back("timeBeginPeriod(" + std::to_string(period) + ")");
    if (Clock().onBeginPeriod) {
        Clock().onBeginPeriod(period);
    }
    return TimerNoError;
}

std::uint32_t TIMING_CALL FakeTimeEndPeriod(std::uint32_t period)
{
    CallLog().push_back("timeEndPeriod(" + std::to_string(period) + ")");
    return TimerNoError;
}

constexpr TimingCalls Fake{
    .Sleep = FakeSleep,
    .GetTickCount = FakeGetTickCount,
    .timeBeginPeriod = FakeTimeBeginPeriod,
    .timeEndPeriod = FakeTimeEndPeriod,
};

} // namespace

std::vector<std::string>& CallLog()
{
    static std::vector<std::string> log;
    return log;
}

int CountLogged(const std::string& entry)
{
    return static_cast<int>(std::count(CallLog().begin(), CallLog().end(), entry));
}

FakeClock& Clock()
{
    static FakeClock clock;
    return clock;
}

void ResetFakeTiming(std::uint32_t startTick)
{
    Clock() = FakeClock{};
    Clock().now = startTick;
    CallLog().clear();
    // The new log is empty, so a count left from before must not be carried on.
    repeatedSleeps = 0;
}

const TimingCalls& FakeTiming()
{
    return Fake;
}

std::int64_t FakeFineNow()
{
    ++Clock().fineReads;
    // The cost is added before the reading is returned, so each reading includes its own cost.
    Clock().fineNs += Clock().fineReadCost;
    return Clock().fineNs;
}
