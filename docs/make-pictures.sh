#!/usr/bin/env bash
# Makes the README's pictures from the current assets: docs/window.png, docs/play.gif, docs/pictures.png.
#
# Everything is drawn headless by zozu-replay (the game's own renderer) and zozu-art, so the same
# sources always give the same files. Builds build/ first, because the pictures are built into
# the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
zv_install_missing "${ZV_PACKAGES[@]}" imagemagick

cmake --preset default >/dev/null
cmake --build --preset default -j"$ZV_JOBS" --target zozu-replay zozu-art
replay=build/bin/zozu-replay
art=build/tools/zozu-art
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# zozu-art writes PNG data uncompressed; recompress it losslessly, leaving out ImageMagick's
# date chunks so that the same picture always gives the same bytes.
squeeze() {
  convert "$1" -strip -define png:compression-level=9 "$tmp/squeezed.png"
  mv "$tmp/squeezed.png" "$1"
}

# --- docs/window.png: the window at start, 1:1 --------------------------------------------------
echo "shot $tmp/window.bmp" | "$replay"
"$art" png "$tmp/window.bmp" docs/window.png
squeeze docs/window.png

# --- docs/play.gif: a walk, a glide up and down, and a run with the speed ring -------------------
# One frame per tick (90 ms, the game's timer). Between ticks the script types what a player
# would: one more "6" per tick keeps a walk at the same speed.
frame=0
script=$tmp/play.txt
: >"$script"
shot() {  # one frame of the current scene, and its state for the crop below
  local n
  for ((n = 0; n < ${1:-1}; n++)); do
    printf 'shot %s/f%03d.bmp\nstate\n' "$tmp" "$frame" >>"$script"
    frame=$((frame + 1))
  done
}
say() { printf '%s\n' "$@" >>"$script"; }

shot 6                                   # standing at start
say "type 6666"                          # walk right at 4 px per tick
for _ in $(seq 10); do say "tick" "type 6"; shot; done
say "type e"; shot 4                     # stop in the stance
say "type  "                             # space: the ball glides up 36 px over 8 ticks
shot
for _ in $(seq 8); do say "tick"; shot; done
shot 2
say "type g"                             # and back down
for _ in $(seq 8); do say "tick"; shot; done
say "type e"; shot 3
say "type 666666666666666666666"         # top speed: the ring shows while it lasts
for _ in $(seq 13); do say "tick" "type 6"; shot; done
say "type e"; shot 8                     # stop dead, and hold before the loop starts again

"$replay" "$script" >"$tmp/states.txt"

# Crop to where the character and the ring went, with a margin, inside the 493 x 390 window.
read -r crop_x crop_y crop_w crop_h < <(
  sed -E 's/.*"left":(-?[0-9]+),"top":(-?[0-9]+),"width":([0-9]+),"height":([0-9]+).*"ring":\{"visible":(true|false),"left":(-?[0-9]+),"top":(-?[0-9]+)\}.*/\1 \2 \3 \4 \5 \6 \7/' \
    "$tmp/states.txt" |
    awk -v margin=12 -v W=493 -v H=390 -v ring=49 '
      function box(x, y, w, h) {
        if (n++ == 0) { x0 = x; y0 = y; x1 = x + w; y1 = y + h }
        if (x < x0) x0 = x; if (y < y0) y0 = y
        if (x + w > x1) x1 = x + w; if (y + h > y1) y1 = y + h
      }
      { box($1, $2, $3, $4); if ($5 == "true") box($6, $7, ring, ring) }
      END {
        x0 -= margin; y0 -= margin; x1 += margin; y1 += margin
        if (x0 < 0) x0 = 0; if (y0 < 0) y0 = 0; if (x1 > W) x1 = W; if (y1 > H) y1 = H
        print x0, y0, x1 - x0, y1 - y0
      }')

# Nearest-neighbour 2x keeps the pixels sharp; every frame shows for one tick.
convert -delay 9 -loop 0 "$tmp"/f*.bmp \
  -crop "${crop_w}x${crop_h}+${crop_x}+${crop_y}" +repage \
  -filter point -resize 200% -layers Optimize docs/play.gif

# --- docs/pictures.png: the 18 pictures at 6x, named ---------------------------------------------
"$art" sheet assets docs/pictures.png 6
squeeze docs/pictures.png

size() { echo "$(identify -format '%wx%h' "$1[0]"), $(($(stat -c %s "$1") / 1024)) KiB"; }
echo "docs/window.png    $(size docs/window.png)"
echo "docs/play.gif      $(size docs/play.gif), $frame frames of 90 ms, cropped to" \
     "${crop_w}x${crop_h}+${crop_x}+${crop_y} of the window and enlarged 2x"
echo "docs/pictures.png  $(size docs/pictures.png)"
