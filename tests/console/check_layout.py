#!/usr/bin/python3
"""Checks the --plot picture as headless Chromium lays it out, with the
boxes the browser gives each label and mark: no label overlaps another,
stands inside or across a plot's frame, where data is drawn, or leaves the
picture; each request has a strip per
way; in the request with the fewest sleeps every sleep is a mark of its
own, at least 2 px across, inside its strip, under no label.

Usage: check_layout.py PLOT.svg DOCUMENT.json WORK_DIRECTORY
Chromium is found on PATH or in $CHROMIUM.
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys

# Run inside the browser: every finding as JSON in <pre id="layout">.
MEASURE = r"""
const svg = document.querySelector("svg");
const box = (r) => ({left: r.left, top: r.top, right: r.right, bottom: r.bottom});
const labels = [...svg.querySelectorAll("text")].map((t) => ({text: t.textContent, box: box(t.getBoundingClientRect())}));
const frames = [...svg.querySelectorAll("rect[fill=none]")].map((r) => box(r.getBoundingClientRect()));
const requests = [...svg.querySelectorAll("g.request")].map((group, at) => ({
  request: group.getAttribute("data-request-ms"),
  strips: [...group.querySelectorAll("g.strip")].map((strip) => {
    const frame = box(strip.querySelector("rect").getBoundingClientRect());
    const path = strip.querySelector("path");
    const marks = [];
    const d = path ? path.getAttribute("d") : "";
    // Only the marks of the request with the fewest sleeps are measured:
    // asking the browser of every point of a long row takes minutes.
    for (const m of at == FEWEST ? d.matchAll(/M([-0-9.]+) ([-0-9.]+) V([-0-9.]+)/g) : []) {
      const x = +m[1], y1 = +m[2], y2 = +m[3];
      const y = (y1 + y2) / 2;
      // How far across the mark is drawn, from its middle out, in steps of
      // a quarter of a pixel.
      let half = 0;
      while (half < 4 && path.isPointInStroke(new DOMPoint(x - half - 0.25, y)) &&
             path.isPointInStroke(new DOMPoint(x + half + 0.25, y))) {
        half += 0.25;
      }
      marks.push({x: x, top: Math.min(y1, y2), bottom: Math.max(y1, y2), across: 2 * half});
    }
    return {way: strip.getAttribute("data-way"), frame: frame, marks: marks};
  }),
}));
const picture = box(svg.getBoundingClientRect());
const out = document.createElement("pre");
out.id = "layout";
out.textContent = JSON.stringify({picture: picture, labels: labels, frames: frames, requests: requests});
document.body.appendChild(out);
"""

failures = []


def fail(message):
    failures.append(message)


def overlap(a, b, slack=0.5):
    return (a["left"] < b["right"] - slack and b["left"] < a["right"] - slack and a["top"] < b["bottom"] - slack and
            b["top"] < a["bottom"] - slack)


def inside(a, b):
    return a["left"] >= b["left"] and a["right"] <= b["right"] and a["top"] >= b["top"] and a["bottom"] <= b["bottom"]


svg_path, json_path, work = sys.argv[1:4]
with open(svg_path, encoding="utf-8") as file:
    svg_text = file.read()
with open(json_path, encoding="utf-8") as file:
    document = json.load(file)
svg_text = re.sub(r"^<\?xml[^>]*\?>\s*", "", svg_text)
# The request with the fewest sleeps, each its own mark.
ways = [m for m in document["mechanisms"] if m["available"]]
counts = [min(w["pooled"][at]["samples"]["count"] for w in ways) for at in range(len(ways[0]["pooled"]))]
fewest = counts.index(min(counts))
page = os.path.join(work, "layout.html")
with open(page, "w", encoding="utf-8") as file:
    file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">" + svg_text +
               "<script>const FEWEST = %d;\n" % fewest + MEASURE + "</script></body></html>")
browser = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
if not browser:
    print("FAIL: no Chromium to lay the picture out in (scripts/install-deps.sh test installs it)", file=sys.stderr)
    sys.exit(1)
flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(work, "chromium-layout"),
         "--window-size=800,1000", "--dump-dom"]
if os.geteuid() == 0:
    flags.append("--no-sandbox")  # Chromium will not start as root without it; users are not root.
run = subprocess.run([browser] + flags + ["file://" + page], capture_output=True, text=True, timeout=120)
found = re.search(r'<pre id="layout">(.*?)</pre>', run.stdout, re.S)
if run.returncode != 0 or not found:
    print("FAIL: Chromium exit %d, no layout: %s" % (run.returncode, run.stderr[-2000:]), file=sys.stderr)
    sys.exit(1)
layout = json.loads(html.unescape(found.group(1)))

labels = layout["labels"]
for at, label in enumerate(labels):
    where = "%r at (%.1f, %.1f)" % (label["text"], label["box"]["left"], label["box"]["top"])
    if not inside(label["box"], layout["picture"]):
        fail("%s leaves the picture" % where)
    for other in labels[at + 1:]:
        if overlap(label["box"], other["box"]):
            fail("%s overlaps %r at (%.1f, %.1f)" % (where, other["text"], other["box"]["left"], other["box"]["top"]))
    # Inside a frame the curves and marks would cross it.
    for frame in layout["frames"]:
        if overlap(label["box"], frame, 0):
            fail("%s is %s the frame %r" % (where, "inside" if inside(label["box"], frame) else "across", frame))

# With --cpus a strip is a CPU's, named after it.
on_cpus = any(w.get("cpu") is not None for w in ways)
names = sorted(w["name"] for w in ways)
for request in layout["requests"]:
    drawn = sorted(s["way"] for s in request["strips"])
    if (len(drawn) != len(ways) or len(set(drawn)) != len(drawn)) if on_cpus else drawn != names:
        fail("%s ms: strips %r, ways %r" % (request["request"], drawn, names))
request = layout["requests"][fewest]
for strip in request["strips"]:
    where = "%s ms, %s" % (request["request"], strip["way"])
    way = ways[request["strips"].index(strip)] if on_cpus else next(w for w in ways if w["name"] == strip["way"])
    count = way["pooled"][fewest]["samples"]["count"]
    if len(strip["marks"]) != count:
        fail("%s: %d marks for %d sleeps" % (where, len(strip["marks"]), count))
    frame = strip["frame"]
    for mark in strip["marks"]:
        spot = "%s: the mark at (%.1f, %.1f)" % (where, mark["x"], mark["top"])
        if mark["across"] < 2:
            fail("%s is %.1f px across" % (spot, mark["across"]))
        half = mark["across"] / 2
        drawn = {"left": mark["x"] - half, "right": mark["x"] + half, "top": mark["top"] - half,
                 "bottom": mark["bottom"] + half}
        if not (frame["left"] + 1 <= drawn["left"] and drawn["right"] <= frame["right"] - 1 and
                frame["top"] <= drawn["top"] and drawn["bottom"] <= frame["bottom"]):
            fail("%s is not inside its strip %r" % (spot, frame))
        for label in labels:
            if overlap(drawn, label["box"], 0):
                fail("%s is under the label %r" % (spot, label["text"]))
if failures:
    for message in failures[:30]:
        print("FAIL:", message, file=sys.stderr)
    sys.exit(1)
print("ok")
