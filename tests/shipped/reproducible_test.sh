#!/usr/bin/env bash
# Two builds of the same sources, in two folders at two times, make the same
# release files: the source tree is copied elsewhere, make package runs
# there with the same SOURCE_DATE_EPOCH, and every file is compared byte for
# byte with the packages of the tree itself, and against SHA256SUMS.
# reproducible_test.sh SOURCE-FOLDER PACKAGES-FOLDER WORK-FOLDER
set -uo pipefail
source_dir="$1"
packages="$2"
work="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$packages" && sha256sum --check --quiet SHA256SUMS) || fail "the packages do not match their SHA256SUMS"
rm -rf "$work"
mkdir -p "$work"
# What git has or would take, uncommitted changes included, and nothing built.
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$work" -xf - || fail "copying the sources"
epoch="$(git -C "$source_dir" log -1 --format=%ct)"
(cd "$work" && SOURCE_DATE_EPOCH="$epoch" make package) >"$work.log" 2>&1 || fail "make package: $(tail -20 "$work.log")"
for file in "$packages"/*; do
    name="$(basename "$file")"
    cmp "$file" "$work/build/packages/$name" || fail "$name differs between the two builds"
done
[[ "$(ls "$packages")" == "$(ls "$work/build/packages")" ]] || fail "the two builds made different files"
rm -rf "$work" "$work.log"
echo "PASS: the release files are the same bytes from a second build"
