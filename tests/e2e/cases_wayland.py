"""Cases under weston (nested in Xvfb): the game as a native Wayland client and through Xwayland,
and against a fake compositor it cannot use.

The game's frame is found on weston's screen and compared bit for bit with the replay; keys are
typed into weston's output window; weston itself is killed to take the compositor away.
"""
import os
import re
import signal
import time

from harness import (CAPTION, CLIENT_H, CLIENT_W, FAR_PX, SINGLE, WHITE, X_TOOLS, Case,
                     CaseFailure, log, needs)
from harness_desktops import BY_NAME, Desktop
from harness_pictures import Image
from harness_pictures import find_image
from harness_replay import SceneModel, check_keys, check_mid_glide, key_steps, step_expectations
from harness_shells import DESKTOP_ENTRY_ID
from harness_wayland import WESTON_TOOLS, FakeCompositor, WaylandGame, Weston
from harness_x11 import base_env, proc_status, unused_display

NATIVE, XWAYLAND = "native Wayland", "Xwayland"

# Keys typed one at a time, each left to come to rest; after each the frame equals the replay.
# Every command and both facings, and the jump key's picture quirk (" " then "6").
KEYS = ["6", "4", " ", "6", "2", "g", "e"]


def start(session, how, weston=None):
    weston = weston or Weston(session, xwayland=how == XWAYLAND)
    game = weston.start_game(native=how == NATIVE)
    game.locate(session.replay.shot([]), what=f"the start frame ({how})")
    return weston, game


@needs(*WESTON_TOOLS, "Xwayland")
def case_frame(session):
    """Start frame and typed keys equal the replay, natively and through Xwayland."""
    for how in (NATIVE, XWAYLAND):
        weston, game = start(session, how)
        check_keys(session.replay, game, KEYS, session.replay.shot([]), where=f" ({how})")
        log(f"{how}: the window equals the replay after each of {KEYS}")
        log(f"{how}: peak resident memory (VmHWM) {proc_status(game.pid, 'VmHWM')} kB")
        session.stop_all()


def _sigterm(weston, game):
    game.proc.send_signal(signal.SIGTERM)


def _sigint(weston, game):
    game.proc.send_signal(signal.SIGINT)


