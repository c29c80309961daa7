#!/usr/bin/env bash
# Runs every test of both builds on a private X display, so no test window
# appears on the user's desktop. Usage: run-tests.sh [JOBS]
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"

if [[ -z "${SLEEP_ACCURACY_TEST_DISPLAY:-}" ]]; then
    export SLEEP_ACCURACY_TEST_DISPLAY=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$0" "$jobs"
fi

status=0
ctest --preset linux --parallel "$jobs" || status=1
# The same Linux suites under the sanitizers, and the fuzz targets for seconds.
ctest --preset sanitize --parallel "$jobs" || status=1
ctest --preset fuzz --parallel "$jobs" || status=1
# The Wine prefix is a fixture of the Windows tests themselves.
ctest --preset windows-tests --parallel "$jobs" || status=1
exit "$status"
