#!/usr/bin/env bash
# The metrics file as a fleet collects it, with the real parts: the console
# twin writes it into a folder, node_exporter's textfile collector serves
# it, a Prometheus server scrapes that exporter, and a histogram_quantile
# query over our buckets agrees with the run's own p99 within one bucket.
# Both servers listen on 127.0.0.1 on free ports and are stopped on every
# path.
# Usage: metrics_collected_test.sh CLI
set -uo pipefail
cli="$1"

# shellcheck source=../loopback_servers.sh
source "$(dirname "$0")/../loopback_servers.sh"

mkdir "$work/textfile"
"$cli" --metrics "$work/textfile/sleep_accuracy.prom" --samples "$work/samples.csv" >"$work/cli.log" 2>&1 ||
    fail "the console twin exit $?"

exporter_port="$(free_port)"
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$work/textfile" >"$work/exporter.log" 2>&1 &
pids+=($!)
await_answer "http://127.0.0.1:$exporter_port/metrics" >"$work/exported" || fail "node_exporter does not answer"
grep -Eq '^sleep_accuracy_lateness_seconds_bucket\{mechanism="sleep",request="0.001",le="[+]Inf"\} [0-9]+$' "$work/exported" ||
    fail "the exporter does not serve our histogram: $(grep -c sleep_accuracy "$work/exported") lines of ours"
grep -q '^node_textfile_scrape_error 0$' "$work/exported" || fail "the textfile collector reports an error"

prometheus_port="$(free_port)"
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$exporter_port"]
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)
query="histogram_quantile(0.99, sum by (le) (sleep_accuracy_lateness_seconds_bucket{request=\"0.001\"}))"
answer="$(await_query "http://127.0.0.1:$prometheus_port/api/v1" "$query")" ||
    fail "Prometheus gave no answer to $query"

/usr/bin/python3 - "$answer" "$work/samples.csv" "$work/textfile/sleep_accuracy.prom" <<'PYTHON' || fail "the query's p99"
import csv, json, math, re, sys
answer, samples, metrics = sys.argv[1], sys.argv[2], sys.argv[3]
quantile = float(json.loads(answer)["data"]["result"][0]["value"][1])
lateness = sorted(int(row["duration_ns"]) / 1e9 - 0.001 for row in csv.DictReader(open(samples))
                  if row["request_ms"] == "1")
on_time = [x for x in lateness if x >= 0]
p99 = on_time[math.ceil(0.99 * len(on_time)) - 1]
bounds = sorted({float(le) for le in re.findall(r'le="([^"+]+)"', open(metrics).read())}) + [math.inf]
def bucket(value):
    return next(index for index, bound in enumerate(bounds) if value <= bound + 1e-12)
if abs(bucket(quantile) - bucket(p99)) > 1:
    print("histogram_quantile %g and the run's p99 %g are more than one bucket apart" % (quantile, p99), file=sys.stderr)
    sys.exit(1)
print("p99 by the query %g, by the run %g" % (quantile, p99))
PYTHON
