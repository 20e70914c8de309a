"""End-to-end harness, the core every case and part uses: the game's fixed figures, the two
outcomes besides a pass, the programs a case declares it runs, and the log."""
import os
import shutil
import time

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
# Held, the X server repeats "6" (after its repeat delay, about 25 times a second) and each repeat
# adds 1 px per tick to the speed, so the figure runs on; the key-repeat cases let it go soon
# after the figure is FAR_PX away, so that it comes to rest in the window.
FAR_PX = 10


def scale_for(dpi):
    """The game's rule for a DPI's scale: round(dpi / 96), halves up, at least 1."""
    return max(1, (2 * dpi + 96) // 192)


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
            "Xwayland": "xwayland", "grim": "grim", "gtk-launch": "libgtk-3-bin",
            "xrandr": "x11-xserver-utils", "strace": "strace",
            "chromium": "chromium", "firefox-esr": "firefox-esr", "wine64": "wine64",
            "WebKitWebDriver": "webkit2gtk-driver", "MiniBrowser": "webkit2gtk-driver",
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



def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except FileNotFoundError:
        return ""


# --------------------------------------------------------------------------------------------
# Where CTest runs each case. run_case.py --list-cmake prints these for tests/e2e/CMakeLists.txt
# and tests/web/CMakeLists.txt, which register from that output only.
# --------------------------------------------------------------------------------------------
X11 = "x11"            # e2e.x11.<case>: the native build (label e2e)
WINE = "wine"          # e2e.wine.<case>: the Windows build in the shared Wine prefix (e2e;wine)
WINE_DPI = "wine_dpi"  # e2e.wine.<case>: the Windows build in the prefix of changed DPI (e2e;wine)
SINGLE = "single"      # e2e.<case>: run once, the game on its own (label e2e)
DESKTOP = "desktop"    # e2e.<case>: the desktop group (labels e2e;desktop)
WEB = "web"            # e2e.<case>: the page in a browser (label web)
REGISTRATIONS = (X11, WINE, WINE_DPI, SINGLE, DESKTOP, WEB)


class Case:
    """One case: the function run_case.py calls with the session, its CTest timeout in seconds,
    the registrations it runs as (REGISTRATIONS), and whether it samples the window against
    the 90 ms tick or loads the machine (`timing`): then it runs alone among its kind."""

    def __init__(self, run, timeout, *where, timing=False):
        unknown = [w for w in where if w not in REGISTRATIONS]
        if unknown or not where:
            raise ValueError(f"registrations {where} of {run!r}: each one of {REGISTRATIONS}")
        self.run, self.timeout, self.where, self.timing = run, timeout, where, timing
        # The programs it runs, from @needs(...); None where it declares none.
        self.tools = getattr(run, "tools", None)

    def __call__(self, session):
        return self.run(session)
