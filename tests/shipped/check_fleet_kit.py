#!/usr/bin/python3
"""Checks the fleet kit's files against what docs/fleets.md promises of
them: the Task Scheduler's task well-formed and with the settings the page
names (every five minutes, normal priority, on battery too, hidden, a time
limit, LOCAL SERVICE whether anyone is logged on or not), the page showing
the shipped task as it is; every rule and alert named on the page and no
other; the dashboard made of built-in panels on the chosen data source,
laid out without overlap, each query one the page lists and each recorded
series it reads one the rules record.

Usage: check_fleet_kit.py TASK_TEMPLATE RULES DASHBOARD FLEETS_MD
"""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
BUILT_IN_PANELS = {"timeseries", "heatmap", "table", "stat", "bargauge", "gauge", "text", "state-timeline"}

failures = []


def fail(message):
    failures.append(message)


task_path, rules_path, dashboard_path, fleets_path = sys.argv[1:5]
page = open(fleets_path, encoding="utf-8").read()

# The task: its template is UTF-8 with a byte-order mark, which the build
# turns into the UTF-16 its declaration names.
raw = open(task_path, "rb").read()
if not raw.startswith(b"\xef\xbb\xbf"):
    fail("the task's template has no byte-order mark for the UTF-16 build to keep")
text = raw[3:].decode("utf-8")
if not text.startswith('<?xml version="1.0" encoding="UTF-16"?>\n'):
    fail("the task does not declare UTF-16: %r" % text[:60])
try:
    task = ElementTree.fromstring(text.encode("utf-16"))
except ElementTree.ParseError as error:
    print("FAIL: the task is not well-formed: %s" % error, file=sys.stderr)
    sys.exit(1)


def field(path):
    found = task.find("/".join(TASK + part for part in path.split("/")))
    return None if found is None else (found.text or "").strip()


promised = [
    ("Triggers/TimeTrigger/Repetition/Interval", "PT5M", "every five minutes"),
    ("Settings/Priority", "5", "normal priority (7 is the default, below normal)"),
    ("Settings/DisallowStartIfOnBatteries", "false", "starts on battery"),
    ("Settings/StopIfGoingOnBatteries", "false", "goes on on battery"),
    ("Settings/Hidden", "true", "hidden"),
    ("Settings/ExecutionTimeLimit", "PT2H", "stopped after two hours"),
    ("Settings/MultipleInstancesPolicy", "IgnoreNew", "a start while one runs is skipped"),
    ("Principals/Principal/UserId", "S-1-5-19", "LOCAL SERVICE, whether anyone is logged on or not"),
    ("Principals/Principal/RunLevel", "LeastPrivilege", "no more rights than LOCAL SERVICE's"),
    ("Actions/Exec/Command", r"C:\Tools\SleepAccuracy\sleep-accuracy-cli.exe", "the zip unpacked where the page says"),
    ("Actions/Exec/Arguments", r'--metrics "C:\Program Files\windows_exporter\textfile_inputs\sleep_accuracy.prom"',
     "the metrics into windows_exporter's textfile folder"),
]
for path, value, promise in promised:
    if field(path) != value:
        fail("the task's %s is %r, not %r (%s)" % (path, field(path), value, promise))
# Whether anyone is logged on or not: a service account's task has no
# interactive logon.
if task.find(TASK + "Principals/" + TASK + "Principal/" + TASK + "LogonType") is not None:
    fail("the task names a logon type: it would wait for someone logged on")
shown = re.search(r"```xml\n(.*?)```", page, re.S)
if not shown or shown.group(1) != text:
    fail("the page does not show the shipped task as it is")
for line in (r'schtasks /Create /TN "Sleep accuracy" /XML C:\Tools\SleepAccuracy\fleet\sleep-accuracy-task.xml',
             'schtasks /Delete\n/TN "Sleep accuracy" /F', "`<Interval>`", "`PT15M`"):
    if line.replace("\n", " ") not in page.replace("\n", " "):
        fail("the page lacks %r" % line)

# The rules: every one named on the page, and the page names no other.
rules_text = open(rules_path, encoding="utf-8").read()
records = re.findall(r"^\s+- record: (\S+)$", rules_text, re.M)
alerts = re.findall(r"^\s+- alert: (\S+)$", rules_text, re.M)
if len(records) != 5 or len(alerts) != 6:
    fail("rules: %d recorded, %d alerts" % (len(records), len(alerts)))
for name in alerts:
    if "| `%s` |" % name not in page:
        fail("the page's table lacks the alert %s" % name)
for name in records:
    short = re.sub(r":p99$", "", name)
    if name not in page and "`%s:p50`, `:p99`" % short not in page:
        fail("the page lacks the recorded series %s" % name)
for name in re.findall(r"^\| `(SleepAccuracy\w+)` \|", page, re.M):
    if name not in alerts:
        fail("the page names an alert the rules lack: %s" % name)

# The dashboard.
board = json.load(open(dashboard_path, encoding="utf-8"))
ids = [panel["id"] for panel in board["panels"]]
if len(set(ids)) != len(ids):
    fail("panel ids repeat: %r" % ids)
variables = {variable["name"]: variable for variable in board["templating"]["list"]}
if variables.get("datasource", {}).get("type") != "datasource" or variables["datasource"].get("query") != "prometheus":
    fail("no Prometheus data source to choose: %r" % variables.get("datasource"))
host_query = variables.get("instance", {}).get("definition", "")
if "`%s`" % host_query not in page:
    fail("the page does not name the host variable's query %r" % host_query)
cells = set()
listed = re.findall(r"^\| [^|]+ \| `(.+)` \|$", page, re.M)
for panel in board["panels"]:
    title = panel["title"]
    if panel["type"] not in BUILT_IN_PANELS:
        fail("%s: the panel %r is not built in" % (title, panel["type"]))
    sources = [panel["datasource"]] + [target.get("datasource", panel["datasource"]) for target in panel["targets"]]
    if any(source != {"type": "prometheus", "uid": "${datasource}"} for source in sources):
        fail("%s: not on the chosen data source: %r" % (title, sources))
    grid = panel["gridPos"]
    if grid["x"] + grid["w"] > 24:
        fail("%s: wider than the dashboard" % title)
    for x in range(grid["x"], grid["x"] + grid["w"]):
        for y in range(grid["y"], grid["y"] + grid["h"]):
            if (x, y) in cells:
                fail("%s overlaps another panel at %d, %d" % (title, x, y))
            cells.add((x, y))
    if not panel["targets"]:
        fail("%s: no query" % title)
    for target in panel["targets"]:
        expr = target["expr"]
        if expr not in listed:
            fail("%s: the query %r is not one the page lists" % (title, expr))
        for name in re.findall(r"\b[a-z_]+:[a-z_]+:[a-z_0-9]+\b", expr):
            if name not in records:
                fail("%s: %s is no recorded series of the rules" % (title, name))
if failures:
    for message in failures:
        print("FAIL:", message, file=sys.stderr)
    sys.exit(1)
print("ok: the task, %d rules, %d alerts, %d panels" % (len(records), len(alerts), len(board["panels"])))
