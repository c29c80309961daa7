// Each row's verdict over the ways and across the CPUs.
#include "verdicts.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Each measured mechanism with its figures of row `row`.
std::vector<const MechanismResult*> Measured(
    const std::vector<MechanismResult>& results, std::size_t row, std::optional<std::uint32_t> cpu = std::nullopt)
{
    std::vector<const MechanismResult*> measured;
    for (const MechanismResult& result : results) {
        if (result.missing.empty() && row < result.pooled.size() && result.pooled[row].timed &&
            (!cpu || result.cpu == cpu)) {
            measured.push_back(&result);
        }
    }
    return measured;
}

// The closest median to the request; a tie goes to the lower p99 (or max).
std::size_t Closest(const std::vector<const RowFigures*>& figures)
{
    const auto distance = [](const RowFigures& f) {
        return std::llabs(f.statistics.p50Ns.value_or(f.statistics.maxNs) - f.requestNs);
    };
    const auto tail = [](const RowFigures& f) { return f.statistics.p99Ns.value_or(f.statistics.maxNs); };
    std::size_t best = 0;
    for (std::size_t index = 1; index < figures.size(); ++index) {
        if (distance(*figures[index]) < distance(*figures[best]) ||
            (distance(*figures[index]) == distance(*figures[best]) && tail(*figures[index]) < tail(*figures[best]))) {
            best = index;
        }
    }
    return best;
}

// Each block's median as its distance from the request.
std::vector<std::int64_t> Distances(const RowFigures& row)
{
    std::vector<std::int64_t> distances;
    for (const std::int64_t ns : row.blockP50Ns) {
        distances.push_back(std::llabs(ns - row.requestNs));
    }
    return distances;
}

// `b`'s medians against `a`'s as distances from the request: worse where
// `b`'s lie farther beyond the noise, so `a` is closer.
FigureComparison MedianDistances(const MechanismResult& a, const MechanismResult& b, std::size_t row)
{
    const RowFigures& first = a.pooled[row];
    return CompareBlocks(Distances(first), Distances(b.pooled[row]), b.pooled[row].blockP50Sleeps, b.runs.size());
}

// The call on `medians` (MedianDistances of `a` against another): worse
// where `a` is the closer.
Change MedianCall(const FigureComparison& medians, const RowFigures& a, double alpha = ShiftTestAlpha)
{
    const std::optional<std::int64_t> distance = a.statistics.p50Ns
        ? std::optional<std::int64_t>(a.requestNs + std::llabs(*a.statistics.p50Ns - a.requestNs))
        : std::nullopt;
    return CallChange(medians, a.requestNs, distance, alpha);
}

// The figure of a row that stands for its tail: the p99, else the maximum.
std::int64_t TailNs(const RowFigures& row)
{
    return row.statistics.p99Ns.value_or(row.statistics.maxNs);
}

// The middle of the others' figures, as the drift the comparison allows is
// a share of how late they were.
std::int64_t MiddleOf(std::vector<std::int64_t> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[(figures.size() - 1) / 2];
}

// One CPU's row against all the others', each test's level shared among
// the CPUs.
CpuStanding StandAgainstRest(const std::vector<const MechanismResult*>& measured, std::size_t index, std::size_t row)
{
    const RowFigures& mine = measured[index]->pooled[row];
    std::vector<std::int64_t> restMedians;
    std::vector<std::int64_t> restMedianFigures;
    std::vector<std::int64_t> restTailFigures;
    std::vector<const SleepDistribution*> restSleeps;
    for (std::size_t other = 0; other < measured.size(); ++other) {
        if (other == index) {
            continue;
        }
        const RowFigures& theirs = measured[other]->pooled[row];
        const std::vector<std::int64_t> distances = Distances(theirs);
        restMedians.insert(restMedians.end(), distances.begin(), distances.end());
        restMedianFigures.push_back(theirs.requestNs +
            std::llabs(theirs.statistics.p50Ns.value_or(theirs.statistics.maxNs) - theirs.requestNs));
        restTailFigures.push_back(TailNs(theirs));
    }
    // The reference's sleeps are those of the other CPUs whose tail is no
    // longer than the middle one's: a few slow CPUs among them would hide
    // a tail as long as theirs.
    const std::int64_t middleTail = MiddleOf(restTailFigures);
    for (std::size_t other = 0; other < measured.size(); ++other) {
        if (other != index && TailNs(measured[other]->pooled[row]) <= middleTail) {
            restSleeps.push_back(&measured[other]->pooled[row].distribution);
        }
    }
    CpuStanding standing;
    standing.cpu = measured[index];
    const std::size_t runs = measured[index]->runs.size();
    const auto cpus = static_cast<double>(measured.size());
    standing.p50Change = CompareBlocks(restMedians, Distances(mine), mine.blockP50Sleeps, runs);
    // Measured in step, the CPUs share the machine's drift: no term for it.
    standing.p99Change = CompareTails(restSleeps, middleTail - mine.requestNs, mine, runs);
    standing.p50 = CallChange(standing.p50Change, mine.requestNs, MiddleOf(restMedianFigures), ShiftTestAlpha / cpus);
    standing.p99 = CallTail(standing.p99Change, TailAlpha / cpus);
    standing.worse = standing.p99 == Change::Worse || (standing.p50 == Change::Worse && standing.p99 != Change::Better);
    return standing;
}

