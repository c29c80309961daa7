#!/usr/bin/python3
"""Reads the console twin's --json --compare document on stdin and checks
every mechanism: the platform's names in order, each measured one with the
per-sleep statistics of every row, each missing one with its reason.

Usage: check_compare_json.py OS PHASE
"""
import json
import sys

os_name, phase = sys.argv[1], sys.argv[2]
NAMES = {"Linux": ["sleep", "deadline", "timerfd"], "Windows": ["sleep", "waitable", "high-resolution"]}
REQUESTS = [(1, 1000), (5, 200), (50, 20)]


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


document = json.load(sys.stdin)
if document.get("phase") != phase:
    fail("phase %r" % document.get("phase"))
mechanisms = document.get("mechanisms")
if [m.get("name") for m in mechanisms or []] != NAMES[os_name]:
    fail("mechanisms %r" % [m.get("name") for m in mechanisms or []])
measured = 0
for mechanism in mechanisms:
    if not mechanism["description"]:
        fail("%s has no description" % mechanism["name"])
    if not mechanism["available"]:
        # Only the newest Windows timer may be missing, and then with a reason.
        if mechanism["name"] != "high-resolution" or "not available on this system" not in (mechanism["reason"] or ""):
            fail("%s missing: %r" % (mechanism["name"], mechanism["reason"]))
        if mechanism["runs"] is not None:
            fail("%s missing, yet with runs" % mechanism["name"])
        continue
    measured += 1
    if mechanism["reason"] is not None or len(mechanism["runs"]) != 1:
        fail("%s: %r" % (mechanism["name"], mechanism))
    for row, (request, sleeps) in zip(mechanism["runs"][0]["rows"], REQUESTS):
        s = row["samples"]
        where = "%s, %d ms" % (mechanism["name"], request)
        if row["request_ms"] != request or s["count"] != sleeps:
            fail("%s: %r" % (where, row))
        if not request - 1 <= s["min_ms"] <= s["p50_ms"] <= s["max_ms"] < request + 1000:
            fail("%s: implausible lengths %r" % (where, s))
        if phase == "random":
            # Every figure that counts the gaps is named for it or left out.
            if s["fine_elapsed_with_gaps_ns"] / 1e6 < s["mean_ms"] * sleeps:
                fail("%s: the gaps are missing from the series' span" % where)
            gapped = [s["fine_elapsed_ns"], s["fine_average_ms"], s["tick_average_ms"], s["tick_bound_ms"],
                      row["average_ms"], row["elapsed_ms"]]
            if any(value is not None for value in gapped) or not isinstance(row["elapsed_with_gaps_ms"], int):
                fail("%s: a figure that counts the gaps: %r" % (where, row))
if mechanisms[0]["name"] != "sleep" or not mechanisms[0]["available"]:
    fail("the classic mechanism was not measured")
if phase == "random" and (document["summary"] != [] or any(run["lines"] for run in document["runs"])):
    fail("the six lines or their summary at random phase: %r" % document["summary"])
# One verdict per request, naming a measured mechanism.
verdicts = document.get("verdicts") or []
names = [m["name"] for m in mechanisms if m["available"]]
if [v["request_ms"] for v in verdicts] != [r for r, _ in REQUESTS]:
    fail("verdicts %r" % verdicts)
# A row of 20 sleeps holds 4 blocks of 5 a way, too few for the rank test.
for v in verdicts:
    told = ("cannot tell",) if dict(REQUESTS)[v["request_ms"]] < 25 else ("closest", "no meaningful difference", "mixed")
    if v["verdict"] not in told or v["closest_median"] not in names:
        fail("verdict %r" % v)
    if (v["closest"] is None) == (v["verdict"] == "closest"):
        fail("closest %r with verdict %r" % (v["closest"], v["verdict"]))
# The document's own runs are the first mechanism's.
if document["runs"] != mechanisms[0]["runs"]:
    fail("runs are not the classic mechanism's")
print("PASS: %d of %d mechanisms measured, phase %s" % (measured, len(mechanisms), phase))
