#!/usr/bin/env bash
# The CI push of docs/fleets.md, its block run as it stands under bash -e
# -o pipefail as CI runners run a job's script: a gate that fails pushes its
# measurement into a real Pushgateway (Debian's prometheus-pushgateway,
# keeping its state in this test's folder), a real Prometheus scrapes the
# gateway and gives back this run's sleeps under the job and this run's own
# instance, pushed after the test began; the job's status stays the gate's
# 3. A usage error (2) pushes nothing: the gateway keeps the last push as it
# was. The gateway, stopped, has written this run's push into its file in
# this folder. With the gateway gone, still 3, and said.
# Every server listens on 127.0.0.1 on a free port and is stopped on every
# path.
# Usage: fleet_pushed_test.sh CLI FLEETS_MD
set -uo pipefail
cli="$1" fleets="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../loopback_servers.sh
source "$here/../loopback_servers.sh"
began="$(date +%s)"
# What only this run can have pushed: an instance named after its folder.
runner="runner-$(basename "$work")"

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
gateway="http://127.0.0.1:$gateway_port"
prometheus-pushgateway --web.listen-address="127.0.0.1:$gateway_port" \
    --persistence.file="$work/pushgateway.data" >"$work/pushgateway.log" 2>&1 &
pids+=($!)
await_answer "$gateway/metrics" >/dev/null || fail "the Pushgateway does not answer"

# The page's block with a gate of the test's (one that fails on any
# machine: a 1 ms sleep's p50 is above 0.5 ms; fewer sleeps); the block
# expands it.
grep -q '^SLEEP_ACCURACY_GATE=' "$work/push.sh" || fail "the block sets no gate: $(cat "$work/push.sh")"
# shellcheck disable=SC2016
push() {
    PATH="$work/bin:$PATH" PUSHGATEWAY="$gateway" RUNNER="$runner" SLEEP_ACCURACY_GATE_TEST="$1" \
        bash -e -o pipefail -c "$(sed 's/^SLEEP_ACCURACY_GATE=.*/SLEEP_ACCURACY_GATE="$SLEEP_ACCURACY_GATE_TEST"/' "$work/push.sh")"
}
push "--sleeps 1:200 --fail-if 1ms:p50>0.5ms" >"$work/job.log" 2>&1
status=$?
[[ $status -eq 3 ]] || fail "the job's status $status, not the gate's 3: $(tail -5 "$work/job.log")"
grep -q "crosses 1ms:p50>500us" "$work/job.log" || fail "the report is not in the job's log"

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
    "sleep_accuracy_lateness_seconds_count{job=\"sleep-accuracy-ci\",instance=\"$runner\",request=\"0.001\"}")" ||
    fail "Prometheus never got this run's sleeps"
pushed="$(await_query "http://127.0.0.1:$prometheus_port/api/v1" \
    "push_time_seconds{job=\"sleep-accuracy-ci\",instance=\"$runner\"}")" || fail "Prometheus has no push time of this run"
/usr/bin/python3 - "$answer" "$pushed" "$began" <<'PYTHON' || fail "the pushed sleeps: $answer $pushed"
import json, sys
(series,) = json.loads(sys.argv[1])["data"]["result"]
assert series["metric"]["mechanism"] == "sleep", series
assert series["value"][1] == "200", series
(push_time,) = json.loads(sys.argv[2])["data"]["result"]
assert float(push_time["value"][1]) >= int(sys.argv[3]), (push_time, "before the test began")
PYTHON

# A usage error measures nothing and pushes nothing: the gateway's group is
# as the first push left it.
get "$gateway/metrics" | grep "instance=\"$runner\"" | sort >"$work/before" || fail "the gateway lost the push"
push "--fail-if nonsense" >"$work/job.log" 2>&1
status=$?
[[ $status -eq 2 ]] || fail "a usage error's status $status, not 2: $(tail -5 "$work/job.log")"
grep -q "nothing measured, nothing pushed (status 2)" "$work/job.log" ||
    fail "the usage error is not said: $(tail -3 "$work/job.log")"
get "$gateway/metrics" | grep "instance=\"$runner\"" | sort >"$work/after"
cmp -s "$work/before" "$work/after" || fail "a usage error changed the push: $(diff "$work/before" "$work/after" | head -5)"

# The gateway keeps its state in this folder: stopped, it has written this
# run's push there.
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null
grep -qa "$runner" "$work/pushgateway.data" || fail "the gateway did not keep this run's push in its file in the test's folder"

# The gateway gone: the push fails, the status is still the gate's.
push "--sleeps 1:200 --fail-if 1ms:p50>0.5ms" >"$work/job.log" 2>&1
status=$?
[[ $status -eq 3 ]] || fail "with the gateway gone, the job's status $status, not the gate's 3"
grep -q "the push to $gateway failed (curl status 7)" "$work/job.log" ||
    fail "the failed push is not said: $(tail -3 "$work/job.log")"
echo "pushed: 200 sleeps under job sleep-accuracy-ci, instance $runner, kept in the test's own file; status 3 with and without the gateway, 2 and no push on a usage error"
