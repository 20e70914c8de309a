#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
# Sourced by the scripts in this folder; uses apt-get as root or through sudo.
set -euo pipefail

# Enough to build the game and play it (scripts/run.sh, the "play" preset).
ZV_PLAY_PACKAGES=(
  g++ cmake make pkg-config
  libwayland-dev libx11-dev libxext-dev libxcb1-dev zlib1g-dev libxkbcommon-dev
  libxkbcommon-x11-dev libx11-xcb-dev
  # the X11 window's place among the monitors: RandR 1.5, and Xinerama where that is all there is
  libxrandr-dev libxinerama-dev
  # wayland-scanner, which writes the Wayland protocol code from src/wayland/protocols/ at build
  # time
  libwayland-bin
  # the Wayland backend's title bar where the compositor draws none (GNOME, weston)
  libdecor-0-dev libdecor-0-plugin-1-cairo
)
# Everything the full build needs: the above, the font baker, unit tests and benchmarks.
ZV_PACKAGES=(
  "${ZV_PLAY_PACKAGES[@]}"
  libfreetype-dev fonts-liberation2
  libgtest-dev libbenchmark-dev
)
# The browser build alone (scripts/web.sh): Debian's emscripten, which ships its libc and libc++
# prebuilt in a read-only cache (no download, no port) and brings the node it runs; python3 makes
# the one-file page and serves the folder.
ZV_WEB_PACKAGES=(cmake make emscripten python3)
# Testing it (the test command): node runs the unit tests built with em++ (libgtest-dev above
# gives GoogleTest's sources); headless Chromium and Firefox ESR, and WebKitGTK's MiniBrowser
# driven by WebKitWebDriver, play the page.
ZV_WEB_TEST_PACKAGES=(nodejs chromium firefox-esr webkit2gtk-driver)
# Making the .deb (scripts/install.sh --deb, scripts/release.sh, the package tests): CPack's
# Debian generator finds the programs with file and their dependencies with dpkg-shlibdeps.
ZV_DEB_PACKAGES=(dpkg-dev file)
# What scripts/release.sh builds with: the game's, the package's, the Windows cross compiler, the
# browser build (whose python3 also writes the reproducible ZIPs).
ZV_RELEASE_PACKAGES=(
  "${ZV_PLAY_PACKAGES[@]}" "${ZV_DEB_PACKAGES[@]}" g++-mingw-w64-x86-64-posix
  "${ZV_WEB_PACKAGES[@]}"
)
ZV_TEST_PACKAGES=(
  # x11-xkb-utils: setxkbmap, the keyboard layouts set on an X server (a nested compositor takes
  # its keymap from it too)
  xvfb xdotool x11-utils x11-apps x11-xkb-utils openbox python3
  # the desktop's scale: X resources set with xrdb, an XSETTINGS manager; xrandr's monitors
  x11-xserver-utils xsettingsd
  # a launcher's own means of starting the desktop entry with startup notification (gtk-launch)
  libgtk-3-bin
  clang-14 libclang-rt-14-dev clang-format-14 desktop-file-utils "${ZV_DEB_PACKAGES[@]}" strace
  imagemagick wmctrl
  lintian appstream man-db
  # the Windows build (mingw-w64) and its end-to-end group under Wine, with the X libraries
  # Wine loads at run time
  g++-mingw-w64-x86-64-posix wine64
  libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3 libxxf86vm1
  fontconfig
  # native Wayland: weston nested in Xvfb, with Xwayland and the frame libdecor draws there;
  # grim, screenshots of a headless compositor's outputs (sway's two outputs)
  weston xwayland libdecor-0-plugin-1-cairo grim
  # the release checks: a second copy of the tree made from git, and what two builds' artefacts
  # differ in, explained
  git diffoscope-minimal
  # hardening-check, run on every program in the package; debhelper, which builds the tree as a
  # distribution does
  devscripts debhelper
  # the desktop group (tests/e2e/harness_desktops.py): the X11 managers, the compositors, a
  # private session bus for those that want one, and libdecor-demo, the resizable native window
  xfwm4 kwin-x11 kwin-wayland kwin-style-breeze mutter icewm fluxbox i3-wm sway cage
  dbus-daemon libdecor-tests
  # the real shells there: GNOME Shell with its settings (dconf, gsettings; gsd-xsettings gives
  # Xwayland the scale) and busctl to ask it, Plasma's shell and its launcher KRunner, Qt's
  # Wayland platform for them over kwin_wayland, and zenity, the GTK 3 program whose launch from
  # KRunner the game's is compared with
  gnome-shell gnome-settings-daemon dconf-service libglib2.0-bin systemd
  plasma-desktop plasma-workspace kactivitymanagerd qtwayland5 zenity
)

# scripts/bench.sh also measures the Wayland backend under a compositor that draws the frames.
ZV_BENCH_PACKAGES=(sway)

# How many jobs the scripts build (and run the tests) with: ZV_JOBS, else every CPU. On a shared
# machine, ZV_JOBS=4 scripts/test.sh leaves the rest to others.
ZV_JOBS=${ZV_JOBS:-$(nproc)}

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

# zv_build_web PRESET [ARGUMENTS]: builds the page with the web preset (into build-web/web/, with
# the unit tests) or web-play (build-web-play/web/, the page alone): index.html with its scripts,
# stylesheet and favicon, zozu-velko.js and .wasm, and zozu-velko.html, all of it in one file.
zv_build_web() {
  local preset="$1"
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$ZV_JOBS" "$@"
}
