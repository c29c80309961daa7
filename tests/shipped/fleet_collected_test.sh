#!/usr/bin/env bash
# The fleet kit with the real parts: three hosts' measurements (plain,
# --cpus on two CPUs this process may use, --compare), each served by a
# node_exporter of its own, and a CI gate's measurement pushed into a
# Pushgateway, all scraped by one Prometheus server with the shipped rules
# loaded. Every rule evaluates without error; every panel of the shipped
# dashboard gets data, CI's push only in its CI panels; the fleet's
# recorded p99 and p50 of each way of sleeping are histogram_quantile over
# the three hosts' buckets as shares of each host's sleeps, added, worked
# here from the files themselves; the hosts' series and the alerts'
# expressions hold no CI push, CI's own series holds it; each query of
# docs/fleets.md answers as the files say.
# Every server listens on 127.0.0.1 on a free port, keeps its state in the
# test's folder, and is stopped on every path.
# Usage: fleet_collected_test.sh CLI RULES DASHBOARD FLEETS_MD
set -uo pipefail
cli="$1" rules="$(realpath "$2")" dashboard="$3" fleets="$4"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../loopback_servers.sh
source "$here/../loopback_servers.sh"

# Two CPUs this process may use (one where it has only one).
cpus="$(/usr/bin/python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')"
hosts=(plain cpus compare)
declare -A options=([plain]="" [cpus]="--cpus $cpus" [compare]="--compare")
targets=""
for host in "${hosts[@]}"; do
    mkdir "$work/$host"
    # shellcheck disable=SC2086
    "$cli" --sleeps 1:300,2:100 ${options[$host]} --metrics "$work/$host/sleep_accuracy.prom" >"$work/cli-$host.log" 2>&1 ||
        fail "the console twin exit $? for host $host"
    port="$(free_port)"
    prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$work/$host" >"$work/exporter-$host.log" 2>&1 &
    pids+=($!)
    await_answer "http://127.0.0.1:$port/metrics" >/dev/null || fail "node_exporter of $host does not answer"
    # Each host under its own name, as a fleet's scrape configs label them.
    targets+="      - targets: [\"127.0.0.1:$port\"]
        labels: {instance: $host}
"
done

# CI's gate, pushed with a row no host measures (3 ms), so that any of it
# in the hosts' series shows.
gateway_port="$(free_port)"
prometheus-pushgateway --web.listen-address="127.0.0.1:$gateway_port" \
    --persistence.file="$work/pushgateway.data" >"$work/pushgateway.log" 2>&1 &
pids+=($!)
await_answer "http://127.0.0.1:$gateway_port/metrics" >/dev/null || fail "the Pushgateway does not answer"
runner="runner-$(basename "$work")"
"$cli" --sleeps 1:200,3:50 --metrics "$work/ci.prom" >"$work/cli-ci.log" 2>&1 || fail "the CI gate's run exit $?"
curl --silent --show-error --fail --data-binary "@$work/ci.prom" \
    "http://127.0.0.1:$gateway_port/metrics/job/sleep-accuracy-ci/instance/$runner" >"$work/curl.log" 2>&1 ||
    fail "the push failed: $(cat "$work/curl.log")"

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
$targets  - job_name: pushgateway
    honor_labels: true
    static_configs:
      - targets: ["127.0.0.1:$gateway_port"]
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
api="http://127.0.0.1:$prometheus_port/api/v1"
# The hosts and the push scraped, and the rules evaluated over them.
await_query "$api" 'count(sleep_accuracy_info{job="node"}) == 3' >/dev/null || fail "Prometheus never saw the three hosts"
await_query "$api" "sleep_accuracy_info{job=\"sleep-accuracy-ci\",instance=\"$runner\"}" >/dev/null ||
    fail "Prometheus never saw the CI push"
await_query "$api" 'count(instance_request_mechanism:sleep_accuracy_lateness_seconds:p99) == 10' >/dev/null ||
    fail "the rules never recorded the hosts' p99 (2 rows plain, 2 --cpus, 6 --compare)"
await_query "$api" 'ci_instance_request_mechanism:sleep_accuracy_lateness_seconds:p99' >/dev/null ||
    fail "the rules never recorded CI's p99"

