#!/usr/bin/python3
"""Benchmarks: is the instrument right, and what does it cost?

Prints one table of figures measured side by side in one run on this machine.
Run by `make bench` (which builds everything and provides a private X display);
not part of `make test`. Every figure is a median with its range over rounds.
"""
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINUX = os.path.join(ROOT, "build", "linux")
WINDOWS = os.path.join(ROOT, "build", "windows")
CLI = os.path.join(LINUX, "console", "sleep-accuracy-cli")
WINDOW = os.path.join(LINUX, "window", "qt", "sleep-accuracy")
BARE_QT = os.path.join(LINUX, "bench", "bare-qt-window")
SLACK = os.path.join(LINUX, "bench", "with-timer-slack")
LAUNCH = os.path.join(LINUX, "bench", "launch-until-mapped")
EXE = os.path.join(WINDOWS, "window", "win32", "SleepAccuracy.exe")
BARE_EXE = os.path.join(WINDOWS, "bench", "bare-win32-window.exe")
BARE_CC6_EXE = os.path.join(WINDOWS, "bench", "bare-win32-window-cc6.exe")
WINE_RUN = os.path.join(ROOT, "cmake", "wine-run.sh")
WINE_PREFIX = os.path.join(WINDOWS, "wineprefix")

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "6"))
# The per-sleep figures alternate the two sides in more, shorter rounds: on a
# virtual machine a 1 ms sleep's overshoot moves by tens of µs between rounds.
PAIRED_ROUNDS = int(os.environ.get("BENCH_PAIRED_ROUNDS", "12"))
MEMORY_ROUNDS = int(os.environ.get("BENCH_MEMORY_ROUNDS", "6"))
# How closely two instruments of sleep lengths should agree, in µs.
AGREEMENT_US = 10.0
STARTUP_RUNS = int(os.environ.get("BENCH_STARTUP_RUNS", "180"))
# Under Wine a launch costs ten times as much, and the figure has no target.
WINE_STARTUP_RUNS = int(os.environ.get("BENCH_WINE_STARTUP_RUNS", "40"))


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


def summary(values, digits=1):
    """median [min–max]"""
    if not values:
        return "n/a"
    form = "%%.%df" % digits
    return "%s [%s–%s]" % (form % statistics.median(values), form % min(values), form % max(values))


def probe(raise_timer, environment=None):
    """One run of the console twin: ({request: average ms}, wall seconds)."""
    command = [CLI, "--json"] + (["--raise"] if raise_timer else [])
    started = time.monotonic()
    output = run(command, env=environment).stdout
    wall = time.monotonic() - started
    try:
        rows = json.loads(output)["runs"][0]["rows"]
        averages = {row["request_ms"]: row["average_ms"] for row in rows}
    except (ValueError, KeyError, IndexError) as error:
        sys.exit("bench: unexpected output from the console twin (%s):\n%s" % (error, output))
    if sorted(averages) != [1, 5, 50]:
        sys.exit("bench: unexpected rows from the console twin:\n" + output)
    return averages, wall


def quartiles(values, digits=1):
    """median [25th–75th percentile], for paired differences and ratios"""
    if len(values) < 2:
        return summary(values, digits)
    form = "%%.%df" % digits
    low, middle, high = statistics.quantiles(values, n=4, method="inclusive")
    return "%s [%s–%s]" % (form % middle, form % low, form % high)


def detailed(flags=()):
    """One --json run of the console twin: its rows by request."""
    output = run([CLI, "--json"] + list(flags)).stdout
    return {row["request_ms"]: row for row in json.loads(output)["runs"][0]["rows"]}


