#!/usr/bin/env bash
# The Qt program's command line, answered without any display.
# command_line_test.sh PATH-TO-sleep-accuracy VERSION
set -uo pipefail
program="$1"
version="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

"$program" --version >"$work/out" 2>"$work/err" || fail "--version exit $?: $(cat "$work/err")"
[[ "$(cat "$work/out")" == "sleep-accuracy $version" ]] || fail "--version printed '$(cat "$work/out")'"
"$program" --help >"$work/out" 2>"$work/err" || fail "--help exit $?"
grep -q -- "--version" "$work/out" || fail "--help does not mention --version"
grep -q "sleep-accuracy-cli" "$work/out" || fail "--help does not point to the console twin"

# A write error ends with the ordinary failure status, as with GNU tools.
for option in --help --version; do
    "$program" "$option" >/dev/full 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "$option >/dev/full exit $status"
    grep -q "write error" "$work/err" || fail "$option >/dev/full said '$(cat "$work/err")'"
done

# Anything else is a usage error: status 2, a message naming it, no window.
for bad in --bogus -x stray; do
    "$program" "$bad" >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 2 ]] || fail "'$bad' exit $status"
    [[ -s "$work/out" ]] && fail "'$bad' wrote to stdout"
    grep -q -- "$bad" "$work/err" || fail "'$bad' not named in '$(cat "$work/err")'"
    grep -q -- "--help" "$work/err" || fail "'$bad' does not point to --help"
done
echo "PASS: the command line"
