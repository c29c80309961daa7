#!/usr/bin/env bash
# What install-deps.sh would install for each purpose, read from its --list
# (nothing is installed or removed): make run asks for the Linux program's
# packages only, and make test for everything the other purposes need.
# install_deps_test.sh PATH-TO-install-deps.sh
set -uo pipefail
script="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

run="$("$script" --list run)" || fail "--list run"
windows="$("$script" --list windows)" || fail "--list windows"
package="$("$script" --list package)" || fail "--list package"
test="$("$script" --list test)" || fail "--list test"

grep -qx "qt6-base-dev" <<<"$run" || fail "make run lacks Qt: $run"
# Nothing of the cross build, Wine, the test tools or the i386 architecture.
bad="$(grep -E 'mingw|wine|:i386|googletest|xvfb|xdotool|lintian|appstream|imagemagick|at-spi|pyatspi' <<<"$run")"
[[ -z "$bad" ]] || fail "make run would install: $bad"
# The Windows build alone needs no Wine (only the tests run it).
grep -q wine <<<"$windows" && fail "the Windows build would install Wine"
for needed in $run $windows $package; do
    grep -qx -- "$needed" <<<"$test" || fail "make test lacks $needed"
done
"$script" --list nonsense >/dev/null 2>&1 && fail "an unknown purpose was accepted"
echo "PASS: install-deps.sh asks each purpose only for its own packages"
