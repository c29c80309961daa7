// Several ways of sleeping measured in turns, and each way's runs with a
// setting held around them all.
#include "recorded_runs.h"

#include "recording.h"
#include "series.h"
#include "sleep_probe.h"

namespace {

// A release that runs however the measurement ends.
class Release {
public:
    explicit Release(const std::function<void()>& release) : release_(release) { }
    ~Release()
    {
        if (release_) {
            release_();
        }
    }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

private:
    const std::function<void()>& release_;
};

} // namespace

void WhileHeld(const HeldSetting& held, const std::function<void()>& measure)
{
    if (held.make) {
        held.make();
    }
    const Release release(held.release);
    measure();
}

namespace {

// One way's row while the ways take turns: its detail held between its
// turns, and what its turns added up to.
struct TurnRow {
    RowDetail detail;
    std::int32_t sleeps = 0;
    std::int32_t ticks = 0; // the turns' tick spans
    bool begun = false;
    bool done = false;
};

// One turn of a row: up to `turnSleeps` of its sleeps, a series of its own.
// A `whole` row is not ended by a stop; a duration counts the row's turns
// alone, their pauses left out.
void TakeTurn(Recording& recording, TurnRow& row, const SleepRequest& request, std::int64_t turnSleeps, bool whole)
{
    Series series(recording, row.detail, request.requestNs, !row.begun);
    for (std::int64_t made = 0; made < turnSleeps && row.sleeps < request.sleeps && !Stopping(whole); ++made) {
        SleepFor(recording, request.requestNs);
        ++row.sleeps;
        if (request.durationNs > 0 && row.detail.fineElapsedNs + series.FineNs() >= request.durationNs) {
            row.done = true;
            break;
        }
    }
    row.ticks += series.Close();
    row.begun = true;
    row.done = row.done || row.sleeps >= request.sleeps || Stopping(whole);
    if (row.done) {
        EndRow(recording, row.detail);
    }
}

// One row of the plan with the ways taking turns at it, a p50 block of
// sleeps a turn, until each way's row is done; each way's row that made a
// sleep added to its run's rows, its tick span the sum of its turns'.
// `turning` is told of each turn before it.
void RowInTurns(Recording& recording, DetailClocks& turn, const std::vector<const SleepMechanism*>& ways,
    const SleepRequest& request, bool testRun, const std::function<void(std::size_t way)>& turning,
    std::vector<std::vector<RowResult>>& made)
{
    const std::int64_t turnSleeps = BlocksFor(request.sleeps).p50Size;
    std::vector<TurnRow> rows(ways.size());
    for (TurnRow& row : rows) {
        row.detail = RowDetailFor(request.sleeps);
    }
    for (bool more = true; more && !Stopping(testRun);) {
        more = false;
        for (std::size_t way = 0; way < ways.size() && !Stopping(testRun); ++way) {
            if (rows[way].done) {
                continue;
            }
            if (turning) {
                turning(way);
            }
            turn.mechanism = ways[way];
            TakeTurn(recording, rows[way], request, turnSleeps, testRun);
            more = more || !rows[way].done;
        }
    }
    for (std::size_t way = 0; way < ways.size(); ++way) {
        TurnRow& row = rows[way];
        if (row.sleeps == 0) {
            continue;
        }
        const std::int32_t elapsed = row.ticks - PausedTicks(row.detail.pausedNs);
        made[way].push_back(
            {request.requestNs, row.sleeps, elapsed, AverageSleep(elapsed, row.sleeps), std::move(row.detail)});
    }
}

// A way's six lines of the test run, under its name, as the window prints
// them.
void PrintTestRunLines(bool raise, const RunObserver& observer, const SleepMechanism& way, RunResult& result)
{
    if (observer.linesOf) {
        observer.linesOf(way);
    }
    ConsoleView lines(raise, observer, result);
    const std::span<const SleepProbe> probes = SleepProbes();
    for (std::size_t row = 0; row < result.rows.size(); ++row) {
        lines.PrintLine(probes[row].header);
        lines.PrintLine(ResultLine(probes[row], result.rows[row].average));
    }
}

// Several ways in turns: each row made a block of sleeps at a time (a block
// for the p50), way after way, so that whatever the machine does meanwhile
// falls on every way alike. The raise is made once a run for all of them.
// Without requests of one's own these are the test run's rows: a stop ends
// them after their run, and each way's six lines come after it, from its
// rows' tick spans summed over the turns.
std::vector<std::vector<RunResult>> MeasureInTurns(const std::vector<const SleepMechanism*>& ways, int runs, bool raise,
    const TimingCalls& timing, const RunObserver& observer, const DetailClocks& clocks,
    const std::function<void(std::size_t way)>& turning, std::span<const SleepRequest> requests)
{
    const std::vector<SleepRequest> probes = ProbeRequests();
    const bool testRun = requests.empty();
    const std::span<const SleepRequest> plan = testRun ? std::span<const SleepRequest>(probes) : requests;
    DetailClocks turn = clocks;
    ForgetTimerStatus();
    Recording recording(timing, observer, turn, !testRun);
    std::vector<std::vector<RunResult>> results(ways.size());
    for (int run = 0; run < runs && !StopRequested(); ++run) {
        recording.run = static_cast<std::size_t>(run) + 1;
        RunResult noLines;
        ConsoleView view(raise, observer, noLines);
        view.SetCaption(BusyCaption);
        std::vector<std::vector<RowResult>> made(ways.size());
        WhileRaised(raise, timing, observer, [&] {
            for (std::size_t row = 0; row < plan.size() && !Stopping(testRun); ++row) {
                RowInTurns(recording, turn, ways, plan[row], testRun, turning, made);
            }
        });
        view.SetCaption(IdleCaption);
        for (std::size_t way = 0; way < ways.size(); ++way) {
            if (made[way].empty()) {
                continue;
            }
            RunResult result{{}, std::move(made[way])};
            if (testRun) {
                PrintTestRunLines(raise, observer, *ways[way], result);
            }
            results[way].push_back(std::move(result));
        }
    }
    return results;
}

} // namespace

