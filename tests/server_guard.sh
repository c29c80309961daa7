# shellcheck shell=bash
# Sourced: guard_servers FOLDER puts a guard before each server program a
# test may start (Prometheus, the Pushgateway, node_exporter) on PATH. The
# guard starts the real program only when it keeps its state in FOLDER and
# listens on loopback; otherwise it says why on standard error and exits
# 97, so the test fails on its first question to the server. A test's
# server then never falls back on the system's own files: Debian's
# Pushgateway, say, keeps /var/lib/prometheus/pushgateway.data unless told
# otherwise.
#
# What each program must be given, a row each: the program, then the flags
# whose value must lie in FOLDER (any order), and "defaults-off" where the
# program reads the system unless its default collectors are off.
server_guard_rules=(
    "prometheus --storage.tsdb.path --config.file"
    "prometheus-pushgateway --persistence.file"
    "prometheus-node-exporter --collector.textfile.directory defaults-off"
)

# The check itself: server_guard_check FOLDER PROGRAM ARGS...; silent and
# true when the start may go ahead, else the reason on standard error.
server_guard_check() {
    local folder program rule needed flag value argument listen=""
    folder="$(realpath -m "$1")"
    program="$2"
    shift 2
    for rule in "${server_guard_rules[@]}"; do
        [[ "${rule%% *}" == "$program" ]] && break
        rule=""
    done
    [[ -n "$rule" ]] || { echo "server guard: no rule for $program" >&2; return 1; }
    # A question to the program, not a server.
    [[ $# -eq 1 && ("$1" == --version || "$1" == --help) ]] && return 0
    # --flag=value and --flag value alike.
    flag_value() {
        local wanted="$1" previous=""
        shift
        for argument in "$@"; do
            [[ "$previous" == "$wanted" ]] && { echo "$argument"; return 0; }
            [[ "$argument" == "$wanted="* ]] && { echo "${argument#*=}"; return 0; }
            previous="$argument"
        done
        return 1
    }
    for needed in ${rule#* }; do
        if [[ "$needed" == defaults-off ]]; then
            [[ " $* " == *" --collector.disable-defaults "* ]] ||
                { echo "server guard: $program without --collector.disable-defaults reads the system" >&2; return 1; }
            continue
        fi
        value="$(flag_value "$needed" "$@")" ||
            { echo "server guard: $program without $needed in the test's folder $folder" >&2; return 1; }
        value="$(realpath -m "$value")"
        [[ "$value" == "$folder"/* ]] ||
            { echo "server guard: $program's $needed $value is outside the test's folder $folder" >&2; return 1; }
    done
    listen="$(flag_value --web.listen-address "$@")" ||
        { echo "server guard: $program without --web.listen-address on 127.0.0.1" >&2; return 1; }
    [[ "$listen" == 127.0.0.1:[0-9]* ]] ||
        { echo "server guard: $program listens on $listen, not on 127.0.0.1" >&2; return 1; }
}

guard_servers() {
    local folder="$1" bin rule program real
    bin="$folder/.server-guard"
    mkdir -p "$bin"
    for rule in "${server_guard_rules[@]}"; do
        program="${rule%% *}"
        real="$(type -P "$program")" || continue
        # The wrapper holds the check's own text, so that it needs nothing
        # of the test's shell.
        {
            echo '#!/usr/bin/env bash'
            declare -p server_guard_rules
            declare -f server_guard_check
            printf 'server_guard_check %q %q "$@" || exit 97\n' "$folder" "$program"
            printf 'exec %q "$@"\n' "$real"
        } >"$bin/$program"
        chmod +x "$bin/$program"
    done
    export PATH="$bin:$PATH"
}
