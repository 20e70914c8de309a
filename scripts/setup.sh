#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
# Sourced by run.sh and test.sh; uses apt-get as root or through sudo.
set -euo pipefail

ZV_PACKAGES=(
  g++ cmake make pkg-config
  libsdl2-dev libwayland-dev libfreetype-dev zlib1g-dev fonts-liberation2
  libgtest-dev libbenchmark-dev
)
ZV_TEST_PACKAGES=(
  xvfb xdotool x11-utils x11-apps openbox python3
  clang-14 libclang-rt-14-dev desktop-file-utils dpkg-dev strace imagemagick wmctrl
  weston xwayland libdecor-0-plugin-1-cairo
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