std::vector<MechanismRuns> MeasureMechanisms(const std::vector<const SleepMechanism*>& mechanisms, int runs, bool raise,
    const TimingCalls& timing, const RunObserver& observer, DetailClocks clocks, const HeldSetting& held,
    const std::function<void(const SleepMechanism&)>& starting, std::span<const SleepRequest> requests)
{
    std::vector<MechanismRuns> results;
    std::vector<const SleepMechanism*> ways; // those this system has, in order
    std::vector<std::size_t> wayResult;
    for (const SleepMechanism* mechanism : mechanisms) {
        results.push_back({mechanism, mechanism->missing(), {}});
        if (results.back().missing.empty()) {
            ways.push_back(mechanism);
            wayResult.push_back(results.size() - 1);
        }
    }
    WhileHeld(held, [&] {
        // One way alone has nothing to alternate with: its rows are whole.
        if (ways.size() > 1) {
            std::vector<std::vector<RunResult>> measured = MeasureInTurns(
                ways, runs, raise, timing, observer, clocks,
                [&](std::size_t way) {
                    if (starting) {
                        starting(*ways[way]);
                    }
                },
                requests);
            for (std::size_t way = 0; way < ways.size(); ++way) {
                results[wayResult[way]].runs = std::move(measured[way]);
            }
            return;
        }
        for (std::size_t way = 0; way < ways.size(); ++way) {
            if (starting) {
                starting(*ways[way]);
            }
            if (observer.linesOf) {
                observer.linesOf(*ways[way]);
            }
            clocks.mechanism = ways[way];
            results[wayResult[way]].runs = MeasureRuns(runs, raise, timing, observer, &clocks, requests);
        }
    });
    for (MechanismRuns& result : results) {
        if (result.missing.empty() && result.runs.empty() && StopRequested()) {
            result.missing = "not measured: the measurement was stopped early";
        }
    }
    return results;
}
