"""Cases of the Windows build under Wine alone: the desktop's window and window-text colours set
in the prefix's registry before the game starts, the session ending (logging off), and the
desktop's DPI: the window at whole scales, and a move to a monitor of another DPI."""
import os
import time

from harness import (CLIENT_H, CLIENT_W, WINE, WINE_DPI, X_TOOLS, Case, CaseFailure, CaseSkipped,
                     log, needs, scale_for)
from harness_replay import check_keys, stages_after
from harness_wm import check_icons, check_scaled_start, wait_client


WINDOW = (200, 220, 240)
WINDOW_TEXT = (128, 0, 64)
YELLOW = (255, 255, 0)
# Places in the scene at start: the life icon (imgLifeIcn), the "RINGS" word with its shadow
# (Label1), and a window-text label (lblCharName); x, y, w, h.
LIFE_ICON = (0, 352, 38, 36)
RINGS = (0, 0, 50, 17)
CHAR_NAME = (48, 352, 57, 17)


def _pixels(box):
    x0, y0, w, h = box
    return ((x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w))


@needs(*X_TOOLS)
def case_desktop_roles(session):
    launcher = session.launcher
    if launcher is None or not hasattr(launcher, "set_colours"):
        raise CaseFailure("this case needs a desktop with colour roles (the Windows build under Wine)")
    plain, state = session.replay.shot_and_state([])
    launcher.set_colours(WINDOW, WINDOW_TEXT)
    try:
        x = session.xserver()
        game = x.start_game()
        game.find_window()
        u = (state["left"], state["top"], state["width"], state["height"])
        # Waits for the first frame whose empty middle band shows the window colour.
        img = game.wait_for_frame(lambda im: im.is_uniform(WINDOW, 0, 20, CLIENT_W, u[1]),
                                  what="the window background in the desktop's colour")
        session.save(img, "desktop-roles")
    finally:
        launcher.set_colours((255, 255, 255), (0, 0, 0))
    failures = []
    if not img.is_uniform(WINDOW, u[0] + u[2] + 40, u[1], CLIENT_W, CLIENT_H):
        failures.append("the background right of the figure is not all the window colour")
    # Both pictures on screen stay whole rectangles, their white included.
    for name, box in (("U", u), ("imgLifeIcn", LIFE_ICON)):
        bad = [p for p in _pixels(box) if img.pixel(*p) != plain.pixel(*p)]
        if bad:
            failures.append(f"{name} differs from its picture at {len(bad)} pixels, e.g. {bad[:3]}")
    text = [p for p in _pixels(CHAR_NAME) if plain.pixel(*p) == (0, 0, 0)]
    wrong = [p for p in text if img.pixel(*p) != WINDOW_TEXT]
    if not text or wrong:
        failures.append(f"'G. R. V.': {len(wrong)} of its {len(text)} solid stroke pixels are not "
                        f"the window text colour, e.g. {[(p, img.pixel(*p)) for p in wrong[:3]]}")
    yellow = [p for p in _pixels(RINGS) if plain.pixel(*p) == YELLOW]
    if not yellow or any(img.pixel(*p) != YELLOW for p in yellow):
        failures.append("'RINGS' lost its own yellow")
    white = [p for p in _pixels(RINGS) if plain.pixel(*p) == (255, 255, 255)]
    if any(img.pixel(*p) != WINDOW for p in white):
        failures.append("around 'RINGS' the background is not the window colour")
    log(f"{len(text)} text pixels, {len(yellow)} yellow pixels checked")
    if failures:
        raise CaseFailure("; ".join(failures))




@needs(*X_TOOLS)
def case_end_session(session):
    """Logging off: the game lets the session end and is gone with exit code 0.

    (Wine, like Windows, ends a process that is still there after WM_ENDSESSION, with code 0;
    what this catches is a game that refuses, hangs or fails as the session ends.)"""
    launcher = session.launcher
    if launcher is None or not hasattr(launcher, "end_session"):
        raise CaseFailure("this case needs the Windows build under Wine")
    x = session.xserver()
    failures = []
    for name, keys in (("log off, at rest", None), ("log off, mid-walk", "6" * 21)):
        game = x.start_game()
        game.find_window()
        game.set_moving(session.replay.shot([]), keys)
        t0 = time.monotonic()
        refused = launcher.end_session(x.env)
        failure = game.clean_exit_failure(name, t0)
        if refused:
            failures.append(f"{name}: the session end was refused (wineboot exit code {refused})")
        if failure:
            failures.append(failure)
    if failures:
        raise CaseFailure("; ".join(failures))


# --- The desktop's DPI ---------------------------------------------------------------------
# The screen has room for the window at 200 % (986 x 780 at (144, 196), with its frame).
DPI_SCREEN = "2048x1536"
# The test tool that tells the window it moved to a monitor of another DPI (wine_dpi_change.cpp),
# built by the ci build where mingw-w64 is installed.
DPI_CHANGE_TOOL = "ZV_WINE_DPI_CHANGE"


def _wine(session):
    launcher = session.launcher
    if launcher is None or not hasattr(launcher, "set_dpi"):
        raise CaseFailure("this case needs the Windows build under Wine")
    return launcher


