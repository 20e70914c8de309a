"""End-to-end harness: X servers, window manager, game processes, X tools, screenshots, replay renders."""
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import zlib

CAPTION = "Zozu Velko! v0.1"
CLIENT_W, CLIENT_H = 493, 390
START_X, START_Y = 72, 98
TICK_S = 0.090
WHITE = (255, 255, 255)
RING_GREY = (192, 192, 192)
# On a loaded 2-core CI machine everything may take many times longer than here; these bound
# waits for things that must happen, never how fast they happen.
SETTLE_TIMEOUT_S = 15.0
WINDOW_TIMEOUT_S = 30.0

_LIBC = ctypes.CDLL("libc.so.6", use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child between fork and exec: if the harness is killed (a CTest timeout sends
    # SIGKILL), the kernel kills the X server, the window manager and the game with it.
    _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class CaseFailure(Exception):
    """A check of the game failed; the message says what was done and what was seen."""


class CaseSkipped(Exception):
    """A tool the case needs is missing; the message names it. The case exits with 77."""


# --------------------------------------------------------------------------------------------
# The programs a case runs. Each case declares them with @needs(...); run_case.py skips a case
# (CTest's exit code 77) where one is missing, naming the missing ones and their packages once,
# so that a build machine without a display or these tools reports skips, not failures.
# --------------------------------------------------------------------------------------------
# An X server, and the game's window found, measured and shot.
X_TOOLS = ("Xvfb", "xdotool", "xwd", "xwininfo", "xprop")
# The same under openbox, whose start XServer.start_openbox awaits with an xlogo window.
WM_TOOLS = X_TOOLS + ("openbox", "xlogo")
# The Debian package of each program, by its name (on PATH, or the last part of a path).
PACKAGES = {"Xvfb": "xvfb", "xdotool": "xdotool", "xwd": "x11-apps", "xlogo": "x11-apps",
            "xwininfo": "x11-utils", "xprop": "x11-utils", "openbox": "openbox",
            "wmctrl": "wmctrl", "setxkbmap": "x11-xkb-utils", "weston": "weston",
            "xrdb": "x11-xserver-utils", "xsettingsd": "xsettingsd",
            "Xwayland": "xwayland",
            "chromium": "chromium", "firefox-esr": "firefox-esr", "wine64": "wine64",
            "wineserver": "wine64"}


def needs(*tools):
    """Declares the programs a case runs: `@needs(*WM_TOOLS, "wmctrl")` above its function."""
    def declare(case):
        case.tools = tuple(dict.fromkeys(tools))
        return case
    return declare


def missing_tools(tools):
    """Those of `tools` this machine lacks: names are looked up on PATH, absolute paths as given."""
    return [t for t in tools
            if not (os.access(t, os.X_OK) if os.path.isabs(t) else shutil.which(t))]


def describe_missing(missing):
    """One line naming the missing programs and the Debian packages that have them."""
    packages = sorted({PACKAGES.get(os.path.basename(t), "?") for t in missing})
    return f"{', '.join(missing)} not found (Debian: {' '.join(packages)})"


def log(msg):
    now = time.time()
    print(f"[{time.strftime('%H:%M:%S', time.localtime(now))}.{int(now * 1000) % 1000:03d}] {msg}",
          flush=True)


# --------------------------------------------------------------------------------------------
# Images: RGB bytes, rows from the top, 3 bytes per pixel.
# --------------------------------------------------------------------------------------------
class Image:
    __slots__ = ("width", "height", "rgb")

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError(f"{width}x{height} image needs {width * height * 3} bytes, got {len(rgb)}")
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def __eq__(self, other):
        return (isinstance(other, Image) and self.width == other.width
                and self.height == other.height and self.rgb == other.rgb)

    def __hash__(self):
        return hash((self.width, self.height, self.rgb))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        base = y * self.width * 3
        return self.rgb[base + x0 * 3: base + x1 * 3]

    def crop(self, x, y, w, h):
        if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
            raise ValueError(f"crop {w}x{h}+{x}+{y} outside {self.width}x{self.height}")
        return Image(w, h, b"".join(self.row(yy, x, x + w) for yy in range(y, y + h)))

    def upscale(self, s):
        """This image with every pixel an s x s block (nearest neighbour): the frame of a backend
        that presents at the whole scale s."""
        if s == 1:
            return self
        out = []
        for y in range(self.height):
            src, wide = self.row(y), bytearray(self.width * 3 * s)
            for k in range(s):
                for c in range(3):
                    wide[3 * k + c::3 * s] = src[c::3]
            out.append(bytes(wide) * s)
        return Image(self.width * s, self.height * s, b"".join(out))

    def paste(self, sprite, x, y):
        """A copy with `sprite` drawn opaque at (x, y), clipped to this image."""
        out = bytearray(self.rgb)
        x0, x1 = max(0, x), min(self.width, x + sprite.width)
        for sy in range(sprite.height):
            yy = y + sy
            if 0 <= yy < self.height and x0 < x1:
                d = (yy * self.width + x0) * 3
                out[d:d + (x1 - x0) * 3] = sprite.row(sy, x0 - x, x1 - x)
        return Image(self.width, self.height, out)

    def is_uniform(self, colour, x0=0, y0=0, x1=None, y1=None):
        """True when every pixel of the area [x0,x1) x [y0,y1) is `colour`."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        if x1 <= x0 or y1 <= y0:
            return True
        line = bytes(colour) * (x1 - x0)
        return all(self.row(y, x0, x1) == line for y in range(y0, y1))

    def diff(self, other):
        """(count, bbox, samples) of the pixels that differ; bbox is (x, y, w, h) or None."""
        if (self.width, self.height) != (other.width, other.height):
            return (None, None, [f"size {self.width}x{self.height} vs {other.width}x{other.height}"])
        count, xs, ys, samples = 0, [], [], []
        for y in range(self.height):
            a, b = self.row(y), other.row(y)
            if a == b:
                continue
            for x in range(self.width):
                if a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3]:
                    count += 1
                    xs.append(x)
                    ys.append(y)
                    if len(samples) < 5:
                        samples.append(f"({x},{y}) {tuple(a[x * 3:x * 3 + 3])} vs {tuple(b[x * 3:x * 3 + 3])}")
        if not count:
            return (0, None, [])
        return (count, (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1), samples)

    def describe_diff(self, other, self_name="window", other_name="replay"):
        count, bbox, samples = self.diff(other)
        if count is None:
            return f"{self_name} and {other_name} differ in {samples[0]}"
        return (f"{count} pixels differ ({self_name} vs {other_name}), bounding box "
                f"{bbox[2]}x{bbox[3]}+{bbox[0]}+{bbox[1]}; e.g. " + "; ".join(samples))

    def write_png(self, path):
        raw = b"".join(b"\x00" + self.row(y) for y in range(self.height))

        def chunk(tag, data):
            return (struct.pack(">I", len(data)) + tag + data
                    + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def parse_bmp(data):
    """A 24-bit uncompressed BMP (bottom-up or top-down rows, BGR, rows padded to 4 bytes)."""
    if data[:2] != b"BM" or len(data) < 54:
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    if header_size < 40 or planes != 1 or bpp != 24 or compression != 0 or width <= 0 or height == 0:
        raise ValueError(f"unsupported BMP: header {header_size}, {bpp} bpp, compression {compression}")
    bottom_up = height > 0
    height = abs(height)
    stride = (width * 3 + 3) // 4 * 4
    if offset + stride * height > len(data):
        raise ValueError("BMP pixel data is truncated")
    rows = []
    for y in range(height):
        src_y = height - 1 - y if bottom_up else y
        bgr = data[offset + src_y * stride: offset + src_y * stride + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return Image(width, height, b"".join(rows))


_XWD_FIELDS = ("header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height "
               "xoffset byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel "
               "bytes_per_line visual_class red_mask green_mask blue_mask bits_per_rgb "
               "colormap_entries ncolors window_width window_height window_x window_y "
               "window_bdrwidth").split()
_DIRECT_COLOR, _TRUE_COLOR = 5, 4


def _mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def parse_xwd(data):
    """An XWD dump in ZPixmap form with 24 or 32 bits per pixel, TrueColor or DirectColor.

    The header and colour map are big-endian; the pixels are in the dump's byte order. For
    DirectColor each channel goes through the dumped colour map, as the server would show it.
    """
    if len(data) < 100:
        raise ValueError("XWD dump is too short")
    h = dict(zip(_XWD_FIELDS, struct.unpack_from(">25I", data, 0)))
    if h["file_version"] != 7 or h["pixmap_format"] != 2:
        raise ValueError(f"unsupported XWD: version {h['file_version']}, format {h['pixmap_format']}")
    if h["visual_class"] not in (_TRUE_COLOR, _DIRECT_COLOR):
        raise ValueError(f"unsupported XWD visual class {h['visual_class']}")
    width, height, bpl = h["pixmap_width"], h["pixmap_height"], h["bytes_per_line"]
    # Lines may hold more than the pixels (xwd -root writes packed 24-bit pixels in lines of
    # four bytes per pixel): bits_per_pixel sizes a pixel, bytes_per_line only steps a line.
    if h["bits_per_pixel"] not in (24, 32):
        raise ValueError(f"unsupported XWD depth: {h['bits_per_pixel']} bits per pixel")
    bypp = h["bits_per_pixel"] // 8
    if bpl < width * bypp:
        raise ValueError(f"XWD lines of {bpl} bytes cannot hold {width} pixels of {bypp} bytes")
    cmap_at = h["header_size"]
    pix_at = cmap_at + 12 * h["ncolors"]
    if pix_at + bpl * height > len(data):
        raise ValueError("XWD pixel data is truncated")
    lsb = h["byte_order"] == 0
    masks = (h["red_mask"], h["green_mask"], h["blue_mask"])
    shifts = [_mask_shift(m) for m in masks]
    tables = None
    if h["visual_class"] == _DIRECT_COLOR and h["ncolors"] >= 256:
        cmap = [struct.unpack_from(">IHHHBB", data, cmap_at + 12 * i) for i in range(h["ncolors"])]
        tables = []
        for channel, (shift, bits) in enumerate(shifts):
            table = bytearray(256)
            for entry in cmap:
                index = (entry[0] >> shift) & bits
                if index < 256:
                    table[index] = entry[1 + channel] >> 8
            tables.append(bytes(table))
        if all(t == bytes(range(256)) for t in tables):
            tables = None
    fast = all(bits == 0xFF and shift % 8 == 0 for shift, bits in shifts)
    out = []
    for y in range(height):
        line = data[pix_at + y * bpl: pix_at + y * bpl + width * bypp]
        if fast:
            # Byte index of each channel inside one pixel unit.
            idx = [(s // 8) if lsb else (bypp - 1 - s // 8) for s, _ in shifts]
            rgb = bytearray(width * 3)
            for c in range(3):
                rgb[c::3] = line[idx[c]::bypp]
        else:
            rgb = bytearray()
            for x in range(width):
                unit = line[x * bypp:(x + 1) * bypp]
                v = int.from_bytes(unit, "little" if lsb else "big")
                # The nearest 8-bit value: a 10-bit channel holds each 8-bit value as its own
                # top bits repeated below it, which rounding (not truncating) gives back.
                rgb += bytes((((v >> s) & b) * 255 + b // 2) // b for s, b in shifts)
        if tables:
            rgb = bytearray(rgb)
            for c in range(3):
                rgb[c::3] = bytes(rgb[c::3]).translate(tables[c])
        out.append(bytes(rgb))
    return Image(width, height, b"".join(out))


# --------------------------------------------------------------------------------------------
# Locating the character in a screenshot.
# --------------------------------------------------------------------------------------------
def locate(frame, background, sprite, wildcard=None):
    """Positions (x, y) where `frame` shows `sprite` over `background` and nothing else changed.

    Pixels of `frame` equal to `wildcard` (the ring's colour) are allowed anywhere. The sprite
    may be clipped by the frame's edges. Returns every matching position.
    """
    xs, ys = [], []
    wc = bytes(wildcard) if wildcard else None
    for y in range(frame.height):
        a, b = frame.row(y), background.row(y)
        if a == b:
            continue
        for x in range(frame.width):
            p = a[x * 3:x * 3 + 3]
            if p != b[x * 3:x * 3 + 3] and p != wc:
                xs.append(x)
                ys.append(y)
    if not xs:
        return []
    bx0, by0, bx1, by1 = min(xs), min(ys), max(xs) + 1, max(ys) + 1
    if bx1 - bx0 > sprite.width or by1 - by0 > sprite.height:
        return []
    found = []
    for y in range(by1 - sprite.height, by0 + 1):
        for x in range(bx1 - sprite.width, bx0 + 1):
            if _sprite_matches(frame, sprite, x, y, wc):
                found.append((x, y))
    return found


def _sprite_matches(frame, sprite, x, y, wc):
    x0, x1 = max(0, x), min(frame.width, x + sprite.width)
    if x0 >= x1:
        return False
    for sy in range(sprite.height):
        fy = y + sy
        if not 0 <= fy < frame.height:
            continue
        got, want = frame.row(fy, x0, x1), sprite.row(sy, x0 - x, x1 - x)
        if got == want:
            continue
        if wc is None:
            return False
        for i in range(0, len(got), 3):
            if got[i:i + 3] != want[i:i + 3] and got[i:i + 3] != wc:
                return False
    return True


# --------------------------------------------------------------------------------------------
# The headless driver.
# --------------------------------------------------------------------------------------------
class Replay:
    """Runs zozu-replay scripts; `shot NAME` lines come back as Images, `state` lines as dicts."""

    def __init__(self, exe, workdir):
        self.exe = exe
        self.dir = tempfile.mkdtemp(prefix="replay-", dir=workdir)
        self._n = 0

    def run(self, lines):
        import json
        self._n += 1
        names, script = [], []
        for line in lines:
            if line.startswith("shot "):
                name = line[5:]
                names.append(name)
                script.append(f"shot {self.dir}/{self._n}-{len(names)}.bmp")
            else:
                script.append(line)
        p = subprocess.run([self.exe], input="\n".join(script) + "\n", capture_output=True,
                           text=True, timeout=60)
        if p.returncode != 0:
            raise CaseFailure(f"zozu-replay failed ({p.returncode}): {p.stderr.strip()}\nscript: {script}")
        shots = {}
        for i, name in enumerate(names, 1):
            path = f"{self.dir}/{self._n}-{i}.bmp"
            with open(path, "rb") as f:
                shots[name] = parse_bmp(f.read())
            os.unlink(path)
        states = [json.loads(s) for s in p.stdout.splitlines() if s.strip()]
        return shots, states

    def shot(self, lines):
        return self.run(list(lines) + ["shot final"])[0]["final"]

    def shot_and_state(self, lines):
        shots, states = self.run(list(lines) + ["shot final", "state"])
        return shots["final"], states[-1]


def settled_script(keys):
    """Replay lines for typing each key and letting its motion come to rest."""
    lines = []
    for k in keys:
        lines += [f"type {k}", "tick 100"]
    return lines


class SceneModel:
    """What the replay says the character and the window look like, for locating U in screenshots."""

    # Key sequences that leave U showing each picture it can show (index 2 is never shown).
    PICTURE_SCRIPTS = {
        "picR3": [], "picR5": ["type 6"], "picR1": ["type 66", "tick"], "picR0": ["type 2"],
        "picR4": ["type e"], "picL5": ["type 4"], "picL1": ["type 44", "tick"],
        "picL3": ["type 4", "tick 100"], "picL0": ["type 4", "tick 100", "type 2"],
        "picL4": ["type 4", "tick 100", "type e"],
    }

    def __init__(self, replay):
        self.replay = replay
        self.start, self.start_state = replay.shot_and_state([])
        # Three full-speed walks take U past the right edge: the window without the character.
        self.background, far = replay.shot_and_state(["type " + "6" * 21, "tick 100"] * 3)
        if far["left"] < CLIENT_W:
            raise CaseFailure(f"replay: U should have left the window, state {far}")
        self.sprites = {}
        for name, lines in self.PICTURE_SCRIPTS.items():
            shot, st = replay.shot_and_state(lines)
            if st["picture"] != name:
                raise CaseFailure(f"replay: script {lines} shows {st['picture']}, not {name}")
            self.sprites[name] = shot.crop(st["left"], st["top"], st["width"], st["height"])

    def find_u(self, frame, wildcard=None, names=None):
        """[(picture, x, y)] for every picture and place that explains `frame` exactly."""
        hits = []
        for name in names or self.sprites:
            for x, y in locate(frame, self.background, self.sprites[name], wildcard):
                hits.append((name, x, y))
        return hits

    def consistent(self, frame):
        """(picture, x, y) when `frame` is the background with U drawn once (maybe clipped), else None."""
        hits = self.find_u(frame)
        places = {(x, y) for _, x, y in hits}
        if len(places) != 1:
            return None
        return hits[0]


# --------------------------------------------------------------------------------------------
# Processes and X tools.
# --------------------------------------------------------------------------------------------
def proc_status(pid, field):
    """A numeric field of /proc/PID/status in kB (VmRSS, VmHWM...), or None if gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None


def proc_cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def proc_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


_XLIBS = {}


def _xlibs():
    """libX11 and libXtst through ctypes, loaded once."""
    if not _XLIBS:
        x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        _XLIBS.update(x11=x11, xtst=xtst)
    return _XLIBS["x11"], _XLIBS["xtst"]


def xtest_keys(display, events):
    """Sends (key code, down) events through XTEST on `display` and waits until the server has
    taken them (XSync): a window then gets them before anything a later request causes."""
    x11, xtst = _xlibs()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise CaseFailure(f"harness: cannot open {display} to type through XTEST")
    try:
        for code, down in events:
            xtst.XTestFakeKeyEvent(dpy, code, 1 if down else 0, 0)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def selection_owner(display, name):
    """The window owning the selection `name` on `display`, 0 when it has no owner."""
    x11, _ = _xlibs()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise CaseFailure(f"harness: cannot open {display} to ask who owns {name}")
    try:
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, name.encode(), 0))
    finally:
        x11.XCloseDisplay(dpy)


def set_atom_list(display, wid, prop, names):
    """Sets the window property `prop` to the list of atoms `names` (type ATOM), as a window
    manager sets _NET_WM_ALLOWED_ACTIONS (xprop -set writes only one atom)."""
    x11, _ = _xlibs()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise CaseFailure(f"harness: cannot open {display} to set {prop}")
    try:
        values = (ctypes.c_ulong * len(names))(*(x11.XInternAtom(dpy, n.encode(), 0) for n in names))
        x11.XChangeProperty(dpy, wid, x11.XInternAtom(dpy, prop.encode(), 0), 4, 32, 0, values,
                            len(names))  # XA_ATOM, PropModeReplace
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


class Session:
    """Owns every process a case starts and stops them all, whatever happens."""

    def __init__(self, game_exe, replay_exe, workdir, game_env=None, launcher=None):
        self.game_exe = game_exe
        # Variables set for every game process on top of the X server's environment.
        self.game_env = dict(game_env or {})
        # How the game is started (backend_wine.py): None runs the program itself.
        self.launcher = launcher
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.replay = Replay(replay_exe, workdir)
        self._procs = []
        self._servers = []
        self._cleanups = []
        self._runtime_dirs = []
        self._n = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop_all()
        for path in self._runtime_dirs:
            shutil.rmtree(path, ignore_errors=True)
        return False

    def runtime_dir(self):
        """A new private (0700) folder for sockets, as XDG_RUNTIME_DIR, removed with the session.

        In /tmp, never under the work folder: a Unix socket's path has at most 107 bytes, which a
        checkout in a deep folder passes (weston's socket under the build tree did)."""
        path = tempfile.mkdtemp(prefix="zv-run-", dir="/tmp")
        os.chmod(path, 0o700)
        self._runtime_dirs.append(path)
        return path

    def spawn(self, name, argv, env=None, pass_fds=()):
        self._n += 1
        out = open(os.path.join(self.workdir, f"{self._n:02d}-{name}.out"), "wb")
        err_path = os.path.join(self.workdir, f"{self._n:02d}-{name}.err")
        err = open(err_path, "wb")
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                             pass_fds=pass_fds, preexec_fn=_die_with_parent)
        out.close()
        err.close()
        p.name, p.err_path = name, err_path
        self._procs.append(p)
        return p

    def stop(self, p, grace=3.0):
        if p.poll() is not None:
            return p.returncode
        try:
            p.send_signal(signal.SIGCONT)
            p.terminate()
            p.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(timeout=10)
        except ProcessLookupError:
            pass
        return p.returncode

    def run_game_to_exit(self, env, timeout=15.0):
        """Runs the game with `env` (plus the session's game environment) where it should refuse to
        start. Returns (exit code, non-blank stderr lines, stdout, seconds), or None if it is
        still running after `timeout`."""
        t0 = time.monotonic()
        try:
            p = subprocess.run([self.game_exe], env=dict(env, **self.game_env), capture_output=True,
                               text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None
        lines = [l for l in p.stderr.splitlines() if l.strip()]
        return p.returncode, lines, p.stdout, time.monotonic() - t0

    def stop_all(self):
        for p in reversed(self._procs):
            self.stop(p)
        self._procs.clear()
        for server in self._servers:
            server.remove_stale_files()
        self._servers.clear()
        while self._cleanups:
            self._cleanups.pop()()

    def at_stop(self, cleanup):
        """Has stop_all call `cleanup()` once the processes have ended (last added, first called)."""
        self._cleanups.append(cleanup)

    def private_dir(self):
        """A new folder of mode 0700 with a short path in /tmp, removed by stop_all: for
        sockets (a Unix socket's path may be at most 107 bytes, the build tree's path may be
        longer) and the runtime folders that hold them."""
        path = tempfile.mkdtemp(prefix="zv", dir="/tmp")
        self.at_stop(lambda: shutil.rmtree(path, ignore_errors=True))
        return path

    def save(self, image, name):
        path = os.path.join(self.workdir, name + ".png")
        image.write_png(path)
        return path

    # ---- servers ----
    def xserver(self, depth=24, extra_args=(), size="1024x768"):
        """Starts Xvfb on a display number it picks itself (free, so tests can run in parallel)."""
        r, w = os.pipe()
        try:
            p = self.spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{size}x{depth}",
                                    "-nolisten", "tcp", "-noreset", *extra_args], pass_fds=(w,))
        finally:
            os.close(w)
        buf, deadline = b"", time.monotonic() + WINDOW_TIMEOUT_S
        try:
            while not buf.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or p.poll() is not None:
                    raise CaseFailure(f"Xvfb did not start: {read_text(p.err_path)}")
                ready, _, _ = select.select([r], [], [], min(left, 0.5))
                if ready:
                    chunk = os.read(r, 64)
                    if not chunk:
                        raise CaseFailure(f"Xvfb closed its display pipe: {read_text(p.err_path)}")
                    buf += chunk
        finally:
            os.close(r)
        display = ":" + buf.decode().strip()
        log(f"Xvfb {display} (pid {p.pid})")
        server = XServer(self, p, display)
        self._servers.append(server)
        if self.launcher is not None and self.launcher.needs_wm:
            server.start_openbox()
        return server


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except FileNotFoundError:
        return ""


