#!/usr/bin/env bash
# The packages as a user gets them, checked with the real validators, and the
# .deb installed into a scratch root, run from there and removed again.
# packages_test.sh PACKAGES-FOLDER VERSION CASE
set -uo pipefail

packages="$1"
version="$2"
case_name="$3"
deb="$packages/sleep-accuracy_${version}_amd64.deb"
zip="$packages/SleepAccuracy-${version}-win32.zip"
app_id=org.sleepaccuracy.SleepAccuracy
source_dir="$(cd "$(dirname "$0")/../.." && pwd)" # what the packages were built from
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

[[ -f "$deb" && -f "$zip" ]] || fail "no packages in $packages: run make package first"

unpacked() {
    dpkg-deb -x "$deb" "$work/files" || fail "dpkg-deb -x failed"
}

case "$case_name" in
Lintian)
    # Errors and warnings fail; informational tags are shown.
    lintian --fail-on error,warning --display-info "$deb" ||
        fail "lintian"
    ;;
DesktopEntry)
    unpacked
    entry="$work/files/usr/share/applications/$app_id.desktop"
    desktop-file-validate "$entry" >"$work/out" 2>&1 || fail "desktop-file-validate: $(cat "$work/out")"
    [[ ! -s "$work/out" ]] || fail "desktop-file-validate: $(cat "$work/out")"
    grep -qx "Exec=sleep-accuracy" "$entry" || fail "Exec"
    grep -qx "Icon=$app_id" "$entry" || fail "Icon"
    # The icon it names, at every size and scalable.
    for size in 16 32 48 64 128 256; do
        icon="$work/files/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
        [[ "$(file -b "$icon")" == "PNG image data, $size x $size, 8-bit/color RGBA, non-interlaced" ]] ||
            fail "icon $size: $(file -b "$icon")"
    done
    [[ -f "$work/files/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ]] || fail "no scalable icon"
    ;;
Metainfo)
    unpacked
    appstreamcli validate --no-net --strict "$work/files/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli"
    grep -q "<release version=\"$version\"" "$work/files/usr/share/metainfo/$app_id.metainfo.xml" ||
        fail "the metainfo lacks the release $version"
    ;;
Contents)
    # Licence, changelog and man pages where Debian expects them.
    unpacked
    doc="$work/files/usr/share/doc/sleep-accuracy"
    grep -q "^License: MIT" "$doc/copyright" || fail "copyright does not name the MIT licence"
    zcat "$doc/changelog.gz" | head -1 | grep -q "^sleep-accuracy ($version)" || fail "changelog"
    for page in sleep-accuracy sleep-accuracy-cli; do
        man -l "$work/files/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
            fail "man page $page"
    done
    for program in sleep-accuracy sleep-accuracy-cli; do
        file -b "$work/files/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
    done
    [[ "$(dpkg-deb -f "$deb" Depends)" == *libqt6widgets6* ]] || fail "Depends lacks Qt: $(dpkg-deb -f "$deb" Depends)"
    # The fleet kit beside the package's other data.
    for file in sleep-accuracy.rules.yml sleep-accuracy-dashboard.json; do
        cmp "$work/files/usr/share/sleep-accuracy/$file" "$source_dir/packaging/fleet/$file" || fail "the .deb's $file"
    done
    ;;