def _close_button(weston, game):
    # The title bar's last button closes (libdecor's frame):
    # find it as the rightmost pixel unlike the bar in the bar's middle row, right of the
    # centred caption.
    shot = weston.screenshot()
    x, y = game.place
    bar_y = y - 12
    background = shot.pixel(x + 100, bar_y)
    candidates = [cx for cx in range(x + CLIENT_W // 2 + 100, x + CLIENT_W)
                  if shot.pixel(cx, bar_y) != background]
    if not candidates:
        saved = weston.session.save(shot, "no-close-button")
        raise CaseFailure(f"no button found in the title bar above ({x},{y}) ({saved})")
    bx = max(candidates) - 5
    button = shot.crop(bx - 8, bar_y - 8, 16, 16)
    # A press before the frame has the pointer is lost; the button lights up once it has it.
    # weston's x11 backend sometimes misses that the pointer is in its output window (it then
    # passes no motion on), so the pointer comes in from outside that window until it lights.
    deadline, tries = time.monotonic() + 10.0, 0
    while True:
        tries += 1
        weston.point_from_outside(bx, bar_y)
        lit_by = time.monotonic() + 1.0
        while time.monotonic() < lit_by:
            if weston.screenshot().crop(bx - 8, bar_y - 8, 16, 16) != button:
                break
            time.sleep(0.05)
        else:
            if time.monotonic() < deadline:
                continue
            saved = weston.session.save(weston.screenshot(), "close-button-unlit")
            raise CaseFailure(f"the close button at ({bx},{bar_y}) never lit up under the pointer "
                              f"({saved})")
        break
    if tries > 1:
        log(f"the close button lit up after the pointer came in {tries} times")
    weston.x.tool("xdotool", "click", "1")


# (what, how, action, keys typed before it)
CLOSE_WAYS = [
    ("SIGTERM at rest", NATIVE, _sigterm, None),
    ("SIGINT mid-walk", NATIVE, _sigint, "6" * 21),
    ("close button, at rest", NATIVE, _close_button, None),
    ("close button, mid-glide", NATIVE, _close_button, " "),
]


@needs(*WESTON_TOOLS, "Xwayland")
def case_close(session):
    """A close by the user or a signal ends the game with exit code 0, natively too."""
    failures = []
    for what, how, action, keys in CLOSE_WAYS:
        weston, game = start(session, how)
        if keys:
            before = game.screenshot()
            game.type(keys, delay_ms=1)
            game.wait_changed(before, what=f"motion after {keys!r}")
        weston.park_pointer()
        t0 = time.monotonic()
        action(weston, game)
        failure = game.clean_exit_failure(what, t0, timeout=10.0, limit=5.0)
        if failure:
            failures.append(failure)
        elif game.stderr().strip():
            failures.append(f"{what}: exit code 0, but stderr says {game.stderr().strip()!r}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


LOST_WAYS = [
    ("weston killed (SIGKILL), at rest", signal.SIGKILL, None),
    ("weston killed (SIGKILL), mid-walk", signal.SIGKILL, "6" * 21),
    ("weston ended (SIGTERM), mid-glide", signal.SIGTERM, " "),
]


@needs(*WESTON_TOOLS)
def case_lost(session):
    """Losing the compositor is no close: a clear message and exit code 1."""
    failures = []
    for what, sig, keys in LOST_WAYS:
        weston, game = start(session, NATIVE)
        if keys:
            before = game.screenshot()
            game.type(keys, delay_ms=1)
            game.wait_changed(before, what=f"motion after {keys!r}")
        weston.kill(sig)
        rc, took = game.wait_exit(10.0)
        lines = [l for l in game.stderr().splitlines() if l.strip()]
        log(f"{what}: exit code {rc} after {took:.2f} s; stderr {lines!r}")
        if rc is None:
            failures.append(f"{what}: still running 10 s later ({game.describe_hang()})")
        elif rc != 1:
            failures.append(f"{what}: exit code {rc}, expected 1")
        if len(lines) != 1 or not (lines[0].startswith("zozu-velko: ") and
                                   "wayland" in lines[0].lower()):
            failures.append(f"{what}: not one line naming the Wayland connection: {lines!r}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


def drag(weston, start_at, by=(64, 48)):
    weston.point_from_outside(*start_at)
    x = weston.x
    x.tool("xdotool", "mousedown", "1")
    for _ in range(8):
        x.tool("xdotool", "mousemove_relative", "--sync", "--", str(by[0] // 8), str(by[1] // 8))
    x.tool("xdotool", "mouseup", "1")


def border_points(x, y, w, h):
    """Where a frame's resize border may be, just outside a client area at (x, y), w x h."""
    points = []
    for d in (1, 3, 6):
        points += [(f"corner +{d}", (x + w - 1 + d, y + h - 1 + d)),
                   (f"right edge +{d}", (x + w - 1 + d, y + h // 2)),
                   (f"bottom edge +{d}", (x + w // 2, y + h - 1 + d))]
    return points


@needs(*WESTON_TOOLS, "Xwayland", "xprop")
def case_no_resize(session):
    """weston ignores the Motif hint, so the border must be fixed by the size itself.

    Natively, drags from just outside the frame's edges and corner (where libdecor's resize
    border lies) change nothing. Through Xwayland,
    whose window manager offers resizing anyway, the window's WM_NORMAL_HINTS give one size as
    its minimum and maximum."""
    failures = []
    weston, game = start(session, NATIVE)
    start_frame = session.replay.shot([])
    x, y = game.place

    def edges(shot):
        """The 3-pixel strips just right of and below the client area: what any resize changes
        (the frame's shadow and the desktop now, the game's background once larger)."""
        return (shot.crop(x + CLIENT_W, y, 3, CLIENT_H), shot.crop(x, y + CLIENT_H, CLIENT_W, 3))

    before = edges(weston.screenshot())
    for name, point in border_points(x, y, CLIENT_W, CLIENT_H):
        drag(weston, point)
        weston.park_pointer()
        # Judged on the screen a second later, not on the first frame after the drag: until
        # weston has drawn the parked pointer its cursor may still lie over a strip.
        time.sleep(1.0)
        shot = weston.screenshot()
        if find_image(shot, start_frame) != (x, y) or edges(shot) != before:
            saved = session.save(shot, f"after-{name}".replace(" ", "-"))
            failures.append(f"native Wayland: dragging the border ({name}) changed the window ({saved})")
            break
    else:
        log("native Wayland: no drag changed the window")
    session.stop_all()

    weston, game = start(session, XWAYLAND)
    ids = weston.xwayland.tool("xdotool", "search", "--onlyvisible", "--pid", str(game.pid),
                               check=False).stdout.split()
    hints = weston.xwayland.xprop(ids[0], "WM_NORMAL_HINTS") if ids else ""
    log(f"Xwayland: {hints.strip()}")
    size = f"{CLIENT_W} by {CLIENT_H}"
    if f"minimum size: {size}" not in hints or f"maximum size: {size}" not in hints:
        failures.append(f"Xwayland: the window's size hints do not fix it at {size}: {hints.strip()!r}")
    if failures:
        raise CaseFailure("; ".join(failures))


# ---- which backend ------------------------------------------------------------------------------
# A Wayland session with Xwayland, as a player's desktop gives it: both DISPLAY and WAYLAND_DISPLAY.
# (what, the command line, whether the window is an X11 one on Xwayland)
BACKEND_ROWS = [
    ("both displays, no option: the native window", [], False),
    ("--backend=x11: the X11 window through Xwayland", ["--backend=x11"], True),
    ("--backend=wayland: the native window", ["--backend=wayland"], False),
]


@needs(*WESTON_TOOLS, "Xwayland")
def case_backend_order(session):
    """The game takes the compositor natively wherever one answers, also with an X display
    beside it, and the X display only when told; either way the start frame shows and nothing
    is said on stderr."""
    failures = []
    for what, args, x11 in BACKEND_ROWS:
        # A weston of its own: the frame found on its screen is this start's, no earlier one's.
        weston = Weston(session, xwayland=True)
        game = weston.start_game(native=False, args=args)
        game.locate(session.replay.shot([]), what=f"the start frame ({what})")
        # The X window, where there is one, was made and mapped before the frame showed.
        ids = weston.xwayland.tool("xdotool", "search", "--pid", str(game.pid), "--name",
                                   f"^{re.escape(CAPTION)}$", check=False).stdout.split()
        log(f"{what}: the frame shows; X windows of the game on Xwayland: {ids}")
        if bool(ids) != x11:
            failures.append(f"{what}: {'no' if x11 else 'an'} X11 window on Xwayland "
                            f"({'expected one' if x11 else 'expected the native window'})")
        if game.stderr().strip():
            failures.append(f"{what}: stderr says {game.stderr().strip()!r}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


# ---- keys -------------------------------------------------------------------------------------
# Key codes of the X server (evdev + 8), which weston passes on and its keymap reads.
K_6, K_4, K_E, K_G, K_SPACE, K_SHIFT = 15, 13, 26, 42, 65, 50
K_AE12, K_TLDE, K_AC11, K_RALT = 21, 49, 48, 108  # dead acute (de), dead circumflex (de), ' (us)


def hold_key(session, weston, game, code):
    """Holds a key down until its repeats take the figure FAR_PX right, lets it go, and returns
    the settled frame and how far right the figure stands."""
    model = SceneModel(session.replay)
    start_x = model.start_state["left"]
    weston.hold(code, True)
    try:
        game.wait_for_frame(lambda img: any(hx - start_x >= FAR_PX for _, hx, _ in model.find_u(img)),
                            what=f"the figure {FAR_PX} px to the right while '6' is held")
    finally:
        weston.hold(code, False)
    settled = game.wait_for_frame(lambda img: model.standing(img),
                                  what="the figure at rest after letting '6' go")
    return settled, model.consistent(settled)[1] - start_x


@needs(*WESTON_TOOLS)
def case_key_repeat(session):
    """The game repeats a held key itself, at the compositor's repeat_info: at weston's rate it
    runs on and stops when the key is let go; with repeat-rate=0 one press is one step."""
    weston, game = start(session, NATIVE, Weston(session, keyboard=["repeat-rate=30",
                                                                    "repeat-delay=300"]))
    settled, far = hold_key(session, weston, game, K_6)
    game.assert_stays(settled, 0.5, "the rest after letting '6' go")
    log(f"repeat-rate=30: holding '6' took the figure {far} px right; it stops when let go")
    session.stop_all()

    weston, game = start(session, NATIVE, Weston(session, keyboard=["repeat-rate=0",
                                                                    "repeat-delay=100"]))
    try:
        one_step = check_keys(session.replay, game, ["6"], session.replay.shot([]),
                              type_key=lambda _: weston.hold(K_6, True), where=" while it is held")
        # Held well past the delay: a repeat would walk on.
        game.assert_stays(one_step, 1.0, "one step while '6' is held with repeat-rate=0")
    finally:
        weston.hold(K_6, False)
    log("repeat-rate=0: a held '6' is one step")


# (layout, what is typed, chords of key codes, the command keys the game must see). Each row
# is built so that a misread key leaves another frame for good: a stop in the middle of the
# glide of "g" ends it early, a jump lifts the figure, "6" and "4" face different ways.
LAYOUTS = [
    (("-layout", "de"), "g, then dead acute and e (é, no stop)", [K_G, K_AE12, K_E], ["g"]),
    (("-layout", "de"), "dead circumflex and space (^, no jump), then 6",
     [K_TLDE, K_SPACE, K_6], ["6"]),
    (("-layout", "fr"), "the 6 key (-), then Shift and the 4 key (4)", [K_6, (K_SHIFT, K_4)],
     ["4"]),
    (("-layout", "fr"), "Shift and the minus key (6), then the 4 key (')", [(K_SHIFT, K_6), K_4],
     ["6"]),
    (("-layout", "us", "-variant", "intl"), "g, then dead acute (') and e (é, no stop)",
     [K_G, K_AC11, K_E], ["g"]),
    (("-layout", "us", "-option", "compose:ralt"), "g, then compose e ' (é, no stop)",
     [K_G, K_RALT, K_E, K_AC11], ["g"]),
]


@needs(*WESTON_TOOLS, "setxkbmap")
def case_keyboard_layouts(session):
    """Keys go through the compositor's keymap and the locale's compose table: a dead key or a
    compose sequence types the composed character, which the game ignores, and a command is the
    character the layout types, wherever its key is."""
    failures = []
    for layout, what, chords, commands in LAYOUTS:
        weston = Weston(session, layout=layout)
        # The compose table is the locale's: C.UTF-8 has the dead keys and compose sequences.
        game = weston.start_game(env={"LC_ALL": "C.UTF-8"})
        start_frame = session.replay.shot([])
        game.locate(start_frame, what=f"the start frame ({' '.join(layout)})")
        allowed, typed = [start_frame], []
        for key in commands:
            step = step_expectations(session.replay, typed, key)
            allowed += step["stages"]
            typed.append(key)
        weston.press(*chords)
        try:
            game.wait_for(step["final"], allowed=allowed,
                          what=f"{' '.join(layout)}: the frame of {commands} after {what}")
            log(f"{' '.join(layout)}: {what}: the game saw {commands}")
        except CaseFailure as e:
            failures.append(str(e))
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


def input_layout(desk, layout):
    """Sets sway's keyboards to `layout` and waits until sway says it has taken it (its active
    layout name), so keys typed next come after the change has settled on sway's side."""
    import json
    names = {"us": "English (US)", "fr": "French"}
    desk.swaymsg("input", "type:keyboard", "xkb_layout", layout)
    deadline = time.monotonic() + 15
    while True:
        inputs = json.loads(desk.swaymsg("-t", "get_inputs"))
        active = {i.get("xkb_active_layout_name") for i in inputs if i.get("type") == "keyboard"}
        if active == {names[layout]}:
            return
        if time.monotonic() > deadline:
            raise CaseFailure(f"sway's keyboards did not take the layout {layout}: {active}")
        time.sleep(0.05)


# (what is typed after the change, chords of key codes, the commands the game must see): the
# French layout's characters, each once, with the modifiers' state of the new keymap.
SWITCHED = [
    ("the 6 key (-), then Shift and the 4 key (4)", [K_6, (K_SHIFT, K_4)], ["4"]),
    ("Shift and the 6 key (6)", [(K_SHIFT, K_6)], ["6"]),
]


@needs(*X_TOOLS)
def case_layout_switched(session):
    """The layout switched while the game runs (swaymsg input type:keyboard xkb_layout fr,
    after '6' was walked with us): the next keys type the French layout's characters, once each.
    Keys are typed by key code once sway has taken the layout."""
    failures = []
    for what, chords, commands in SWITCHED:
        desk = Desktop(session, BY_NAME["sway"], "native")
        input_layout(desk, "us")
        game = desk.start_game()
        start_frame = session.replay.shot([])
        game.locate(start_frame, what="the start frame")
        check_keys(session.replay, game, ["6"], start_frame)
        input_layout(desk, "fr")
        steps = key_steps(session.replay, commands, ["6"])
        allowed = [step_expectations(session.replay, [], "6")["final"]]
        allowed += [stage for step in steps for stage in step["stages"]]
        step = steps[-1]
        desk.x.press(*chords)
        try:
            game.wait_for(step["final"], allowed=allowed,
                          what=f"fr after us: the frame of {commands} after {what}")
            game.assert_stays(step["final"], 0.5, f"the frame of {commands} after {what}")
            log(f"fr after us: {what}: the game saw {commands}")
        except CaseFailure as e:
            failures.append(str(e))
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


# ---- no window to be had ----------------------------------------------------------------------
XRGB, ARGB = 1, 0  # wl_shm format codes
EVERYTHING = [("wl_compositor", 4), ("wl_shm", 1), ("xdg_wm_base", 2), ("wl_seat", 5)]


# Runs the game alone: the fake compositor is the harness itself, and no X server is used.
@needs()
def case_no_surface(session):
    """Where no window can be had the game says in one line what it tried or what is missing,
    exits 1 and shows nothing: a compositor that hangs up, lacks an interface, a pixel format,
    or refuses the window; no compositor at all."""
    dead = unused_display()
    runtime = session.private_dir()
    # (what, the FakeCompositor's arguments, or None and the game's environment, words the line
    # must hold)
    cases = [
        ("the socket hangs up at once", dict(hang_up=True), None, ["closed the connection"]),
        ("no globals at all", dict(), None,
         ["offers no", "wl_compositor", "xdg_wm_base", "wl_shm"]),
        ("no xdg_wm_base", dict(offers=[g for g in EVERYTHING if g[0] != "xdg_wm_base"],
                                formats=[XRGB]), None, ["offers no xdg_wm_base (xdg-shell)"]),
        ("no wl_shm", dict(offers=[g for g in EVERYTHING if g[0] != "wl_shm"]), None,
         ["offers no wl_shm"]),
        ("wl_shm without XRGB8888", dict(offers=EVERYTHING, formats=[ARGB, 0x34325258]), None,
         ["wl_shm without its XRGB8888"]),
        ("a protocol error at start", dict(offers=EVERYTHING, formats=[XRGB], refuse=True), None,
         ["protocol error", "wl_display"]),
        ("WAYLAND_DISPLAY names nothing, no DISPLAY", None,
         dict(base_env(), XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="zv-none"),
         ["DISPLAY is not set", f"{runtime}/zv-none (WAYLAND_DISPLAY)"]),
        ("WAYLAND_DISPLAY names nothing, DISPLAY dead", None,
         dict(base_env(dead), XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="zv-none"),
         [f"DISPLAY={dead}", f"{runtime}/zv-none"]),
        ("no WAYLAND_DISPLAY, no wayland-0", None, dict(base_env(), XDG_RUNTIME_DIR=runtime),
         [f"{runtime}/wayland-0 (WAYLAND_DISPLAY is not set)"]),
        ("no XDG_RUNTIME_DIR", None, {k: v for k, v in base_env().items() if k != "XDG_RUNTIME_DIR"},
         ["XDG_RUNTIME_DIR", "is not set"]),
    ]
    failures = []
    for what, fake, env, wanted in cases:
        if fake is not None:
            env = FakeCompositor(session, **fake).env()
        ran = session.run_game_to_exit(env)
        if ran is None:
            failures.append(f"{what}: still running after 15 s")
            continue
        rc, lines, stdout, _ = ran
        log(f"{what}: exit code {rc}; stderr {lines!r}")
        if rc != 1 or len(lines) != 1 or not lines[0].startswith("zozu-velko: ") or stdout:
            failures.append(f"{what}: exit code {rc}, stderr {lines!r}, stdout {stdout!r}; "
                            "expected 1 and one line")
            continue
        missing = [w for w in wanted if w not in lines[0]]
        if missing:
            failures.append(f"{what}: {lines[0]!r} lacks {missing}")
    if failures:
        raise CaseFailure("; ".join(failures))


@needs(*WESTON_TOOLS)
def case_scale(session):
    """On an output of scale 2 (weston --scale=2) the game sends buffers of scale 2: its frame on
    weston's screen is the replay's with every pixel a 2 x 2 block, bit for bit, at start, after
    each typed key and in the middle of a glide. (weston enlarges a buffer of scale 1 smoothed,
    so only the game's own blocks give these pixels.)"""
    s = 2
    weston = Weston(session, scale=s)
    game = weston.start_game()
    game.locate(session.replay.shot([]).upscale(s), what="the start frame at scale 2")
    session.save(weston.screenshot(), "weston-scale-2")
    check_keys(session.replay, game, KEYS, session.replay.shot([]).upscale(s), scale=s)
    log(f"at scale {s} the window equals the replay upscaled after each of {KEYS}")
    check_mid_glide(session, game, KEYS, s, "wayland-scale-2")


# kwin_wayland at 150 %: no title bar, and new windows at the output's corner, so that the window
# lies on whole device pixels. kwin 5.27 places windows in logical pixels: at an odd place a
# buffer of the surface's device pixels is shown half a device pixel off, smoothed, whatever
# the client does.
KWIN_150 = BY_NAME["kwin_wayland"]._replace(
    argv=tuple(a for arg in BY_NAME["kwin_wayland"].argv
               for a in ((arg,) if arg != "--no-lockscreen" else ("--scale", "1.5", arg))),
    home_files=(("config.d/kwinrc",
                 "[Windows]\nPlacement=ZeroCornered\n[org.kde.kdecoration2]\nNoPlugin=true\n"),))


def check_fractional(session, desk, what):
    """The window at 150 % in 2 x 2 blocks: a buffer of exactly the surface's device pixels,
    987 x 780 for a surface of 658 x 520, shown 1:1. On the screen the window is the replay's
    frame upscaled by 2 and one device column of background, bit for bit, at start, after each
    typed key and in the middle of a glide."""
    s, width, height = 2, 987, 780
    game = desk.start_game()
    start = session.replay.shot([])
    whole = Image(494, 390, bytes(WHITE) * (494 * 390)).paste(start, 0, 0).upscale(s)
    game.locate(whole.crop(0, 0, width, height), what=f"the start frame at 150 % ({what})")
    screen = desk.screenshot()
    x, y = game.place
    if x + width < screen.width and screen.pixel(x + width, y + 10) == WHITE:
        raise CaseFailure(f"the window at ({x}, {y}) is wider than {width} device pixels: the "
                          "buffer is not the surface's device size")
    session.save(screen, f"{what}-150")
    game.shot_size = (CLIENT_W * s, CLIENT_H * s)  # the blocks; the margin column was checked
    check_keys(session.replay, game, KEYS, session.replay.shot([]).upscale(s), scale=s)
    log(f"{what} at 150 %: the window equals the replay upscaled by 2 after each of {KEYS}")
    check_mid_glide(session, game, KEYS, s, f"{what}-150")


@needs(*X_TOOLS)
def case_fractional(session):
    """At 150 % (kwin_wayland --scale 1.5 offers wp_fractional_scale_v1 and wp_viewporter) the
    pixels stay square and sharp, kwin showing the buffer 1:1 (check_fractional)."""
    desk = Desktop(session, KWIN_150, "native", output=(1200, 900))
    check_fractional(session, desk, "kwin")


# sway 1.7 at 150 %: it offers wp_viewporter and xdg-output but no wp_fractional_scale_v1, and
# sends wl_output.scale 2 (a buffer of scale 2 it would shrink, smoothed). Its output's mode is
# 1200 x 900 device pixels, its logical size 800 x 600.
SWAY_150 = BY_NAME["sway"]._replace(
    config=BY_NAME["sway"].config.replace("resolution {width}x{height}\n",
                                          "resolution {width}x{height} scale 1.5\n"))


@needs(*X_TOOLS)
def case_fractional_xdg_output(session):
    """At 150 % on a compositor without wp_fractional_scale_v1 (sway 1.7 with `output * scale
    1.5`), the game learns the scale from the output's mode against its logical size
    (xdg-output) and shows the same exact blocks as where the compositor tells it."""
    desk = Desktop(session, SWAY_150, "native", output=(1200, 900))
    check_fractional(session, desk, "sway")


# ---- several outputs ----------------------------------------------------------------------------
# sway on two headless outputs side by side, at scales 1 and 2.
SWAY_TWO_OUTPUTS = BY_NAME["sway"]._replace(
    env=(("WLR_BACKENDS", "headless"), ("WLR_HEADLESS_OUTPUTS", "2"), ("WLR_RENDERER", "pixman"),
         ("WLR_LIBINPUT_NO_DEVICES", "1")),
    config="output HEADLESS-1 resolution 1200x800 position 0 0 scale 1\n"
           "output HEADLESS-2 resolution 2000x1100 position 1200 0 scale 2\n"
           "xwayland disable\nexec {probe}\n",
    xwayland=False, headless=True)


@needs("grim")
def case_two_outputs(session):
    """The buffer scale follows the outputs the surface is on: on sway's two outputs at scales 1
    and 2, moved from one to the other and back (swaymsg move to output), the window is the
    replay's frame in blocks of each output's scale, bit for bit, each time."""
    desk = Desktop(session, SWAY_TWO_OUTPUTS)
    desk.shot_output = "HEADLESS-1"
    game = desk.start_game()
    start = session.replay.shot([])
    for output, s in (("HEADLESS-1", 1), ("HEADLESS-2", 2), ("HEADLESS-1", 1)):
        if desk.shot_output != output:
            desk.swaymsg(f'[app_id="{DESKTOP_ENTRY_ID}"] move to output {output}')
            desk.shot_output = output
        game.locate(start.upscale(s), what=f"the frame in {s} x {s} blocks on {output}")
        log(f"on {output} (scale {s}) the window is the replay's frame in {s} x {s} blocks")


# ---- launched as a desktop launches it ---------------------------------------------------------
LAUNCHER_BLUE = (0x20, 0x50, 0xa0)  # wayland_launcher.cpp's window
# sway with a rule that gives the game no focus when it maps (no_focus): only its activation
# can, with a token and focus_on_window_activation focus.
SWAY_NO_FOCUS = BY_NAME["sway"]._replace(
    config=BY_NAME["sway"].config.replace(
        "exec {probe}", f'no_focus [app_id="{DESKTOP_ENTRY_ID}"]\n'
                        "focus_on_window_activation focus\nexec {probe}"))
# kwin_wayland with focus stealing prevention at High.
KWIN_HIGH = BY_NAME["kwin_wayland"]._replace(home_files=(
    ("config.d/kwinrc", "[Windows]\nFocusStealingPreventionLevel=3\n"),))

# (what, desktop, the variable the game gets the launcher's token in or None, whether it must
# take the focus): with a token it must; without one the compositor's own rule holds, as written
# here. GLib 2.74's launches (GNOME Shell 43's) pass it as DESKTOP_STARTUP_ID alone.
TOKEN, STARTUP_ID = "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"
ACTIVATIONS = [
    ("sway, no_focus for the game, a token", SWAY_NO_FOCUS, TOKEN, True),
    ("sway, no_focus for the game, the token as DESKTOP_STARTUP_ID", SWAY_NO_FOCUS, STARTUP_ID,
     True),
    ("sway, no_focus for the game, no token (the rule holds: no focus)", SWAY_NO_FOCUS, None,
     False),
    ("sway, its defaults, no token (sway focuses every new window)", BY_NAME["sway"], None, True),
    ("kwin, prevention High, a token", KWIN_HIGH, TOKEN, True),
    # kwin 5.27 activates every new Wayland window, whatever the prevention level.
    ("kwin, prevention High, no token (kwin 5.27 focuses every new window)", KWIN_HIGH, None,
     True),
    ("mutter, a token", BY_NAME["mutter"], TOKEN, True),
    # bare mutter 43 (no GNOME Shell, no overview) gives a new window the focus.
    ("mutter, no token (mutter 43 focuses a new window)", BY_NAME["mutter"], None, True),
]


def launcher_program(session):
    """The launcher built beside the game (ZV_WAYLAND_LAUNCHER, which CTest sets)."""
    path = os.environ.get("ZV_WAYLAND_LAUNCHER") or os.path.join(
        os.path.dirname(session.game_exe), "zv_wayland_launcher")
    if not os.access(path, os.X_OK):
        raise CaseFailure(f"the test launcher {path} is not built (target zv_wayland_launcher)")
    return path


class Launcher:
    """wayland_launcher.cpp on the desktop: clicked into, so that it has the focus as a launcher
    has when the player starts a program from it, it prints the token the compositor issues it;
    its lines tell where the keyboard is afterwards."""

    def __init__(self, session, desk):
        self.desk = desk
        self.proc = session.spawn("launcher", [launcher_program(session), DESKTOP_ENTRY_ID],
                                  env=desk.native_env())
        self.out_path = self.proc.err_path[:-4] + ".out"
        block = Image(24, 24, bytes(LAUNCHER_BLUE) * (24 * 24))
        deadline, place = time.monotonic() + 30, None
        while place is None:
            self._alive()
            if time.monotonic() > deadline:
                raise CaseFailure("the launcher's window did not show within 30 s")
            place = find_image(desk.screenshot(), block)
            time.sleep(0.05)
        # A click gives it the focus where the compositor gave none to a new window.
        desk.pointer_to(place[0] + 12, place[1] + 12)
        desk.x.tool("xdotool", "click", "1")
        desk.park_pointer()
        self.token = self.wait_line(lambda l: l.startswith("token "), "its token")[6:]
        log(f"the launcher has the focus and the token {self.token!r}")

    def _alive(self):
        if self.proc.poll() is not None:
            with open(self.proc.err_path) as f:
                raise CaseFailure(f"the launcher exited ({self.proc.returncode}): {f.read()!r}")

    def lines(self):
        with open(self.out_path) as f:
            return f.read().splitlines()

    def wait_line(self, match, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            self._alive()
            found = [l for l in self.lines() if match(l)]
            if found:
                return found[-1]
            if time.monotonic() > deadline:
                raise CaseFailure(f"the launcher printed no line of {what} within {timeout:.0f} s: "
                                  f"{self.lines()!r}")
            time.sleep(0.05)

    def focused(self):
        """Whether the launcher has the keyboard now, as its last focus line says."""
        state = [l for l in self.lines() if l in ("focus", "unfocus")]
        return bool(state) and state[-1] == "focus"


def keys_go_to_game(session, desk, game, launcher):
    """Types '6' once the game shows: True when the game walks, False when the launcher gets the
    key; whichever happens first (the other is checked not to have happened too)."""
    step = step_expectations(session.replay, [], "6")
    before = len([l for l in launcher.lines() if l.startswith("key ")])
    desk.x.press(K_6)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if len([l for l in launcher.lines() if l.startswith("key ")]) > before:
            game.assert_stays(session.replay.shot([]), 0.5, "the game's frame after a key it "
                                                               "did not get")
            return False
        shot = game.screenshot()
        if shot == step["final"]:
            return True
        time.sleep(0.05)
    raise CaseFailure("a typed '6' reached neither the game nor the launcher within 15 s")


@needs(*X_TOOLS)
def case_activation(session):
    """Started by a launcher with the token the compositor issued it (XDG_ACTIVATION_TOKEN), the
    game activates its window once it is mapped (xdg_activation_v1.activate), takes the focus
    from the launcher and gets the keys without a click, also where the compositor gives a new
    window no focus on its own; without a token the compositor's own rule holds."""
    failures = []
    for what, row, variable, must_focus in ACTIVATIONS:
        desk = Desktop(session, row, "native")
        launcher = Launcher(session, desk)
        env = dict(desk.native_env(), **({variable: launcher.token} if variable else {}))
        p = session.spawn("zozu-velko", [session.game_exe], env=env)
        game = WaylandGame(desk, p)
        game.locate(session.replay.shot([]), what=f"the start frame ({what})")
        if must_focus:
            launcher.wait_line(lambda l: l == "unfocus", "the focus lost to the game")
        got = keys_go_to_game(session, desk, game, launcher)
        log(f"{what}: the keys go to {'the game' if got else 'the launcher'}")
        if got != must_focus:
            failures.append(f"{what}: the keys went to {'the game' if got else 'the launcher'}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


CASES = {
    "wayland.frame": Case(case_frame, 180, SINGLE),
    "wayland.backend_order": Case(case_backend_order, 120, SINGLE),
    "wayland.fractional_150": Case(case_fractional, 120, SINGLE),
    "wayland.fractional_150_xdg_output": Case(case_fractional_xdg_output, 120, SINGLE),
    "wayland.scale_2": Case(case_scale, 180, SINGLE),
    "wayland.close": Case(case_close, 180, SINGLE),
    "wayland.lost": Case(case_lost, 120, SINGLE),
    "wayland.no_resize": Case(case_no_resize, 180, SINGLE),
    "wayland.key_repeat": Case(case_key_repeat, 120, SINGLE),
    "wayland.keyboard_layouts": Case(case_keyboard_layouts, 240, SINGLE),
    "wayland.no_surface": Case(case_no_surface, 60, SINGLE),
    "wayland.activation": Case(case_activation, 300, SINGLE),
    "wayland.two_outputs": Case(case_two_outputs, 120, SINGLE),
    "wayland.layout_switched": Case(case_layout_switched, 120, SINGLE),
}
