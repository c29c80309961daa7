#!/usr/bin/python3
"""Reads the console twin's --metrics file against the samples CSV of the same
run: every histogram cumulative, +Inf equal to its count, the count and the
early sleeps adding up to the row's sleeps, and each row's p99 lateness (by
nearest rank over the sleeps that were not early) inside the bucket that the
histogram puts it in.

Usage: check_metrics.py METRICS SAMPLES
"""
import csv
import math
import re
import sys
from collections import defaultdict


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


metrics_path, samples_path = sys.argv[1], sys.argv[2]
text = open(metrics_path, encoding="utf-8").read()
if not text.endswith("\n"):
    fail("no final line feed")

series = re.compile(r'^(sleep_accuracy_\w+)\{([^}]*)\} (\S+)$')
buckets = defaultdict(list)
counts, early = {}, {}
for line in text.splitlines():
    if line.startswith("#") or not line.startswith("sleep_accuracy_") or "{" not in line:
        continue
    match = series.match(line)
    if match is None:
        fail("not a series line: %r" % line)
    name, labels, value = match.groups()
    label = dict(re.findall(r'(\w+)="([^"]*)"', labels))
    if name == "sleep_accuracy_info":
        continue
    key = (label["mechanism"], label["request"])
    if name == "sleep_accuracy_lateness_seconds_bucket":
        buckets[key].append((math.inf if label["le"] == "+Inf" else float(label["le"]), int(value)))
    elif name == "sleep_accuracy_lateness_seconds_count":
        counts[key] = int(value)
    elif name == "sleep_accuracy_early_sleeps":
        early[key] = int(value)

sleeps = defaultdict(list)
with open(samples_path, newline="") as samples:
    for row in csv.DictReader(samples):
        request = int(row["request_ms"]) / 1000
        sleeps[(row.get("mechanism", "sleep"), "%g" % request)].append(int(row["duration_ns"]) / 1e9 - request)

if set(buckets) != set(sleeps):
    fail("series %r against the samples' rows %r" % (sorted(buckets), sorted(sleeps)))
for key, lateness in sleeps.items():
    bounds = buckets[key]
    if [b for b, _ in bounds] != sorted(b for b, _ in bounds) or bounds[-1][0] != math.inf:
        fail("%r: bounds out of order or no +Inf" % (key,))
    if any(later < earlier for (_, earlier), (_, later) in zip(bounds, bounds[1:])):
        fail("%r: not cumulative: %r" % (key, bounds))
    on_time = sorted(x for x in lateness if x >= 0)
    if bounds[-1][1] != counts[key] or counts[key] != len(on_time) or early[key] != len(lateness) - len(on_time):
        fail("%r: +Inf %d, count %d, early %d against %d sleeps, %d early"
             % (key, bounds[-1][1], counts[key], early[key], len(lateness), len(lateness) - len(on_time)))
    if len(on_time) < 100:
        continue
    p99 = on_time[math.ceil(0.99 * len(on_time)) - 1]
    # The bucket the histogram holds the 99th percentile in.
    lower = 0.0
    for bound, cumulative in bounds:
        if cumulative >= 0.99 * len(on_time):
            if not lower - 1e-12 <= p99 <= bound + 1e-12:
                fail("%r: p99 %g outside its bucket (%g, %g]" % (key, p99, lower, bound))
            break
        lower = bound