SystemdUnits)
    # The service and timer that write the metrics file, as systemd reads
    # them from the package (beside the host's own targets), shipped
    # disabled: nothing in the package enables them.
    unpacked
    units="$work/files/usr/lib/systemd/system"
    [[ -f "$units/sleep-accuracy-metrics.service" && -f "$units/sleep-accuracy-metrics.timer" ]] ||
        fail "no units: $(ls "$work/files/usr/lib/systemd/system" 2>&1)"
    mkdir -p "$work/files/lib/systemd/system"
    cp -a /lib/systemd/system/*.target "$work/files/lib/systemd/system/"
    systemd-analyze verify --man=no --root="$work/files" /usr/lib/systemd/system/sleep-accuracy-metrics.service \
        /usr/lib/systemd/system/sleep-accuracy-metrics.timer >"$work/out" 2>&1 ||
        fail "systemd-analyze verify: $(cat "$work/out")"
    [[ ! -s "$work/out" ]] || fail "systemd-analyze verify: $(cat "$work/out")"
    [[ ! -e "$work/files/etc/systemd" ]] || fail "the package enables a unit: $(find "$work/files/etc/systemd")"
    # What the service runs is what the documentation tells people to run,
    # into its own folder; the collector reads it through the shipped link.
    grep -qx 'ExecStart=/usr/bin/sleep-accuracy-cli --metrics /var/lib/sleep-accuracy/sleep_accuracy.prom $SLEEP_ACCURACY_OPTIONS' \
        "$units/sleep-accuracy-metrics.service" || fail "ExecStart"
    [[ "$(readlink "$work/files/var/lib/prometheus/node-exporter/sleep_accuracy.prom")" == \
        ../../sleep-accuracy/sleep_accuracy.prom ]] || fail "no link for the textfile collector"
    # Not root, sandboxed as a measuring job allows.
    grep -qx 'User=sleep-accuracy' "$units/sleep-accuracy-metrics.service" || fail "the service runs as root"
    grep -qx 'Nice=0' "$units/sleep-accuracy-metrics.service" || fail "the service is not at an ordinary priority"
    systemd-analyze security --offline=yes --threshold=15 --root="$work/files" \
        /usr/lib/systemd/system/sleep-accuracy-metrics.service >"$work/security" 2>&1 ||
        fail "systemd-analyze security: $(tail -15 "$work/security")"
    grep -Eq 'Overall exposure level for sleep-accuracy-metrics.service: (0\.[0-9]|1\.[0-5]) ' "$work/security" ||
        fail "exposure: $(tail -1 "$work/security")"
    # Every system call a measurement the service allows makes (the CPU
    # pinned, a load, every mechanism) passes the unit's filter; fchown may
    # be refused, as the program tolerates.
    strace -f -qq -o "$work/calls" "$work/files/usr/bin/sleep-accuracy-cli" --cpu 0 --load 1 --compare \
        --sleeps 1:50 --metrics "$work/m.prom" >/dev/null 2>&1 || fail "the measurement under strace"
    group_calls() {
        local group="$1" entry
        systemd-analyze syscall-filter "$group" 2>/dev/null | sed -e 's/#.*//' -e 's/^ *//' | grep -v "^$group\$" |
            while read -r entry; do
                [[ -z "$entry" ]] && continue
                if [[ "$entry" == @* ]]; then group_calls "$entry"; else echo "$entry"; fi
            done
    }
    group_calls @system-service | sort -u >"$work/allowed"
    group_calls @privileged | sort -u >"$work/privileged"
    grep -q '^SystemCallFilter=@system-service$' "$units/sleep-accuracy-metrics.service" &&
        grep -q '^SystemCallFilter=~@privileged$' "$units/sleep-accuracy-metrics.service" ||
        fail "the unit's filter is not the one checked here"
    sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/calls" | sort -u >"$work/made"
    refused="$(comm -23 "$work/made" "$work/allowed"; comm -12 "$work/made" "$work/privileged" | grep -vx fchown)"
    [[ -z "$refused" ]] || fail "the service's filter refuses: $(echo $refused)"
    ;;
Install)
    # The host could install it: every dependency resolves (a simulation only).
    if [[ "$(id -u)" -eq 0 ]]; then
        apt-get install --simulate -qq "$(realpath "$deb")" >"$work/apt" 2>&1 || fail "apt: $(cat "$work/apt")"
    fi
    # Into a scratch root of its own, with the host's libraries beneath it.
    root="$work/root"
    mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
    touch "$root/var/lib/dpkg/status"
    as_user=()
    [[ "$(id -u)" -eq 0 ]] || as_user=(--force-not-root)
    # dpkg looks for ldconfig and start-stop-daemon on PATH, and a user's
    # PATH has no sbin folders.
    dpkg_root=(env PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg --root="$root" --log=/dev/null --force-depends
        --force-script-chrootless "${as_user[@]}")
    # Unpacked only: configuring would make the service's user on this host
    # (the FreshRoot case configures it in a root of its own).
    "${dpkg_root[@]}" --unpack "$deb" >"$work/dpkg" 2>&1 || fail "dpkg --unpack: $(cat "$work/dpkg")"
    "$root/usr/bin/sleep-accuracy-cli" --version | grep -qx "sleep-accuracy-cli $version" || fail "cli --version"
    "$root/usr/bin/sleep-accuracy-cli" >"$work/lines" || fail "the installed console twin failed"
    [[ "$(wc -l <"$work/lines")" -eq 6 && "$(sed -n 5p "$work/lines")" == "测试50ms精度:" ]] ||
        fail "the installed console twin printed: $(cat "$work/lines")"
    "$root/usr/bin/sleep-accuracy" --version | grep -qx "sleep-accuracy $version" || fail "window --version"
    if [[ -n "${DISPLAY:-}" ]]; then
        # The window opens on the test display, titled as idle.
        QT_QPA_PLATFORM=xcb "$root/usr/bin/sleep-accuracy" &
        pid=$!
        found=""
        for _ in $(seq 100); do
            found="$(xdotool search --onlyvisible --pid "$pid" --name "准备中" 2>/dev/null || true)"
            [[ -n "$found" ]] && break
            sleep 0.1
        done
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        [[ -n "$found" ]] || fail "the installed window did not open"
    fi
    "${dpkg_root[@]}" --purge sleep-accuracy >"$work/dpkg" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg")"
    left="$(cd "$root" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o -type f -print)"
    [[ -z "$left" ]] || fail "left behind after removal: $left"
    left="$(cd "$root" && find usr -mindepth 1 2>/dev/null | head -5)"
    [[ -z "$left" ]] || fail "folders left behind after removal: $left"
    ;;
