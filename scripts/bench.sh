#!/usr/bin/env bash
# Benchmarks: builds build/ (Release with debug info), runs zv_bench, then measures the real game
# in Xvfb beside the bare-Xlib floor program (bench/floor_window.c), on native Wayland (weston
# and sway nested in Xvfb) beside the bare Wayland floor (bench/floor_wayland.c), then the
# Windows build under Wine, what presenting at a whole scale costs, and the browser build.
#
# Writes the figures into docs/, where no figure is typed by hand: docs/performance.md (the
# sizes, core, X11 and Wine blocks, bench/figures.py), docs/performance-wayland.md,
# docs/high-dpi-cost.md, the sizes and figures blocks of docs/browser.md and the figures block
# of docs/linux-desktops.md (the two paths on the real shells' Wayland sessions). A section
# whose programs are missing says so and leaves its figures as an earlier run wrote them.
#
#   scripts/bench.sh                                everything, several minutes
#   scripts/bench.sh --sizes                        the sizes of the build outputs alone
#                                                   (bench/sizes.py): a build and seconds
#   scripts/bench.sh --benchmark_filter=Repaint     zv_bench alone, with these arguments;
#                                                   prints its figures and writes none
#
# Prints figures next to their goals and never fails on a timing. ZV_BENCH_SECONDS (default 10)
# sets how long the idle and the walking measurements each last; ZV_JOBS (default: every CPU)
# the number of build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
seconds="${ZV_BENCH_SECONDS:-10}"
mode=all
if [ "$#" -eq 1 ] && [ "$1" = --sizes ]; then
  mode=sizes
elif [ "$#" -gt 0 ]; then
  mode=core
fi

