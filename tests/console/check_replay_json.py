#!/usr/bin/env python3
"""The sleep-derived parts of a live run's JSON against its replay's.

check_replay_json.py LIVE REPLAY [--samples-only]

Compared, for every measured way (and CPU) and every row, over each run
and pooled: the `samples` statistics (count, min, p50, p90, p99, p99.9,
max, mean, stddev, early, how they were figured), the histogram where
both have the same bucket width (a replay has no timer, so its buckets
are the fixed 25 us), and the longest sleeps (length, run, index, when
each ended, the CPU it woke on; the CPU before it where the replay knows
it). Unless --samples-only, also the verdicts across the ways and across
the CPUs, the load's comparison and the thresholds. With --samples-only
the statistics alone, for a recording whose verdicts were made by an
earlier rule, its decimals to 12 significant digits (another build's
floating point may round the last one otherwise). And of the replay: nothing a live run alone reads (the
system, the timer, the tick and fine spans, why the sleeps were late).
"""
import json
import sys

STATISTICS = ["count", "min_ms", "p50_ms", "p90_ms", "p99_ms", "p99_9_ms", "max_ms", "mean_ms", "stddev_ms",
              "early", "percentile_method", "figured_from"]
LIVE_ONLY_ROW = ["paused_ns", "fine_elapsed_ns", "fine_average_ms", "tick_average_ms", "tick_bound_ms",
                 "system_busy_share", "late", "timer_before", "timer_after"]
LIVE_ONLY_TOP = ["platform", "clock", "summary", "scheduling"]


def ways(document):
    """Each measured way's rows, by way (and CPU) name: its runs and pooled."""
    found = {}
    for way in document.get("mechanisms") or [{"name": "sleep", "cpu": None, "available": True,
                                               "runs": document["runs"], "pooled": document["pooled"]}]:
        if way.get("available") is False:
            continue
        found[(way["name"], way["cpu"])] = way
    if document.get("cpus") and not document.get("mechanisms"):
        found = {(cpu["mechanism"], cpu["cpu"]): cpu for cpu in document["cpus"]["each"]}
    return found


def rows_of(way):
    for number, run in enumerate(way["runs"]):
        for row in run["rows"]:
            yield ("run %d" % (number + 1), row["request_ms"]), row
    for row in way["pooled"]:
        yield ("pooled", row["request_ms"]), row


def compare_samples(live, replay, problems, samples_only):
    live_ways, replay_ways = ways(live), ways(replay)
    if set(live_ways) != set(replay_ways):
        problems.append("ways %s, replayed %s" % (sorted(map(str, live_ways)), sorted(map(str, replay_ways))))
        return
    for name, way in live_ways.items():
        replayed = dict(rows_of(replay_ways[name]))
        for key, row in rows_of(way):
            where = "%s %s %s ms" % (name, key[0], key[1])
            if key not in replayed:
                problems.append(where + ": not replayed")
                continue
            a, b = row["samples"], replayed[key]["samples"]
            for figure in STATISTICS:
                one, other = a.get(figure), b.get(figure)
                if samples_only and isinstance(one, float) and isinstance(other, float):
                    one, other = float("%.12g" % one), float("%.12g" % other)
                if one != other:
                    problems.append("%s: %s %s, replayed %s" % (where, figure, a.get(figure), b.get(figure)))
            for figure in LIVE_ONLY_ROW:
                if b.get(figure) is not None:
                    problems.append("%s: the replay claims %s %s" % (where, figure, b.get(figure)))
            if samples_only:
                continue
            if a["histogram"]["width_ns"] == b["histogram"]["width_ns"] and a["histogram"] != b["histogram"]:
                problems.append(where + ": another histogram")
            for one, other in zip(a["longest"], b["longest"]):
                known = {k: v for k, v in other.items() if not (k == "cpu_before" and v is None)}
                if {k: one[k] for k in known} != known:
                    problems.append("%s: longest %s, replayed %s" % (where, one, other))
            if len(a["longest"]) != len(b["longest"]):
                problems.append(where + ": another number of longest sleeps")


def compare_verdicts(live, replay, problems):
    for part in ["verdicts", "thresholds"]:
        if live.get(part) != replay.get(part):
            problems.append("%s differ:\n%s\n%s" % (part, live.get(part), replay.get(part)))
    if (live.get("cpus") or {}).get("verdicts") != (replay.get("cpus") or {}).get("verdicts"):
        problems.append("the verdicts across the CPUs differ")
    if (live.get("load") or {}).get("rows") != (replay.get("load") or {}).get("rows"):
        problems.append("the load's comparisons differ")


def main():
    live, replay = (json.load(open(path, encoding="utf-8")) for path in sys.argv[1:3])
    samples_only = "--samples-only" in sys.argv
    problems = []
    compare_samples(live, replay, problems, samples_only)
    if not samples_only:
        compare_verdicts(live, replay, problems)
    for key in LIVE_ONLY_TOP:
        if replay.get(key) is not None:
            problems.append("the replay claims %s: %s" % (key, replay[key]))
    if not replay.get("replay") or not replay["replay"].get("unknown"):
        problems.append("the replay does not say it is one")
    if problems:
        print("\n".join(problems[:40]))
        sys.exit(1)


main()