FreshRoot)
    # The .deb installed in a fresh Debian 12 root as apt would put it
    # there, its maintainer scripts run inside; the service's command line
    # run there as the service's user with its folder; node_exporter's
    # textfile collector reading the file through the shipped link, before
    # the first measurement (an empty file, no error) and after it; then
    # purged. Only root may make such a root.
    if [[ "$(id -u)" -ne 0 ]]; then
        echo "SKIP: making a Debian root needs root" >&2
        exit 77
    fi
    root="$work/root"
    pids=()
    cleanup() {
        local pid
        for pid in "${pids[@]}"; do
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        done
        umount "$root/proc" 2>/dev/null
        rm -rf "$work"
    }
    trap cleanup EXIT
    mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)"
    [[ -n "$mirror" ]] || mirror="$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
    [[ -n "$mirror" ]] || fail "no Debian archive in this system's apt sources"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap" 2>&1 ||
        fail "debootstrap: $(tail -5 "$work/debootstrap")"
    cp "$deb" "$root/tmp/"
    # The console twin needs only what the base system has; the window's Qt
    # is not fetched for it.
    chroot "$root" dpkg -i --force-depends "/tmp/$(basename "$deb")" >"$work/dpkg" 2>&1 ||
        fail "dpkg -i: $(cat "$work/dpkg")"
    chroot "$root" getent passwd sleep-accuracy >/dev/null || fail "no user for the service"
    owner="$(chroot "$root" stat -c %U /var/lib/sleep-accuracy/sleep_accuracy.prom)"
    [[ "$owner" == sleep-accuracy ]] || fail "the service's file belongs to $owner"
    port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    # shellcheck source=../server_guard.sh
    source "$source_dir/tests/server_guard.sh"
    guard_servers "$work"
    prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$root/var/lib/prometheus/node-exporter" \
        >"$work/exporter.log" 2>&1 &
    pids+=($!)
    scrape() {
        /usr/bin/python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
            "http://127.0.0.1:$port/metrics" 2>/dev/null
    }
    for _ in $(seq 100); do
        scrape >"$work/exported" && break
        sleep 0.1
    done
    grep -q '^node_textfile_scrape_error 0$' "$work/exported" ||
        fail "before the first measurement: $(grep textfile "$work/exported")"
    # The unit's command line, its options empty, as its user in its folder.
    command="$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/sleep-accuracy-metrics.service")"
    command="${command/\$SLEEP_ACCURACY_OPTIONS/--sleeps 1:200}"
    mount -t proc proc "$root/proc" || fail "cannot mount /proc in the root"
    chroot --userspec=sleep-accuracy:sleep-accuracy "$root" /bin/sh -c "umask 0022; cd /var/lib/sleep-accuracy && exec $command" \
        >"$work/run" 2>&1 || fail "the service's command line: $(tail -5 "$work/run")"
    umount "$root/proc"
    scrape >"$work/exported" || fail "the exporter stopped: $(tail -5 "$work/exporter.log")"
    grep -Eq '^sleep_accuracy_lateness_seconds_count\{mechanism="sleep",request="0.001"\} 200$' "$work/exported" ||
        fail "the collector does not serve the measurement: $(grep -c sleep_accuracy "$work/exported") lines of ours"
    grep -q '^node_textfile_scrape_error 0$' "$work/exported" || fail "the collector reports an error"
    chroot "$root" dpkg --purge sleep-accuracy >"$work/dpkg" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg")"
    [[ ! -e "$root/var/lib/sleep-accuracy" && ! -L "$root/var/lib/prometheus/node-exporter/sleep_accuracy.prom" ]] ||
        fail "left behind after purging: $(ls -A "$root/var/lib/sleep-accuracy" "$root/var/lib/prometheus/node-exporter")"
    ;;
