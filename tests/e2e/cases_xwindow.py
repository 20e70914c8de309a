"""Cases of the window against X itself: the client area's place under a window manager, a
30-bit screen, a server whose shared memory the game cannot use, and the window destroyed by
another client."""
import subprocess
import time

from harness import (CLIENT_H, CLIENT_W, START_X, START_Y, WM_TOOLS, X11, X_TOOLS,
                     Case, CaseFailure, log, needs)
from harness_replay import check_keys
from harness_wm import check_client_area, wait_framed



@needs(*WM_TOOLS)
def case_client_place(session):
    """Under openbox the client area itself, not the frame, is at (72, 98) (StaticGravity)."""
    x = session.xserver()
    x.start_openbox()
    game = x.start_game()
    game.find_window()
    extents = wait_framed(x, game.wid)
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame under openbox")
    geo, _ = check_client_area(x, game, start, what="under openbox")
    log(f"client area {geo}, frame extents (left, right, top, bottom) {extents}")
    if extents[2] == 0:
        raise CaseFailure(f"openbox gave the window no title bar (frame extents {extents}), so the "
                          "place proves nothing about the frame")
    game.assert_stays(start, 0.3, "the start frame")
    wanted = (START_X, START_Y, CLIENT_W, CLIENT_H, "IsViewable")
    if game.geometry() != wanted:
        raise CaseFailure(f"the window moved after showing: {game.geometry()}")


@needs(*X_TOOLS)
def case_depth30(session):
    """On a 30-bit TrueColor screen the window shows exactly the frame, at start and after keys."""
    x = session.xserver(depth=30)
    game = x.start_game()
    game.find_window()
    # The backend takes the screen's 30-bit visual; the window must show the exact frame.
    depth = x.tool("xwininfo", "-id", str(game.wid)).stdout
    log("window " + " ".join(l.strip() for l in depth.splitlines() if "Depth" in l))
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame on a 30-bit screen")
    check_keys(session.replay, game, ["6", "2"], start, where=" on a 30-bit screen")


def _own_ipc_namespace_possible():
    try:
        return subprocess.run(["unshare", "--ipc", "true"], capture_output=True,
                              timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


@needs(*X_TOOLS)
def case_without_shared_memory(session):
    """Frames go out through plain XPutImage where MIT-SHM is absent or its attach is refused
    (as over a remote connection: here the game runs in its own IPC namespace, so the server
    cannot reach its segment); the window still shows exactly the frame."""
    cases = [("server without MIT-SHM", ["-extension", "MIT-SHM"], ())]
    if _own_ipc_namespace_possible():
        cases.append(("MIT-SHM attach refused (own IPC namespace)", [], ("unshare", "--ipc")))
    else:
        log("unshare --ipc is not permitted here: the refused-attach variant is skipped")
    start = session.replay.shot([])
    for name, server_args, wrapper in cases:
        log(name)
        x = session.xserver(extra_args=server_args)
        game = x.start_game(wrapper=wrapper)
        game.find_window()
        game.wait_for(start, what=f"the start frame ({name})")
        check_keys(session.replay, game, ["6"], start, where=f" ({name})")
        if game.stderr().strip():
            raise CaseFailure(f"{name}: the game wrote to stderr: {game.stderr().strip()!r}")
        session.stop_all()


# (name, under a window manager, keys typed before the window is destroyed)
WINDOW_CLOSE_CASES = [
    ("bare server, at rest", False, None),
    ("bare server, mid-walk", False, "6" * 21),
    ("under openbox, mid-glide", True, " "),
]


@needs(*WM_TOOLS)
def case_window_close(session):
    """`xdotool windowclose` destroys the window from outside: a close, exit 0, nothing on stderr."""
    start = session.replay.shot([])
    failures = []
    for name, with_wm, keys in WINDOW_CLOSE_CASES:
        x = session.xserver()
        if with_wm:
            x.start_openbox()
        game = x.start_game()
        game.find_window()
        if with_wm:
            wait_framed(x, game.wid)
        game.set_moving(start, keys)
        t0 = time.monotonic()
        x.tool("xdotool", "windowclose", str(game.wid))
        failure = game.clean_exit_failure(name, t0)
        if failure:
            failures.append(failure)
        elif game.stderr().strip():
            failures.append(f"{name}: exit 0 but stderr {game.stderr().strip()!r}")
        session.stop_all()
    if failures:
        raise CaseFailure("; ".join(failures))


@needs(*X_TOOLS)
def case_focus_without_wm(session):
    """On a server without a window manager the window takes the keyboard focus when it maps:
    keys typed on the keyboard (XTEST) reach it with the pointer far outside it."""
    x = session.xserver()
    x.tool("xdotool", "mousemove", "1000", "740")  # below and right of the window to come
    game = x.start_game()
    game.find_window()
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame")
    x.wait_focused(game.wid, "the game's window, with no window manager running,")
    check_keys(session.replay, game, ["6"], start, type_key=lambda _: x.press(15),  # the 6 key
               where=", typed with the pointer outside the window")


CASES = {
    "wm.client_place": Case(case_client_place, 60, X11),
    "wm.focus_without_wm": Case(case_focus_without_wm, 60, X11),
    "x.depth30": Case(case_depth30, 60, X11),
    "x.without_shared_memory": Case(case_without_shared_memory, 60, X11),
    "wm.window_close": Case(case_window_close, 60, X11),
}
