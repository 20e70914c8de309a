#!/usr/bin/env python3
"""The game's two paths on the Wayland sessions of the real shells, side by side: natively (its own
Wayland backend) and as an X11 client through Xwayland, on GNOME Shell 43 and Plasma 5.27 at the
desktop scales 100 %, 200 % and 150 %.

For each shell, scale and path it starts the shell afresh (the end-to-end harness's
tests/e2e/harness_desktops.py), then the game, and measures:
  blocks       whether the screen shows zozu-replay's start frame upscaled by the game's whole
               scale b (the scale rounded, halves up: b = 1 at 100 %, 2 at 200 % and 150 %),
               exactly: "exact b x b"; where it
               does not, the frame upscaled by 1, 2 or 3 that it shows instead, or else
               "rescaled" and how many colours the inside of the window holds that the replay's
               frame does not (a picture the compositor rescaled makes new ones)
  size         the client area in device pixels: where the frame is exact, its size; else the
               rows of the screen that its white background crosses (within a pixel or two
               where the edges are blurred)
  first frame  from just before the fork until the shell shows the window's first frame (GNOME:
               the window actor's first-frame signal, read through org.gnome.Shell.Eval; Plasma:
               the first screenshot of its output that shows the window), with, through
               Xwayland, when the Xwayland server began (GNOME starts it when the game's X
               connection comes; kwin_wayland starts it with itself)
  memory       peak resident memory (VmHWM) of the game, and of the Xwayland it made start
How each shell is told the scale: GNOME Shell runs --headless with one virtual monitor of
1600 x 1000 device pixels, its scale set through org.gnome.Mutter.DisplayConfig
(ApplyMonitorsConfig), in mutter's plain mode or, with `scale-monitor-framebuffer` among
org.gnome.mutter experimental-features, its logical mode (the only one with fractional scales);
gsd-xsettings gives Xwayland's clients the scale, started with the session's X11 services as a
session starts it. kwin_wayland runs nested in Xvfb with --scale; its Xwayland clients are
scaled as Plasma 5.27 does by default.

Run by scripts/bench.sh; prints each row and, with --write, puts the table into its block of
docs/linux-desktops.md (bench/figures.py). Never fails on a timing.

  measure_shells.py GAME REPLAY [--write docs/linux-desktops.md] [--workdir DIR]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import figures  # noqa: E402
import harness_desktops as hd  # noqa: E402
import harness_shells  # noqa: E402
from backend_web import decode_png  # noqa: E402
from harness import CLIENT_H, CLIENT_W, CaseFailure, scale_for  # noqa: E402
from harness_pictures import find_image  # noqa: E402
from harness_x11 import Session, proc_status  # noqa: E402

SCRIPT = "bench/measure_shells.py"
# Device pixels of GNOME's virtual monitor: mutter offers only scales that give it a whole
# logical size, and 1800 x 1200 is 1200 x 800 at 150 %, 900 x 600 at 200 %.
GNOME_MONITOR = (1800, 1200)
PLASMA_OUTPUT = (1000, 640)    # kwin_wayland's nested output, in logical pixels
LOGICAL = ("org.gnome.mutter", "experimental-features", "['scale-monitor-framebuffer']")

# (shell, label, desktop scale, mutter's logical mode)
SESSIONS = [
    ("GNOME Shell 43", "100 %", 1.0, False),
    ("GNOME Shell 43", "200 %", 2.0, False),
    ("GNOME Shell 43", "200 %, logical mode", 2.0, True),
    ("GNOME Shell 43", "150 %, logical mode", 1.5, True),
    ("Plasma 5.27 Wayland", "100 %", 1.0, False),
    ("Plasma 5.27 Wayland", "200 %", 2.0, False),
    ("Plasma 5.27 Wayland", "150 %", 1.5, False),
]


def whole_scale(scale):
    """The game's blocks at a desktop scale: the DPI rule of src/platform/scale.h, the scale
    rounded, halves up (150 % gives 2, 125 % gives 1)."""
    return scale_for(round(scale * 96))


class GnomeScreen:
    """GNOME Shell --headless: screenshots through org.gnome.Shell.Screenshot, the window's
    first frame from the shell itself."""

    def __init__(self, desk, workdir):
        self.desk, self.path = desk, os.path.join(workdir, "shot.png")

    def shot(self):
        address = self.desk.shell_env["DBUS_SESSION_BUS_ADDRESS"]
        p = subprocess.run(["busctl", f"--address={address}", "call",
                            "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                            "org.gnome.Shell.Screenshot", "Screenshot", "bbs", "false", "false",
                            self.path], capture_output=True, text=True, timeout=30)
        if p.returncode != 0:
            raise CaseFailure(f"the shell's screenshot failed: {p.stderr.strip()}")
        with open(self.path, "rb") as f:
            return decode_png(f.read())


def set_gnome_scale(desk, scale):
    """The virtual monitor at `scale`, through org.gnome.Mutter.DisplayConfig."""
    address = f"--address={desk.shell_env['DBUS_SESSION_BUS_ADDRESS']}"
    bus = ["org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
           "org.gnome.Mutter.DisplayConfig"]
    state = json.loads(subprocess.run(["busctl", "--json=short", address, "call", *bus,
                                       "GetCurrentState"], capture_output=True, text=True,
                                      timeout=30, check=True).stdout)["data"]
    serial, monitors = state[0], state[1]
    connector = monitors[0][0][0]
    mode = next(m for m in monitors[0][1] if m[6].get("is-current", {}).get("data"))
    offered = min(mode[5], key=lambda s: abs(s - scale))
    if abs(offered - scale) > 0.01:
        raise CaseFailure(f"mutter offers the scales {mode[5]} for {mode[0]}, not {scale}")
    subprocess.run(["busctl", address, "call", *bus, "ApplyMonitorsConfig",
                    "uua(iiduba(ssa{sv}))a{sv}", str(serial), "1", "1", "0", "0", repr(offered),
                    "0", "true", "1", connector, mode[0], "0", "0"], capture_output=True,
                   text=True, timeout=30, check=True)
    hd.wait_for(lambda: abs(desk.shell_eval("global.display.get_monitor_scale(0)") - offered)
                < 1e-3, 30.0, f"the monitor did not take the scale {offered}")


def xsettings_services(desk, workdir):
    """The session's X11 services, as the fake systemd starts them when the shell asks: here
    gsd-xsettings, which gives the X clients the monitor's scale (Xft.dpi and XSETTINGS)."""
    pid_file = os.path.join(workdir, "gsd-xsettings.pid")
    # mutter lets the session's services in on a display of their own, the one after the
    # clients' (its log: "using :N+1 for managed services"), ahead of any client.
    services = f":{int(desk.xwayland_display.lstrip(':')) + 1}"
    env = dict(desk.shell_env, DISPLAY=services,
               XAUTHORITY=desk.xwayland.env.get("XAUTHORITY", ""))
    exports = "".join(f"export {k}='{v}'\n" for k, v in env.items() if "'" not in v)
    with open(os.path.join(desk.home, "x11-services.sh"), "w") as f:
        f.write(exports + f"/usr/libexec/gsd-xsettings > '{workdir}/gsd-xsettings.log' 2>&1 &\n"
                f"echo $! > '{pid_file}'\n"
                "gdbus wait --session --timeout 30 org.gnome.SettingsDaemon.XSettings\n")
    return pid_file


