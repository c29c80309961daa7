#!/usr/bin/env bash
# make package: the .deb and the Windows zip into build/packages/, with the
# bare SleepAccuracy.exe beside the zip (Windows 2000 has no built-in unzip).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
rm -rf "$out"
cpack --preset deb >/dev/null
cpack --preset windows-zip >/dev/null
cp build/windows/window/win32/SleepAccuracy.exe "$out/"
rm -rf "$out/_CPack_Packages"
ls -1 "$out"
