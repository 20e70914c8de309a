"""End-to-end harness, desktops part: the window managers and compositors the game is tried in.

DESKTOPS has one row per desktop: how to start it in its own Xvfb (an X11 manager on that server,
or a Wayland compositor nested in it as one X window, its output), what it needs, which resize
gestures and which ways of closing it offers. `Desktop` starts a row and tells when it is ready:
an X11 manager once it manages a probe window, a compositor once a probe command it runs has
written its environment (the Wayland socket and, where it offers one, the Xwayland display).

Everything a compositor creates (runtime folder, sockets, its home) lies in a short private
folder in /tmp. sway and cage refuse to run as root: when the tests run as root those two run in
a user namespace as uid 65534, where root's files (the build tree, the runtime folder) are their
own and the game, still root outside, is their own user to Xwayland (which refuses other users).
Run by a normal user, every desktop runs as that user. kwin_wayland carries a file
capability that a container may refuse at exec: it is always started through the dynamic
loader, which drops it (kwin then needs KWIN_FORCE_OWN_QPA to use its own Qt platform).
Desktops that want a D-Bus session bus get a private one that starts no service itself; the
services they need (xfconfd, kglobalaccel) are started as the harness's own processes, so that
none outlives a case.

    python3 tests/e2e/harness_desktops.py sway     # starts one desktop and prints how to use it
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
from typing import NamedTuple

import harness_shells
from harness import (CLIENT_H, CLIENT_W, WINDOW_TIMEOUT_S, CaseFailure, CaseSkipped, log,
                     missing_tools, read_text)
from harness_pictures import Image
from harness_wayland import Weston, WaylandGame
from harness_wm import frame_extents
from harness_x11 import Game, XServer, base_env, remove_stale_display, unix_socket_answers

X11, WAYLAND = "X11", "Wayland"
X11_SCREEN = (1280, 1024)
# A nested compositor's output, in an Xvfb a little larger: wide enough that a control window
# fits beside the game wherever the compositor puts it.
OUTPUT_W, OUTPUT_H = 1800, 760
NOBODY = 65534  # the uid and gid sway and cage run as when the tests run as root


class Row(NamedTuple):
    """One desktop. `argv` and `env` may name {socket} (the Wayland socket a compositor is told
    to use), {probe} (the probe command), {config} (the file written from `config`), {xvfb},
    {width} and {height} (the output's size)."""
    name: str
    kind: str                # X11: a manager on Xvfb; Wayland: a compositor nested in Xvfb
    package: str             # the Debian package of argv[0]
    argv: tuple              # the command; () for weston (harness_wayland.Weston starts it)
    env: tuple = ()          # (name, value) pairs added to its environment
    config: str = ""         # written to {config}
    session_bus: bool = False  # needs a D-Bus session bus (a private dbus-daemon)
    bus_services: tuple = ()   # D-Bus names whose services are started on that bus first
    refuses_root: bool = False  # will not run as root: a user namespace when root
    loader: bool = False     # started through the dynamic loader (drops a file capability)
    xwayland: bool = False   # offers Xwayland: cases run natively and through it
    places: str = "client"   # X11 "client": the client chooses; "manager": it places itself
    tiling: bool = False     # tiles windows: the game's must float (its layout tree tells)
    maximizes: bool = False  # a kiosk: shows its one window maximized to the whole output
    keep_probe: bool = False  # dies of a window that goes away just after it was taken in
    gestures: tuple = ()     # names in GESTURES: resize gestures the desktop offers
    closes: tuple = ()       # names in CLOSES: the desktop's own ways of closing a window
    reach: int = 0           # where its resize border is: pixels beyond the frame's last one
    native_reach: int = 0    # the same beyond a native Wayland client area
    title_bar: int = 0       # the title bar's height above a native Wayland client area
    panel: int = 0           # the height of the desktop's own panel along the screen's top
    home_files: tuple = ()   # (path under its home, text) pairs written before it starts
    shell: str = ""          # "gnome" or "plasma": a whole shell, with its own launcher
    system_bus: bool = False  # needs a D-Bus system bus (a private one: no logind on it)
    after: tuple = ()        # (argv, D-Bus name, env pairs): started once it is up, ready once
                             # the name is taken (plasmashell)
    headless: bool = False   # shows no output window in the X server: its outputs are shot by
                             # grim (sway's headless outputs, no keys) or by the shell itself
                             # (a measurement's GNOME Shell --headless)


I3_CONFIG = """# i3 config file (v4)
font pango:DejaVu Sans 8
set $mod Mod4
floating_modifier $mod
bindsym $mod+Shift+q kill
for_window [class="XLogo"] floating enable
"""

SWAY_CONFIG = """output * resolution {width}x{height}
xwayland enable
set $mod Mod4
floating_modifier $mod normal
bindsym $mod+Shift+q kill
for_window [class="XLogo"] floating enable
for_window [title="^libdecor demo$"] floating enable
exec {probe}
"""

WLROOTS_ENV = (("WLR_BACKENDS", "x11"), ("WLR_RENDERER", "pixman"), ("WLR_X11_OUTPUTS", "1"))

EDGES = ("corner drag", "right edge drag", "bottom edge drag")
X11_CLOSES = ("close button", "alt+F4", "wmctrl -c")

# A session bus with no service folder: it starts nothing by itself.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={bus}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Plasma's launcher, KWin, at the highest focus stealing prevention short of "extreme": a new
# window takes the focus only when the launch it belongs to says it may.
KWINRC = "[Windows]\nFocusStealingPreventionLevel=3\n"
# plasmashell, its debug output on: it tells there when its start is complete.
PLASMA_DEBUG = ("QT_LOGGING_RULES", "kde.plasmashell.debug=true")
PLASMA_X11 = ((("plasmashell",), "org.kde.plasmashell",
               (("QT_QPA_PLATFORM", "xcb"), PLASMA_DEBUG)),)
PLASMA_WAYLAND = ((("plasmashell",), "org.kde.plasmashell",
                   (("QT_QPA_PLATFORM", "wayland"), PLASMA_DEBUG)),)

DESKTOPS = [
    Row("openbox", X11, "openbox", ("openbox", "--sm-disable"),
        gestures=(*EDGES, "alt + right drag"), closes=X11_CLOSES),
    Row("xfwm4", X11, "xfwm4", ("xfwm4",), session_bus=True, bus_services=("org.xfce.Xfconf",),
        keep_probe=True,
        reach=-1, gestures=(*EDGES, "alt + right drag", "alt+F8 and arrow keys"),
        closes=X11_CLOSES),
    Row("kwin_x11", X11, "kwin-x11", ("kwin_x11",), session_bus=True,
        bus_services=("org.kde.kglobalaccel",), reach=3,
        gestures=(*EDGES, "super + right drag"), closes=X11_CLOSES),
    Row("mutter_x11", X11, "mutter", ("mutter", "--x11", "--sm-disable"), session_bus=True,
        reach=4, gestures=(*EDGES, "super + middle drag", "alt+F8 and arrow keys"),
        closes=X11_CLOSES),
    Row("icewm", X11, "icewm", ("icewm",),
        gestures=(*EDGES, "alt + right drag", "alt+F8 and arrow keys"), closes=X11_CLOSES),
    # fluxbox moves a window dragged by its edges; its corners are the grips of the handle. Its
    # style's wallpaper is left unset (the style overlay): fbsetbg, which sets it, gives up on a
    # busy machine and says so in a window of its own, over the game's.
    Row("fluxbox", X11, "fluxbox", ("fluxbox",), gestures=("corner drag", "alt + right drag"),
        closes=X11_CLOSES, home_files=((".fluxbox/overlay", "background: none\n"),)),
    Row("i3", X11, "i3-wm", ("i3", "-c", "{config}"), config=I3_CONFIG, places="manager",
        tiling=True,
        reach=3, gestures=("corner drag", "super + right drag"),
        closes=("super+shift+q", "wmctrl -c")),
    Row("weston", WAYLAND, "weston", (), xwayland=True, reach=2, native_reach=3, title_bar=24,
        panel=32,
        gestures=(*EDGES, "super + right drag"), closes=("close button",)),
    Row("mutter", WAYLAND, "mutter",
        ("mutter", "--nested", "--wayland", "--wayland-display", "{socket}", "--sm-disable", "--",
         "{probe}"),
        # Two monitors of mutter's nested size, 800 x 600, side by side: room for the control
        # window beside the game.
        env=(("MUTTER_DEBUG_NUM_DUMMY_MONITORS", "2"),), session_bus=True,
        xwayland=True, reach=4, native_reach=3, title_bar=24,
        gestures=(*EDGES, "super + middle drag", "alt+F8 and arrow keys"),
        closes=("close button", "alt+F4", "wmctrl -c")),
    Row("kwin_wayland", WAYLAND, "kwin-wayland",
        ("kwin_wayland", "--x11-display", "{xvfb}", "--socket", "{socket}", "--xwayland",
         "--width", "{width}", "--height", "{height}", "--no-lockscreen", "{probe}"),
        env=(("KWIN_FORCE_OWN_QPA", "1"),), session_bus=True, loader=True, xwayland=True,
        reach=3, native_reach=3, title_bar=37, gestures=(*EDGES, "super + right drag"),
        closes=("close button", "alt+F4", "wmctrl -c")),
    Row("sway", WAYLAND, "sway", ("sway", "-c", "{config}"), env=WLROOTS_ENV,
        config=SWAY_CONFIG, refuses_root=True, xwayland=True, tiling=True, reach=2,
        native_reach=2, title_bar=24, gestures=(*EDGES, "super + right drag"),
        closes=("swaymsg kill", "super+shift+q")),
    # GNOME Shell 43 nested, as a session runs it: a private system bus (no logind), its settings
    # in a private dconf, Xwayland started on demand (harness_shells), the overview open at start;
    # one monitor of mutter's nested size, 800 x 600.
    Row("gnome_shell", WAYLAND, "gnome-shell",
        ("gnome-shell", "--nested", "--wayland", "--wayland-display", "{socket}", "--sm-disable"),
        session_bus=True, system_bus=True, bus_services=("ca.desrt.dconf",), shell="gnome",
        xwayland=True, reach=4, native_reach=3, title_bar=24, panel=32,
        closes=("close button", "alt+F4", "wmctrl -c")),
    # Plasma 5.27: plasmashell over kwin_x11 on Xvfb, and over kwin_wayland nested.
    Row("plasma_x11", X11, "kwin-x11", ("kwin_x11",), session_bus=True,
        bus_services=("org.kde.kglobalaccel", "org.kde.ActivityManager"), shell="plasma",
        home_files=(("config.d/kwinrc", KWINRC),), after=PLASMA_X11, reach=3,
        closes=X11_CLOSES),
    Row("plasma_wayland", WAYLAND, "kwin-wayland",
        ("kwin_wayland", "--x11-display", "{xvfb}", "--socket", "{socket}", "--xwayland",
         "--width", "{width}", "--height", "{height}", "--no-lockscreen", "{probe}"),
        # kwin's debug output says when a client activates a window with a launch's token.
        env=(("KWIN_FORCE_OWN_QPA", "1"), ("QT_LOGGING_RULES", "kwin_core.debug=true")),
        session_bus=True, bus_services=("org.kde.ActivityManager",), loader=True, xwayland=True,
        shell="plasma",
        home_files=(("config.d/kwinrc", KWINRC),), after=PLASMA_WAYLAND, reach=3,
        native_reach=3, title_bar=37, closes=("close button", "alt+F4", "wmctrl -c")),
    # cage, a kiosk, shows one window as large as it lets it be and has no means of closing it.
    Row("cage", WAYLAND, "cage", ("cage", "--", "{probe}"), env=WLROOTS_ENV, refuses_root=True,
        xwayland=True, maximizes=True),
]
BY_NAME = {row.name: row for row in DESKTOPS}
# The Debian package of each D-Bus service a row starts.
SERVICE_PACKAGES = {"org.xfce.Xfconf": "xfconf", "org.kde.kglobalaccel": "libkf5globalaccel-data",
                    "org.kde.ActivityManager": "kactivitymanagerd",
                    "ca.desrt.dconf": "dconf-service"}


def program(row):
    return "weston" if not row.argv else row.argv[0]


def row_tools(row, how):
    """(program, Debian package) of each program a case of the row runs beyond the X tools;
    `how` is "native", "xwayland" or None (X11)."""
    need = [(program(row), row.package), ("xlogo", "x11-apps")]
    if row.session_bus:
        need += [("dbus-daemon", "dbus-daemon"), ("dbus-send", "dbus-bin")]
    if row.xwayland:
        need.append(("Xwayland", "xwayland"))
    if how == "native" and row.gestures:
        need.append(("libdecor-demo", "libdecor-tests"))
    if "wmctrl -c" in row.closes and how != "native":
        need.append(("wmctrl", "wmctrl"))
    if row.refuses_root and os.geteuid() == 0:
        need.append(("unshare", "util-linux"))
    if row.shell == "gnome":
        need += [("busctl", "systemd"), ("gsettings", "libglib2.0-bin"), ("unshare", "util-linux")]
    if row.shell == "plasma":
        need += [("plasmashell", "plasma-workspace"), ("krunner", "plasma-workspace"),
                 ("/usr/share/plasma/shells/org.kde.plasma.desktop", "plasma-desktop-data")]
        if row.kind == X11 or how == "xwayland":
            need.append((harness_shells.REFERENCE_PROGRAM, "zenity"))
    return need


def require(row, how=None):
    """Raises CaseSkipped naming the missing programs and their packages (once), or saying why
    the row cannot run here."""
    need = row_tools(row, how)
    missing = missing_tools([tool for tool, _ in need])
    if missing:
        packages = sorted({pkg for tool, pkg in need if tool in missing})
        raise CaseSkipped(f"{', '.join(missing)} not found (Debian: {' '.join(packages)})")
    if row.refuses_root and os.geteuid() == 0 and not user_namespaces_work():
        raise CaseSkipped(f"{program(row)} refuses to run as root and this system refuses a user "
                          "namespace (unshare --user): run the tests as a normal user")


def user_namespaces_work():
    try:
        return subprocess.run(["unshare", "--user", f"--map-user={NOBODY}",
                               f"--map-group={NOBODY}", "true"], capture_output=True,
                              timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def elf_interpreter(path):
    """The dynamic loader named in an ELF executable's PT_INTERP (64-bit little-endian)."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise CaseFailure(f"{path} is no 64-bit little-endian ELF file")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if p_type == 3:  # PT_INTERP
            return data[p_offset:p_offset + p_filesz].rstrip(b"\0").decode()
    raise CaseFailure(f"{path} names no dynamic loader")


def own_displays(pid):
    """The X displays whose lock file names process `pid` or a child of it: a compositor's
    Xwayland displays (mutter has a second one, for its own services)."""
    found = set()
    for name in os.listdir("/tmp"):
        m = re.fullmatch(r"\.X(\d+)-lock", name)
        if not m:
            continue
        try:
            with open(os.path.join("/tmp", name)) as f:
                owner = int(f.read().strip("\0 \n"))
            with open(f"/proc/{owner}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if pid in (owner, parent):
            found.add(f":{m.group(1)}")
    return found


def toplevels(x):
    """Ids of the root window's mapped children, largest first."""
    out = x.tool("xwininfo", "-root", "-children", check=False).stdout
    ids = re.findall(r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+", out, re.M)
    found = []
    for wid, w, h in ids:
        if "IsViewable" in x.tool("xwininfo", "-id", wid, check=False).stdout:
            found.append((int(w) * int(h), int(wid, 16)))
    return [wid for _, wid in sorted(found, reverse=True)]


class Desktop:
    """A desktop of DESKTOPS running in its own Xvfb. For X11 `x` is that server, where the game
    and every tool run; for Wayland `x` is the Xvfb showing the compositor's output (the screen
    the player sees, where keys and the pointer are typed), `xwayland` the compositor's
    Xwayland server (an XServer for X tools) and `runtime` its XDG_RUNTIME_DIR."""

    def __init__(self, session, row, how=None, output=(OUTPUT_W, OUTPUT_H), settings=()):
        require(row, how)
        self.settings = settings  # GNOME: (schema, key, value) set after the row's own
        self.session, self.row = session, row
        self.output_w, self.output_h = output
        self.home = session.private_dir()
        self.xwayland, self.xwayland_display, self.weston = None, None, None
        self.wayland_socket = None
        self.started = []
        self.xwayland_on_demand = False
        self.runtime = self.home  # the XDG_RUNTIME_DIR it gives its clients (weston: its own)
        self.share = os.path.join(self.home, "share")  # the private XDG_DATA_DIRS folder
        if row.shell:
            # The package's menu entry, where the shell's launcher finds it.
            self.entry = harness_shells.write_desktop_entry(
                self.share, session.game_exe,
                None if row.kind == X11 else ("wayland" if how == "native" else "x11"))
        if row.shell == "plasma":
            harness_shells.write_reference_entry(self.share)
            harness_shells.become_subreaper()  # a launcher that exits leaves its game to us
        if row.kind == X11:
            self._start_manager(row)
        elif not row.argv:
            self.weston = Weston(session, xwayland=True, size=output)
            self.x, self.proc, self.runtime = self.weston.x, self.weston.proc, self.weston.runtime
            self.xwayland_display = self.weston.xwayland_display
            self.wayland_socket = "zv-wayland"
            self.xwayland = self.weston.xwayland
        else:
            self.x = session.xserver(size=f"{self.output_w + 80}x{self.output_h + 40}")
            self.runtime = self.home
            self.proc = self._spawn(row, self.x.env)
            if row.shell == "gnome":
                self._wait_gnome_shell()
            else:
                self._wait_probe()
        for argv, name, extra in row.after:
            self._start_after(argv, name, extra)
        if self.xwayland is not None:
            self.xwayland.env["XDG_RUNTIME_DIR"] = self.runtime
            self.displays = own_displays(self.proc.pid) | {self.xwayland_display}
            for display in self.displays:
                session.at_stop(lambda d=display: remove_stale_display(d))
        if row.kind == WAYLAND and not row.headless:
            self.output = toplevels(self.x)[0]
            self.output_size = XWindow(self.x, self.output, "output").rect()[2:]
            # Keys typed through XTEST go to the focused X window: the compositor's output.
            self.x.tool("xdotool", "windowfocus", "--sync", str(self.output), check=False)

    # ---- starting ----
    def _start_manager(self, row):
        """The X11 manager on its own Xvfb, ready once it manages a probe window (and, for a
        manager that keeps it, has moved it too). A manager that does not get there (xfwm4 now
        and then dies of a BadGC error while it takes in its first window, before any window of
        the game exists) is started again on a new server, up to three times; the log says so."""
        for attempt in range(1, 4):
            self.started = []  # this attempt's processes besides the server
            self.x = self.session.xserver(size=f"{X11_SCREEN[0]}x{X11_SCREEN[1]}")
            self.proc = self._spawn(row, self.x.env)
            try:
                self._wait_wm_check()
                self.x.wait_managing(self.proc, keep=row.keep_probe)
                if row.keep_probe:
                    self._wm_round_trip()
            except CaseFailure:
                if attempt == 3:
                    raise
                self.session.stop(self.proc)
                log(f"{row.name} did not start (attempt {attempt}): "
                    f"{read_text(self.proc.err_path)[-300:]!r}; it is started again")
                for p in [*self.started, self.x.proc]:
                    self.session.stop(p)
                continue
            log(f"{row.name} manages windows on {self.x.display} (pid {self.proc.pid})")
            return

    def _words(self):
        return {"socket": "zv", "probe": os.path.join(self.home, "probe"),
                "config": os.path.join(self.home, "config"), "xvfb": self.x.display,
                "width": self.output_w, "height": self.output_h}

    def _spawn(self, row, xenv):
        words = self._words()
        argv = [a.format(**words) for a in row.argv]
        if row.loader:
            argv = [elf_interpreter(shutil.which(argv[0])), shutil.which(argv[0])] + argv[1:]
        if row.refuses_root and os.geteuid() == 0:
            # setpriv sets the parent-death signal again: the change of user clears it.
            argv = ["unshare", "--user", f"--map-user={NOBODY}", f"--map-group={NOBODY}",
                    "setpriv", "--pdeathsig", "KILL"] + argv
        home = self.home
        env = dict(xenv, HOME=home, XDG_CONFIG_HOME=f"{home}/config.d", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_DATA_HOME=f"{home}/data", XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1",
                   XDG_DATA_DIRS=f"{self.share}:/usr/local/share:/usr/share",
                   # Mesa's software renderer (kwin, mutter) on one thread: the cases run in
                   # parallel on small machines.
                   LP_NUM_THREADS="1")
        env.pop("XDG_SESSION_TYPE", None)
        env.pop("XDG_CURRENT_DESKTOP", None)
        env.update((k, v.format(**words)) for k, v in row.env)
        if row.config:
            with open(words["config"], "w") as f:
                f.write(row.config.format(**words))
        for path, text in row.home_files:
            path = os.path.join(home, path)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        if row.kind == WAYLAND:
            self._write_probe(words["probe"])
        if row.system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus(env, "system")
        if row.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(env)
        if row.shell == "gnome":
            argv = self._prepare_gnome_shell(argv, env)
        self.shell_env = env
        log(f"starting {row.name}: {' '.join(argv)}")
        p = self.session.spawn(row.name, argv, env=env)
        self.started.append(p)
        return p

    def _wm_round_trip(self):
        """Has the manager move the probe window and waits until it has, framed still: by then
        the manager has read all the server sent it before, an X error among it (xfwm4 dies of
        its BadGC only once it reads it, a moment after it took the probe in). A window moved
        without a manager (it died) lies directly in the root window."""
        ids = self.x.tool("xdotool", "search", "--name", "^zv-wm-probe$", check=False).stdout.split()
        if not ids:
            raise CaseFailure(f"{self.row.name}: the probe window is gone")
        probe = XWindow(self.x, int(ids[0]), "probe")
        before = probe.rect()
        self.x.tool("xdotool", "windowmove", ids[0], "860", "660", check=False)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while True:
            tree = self.x.tool("xwininfo", "-id", ids[0], "-tree", check=False).stdout
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", tree)
            if self.proc.poll() is not None or not parent or not root or \
                    parent.group(1) == root.group(1):
                raise CaseFailure(f"{self.row.name} let the probe window go (exit code "
                                  f"{self.proc.poll()}): {read_text(self.proc.err_path)[-300:]}")
            if probe.rect() != before:
                return
            if time.monotonic() > deadline:
                raise CaseFailure(f"{self.row.name} did not move the probe window")
            time.sleep(0.02)

    def _wait_wm_check(self, x=None):
        """Waits until the manager names itself on the root window of `x` (the desktop's X
        server unless told) (_NET_SUPPORTING_WM_CHECK). A window mapped before that is taken
        over in the middle of its start: xfwm4 does not survive once that window goes (BadGC),
        and mutter adopts it without giving it the focus."""
        x = x or self.x
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while "window id" not in x.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                        check=False).stdout:
            if self.proc.poll() is not None:
                raise CaseFailure(f"{self.row.name} exited ({self.proc.returncode}): "
                                  f"{read_text(self.proc.err_path)[-2000:]}")
            if time.monotonic() > deadline:
                raise CaseFailure(f"{self.row.name} did not name itself on the root window")
            time.sleep(0.05)

    def _start_bus(self, env, kind="session"):
        """A private bus that starts no service itself: a service it started would outlive the
        case (the bus's children are not the harness's); the row's services are started on the
        session bus here instead, as the harness's own processes. The system bus has none: no
        logind, no accounts service, which a nested shell does without."""
        bus = os.path.join(self.home, "bus" if kind == "session" else "system-bus")
        config = os.path.join(self.home, f"{kind}-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(bus=bus).replace("<type>session</type>",
                                                       f"<type>{kind}</type>"))
        p = self.session.spawn("dbus-daemon", ["dbus-daemon", "--nofork", "--nosyslog",
                                               f"--config-file={config}"], env=env)
        self.started.append(p)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while not unix_socket_answers(bus):
            if p.poll() is not None or time.monotonic() > deadline:
                raise CaseFailure(f"dbus-daemon did not start: {read_text(p.err_path)}")
            time.sleep(0.02)
        address = f"unix:path={bus}"
        if kind != "session":
            return address
        for name in self.row.bus_services:
            self._start_service(name, dict(env, DBUS_SESSION_BUS_ADDRESS=address))
        return address

    def _start_service(self, name, env):
        path = f"/usr/share/dbus-1/services/{name}.service"
        m = re.search(r"^Exec=(.+)$", read_text(path), re.M)
        if not m:
            package = SERVICE_PACKAGES.get(name)
            raise CaseSkipped(f"{path} is missing: nothing provides the D-Bus service {name}"
                              + (f" (Debian: {package})" if package else ""))
        p = self.session.spawn(name, m.group(1).split(), env=env)
        self.started.append(p)
        self._wait_bus_name(p, name, env)

    def _wait_bus_name(self, p, name, env):
        """Waits until process `p` has taken the D-Bus name `name` on the session bus of `env`."""
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while True:
            ask = subprocess.run(["dbus-send", "--session", "--print-reply",
                                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                                 env=env, capture_output=True, text=True, timeout=20,
                                 stdin=subprocess.DEVNULL)
            if "boolean true" in ask.stdout:
                return
            if p.poll() is not None or time.monotonic() > deadline:
                raise CaseFailure(f"{p.name} did not take the name {name}: "
                                  f"{read_text(p.err_path)[-1000:]}")
            time.sleep(0.05)

    def _start_after(self, argv, name, extra):
        """A program of the shell started once the compositor is up (plasmashell), with the
        compositor's environment and the displays it gives its clients."""
        env = dict(self.shell_env, **dict(extra))
        if self.row.kind == WAYLAND:
            env.update(WAYLAND_DISPLAY=self.wayland_socket, DISPLAY=self.xwayland_display)
            if self.xwayland is not None and "XAUTHORITY" in self.xwayland.env:
                env["XAUTHORITY"] = self.xwayland.env["XAUTHORITY"]
        p = self.session.spawn(argv[0], list(argv), env=env)
        self.started.append(p)
        self._wait_bus_name(p, name, env)
        # plasmashell takes its name before it has laid out its desktop and panel: a desktop
        # window that maps later takes the focus from a window shown before it. It says when
        # every desktop is ready, in its debug output.
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while "Plasma Shell startup completed" not in read_text(p.err_path):
            if p.poll() is not None or time.monotonic() > deadline:
                raise CaseFailure(f"{argv[0]} did not complete its start: "
                                  f"{read_text(p.err_path)[-1000:]}")
            time.sleep(0.05)
        shot = self.x.root_screenshot()
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while True:  # until it has drawn them: the screen the same in two shots in a row
            time.sleep(0.3)
            again = self.x.root_screenshot()
            if again == shot:
                break
            if time.monotonic() > deadline:
                raise CaseFailure(f"the screen kept changing {WINDOW_TIMEOUT_S:.0f} s after "
                                  f"{argv[0]} started")
            shot = again
        log(f"{argv[0]} ready (pid {p.pid})")

    def _prepare_gnome_shell(self, argv, env):
        """GNOME Shell's settings into its private dconf, the harness's extension into its data
        folder; returns the command that starts it as in a systemd user unit, so that mutter
        starts Xwayland only when a client needs it (harness_shells)."""
        harness_shells.install_shell_extension(env["XDG_DATA_HOME"])
        for schema, key, value in (*harness_shells.GNOME_SETTINGS, *self.settings):
            p = subprocess.run(["gsettings", "set", schema, key, value], env=env,
                               capture_output=True, text=True, timeout=20,
                               stdin=subprocess.DEVNULL)
            if p.returncode != 0:
                raise CaseFailure(f"gsettings set {schema} {key} {value} failed: "
                                  f"{p.stderr.strip()}")
        wrapped = harness_shells.as_user_unit(self.home, argv)
        self.xwayland_on_demand = wrapped is not None
        if wrapped is None:
            log("no mount namespace to be had (unshare --mount): mutter starts Xwayland at once")
            return argv
        # In a user unit the shell has systemd start the session's X11 services first.
        # A measurement may have it start the session's X11 services (x11-services.sh).
        p = self.session.spawn("systemd (harness)", [sys.executable, harness_shells.__file__,
                                                     "systemd", env["DBUS_SESSION_BUS_ADDRESS"],
                                                     os.path.join(self.home, "x11-services.sh")],
                               env=env)
        self.started.append(p)
        self._wait_bus_name(p, "org.freedesktop.systemd1", env)
        return wrapped

    def _wait_gnome_shell(self):
        """GNOME Shell is ready once its Wayland socket answers and the shell says its start is
        over (through the harness's extension); the displays it gives its clients are its own."""
        socket_path = os.path.join(self.runtime, "zv")
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while True:
            if self.proc.poll() is not None:
                raise CaseFailure(f"gnome-shell exited ({self.proc.returncode}): "
                                  f"{read_text(self.proc.err_path)[-2000:]}")
            if unix_socket_answers(socket_path):
                try:
                    if self.shell_eval("!Main.layoutManager._startingUp"):
                        break
                except CaseFailure:
                    pass  # the extension is not enabled yet
            if time.monotonic() > deadline:
                raise CaseFailure(f"gnome-shell did not finish its start within "
                                  f"{WINDOW_TIMEOUT_S:.0f} s: {read_text(self.proc.err_path)[-2000:]}")
            time.sleep(0.1)
        self.wayland_socket = "zv"
        given = self.shell_eval("({d: GLib.getenv('DISPLAY'), a: GLib.getenv('XAUTHORITY')})")
        self.given = {"WAYLAND_DISPLAY": "zv", "DISPLAY": given["d"], "XAUTHORITY": given["a"]}
        self.xwayland_display = given["d"]
        # Not asked anything yet: an X client started now would start Xwayland.
        self.xwayland = XServer(self.session, self.proc, self.xwayland_display)
        if given["a"]:
            self.xwayland.env["XAUTHORITY"] = given["a"]
        when = "on demand" if self.xwayland_on_demand else "at once"
        log(f"gnome-shell ready (pid {self.proc.pid}) on {self.x.display}: Wayland zv, X display "
            f"{self.xwayland_display} (Xwayland {when})")

    def shell_eval(self, code):
        return harness_shells.shell_eval(self.shell_env, code)

    def xwayland_servers(self):
        """The pids of the Xwayland servers the compositor runs now."""
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat") as f:
                    head, rest = f.read().rsplit(")", 1)
                if head.endswith("(Xwayland") and int(rest.split()[1]) == self.proc.pid:
                    found.append(int(name))
            except (OSError, ValueError, IndexError):
                continue
        return found

    def _write_probe(self, path):
        # Run by the compositor once it is up: writes the environment it gives its clients, then
        # lives as long as the compositor does (cage ends with its command).
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f'env > "{path}.env.tmp" && mv "{path}.env.tmp" "{path}.env"\n'
                    'while kill -0 "$PPID" 2>/dev/null; do sleep 1; done\n')
        os.chmod(path, 0o755)

    def _wait_probe(self):
        env_file = os.path.join(self.home, "probe.env")
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while not os.path.exists(env_file):
            if self.proc.poll() is not None:
                raise CaseFailure(f"{self.row.name} exited ({self.proc.returncode}): "
                                  f"{read_text(self.proc.err_path)[-2000:]}")
            if time.monotonic() > deadline:
                raise CaseFailure(f"{self.row.name} did not run its probe command within "
                                  f"{WINDOW_TIMEOUT_S:.0f} s: {read_text(self.proc.err_path)[-2000:]}")
            time.sleep(0.05)
        with open(env_file) as f:
            given = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.given = given
        self.wayland_socket = given.get("WAYLAND_DISPLAY")
        if not self.wayland_socket or not unix_socket_answers(os.path.join(self.runtime,
                                                                           self.wayland_socket)):
            raise CaseFailure(f"{self.row.name} gave its clients WAYLAND_DISPLAY="
                              f"{self.wayland_socket!r}, where nothing answers")
        if self.row.xwayland:
            self.xwayland_display = given.get("DISPLAY")
            if not self.xwayland_display:
                raise CaseFailure(f"{self.row.name} gave its clients no Xwayland DISPLAY")
            self.xwayland = XServer(self.session, self.proc, self.xwayland_display)
            if given.get("XAUTHORITY"):
                self.xwayland.env["XAUTHORITY"] = given["XAUTHORITY"]
            # The compositor's X window manager may come up after its Xwayland answers.
            self._wait_wm_check(self.xwayland)
        log(f"{self.row.name} ready (pid {self.proc.pid}) on {self.x.display}: Wayland "
            f"{self.wayland_socket}" + (f", Xwayland {self.xwayland_display}" if self.xwayland else ""))

    # ---- clients ----
    def native_env(self):
        return dict(base_env(), XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.wayland_socket)

    def start_game(self, native=True):
        """The game: on X11 a harness Game; on Wayland a WaylandGame found on the screen, which
        also knows its Xwayland window (`xgame`) when it runs through Xwayland."""
        if self.row.kind == X11:
            return self.x.start_game()
        # Through Xwayland the environment is a Wayland session's: both displays, where the game
        # takes the Wayland one unless told otherwise, as a player does with --backend=x11.
        # Natively it is a session without Xwayland.
        env = self.native_env() if native else dict(self.xwayland.env, **self.session.game_env,
                                                    WAYLAND_DISPLAY=self.wayland_socket)
        argv = [self.session.game_exe] + ([] if native else ["--backend=x11"])
        p = self.session.spawn("zozu-velko", argv, env=env)
        log(f"game started (pid {p.pid}) {'natively' if native else 'through Xwayland'}")
        game = WaylandGame(self, p)
        game.xgame = None if native else Game(self.xwayland, p)
        return game

    # ---- the shell's own launcher ----
    LAUNCH_TYPED = "Zozu Velko"  # what a player types into GNOME's overview search

    def launcher_env(self):
        """The environment the shell gives the programs it starts."""
        env = dict(self.shell_env, QT_QPA_PLATFORM="xcb")
        if self.row.kind == WAYLAND:
            env.update(WAYLAND_DISPLAY=self.wayland_socket, DISPLAY=self.xwayland_display,
                       QT_QPA_PLATFORM="wayland")
            if "XAUTHORITY" in self.xwayland.env:
                env["XAUTHORITY"] = self.xwayland.env["XAUTHORITY"]
        return env

    def launch(self, started, typed=None):
        """Starts the game the shell's way, from its desktop entry: GNOME's overview search or
        Plasma's KRunner, the name typed and Enter; on Plasma `typed` starts another entry (the
        GTK 3 reference's). `started()` tells whether the program has started. Returns what it
        did."""
        if self.row.shell == "gnome":
            if not self.shell_eval("Main.overview.visible"):
                self.x.tool("xdotool", "key", "super")
                wait_for(lambda: self.shell_eval("Main.overview.visible"), 10.0,
                         "the overview did not open on the super key")
            self.x.type(self.LAUNCH_TYPED, None, 40)
            app = f"{harness_shells.DESKTOP_ENTRY_ID}.desktop"
            wait_for(lambda: self.shell_eval(
                "(() => { const r = Main.overview._overview.controls._searchController"
                "._searchResults; const d = r._defaultResult;"
                " return d && d.app ? d.app.get_id() : null; })()") == app, 15.0,
                f"the overview's search for {self.LAUNCH_TYPED!r} did not offer {app} first")
            self.x.tool("xdotool", "key", "Return")
            return f"typed {self.LAUNCH_TYPED!r} into the overview's search, then Enter"
        # KRunner (alt+space), opened with the name as its query: its services runner offers
        # the entry first, and Enter runs it. KRunner tells no client when its results are
        # there: Enter before them runs nothing, and is pressed again, as a player would.
        env = self.launcher_env()
        if not hasattr(self, "krunner"):
            self.krunner = self.session.spawn("krunner", ["krunner"], env=env)
            self.started.append(self.krunner)
            self._wait_bus_name(self.krunner, "org.kde.krunner", env)
        typed = typed or self.LAUNCH_TYPED
        ask = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.krunner",
                              "/App", "org.kde.krunner.App.query", f"string:{typed}"],
                             env=env, capture_output=True, text=True, timeout=20,
                             stdin=subprocess.DEVNULL)
        if ask.returncode != 0:
            raise CaseFailure(f"KRunner did not take the query: {ask.stderr.strip()}")
        for attempt in range(1, 6):
            if self.row.kind == X11:
                self._focus_krunner()
            self.x.tool("xdotool", "key", "Return")
            deadline = time.monotonic() + 3.0
            while time.monotonic() < deadline:
                if started():
                    return (f"typed {typed!r} into KRunner, then Enter "
                            f"({attempt} time{'s' if attempt > 1 else ''})")
                time.sleep(0.05)
            log(f"Enter {attempt} in KRunner started nothing")
        raise CaseFailure(f"KRunner started nothing for {typed!r}")

    def _focus_krunner(self):
        """On X11, the Enter goes to KRunner only while its window has the focus, as a player
        types into the launcher they see. KRunner shown by its query over D-Bus carries no
        user time of a key press, so KWin, at focus stealing prevention High, may leave the
        focus where it was: then KRunner is given it as a player's click would."""
        def focused_class():
            wid = self.x.tool("xdotool", "getwindowfocus", check=False).stdout.strip()
            return self.x.xprop(wid, "WM_CLASS") if wid else ""

        deadline = time.monotonic() + 2.0
        while "krunner" not in focused_class():
            if time.monotonic() > deadline:
                found = self.x.tool("xdotool", "search", "--onlyvisible", "--classname",
                                    "krunner", check=False).stdout.split()
                log(f"KRunner shown without the focus ({focused_class().strip()!r} has it); "
                    f"activating its window {found}")
                for wid in found:
                    self.x.tool("xdotool", "windowactivate", wid, check=False)
                return
            time.sleep(0.05)

    def focused_pid(self):
        """GNOME: the pid of the window the shell has given the keyboard focus, or None."""
        return self.shell_eval("global.display.focus_window ? "
                               "global.display.focus_window.get_pid() : null")

    def startup_sequences(self):
        """GNOME: {id: completed} of the launches' startup sequences mutter lists. A sequence
        the launched program has completed stays listed until its timeout: only one not
        completed is a launch the shell shows as busy."""
        return dict(self.shell_eval("Shell.WindowTracker.get_default().get_startup_sequences()"
                                    ".map(s => [s.get_id(), s.get_completed()])"))

    def app_state(self, app_id):
        """GNOME: the shell's state of the app of desktop entry `app_id` ("STOPPED", "STARTING"
        while a launch of it is busy, "RUNNING"), or None where the shell knows no such app."""
        return self.shell_eval(
            f"(() => {{ const a = Shell.AppSystem.get_default().lookup_app({app_id!r});"
            " if (!a) return null; const s = a.get_state();"
            " return Object.keys(Shell.AppState).find(k => Shell.AppState[k] == s); })()")

    def set_focus_stealing_prevention(self, level):
        """KWin: its focus stealing prevention at `level` (kwinrc's [Windows]
        FocusStealingPreventionLevel), read again by KWin's reconfigure, once KWin's own support
        information says it has taken it (the reconfigure is queued, not done, when the call
        returns)."""
        path = os.path.join(self.home, "config.d", "kwinrc")
        text, found = re.subn(r"^FocusStealingPreventionLevel=\d+$",
                              f"FocusStealingPreventionLevel={level}", read_text(path), flags=re.M)
        if not found:
            raise CaseFailure(f"harness: {path} has no FocusStealingPreventionLevel to change")
        with open(path, "w") as f:
            f.write(text)

        def kwin(method):
            p = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                                "/KWin", f"org.kde.KWin.{method}"], env=self.shell_env,
                               capture_output=True, text=True, timeout=20,
                               stdin=subprocess.DEVNULL)
            if p.returncode != 0:
                raise CaseFailure(f"KWin did not answer {method}: {p.stderr.strip()}")
            return p.stdout
        kwin("reconfigure")
        wait_for(lambda: f"focusStealingPreventionLevel: {level}" in kwin("supportInformation"),
                 10.0, f"KWin did not take focus stealing prevention level {level}")
        return f"kwinrc's FocusStealingPreventionLevel={level}, taken by KWin's reconfigure"

    def swaymsg(self, *args):
        """Runs swaymsg against this sway (its IPC socket from the probe's environment)."""
        return self.x.tool("swaymsg", "-s", self.given["SWAYSOCK"], *args).stdout

    def move_window(self, criteria, x, y):
        """Moves a floating window to (x, y) the desktop's own way, where it has one (sway
        places a floating window itself and honours no client's request to move it); returns
        False where it has none."""
        if self.row.name != "sway":
            return False
        self.swaymsg(f"{criteria} move position {x} {y}")
        return True

    def layout_node(self, match):
        """(node, floating) for the first node of i3's or sway's layout tree for which
        `match(node)` holds, `floating` telling whether it lies among a workspace's floating
        nodes; None where no node matches."""
        import json
        if self.row.name == "sway":
            tree = json.loads(self.swaymsg("-t", "get_tree"))
        else:
            tree = json.loads(self.x.tool("i3-msg", "-t", "get_tree").stdout)

        def walk(node, floating):
            if match(node):
                return node, floating
            for key, inner in (("nodes", floating), ("floating_nodes", True)):
                for child in node.get(key, []):
                    found = walk(child, inner)
                    if found:
                        return found
            return None
        return walk(tree, False)

    # The interface WaylandGame needs of its compositor (harness_wayland.Weston has the same).
    def screenshot(self):
        if self.row.headless:
            return self.output_screenshot(self.shot_output)
        return self.x.root_screenshot()

    def output_screenshot(self, name):
        """A headless compositor's output `name`, in its device pixels, shot by grim through
        wlr-screencopy (as PPM)."""
        ppm = subprocess.run(["grim", "-t", "ppm", "-o", name, "-"], env=self.native_env(),
                             capture_output=True, timeout=20, stdin=subprocess.DEVNULL)
        if ppm.returncode != 0:
            raise CaseFailure(f"grim could not shoot {name}: {ppm.stderr.decode()[-300:]!r}")
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm.stdout)
        if not m:
            raise CaseFailure(f"grim wrote no 8-bit PPM for {name}")
        w, h = int(m.group(1)), int(m.group(2))
        return Image(w, h, ppm.stdout[m.end():m.end() + w * h * 3])

    def screen_size(self):
        """The size of what the player sees: the X screen, or the compositor's output."""
        return X11_SCREEN if self.row.kind == X11 else self.output_size

    def pointer_to(self, px, py):
        """Moves the pointer to (px, py) on the screen. A nested compositor learns that the
        pointer is in its output window from the window's EnterNotify (weston does not take
        motion alone as entering), so the pointer comes in from outside that window."""
        if self.row.kind == WAYLAND:
            w, h = self.output_size
            self.x.tool("xdotool", "mousemove", "--sync", str(w + 40), str(h + 20))
        self.x.tool("xdotool", "mousemove", "--sync", str(px), str(py))

    def park_pointer(self):
        """Moves the pointer to the screen's bottom-right corner, away from every window."""
        w, h = self.screen_size()
        self.x.tool("xdotool", "mousemove", str(w - 2), str(h - 2))

    def kill(self, sig=signal.SIGKILL):
        self.proc.send_signal(sig)
        self.proc.wait(timeout=10)
        log(f"{self.row.name} ended by {signal.Signals(sig).name}")
        for display in getattr(self, "displays", ()):
            remove_stale_display(display)


