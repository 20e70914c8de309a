#!/usr/bin/env python3
"""Measures the game's native Wayland window beside the bare Wayland floor, in two compositors.

Run by scripts/bench.sh. For each compositor it starts a private Xvfb and the compositor nested in
it (weston: no xdg-decoration, so the game's title bar comes from libdecor and its cairo plugin;
sway: the compositor draws the frames, so libdecor stays unloaded), then measures in turn the game
(build/bin/zozu-velko, native Wayland) and the floor (bench/floor_wayland.c, in C: the same window
with nothing but libwayland-client, xdg-shell, wl_shm and an xkbcommon key lookup), and prints
each figure with the floor's and their ratio. Every figure comes from outside the programs: the
kernel's accounting in /proc, strace's syscall counts, and the compositor's output as an X client
sees it. It prints figures and never fails on a timing; with --markdown it also writes them there.

  measure_wayland.py GAME REPLAY --floor FLOOR [--seconds S] [--strace PATH] [--workdir DIR]
                     [--markdown FILE]
"""

import argparse
import ctypes
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import figures
import measure_game as mg

OUTPUT_W, OUTPUT_H = 1200, 760
NOBODY = 65534  # the uid sway runs as, in a user namespace, when this runs as root
GOALS = {"walking CPU": "<= 1.3x", "peak RSS": "<= 1.5x", "start": "<= 1.5x"}

SWAY_CONFIG = f"""output * resolution {OUTPUT_W}x{OUTPUT_H} bg #3a6ea5 solid_color
xwayland disable
"""


def log(msg):
    print(msg, flush=True)


