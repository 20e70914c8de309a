"""Cases under a real window manager (openbox): caption, no border resizing, minimize, maximize, close."""
import os
import re
import time

from harness import (CAPTION, CLIENT_H, CLIENT_W, WINDOW_TIMEOUT_S, WINE, WM_TOOLS, X11, X_TOOLS,
                     Case, CaseFailure, log, needs)
from harness_replay import check_keys, glide_stages, settled_script
from harness_wm import (frame_extents, size_limits, start_wm_game, wait_client, wait_framed,
                        wait_geometry, window_fits)
from harness_x11 import Game, proc_status, set_atom_list



def atoms(x, wid, prop):
    out = x.xprop(wid, prop)
    return set(re.findall(r"[A-Z_][A-Z0-9_]+", out.split("=", 1)[1])) if "=" in out else set()


@needs(*WM_TOOLS)
def case_caption(session):
    x, game, _ = start_wm_game(session)
    name = x.xprop(game.wid, "_NET_WM_NAME")
    wm_name = x.xprop(game.wid, "WM_NAME")
    visible = x.xprop(game.wid, "_NET_WM_VISIBLE_NAME")
    log(f"{name.strip()} | {wm_name.strip()} | {visible.strip()}")
    if f'= "{CAPTION}"' not in name or f'= "{CAPTION}"' not in wm_name:
        raise CaseFailure(f"caption is {name.strip()!r} / {wm_name.strip()!r}, expected {CAPTION!r}")
    # _NET_WM_VISIBLE_NAME is what openbox's title bar shows (it may add a number to a title).
    if "=" in visible and f'= "{CAPTION}"' not in visible:
        raise CaseFailure(f"the title bar shows {visible.strip()!r}")
    ext = frame_extents(x, game.wid)
    if not ext or ext[2] <= ext[0]:
        raise CaseFailure(f"the window has no title bar: frame extents {ext}")


