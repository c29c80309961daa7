#!/bin/sh
# sanitizer_report_test.sh PROBE FAULT REPORT: the probe's fault ends it with
# the sanitizers' own status and their report.
report="$("$1" "$2" 2>&1)"
status=$?
printf '%s\n' "$report"
[ "$status" -eq 86 ] || { echo "FAIL: $2 ended with status $status, not the sanitizers' 86" >&2; exit 1; }
printf '%s\n' "$report" | grep -q "$3" || { echo "FAIL: no '$3' in the report" >&2; exit 1; }