get "$api/rules" >"$work/rules.json" || fail "no rules from Prometheus"
/usr/bin/python3 - "$api" "$work/rules.json" "$dashboard" "$fleets" "$work" "$runner" "${hosts[@]}" <<'PYTHON' ||
import json, math, re, sys, urllib.parse, urllib.request
api, rules, dashboard, fleets, work, runner, *hosts = sys.argv[1:]

def query(expr):
    url = api + "/query?query=" + urllib.parse.quote(expr)
    answer = json.load(urllib.request.urlopen(url, timeout=10))
    assert answer["status"] == "success", (expr, answer)
    return answer["data"]["result"]

def no_ci(result, what):
    for series in result:
        assert series["metric"].get("job") != "sleep-accuracy-ci" and series["metric"].get("instance") != runner, \
            "%s holds CI's push: %r" % (what, series["metric"])

# Every rule loaded, and each evaluated without error.
loaded = [rule for group in json.load(open(rules))["data"]["groups"] for rule in group["rules"]]
assert len(loaded) == 13, [rule["name"] for rule in loaded]
for rule in loaded:
    assert rule["health"] == "ok", rule

# Each host's buckets from its file: {(mechanism, request, le): count}, its
# CPUs added.
def buckets(path):
    found = {}
    for labels, count in re.findall(r'^sleep_accuracy_lateness_seconds_bucket\{([^}]*)\} (\d+)$', open(path).read(), re.M):
        label = dict(re.findall(r'(\w+)="([^"]*)"', labels))
        le = math.inf if label["le"] == "+Inf" else float(label["le"])
        key = (label["mechanism"], label["request"], le)
        found[key] = found.get(key, 0) + int(count)
    return found

def quantile(q, cumulative):
    """histogram_quantile as Prometheus works it: linear within the bucket
    the rank falls in, the top finite bound where it falls in +Inf."""
    bounds = sorted(cumulative)
    rank = q * cumulative[math.inf]
    at = next(i for i, le in enumerate(bounds) if cumulative[le] >= rank)
    if bounds[at] == math.inf:
        return bounds[at - 1]
    low, below = (0.0, 0.0) if at == 0 else (bounds[at - 1], cumulative[bounds[at - 1]])
    return low + (bounds[at] - low) * (rank - below) / (cumulative[bounds[at]] - below)

files = {host: buckets("%s/%s/sleep_accuracy.prom" % (work, host)) for host in hosts}
cpus_file = open("%s/cpus/sleep_accuracy.prom" % work).read()
cpus = sorted(set(re.findall(r'cpu="(\d+)"', cpus_file)))
assert cpus, "the --cpus host's file names no CPU"

# The fleet's figures of each way: every host's buckets as shares of its
# own sleeps, added over the hosts that measured the way.
ways = sorted({mechanism for found in files.values() for mechanism, _, _ in found})
assert len(ways) >= 2, ("--compare measured one way only", ways)
checked = 0
for q, name in ((0.99, "p99"), (0.5, "p50")):
    for way in ways:
        shares = {}
        weighed = 0
        for host, found in files.items():
            row = {le: count for (mechanism, request, le), count in found.items() if (mechanism, request) == (way, "0.001")}
            if not row:
                continue
            weighed += 1
            for le, count in row.items():
                shares[le] = shares.get(le, 0.0) + count / row[math.inf]
        expected = quantile(q, shares)
        (fleet,) = query('request_mechanism:sleep_accuracy_lateness_seconds:%s{request="0.001",mechanism="%s"}' % (name, way))
        got = float(fleet["value"][1])
        assert abs(got - expected) <= 1e-9 * max(1.0, expected), (name, way, got, expected, weighed)
        checked += 1
        print("the fleet's %s of %s (%d hosts weighing one): %g s, from the files %g s" % (name, way, weighed, got, expected))
# The fleet's series hold no row CI alone measured, the hosts' no runner.
assert not query('request_mechanism:sleep_accuracy_lateness_seconds:p99{request="0.003"}'), "CI's 3 ms row is in the fleet's"
for name in ("instance_request_mechanism:sleep_accuracy_lateness_seconds:p99",
             "instance_request_mechanism:sleep_accuracy_lateness_seconds_bucket:sum",
             "instance_request_mechanism:sleep_accuracy_early_sleeps:per_hour"):
    result = query(name)
    assert result, "no %s" % name
    no_ci(result, name)
