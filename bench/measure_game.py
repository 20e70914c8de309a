#!/usr/bin/env python3
"""Measures the real game window on an X server beside the bare-Xlib floor.

Run by scripts/bench.sh with DISPLAY set to a private X server (Xvfb). In one run it measures, in
turn, the game on its own X11 backend and the floor program (bench/floor_window.c, in C: the same
window with nothing but Xlib and MIT-SHM), and prints each figure with the floor's and their
ratio. Every figure comes from outside the programs: the kernel's per-process accounting in /proc
(the resident memory of each mapping from smaps), strace's syscall counts, and what an X client
sees of the window (libX11 and libXtst through ctypes). It prints figures and never fails
on a timing; with --write FILE it also puts them into FILE as the block of this script
(bench/figures.py: scripts/bench.sh gives docs/performance.md).

  measure_game.py GAME REPLAY --floor FLOOR [--seconds S] [--strace PATH] [--workdir DIR]
                  [--write FILE]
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

import figures

CAPTION = b"Zozu Velko! v0.1"
CLIENT_W, CLIENT_H = 493, 390
TICK_MS = 90
# Where the character stands at start, with room for the wider ball and stance pictures.
CHARACTER_AREA = (50, 200, 70, 80)  # x, y, w, h in client pixels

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


def mapping_name(path, program):
    """What a mapping of /proc/PID/smaps holds, by its path: a library's file name (its version
    cut: libstdc++.so.6), the program itself, the heap, the stack, memory of no file, or shared
    memory (the MIT-SHM segment, a memfd of wl_shm buffers)."""
    if not path:
        return "anonymous"
    if path.startswith("/SYSV"):
        return "SysV shared memory"
    if path.startswith("/memfd:"):
        return "memfd " + path[len("/memfd:"):].split(" ")[0]
    if path.startswith("["):
        return path
    if os.path.basename(path) == os.path.basename(program):
        return "the program"
    name = os.path.basename(path)
    return re.sub(r"(\.so\.\d+)(\.\d+)+$", r"\1", name)


def resident_by_mapping(pid, program):
    """The resident memory (Rss, kB) of the process by what its mappings hold (mapping_name),
    most first."""
    sizes = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if parts and re.match(r"^[0-9a-f]+-[0-9a-f]+$", parts[0]):
                name = mapping_name(" ".join(parts[5:]), program)
            elif parts and parts[0] == "Rss:" and name is not None:
                sizes[name] = sizes.get(name, 0) + int(parts[1])
    return sorted(((n, kb) for n, kb in sizes.items() if kb), key=lambda item: (-item[1], item[0]))


def fmt_resident(resident, top=12):
    """"libc.so.6 1336, ...; 9 others 120; total 6620" (kB) of resident_by_mapping's list."""
    shown = ", ".join(f"{n} {kb}" for n, kb in resident[:top])
    rest = resident[top:]
    others = f"; {len(rest)} others {sum(kb for _, kb in rest)}" if rest else ""
    return f"{shown}{others}; total {sum(kb for _, kb in resident)}"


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

def expected_start_frame(replay, shot):
    """zozu-replay's shot of the start scene (kept in the file `shot`, which the floor program
    shows), as blue, green and red planes, rows from the top."""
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