Links)
    # Built with no homepage, screenshots or contact set, nothing shipped
    # names a place: no URL but the copyright format's own, no Homepage, a
    # maintainer under the reserved .invalid domain. (Text files: the
    # programs carry their compilers' own bug-report address.)
    unpacked
    mkdir -p "$work/zip"
    unzip -q "$zip" -d "$work/zip"
    dpkg-deb -e "$deb" "$work/control"
    grep -rIoE 'https?://[^ "<>]+' "$work/files" "$work/zip" "$work/control" |
        grep -v -e ':https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
            -e ':http://www.w3.org/2000/svg$' -e ':http://schemas.microsoft.com/windows/2004/02/mit/task$' \
            >"$work/urls" # a format's and namespaces' names, not links
    [[ -s "$work/urls" ]] && fail "shipped files name places: $(cat "$work/urls")"
    [[ -z "$(dpkg-deb -f "$deb" Homepage)" ]] || fail "Homepage: $(dpkg-deb -f "$deb" Homepage)"
    [[ "$(dpkg-deb -f "$deb" Maintainer)" == *"@sleep-accuracy.invalid>" ]] ||
        fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
    grep -q "^Source:" "$work/files/usr/share/doc/sleep-accuracy/copyright" && fail "copyright names a Source"
    ;;
WindowsZip)
    unzip -Z1 "$zip" | sort >"$work/listing"
    top="SleepAccuracy-$version-win32"
    printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/SleepAccuracy.exe" "$top/sleep-accuracy-cli.exe" \
        "$top/fleet/sleep-accuracy.rules.yml" "$top/fleet/sleep-accuracy-dashboard.json" \
        "$top/fleet/sleep-accuracy-task.xml" | sort >"$work/expected"
    diff -u "$work/expected" "$work/listing" || fail "zip contents"
    unzip -q "$zip" -d "$work"
    cmp "$work/$top/SleepAccuracy.exe" "$packages/SleepAccuracy.exe" || fail "the bare .exe differs from the zipped one"
    for text in README.txt LICENSE.txt; do
        # Plain text Notepad shows as written: CR LF line ends throughout.
        [[ "$(grep -c $'\r$' "$work/$top/$text")" -eq "$(wc -l <"$work/$top/$text")" ]] || fail "$text is not CR LF"
    done
    grep -q "MIT License" "$work/$top/LICENSE.txt" || fail "licence"
    grep -q "$version" "$work/$top/README.txt" || fail "the read-me lacks the version"
    # The fleet kit as shipped: the rules and dashboard as in the source,
    # the task in UTF-16 with its byte-order mark and CR LF line ends, the
    # same text as its template.
    for file in sleep-accuracy.rules.yml sleep-accuracy-dashboard.json; do
        cmp "$work/$top/fleet/$file" "$source_dir/packaging/fleet/$file" || fail "the zip's $file differs"
    done
    # Its command in the zip's top folder.
    /usr/bin/python3 - "$work/$top/fleet/sleep-accuracy-task.xml" "$source_dir/packaging/fleet/sleep-accuracy-task.xml.in" \
        "$top" <<'PYTHON' || fail "the zip's task"
import sys
shipped, template = (open(path, "rb").read() for path in sys.argv[1:3])
assert shipped.startswith(b"\xff\xfe"), shipped[:4]
text = shipped[2:].decode("utf-16-le")
assert "\n" not in text.replace("\r\n", ""), "not CR LF throughout"
expected = template[3:].decode("utf-8").replace("@CPACK_PACKAGE_FILE_NAME@", sys.argv[3])
assert text.replace("\r\n", "\n") == expected, "not its template's text"
assert "<Command>C:\\Tools\\%s\\sleep-accuracy-cli.exe</Command>" % sys.argv[3] in text, "the command is not in the zip's folder"
PYTHON
    ;;
WindowsFleetUnderWine)
    # The Windows steps of docs/fleets.md as written, against the zip as
    # shipped, in a Wine prefix of the test's own: the folder the zip is in
    # as the current one, windows_exporter's textfile folder as its
    # installer makes it. Each line runs in Wine's cmd but tar, which Wine
    # lacks: that line runs in Debian's bsdtar, the libarchive tar that
    # Windows 10 ships as tar.exe, with C: as the prefix's drive. Wine's
    # icacls takes the line and changes nothing; its schtasks keeps a task's
    # settings but no trigger, account or action (those only Windows shows),
    # so the action runs here as the Task Scheduler would start it: its
    # command, which must lie where the zip was unpacked, with its
    # arguments, and writes the metrics into the textfile folder.
    prefix="$work/prefix"
    export WINEPREFIX="$prefix"
    trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
    wine_run="$source_dir/cmake/wine-run.sh"
    "$wine_run" "$prefix" cmd /c exit >"$work/prefix.log" 2>&1 || fail "no Wine prefix: $(tail -5 "$work/prefix.log")"
    drive="$prefix/drive_c"
    mkdir -p "$drive/Downloads" "$drive/Program Files/windows_exporter/textfile_inputs"
    cp "$zip" "$drive/Downloads/"
    /usr/bin/python3 - "$source_dir/docs/fleets.md" >"$work/steps" <<'PYTHON' || fail "no Windows steps in docs/fleets.md"
