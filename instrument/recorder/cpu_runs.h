// Every CPU of a list measured at once (--cpus): a thread pinned to each,
// every one making the same runs through the same rows and ways.
#pragma once

#include "recorded_runs.h"

#include <cstdint>
#include <span>
#include <vector>

struct CpuMeasurement {
    std::vector<std::uint32_t> cpus;
    std::vector<const SleepMechanism*> mechanisms; // empty: the test run's own Sleep
    int runs = 1;
    bool raise = false;
    const TimingCalls* timing = nullptr;
    DetailClocks clocks; // each thread a copy, its samples told under one lock
    std::span<const SleepRequest> requests = {};
    // What makes the threads: RunOnCpus (cpu_threads.h), or a test's stand-in.
    bool (*runOnCpus)(
        std::span<const std::uint32_t> cpus, const std::function<void(std::size_t)>& work, std::string& why) = nullptr;
    // The threads run at the same time and every series (a row, or a way's
    // turn) begins on all of them together; a stand-in that runs them one
    // after another clears it.
    bool atOnce = true;
    // Made once before each series of every thread, with the way it is
    // made by (the load started or stopped); may be empty. Where it throws,
    // every thread ends with what it threw.
    std::function<void(const SleepMechanism*)> seriesBegins = {};
};

// Each CPU's ways, CPU after CPU in the list's order, each with its `cpu`.
// The threads keep in step: each series waits until every thread still
// measuring has come to its own.
// The raise and `held` are made once, on the calling thread, around all the
// threads (on Linux a thread takes its maker's timer slack and priority;
// on Windows the resolution is the process's). The observer is told only
// of the busy state and the raise, on the calling thread; no lines are
// printed. Throws std::runtime_error where a thread cannot be started or a
// way fails on one (the others stopped first).
std::vector<MechanismRuns> MeasureOnCpus(
    const CpuMeasurement& measurement, const RunObserver& observer, const HeldSetting& held);