def upscaled(planes, s, width=CLIENT_W):
    """The planes of a frame `width` pixels wide with every pixel an s x s block: what a window
    at the whole scale s shows."""
    if s == 1:
        return planes
    out = []
    for plane in planes:
        rows = []
        for y in range(len(plane) // width):
            wide = bytearray(width * s)
            for k in range(s):
                wide[k::s] = plane[y * width:(y + 1) * width]
            rows.append(bytes(wide) * s)
        out.append(b"".join(rows))
    return tuple(out)


# --- Measurements ---------------------------------------------------------------------------------

class Program:
    """One program to measure: its name in the report, its command line and extra environment,
    and the scale its window shows the game at (GDK_SCALE in `env`, say)."""

    def __init__(self, name, argv, env=None, scale=1):
        self.name, self.argv, self.env, self.scale = name, argv, dict(env or {}), scale


def start_game(program, log):
    # The desktop's own GDK_SCALE would scale the window past the frame this waits for: a
    # program is at the scale it names itself, else at 1.
    env = {k: v for k, v in os.environ.items() if k != "GDK_SCALE"}
    env.update(program.env)
    return subprocess.Popen(program.argv, stdout=subprocess.DEVNULL, stderr=log, env=env)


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
    frame (`expected`, at the program's scale); each look at the window takes the last figure,
    which bounds the error of the others."""
    width, height = CLIENT_W * game.scale, CLIENT_H * game.scale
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
                if (attrs.width, attrs.height) == (width, height):
                    planes = x.capture(window, 0, 0, width, height)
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


def walking(pid, seconds):
    """Types '6' and '4' in turn with `xdotool type --delay 15` (about 120 keys a second) for
    `seconds` plus a second before and after; the CPU and wake-ups are taken over `seconds` in
    the middle, so the whole window lies inside the typing. Returns (rates, keys per second)."""
    keys = "64" * int((seconds + 2.0) * 120 / 2)
    t0 = now_ns()
    typist = subprocess.Popen(["xdotool", "type", "--delay", "15", keys], stdout=subprocess.DEVNULL)
    time.sleep(1.0)
    before = proc_sample(pid)
    time.sleep(seconds)
    after = proc_sample(pid)
    typist.wait()
    typing_s = (now_ns() - t0) / 1e9
    if typing_s < seconds + 1.0:
        print(f"note: the typing ended after {typing_s:.1f} s, before the walking window closed")
    return rates(before, after), len(keys) / typing_s


def syscalls_per_key(pid, strace, keys=300):
    """strace -c on the program while xdotool types `keys` keys at the walking pace: every
    system call of the program in that time (ticks included) per key, and the top few."""
    tracer = subprocess.Popen([strace, "-c", "-f", "-p", str(pid)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    first = tracer.stderr.readline()
    if "attached" not in first:
        tracer.wait()
        return None, first.strip()
    time.sleep(0.2)
    subprocess.run(["xdotool", "type", "--delay", "15", "64" * (keys // 2)], check=True,
                   stdout=subprocess.DEVNULL)
    tracer.send_signal(signal.SIGINT)
    _, summary = tracer.communicate()
    calls, top = None, []
    for line in summary.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] == "total":
            calls = int(parts[3])
        elif len(parts) >= 5 and parts[0][0].isdigit() and parts[3].isdigit():
            top.append((int(parts[3]), parts[-1]))
    if calls is None:
        return None, "no strace summary"
    top.sort(reverse=True)
    return calls / keys, ", ".join(f"{name} {n / keys:.1f}" for n, name in top[:4])


def key_latency(x, window, presses, scale=1):
    """Presses '2' and 'e' in turn (each shows another pose) through XTEST; for each, the ms until
    an X client sees the character's pixels change (at the window's scale)."""
    ax, ay, aw, ah = (v * scale for v in CHARACTER_AREA)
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
            # The X connection is the first descriptor of the loop's poll set.
            pm = re.match(r"\[\{fd=(\d+), events=[A-Z|]+\}(?:, \{[^}]*\})*\], \d+, (-?\d+)", args)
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


def measure(x, program, expected, log, args, workdir, is_game):
    """Every figure of one program, from start-up runs and one long-running instance. `expected`
    is the replay's start frame (at scale 1)."""
    expected = upscaled(expected, program.scale)
    mapped, painted, looks = measure_startup(x, program, expected, log, args.startup_runs)
    proc, window, _, first_paint, _ = time_to_window(x, program, expected, log)
    if window is None or first_paint is None:
        stop_game(proc)
        sys.exit(f"measure_game: the {program.name} window did not show its start frame; see "
                 + log.name)
    out = {"mapped": mapped, "painted": painted, "looks": looks}
    try:
        out["wm_class"] = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"],
                                         capture_output=True, text=True).stdout.strip()
        x.focus(window)
        time.sleep(1.0)  # let start-up work settle
        idle0 = proc_sample(proc.pid)
        time.sleep(args.seconds)
        out["idle"] = rates(idle0, proc_sample(proc.pid))
        out["walk"], out["keys_per_s"] = walking(proc.pid, args.seconds)
        time.sleep(1.0)  # come to rest
        if args.strace:
            out["syscalls"], out["syscall_top"] = syscalls_per_key(proc.pid, args.strace)
        if is_game:
            out["latencies"] = key_latency(x, window, 20, program.scale)
            if args.strace:
                out["trace"] = key_to_screen_trace(x, window, proc.pid, args.strace, workdir)
        out["peak_kb"] = proc_status(proc.pid, "VmHWM")
        out["resident"] = resident_by_mapping(proc.pid, program.argv[0])
        out["threads"] = len(os.listdir(f"/proc/{proc.pid}/task"))
    finally:
        stop_game(proc)
    return out


