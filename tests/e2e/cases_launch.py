"""Launch cases of the own X11 backend: the game started as a desktop starts it, with a launch's
startup-notification ID (DESKTOP_STARTUP_ID). The window carries the ID (_NET_STARTUP_ID) when
it maps, and the launcher hears once, after the first frame is on the screen, that the start is
over (the "remove" message to the root window); a game started without an ID sends nothing.
The package's desktop entry launched by a launcher's own means (gtk-launch, from a private
XDG_DATA_DIRS) under openbox, which tracks launches: the window is focused, keys reach it
without a click, and the busy cursor ends when the window shows.

`gio launch` is no such launcher: it gives the program no startup ID (GLib alone has no X
startup notification), so it cannot show a launch's end either.
"""
import ctypes
import os
import re
import time

import harness_shells
from harness import (CAPTION, CLIENT_H, CLIENT_W, START_X, START_Y, WINDOW_TIMEOUT_S, WM_TOOLS,
                     X11, Case, CaseFailure, log, needs, read_text)
from harness_desktops import wait_for
from harness_launch import StartupWatch
from harness_replay import step_expectations
from harness_wm import wait_framed

# An ID with what a launcher's parser must read back: quotes, a backslash, spaces, a timestamp,
# longer than one 20-byte piece. The timestamp is the launch's time, which the window carries.
STARTUP_ID = 'zv-launch "quoted" \\ and spaces_TIME4242'
STARTUP_TIME = 4242
CLIENT_RECT = (START_X, START_Y, CLIENT_W, CLIENT_H)


def startup_id_of(x, wid):
    """The window's _NET_STARTUP_ID, xprop's escapes undone; None where it has none."""
    out = x.xprop(wid, "_NET_STARTUP_ID")
    m = re.search(r'= "((?:[^"\\]|\\.)*)"', out)
    return re.sub(r"\\(.)", r"\1", m.group(1)) if m else None


def user_time_of(x, wid):
    """The window's _NET_WM_USER_TIME, or None where it has none."""
    m = re.search(r"= (\d+)", x.xprop(wid, "_NET_WM_USER_TIME"))
    return int(m.group(1)) if m else None


def check_first_remove(watch, startup_id, start):
    """The launch's remove message has come, and the screen showed the first frame when it did."""
    watch.wait_for(f"no remove message of {startup_id!r} came",
                   lambda: watch.removes(startup_id))
    _, picture = watch.removes(startup_id)[0]
    if picture != start:
        raise CaseFailure("when the launcher heard that the start was over, the screen did not "
                          "show the first frame yet: " + picture.describe_diff(start, "screen",
                                                                               "replay"))


@needs(*WM_TOOLS)
def case_startup_id(session):
    x = session.xserver()
    x.start_openbox()
    watch = StartupWatch(session, x, CLIENT_RECT)
    start = session.replay.shot([])
    game = x.start_game(env={"DESKTOP_STARTUP_ID": STARTUP_ID})
    game.find_window()
    got = startup_id_of(x, game.wid)
    if got != STARTUP_ID:
        raise CaseFailure(f"the window's _NET_STARTUP_ID is {got!r}, not {STARTUP_ID!r}")
    if user_time_of(x, game.wid) != STARTUP_TIME:
        raise CaseFailure(f"the window's _NET_WM_USER_TIME is {user_time_of(x, game.wid)}, not the "
                          f"launch's time {STARTUP_TIME} from the end of its ID")
    wait_framed(x, game.wid)
    check_first_remove(watch, STARTUP_ID, start)
    log(f"_NET_STARTUP_ID {got!r}, _NET_WM_USER_TIME {STARTUP_TIME}; the remove message came "
        "with the first frame on the screen")

    # Once: not again for the frames after a key, nor for the window shown anew (iconified and
    # restored: a new Expose and the whole frame sent again).
    step = step_expectations(session.replay, [], "6")
    x.tool("xdotool", "windowfocus", "--sync", str(game.wid))
    game.type("6")
    game.wait_for(step["final"], allowed=[start] + step["stages"], what="the walk's end")
    x.tool("xdotool", "windowminimize", "--sync", str(game.wid))
    x.tool("xdotool", "windowactivate", "--sync", str(game.wid))
    game.wait_for(step["final"], what="the frame of the window shown again")
    watch.settle()
    removes = [text for _, text, _ in watch.messages if text.startswith("remove:")]
    if len(removes) != 1:
        raise CaseFailure(f"the launcher heard {len(removes)} remove messages: {removes}")

    # Without an ID the window carries none, and the launcher hears nothing (the first game
    # ends first: openbox keeps a window it did not focus under the focused one).
    session.stop(game.proc)
    other = x.start_game()
    other.find_window()
    other.wait_for(start, what="the start frame of a game started without an ID")
    if startup_id_of(x, other.wid) is not None or user_time_of(x, other.wid) is not None:
        raise CaseFailure(f"a game started without an ID has _NET_STARTUP_ID "
                          f"{startup_id_of(x, other.wid)!r}, _NET_WM_USER_TIME "
                          f"{user_time_of(x, other.wid)}")
    watch.settle()
    removes = [text for _, text, _ in watch.messages if text.startswith("remove:")]
    if len(removes) != 1:
        raise CaseFailure(f"a game started without an ID sent a message: {removes}")
    log("one remove message for the launch; none from the game started without an ID")


