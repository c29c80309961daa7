#!/usr/bin/python3
"""The oracle's matrix: the console twin's every view, in every combination
of its features, checked against the samples by oracle_views.py.

Where replay can make a measurement again, the case is a recording made
here (oracle_recordings.py) and replayed, so that it is the same every time:
the test run's rows, --compare, --load 1, --cpus on four CPUs, --cpus with
--load and with --compare, two named ways, requests of 0.000001,
16.666667, 1000 and 60000 ms, a tallied row, --runs 3. Each is replayed once
with the text and every file (--markdown, --metrics, --plot, --html) and
once with --json. What only a live run shows is measured, briefly: two ways
on two CPUs (text, then JSON), and a run stopped by Ctrl-C (text, then JSON
on two CPUs), each with --samples and every file, each view checked against
its own samples.

Usage: oracle_matrix.py OS PROGRAM [RUNNER-ARGS...]
(the runner first under Wine: oracle_matrix.py Windows wine-run.sh PREFIX
sleep-accuracy-cli.exe)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

# The source folder stays as it is: no compiled modules beside them.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle_recordings  # noqa: E402
import oracle_views  # noqa: E402

os_name = sys.argv[1]
program = sys.argv[2:]
work = tempfile.mkdtemp(prefix="oracle.")
findings = oracle_views.Findings()
problems = []  # what failed to run, with the program's stderr


def shown(path):
    """A path as the program takes it: under Wine through drive Z:."""
    return "Z:" + path if os_name == "Windows" else path


def run(name, arguments, expected=(0,), stdin=None):
    """Runs the program; its stdout and stderr into the case's files."""
    out, err = os.path.join(work, name + ".out"), os.path.join(work, name + ".err")
    with open(out, "wb") as stdout, open(err, "wb") as stderr:
        status = subprocess.run(program + arguments, stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL,
                                timeout=300).returncode
    if status not in expected:
        problems.append("%s: %s exited %d, expected %s\n--- the program's stderr:\n%s" % (
            name, " ".join(arguments), status, " or ".join(map(str, expected)), oracle_views.read(err)))
        return None
    return out


def outputs(name):
    """Every output file of a case, and the options that write them."""
    files = {view: os.path.join(work, "%s.%s" % (name, suffix))
             for view, suffix in (("markdown", "md"), ("metrics", "prom"), ("svg", "svg"), ("html", "html"))}
    options = []
    for view, option in (("markdown", "--markdown"), ("metrics", "--metrics"), ("svg", "--plot"),
                         ("html", "--html")):
        options += [option, shown(files[view])]
    return files, options


def check(name, samples_path, files, **facts):
    """Every view of a case written, checked; a failure to read its samples
    is one too."""
    before = len(findings.failed)
    old_metrics = facts.pop("old_metrics", None)
    columns = facts.pop("columns", None)
    recording = oracle_views.Recording(oracle_views.read(samples_path), name, findings)
    # A live run's samples name the way where the rows are one's own, and
    # the thread's CPU where it measured on several.
    if columns is not None:
        findings.check((recording.by_way, recording.by_cpu) == columns, name + ", samples",
                       "the columns mechanism and thread_cpu are %r, the run asked for %r" %
                       ((recording.by_way, recording.by_cpu), columns))
    if len(findings.failed) == before:
        oracle_views.check_case(oracle_views.Case(name, recording, files, **facts), findings, old_metrics)
    if len(findings.failed) > before:
        err = [path for path in (os.path.join(work, name + ".err"),) if os.path.exists(path) and os.path.getsize(path)]
        for path in err:
            findings.failed.append("%s: the program's stderr:\n%s" % (name, oracle_views.read(path)))


def replayed_cases():
    for name, plan in oracle_recordings.matrix(os_name):
        samples = os.path.join(work, name + ".csv")
        with open(samples, "w", encoding="utf-8", newline="") as file:
            file.write(oracle_recordings.make(plan, zlib.crc32(name.encode())))
        files, options = outputs(name)
        text = run(name, ["--replay", shown(samples)] + options)
        document = run(name + "-json", ["--replay", shown(samples), "--json"])
        if text and document:
            files.update(text=text, json=document)
            check(name, samples, files)


