"""End-to-end harness, the launch: X startup notification as a launcher and its window manager
see it. `StartupWatch` collects the messages sent to a root window (_NET_STARTUP_INFO_BEGIN,
then _NET_STARTUP_INFO, 20 bytes a piece, up to a NUL byte), each with what the screen showed
in a given rectangle the moment it was read (where a rectangle is given: the launch cases on
Xvfb; the real shells' cases read the messages alone); `send_message` broadcasts one, as a
launcher does.

The watch runs as a process of its own (`python3 harness_launch.py watch X Y W H`): Xlib ends a
process whose connection is lost, and the X server may go before the case does.
"""
import ctypes
import os
import re
import sys
import time

from harness import WINDOW_TIMEOUT_S, CaseFailure, read_text
from harness_pictures import Image

_CLIENT_MESSAGE = 33
_PROPERTY_CHANGE_MASK = 1 << 22
_Z_PIXMAP = 2


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]  # the union of char b[20] and long l[5]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as a ZPixmap is read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    return x11


def message_id(message):
    """The ID of a startup-notification message, its quotes and backslashes undone
    ('remove: ID="a\\"b"' and 'remove: ID=a\\ b' give 'a"b' and 'a b'); None without one."""
    m = re.search(r'\bID=("(?:[^"\\]|\\.)*"|(?:[^ \\"]|\\.)+)', message)
    if not m:
        return None
    value = m.group(1)
    if value.startswith('"'):
        value = value[1:-1]
    return re.sub(r"\\(.)", r"\1", value)


def send_message(display, text):
    """Broadcasts `text` as one startup-notification message on `display`'s root window, from a
    window made for it, and waits until the server has taken it (XSync)."""
    x11 = _xlib()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise CaseFailure(f"harness: cannot open {display} to send a startup message")
    try:
        root = x11.XDefaultRootWindow(dpy)
        sender = x11.XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0)
        data = text.encode() + b"\0"
        for at in range(0, len(data), 20):
            event = _Event()
            c = event.client
            c.type, c.window, c.format = _CLIENT_MESSAGE, sender, 8
            name = b"_NET_STARTUP_INFO_BEGIN" if at == 0 else b"_NET_STARTUP_INFO"
            c.message_type = x11.XInternAtom(dpy, name, 0)
            ctypes.memmove(ctypes.addressof(c) + _ClientMessage.data.offset,
                           data[at:at + 20].ljust(20, b"\0"), 20)
            x11.XSendEvent(dpy, root, 0, _PROPERTY_CHANGE_MASK, ctypes.byref(event))
        x11.XDestroyWindow(dpy, sender)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


class StartupWatch:
    """The startup-notification messages sent to the root window of `xserver` since the watch
    started, each as (time.monotonic() when read, text, picture): the picture is what the screen
    showed in `rect` (x, y, width, height) when a "remove" message was read; None for the other
    messages, and for all where no `rect` is given (a rootless Xwayland has no screen to read)."""

    def __init__(self, session, xserver, rect=None):
        self.session, self.xserver = session, xserver
        self.dir = session.private_dir()
        self.rect = rect or (0, 0, 0, 0)
        self.proc = session.spawn("startup-watch", [sys.executable, os.path.abspath(__file__),
                                                    "watch", self.dir, *map(str, self.rect)],
                                  env=xserver.env)
        self.out_path = self.proc.err_path[:-4] + ".out"
        self._markers = 0
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while "ready" not in read_text(self.out_path).splitlines()[:1]:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise CaseFailure(f"harness: the startup-notification watch did not start: "
                                  f"{read_text(self.proc.err_path)[-500:]}")
            time.sleep(0.05)

    @property
    def messages(self):
        found = []
        for line in read_text(self.out_path).splitlines()[1:]:
            at, number, text = line.split(" ", 2)
            picture = None
            if number != "-":
                with open(os.path.join(self.dir, f"{number}.rgb"), "rb") as f:
                    picture = Image(self.rect[2], self.rect[3], f.read())
            found.append((float(at), text, picture))
        return found

    def removes(self, startup_id):
        """The "remove" messages of `startup_id` read so far, as (time, picture)."""
        return [(at, picture) for at, text, picture in self.messages
                if text.startswith("remove:") and message_id(text) == startup_id]

    def removed(self, startup_id):
        """When the first "remove" message of `startup_id` was read, or None."""
        found = self.removes(startup_id)
        return found[0][0] if found else None

    def close(self):
        self.session.stop(self.proc)

    def news(self):
        """The IDs of the "new" messages read so far (a launcher's, at the start of a launch)."""
        return [message_id(text) for _, text, _ in self.messages if text.startswith("new:")]

    def wait_for(self, what, condition, timeout=WINDOW_TIMEOUT_S):
        """Waits until `condition()` is true, a check of the messages read; fails naming `what`."""
        deadline = time.monotonic() + timeout
        while not condition():
            if self.proc.poll() is not None:
                raise CaseFailure(f"harness: the startup-notification watch ended: "
                                  f"{read_text(self.proc.err_path)[-500:]}")
            if time.monotonic() > deadline:
                raise CaseFailure(f"{what} within {timeout:.0f} s; the root window got "
                                  f"{[text for _, text, _ in self.messages]}")
            time.sleep(0.05)

    def settle(self):
        """Waits until every message the server took before now has been read: one of the
        harness's own is sent, and read after them."""
        self._markers += 1
        marker = f"X-zv-marker: N={self._markers}"
        send_message(self.xserver.display, marker)
        self.wait_for("the harness's own message did not come back",
                      lambda: any(text == marker for _, text, _ in self.messages))


