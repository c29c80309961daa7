#!/usr/bin/python3
"""Benchmarks: is the instrument right, and what does it cost?

Prints one table of figures measured side by side in one run on this machine.
Run by `make bench` (which builds everything and provides a private X display);
not part of `make test`. Every figure is a median with its range over rounds.
"""
import json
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

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
STARTUP_RUNS = int(os.environ.get("BENCH_STARTUP_RUNS", "10"))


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


def accuracy():
    """Figure 1: our overshoot per sleep beside cyclictest's latency; figure 2: run overhead."""
    ours = {(1, False): [], (1, True): [], (5, False): [], (5, True): []}
    theirs = {key: [] for key in ours}
    overhead = []
    for _ in range(ROUNDS):
        for raised in (False, True):
            averages, wall = probe(raised)
            for request in (1, 5):
                ours[(request, raised)].append((averages[request] - request) * 1000.0)
            measured = 1000 * averages[1] + 200 * averages[5] + 20 * averages[50]
            overhead.append(wall * 1000.0 / measured)
            slack = 1 if raised else None
            theirs[(1, raised)].append(cyclictest(1000, 1000, slack))
            theirs[(5, raised)].append(cyclictest(5000, 200, slack))
    rows = []
    for (request, raised), values in ours.items():
        difference = [a - b for a, b in zip(values, theirs[(request, raised)])]
        rows.append("| %d ms | %s | %s | %s | %s |" % (
            request, "1 ns (raised)" if raised else "default", summary(values), summary(theirs[(request, raised)]),
            summary(difference)))
    return rows, overhead


def startup(command, environment=None, runs=STARTUP_RUNS):
    """hyperfine over launch → first window mapped → ended, in ms."""
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        run(["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", export.name,
             " ".join([LAUNCH] + command)], env=environment)
        times = json.load(open(export.name))["results"][0]["times"]
    return [t * 1000.0 for t in times]


def peak_memory(command, environment=None):
    """Peak resident memory (KiB) of a program shown for half a second."""
    values = []
    for _ in range(3):
        result = subprocess.run(["/usr/bin/time", "-f", "%M", LAUNCH, "--settle", "500"] + command,
                                capture_output=True, text=True, env=environment, check=True)
        values.append(int(result.stderr.strip().splitlines()[-1]))
    return values


def ratio(a, b):
    return statistics.median(a) / statistics.median(b)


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
        # Wine's start-up varies more: twice the runs.
        product = startup([WINE_RUN, WINE_PREFIX, EXE], environment, 2 * STARTUP_RUNS)
        bare = startup([WINE_RUN, WINE_PREFIX, BARE_EXE], environment, 2 * STARTUP_RUNS)
        themed = startup([WINE_RUN, WINE_PREFIX, BARE_CC6_EXE], environment, 2 * STARTUP_RUNS)
    finally:
        subprocess.run(["wineserver", "-k"], env=environment)
        server.wait(10)
    rows.append("| start-up under Wine, to window shown (ms) | %s | bare Win32 window %s, ratio %.2f; "
                "bare with Common Controls 6 %s, ratio %.2f |" % (
                    summary(product), summary(bare), ratio(product, bare), summary(themed), ratio(product, themed)))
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
    for tool in ("cyclictest", "hyperfine", "stress-ng", "xvfb-run"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing; run scripts/install-deps.sh --bench" % tool)
    if not os.environ.get("DISPLAY"):
        sys.exit("bench: needs an X display (make bench provides one)")

    print("Machine:", machine())
    print("Rounds: %d for the accuracy figures, %d runs for each start-up time; median [min–max]." % (
        ROUNDS, STARTUP_RUNS))
    print()

    rows, overhead = accuracy()
    print("1. Overshoot of one sleep, µs: our probe (average − request) beside cyclictest's average latency")
    print("| request | timer slack | ours | cyclictest | ours − cyclictest |")
    print("|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    print("2. Run overhead: wall time of a whole console run / measured sleep time (count × average, 3 rows)")
    print("| ratio | %s | target < 1.002 |" % summary(overhead, 5))
    print()

    print("3. The Linux window (X11 under Xvfb)")
    qt = dict(os.environ, QT_QPA_PLATFORM="xcb")
    product = startup([WINDOW], qt)
    bare = startup([BARE_QT], qt)
    product_memory = peak_memory([WINDOW], qt)
    bare_memory = peak_memory([BARE_QT], qt)
    print("| figure | sleep-accuracy | bare Qt window | ratio | target |")
    print("|---|---|---|---|---|")
    print("| start-up to window shown, then closed (ms) | %s | %s | %.2f | < 1.2 |" % (
        summary(product), summary(bare), ratio(product, bare)))
    print("| peak memory (KiB) | %s | %s | %.2f | < 1.1 |" % (
        summary(product_memory, 0), summary(bare_memory, 0), ratio(product_memory, bare_memory)))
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
