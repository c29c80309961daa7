// The ways of sleeping the console twin can set side by side: the classic
// one of the run (Sleep, or the Linux relative clock_nanosleep) and those
// this platform adds. One file per platform holds its table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct SleepMechanism {
    const char* name; // as --mechanism names it
    const char* description; // what it calls, for people
    const char* label; // in a sentence: "the waitable timer"
    // Empty when this system has it, else why not.
    std::string (*missing)();
    // Around each row's series and outside it: what the mechanism holds for
    // the row (a timer) is made and released. open throws std::runtime_error
    // when it cannot; close may be called without an open.
    void (*open)();
    void (*close)();
    // One sleep of `requestNs`, measured from the fine clock's reading
    // `fromTicks` (a mechanism with deadlines waits until then + the
    // request). The classic one sleeps whole milliseconds through the run's
    // own Sleep; this is what it calls for a finer request, null where it
    // takes none.
    void (*sleep)(std::int64_t requestNs, std::int64_t fromTicks);
    // The unit its requests come in: a request must be a whole number of it.
    std::int64_t stepNs;
    // The classic one, which sleeps whole milliseconds through the run's
    // own Sleep (its twin under --load too).
    bool classic = false;
    // Its wake takes no timer slack whatever the thread's (Linux: a
    // timerfd's expiry).
    bool slackFree = false;
    // Its wake waits for a tick of the timer interval, up to one interval
    // late (Windows: a waitable timer that is not high-resolution).
    bool intervalBound = false;
};

// This platform's mechanisms, the classic one first.
std::span<const SleepMechanism> PlatformMechanisms();

// The classic mechanism's name.
inline constexpr const char* ClassicMechanism = "sleep";

// Whether `mechanism` is the classic one, which sleeps through the run's
// own Sleep.
inline bool IsClassic(const SleepMechanism& mechanism)
{
    return mechanism.classic;
}