def more_walks(x, programs, expected, log, args, results):
    """Walking rounds 2 to args.rounds, every program in turn, after the one measure() took: one
    walk's CPU on a shared machine moves by a third from run to run, and taking the programs in
    turn puts a change of the machine's load on all of them. Each program's "walk" becomes the
    median of its rounds; "walks" keeps them all."""
    for program in programs:
        results[program.name]["walks"] = [results[program.name]["walk"]]
    for _ in range(args.rounds - 1):
        for program in programs:
            proc, window, _, painted, _ = time_to_window(
                x, program, upscaled(expected, program.scale), log)
            try:
                if window is None or painted is None:
                    sys.exit(f"measure_game: the {program.name} window did not show its start "
                             f"frame; see {log.name}")
                x.focus(window)
                time.sleep(1.0)  # let start-up work settle
                walk, _ = walking(proc.pid, args.seconds)
                results[program.name]["walks"].append(walk)
            finally:
                stop_game(proc)
    for program in programs:
        r = results[program.name]
        r["walk"] = {k: statistics.median(w[k] for w in r["walks"]) for k in r["walks"][0]}


def walk_ratios(own, floor):
    """The game's walking CPU over the floor's, round by round."""
    return [g["cpu_pct_ns"] / f["cpu_pct_ns"]
            for g, f in zip(own.get("walks", []), floor.get("walks", [])) if f["cpu_pct_ns"]]


# Debian's shared C++ runtime: libstdc++ brings libm and libgcc_s with it.
CXX_RUNTIME = "libstdc++.so.6"
CXX_RUNTIME_LIBS = ("libstdc++.so.6", "libm.so.6", "libgcc_s.so.1")


def cxx_runtime_cost(binary, start, stop):
    """What loading the shared C++ runtime costs a program that does nothing with it: the floor
    (whose executable is `binary`) started alone and with CXX_RUNTIME preloaded, each until its
    start frame shows and half a second after. start(env) starts it with `env` added to its
    environment and returns (process, None) once the start frame shows or (process, the line
    that says why not); stop(process) ends it. Returns (peak kB alone, peak kB with the runtime,
    resident_by_mapping of the libraries the runtime added)."""
    peaks, added = [], []
    for env in ({}, {"LD_PRELOAD": CXX_RUNTIME}):
        proc, failure = start(env)
        try:
            if failure:
                sys.exit(failure)
            time.sleep(0.5)
            peaks.append(proc_status(proc.pid, "VmHWM"))
            if env:
                added = [(n, kb) for n, kb in resident_by_mapping(proc.pid, binary)
                         if n in CXX_RUNTIME_LIBS]
        finally:
            stop(proc)
    return peaks[0], peaks[1], added


def fmt_cxx_runtime(cost):
    """One line on cxx_runtime_cost's result."""
    alone, loaded, added = cost
    parts = ", ".join(f"{n} {kb}" for n, kb in added)
    return (f"the floor with Debian's shared C++ runtime loaded (LD_PRELOAD={CXX_RUNTIME}), "
            f"doing nothing with it: peak RSS {loaded / 1024:.2f} MB against {alone / 1024:.2f} "
            f"MB, {(loaded - alone) / 1024:+.2f} MB; resident kB: {parts}")