def drag(x, start, by, button=1, modifier=None):
    """Presses `button` at `start`, moves by `by` in small steps, releases."""
    x.tool("xdotool", "mousemove", str(start[0]), str(start[1]))
    time.sleep(0.2)
    if modifier:
        x.tool("xdotool", "keydown", modifier)
    x.tool("xdotool", "mousedown", str(button))
    time.sleep(0.1)
    for _ in range(8):
        x.tool("xdotool", "mousemove_relative", "--", str(by[0] // 8), str(by[1] // 8))
        time.sleep(0.05)
    x.tool("xdotool", "mouseup", str(button))
    if modifier:
        x.tool("xdotool", "keyup", modifier)
    time.sleep(0.2)


# Each way openbox offers to resize with the mouse: where to press, given the client area's
# geometry and the frame extents (left, right, top, bottom); which button; which modifier.
RESIZE_GESTURES = [
    ("drag the frame's bottom-right corner", lambda g, e: (g[0] + g[2] + e[1] - 1, g[1] + g[3] + e[3] - 1), 1, None),
    ("drag the frame's right edge", lambda g, e: (g[0] + g[2] + e[1] - 1, g[1] + g[3] // 2), 1, None),
    ("drag the frame's bottom edge", lambda g, e: (g[0] + g[2] // 2, g[1] + g[3] + e[3] - 1), 1, None),
    ("alt + right-button drag in the lower right quarter",
     lambda g, e: (g[0] + g[2] * 7 // 8, g[1] + g[3] * 7 // 8), 3, "alt"),
]


def try_resize(x, win, gesture, settle=5.0, barrier=None):
    """Performs one gesture on `win`; returns the client size before and after.

    With a `barrier` (a call that returns once the window manager has handled everything sent
    before it), "after" is read once the barrier has passed; without one, it is the first
    change seen within `settle` s.
    """
    _, point, button, mod = gesture
    before = win.geometry()
    drag(x, point(before, frame_extents(x, win.wid)), (64, 48), button, mod)
    if barrier:
        barrier()
        return before[2:4], win.geometry()[2:4]
    deadline = time.monotonic() + settle
    while True:
        after = win.geometry()
        if after[2:4] != before[2:4] or time.monotonic() > deadline:
            return before[2:4], after[2:4]
        time.sleep(0.1)


def wm_barrier(x, control):
    """A call that moves the `control` window and waits until it has moved: openbox handles
    requests in order, so by then it has handled every gesture made before the call."""
    places = iter(((560, 100), (600, 100)) * 1000)  # left of where it starts: the drags grow it

    def wait():
        before = control.geometry()[:2]
        x.tool("xdotool", "windowmove", str(control.wid), *map(str, next(places)))
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        while control.geometry()[:2] == before:
            if time.monotonic() > deadline:
                raise CaseFailure("harness check: the control window did not move")
            time.sleep(0.02)
    return wait


@needs(*WM_TOOLS)
def case_no_border_resize(session):
    x, game, start = start_wm_game(session)
    failures = []
    allowed = atoms(x, game.wid, "_NET_WM_ALLOWED_ACTIONS")
    log(f"allowed actions: {sorted(allowed)}")
    if "_NET_WM_ACTION_RESIZE" in allowed:
        failures.append("openbox offers _NET_WM_ACTION_RESIZE for the game window")
    # The same gestures on a resizable window prove that they reach the window manager.
    logo = session.spawn("xlogo", ["xlogo", "-geometry", "200x150+600+100"], env=x.env)
    deadline, logo_wid = time.monotonic() + WINDOW_TIMEOUT_S, None
    while logo_wid is None and time.monotonic() < deadline:
        ids = x.tool("xdotool", "search", "--onlyvisible", "--name", "^xlogo$", check=False).stdout.split()
        logo_wid = int(ids[-1]) if ids else None
        time.sleep(0.1)
    if logo_wid is None:
        raise CaseFailure("the xlogo control window did not show")
    wait_framed(x, logo_wid)
    logo_game = Game(x, logo)
    logo_game.wid = logo_wid
    # The control gestures are judged after the same barrier as the game's, so a resize that
    # comes later than the barrier would show up here as a harness failure, not pass unseen.
    barrier = wm_barrier(x, logo_game)
    for gesture in RESIZE_GESTURES:
        before, after = try_resize(x, logo_game, gesture, barrier=barrier)
        log(f"control xlogo: {gesture[0]}: {before} -> {after}")
        if after == before:
            raise CaseFailure(f"harness check: '{gesture[0]}' did not resize the resizable xlogo "
                              "window, so it proves nothing about the game")
    for gesture in RESIZE_GESTURES:
        _, after = try_resize(x, game, gesture, barrier=barrier)
        log(f"game: {gesture[0]}: client {after}")
        if after != (CLIENT_W, CLIENT_H):
            failures.append(f"'{gesture[0]}' by (64,48) resized the client area to {after[0]}x{after[1]}")
            x.tool("xdotool", "windowsize", str(game.wid), str(CLIENT_W), str(CLIENT_H), check=False)
            time.sleep(0.5)
    img = game.screenshot()
    if img != start and not failures:
        failures.append("the window no longer shows the start frame after the drags: "
                        + (img.describe_diff(start) if img else "no screenshot"))
    if failures:
        raise CaseFailure("; ".join(failures))


@needs(*WM_TOOLS)
def case_size_hints(session):
    """The size hints fix the size where the window manager does not say whether it honours the
    fixed border (no manager, or one without _NET_WM_ALLOWED_ACTIONS, such as i3, which floats
    only a window of fixed size). Under openbox, which lists the allowed actions and honours the
    Motif hints, only the minimum is set, so a maximize may enlarge the window; once a manager
    lists resizing among the allowed actions (kwin and mutter do: they ignore the Motif hints),
    the game fixes the size. The manager's list is written here as such a manager would."""
    fixed = ((CLIENT_W, CLIENT_H), (CLIENT_W, CLIENT_H))
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    if size_limits(x, game.wid) != fixed:
        raise CaseFailure(f"without a window manager the size limits are {size_limits(x, game.wid)}, "
                          f"expected min = max = {CLIENT_W}x{CLIENT_H}")
    session.stop_all()
    x, game, _ = start_wm_game(session)
    limits = size_limits(x, game.wid)
    log(f"under openbox: size limits {limits}, allowed actions "
        f"{sorted(atoms(x, game.wid, '_NET_WM_ALLOWED_ACTIONS'))}")
    if limits != ((CLIENT_W, CLIENT_H), None):
        raise CaseFailure(f"under openbox the size limits are {limits}, expected a minimum of "
                          f"{CLIENT_W}x{CLIENT_H} and no maximum")
    set_atom_list(x.display, game.wid, "_NET_WM_ALLOWED_ACTIONS",
                  ["_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_CLOSE"])
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while size_limits(x, game.wid) != fixed:
        if time.monotonic() > deadline or not game.alive():
            raise CaseFailure("with resizing among the allowed actions the size limits stayed "
                              f"{size_limits(x, game.wid)}, expected min = max = {CLIENT_W}x{CLIENT_H}")
        time.sleep(0.05)
    log("resizing listed as allowed: the size is fixed")


@needs(*WM_TOOLS)
def case_minimize_glide(session):
    """Ticks go on while minimized: a glide started before minimizing has ended on restore."""
    stages = glide_stages(session.replay)
    for attempt in range(1, 4):
        x, game, start = start_wm_game(session)
        game.type(" ")
        t_key = time.monotonic()
        x.tool("xdotool", "windowminimize", str(game.wid))
        deadline = time.monotonic() + 5
        while "Iconic" not in x.xprop(game.wid, "WM_STATE"):
            if time.monotonic() > deadline:
                raise CaseFailure("xdotool windowminimize did not iconify the window")
            time.sleep(0.02)
        t_min = time.monotonic() - t_key
        log(f"iconified {t_min * 1000:.0f} ms after the jump key; map state {game.geometry()[4]}")
        if t_min < 0.5:
            break
        log(f"attempt {attempt}: the glide may have ended before minimizing; again")
        session.stop_all()
    else:
        raise CaseFailure("could not minimize the window within 0.5 s of the jump key in 3 attempts")
    time.sleep(max(0.0, 1.5 - (time.monotonic() - t_key)))
    if "Iconic" not in x.xprop(game.wid, "WM_STATE"):
        raise CaseFailure("the window did not stay minimized")
    x.tool("xdotool", "windowactivate", str(game.wid), check=False)
    deadline = time.monotonic() + 5
    while game.geometry()[4] != "IsViewable":
        if time.monotonic() > deadline:
            x.tool("xdotool", "windowmap", str(game.wid), check=False)
        if time.monotonic() > deadline + 5:
            raise CaseFailure("the window could not be restored")
        time.sleep(0.02)
    log(f"restored {time.monotonic() - t_key:.2f} s after the jump key")
    # Frames right after mapping may still be blank; every frame of the game must be the end.
    seen, end = [], time.monotonic() + 1.0
    while time.monotonic() < end or not seen:
        img = game.screenshot()
        if img in stages:
            seen.append(stages.index(img))
        if time.monotonic() > end + 10:
            raise CaseFailure("after restoring, the window showed no frame of the glide at all")
        time.sleep(0.02)
    log(f"glide steps seen after restoring: {seen}")
    if any(s != 8 for s in seen):
        raise CaseFailure(f"after restoring, the window showed glide steps {seen} (8 is the end): the "
                          "ticks did not go on while the window was minimized")
    game.assert_stays(stages[-1], 0.5, "the finished glide")


def wait_fits(game, expected, what, timeout=10.0):
    deadline, why = time.monotonic() + timeout, None
    while time.monotonic() < deadline:
        img = game.screenshot()
        why = window_fits(img, expected)
        if why is None:
            return img
        time.sleep(0.05)
    saved = game.x.session.save(img, what.replace(" ", "-")) if img is not None else "no picture"
    raise CaseFailure(f"{what} ({saved}): {why}")


@needs(*WM_TOOLS, "wmctrl")
def case_maximize(session):
    """Maximized, or made larger where the WM will not maximize: white added area, objects in place.

    openbox offers maximize only to windows whose border can be dragged, so for this fixed-border
    window it withholds both; the window is then enlarged by another client's configure request,
    which the window manager passes on as it would a maximize."""
    x, game, start = start_wm_game(session)
    allowed = atoms(x, game.wid, "_NET_WM_ALLOWED_ACTIONS")
    log(f"allowed actions: {sorted(allowed)}")
    maximize = {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}
    if maximize <= allowed:
        x.tool("wmctrl", "-i", "-r", hex(game.wid), "-b", "add,maximized_vert,maximized_horz")
        geo = wait_geometry(game, lambda g: g[2] > CLIENT_W and g[3] > CLIENT_H,
                            "after wmctrl maximize", expected=f"larger than {CLIENT_W}x{CLIENT_H}")
    else:
        if "_NET_WM_ACTION_RESIZE" in allowed:
            raise CaseFailure("the WM lets the border be dragged but offers no maximize")
        x.tool("xdotool", "windowsize", str(game.wid), "900", "700")
        geo = wait_client(game, (900, 700), "after xdotool windowsize 900 700 under the WM")
    log(f"enlarged: client {geo[2]}x{geo[3]} at ({geo[0]},{geo[1]})")
    wait_fits(game, start, "enlarged start frame")
    game.type(" ")
    glided = session.replay.shot(settled_script([" "]))
    img = wait_fits(game, glided, "enlarged frame after a glide")
    session.save(img, "enlarged-after-glide")
    if maximize <= allowed:
        x.tool("wmctrl", "-i", "-r", hex(game.wid), "-b", "remove,maximized_vert,maximized_horz")
    else:
        x.tool("xdotool", "windowsize", str(game.wid), str(CLIENT_W), str(CLIENT_H))
    wait_client(game, (CLIENT_W, CLIENT_H), "after restoring the size")
    game.wait_for(glided, what="the glided frame at the normal size")


@needs(*X_TOOLS)
def case_enlarged_without_wm(session):
    """Another client enlarges the window on a bare server: white added area, objects in place."""
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame")
    x.tool("xdotool", "windowsize", str(game.wid), "800", "600")
    wait_client(game, (800, 600), "after xdotool windowsize 800 600")
    wait_fits(game, start, "enlarged start frame")
    game.type(" ")
    glided = session.replay.shot(settled_script([" "]))
    wait_fits(game, glided, "enlarged frame after a glide")
    x.tool("xdotool", "windowsize", str(game.wid), str(CLIENT_W), str(CLIENT_H))
    wait_client(game, (CLIENT_W, CLIENT_H), "after shrinking back")
    game.wait_for(glided, what="the glided frame after shrinking back")


HUGE_W, HUGE_H = 12000, 9000  # far beyond any screen; the X server allows it without a WM
# What the game may keep after going back to its size: allocator slack, not a frame (a
# 493 x 390 frame alone is 0.8 MB, the huge one over 700 MB with its image).
SHRUNK_SLACK_KB = 1024


@needs(*X_TOOLS)
def case_memory_after_enlarging(session):
    """Enlarged to 12000 x 9000 on a bare server and restored, the game gives the memory back."""
    x = session.xserver()
    game = x.start_game()
    game.find_window()
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame")
    # A typed key first, so that the keyboard's tables are in memory before the first reading.
    curled = check_keys(session.replay, game, ["2"], start)
    rss0 = proc_status(game.pid, "VmRSS")
    x.tool("xdotool", "windowsize", str(game.wid), str(HUGE_W), str(HUGE_H))
    wait_client(game, (HUGE_W, HUGE_H), f"after windowsize {HUGE_W} {HUGE_H}")
    # The frame and image at that size are over 700 MB: the game holds them once it has drawn.
    deadline, rss = time.monotonic() + WINDOW_TIMEOUT_S, rss0
    while rss < rss0 + 300 * 1024:
        if time.monotonic() > deadline or not game.alive():
            raise CaseFailure(f"the game never drew the {HUGE_W}x{HUGE_H} window: VmRSS {rss} kB "
                              f"(alive: {game.alive()}; stderr {game.stderr().strip()!r})")
        time.sleep(0.05)
        rss = proc_status(game.pid, "VmRSS") or 0
    log(f"VmRSS {rss0} kB at {CLIENT_W}x{CLIENT_H}, {rss} kB at {HUGE_W}x{HUGE_H}")
    x.tool("xdotool", "windowsize", str(game.wid), str(CLIENT_W), str(CLIENT_H))
    wait_client(game, (CLIENT_W, CLIENT_H), "after shrinking back")
    # The server keeps the window's top-left pixels, so the old frame shows at once; a key typed
    # now is handled after the shrink, and its frame proves the game has taken the new size.
    check_keys(session.replay, game, ["e"], curled, typed=["2"], where=", after shrinking back")
    rss1 = proc_status(game.pid, "VmRSS")
    log(f"VmRSS {rss1} kB after shrinking back; VmHWM {proc_status(game.pid, 'VmHWM')} kB")
    if rss1 > rss0 + SHRUNK_SLACK_KB:
        raise CaseFailure(f"after {HUGE_W}x{HUGE_H} and back the game keeps {rss1} kB resident, "
                          f"{rss1 - rss0} kB more than the {rss0} kB before")


def _close_by_wmctrl(x, game):
    x.tool("wmctrl", "-i", "-c", hex(game.wid))


def _close_by_alt_f4(x, game):
    x.tool("xdotool", "windowactivate", "--sync", str(game.wid), check=False)
    x.tool("xdotool", "key", "alt+F4")


def _close_by_button(x, game):
    # openbox's default layout ends the title bar with the close button.
    cx, cy, w, _, _ = game.geometry()
    left, right, top, _ = frame_extents(x, game.wid)
    x.tool("xdotool", "mousemove", str(cx + w + right - 9), str(cy - top // 2), "click", "1")


CLOSE_WAYS = [
    ("wmctrl -c, at rest", _close_by_wmctrl, None),
    ("wmctrl -c, mid-walk", _close_by_wmctrl, "6" * 21),
    ("alt+F4, mid-glide", _close_by_alt_f4, " "),
    ("close button, at rest", _close_by_button, None),
    ("close button, mid-walk", _close_by_button, "4" * 21),
]


@needs(*WM_TOOLS, "wmctrl")
def case_close(session):
    x = session.xserver()
    x.start_openbox()
    failures = []
    for name, close, keys in CLOSE_WAYS:
        game = x.start_game()
        game.find_window()
        wait_framed(x, game.wid)
        start = session.replay.shot([])
        game.set_moving(start, keys)
        t0 = time.monotonic()
        close(x, game)
        failure = game.clean_exit_failure(name, t0)
        if failure:
            failures.append(failure)
    if failures:
        raise CaseFailure("; ".join(failures))


@needs(*WM_TOOLS, "wmctrl")
def case_close_repeated(session):
    """Many WM closes right after the window shows: every one must exit 0 (catches close races).

    This case and everything it starts (X server, openbox, game, tools) share one CPU, as on a
    small or loaded machine, where a race between the game's X connections shows up.
    """
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    x = session.xserver()
    x.start_openbox()
    codes = []
    for i in range(CLOSE_REPEATS):
        game = x.start_game()
        game.find_window()
        wait_framed(x, game.wid)
        _close_by_wmctrl(x, game)
        rc, took = game.wait_exit(5.0)
        if rc is None:
            log(f"close {i + 1}: still running 5 s later ({game.describe_hang()})")
            session.stop(game.proc)
        if rc != 0:
            log(f"close {i + 1}: exit code {rc}; stderr {game.stderr().strip()!r}")
        codes.append(rc)
    bad = [(i + 1, rc) for i, rc in enumerate(codes) if rc != 0]
    log(f"{CLOSE_REPEATS} closes, exit codes other than 0: {bad}")
    if bad:
        raise CaseFailure(f"{len(bad)} of {CLOSE_REPEATS} WM closes did not exit 0: {bad} "
                          "(stderr of each is in the log above)")


CLOSE_REPEATS = 25

CASES = {
    "wm.close_repeated": Case(case_close_repeated, 120, X11),
    "wm.caption": Case(case_caption, 60, X11, WINE),
    "wm.no_border_resize": Case(case_no_border_resize, 120, X11),
    "wm.size_hints": Case(case_size_hints, 60, X11),
    "wm.minimize_glide": Case(case_minimize_glide, 60, X11, WINE),
    "wm.maximize": Case(case_maximize, 60, X11),
    "wm.enlarged_without_wm": Case(case_enlarged_without_wm, 60, X11),
    "x.memory_after_enlarging": Case(case_memory_after_enlarging, 120, X11),
    "wm.close": Case(case_close, 90, X11, WINE),
}