def base_env(display=None):
    # GDK_SCALE of the desktop the suite runs on would scale every window: a case sets it itself.
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY", "GDK_SCALE")}
    if display is not None:
        env["DISPLAY"] = display
    return env


class XServer:
    def __init__(self, session, proc, display):
        self.session, self.proc, self.display = session, proc, display
        self.env = base_env(display)
        self.openbox = None

    def kill(self, sig):
        """Ends the server with `sig`, then removes the socket a SIGKILL leaves behind."""
        self.proc.send_signal(sig)
        self.proc.wait(timeout=10)
        log(f"Xvfb {self.display} ended by {signal.Signals(sig).name}")
        self.remove_stale_files()

    def remove_stale_files(self):
        """Removes the socket file (and lock file) a killed server left, unless a live one owns it now.

        Started with -displayfd, Xvfb keeps no lock file; another test's server may have taken
        the number since, so the socket is removed only when nothing answers on it.
        """
        if self.proc.poll() is None:
            return
        n = self.display[1:]
        path = f"/tmp/.X11-unix/X{n}"
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(path)
            return  # a live server listens there now
        except ConnectionRefusedError:
            pass
        except OSError:
            return
        finally:
            probe.close()
        lock = f"/tmp/.X{n}-lock"
        try:
            with open(lock) as f:
                os.kill(int(f.read().strip()), 0)
            return  # the lock names a live process
        except (OSError, ValueError):
            pass
        for stale in (path, lock):
            try:
                os.unlink(stale)
            except FileNotFoundError:
                pass

    def tool(self, *argv, timeout=20, check=True):
        p = subprocess.run(list(argv), env=self.env, capture_output=True, text=True,
                           timeout=timeout, stdin=subprocess.DEVNULL)
        if check and p.returncode != 0:
            raise CaseFailure(f"{' '.join(argv)} failed ({p.returncode}): {p.stderr.strip()}")
        return p

    def start_openbox(self):
        if self.openbox is not None and self.openbox.poll() is None:
            return self.openbox  # already managing this server (a launcher that needs a WM)
        cfg = tempfile.mkdtemp(prefix="openbox-", dir=self.session.workdir)
        env = dict(self.env, XDG_CONFIG_HOME=cfg, XDG_CACHE_HOME=cfg, XDG_DATA_HOME=cfg)
        p = self.session.spawn("openbox", ["openbox", "--sm-disable"], env=env)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while time.monotonic() < deadline:
            if p.poll() is not None:
                raise CaseFailure(f"openbox exited ({p.returncode}): {read_text(p.err_path)}")
            out = self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout
            m = re.search(r"window id # (0x[0-9a-f]+)", out)
            if m:
                name = self.tool("xprop", "-id", m.group(1), "_NET_WM_NAME", check=False).stdout
                if "Openbox" in name:
                    self.wait_managing(p)
                    log(f"openbox ready (pid {p.pid})")
                    self.openbox = p
                    return p
            time.sleep(0.1)
        raise CaseFailure("openbox did not become ready")

    def wait_managing(self, wm, keep=False):
        """Waits until the window manager process `wm` manages a probe window (sets its
        WM_STATE). Managers name themselves on the root window before they have finished
        starting, and a window mapped in between may stay unmapped for good. With `keep` the
        probe stays open until the session stops (xfwm4 may die of a window that goes away
        just after it took it in)."""
        for attempt in range(1, 6):
            managed = False
            probe = self.session.spawn("probe", ["xlogo", "-title", "zv-wm-probe",
                                                 "-geometry", "40x40+900+700"], env=self.env)
            deadline = time.monotonic() + 5.0
            try:
                while time.monotonic() < deadline:
                    if wm.poll() is not None:
                        raise CaseFailure(f"{wm.name} exited ({wm.returncode}): "
                                          f"{read_text(wm.err_path)[-2000:]}")
                    ids = self.tool("xdotool", "search", "--onlyvisible", "--name",
                                    "^zv-wm-probe$", check=False).stdout.split()
                    if ids and "Normal" in self.xprop(ids[0], "WM_STATE"):
                        managed = True
                        return
                    time.sleep(0.05)
            finally:
                if not (keep and managed):
                    self.session.stop(probe)
            log(f"{wm.name} did not manage the probe window (attempt {attempt}); another one")
        raise CaseFailure(f"{wm.name} did not manage a probe window in 5 attempts")

    def start_game(self, exe=None, wrapper=(), env=None):
        """Starts the game; `wrapper` is a command that execs it in place (same process id);
        `env` adds variables to the game's environment."""
        argv, env = [exe or self.session.game_exe], dict(self.env, **self.session.game_env,
                                                         **(env or {}))
        if self.session.launcher is not None:
            argv, env = self.session.launcher.command(argv[0], env)
        p = self.session.spawn("zozu-velko", [*wrapper, *argv], env=env)
        log(f"game started (pid {p.pid})")
        return Game(self, p)

    def merge_resources(self, text):
        """Merges X resources ("Xft.dpi: 192") into the root window's RESOURCE_MANAGER, as a
        desktop's settings do with xrdb, and waits until the server has them."""
        p = subprocess.run(["xrdb", "-nocpp", "-merge", "-"], input=text, env=self.env, text=True,
                           capture_output=True, timeout=20)
        if p.returncode != 0:
            raise CaseFailure(f"xrdb -merge failed ({p.returncode}): {p.stderr.strip()}")

    def selection_owner(self, name):
        """The window that owns the selection `name`, or 0 when none does."""
        return selection_owner(self.display, name)

    def xprop(self, wid, *props):
        return self.tool("xprop", "-id", str(wid), *props, check=False).stdout

    def root_screenshot(self):
        """The whole screen, as the player sees it."""
        p = subprocess.run(["xwd", "-silent", "-root"], env=self.env, capture_output=True,
                           timeout=20, stdin=subprocess.DEVNULL)
        if p.returncode != 0:
            raise CaseFailure(f"xwd -root failed: {p.stderr.decode(errors='replace').strip()}")
        return parse_xwd(p.stdout)

    def type(self, text, wid=None, delay_ms=12):
        argv = ["xdotool", "type", "--delay", str(delay_ms)]
        if wid is not None:
            argv += ["--window", str(wid)]
        self.tool(*argv, "--", text)

    def press(self, *chords):
        """Presses keys by key code through XTEST, as a keyboard would, in the layout the server has
        (xdotool maps a keysym to a key code of its own instead). Each chord is a key code or a
        tuple of them, pressed in order and released in reverse (shift + a key: (50, 15))."""
        events = []
        for chord in chords:
            codes = chord if isinstance(chord, tuple) else (chord,)
            events += [(code, True) for code in codes] + [(code, False) for code in reversed(codes)]
        xtest_keys(self.display, events)


