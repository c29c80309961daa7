#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seed corpus alone: what an
# earlier run found is cleared first, so every run starts where CI's does;
# what this run finds goes to a folder of its own, never into the committed
# corpus. Any crash, sanitizer report or failed check ends it non-zero, with
# the input kept in WORK/crashes.
# run_fuzzer.sh FUZZER SEEDS WORK SECONDS [LIBFUZZER-OPTION...]
set -uo pipefail
fuzzer="$1"
seeds="$2"
work="$3"
seconds="$4"
shift 4
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/crashes"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@" \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds"