def nearest_rank(counts, percent):
    """The p-th percentile of a histogram of whole µs (bucket → count)."""
    total = sum(counts.values())
    rank = -(-percent * total // 100)
    seen = 0
    for bucket in sorted(counts):
        seen += counts[bucket]
        if seen >= rank:
            return bucket
    return None


def cyclictest_percentiles(interval_us, loops):
    """cyclictest's p50 and p99 wake-up latency in µs, from its 1 µs histogram."""
    output = run(["cyclictest", "-q", "--laptop", "-i", str(interval_us), "-l", str(loops), "-h", "20000"]).stdout
    counts = {int(bucket): int(count) for bucket, count in re.findall(r"^(\d+)\s+(\d+)\s*$", output, re.M)}
    if not counts or re.search(r"# Histogram Overflows: 0*[1-9]", output):
        sys.exit("bench: cyclictest's histogram is empty or overflowed:\n" + output[-500:])
    return nearest_rank(counts, 50), nearest_rank(counts, 99)


def per_sleep():
    """Figure 1b: our per-sleep p50 and p99 overshoot beside cyclictest's
    latency percentiles, and the classic against the detailed tick average,
    each pair taken back to back and alternated."""
    requests = {1: 1000, 5: 200}
    differences = {(request, p): [] for request in requests for p in ("p50", "p99")}
    ours = {key: [] for key in differences}
    theirs = {key: [] for key in differences}
    tick_ratios = {request: [] for request in requests}
    deadline = {key: [] for key in differences}
    for round_index in range(PAIRED_ROUNDS):
        # Even rounds: detailed, classic, cyclictest, deadline; odd rounds the
        # reverse, so that no side of any pair always goes first.
        steps = ["detailed", "classic", "cyclictest", "deadline"]
        if round_index % 2:
            steps.reverse()
        results = {}
        for step in steps:
            if step == "detailed":
                results[step] = detailed(["--detail"])
            elif step == "classic":
                results[step] = detailed()
            elif step == "deadline":
                results[step] = detailed(["--mechanism", "deadline"])
            else:
                results[step] = {request: cyclictest_percentiles(request * 1000, sleeps)
                                 for request, sleeps in requests.items()}
        for request in requests:
            samples = results["detailed"][request]["samples"]
            for index, p in enumerate(("p50", "p99")):
                mine = (samples[p + "_ms"] - request) * 1000.0
                other = results["cyclictest"][request][index]
                ours[(request, p)].append(mine)
                theirs[(request, p)].append(other)
                differences[(request, p)].append(mine - other)
                absolute = (results["deadline"][request]["samples"][p + "_ms"] - request) * 1000.0
                deadline[(request, p)].append(absolute - other)
            tick_ratios[request].append(
                results["detailed"][request]["average_ms"] / results["classic"][request]["average_ms"])
    rows = []
    for (request, p), values in differences.items():
        rows.append("| %d ms | %s | %s | %s | %s | %s |" % (request, p, quartiles(ours[(request, p)]),
                                                           quartiles(theirs[(request, p)]), quartiles(values),
                                                           rounds_needed(values, AGREEMENT_US / 10)))
    ratios = ["| %d ms | %s | %s |" % (request, quartiles(values, 4), rounds_needed(values, 0.001))
              for request, values in tick_ratios.items()]
    deadline_rows = ["| %d ms | %s | %s | %s |" % (request, p, quartiles(values), rounds_needed(values, AGREEMENT_US / 10))
                     for (request, p), values in deadline.items()]
    return rows, ratios, deadline_rows


def compare_cost():
    """Figure 1e: the wall time of --compare over the time its sleeps took."""
    ratios = []
    for _ in range(ROUNDS):
        started = time.monotonic()
        output = run([CLI, "--compare", "--json"]).stdout
        wall = time.monotonic() - started
        slept = sum(row["samples"]["fine_elapsed_ns"] for mechanism in json.loads(output)["mechanisms"]
                    if mechanism["available"] for run_ in mechanism["runs"] for row in run_["rows"]) / 1e9
        ratios.append(wall / slept)
    return ratios


def output_cost():
    """Figure 1f: what writing --metrics and --save-baseline adds to a --detail run, the two sides in
    alternating order: the wall time beyond the sleeps (the files are written after them, synced to disk),
    and the 1 ms row's p50, which the files must leave alone. Paired differences, with − without."""
    folder = tempfile.mkdtemp()
    files = ["--metrics", os.path.join(folder, "m.prom"), "--save-baseline", os.path.join(folder, "b.txt")]

    def one(extra):
        started = time.monotonic()
        output = run([CLI, "--detail", "--json"] + extra).stdout
        wall = time.monotonic() - started
        rows = json.loads(output)["runs"][0]["rows"]
        slept = sum(row["samples"]["fine_elapsed_ns"] for row in rows) / 1e9
        return (wall - slept) * 1e3, rows[0]["samples"]["p50_ms"] * 1e3

    extra_ms, p50_us = [], []
    try:
        for index in range(PAIRED_ROUNDS):
            got = {}
            for side in ((False, True) if index % 2 == 0 else (True, False)):
                got[side] = one(files if side else [])
            extra_ms.append(got[True][0] - got[False][0])
            p50_us.append(got[True][1] - got[False][1])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return extra_ms, p50_us


def cyclictest(interval_us, loops, slack_ns=None):
    """Average wake-up latency in µs (cyclictest reports ns with -N)."""
    # --laptop: leave /dev/cpu_dma_latency alone, as our probe does.
    command = ["cyclictest", "-q", "-N", "--laptop", "-i", str(interval_us), "-l", str(loops)]
    if slack_ns is not None:
        command = [SLACK, str(slack_ns)] + command
    output = run(command).stdout
    match = re.search(r"Avg:\s*(\d+)", output)
    if not match:
        sys.exit("bench: cannot read cyclictest's output:\n" + output)
    return int(match.group(1)) / 1000.0


def machine():
    clock = "unknown"
    try:
        with open("/sys/devices/system/clocksource/clocksource0/current_clocksource") as source:
            clock = source.read().strip()
    except OSError:
        pass
    model = ""
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next((line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")), "")
    except OSError:
        pass
    slack = subprocess.run(["sh", "-c", "cat /proc/self/timerslack_ns"], capture_output=True, text=True).stdout.strip()
    return "%d cores (%s), Linux %s, clock source %s, default timer slack %s ns" % (
        os.cpu_count(), model, os.uname().release, clock, slack or "?")


def rounds_needed(values, tenth):
    """Rounds for the median of paired values to be known within a tenth of
    its target's margin (95 %, the median's standard error 1.2533 σ/√n)."""
    if len(values) < 2 or tenth <= 0:
        return "n/a"
    return "%d" % max(3, math.ceil((1.96 * 1.2533 * statistics.stdev(values) / tenth) ** 2))


def accuracy():
    """Figure 1: our overshoot per sleep beside cyclictest's latency, the two
    alternating which goes first; figure 2: run overhead."""
    ours = {(1, False): [], (1, True): [], (5, False): [], (5, True): []}
    theirs = {key: [] for key in ours}
    overhead = []
    for round_index in range(ROUNDS):
        for raised in (False, True):
            slack = 1 if raised else None
            steps = ["ours", "cyclictest"] if round_index % 2 == 0 else ["cyclictest", "ours"]
            for step in steps:
                if step == "ours":
                    averages, wall = probe(raised)
                    for request in (1, 5):
                        ours[(request, raised)].append((averages[request] - request) * 1000.0)
                    measured = 1000 * averages[1] + 200 * averages[5] + 20 * averages[50]
                    overhead.append(wall * 1000.0 / measured)
                else:
                    theirs[(1, raised)].append(cyclictest(1000, 1000, slack))
                    theirs[(5, raised)].append(cyclictest(5000, 200, slack))
    rows = []
    for (request, raised), values in ours.items():
        difference = [a - b for a, b in zip(values, theirs[(request, raised)])]
        rows.append("| %d ms | %s | %s | %s | %s | %s |" % (
            request, "1 ns (raised)" if raised else "default", summary(values), summary(theirs[(request, raised)]),
            quartiles(difference), rounds_needed(difference, AGREEMENT_US / 10)))
    return rows, overhead


def launch_ms(command, environment):
    """Launch → first window mapped → ended, in ms, timed from outside."""
    started = time.monotonic()
    # Not captured: Wine's services inherit the pipes and hold them open.
    subprocess.run([LAUNCH] + command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=environment)
    return (time.monotonic() - started) * 1000.0


def paired_startup(product, baseline, environment, rounds=STARTUP_RUNS):
    """Start-up of two programs, one launch of each per round in alternating
    order after two warm-up launches each: (product ms, baseline ms, ratios)."""
    for _ in range(2):
        launch_ms(product, environment)
        launch_ms(baseline, environment)
    mine, theirs = [], []
    for round_index in range(rounds):
        if round_index % 2 == 0:
            mine.append(launch_ms(product, environment))
            theirs.append(launch_ms(baseline, environment))
        else:
            theirs.append(launch_ms(baseline, environment))
            mine.append(launch_ms(product, environment))
    return mine, theirs, [a / b for a, b in zip(mine, theirs)]


def peak_memory_kib(command, environment):
    """Peak resident memory (KiB) of a program shown for half a second."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", LAUNCH, "--settle", "500"] + command,
                            capture_output=True, text=True, env=environment, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def paired_memory(product, baseline, environment, rounds=MEMORY_ROUNDS):
    mine, theirs = [], []
    for round_index in range(rounds):
        order = [(product, mine), (baseline, theirs)]
        for command, values in (order if round_index % 2 == 0 else reversed(order)):
            values.append(peak_memory_kib(command, environment))
    return mine, theirs, [a / b for a, b in zip(mine, theirs)]


def windows_figures():
    rows = []
    size = os.path.getsize(EXE)
    # The imports as the Windows tests read them, with the build's objdump.
    with open(os.path.join(WINDOWS, "CMakeCache.txt")) as cache:
        objdump = re.search(r"^CMAKE_OBJDUMP:FILEPATH=(.+)$", cache.read(), re.M).group(1)
    checked = run(["cmake", "-DPROGRAM=" + EXE, "-DOBJDUMP=" + objdump, "-P",
                   os.path.join(ROOT, "tests", "shipped", "check_program.cmake")]).stdout
    imports = {dll: int(count) for dll, count in re.findall(r"-- imports (\S+): (\d+) functions", checked)}
    rows.append("| SleepAccuracy.exe size | %d bytes (%.0f KiB) | target < 300 KiB |" % (size, size / 1024.0))
    rows.append("| imported DLLs (functions) | %s | winmm.dll bound at run time |" % ", ".join(
        "%s (%d)" % (dll, count) for dll, count in imports.items()))
    environment = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=WINE_PREFIX)
    run([WINE_RUN, WINE_PREFIX, "cmd", "/c", "exit"])  # make the prefix once
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=environment)
    try:
        product, bare, ratios = paired_startup([WINE_RUN, WINE_PREFIX, EXE], [WINE_RUN, WINE_PREFIX, BARE_EXE],
                                               environment, WINE_STARTUP_RUNS)
        _, themed, themed_ratios = paired_startup([WINE_RUN, WINE_PREFIX, EXE],
                                                  [WINE_RUN, WINE_PREFIX, BARE_CC6_EXE], environment, WINE_STARTUP_RUNS)
    finally:
        subprocess.run(["wineserver", "-k"], env=environment)
        server.wait(10)
    rows.append("| start-up under Wine, to window shown (ms) | %s | bare Win32 window %s, paired ratio %s; "
                "bare with Common Controls 6 %s, paired ratio %s |" % (
                    summary(product), summary(bare), quartiles(ratios, 2), summary(themed),
                    quartiles(themed_ratios, 2)))
    return rows


def under_load():
    stress = subprocess.Popen(["stress-ng", "--cpu", "0", "--timeout", "120s", "--quiet"])
    time.sleep(1)
    try:
        figures = {False: [], True: []}
        walls = []
        for _ in range(ROUNDS):
            for raised in (False, True):
                averages, wall = probe(raised)
                figures[raised].append(averages[1])
                walls.append(wall)
    finally:
        stress.terminate()
        stress.wait(10)
    return figures, walls


def main():
    for tool in ("cyclictest", "stress-ng", "xvfb-run"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing; run scripts/install-deps.sh --bench" % tool)
    if not os.environ.get("DISPLAY"):
        sys.exit("bench: needs an X display (make bench provides one)")

    print("Machine:", machine())
    print("Rounds: %d for the accuracy figures, %d paired launches for each start-up (%d under Wine), %d for "
          "memory; median [min–max], paired figures median [25th–75th]." % (
              ROUNDS, STARTUP_RUNS, WINE_STARTUP_RUNS, MEMORY_ROUNDS))
    print()

    rows, overhead = accuracy()
    print("1. Overshoot of one sleep, µs: our probe (average − request) beside cyclictest's average latency")
    print("| request | timer slack | ours | cyclictest | ours − cyclictest (paired) | rounds for ±%.0f µs |" % (
        AGREEMENT_US / 10))
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    rows, ratios, deadline_rows = per_sleep()
    print("1b. Single sleeps, µs over the request: our p50 and p99 (--detail) beside cyclictest's latency")
    print("percentiles (its 1 µs histogram), %d alternating rounds; median [25th–75th] of the rounds" % PAIRED_ROUNDS)
    print("| request | percentile | ours | cyclictest | ours − cyclictest (paired) | rounds for ±1 µs |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    print("1c. The tick average with --detail over the classic one, run back to back (target 1.000)")
    print("| request | detailed / classic (paired) | rounds for ±0.001 |")
    print("|---|---|---|")
    print("\n".join(ratios))
    print()
    print("1d. --mechanism deadline (absolute deadlines, as cyclictest sleeps) − cyclictest, µs, paired")
    print("| request | percentile | deadline − cyclictest | rounds for ±1 µs |")
    print("|---|---|---|---|")
    print("\n".join(deadline_rows))
    print()
    print("1e. The cost of --compare: its wall time over the time its sleeps took (target < 1.01)")
    print("| ratio | %s |" % summary(compare_cost(), 5))
    print()
    extra_ms, p50_us = output_cost()
    print("1f. What writing --metrics and --save-baseline adds to a --detail run, with − without, %d alternating"
          % PAIRED_ROUNDS)
    print("rounds: the wall time beyond the sleeps (written after them) and the 1 ms row's p50")
    print("| wall time beyond the sleeps (ms) | 1 ms p50 (µs) |")
    print("|---|---|")
    print("| %s | %s |" % (quartiles(extra_ms, 2), quartiles(p50_us, 1)))
    print()
    print("2. Run overhead: wall time of a whole console run / measured sleep time (count × average, 3 rows)")
    print("| ratio | %s | target < 1.002 |" % summary(overhead, 5))
    print()

    print("3. The Linux window (X11 under Xvfb), against a bare Qt window, paired rounds in alternating order")
    qt = dict(os.environ, QT_QPA_PLATFORM="xcb")
    product, bare, ratios = paired_startup([WINDOW], [BARE_QT], qt)
    product_memory, bare_memory, memory_ratios = paired_memory([WINDOW], [BARE_QT], qt)
    print("| figure | sleep-accuracy | bare Qt window | paired ratio | target | rounds for a tenth of its margin |")
    print("|---|---|---|---|---|---|")
    print("| start-up to window shown, then closed (ms) | %s | %s | %s | < 1.2 | %s |" % (
        summary(product), summary(bare), quartiles(ratios, 2), rounds_needed(ratios, 0.02)))
    print("| peak memory (KiB) | %s | %s | %s | < 1.1 | %s |" % (
        summary(product_memory, 0), summary(bare_memory, 0), quartiles(memory_ratios, 3),
        rounds_needed(memory_ratios, 0.01)))
    print()

    print("4. The Windows program")
    print("| figure | value | note |")
    print("|---|---|---|")
    print("\n".join(windows_figures()))
    print()

    print("5. Under load: every core busy with stress-ng (%d workers)" % os.cpu_count())
    figures, walls = under_load()
    print("| figure | value |")
    print("|---|---|")
    print("| 1 ms average, unraised (ms) | %s |" % summary(figures[False], 3))
    print("| 1 ms average, raised (ms) | %s |" % summary(figures[True], 3))
    print("| wall time of a run (s) | %s, all finished |" % summary(walls, 2))


if __name__ == "__main__":
    main()
