// What the Windows timing layer does beside the four calls, for a report
// that states it.
#pragma once

#include <cstdint>

// The opt-out of power throttling for the timer resolution
// (SetProcessInformation, Windows 8 and later), made once before the first
// timeBeginPeriod. Windows 11 (build 22000) and later honour it.
struct TimerOptOut {
    bool available; // the system has the call
    bool succeeded;
    std::uint32_t error; // GetLastError where it failed
};
// Makes the call the first time, and returns that outcome every time.
TimerOptOut KeepTimerResolutionWhenHidden();
