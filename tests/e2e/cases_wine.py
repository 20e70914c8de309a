"""Cases only a desktop with colour roles has: the Windows build under Wine, with the desktop's
window and window-text colours set in the prefix's registry before the game starts, and the
session ending (logging off)."""
import time

from harness import CLIENT_H, CLIENT_W, X_TOOLS, CaseFailure, log, needs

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


CASES = {"colours.desktop_roles": case_desktop_roles, "session.end": case_end_session}
