#!/usr/bin/env python3
"""Measures the real game window on an X server: start-up, idle and walking cost, memory, key latency.

Run by scripts/bench.sh with DISPLAY set to a private X server (Xvfb). Every figure comes from
outside the game: the kernel's per-process accounting in /proc, and what an X client sees of the
window (libX11 and libXtst through ctypes). It prints figures and never fails on a timing.

  measure_game.py GAME REPLAY [--seconds S] [--strace PATH] [--workdir DIR]
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

CAPTION = b"Zozu Velko! v0.1"
CLIENT_W, CLIENT_H = 493, 390
TICK_MS = 90
# Where the character stands at start, with room for the wider ball and stance pictures.
CHARACTER_AREA = (50, 200, 70, 80)  # x, y, w, h in client pixels

GOALS = {
    "idle_cpu": "< 0.3 %",
    "idle_wakeups": "~11 /s",
    "walk_cpu": "< 2 %",
    "peak_rss": "< 20 MB",
    "start_painted": "< 100 ms",
}


def now_ns():
    return time.monotonic_ns()


# --- libX11 / libXtst through ctypes -------------------------------------------------------

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    # Only the leading fields are read; the rest of the structure is left to Xlib.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFFFFFFFFFF)
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class Display:
    """One connection to the X server, for looking at windows and typing through XTEST."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                         ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        # A window may vanish or be unmapped between two requests; such errors are expected.
        self._ignore_errors = ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore_errors)
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("measure_game: cannot open the X display " + os.environ.get("DISPLAY", ""))
        self.root = x.XDefaultRootWindow(self.dpy)
        self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(count)):
            return []
        out = [kids[i] for i in range(count.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def window_pid(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        items, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(items), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value else None
        self.x.XFree(data)
        return pid

    def find_window(self, pid):
        """The window whose _NET_WM_PID is pid, anywhere in the tree (a window manager reparents)."""
        todo = [self.root]
        while todo:
            window = todo.pop()
            if window != self.root and self.window_pid(window) == pid:
                return window
            todo.extend(self.children(window))
        return None

    def attributes(self, window):
        attrs = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return None
        return attrs

    def capture(self, window, x, y, w, h):
        """The window's pixels in (x, y, w, h) as three bytes objects (blue, green, red planes)."""
        image = self.x.XGetImage(self.dpy, window, x, y, w, h, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        img = image.contents
        if img.bits_per_pixel != 32:
            self.x.XDestroyImage(image)
            sys.exit("measure_game: expected a 32 bits per pixel X server (Xvfb -screen 0 WxHx24)")
        raw = ctypes.string_at(img.data, img.bytes_per_line * h)
        self.x.XDestroyImage(image)
        if img.bytes_per_line != w * 4:
            raw = b"".join(raw[r * img.bytes_per_line:r * img.bytes_per_line + w * 4] for r in range(h))
        return raw[0::4], raw[1::4], raw[2::4]

    def focus(self, window):
        self.x.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.dpy, 0)

    def keycode(self, char):
        name = {" ": b"space"}.get(char, char.encode())
        return self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name))

    def key(self, keycode, down):
        self.xtst.XTestFakeKeyEvent(self.dpy, keycode, 1 if down else 0, 0)
        self.x.XFlush(self.dpy)

    def extension_opcode(self, name):
        major, event, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        if not self.x.XQueryExtension(self.dpy, name, ctypes.byref(major), ctypes.byref(event),
                                      ctypes.byref(error)):
            return None
        return major.value


# --- /proc accounting -------------------------------------------------------------------------

CLK_TCK = os.sysconf("SC_CLK_TCK")


def proc_sample(pid):
    """CPU ticks (utime+stime), CPU ns (schedstat) and context switches, summed over all threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime: the whole process
    cpu_ns = voluntary = involuntary = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu_ns += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        involuntary += int(line.split()[1])
        except FileNotFoundError:  # a thread ended meanwhile
            pass
    return {"t": now_ns(), "ticks": ticks, "cpu_ns": cpu_ns, "vol": voluntary, "invol": involuntary}


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def rates(before, after):
    seconds = (after["t"] - before["t"]) / 1e9
    switches = (after["vol"] - before["vol"]) + (after["invol"] - before["invol"])
    return {
        "seconds": seconds,
        "cpu_pct_stat": 100.0 * (after["ticks"] - before["ticks"]) / CLK_TCK / seconds,
        "cpu_pct_ns": 100.0 * (after["cpu_ns"] - before["cpu_ns"]) / 1e9 / seconds,
        "wakeups": switches / seconds,
        "voluntary": (after["vol"] - before["vol"]) / seconds,
    }


# --- The expected start frame -------------------------------------------------------------------

def expected_start_frame(replay):
    """zozu-replay's shot of the start scene, as blue, green and red planes, rows from the top."""
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "start.bmp")
        subprocess.run([replay], input=f"shot {shot}\n", text=True, check=True)
        with open(shot, "rb") as f:
            data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bpp = struct.unpack_from("<iiHH", data, 18)
    if (width, abs(height), bpp) != (CLIENT_W, CLIENT_H, 24):
        sys.exit(f"measure_game: unexpected replay shot {width}x{height}x{bpp}")
    stride = (width * 3 + 3) & ~3
    rows = [data[offset + r * stride:offset + r * stride + width * 3] for r in range(abs(height))]
    if height > 0:
        rows.reverse()  # bottom-up file
    raw = b"".join(rows)
    return raw[0::3], raw[1::3], raw[2::3]


