#!/usr/bin/env bash
# make run: the window when a display can really be opened, else the console
# twin, with one line that says why.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
window="$build/window/qt/sleep-accuracy"

why=""
if [[ -z "${DISPLAY:-}" ]]; then
    why="no X display (DISPLAY is unset)"
elif ! timeout 5 xset q >/dev/null 2>&1; then
    # Set but gone, as in an ssh session whose X server has ended.
    why="the X display '$DISPLAY' cannot be opened"
fi
if [[ -z "$why" ]]; then
    exec "$window"
fi
echo "make run: $why; running the console twin instead" >&2
exec "$build/console/sleep-accuracy-cli"
