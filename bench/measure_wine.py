#!/usr/bin/env python3
"""Measures the Windows build under Wine, in Xvfb with openbox: exe size, start to the first
painted frame, idle and walking CPU and peak working set of the game process, at each desktop
DPI asked for (the first is the one the others are compared with).

Run by scripts/bench.sh (and bench/high_dpi_cost.py); it prints figures and never fails on a
timing; with --write FILE it also puts them into FILE as the block of this script
(bench/figures.py: scripts/bench.sh gives docs/performance.md). Uses the end-to-end harness
(tests/e2e) for the X server, the window manager, screenshots and the replay's frame.

  measure_wine.py EXE REPLAY [--dpi 96,192] [--seconds S] [--runs N] [--workdir DIR]
                  [--write FILE]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import backend_wine  # noqa: E402
import figures  # noqa: E402
from harness import scale_for  # noqa: E402
from harness_x11 import Session, proc_cpu_seconds, proc_status  # noqa: E402
from measure_game import proc_sample, rates  # noqa: E402

# Room for the window at 300 % (1479 x 1170 at (216, 294)); every DPI gets the same screen.
SCREEN = "2048x1536"


def server_pids(prefix):
    """Pids of the wineserver and the helper processes (services, explorer...) of the prefix."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if f"WINEPREFIX={prefix}".encode() in env:
            pids.append(int(entry))
    return pids


def cpu_of(pids):
    return sum(c for c in (proc_cpu_seconds(p) for p in pids) if c is not None)


