#pragma once

#include "timing.h"

#include <cstdint>

// Milliseconds between two tick readings, taken modulo 2^32 and read as a
// signed value, so a series across the counter's wrap still measures true.
std::int32_t ElapsedTicks(std::uint32_t start, std::uint32_t end);

// Sleeps `count` times for `request` ms back to back and returns the average
// real length of one sleep in ms, timed with the tick counter.
double MeasureSleep(std::uint32_t request, std::int32_t count,
                    const TimingCalls& timing = SystemTiming());
