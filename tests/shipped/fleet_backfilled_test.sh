#!/usr/bin/env bash
# The week-ago alert over history, as docs/fleets.md says: eight days of a
# host's measurements backfilled as raw series (promtool tsdb
# create-blocks-from openmetrics), eight days of good sleeps and then two
# hours of late ones, into a real Prometheus. The raw series alone give the
# alert's expression nothing: it reads the recorded p99 of a week before.
# The page's promtool line backfills the recorded series from that server
# in one pass; with its blocks moved in, the alert's expression holds for
# the host, over a day of recorded p99 a week before.
# The server listens on 127.0.0.1 on a free port, keeps its state in the
# test's folder, and is stopped on every path.
# Usage: fleet_backfilled_test.sh RULES FLEETS_MD
set -uo pipefail
rules="$(realpath "$1")" fleets="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../loopback_servers.sh
source "$here/../loopback_servers.sh"

# Every five minutes from eight days and two hours ago until five minutes
# ago; the last two hours late (p99 3.5 ms), the rest good (0.195 ms).
now="$(date +%s)"
/usr/bin/python3 - "$now" >"$work/raw.om" <<'PYTHON' || fail "no history written"
import sys
now = int(sys.argv[1])
bounds = ["0.0001", "0.0002", "0.0005", "0.001", "0.002", "0.005", "+Inf"]
good, late = [900, 995, 1000, 1000, 1000, 1000, 1000], [0, 500, 900, 950, 980, 1000, 1000]
times = list(range(now - 8 * 86400 - 7200, now - 299, 300))
labels = 'job="node",instance="host",mechanism="sleep",request="0.001"'
print("# TYPE sleep_accuracy_lateness_seconds histogram")
for index, le in enumerate(bounds):
    for t in times:
        counts = late if t > now - 7200 else good
        print('sleep_accuracy_lateness_seconds_bucket{%s,le="%s"} %d %d' % (labels, le, counts[index], t))
for t in times:
    print('sleep_accuracy_lateness_seconds_count{%s} 1000 %d' % (labels, t))
for t in times:
    print('sleep_accuracy_lateness_seconds_sum{%s} 0.1 %d' % (labels, t))
print("# TYPE sleep_accuracy_last_measurement_timestamp_seconds gauge")
for t in times:
    print('sleep_accuracy_last_measurement_timestamp_seconds{job="node",instance="host"} %d %d' % (t, t))
print("# EOF")
PYTHON
promtool tsdb create-blocks-from openmetrics "$work/raw.om" "$work/tsdb" >"$work/raw.log" 2>&1 ||
    fail "promtool could not backfill the raw series: $(tail -5 "$work/raw.log")"

port="$(free_port)"
echo "global: {}" >"$work/prometheus.yml"
start_prometheus() {
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
        --web.listen-address="127.0.0.1:$port" >>"$work/prometheus.log" 2>&1 &
    pids+=($!)
    await_answer "http://127.0.0.1:$port/-/ready" >/dev/null || fail "Prometheus does not become ready"
}
start_prometheus
api="http://127.0.0.1:$port/api/v1"
await_query "$api" 'sleep_accuracy_lateness_seconds_bucket{le="+Inf"}[10m]' >/dev/null ||
    fail "Prometheus does not hold the backfilled raw series"

# The alert's expression, as the rules give it.
alert="$(/usr/bin/python3 - "$rules" <<'PYTHON'
import re, sys
text = open(sys.argv[1]).read()
found = re.search(r"- alert: SleepAccuracyWorseThanLastWeek\n\s+expr: \|\n((?:\s{10}.*\n)+)", text)
print(" ".join(line.strip() for line in found.group(1).splitlines()))
PYTHON
)" || fail "no week-ago alert in $rules"
ask() {
    get "$api/query?query=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1")"
}
answer="$(ask "$alert")" || fail "Prometheus refused the alert's expression"
[[ "$answer" == *'"result":[]'* ]] || fail "the raw series alone give the week-ago alert something: $answer"

# The page's backfill, run as it stands against this server and the
# shipped rules, in this folder.
/usr/bin/python3 - "$fleets" >"$work/backfill.sh" <<'PYTHON' || fail "no backfill lines in $fleets"
import sys
page = open(sys.argv[1], encoding="utf-8").read()
print(page.split("<!-- The backfill: the tests run these lines. -->\n```sh\n", 1)[1].split("```", 1)[0], end="")
PYTHON
grep -q -- '--url http://localhost:9090' "$work/backfill.sh" && grep -q /usr/share/sleep-accuracy/sleep-accuracy.rules.yml "$work/backfill.sh" ||
    fail "the page's backfill names another server or rules file: $(cat "$work/backfill.sh")"
sed -e "s|http://localhost:9090|http://127.0.0.1:$port|" -e "s|/usr/share/sleep-accuracy/sleep-accuracy.rules.yml|$rules|" \
    "$work/backfill.sh" >"$work/backfill-here.sh"
(cd "$work" && bash -e "$work/backfill-here.sh") >"$work/backfill.log" 2>&1 ||
    fail "the page's backfill: $(tail -5 "$work/backfill.log")"
ls "$work/backfill"/*/meta.json >/dev/null 2>&1 || fail "the backfill wrote no blocks: $(tail -5 "$work/backfill.log")"

# Its blocks moved in, the server restarted: a day of recorded p99 a week
# before, and the alert's expression holds for the host.
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null
mv "$work/backfill"/* "$work/tsdb/"
start_prometheus
week_ago="$(await_query "$api" 'count_over_time(instance_request_mechanism:sleep_accuracy_lateness_seconds:p99[1d] offset 7d)')" ||
    fail "no recorded p99 a week before after the backfill"
fired="$(await_query "$api" "$alert")" || fail "the week-ago alert's expression holds for nothing after the backfill"
/usr/bin/python3 - "$week_ago" "$fired" <<'PYTHON' || fail "after the backfill: $week_ago $fired"
import json, sys
(day,) = json.loads(sys.argv[1])["data"]["result"]
assert int(day["value"][1]) >= 1380, ("less than a day of recorded p99 a week before", day)
(alert,) = json.loads(sys.argv[2])["data"]["result"]
assert alert["metric"]["instance"] == "host", alert
print("a week before: %s recorded p99s; this hour's mean p99 %s s beyond them" % (day["value"][1], alert["value"][1]))
PYTHON