def watch(folder, x, y, width, height):
    """Prints 'ready', then a line per startup-notification message to the root window of
    DISPLAY: the time.monotonic() it was read, the number of the picture taken then (a remove
    message's where the rectangle is not empty: the screen's rectangle as RGB bytes in
    FOLDER/N.rgb, written before the line) or '-', and the message."""
    x11 = _xlib()
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit(f"cannot open {os.environ.get('DISPLAY')}")
    root = x11.XDefaultRootWindow(dpy)
    begin = x11.XInternAtom(dpy, b"_NET_STARTUP_INFO_BEGIN", 0)
    more = x11.XInternAtom(dpy, b"_NET_STARTUP_INFO", 0)
    x11.XSelectInput(dpy, root, _PROPERTY_CHANGE_MASK)
    x11.XSync(dpy, 0)
    print("ready", flush=True)
    pieces, event, shots = {}, _Event(), 0
    while True:
        x11.XNextEvent(dpy, ctypes.byref(event))
        c = event.client
        if event.type != _CLIENT_MESSAGE or c.message_type not in (begin, more) or c.format != 8:
            continue
        chunk = ctypes.string_at(ctypes.addressof(c) + _ClientMessage.data.offset, 20)
        text = (b"" if c.message_type == begin else pieces.get(c.window, b"")) + chunk
        if b"\0" not in chunk:
            pieces[c.window] = text
            continue
        pieces.pop(c.window, None)
        message = text.split(b"\0", 1)[0].decode(errors="replace").replace("\n", " ")
        at, number = time.monotonic(), "-"
        if message.startswith("remove:") and width > 0 and height > 0:
            shots += 1
            number = str(shots)
            _write_rgb(x11, dpy, root, x, y, width, height, os.path.join(folder, number + ".rgb"))
        print(f"{at:.4f} {number} {message}", flush=True)


def _write_rgb(x11, dpy, root, x, y, width, height, path):
    """The root window's rectangle as RGB bytes (a 24-bit screen: 32-bit pixels, BGRX in memory)."""
    image = x11.XGetImage(dpy, root, x, y, width, height, 0xFFFFFFFF, _Z_PIXMAP)
    rgb = bytearray(width * height * 3)
    if image:
        img = image.contents
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        for row in range(height):
            line = data[row * img.bytes_per_line:row * img.bytes_per_line + 4 * width]
            out = rgb[row * width * 3:(row + 1) * width * 3]
            out[0::3], out[1::3], out[2::3] = line[2::4], line[1::4], line[0::4]
            rgb[row * width * 3:(row + 1) * width * 3] = out
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(bytes(rgb))
    os.rename(tmp, path)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    if len(sys.argv) != 7 or sys.argv[1] != "watch":
        sys.exit(f"usage: {sys.argv[0]} watch FOLDER X Y WIDTH HEIGHT")
    watch(sys.argv[2], *map(int, sys.argv[3:]))
