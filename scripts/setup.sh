#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
# Sourced by run.sh and test.sh; uses apt-get as root or through sudo.
set -euo pipefail

ZV_PACKAGES=(
  g++ cmake make pkg-config
  libsdl2-dev libfreetype-dev zlib1g-dev fonts-liberation2
  libgtest-dev libbenchmark-dev
)
# The browser build (scripts/web.sh, and the test command): Debian's emscripten, which ships its
# libc and libc++ prebuilt in a read-only cache (no download, no port); node runs the unit tests
# built with it, headless Chromium plays the page (libgtest-dev above gives GoogleTest's sources).
ZV_WEB_PACKAGES=(emscripten nodejs)
ZV_WEB_TEST_PACKAGES=(chromium)
ZV_TEST_PACKAGES=(
  xvfb xdotool x11-utils x11-apps openbox python3
  clang-14 libclang-rt-14-dev desktop-file-utils dpkg-dev strace imagemagick wmctrl
)

zv_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Builds the page into build-web/web/ (index.html, zozu-velko.js and .wasm, favicon.png).
zv_build_web() {
  cmake --preset web >/dev/null
  cmake --build --preset web -j"$(nproc)" "$@"
}
