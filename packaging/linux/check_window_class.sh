#!/usr/bin/env bash
# Test script: the running game's X11 WM_CLASS must equal the desktop entry's StartupWMClass.
# Usage: check_window_class.sh GAME DESKTOP_FILE. Starts its own Xvfb on a free display.
# Skipped (exit 77) where a program it runs is missing.
set -euo pipefail
game=$1
desktop=$2
for tool in Xvfb xprop xdotool; do
  command -v $tool >/dev/null ||
    { echo "skipped: $tool not found (Debian: xvfb x11-utils xdotool)"; exit 77; }
done
want=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$want" ] || { echo "$desktop has no StartupWMClass"; exit 1; }

tmp=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd makes Xvfb choose a free display and write its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:"; cat "$tmp/xvfb.log"; exit 1; }
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY

# The X11 window itself, also where the session running the test has a Wayland compositor.
"$game" --backend=x11 2>"$tmp/game.log" &
game_pid=$!
window=$(timeout 10 xdotool search --sync --pid "$game_pid" --name 'Zozu Velko' | head -n1) || {
  echo "no game window within 10 s:"; cat "$tmp/game.log"; exit 1; }
got=$(xprop -id "$window" WM_CLASS)
echo "$got"
# WM_CLASS(STRING) = "instance", "class": launchers match StartupWMClass against the class.
class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$got")
if [ "$class" != "$want" ]; then
  echo "window class '$class' differs from StartupWMClass=$want in $desktop"
  exit 1
fi
