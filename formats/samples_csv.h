// Every sleep as CSV, one line per sleep, written as the sleeps are taken
// in, so that a run of hours keeps none of them in memory; and read back,
// for a replay of the measurement.
#pragma once

#include "recorded_runs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Run and index count from 1; measured by mechanism, each line begins with
// the mechanism's name, and on every CPU at once (--cpus) then with the CPU
// its thread was pinned to (`thread_cpu`). Each sleep ends `ended_ns` after
// the measurement began, on CPU `cpu` (empty where the system cannot say).
inline constexpr const char* SamplesCsvHeader = "run,request_ms,index,duration_ns,ended_ns,cpu";
std::string SamplesCsvFirstLine(bool byMechanism, bool byCpu = false);
// The block's lines, appended to `csv`, each beginning with the block's
// mechanism where it has one (a measurement by mechanism).
void AppendSamplesCsv(std::string& csv, const SampleBlock& block);

// One row of one way (on one CPU) in one run, as the file holds it: its
// sleeps in order, indices from 1.
struct RecordedRow {
    std::string mechanism; // empty where the file names none
    std::int32_t threadCpu = -1; // -1 where the file names none
    std::size_t run = 1;
    std::int64_t requestNs = 0;
    std::vector<SleepSample> sleeps;
};

// A samples file read back: which columns it had, and every row in the
// order its first line came.
struct RecordedSamples {
    bool byMechanism = false;
    bool byCpu = false;
    std::vector<RecordedRow> rows;
};

// What a samples file may hold, so that reading one never takes memory
// without bound: a line of at most LongestSamplesLine bytes, at most
// MostReplayedSleeps sleeps in all (as many as a measurement keeps), a way's
// name of [A-Za-z0-9._-] and at most LongestWayName bytes, at most
// MostRecordedWays ways, a sleep or its end at most LongestRecordedNs, CPUs
// up to HighestRecordedCpu, runs up to MostRecordedRuns.
inline constexpr std::size_t LongestSamplesLine = 256;
inline constexpr std::size_t MostReplayedSleeps = 10000000;
inline constexpr std::size_t LongestWayName = 48;
inline constexpr std::size_t MostRecordedWays = 16;
inline constexpr std::int64_t LongestRecordedNs = 8LL * 24 * 3600 * 1000000000;
inline constexpr std::uint32_t HighestRecordedCpu = 4095;
inline constexpr std::size_t MostRecordedRuns = 1000;

// Reads a file --samples wrote (lines may end in CR LF). False with the
// problem, "line N: why", for anything else: another header, a line of
// another number of fields, a field that is not a number in its range, a
// row's sleeps out of order, a run or a row that comes back after the next
// began, rows of a run in another order than the first's; `samples` is then
// left as it was.
bool ParseSamplesCsv(const std::string& text, RecordedSamples& samples, std::string& problem);
