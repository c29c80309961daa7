#!/usr/bin/env bash
# make package: the .deb and the Windows zip into build/packages/, each from
# its workflow preset (configure, build, package), with the bare
# SleepAccuracy.exe beside the zip (Windows 2000 has no built-in unzip).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
rm -rf "$out"
for workflow in deb windows-zip; do
    log="$(mktemp)"
    if ! cmake --workflow --preset "$workflow" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "package: the $workflow workflow failed" >&2
        exit 1
    fi
    rm -f "$log"
done
cp build/windows/window/win32/SleepAccuracy.exe "$out/"
rm -rf "$out/_CPack_Packages"
ls -1 "$out"
