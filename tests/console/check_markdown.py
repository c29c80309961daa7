#!/usr/bin/env python3
"""Checks the console twin's --markdown file against the --json document of
the same run: a pipe table as GitHub reads it (a header, its delimiter row,
as many cells in every line), and a line for each pooled row of each way
measured (with --cpus, of each way on each CPU, named in a CPU column) whose
every figure is the JSON's, to its three decimals.

Usage: check_markdown.py TABLE.md DOCUMENT.json
"""
import json
import sys

HEADER = ["request", "mechanism", "sleeps", "min ms", "p50 ms", "p90 ms", "p99 ms", "max ms", "mean ms",
          "stddev ms", "early"]
FIGURES = ["min_ms", "p50_ms", "p90_ms", "p99_ms", "max_ms", "mean_ms", "stddev_ms"]


def fail(message):
    print("check_markdown: " + message, file=sys.stderr)
    sys.exit(1)


def cells(line):
    if not (line.startswith("| ") and line.endswith(" |")):
        fail("not a table line: %r" % line)
    return [cell.strip() for cell in line[1:-1].split("|")]


table_path, json_path = sys.argv[1:3]
with open(table_path, encoding="utf-8", newline="") as file:
    text = file.read()
with open(json_path, encoding="utf-8") as file:
    document = json.load(file)
if "\r" in text or not text.endswith("\n"):
    fail("lines must end in LF, the last one too")
lines = text[:-1].split("\n")
by_cpu = bool(document.get("cpus"))
if by_cpu:
    HEADER.insert(2, "CPU")
if cells(lines[0]) != HEADER:
    fail("header %r" % lines[0])
delimiter = lines[1].strip("|").split("|")
if len(delimiter) != len(HEADER) or any(set(cell) - set("-:") or "-" not in cell for cell in delimiter):
    fail("delimiter row %r" % lines[1])

expected = []
if by_cpu:
    for way in document["cpus"]["each"]:
        for row in way["pooled"]:
            expected.append((way["mechanism"], row))
else:
    for way in document["mechanisms"]:
        if way["available"]:
            for row in way["pooled"]:
                expected.append((way["name"], row))
if len(lines) - 2 != len(expected):
    fail("%d lines for %d rows" % (len(lines) - 2, len(expected)))


def shown(ms):
    return "–" if ms is None else "%.3f" % ms


for line, (name, row) in zip(lines[2:], expected):
    got = cells(line)
    if len(got) != len(HEADER):
        fail("%d cells: %r" % (len(got), line))
    if by_cpu:
        if got[2] != str(row["cpu"]):
            fail("row %r for CPU %s" % (line, row["cpu"]))
        del got[2]
    samples = row["samples"]
    request_ms = float(got[0].removesuffix(" ms"))
    if abs(request_ms - row["request_ms"]) > 1e-9 or got[1] != name:
        fail("row %r for %s %r" % (line, name, row["request_ms"]))
    if int(got[2]) != samples["count"] or int(got[10]) != samples["early"]:
        fail("counts of %r against %r" % (line, samples))
    for cell, key in zip(got[3:10], FIGURES):
        # The same figure, rounded once: no digit of its own.
        if cell != shown(samples[key]):
            fail("%s of %s %s ms: %s, the JSON has %r" % (key, name, got[0], cell, samples[key]))
print("check_markdown: %d rows agree" % len(expected))
