// A row's detail: every sleep of a row timed with the fine clock, taken in
// one at a time as a run or a replay makes them, and what was read around
// its series.
#pragma once

#include "clocks.h"
#include "sleep_statistics.h"

#include <cstdint>
#include <optional>
#include <vector>

// One of a row's longest sleeps, and where it happened.
struct LongSleep {
    std::int64_t ns = 0;
    std::size_t run = 0; // from 1; 0 until the row is figured among its runs
    std::uint64_t index = 0; // from 1, in its run's row
    std::int64_t endedNs = 0; // since the measurement began
    std::int32_t cpu = -1; // -1 where the system cannot say
    std::int32_t cpuBefore = -1; // the CPU the sleep before woke on (the row's first: where the series began)
};
inline constexpr std::size_t LongestShown = 3;

// A row keeps its sleeps themselves up to this many; a longer one (a row of
// a duration, say) counts them in its tally alone, so that memory stays
// flat however long the run.
inline constexpr std::int64_t KeptSleepsPerRow = 50000;

// A row's sleeps in consecutive blocks, each block's p50 and p99 by
// nearest rank, so that a comparison can see how much the machine varied
// over the row (block to block) rather than only how its sleeps spread. A
// block for the p50 holds a tenth of the row and at least
// BlockSleepsForP50, one for the p99 a tenth and at least
// BlockSleepsForP99; neither more than MostBlockSleeps, so that a long row
// holds many blocks and little memory. A last block that is not full is
// left out.
inline constexpr std::int64_t BlockSleepsForP50 = 5;
inline constexpr std::int64_t BlockSleepsForP99 = 100;
inline constexpr std::int64_t BlocksPerRow = 10;
inline constexpr std::int64_t MostBlockSleeps = 10000;
struct RowBlocks {
    std::int64_t p50Size = 0; // sleeps a block
    std::int64_t p99Size = 0;
    std::vector<std::int64_t> p50Ns; // each block's, in order
    std::vector<std::int64_t> p99Ns;
    std::vector<std::int64_t> filling50; // the blocks in progress, emptied as the row ends
    std::vector<std::int64_t> filling99;
};

// What --detail adds to a row: every sleep timed with the fine clock, and
// the timer's state just before and just after the series.
struct RowDetail {
    bool kept = true; // the sleeps themselves are in sleepNs
    std::vector<std::int64_t> sleepNs; // one per sleep, in order, gaps not counted; while kept
    SleepTally tally; // every sleep, kept or not
    SleepTimeline timeline; // while not kept: every sleep in order, as bins of their extremes
    RowBlocks blocks;
    std::vector<LongSleep> longest; // the longest first, at most LongestShown
    // From the first tick reading to the last sleep's end, gaps counted and
    // the pauses left out: those made to take in a full record of sleeps or
    // to refresh the live view, between two sleeps and counted in neither.
    std::int64_t fineElapsedNs = 0;
    std::int64_t pausedNs = 0;
    // The series it was made in: one, or where ways took turns one a turn,
    // each its own two tick readings.
    std::int32_t series = 1;
    // The timer, the CPU time and the thread's waits around the row's
    // series; of a row made in turns, `after` is `before` and every turn's
    // movement since (the timer as the last turn left it).
    SeriesReadings before;
    SeriesReadings after;
};

// Each sleep as it is taken in, for a file that streams them (--samples):
// its index in the row (from 1), its length, when it ended since the
// measurement began, and the CPU it woke on (-1 where the system cannot say).
struct SleepSample {
    std::uint64_t index;
    std::int64_t ns;
    std::int64_t endedNs;
    std::int32_t cpu;
};

// How a row's sleeps are taken in, one at a time and in order, by a run
// and by a replay of its samples alike. The block sizes of a row planned
// for `sleeps` (a way's turn, where ways take turns, is a p50 block); a
// row's detail as its first series begins, its sleeps to be kept or
// tallied; one sleep into its tally, blocks, kept sleeps or timeline and
// longest (`cpuBefore`: where the sleep before it woke, the row's first:
// where its series began); and as the row ends, the blocks not full left
// out.
RowBlocks BlocksFor(std::int64_t sleeps);
RowDetail RowDetailFor(std::int32_t sleeps);
void TakeInSleep(RowDetail& row, std::int64_t requestNs, const SleepSample& sample, std::int32_t cpuBefore);
void EndBlocks(RowBlocks& blocks);
