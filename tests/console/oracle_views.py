"""The oracle: every view of one invocation of the console twin checked
against the sleeps of its samples file, by arithmetic of its own.

From the samples alone it figures each row of each way on each CPU (count,
min, p50, p90, p99, p99.9 by nearest rank where the count supports them,
max, mean, the sample standard deviation, the early sleeps, the longest
sleeps, the histogram's buckets and the metrics' lateness buckets), and then
reads each view the program wrote as a reader would: the text's tables
(every figure, each column apart from the next and under its heading, the
units), the JSON, the Markdown table, the metrics, the SVG picture (each
series' bars, cumulative curve and dots read off its axes, in its legend's
colour; each CPU's own under --cpus) and the HTML page; each row of each
must be one the samples hold (its request, way, CPU, loaded or not), each
once, and every figure must be the samples'. A stopped run must say so in
every view, the picture beside each row it cut how many sleeps of how many
asked were made.

Percentiles are the sorted sleeps' nearest rank: the value at position
ceil(p/100 * n), shown only where n * (1 - p/100) >= 1 (p50 2 sleeps, p90
10, p99 100, p99.9 1000). A row of more than 50000 sleeps asked of a run is
tallied: its percentiles may be off by 0.5 us or 0.05 %, whichever is
coarser, and each histogram bar by the tally's buckets at its edges.
"""
import bisect
import json
import math
import re
import xml.etree.ElementTree as ElementTree
from fractions import Fraction

MS = 1000000
KEPT_PER_ROW = 50000
PERCENTILES = (("p50", 1, 2), ("p90", 9, 10), ("p99", 99, 100), ("p99.9", 999, 1000))
MISSING = "\u2013"  # the dash a figure the count cannot support shows as
LATENESS_BOUNDS_NS = (5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000,
                      20000000, 50000000, 100000000, 200000000, 500000000, 1000000000)

# Checks that fail today for a reason an item of issue 46 names, which the
# lead removes as each fix lands: the check's key and the item. A known check
# that fails is reported and passes; one that holds in every case is named
# as holding, to be taken off this list.
KNOWN = {
    # A row whose sleeps lie closer together than its labels tell apart has
    # axes many times as wide as the labels need: at 60000 ms, 66 ms for
    # sleeps within 0.12 ms, where five-character labels tell 1 ms apart; its
    # histogram one bar, its strips flat lines.
    "picture-axis-span-narrow": 14,
}


class Findings:
    """What the checks found, for one matrix: failures, known failures by
    their key, and the keys of the known checks that were tried."""

    def __init__(self):
        self.failed = []
        self.known = []
        self.tried = set()
        self.known_failed = set()
        self.count = 0

    def check(self, ok, where, message, key=None):
        self.count += 1
        if key is not None:
            self.tried.add(key)
        if ok:
            return True
        if key in KNOWN:
            self.known_failed.add(key)
            self.known.append("%s: %s (known, item %d: %s)" % (where, message, KNOWN[key], key))
        else:
            self.failed.append("%s: %s" % (where, message))
        return False

    def holding(self):
        """The known checks that held wherever they were tried."""
        return sorted(key for key in self.tried if key in KNOWN and key not in self.known_failed)


def signed_as(shown, value):
    """A change shown with its sign where its decimals hold one: "+0.004",
    "-0.120"; none on a change that shows as zero."""
    if shown.lstrip("+-") == "0.000":
        return shown == "0.000"
    return shown[0] in "+-" and (shown[0] == "+") == (value > 0)


# ---------------------------------------------------------------- samples


class Sample:
    __slots__ = ("run", "index", "ns", "ended", "cpu")

    def __init__(self, run, index, ns, ended, cpu):
        self.run, self.index, self.ns, self.ended, self.cpu = run, index, ns, ended, cpu


def request_ns_of(text):
    """A request in ms, to six decimals, as ns; None for anything else."""
    match = re.fullmatch(r"(\d+)(?:\.(\d{1,6}))?", text)
    if not match:
        return None
    return int(match.group(1)) * MS + int((match.group(2) or "").ljust(6, "0"))


def request_text(request_ns):
    whole, rest = divmod(request_ns, MS)
    return str(whole) if rest == 0 else "%d.%s" % (whole, ("%06d" % rest).rstrip("0"))


class Recording:
    """A samples file read by this oracle's own reader: every row of every
    way on every CPU in every run, in the order the file has them."""

    def __init__(self, text, where, findings):
        lines = text.split("\n")
        check = lambda ok, message: findings.check(ok, where + ", samples", message)
        check(text.endswith("\n"), "the file does not end in a line feed")
        header = lines[0].rstrip("\r")
        match = re.fullmatch(r"(mechanism,)?(thread_cpu,)?run,request_ms,index,duration_ns,ended_ns,cpu", header)
        check(match is not None, "the header %r" % header)
        self.by_way = bool(match and match.group(1))
        self.by_cpu = bool(match and match.group(2))
        self.rows = {}  # (way, cpu, run, request) -> [Sample]
        self.ways, self.cpus, self.requests = [], [], []
        self.runs = 0
        columns = 6 + self.by_way + self.by_cpu
        for number, line in enumerate(lines[1:-1], start=2):
            fields = line.rstrip("\r").split(",")
            if not check(len(fields) == columns, "line %d has %d fields" % (number, len(fields))):
                continue
            way = fields.pop(0) if self.by_way else "sleep"
            cpu = int(fields.pop(0)) if self.by_cpu else None
            run, request, index, ns, ended, woke = fields
            request_ns = request_ns_of(request)
            check(request_ns is not None and request_text(request_ns) == request,
                  "line %d: the request %r is not written as the program writes one" % (number, request))
            key = (way, cpu, int(run), request_ns)
            row = self.rows.setdefault(key, [])
            check(int(index) == len(row) + 1, "line %d: index %s after %d sleeps" % (number, index, len(row)))
            sample = Sample(int(run), int(index), int(ns), int(ended), int(woke) if woke else None)
            check(not row or sample.ended >= row[-1].ended, "line %d: ended before the sleep before it" % number)
            check(sample.ended >= sample.ns, "line %d: ended before the measurement began" % number)
            row.append(sample)
            if way not in self.ways:
                self.ways.append(way)
            if cpu not in self.cpus:
                self.cpus.append(cpu)
            if request_ns not in self.requests:
                self.requests.append(request_ns)
            self.runs = max(self.runs, int(run))
        self.cpus.sort(key=lambda cpu: -1 if cpu is None else cpu)
        check(self.rows, "no sleeps")

    def run_rows(self, way, cpu, request):
        """The row in each run that has it, in run order."""
        return [self.rows[(way, cpu, run, request)] for run in range(1, self.runs + 1)
                if (way, cpu, run, request) in self.rows]

    def pooled(self, way, cpu, request):
        return [sample for row in self.run_rows(way, cpu, request) for sample in row]

    def identities(self):
        """Every (way, cpu, request) the file holds, each way's rows on each
        CPU in the order the views list them."""
        return [(way, cpu, request) for way in self.ways for cpu in self.cpus for request in self.requests
                if self.run_rows(way, cpu, request)]

    def most_in_a_run(self, request):
        return max(len(row) for key, row in self.rows.items() if key[3] == request)


