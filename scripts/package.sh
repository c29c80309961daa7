#!/usr/bin/env bash
# make package: the .deb and the Windows zip into build/packages/, each from
# its workflow preset (configure, build, package), with the bare
# SleepAccuracy.exe beside the zip (Windows 2000 has no built-in unzip) and
# SHA256SUMS of all three.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
# The same bytes for every builder: the permissions of a umask of 022 (a
# desktop user's 0002 would make the .deb's folders 0775), file times in UTC
# (the zip's are local), and the C locale's order of names (SHA256SUMS).
umask 022
export TZ=UTC0 LC_ALL=C
unset LANGUAGE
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
# CPack's zip records the builder's uid and gid; the same files again,
# without them (zip -X), in a fixed order, every time the commit's.
for zip_file in "$out"/*.zip; do
    zip_path="$(realpath "$zip_file")"
    stage="$(mktemp -d)"
    (cd "$stage" && cmake -E tar xf "$zip_path") || { rm -rf "$stage"; echo "package: cannot unpack $zip_file" >&2; exit 1; }
    find "$stage" -mindepth 1 -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip_path"
    (cd "$stage" && find . -type f | sed 's|^\./||' | sort | zip -X -D -9 -q "$zip_path" -@) ||
        { rm -rf "$stage"; echo "package: cannot pack $zip_file" >&2; exit 1; }
    rm -rf "$stage"
done
(cd "$out" && sha256sum -- * >SHA256SUMS)
ls -1 "$out"
