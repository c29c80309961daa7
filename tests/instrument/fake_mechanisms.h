// Ways of sleeping for order and arithmetic tests, on the fake timing layer:
// each logs what it is asked and moves the fake clocks by its request plus
// `extraNs` (or what `extraFor` says for the n-th sleep).
#pragma once

#include "clocks.h"
#include "fake_timing.h"
#include "mechanisms.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace fake_mechanisms {

inline std::int64_t extraNs = 0;
inline std::function<std::int64_t(int)> extraFor;
inline int loggedSleeps = 0;
inline bool failOpen = false;
inline std::string missingReason;
inline std::int64_t tickCarryNs = 0;
inline std::int32_t cpu = 2; // the CPU every sleep wakes on

inline void Reset()
{
    extraNs = 0;
    extraFor = nullptr;
    loggedSleeps = 0;
    failOpen = false;
    tickCarryNs = 0;
    cpu = 2;
    missingReason = "not available on this system (too old)";
}

inline void LogOpen()
{
    CallLog().push_back("open");
    if (failOpen) {
        throw std::runtime_error("the timer cannot be made");
    }
}
inline void LogClose()
{
    CallLog().push_back("close");
}
// A request as the log shows it: "wait(5)" for whole ms, else "wait(500000ns)".
inline std::string WaitEntry(std::int64_t requestNs)
{
    return "wait(" +
        (requestNs % 1000000 == 0 ? std::to_string(requestNs / 1000000) : std::to_string(requestNs) + "ns") + ")";
}
// The tick counter moves by whole ms; what is finer is carried.
inline void AdvanceBy(std::int64_t requestNs)
{
    tickCarryNs += requestNs;
    Clock().now += static_cast<std::uint32_t>(tickCarryNs / 1000000);
    tickCarryNs %= 1000000;
    Clock().fineNs += requestNs;
}
inline void LogSleep(std::int64_t requestNs, std::int64_t)
{
    CallLog().push_back(WaitEntry(requestNs));
    AdvanceBy(requestNs);
    Clock().fineNs += extraFor ? extraFor(++loggedSleeps) : extraNs;
}
inline std::int32_t CurrentCpu()
{
    return cpu;
}
inline std::string Present()
{
    return {};
}
inline std::string Missing()
{
    return missingReason;
}
inline void Nothing()
{
}

} // namespace fake_mechanisms

inline const FineClock FakeFine{FakeFineNow, 1000000000, "fake clock"};

// The run's own Sleep (on the fake layer's Sleep), two logging timers, and
// one this system lacks.
inline const SleepMechanism Classic{ClassicMechanism, "the run's own Sleep", "Sleep", fake_mechanisms::Present,
    fake_mechanisms::Nothing, fake_mechanisms::Nothing, fake_mechanisms::LogSleep, 1, true};
inline const SleepMechanism Logged{"logged", "a logging timer", "the logging timer", fake_mechanisms::Present,
    fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1};
inline const SleepMechanism Timerfd{"timerfd", "a timer file", "a timerfd", fake_mechanisms::Present,
    fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1};
inline const SleepMechanism Absent{"absent", "a timer this system lacks", "the absent timer", fake_mechanisms::Missing,
    fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1};
