#!/usr/bin/env bash
# The CI push of docs/fleets.md, its block run as it stands: a gate that
# fails pushes its --metrics - into a real Pushgateway (Debian's
# prometheus-pushgateway), a real Prometheus scrapes the gateway and gives
# back the pushed sleeps under the job and instance pushed, and the job's
# status stays the gate's 3; with the gateway gone, still 3, and said.
# Every server listens on 127.0.0.1 on a free port and is stopped on every
# path.
# Usage: fleet_pushed_test.sh CLI FLEETS_MD
set -uo pipefail
cli="$1" fleets="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../loopback_servers.sh
source "$here/../loopback_servers.sh"

# The block after the marker, as the page shows it.
/usr/bin/python3 - "$fleets" >"$work/push.sh" <<'PYTHON' || fail "no CI push block in $fleets"
import re, sys
found = re.search(r"<!-- The CI push: the tests run this block as it stands. -->\n```bash\n(.*?)```",
                  open(sys.argv[1]).read(), re.S)
if not found:
    sys.exit(1)
print(found.group(1), end="")
PYTHON
mkdir "$work/bin"
ln -s "$(realpath "$cli")" "$work/bin/sleep-accuracy-cli"

gateway_port="$(free_port)"
prometheus-pushgateway --web.listen-address="127.0.0.1:$gateway_port" >"$work/pushgateway.log" 2>&1 &
pids+=($!)
await_answer "http://127.0.0.1:$gateway_port/metrics" >/dev/null || fail "the Pushgateway does not answer"

# The page's block, with a gate that fails on any machine (a 1 ms sleep's
# p50 is above 0.5 ms) and fewer sleeps; the block expands it.
# shellcheck disable=SC2016
push() {
    PATH="$work/bin:$PATH" PUSHGATEWAY="$1" RUNNER=runner-1 \
        SLEEP_ACCURACY_GATE_TEST="--sleeps 1:200 --fail-if 1ms:p50>0.5ms" \
        bash -c "$(sed 's/^SLEEP_ACCURACY_GATE=.*/SLEEP_ACCURACY_GATE="$SLEEP_ACCURACY_GATE_TEST"/' "$work/push.sh")"
}
grep -q '^SLEEP_ACCURACY_GATE=' "$work/push.sh" || fail "the block sets no gate: $(cat "$work/push.sh")"
push "http://127.0.0.1:$gateway_port" >"$work/out" 2>"$work/err.log"
status=$?
[[ $status -eq 3 ]] || fail "the job's status $status, not the gate's 3"
grep -q "crosses 1ms:p50>500us" "$work/err.log" || fail "the report is not in the job's log"
[[ ! -s "$work/out" ]] || fail "standard output has more than the push: $(head -5 "$work/out")"

prometheus_port="$(free_port)"
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: pushgateway
    honor_labels: true
    static_configs:
      - targets: ["127.0.0.1:$gateway_port"]
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
answer="$(await_query "http://127.0.0.1:$prometheus_port/api/v1" \
    'sleep_accuracy_lateness_seconds_count{job="sleep-accuracy-ci",instance="runner-1",request="0.001"}')" ||
    fail "Prometheus never got the pushed sleeps"
/usr/bin/python3 - "$answer" <<'PYTHON' || fail "the pushed sleeps: $answer"
import json, sys
(series,) = json.loads(sys.argv[1])["data"]["result"]
assert series["metric"]["mechanism"] == "sleep", series
assert series["value"][1] == "200", series
PYTHON

# The gateway gone: the push fails, the status is still the gate's.
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null
push "http://127.0.0.1:$gateway_port" >"$work/out" 2>"$work/err.log"
status=$?
[[ $status -eq 3 ]] || fail "with the gateway gone, the job's status $status, not the gate's 3"
grep -q "the push to http://127.0.0.1:$gateway_port failed (curl status 7)" "$work/err.log" ||
    fail "the failed push is not said: $(tail -3 "$work/err.log")"
echo "pushed: 200 sleeps under job sleep-accuracy-ci, instance runner-1; status 3 with and without the gateway"
