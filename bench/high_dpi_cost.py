#!/usr/bin/env python3
"""What presenting at a whole scale costs: s = 2 (and 3) beside s = 1, measured in one run, and
written to docs/high-dpi-cost.md (the only place these figures are kept).

  1. the game on its own X11 backend at s = 1, 2 and 3 (GDK_SCALE), beside the bare-Xlib floor
     program at s = 1 (bench/measure_game.py): start, idle and walking CPU, wake-ups, key to
     screen, peak RSS; and the game's native Wayland window on weston --scale=1 and 2: idle and
     walking CPU, wake-ups, peak RSS;
  2. the scaled conversions of the core (build/bin/zv_bench): the XRGB blocks of the Wayland
     buffer and the Windows DIB, and the X11 converter, for a whole frame and a walking tick;
  3. the Windows build's two ways of presenting, under Wine (wine_present.exe): its own blocks
     copied unscaled with SetDIBitsToDevice, against StretchDIBits with COLORONCOLOR;
  4. the Windows build under Wine at 96 and 192 DPI (bench/measure_wine.py): start, idle and
     walking CPU, peak working set.

Run by scripts/bench.sh after it has built build/ (and build-windows/, for 3 and 4, which are
left out without a WINDOWS_EXE); prints what it writes and never fails on a timing.

  high_dpi_cost.py BUILD [WINDOWS_EXE] [--out docs/high-dpi-cost.md] [--seconds S]
"""
import argparse
import datetime
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import backend_wine  # noqa: E402
import figures  # noqa: E402
import harness_wayland  # noqa: E402
import measure_game  # noqa: E402
import measure_wine  # noqa: E402
from harness_x11 import Session, proc_status  # noqa: E402

X11_SCALES = (1, 2, 3)


def x11_game(build, workdir, seconds, runs):
    """{name: measure_game results} of the game at each of X11_SCALES (named "s = N") and of the
    floor program ("floor"), one after the other on one Xvfb with openbox."""
    game, replay = (os.path.join(build, "bin", name) for name in ("zozu-velko", "zozu-replay"))
    floor = os.path.join(build, "bin", "zv_floor_window")
    workdir = os.path.join(workdir, "x11")
    with Session(game, replay, workdir) as session:
        x = session.xserver(size=measure_wine.SCREEN)
        x.start_openbox()
        # measure_game's X client and the programs it starts take the display from here.
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "GDK_SCALE"):
            os.environ.pop(name, None)
        os.environ["DISPLAY"] = x.display
        start_bmp = os.path.join(workdir, "start.bmp")
        expected = measure_game.expected_start_frame(replay, start_bmp)
        args = argparse.Namespace(seconds=seconds, startup_runs=runs, strace=None)
        programs = [measure_game.Program(f"s = {s}", [game], {"GDK_SCALE": str(s)}, scale=s)
                    for s in X11_SCALES]
        programs.append(measure_game.Program("floor", [floor, start_bmp]))
        display = measure_game.Display()
        results = {}
        with open(os.path.join(workdir, "programs-stderr.txt"), "w") as log:
            for program in programs:
                print(f"measuring the X11 game, {program.name}", flush=True)
                results[program.name] = measure_game.measure(display, program, expected, log, args,
                                                             workdir, program.name != "floor")
    return results


WAYLAND_SCALES = (1, 2)


def wayland_game(build, workdir, seconds):
    """{s: figures} of the game's native Wayland window on weston (x11 backend, nested in Xvfb)
    with --scale=s, for each of WAYLAND_SCALES: idle CPU, then walking CPU while xdotool types
    into weston's output, and the peak RSS."""
    game, replay = (os.path.join(build, "bin", name) for name in ("zozu-velko", "zozu-replay"))
    results = {}
    for s in WAYLAND_SCALES:
        with Session(game, replay, os.path.join(workdir, f"wayland-{s}")) as session:
            print(f"measuring the Wayland game on weston --scale={s}", flush=True)
            weston = harness_wayland.Weston(session, scale=s)
            os.environ["DISPLAY"] = weston.x.display  # where measure_game's xdotool types
            client = weston.start_game()
            client.locate(session.replay.shot([]).upscale(s), what=f"the start frame at {s}")
            weston.park_pointer()
            time.sleep(1.0)  # let start-up work settle
            idle0 = measure_game.proc_sample(client.pid)
            time.sleep(seconds)
            idle = measure_game.rates(idle0, measure_game.proc_sample(client.pid))
            walk, _ = measure_game.walking(client.pid, seconds)
            results[s] = {"idle": idle, "walk": walk, "peak_kb": proc_status(client.pid, "VmHWM")}
    return results


