# shellcheck shell=bash
# What the tests that start servers on loopback share, to start them and
# ask them: sourced. It makes the test's folder $work; each server's pid
# goes into pids, and every one is stopped and $work removed on every path;
# fail says why with the tail of each *.log in $work, and ends the test.
# Every server it starts keeps its state in $work and listens on loopback,
# or is refused (server_guard.sh).
work="$(mktemp -d)"
# shellcheck source=server_guard.sh
source "$(dirname "${BASH_SOURCE[0]}")/server_guard.sh"
guard_servers "$work"
pids=()
stop() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [[ -s "$log" ]] && { echo "--- $(basename "$log"):" >&2; tail -20 "$log" >&2; }
    done
    exit 1
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# GET a URL on loopback, its body on stdout; false until it answers.
get() {
    /usr/bin/python3 -c '
import sys, urllib.request
try:
    print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())
except Exception as error:
    print(error, file=sys.stderr)
    sys.exit(1)
' "$1"
}

# The URL's body once it answers, within 10 seconds.
await_answer() {
    local _
    for _ in $(seq 100); do
        get "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The answer of Prometheus at API $1 to the query $2 once it has a result,
# within 60 seconds.
await_query() {
    local encoded answer _
    encoded="$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$2")"
    for _ in $(seq 120); do
        answer="$(get "$1/query?query=$encoded" 2>/dev/null)" && [[ "$answer" == *'"result":[{'* ]] &&
            { echo "$answer"; return 0; }
        sleep 0.5
    done
    return 1
}
