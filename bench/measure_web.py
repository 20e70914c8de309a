#!/usr/bin/env python3
"""Measures the browser build in each headless browser: the time from navigation start to the
first frame on the canvas (the page's own performance mark "zv-first-frame") for the hosted page
served as scripts/web.sh serves it, for the one-file page opened from the disk and for the hosted
page reloaded offline (its server stopped, the service worker answering), and the tick in a
visible and in a hidden page. (The sizes of its files are bench/sizes.py's.)

Run by scripts/bench.sh. Prints the figures; with --write FILE it also puts them into FILE
between the lines "<!-- figures: bench/measure_web.py -->" and "<!-- end of figures -->"
(bench/figures.py), so that docs/browser.md holds only figures this script measured. Never fails
on a timing.

  measure_web.py WEB_DIR [--loads N] [--write FILE] [--workdir DIR]
"""
import argparse
import os
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.dont_write_bytecode = True

import figures  # noqa: E402
from backend_web import BROWSERS, WebSession, browser_missing  # noqa: E402
from cases_web import _WORKER_READY, TICK_INTERVALS, _hidden_ticks, _intervals  # noqa: E402
from harness_x11 import Session  # noqa: E402

SINGLE = "zozu-velko.html"
SCRIPT = "bench/measure_web.py"


def first_frames(web, url, loads):
    """The first-frame times (ms) of `loads` visits of `url`, each in a fresh tab of the browser
    (Chromium) or the browser's one tab navigated anew (Firefox); the first visit is cold."""
    times = []
    for _ in range(loads):
        tab = web.browser.new_tab()
        times.append(tab.open(url))
    return times


def offline_first_frames(web, loads):
    """The first-frame times (ms) of the hosted page reloaded `loads` times with its server
    stopped, from a server of its own that the page's service worker has kept it from."""
    server = web.serve()
    tab = web.browser.new_tab()
    tab.open(server.url)
    tab.wait_until(_WORKER_READY, "the service worker keeping the page", timeout=60)
    server.close()
    return [tab.open(server.url) for _ in range(loads)]


def ticks(web):
    """Mean tick intervals (ms) in the visible and in the hidden page, and how many each."""
    tab = web.open_game()
    visible = _intervals(tab.ticks_after(tab.evaluate("performance.now()"), TICK_INTERVALS + 1))
    hidden = _hidden_ticks(tab)
    return statistics.mean(visible), statistics.mean(hidden), len(visible), len(hidden)


def span(values):
    return f"{statistics.median(values):.0f} ms (median of {len(values)}; {min(values):.0f} to " \
           f"{max(values):.0f})"


def measure_browser(name, folder, loads, workdir):
    with Session(None, "/bin/true", os.path.join(workdir, name)) as session:
        session.web_dir, session.browser = folder, name
        web = WebSession(session)
        try:
            version = web.browser.version
            hosted = first_frames(web, web.server.url, loads)
            single = first_frames(web, web.file_url(SINGLE), loads)
            offline = offline_first_frames(web, loads)
            visible, hidden, n_visible, n_hidden = ticks(web)
        finally:
            web.close()
    return {"version": version, "hosted": hosted, "single": single, "offline": offline,
            "visible": visible,
            "hidden": hidden, "n": (n_visible, n_hidden)}


def report(folder, loads, workdir):
    load = os.getloadavg()[0]
    lines = [
        "| Browser | Load to first frame, hosted (127.0.0.1) | Load to first frame, one file "
        "(file://) | Load to first frame, offline reload | Ticks, visible page | "
        "Ticks, hidden (minimized) page |",
        "|---|---|---|---|---|---|",
    ]
    for name in BROWSERS:
        missing = browser_missing(name)
        if missing:
            lines.append(f"| {name} | not measured: {missing} | | | | |")
            continue
        m = measure_browser(name, folder, loads, workdir)
        lines.append(f"| {m['version']} | {span(m['hosted'])} | {span(m['single'])} | "
                     f"{span(m['offline'])} | "
                     f"{m['visible']:.1f} ms apart ({m['n'][0]} intervals) | "
                     f"{m['hidden']:.1f} ms apart ({m['n'][1]} intervals) |")
    lines += [
        "",
        figures.measured_line(SCRIPT, load, f" ({loads} loads each, the first with a fresh profile)"),
    ]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("web_dir")
    ap.add_argument("--loads", type=int, default=5)
    ap.add_argument("--write", metavar="FILE")
    ap.add_argument("--workdir")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        text = report(os.path.abspath(args.web_dir), args.loads, args.workdir or tmp)
    print(text)
    if args.write:
        figures.write_block(args.write, SCRIPT, text)


if __name__ == "__main__":
    main()