import sys
page = open(sys.argv[1], encoding="utf-8").read()
print(page.split("<!-- The Windows steps: the tests run this block under Wine. -->\n```bat\n", 1)[1].split("```", 1)[0], end="")
PYTHON
    in_wine() {
        printf '@echo off\r\ncd /d C:\\Downloads\r\n%s\r\n' "$1" >"$drive/step.bat"
        "$wine_run" "$prefix" cmd /c 'C:\step.bat' >"$work/step.log" 2>&1
    }
    windows_path() { # C:\a\b as the prefix holds it
        local path="${1#C:\\}"
        echo "$drive/${path//\\//}"
    }
    while IFS= read -r line; do
        line="${line%$'\r'}"
        [[ -z "$line" ]] && continue
        if [[ "$line" == tar\ * ]]; then
            read -r -a words <<<"$line"
            [[ "${words[1]}" == -xf && "${words[3]}" == -C && ${#words[@]} -eq 5 ]] || fail "a tar line this test cannot map: $line"
            (cd "$drive/Downloads" && bsdtar -xf "${words[2]}" -C "$(windows_path "${words[4]}")") >"$work/step.log" 2>&1 ||
                fail "$line: $(cat "$work/step.log")"
        else
            in_wine "$line" || fail "$line, exit $?: $(cat "$work/step.log")"
        fi
    done <"$work/steps"
    stored="$drive/windows/system32/tasks/Sleep accuracy"
    [[ -f "$stored" ]] || fail "no task stored: $(ls "$drive/windows/system32/tasks" 2>&1)"
    /usr/bin/python3 - "$stored" <<'PYTHON' || fail "the stored task: $(cat "$stored")"
import sys, xml.etree.ElementTree as ElementTree
ns = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
settings = ElementTree.parse(sys.argv[1]).getroot().find(ns + "Settings")
kept = {child.tag[len(ns):]: (child.text or "").strip() for child in settings}
for name, value in (("Priority", "5"), ("DisallowStartIfOnBatteries", "false"), ("StopIfGoingOnBatteries", "false"),
                    ("Hidden", "true"), ("ExecutionTimeLimit", "PT2H"), ("MultipleInstancesPolicy", "IgnoreNew")):
    assert kept.get(name) == value, (name, kept.get(name), value)
PYTHON
    # The action of the task as unpacked, as the Task Scheduler starts it.
    task="$(find "$drive/Tools" -path '*/fleet/sleep-accuracy-task.xml')"
    [[ -n "$task" ]] || fail "the zip did not unpack a task under C:\\Tools: $(find "$drive/Tools" | head)"
    read -r command arguments < <(/usr/bin/python3 - "$task" <<'PYTHON'
import sys, xml.etree.ElementTree as ElementTree
ns = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
exec_ = ElementTree.parse(sys.argv[1]).getroot().find(ns + "Actions/" + ns + "Exec")
print(exec_.find(ns + "Command").text, exec_.find(ns + "Arguments").text)
PYTHON
)
    [[ -f "$(windows_path "$command")" ]] || fail "the task's command $command is not where the steps unpacked the zip"
    in_wine "\"$command\" $arguments" || fail "the task's action, exit $?: $(tail -5 "$work/step.log")"
    metrics="$drive/Program Files/windows_exporter/textfile_inputs/sleep_accuracy.prom"
    promtool check metrics <"$metrics" >"$work/check" 2>&1 || fail "promtool check metrics: $(cat "$work/check")"
    grep -q '^sleep_accuracy_lateness_seconds_count{mechanism="sleep",request="0.001"} 1000$' "$metrics" ||
        fail "the action wrote no measurement: $(head -5 "$metrics")"
    # And the page's removal.
    in_wine 'schtasks /Delete /TN "Sleep accuracy" /F' || fail "schtasks /Delete: $(cat "$work/step.log")"
    [[ ! -e "$stored" ]] || fail "the task is still stored after /Delete"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
