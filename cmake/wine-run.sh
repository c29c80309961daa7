#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is made on first use (32-bit, with a CJK font standing in for the
# fonts the program asks for; at SLEEP_ACCURACY_WINE_DPI dots per inch when
# that is set, else 96) and shared by every later run. Without a display an
# Xvfb server is started for this one run.
set -euo pipefail

prefix="$1"
shift
export WINEPREFIX="$prefix" WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts in a test prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree=d;mshtml=d"

cjk_face="WenQuanYi Micro Hei"
ready="$prefix/.ready-6" # bumped whenever make_prefix changes

make_prefix() {
    mkdir -p "$prefix"
    wineboot --init >/dev/null 2>&1
    # Marlett (fonts-wine) draws the caption buttons; this Wine does not find
    # it in its data folder. Only Marlett: Wine's Tahoma has no Chinese and
    # would displace the CJK stand-in below.
    cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
    # A stock prefix (SLEEP_ACCURACY_WINE_STOCK=1) keeps Wine's own font
    # choices, as a user's prefix has them.
    local fonts='HKCU\Software\Wine\Fonts\Replacements'
    if [[ -z "${SLEEP_ACCURACY_WINE_STOCK:-}" ]]; then
        for face in SimSun "宋体" Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
            wine reg add "$fonts" /v "$face" /d "$cjk_face" /f >/dev/null 2>&1
        done
    fi
    # No window manager runs in a test display: Wine draws the window frames
    # itself and does not wait for a manager to withdraw a closed window.
    local x11='HKCU\Software\Wine\X11 Driver'
    wine reg add "$x11" /v Managed /d N /f >/dev/null 2>&1
    wine reg add "$x11" /v Decorated /d N /f >/dev/null 2>&1
    # With WINEDEBUG=+relay, trace only the binding of functions by name and
    # the timer requests, so a test can see what a program binds, in which
    # order, and when it raises and releases the timer.
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude \
        /d 'KERNEL32.GetProcAddress;winmm.timeBeginPeriod;winmm.timeEndPeriod;ntdll.NtSetTimerResolution' /f \
        >/dev/null 2>&1
    if [[ -n "${SLEEP_ACCURACY_WINE_DPI:-}" ]]; then
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$SLEEP_ACCURACY_WINE_DPI" /f >/dev/null 2>&1
    fi
    wineserver --wait
    touch "$ready"
}

if [[ ! -f "$ready" ]]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    [[ -f "$ready" ]] || make_prefix
    flock -u 9
    exec 9>&-
fi

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
