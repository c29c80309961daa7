#!/usr/bin/env bash
# The zip's Task Scheduler task as Wine's Task Scheduler reads it: the
# documented schtasks line takes the UTF-16 file, the task stored keeps its
# settings (normal priority, on battery too, hidden, a time limit, no
# second start), and the documented delete removes it. Wine keeps no
# trigger, account or action of a task made from XML; those only Windows
# shows.
# Usage: task_under_wine_test.sh WINE_RUN PREFIX TASK_XML
set -uo pipefail
wine_run="$1" prefix="$2" task="$3"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
stored="$prefix/drive_c/windows/system32/tasks/Sleep accuracy"
"$wine_run" "$prefix" schtasks /Create /TN "Sleep accuracy" /XML "Z:${task//\//\\}" /F >"$prefix/schtasks.out" 2>&1 ||
    fail "schtasks /Create exit $?: $(cat "$prefix/schtasks.out")"
[[ -f "$stored" ]] || fail "no task stored: $(ls "$prefix/drive_c/windows/system32/tasks" 2>&1)"
/usr/bin/python3 - "$stored" <<'PYTHON' || fail "the stored task: $(cat "$stored")"
import sys, xml.etree.ElementTree as ElementTree
ns = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
settings = ElementTree.parse(sys.argv[1]).getroot().find(ns + "Settings")
kept = {child.tag[len(ns):]: (child.text or "").strip() for child in settings}
for name, value in (("Priority", "5"), ("DisallowStartIfOnBatteries", "false"), ("StopIfGoingOnBatteries", "false"),
                    ("Hidden", "true"), ("ExecutionTimeLimit", "PT2H"), ("MultipleInstancesPolicy", "IgnoreNew")):
    assert kept.get(name) == value, (name, kept.get(name), value)
PYTHON
"$wine_run" "$prefix" schtasks /Delete /TN "Sleep accuracy" /F >"$prefix/schtasks.out" 2>&1 ||
    fail "schtasks /Delete exit $?: $(cat "$prefix/schtasks.out")"
[[ ! -e "$stored" ]] || fail "the task is still stored after /Delete"