# Each compared figure: label, how to get it from a program's results, its unit, and the goal
# for the ratio of the own X11 backend to the floor (None where there is none).
FIGURES = [
    ("walking CPU, % of a core (median)", lambda r: r["walk"]["cpu_pct_ns"], "%", "<= 1.3x"),
    ("wake-ups a second while walking", lambda r: r["walk"]["wakeups"], "/s", None),
    ("syscalls per key (strace -c)", lambda r: r.get("syscalls"), "", None),
    ("idle CPU, % of a core", lambda r: r["idle"]["cpu_pct_ns"], "%", "<= 1.0x"),
    ("idle wake-ups a second", lambda r: r["idle"]["wakeups"], "/s", None),
    ("peak RSS (VmHWM), MB", lambda r: r["peak_kb"] / 1024, "MB", "<= 1.5x"),
    ("start to mapped, ms (median)", lambda r: median(r["mapped"]), "ms", None),
    ("start to painted frame, ms (median)", lambda r: median(r["painted"]), "ms", "<= 1.5x"),
]


def median(values):
    return statistics.median(values) if values else None


def fmt(value):
    if value is None:
        return "-"
    return f"{value:.3f}" if abs(value) < 1 else f"{value:.2f}" if abs(value) < 100 else f"{value:.0f}"


def ratio(value, floor):
    if value is None or not floor:
        return "-"
    return f"{value / floor:.2f}x"


def print_game_details(name, r):
    print(f"{name}: walking {r['keys_per_s']:.0f} keys/s; {r['threads']} threads; "
          f"{r['wm_class'] or 'no WM_CLASS'}")
    if r.get("syscall_top"):
        print(f"  syscalls per key by call: {r['syscall_top']}")
    print(f"  start to painted: {fmt_ms(r['painted'])}"
          + (f"; one look at the window {statistics.median(r['looks']):.1f} ms" if r["looks"] else ""))
    print(f"  key to screen (XTEST to pixels): {fmt_ms(r.get('latencies', [])).replace('runs', 'keys')}")
    trace = r.get("trace")
    if trace is None:
        return
    rows, presses, log = trace
    if rows is None:
        print(f"  key to screen under strace: skipped, strace said: {presses}")
        return
    print(f"  key to screen under strace ({presses} key presses read; log {log}):")
    for key, put_ms, wait_ms in rows:
        put = "no image sent" if put_ms is None else f"image sent +{put_ms:.2f} ms"
        wait = "no wait seen" if wait_ms is None else f"next wait +{wait_ms:.2f} ms"
        verdict = ("presented before waiting" if put_ms is not None and wait_ms is not None
                   else "nothing to present" if put_ms is None else "?")
        print(f"    key {key!r:<5} read at 0: {put}, {wait}: {verdict}")


def trace_summary(trace):
    """One line on the traced key-to-screen order, or None where it was not traced."""
    if trace is None:
        return None
    rows, presses, _ = trace
    if rows is None:
        return f"key to screen under strace: not traced ({presses})"
    posed = [r for r in rows if r[0] != "x"]
    first = sum(1 for _, put, wait in posed if put is not None and wait is not None)
    ignored = [r for r in rows if r[0] == "x"]
    ignored_sent = "no image" if all(p is None for _, p, _ in ignored) else "an image"
    return (f"key to screen under strace ({presses} key presses read): {first} of the "
            f"{len(posed)} pose keys had their image sent before the loop waited again; the "
            f"ignored key sent {ignored_sent}")