# have PROGRAM...: true when every one is installed (on PATH, or an absolute path that runs).
have() {
  local program
  for program in "$@"; do
    if [[ "$program" == /* ]]; then [ -x "$program" ] || return 1
    else command -v "$program" >/dev/null || return 1; fi
  done
}
# skipped WHAT PAGE PROGRAM...: says that a section is left out, and that PAGE keeps its figures.
skipped() {
  local what=$1 page=$2
  shift 2
  echo "skipped: $what needs $* (scripts/setup.sh lists them); $page keeps the figures of an earlier run"
}

# The sizes of the page's files and of the Windows exe: facts of the commit, which a test holds
# the pages to (docs_sizes_are_the_builds).
write_sizes() {
  echo
  echo "== sizes of the build outputs (bench/sizes.py): build-web-play/web/, build-windows/"
  zv_build_web web-play >/dev/null
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j"$ZV_JOBS" >/dev/null
  python3 -B bench/sizes.py build-web-play/web build-windows/bin/zozu-velko.exe --write
}

if [ "$mode" = sizes ]; then
  ZV_INSTALL_WHY="to build the page and the Windows exe" \
    zv_install_missing cmake make "${ZV_WEB_PACKAGES[@]}" g++-mingw-w64-x86-64-posix
  write_sizes
  exit 0
fi
if [ "$mode" = core ]; then
  zv_install_missing "${ZV_PACKAGES[@]}"
else
  zv_install_missing "${ZV_PACKAGES[@]}" "${ZV_TEST_PACKAGES[@]}" "${ZV_WEB_PACKAGES[@]}" \
    "${ZV_WEB_TEST_PACKAGES[@]}" "${ZV_BENCH_PACKAGES[@]}"
fi

echo "== build (build/, RelWithDebInfo)"
cmake --preset default >/dev/null
cmake --build --preset default -j"$ZV_JOBS"

echo
echo "== machine"
python3 -B bench/figures.py machine

echo
echo "== micro-benchmarks of the core (build/bin/zv_bench)"
mkdir -p build/bench-logs
if [ ! -x build/bin/zv_bench ]; then
  echo "build/bin/zv_bench was not built: configure with ZV_BUILD_BENCHMARKS=ON"
  [ "$mode" = core ] && exit 1
elif [ "$mode" = core ]; then
  # Only these benchmarks, and a filtered run would leave rows out: nothing is written.
  build/bin/zv_bench --benchmark_counters_tabular=true "$@"
  echo "not written into docs/: zv_bench was given arguments ($*)"
  exit 0
else
  # ns per call; the repaint rows also give the pixels each event redraws and their share of the
  # 493 x 390 frame (px_per_event, pct_of_frame).
  echo "(\"Library was built as DEBUG\" is about Debian's libbenchmark itself; the measured code is"
  echo " built RelWithDebInfo, -O2)"
  build/bin/zv_bench --benchmark_counters_tabular=true --benchmark_out=build/bench-logs/core.json \
    --benchmark_out_format=json
  # The scaled conversions are kept in docs/high-dpi-cost.md, as medians of 5 repetitions.
  python3 -B bench/core_figures.py build/bench-logs/core.json \
    --exclude 'BM_ScaledXrgb|BM_X11Pixels' --write docs/performance.md >/dev/null
  echo "written into docs/performance.md"
fi

if have x86_64-w64-mingw32-g++-posix emcc; then
  write_sizes
else
  skipped "the sizes" "docs/browser.md and docs/performance.md" x86_64-w64-mingw32-g++-posix emcc
fi

echo
echo "== the game in Xvfb (build/bin/zozu-velko)"
tmp=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
if [ ! -s "$tmp/display" ]; then
  echo "Xvfb did not start:"; cat "$tmp/xvfb.log"; exit 1
fi
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY
# The game must take this X server even when run from a Wayland session: it tries a compositor
# first, at WAYLAND_DISPLAY or else at wayland-0 of XDG_RUNTIME_DIR, so both lead nowhere here,
# as on an X11 desktop. (The Wayland measurements give their compositors runtime folders of
# their own.)
unset WAYLAND_DISPLAY WAYLAND_SOCKET
mkdir -m 0700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime

# A window manager, as on a desktop: it maps, frames and focuses the window.
if command -v openbox >/dev/null; then
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  echo "X server $DISPLAY (Xvfb 1024x768x24) with openbox"
else
  echo "X server $DISPLAY (Xvfb 1024x768x24), no window manager (openbox is not installed)"
fi

trace=()
if command -v strace >/dev/null; then
  trace=(--strace "$(command -v strace)")
else
  echo "strace is not installed: the traced key-to-screen order is skipped"
fi

cat <<EOF
How each figure is measured (each program alone; Xvfb and the tools are not counted). In one run,
in turn: the game on its own X11 backend (x11) and the floor: build/bin/zv_floor_window, the same
window in bare Xlib + MIT-SHM, in C (it reads each KeyPress with XLookupString and puts one
changed rectangle per tick). Each figure is printed with the floor's and the ratio to it.
  CPU %          /proc/PID/task/*/schedstat run time in ns over ${seconds} s, as % of one core
  wake-ups       voluntary + involuntary context switches of all threads (/proc/PID/task/*/status)
  walking        xdotool types 6 and 4 in turn (--delay 15, about 120 keys a second) for
                 ${seconds} s and a second before and after; the window lies inside the typing;
                 3 rounds, the game's and the floor's in turn, the median given
  syscalls/key   strace -c -f on the program while xdotool types 300 keys at that pace
  peak memory    VmHWM of /proc/PID/status after all of the above; beside it the resident
                 memory of each library and kind of memory then (Rss in /proc/PID/smaps)
  start          from just before the fork until an X client finds the window mapped
                 (map state IsViewable), then until its pixels equal zozu-replay's start frame
  key to screen  an XTEST key press ('2' and 'e' in turn) until an X client sees the pixels change;
                 under strace, the order of the key event read, the image sent, and the next wait
EOF
echo
python3 -B bench/measure_game.py build/bin/zozu-velko build/bin/zozu-replay \
  --floor build/bin/zv_floor_window --seconds "$seconds" --workdir build/bench-logs "${trace[@]}" \
  --write docs/performance.md

echo
echo "== the game on native Wayland (build/bin/zozu-velko)"
if [ -x build/bin/zv_floor_wayland ] && have weston sway; then
  cat <<EOF3
How each figure is measured (each program alone; the compositor, Xvfb and the tools are not
counted). In one run, under each compositor nested in its own Xvfb: weston (no xdg-decoration, so
libdecor's cairo plugin draws the game's title bar) and sway (it draws the frames itself, so the
plugin is never loaded), in turn the game and the floor: build/bin/zv_floor_wayland, the same
window in C with libwayland-client, xdg-shell and wl_shm alone (an xkbcommon lookup per key, one
damaged rectangle per tick after keys). CPU, wake-ups, walking and syscalls per key as above.
  start          from just before the fork until the compositor's output (its X window in
                 Xvfb) shows zozu-replay's start frame; one look at the output bounds the error
  peak memory    VmHWM after all of the above, with the resident memory by kind and by
                 mapping beside it
The figures also go to docs/performance-wayland.md.
EOF3
  python3 -B bench/measure_wayland.py build/bin/zozu-velko build/bin/zozu-replay \
    --floor build/bin/zv_floor_wayland --seconds "$seconds" --workdir build/bench-logs/wayland \
    --markdown docs/performance-wayland.md "${trace[@]}"
else
  skipped "the Wayland measurement" docs/performance-wayland.md build/bin/zv_floor_wayland weston sway
fi

echo
echo "== the Windows build under Wine (build-windows/bin/zozu-velko.exe)"
if have /usr/lib/wine/wine64 x86_64-w64-mingw32-g++-posix; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j"$ZV_JOBS" >/dev/null
  cat <<EOF2
How each figure is measured (the Wine process of the game alone unless said):
  start          from just before starting wine64 (wineserver already up) until a screenshot of
                 the window equals zozu-replay's start frame; screenshots are 20 ms apart
  idle CPU       /proc/PID/stat utime+stime over ${seconds} s; wineserver and Wine's helper
                 processes are given apart
  walking CPU    /proc/PID/task/*/schedstat over ${seconds} s while xdotool types 6 and 4 in turn
                 into the window (--delay 15, about 120 keys a second)
  working set    VmHWM of /proc/PID/status: what Task Manager calls the peak working set
EOF2
  python3 -B bench/measure_wine.py build-windows/bin/zozu-velko.exe build/bin/zozu-replay \
    --seconds "$seconds" --workdir build-windows/bench-logs --write docs/performance.md |
    grep -v '^\['
  windows_exe=(build-windows/bin/zozu-velko.exe)
else
  skipped "the Wine measurement" "docs/performance.md" /usr/lib/wine/wine64 \
    x86_64-w64-mingw32-g++-posix
  windows_exe=()
fi

echo
echo "== the two paths on the shells' Wayland sessions (writes its block of docs/linux-desktops.md)"
if command -v gnome-shell >/dev/null && command -v plasmashell >/dev/null; then
  cat <<EOF4
The game natively and as an X11 client through Xwayland, on GNOME Shell 43 (--headless, one
virtual monitor, its scale set through org.gnome.Mutter.DisplayConfig, in mutter's plain and
logical modes) and on Plasma 5.27 (kwin_wayland --scale, nested in Xvfb), at 100, 200 and 150 %:
whether the frame shows exact whole blocks, its size in device pixels, start to first frame with
when Xwayland began, and the peak memory of the game and of the Xwayland it made start.
EOF4
  python3 -B bench/measure_shells.py build/bin/zozu-velko build/bin/zozu-replay \
    --workdir build/bench-logs/shells --write docs/linux-desktops.md | grep -v '^\['
else
  echo "skipped: needs gnome-shell and plasmashell (scripts/setup.sh lists them)"
fi

# The own X11 backend at s = 1, 2 and 3, the core's scaled conversions, weston at scale 1 and 2,
# and the Windows build's: the page is written whole, so only where every one can be measured.
echo
echo "== high DPI: presenting at s = 2 and 3 beside s = 1 (writes docs/high-dpi-cost.md)"
if [ ${#windows_exe[@]} -gt 0 ] && have weston; then
  python3 bench/high_dpi_cost.py build "${windows_exe[@]}" --seconds "$seconds" \
    --out docs/high-dpi-cost.md | grep -v '^\['
else
  skipped "the high-DPI page" docs/high-dpi-cost.md weston /usr/lib/wine/wine64 \
    x86_64-w64-mingw32-g++-posix
fi

# The browser build in Chromium, Firefox ESR and WebKitGTK; the figures go into docs/browser.md.
echo
echo "== the browser build (build-web-play/web/) in Chromium, Firefox ESR and WebKitGTK"
# Every browser the measurement knows (tests/e2e/backend_web.py), or none: one missing would
# leave its row "not measured" in place of an earlier run's.
missing_browsers=$(python3 -B -c 'import sys; sys.path.insert(0, "tests/e2e")
from backend_web import BROWSERS, browser_missing
print(" ".join(m for m in map(browser_missing, BROWSERS) if m))')
if [ -z "$missing_browsers" ]; then
  zv_build_web web-play >/dev/null
  cat <<EOF3
How each figure is measured (written into docs/browser.md as well):
  load to frame  navigation start to the page's performance mark zv-first-frame (set when the
                 first frame is on the canvas), 5 loads each: the page served from 127.0.0.1 as
                 scripts/web.sh serves it, and zozu-velko.html opened from file://
  ticks          the times the backend calls the game's tick, over 30 intervals, in a visible
                 page and in a minimized (hidden) one
EOF3
  python3 bench/measure_web.py build-web-play/web --write docs/browser.md | grep -v '^\['
else
  echo "skipped: the browser measurement needs every browser ($missing_browsers);" \
    "docs/browser.md keeps the figures of an earlier run"
fi
