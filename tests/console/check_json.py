#!/usr/bin/python3
"""Reads the console twin's --json document on stdin with a real JSON
parser and checks its fields, and each row against the run's own text.

Usage: check_json.py OS RAISE RUNS [DECIMAL-SEPARATOR]
"""
import json
import re
import sys

os_name, raise_asked, run_count = sys.argv[1], sys.argv[2] == "true", int(sys.argv[3])
separator = sys.argv[4] if len(sys.argv) > 4 else "."
REQUESTS = [(1, 1000), (5, 200), (50, 20)]


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


text = sys.stdin.read()
try:
    document = json.loads(text)
except ValueError as error:
    fail("not JSON (%s): %r" % (error, text[:200]))

for field, kind in (("program", str), ("version", str), ("platform", dict), ("clock", dict), ("raise", bool),
                    ("runs", list), ("summary", list)):
    if not isinstance(document.get(field), kind):
        fail("field %s is %r" % (field, document.get(field)))
if document["program"] != "sleep-accuracy-cli" or document["raise"] != raise_asked:
    fail("program or raise: %r %r" % (document["program"], document["raise"]))
platform = document["platform"]
if platform.get("os") != os_name or not platform.get("version") or not platform.get("architecture"):
    fail("platform %r" % platform)
clock = document["clock"]
if os_name == "Linux":
    if not isinstance(clock.get("timer_slack_ns"), int) or "source" not in clock:
        fail("clock %r" % clock)
    if raise_asked != (clock.get("raised_timer_slack_ns") == 1):
        fail("raised slack %r with raise %r" % (clock.get("raised_timer_slack_ns"), raise_asked))
    # Linux has no timeBeginPeriod, so no status of one.
    if "time_begin_period_status" in clock or "power_throttling_opt_out" in clock:
        fail("Windows-only fields on Linux: %r" % clock)
else:
    status = clock.get("time_begin_period_status")
    if raise_asked != (status == 0):
        fail("timeBeginPeriod status %r with raise %r" % (status, raise_asked))
    # What the opt-out call returned, never a bare claim that it applies.
    opt_out = clock.get("power_throttling_opt_out")
    if not (opt_out in ("succeeded", "unavailable") or (opt_out or "").startswith("refused (")):
        fail("power_throttling_opt_out %r" % opt_out)
    if not isinstance(clock.get("power_throttling_opt_out_honoured"), bool):
        fail("power_throttling_opt_out_honoured %r" % clock.get("power_throttling_opt_out_honoured"))

runs = document["runs"]
if len(runs) != run_count:
    fail("%d runs, expected %d" % (len(runs), run_count))
averages = [[], [], []]
for run in runs:
    rows, lines = run["rows"], run["lines"]
    if len(rows) != 3 or len(lines) != 6:
        fail("a run has %d rows and %d lines" % (len(rows), len(lines)))
    for index, (row, (request, sleeps)) in enumerate(zip(rows, REQUESTS)):
        if row["request_ms"] != request or row["sleeps"] != sleeps:
            fail("row %r" % row)
        if not isinstance(row["elapsed_ms"], int) or not isinstance(row["average_ms"], (int, float)):
            fail("row %r" % row)
        if abs(row["elapsed_ms"] / sleeps - row["average_ms"]) > 1e-9:
            fail("average %r is not elapsed / sleeps" % row)
        if not request - 1 <= row["average_ms"] < request + 100:
            fail("implausible average %r" % row)
        # The same run's text, in the user's number format.
        match = re.fullmatch(r"  >%dms平均精度: (\d+(?:%s\d+)?)" % (request, re.escape(separator)), lines[2 * index + 1])
        if lines[2 * index] != "测试%dms精度:" % request or match is None:
            fail("lines %r" % lines)
        if float(match.group(1).replace(separator, ".")) != row["average_ms"]:
            fail("text %r against %r" % (lines[2 * index + 1], row["average_ms"]))
        averages[index].append(row["average_ms"])

summary = document["summary"]
for index, (request, _) in enumerate(REQUESTS):
    values = sorted(averages[index])
    middle = len(values) // 2
    median = values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
    row = summary[index]
    if row["request_ms"] != request or abs(row["median_ms"] - median) > 1e-9 or \
            row["min_ms"] != values[0] or row["max_ms"] != values[-1]:
        fail("summary %r, expected median %r of %r" % (row, median, values))
print("PASS: JSON of %d run(s)" % run_count)
