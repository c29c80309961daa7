#!/usr/bin/env bash
# With a homepage, a screenshot location and a contact set at configure
# time, the metainfo, the copyright and the changelog carry them and the
# metainfo still validates.
# links_when_set_test.sh SOURCE-FOLDER WORK-FOLDER
set -uo pipefail
source_dir="$1"
work="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -DBUILD_TESTING=OFF -DSLEEP_ACCURACY_BENCH=OFF -DSLEEP_ACCURACY_QT=OFF \
    -DSLEEP_ACCURACY_HOMEPAGE=https://example.org/sleep-accuracy/ \
    -DSLEEP_ACCURACY_SCREENSHOT_BASE_URL=https://example.org/sleep-accuracy/screenshots \
    "-DSLEEP_ACCURACY_CONTACT=A Maintainer <maintainer@example.org>" >"$work.log" 2>&1 ||
    fail "configure: $(cat "$work.log")"
metainfo="$work/packaging/org.sleepaccuracy.SleepAccuracy.metainfo.xml"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli"
grep -q '<url type="homepage">https://example.org/sleep-accuracy/</url>' "$metainfo" || fail "no homepage"
[[ "$(grep -c '<image>https://example.org/sleep-accuracy/screenshots/' "$metainfo")" -eq 2 ]] || fail "screenshots"
grep -qx 'Source: https://example.org/sleep-accuracy/' "$work/packaging/copyright" || fail "copyright Source"
grep -q -- '-- A Maintainer <maintainer@example.org>  ' "$work/packaging/changelog" || fail "changelog"
grep -q 'CPACK_PACKAGE_CONTACT "A Maintainer <maintainer@example.org>"' "$work/CPackConfig.cmake" || fail "contact"
grep -q 'CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/sleep-accuracy/"' "$work/CPackConfig.cmake" ||
    fail "Homepage"
rm -rf "$work" "$work.log"
echo "PASS: links when set"
