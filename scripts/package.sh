#!/usr/bin/env bash
# make package: the .deb and the Windows zip into build/packages/, each from
# its workflow preset (configure, build, package), with the bare
# SleepAccuracy.exe beside the zip (Windows 2000 has no built-in unzip) and
# SHA256SUMS of all three.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
# Every file time in the packages is the last commit's, so two builds of one
# commit give the same bytes; outside a git checkout, the changelog's date.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null ||
        date -d "$(sed -n 's/^ -- .*  //p' packaging/changelog.in | head -1)" +%s)"
fi
export SOURCE_DATE_EPOCH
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
(cd "$out" && sha256sum -- * >SHA256SUMS)
ls -1 "$out"
