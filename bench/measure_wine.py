#!/usr/bin/env python3
"""Measures the Windows build under Wine, in Xvfb with openbox: exe size, start to the first
painted frame, idle CPU and peak working set of the game process.

Run by scripts/bench.sh; it prints figures and never fails on a timing. Uses the end-to-end
harness (tests/e2e) for the X server, the window manager, screenshots and the replay's frame.

  measure_wine.py EXE REPLAY [--seconds S] [--runs N] [--workdir DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import backend_wine  # noqa: E402
from harness import Session, proc_cpu_seconds, proc_status  # noqa: E402


def stripped_size(exe):
    strip = shutil.which("x86_64-w64-mingw32-strip")
    if strip is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "stripped.exe")
        subprocess.run([strip, "-o", out, exe], check=True)
        return os.path.getsize(out)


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


def fmt_ms(values):
    if not values:
        return "none"
    return (f"median {statistics.median(values):.0f} ms, min {min(values):.0f}, max {max(values):.0f} "
            f"({len(values)} runs)")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("exe")
    ap.add_argument("replay")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--workdir", default="build-windows/bench-logs")
    args = ap.parse_args()
    exe, workdir = os.path.abspath(args.exe), os.path.abspath(args.workdir)
    prefix = os.path.join(workdir, "wine-prefix")
    shutil.rmtree(os.path.join(workdir, "session"), ignore_errors=True)
    t0 = time.monotonic()
    backend_wine.up(prefix)
    up_s = time.monotonic() - t0
    launcher = backend_wine.WineLauncher(prefix)
    try:
        with Session(exe, os.path.abspath(args.replay), os.path.join(workdir, "session"),
                     launcher=launcher) as session:
            start = session.replay.shot([])
            x = session.xserver()
            # One start to bring up the prefix's helper processes, as on a desktop that has run
            # a Windows program before; then the measured starts.
            painted = []
            for run in range(args.runs + 1):
                t = time.monotonic()
                game = x.start_game()
                game.find_window()
                game.wait_for(start, what="the start frame")
                if run:
                    painted.append((time.monotonic() - t) * 1000)
                if run < args.runs:
                    x.tool("wmctrl", "-i", "-c", hex(game.wid))
                    game.wait_exit(10)
            helpers = [p for p in server_pids(prefix) if p != game.pid]
            c0, h0 = proc_cpu_seconds(game.pid), cpu_of(helpers)
            time.sleep(args.seconds)  # the measurement itself: the game left alone
            c1, h1 = proc_cpu_seconds(game.pid), cpu_of(helpers)
            hwm = proc_status(game.pid, "VmHWM")
            rss = proc_status(game.pid, "VmRSS")
    finally:
        backend_wine.down(prefix)

    print()
    print(f"{'measurement (Wine 8, Xvfb + openbox)':<40} result")
    size = os.path.getsize(exe)
    small = stripped_size(exe)
    print(f"{'exe size':<40} {size / 1024:.0f} KiB as built"
          + (f", {small / 1024:.0f} KiB stripped (as in the zip)" if small else ""))
    print(f"{'wineserver up (and prefix boot if new)':<40} {up_s:.1f} s")
    print(f"{'start to first painted frame':<40} {fmt_ms(painted)}")
    print(f"{'idle CPU of the game (one core)':<40} {100 * (c1 - c0) / args.seconds:.2f} % "
          f"over {args.seconds:.0f} s")
    print(f"{'idle CPU of wineserver and helpers':<40} {100 * (h1 - h0) / args.seconds:.2f} % "
          f"({len(helpers)} processes)")
    print(f"{'peak working set (VmHWM)':<40} {hwm / 1024:.1f} MB (now {rss / 1024:.1f} MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