ci = query('ci_instance_request_mechanism:sleep_accuracy_lateness_seconds:p99')
assert {series["metric"]["instance"] for series in ci} == {runner}, ci
assert {series["metric"]["request"] for series in ci} == {"0.001", "0.003"}, ci
# The --cpus host's buckets: its CPUs added into one host.
(summed,) = query('instance_request_mechanism:sleep_accuracy_lateness_seconds_bucket:sum{instance="cpus",mechanism="sleep",request="0.001",le="+Inf"}')
assert int(float(summed["value"][1])) == 300 * len(cpus), summed

# The alerts' expressions of the form "X > constant": X over the hosts, no
# push of CI's in it.
for rule in loaded:
    if rule["type"] != "alerting":
        continue
    found = re.fullmatch(r"(.+) > [0-9.]+", rule["query"].strip(), re.S)
    if not found or " and " in rule["query"]:
        continue
    result = query(found.group(1))
    assert result, "%s: nothing to judge" % rule["name"]
    no_ci(result, rule["name"])
    print("%-32s judges %d series, none of CI's" % (rule["name"], len(result)))

# The dashboard's variables, then every panel's query with them, with data;
# CI's push in its CI panels only.
board = json.load(open(dashboard))
variables = {variable["name"]: variable["definition"] for variable in board["templating"]["list"]}
def label_values(definition):
    selector, label = re.fullmatch(r"label_values\((.+), (\w+)\)", definition).groups()
    return sorted({series["metric"][label] for series in query(selector)})
instances = label_values(variables["instance"])
assert instances == sorted(hosts), instances
mechanisms = label_values(variables["mechanism"].replace("$instance", "compare"))
assert mechanisms == ways, (mechanisms, ways)
for panel in board["panels"]:
    for target in panel["targets"]:
        expr = target["expr"].replace("$instance", "cpus").replace("$mechanism", "sleep")
        result = query(expr)
        assert result, "panel %r: no data for %s" % (panel["title"], expr)
        if panel["title"].startswith("CI:"):
            assert {series["metric"].get("instance") for series in result} == {runner}, (panel["title"], result)
        else:
            no_ci(result, "panel %r" % panel["title"])
        print("%-45s %2d series" % (panel["title"][:45], len(result)))

# The page's queries: the fleet's per way as recorded, per host and way as
# recorded, per CPU one a CPU of the --cpus host, the others hosts only.
page = open(fleets, encoding="utf-8").read()
block = page.split("<!-- The queries: the tests run each of them. -->\n```promql\n", 1)[1].split("```", 1)[0]
queries = [q.strip() for q in re.split(r"\n\s*\n", re.sub(r"^#.*\n", "", block, flags=re.M)) if q.strip()]
assert len(queries) == 5, queries
def values(result, labels):
    return {tuple(series["metric"].get(label) for label in labels): float(series["value"][1]) for series in result}
fleet, per_host, per_cpu, late, old = (query(q) for q in queries)
recorded = query('request_mechanism:sleep_accuracy_lateness_seconds:p99{request="0.001"}')
assert values(fleet, ["mechanism"]) == values(recorded, ["mechanism"]), (fleet, recorded)
recorded = query('instance_request_mechanism:sleep_accuracy_lateness_seconds:p99{request="0.001"}')
assert values(per_host, ["instance", "mechanism"]) == values(recorded, ["instance", "mechanism"]), (per_host, recorded)
assert sorted(key for key in values(per_cpu, ["instance", "cpu"])) == [("cpus", cpu) for cpu in cpus], per_cpu
for result, what in ((fleet, "the fleet's query"), (per_host, "the per-host query"), (per_cpu, "the per-CPU query"),
                     (late, "the late hosts' query"), (old, "the old measurements' query")):
    no_ci(result, what)
print("%d fleet figures as the files say; the page's %d queries answer as documented" % (checked, len(queries)))
PYTHON
    fail "the kit over the three hosts and the push"
