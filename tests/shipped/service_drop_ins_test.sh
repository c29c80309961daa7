#!/usr/bin/env bash
# The metrics service and timer with the drop-ins docs/fleets.md shows, as
# systemd reads them: systemd-analyze verify in a root of the test's own
# (the units, the console twin, the host's targets) says nothing of the
# units alone nor with the drop-ins (an unquoted Environment= with spaces
# draws "Invalid environment assignment"); the service's command line with
# the drop-in's options, split at spaces as systemd splits
# $SLEEP_ACCURACY_OPTIONS, measures and writes its file.
# Usage: service_drop_ins_test.sh SYSTEMD_UNITS_FOLDER CLI FLEETS_MD
set -uo pipefail
units="$1" cli="$2" fleets="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
service=sleep-accuracy-metrics.service
root="$work/root"
mkdir -p "$root/usr/lib/systemd/system" "$root/usr/bin" "$root/lib/systemd/system"
cp "$units/$service" "$units/sleep-accuracy-metrics.timer" "$root/usr/lib/systemd/system/"
cp "$cli" "$root/usr/bin/sleep-accuracy-cli"
cp -a /lib/systemd/system/*.target "$root/lib/systemd/system/"
verify() {
    systemd-analyze verify --man=no --root="$root" "/usr/lib/systemd/system/$service" \
        /usr/lib/systemd/system/sleep-accuracy-metrics.timer >"$work/verify" 2>&1 ||
        fail "systemd-analyze verify $1: $(cat "$work/verify")"
    [[ ! -s "$work/verify" ]] || fail "systemd-analyze verify $1: $(cat "$work/verify")"
}
verify "of the units as shipped"

# The drop-ins after the page's marker: each block's first line names its
# unit.
/usr/bin/python3 - "$fleets" "$root/etc/systemd/system" <<'PYTHON' || fail "the page's drop-ins"
import os, re, sys
page, folder = sys.argv[1:3]
text = open(page, encoding="utf-8").read()
after = text.split("<!-- The drop-ins: the tests verify them with systemd-analyze. -->\n", 1)[1]
blocks = re.findall(r"```ini\n# (\S+)\n(.*?)```", after, re.S)[:2]
assert [unit for unit, _ in blocks] == ["sleep-accuracy-metrics.service", "sleep-accuracy-metrics.timer"], blocks
for unit, body in blocks:
    os.makedirs(os.path.join(folder, unit + ".d"))
    open(os.path.join(folder, unit + ".d", "override.conf"), "w").write(body)
PYTHON
verify "with the page's drop-ins"

# What the service runs with them: the options as systemd hands them over,
# the value of the quoted assignment split at white space.
options="$(sed -n 's/^Environment="SLEEP_ACCURACY_OPTIONS=\(.*\)"$/\1/p' \
    "$root/etc/systemd/system/$service.d/override.conf")"
[[ -n "$options" ]] || fail "the service's drop-in sets no options: $(cat "$root/etc/systemd/system/$service.d/override.conf")"
command="$(sed -n 's/^ExecStart=//p' "$units/$service")"
command="${command/\/var\/lib\/sleep-accuracy\/sleep_accuracy.prom/$work/sleep_accuracy.prom}"
command="${command/\$SLEEP_ACCURACY_OPTIONS/$options}"
command="${command/\/usr\/bin\/sleep-accuracy-cli/$cli}"
read -r -a words <<<"$command"
"${words[@]}" >/dev/null 2>"$work/run.err" || fail "the service's command line with the drop-in's options, exit $?: $(cat "$work/run.err")"
grep -q '^sleep_accuracy_lateness_seconds_count{mechanism="timerfd",request="0.001"} 1000$' "$work/sleep_accuracy.prom" ||
    fail "the drop-in's options did not all reach the program: $(grep _count "$work/sleep_accuracy.prom")"
echo "the units and the page's drop-ins verify silently; the service's command measures with all of its options"
