#!/usr/bin/python3
"""Checks the console twin's --plot and --html files against the --json
document of the same run: both well-formed XML; the HTML self-contained
(no script, nothing fetched) with the picture inline, its share of CPU
time in use named for whose it is; each way's p50, p99
and p99.9 over all runs marked with the JSON's pooled figures, on its own
cumulative curve, and named only where a way has the figure; each way's longest sleep drawn in its own strip at its
length, where it came, runs one after another; every way's strip of a
request on the same scale, fitted to the request's sleeps.

Usage: check_pictures.py PLOT.svg REPORT.html DOCUMENT.json
"""
import json
import math
import re
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
XHTML = "{http://www.w3.org/1999/xhtml}"


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


svg_path, html_path, json_path = sys.argv[1:4]
with open(svg_path, encoding="utf-8") as file:
    svg_text = file.read()
with open(html_path, encoding="utf-8") as file:
    html_text = file.read()
with open(json_path, encoding="utf-8") as file:
    document = json.load(file)
try:
    svg = ElementTree.fromstring(svg_text.encode("utf-8"))
    html = ElementTree.fromstring(html_text.encode("utf-8"))
except ElementTree.ParseError as error:
    fail("not well-formed: %s" % error)
if svg.tag != SVG + "svg" or svg.get("width") != "800":
    fail("the picture's root: %s %r" % (svg.tag, svg.attrib))
if html.tag != XHTML + "html" or not html_text.startswith("<!DOCTYPE html>"):
    fail("the page's root: %s" % html.tag)

# Self-contained: nothing runs, nothing is fetched.
for element in html.iter():
    if element.tag.endswith("}script") or element.tag.endswith("}link") or element.tag.endswith("}iframe"):
        fail("the page has a %s" % element.tag)
    for name, value in element.attrib.items():
        if name in ("src", "href") or name.startswith("on") or "{http://www.w3.org/1999/xlink}" in name:
            fail("the page refers out: %s=%r" % (name, value))
style = "".join(element.text or "" for element in html.iter(XHTML + "style"))
if "url(" in style or "@import" in style or "@font-face" in style:
    fail("the style fetches: %r" % style)
if svg_text.split("\n", 1)[1] not in html_text:
    fail("the page's picture is not the picture of --plot")
page_text = " ".join(html.itertext())
for label in ("The system and its timer", "Verdict", "Warnings", "p99.9", "Why the sleeps were late"):
    if label not in page_text:
        fail("the page lacks %r" % label)

# A row's share of CPU time in use named for whose it is: with --cpus its
# CPU's own where the system tells them apart, else the system's.
cpu_time_of = document["cpus"]["cpu_time_of"] if document.get("cpus") else "system"
heading = None
for element in html.find(XHTML + "body"):
    if element.tag == XHTML + "h3":
        heading = "".join(element.itertext())
    elif element.tag == XHTML + "table":
        in_use = [t for t in ("".join(th.itertext()) for th in element.iter(XHTML + "th")) if t.endswith(" in use")]
        cpu = re.search(r"CPU [0-9]+$", heading or "")
        if in_use and in_use != ["%s's time in use" % cpu.group(0) if cpu_time_of == "cpu" and cpu else
                                 "system CPU in use"]:
            fail("under %r a column %r, the CPU time of the %s" % (heading, in_use, cpu_time_of))


def path_points(d):
    """The corners of a path of M, H and V commands, with the starts of each
    subpath marked."""
    points, x, y = [], 0.0, 0.0
    for command, value in re.findall(r"([MHV])\s*([-0-9. ]+)", d):
        numbers = [float(n) for n in value.split()]
        if command == "M":
            x, y = numbers[0], numbers[1]
            points.append((x, y, True))
        elif command == "H":
            x = numbers[0]
            points.append((x, y, False))
        else:
            y = numbers[0]
            points.append((x, y, False))
    return points


def text_of(element):
    return "".join(element.itertext())


ways = [m for m in document["mechanisms"] if m["available"]]
# With --cpus each way is drawn by its CPU's name, with its mechanism's
# where several ways were measured on each.
on_cpus = any(w.get("cpu") is not None for w in ways)
several = len({w["name"] for w in ways}) > 1
for way in ways:
    way["drawn"] = way["name"] if not on_cpus else ("%s on CPU %d" % (way["name"], way["cpu"]) if several else
                                                     "CPU %d" % way["cpu"])
