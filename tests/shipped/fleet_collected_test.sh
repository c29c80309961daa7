#!/usr/bin/env bash
# The fleet kit with the real parts: two hosts' measurements (two instance
# labels), each served by a node_exporter of its own, scraped by one
# Prometheus server with the shipped rules loaded. Every rule evaluates
# without error, every panel of the shipped dashboard gets data, and the
# fleet's recorded p99 is histogram_quantile over the two hosts' buckets
# added, worked here from the files themselves.
# Every server listens on 127.0.0.1 on a free port and is stopped on every
# path.
# Usage: fleet_collected_test.sh CLI RULES DASHBOARD
set -uo pipefail
cli="$1" rules="$2" dashboard="$3"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../loopback_servers.sh
source "$here/../loopback_servers.sh"

ports=()
for host in 1 2; do
    mkdir "$work/host$host"
    "$cli" --sleeps 1:300,2:100 --metrics "$work/host$host/sleep_accuracy.prom" >"$work/cli$host.log" 2>&1 ||
        fail "the console twin exit $? for host $host"
    port="$(free_port)"
    prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$work/host$host" >"$work/exporter$host.log" 2>&1 &
    pids+=($!)
    ports+=("$port")
    await_answer "http://127.0.0.1:$port/metrics" >/dev/null || fail "node_exporter $host does not answer"
done

prometheus_port="$(free_port)"
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:${ports[0]}", "127.0.0.1:${ports[1]}"]
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
api="http://127.0.0.1:$prometheus_port/api/v1"
# Both hosts scraped, and the rules evaluated over them.
await_query "$api" 'count(sleep_accuracy_info) == 2' >/dev/null || fail "Prometheus never saw both hosts"
await_query "$api" 'count(instance_request_mechanism:sleep_accuracy_lateness_seconds:p99) == 4' >/dev/null ||
    fail "the rules never recorded both hosts' p99"

get "$api/rules" >"$work/rules.json" || fail "no rules from Prometheus"
get "$api/label/instance/values?match%5B%5D=sleep_accuracy_info" >"$work/instances.json" ||
    fail "no instances from Prometheus"
/usr/bin/python3 - "$api" "$work/rules.json" "$work/instances.json" "$dashboard" \
    "$work/host1/sleep_accuracy.prom" "$work/host2/sleep_accuracy.prom" <<'PYTHON' || fail "the kit over the two hosts"
import json, math, re, sys, urllib.parse, urllib.request
api, rules, instances, dashboard, *files = sys.argv[1:]

def query(expr):
    url = api + "/query?query=" + urllib.parse.quote(expr)
    answer = json.load(urllib.request.urlopen(url, timeout=10))
    assert answer["status"] == "success", (expr, answer)
    return answer["data"]["result"]

# Every rule loaded, and each evaluated without error.
loaded = [rule for group in json.load(open(rules))["data"]["groups"] for rule in group["rules"]]
assert len(loaded) == 11, [rule["name"] for rule in loaded]
for rule in loaded:
    assert rule["health"] == "ok", rule

# The dashboard's host variable, then every panel's query with it, with data.
hosts = json.load(open(instances))["data"]
assert len(hosts) == 2, hosts
board = json.load(open(dashboard))
for panel in board["panels"]:
    for target in panel["targets"]:
        expr = target["expr"].replace("$instance", hosts[0])
        result = query(expr)
        assert result, "panel %r: no data for %s" % (panel["title"], expr)
        print("%-45s %2d series" % (panel["title"][:45], len(result)))

# The fleet's p99: both files' buckets added, histogram_quantile as
# Prometheus works it (linear within the bucket the rank falls in).
def buckets(path):
    found = {}
    for le, count in re.findall(
            r'^sleep_accuracy_lateness_seconds_bucket\{mechanism="sleep",request="0.001",le="([^"]+)"\} (\d+)$',
            open(path).read(), re.M):
        found[math.inf if le == "+Inf" else float(le)] = int(count)
    return found

added = {}
for path in files:
    for le, count in buckets(path).items():
        added[le] = added.get(le, 0) + count
bounds = sorted(added)
total = added[math.inf]
rank = 0.99 * total
at = next(i for i, le in enumerate(bounds) if added[le] >= rank)
if bounds[at] == math.inf:
    expected = bounds[at - 1]
else:
    low, below = (0.0, 0) if at == 0 else (bounds[at - 1], added[bounds[at - 1]])
    expected = low + (bounds[at] - low) * (rank - below) / (added[bounds[at]] - below)
(fleet,) = query('request_mechanism:sleep_accuracy_lateness_seconds:p99{request="0.001",mechanism="sleep"}')
got = float(fleet["value"][1])
assert abs(got - expected) <= 1e-12 * max(1.0, expected), (got, expected, added)
print("the fleet's p99 %g s, from the two files' buckets added %g s" % (got, expected))
PYTHON
