#!/usr/bin/env python3
"""The live lines of --watch on a terminal of COLUMNS, against the sleeps.

check_watch.py SCREEN SAMPLES COLUMNS

SCREEN is what the terminal received (under script), SAMPLES the run's
--samples file. Every live line fits a column short of the terminal and
reads as a line of whole figures, each with its unit; each row's last line
is the fullest the width takes of the figures the samples give (count,
p50 and p99 by nearest rank, the longest sleep and when it ended), the
longest sleep left out first, then the p50, then the p99.
"""
import csv
import re
import sys

screen_path, samples_path, columns = sys.argv[1], sys.argv[2], int(sys.argv[3])
width = columns - 1

raw = open(screen_path, encoding="utf-8", errors="replace").read()
# Cursor moves start a line again, as a carriage return does; other
# escapes (colours, erasing, a console's title) draw nothing.
raw = re.sub(r"\x1b\][^\x07]*\x07", "", raw)
raw = re.sub(r"\x1b\[[0-9;?]*[GHf]", "\r", raw)
raw = re.sub(r"\x1b\[[0-9;?]*[a-zA-Z]", "", raw)
parts = [part.rstrip(" ") for part in re.split(r"[\r\n]", raw)]

FIGURE = r"\d+\.\d{3} ms"
LINE = re.compile(
    r"(?P<request>\d+(?:\.\d+)? ms)(?: \(run \d+\))?"
    r"(?:: (?P<count>\d+) sleeps(?:, p50 (?P<p50>" + FIGURE + r"))?(?:, p99 (?P<p99>" + FIGURE + r"))?"
    r"(?:, longest (?P<longest>" + FIGURE + r") at (?P<at>\d+\.\d s))?)?")
START = re.compile(r"\d+(?:\.\d+)? ms(?: \(run \d+\))?(?:: \d+ sleeps|$)")

problems = []
last = {}
for part in parts:
    if not START.match(part):
        continue
    if len(part) > width:
        problems.append(f"wider than {width} columns: {part!r}")
    match = LINE.fullmatch(part)
    if not match:
        problems.append(f"not a line of whole figures with their units: {part!r}")
        continue
    last[match.group("request")] = part

sleeps = {}
with open(samples_path, newline="") as samples:
    for sample in csv.DictReader(samples):
        sleeps.setdefault(sample["request_ms"], []).append(
            (int(sample["duration_ns"]), int(sample["ended_ns"])))


def ms(ns):
    return f"{ns / 1e6:.3f} ms"


def nearest_rank(sorted_ns, percent):
    # Only where the count supports it: p99 from 100 sleeps.
    if len(sorted_ns) * (100 - percent) < 100:
        return None
    return sorted_ns[-(-percent * len(sorted_ns) // 100) - 1]


for request_ms, row in sleeps.items():
    request = f"{request_ms} ms"
    if request not in last:
        problems.append(f"no live line for the {request} row")
        continue
    durations = sorted(ns for ns, _ in row)
    count = f": {len(row)} sleeps"
    p50 = nearest_rank(durations, 50)
    p99 = nearest_rank(durations, 99)
    p50 = f", p50 {ms(p50)}" if p50 is not None else ""
    p99 = f", p99 {ms(p99)}" if p99 is not None else ""
    longest_ns = durations[-1]
    # Of equally long sleeps, any may be the one named.
    longest = {f", longest {ms(longest_ns)} at {ended / 1e9:.1f} s" for ns, ended in row if ns == longest_ns}
    # The fullest tier that fits, whole figures left out from the end.
    tiers = [[request + count + p50 + p99 + tail for tail in sorted(longest)], [request + count + p50 + p99],
             [request + count + p99], [request + count], [request]]
    fitting = next(([line for line in tier if len(line) <= width] for tier in tiers
                    if any(len(line) <= width for line in tier)), [])
    if last[request] not in fitting:
        problems.append(f"the {request} row ended as {last[request]!r}; at {columns} columns expected {fitting}")

if problems:
    print("\n".join(problems[:20]))
    print("screen:", raw[:3000].replace("\r", "\\r"))
    sys.exit(1)
