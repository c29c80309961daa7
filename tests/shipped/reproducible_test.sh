#!/usr/bin/env bash
# Two builds of the same sources make the same release files, whoever builds
# them: the source tree is copied elsewhere and make package runs there with
# the same SOURCE_DATE_EPOCH but everything else of the builder changed (a
# umask of 0002, another time zone, a German locale, and, when this runs as
# root, an unprivileged user), and every file is compared byte for byte with
# the packages of the tree itself, and against SHA256SUMS.
# reproducible_test.sh SOURCE-FOLDER PACKAGES-FOLDER WORK-FOLDER LOCALE-FOLDER
set -uo pipefail
source_dir="$1"
packages="$2"
work="$3"
locales="$4"
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$packages" && sha256sum --check --quiet SHA256SUMS) || fail "the packages do not match their SHA256SUMS"
rm -rf "$work"
mkdir -p "$work"
# What git has or would take, uncommitted changes included, and nothing built.
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$work" -xf - || fail "copying the sources"
epoch="$(git -C "$source_dir" log -1 --format=%ct)"
[[ -d "$locales/de_DE.UTF-8" ]] || fail "no German locale in $locales"

as_builder=()
builder="$(id -un)"
if [[ "$(id -u)" -eq 0 ]]; then
    # nobody builds in a folder of its own, where it can reach everything
    # it needs (the build folder may lie under root's private home), with
    # its home there and a copy of the locale.
    private="$(mktemp -d "${TMPDIR:-/tmp}/second-build.XXXXXX")" || fail "making a folder for nobody"
    trap 'rm -rf "$private"' EXIT
    chmod 755 "$private"
    mv "$work" "$private/sources" && mkdir "$work" && cp -r "$locales" "$private/locales" ||
        fail "moving the copy to $private"
    work="$private/sources"
    locales="$private/locales"
    chown -R 65534:65534 "$private" || fail "handing the copy to nobody"
    as_builder=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    builder="nobody"
fi
echo "second build: user $builder, umask 0002, TZ CST-8, LC_ALL de_DE.UTF-8"
(
    umask 0002
    cd "$work" &&
        "${as_builder[@]}" env HOME="$work" TZ=CST-8 LOCPATH="$locales" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 \
            SOURCE_DATE_EPOCH="$epoch" make package
) >"$work.log" 2>&1 || fail "make package: $(tail -20 "$work.log")"
# The packages first, so that a difference names the one that differs, then
# their sums.
for name in $(cd "$packages" && ls | grep -vx SHA256SUMS) SHA256SUMS; do
    cmp "$packages/$name" "$work/build/packages/$name" || fail "$name differs between the two builds"
done
[[ "$(ls "$packages")" == "$(ls "$work/build/packages")" ]] || fail "the two builds made different files"
rm -rf "$work" "$work.log"
echo "PASS: the release files are the same bytes from a second build by another builder"
