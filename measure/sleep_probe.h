// The sleep probe, the program's measuring instrument, and the table of the
// three probes a run makes.
#pragma once

#include "timing.h"

#include <cstdint>
#include <span>

// Milliseconds between two tick readings, taken modulo 2^32 and read as a
// signed value, so a series across the counter's wrap still measures true.
std::int32_t ElapsedTicks(std::uint32_t start, std::uint32_t end);

// The probe's average: elapsed ms over the count, in double precision.
double AverageSleep(std::int32_t elapsed, std::int32_t count);

// Sleeps `count` times for `request` ms back to back and returns the average
// real length of one sleep in ms, timed with the tick counter.
double MeasureSleep(std::uint32_t request, std::int32_t count, const TimingCalls& timing = SystemTiming());

// One row of the probe table: what to ask for and what a run prints for it.
struct SleepProbe {
    std::uint32_t request; // ms per Sleep call
    std::int32_t sleeps;
    const char* header;
    const char* resultLabel;
};

// The rows in the order a run makes them; each asks for a nominal second.
std::span<const SleepProbe> SleepProbes();
