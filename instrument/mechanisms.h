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
    // One sleep of `milliseconds`, measured from the fine clock's reading
    // `fromTicks` (a mechanism with deadlines waits until then + the
    // request). Null for the classic one: the run's own Sleep.
    void (*sleep)(std::uint32_t milliseconds, std::int64_t fromTicks);
};

// This platform's mechanisms, the classic one first.
std::span<const SleepMechanism> PlatformMechanisms();

// The classic mechanism's name.
inline constexpr const char* ClassicMechanism = "sleep";