def wayland_table(results):
    head = ["measurement (weston 10, x11 backend)"] + [f"--scale={s}" for s in WAYLAND_SCALES]
    rows = [head + ["s = 2 / s = 1"]]
    for label, value, fmt in X11_ROWS[:4]:
        figures = [value(results[s]) for s in WAYLAND_SCALES]
        rows.append([label] + [fmt.format(v) for v in figures]
                    + [f"{figures[1] / figures[0]:.2f}x" if figures[0] else "-"])
    return rows


# (label, figure of one measure_game result, format); None where the floor has no such figure.
X11_ROWS = [
    ("walking CPU (one core)", lambda r: r["walk"]["cpu_pct_ns"], "{:.2f} %"),
    ("wake-ups a second while walking", lambda r: r["walk"]["wakeups"], "{:.0f}"),
    ("idle CPU (one core)", lambda r: r["idle"]["cpu_pct_ns"], "{:.3f} %"),
    ("peak RSS (VmHWM)", lambda r: r["peak_kb"] / 1024, "{:.1f} MB"),
    ("start to painted frame, median", lambda r: measure_game.median(r["painted"]), "{:.1f} ms"),
    ("key to screen (XTEST to pixels), median",
     lambda r: measure_game.median(r.get("latencies", [])), "{:.1f} ms"),
]


def x11_table(results):
    head = ["measurement (Xvfb + openbox)"] + [f"s = {s}" for s in X11_SCALES]
    head += ["s = 2 / s = 1", "floor (bare Xlib, s = 1)"]
    rows = [head]
    for label, value, fmt in X11_ROWS:
        figures = [value(results[f"s = {s}"]) for s in X11_SCALES]
        floor = value(results["floor"])
        cells = [fmt.format(v) if v is not None else "-" for v in figures]
        ratio = f"{figures[1] / figures[0]:.2f}x" if figures[0] and figures[1] is not None else "-"
        rows.append([label] + cells + [ratio, fmt.format(floor) if floor is not None else "-"])
    return rows


