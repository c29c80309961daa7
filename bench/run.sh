#!/usr/bin/env bash
# make bench: the benchmarks on a private X display.
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" /usr/bin/python3 bench/run.py "$@"