groups = [g for g in svg.iter(SVG + "g") if g.get("class") == "request"]
rows = ways[0]["pooled"]
if [g.get("data-request-ms") for g in groups] != ["%g" % row["request_ms"] for row in rows]:
    fail("requests drawn %r, measured %r" % ([g.get("data-request-ms") for g in groups],
                                             [row["request_ms"] for row in rows]))
# The pooled rows are every run's sleeps together.
for way in ways:
    for row_index, pooled in enumerate(way["pooled"]):
        per_run = [run["rows"][row_index]["samples"] for run in way["runs"]]
        if (pooled["runs"] != len(way["runs"]) or pooled["samples"]["count"] != sum(s["count"] for s in per_run)
                or pooled["samples"]["max_ms"] != max(s["max_ms"] for s in per_run)
                or pooled["samples"]["min_ms"] != min(s["min_ms"] for s in per_run)):
            fail("%s: pooled %r of %r" % (way["name"], pooled, per_run))
legend = {line.get("data-way"): line.get("stroke") for line in svg.findall(SVG + "line") if line.get("data-way")}
if sorted(legend) != sorted(w["drawn"] for w in ways) or len(set(legend.values())) != len(legend):
    fail("the legend %r for %r" % (legend, [w["drawn"] for w in ways]))