def _start_at_dpi(session, dpi):
    """Starts the game with the desktop at `dpi` on a screen with room for it."""
    _wine(session).set_dpi(dpi)
    x = session.xserver(size=DPI_SCREEN)
    game = x.start_game()
    game.find_window()
    log(f"started at {dpi} DPI")
    return x, game


def case_dpi(session, dpi):
    """At `dpi`, the window is 493s x 390s at (72s, 98s) as it shows its first frame, with the
    icons of that DPI, and shows zozu-replay's frames with every pixel an s x s block: at start,
    after typed keys, and in the middle of a glide."""
    x, game = _start_at_dpi(session, dpi)
    check_scaled_start(session, x, game, scale_for(dpi), session.launcher.icon_sizes(dpi),
                       f"{dpi}dpi", timeout=0)


def _dpi_change(session, x, game, dpi, place=()):
    """Runs the test tool: the window is told it is now on a monitor of `dpi`, with the
    suggested rectangle at `place` (its own top-left corner if none). Returns its three
    answers: the window's rectangle before, the size it asked for, its rectangle after."""
    tool = os.environ.get(DPI_CHANGE_TOOL)
    rc, out = session.launcher.run_tool(tool, [dpi, *place], x.env)
    log(f"wine_dpi_change {dpi} {place}: exit code {rc}\n{out.strip()}")
    lines = {line.split()[0]: line.split()[1:] for line in out.splitlines() if line.strip()}
    if rc != 0 or not {"before", "answered", "after"} <= lines.keys():
        raise CaseFailure(f"wine_dpi_change {dpi} failed ({rc}): {out.strip()!r}")
    if lines["answered"][0] != "TRUE":
        raise CaseFailure(f"the window did not answer WM_GETDPISCALEDSIZE for {dpi} DPI")
    ints = {k: tuple(int(v) for v in lines[k] if v.lstrip("-").isdigit()) for k in lines}
    return ints["before"], ints["answered"], ints["after"]


@needs(*X_TOOLS)
def case_dpi_change(session):
    """Moved to a monitor of another DPI (WM_DPICHANGED), the window takes the suggested place,
    its client area becomes 493s x 390s and shows the same frame at the new scale; a glide
    across the change goes on, and so does the game after it."""
    tool = os.environ.get(DPI_CHANGE_TOOL)
    if not tool or not os.path.exists(tool):
        raise CaseSkipped(f"the test tool wine_dpi_change.exe (${DPI_CHANGE_TOOL}={tool!r}) is "
                          "not built: x86_64-w64-mingw32-g++-posix is missing (Debian's "
                          "g++-mingw-w64-x86-64-posix)")
    replay = session.replay
    x, game = _start_at_dpi(session, 96)
    game.wait_for(replay.shot([]), what="the start frame at 96 DPI")
    # Asked for its size at the DPI it has, the window gives the size it has.
    before, answered, after = _dpi_change(session, x, game, 96)
    if answered != before[2:] or after != before:
        raise CaseFailure(f"at its own DPI the window asked for {answered} and went from {before} "
                          f"to {after}; expected no change")
    walked = check_keys(replay, game, ["6"], replay.shot([]), where=" at 96 DPI")
    # To 192 DPI: the suggested place, twice the size, the same frame in 2 x 2 blocks.
    _, answered, after = _dpi_change(session, x, game, 192, (300, 200))
    if after[:2] != (300, 200):
        raise CaseFailure(f"the window went to {after[:2]}, not to the suggested (300, 200)")
    wait_client(game, (2 * CLIENT_W, 2 * CLIENT_H), "at 192 DPI")
    game.wait_for(walked.upscale(2), what="the same frame at scale 2")
    check_icons(x, game, session.launcher.icon_sizes(192), "at 192 DPI")
    # A glide that crosses the change back to 96 DPI: every frame is a step of it at either
    # scale, and it ends where the replay's ends, at scale 1.
    stages = stages_after(replay, ["6"], " ")
    allowed = [walked.upscale(2), walked] + [i.upscale(2) for i in stages] + stages
    game.type(" ")
    _dpi_change(session, x, game, 96, (72, 70))
    wait_client(game, (CLIENT_W, CLIENT_H), "back at 96 DPI")
    # While the X server resizes the window it may show it unpainted for a moment; from the
    # first frame of the game on, every one must be a step of the glide.
    game.wait_for_frame(lambda im: im in allowed, what="a step of the glide after the change")
    game.wait_for(stages[-1], allowed=allowed, what="the end of the glide at scale 1")
    # The game goes on from there.
    check_keys(replay, game, ["4"], stages[-1], typed=["6", " "], where=", after the change")


CASES = {"colours.desktop_roles": Case(case_desktop_roles, 60, WINE),
         "session.end": Case(case_end_session, 60, WINE),
         **{f"dpi.{dpi}": Case(needs(*X_TOOLS)(lambda s, dpi=dpi: case_dpi(s, dpi)), 120, WINE_DPI)
            for dpi in (96, 120, 144, 192)},
         "dpi.change": Case(case_dpi_change, 120, WINE_DPI)}
