#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, and nothing more:
#   run      the Linux program and the console twin (make run)
#   windows  the Windows program, cross-built with mingw-w64
#   package  the .deb and the Windows zip (make package)
#   test     everything make test builds and runs (includes all of the above),
#            the sanitizer build and the fuzz targets (make fuzz) among it
#   bench    the benchmarks (make bench)
# Usage: install-deps.sh [--list] PURPOSE...   (no purpose: test)
# Idempotent: when everything is present it only checks. --list prints the
# packages the purposes need, one per line, and installs nothing.
set -euo pipefail

run_packages=(cmake make g++ qt6-base-dev libgl-dev fonts-wqy-microhei x11-xserver-utils)
windows_packages=(cmake make g++-mingw-w64-i686-win32 binutils-mingw-w64-i686)
package_packages=(dpkg-dev file zip)
test_packages=(
  googletest pkg-config locales python3
  g++-mingw-w64-i686-posix wine wine32:i386 fonts-wine
  xvfb xauth xdotool x11-utils imagemagick
  dbus at-spi2-core python3-pyatspi python3-xlib
  lintian desktop-file-utils appstream man-db clang-format
  clang libclang-rt-14-dev nlohmann-json3-dev
  prometheus prometheus-node-exporter prometheus-pushgateway curl systemd stress-ng chromium debootstrap strace
  unzip libarchive-tools
)
bench_packages=(rt-tests stress-ng time)

list_only=0
purposes=()
for argument in "$@"; do
  case "$argument" in
    --list) list_only=1 ;;
    run | windows | package | test | bench) purposes+=("$argument") ;;
    *) echo "install-deps: unknown purpose '$argument' (run, windows, package, test, bench)" >&2; exit 2 ;;
  esac
done
[[ ${#purposes[@]} -gt 0 ]] || purposes=(test)

packages=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    run) packages+=("${run_packages[@]}") ;;
    windows) packages+=("${windows_packages[@]}") ;;
    package) packages+=("${run_packages[@]}" "${windows_packages[@]}" "${package_packages[@]}") ;;
    test) packages+=("${run_packages[@]}" "${windows_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
    bench) packages+=("${run_packages[@]}" "${windows_packages[@]}" "${bench_packages[@]}") ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

if [[ $list_only -eq 1 ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  [[ "$status" == "installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -gt 0 ]] || exit 0

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
# 32-bit Wine only where a purpose asks for it.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