# --------------------------------------------------------------------------------------------
# The desktop entry launched by gtk-launch.
# --------------------------------------------------------------------------------------------
class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def pointer_cursor(display):
    """The cursor the pointer shows now (XFixes), as its size, hot spot and pixels."""
    x11, xfixes = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise CaseFailure(f"harness: cannot open {display} to read the cursor")
    try:
        image = xfixes.XFixesGetCursorImage(dpy)
        if not image:
            raise CaseFailure("harness: XFixes gives no cursor image")
        c = image.contents
        return (c.width, c.height, c.xhot, c.yhot, tuple(c.pixels[i] for i in range(c.width * c.height)))
    finally:
        x11.XCloseDisplay(dpy)


@needs(*WM_TOOLS, "gtk-launch")
def case_gtk_launch(session):
    from harness_x11 import Game
    x = session.xserver()
    x.start_openbox()
    watch = StartupWatch(session, x, CLIENT_RECT)
    x.tool("xdotool", "mousemove", "--sync", "1000", "740")  # away from where the window opens
    idle = pointer_cursor(x.display)
    data = session.private_dir()  # the package's desktop entry in a data folder of its own
    harness_shells.write_desktop_entry(data, session.game_exe)
    env = dict(x.env, **session.game_env, XDG_DATA_DIRS=data,
               XDG_DATA_HOME=os.path.join(data, "home"))
    launcher = session.spawn("gtk-launch", ["gtk-launch", harness_shells.DESKTOP_ENTRY_ID], env=env)
    watch.wait_for("gtk-launch announced no launch", lambda: watch.news())
    launch_id = watch.news()[0]
    log(f"gtk-launch announced the launch {launch_id!r}")
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while True:
        ids = x.tool("xdotool", "search", "--onlyvisible", "--name",
                     "^" + re.escape(CAPTION) + "$", check=False).stdout.split()
        if ids:
            break
        if time.monotonic() > deadline:
            raise CaseFailure(f"no window of the launched game appeared; gtk-launch said "
                              f"{read_text(launcher.err_path).strip()!r}")
        time.sleep(0.1)
    wid = int(ids[0])
    pid = int(re.search(r"= (\d+)", x.xprop(wid, "_NET_WM_PID")).group(1))
    # The game's stderr is gtk-launch's, which it inherited.
    proc = harness_shells.LaunchedProcess(pid, session.workdir, err_path=launcher.err_path)
    session.at_stop(lambda: proc.poll() is None and proc.kill())
    game = Game(x, proc)
    game.wid = wid
    if startup_id_of(x, wid) != launch_id:
        raise CaseFailure(f"the window's _NET_STARTUP_ID is {startup_id_of(x, wid)!r}, not the "
                          f"launch's {launch_id!r}")
    # gtk-launch saw no event of the player's, and its ID ends in _TIME0: no time at all, which
    # the window must not carry as _NET_WM_USER_TIME 0 ("never focus it as it maps").
    if launch_id.endswith("_TIME0") and user_time_of(x, wid) is not None:
        raise CaseFailure(f"the window has _NET_WM_USER_TIME {user_time_of(x, wid)} from the "
                          f"launch {launch_id!r}, which carries no time")
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame of the launched game")
    watch.wait_for("the launch did not end", lambda: watch.removes(launch_id))
    # The busy cursor openbox shows over the desktop during a launch ends with it.
    wait_for(lambda: pointer_cursor(x.display) == idle, WINDOW_TIMEOUT_S,
             "the pointer still shows the busy cursor after the window showed")
    x.wait_focused(wid, "the launched game")
    typed = []
    expected = start
    for key in ["6", " "]:
        step = step_expectations(session.replay, typed, key)
        x.type(key, None)  # through XTEST, to the window that has the focus: no click
        game.wait_for(step["final"], allowed=[expected] + step["stages"],
                      what=f"the settled frame after {''.join(typed + [key])!r}")
        typed.append(key)
        expected = step["final"]
    log("launched by gtk-launch: the window has the launch's ID and the focus, the busy cursor "
        "ended with the first frame, and typed keys act without a click")


CASES = {
    "launch.startup_id": Case(case_startup_id, 60, X11),
    "launch.gtk_launch": Case(case_gtk_launch, 60, X11),
}