class Xvfb:
    """A private X server with -displayfd; the compositors show their output in it."""

    def __init__(self, workdir):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                      f"{OUTPUT_W + 80}x{OUTPUT_H + 40}x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(workdir, "xvfb.log"), "w"))
        os.close(w)
        data = b""
        while not data.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                sys.exit("measure_wayland: Xvfb did not start")
            data += chunk
        os.close(r)
        self.display = ":" + data.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Compositor:
    """weston or sway nested in an Xvfb, with a private runtime folder in /tmp."""

    def __init__(self, name, workdir):
        self.name, self.workdir = name, workdir
        self.x = Xvfb(workdir)
        os.environ["DISPLAY"] = self.x.display  # for measure_game's X client and xdotool
        self.runtime = tempfile.mkdtemp(prefix="zvb", dir="/tmp")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        for k in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK"):
            env.pop(k, None)
        err = open(os.path.join(workdir, f"{name}.log"), "w")
        if name == "weston":
            config = os.path.join(self.runtime, "weston.ini")
            with open(config, "w") as f:  # no window animations: a frame shows as drawn
                f.write("[shell]\nanimation=none\nstartup-animation=none\nclose-animation=none\n"
                        "panel-position=none\n")  # nor a panel that may cover a window's top
            argv = ["weston", "--backend=x11-backend.so", f"--width={OUTPUT_W}",
                    f"--height={OUTPUT_H}", "--socket=wayland-1", "--idle-time=0",
                    f"--config={config}"]
        else:
            config = os.path.join(self.runtime, "sway.config")
            with open(config, "w") as f:
                f.write(SWAY_CONFIG)
            env.update(WLR_BACKENDS="x11", WLR_RENDERER="pixman", WLR_X11_OUTPUTS="1")
            argv = ["sway", "-c", config]
            if os.geteuid() == 0:  # sway refuses root: a user namespace where we are nobody
                argv = ["unshare", "--user", f"--map-user={NOBODY}", f"--map-group={NOBODY}",
                        "setpriv", "--pdeathsig", "KILL"] + argv
        self.proc = subprocess.Popen(argv, env=env, stdout=err, stderr=err,
                                     stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        self.socket = None
        while self.socket is None:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit(f"measure_wayland: {name} did not start; see {err.name}")
            sockets = [s for s in os.listdir(self.runtime)
                       if s.startswith("wayland-") and not s.endswith(".lock")]
            self.output = self._output_window()
            if sockets and self.output is not None:
                self.socket = sockets[0]
            time.sleep(0.05)
        self.xdisplay = mg.Display()
        # Typed keys go to the focused X window: the compositor's output.
        self.xdisplay.focus(self.output)
        # The pointer the compositor draws must never lie over a window it shows: outside its
        # output window, where the compositor draws none.
        subprocess.run(["xdotool", "mousemove", str(OUTPUT_W + 40), str(OUTPUT_H + 20)],
                       check=True)

    def _output_window(self):
        x = mg.Display()
        best = None
        for w in x.children(x.root):
            attrs = x.attributes(w)
            if attrs is not None and attrs.map_state == mg.IS_VIEWABLE and attrs.width >= OUTPUT_W:
                best = w
        x.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.x.XCloseDisplay(x.dpy)
        return best

    def client_env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_SOCKET")}
        return dict(env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)

    def version(self):
        package = "weston" if self.name == "weston" else "sway"
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                              capture_output=True, text=True).stdout.strip() or "?"

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.x.stop()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Screen:
    """Finds the start frame in the compositor's output (an X window of the Xvfb)."""

    def __init__(self, compositor, expected):
        self.c = compositor
        b, g, r = expected
        rows = []
        for y in range(mg.CLIENT_H):
            row = bytearray(mg.CLIENT_W * 3)
            row[0::3], row[1::3], row[2::3] = (p[y * mg.CLIENT_W:(y + 1) * mg.CLIENT_W]
                                               for p in (b, g, r))
            rows.append(bytes(row))
        self.rows = rows
        # The row with the most colour changes finds the frame fastest and surest.
        self.key = max(range(len(rows)), key=lambda y: len(set(rows[y][i:i + 3]
                                                            for i in range(0, len(rows[y]), 3))))
        self.places = []  # where frames were found before: looked at first

    def grab(self):
        planes = self.c.xdisplay.capture(self.c.output, 0, 0, OUTPUT_W, OUTPUT_H)
        if planes is None:
            return None
        shot = bytearray(OUTPUT_W * OUTPUT_H * 3)
        shot[0::3], shot[1::3], shot[2::3] = planes
        return bytes(shot)

    def _at(self, shot, x, y):
        line = OUTPUT_W * 3
        if x + mg.CLIENT_W > OUTPUT_W or y + mg.CLIENT_H > OUTPUT_H:
            return False
        return all(shot[(y + k) * line + x * 3:(y + k) * line + (x + mg.CLIENT_W) * 3] == self.rows[k]
                   for k in range(mg.CLIENT_H))

    def find(self):
        """(x, y) of the start frame on the output, or None."""
        shot = self.grab()
        if shot is None:
            return None
        for place in self.places:
            if self._at(shot, *place):
                return place
        line = OUTPUT_W * 3
        i = shot.find(self.rows[self.key])
        while i >= 0:
            y, x3 = divmod(i, line)
            if x3 % 3 == 0 and self._at(shot, x3 // 3, y - self.key):
                place = (x3 // 3, y - self.key)
                self.places.append(place)
                return place
            i = shot.find(self.rows[self.key], i + 1)
        return None


def start_program(argv, compositor, log_file, env=None):
    return subprocess.Popen(argv, env=dict(compositor.client_env(), **(env or {})),
                            stdout=subprocess.DEVNULL, stderr=log_file)


def time_to_frame(argv, compositor, screen, log_file, timeout_s=10.0, env=None):
    """Starts the program (with `env` added to its environment); returns (process, ms from just
    before the fork until the output shows its start frame, ms one look at the output takes)."""
    t0 = mg.now_ns()
    proc = start_program(argv, compositor, log_file, env)
    looks, since = 0, None
    while mg.now_ns() - t0 < timeout_s * 1e9 and proc.poll() is None:
        since = since or mg.now_ns()
        looks += 1
        if screen.find() is not None:
            t = mg.now_ns()
            return proc, (t - t0) / 1e6, (t - since) / 1e6 / looks
    return proc, None, None


def gone(screen, timeout_s=10.0):
    """Waits until the output no longer shows a start frame (the last window has gone)."""
    deadline = time.monotonic() + timeout_s
    while screen.find() is not None and time.monotonic() < deadline:
        time.sleep(0.01)


def rss_parts(pid, program):
    """VmHWM and the resident memory by kind (anonymous, file-backed, shared) and by mapping
    (measure_game.resident_by_mapping), in kB, and how many shared libraries the process maps."""
    parts = {k: mg.proc_status(pid, k) for k in ("VmHWM", "RssAnon", "RssFile", "RssShmem")}
    parts["by mapping"] = mg.resident_by_mapping(pid, program)
    libs = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in path:
                libs.add(path)
    parts["libraries"] = len(libs)
    parts["libdecor plugin"] = any("libdecor/plugins" in p for p in libs)
    return parts


def running(name, argv, compositor, screen, log_file):
    """Starts the program and waits for its start frame; returns the process."""
    proc, ms, _ = time_to_frame(argv, compositor, screen, log_file)
    if ms is None:
        mg.stop_game(proc)
        sys.exit(f"measure_wayland: {name} showed no start frame under {compositor.name}; "
                 f"see {log_file.name}")
    time.sleep(1.0)  # let start-up work settle
    return proc


def stop(proc, screen):
    mg.stop_game(proc)
    gone(screen)


def measure(programs, compositor, screen, args, log_file):
    """Every figure of the game and the floor, taken in turn, so that a change in the machine's
    load during the run falls on both: the start-up runs alternate, and so do the walking rounds
    (the CPU of one walk on a shared machine varies by a third from run to run)."""
    out = {who: {"start": [], "looks": [], "walks": []} for who, _ in programs}
    for _ in range(args.startup_runs):
        for who, argv in programs:
            proc, ms, look = time_to_frame(argv, compositor, screen, log_file)
            stop(proc, screen)
            if ms is not None:
                out[who]["start"].append(ms)
                out[who]["looks"].append(look)
    for walk in range(args.rounds):
        for who, argv in programs:
            r = out[who]
            proc = running(who, argv, compositor, screen, log_file)
            try:
                if walk == 0:
                    idle0 = mg.proc_sample(proc.pid)
                    time.sleep(args.seconds)
                    r["idle"] = mg.rates(idle0, mg.proc_sample(proc.pid))
                rates, r["keys_per_s"] = mg.walking(proc.pid, args.seconds)
                r["walks"].append(rates)
                time.sleep(1.0)
                if walk == 0 and args.strace:
                    r["syscalls"], r["syscall_top"] = mg.syscalls_per_key(proc.pid, args.strace)
                if walk == 0:
                    r["memory"] = rss_parts(proc.pid, argv[0])
                    r["threads"] = len(os.listdir(f"/proc/{proc.pid}/task"))
            finally:
                stop(proc, screen)
    for r in out.values():
        r["walk"] = {k: statistics.median(w[k] for w in r["walks"])
                     for k in ("cpu_pct_ns", "wakeups")}
    out["cxx_runtime"] = cxx_runtime_cost(dict(programs)["floor"], compositor, screen, log_file)
    return out


def cxx_runtime_cost(floor, compositor, screen, log_file):
    """measure_game.cxx_runtime_cost under the compositor: the floor started until its start
    frame shows in the compositor's output, and stopped until it has gone from it."""
    def start(env):
        proc, ms, _ = time_to_frame(floor, compositor, screen, log_file, env=env)
        if ms is None:
            return proc, (f"measure_wayland: the floor showed no start frame under "
                          f"{compositor.name}; see {log_file.name}")
        return proc, None

    return mg.cxx_runtime_cost(floor[0], start, lambda proc: stop(proc, screen))


def walk_ratios(game, floor):
    """The game's walking CPU over the floor's, round by round."""
    return [g["cpu_pct_ns"] / f["cpu_pct_ns"] for g, f in zip(game["walks"], floor["walks"])
            if f["cpu_pct_ns"]]


FIGURES = [
    ("walking CPU, % of a core (median)", "walking CPU", lambda r: r["walk"]["cpu_pct_ns"]),
    ("wake-ups a second while walking", None, lambda r: r["walk"]["wakeups"]),
    ("syscalls per key (strace -c)", None, lambda r: r.get("syscalls")),
    ("idle CPU, % of a core", None, lambda r: r["idle"]["cpu_pct_ns"]),
    ("idle wake-ups a second", None, lambda r: r["idle"]["wakeups"]),
    ("peak RSS (VmHWM), MB", "peak RSS", lambda r: r["memory"]["VmHWM"] / 1024),
    ("start to first frame, ms (median)", "start", lambda r: mg.median(r["start"])),
]


def report(results, compositors, args, machine):
    """The figures as text lines (printed) and as Markdown (written with --markdown)."""
    text, md = [], []
    md += ["# The Wayland backend beside its floor", "",
           "Written by `scripts/bench.sh` (`bench/measure_wayland.py`); do not edit by hand.",
           f"Measured {datetime.date.today().isoformat()} on {machine}, each compositor nested in "
           "Xvfb with its software renderer, the game (`build/bin/zozu-velko`, native Wayland) "
           "and the floor (`bench/floor_wayland.c`: libwayland-client, xdg-shell, two `wl_shm` "
           "buffers, an xkbcommon key lookup, one damaged rectangle per tick after keys) measured "
           "in turn in one run. Start: from just before the fork until the compositor's output "
           "shows the start frame; walking: `6`/`4` typed through XTEST into the output at about "
           f"120 keys a second for {args.seconds:.0f} s, {args.rounds} rounds, the game's and the "
           "floor's in turn (the median is given); peak RSS: VmHWM after the first round.",
           ""]
    for comp in compositors:
        game, floor = results[comp.name]["game"], results[comp.name]["floor"]
        decor = ("no xdg-decoration: libdecor and its cairo plugin draw the game's title bar"
                 if comp.name == "weston" else
                 "xdg-decoration: the compositor draws the frames, libdecor's plugin stays unloaded")
        head = f"{comp.name} {comp.version()} ({decor})"
        text += ["", head, f"{'figure':<38} {'game':>9} {'floor':>9} {'ratio':>7} {'goal':>8}"]
        md += [f"## {head}", "", "| figure | game | floor | ratio | goal |", "|---|---|---|---|---|"]
        for label, goal_key, get in FIGURES:
            g, f = get(game), get(floor)
            goal = GOALS.get(goal_key, "")
            text.append(f"{label:<38} {mg.fmt(g):>9} {mg.fmt(f):>9} {mg.ratio(g, f):>7} {goal:>8}")
            md.append(f"| {label} | {mg.fmt(g)} | {mg.fmt(f)} | {mg.ratio(g, f)} | {goal} |")
        ratios = ", ".join(f"{x:.2f}x" for x in walk_ratios(game, floor))
        text.append(f"  walking CPU ratio round by round: {ratios}")
        md += ["", f"Walking CPU ratio round by round: {ratios}.", ""]
        for who, r in (("game", game), ("floor", floor)):
            m = r["memory"]
            line = (f"{who}: start {mg.fmt_ms(r['start'])}, one look at the output "
                    f"{statistics.median(r['looks']):.1f} ms; resident at the end: anonymous "
                    f"{m['RssAnon'] / 1024:.1f} MB, files {m['RssFile'] / 1024:.1f} MB, shared "
                    f"{m['RssShmem'] / 1024:.1f} MB; {m['libraries']} libraries mapped"
                    f"{' (libdecor plugin loaded)' if m['libdecor plugin'] else ''}; "
                    f"{r['threads']} threads; walking {r['keys_per_s']:.0f} keys/s")
            if r.get("syscall_top"):
                line += f"; syscalls per key by call: {r['syscall_top']}"
            text.append("  " + line)
            md.append(f"- {line}")
            by_mapping = f"{who} resident by mapping, kB: {mg.fmt_resident(m['by mapping'])}"
            text.append("  " + by_mapping)
            md.append(f"- {by_mapping}")
        runtime = mg.fmt_cxx_runtime(results[comp.name]["cxx_runtime"])
        text.append("  " + runtime)
        md += [f"- {runtime[0].upper()}{runtime[1:]}", ""]
    return text, md


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("game")
    parser.add_argument("replay")
    parser.add_argument("--floor", required=True, help="the floor program (zv_floor_wayland)")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=3, help="walking rounds of each program")
    parser.add_argument("--strace", default=None, help="count syscalls with it")
    parser.add_argument("--workdir", default=None, help="keep the logs here")
    parser.add_argument("--compositors", default="weston,sway")
    parser.add_argument("--markdown", default=None, help="also write the figures here")
    args = parser.parse_args()

    workdir = args.workdir or tempfile.mkdtemp(prefix="zv-measure-wayland-")
    os.makedirs(workdir, exist_ok=True)
    start_bmp = os.path.join(workdir, "start.bmp")
    expected = mg.expected_start_frame(args.replay, start_bmp)
    log_file = open(os.path.join(workdir, "programs-stderr.txt"), "w")
    programs = [("game", [os.path.abspath(args.game)]),
                ("floor", [os.path.abspath(args.floor), start_bmp])]
    results, done = {}, []
    for name in args.compositors.split(","):
        if shutil.which(name) is None:
            log(f"{name} is not installed: skipped")
            continue
        comp = Compositor(name, workdir)
        try:
            screen = Screen(comp, expected)
            log(f"measuring the game and the floor under {name}")
            results[name] = measure(programs, comp, screen, args, log_file)
            done.append(comp)
        finally:
            comp.stop()
    log_file.close()
    if not done:
        sys.exit("measure_wayland: no compositor to measure under (install weston or sway)")
    text, md = report(results, done, args, figures.machine())
    print("\n".join(text))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(md).rstrip() + "\n")
        print(f"\nwritten to {args.markdown}")


if __name__ == "__main__":
    main()
