#!/usr/bin/python3
"""Benchmarks: is the instrument right, and what does it cost?

Prints one table of figures measured side by side in one run on this machine.
Run by `make bench` (which builds everything and provides a private X display);
not part of `make test`. Every figure is a median with its range over rounds.
"""
import csv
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
PER_SLEEP_COST = os.path.join(LINUX, "bench", "per-sleep-cost")
CAUSE_READINGS_COST = os.path.join(LINUX, "bench", "cause-readings-cost")
EXE = os.path.join(WINDOWS, "window", "win32", "SleepAccuracy.exe")
CLI_EXE = os.path.join(WINDOWS, "console", "sleep-accuracy-cli.exe")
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
# The long run of figure 6a, in whole minutes, beside a 10-second one.
LONG_MINUTES = int(os.environ.get("BENCH_LONG_MINUTES", "10"))
# Which figures to make: all, or a list such as "1,6".
SECTIONS = os.environ.get("BENCH_SECTIONS", "1,3,4,5,6,7,8,9,10").split(",")
# Pairs of runs for each rate of section 8 (A/A, a real change).
VERDICT_PAIRS = int(os.environ.get("BENCH_VERDICT_PAIRS", "20"))
# Measurements of a 1 ms row for section 10, and the resampled trials.
FLEET_MEASUREMENTS = int(os.environ.get("BENCH_FLEET_MEASUREMENTS", "300"))
FLEET_TRIALS = 10000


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


# Launches that failed (on a loaded machine a window may miss its mapping
# deadline) and were made again; each section that launches says how many.
FAILED_LAUNCHES = []
LAUNCH_ATTEMPTS = 3


def launch_ms(command, environment):
    """Launch → first window mapped → ended, in ms, timed from outside; a
    failed launch is counted and made again, up to LAUNCH_ATTEMPTS in all."""
    for attempt in range(LAUNCH_ATTEMPTS):
        started = time.monotonic()
        # Not captured: Wine's services inherit the pipes and hold them open.
        done = subprocess.run([LAUNCH] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=environment)
        if done.returncode == 0:
            return (time.monotonic() - started) * 1000.0
        FAILED_LAUNCHES.append("%s (exit %d)" % (os.path.basename(command[-1]), done.returncode))
    raise RuntimeError("%s failed %d launches in a row" % (command[-1], LAUNCH_ATTEMPTS))


def failed_launches_line():
    """What the section's launches lost, said once, and the count cleared."""
    line = ("Launches that failed and were made again: %d (%s)." % (len(FAILED_LAUNCHES), ", ".join(FAILED_LAUNCHES))
            if FAILED_LAUNCHES else "No launch failed.")
    FAILED_LAUNCHES.clear()
    return line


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
    rows.append("| failed launches under Wine | %s | |" % failed_launches_line())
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


