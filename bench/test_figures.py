#!/usr/bin/env python3
"""Tests of how the measuring scripts write their figures into docs/: each replaces its own block
of a page and nothing else, and each turns its results into the markdown the page shows. A
mistake here would otherwise show only at the end of a benchmark run of several minutes, or as a
page whose hand-written text a run has eaten.

  test_figures.py        (exit 0 when every case passes)
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import core_figures  # noqa: E402
import figures  # noqa: E402
import measure_game  # noqa: E402
import measure_shells  # noqa: E402
import measure_wine  # noqa: E402
from harness_pictures import Image  # noqa: E402

GAME, WINE = "<!-- figures: bench/measure_game.py -->", "<!-- figures: bench/measure_wine.py -->"
END = figures.END

# (what, page before, script, figures, page after; None where the write must refuse the page)
BLOCK_CASES = [
    ("an empty block is filled",
     f"# P\n\n{GAME}\n{END}\n\ntext after\n", "bench/measure_game.py", "| a |",
     f"# P\n\n{GAME}\n| a |\n{END}\n\ntext after\n"),
    ("old figures are replaced, the text around kept",
     f"before\n{GAME}\n| old |\nold line\n{END}\nafter\n", "bench/measure_game.py", "| new |\n",
     f"before\n{GAME}\n| new |\n{END}\nafter\n"),
    ("another script's block is left alone",
     f"{GAME}\n| g |\n{END}\nmiddle\n{WINE}\n| w |\n{END}\n", "bench/measure_wine.py", "| w2 |",
     f"{GAME}\n| g |\n{END}\nmiddle\n{WINE}\n| w2 |\n{END}\n"),
    ("the first of two blocks, the second kept",
     f"{GAME}\n| g |\n{END}\nmiddle\n{WINE}\n| w |\n{END}\n", "bench/measure_game.py", "| g2 |",
     f"{GAME}\n| g2 |\n{END}\nmiddle\n{WINE}\n| w |\n{END}\n"),
    ("a page without the script's block is refused",
     f"{WINE}\n| w |\n{END}\n", "bench/measure_game.py", "| g |", None),
    ("a block that never ends is refused, even after another block's end",
     f"{WINE}\n| w |\n{END}\n{GAME}\n| g |\n", "bench/measure_game.py", "| g |", None),
]


def check_blocks(failures):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "page.md")
        for what, before, script, text, after in BLOCK_CASES:
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
            try:
                figures.write_block(path, script, text)
                refused = False
            except SystemExit:
                refused = True
            with open(path, encoding="utf-8") as f:
                got = f.read()
            if after is None:
                if not refused or got != before:
                    failures.append(f"{what}: not refused, or the page changed:\n{got}")
            elif refused or got != after:
                failures.append(f"{what}: got\n{got}\nexpected\n{after}")
            elif not refused:
                figures.write_block(path, script, text)  # a second run gives the same page
                with open(path, encoding="utf-8") as f:
                    if f.read() != after:
                        failures.append(f"{what}: a second write changed the page")


def bench_json(**fields):
    row = {"name": "BM_X", "run_name": "BM_X", "run_type": "iteration", "iterations": 10,
           "real_time": 2.0, "cpu_time": 1.5, "time_unit": "ns"}
    row.update(fields)
    return row


# (what, benchmarks, exclude, rows after the header)
CORE_CASES = [
    ("nanoseconds and counters, in name order",
     [bench_json(px_per_event=1378.8, pct_of_frame=0.7171)], None,
     ["| `BM_X` | 1.5 ns | pct_of_frame 0.717, px_per_event 1379 |"]),
    ("microseconds, whole counters",
     [bench_json(name="BM_Y", cpu_time=81234.0, ticks=48.0)], None,
     ["| `BM_Y` | 81.23 µs | ticks 48 |"]),
    ("a time given in µs by the benchmark",
     [bench_json(cpu_time=2500.0, time_unit="us")], None, ["| `BM_X` | 2.50 ms |  |"]),
    ("of repetitions, only the median",
     [bench_json(run_type="aggregate", aggregate_name="mean", cpu_time=9.0),
      bench_json(run_type="aggregate", aggregate_name="median", cpu_time=8.0),
      bench_json(run_type="aggregate", aggregate_name="stddev", cpu_time=1.0)], None,
     ["| `BM_X` | 8.0 ns |  |"]),
    ("excluded names are left out",
     [bench_json(name="BM_ScaledXrgb/frame/2"), bench_json(name="BM_OnTick/walking")],
     "BM_ScaledXrgb|BM_X11Pixels", ["| `BM_OnTick/walking` | 1.5 ns |  |"]),
    ("a benchmark that failed says so",
     [bench_json(error_occurred=True, error_message="boom")], None,
     ["| `BM_X` | failed: boom | |"]),
]


def check_core(failures):
    for what, benchmarks, exclude, rows in CORE_CASES:
        got = core_figures.table({"benchmarks": benchmarks}, exclude)[2:]
        if got != rows:
            failures.append(f"core table, {what}: got {got}, expected {rows}")


def program_results(cpu):
    sample = {"cpu_pct_ns": cpu, "wakeups": 134.0}
    return {"walk": sample, "idle": {"cpu_pct_ns": cpu / 10, "wakeups": 11.1},
            "syscalls": 3.6, "syscall_top": "poll 1.2, recvmsg 1.1", "peak_kb": 6000,
            "mapped": [16.0, 17.0], "painted": [20.0, 21.0, 22.0], "keys_per_s": 120.0,
            "threads": 1, "latencies": [0.4, 0.5, 0.6],
            "resident": [("libc.so.6", 1300), ("anonymous", 600)] + [(f"lib{i}.so", 10)
                                                                     for i in range(12)],
            "trace": ([("x", None, 0.1), ("2", 0.2, 0.3), ("e", 0.2, 0.3)], 3, "log")}


def check_game(failures):
    own, floor = program_results(0.85), program_results(0.70)
    own["walks"] = [{"cpu_pct_ns": 0.85}, {"cpu_pct_ns": 0.9}]
    floor["walks"] = [{"cpu_pct_ns": 0.70}, {"cpu_pct_ns": 0.6}]
    del floor["latencies"], floor["trace"]
    cxx = (3900, 5200, [("libstdc++.so.6", 950), ("libm.so.6", 330)])
    text = measure_game.markdown({"x11": own, "floor": floor, "cxx_runtime": cxx}, 10, 7, 1.0)
    expected = [f"| {label} |" for label, _, _, _ in measure_game.FIGURES]
    expected += ["| walking CPU, % of a core (median) | 0.850 | 0.700 | 1.21x | <= 1.3x |",
                 "- walking CPU ratio round by round: 1.21x, 1.50x",
                 "walking 2 rounds of 10 s, 7 starts, of the game and the floor in turn",
                 "(XTEST to an X client), ms (median of 3) | 0.500 |",
                 "2 of the 2 pose keys had their image sent before the loop waited again; the "
                 "ignored key sent no image", "Measured by `bench/measure_game.py`",
                 # the twelve largest mappings, the others summed
                 "- game resident at the end by mapping, kB: libc.so.6 1300, anonymous 600, "
                 "lib0.so 10, ", "lib9.so 10; 2 others 20; total 2020",
                 "doing nothing with it: peak RSS 5.08 MB against 3.81 MB, +1.27 MB; resident "
                 "kB: libstdc++.so.6 950, libm.so.6 330"]
    for line in expected:
        if line not in text:
            failures.append(f"the X11 block lacks {line!r}:\n{text}")


def check_wine(failures):
    results = [{"dpi": 96, "scale": 1, "painted": [150.0, 160.0], "idle": 0.1, "walk": 4.0,
                "walk_helpers": 3.0, "hwm_mb": 20.5}]
    rows = measure_wine.table(results)
    text = measure_wine.markdown(rows, ["96 DPI: starts 150 ms"], 10, 5, 1.0)
    for line in ["| measurement (Wine 8, Xvfb + openbox) | 96 DPI (s = 1) |", "|---|---|",
                 "| start to first painted frame, median | 155 ms |",
                 "| peak working set (VmHWM) | 20.5 MB |", "- 96 DPI: starts 150 ms",
                 "Measured by `bench/measure_wine.py`"]:
        if line not in text:
            failures.append(f"the Wine block lacks {line!r}:\n{text}")


def shells_fixture():
    """A made-up start frame (white, a red square, a black bar) and a screen of a shell's grey
    before and with the window on it: placed exactly at a scale, or smoothed."""
    w, h = measure_shells.CLIENT_W, measure_shells.CLIENT_H
    rgb = bytearray(b"\xff" * (w * h * 3))
    for y in range(100, 140):
        rgb[(y * w + 60) * 3:(y * w + 100) * 3] = b"\xcc\x10\x10" * 40
    for y in range(12):
        rgb[y * w * 3:(y * w + 150) * 3] = b"\x00\x00\x00" * 150
    frame = Image(w, h, rgb)
    screen = Image(1100, 880, b"\x30\x30\x30" * (1100 * 880))

    def on_screen(picture, x, y):
        return screen.paste(picture, x, y)

    big = frame.upscale(2)
    smooth = bytearray(big.rgb)  # every second pixel of each row averaged with its neighbour
    for i in range(3, len(smooth) - 3, 6):
        smooth[i] = (smooth[i - 3] + smooth[i + 3]) // 2
    return frame, screen, on_screen, frame.upscale(2), Image(big.width, big.height, smooth)


def check_shells(failures):
    frame, screen, on_screen, big, smooth = shells_fixture()
    # (what, the screen with the window, the game's blocks, the blocks and size it must report)
    cases = [
        ("exact 2 x 2 blocks", on_screen(big, 40, 30), 2, ("exact 2 x 2", "986 x 780")),
        ("exact at 1 where 2 is due", on_screen(frame, 300, 200), 2,
         ("1 x 1, not 2 x 2", "493 x 390")),
        ("smoothed: colours the frame lacks, the area it covers", on_screen(smooth, 40, 30), 2,
         None),
        ("no window", screen, 1, ("no window found", "-")),
    ]
    for what, shot, blocks, expected in cases:
        got = measure_shells.analyse(shot, frame, blocks)
        if expected is None:
            if not got[0].startswith("rescaled: ") or got[0].startswith("rescaled: 0 ") \
                    or got[1] != "986 x 780":
                failures.append(f"shells, {what}: got {got}")
        elif got != expected:
            failures.append(f"shells, {what}: got {got}, expected {expected}")
    results = [{"shell": "GNOME Shell 43", "scale": "150 %, logical mode", "path": "xwayland",
                "blocks": "exact 2 x 2", "size": "986 x 780", "first_ms": 250.4,
                "xwayland_ms": 14.2, "xwayland_by": "the game", "game_kb": 8716,
                "xwayland_kb": 80672},
               {"shell": "Plasma 5.27 Wayland", "scale": "100 %", "path": "native",
                "blocks": "exact 1 x 1", "size": "493 x 390", "first_ms": None,
                "xwayland_ms": None, "xwayland_by": "kwin_wayland, at its start",
                "game_kb": 17064, "xwayland_kb": None}]
    text = measure_shells.markdown(results, 1.0)
    for line in ["| GNOME Shell 43, 150 %, logical mode | X11 through Xwayland | exact 2 x 2 | "
                 "986 x 780 | 250 ms | +14 ms (made by the game) | 8.5 MB | 78.8 MB |",
                 "| Plasma 5.27 Wayland, 100 % | native Wayland | exact 1 x 1 | 493 x 390 | "
                 "not seen | - | 16.7 MB | - |", "Measured by `bench/measure_shells.py`"]:
        if line not in text:
            failures.append(f"the shells block lacks {line!r}:\n{text}")


def main():
    failures = []
    for check in (check_blocks, check_core, check_game, check_wine, check_shells):
        check(failures)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print(f"{len(BLOCK_CASES)} block cases, {len(CORE_CASES)} core table cases, the X11, "
              "Wine and shells blocks: all pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
