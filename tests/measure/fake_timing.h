// A fake of the timing layer for order and arithmetic tests: an instant clock
// that each Sleep advances, and one log shared with the recording view.
#pragma once

#include "timing.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

std::vector<std::string>& CallLog();

// How many entries of the log are exactly `entry`.
int CountLogged(const std::string& entry);

struct FakeClock {
    std::uint32_t now = 0;
    // How far one Sleep(request) moves the clock; by default the request.
    std::function<std::uint32_t(std::uint32_t request)> sleepCost;
    // Called after each GetTickCount, with the reading; tests use it to act
    // at the start and end of each probe.
    std::function<void(std::uint32_t reading)> onTick;
    std::function<void(std::uint32_t period)> onBeginPeriod;
    // A fine clock in ns beside the tick counter: each Sleep moves it by
    // fineSleepCost, by default by what it moves the tick counter.
    std::int64_t fineNs = 0;
    std::function<std::int64_t(std::uint32_t request)> fineSleepCost;
    std::int64_t fineReadCost = 0; // how far each reading moves it
    int fineReads = 0;
};

FakeClock& Clock();

// Resets the clock and the log.
void ResetFakeTiming(std::uint32_t startTick = 1000);

const TimingCalls& FakeTiming();

// The fine clock's reading, in ns.
std::int64_t FakeFineNow();