def usable_cpus():
    """Two CPUs this program may run on, or none where it has one."""
    cpus = sorted(os.sched_getaffinity(0))
    return cpus[:2] if len(cpus) >= 2 else []


def live_cases():
    """Two ways on two CPUs, as the text and as JSON, every view beside."""
    ways = oracle_recordings.WAYS[os_name]["two"]
    cpus = usable_cpus()
    where = ["--cpus", ",".join(map(str, cpus))] if cpus else []
    for name, extra in (("live", []), ("live-json", ["--json"])):
        samples = os.path.join(work, name + ".csv")
        files, options = outputs(name)
        out = run(name, ["--sleeps", "1:150,5:40", "--mechanism", ",".join(ways), "--samples", shown(samples)] +
                  where + options + extra)
        if out:
            files["json" if extra else "text"] = out
            check(name, samples, files, replay=False, asked={1000000: 150, 5000000: 40}, columns=(True, bool(cpus)))


def stopped_cases():
    """A run stopped by Ctrl-C once under way: alone as the text, and on two
    CPUs as JSON. Its metrics file held an older measurement before."""
    cpus = usable_cpus()
    for name, extra in (("stopped", []), ("stopped-json", ["--json"] + (["--cpus", ",".join(map(str, cpus))]
                                                                         if cpus else []))):
        folder = os.path.join(work, name)
        os.mkdir(folder)
        samples = os.path.join(folder, "samples.csv")
        files = {view: os.path.join(folder, "view." + suffix)
                 for view, suffix in (("markdown", "md"), ("metrics", "prom"), ("svg", "svg"), ("html", "html"))}
        old_metrics = "# an older measurement\n"
        with open(files["metrics"], "w") as file:
            file.write(old_metrics)
        arguments = ["--sleeps", "1:100000,5:10", "--samples", shown(samples), "--markdown", shown(files["markdown"]),
                     "--metrics", shown(files["metrics"]), "--plot", shown(files["svg"]), "--html",
                     shown(files["html"])] + extra
        out, err = os.path.join(work, name + ".out"), os.path.join(work, name + ".err")
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = subprocess.Popen(program + arguments, stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL)
            # Once its outputs are taken, the measurement is under way.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and len(os.listdir(folder)) <= 1 and process.poll() is None:
                time.sleep(0.05)
            time.sleep(1.0)
            process.send_signal(signal.SIGINT)
            try:
                status = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                status = process.wait()
        if status != 130:
            problems.append("%s: exited %d after Ctrl-C, expected 130\n--- the program's stderr:\n%s" % (
                name, status, oracle_views.read(err)))
            continue
        files["json" if "--json" in extra else "text"] = out
        check(name, samples, files, stopped=True, replay=False, asked={1000000: 100000, 5000000: 10},
              old_metrics=old_metrics, columns=(True, "--cpus" in extra))


started = time.monotonic()
try:
    replayed_cases()
    live_cases()
    stopped_cases()
finally:
    # ORACLE_KEEP=1 keeps the folder to look into.
    if os.environ.get("ORACLE_KEEP"):
        print("kept", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
for known in findings.known:
    print("KNOWN:", known)
for key in findings.holding():
    print("HOLDS NOW: the known check %s (item %d) held in every case this time: once its fix is in, take it off "
          "KNOWN in oracle_views.py" %
          (key, oracle_views.KNOWN[key]))
for failure in problems + findings.failed:
    print("FAIL:", failure, file=sys.stderr)
print("%d checks: %d failures, %d known, in %.1f s" % (findings.count, len(problems) + len(findings.failed),
                                                      len(findings.known), time.monotonic() - started))
sys.exit(1 if problems or findings.failed else 0)