class Game:
    def __init__(self, xserver, proc):
        self.x, self.proc, self.wid = xserver, proc, None

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        return read_text(self.proc.err_path)

    def alive(self):
        return self.proc.poll() is None

    def find_window(self, timeout=WINDOW_TIMEOUT_S):
        """Waits for the game's window to be mapped; retries the search until it shows."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.alive():
                raise CaseFailure(f"the game exited ({self.proc.returncode}) before showing its "
                                  f"window; stderr: {self.stderr().strip()!r}")
            p = self.x.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                            "--name", "^" + re.escape(CAPTION) + "$", check=False, timeout=10)
            ids = p.stdout.split()
            if ids:
                self.wid = int(ids[0])
                return self.wid
            time.sleep(0.1)
        raise CaseFailure(f"no window named {CAPTION!r} appeared within {timeout:.0f} s")

    def geometry(self):
        """(x, y, width, height, map_state) of the client area from xwininfo."""
        out = self.x.tool("xwininfo", "-id", str(self.wid), check=False).stdout
        def num(label):
            m = re.search(label + r":\s+(-?\d+)", out)
            return int(m.group(1)) if m else None
        m = re.search(r"Map State:\s+(\w+)", out)
        return (num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"),
                num("Height"), m.group(1) if m else None)

    def screenshot(self):
        """The client area's pixels, or None while the window cannot be read (unmapped)."""
        p = subprocess.run(["xwd", "-silent", "-id", str(self.wid)], env=self.x.env,
                           capture_output=True, timeout=20, stdin=subprocess.DEVNULL)
        if p.returncode != 0 or not p.stdout:
            return None
        return parse_xwd(p.stdout)

    def type(self, text, delay_ms=12):
        self.x.type(text, self.wid, delay_ms)

    def wait_for(self, expected, allowed=(), timeout=SETTLE_TIMEOUT_S, what="the expected frame"):
        """Polls screenshots until one equals `expected`; every earlier frame must be in `allowed`.

        Returns the frames seen. Fails with a saved picture of the last frame on a timeout or
        on a frame that is neither expected nor allowed.
        """
        allowed = set(allowed)
        seen, deadline, last = [], time.monotonic() + timeout, None
        while time.monotonic() < deadline:
            if not self.alive():
                raise CaseFailure(f"the game exited ({self.proc.returncode}) while waiting for "
                                  f"{what}; stderr: {self.stderr().strip()!r}")
            img = self.screenshot()
            if img is not None:
                last = img
                if img == expected:
                    return seen
                if allowed and img not in allowed:
                    saved = self.x.session.save(img, "unexpected-frame")
                    self.x.session.save(expected, "expected-frame")
                    raise CaseFailure(f"while waiting for {what} the window showed a frame that is "
                                      f"no state of the replay ({saved}): "
                                      + img.describe_diff(expected, "window", "expected"))
                seen.append(img)
            time.sleep(0.02)
        if last is None:
            raise CaseFailure(f"could not take a screenshot of the window while waiting for {what}")
        saved = self.x.session.save(last, "timeout-frame")
        self.x.session.save(expected, "expected-frame")
        raise CaseFailure(f"{what} did not show within {timeout:.0f} s ({saved}): "
                          + last.describe_diff(expected, "window", "expected"))

    def wait_for_frame(self, pred, timeout=SETTLE_TIMEOUT_S, what="the expected frame"):
        """Polls screenshots until `pred(frame)` holds; returns that frame."""
        deadline, last = time.monotonic() + timeout, None
        while time.monotonic() < deadline:
            if not self.alive():
                raise CaseFailure(f"the game exited ({self.proc.returncode}) while waiting for "
                                  f"{what}; stderr: {self.stderr().strip()!r}")
            img = self.screenshot()
            if img is not None:
                last = img
                if pred(img):
                    return img
            time.sleep(0.02)
        saved = self.x.session.save(last, "timeout-frame") if last is not None else "no picture"
        raise CaseFailure(f"{what} did not show within {timeout:.0f} s ({saved})")

    def wait_changed(self, old, timeout=SETTLE_TIMEOUT_S, what="a change"):
        """Waits until the window shows something other than `old`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            img = self.screenshot()
            if img is not None and img != old:
                return img
            time.sleep(0.01)
        raise CaseFailure(f"{what} did not show within {timeout:.0f} s")

    def assert_stays(self, expected, seconds=0.5, what="the frame"):
        """The window keeps showing `expected` for `seconds` (a few ticks)."""
        end = time.monotonic() + seconds
        while True:
            img = self.screenshot()
            if img is not None and img != expected:
                saved = self.x.session.save(img, "changed-frame")
                raise CaseFailure(f"{what} did not stay ({saved}): "
                                  + img.describe_diff(expected, "window", "expected"))
            if time.monotonic() >= end:
                return
            time.sleep(0.05)

    def set_moving(self, start, keys):
        """From the start frame, types `keys` (if any) and waits until the frame has changed."""
        self.wait_for(start, what="the start frame")
        if keys:
            self.type(keys, delay_ms=1)
            self.wait_changed(start, what=f"motion after typing {keys!r}")

    def clean_exit_failure(self, name, since, timeout=5.0, limit=2.0):
        """Waits for the game to end after something asked it to; None if it exited 0 within
        `limit` seconds of `since` (a time.monotonic() reading), else what went wrong."""
        rc, took = self.wait_exit(timeout)
        log(f"{name}: exit code {rc} after {took:.2f} s; stderr {self.stderr().strip()!r}")
        if rc is None:
            failure = f"{name}: still running {timeout:.0f} s later ({self.describe_hang()})"
            self.x.session.stop(self.proc)
            return failure
        if rc != 0:
            return f"{name}: exit code {rc}, expected 0; stderr {self.stderr().strip()!r}"
        if time.monotonic() - since > limit:
            return f"{name}: took {time.monotonic() - since:.2f} s to exit"
        return None

    def wait_exit(self, timeout):
        """Exit code and seconds taken, or (None, timeout) if still running."""
        t0 = time.monotonic()
        try:
            rc = self.proc.wait(timeout=timeout)
            return rc, time.monotonic() - t0
        except subprocess.TimeoutExpired:
            return None, timeout

    def describe_hang(self):
        """Tells a blocked process from a spinning one: CPU seconds used over half a second."""
        c0 = proc_cpu_seconds(self.pid)
        time.sleep(0.5)
        c1 = proc_cpu_seconds(self.pid)
        if c0 is None or c1 is None:
            return "process vanished"
        return (f"state {proc_state(self.pid)}, {100 * (c1 - c0) / 0.5:.0f}% CPU over 0.5 s "
                f"({'spinning' if c1 - c0 > 0.2 else 'blocked'})")