def peak_kib(command):
    """Peak resident memory (KiB) of a command run to its end, and its stdout."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1]), result.stdout


def ours_long(seconds, samples):
    """Our 1 ms row for `seconds`, its every sleep streamed to `samples`:
    (peak KiB, p50 µs over the request, p99 µs, how the row was figured)."""
    unit = "%dm" % (seconds // 60) if seconds >= 60 else "%ds" % seconds
    kib, output = peak_kib([CLI, "--sleeps", "1", "--duration", unit, "--samples", samples, "--json"])
    row = json.loads(output)["mechanisms"][0]["runs"][0]["rows"][0]["samples"]
    return kib, (row["p50_ms"] - 1) * 1000.0, (row["p99_ms"] - 1) * 1000.0, row["figured_from"]


def cyclictest_long(loops):
    """cyclictest at 1 ms for `loops`: (peak KiB, p50 µs, p99 µs)."""
    kib, output = peak_kib(["cyclictest", "-q", "--laptop", "-i", "1000", "-l", str(loops), "-h", "20000"])
    counts = {int(bucket): int(count) for bucket, count in re.findall(r"^(\d+)\s+(\d+)\s*$", output, re.M)}
    return kib, nearest_rank(counts, 50), nearest_rank(counts, 99)


def long_runs():
    """Figure 6a: a 10-second and a long run at 1 ms, ours and cyclictest's
    for the same interval and count; the short ones before and after the long,
    in alternating order, the long ones side by side (memory does not care)."""
    long_seconds = 60 * LONG_MINUTES
    with tempfile.TemporaryDirectory() as folder:
        samples = os.path.join(folder, "samples.csv")
        short = {"ours": [], "cyclictest": []}
        steps = [("ours", lambda: ours_long(10, samples)), ("cyclictest", lambda: cyclictest_long(10000))]
        for round_index in range(2):
            for name, step in (steps if round_index == 0 else reversed(steps)):
                short[name].append(step())
            if round_index == 0:
                theirs = subprocess.Popen(["/usr/bin/time", "-f", "%M", "cyclictest", "-q", "--laptop", "-i", "1000",
                                           "-l", str(long_seconds * 1000), "-h", "20000"],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                ours = ours_long(long_seconds, samples)
                lines = os.path.getsize(samples)
                output, errors = theirs.communicate()
                if theirs.returncode != 0:
                    sys.exit("bench: cyclictest failed:\n" + errors[-500:])
                counts = {int(b): int(c) for b, c in re.findall(r"^(\d+)\s+(\d+)\s*$", output, re.M)}
                cyclic = (int(errors.strip().splitlines()[-1]), nearest_rank(counts, 50), nearest_rank(counts, 99))
    return short, ours, cyclic, lines


def per_sleep_cost():
    """Figure 6b: what timing one sleep costs beyond the sleep, paired rounds."""
    output = run([PER_SLEEP_COST, str(PAIRED_ROUNDS)]).stdout
    rounds = [json.loads(line) for line in output.splitlines()]
    return [r["ours_ns"] - r["bare_ns"] for r in rounds], [r["ours_ns"] for r in rounds]


def loaded_beside_stress_ng():
    """Figure 6c: our loaded 1 ms row (--load all, SCHED_FIFO 80) beside
    stress-ng --cyclic at the same priority and interval under as many busy
    CPU workers, alternating; µs over the request at p50 and p99."""
    workers = max(1, (os.cpu_count() or 2) - 1)
    ours = {"p50": [], "p99": []}
    theirs = {"p50": [], "p99": []}
    samples = []
    for round_index in range(4):
        steps = ["ours", "stress-ng"] if round_index % 2 == 0 else ["stress-ng", "ours"]
        for step in steps:
            if step == "ours":
                document = json.loads(run([CLI, "--load", "all", "--priority", "realtime", "--sleeps", "1:2000",
                                           "--json"]).stdout)
                loaded = [m for m in document["mechanisms"] if m["name"].endswith("-loaded")][0]
                row = loaded["runs"][0]["rows"][0]["samples"]
                ours["p50"].append((row["p50_ms"] - 1) * 1000.0)
                ours["p99"].append((row["p99_ms"] - 1) * 1000.0)
            else:
                output = subprocess.run(["stress-ng", "--cpu", str(workers), "--cyclic", "1", "--cyclic-sleep",
                                         "1000000", "--cyclic-method", "clock_ns", "--cyclic-policy", "fifo",
                                         "--cyclic-prio", "80", "--timeout", "10s"],
                                        capture_output=True, text=True, check=True).stderr
                found = dict(re.findall(r"cyclic:\s+(50|99)\.00%:\s+(\d+) ns", output))
                count = re.search(r"ns delay, (\d+) samples", output)
                if len(found) != 2 or not count:
                    sys.exit("bench: cannot read stress-ng --cyclic's percentiles:\n" + output[-800:])
                theirs["p50"].append(int(found["50"]) / 1000.0)
                theirs["p99"].append(int(found["99"]) / 1000.0)
                samples.append(int(count.group(1)))
    return workers, ours, theirs, samples


def cause_readings_figures():
    """Figure 7: the sleeps with the readings of why a sleep was late and
    without them, alternating; paired differences of p50 and mean, µs."""
    output = run([CAUSE_READINGS_COST, str(PAIRED_ROUNDS)]).stdout
    rounds = [json.loads(line) for line in output.splitlines()]
    print("7. What reading why a sleep was late costs the sleeps: 5 rows of 1000 sleeps of 0.1 ms, the thread's "
          "waits,")
    print("the CPU times and the timer read around each row's series against none read, %d alternating rounds, µs"
          % len(rounds))
    print("| figure | with the readings | without | with − without (paired) |")
    print("|---|---|---|---|")
    for name in ("p50", "mean"):
        with_us = [r["with_%s_ns" % name] / 1000.0 for r in rounds]
        without_us = [r["without_%s_ns" % name] / 1000.0 for r in rounds]
        print("| %s | %s | %s | %s |" % (name, summary(with_us), summary(without_us),
                                          quartiles([a - b for a, b in zip(with_us, without_us)])))
    print()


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

    if "1" in SECTIONS:
        sleeps_figures()
    if "3" in SECTIONS:
        linux_window_figures()
    if "4" in SECTIONS:
        print("4. The Windows program")
        print("| figure | value | note |")
        print("|---|---|---|")
        print("\n".join(windows_figures()))
        print()
    if "5" in SECTIONS:
        load_figures()
    if "7" in SECTIONS:
        cause_readings_figures()
    if "6" in SECTIONS:
        long_run_figures()
    if "8" in SECTIONS:
        verdict_figures()
    if "9" in SECTIONS:
        every_cpu_figures()
    if "10" in SECTIONS:
        fleet_alert_figures()


def sleeps_figures():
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



def linux_window_figures():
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
    print(failed_launches_line())
    print()



def load_figures():
    print("5. Under load: every core busy with stress-ng (%d workers)" % os.cpu_count())
    figures, walls = under_load()
    print("| figure | value |")
    print("|---|---|")
    print("| 1 ms average, unraised (ms) | %s |" % summary(figures[False], 3))
    print("| 1 ms average, raised (ms) | %s |" % summary(figures[True], 3))
    print("| wall time of a run (s) | %s, all finished |" % summary(walls, 2))
    print()


def long_run_figures():
    short, ours, cyclic, csv_bytes = long_runs()
    print("6a. Memory over a long run at 1 ms: peak resident memory of a 10-second and a %d-minute run, ours with "
          "--samples streaming" % LONG_MINUTES)
    print("its every sleep, beside cyclictest for the same interval and count (-i 1000 -l); the long runs side by "
          "side; µs over 1 ms")
    print("| program | 10 s (KiB, before / after) | %d min (KiB) | long − short (KiB) | %d-min p50 | %d-min p99 | note |"
          % (LONG_MINUTES, LONG_MINUTES, LONG_MINUTES))
    print("|---|---|---|---|---|---|---|")
    mine = [figures[0] for figures in short["ours"]]
    print("| ours | %s | %d | %+d | %.1f | %.1f | %s, samples file %.1f MB; target long − short ≤ 1024 |" % (
        " / ".join(str(kib) for kib in mine), ours[0], ours[0] - max(mine), ours[1], ours[2],
        "figured from the " + ours[3], csv_bytes / 1e6))
    theirs = [figures[0] for figures in short["cyclictest"]]
    print("| cyclictest | %s | %d | %+d | %d | %d | its 1 µs histogram (-h 20000) |" % (
        " / ".join(str(kib) for kib in theirs), cyclic[0], cyclic[0] - max(theirs), cyclic[1], cyclic[2]))
    print()
    differences, totals = per_sleep_cost()
    print("6b. What timing one sleep costs beyond the sleep (taken in, tallied, its CSV line made), ns, against a "
          "bare loop")
    print("of the same call and clock readings, %d alternating rounds of 2000000 sleeps (target < 1000)" %
          PAIRED_ROUNDS)
    print("| ours − bare (paired) | ours |")
    print("|---|---|")
    print("| %s | %s |" % (quartiles(differences, 0), quartiles(totals, 0)))
    print()
    if os.geteuid() != 0:
        print("6c. Beside stress-ng --cyclic: skipped, both sides run under SCHED_FIFO, which needs root")
        return
    workers, mine, stress, samples = loaded_beside_stress_ng()
    print("6c. Under the same load: our --load all run (SCHED_FIFO 80, 2000 sleeps of 1 ms) beside stress-ng "
          "--cyclic")
    print("(SCHED_FIFO 80, clock_nanosleep 1 ms, %s samples in 10 s) beside --cpu %d workers; µs over the request, "
          "4 alternating rounds" % ("/".join(str(n) for n in samples), workers))
    print("| percentile | ours | stress-ng --cyclic | ours − stress-ng (paired) |")
    print("|---|---|---|---|")
    for p in ("p50", "p99"):
        print("| %s | %s | %s | %s |" % (p, summary(mine[p]), summary(stress[p]),
                                          quartiles([a - b for a, b in zip(mine[p], stress[p])])))


def truth(late, reference):
    """What a tail's figures show against its reference's (p99 lateness, ms):
    "worse" at 3 times or more, "not worse" within 1.25 times, else "between"."""
    ratio = late / max(reference, 1e-6)
    return "worse" if ratio >= 3 else "not worse" if ratio <= 1.25 else "between"


class TruthTally:
    """Calls counted by what the figures show: of the truly worse, how many
    were called worse (or mixed); of the not worse, how many were."""

    def __init__(self):
        self.counts = {"worse": [0, 0], "not worse": [0, 0]}

    def add(self, late, reference, called):
        kind = truth(late, reference)
        if kind in self.counts:
            self.counts[kind][0] += called
            self.counts[kind][1] += 1

    def text(self):
        return "%d of %d truly worse called; %d of %d not worse called" % (
            self.counts["worse"][0], self.counts["worse"][1], self.counts["not worse"][0],
            self.counts["not worse"][1])


def row_truths(document, part, tally):
    """Every row of a comparison with a p99 on both sides, into `tally`."""
    for row in (document[part] or {}).get("rows", []):
        if row["then_p99_ms"] is not None and row["p99_ms"] is not None:
            request = float(row["request_ms"])
            tally.add(row["p99_ms"] - request, row["then_p99_ms"] - request, row["verdict"] in ("worse", "mixed"))


def cpu_truths(document, tally):
    """Every CPU of a --cpus verdict against the middle of the others' p99 lateness."""
    verdict = document["cpus"]["verdicts"][0]
    request = float(verdict["request_ms"])
    late = {c["cpu"]: c["p99_ms"] - request for c in verdict["cpus"]}
    for c in verdict["cpus"]:
        others = sorted(v for k, v in late.items() if k != c["cpu"])
        tally.add(late[c["cpu"]], others[(len(others) - 1) // 2], c["worse"])


def compared_rows(document, part):
    """The rows a comparison of a JSON document called, and those it could tell at all."""
    rows = (document[part] or {}).get("rows", [])
    called = [row for row in rows if row["verdict"] in ("better", "worse", "mixed")]
    told = [row for row in rows if row["verdict"] != "cannot tell"]
    return called, told, rows


def against_baseline(command, folder, prefix=(), before=None, drive=""):
    """One pair: a baseline made, then at once a run against it (`before` runs between,
    for a change); the second run's JSON document and exit status. `drive` is
    what a Windows program under Wine puts before a Linux path ("Z:")."""
    baseline = drive + os.path.join(folder, "baseline.txt")
    subprocess.run(command + ["--save-baseline", baseline], check=True, capture_output=True)
    if before:
        before()
    done = subprocess.run(list(prefix) + command + ["--baseline", baseline, "--max-regression", "10%", "--json"],
                          capture_output=True, text=True)
    if done.returncode not in (0, 3):
        raise RuntimeError("exit %d: %s" % (done.returncode, done.stderr[-400:]))
    return json.loads(done.stdout), done.returncode


def a_a_rates(command, pairs, drive=""):
    """Unchanged A/A pairs: row comparisons called better, worse or mixed, and
    --max-regression 10% exits of 3."""
    called = told = exits = 0
    truths = TruthTally()
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(pairs):
            document, status = against_baseline(command, folder, drive=drive)
            rows_called, rows_told, _ = compared_rows(document, "baseline")
            called += len(rows_called)
            told += len(rows_told)
            exits += status == 3
            row_truths(document, "baseline", truths)
    return called, told, exits, truths


def p99_worse(document, part, request_ms, loaded):
    for row in (document[part] or {}).get("rows", []):
        if row["request_ms"] == request_ms and row["mechanism"].endswith("-loaded") == loaded:
            return row["p99_change"]["call"] == "worse"
    return False


def beside_stress_ng(command, nice, pairs):
    """Pairs of an idle baseline and a run beside stress-ng --cpu (all CPUs) at
    `nice`: how often the 1 ms row's p99 was called worse, the 1 ms row called
    at all, and any row called."""
    worse = called = called_1ms = 0
    truths = TruthTally()
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(pairs):
            baseline = os.path.join(folder, "baseline.txt")
            subprocess.run(command + ["--save-baseline", baseline], check=True, capture_output=True)
            stress = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", "60s"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                time.sleep(1)
                done = subprocess.run(["nice", "-n", str(nice)] + command +
                                      ["--baseline", baseline, "--json"], capture_output=True, text=True)
                document = json.loads(done.stdout)
            finally:
                stress.terminate()
                stress.wait()
            worse += p99_worse(document, "baseline", 1, False)
            rows_called = compared_rows(document, "baseline")[0]
            called += len(rows_called) > 0
            called_1ms += any(row["request_ms"] == 1 for row in rows_called)
            row_truths(document, "baseline", truths)
    return worse, called_1ms, called, truths


def loaded_rates(command, pairs):
    """Runs with --load all: how often the 1 ms loaded twin's p99 was called
    worse, and in how many the load lengthened its pooled p99 by half or more."""
    worse = lengthened = 0
    truths = TruthTally()
    for _ in range(pairs):
        document = json.loads(run(command + ["--load", "all", "--json"]).stdout)
        worse += p99_worse(document, "load", 1, True)
        row_truths(document, "load", truths)
        for row in document["load"]["rows"]:
            if row["request_ms"] == 1 and row["then_p99_ms"] and row["p99_ms"]:
                lengthened += row["p99_ms"] >= 1.5 * row["then_p99_ms"]
    return worse, lengthened, truths


def verdict_figures():
    print("8. Verdicts that do not cry wolf: %d pairs for each rate, each a baseline made and at once a run against "
          "it" % VERDICT_PAIRS)
    print("| case | rate | target |")
    print("|---|---|---|")
    for name, extra in (("default rows", []), ("--sleeps 0.5:2000,2.67:1000", ["--sleeps", "0.5:2000,2.67:1000"])):
        called, told, exits, truths = a_a_rates([CLI] + extra, VERDICT_PAIRS)
        print("| A/A, %s: rows called better, worse or mixed | %d of %d | at most 2 in 100 |" % (name, called, told))
        print("| A/A, %s: --max-regression 10%% exit 3 | %d of %d | at most 1 in 20 |" % (name, exits, VERDICT_PAIRS))
        print("| A/A, %s: by what the figures show | %s | 19 in 20; at most 2 in 100 |" % (name, truths.text()))
    wine = [WINE_RUN, WINE_PREFIX, CLI_EXE]
    called, told, exits, truths = a_a_rates(wine, VERDICT_PAIRS, drive="Z:")
    print("| A/A under Wine, default rows: rows called | %d of %d | at most 2 in 100 |" % (called, told))
    print("| A/A under Wine: --max-regression 10%% exit 3 | %d of %d | at most 1 in 20 |" % (exits, VERDICT_PAIRS))
    print("| A/A under Wine: by what the figures show | %s | 19 in 20; at most 2 in 100 |" % truths.text())
    worse, _, _, truths = beside_stress_ng([CLI], 19, VERDICT_PAIRS)
    print("| nice 19 beside stress-ng --cpu %d: 1 ms p99 called worse | %d of %d | as the figures show |" % (
        os.cpu_count(), worse, VERDICT_PAIRS))
    print("| nice 19 beside stress-ng: by what the figures show | %s | 19 in 20; at most 2 in 100 |" %
          truths.text())
    _, called_1ms, called, truths = beside_stress_ng([CLI], 0, VERDICT_PAIRS)
    print("| nice 0 beside stress-ng --cpu %d: the 1 ms row called (pairs with any row called) | %d of %d (%d) | "
          "as the figures show |" % (os.cpu_count(), called_1ms, VERDICT_PAIRS, called))
    print("| nice 0 beside stress-ng: by what the figures show | %s | 19 in 20; at most 2 in 100 |" % truths.text())
    for name, extra in (("default rows, idle and loaded block by block", []),
                        ("--sleeps 1:1000, idle and loaded block by block", ["--sleeps", "1:1000"])):
        worse, lengthened, truths = loaded_rates([CLI] + extra, VERDICT_PAIRS)
        print("| --load all, %s: the 1 ms loaded twin's p99 called worse (runs whose pooled p99 the load "
              "lengthened by half or more) | %d of %d (%d) | as the figures show |" % (
                  name, worse, VERDICT_PAIRS, lengthened))
        print("| --load all, %s: every twin by what the figures show | %s | 19 in 20; at most 2 in 100 |" % (
            name, truths.text()))
    print()


def usable_cpus():
    return sorted(os.sched_getaffinity(0))


def ours_on_every_cpu(loops, extra=(), prefix=()):
    """--cpus all --sleeps 1:LOOPS: the JSON document and the wall time (s)."""
    started = time.monotonic()
    output = run(list(prefix) + [CLI, "--cpus", "all", "--sleeps", "1:%d" % loops, "--json"] + list(extra)).stdout
    return json.loads(output), time.monotonic() - started


def cyclictest_every_cpu(loops):
    """cyclictest -m -a -t at 1 ms, a thread pinned to each CPU: per thread
    (p50 from its 1 µs histogram, max), µs."""
    # --laptop: leave /dev/cpu_dma_latency alone, as our program does.
    output = run(["cyclictest", "-q", "--laptop", "-m", "-a", "-t", "-i", "1000", "-l", str(loops), "-h",
                  "20000"]).stdout
    columns = {}
    for line in output.splitlines():
        if re.match(r"^\d+(\s+\d+)+\s*$", line):
            values = [int(v) for v in line.split()]
            for thread, count in enumerate(values[1:]):
                if count:
                    columns.setdefault(thread, {})[values[0]] = count
    maxima = re.search(r"# Max Latencies:((?:\s+\d+)+)", output)
    if not columns or not maxima:
        sys.exit("bench: cannot read cyclictest's histogram:\n" + output[-500:])
    most = [int(v) for v in maxima.group(1).split()]
    return {thread: (nearest_rank(counts, 50), most[thread]) for thread, counts in columns.items()}


def every_cpu_beside_cyclictest(loops, rounds):
    """Per CPU, our p50 and max over the request (the deadline mechanism)
    and cyclictest's latency, alternating which goes first; paired per CPU."""
    differences = {"p50": [], "max": []}
    ours = {"p50": [], "max": []}
    theirs = {"p50": [], "max": []}
    cpus = usable_cpus()
    for round_index in range(rounds):
        steps = ["ours", "cyclictest"] if round_index % 2 == 0 else ["cyclictest", "ours"]
        results = {}
        for step in steps:
            if step == "ours":
                document, _ = ours_on_every_cpu(loops, ["--mechanism", "deadline"])
                results[step] = {e["cpu"]: ((e["pooled"][0]["samples"]["p50_ms"] - 1) * 1000.0,
                                            (e["pooled"][0]["samples"]["max_ms"] - 1) * 1000.0)
                                 for e in document["cpus"]["each"]}
            else:
                threads = cyclictest_every_cpu(loops)
                # With -a and -t, thread n runs on the n-th CPU it may use.
                results[step] = {cpus[thread]: figures for thread, figures in threads.items()}
        for cpu, (p50, most) in results["ours"].items():
            if cpu in results["cyclictest"]:
                other = results["cyclictest"][cpu]
                for name, mine, their in (("p50", p50, other[0]), ("max", most, other[1])):
                    ours[name].append(mine)
                    theirs[name].append(their)
                    differences[name].append(mine - their)
    return ours, theirs, differences


def named_worse(document):
    return document["cpus"]["verdicts"][0]["worse"]


def every_cpu_figures():
    loops = 1000
    rounds = max(2, ROUNDS)
    print("9. Every CPU at once (--cpus all, %d CPUs)" % len(usable_cpus()))
    if os.geteuid() == 0:
        mine, cyclic, paired = every_cpu_beside_cyclictest(loops, rounds)
        print("Beside cyclictest --laptop -m -a -t -i 1000 -l %d, %d alternating rounds, every CPU of each round paired; "
              "µs over 1 ms" % (loops, rounds))
        print("| figure | ours (--mechanism deadline) | cyclictest | ours − cyclictest (paired) |")
        print("|---|---|---|---|")
        for name in ("p50", "max"):
            print("| %s | %s | %s | %s |" % (name, quartiles(mine[name]), quartiles(cyclic[name]),
                                              quartiles(paired[name])))
    else:
        print("Beside cyclictest -m: skipped, its mlockall needs root")
    print("| figure | value | target |")
    print("|---|---|---|")
    # The measurement's own span, from the first sleep's start to the last
    # one's end on any CPU (the samples' common clock), over the longest
    # CPU's sleeps: what the threads cost beyond sleeping, their waits for
    # one another among it. The process's start, facts and report are a
    # fixed cost beside it, in ms.
    for sleeps in (1000, 10000):
        ratios = []
        fixed = []
        for _ in range(3):
            with tempfile.TemporaryDirectory() as folder:
                samples = os.path.join(folder, "samples.csv")
                document, wall = ours_on_every_cpu(sleeps, ["--samples", samples])
                began, ended = {}, {}
                with open(samples) as rows:
                    for row in csv.DictReader(rows):
                        cpu, end = row["thread_cpu"], int(row["ended_ns"])
                        start = end - int(row["duration_ns"])
                        began[cpu] = min(began.get(cpu, start), start)
                        ended[cpu] = max(ended.get(cpu, end), end)
            slept = max(e["pooled"][0]["samples"]["fine_elapsed_ns"] for e in document["cpus"]["each"])
            ratios.append((max(ended.values()) - min(began.values())) / slept)
            fixed.append((wall - slept / 1e9) * 1e3)
        print("| the measurement's span over its longest CPU's sleeps, --cpus all --sleeps 1:%d | %s | < 1.002 |"
              % (sleeps, summary(ratios, 5)))
        print("| the whole run's wall time beyond those sleeps (start, facts, report, the samples file), ms "
              "| %s | fixed |" % summary(fixed, 1))
    idle = 0
    truths = TruthTally()
    for _ in range(VERDICT_PAIRS):
        document = ours_on_every_cpu(loops)[0]
        idle += bool(named_worse(document))
        cpu_truths(document, truths)
    print("| idle: runs naming any CPU worse | %d of %d | as the figures show |" % (idle, VERDICT_PAIRS))
    print("| idle: every CPU by what the figures show | %s | 19 in 20; at most 1 in 100 |" % truths.text())
    truths = TruthTally()
    busy = usable_cpus()[-1]
    named = only = 0
    for _ in range(VERDICT_PAIRS):
        hog = subprocess.Popen(["taskset", "-c", str(busy), "stress-ng", "--cpu", "1", "--timeout", "60", "--quiet"])
        try:
            time.sleep(0.5)
            document = ours_on_every_cpu(loops, prefix=["nice", "-n", "19"])[0]
        finally:
            hog.terminate()
            hog.wait()
        worse = named_worse(document)
        cpu_truths(document, truths)
        named += busy in worse
        only += worse == [busy]
    print("| nice 19 beside stress-ng --cpu 1 on CPU %d: CPU %d named worse (named alone) | %d of %d (%d) | "
          "as the figures show |" % (busy, busy, named, VERDICT_PAIRS, only))
    print("| beside the hog: every CPU by what the figures show | %s | 19 in 20; at most 1 in 100 |" %
          truths.text())
    short = [peak_kib([CLI, "--cpus", "all", "--sleeps", "1", "--duration", "10s", "--json"])[0] for _ in range(2)]
    long_kib = peak_kib([CLI, "--cpus", "all", "--sleeps", "1", "--duration", "%dm" % LONG_MINUTES, "--json"])[0]
    print("| peak memory: %d-minute run − 10-second run (KiB; 10 s: %s) | %+d | at most +1024 |" % (
        LONG_MINUTES, " / ".join(str(k) for k in short), long_kib - max(short)))
    print()



def bucket_quantile(buckets, q):
    """histogram_quantile as Prometheus works it, over {le: count}."""
    bounds = sorted(buckets)
    rank = q * buckets[math.inf]
    at = next(i for i, le in enumerate(bounds) if buckets[le] >= rank)
    if bounds[at] == math.inf:
        return bounds[at - 1]
    low, below = (0.0, 0) if at == 0 else (bounds[at - 1], buckets[bounds[at - 1]])
    return low + (bounds[at] - low) * (rank - below) / (buckets[bounds[at]] - below)


def worse_than_last_week(hour, day):
    """SleepAccuracyWorseThanLastWeek's condition over an hour's and a
    day's p99s (each measurement weighs the same, as each is scraped as
    often)."""
    now, then = statistics.mean(hour), statistics.mean(day)
    return now > then + 3 * statistics.pstdev(day) and now > 1.5 * then and now > 0.0002


def fleet_alert_figures():
    """10. How often the week-ago alert would cry wolf on this machine: the
    1 ms row's p99 from the metrics' buckets, measured again and again, then
    resampled into a day of 100 measurements and an hour of 12 apart from
    it. An hour of the same machine should not cross; one whose sleeps got
    four times as late should. The rule of a plain factor of two beside it."""
    import random
    print("10. The fleet kit's week-ago alert, on this machine's own noise")
    p99s = []
    with tempfile.TemporaryDirectory() as folder:
        metrics = os.path.join(folder, "m.prom")
        for _ in range(FLEET_MEASUREMENTS):
            run([CLI, "--sleeps", "1:1000", "--metrics", metrics])
            buckets = {}
            for le, count in re.findall(r'^sleep_accuracy_lateness_seconds_bucket\{mechanism="sleep",'
                                        r'request="0.001",le="([^"]+)"\} (\d+)$', open(metrics).read(), re.M):
                buckets[math.inf if le == "+Inf" else float(le)] = int(count)
            p99s.append(bucket_quantile(buckets, 0.99))
    chosen = random.Random(20261221)
    same = worse = doubled = 0
    for _ in range(FLEET_TRIALS):
        picked = chosen.sample(p99s, 112)
        day, hour = picked[:100], picked[100:]
        same += worse_than_last_week(hour, day)
        worse += worse_than_last_week([4 * p for p in hour], day)
        doubled += statistics.mean(hour) > 2 * statistics.mean(chosen.sample(p99s, 12))
    print("| figure | value | target |")
    print("|---|---|---|")
    print("| single measurements' p99 (%d, `--sleeps 1:1000`) | %.3f ms [%.3f–%.3f], %.0f-fold |  |" % (
        len(p99s), statistics.median(p99s) * 1e3, min(p99s) * 1e3, max(p99s) * 1e3, max(p99s) / min(p99s)))
    print("| an hour of the same machine called worse (false alarms), %d hours resampled from them | %d (%.2f %%) "
          "| none |" % (FLEET_TRIALS, same, 100.0 * same / FLEET_TRIALS))
    print("| an hour four times as late called worse | %.1f %% | most |" % (100.0 * worse / FLEET_TRIALS))
    print("| a plain factor of two between two hours' means: false alarms | %.1f %% |  |" % (
        100.0 * doubled / FLEET_TRIALS))
    print()


if __name__ == "__main__":
    main()
