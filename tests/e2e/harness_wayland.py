"""End-to-end harness, Wayland part: weston nested in Xvfb, the game as its native client.

weston's x11 backend shows its output as one window of the Xvfb server, so a root screenshot of
Xvfb is what weston shows, and XTEST keys typed into that window reach weston's keyboard. weston
places client windows itself: the game's frame is found in the screenshot, never assumed.
"""
import os
import re
import time

from harness import (CLIENT_H, CLIENT_W, WINDOW_TIMEOUT_S, CaseFailure, Game, XServer, base_env,
                     log, read_text)

WESTON_W, WESTON_H = 1200, 760
SOCKET = "zv-wayland"
# weston nested in an X server, found, typed into and shot there with the X tools.
WESTON_TOOLS = ("Xvfb", "xdotool", "xwd", "weston")

def find_image(hay, needle):
    """(x, y) of the first place where `hay` holds `needle` pixel for pixel, else None."""
    first = needle.row(0)
    for y in range(hay.height - needle.height + 1):
        row = hay.row(y)
        i = row.find(first)
        while i >= 0:
            if i % 3 == 0:
                x = i // 3
                if x + needle.width <= hay.width and all(
                        hay.row(y + k, x, x + needle.width) == needle.row(k)
                        for k in range(1, needle.height)):
                    return (x, y)
            i = row.find(first, i + 1)
    return None


class Weston:
    """weston on an Xvfb server, with a private runtime folder (0700, as Wayland requires) in
    /tmp, where its socket's path stays short."""

    def __init__(self, session, xwayland=False, size=(WESTON_W, WESTON_H)):
        self.session = session
        self.width, self.height = size
        self.x = session.xserver(size=f"{self.width + 80}x{self.height + 40}")
        self.runtime = session.runtime_dir()
        env = dict(self.x.env, XDG_RUNTIME_DIR=self.runtime)
        argv = ["weston", "--backend=x11-backend.so", f"--width={self.width}",
                f"--height={self.height}", f"--socket={SOCKET}", "--idle-time=0"]
        if xwayland:
            argv.append("--xwayland")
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
        """The game's environment: native Wayland (no DISPLAY), or X11 through Xwayland."""
        if native:
            return dict(base_env(), XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET)
        return dict(base_env(self.xwayland_display), XDG_RUNTIME_DIR=self.runtime,
                    SDL_VIDEODRIVER="x11")

    def start_game(self, native=True):
        p = self.session.spawn("zozu-velko", [self.session.game_exe], env=self.client_env(native))
        log(f"game started (pid {p.pid}) on {'native Wayland' if native else 'Xwayland'}")
        return WaylandGame(self, p)

    def screenshot(self):
        return self.x.root_screenshot()

    def kill(self, sig):
        self.proc.send_signal(sig)
        self.proc.wait(timeout=10)
        log(f"weston ended by signal {sig}")


class WaylandGame(Game):
    """The game as a weston client: its frame is located in weston's output."""

    def __init__(self, weston, proc):
        super().__init__(weston.x, proc)
        self.weston, self.place = weston, None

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
        """The client area at the place found, or None before it was found."""
        if self.place is None:
            return None
        shot = self.weston.screenshot()
        x, y = self.place
        if x + CLIENT_W > shot.width or y + CLIENT_H > shot.height:
            return None
        return shot.crop(x, y, CLIENT_W, CLIENT_H)

    def type(self, text, delay_ms=12):
        self.x.type(text, None, delay_ms)
