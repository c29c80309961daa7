// The four platform timing calls the measurement relies on, behind one table
// so that tests can substitute a fake and the probe pays one indirect call.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define TIMING_CALL __stdcall // the Windows functions themselves sit in the table
#else
#define TIMING_CALL
#endif

// Status values of timeBeginPeriod / timeEndPeriod, as Windows defines them.
inline constexpr std::uint32_t TimerNoError = 0;
inline constexpr std::uint32_t TimerNoCanDo = 97;

struct TimingCalls {
    void(TIMING_CALL* Sleep)(std::uint32_t milliseconds);
    std::uint32_t(TIMING_CALL* GetTickCount)();
    std::uint32_t(TIMING_CALL* timeBeginPeriod)(std::uint32_t period);
    std::uint32_t(TIMING_CALL* timeEndPeriod)(std::uint32_t period);
};

// The platform's own calls. On Windows each entry binds its function on first
// use and then holds the system function itself. A function that cannot be
// bound throws std::runtime_error naming the DLL and the function.
const TimingCalls& SystemTiming();
