#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and (with --bench) the
# benchmarks need. Idempotent: when everything is present it only checks.
set -euo pipefail

packages=(
  cmake make g++ googletest pkg-config locales
  g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  xvfb xauth xdotool x11-utils imagemagick
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-wqy-microhei python3
  dbus at-spi2-core python3-pyatspi python3-xlib
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(rt-tests stress-ng hyperfine time)
fi

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  [[ "$status" == "installed" ]] || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