scales = {}  # per request, the first strip's lengths' ticks
for group, row_index in zip(groups, range(len(rows))):
    # Every request its three parts; with --cpus the sleeps in order in a
    # panel for each CPU.
    kinds = [panel.get("class") for panel in group.findall(SVG + "g")]
    expected = ["histogram", "cumulative"] + ["over-time"] * (len(ways) if on_cpus else 1)
    if kinds != expected:
        fail("%s ms: panels %r, expected %r" % (group.get("data-request-ms"), kinds, expected))
    panels = {panel.get("class"): panel for panel in group.findall(SVG + "g")}
    over_time = [panel for panel in group.findall(SVG + "g") if panel.get("class") == "over-time"]
    titles = [text_of(t) for panel in panels.values() for t in panel.iter(SVG + "text")]
    if not any("ms" in t for t in titles) or not any("sleeps" in t for t in titles):
        fail("axes without units: %r" % titles)
    # Right of the cumulative frame, the names of the figures some way has.
    cumulative_frame = panels["cumulative"].find(SVG + "rect")
    right = float(cumulative_frame.get("x")) + float(cumulative_frame.get("width"))
    named = [text_of(t) for t in panels["cumulative"].iter(SVG + "text") if abs(float(t.get("x")) - right - 5) < 0.05]
    had = [mark for mark, key in (("p50", "p50_ms"), ("p99", "p99_ms"), ("p99.9", "p99_9_ms"))
           if any(w["pooled"][row_index]["samples"][key] is not None for w in ways)]
    if named != had:
        fail("%s ms: the cumulative plot names %r, the rows have %r" % (group.get("data-request-ms"), named, had))
    for way in ways:
        name = way["drawn"]
        samples = way["pooled"][row_index]["samples"]
        where = "%s, %s ms" % (name, group.get("data-request-ms"))
        curves = [p for p in panels["cumulative"].iter(SVG + "path") if p.get("data-way") == name]
        if len(curves) != 1 or curves[0].get("stroke") != legend[name]:
            fail("%s: cumulative curves %r" % (where, [c.attrib for c in curves]))
        corners = path_points(curves[0].get("d"))
        marks = {c.get("data-mark"): c for c in panels["cumulative"].iter(SVG + "circle") if c.get("data-way") == name}
        for mark, key in (("p50", "p50_ms"), ("p99", "p99_ms"), ("p99.9", "p99_9_ms")):
            figure = samples[key]
            if figure is None:
                if mark in marks:
                    fail("%s: %s marked without the figure" % (where, mark))
                continue
            circle = marks.get(mark)
            if circle is None or abs(float(circle.get("data-ms")) - figure) > 0.0005 + 1e-9:
                fail("%s: %s marked %r, the JSON says %r" % (where, mark, circle is not None and circle.attrib, figure))
            # On the curve: a rise of it at the mark's x spans the mark's share.
            cx, cy = float(circle.get("cx")), float(circle.get("cy"))
            on = any(not start and abs(x - cx) <= 0.25 and min(y0, y) - 0.15 <= cy <= max(y0, y) + 0.15
                     for (x0, y0, _), (x, y, start) in zip(corners, corners[1:]) if abs(x0 - x) < 1e-9)
            if not on:
                fail("%s: %s at (%g, %g) is off its curve %s" % (where, mark, cx, cy, curves[0].get("d")[:400]))

        # The longest sleep: the tallest mark in the way's own strip over
        # time, at its length and place.
        strips = {strip.get("data-way"): strip for over in over_time for strip in over.findall(SVG + "g")
                  if strip.get("class") == "strip"}
        if sorted(strips) != sorted(w["drawn"] for w in ways):
            fail("%s: strips over time %r" % (where, sorted(strips)))
        strip = strips[name]
        frame = strip.find(SVG + "rect")
        left, width = float(frame.get("x")), float(frame.get("width"))
        # The lengths' labels, left of the frame.
        ticks = sorted((float(text_of(t)), float(t.get("y")) - 4) for t in strip.iter(SVG + "text")
                       if t.get("text-anchor") == "end" and float(t.get("x")) < left and
                       re.fullmatch(r"[0-9.]+", text_of(t)))
        if len(ticks) < 2:
            fail("%s: the lengths over time have %d ticks" % (where, len(ticks)))
        # Every strip on the same scale: the same figures as far below its top.
        scale = [(v, round(y - float(frame.get("y")), 1)) for v, y in ticks]
        scales.setdefault(row_index, scale)
        if scales[row_index] != scale:
            fail("%s: the strip's scale %r, the first's %r" % (where, scale, scales[row_index]))
        (v0, y0), (v1, y1) = ticks[0], ticks[-1]
        def y_of(ms):
            return y0 + (y1 - y0) * math.log(ms / v0) / math.log(v1 / v0)
        # The axis fits the request's sleeps, every way's: it holds them and
        # gives them 40 % of its height at least, unless they lie within a
        # thousandth of the longest, the least it spans.
        def ms_at(y):
            return v0 * math.exp(math.log(v1 / v0) * (y - y0) / (y1 - y0))
        top, bottom = float(frame.get("y")), float(frame.get("y")) + float(frame.get("height"))
        shortest = min(w["pooled"][row_index]["samples"]["min_ms"] for w in ways)
        longest = max(w["pooled"][row_index]["samples"]["max_ms"] for w in ways)
        if not ms_at(bottom) <= shortest * (1 + 1e-6) or not ms_at(top) >= longest * (1 - 1e-6):
            fail("%s: the axis spans %g to %g ms, the sleeps %g to %g" % (where, ms_at(bottom), ms_at(top), shortest,
                                                                        longest))
        if longest - shortest > longest / 1000 and (math.log(longest / shortest) <
                                                     0.4 * math.log(ms_at(top) / ms_at(bottom))):
            fail("%s: the sleeps (%g to %g ms) a sliver of the axis (%g to %g)" % (where, shortest, longest,
                                                                                    ms_at(bottom), ms_at(top)))
        strokes = [p for p in strip.iter(SVG + "path") if p.get("data-way") == name]
        if len(strokes) != 1:
            fail("%s: %d strokes over time" % (where, len(strokes)))
        tops = [(y, x) for x, y, start in path_points(strokes[0].get("d")) if not start]
        top_y = min(tops)[0]
        # Sleeps a little shorter than the longest may reach the same tenth of
        # a pixel: the longest is one of the tallest strokes.
        tallest = [x for y, x in tops if y <= top_y + 0.15]
        longest = samples["longest"][0]
        if abs(top_y - y_of(samples["max_ms"])) > 1.5:
            fail("%s: the longest drawn at y %g, its %g ms at %g" % (where, top_y, samples["max_ms"],
                                                                      y_of(samples["max_ms"])))
        # Runs one after another: the longest stands after the sleeps of the
        # runs before its own.
        # A CPU's panel is its own sleeps' alone.
        most = samples["count"] if on_cpus else max(w["pooled"][row_index]["samples"]["count"] for w in ways)
        before = sum(run["rows"][row_index]["samples"]["count"] for run in way["runs"][:longest["run"] - 1])
        # The sleeps keep 4 px clear of each side of the frame.
        expected_x = left + 4 + (width - 8) * (before + longest["index"] - 0.5) / most
        if not any(abs(x - expected_x) <= 1.5 for x in tallest):
            fail("%s: the longest (sleep %d of %d) not drawn at x %g but at %r" % (where, longest["index"], most,
                                                                                   expected_x, tallest))
print("ok")