# --------------------------------------------------------------------------------------------
# Windows as targets of gestures: the client area on the screen and the frame around it.
# --------------------------------------------------------------------------------------------
class XWindow:
    """An X window of the desktop's X server (Xvfb, or Xwayland, whose root is the screen)."""

    def __init__(self, x, wid, name):
        self.x, self.wid, self.name = x, wid, name

    def rect(self):
        """(x, y, width, height) of the client area, or None once the window is gone."""
        out = self.x.tool("xwininfo", "-id", str(self.wid), check=False).stdout
        nums = [re.search(label + r":\s+(-?\d+)", out) for label in
                ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        return tuple(int(m.group(1)) for m in nums) if all(nums) else None

    def extents(self):
        """_NET_FRAME_EXTENTS (left, right, top, bottom), zeros where the manager sets none."""
        return frame_extents(self.x, self.wid) or (0, 0, 0, 0)

    def wait_focused(self, timeout=15.0):
        """Waits until the window has the keyboard focus (keys typed before go where it was)."""
        self.x.wait_focused(self.wid, self.name, timeout)


class NativeWindow:
    """The game's native Wayland window: its client area is where its frame shows on the screen;
    the compositor tells nothing else, so its frame counts as `reach` beyond the client area."""

    def __init__(self, game):
        self.game, self.name = game, "the game"

    def rect(self):
        return (*self.game.place, CLIENT_W, CLIENT_H)

    def extents(self):
        return (0, 0, 0, 0)


def wait_for(condition, timeout, failure):
    """Waits until `condition()` holds; after `timeout` seconds raises CaseFailure with
    `failure`, a string or a callable asked then (to tell what it sees at that moment)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise CaseFailure(failure() if callable(failure) else failure)
        time.sleep(0.05)


def wait_window(x, name_regex, proc, what, timeout=WINDOW_TIMEOUT_S):
    """Waits until a visible window whose name matches shows on `x`; returns its id."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise CaseFailure(f"{what} exited ({proc.returncode}): {read_text(proc.err_path)[-500:]}")
        ids = x.tool("xdotool", "search", "--onlyvisible", "--name", name_regex,
                     check=False).stdout.split()
        if ids and "Normal" in x.xprop(ids[-1], "WM_STATE"):
            return int(ids[-1])
        time.sleep(0.05)
    raise CaseFailure(f"{what} did not show within {timeout:.0f} s")


# --------------------------------------------------------------------------------------------
# Resize gestures: where the pointer goes (relative to the client area and the frame), which
# button, which modifier; or which keys. A step of +1 grows the window, -1 shrinks it.
# --------------------------------------------------------------------------------------------
class Gesture(NamedTuple):
    name: str
    at: str              # "corner", "right", "bottom" (just inside the frame's edge, + reach)
                         # or "inside" (the client area's lower right part)
    button: int = 1
    modifier: str = ""   # held during the drag, or the key that starts a keyboard resize
    keys: str = ""       # a keyboard resize: the keys that grow it (shrinking uses the opposite)


GESTURES = {g.name: g for g in [
    Gesture("corner drag", "corner"),
    Gesture("right edge drag", "right"),
    Gesture("bottom edge drag", "bottom"),
    Gesture("alt + right drag", "inside", 3, "alt"),
    Gesture("alt + middle drag", "inside", 2, "alt"),
    Gesture("super + middle drag", "inside", 2, "super"),
    Gesture("super + right drag", "inside", 3, "super"),
    Gesture("alt+F8 and arrow keys", "inside", 0, "alt+F8", "Right Right Right Down Down Down Return"),
]}
OPPOSITE = {"Right": "Left", "Down": "Up", "Left": "Right", "Up": "Down"}
DRAG = (64, 48)


def gesture_point(gesture, window, reach):
    x, y, w, h = window.rect()
    left, right, top, bottom = window.extents()
    edge_x, edge_y = x + w - 1 + right + reach, y + h - 1 + bottom + reach
    return {"corner": (edge_x, edge_y), "right": (edge_x, y + h // 2),
            "bottom": (x + w // 2, edge_y), "inside": (x + w * 7 // 8, y + h * 7 // 8)}[gesture.at]


def perform(desk, gesture, window, reach, step=1):
    """Makes `gesture` on `window` with the pointer and keyboard of the desktop's screen."""
    x = desk.x
    px, py = gesture_point(gesture, window, reach)
    desk.pointer_to(px, py)
    if gesture.keys:
        # The window needs the keyboard: a click into it gives it (click to focus everywhere).
        x.tool("xdotool", "click", "1")
        keys = gesture.keys.split()
        if step < 0:
            keys = [OPPOSITE.get(k, k) for k in keys]
        x.tool("xdotool", "key", "--delay", "60", gesture.modifier, *keys)
        return
    dx, dy = DRAG[0] * step // 8, DRAG[1] * step // 8
    argv = ["xdotool", "sleep", "0.15"]
    if gesture.modifier:
        argv += ["keydown", gesture.modifier]
    argv += ["mousedown", str(gesture.button), "sleep", "0.1"]
    for _ in range(8):
        # No --sync: at the screen's edge the pointer does not move, and --sync would wait.
        argv += ["mousemove_relative", "--", str(dx), str(dy), "sleep", "0.03"]
    argv += ["mouseup", str(gesture.button)]
    if gesture.modifier:
        argv += ["keyup", gesture.modifier]
    x.tool(*argv)


# --------------------------------------------------------------------------------------------
# The desktops' own ways of closing a window.
# --------------------------------------------------------------------------------------------
def settled_title_bar(desk, rect, extents, timeout=10.0):
    """A screenshot once the title bar above `rect` shows the same in two shots in a row 0.2 s
    apart: a manager may still be painting a frame it has just shown (its buttons last)."""
    x, y, w, _ = rect
    top = extents[2] or desk.row.title_bar
    left, right = x - extents[0], x + w + extents[1]
    def bar(img):
        return img.crop(left, y - top, right - left, top)

    deadline = time.monotonic() + timeout
    shot = desk.screenshot()
    while True:
        time.sleep(0.2)
        again = desk.screenshot()
        if bar(again) == bar(shot) or time.monotonic() > deadline:
            return again
        shot = again


def title_bar_close_point(screen, rect, extents, bar):
    """Where the close button of a title bar is: the rightmost pixel unlike the bar in the bar's
    middle rows, right of the centred caption (every desktop here ends its bar with the close
    button). `bar` is the bar's height where the frame's extents do not tell it."""
    x, y, w, _ = rect
    top = extents[2] or bar
    mid = y - top // 2
    background = screen.pixel(x + 100, mid)
    right_end = x + w - 1 + extents[1]
    found = [cx for yy in (mid - 2, mid, mid + 2) for cx in range(x + w // 2 + 90, right_end - 1)
             if screen.pixel(cx, yy) != background]
    if not found:
        return None
    return (max(found) - 4, mid)


def hold(name):
    """Starts one desktop and waits for Enter: to try gestures and tools by hand."""
    import tempfile
    from harness_x11 import Session
    # The programs of the test command's tree (build-ci/), else of the default one (build/).
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    build = next((os.path.join(root, tree, "bin") for tree in ("build-ci", "build")
                  if os.path.exists(os.path.join(root, tree, "bin", "zozu-velko"))),
                 os.path.join(root, "build", "bin"))
    with Session(os.path.abspath(os.path.join(build, "zozu-velko")),
                 os.path.abspath(os.path.join(build, "zozu-replay")),
                 tempfile.mkdtemp(prefix="zv-hold-")) as session:
        desk = Desktop(session, BY_NAME[name])
        print(f"DISPLAY={desk.x.display}")
        if desk.row.kind == WAYLAND:
            print(f"XDG_RUNTIME_DIR={desk.runtime} WAYLAND_DISPLAY={desk.wayland_socket}")
            if desk.xwayland:
                print(f"Xwayland: DISPLAY={desk.xwayland_display} "
                      f"XAUTHORITY={desk.xwayland.env.get('XAUTHORITY', '')}")
        print(f"logs in {session.workdir}; Enter ends it", flush=True)
        sys.stdin.readline()


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    if len(sys.argv) != 2 or sys.argv[1] not in BY_NAME:
        sys.exit(f"usage: {sys.argv[0]} {'|'.join(BY_NAME)}")
    hold(sys.argv[1])