// Whether `a`'s p99 is longer than `b`'s by the tail test; never where
// either has too few sleeps for a p99. The ways took turns in one
// measurement, so they share its drift.
bool TailLonger(const MechanismResult& a, const MechanismResult& b, std::size_t row)
{
    const SleepDistribution* const shorter[] = {&b.pooled[row].distribution};
    const FigureComparison change = CompareTails(shorter, a.pooled[row], a.runs.size());
    return CallTail(change, TailAlpha) == Change::Worse;
}

} // namespace

const char* VerdictKindName(RowVerdict::Kind kind)
{
    static constexpr const char* Names[] = {"alone", "closest", "no meaningful difference", "mixed", "cannot tell"};
    return Names[static_cast<int>(kind)];
}

std::optional<CpuVerdict> JudgeCpus(
    const std::vector<MechanismResult>& results, std::size_t row, const SleepMechanism* mechanism)
{
    std::vector<const MechanismResult*> measured;
    for (const MechanismResult* result : Measured(results, row)) {
        if (result->cpu && result->mechanism == mechanism) {
            measured.push_back(result);
        }
    }
    if (measured.size() < 2) {
        return std::nullopt;
    }
    CpuVerdict verdict;
    verdict.mechanism = mechanism;
    verdict.row = row;
    verdict.requestNs = measured.front()->pooled[row].requestNs;
    for (std::size_t index = 0; index < measured.size(); ++index) {
        verdict.cpus.push_back(StandAgainstRest(measured, index, row));
    }
    return verdict;
}

RowVerdict JudgeRow(const std::vector<MechanismResult>& results, std::size_t row, std::optional<std::uint32_t> cpu)
{
    const std::vector<const MechanismResult*> measured = Measured(results, row, cpu);
    RowVerdict verdict;
    if (measured.empty()) {
        return verdict;
    }
    std::vector<const RowFigures*> figures;
    for (const MechanismResult* result : measured) {
        figures.push_back(&result->pooled[row]);
    }
    verdict.requestNs = figures.front()->requestNs;
    const std::size_t best = Closest(figures);
    verdict.best = measured[best];
    if (figures.size() == 1) {
        return verdict;
    }
    verdict.kind = RowVerdict::Kind::Closest;
    bool differs = true;
    for (std::size_t index = 0; index < figures.size(); ++index) {
        if (index == best) {
            continue;
        }
        if (TailLonger(*measured[best], *measured[index], row)) {
            verdict.kind = RowVerdict::Kind::Mixed;
            verdict.lowerTail = measured[index];
            return verdict;
        }
        const FigureComparison medians = MedianDistances(*measured[best], *measured[index], row);
        const Change median = MedianCall(medians, *figures[best]);
        if (median == Change::CannotTell) {
            if (verdict.kind == RowVerdict::Kind::Closest) {
                verdict.kind = RowVerdict::Kind::CannotTell;
                verdict.unsure = medians;
            }
        } else if (median != Change::Worse) {
            differs = false;
        }
    }
    if (!differs) {
        verdict.kind = RowVerdict::Kind::NoDifference;
    }
    return verdict;
}