def markdown(results, seconds, runs, load):
    """The block for the documentation: the table of figures, the details, and the measured line."""
    own, floor = results["x11"], results["floor"]
    lines = ["| figure | X11 backend | floor | ratio | goal |", "|---|---|---|---|---|"]
    for label, get, _, goal in FIGURES:
        lines.append(f"| {label} | {fmt(get(own))} | {fmt(get(floor))} | "
                     f"{ratio(get(own), get(floor))} | {goal or ''} |")
    latencies = own.get("latencies", [])
    if latencies:
        lines.append(f"| key to pixels on screen (XTEST to an X client), ms (median of "
                     f"{len(latencies)}) | {fmt(statistics.median(latencies))} | | | |")
    lines.append("")
    ratios = walk_ratios(own, floor)
    if ratios:
        lines.append("- walking CPU ratio round by round: "
                     + ", ".join(f"{v:.2f}x" for v in ratios))
    for name, r in (("game", own), ("floor", floor)):
        parts = [f"walking {r['keys_per_s']:.0f} keys/s", f"{r['threads']} threads",
                 f"start to painted {fmt_ms(r['painted'])}"]
        if r.get("syscall_top"):
            parts.append(f"syscalls per key by call: {r['syscall_top']}")
        lines.append(f"- {name}: " + "; ".join(parts))
    for name, r in (("game", own), ("floor", floor)):
        if r.get("resident"):
            lines.append(f"- {name} resident at the end by mapping, kB: {fmt_resident(r['resident'])}")
    if results.get("cxx_runtime"):
        lines.append(f"- {fmt_cxx_runtime(results['cxx_runtime'])}")
    summary = trace_summary(own.get("trace"))
    if summary:
        lines.append(f"- {summary}")
    rounds = len(own.get("walks", [])) or 1
    lines += ["", figures.measured_line(
        "bench/measure_game.py", load,
        f" (idle {seconds:g} s, walking {rounds} rounds of {seconds:g} s, {runs} starts, of "
        f"the game and the floor in turn in one run)")]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("game")
    parser.add_argument("replay")
    parser.add_argument("--floor", required=True, help="the floor program (zv_floor_window)")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=3, help="walking rounds of each program")
    parser.add_argument("--strace", default=None, help="count and trace syscalls with it")
    parser.add_argument("--workdir", default=None, help="keep the logs here (default: a new temp dir)")
    parser.add_argument("--write", metavar="FILE", help="put the figures into FILE's block too")
    args = parser.parse_args()
    load = os.getloadavg()[0]

    x = Display()
    workdir = args.workdir or tempfile.mkdtemp(prefix="zv-measure-")
    os.makedirs(workdir, exist_ok=True)
    start_bmp = os.path.join(workdir, "start.bmp")
    expected = expected_start_frame(args.replay, start_bmp)
    log = open(os.path.join(workdir, "programs-stderr.txt"), "w")

    programs = [Program("x11", [args.game]),
                Program("floor", [args.floor, start_bmp])]
    results = {}
    for program in programs:
        print(f"measuring {program.name}: {' '.join(program.argv)} "
              f"{' '.join(f'{k}={v}' for k, v in program.env.items())}", flush=True)
        results[program.name] = measure(x, program, expected, log, args, workdir,
                                        program.name != "floor")
    if args.rounds > 1:
        print(f"walking rounds 2 to {args.rounds}, the game and the floor in turn", flush=True)
        more_walks(x, programs, expected, log, args, results)
    print("measuring the floor with the shared C++ runtime loaded", flush=True)
    floor_program = programs[1]

    def start_floor(env):
        program = Program(floor_program.name, floor_program.argv, env)
        proc, window, _, painted, _ = time_to_window(x, program, expected, log)
        if window is None or painted is None:
            return proc, "measure_game: the floor did not show its start frame; see " + log.name
        return proc, None

    results["cxx_runtime"] = cxx_runtime_cost(floor_program.argv[0], start_floor, stop_game)
    log.close()

    floor = results["floor"]
    print()
    print(f"{'figure':<38} {'x11':>9} {'floor':>9} {'ratio':>7} {'goal':>8}")
    for label, get, _, goal in FIGURES:
        f = get(floor)
        own = get(results["x11"])
        print(f"{label:<38} {fmt(own):>9} {fmt(f):>9} {ratio(own, f):>7} {goal or '':>8}")
    ratios = walk_ratios(results["x11"], floor)
    if ratios:
        print("walking CPU ratio round by round: " + ", ".join(f"{v:.2f}x" for v in ratios))
    print()
    print_game_details("x11", results["x11"])
    for name in ("x11", "floor"):
        print(f"{name} resident at the end by mapping, kB: {fmt_resident(results[name]['resident'])}")
    print(fmt_cxx_runtime(results["cxx_runtime"]))
    if floor.get("syscall_top"):
        print(f"floor: syscalls per key by call: {floor['syscall_top']}")
    if args.write:
        figures.write_block(args.write, "bench/measure_game.py",
                            markdown(results, args.seconds, args.startup_runs, load))
        print(f"written into {args.write}")


if __name__ == "__main__":
    main()
