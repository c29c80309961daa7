// The null host: a terminal that takes every line and shows none, and a
// system with nothing to measure by (a tick counter that stands still,
// sleeps that return at once, no fine clock, no timer to set, no CPU
// readings, no scheduling, no load). The program runs on it whole and says
// what it lacks; a host of one's own starts from it and sets what it has.
#include "console_twin.h"

namespace {

bool TakeOut(const std::string&, std::string&)
{
    return true;
}

void TakeErr(const std::string&)
{
}

void NoBusy(bool)
{
}

std::size_t NoTerminal(bool)
{
    return 0;
}

bool OpenOut()
{
    return true;
}

void NoInterrupt(bool)
{
}

void TIMING_CALL NoSleep(std::uint32_t)
{
}

std::uint32_t TIMING_CALL StillTicks()
{
    return 0;
}

std::uint32_t TIMING_CALL NoPeriod(std::uint32_t)
{
    return TimerNoCanDo;
}

const TimingCalls& NullTiming()
{
    static constexpr TimingCalls timing{NoSleep, StillTicks, NoPeriod, NoPeriod};
    return timing;
}

std::string Present()
{
    return {};
}

void Nothing()
{
}

// The classic way alone: it sleeps through the null timing's Sleep.
std::span<const SleepMechanism> ClassicAlone()
{
    static const SleepMechanism classic[] = {{ClassicMechanism, "the timing layer's Sleep, which returns at once",
        "Sleep", Present, Nothing, Nothing, nullptr, 1000000, true}};
    return classic;
}

SystemFacts NoFacts()
{
    return {};
}

FineClock NoFineClock()
{
    return {nullptr, 0, "none on this host"};
}

TimerState NoTimer()
{
    return {};
}

double WholeMs()
{
    return 1.0;
}

std::int64_t Epoch()
{
    return 0;
}

bool NoResolution(std::uint32_t, std::uint32_t&, std::string& why)
{
    why = "this host has no timer to set";
    return false;
}

bool NoSlack(std::uint64_t, std::string& why)
{
    why = "this host has no timer to set";
    return false;
}

std::int32_t NoCpu()
{
    return -1;
}

std::optional<CpuTimes> NoCpuTimes()
{
    return std::nullopt;
}

std::optional<ThreadWaits> NoWaits()
{
    return std::nullopt;
}

bool NoPin(std::uint32_t, std::string& why)
{
    why = "this host has no CPUs to pin to";
    return false;
}

bool NoPriority(Priority, std::string& why)
{
    why = "this host has no scheduling to change";
    return false;
}

bool NoLock(std::string& why)
{
    why = "this host has no memory to lock";
    return false;
}

std::string NoDescription(Priority)
{
    return "as the host left it";
}

bool NoLoad(std::uint32_t, std::span<const std::uint32_t>, std::string&, std::string& why)
{
    why = "this host has no threads to load it with";
    return false;
}

std::optional<CpuTimes> NoCpuTimesOf(std::uint32_t)
{
    return std::nullopt;
}

std::vector<std::uint32_t> NoCpus()
{
    return {};
}

bool NoThreads(std::span<const std::uint32_t>, const std::function<void(std::size_t)>&, std::string& why)
{
    why = "this host has no threads to measure on";
    return false;
}

} // namespace

const ConsoleHost& NullHost()
{
    static const ConsoleHost host{
        .writeOut = TakeOut,
        .writeErr = TakeErr,
        .showBusy = NoBusy,
        .terminalColumns = NoTerminal,
        .outIsOpen = OpenOut,
        .endOnInterrupt = NoInterrupt,
        .timing = NullTiming,
        .mechanisms = ClassicAlone,
        .readSystemFacts = NoFacts,
        .fineClock = NoFineClock,
        .readTimerState = NoTimer,
        .tickStepMs = WholeMs,
        .unixSeconds = Epoch,
        .holdTimerResolution = NoResolution,
        .holdTimerSlack = NoSlack,
        .releaseTimerSetting = Nothing,
        .currentCpu = NoCpu,
        .readCpuTimes = NoCpuTimes,
        .readCpuTimesOf = NoCpuTimesOf,
        .readThreadWaits = NoWaits,
        .pinToCpu = NoPin,
        .usableCpus = NoCpus,
        .runOnCpus = NoThreads,
        .cpusAtOnce = true,
        .raisePriority = NoPriority,
        .lockMemory = NoLock,
        .restoreScheduling = Nothing,
        .priorityDescription = NoDescription,
        .startLoad = NoLoad,
        .stopLoad = Nothing,
    };
    return host;
}
