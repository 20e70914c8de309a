#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
# Sourced by run.sh and test.sh; uses apt-get as root or through sudo.
set -euo pipefail

# Enough to build the game and play it (scripts/run.sh, the "play" preset).
ZV_PLAY_PACKAGES=(
  g++ cmake make pkg-config
  libwayland-dev libx11-dev libxext-dev zlib1g-dev libxkbcommon-dev
  # the Wayland backend's title bar where the compositor draws none (GNOME, weston)
  libdecor-0-dev libdecor-0-plugin-1-cairo
)
# Everything the full build needs: the above, the font baker, unit tests and benchmarks.
ZV_PACKAGES=(
  "${ZV_PLAY_PACKAGES[@]}"
  libfreetype-dev fonts-liberation2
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
  lintian appstream man-db
  # the Windows build (mingw-w64) and its end-to-end group under Wine, with the X libraries
  # Wine loads at run time
  g++-mingw-w64-x86-64-posix wine64
  libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3 libxxf86vm1
  fontconfig
  # native Wayland: weston nested in Xvfb, with Xwayland and the frame libdecor draws there;
  # the protocol files the committed Wayland code is checked against
  weston xwayland libdecor-0-plugin-1-cairo wayland-protocols
  # keyboard layouts set on the X server a nested compositor takes its keymap from
  x11-xkb-utils
)

# scripts/bench.sh also measures the Wayland backend under a compositor that draws the frames.
ZV_BENCH_PACKAGES=(sway)

# apt's own output goes here; it is shown only when an install fails.
ZV_APT_LOG="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/apt.log"

# zv_install_missing PACKAGE...: installs those not installed yet. ZV_INSTALL_WHY (default "to
# build and test the game") says in the one line printed what they are for.
zv_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  mkdir -p "$(dirname "$ZV_APT_LOG")"
  echo "Installing ${#missing[@]} Debian package(s) ${ZV_INSTALL_WHY:-to build and test the game}:" \
       "${missing[*]} (apt's output: ${ZV_APT_LOG})"
  if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
         "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
           --no-install-recommends "${missing[@]}"; } >"$ZV_APT_LOG" 2>&1 </dev/null; then
    echo "apt-get failed to install ${missing[*]}; its output:" >&2
    cat "$ZV_APT_LOG" >&2
    return 1
  fi
}

# Builds the page into build-web/web/ (index.html, zozu-velko.js and .wasm, favicon.png).
zv_build_web() {
  cmake --preset web >/dev/null
  cmake --build --preset web -j"$(nproc)" "$@"
}
