"""Monitor cases of the own X11 backend, under openbox on an Xvfb whose RandR 1.5 monitors are
set with `xrandr --setmonitor` before anything starts: the client area at (72, 98) from the
primary monitor's corner, and where its frame would not lie wholly on one monitor there, the
frame inside the primary monitor's work area. Without RandR (one screen) the place is (72, 98)
from the screen's corner, as it always was.

Each case checks the client area's place, that the whole frame (title bar included) lies on the
primary monitor, and that the screen shows the start frame there.
"""
from harness import CLIENT_H, CLIENT_W, START_X, START_Y, WM_TOOLS, X11, Case, CaseFailure, log, needs
from harness_wm import check_client_area, wait_framed

SCREEN = (1600, 1000)


def monitor_geometry(w, h, x, y):
    """xrandr's form of a monitor's geometry: pixels over millimetres (96 DPI), then the place."""
    return f"{w}/{w * 254 // 960}x{h}/{h * 254 // 960}+{x}+{y}"


# name | the monitors (name, (w, h, x, y), output; a "*" before the name makes it primary), None
# for a server without RandR | where the client area goes, from the frame extents (l, r, t, b)
MONITOR_CASES = {
    # (72, 98) lies on neither monitor: the window opens on the primary, 98 below its top.
    "monitors.place_on_no_monitor": (
        [("*Left", (800, 600, 0, 300), "screen"), ("Right", (800, 1000, 800, 0), "none")],
        lambda extents: (START_X, 300 + START_Y)),
    # The right monitor primary: the window opens on it.
    "monitors.right_primary": (
        [("Left", (800, 600, 0, 0), "screen"), ("*Right", (800, 600, 800, 0), "none")],
        lambda extents: (800 + START_X, START_Y)),
    # A primary smaller than the window: the frame at the primary's corner, its title bar on it.
    "monitors.primary_smaller": (
        [("*Left", (400, 300, 0, 0), "screen"), ("Right", (1200, 1000, 400, 0), "none")],
        lambda extents: (extents[0], extents[2])),
    # No RandR: one screen, the place as it always was.
    "monitors.one_screen": (None, lambda extents: (START_X, START_Y)),
}


def run_monitor_case(session, monitors, where):
    if monitors is None:
        x = session.xserver(size=f"{SCREEN[0]}x{SCREEN[1]}", extra_args=("-extension", "RANDR"))
        primary = (0, 0, *SCREEN)
    else:
        x = session.xserver(size=f"{SCREEN[0]}x{SCREEN[1]}")
        for name, (w, h, mx, my), output in monitors:
            x.tool("xrandr", "--setmonitor", name, monitor_geometry(w, h, mx, my), output)
        log(x.tool("xrandr", "--listmonitors").stdout.strip())
        primary = next((mx, my, w, h) for name, (w, h, mx, my), _ in monitors
                       if name.startswith("*"))
    x.start_openbox()
    game = x.start_game()
    game.find_window()
    extents = wait_framed(x, game.wid)
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame")
    px, py = where(extents)
    geo, _ = check_client_area(x, game, start, place=(px, py))
    # The frame lies on the primary monitor, or, larger than it, starts at its corner.
    left, right, top, bottom = extents
    fx, fy, fw, fh = px - left, py - top, CLIENT_W + left + right, CLIENT_H + top + bottom
    mx, my, mw, mh = primary
    if fx < mx or fy < my or (fx + fw > mx + mw and fw <= mw) or (fy + fh > my + mh and fh <= mh):
        raise CaseFailure(f"the frame (extents {extents}) around the client area at {geo[:2]} "
                          f"does not lie on the primary monitor {primary}")
    log(f"client area at ({px},{py}), frame extents {extents}, on the primary monitor {primary}")


def _case(name):
    monitors, where = MONITOR_CASES[name]
    tools = WM_TOOLS if monitors is None else (*WM_TOOLS, "xrandr")
    return needs(*tools)(lambda session: run_monitor_case(session, monitors, where))


CASES = {name: Case(_case(name), 60, X11) for name in MONITOR_CASES}
