"""Cases for the SDL backend on X11 (SDL_VIDEODRIVER=x11): the client area's place under a window
manager, a 30-bit screen, the window destroyed by another client, and what each failure says."""
import os
import subprocess
import time

from cases_faults import _unused_display
from cases_wm import wait_framed
from harness import (CLIENT_H, CLIENT_W, START_X, START_Y, CaseFailure, Game, base_env, log,
                     settled_script)

SDL_X11 = {"SDL_VIDEODRIVER": "x11"}


def start_sdl_game(session, x, env=None):
    p = session.spawn("zozu-velko", [session.game_exe], env=dict(x.env, **SDL_X11, **(env or {})))
    log(f"game started through SDL's x11 driver (pid {p.pid})")
    return Game(x, p)


def case_place(session):
    """The client area itself, not the frame, lands at the start place, with and without a WM."""
    failures = []
    for wm in (True, False):
        x = session.xserver()
        if wm:
            x.start_openbox()
        game = start_sdl_game(session, x)
        game.find_window()
        if wm:
            wait_framed(x, game.wid)
        start = session.replay.shot([])
        game.wait_for(start, what="the start frame")
        want = (START_X, START_Y, CLIENT_W, CLIENT_H, "IsViewable")
        deadline, geo = time.monotonic() + 5.0, None
        while time.monotonic() < deadline:  # a window manager may still be moving it
            geo = game.geometry()
            if geo == want:
                break
            time.sleep(0.1)
        where = "under openbox" if wm else "without a window manager"
        log(f"{where}: client area {geo}")
        if geo != want:
            failures.append(f"{where}: the client area is {geo[2]}x{geo[3]} at ({geo[0]},{geo[1]}), "
                            f"expected {CLIENT_W}x{CLIENT_H} at ({START_X},{START_Y})")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


def case_depth30(session):
    """A 30-bit screen: the window shows the exact frame and answers keys, or the game says why
    and exits 1. Running on with a window that shows nothing is the fault."""
    x = session.xserver(depth=30)
    game = start_sdl_game(session, x)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and game.alive() and game.wid is None:
        ids = x.tool("xdotool", "search", "--onlyvisible", "--pid", str(game.pid), check=False).stdout.split()
        game.wid = int(ids[0]) if ids else None
        time.sleep(0.1)
    if not game.alive():
        rc, lines = game.proc.returncode, [l for l in game.stderr().splitlines() if l.strip()]
        log(f"the game exited {rc} on the 30-bit screen: {lines!r}")
        if rc != 1 or len(lines) != 1 or not lines[0].startswith("zozu-velko: "):
            raise CaseFailure(f"on a 30-bit screen the game exited {rc} with {lines!r}; "
                              "expected exit code 1 and one line saying why")
        return
    if game.wid is None:
        raise CaseFailure("on a 30-bit screen the game runs but shows no window")
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame on a 30-bit screen")
    for keys in (["6"], ["6", " "]):
        game.type(keys[-1])
        game.wait_for(session.replay.shot(settled_script(keys)),
                      what=f"the settled frame after {''.join(keys)!r} on a 30-bit screen")
    log("the 30-bit screen shows the replay's frames")


# (what, window manager, keys typed before the window is destroyed)
DESTROY_WAYS = [
    ("xdotool windowclose, no window manager, at rest", False, None),
    ("xdotool windowclose, no window manager, mid-walk", False, "6" * 21),
    ("xdotool windowclose, openbox, at rest", True, None),
    ("xdotool windowclose, openbox, mid-glide", True, " "),
]


def case_window_destroyed(session):
    """Another client destroys the window: that is a close (exit 0), with nothing on stderr."""
    failures = []
    start = session.replay.shot([])
    for what, wm, keys in DESTROY_WAYS:
        x = session.xserver()
        if wm:
            x.start_openbox()
        game = start_sdl_game(session, x)
        game.find_window()
        if wm:
            wait_framed(x, game.wid)
        game.set_moving(start, keys)
        t0 = time.monotonic()
        x.tool("xdotool", "windowclose", str(game.wid))
        failure = game.clean_exit_failure(what, t0)
        if failure:
            failures.append(failure)
        elif game.stderr().strip():
            failures.append(f"{what}: wrote to stderr: {game.stderr().strip()!r}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


def case_messages(session):
    """Each failure to open a window says what was tried and why, in one line, and exits 1."""
    x = session.xserver()
    dead = _unused_display()
    runtime = os.path.join(session.workdir, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    # (what, environment, words the line must hold, words it must not hold)
    cases = [
        ("SDL_VIDEODRIVER=dummy, DISPLAY valid", dict(x.env, SDL_VIDEODRIVER="dummy"),
         ["SDL_VIDEODRIVER", "dummy"], ["set DISPLAY"]),
        ("SDL_VIDEODRIVER=offscreen, DISPLAY valid", dict(x.env, SDL_VIDEODRIVER="offscreen"),
         ["SDL_VIDEODRIVER", "offscreen"], ["set DISPLAY"]),
        ("SDL_VIDEODRIVER=x11, DISPLAY dead", dict(base_env(dead), SDL_VIDEODRIVER="x11"),
         ["SDL_VIDEODRIVER=x11", dead, "not available"], []),
        ("SDL_VIDEODRIVER=wayland, no compositor",
         dict(base_env(x.display), SDL_VIDEODRIVER="wayland", XDG_RUNTIME_DIR=runtime),
         ["SDL_VIDEODRIVER=wayland", "Wayland", "not available"], []),
        ("WAYLAND_DISPLAY names no compositor, no DISPLAY",
         dict(base_env(), WAYLAND_DISPLAY="zv-none", XDG_RUNTIME_DIR=runtime),
         ["Wayland", "zv-none", "WAYLAND_DISPLAY", "not available"], ["X display", "set DISPLAY"]),
        ("WAYLAND_DISPLAY names no compositor, DISPLAY dead",
         dict(base_env(dead), WAYLAND_DISPLAY="zv-none", XDG_RUNTIME_DIR=runtime),
         ["Wayland", "zv-none", "X display", dead], []),
        ("neither DISPLAY nor WAYLAND_DISPLAY", base_env(), ["DISPLAY", "WAYLAND_DISPLAY"], []),
    ]
    failures = []
    for what, env, wanted, unwanted in cases:
        try:
            p = subprocess.run([session.game_exe], env=env, capture_output=True, text=True,
                               timeout=15, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            failures.append(f"{what}: still running after 15 s")
            continue
        lines = [l for l in p.stderr.splitlines() if l.strip()]
        log(f"{what}: exit code {p.returncode}; stderr {lines!r}")
        if p.returncode != 1 or len(lines) != 1 or not lines[0].startswith("zozu-velko: "):
            failures.append(f"{what}: exit code {p.returncode} and {lines!r}; expected 1 and one line")
            continue
        missing = [w for w in wanted if w not in lines[0]]
        wrong = [w for w in unwanted if w in lines[0]]
        if missing or wrong:
            failures.append(f"{what}: {lines[0]!r} lacks {missing} or names {wrong}")
    if failures:
        raise CaseFailure("; ".join(failures))


CASES = {
    "sdl.place": case_place,
    "sdl.depth30": case_depth30,
    "sdl.window_destroyed": case_window_destroyed,
    "sdl.messages": case_messages,
}