def core_benchmarks(build):
    """{(name, area, s): ns per call} of zv_bench's scaled benchmarks (medians of 5)."""
    out = subprocess.run([os.path.join(build, "bin", "zv_bench"),
                          "--benchmark_filter=BM_ScaledXrgb|BM_X11Pixels",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True)
    figures = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, area, s = b["run_name"].split("/")  # e.g. BM_ScaledXrgb/frame/2
        figures[(name, area, int(s))] = b["real_time"]  # ns
    return figures


def wine_presents(exe, workdir, presents):
    """{(method, area, s): (wall us, cpu us)} from wine_present.exe in a Wine prefix of its own."""
    prefix = os.path.join(workdir, "wine-prefix-present")
    backend_wine.up(prefix)
    launcher = backend_wine.WineLauncher(prefix)
    try:
        with Session(exe, "/bin/true", os.path.join(workdir, "present"),
                     launcher=launcher) as session:
            x = session.xserver(size=measure_wine.SCREEN)
            rc, out = launcher.run_tool(exe, [presents], x.env)
    finally:
        backend_wine.down(prefix)
    if rc != 0:
        sys.exit(f"high_dpi_cost: wine_present.exe failed ({rc}): {out}")
    figures = {}
    for line in out.splitlines():
        s, method, area, wall, cpu = line.split()
        figures[(method, area, int(s))] = (float(wall), float(cpu))
    return figures


def markdown_table(rows):
    head, *body = rows
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join(" --- " for _ in head) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in body]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("build", help="the native build tree (zv_bench, zozu-replay, wine_present.exe)")
    ap.add_argument("exe", nargs="?", help="zozu-velko.exe (without it, nothing under Wine)")
    ap.add_argument("--out", default="docs/high-dpi-cost.md")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--presents", type=int, default=20000)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    workdir = os.path.join(build, "bench-logs", "high-dpi")

    x11 = x11_game(build, workdir, args.seconds, args.runs)
    wayland = wayland_game(build, workdir, args.seconds)
    core = core_benchmarks(build)
    wine = args.exe is not None
    if wine:
        present_exe = os.path.join(build, "bin", "wine_present.exe")
        presents = wine_presents(present_exe, workdir, args.presents)
        game = measure_wine.measure(os.path.abspath(args.exe),
                                    os.path.join(build, "bin", "zozu-replay"), [96, 192], args.runs,
                                    args.seconds, workdir)

    core_rows = [["conversion (per call)", "s = 1", "s = 2", "s = 3", "s = 2 / s = 1"]]
    for name, label in (("BM_ScaledXrgb", "XRGB blocks (Wayland, Windows)"),
                        ("BM_X11Pixels", "X11 converter, depth 24")):
        for area, what in (("frame", "whole frame"), ("tick", "walking tick")):
            v = [core[(name, area, s)] for s in (1, 2, 3)]
            core_rows.append([f"{label}, {what}"] + [f"{n / 1000:.2f} µs" for n in v]
                             + [f"{v[1] / v[0]:.2f}x"])
    text = f"""# What presenting at a whole scale costs

Written by `scripts/bench.sh` (`bench/high_dpi_cost.py`) on {datetime.date.today()}; {figures.machine()}.
Every figure comes from the one run that wrote this page; the machine may have been shared, so
compare the columns of a table rather than figures of two runs. The goal is at most 1.5 times
the s = 1 figures where the work does not grow with the pixels: the game's CPU and memory.

## The own X11 backend at s = 1, 2 and 3

`bench/measure_game.py` on Xvfb ({measure_wine.SCREEN}) with openbox, the scale set with
GDK_SCALE: walking CPU (all threads, from schedstat) over {args.seconds:.0f} s while xdotool types 6
and 4 in turn, about 120 keys a second; idle CPU over {args.seconds:.0f} s; the peak RSS is VmHWM;
the start is from the fork until an X client sees the window's pixels equal zozu-replay's start
frame upscaled by s ({args.runs} starts); key to screen from an XTEST key press until an X client
sees the character's pixels change (20 presses). The floor is `bench/floor_window.c`: the same
window in bare Xlib and MIT-SHM at s = 1, measured in the same run.

{markdown_table(x11_table(x11))}

## The own Wayland backend on weston at scale 1 and 2

The game's native Wayland window on weston 10 (its x11 backend, nested in Xvfb) started with
--scale=1 and --scale=2, so that wl_output.scale is 1 or 2 and the game's buffers 493 x 390 or
986 x 780: idle CPU over {args.seconds:.0f} s, then walking CPU (all threads, from schedstat) over
{args.seconds:.0f} s while xdotool types 6 and 4 in turn into weston's output, about 120 keys a
second; the peak RSS is VmHWM. The game's process alone: weston's own work is not counted.

{markdown_table(wayland_table(wayland))}
"""
    if wine:
        present_rows = [["present under Wine (wall time per present)", "s = 1", "s = 2", "s = 3",
                         "s = 2 / s = 1"]]
        for method, label in (("blocks", "own blocks + SetDIBitsToDevice (the backend's)"),
                              ("stretch", "StretchDIBits, COLORONCOLOR")):
            for area, what in (("frame", "whole frame"), ("tick", "walking tick")):
                v = [presents[(method, area, s)][0] for s in (1, 2, 3)]
                present_rows.append([f"{label}, {what}"] + [f"{n:.1f} µs" for n in v]
                                    + [f"{v[1] / v[0]:.2f}x"])
        game_rows = measure_wine.table(game["results"])
        text += f"""
## The Windows build under Wine at 96 and 192 DPI

`bench/measure_wine.py`: the game under Wine 8 in Xvfb ({measure_wine.SCREEN}) with openbox, the
DPI set in the prefix's registry; the start is from starting wine64 until a screenshot equals
zozu-replay's start frame upscaled by s; idle CPU over {args.seconds:.0f} s with the game left alone;
walking CPU (all threads, from schedstat) over {args.seconds:.0f} s while xdotool types 6 and 4 in turn,
about 120 keys a second; the peak working set is VmHWM.

{markdown_table(game_rows)}

## Presenting under Wine: the backend's blocks against StretchDIBits

`bench/wine_present.cpp` under Wine 8: {args.presents} presents of a walking tick's two changed
areas (the character's old and new place, {args.presents // 20} of the whole frame), each into a
window's DC, GdiFlush after each. The backend writes the blocks itself into a 32-bit DIB of
device pixels and copies the changed rectangle unscaled; the other way keeps a 24-bit DIB of game
pixels and has GDI stretch it.

{markdown_table(present_rows)}
"""
    text += f"""
## The scaled conversions of the core

`build/bin/zv_bench` (Google Benchmark, medians of 5 repetitions; RelWithDebInfo): one call
writes a whole 493 x 390 frame, or the areas of a walking tick, as s x s blocks into a buffer of
s times the frame. The work grows with the device pixels (4 times at s = 2, 9 times at s = 3).

{markdown_table(core_rows)}
"""
    with open(args.out, "w") as f:
        f.write(text)
    print(text)
    print(f"(written to {args.out})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
