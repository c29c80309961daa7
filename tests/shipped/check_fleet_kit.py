#!/usr/bin/python3
"""Checks the fleet kit's files against what docs/fleets.md promises of
them: the Task Scheduler's task well-formed, in the order and at the
version of the Task Scheduler's schema, with the settings the page names
(every five minutes, normal priority, on battery too, hidden, a time limit,
LOCAL SERVICE whether anyone is logged on or not) and its command in the
zip's top folder, the page showing the shipped task as it is; every rule and
alert named on the page and no other, every one but CI's own reading hosts
only; the stale alert's constant three of the timer's periods, as the page
and the dashboard say; the dashboard made of built-in panels on the data
source its import asks for, laid out without overlap, each query one the
page lists, each recorded series it reads one the rules record, CI's pushes
only in its CI panels.

Usage: check_fleet_kit.py TASK_TEMPLATE RULES DASHBOARD FLEETS_MD VERSION TIMER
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


task_path, rules_path, dashboard_path, fleets_path, version, timer_path = sys.argv[1:7]
page = open(fleets_path, encoding="utf-8").read()
# The zip's one top folder (CPACK_PACKAGE_FILE_NAME), which the template
# names.
top = "SleepAccuracy-%s-win32" % version

# The Task Scheduler's schema for the elements this task may use, as its
# published pages (learn.microsoft.com, "Task Scheduler Schema") give them;
# the XSD itself is not to be had offline, so its content models are a
# table here: "sequence" children in this order, "all" in any order, each
# at most once; "choice" any of them, repeated. Required children after
# the bar. taskType's version attribute is fixed at 1.3 (Windows 7's Task
# Scheduler). timeTriggerType's page shows RandomDelay without minOccurs,
# but the Task Scheduler writes time triggers without it: optional here.
SCHEMA = {
    "Task": ("all", "RegistrationInfo Triggers Settings Data Principals Actions | Actions"),
    "Triggers": ("choice", "BootTrigger RegistrationTrigger IdleTrigger TimeTrigger EventTrigger LogonTrigger "
                           "SessionStateChangeTrigger CalendarTrigger |"),
    "TimeTrigger": ("sequence", "Enabled StartBoundary EndBoundary Repetition ExecutionTimeLimit RandomDelay | StartBoundary"),
    "Repetition": ("all", "Interval Duration StopAtDurationEnd | Interval"),
    "Principals": ("sequence", "Principal | Principal"),
    "Principal": ("all", "UserId LogonType GroupId DisplayName RunLevel ProcessTokenSidType RequiredPrivileges |"),
    "Settings": ("all", "AllowStartOnDemand RestartOnFailure MultipleInstancesPolicy DisallowStartIfOnBatteries "
                        "StopIfGoingOnBatteries AllowHardTerminate StartWhenAvailable NetworkProfileName "
                        "RunOnlyIfNetworkAvailable WakeToRun Enabled Hidden DeleteExpiredTaskAfter IdleSettings "
                        "NetworkSettings ExecutionTimeLimit Priority RunOnlyIfIdle UseUnifiedSchedulingEngine "
                        "DisallowStartOnRemoteAppSession |"),
    "Actions": ("choice", "Exec ComHandler SendEmail ShowMessage | Exec"),
    "Exec": ("all", "Command Arguments WorkingDirectory | Command"),
}
TASK_VERSION = "1.3"


def schema_faults(root):
    """What of the task the schema table refuses, as sentences."""
    faults = []
    if root.get("version") != TASK_VERSION:
        faults.append("Task version %r, not the schema's %s" % (root.get("version"), TASK_VERSION))

    def walk(element, path):
        name = element.tag[len(TASK):]
        children = [child.tag[len(TASK):] for child in element]
        if name not in SCHEMA:
            if children:
                faults.append("%s: no children allowed, has %s" % (path, children))
            return
        kind, model = SCHEMA[name]
        allowed, required = (part.split() for part in model.split("|"))
        for child in children:
            if child not in allowed:
                faults.append("%s: %s is no child of it" % (path, child))
        if kind != "choice":
            for child in set(children):
                if children.count(child) > 1:
                    faults.append("%s: %s more than once" % (path, child))
        if kind == "sequence":
            ranks = [allowed.index(child) for child in children if child in allowed]
            if ranks != sorted(ranks):
                faults.append("%s: children %s out of the schema's order %s" % (path, children, allowed))
        for child in required:
            if child not in children:
                faults.append("%s: lacks %s" % (path, child))
        for child in element:
            walk(child, path + "/" + child.tag[len(TASK):])

    walk(root, "Task")
    return faults

# The task: its template is UTF-8 with a byte-order mark, which the build
# turns into the UTF-16 its declaration names.
raw = open(task_path, "rb").read()
if not raw.startswith(b"\xef\xbb\xbf"):
    fail("the task's template has no byte-order mark for the UTF-16 build to keep")
text = raw[3:].decode("utf-8").replace("@CPACK_PACKAGE_FILE_NAME@", top)
if not text.startswith('<?xml version="1.0" encoding="UTF-16"?>\n'):
    fail("the task does not declare UTF-16: %r" % text[:60])
try:
    task = ElementTree.fromstring(text.encode("utf-16"))
except ElementTree.ParseError as error:
    print("FAIL: the task is not well-formed: %s" % error, file=sys.stderr)
    sys.exit(1)
for fault in schema_faults(task):
    fail("the task against the schema: " + fault)
# The table refuses what the schema refuses: the faults of the task as it
# was before, and an element the schema lacks.
for mutation, fault in (
        (lambda t: t.replace('version="%s"' % TASK_VERSION, 'version="1.2"'), "version"),
        (lambda t: re.sub(r"(\s*<StartBoundary>.*?</StartBoundary>)(\s*<Repetition>.*?</Repetition>)", r"\2\1", t),
         "order"),
        (lambda t: t.replace("<Hidden>", "<Invisible>true</Invisible><Hidden>"), "no child"),
        (lambda t: t.replace("<Command>", "<Arguments/><Command>"), "more than once")):
    mutated = mutation(text)
    found = schema_faults(ElementTree.fromstring(mutated.encode("utf-16")))
    if mutated == text or not any(fault in sentence for sentence in found):
        fail("the schema table lets a task with a fault of %r pass: %r" % (fault, found))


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
    ("Actions/Exec/Command", "C:\\Tools\\%s\\sleep-accuracy-cli.exe" % top, "the zip's top folder unpacked where the page says"),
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
for line in ("tar -xf %s.zip -C C:\\Tools" % top,
             'icacls "C:\\Program Files\\windows_exporter\\textfile_inputs" /grant "*S-1-5-19:(OI)(CI)M"',
             'schtasks /Create /TN "Sleep accuracy" /XML C:\\Tools\\%s\\fleet\\sleep-accuracy-task.xml' % top,
             'schtasks /Delete\n/TN "Sleep accuracy" /F', "`<Interval>`", "`PT15M`", "`%s`" % top,
             'ENABLED_COLLECTORS="[defaults],textfile"'):
    if line.replace("\n", " ") not in page.replace("\n", " "):
        fail("the page lacks %r" % line)
if re.search(r'"LOCAL SERVICE:', page):
    fail("the page grants to LOCAL SERVICE by its name, which is translated")

# The rules: every one named on the page, and the page names no other.
rules_text = open(rules_path, encoding="utf-8").read()
records = re.findall(r"^\s+- record: (\S+)$", rules_text, re.M)
alerts = re.findall(r"^\s+- alert: (\S+)$", rules_text, re.M)
if len(records) != 7 or len(alerts) != 6:
    fail("rules: %d recorded, %d alerts" % (len(records), len(alerts)))
# Hosts only, but in CI's own rule: every selector of an exported series
# names the CI job, left out or (ci_ alone) picked.
rules_yaml_exprs = re.findall(r"^\s+- (record|alert): (\S+)\n\s+expr: (\|\n(?:\s{10}.*\n)+|.*\n)", rules_text, re.M)
if len(rules_yaml_exprs) != len(records) + len(alerts):
    fail("could read %d of the rules' expressions" % len(rules_yaml_exprs))
for _, name, expr in rules_yaml_exprs:
    for selector, matchers in re.findall(r"(?<![:\w])(sleep_accuracy_[a-z_]+)(\{[^}]*\})?", expr):
        wanted = 'job="sleep-accuracy-ci"' if name.startswith("ci_") else 'job!="sleep-accuracy-ci"'
        if wanted in matchers:
            continue
        # The absent alert's "unless" asks whether any series is left.
        if name == "SleepAccuracyAbsent" and "unless " + selector in expr:
            continue
        fail("%s reads %s%s, not with %s" % (name, selector, matchers, wanted))

# The stale alert's constant: three periods of the timer, each its interval,
# its random delay and a run of up to 30 s, as the page and the dashboard say.
timer = open(timer_path, encoding="utf-8").read()
def seconds(text):
    number, unit = re.fullmatch(r"(\d+)(min|s)", text).groups()
    return int(number) * (60 if unit == "min" else 1)
period = (seconds(re.search(r"^OnUnitActiveSec=(\S+)$", timer, re.M).group(1))
          + seconds(re.search(r"^RandomizedDelaySec=(\S+)$", timer, re.M).group(1)) + 30)
stale = re.search(r"sleep_accuracy_last_measurement_timestamp_seconds\{[^}]*\} > (\d+)", rules_text)
if not stale or int(stale.group(1)) != 3 * period:
    fail("SleepAccuracyStale's constant %s is not three periods of %d s" % (stale and stale.group(1), period))
elif "| %s s (three of 5 minutes + 30 s + 30 s) |" % stale.group(1) not in page:
    fail("the page's alert table does not give the stale constant %s s" % stale.group(1))
# The page's timer drop-in empties the list of intervals before it sets one.
drop_in = re.search(r"```ini\n# sleep-accuracy-metrics.timer\n(.*?)```", page, re.S)
if not drop_in or not re.search(r"^OnUnitActiveSec=\n(OnUnitActiveSec=\S+\n)$", drop_in.group(1), re.M):
    fail("the page's timer drop-in adds an interval instead of replacing it: %r" % (drop_in and drop_in.group(1)))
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
# The data source an import asks for.
source = {"type": "prometheus", "uid": "${DS_PROMETHEUS}"}
inputs = board.get("__inputs", [])
if [(i.get("name"), i.get("type"), i.get("pluginId")) for i in inputs] != [("DS_PROMETHEUS", "datasource", "prometheus")]:
    fail("the import asks for no Prometheus data source: %r" % inputs)
variables = {variable["name"]: variable for variable in board["templating"]["list"]}
for name in ("instance", "mechanism"):
    variable = variables.get(name, {})
    if variable.get("datasource") != source:
        fail("the %s variable is not on the chosen data source" % name)
    if "`%s`" % variable.get("definition") not in page:
        fail("the page does not name the %s variable's query %r" % (name, variable.get("definition")))
if 'job!="sleep-accuracy-ci"' not in variables.get("instance", {}).get("definition", ""):
    fail("the host variable lists CI's runners")
stale_red = [panel for panel in board["panels"] if panel["title"] == "Age of the last measurement"]
steps = stale_red[0]["fieldConfig"]["defaults"]["thresholds"]["steps"] if stale_red else []
if stale and [step["value"] for step in steps if step["color"] == "red"] != [int(stale.group(1))]:
    fail("the age panel turns red at %r, not at the stale alert's %s s" % (steps, stale.group(1)))
cells = set()
listed = re.findall(r"^\| [^|]+ \| `(.+)` \|$", page, re.M)
for panel in board["panels"]:
    title = panel["title"]
    if panel["type"] not in BUILT_IN_PANELS:
        fail("%s: the panel %r is not built in" % (title, panel["type"]))
    sources = [panel["datasource"]] + [target.get("datasource", panel["datasource"]) for target in panel["targets"]]
    if any(each != source for each in sources):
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
        # CI's pushes in CI's panels only, hosts only in the others.
        ci = title.startswith("CI:")
        reads_ci = 'job="sleep-accuracy-ci"' in expr or expr.startswith("ci_")
        if ci != reads_ci or (not ci and "sleep_accuracy_" in expr.split(":")[0]
                              and 'job!="sleep-accuracy-ci"' not in expr):
            fail("%s: the query %r mixes CI's pushes and the hosts" % (title, expr))
        if title == "Early sleeps an hour" and "{{cpu}}" not in target.get("legendFormat", ""):
            fail("%s: the legend does not name a --cpus host's CPU" % title)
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
