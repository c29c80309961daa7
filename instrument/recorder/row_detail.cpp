// A row's sleeps taken in one at a time: its tally, blocks, kept sleeps
// or timeline, and longest.
#include "row_detail.h"

#include <algorithm>

namespace {

// A full block's figure at `percent`, by nearest rank; the block emptied.
std::int64_t BlockFigure(std::vector<std::int64_t>& block, int percent)
{
    // Sorts in place, so the order of sleeps within a block is lost; only the order of the blocks
    // themselves survives, in p50Ns and p99Ns.
    std::sort(block.begin(), block.end());
    const std::int64_t figure = NearestRank(block, percent).value_or(block.back());
    block.clear();
    return figure;
}

// One sleep into the blocks in progress.
void AddToBlocks(RowBlocks& blocks, std::int64_t ns)
{
    // Blocks never sized (the default 0) take nothing in: the fill count could never equal the
    // size, and the vectors would grow with every sleep.
    if (blocks.p50Size <= 0) {
        return;
    }
    blocks.filling50.push_back(ns);
    if (static_cast<std::int64_t>(blocks.filling50.size()) == blocks.p50Size) {
        blocks.p50Ns.push_back(BlockFigure(blocks.filling50, 50));
    }
    blocks.filling99.push_back(ns);
    if (static_cast<std::int64_t>(blocks.filling99.size()) == blocks.p99Size) {
        blocks.p99Ns.push_back(BlockFigure(blocks.filling99, 99));
    }
}

} // namespace

RowBlocks BlocksFor(std::int64_t sleeps)
{
    RowBlocks blocks;
    // For 200 sleeps a tenth is 20, giving ten p50 blocks of 20 but two p99 blocks of 100; a row
    // of 30 never fills a p99 block and has no p99 figure.
    blocks.p50Size = std::clamp(sleeps / BlocksPerRow, BlockSleepsForP50, MostBlockSleeps);
    blocks.p99Size = std::clamp(sleeps / BlocksPerRow, BlockSleepsForP99, MostBlockSleeps);
    return blocks;
}

RowDetail RowDetailFor(std::int32_t sleeps)
{
    RowDetail detail;
    detail.kept = sleeps <= KeptSleepsPerRow;
    detail.blocks = BlocksFor(sleeps);
    if (detail.kept) {
        detail.sleepNs.reserve(static_cast<std::size_t>(sleeps));
    }
    return detail;
}

void TakeInSleep(RowDetail& row, std::int64_t requestNs, const SleepSample& sample, std::int32_t cpuBefore)
{
    const std::int64_t ns = sample.ns;
    Tally(row.tally, ns, requestNs);
    AddToBlocks(row.blocks, ns);
    if (row.kept) {
        row.sleepNs.push_back(ns);
    } else {
        AddToTimeline(row.timeline, ns);
    }
    // The size test comes first, so back() is never read from an empty list. A tie goes behind its
    // equal: 7 into 9, 7, 5 gives 9, 7, 7, and 5 drops out.
    if (row.longest.size() < LongestShown || ns > row.longest.back().ns) {
        const auto place = std::find_if(
            row.longest.begin(), row.longest.end(), [&](const LongSleep& longer) { return ns > longer.ns; });
        row.longest.insert(place, LongSleep{ns, 0, sample.index, sample.endedNs, sample.cpu, cpuBefore});
        if (row.longest.size() > LongestShown) {
            row.longest.pop_back();
        }
    }
}

void EndBlocks(RowBlocks& blocks)
{
    // The sleeps dropped here are still in the row's tally, which took them in first.
    blocks.filling50 = {};
    blocks.filling99 = {};
}