def analyse(shot, replay_frame, blocks):
    """(blocks text, size text) of the game's window in a screenshot: the frame upscaled by
    `blocks` exactly, else by another whole factor, else (a rescaled picture) the client area as
    the rows of its white background show it, and the colours inside it that the frame lacks."""
    for k in [blocks] + [k for k in (1, 2, 3) if k != blocks]:
        at = find_image(shot, replay_frame.upscale(k))
        if at is not None:
            text = f"exact {k} x {k}" if k == blocks else f"{k} x {k}, not {blocks} x {blocks}"
            return text, f"{CLIENT_W * k} x {CLIENT_H * k}"
    # The background is white wherever the scene shows nothing, far across every row of the
    # client area: the rows with a run of white as long as a fifth of the window's width.
    x0 = y0 = 1 << 30
    x1 = y1 = -1
    for y in range(shot.height):
        for m in re.finditer(rb"(?:\xff\xff\xff)+", shot.row(y)):
            first, last = -(-m.start() // 3), m.end() // 3 - 1
            if last - first + 1 >= CLIENT_W // 5:
                x0, x1, y0, y1 = min(x0, first), max(x1, last), min(y0, y), max(y1, y)
    if y1 < 0:
        return "no window found", "-"
    palette = {replay_frame.pixel(x, y) for y in range(CLIENT_H) for x in range(CLIENT_W)}
    inside = {shot.pixel(x, y) for y in range(y0 + 4, y1 - 3) for x in range(x0 + 4, x1 - 3)}
    return (f"rescaled: {len(inside - palette)} colours the frame lacks",
            f"{x1 - x0 + 1} x {y1 - y0 + 1}")


def first_frame_watch(desk):
    """Has GNOME Shell note (CLOCK_MONOTONIC, microseconds) the first frame of the next window
    with the game's caption."""
    desk.shell_eval("(() => { globalThis.zvFirst = null; if (globalThis.zvWatch) "
                    "global.display.disconnect(globalThis.zvWatch); globalThis.zvWatch = "
                    "global.display.connect('window-created', (d, w) => { "
                    "const a = w.get_compositor_private(); a.connect('first-frame', () => { "
                    "if (globalThis.zvFirst === null) globalThis.zvFirst = "
                    "GLib.get_monotonic_time(); }); }); return true; })()")


def measure(game_exe, replay_exe, workdir, shell, label, scale, logical, path):
    blocks = whole_scale(scale)
    with Session(game_exe, replay_exe, workdir) as session:
        frame = session.replay.shot([])
        gnome = shell.startswith("GNOME")
        if gnome:
            row = hd.BY_NAME["gnome_shell"]._replace(
                argv=("gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                      f"{GNOME_MONITOR[0]}x{GNOME_MONITOR[1]}", "--wayland-display", "{socket}",
                      "--sm-disable"), headless=True)
            desk = hd.Desktop(session, row, path, settings=(LOGICAL,) if logical else ())
            set_gnome_scale(desk, scale)
            screen = GnomeScreen(desk, workdir)
            pid_file = xsettings_services(desk, workdir)
            desk.shell_eval("Main.overview.hide()")
            hd.wait_for(lambda: not desk.shell_eval("Main.overview.visible"), 10.0,
                        "the overview did not close")
            first_frame_watch(desk)
        else:
            # kwin's window in Xvfb is its output in device pixels: the logical size times the
            # scale.
            base = hd.BY_NAME["plasma_wayland"]
            words = {"{width}": str(PLASMA_OUTPUT[0]), "{height}": str(PLASMA_OUTPUT[1])}
            row = base._replace(argv=tuple(words.get(a, a) for a in base.argv)
                                + ("--scale", str(scale)))
            device = tuple(int(-(-n * scale // 1)) for n in PLASMA_OUTPUT)
            desk = hd.Desktop(session, row, path, output=device)
            screen = None
            pid_file = None
        before = screen.shot() if gnome else desk.screenshot()
        t0 = time.monotonic()
        game = desk.start_game(native=path == "native")
        first = None
        deadline = t0 + 30
        while time.monotonic() < deadline and game.alive():
            if gnome:
                noted = desk.shell_eval("globalThis.zvFirst")
                if noted:
                    first = noted / 1e6
                    break
            else:
                shot = desk.screenshot()
                if shot.crop(0, 0, *desk.output_size) != before.crop(0, 0, *desk.output_size):
                    first = time.monotonic()
                    break
            time.sleep(0.01)
        # The picture once it has settled: the same in two shots in a row.
        shot, deadline = None, time.monotonic() + 30
        while time.monotonic() < deadline:
            time.sleep(0.5)
            again = screen.shot() if gnome else desk.screenshot()
            if shot is not None and again == shot:
                break
            shot = again
        session.save(shot, f"{'gnome' if gnome else 'plasma'}-{label}-{path}".replace(" ", "")
                     .replace("%", "pc").replace(",", ""))
        text, size = analyse(shot, frame, blocks)
        xwayland = desk.xwayland_servers()
        xw_start = harness_shells.process_start(xwayland[0]) - t0 if xwayland else None
        result = {
            "shell": shell, "scale": label, "path": path, "blocks": text, "size": size,
            "first_ms": (first - t0) * 1000 if first else None,
            "xwayland_ms": xw_start * 1000 if xw_start is not None and path == "xwayland" else None,
            # GNOME starts Xwayland on demand: the game's X connection made it start unless
            # it began before (within a clock tick counts as after).
            "xwayland_by": ("the game" if xw_start is None or xw_start >= -0.02
                            else "before the game") if gnome else "kwin_wayland, at its start",
            "game_kb": proc_status(game.pid, "VmHWM"),
            "xwayland_kb": proc_status(xwayland[0], "VmHWM") if xwayland and path == "xwayland"
            else None,
        }
        if pid_file and os.path.exists(pid_file):
            with open(pid_file) as f:
                gsd = int(f.read())
            try:
                os.kill(gsd, 15)
            except ProcessLookupError:  # it ended with the shell's X display
                pass
        print(json.dumps(result), flush=True)
        return result


def mb(kb):
    return f"{kb / 1024:.1f} MB" if kb else "-"


def markdown(results, load):
    rows = ["| shell, scale | path | blocks | size (device px) | start to first frame | Xwayland "
            "began | peak memory: game | Xwayland |", "| --- " * 8 + "|"]
    for r in results:
        first = f"{r['first_ms']:.0f} ms" if r["first_ms"] is not None else "not seen"
        if r["path"] == "xwayland" and r["xwayland_ms"] is not None:
            began = f"{r['xwayland_ms']:+.0f} ms" + {
                "the game": " (made by the game)", "before the game": " (already running)"}.get(
                    r["xwayland_by"], " (with kwin)")
        else:
            began = "-"
        path = "native Wayland" if r["path"] == "native" else "X11 through Xwayland"
        rows.append(f"| {r['shell']}, {r['scale']} | {path} | {r['blocks']} | {r['size']} | "
                    f"{first} | {began} | {mb(r['game_kb'])} | {mb(r['xwayland_kb'])} |")
    return "\n".join(rows) + "\n\n" + figures.measured_line(SCRIPT, load) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("game")
    ap.add_argument("replay")
    ap.add_argument("--write", help="the docs page whose block gets the table")
    ap.add_argument("--workdir", default=None)
    args = ap.parse_args()
    # Absolute: the shell writes its screenshots there from a folder of its own.
    workdir = os.path.abspath(args.workdir or tempfile.mkdtemp(prefix="zv-shells-"))
    load = os.getloadavg()[0]
    results, failed = [], []
    for shell, label, scale, logical in SESSIONS:
        for path in ("native", "xwayland"):
            name = f"{shell}, {label}, {path}"
            try:
                results.append(measure(os.path.abspath(args.game), os.path.abspath(args.replay),
                                       os.path.join(workdir, str(len(results) + len(failed))),
                                       shell, label, scale, logical, path))
            except (CaseFailure, subprocess.SubprocessError, OSError) as e:
                print(f"{name}: not measured: {e}", flush=True)
                failed.append(name)
    text = markdown(results, load)
    print(text)
    if failed:
        print(f"not measured: {', '.join(failed)}")
    if args.write and results:
        figures.write_block(args.write, SCRIPT, text)
        print(f"written into {args.write}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