# --- Measurements ---------------------------------------------------------------------------------

def start_game(game, log):
    env = dict(os.environ)
    env.pop("SDL_VIDEO_X11_WMCLASS", None)
    return subprocess.Popen([game], stdout=subprocess.DEVNULL, stderr=log, env=env)


def stop_game(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def time_to_window(x, game, expected, log, timeout_s=5.0):
    """Starts the game; returns (process, window, ms to mapped, ms to painted, ms per look)
    counted from just before the fork. Painted means the window shows exactly the replay's start
    frame; each look at the window takes the last figure, which bounds the error of the others."""
    t0 = now_ns()
    proc = start_game(game, log)
    window = None
    mapped = painted = None
    looks = 0
    looking_since = None
    deadline = t0 + int(timeout_s * 1e9)
    while now_ns() < deadline and proc.poll() is None:
        if window is None:
            window = x.find_window(proc.pid)
        if window is not None:
            attrs = x.attributes(window)
            if attrs is not None and attrs.map_state == IS_VIEWABLE:
                if mapped is None:
                    mapped = looking_since = now_ns()
                if (attrs.width, attrs.height) == (CLIENT_W, CLIENT_H):
                    planes = x.capture(window, 0, 0, CLIENT_W, CLIENT_H)
                    looks += 1
                    if planes == expected:
                        painted = now_ns()
                        break
        time.sleep(0.0005)
    ms = lambda t: None if t is None else (t - t0) / 1e6
    per_look = (painted - looking_since) / 1e6 / looks if painted and looks else None
    return proc, window, ms(mapped), ms(painted), per_look


def measure_startup(x, game, expected, log, runs):
    mapped, painted, looks = [], [], []
    for _ in range(runs):
        proc, _, m, p, look = time_to_window(x, game, expected, log)
        stop_game(proc)
        if m is not None:
            mapped.append(m)
        if p is not None:
            painted.append(p)
        if look is not None:
            looks.append(look)
        time.sleep(0.2)
    return mapped, painted, looks


def type_walk(seconds):
    """Types '6' and '4' in turn every 15 ms with xdotool; returns (keys typed, seconds taken).
    xdotool sleeps half its --delay after each press and half after each release."""
    keys = "64" * int(seconds * 1000 / 15 / 2)
    t0 = now_ns()
    subprocess.run(["xdotool", "type", "--delay", "30", keys], check=True,
                   stdout=subprocess.DEVNULL)
    return len(keys), (now_ns() - t0) / 1e9


def key_latency(x, window, presses):
    """Presses '2' and 'e' in turn (each shows another pose) through XTEST; for each, the ms until
    an X client sees the character's pixels change."""
    ax, ay, aw, ah = CHARACTER_AREA
    latencies = []
    codes = [x.keycode("2"), x.keycode("e")]
    for i in range(presses):
        before = x.capture(window, ax, ay, aw, ah)
        code = codes[i % 2]
        t0 = now_ns()
        x.key(code, True)
        seen = None
        while now_ns() - t0 < 1e9:
            if x.capture(window, ax, ay, aw, ah) != before:
                seen = now_ns()
                break
        x.key(code, False)
        if seen is not None:
            latencies.append((seen - t0) / 1e6)
        # Land the next press at another point of the 90 ms tick.
        time.sleep(0.150 + 0.013 * (i % 7))
    return latencies


# --- The order of reads, repaints and waits, from strace -----------------------------------------

STRACE_LINE = re.compile(r"^(\d+\.\d+) (\w+)\((.*)\) = (-?\d+)")
HEX_STRING = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')


def hex_bytes(text):
    return b"".join(bytes.fromhex(s.replace("\\x", "")) for s in HEX_STRING.findall(text))


def parse_x_trace(path, shm_opcode):
    """Reads an `strace -ttt -xx` log of the game's main thread. Returns the times of KeyPress
    events read from the X socket, of image requests written to it, and of the event loop's
    waits (poll with a timeout; Xlib's own waits for a reply have none)."""
    presses, puts, waits = [], [], []
    x_fd = None
    inbound = b""
    outbound = b""
    with open(path) as f:
        lines = f.readlines()
    for line in lines:
        m = STRACE_LINE.match(line)
        if not m:
            continue
        t, call, args, ret = float(m.group(1)), m.group(2), m.group(3), int(m.group(4))
        if call in ("poll", "ppoll"):
            pm = re.match(r"\[\{fd=(\d+), events=[A-Z|]+\}\], 1, (-?\d+)", args)
            if pm and int(pm.group(2)) >= 0:
                x_fd = int(pm.group(1))
                waits.append(t)
            continue
        # Only the X connection's traffic, from the first wait on (its fd is known by then).
        fd = args.split(",", 1)[0]
        if x_fd is None or not fd.isdigit() or int(fd) != x_fd or ret <= 0:
            continue
        if call in ("recvmsg", "recvfrom", "read"):
            inbound += hex_bytes(args)[:ret]
            while len(inbound) >= 32:
                kind = inbound[0] & 0x7F
                size = 32 + 4 * struct.unpack_from("<I", inbound, 4)[0] if kind in (1, 35) else 32
                if len(inbound) < size:
                    break
                if kind == 2:
                    presses.append(t)
                inbound = inbound[size:]
        elif call in ("writev", "sendmsg", "write", "sendto"):
            outbound += hex_bytes(args)[:ret]
            while len(outbound) >= 4:
                words = struct.unpack_from("<H", outbound, 2)[0]
                if words == 0 and len(outbound) >= 8:  # BIG-REQUESTS length
                    words = struct.unpack_from("<I", outbound, 4)[0]
                size = 4 * words
                if size == 0:  # not at a request boundary: start again with the next write
                    outbound = b""
                    break
                opcode, minor = outbound[0], outbound[1]
                if opcode == 72 or (opcode == shm_opcode and minor == 3):  # PutImage, ShmPutImage
                    puts.append(t)
                if len(outbound) < size:
                    outbound = b""  # an image's pixels beyond what strace printed
                    break
                outbound = outbound[size:]
    return presses, puts, waits


def key_to_screen_trace(x, window, pid, strace, workdir):
    """Traces the game's main thread while it gets an ignored key and two pose keys; for each key
    press read from the X socket, when the image went out and when the loop waited again."""
    log = os.path.join(workdir, "key-trace.txt")
    tracer = subprocess.Popen([strace, "-p", str(pid), "-ttt", "-xx", "-s", "65536", "-o", log,
                               "-e", "trace=poll,ppoll,recvmsg,recvfrom,read,writev,sendmsg,write,sendto"],
                              stderr=subprocess.PIPE, text=True)
    # strace reports "attached" on stderr once it traces the process, or why it cannot.
    first = tracer.stderr.readline().strip()
    if "attached" not in first:
        tracer.wait()
        return None, first, log
    time.sleep(0.3)
    keys = ["x", "2", "e"]
    for k in keys:
        code = x.keycode(k)
        x.key(code, True)
        time.sleep(0.02)
        x.key(code, False)
        time.sleep(0.3)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    presses, puts, waits = parse_x_trace(log, x.extension_opcode(b"MIT-SHM"))
    rows = []
    for k, t in zip(keys, presses):
        wait = next((w for w in waits if w > t), None)
        put = next((p for p in puts if t < p and (wait is None or p < wait)), None)
        rows.append((k, None if put is None else (put - t) * 1e3,
                     None if wait is None else (wait - t) * 1e3))
    return rows, len(presses), log


# --- Report -----------------------------------------------------------------------------------------

def fmt_ms(values):
    if not values:
        return "not seen"
    return (f"median {statistics.median(values):.1f} ms (min {min(values):.1f}, "
            f"max {max(values):.1f}, {len(values)} runs)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("game")
    parser.add_argument("replay")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--strace", default=None, help="trace the key-to-screen order with it")
    parser.add_argument("--workdir", default=None, help="keep the logs here (default: a new temp dir)")
    args = parser.parse_args()

    x = Display()
    expected = expected_start_frame(args.replay)
    workdir = args.workdir or tempfile.mkdtemp(prefix="zv-measure-")
    os.makedirs(workdir, exist_ok=True)
    log = open(os.path.join(workdir, "game-stderr.txt"), "w")

    mapped, painted, looks = measure_startup(x, args.game, expected, log, args.startup_runs)

    proc, window, _, first_paint, _ = time_to_window(x, args.game, expected, log)
    if window is None or first_paint is None:
        stop_game(proc)
        sys.exit("measure_game: the game window did not show its start frame; see " + log.name)
    try:
        wm_class = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], capture_output=True,
                                  text=True).stdout.strip()
        x.focus(window)
        time.sleep(1.0)  # let start-up work settle

        idle0 = proc_sample(proc.pid)
        time.sleep(args.seconds)
        idle = rates(idle0, proc_sample(proc.pid))

        walk0 = proc_sample(proc.pid)
        typed, typing_s = type_walk(args.seconds)
        walk = rates(walk0, proc_sample(proc.pid))
        time.sleep(1.0)  # come to rest

        latencies = key_latency(x, window, 20)
        trace_rows = None
        if args.strace:
            trace_rows, traced_presses, trace_log = key_to_screen_trace(x, window, proc.pid,
                                                                        args.strace, workdir)
        peak_kb = proc_status(proc.pid, "VmHWM")
        rss_kb = proc_status(proc.pid, "VmRSS")
        threads = len(os.listdir(f"/proc/{proc.pid}/task"))
    finally:
        stop_game(proc)

    print(f"{'measurement':<34} {'goal':<10} result")
    print(f"{'idle CPU (one core)':<34} {GOALS['idle_cpu']:<10} "
          f"{idle['cpu_pct_ns']:.3f} % (schedstat ns); {idle['cpu_pct_stat']:.2f} % "
          f"(stat utime+stime, {1000 // CLK_TCK} ms ticks) over {idle['seconds']:.1f} s")
    print(f"{'idle wake-ups':<34} {GOALS['idle_wakeups']:<10} "
          f"{idle['wakeups']:.1f} /s context switches ({idle['voluntary']:.1f} /s voluntary), "
          f"{threads} threads")
    print(f"{'walking CPU, 6/4 every 15 ms':<34} {GOALS['walk_cpu']:<10} "
          f"{walk['cpu_pct_ns']:.2f} % (schedstat ns); {walk['cpu_pct_stat']:.2f} % (stat); "
          f"{typed} keys in {typing_s:.1f} s = {typed / typing_s:.0f} keys/s; "
          f"{walk['wakeups']:.0f} wake-ups/s")
    print(f"{'peak resident memory (VmHWM)':<34} {GOALS['peak_rss']:<10} "
          f"{peak_kb / 1024:.1f} MB (VmRSS now {rss_kb / 1024:.1f} MB)")
    print(f"{'start to mapped window':<34} {'':<10} {fmt_ms(mapped)}")
    look = f"; one look at the window {statistics.median(looks):.1f} ms" if looks else ""
    print(f"{'start to painted window':<34} {GOALS['start_painted']:<10} {fmt_ms(painted)}{look}")
    print(f"{'key to screen (XTEST to pixels)':<34} {'':<10} {fmt_ms(latencies).replace('runs', 'keys')}")
    print(f"{'window class':<34} {'':<10} {wm_class}")
    if args.strace and trace_rows is None:
        print(f"key to screen under strace: skipped, strace said: {traced_presses}")
    elif trace_rows is not None:
        print(f"key to screen under strace ({traced_presses} key presses read; log {trace_log}):")
        for key, put_ms, wait_ms in trace_rows:
            put = "no image sent" if put_ms is None else f"image sent +{put_ms:.2f} ms"
            wait = "no wait seen" if wait_ms is None else f"next wait +{wait_ms:.2f} ms"
            verdict = ("presented before waiting" if put_ms is not None and wait_ms is not None
                       else "nothing to present" if put_ms is None else "?")
            print(f"  key {key!r:<5} read at 0: {put}, {wait}: {verdict}")
    log.close()


if __name__ == "__main__":
    main()
