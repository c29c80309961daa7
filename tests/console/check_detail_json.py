#!/usr/bin/python3
"""Reads the console twin's --json --detail document on stdin and checks the
per-sleep statistics of every row against sane bounds of real clocks, and
the CSV of --samples (if given) against the same runs.

Usage: check_detail_json.py RUNS [SAMPLES-CSV]
"""
import csv
import json
import math
import sys

run_count = int(sys.argv[1])
samples_path = sys.argv[2] if len(sys.argv) > 2 else None
REQUESTS = [(1, 1000), (5, 200), (50, 20)]


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


document = json.load(sys.stdin)
if document.get("detail") is not True or not isinstance(document.get("warnings"), list):
    fail("detail %r, warnings %r" % (document.get("detail"), document.get("warnings")))
clock = document["clock"]
fine = clock.get("fine_clock")
if not isinstance(fine, dict) or fine.get("frequency_hz", 0) <= 0 or not fine.get("name"):
    fail("fine clock %r" % fine)
if not clock.get("tick_step_ms", 0) > 0:
    fail("tick step %r" % clock.get("tick_step_ms"))
# Windows' tick counter moves with the clock interrupt (10 to 15.6 ms): a
# step read from one short watch (1 to 6 ms under Wine) made warnings come
# and go from run to run.
if document["platform"]["os"] == "Windows" and clock["tick_step_ms"] < 10:
    fail("tick step %r below the clock interrupt's" % clock["tick_step_ms"])
if not isinstance(document["platform"].get("cpus"), int) or document["platform"]["cpus"] < 1:
    fail("cpus %r" % document["platform"].get("cpus"))
warnings = document["warnings"]
if document.get("format_version") != 2:
    fail("format_version %r" % document.get("format_version"))
# Each warning is data: a kind, the sentence, and its figures.
for w in warnings:
    if not isinstance(w, dict) or not w.get("kind") or not w.get("message"):
        fail("warning %r" % w)

for run_index, run in enumerate(document["runs"]):
    for row, (request, sleeps) in zip(run["rows"], REQUESTS):
        s = row["samples"]
        where = "run %d, %d ms row" % (run_index + 1, request)
        if s["count"] != sleeps or s["percentile_method"] != "nearest-rank":
            fail("%s: %r" % (where, s))
        if not 0 < s["min_ms"] <= s["p50_ms"] <= s["p90_ms"] <= s["max_ms"]:
            fail("%s: order statistics out of order: %r" % (where, s))
        if (s["p99_ms"] is None) != (sleeps < 100):
            fail("%s: p99 %r with %d sleeps" % (where, s["p99_ms"], sleeps))
        if s["p99_ms"] is not None and not s["p90_ms"] <= s["p99_ms"] <= s["max_ms"]:
            fail("%s: p99 %r" % (where, s))
        if (s["p99_9_ms"] is None) != (sleeps < 1000):
            fail("%s: p99.9 %r with %d sleeps" % (where, s["p99_9_ms"], sleeps))
        if not s["min_ms"] <= s["mean_ms"] <= s["max_ms"] or not s["stddev_ms"] >= 0:
            fail("%s: mean or spread %r" % (where, s))
        # A sleep lasts at least about its request on every system tried; far
        # more than a second would be a broken clock.
        if not request - 1 <= s["min_ms"] or not s["max_ms"] < request + 1000:
            fail("%s: implausible lengths %r" % (where, s))
        if not 0 <= s["early"] <= sleeps:
            fail("%s: early %r" % (where, s["early"]))
        early = [w for w in warnings if w["kind"] == "early_sleeps" and w["run"] == run_index + 1
                 and w["request_ms"] == request]
        if (s["early"] > 0) != bool(early) or (early and early[0]["early"] != s["early"]):
            fail("%s: %d early sleeps and the warnings %r" % (where, s["early"], warnings))
        histogram = s["histogram"]
        if sum(histogram["counts_by_start_ns"].values()) + histogram["overflow"] != sleeps:
            fail("%s: histogram %r" % (where, histogram))
        if any(int(start) % histogram["width_ns"] for start in histogram["counts_by_start_ns"]):
            fail("%s: buckets not aligned to %d ns" % (where, histogram["width_ns"]))
        # The fine clock and the tick counter over the same series agree
        # within the tick counter's quantisation, or a warning says they do not.
        apart = abs(s["fine_average_ms"] - s["tick_average_ms"])
        disagree = [w for w in warnings if w["kind"] == "clocks_disagree" and w["request_ms"] == request]
        if apart > s["tick_bound_ms"] * 1.01 + 1e-6 and not disagree:
            fail("%s: fine %r and tick %r averages apart by more than %r, and no warning says so"
                 % (where, s["fine_average_ms"], s["tick_average_ms"], s["tick_bound_ms"]))
        if not math.isclose(s["fine_average_ms"], s["fine_elapsed_ns"] / 1e6 / sleeps, rel_tol=1e-9):
            fail("%s: fine average %r" % (where, s))
        if abs(s["mean_ms"] - s["fine_average_ms"]) > 1e-6:
            fail("%s: the samples' mean %r is not the series' fine average %r" % (where, s["mean_ms"], s))

if samples_path:
    with open(samples_path, newline="") as samples:
        rows = list(csv.reader(samples))
    if rows[0] != ["run", "request_ms", "index", "duration_ns", "ended_ns", "cpu"]:
        fail("CSV header %r" % rows[0])
    expected = [(str(run), str(request), str(index))
                for run in range(1, run_count + 1) for request, sleeps in REQUESTS for index in range(1, sleeps + 1)]
    if [tuple(row[:3]) for row in rows[1:]] != expected:
        fail("CSV rows are not every sleep of every run in order (%d rows)" % (len(rows) - 1))
    cpus = document["platform"]["cpus"]
    previous_end = 0
    for row in rows[1:]:
        if not row[3].isdigit() or int(row[3]) <= 0:
            fail("CSV duration %r" % row)
        # Back to back, each sleep ends at least its own length after the last.
        if not row[4].isdigit() or int(row[4]) - previous_end < int(row[3]):
            fail("CSV end %r after the previous end %d" % (row, previous_end))
        previous_end = int(row[4])
        if not row[5].isdigit() or (cpus is not None and int(row[5]) >= cpus):
            fail("CSV CPU %r (the system has %r)" % (row, cpus))
    # The same sleeps as the document's: their sum is each row's fine span.
    for run_index, run in enumerate(document["runs"]):
        for row, (request, _) in zip(run["rows"], REQUESTS):
            total = sum(int(r[3]) for r in rows[1:] if r[0] == str(run_index + 1) and r[1] == str(request))
            if total != row["samples"]["fine_elapsed_ns"]:
                fail("CSV sum %d against %d for run %d, %d ms" % (total, row["samples"]["fine_elapsed_ns"],
                                                                    run_index + 1, request))
print("PASS: detail of %d run(s)" % run_count)
