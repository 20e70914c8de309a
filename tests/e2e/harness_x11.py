"""End-to-end harness, the X session: the processes a case starts (and stops, whatever
happens), Xvfb and openbox, the X tools that find, measure and shoot the game's window, and
keys typed through XTEST."""
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from harness import (CAPTION, SETTLE_TIMEOUT_S, WINDOW_TIMEOUT_S, CaseFailure, log, read_text)
from harness_pictures import parse_xwd
from harness_replay import Replay

_LIBC = ctypes.CDLL("libc.so.6", use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child between fork and exec: if the harness is killed (a CTest timeout sends
    # SIGKILL), the kernel kills the X server, the window manager and the game with it.
    _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)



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
        self._n = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop_all()
        return False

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

    def run_game_to_exit(self, env, timeout=15.0, args=(), stdout=None):
        """Runs the game with `env` (plus the session's game environment) and the command-line
        arguments `args` where it should answer or refuse to start, through the launcher where
        there is one (Wine); `stdout`, an open file, takes its standard output (then read back as
        ""). Returns (exit code, non-blank stderr lines, stdout, seconds), or None if it is still
        running after `timeout`."""
        argv, env = [self.game_exe], dict(env, **self.game_env)
        if self.launcher is not None:
            argv, env = self.launcher.command(argv[0], env)
        # Files, not pipes: the helper processes the first Wine program of a prefix starts
        # (explorer, services) inherit its output and would hold a pipe open long after.
        t0 = time.monotonic()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            p = subprocess.Popen([*argv, *args], env=env, stdout=stdout or out, stderr=err,
                                 stdin=subprocess.DEVNULL)
            try:
                p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                return None
            took = time.monotonic() - t0
            out.seek(0)
            err.seek(0)
            # Line ends as text mode reads them: a Windows program writes CR LF.
            stdout, stderr = (f.read().decode(errors="replace").replace("\r\n", "\n")
                              for f in (out, err))
        lines = [l for l in stderr.splitlines() if l.strip()]
        return p.returncode, lines, stdout, took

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


def unix_socket_answers(path):
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def remove_stale_display(display, wait_s=10.0):
    """Removes the socket and lock file of a display whose server was killed (an Xwayland whose
    compositor was, which cannot remove them itself), once nothing answers there within
    `wait_s`; left alone where a live server has the number now (another test's, say)."""
    n = display.lstrip(":").split(".")[0]
    path = f"/tmp/.X11-unix/X{n}"
    deadline = time.monotonic() + wait_s
    while unix_socket_answers(path) and time.monotonic() < deadline:
        time.sleep(0.05)  # Xwayland ends once its compositor is gone
    if unix_socket_answers(path):
        return
    lock = f"/tmp/.X{n}-lock"
    try:
        with open(lock) as f:
            pid = int(f.read().strip("\0 \n"))  # wlroots ends the number with a NUL
        # A zombie is no server: where nothing reaps the orphans of a killed compositor (pid 1
        # of a container may not), its Xwayland stays one.
        if proc_state(pid) not in (None, "Z"):
            return  # the lock names a live process: a new server has the number now
    except FileNotFoundError:
        pass
    except (OSError, ValueError):
        return
    for stale in (path, lock):
        try:
            os.unlink(stale)
        except FileNotFoundError:
            pass


def base_env(display=None):
    # GDK_SCALE of the desktop the suite runs on would scale every window: a case sets it itself;
    # so it does a launch's token, which would make the game answer the launch of the terminal
    # that ran the suite. The game takes a Wayland compositor first, and finds one at wayland-0
    # of XDG_RUNTIME_DIR even without WAYLAND_DISPLAY: the desktop's runtime folder is left out
    # too, and a case with a compositor gives its own.
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                        "XAUTHORITY", "GDK_SCALE", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN")}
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
        """Removes the socket file (and lock file) a killed server left, unless a live one owns
        it now: started with -displayfd, Xvfb keeps no lock file, and another test's server may
        have taken the number since."""
        if self.proc.poll() is None:
            return
        remove_stale_display(self.display, wait_s=0)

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

    def start_game(self, exe=None, wrapper=(), env=None, args=()):
        """Starts the game; `wrapper` is a command that execs it in place (same process id);
        `env` adds variables to the game's environment, `args` are its command line."""
        argv, env = [exe or self.session.game_exe], dict(self.env, **self.session.game_env,
                                                         **(env or {}))
        if self.session.launcher is not None:
            argv, env = self.session.launcher.command(argv[0], env)
        p = self.session.spawn("zozu-velko", [*wrapper, *argv, *args], env=env)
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

    def wait_focused(self, wid, name, timeout=WINDOW_TIMEOUT_S):
        """Waits until window `wid` has the keyboard focus, which a manager gives a new window a
        moment after it maps it (and the game takes itself where no manager runs)."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.tool("xdotool", "getwindowfocus", check=False).stdout.strip()
            if out.isdigit() and int(out) == wid:
                return
            if time.monotonic() > deadline:
                raise CaseFailure(f"{name} never got the keyboard focus (it is on {out or 'none'})")
            time.sleep(0.05)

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


def unused_display():
    """A display number no X server has (nor had: no socket or lock file), for a game that must
    find none."""
    for n in range(900, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise CaseFailure("no unused display number in 900-999")
