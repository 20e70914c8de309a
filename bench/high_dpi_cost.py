#!/usr/bin/env python3
"""What presenting at a whole scale costs: s = 2 (and 3) beside s = 1, measured in one run, and
written to docs/high-dpi-cost.md (the only place these figures are kept).

  1. the scaled conversions of the core (build/bin/zv_bench): the XRGB blocks of the Wayland
     buffer and the Windows DIB, and the X11 converter, for a whole frame and a walking tick;
  2. the Windows build's two ways of presenting, under Wine (wine_present.exe): its own blocks
     copied unscaled with SetDIBitsToDevice, against StretchDIBits with COLORONCOLOR;
  3. the Windows build under Wine at 96 and 192 DPI (bench/measure_wine.py): start, idle and
     walking CPU, peak working set.

Run by scripts/bench.sh after it has built build/ and build-windows/; prints what it writes and
never fails on a timing.

  high_dpi_cost.py BUILD WINDOWS_EXE [--out docs/high-dpi-cost.md] [--seconds S]
"""
import argparse
import datetime
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import backend_wine  # noqa: E402
import measure_wine  # noqa: E402
from harness import Session  # noqa: E402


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


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} cores, {model}"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("build", help="the native build tree (zv_bench, zozu-replay, wine_present.exe)")
    ap.add_argument("exe", help="zozu-velko.exe")
    ap.add_argument("--out", default="docs/high-dpi-cost.md")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--presents", type=int, default=20000)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    workdir = os.path.join(build, "bench-logs", "high-dpi")

    core = core_benchmarks(build)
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
            if (name, area + "_unscaled", 1) in core:  # the form the X11 backend uses today
                unscaled = core[(name, area + "_unscaled", 1)]
                core_rows.append([f"{label}, {what}, the unscaled form",
                                  f"{unscaled / 1000:.2f} µs", "", "", ""])
    present_rows = [["present under Wine (wall time per present)", "s = 1", "s = 2", "s = 3",
                     "s = 2 / s = 1"]]
    for method, label in (("blocks", "own blocks + SetDIBitsToDevice (the backend's)"),
                          ("stretch", "StretchDIBits, COLORONCOLOR")):
        for area, what in (("frame", "whole frame"), ("tick", "walking tick")):
            v = [presents[(method, area, s)][0] for s in (1, 2, 3)]
            present_rows.append([f"{label}, {what}"] + [f"{n:.1f} µs" for n in v]
                                + [f"{v[1] / v[0]:.2f}x"])
    game_rows = measure_wine.table(game["results"])

    text = f"""# What presenting at a whole scale costs

Written by `scripts/bench.sh` (`bench/high_dpi_cost.py`) on {datetime.date.today()}; {machine()}.
Every figure comes from the one run that wrote this page; the machine may have been shared, so
compare the columns of a table rather than figures of two runs. The goal is at most 1.5 times
the s = 1 figures where the work does not grow with the pixels: the game's CPU and memory.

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
