#!/usr/bin/env bash
# No test's server reads or writes the system's own state: every test script
# that starts Prometheus, the Pushgateway or node_exporter does so through
# the guard of tests/server_guard.sh (by sourcing it, or
# loopback_servers.sh which does), by name so the guard on PATH is the one
# run; and the guard refuses each start that would keep its state outside
# the test's folder or listen beyond loopback, and lets the right one run.
# Usage: servers_keep_state_test.sh TESTS_FOLDER
set -uo pipefail
tests="$1"
failures=0
say_fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The scripts: a server started by its full path would pass the guard by.
programs='prometheus|prometheus-pushgateway|prometheus-node-exporter'
while IFS= read -r script; do
    starts="$(grep -nE "(^|[[:space:];&|(])(/[^[:space:]]*/)?($programs)[[:space:]]+(--|\"|\\$)" "$script" |
        grep -vE '^[0-9]+:[[:space:]]*#')"
    [[ -z "$starts" ]] && continue
    grep -nE "/($programs)[[:space:]]" <<<"$starts" | grep -q . &&
        say_fail "$script starts a server by its path, past the guard: $(grep -E "/($programs)[[:space:]]" <<<"$starts")"
    sources() { grep -qE "^[[:space:]]*(source|\.)[[:space:]].*/$1\"?$" "$script"; }
    sources loopback_servers.sh && continue
    sources server_guard.sh && grep -qE '^[[:space:]]*guard_servers ' "$script" ||
        say_fail "$script starts a server without the guard: $starts"
done < <(find "$tests" -type f \( -name '*.sh' -o -name '*.py' \) ! -name server_guard.sh | sort)

# The guard, through its wrappers as a test meets them.
folder="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$folder"
}
trap cleanup EXIT
# shellcheck source=../server_guard.sh
source "$tests/server_guard.sh"
guard_servers "$folder"
port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
at="--web.listen-address=127.0.0.1:$port"
mkdir "$folder/textfile"
echo 'global: {}' >"$folder/prometheus.yml"
# A row each: what should happen (refused, or the text its answer holds),
# then the command line, split at "|".
cases=(
    "without --persistence.file|prometheus-pushgateway|$at"
    "outside the test's folder|prometheus-pushgateway|--persistence.file=/var/lib/prometheus/pushgateway.data|$at"
    "outside the test's folder|prometheus-pushgateway|--persistence.file=$folder/../pushgateway.data|$at"
    "not on 127.0.0.1|prometheus-pushgateway|--persistence.file=$folder/pushgateway.data|--web.listen-address=:$port"
    "without --web.listen-address|prometheus-pushgateway|--persistence.file=$folder/pushgateway.data"
    "without --storage.tsdb.path|prometheus|--config.file=$folder/prometheus.yml|$at"
    "without --config.file|prometheus|--storage.tsdb.path=$folder/tsdb|$at"
    "without --collector.disable-defaults|prometheus-node-exporter|--collector.textfile.directory=$folder/textfile|$at"
    "outside the test's folder|prometheus-node-exporter|--collector.disable-defaults|--collector.textfile|--collector.textfile.directory=/var/lib/prometheus/node-exporter|$at"
    "answers pushgateway_build_info|prometheus-pushgateway|--persistence.file|$folder/pushgateway.data|$at"
    "answers prometheus_build_info|prometheus|--config.file=$folder/prometheus.yml|--storage.tsdb.path|$folder/tsdb|$at"
    "answers node_textfile_scrape_error|prometheus-node-exporter|--collector.disable-defaults|--collector.textfile|--collector.textfile.directory=$folder/textfile|$at"
)
for row in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    expected="${fields[0]}"
    command_line=("${fields[@]:1}")
    if [[ "$expected" == answers* ]]; then
        "${command_line[@]}" >"$folder/server.log" 2>&1 &
        pid=$!
        pids=("$pid")
        answer=""
        for _ in $(seq 100); do
            answer="$(/usr/bin/python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
                "http://127.0.0.1:$port/metrics" 2>/dev/null)" && break
            sleep 0.1
        done
        [[ "$answer" == *"${expected#answers }"* ]] ||
            say_fail "${command_line[*]}: no answer with ${expected#answers }: $(tail -3 "$folder/server.log")"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        pids=()
    else
        "${command_line[@]}" >"$folder/server.log" 2>&1
        status=$?
        [[ $status -eq 97 ]] && grep -q "$expected" "$folder/server.log" ||
            say_fail "${command_line[*]}: status $status, not refused as $expected: $(tail -3 "$folder/server.log")"
    fi
done
[[ $failures -eq 0 ]] || exit 1
echo "every server start in $tests is guarded; ${#cases[@]} starts refused or run as they should"