def walking(x, game, helpers, seconds):
    """Types '6' and '4' in turn into the window (xdotool type --delay 15, about 120 keys a
    second) for `seconds` plus a second before and after; the game's CPU (all threads, from
    schedstat) and that of wineserver and the helpers are taken over `seconds` in the middle."""
    keys = "64" * int((seconds + 2.0) * 120 / 2)
    typist = subprocess.Popen(["xdotool", "type", "--window", str(game.wid), "--delay", "15", keys],
                              env=x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    before, h0 = proc_sample(game.pid), cpu_of(helpers)
    time.sleep(seconds)
    after, h1 = proc_sample(game.pid), cpu_of(helpers)
    typist.wait()
    return rates(before, after)["cpu_pct_ns"], 100 * (h1 - h0) / seconds


def measure_at(session, x, prefix, dpi, expected, runs, seconds):
    """Every figure of the game started with the desktop at `dpi`."""
    session.launcher.set_dpi(dpi)
    s = scale_for(dpi)
    # One start to bring up the prefix's helper processes, as on a desktop that has run a
    # Windows program before; then the measured starts.
    painted = []
    for run in range(runs + 1):
        t = time.monotonic()
        game = x.start_game()
        game.find_window()
        game.wait_for(expected.upscale(s), what=f"the start frame at scale {s}")
        if run:
            painted.append((time.monotonic() - t) * 1000)
        if run < runs:
            x.tool("wmctrl", "-i", "-c", hex(game.wid))
            game.wait_exit(10)
    helpers = [p for p in server_pids(prefix) if p != game.pid]
    c0, h0 = proc_cpu_seconds(game.pid), cpu_of(helpers)
    time.sleep(seconds)  # the game left alone
    c1, h1 = proc_cpu_seconds(game.pid), cpu_of(helpers)
    walk, walk_helpers = walking(x, game, helpers, seconds)
    out = {
        "dpi": dpi, "scale": s, "painted": painted,
        "idle": 100 * (c1 - c0) / seconds, "idle_helpers": 100 * (h1 - h0) / seconds,
        "walk": walk, "walk_helpers": walk_helpers, "helpers": len(helpers),
        "hwm_mb": proc_status(game.pid, "VmHWM") / 1024,
        "rss_mb": proc_status(game.pid, "VmRSS") / 1024,
    }
    x.tool("wmctrl", "-i", "-c", hex(game.wid))
    game.wait_exit(10)
    return out


def measure(exe, replay, dpis, runs, seconds, workdir):
    """{"up_s": ..., "results": [measure_at() for each DPI]} in a fresh session."""
    prefix = os.path.join(workdir, "wine-prefix")
    shutil.rmtree(os.path.join(workdir, "session"), ignore_errors=True)
    t0 = time.monotonic()
    backend_wine.up(prefix)
    up_s = time.monotonic() - t0
    launcher = backend_wine.WineLauncher(prefix)
    try:
        with Session(exe, replay, os.path.join(workdir, "session"), launcher=launcher) as session:
            expected = session.replay.shot([])
            x = session.xserver(size=SCREEN)
            results = [measure_at(session, x, prefix, dpi, expected, runs, seconds) for dpi in dpis]
            launcher.set_dpi(dpis[0])
    finally:
        backend_wine.down(prefix)
    return {"up_s": up_s, "results": results}


def median_ms(values):
    return statistics.median(values) if values else float("nan")


# (label, figure of one result, format)
ROWS = [
    ("start to first painted frame, median", lambda r: median_ms(r["painted"]), "{:.0f} ms"),
    ("idle CPU of the game (one core)", lambda r: r["idle"], "{:.2f} %"),
    ("walking CPU of the game (one core)", lambda r: r["walk"], "{:.2f} %"),
    ("walking CPU of wineserver and helpers", lambda r: r["walk_helpers"], "{:.2f} %"),
    ("peak working set (VmHWM)", lambda r: r["hwm_mb"], "{:.1f} MB"),
]


def table(results):
    """Rows of text: one column per DPI, and the last DPI's figure over the first's."""
    head = ["measurement (Wine 8, Xvfb + openbox)"]
    head += [f"{r['dpi']} DPI (s = {r['scale']})" for r in results]
    if len(results) > 1:
        head.append(f"s = {results[-1]['scale']} / s = {results[0]['scale']}")
    rows = [head]
    for label, value, fmt in ROWS:
        figures = [value(r) for r in results]
        row = [label] + [fmt.format(v) for v in figures]
        if len(results) > 1:
            row.append(f"{figures[-1] / figures[0]:.2f}x" if figures[0] else "-")
        rows.append(row)
    return rows


def markdown(rows, details, seconds, runs, load):
    """The block for the documentation: the table and the per-DPI details. (The exe's size is
    bench/sizes.py's.)"""
    lines = ["| " + " | ".join(rows[0]) + " |", "|" + "---|" * len(rows[0])]
    lines += ["| " + " | ".join(row) + " |" for row in rows[1:]]
    lines += [""] + [f"- {d}" for d in details]
    lines += ["", figures.measured_line(
        "bench/measure_wine.py", load,
        f" ({runs} starts, idle and walking {seconds:g} s each, the wineserver already running)")]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("exe")
    ap.add_argument("replay")
    ap.add_argument("--dpi", default="96", help="comma-separated desktop DPIs, e.g. 96,192")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--workdir", default="build-windows/bench-logs")
    ap.add_argument("--write", metavar="FILE", help="put the figures into FILE's block too")
    args = ap.parse_args()
    load = os.getloadavg()[0]
    exe, workdir = os.path.abspath(args.exe), os.path.abspath(args.workdir)
    dpis = [int(d) for d in args.dpi.split(",")]
    m = measure(exe, os.path.abspath(args.replay), dpis, args.runs, args.seconds, workdir)

    print()
    details = [f"wineserver up (and prefix boot if new): {m['up_s']:.1f} s"]
    for r in m["results"]:
        details.append(f"{r['dpi']} DPI: starts {', '.join(f'{v:.0f}' for v in r['painted'])} ms; "
                       f"idle CPU of wineserver and {r['helpers'] - 1} helpers "
                       f"{r['idle_helpers']:.2f} %; working set now {r['rss_mb']:.1f} MB")
    for d in details:
        print(d)
    rows = table(m["results"])
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
    if args.write:
        figures.write_block(args.write, "bench/measure_wine.py",
                            markdown(rows, details, args.seconds, args.runs, load))
        print(f"written into {args.write}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