def nearest_rank(ordered, numerator, denominator):
    """The nearest rank's value, or None where the count cannot support it."""
    count = len(ordered)
    if count * (denominator - numerator) < denominator:
        return None
    return ordered[-(-count * numerator // denominator) - 1]


class Figures:
    """The figures of a row's sleeps. `tallied`: its percentiles may be off
    by the tally's precision."""

    def __init__(self, samples, request_ns, tallied=False):
        durations = sorted(sample.ns for sample in samples)
        self.samples = samples
        self.request = request_ns
        self.tallied = tallied
        self.count = len(durations)
        self.sorted = durations
        self.values = {"count": self.count, "min": durations[0], "max": durations[-1],
                       "early": sum(1 for ns in durations if ns < request_ns)}
        for name, numerator, denominator in PERCENTILES:
            self.values[name] = nearest_rank(durations, numerator, denominator)
        total = sum(durations)
        self.values["mean"] = Fraction(total, self.count)
        if self.count >= 2:
            variance = Fraction(self.count * sum(ns * ns for ns in durations) - total * total,
                                self.count * (self.count - 1))
            self.values["stddev"] = math.sqrt(variance)
        else:
            self.values["stddev"] = None

    def tolerance_ns(self, name):
        """How far a shown figure may lie from the exact one, in ns."""
        value = self.values[name]
        if self.tallied and name.startswith("p") and value is not None:
            return max(500, value * 0.0005)
        if name == "stddev" and value is not None:
            return value * 1e-9 + 1e-6
        return 1e-6

    def longest(self):
        """The three longest sleeps' lengths, longest first."""
        return self.sorted[::-1][:3]


def shown_ms_ok(text, exact_ns, tolerance_ns=0.0):
    """Whether `text` is the exact figure in ms to three decimals, either
    neighbour where it lies halfway (or within the tolerance)."""
    if exact_ns is None:
        return text == MISSING
    if not re.fullmatch(r"\d+\.\d{3}", text):
        return False
    return abs(Fraction(text) * MS - Fraction(exact_ns)) <= Fraction(500) + Fraction(tolerance_ns) + Fraction(1, 10**6)


def json_ms_ok(value, exact_ns, tolerance_ns=1e-6):
    """A JSON figure in ms against the exact one in ns."""
    if exact_ns is None:
        return value is None
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        return False
    return abs(Fraction(value) * MS - Fraction(exact_ns)) <= Fraction(tolerance_ns) + Fraction(exact_ns) * Fraction(
        1, 10**13)


def share_ok(text, part, whole):
    """A share shown as "83.3%" (one decimal) of part in whole."""
    match = re.fullmatch(r"(\d+\.\d)%", text)
    return bool(match) and abs(Fraction(match.group(1)) - Fraction(100 * part, whole)) <= Fraction(1, 20)


def tally_width_ns(ns):
    """The width of the tally's bucket that holds a sleep of `ns`: 1 us below
    1.024 ms, then 1024 buckets to each doubling."""
    if ns < 1024000:
        return 1000
    return 1000 << ((ns // 1024000).bit_length() - 1)


# ---------------------------------------------------------------- the case


class Case:
    """One invocation's views and what the oracle knows of it.

    files: view name -> path (text, json, markdown, metrics, svg, html); a
    view not written is absent. asked: request ns -> sleeps asked of a run
    (None: as many as the file's fullest run holds), in the order asked;
    runs_asked: the runs asked of it. stopped: the run was stopped by
    Ctrl-C. replay: the views are of a replay."""

    def __init__(self, name, recording, files, stopped=False, replay=True, asked=None, runs_asked=1):
        self.name, self.recording, self.files = name, recording, files
        self.stopped, self.replay = stopped, replay
        self.asked = asked
        self.runs_asked = runs_asked
        self.figures = {}
        for way, cpu, request in recording.identities():
            asked_here = asked.get(request) if asked else recording.most_in_a_run(request)
            tallied = asked_here is not None and asked_here > KEPT_PER_ROW
            self.figures[(way, cpu, request)] = Figures(recording.pooled(way, cpu, request), request, tallied)
        self.run_figures = {}
        for (way, cpu, run, request), row in recording.rows.items():
            asked_here = asked.get(request) if asked else recording.most_in_a_run(request)
            self.run_figures[(way, cpu, run, request)] = Figures(row, request, asked_here > KEPT_PER_ROW)


def read(path):
    with open(path, encoding="utf-8", newline="") as file:
        return file.read()


def check_figures_shown(findings, where, shown, figures):
    """Each shown figure (name -> text) against the samples' figures."""
    for name, text in shown.items():
        if name == "count" or name == "early":
            findings.check(text == str(figures.values[name]), where,
                           "%s shows %r, the samples %d" % (name, text, figures.values[name]))
            continue
        findings.check(shown_ms_ok(text, figures.values[name], figures.tolerance_ns(name)), where,
                       "%s shows %r, the samples %s ms" % (name, text, exact_ms_text(figures.values[name])))


def exact_ms_text(ns):
    return MISSING if ns is None else "%.6f" % (float(ns) / MS)


# ---------------------------------------------------------------- text

# Every heading a table of the text may have, the longest first where one
# begins another.
TEXT_HEADINGS = sorted(["request", "mechanism", "CPU", "count", "min", "p50", "p90", "p99", "p99.9", "max", "mean",
                        "stddev", "early", "ms", "ended (s)", "thread's CPU", "woke on", "run", "tick average",
                        "fine average", "tick bound", "system CPU in use during the row"], key=len, reverse=True)
LEFT_ALIGNED = ("mechanism",)
STAT_NAMES = ("count", "min", "p50", "p90", "p99", "p99.9", "max", "mean", "stddev", "early")


def headings_of(line):
    """The headings of a table's first line, each with where it begins and
    ends; None where a word is no heading."""
    found, at = [], 0
    while at < len(line):
        if line[at] == " ":
            at += 1
            continue
        for name in TEXT_HEADINGS:
            end = at + len(name)
            if line.startswith(name, at) and (end == len(line) or line[end] == " "):
                found.append((name, at, end))
                at = end
                break
        else:
            return None
    return found


def cells_of(line, headings, findings, where):
    """A table line's cells by heading: each figure must end where its
    heading ends (begin where it begins, for a name), so that columns that
    run together or stray from their headings show. A request is "N ms";
    a mark past the last column is kept as "mark"."""
    tokens = [(m.group(0), m.start(), m.end()) for m in re.finditer(r"\S+", line)]
    merged = []
    for token in tokens:
        if token[0] == "ms" and merged and re.fullmatch(r"\d+(\.\d+)?", merged[-1][0]):
            merged[-1] = (merged[-1][0] + " ms", merged[-1][1], token[2])
        else:
            merged.append(token)
    cells = {}
    for text, start, end in merged:
        for name, head_start, head_end in headings:
            # A heading of words: its figures end under its first.
            if name == "system CPU in use during the row":
                head_end = head_start + len("system")
            if (name in LEFT_ALIGNED and start == head_start) or (name not in LEFT_ALIGNED and end == head_end):
                if name in cells:
                    break
                cells[name] = text
                break
        else:
            if end > headings[-1][2] and text == "*" and "mark" not in cells:
                cells["mark"] = text
                continue
            findings.check(False, where, "%r stands under no heading in %r (headings %r)" %
                           (text, line, [h[0] for h in headings]))
            return None
    return cells


def text_tables(lines):
    """Every table of the text: its heading line's number, its headings and
    its lines (up to the first blank or unaligned one), with the way whose
    section it is in and the line that introduces it."""
    tables, way = [], None
    number = 0
    while number < len(lines):
        line = lines[number]
        section = re.fullmatch(r"== (.+) ==", line)
        if section:
            way = section.group(1)
        headings = headings_of(line) if line.lstrip().startswith("request") else None
        if headings:
            body = []
            number += 1
            while number < len(lines) and lines[number].strip() and not lines[number].startswith(("Tallied",)):
                if not re.match(r"\s*(\d+(\.\d+)? ms\s|\s+[A-Za-z])", lines[number]):
                    break
                body.append(lines[number])
                number += 1
            # The line before the headings, or before the note under it.
            intro_at = number - len(body) - 2
            if intro_at > 0 and lines[intro_at].startswith("("):
                intro_at -= 1
            intro = lines[intro_at] if intro_at >= 0 else ""
            tables.append({"headings": headings, "lines": body, "way": way, "intro": intro,
                           "at": number - len(body)})
            continue
        number += 1
    return tables


def prose_of(text):
    """The text with its wrapping undone: one space between words."""
    return re.sub(r"\s+", " ", text)


def way_cpu_request(case, way, cpu, request_text_shown, findings, where):
    """The row a table line names: (way, cpu, request) of the samples, or
    None with a failure."""
    match = re.fullmatch(r"(\d+(?:\.\d+)?) ms", request_text_shown or "")
    request = request_ns_of(match.group(1)) if match else None
    if not findings.check(request is not None, where, "the request %r has no unit or is no request" %
                          request_text_shown):
        return None
    key = (way, cpu, request)
    if not findings.check(key in case.figures, where, "a row the samples do not hold: %s" % (key,)):
        return None
    return key


def check_text(case, findings):
    where = "%s, text" % case.name
    text = read(case.files["text"]).replace("\r\n", "\n")
    lines = text.split("\n")
    recording = case.recording
    several = len(recording.ways) > 1
    prose = prose_of(text)
    if case.replay:
        findings.check(text.startswith("Replayed from '"), where, "a replay's text does not begin by saying so")
    findings.check(("Stopped early" in text) == case.stopped, where,
                   "says it stopped early" if not case.stopped else "does not say it stopped early")
    findings.check(not re.search(r"-0\.0+(?![0-9])", text), where, "a signed zero: %s" %
                   re.findall(r".{0,30}-0\.0+(?![0-9]).{0,10}", prose), key="signed-zero")
    sections = [m.group(1) for m in re.finditer(r"^== (.+) ==$", text, re.M)]
    findings.check(sections == (recording.ways if several else []), where,
                   "the ways' sections %r, the samples' ways %r" % (sections, recording.ways))
    tables = text_tables(lines)
    # Prose wraps at 80 columns; a table of wide figures may not.
    in_tables = {t["at"] + i for t in tables for i in range(-1, len(t["lines"]))}
    for number, line in enumerate(lines):
        findings.check(number in in_tables or len(line) <= 80, where, "line %d is wider than 80 columns: %r" %
                       (number + 1, line))
    seen_stats, seen_compare = [], []
    shares_shown = {}  # each row's share of CPU time in use, by its table
    for table in tables:
        names = [h[0] for h in table["headings"]]
        way = table["way"] or recording.ways[0]
        here = "%s, table at line %d" % (where, table["at"])
        rows = []
        for line in table["lines"]:
            cells = cells_of(line, table["headings"], findings, here)
            if cells is not None:
                rows.append(cells)
        if "count" in names:
            findings.check(table["intro"].startswith("Each sleep in ms"), here,
                           "the statistics are not introduced with their unit: %r" % table["intro"])
            runs = recording.runs
            findings.check(("over %d runs" % runs in table["intro"]) == (runs > 1), here,
                           "the statistics of %d runs introduced as %r" % (runs, table["intro"]))
            for cells in rows:
                cpu = int(cells["CPU"]) if "CPU" in cells else None
                findings.check(("CPU" in cells) == recording.by_cpu, here, "a CPU column where the samples have "
                               "%s" % ("CPUs" if recording.by_cpu else "none"))
                key = way_cpu_request(case, way, cpu, cells.get("request"), findings, here)
                if key:
                    seen_stats.append(key)
                    check_figures_shown(findings, "%s, %s" % (here, key), {n: cells[n] for n in STAT_NAMES
                                                                          if n in cells}, case.figures[key])
        elif "mechanism" in names and "p50" in names:
            findings.check(table["intro"].startswith("Each way of sleeping, in ms"), here,
                           "the ways' table is not introduced with its unit: %r" % table["intro"])
            request_shown = None
            for cells in rows:
                request_shown = cells.get("request", request_shown)
                key = way_cpu_request(case, cells.get("mechanism"), recording.cpus[0], request_shown, findings, here)
                if key:
                    seen_compare.append(key)
                    check_figures_shown(findings, "%s, %s" % (here, key), {n: cells[n] for n in STAT_NAMES
                                                                          if n in cells}, case.figures[key])
        elif "ended (s)" in names:
            check_longest_text(case, findings, here, way, rows)
        elif "tick average" in names:
            check_tick_table(case, findings, here, way, rows, text)
        elif "system CPU in use during the row" in names:
            for cells in rows:
                findings.check(re.fullmatch(r"\d+%", cells.get("system CPU in use during the row", "")) is not None,
                               here, "a share without its unit: %r" % cells)
                key = way_cpu_request(case, way, recording.cpus[0], cells.get("request"), findings, here)
                if key:
                    shares_shown[key] = cells.get("system CPU in use during the row", "")
        else:
            findings.check(False, here, "a table of unknown headings %r" % names)
    expected = [(w, c, r) for (w, c, r) in recording.identities()]
    findings.check(sorted(seen_stats, key=repr) == sorted(expected, key=repr), where,
                   "the statistics' rows %r, the samples' %r" % (seen_stats, expected))
    if several and not recording.by_cpu:
        findings.check(sorted(seen_compare, key=repr) == sorted(expected, key=repr), where,
                       "the ways' table's rows %r, the samples' %r" % (seen_compare, expected))
    check_text_histograms(case, findings, where, lines)
    check_late_readings(case, findings, where, lines, shares_shown)
    check_sentences(case, findings, where, prose)
    if recording.by_cpu:
        # Each row's verdict stands once: in the list where there are
        # several rows, which the closing sentence only counts (no figure of
        # a row again), else in the closing sentence alone.
        closing = re.findall(r"^Across \d+ CPUs at once.*?(?:\n\n|\Z)", text, re.M | re.S)
        listed = re.findall(r"^Across the CPUs, beyond the noise", text, re.M)
        findings.check(not (listed and any(re.search(r"\d\.\d{3} ms", c) for c in closing)), where,
                       "the verdict across the CPUs is given twice (in the list and again after it): %r" % closing)


def check_longest_text(case, findings, where, way, rows):
    """The longest sleeps: each a sleep of its row, the three longest."""
    by_request = {}
    runs = case.recording.runs
    for cells in rows:
        findings.check(("run" in cells) == (runs > 1), where, "the longest sleeps of %d runs %s their run" %
                       (runs, "name" if "run" in cells else "do not name"))
        cpu = int(cells["thread's CPU"]) if "thread's CPU" in cells else None
        match = re.fullmatch(r"(\d+(?:\.\d+)?) ms", cells.get("request", ""))
        request = request_ns_of(match.group(1)) if match else None
        if not findings.check(request is not None, where, "a longest sleep's request %r" % cells.get("request")):
            continue
        by_request.setdefault(request, []).append((cells, cpu))
    for request, entries in by_request.items():
        cpus = [cpu for cpu in case.recording.cpus if (way, cpu, request) in case.figures]
        pool = [(sample, cpu) for cpu in cpus for sample in case.recording.pooled(way, cpu, request)]
        longest = sorted((s.ns for s, _ in pool), reverse=True)[:3]
        shown = []
        for cells, cpu in entries:
            woke = cells.get("woke on", cells.get("CPU"))
            run = int(cells["run"]) if "run" in cells else None
            candidates = [s for s, c in pool if (cpu is None or c == cpu) and (run is None or s.run == run) and
                          shown_ms_ok(cells.get("ms", ""), s.ns) and
                          shown_seconds_ok(cells.get("ended (s)", ""), s.ended) and
                          (woke == (MISSING if s.cpu is None else str(s.cpu)))]
            findings.check(candidates, where, "%s: no sleep of the row is %r" % (request_text(request), cells))
            if candidates:
                shown.append(max(s.ns for s in candidates))
        findings.check(len(entries) == len(longest) and
                       all(shown_ms_ok(c.get("ms", ""), ns) for (c, _), ns in zip(entries, longest)), where,
                       "%s ms %s: the longest shown %r, the samples' %r" % (
                           request_text(request), way, [c.get("ms") for c, _ in entries],
                           [exact_ms_text(ns) for ns in longest]))


def shown_seconds_ok(text, ns):
    return bool(re.fullmatch(r"\d+\.\d{3}", text)) and abs(Fraction(text) * 10**9 - ns) <= 500000 + 1


def check_tick_table(case, findings, where, way, rows, text):
    """The tick average beside the fine one: the fine clock's span holds
    every sleep, and the bound is a tick step for each series."""
    step = re.search(r"steps of up to (\d+\.\d{3}) ms", text)
    for cells in rows:
        key = way_cpu_request(case, way, case.recording.cpus[0], cells.get("request"), findings, where)
        if not key:
            continue
        figures = case.figures[key]
        fine = cells.get("fine average", "")
        findings.check(re.fullmatch(r"\d+\.\d{3}", fine) and Fraction(fine) * MS >= figures.values["mean"] - 500,
                       where, "%s: the fine average %r is below the sleeps' mean %s" %
                       (key, fine, exact_ms_text(figures.values["mean"])))
        bound = re.fullmatch(r"\+/-(\d+\.\d{3})", cells.get("tick bound", ""))
        if findings.check(bound is not None and step is not None, where, "%s: the tick bound %r" %
                          (key, cells.get("tick bound"))):
            turn = max(5, min(10000, figures.count // 10))
            series = -(-figures.count // turn) if len(case.recording.ways) > 1 else case.recording.runs
            findings.check(shown_ms_ok(bound.group(1), Fraction(step.group(1)) * MS * series / figures.count),
                           where, "%s: the tick bound %s for %d series of %d sleeps and a %s ms step" %
                           (key, bound.group(1), series, figures.count, step.group(1)))


def bucket_ok(figures, start, end, shown):
    """A bar's count: exact for kept sleeps; a tallied row's bar may gain or
    lose the sleeps of one tally bucket at each edge."""
    exact = sum(1 for ns in figures.sorted if start <= ns < end)
    if not figures.tallied:
        return shown == exact
    inner = sum(1 for ns in figures.sorted if start + tally_width_ns(start) <= ns < end - tally_width_ns(end))
    outer = sum(1 for ns in figures.sorted if start - tally_width_ns(start) <= ns < end + tally_width_ns(end))
    return inner <= shown <= outer


def check_text_histograms(case, findings, where, lines):
    way = None
    number = 0
    seen = []
    while number < len(lines):
        line = lines[number]
        section = re.fullmatch(r"== (.+) ==", line)
        if section:
            way = section.group(1)
        heading = re.fullmatch(r"(\d+(?:\.\d+)?) ms: (\d+) sleeps in buckets of (\d+\.\d{3}) ms", line)
        number += 1
        if not heading:
            continue
        key = (way or case.recording.ways[0], case.recording.cpus[0], request_ns_of(heading.group(1)))
        here = "%s, histogram of %s" % (where, key)
        if not findings.check(key in case.figures, here, "a histogram of a row the samples do not hold"):
            continue
        seen.append(key)
        figures = case.figures[key]
        width = int(Fraction(heading.group(3)) * MS)
        if case.replay:
            findings.check(width == 25000, here, "a replay's buckets of %s ms, not 0.025" % heading.group(3))
        findings.check(int(heading.group(2)) == figures.count, here, "%s sleeps, the samples %d" %
                       (heading.group(2), figures.count))
        bars = []
        while number < len(lines) and lines[number].strip():
            bar = re.fullmatch(r"\s+(>=)?(\d+\.\d{3})  (#*) +(\d+) +(\d+\.\d%)", lines[number])
            if not findings.check(bar is not None, here, "a bar that does not read: %r" % lines[number]):
                break
            bars.append(bar)
            number += 1
        if not bars:
            findings.check(False, here, "no bars")
            continue
        total = 0
        most = max(int(b.group(4)) for b in bars)
        previous = None
        for bar in bars:
            start = int(Fraction(bar.group(2)) * MS)
            count = int(bar.group(4))
            total += count
            if previous is not None:
                findings.check(start == previous + width, here, "the bars skip from %d to %d ns" % (previous, start))
            previous = start
            end = start + width if not bar.group(1) else 1 << 62
            findings.check(bucket_ok(figures, start, end, count), here, "the bar from %s holds %d, the samples %d" %
                           (bar.group(2), count, sum(1 for ns in figures.sorted if start <= ns < end)))
            findings.check(share_ok(bar.group(5), count, figures.count), here, "the share %s of %d in %d" %
                           (bar.group(5), count, figures.count))
            length = len(bar.group(3))
            findings.check((count == 0 and length == 0) or
                           (count > 0 and max(1, math.floor(40 * count / most)) <= length <= math.ceil(40 * count / most)),
                           here, "a bar of %d for %d of at most %d" % (length, count, most))
            if bar.group(1):
                findings.check(bar is bars[-1], here, "the overflow bar is not the last")
        findings.check(total == figures.count, here, "the bars hold %d of %d sleeps" % (total, figures.count))
        findings.check(int(Fraction(bars[0].group(2)) * MS) <= figures.values["min"], here,
                       "the first bar begins above the shortest sleep")
    if not case.recording.by_cpu:
        expected = case.recording.identities()
        findings.check(sorted(seen, key=repr) == sorted(expected, key=repr), where,
                       "histograms of %r, the samples' rows %r" % (seen, expected))


def lateness(figures):
    return [ns - figures.request for ns in figures.sorted if ns > figures.request]


def check_late_readings(case, findings, where, lines, shares_shown):
    """Why the sleeps were late: what the samples alone give of it (the
    lateness summed; the most the slack and the idle state can add at their
    figure a wake), and this program's share of the CPU time within the
    CPU's; the share of CPU time in use as the table of shares gives it."""
    way = None
    for number, line in enumerate(lines):
        section = re.fullmatch(r"== (.+) ==", line)
        if section:
            way = section.group(1)
        start = re.match(r"(\d+(?:\.\d+)?) ms(?: on CPU (\d+))?: late by ", line)
        if not start:
            continue
        reading = line
        for more in lines[number + 1:]:
            if not more.startswith("    "):
                break
            reading += " " + more.strip()
        key = (way or case.recording.ways[0], int(start.group(2)) if start.group(2) else case.recording.cpus[0],
               request_ns_of(start.group(1)))
        here = "%s, why %s was late" % (where, key)
        if not findings.check(key in case.figures, here, "a reading of a row the samples do not hold"):
            continue
        check_reading(findings, here, reading, case.figures[key], key[0])
        if reading_share(reading) and key in shares_shown:
            check_share_shown(findings, here, "system CPU in use during the row", shares_shown[key],
                              reading_share(reading), {"system": "system CPU in use during the row",
                                                       "cpu": "CPU %d's time in use during the row"})


def bound_tolerance_ns(figures, most):
    """How far a share "at most" may lie from the sleeps' own: a tallied
    row's is read from its buckets, within their precision."""
    return most * 0.0005 + 1 if figures.tallied else 1


def check_reading(findings, here, reading, figures, way):
    """A reading of why a row's sleeps were late, against its sleeps. A
    timerfd's expiry is not delayed by the timer slack: none of its
    lateness is put down to it."""
    late = lateness(figures)
    if way.replace("-loaded", "") == "timerfd":
        findings.check("timer slack" not in reading, here, "a timerfd's lateness put down to the timer slack")
    total = re.match(r".*?late by (\d+\.\d{3}) ms in all", reading)
    findings.check(total and shown_ms_ok(total.group(1), sum(late)), here, "late by %s, the samples %s ms" %
                   (total and total.group(1), exact_ms_text(sum(late))))
    slack = re.search(r"up to (\d+\.\d{3}) ms from the timer slack \((\d+) ns a wake\)", reading)
    if slack:
        most = sum(min(ns, int(slack.group(2))) for ns in late)
        findings.check(shown_ms_ok(slack.group(1), most, bound_tolerance_ns(figures, most)), here, "up to %s ms from the slack, the samples %s" %
                       (slack.group(1), exact_ms_text(most)))
    idle = re.search(r"up to (\d+\.\d{3}) ms leaving the slowest idle state, [^(]*\((\d+) µs a wake", reading)
    if idle:
        most = sum(min(ns, int(idle.group(2)) * 1000) for ns in late)
        findings.check(shown_ms_ok(idle.group(1), most, bound_tolerance_ns(figures, most)), here, "up to %s ms leaving idle, the samples %s" %
                       (idle.group(1), exact_ms_text(most)))
    shares = re.search(r"(\d+) % of (?:the system's|CPU \d+'s) CPU time in use over the row, (\d+) % by this "
                       r"program|(\d+) % of CPU \d+'s time in use over the row, (\d+) % by this program", reading)
    if shares:
        system = int(shares.group(1) or shares.group(3))
        own = int(shares.group(2) or shares.group(4))
        findings.check(own <= system, here, "this program's %d %% is more than the %d %% in use it is part of" %
                       (own, system), key="own-share-within-system")
    # Where the kernel's tick sample reads less than this program's exact
    # time, this program's time is given as the least in use.
    least = re.search(r"at least (\d+) % of (?:the system's CPU time|CPU \d+'s time) in use over the row, by this "
                      r"program(?: \(its load threads among it\))? \(the kernel's sampling at its ticks counted "
                      r"(\d+) %\)", reading)
    if least:
        findings.check(int(least.group(1)) > int(least.group(2)), here, "'at least %s %%' beside a tick sample of "
                       "%s %%, which is not less" % (least.group(1), least.group(2)))


def reading_share(reading):
    """The share of CPU time in use a reading gives for its row: whose
    ("system", or the CPU's number), the figure in %, and whether it is only
    the least (this program's exact time above the kernel's tick sample)."""
    match = re.search(r"(at least )?(\d+) % of (?:the system's CPU time|CPU (\d+)'s time) in use over the row",
                      reading)
    if not match:
        return None
    return ("system" if match.group(3) is None else int(match.group(3))), int(match.group(2)), bool(match.group(1))


def check_share_shown(findings, where, heading, cell, share, headings):
    """A table's share of CPU time in use beside the reading of its row: the
    column names whose time it is, as the reading does (headings: "system"
    and "cpu", the latter with the CPU's number to fill in), and the cell
    is the reading's figure, or not below it where that is the least."""
    whose, percent, least = share
    expected = headings["system"] if whose == "system" else headings["cpu"] % whose
    findings.check(heading == expected, where, "the column %r beside a reading of %s's time" % (heading, whose))
    shown = re.fullmatch(r"(\d+)%", cell)
    if not findings.check(shown is not None, where, "a share %r" % cell):
        return
    if least:
        findings.check(int(shown.group(1)) >= percent, where, "%s%% in use where its reading says at least %d %%" %
                       (shown.group(1), percent), key="share-below-least")
    else:
        findings.check(int(shown.group(1)) == percent, where, "%s%% in use where its reading says %d %%" %
                       (shown.group(1), percent))


def check_sentences(case, findings, where, prose):
    """The verdicts' figures: each the figure of the row it names."""
    figures = case.figures
    recording = case.recording
    first_cpu = recording.cpus[0]

    def row_figures(request):
        return [f for (w, c, r), f in figures.items() if r == request]

    said = set()
    for match in re.finditer(r"(?:A (\d+(?:\.\d+)?) ms sleep|Sleep\((\d+)\)) lasts (\S+) ms at the median and (\S+) "
                             r"ms at p99", prose):
        said.add("lasts")
        request = request_ns_of(match.group(1) or match.group(2))
        key = (recording.ways[0], first_cpu, request)
        if findings.check(key in figures, where, "%r names a row the samples lack" % match.group(0)):
            check_figures_shown(findings, "%s, %r" % (where, match.group(0)), {"p50": match.group(3),
                                "p99": match.group(4)}, figures[key])
    for match in re.finditer(r"For (\d+(?:\.\d+)?) ms waits ([^.]*(?:\.\d[^.]*)*)\.(?: |$)", prose):
        said.add("ways")
        request = request_ns_of(match.group(1))
        mentioned = re.findall(r"(\d+\.\d{3}) ms", match.group(2))
        rows = row_figures(request)
        for figure in mentioned:
            findings.check(any(shown_ms_ok(figure, f.values[n], f.tolerance_ns(n)) for f in rows
                               for n in ("p50", "p99")), where,
                           "%r: %s ms is no way's p50 or p99 of the row" % (match.group(0), figure))
    cpu_pattern = (r"(?:(\d+(?:\.\d+)?) ms(?: ([\w.-]+))?: |Across (\d+) CPUs at once, (?:(\d+(?:\.\d+)?) ms sleeps|the "
                   r"(\d+(?:\.\d+)?) ms ([\w.-]+) row): )CPU (\d+) p99 (\S+) ms against (\S+)(?: to (\S+))? ms on the "
                   r"other (\d+)")
    for match in re.finditer(cpu_pattern, prose):
        said.add("cpus")
        request = request_ns_of(match.group(1) or match.group(4) or match.group(5))
        way = match.group(2) or match.group(6) or recording.ways[0]
        cpu = int(match.group(7))
        here = "%s, %r" % (where, match.group(0))
        key = (way, cpu, request)
        if not findings.check(key in figures, here, "names a row the samples lack"):
            continue
        check_figures_shown(findings, here, {"p99": match.group(8)}, figures[key])
        other_rows = [figures[(way, c, request)] for c in recording.cpus if c != cpu and (way, c, request) in figures]
        others = [f.values["p99"] for f in other_rows]
        tolerance = max([f.tolerance_ns("p99") for f in other_rows] or [0])
        low, high = match.group(9), match.group(10) or match.group(9)
        findings.check(int(match.group(11)) == len(others), here, "the other %s of %d CPUs" %
                       (match.group(11), len(recording.cpus)))
        if others and None not in others:
            findings.check(shown_ms_ok(low, min(others), tolerance) and shown_ms_ok(high, max(others), tolerance), here,
                           "the others' p99 %s to %s, the samples %s to %s" % (
                               low, high, exact_ms_text(min(others)), exact_ms_text(max(others))))
        if match.group(3):
            findings.check(int(match.group(3)) == len(recording.cpus), here, "of %s CPUs, the samples %d" %
                           (match.group(3), len(recording.cpus)))
    for match in re.finditer(r"(\d+(?:\.\d+)?) ms(?: ([\w.-]+))?: no CPU stands out \((p50|p99) (\S+) to (\S+) ms", prose):
        said.add("cpus")
        request, way, name = request_ns_of(match.group(1)), match.group(2) or recording.ways[0], match.group(3)
        if way == "sleeps":  # "Across 2 CPUs at once, 1 ms sleeps: ..."
            way = recording.ways[0]
        rows = [figures[(way, c, request)] for c in recording.cpus if (way, c, request) in figures]
        values = [f.values[name] for f in rows]
        here = "%s, %r" % (where, match.group(0))
        if findings.check(values and None not in values, here, "names figures the samples lack"):
            tolerance = max(f.tolerance_ns(name) for f in rows)
            findings.check(shown_ms_ok(match.group(4), min(values), tolerance) and
                           shown_ms_ok(match.group(5), max(values), tolerance),
                           here, "the CPUs' %s lie %s to %s ms" % (name, exact_ms_text(min(values)),
                                                                   exact_ms_text(max(values))))
    for match in re.finditer(r"(\d+(?:\.\d+)?) ms ([\w.-]+?)(?:@cpu(\d+))?: p50 (\S+) -> (\S+) ms \(([^)]*)\), p99 "
                             r"(–|(\S+) -> (\S+) ms \(([^)]*)\))", prose):
        said.add("load")
        check_comparison(case, findings, where, match)
    # What a reader is told of this measurement: its verdict's figures in
    # words this oracle reads, so that a verdict in other words is seen.
    expected = set()
    if recording.by_cpu:
        expected.add("cpus")
    elif len([w for w in recording.ways if not w.endswith("-loaded")]) > 1:
        expected.add("ways")
    elif len(recording.ways) == 1:
        expected.add("lasts")
    if any(w.endswith("-loaded") for w in recording.ways):
        expected.add("load")
    findings.check(expected <= said, where, "no verdict of the kind %s read" % sorted(expected - said))


# ---------------------------------------------------------------- comparisons


def blocks_of(case, way, cpu, request):
    """A row's p50 blocks, as the program makes them: each run's row cut in
    blocks of a tenth of the sleeps asked (at least 5, at most 10000), the
    median of each whole block."""
    asked = case.asked.get(request) if case.asked else case.recording.most_in_a_run(request)
    size = max(5, min(10000, asked // 10))
    medians = []
    for row in case.recording.run_rows(way, cpu, request):
        for start in range(0, len(row) - size + 1, size):
            medians.append(nearest_rank(sorted(s.ns for s in row[start:start + size]), 1, 2))
    return size, medians


def hodges_lehmann(now, then):
    differences = sorted(a - b for a in now for b in then)
    middle = len(differences) // 2
    if len(differences) % 2:
        return Fraction(differences[middle])
    return Fraction(differences[middle - 1] + differences[middle], 2)


def mann_whitney_p(first, second):
    """The exact two-sided p of the rank test, None where there are ties or
    more than 20 a side."""
    if len(first) > 20 or len(second) > 20 or len(set(first) | set(second)) != len(first) + len(second):
        return None
    u = sum(1 for a in first for b in second if a > b)
    m, n = len(first), len(second)
    # ways[i][j][k]: arrangements of i and j values with U = k.
    counts = {(0, 0): [1]}
    for i in range(m + 1):
        for j in range(n + 1):
            if i == 0 and j == 0:
                continue
            total = [0] * (i * j + 1)
            if i > 0:
                # The largest is one of the first: it beats all j of the second.
                for k, c in enumerate(counts[(i - 1, j)]):
                    total[k + j] += c
            if j > 0:
                for k, c in enumerate(counts[(i, j - 1)]):
                    total[k] += c
            counts[(i, j)] = total
    distribution = counts[(m, n)]
    whole = sum(distribution)
    low = Fraction(sum(distribution[:u + 1]), whole)
    high = Fraction(sum(distribution[u:]), whole)
    return min(1.0, float(2 * min(low, high)))


def fisher_one_sided(beyond, sleeps, reference_beyond, reference_sleeps):
    """P(at least `beyond` of `sleeps` lie beyond) given both sides' counts."""
    total = sleeps + reference_sleeps
    successes = beyond + reference_beyond
    whole = math.comb(total, sleeps)
    tail = sum(math.comb(successes, k) * math.comb(total - successes, sleeps - k)
               for k in range(beyond, min(successes, sleeps) + 1))
    return float(Fraction(tail, whole))


def p_shown_ok(text, p):
    if text == "<0.001":
        return p < 0.001
    match = re.fullmatch(r"\d\.(\d+)", text)
    return bool(match) and abs(float(text) - p) <= 0.5 * 10 ** -len(match.group(1)) + 1e-9


def tail_test(now, then):
    """The p99's tail test of `now` against `then`: the length beyond which
    sleeps are counted, each side's count beyond it, and the p."""
    request = now.request
    floor = max(request // 100, 10000)
    reference_late = max(then.values["p99"] - request, floor)
    own_late = max(now.values["p99"] - request, floor)
    length = request + max(2 * reference_late, Fraction(own_late, 2))
    beyond = sum(1 for ns in now.sorted if ns > length)
    reference_beyond = sum(1 for ns in then.sorted if ns > length)
    return length, beyond, reference_beyond, fisher_one_sided(beyond, now.count, reference_beyond, then.count)


def check_comparison(case, findings, where, match):
    """A loaded row against its idle twin: "R ms W-loaded[@cpuC]: p50 A -> B
    ms (shift S, p P), p99 C -> D ms (+E; k of n beyond L ms, then j of m, p
    Q)"."""
    request = request_ns_of(match.group(1))
    way, cpu = match.group(2), int(match.group(3)) if match.group(3) else case.recording.cpus[0]
    here = "%s, %r" % (where, match.group(0)[:60])
    if not way.endswith("-loaded"):
        return
    twin = way[:-len("-loaded")]
    if not findings.check((way, cpu, request) in case.figures and (twin, cpu, request) in case.figures, here,
                          "names rows the samples lack"):
        return
    now, then = case.figures[(way, cpu, request)], case.figures[(twin, cpu, request)]
    check_figures_shown(findings, here + " (idle)", {"p50": match.group(4)}, then)
    check_figures_shown(findings, here + " (loaded)", {"p50": match.group(5)}, now)
    size, then_blocks = blocks_of(case, twin, cpu, request)
    _, now_blocks = blocks_of(case, way, cpu, request)
    p50 = match.group(6)
    shift = re.fullmatch(r"shift ([+-]?\d+\.\d{3}), p (\S+)", p50)
    cannot = re.fullmatch(r"cannot tell: (\d+) and (\d+) blocks of (\d+), .*", p50)
    if shift:
        findings.check(shown_ms_ok(shift.group(1).lstrip("+-"), abs(hodges_lehmann(now_blocks, then_blocks))) and
                       signed_as(shift.group(1), hodges_lehmann(now_blocks, then_blocks)), here,
                       "the shift %s, the blocks' %s ms" % (shift.group(1), exact_ms_text(
                           hodges_lehmann(now_blocks, then_blocks))))
        p = mann_whitney_p(now_blocks, then_blocks)
        if p is not None:
            findings.check(p_shown_ok(shift.group(2), p), here, "the rank test's p %s, the blocks' %.4g" %
                           (shift.group(2), p))
    elif findings.check(cannot is not None, here, "the p50's change %r does not read" % p50):
        findings.check((int(cannot.group(1)), int(cannot.group(2)), int(cannot.group(3))) ==
                       (len(then_blocks), len(now_blocks), size), here, "%s, the samples %d and %d blocks of %d" %
                       (p50, len(then_blocks), len(now_blocks), size))
    if match.group(7) == MISSING:
        findings.check(now.values["p99"] is None or then.values["p99"] is None, here,
                       "no p99 change where both sides have a p99")
        return
    check_figures_shown(findings, here + " (idle)", {"p99": match.group(8)}, then)
    check_figures_shown(findings, here + " (loaded)", {"p99": match.group(9)}, now)
    tail = re.fullmatch(r"([+-]?\d+\.\d{3}); (\d+) of (\d+) beyond (\d+\.\d{3}) ms, then (\d+) of (\d+), p (\S+)",
                        match.group(10))
    if not findings.check(tail is not None, here, "the p99's change %r does not read" % match.group(10)):
        return
    change = now.values["p99"] - then.values["p99"]
    findings.check(shown_ms_ok(tail.group(1).lstrip("+-"), abs(change)) and signed_as(tail.group(1), change),
                   here, "the p99's change %s, the samples %s" % (tail.group(1), exact_ms_text(change)))
    length, beyond, reference_beyond, p = tail_test(now, then)
    findings.check(shown_ms_ok(tail.group(4), length), here, "beyond %s ms, the rule's %s" %
                   (tail.group(4), exact_ms_text(length)))
    findings.check((int(tail.group(2)), int(tail.group(3)), int(tail.group(5)), int(tail.group(6))) ==
                   (beyond, now.count, reference_beyond, then.count), here,
                   "%s of %s beyond, then %s of %s; the samples %d of %d, then %d of %d" % (
                       tail.group(2), tail.group(3), tail.group(5), tail.group(6), beyond, now.count,
                       reference_beyond, then.count))
    findings.check(p_shown_ok(tail.group(7), p), here, "Fisher's p %s, the counts' %.4g" % (tail.group(7), p))


# ---------------------------------------------------------------- JSON

JSON_FIGURES = (("count", "count"), ("min", "min_ms"), ("p50", "p50_ms"), ("p90", "p90_ms"), ("p99", "p99_ms"),
                ("p99.9", "p99_9_ms"), ("max", "max_ms"), ("mean", "mean_ms"), ("stddev", "stddev_ms"),
                ("early", "early"))


def check_json_samples(findings, where, samples, figures, case, way, cpu, run=None):
    if not findings.check(isinstance(samples, dict), where, "no samples object"):
        return
    for name, key in JSON_FIGURES:
        value = samples.get(key)
        if name in ("count", "early"):
            findings.check(value == figures.values[name], where, "%s %r, the samples %d" %
                           (key, value, figures.values[name]))
        else:
            findings.check(json_ms_ok(value, figures.values[name], figures.tolerance_ns(name)), where,
                           "%s %r, the samples %s" % (key, value, exact_ms_text(figures.values[name])))
    findings.check(samples.get("percentile_method") == "nearest-rank", where, "percentile_method %r" %
                   samples.get("percentile_method"))
    findings.check(samples.get("figured_from") == ("tally" if figures.tallied else "every sleep"), where,
                   "figured_from %r for a row %s" % (samples.get("figured_from"),
                                                     "tallied" if figures.tallied else "kept"))
    histogram = samples.get("histogram") or {}
    width = histogram.get("width_ns")
    if case.replay:
        findings.check(width == 25000, where, "a replay's histogram of width %r" % width)
    if isinstance(width, int) and width > 0:
        counts = {int(start): count for start, count in (histogram.get("counts_by_start_ns") or {}).items()}
        top = max(counts) + width if counts else 0
        for start, count in counts.items():
            findings.check(bucket_ok(figures, start, start + width, count), where, "the bucket from %d ns holds %d, "
                           "the samples %d" % (start, count, sum(1 for ns in figures.sorted
                                                                 if start <= ns < start + width)))
        over = histogram.get("overflow")
        findings.check(isinstance(over, int) and sum(counts.values()) + over == figures.count, where,
                       "the histogram holds %d and %r over, of %d" % (sum(counts.values()), over, figures.count))
        findings.check(not counts or min(counts) <= figures.values["min"], where, "the histogram begins above the "
                       "shortest sleep")
        if isinstance(over, int) and not figures.tallied:
            findings.check(over == sum(1 for ns in figures.sorted if ns >= top) or over == 0, where,
                           "%d over the last bucket, the samples %d" % (over, sum(1 for ns in figures.sorted
                                                                                  if ns >= top)))
    else:
        findings.check(False, where, "a histogram without its width: %r" % histogram)
    check_json_longest(findings, where, samples.get("longest"), figures, case, way, cpu, run)
    late = samples.get("late")
    if isinstance(late, dict):
        check_json_late(findings, where + ", late", late, samples.get("system_busy_share"), figures, way)


def check_json_late(findings, where, late, system_share, figures, way):
    """Why the row's sleeps were late: the lateness summed, the most the
    slack and the idle state's exit can add at the figure a wake the
    reading names, what is left, and this program's share within the CPU
    time in use."""
    reading = late.get("reading") or ""
    check_reading(findings, where, reading, figures, way)
    lateness_ns = lateness(figures)
    findings.check(json_ms_ok(late.get("late_ms"), sum(lateness_ns)), where, "late_ms %r, the samples %s" %
                   (late.get("late_ms"), exact_ms_text(sum(lateness_ns))))
    per_wake = {}
    slack = re.search(r"\((\d+) ns a wake\)", reading)
    if slack:
        per_wake["slack"] = int(slack.group(1))
    idle = re.search(r"\((\d+) µs a wake", reading)
    if idle:
        per_wake["idle-exit"] = int(idle.group(1)) * 1000
    shares = late.get("accounted_for") or []
    for share in shares:
        if share.get("kind") in per_wake:
            most = sum(min(ns, per_wake[share["kind"]]) for ns in lateness_ns)
            findings.check(json_ms_ok(share.get("ms"), most, bound_tolerance_ns(figures, most)), where, "the %s share %r, the samples at most %s" %
                           (share["kind"], share.get("ms"), exact_ms_text(most)))
    left = max(0.0, (late.get("late_ms") or 0) - sum(share.get("ms") or 0 for share in shares))
    findings.check(abs((late.get("unexplained_ms") or 0) - left) <= 2e-6, where, "unexplained_ms %r of late_ms %r "
                   "less its shares %r" % (late.get("unexplained_ms"), late.get("late_ms"), shares))
    # Two readings: the kernel's sample at its ticks, this program's exact
    # time; the sentence, not the figures, reconciles them.
    for name, share in (("own_cpu_share", late.get("own_cpu_share")), ("system_busy_share", system_share)):
        if isinstance(share, (int, float)):
            findings.check(0 <= share <= 1, where, "%s %r is no share" % (name, share))


def check_json_longest(findings, where, longest, figures, case, way, cpu, run):
    if not findings.check(isinstance(longest, list), where, "no longest sleeps"):
        return
    expected = figures.longest()
    findings.check([round(entry.get("ms", 0) * MS) for entry in longest] == expected, where,
                   "the longest %r, the samples' %r" % ([e.get("ms") for e in longest],
                                                        [exact_ms_text(ns) for ns in expected]))
    turns = len(case.recording.ways) > 1
    for entry in longest:
        rows = case.recording.run_rows(way, cpu, figures.request) if run is None else \
            [case.recording.rows[(way, cpu, run, figures.request)]]
        runs = [r for r in range(1, case.recording.runs + 1) if (way, cpu, r, figures.request) in case.recording.rows]
        if run is not None:
            runs = [run]
        sample = None
        for number, row in zip(runs, rows):
            if number == entry.get("run") and isinstance(entry.get("index"), int) and 1 <= entry["index"] <= len(row):
                sample = row[entry["index"] - 1]
                before = row[entry["index"] - 2] if entry["index"] > 1 else None
        if not findings.check(sample is not None, where, "a longest sleep of no sleep: %r" % entry):
            continue
        findings.check(round(entry.get("ms", 0) * MS) == sample.ns and
                       abs(Fraction(entry.get("ended_s", 0)) * 10**9 - sample.ended) <= Fraction(1, 100) and
                       entry.get("cpu") == sample.cpu, where, "%r is not run %d's sleep %d (%d ns, ended %d, CPU %r)" %
                       (entry, sample.run, sample.index, sample.ns, sample.ended, sample.cpu))
        # A series begins on the thread's CPU, or where the file cannot say;
        # every other sleep after the one before it in its row.
        asked = case.asked.get(figures.request) if case.asked else case.recording.most_in_a_run(figures.request)
        turn = max(5, min(10000, asked // 10))
        begins = entry["index"] == 1 or (turns and (entry["index"] - 1) % turn == 0)
        if not begins:
            findings.check(entry.get("cpu_before") == before.cpu, where, "%r: cpu_before, the sleep before woke on "
                           "%r" % (entry, before.cpu))


def check_json_way(findings, where, entry, case, way, cpu):
    """A way's runs and pooled rows against the samples."""
    requests = case.recording.requests
    runs = entry.get("runs")
    if not findings.check(isinstance(runs, list), where, "no runs"):
        return
    measured = [r for r in range(1, case.recording.runs + 1)
                if any((way, cpu, r, q) in case.recording.rows for q in requests)]
    findings.check(len(runs) == len(measured), where, "%d runs, the samples %d" % (len(runs), len(measured)))
    for number, run in zip(measured, runs):
        rows = run.get("rows") or []
        held = [q for q in requests if (way, cpu, number, q) in case.recording.rows]
        findings.check([round(row.get("request_ms", 0) * MS) for row in rows] == held, where,
                       "run %d's rows %r, the samples' %r" % (number, [r.get("request_ms") for r in rows],
                                                              [request_text(q) for q in held]))
        for row, request in zip(rows, held):
            figures = case.run_figures[(way, cpu, number, request)]
            here = "%s, run %d, %s ms" % (where, number, request_text(request))
            findings.check(row.get("sleeps") == figures.count, here, "sleeps %r of %d" % (row.get("sleeps"),
                                                                                        figures.count))
            if case.recording.by_cpu:
                findings.check(row.get("cpu") == cpu, here, "the row's cpu %r, its CPU %r" % (row.get("cpu"), cpu))
            check_json_samples(findings, here, row.get("samples"), figures, case, way, cpu, number)
    pooled = entry.get("pooled") or []
    held = [q for q in requests if (way, cpu, q) in case.figures]
    findings.check([round(row.get("request_ms", 0) * MS) for row in pooled] == held, where,
                   "pooled rows %r" % [row.get("request_ms") for row in pooled])
    for row, request in zip(pooled, held):
        figures = case.figures[(way, cpu, request)]
        here = "%s, pooled %s ms" % (where, request_text(request))
        findings.check(row.get("sleeps") == figures.count and row.get("runs") == len(case.recording.run_rows(
            way, cpu, request)), here, "sleeps %r over %r runs" % (row.get("sleeps"), row.get("runs")))
        if case.recording.by_cpu:
            findings.check(row.get("cpu") == cpu, here, "the row's cpu %r, its CPU %r" % (row.get("cpu"), cpu))
        check_json_samples(findings, here, row.get("samples"), figures, case, way, cpu)


def check_json(case, findings):
    where = "%s, JSON" % case.name
    try:
        document = json.loads(read(case.files["json"]))
    except ValueError as error:
        findings.check(False, where, "not JSON: %s" % error)
        return
    recording = case.recording
    if case.replay:
        findings.check(isinstance(document.get("replay"), dict), where, "a replay without its replay object")
    else:
        findings.check(document.get("stopped_early") is case.stopped, where, "stopped_early %r" %
                       document.get("stopped_early"))
    findings.check(not re.search(r'"[a-z_]*(?:shift|change)[a-z_]*": -0(?:\.0*)?[,}\]]', read(case.files["json"])),
                   where, "a signed zero", key="signed-zero")
    first_way, first_cpu = recording.ways[0], recording.cpus[0]
    # The top level reads as the first way on the first CPU.
    check_json_way(findings, where + ", top level", document, case, first_way, first_cpu)
    # The six lines' figures are the first CPU's, and say so like every row.
    for entry in document.get("summary") or []:
        findings.check(entry.get("cpu") == (first_cpu if case.recording.by_cpu else None), where,
                       "a summary row's cpu %r, the first CPU %r" % (entry.get("cpu"), first_cpu))
    mechanisms = document.get("mechanisms")
    if recording.by_way:
        if findings.check(isinstance(mechanisms, list), where, "no mechanisms"):
            named = [(m.get("name"), m.get("cpu")) for m in mechanisms]
            expected = [(w, c) for c in recording.cpus for w in recording.ways]
            findings.check(sorted(named, key=repr) == sorted(expected, key=repr), where,
                           "mechanisms %r, the samples' ways %r" % (named, expected))
            for entry in mechanisms:
                way, cpu = entry.get("name"), entry.get("cpu")
                if (way, cpu) in expected:
                    check_json_way(findings, "%s, mechanism %s on CPU %r" % (where, way, cpu), entry, case, way, cpu)
    cpus = document.get("cpus")
    if recording.by_cpu:
        if findings.check(isinstance(cpus, dict) and isinstance(cpus.get("each"), list), where, "no cpus object"):
            findings.check(cpus.get("measured") == recording.cpus, where, "cpus measured %r, the samples' %r" %
                           (cpus.get("measured"), recording.cpus))
            named = [(e.get("mechanism"), e.get("cpu")) for e in cpus["each"]]
            expected = [(w, c) for c in recording.cpus for w in recording.ways]
            findings.check(sorted(named, key=repr) == sorted(expected, key=repr), where,
                           "cpus.each %r, the samples' %r" % (named, expected))
            for entry in cpus["each"]:
                way, cpu = entry.get("mechanism"), entry.get("cpu")
                if (way, cpu) in expected:
                    check_json_way(findings, "%s, cpus: %s on CPU %r" % (where, way, cpu), entry, case, way, cpu)
            for verdict in cpus.get("verdicts") or []:
                way = verdict.get("mechanism")
                request = round(verdict.get("request_ms", 0) * MS)
                for each in verdict.get("cpus") or []:
                    key = (way, each.get("cpu"), request)
                    here = "%s, the CPUs' verdict on %s" % (where, key)
                    if findings.check(key in case.figures, here, "a row the samples lack"):
                        for name in ("p50", "p99"):
                            findings.check(json_ms_ok(each.get(name + "_ms"), case.figures[key].values[name],
                                                      case.figures[key].tolerance_ns(name)), here,
                                           "%s_ms %r" % (name, each.get(name + "_ms")))
                findings.check(sorted(verdict.get("worse") or []) ==
                               sorted(e.get("cpu") for e in verdict.get("cpus") or [] if e.get("worse")), here,
                               "worse %r beside the CPUs called worse" % verdict.get("worse"))
    else:
        findings.check(cpus is None, where, "a cpus object without --cpus")
    for verdict in document.get("verdicts") or []:
        request = round(verdict.get("request_ms", 0) * MS)
        cpu = verdict.get("cpu", first_cpu)
        named = verdict.get("closest") or verdict.get("closest_median") or first_way
        key = (named, cpu, request)
        here = "%s, the ways' verdict on %s" % (where, key)
        if findings.check(key in case.figures, here, "a row the samples lack"):
            for name in ("p50", "p99"):
                findings.check(json_ms_ok(verdict.get(name + "_ms"), case.figures[key].values[name],
                                          case.figures[key].tolerance_ns(name)), here,
                               "%s_ms %r, %s's %s" % (name, verdict.get(name + "_ms"), named,
                                                      exact_ms_text(case.figures[key].values[name])))
    load = document.get("load")
    if any(way.endswith("-loaded") for way in recording.ways):
        if findings.check(isinstance(load, dict), where, "no load object"):
            compared = [(row.get("mechanism"), row.get("cpu", first_cpu), round(row.get("request_ms", 0) * MS))
                        for row in load.get("rows") or []]
            expected = [(w, c, q) for (w, c, q) in recording.identities() if w.endswith("-loaded")]
            findings.check(sorted(compared, key=repr) == sorted(expected, key=repr), where,
                           "load rows %r, the samples' loaded rows %r" % (compared, expected))
            for row in load.get("rows") or []:
                check_json_load_row(findings, where, row, case)
    check_json_warnings(findings, where, document.get("warnings") or [], case)


def check_json_load_row(findings, where, row, case):
    way, cpu = row.get("mechanism"), row.get("cpu", case.recording.cpus[0])
    request = round(row.get("request_ms", 0) * MS)
    twin = (way or "")[:-len("-loaded")]
    here = "%s, load row %s on CPU %r, %s ms" % (where, way, cpu, request_text(request))
    if not findings.check((way, cpu, request) in case.figures and (twin, cpu, request) in case.figures, here,
                          "rows the samples lack"):
        return
    now, then = case.figures[(way, cpu, request)], case.figures[(twin, cpu, request)]
    for key, figures, name in (("then_p50_ms", then, "p50"), ("p50_ms", now, "p50"), ("then_p99_ms", then, "p99"),
                               ("p99_ms", now, "p99")):
        findings.check(json_ms_ok(row.get(key), figures.values[name]), here, "%s %r, the samples %s" %
                       (key, row.get(key), exact_ms_text(figures.values[name])))
    mean_change = now.values["mean"] - then.values["mean"]
    findings.check(json_ms_ok(row.get("mean_change_ms"), mean_change, 1e-3), here, "mean_change_ms %r, the "
                   "samples %s" % (row.get("mean_change_ms"), exact_ms_text(mean_change)))
    change = row.get("p50_change") or {}
    size, then_blocks = blocks_of(case, twin, cpu, request)
    _, now_blocks = blocks_of(case, way, cpu, request)
    findings.check(change.get("blocks") == [len(then_blocks), len(now_blocks)] and change.get("block_sleeps") == size,
                   here, "blocks %r of %r, the samples %d and %d of %d" % (change.get("blocks"),
                                                                          change.get("block_sleeps"),
                                                                          len(then_blocks), len(now_blocks), size))
    if change.get("shift_ms") is not None and then_blocks and now_blocks:
        shift = hodges_lehmann(now_blocks, then_blocks)
        findings.check(json_ms_ok(change.get("shift_ms"), shift), here, "shift_ms %r, the blocks' %s" %
                       (change.get("shift_ms"), exact_ms_text(shift)))
        p = mann_whitney_p(now_blocks, then_blocks)
        if p is not None:
            findings.check(abs(change.get("p_value", -1) - p) <= 1e-9 + 1e-6 * p, here,
                           "the rank test's p %r, the blocks' %.6g" % (change.get("p_value"), p))
    tail = (row.get("p99_change") or {}).get("longer")
    if now.values["p99"] is not None and then.values["p99"] is not None and \
            findings.check(isinstance(tail, dict), here, "no tail test"):
        length, beyond, reference_beyond, p = tail_test(now, then)
        # The length may fall on half a nanosecond, which the JSON rounds.
        findings.check(json_ms_ok(tail.get("beyond_ms"), length, 0.5), here, "beyond_ms %r, the rule's %s" %
                       (tail.get("beyond_ms"), exact_ms_text(length)))
        findings.check((tail.get("beyond"), tail.get("sleeps"), tail.get("reference_beyond"),
                        tail.get("reference_sleeps")) == (beyond, now.count, reference_beyond, then.count), here,
                       "beyond %r, the samples %r" % ([tail.get(k) for k in ("beyond", "sleeps", "reference_beyond",
                                                                            "reference_sleeps")],
                                                      [beyond, now.count, reference_beyond, then.count]))
        findings.check(abs((tail.get("p_value") or -1) - p) <= 1e-9 + 1e-6 * p, here, "Fisher's p %r, the counts' "
                       "%.6g" % (tail.get("p_value"), p))


def check_json_warnings(findings, where, warnings, case):
    """Each run's row with early sleeps has its warning, with their count and
    the shortest; no other row has one."""
    early = [w for w in warnings if w.get("kind") == "early_sleeps"]
    expected = []
    for (way, cpu, run, request), figures in case.run_figures.items():
        if figures.values["early"]:
            expected.append((way if case.recording.by_way else None, cpu, run, request))
            matching = [w for w in early if w.get("run") == run and round(w.get("request_ms", 0) * MS) == request
                        and w.get("mechanism", way if case.recording.by_way else None) in (way, None)
                        and w.get("cpu", cpu) == cpu]
            here = "%s, the early sleeps of %s" % (where, (way, cpu, run, request_text(request)))
            if findings.check(matching, here, "no warning"):
                findings.check(any(w.get("early") == figures.values["early"] and w.get("count") == figures.count and
                                   json_ms_ok(w.get("shortest_ms"), figures.values["min"]) for w in matching), here,
                               "%r, the samples %d of %d, the shortest %s" % (
                                   matching, figures.values["early"], figures.count,
                                   exact_ms_text(figures.values["min"])))
    findings.check(len(early) == len(expected), where, "%d warnings of early sleeps, the samples' rows %d" %
                   (len(early), len(expected)))


# ---------------------------------------------------------------- Markdown

MARKDOWN_FIGURES = (("sleeps", "count"), ("min ms", "min"), ("p50 ms", "p50"), ("p90 ms", "p90"),
                    ("p99 ms", "p99"), ("max ms", "max"), ("mean ms", "mean"), ("stddev ms", "stddev"),
                    ("early", "early"))


def check_markdown(case, findings):
    where = "%s, Markdown" % case.name
    text = read(case.files["markdown"])
    lines = [line for line in text.split("\n") if line.startswith("|")]
    if case.stopped:
        findings.check("stopped" in text.lower(), where, "a stopped run's table does not say so", key="stopped-markdown")
    if not findings.check(len(lines) >= 2, where, "no table"):
        return
    cells = lambda line: [cell.strip() for cell in line.strip().strip("|").split("|")]
    headings = cells(lines[0])
    expected = ["request", "mechanism"] + (["CPU"] if case.recording.by_cpu else []) + [h for h, _ in
                                                                                     MARKDOWN_FIGURES]
    findings.check(headings == expected, where, "the headings %r, not %r" % (headings, expected))
    alignment = cells(lines[1])
    findings.check(alignment == ["---", "---"] + ["---:"] * (len(expected) - 2), where, "the alignment row %r" %
                   alignment)
    seen = []
    for line in lines[2:]:
        row = dict(zip(headings, cells(line)))
        if not findings.check(len(cells(line)) == len(headings), where, "%r has another number of cells" % line):
            continue
        cpu = int(row["CPU"]) if "CPU" in row else None
        key = way_cpu_request(case, row.get("mechanism"), cpu if case.recording.by_cpu else case.recording.cpus[0],
                              row.get("request"), findings, where)
        if key:
            seen.append(key)
            check_figures_shown(findings, "%s, %s" % (where, key), {name: row[heading]
                                                                   for heading, name in MARKDOWN_FIGURES},
                                case.figures[key])
    expected_rows = case.recording.identities()
    findings.check(sorted(seen, key=repr) == sorted(expected_rows, key=repr) and len(seen) == len(expected_rows),
                   where, "rows %r, the samples' %r" % (seen, expected_rows))


# ---------------------------------------------------------------- metrics


def seconds_label(ns):
    """A request in seconds as a label: its shortest decimal form."""
    text = "%d.%09d" % divmod(ns, 10**9)
    return text.rstrip("0").rstrip(".")


def check_metrics(case, findings, old_text=None):
    where = "%s, metrics" % case.name
    text = read(case.files["metrics"])
    if case.stopped:
        findings.check(text == old_text or "stopped" in text, where,
                       "a stopped run's metrics read as a whole measurement", key="stopped-metrics")
    findings.check(text.endswith("\n"), where, "no line feed at the end")
    series = {}
    for line in text.split("\n"):
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r"([a-z_]+)\{([^}]*)\} (\S+)", line) or re.fullmatch(r"([a-z_]+)() (\S+)", line)
        if not findings.check(match is not None, where, "a line that does not read: %r" % line):
            continue
        labels = dict(re.findall(r'([a-z_]+)="([^"]*)"', match.group(2)))
        findings.check(match.group(1).startswith("sleep_accuracy_"), where, "%s lacks the prefix" % match.group(1))
        series.setdefault(match.group(1), []).append((labels, match.group(3)))
    rows = {}
    for name in ("sleep_accuracy_lateness_seconds_bucket", "sleep_accuracy_lateness_seconds_sum",
                 "sleep_accuracy_lateness_seconds_count", "sleep_accuracy_early_sleeps"):
        for labels, value in series.get(name, []):
            key = (labels.get("mechanism"), int(labels["cpu"]) if "cpu" in labels else None, labels.get("request"))
            rows.setdefault(key, {}).setdefault(name, []).append((labels, value))
    expected = {(way, cpu, seconds_label(request)): (way, cpu, request)
                for way, cpu, request in case.recording.identities()}
    findings.check(sorted(rows, key=repr) == sorted(expected, key=repr), where, "series of %r, the samples' rows %r" %
                   (sorted(rows, key=repr), sorted(expected, key=repr)))
    for key, found in rows.items():
        if key not in expected:
            continue
        figures = case.figures[expected[key]]
        here = "%s, %s" % (where, key)
        late = [ns - figures.request for ns in figures.sorted if ns >= figures.request]
        buckets = found.get("sleep_accuracy_lateness_seconds_bucket", [])
        bounds = [labels.get("le") for labels, _ in buckets]
        findings.check(bounds == [("%g" % (b / 1e9)) for b in LATENESS_BOUNDS_NS] + ["+Inf"], here,
                       "the bounds %r" % bounds)
        for (labels, value), bound in zip(buckets, list(LATENESS_BOUNDS_NS) + [None]):
            exact = sum(1 for ns in late if bound is None or ns <= bound)
            findings.check(value == str(exact), here, "le %s holds %s, the samples %d" % (labels.get("le"), value,
                                                                                         exact))
        total = found.get("sleep_accuracy_lateness_seconds_sum", [({}, "")])[0][1]
        findings.check(re.fullmatch(r"\d+(\.\d+)?", total) is not None and
                       abs(Fraction(total) * 10**9 - sum(late)) <= Fraction(1, 2), here,
                       "_sum %s, the samples %d ns" % (total, sum(late)))
        count = found.get("sleep_accuracy_lateness_seconds_count", [({}, "")])[0][1]
        findings.check(count == str(len(late)), here, "_count %s, the samples %d" % (count, len(late)))
        early = found.get("sleep_accuracy_early_sleeps", [({}, "")])[0][1]
        findings.check(early == str(figures.values["early"]), here, "early %s, the samples %d" %
                       (early, figures.values["early"]))
    info = series.get("sleep_accuracy_info", [])
    if findings.check(len(info) == 1 and info[0][1] == "1", where, "the info series %r" % info) and case.replay:
        findings.check(info[0][0].get("replayed") == "true", where, "a replay's info says not so: %r" % info[0][0])


# ---------------------------------------------------------------- picture

SVG = "{http://www.w3.org/2000/svg}"
XHTML = "{http://www.w3.org/1999/xhtml}"
STOP_FILL = "#A00000"  # the red of what a stop left out
HISTOGRAM_BINS = 60
# Where a figure is read from the picture: its coordinates are written in
# tenths of a pixel, so each lies within 0.05 of its own; two read together
# within 0.11.
PX = 0.05
PX_TWO = 0.11


def all_text(element):
    return "".join(element.itertext())


def svg_series(recording):
    """The series a picture draws, in its legend's order, each with the
    (way, cpu) whose sleeps it holds: each way without --cpus; with it every
    way on every CPU, a CPU's ways together, named "CPU 0" where one way was
    measured and "sleep on CPU 0" where several were."""
    series = []
    for cpu in recording.cpus:
        for way in recording.ways:
            if not any(recording.run_rows(way, cpu, request) for request in recording.requests):
                continue
            if cpu is None:
                name = way
            elif len(recording.ways) > 1:
                name = "%s on CPU %d" % (way, cpu)
            else:
                name = "CPU %d" % cpu
            series.append((name, (way, cpu)))
    return series


def style_of(element):
    """A series' colour and its dashes, as a stroke or a fill gives them."""
    return element.get("stroke") or element.get("fill"), element.get("stroke-dasharray")


def frame_of(panel):
    """A panel's plot frame (left, top, right, bottom), or None."""
    rect = next((r for r in panel.iter(SVG + "rect") if r.get("fill") == "none"), None)
    if rect is None:
        return None
    left, top = float(rect.get("x")), float(rect.get("y"))
    return left, top, left + float(rect.get("width")), top + float(rect.get("height"))


def path_commands(d):
    """A path's commands of one or two figures each, in order."""
    return [(m.group(1), [float(v) for v in m.group(2).split()])
            for m in re.finditer(r"([MHV])\s*(-?\d+(?:\.\d+)?(?:\s+-?\d+(?:\.\d+)?)?)", d or "")]


class LengthsAxis:
    """A panel's lengths axis across, as its first and last labelled ticks
    give it (logarithmic): where a length lies, and how far that reading
    may be from the program's own, from the ticks' tenths of a pixel."""

    def __init__(self, ticks):
        (self.x0, v0), (self.x1, v1) = ticks[0], ticks[-1]
        self.log0, self.log1 = math.log(v0), math.log(v1)

    def t(self, ns):
        return (math.log(max(ns, 1)) - self.log0) / (self.log1 - self.log0)

    def px(self, ns):
        return self.x0 + (self.x1 - self.x0) * self.t(ns)

    def error(self, ns):
        t = self.t(ns)
        return PX * (abs(1 - t) + abs(t)) + 0.01

    def ns_at(self, px):
        return math.exp(self.log0 + (self.log1 - self.log0) * (px - self.x0) / (self.x1 - self.x0))

    def reach(self, ns, spread=0):
        """The least and most px a sleep of `ns` may be drawn at, where it
        may stand for any sleep within `spread` of it."""
        return self.px(max(1, ns - spread)) - self.error(ns), self.px(ns + spread) + self.error(ns)


def is_length_tick(label, frame):
    """Whether a text is a figure of the lengths axis: under the frame,
    within its width (the share axis's 0 stands left of it, lower)."""
    return (re.fullmatch(r"\d+(\.\d+)?", all_text(label)) is not None and float(label.get("y")) > frame[3] and
            frame[0] <= float(label.get("x")) <= frame[2])


def lengths_axis(panel, frame, findings, here):
    """The lengths axis under a panel, read from its title's unit and its
    labelled ticks (each at its tick's x), or None with a failure."""
    unit = None
    ticks = []
    for label in panel.iter(SVG + "text"):
        shown = all_text(label)
        title = re.fullmatch(r"sleep, (µs|ms) \(log scale\)", shown)
        if title:
            unit = 1000 if title.group(1) == "µs" else MS
        elif is_length_tick(label, frame):
            ticks.append((float(label.get("x")), Fraction(shown)))
    if not findings.check(unit is not None and len(ticks) >= 2, here, "a lengths axis without its unit or two "
                          "labelled ticks: %r" % ticks):
        return None
    ticks.sort()
    # Each figure where the first and last put it: a log axis has no 0.
    positive = [(x, float(v * unit)) for x, v in ticks if v > 0]
    axis = LengthsAxis(positive) if len(positive) >= 2 else None
    findings.check(axis is not None and len(positive) == len(ticks) and
                   all(abs(axis.px(ns) - x) <= axis.error(ns) + PX for x, ns in positive), here,
                   "the lengths' figures do not lie on one axis: %r" % [(x, str(v)) for x, v in ticks])
    return axis


def check_svg(case, findings):
    where = "%s, picture" % case.name
    text = read(case.files["svg"])
    try:
        svg = ElementTree.fromstring(text.encode("utf-8"))
    except ElementTree.ParseError as error:
        findings.check(False, where, "not well-formed: %s" % error)
        return
    findings.check(svg.tag == SVG + "svg" and svg.get("width") == "800", where, "the root %s %r" % (svg.tag,
                                                                                                   svg.attrib))
    empty = [label.attrib for label in svg.iter(SVG + "text") if not all_text(label).strip()]
    findings.check(not empty, where, "%d texts say nothing, the first %r" % (len(empty), empty[:1]))
    check_svg_stop(case, findings, where, svg)
    recording = case.recording
    groups = [g for g in svg.iter(SVG + "g") if g.get("class") == "request"]
    findings.check([g.get("data-request-ms") for g in groups] == [request_text(q) for q in recording.requests], where,
                   "requests drawn %r, the samples' %r" % ([g.get("data-request-ms") for g in groups],
                                                           [request_text(q) for q in recording.requests]))
    # The legend names every series in its colour, each told apart.
    series = svg_series(recording)
    legend = [line for line in svg.findall(SVG + "line") if line.get("data-way")]
    findings.check([line.get("data-way") for line in legend] == [name for name, _ in series], where,
                   "the legend %r, the samples' series %r" % ([line.get("data-way") for line in legend],
                                                             [name for name, _ in series]))
    styles = {line.get("data-way"): style_of(line) for line in legend}
    findings.check(len(set(styles.values())) == len(styles), where, "the legend draws two series alike: %r" % styles)
    for group in groups:
        request = request_ns_of(group.get("data-request-ms") or "")
        here = "%s, %s ms" % (where, group.get("data-request-ms"))
        drawn = [(name, key) for name, key in series if key + (request,) in case.figures]
        panels = {}
        for panel in group.findall(SVG + "g"):
            panels.setdefault(panel.get("class"), []).append(panel)
        parts = sorted(panels)
        findings.check(parts == ["cumulative", "histogram", "over-time"], here, "the parts %r" % parts)
        titles = [all_text(t) for t in group.iter(SVG + "text")]
        findings.check(any("ms" in t for t in titles) and any("sleep" in t for t in titles), here,
                       "axes without units: %r" % titles[:8])
        check_svg_row_stop(case, findings, here, group, request, drawn)
        for panel in panels.get("histogram", []):
            check_histogram(case, findings, here, panel, request, drawn, styles)
            check_axis_span(case, findings, here, panel, request)
        for panel in panels.get("cumulative", []):
            check_cumulative(case, findings, here, panel, request, drawn, styles)
        check_strips(case, findings, here, panels.get("over-time", []), request, drawn, styles)


def check_svg_stop(case, findings, where, svg):
    """A stopped run's picture says so first, as the text does, naming the
    rows asked that it never reached; one that ran to its end says nothing
    of a stop."""
    words = " ".join(svg.itertext())
    red = [label for label in svg if label.tag == SVG + "text" and label.get("fill") == STOP_FILL]
    if not case.stopped:
        findings.check("stopped" not in words.lower() and not red, where, "a whole run's picture speaks of a stop")
        return
    sentence = prose_of(" ".join(all_text(label) for label in red)).strip()
    match = re.fullmatch(r"Stopped early (?:by Ctrl-C|\(.+\)): what follows is of the sleeps made until then"
                         r"(?:; not reached: (.+))?\.", sentence)
    if not findings.check(match is not None, where, "a stopped run's picture begins %r" % sentence):
        return
    first = list(svg).index(red[0])
    findings.check(all(list(svg).index(e) > first for e in svg if e.tag == SVG + "g" or e.get("data-way")), where,
                   "the stop is said after the legend or a row")
    unreached = [request_text(q) + " ms" for q in (case.asked or {}) if q not in case.recording.requests]
    shown = match.group(1).split(", ") if match.group(1) else []
    findings.check(shown == unreached, where, "not reached: %r, the samples have none of %r" % (shown, unreached))


def check_svg_row_stop(case, findings, where, group, request, drawn):
    """Beside a row a stop cut short, how many of the sleeps asked of it
    over the runs asked were made, the fewest and the most of its series
    where they differ; nothing beside a row made whole."""
    said = [all_text(t) for t in group if t.tag == SVG + "text" and t.get("fill") == STOP_FILL]
    if not case.stopped or not case.asked or request not in case.asked:
        findings.check(not said, where, "a row of a whole run said to be stopped: %r" % said)
        return
    made = [case.figures[key + (request,)].count for _, key in drawn]
    asked = case.asked[request] * case.runs_asked
    if min(made) >= asked:
        findings.check(not said, where, "a whole row said to be stopped: %r" % said)
        return
    expected = ("stopped early: %d of %d sleeps made" % (made[0], asked) if min(made) == max(made) else
                "stopped early: %d to %d of %d sleeps made by each" % (min(made), max(made), asked))
    findings.check(said == [expected], where, "beside the row %r, the samples %r" % (said, expected))


def count_of_label(text):
    """A count axis's label ("100", "10k") as a number, or None."""
    match = re.fullmatch(r"(\d+)([kMGT]?)", text)
    return int(match.group(1)) * 1000 ** " kMGT".index(match.group(2) or " ") if match else None


def series_paths(findings, where, panel, drawn, styles):
    """The series' paths of a panel, one for each series the row has, in the
    legend's order and its colours; by name."""
    paths = [p for p in panel.iter(SVG + "path") if p.get("data-way")]
    findings.check([p.get("data-way") for p in paths] == [name for name, _ in drawn], where,
                   "the series drawn %r, the samples' %r" % ([p.get("data-way") for p in paths],
                                                            [name for name, _ in drawn]))
    for path in paths:
        findings.check(style_of(path) == styles.get(path.get("data-way")), where, "%s drawn in %r, the legend's %r" %
                       (path.get("data-way"), style_of(path), styles.get(path.get("data-way"))))
    return {p.get("data-way"): p for p in paths}


def check_histogram(case, findings, where, panel, request, drawn, styles):
    """Each series' bars: for each of the 60 bins across the lengths axis,
    the sleeps of that series the bin holds, on the count axis's decades.
    A sleep within the axis's reading error of a bin's edge may be in
    either bin, a tallied sleep anywhere in its tally bucket."""
    here = "%s, histogram" % where
    frame = frame_of(panel)
    if not findings.check(frame is not None, here, "no frame"):
        return
    left, top, right, bottom = frame
    axis = lengths_axis(panel, frame, findings, here)
    decades = sorted((count_of_label(all_text(t)), float(t.get("y")) - 4) for t in panel.iter(SVG + "text")
                     if t.get("text-anchor") == "end" and float(t.get("x")) < left and
                     count_of_label(all_text(t)) is not None)
    most = decades[-1][0] if decades else 0
    if not findings.check(len(decades) >= 2 and decades[0][0] == 1 and most >= 10 and
                          all(abs(y - (bottom - (bottom - top) * math.log(count) / math.log(most))) <= PX_TWO
                              for count, y in decades) and
                          [c for c, _ in decades] == [10 ** k for k in range(len(decades))], here,
                          "the count axis's decades %r" % decades) or axis is None:
        return

    def drawn_counts(y):
        """The counts a bar's top at `y` may stand for: a bar of one sleep
        stands 3 px above the axis, so that it shows."""
        if y >= bottom - PX_TWO:
            return 0, 0
        lowest = 1 if abs(y - (bottom - 3)) <= PX_TWO else most ** ((bottom - y - PX_TWO) / (bottom - top))
        return lowest, most ** ((bottom - y + PX_TWO) / (bottom - top))

    paths = series_paths(findings, here, panel, drawn, styles)
    width = right - left
    fullest = (0, 0)  # the fullest bar's sleeps, the least and the most it may hold
    for name, key in drawn:
        if name not in paths:
            continue
        figures = case.figures[key + (request,)]
        commands = path_commands(paths[name].get("d"))
        bars = commands[1:-1]
        shape = (len(commands) == 2 * HISTOGRAM_BINS + 2 and commands[0] == ("M", [left, bottom]) and
                 commands[-1] == ("V", [bottom]) and
                 [c for c, _ in bars] == ["V", "H"] * HISTOGRAM_BINS and
                 all(abs(bars[2 * k + 1][1][0] - (left + width * (k + 1) / HISTOGRAM_BINS)) <= PX_TWO
                     for k in range(HISTOGRAM_BINS)))
        if not findings.check(shape, "%s, %s" % (here, name), "not %d bars across the frame: %r" %
                              (HISTOGRAM_BINS, paths[name].get("d")[:120])):
            continue
        sure, maybe = [0] * HISTOGRAM_BINS, [0] * HISTOGRAM_BINS
        for ns in figures.sorted:
            low, high = axis.reach(ns, tally_width_ns(ns) if figures.tallied else 0)
            first, last = (min(HISTOGRAM_BINS - 1, max(0, int(math.floor((px - left) / width * HISTOGRAM_BINS))))
                           for px in (low, high))
            if first == last:
                sure[first] += 1
            else:
                for k in range(first, last + 1):
                    maybe[k] += 1
        wrong = []
        for k in range(HISTOGRAM_BINS):
            lowest, highest = drawn_counts(bars[2 * k][1][0])
            if max(sure[k], math.ceil(lowest - 1e-9)) > min(sure[k] + maybe[k], math.floor(highest + 1e-9)):
                wrong.append("bin %d (%.4g to %.4g ms) drawn as %.4g to %.4g sleeps, the samples %d to %d" % (
                    k, axis.ns_at(left + width * k / HISTOGRAM_BINS) / MS,
                    axis.ns_at(left + width * (k + 1) / HISTOGRAM_BINS) / MS, lowest, highest, sure[k],
                    sure[k] + maybe[k]))
        findings.check(not wrong, "%s, %s" % (here, name), "%d bars unlike the samples: %s" %
                       (len(wrong), "; ".join(wrong[:3])))
        fullest = (max(fullest[0], max(sure)), max(fullest[1], max(s + m for s, m in zip(sure, maybe))))
    # The count axis reaches the decade at or above every series' fullest
    # bar, 10 at least.
    findings.check(fullest[0] <= most and (most == 10 or most // 10 < fullest[1]), here,
                   "a count axis to %d for bars of up to %d to %d sleeps" % ((most,) + fullest))


MARKS = (("p50", Fraction(1, 2)), ("p99", Fraction(99, 100)), ("p99.9", Fraction(999, 1000)))


def check_cumulative(case, findings, where, panel, request, drawn, styles):
    """Each series' curve of the share of its sleeps at most each length,
    on the share axis spread towards the tail (a share q at -log10(1 - q)
    decades, as many as the row's most sleeps need, 3 at least); its p50,
    p99 and p99.9 as dots where the count supports them, named right of the
    frame where some series has them."""
    here = "%s, cumulative" % where
    frame = frame_of(panel)
    if not findings.check(frame is not None, here, "no frame"):
        return
    left, top, right, bottom = frame
    height = bottom - top
    axis = lengths_axis(panel, frame, findings, here)
    labels = [(Fraction(all_text(t)) / 100, float(t.get("y")) - 4) for t in panel.iter(SVG + "text")
              if t.get("text-anchor") == "end" and float(t.get("x")) < left and re.fullmatch(r"\d+(\.\d+)?",
                                                                                            all_text(t))]
    most = max(case.figures[key + (request,)].count for _, key in drawn)
    nines = max(3, min(9, math.ceil(math.log10(most) - 1e-12)))

    def y_of(share):
        decades = nines if share >= 1 else min(nines, -math.log10(1 - share))
        return bottom - height * decades / nines

    findings.check(any(share == Fraction(999, 1000) for share, _ in labels) and
                   all(abs(y - y_of(share)) <= PX_TWO for share, y in labels), here,
                   "the share axis's labels %r, not at %d nines for the %d sleeps of the fullest series" %
                   ([(float(s), y) for s, y in labels], nines, most))
    if axis is None:
        return
    paths = series_paths(findings, here, panel, drawn, styles)
    circles = {}
    for circle in panel.iter(SVG + "circle"):
        circles[(circle.get("data-way"), circle.get("data-mark"))] = circle
    findings.check(all(key[0] in dict(drawn) for key in circles), here, "marks of series not drawn: %r" %
                   sorted(set(k[0] for k in circles) - set(dict(drawn))))
    for name, key in drawn:
        figures = case.figures[key + (request,)]
        named = "%s, %s" % (here, name)
        if name in paths:
            check_curve(findings, named, paths[name].get("d"), figures, axis, frame, y_of)
        for mark, share in MARKS:
            circle = circles.get((name, mark))
            shown = circle.get("data-ms") if circle is not None else None
            value = figures.values[mark]
            if not findings.check((shown is None) == (value is None) and (shown is None or shown_ms_ok(
                    shown, value, figures.tolerance_ns(mark))), named, "%s marked %r, the samples %s" %
                                  (mark, shown, exact_ms_text(value))) or circle is None:
                continue
            spread = 500 + figures.tolerance_ns(mark)
            low, high = axis.reach(float(Fraction(shown) * MS), spread)
            x, y = float(circle.get("cx")), float(circle.get("cy"))
            findings.check(low - PX <= x <= high + PX and abs(y - y_of(share)) <= PX_TWO and
                           style_of(circle)[0] == styles.get(name, (None,))[0], named,
                           "the %s dot at (%s, %s) in %s, not at %s ms and %s %% in the legend's %s" %
                           (mark, x, y, style_of(circle)[0], shown, float(share * 100), styles.get(name, (None,))[0]))
    names = {all_text(t): float(t.get("y")) - 4 for t in panel.iter(SVG + "text") if float(t.get("x")) > right}
    has = [mark for mark, _ in MARKS if any(case.figures[key + (request,)].values[mark] is not None
                                            for _, key in drawn)]
    findings.check(sorted(names) == sorted(has) and all(abs(names[m] - y_of(s)) <= PX_TWO for m, s in MARKS
                                                        if m in names), here,
                   "the marks named %r, the series have %r" % (names, has))


def check_curve(findings, where, d, figures, axis, frame, y_of):
    """A series' cumulative curve, a step at each length drawn apart (a
    tenth of a pixel or more from the last): the level after each step the
    share of the sleeps before the next step, so at least those certainly
    left of it and at most those that may lie left of the next."""
    left, top, right, bottom = frame
    commands = path_commands(d)
    steps = commands[1:-1]
    if not findings.check(len(commands) >= 4 and commands[0] == ("M", [left, bottom]) and
                          commands[-1] == ("H", [right]) and len(steps) % 2 == 0 and
                          [c for c, _ in steps] == ["H", "V"] * (len(steps) // 2), where,
                          "not a curve of steps across the frame: %r" % (d or "")[:120]):
        return
    xs = [steps[k][1][0] for k in range(0, len(steps), 2)]
    ys = [steps[k][1][0] for k in range(1, len(steps), 2)]
    lows, highs = [], []
    for ns in figures.sorted:
        low, high = axis.reach(ns, tally_width_ns(ns) if figures.tallied else 0)
        lows.append(low)
        highs.append(high)
    total = figures.count
    wrong = []
    for k, (x, y) in enumerate(zip(xs, ys)):
        if k + 1 == len(xs):
            least = most = total
        else:
            least = bisect.bisect_left(highs, x - PX)
            most = bisect.bisect_right(lows, xs[k + 1] + PX)
        if not y_of(Fraction(most, total)) - PX_TWO <= y <= y_of(Fraction(least, total)) + PX_TWO:
            wrong.append("at %.6g ms the share drawn at y %s, the samples' %d to %d of %d" % (
                axis.ns_at(x) / MS, y, least, most, total))
    findings.check(not wrong, where, "%d steps unlike the samples: %s" % (len(wrong), "; ".join(wrong[:3])))


def check_strips(case, findings, where, panels, request, drawn, styles):
    """Each series' sleeps in order in a strip of its own, in its colour;
    under --cpus each in a panel whose title names it, with what figures fit
    beside the name: each shown must be the samples' (a figure left out is
    no claim, a dash says the count cannot support it)."""
    strips = [s for p in panels for s in p.iter(SVG + "g") if s.get("class") == "strip"]
    names = [s.get("data-way") for s in strips]
    findings.check(sorted(names) == sorted(name for name, _ in drawn), where, "strips %r, the samples' %r" %
                   (names, [name for name, _ in drawn]))
    for strip in strips:
        marks = [p for p in strip.iter(SVG + "path") if p.get("data-way")]
        findings.check([p.get("data-way") for p in marks] == [strip.get("data-way")] and
                       style_of(marks[0])[0] == styles.get(strip.get("data-way"), (None,))[0], where,
                       "the strip of %s draws %r" % (strip.get("data-way"), [(p.get("data-way"), style_of(p))
                                                                             for p in marks]))
    if not case.recording.by_cpu:
        return
    for panel in panels:
        title = all_text(panel.find(SVG + "text"))
        match = re.fullmatch(r"(.+?)(?:: (?:p99 (\S+) ms, )?max (\S+) ms)?", title)
        key = dict(drawn).get(match.group(1))
        if not findings.check(key is not None, where, "a panel's title %r names no series" % title):
            continue
        findings.check([s.get("data-way") for s in panel.iter(SVG + "g") if s.get("class") == "strip"] ==
                       [match.group(1)], where, "the panel %r holds the strips %r" %
                       (title, [s.get("data-way") for s in panel.iter(SVG + "g") if s.get("class") == "strip"]))
        shown = {name: match.group(group) for name, group in (("p99", 2), ("max", 3)) if match.group(group)}
        check_figures_shown(findings, "%s, %r" % (where, title), shown, case.figures[key + (request,)])


def five_character_step_ns(ns):
    """The finest step a tick's label of five characters at most can show
    at a length of `ns`, in the axis's unit (µs below 0.1 ms): three
    decimals below 10, two below 100, one below 1000, else none."""
    unit = 1000 if ns < 100000 else MS
    digits = len(str(int(ns // unit)))
    return unit * 10.0 ** -max(0, 4 - digits)


def check_axis_span(case, findings, where, panel, request):
    """The histogram's lengths axis spans the row's sleeps and its request,
    not many times as much: else its bars are a sliver. Where they lie
    closer together than two steps of what its labels can show, those two
    steps are the span it needs."""
    frame = frame_of(panel)
    ticks = []
    for label in panel.iter(SVG + "text"):
        if frame is not None and is_length_tick(label, frame):
            ticks.append((float(label.get("x")), float(all_text(label))))
    if frame is None or len(ticks) < 2:
        return
    ticks.sort()
    (x0, v0), (x1, v1) = ticks[0], ticks[-1]
    if x1 == x0 or v1 <= 0 or v0 <= 0:
        return
    per_px = (math.log(v1) - math.log(v0)) / (x1 - x0)
    left = frame[0]
    span = per_px * (frame[2] - frame[0])
    values = [f.sorted for (w, c, q), f in case.figures.items() if q == request]
    low = min(min(v[0] for v in values), request)
    high = max(v[-1] for v in values)
    if low <= 0:
        return
    own = math.log(high) - math.log(low)
    labelled = math.log(high + 2 * five_character_step_ns(high)) - math.log(high)
    findings.check(span <= 4 * max(own, labelled), where, "the lengths axis spans %.7g to %.7g ms for sleeps and "
                   "request within %.7g to %.7g ms" % (math.exp(math.log(v0) + per_px * (left - x0)),
                                                       math.exp(math.log(v0) + per_px * (frame[2] - x0)),
                                                       low / MS, high / MS),
                   key="picture-axis-span-narrow" if labelled > own else None)


# ---------------------------------------------------------------- page


def check_html(case, findings):
    where = "%s, page" % case.name
    text = read(case.files["html"])
    try:
        page = ElementTree.fromstring(text.encode("utf-8"))
    except ElementTree.ParseError as error:
        findings.check(False, where, "not well-formed: %s" % error)
        return
    body = page.find(XHTML + "body")
    if not findings.check(body is not None, where, "no body"):
        return
    words = prose_of(" ".join(t for e in body if e.tag != SVG + "svg" for t in e.itertext()))
    findings.check(("stopped" in words.lower()) == case.stopped, where,
                   "a stopped run's page does not say so" if case.stopped else "says it stopped")
    if case.replay:
        findings.check("Replayed from" in words, where, "a replay's page does not say so")
    findings.check(not re.search(r"-0\.0+(?![0-9])", words), where, "a signed zero", key="signed-zero")
    recording = case.recording

    def way_and_cpu(heading):
        """The way and CPU a section's heading names ("sleep on CPU 0")."""
        way, cpu = recording.ways[0], recording.cpus[0]
        if heading:
            match = re.fullmatch(r"(.+?)(?: on CPU (\d+))?", heading)
            way, cpu = match.group(1), int(match.group(2)) if match.group(2) else cpu
            if re.fullmatch(r"CPU \d+", heading):
                way, cpu = recording.ways[0], int(heading.split()[1])
        return way, cpu

    # Why each row's sleeps were late, and the share of CPU time in use
    # its reading gives.
    heading = None
    read_shares = {}
    for element in body:
        if element.tag == XHTML + "h3":
            heading = all_text(element)
        for item in element.iter(XHTML + "li") if element.tag == XHTML + "ul" else []:
            reading = prose_of(all_text(item))
            start = re.match(r"(\d+(?:\.\d+)?) ms(?: on CPU (\d+))?: late by ", reading)
            if not start:
                continue
            way, cpu = way_and_cpu(heading)
            key = (way, int(start.group(2)) if start.group(2) else cpu, request_ns_of(start.group(1)))
            here = "%s, why %s was late" % (where, key)
            if findings.check(key in case.figures, here, "a reading of a row the samples do not hold"):
                check_reading(findings, here, reading, case.figures[key], key[0])
            if reading_share(reading):
                read_shares[key] = reading_share(reading)
    heading = None
    seen = []
    comparisons = []
    for element in body:
        if element.tag == XHTML + "h3":
            heading = all_text(element)
        if element.tag != XHTML + "table":
            continue
        rows = element.findall(XHTML + "tr")
        names = [all_text(th) for th in rows[0]] if rows else []
        way, cpu = way_and_cpu(heading)
        for tr in rows[1:]:
            cells = dict(zip(names, (all_text(td) for td in tr)))
            if "count" in names:
                key = way_cpu_request(case, way, cpu, cells.get("request"), findings, where)
                if key:
                    seen.append(key)
                    column = [n for n in names if n.endswith(" in use")]
                    if column and key in read_shares:
                        check_share_shown(findings, "%s, %s" % (where, key), column[0], cells[column[0]],
                                          read_shares[key], {"system": "system CPU in use",
                                                             "cpu": "CPU %d's time in use"})
                    check_figures_shown(findings, "%s, %s" % (where, key), {n: cells[n] for n in STAT_NAMES
                                                                           if n in cells}, case.figures[key])
            elif "mechanism" in names and "p50" in names:
                key = way_cpu_request(case, cells.get("mechanism"), cpu, cells.get("request"), findings, where)
                if key:
                    check_figures_shown(findings, "%s, the ways' table, %s" % (where, key),
                                        {n: cells[n] for n in STAT_NAMES if n in cells}, case.figures[key])
            elif "ended (s)" in names:
                match = re.fullmatch(r"(\d+(?:\.\d+)?) ms", cells.get("request", ""))
                request = request_ns_of(match.group(1)) if match else None
                pool = [s for c in recording.cpus for s in recording.pooled(way, c, request)
                        if heading is None or c == cpu or not recording.by_cpu]
                findings.check(("run" in cells) == (recording.runs > 1), where,
                               "the longest sleeps of %d runs %s their run" %
                               (recording.runs, "name" if "run" in cells else "do not name"))
                findings.check(any(shown_ms_ok(cells.get("ms", ""), s.ns) and
                                   shown_seconds_ok(cells.get("ended (s)", ""), s.ended) and
                                   cells.get("CPU") == (MISSING if s.cpu is None else str(s.cpu)) and
                                   cells.get("run", str(s.run)) == str(s.run) for s in pool), where,
                               "a longest sleep of no sleep: %r" % cells)
            elif names and names[0] == "row":
                # A comparison's line, as the text gives it.
                comparisons.append("%s: p50 %s, p99 %s: %s." % (cells.get("row"), cells.get("p50"), cells.get("p99"),
                                                               cells.get("called")))
    findings.check(sorted(seen, key=repr) == sorted(recording.identities(), key=repr), where,
                   "the statistics' rows %r, the samples' %r" % (seen, recording.identities()))
    check_sentences(case, findings, where, words + " " + " ".join(comparisons))
    svg = body.find(SVG + "svg")
    findings.check(svg is not None and (case.files.get("svg") is None or
                                        read(case.files["svg"]).split("\n", 1)[1].strip() in text), where,
                   "the page's picture is not the picture of --plot")


# ---------------------------------------------------------------- a case


def check_case(case, findings, old_metrics=None):
    """Every view of the case that was written."""
    checks = {"text": check_text, "json": check_json, "markdown": check_markdown, "svg": check_svg,
              "html": check_html}
    for view, check in checks.items():
        if view in case.files:
            check(case, findings)
    if "metrics" in case.files:
        check_metrics(case, findings, old_metrics)
