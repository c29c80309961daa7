#!/usr/bin/env bash
# make run's main job without a usable display: one line that says why, then
# the console twin's six lines.
# run_fallback_test.sh PATH-TO-run.sh
set -uo pipefail
run="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Unset, and set to a display that no server answers (a stale ssh session).
for display in "" ":987"; do
    if [[ -z "$display" ]]; then
        env -u DISPLAY "$run" >"$work/out" 2>"$work/err" || fail "no display: exit $?"
    else
        DISPLAY="$display" "$run" >"$work/out" 2>"$work/err" || fail "stale display: exit $?"
    fi
    [[ "$(wc -l <"$work/err")" -eq 1 ]] || fail "display '$display': expected one line, got '$(cat "$work/err")'"
    grep -q "console twin" "$work/err" || fail "display '$display': '$(cat "$work/err")'"
    [[ -z "$display" ]] || grep -q "'$display' cannot be opened" "$work/err" || fail "'$(cat "$work/err")'"
    [[ "$(wc -l <"$work/out")" -eq 6 && "$(head -1 "$work/out")" == "测试1ms精度:" ]] ||
        fail "display '$display': the console twin printed '$(cat "$work/out")'"
done
echo "PASS: make run falls back to the console twin"
