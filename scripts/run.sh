#!/usr/bin/env bash
# The main job: the window when there is a display, else the console twin.
set -euo pipefail
cd "$(dirname "$0")/.."
window=build/linux/window/qt/sleep-accuracy
if [[ -x "$window" && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
    exec "$window"
fi
echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset); running the console twin" >&2
exec build/linux/console/sleep-accuracy-cli
