#!/usr/bin/env bash
# The console twin as a user meets it: arguments, output, exit codes, Ctrl-C.
# console_test.sh PATH-TO-CLI CASE VERSION
set -uo pipefail

cli="$1"
case_name="$2"
version="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

check_six_lines() {
    local file="$1"
    [[ "$(wc -l <"$file")" -eq 6 ]] || fail "expected six lines, got: $(cat "$file")"
    local expected=("测试1ms精度:" "  >1ms平均精度: " "测试5ms精度:" "  >5ms平均精度: " "测试50ms精度:" "  >50ms平均精度: ")
    local row=0
    while IFS= read -r line; do
        if (( row % 2 == 0 )); then
            [[ "$line" == "${expected[row]}" ]] || fail "line $((row + 1)): '$line'"
        else
            [[ "$line" =~ ^"${expected[row]}"[0-9]+([.][0-9]+)?$ ]] || fail "line $((row + 1)): '$line'"
        fi
        row=$((row + 1))
    done <"$file"
}

case "$case_name" in
arguments)
    "$cli" --version >"$work/out" 2>"$work/err" || fail "--version exit $?"
    grep -qx "sleep-accuracy-cli $version" "$work/out" || fail "--version printed '$(cat "$work/out")'"
    "$cli" --help >"$work/out" || fail "--help exit $?"
    grep -q -- "--raise" "$work/out" || fail "--help does not mention --raise"
    for bad in --bogus -x extra; do
        "$cli" "$bad" >"$work/out" 2>"$work/err"
        status=$?
        [[ $status -eq 2 ]] || fail "'$bad' exit $status, expected 2"
        [[ -s "$work/out" ]] && fail "'$bad' wrote to stdout"
        [[ "$(wc -l <"$work/err")" -eq 1 ]] || fail "'$bad' usage error is not one line"
        grep -q -- "$bad" "$work/err" || fail "'$bad' not named in '$(cat "$work/err")'"
    done
    ;;
run)
    for flag in "" --raise; do
        "$cli" $flag >"$work/out" 2>"$work/err" || fail "run $flag exit $?"
        check_six_lines "$work/out"
        [[ -s "$work/err" ]] && fail "stderr is not a terminal, yet got '$(cat "$work/err")'"
    done
    ;;
terminal)
    # On a terminal the busy notice shows on stderr and is erased again.
    script -qfec "$cli" /dev/null >"$work/screen" || fail "run on a terminal failed"
    grep -q "测试中" "$work/screen" || fail "no busy notice on the terminal"
    # What remains once each notice is erased is what the user reads.
    sed -e 's/测试中[^\r]*\r\x1b\[K//g' -e 's/\r$//' "$work/screen" >"$work/out"
    check_six_lines "$work/out"
    ;;
interrupt)
    "$cli" >"$work/out" 2>"$work/err" &
    pid=$!
    sleep 0.5
    started=$(date +%s%N)
    kill -INT "$pid"
    wait "$pid"
    status=$?
    ended=$(date +%s%N)
    [[ $status -eq 130 ]] || fail "interrupted run exit $status, expected 130"
    (( (ended - started) / 1000000 < 1000 )) || fail "took $(((ended - started) / 1000000)) ms to stop"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
