#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seed corpus; what it finds
# goes to a folder of its own, never into the committed corpus. Any crash,
# sanitizer report or failed check ends it non-zero, with the input kept.
# run_fuzzer.sh FUZZER SEEDS WORK SECONDS
set -uo pipefail
fuzzer="$1"
seeds="$2"
work="$3"
seconds="$4"
mkdir -p "$work/corpus" "$work/crashes"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds"
