"""End-to-end harness, Wayland part: weston nested in Xvfb, the game as its native client, and
a fake compositor for the failures at start.

weston's x11 backend shows its output as one window of the Xvfb server, so a root screenshot of
Xvfb is what weston shows, and XTEST keys typed into that window reach weston's keyboard. weston
reads its keymap from that server when it starts (setxkbmap there first sets its layout), and
its repeat rate from the weston.ini it is given. weston places client windows itself: the game's
frame is found in the screenshot, never assumed.
"""
import os
import re
import socket
import struct
import threading
import time

from harness import CLIENT_H, CLIENT_W, WINDOW_TIMEOUT_S, CaseFailure, log, read_text
from harness_pictures import find_image
from harness_x11 import Game, XServer, base_env, xtest_keys


WESTON_W, WESTON_H = 1200, 760
SOCKET = "zv-wayland"
# weston nested in an X server, found, typed into and shot there with the X tools.
WESTON_TOOLS = ("Xvfb", "xdotool", "xwd", "weston")


class Weston:
    """weston on an Xvfb server, with a private runtime folder (0700, as Wayland requires) in
    /tmp. `layout` are setxkbmap arguments for the keymap weston takes from that server;
    `keyboard` lines go to the [keyboard] section of its weston.ini (repeat-rate=...), which is
    the only configuration it reads (never the user's own). With `scale`, weston's output has
    that wl_output.scale (--scale): its window on the X server is `scale` times as large."""

    def __init__(self, session, xwayland=False, layout=(), keyboard=(), size=(WESTON_W, WESTON_H),
                 scale=1):
        self.session, self.scale = session, scale
        self.width, self.height = size
        self.x = session.xserver(size=f"{self.width * scale + 80}x{self.height * scale + 40}")
        if layout:
            self.x.tool("setxkbmap", *layout)
        self.runtime = session.private_dir()
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[keyboard]\n" + "".join(line + "\n" for line in keyboard))
        env = dict(self.x.env, XDG_RUNTIME_DIR=self.runtime)
        argv = ["weston", "--backend=x11-backend.so", f"--width={self.width}",
                f"--height={self.height}", f"--socket={SOCKET}", "--idle-time=0",
                f"--config={config}"]
        if xwayland:
            argv.append("--xwayland")
        if scale != 1:
            argv.append(f"--scale={scale}")
        self.proc = session.spawn("weston", argv, env=env)
        self.xwayland_display = None
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while True:
            if self.proc.poll() is not None:
                raise CaseFailure(f"weston exited ({self.proc.returncode}): "
                                  f"{read_text(self.proc.err_path)[-2000:]}")
            log_text = read_text(self.proc.err_path)
            ready = os.path.exists(os.path.join(self.runtime, SOCKET)) and self.output_window()
            if ready and xwayland:
                m = re.search(r"xserver listening on display (:\d+)", log_text)
                self.xwayland_display = m.group(1) if m else None
                ready = self.xwayland_display is not None
            if ready:
                break
            if time.monotonic() > deadline:
                raise CaseFailure("weston did not become ready: " + log_text[-2000:])
            time.sleep(0.1)
        # X tools for the Xwayland server (its root window is weston's screen).
        self.xwayland = XServer(session, self.proc, self.xwayland_display) if xwayland else None
        log(f"weston ready (pid {self.proc.pid}) on {self.x.display}"
            + (f", Xwayland {self.xwayland_display}" if xwayland else ""))
        # Keys typed through XTEST go to the focused X window: weston's output.
        self.x.tool("xdotool", "windowfocus", "--sync", str(self.output_window()), check=False)
        self.park_pointer()

    def output_window(self):
        ids = self.x.tool("xdotool", "search", "--class", "^Weston Compositor$",
                          check=False).stdout.split()
        return int(ids[0]) if ids else None

    def park_pointer(self):
        """Puts weston's pointer over its top panel, where no client window lies, so that the
        cursor it draws never covers the game's frame in a screenshot."""
        self.x.tool("xdotool", "mousemove", str(self.width // 2), "8")

    def point_from_outside(self, x, y):
        """Moves the pointer out of weston's output window, then to (x, y) in it: weston learns
        of the pointer from the window's EnterNotify, and motion alone does not always tell it."""
        self.x.tool("xdotool", "mousemove", "--sync", str(self.width + 40), str(self.height + 20))
        self.x.tool("xdotool", "mousemove", "--sync", str(x), str(y))

    def client_env(self, native=True):
        """The game's environment: native Wayland (no DISPLAY), or a session with Xwayland,
        which has both displays, as a player's Wayland desktop gives them."""
        if native:
            return dict(base_env(), XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET)
        return dict(base_env(self.xwayland_display), XDG_RUNTIME_DIR=self.runtime,
                    WAYLAND_DISPLAY=SOCKET)

    def start_game(self, native=True, env=(), args=None):
        """Starts the game (with `env`, (name, value) pairs, added to its environment):
        natively, or through Xwayland, which the game takes only when told (--backend=x11) in a
        session that has both displays. `args` replaces that command line."""
        if args is None:
            args = () if native else ("--backend=x11",)
        p = self.session.spawn("zozu-velko", [self.session.game_exe, *args],
                               env=dict(self.client_env(native), **dict(env)))
        log(f"game started (pid {p.pid}) on {'native Wayland' if native else 'Xwayland'}")
        return WaylandGame(self, p)

    def screenshot(self):
        return self.x.root_screenshot()

    def press(self, *chords):
        """Presses keys by key code through XTEST into weston's output window, as a keyboard
        would: weston's keymap makes of them what the layout says (xdotool would map each
        keysym to a key code of its own). A chord is a key code, or a tuple of them pressed in
        order and released in reverse (Shift + a key: (50, 15))."""
        self.x.press(*chords)

    def hold(self, code, down):
        xtest_keys(self.x.display, [(code, down)])

    def kill(self, sig):
        self.proc.send_signal(sig)
        self.proc.wait(timeout=10)
        log(f"weston ended by signal {sig}")


class WaylandGame(Game):
    """The game as a weston client (or another compositor's, nested the same way): its frame is
    located in the compositor's output, of the output's scale."""

    def __init__(self, weston, proc):
        super().__init__(weston.x, proc)
        self.weston, self.place = weston, None
        scale = getattr(weston, "scale", 1)
        # What screenshot() takes at the place found, in the compositor's device pixels.
        self.shot_size = (CLIENT_W * scale, CLIENT_H * scale)

    def locate(self, expected, timeout=WINDOW_TIMEOUT_S, what="the game's frame"):
        """Waits until weston's screen shows `expected` somewhere; returns and keeps its place."""
        deadline, shot = time.monotonic() + timeout, None
        while time.monotonic() < deadline:
            if not self.alive():
                raise CaseFailure(f"the game exited ({self.proc.returncode}) before {what} showed; "
                                  f"stderr: {self.stderr().strip()!r}")
            shot = self.weston.screenshot()
            self.place = find_image(shot, expected)
            if self.place is not None:
                log(f"{what} found at {self.place} on weston's screen")
                return self.place
            time.sleep(0.1)
        saved = self.weston.session.save(shot, "weston-screen") if shot else "no screenshot"
        raise CaseFailure(f"{what} did not show on the compositor's screen within {timeout:.0f} s "
                          f"({saved}); game stderr {self.stderr().strip()!r}")

    def screenshot(self):
        """The client area at the place found (in weston's device pixels: the output's scale
        times the window's size), or None before it was found."""
        if self.place is None:
            return None
        shot = self.weston.screenshot()
        x, y = self.place
        w, h = self.shot_size
        if x + w > shot.width or y + h > shot.height:
            return None
        return shot.crop(x, y, w, h)

    def type(self, text, delay_ms=12):
        self.x.type(text, None, delay_ms)


class FakeCompositor:
    """A Wayland socket that answers as a compositor the game cannot use: it hangs up at once,
    or offers only the globals in `offers` ((interface, version) pairs) and, for wl_shm, the
    pixel formats in `formats`, or (`refuse`) answers the game's second roundtrip with a
    protocol error. It speaks just enough of the wire protocol for the game's first requests:
    wl_display.get_registry and sync, wl_registry.bind."""

    def __init__(self, session, offers=(), formats=(), refuse=False, hang_up=False):
        self.offers, self.formats, self.refuse, self.hang_up = offers, formats, refuse, hang_up
        self.runtime = session.private_dir()
        self.socket = "wayland-fake"
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(self.runtime, self.socket))
        self.listener.listen(1)
        session.at_stop(self.listener.close)
        threading.Thread(target=self._serve, daemon=True).start()

    def env(self):
        return dict(base_env(), XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)

    @staticmethod
    def _event(obj, opcode, *args):
        body = b""
        for a in args:
            if isinstance(a, str):
                raw = a.encode() + b"\0"
                body += struct.pack("<I", len(raw)) + raw + b"\0" * (-len(raw) % 4)
            else:
                body += struct.pack("<I", a)
        return struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return  # the case ended without the game connecting
        with conn:
            if self.hang_up:
                return
            buf, syncs = b"", 0
            registry = None
            while True:
                try:
                    data, ancillary, _, _ = conn.recvmsg(4096, socket.CMSG_SPACE(16 * 4))
                except OSError:
                    return
                for level, kind, fds in ancillary:  # a pool's memory: not needed here
                    if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                        for fd in struct.unpack(f"<{len(fds) // 4}i", fds[:len(fds) // 4 * 4]):
                            os.close(fd)
                if not data:
                    return
                buf += data
                out = b""
                while len(buf) >= 8:
                    obj, word = struct.unpack_from("<II", buf)
                    size, opcode = word >> 16, word & 0xFFFF
                    if size < 8 or len(buf) < size:
                        break
                    body, buf = buf[8:size], buf[size:]
                    if obj == 1 and opcode == 1:  # wl_display.get_registry
                        registry = struct.unpack_from("<I", body)[0]
                        for name, (interface, version) in enumerate(self.offers, 1):
                            out += self._event(registry, 0, name, interface, version)
                    elif obj == 1 and opcode == 0:  # wl_display.sync
                        callback = struct.unpack_from("<I", body)[0]
                        syncs += 1
                        if self.refuse and syncs == 2:
                            out += self._event(1, 0, 1, 1, "the fake compositor refuses")
                            conn.sendall(out)
                            return
                        out += self._event(callback, 0, 0) + self._event(1, 1, callback)
                    elif obj == registry and opcode == 0:  # wl_registry.bind
                        _, length = struct.unpack_from("<II", body)
                        interface = body[8:8 + length - 1].decode()
                        new_id = struct.unpack_from("<I", body, 8 + (length + 3) // 4 * 4 + 4)[0]
                        if interface == "wl_shm":
                            for f in self.formats:
                                out += self._event(new_id, 0, f)
                if out:
                    conn.sendall(out)
