"""End-to-end harness, the window manager: the game under openbox, and what a case reads of a
managed window (its frame, geometry, size hints, icons) or checks in it: the client area's place
and size and its pixels on the screen, the program's icons, the start at a whole scale, an
enlarged window's fit. For the X11 window of every build, the Windows one under Wine too."""
import os
import re
import time

from harness import (CLIENT_H, CLIENT_W, START_X, START_Y, WHITE, WINDOW_TIMEOUT_S, CaseFailure,
                     log)
from harness_pictures import ico_images
from harness_replay import check_mid_glide, check_sequence, sequence_expectations, upscaled

# The committed icon file, which the Windows exe holds as its resource.
ICO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "windows",
                   "zozu-velko.ico")


def start_wm_game(session):
    x = session.xserver()
    x.start_openbox()
    game = x.start_game()
    game.find_window()
    wait_framed(x, game.wid)
    start = session.replay.shot([])
    game.wait_for(start, what="the start frame under openbox")
    return x, game, start


def wait_framed(x, wid, timeout=WINDOW_TIMEOUT_S):
    """Waits until the window manager has framed the window; returns its frame extents."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ext = frame_extents(x, wid)
        if ext and "Normal" in x.xprop(wid, "WM_STATE"):
            return ext
        time.sleep(0.1)
    raise CaseFailure("openbox did not frame the window")


def frame_extents(x, wid):
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", x.xprop(wid, "_NET_FRAME_EXTENTS"))
    return tuple(int(v) for v in m.groups()) if m else None


def wait_geometry(game, pred, what, timeout=WINDOW_TIMEOUT_S, expected=""):
    """Waits until `pred` holds for the client area's (x, y, width, height, map state), looking
    at least once; returns it. `expected` says in a failure what was waited for."""
    deadline = time.monotonic() + timeout
    while True:
        geo = game.geometry()
        if pred(geo):
            return geo
        if time.monotonic() >= deadline:
            raise CaseFailure(f"{what}: the client area is {geo[2]}x{geo[3]} at ({geo[0]},{geo[1]}), "
                              f"{geo[4]}" + (f"; expected {expected}" if expected else ""))
        time.sleep(0.02)


def wait_client(game, size, what, place=None, timeout=WINDOW_TIMEOUT_S):
    """Waits until the client area is mapped (IsViewable) and `size` (width, height), at `place`
    (x, y) where given; returns its geometry. With timeout 0 it looks once: the area must be so
    already."""
    size, place = tuple(size), tuple(place) if place is not None else None
    return wait_geometry(
        game, lambda g: g[4] == "IsViewable" and g[2:4] == size and place in (None, g[:2]), what,
        timeout, f"{size[0]}x{size[1]}" + (f" at ({place[0]},{place[1]})" if place else ""))


def check_client_area(x, game, expected, s=1, what="the client area", timeout=WINDOW_TIMEOUT_S,
                      place=None):
    """The client area is 493s x 390s at `place` (x, y), by default (72s, 98s) (wait_client),
    and the whole screen shows `expected` there, as the player sees it: nothing covers the
    window, and the server shows what the window holds. Returns (geometry, the pixels there)."""
    size = (CLIENT_W * s, CLIENT_H * s)
    place = tuple(place) if place is not None else (START_X * s, START_Y * s)
    geo = wait_client(game, size, what, place, timeout)
    screen = x.root_screenshot()
    on_screen = screen.crop(*place, *size)
    if on_screen != expected:
        saved = x.session.save(screen, "screen")
        raise CaseFailure(f"{what}: the screen at the client area ({place[0]},{place[1]}) differs "
                          f"from the replay ({saved}): "
                          + on_screen.describe_diff(expected, "screen", "replay"))
    return geo, on_screen


def size_limits(x, wid):
    """(minimum, maximum) of WM_NORMAL_HINTS as (w, h) pairs, None where a limit is not set."""
    out = x.xprop(wid, "WM_NORMAL_HINTS")
    def limit(kind):
        m = re.search(kind + r" size: (\d+) by (\d+)", out)
        return (int(m.group(1)), int(m.group(2))) if m else None
    return limit("minimum"), limit("maximum")


def window_fits(img, expected):
    """None when `img` holds `expected` at its top-left and pure white elsewhere; else what differs."""
    if img is None:
        return "no screenshot"
    if img.width < expected.width or img.height < expected.height:
        return f"window is only {img.width}x{img.height}"
    top_left = img.crop(0, 0, expected.width, expected.height)
    if top_left != expected:
        return "top-left part: " + top_left.describe_diff(expected)
    if not img.is_uniform(WHITE, expected.width, 0, img.width, expected.height):
        return "the area right of the original client area is not all white"
    if not img.is_uniform(WHITE, 0, expected.height, img.width, img.height):
        return "the area below the original client area is not all white"
    return None


def window_icons(x, wid):
    """{size: pixels} of the window's _NET_WM_ICON property."""
    out = x.tool("xprop", "-id", str(wid), "-notype", "-f", "_NET_WM_ICON", "32c",
                 "_NET_WM_ICON", check=False).stdout
    if "=" not in out:
        return {}
    nums = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])]
    icons, i = {}, 0
    while i + 2 <= len(nums):
        w, h = nums[i], nums[i + 1]
        if w != h or i + 2 + w * h > len(nums):
            raise CaseFailure(f"_NET_WM_ICON holds a malformed {w}x{h} image")
        icons[w] = nums[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return icons


def x11_icon_sizes(s):
    """The icons the own X11 backend offers at the whole scale s: 32 px and, at s > 1, 16s and 32s
    too (a title bar's and a switcher's), 128 px at most."""
    return sorted(size for size in {32} | ({16 * s, 32 * s} if s > 1 else set()) if size <= 128)


def check_icons(x, game, sizes, what):
    """Waits until the window offers icons (_NET_WM_ICON) of exactly `sizes` px; each of those the
    program's icon file holds must be its image, pixel for pixel. Returns {size: pixels}."""
    want, expected = sorted(sizes), ico_images(ICO)
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while sorted(icons := window_icons(x, game.wid)) != want:
        if time.monotonic() > deadline:
            raise CaseFailure(f"{what}: the window offers icons of {sorted(icons)} px, expected "
                              f"{want} (the icon file holds {sorted(expected)})")
        time.sleep(0.05)
    for size, pixels in sorted(icons.items()):
        bad = [i for i, (a, b) in enumerate(zip(pixels, expected.get(size, pixels))) if a != b]
        if bad:
            i = bad[0]
            raise CaseFailure(f"{what}: the {size} px icon differs from the program's at {len(bad)} "
                              f"pixels, e.g. ({i % size},{i // size}): {pixels[i]:#010x} vs "
                              f"{expected[size][i]:#010x}")
    return icons


def check_scaled_start(session, x, game, s, icon_sizes, label, timeout=WINDOW_TIMEOUT_S):
    """The game started at the whole scale s: its start frame is the replay's upscaled by s, on
    the screen too, in a client area of 493s x 390s at (72s, 98s) (within `timeout` of showing
    it); its icons are of `icon_sizes`; and after typed keys (a glide, then a walk) and in the
    middle of a glide it shows the replay's frames upscaled by s. `label` names its pictures."""
    replay = session.replay
    keys, steps = sequence_expectations(replay, "jump_picture_quirk")  # a glide, then a walk
    start = replay.shot([]).upscale(s)
    game.wait_for(start, what=f"the start frame at scale {s}")
    geo, on_screen = check_client_area(x, game, start, s, f"at scale {s} ({label})", timeout)
    log(f"scale {s}: client area {geo}")
    session.save(on_screen, f"start-{label}")
    check_icons(x, game, icon_sizes, f"at scale {s} ({label})")
    check_sequence(game, keys, upscaled(steps, s), start)
    check_mid_glide(session, game, keys, s, label)
